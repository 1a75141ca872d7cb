// Sends the local service refuses, on the real queues: a member removed from
// a group while the group's chat is open sends a text, and texts go past the
// channel's bounds. The service refuses the sync that carries each, and the
// text fails with the reason at once (not at its time-out), keeps no server
// id of another message, and the reason is said in the conversation.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <stdlib.h>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/Clock.h"
#include "platform/base/FileUtil.h"
#include "service/ServiceStore.h"
#include "testing/RealTimeLocalService.h"

namespace parlix {
namespace kr_msg_manager_refused_send_threads_e2e_test {

constexpr const char* kOwnerAccount = "13900000121";
constexpr const char* kOwner = "30121";
constexpr const char* kMemberAccount = "13900000122";
constexpr const char* kMemberPassword = "pass-c";
constexpr const char* kMember = "30122";

class RefusedSendThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dataDir_ = (std::filesystem::temp_directory_path() / "parlix-refused-send-e2e-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(dataDir_.data()));
    service::ServiceHostOptions options;
    options.dataDir = dataDir_ + "/data";
    options.gateway.channel = channel_;
    local_.start(std::move(options));
    ASSERT_TRUE(local_.host);
    auto& store = local_.host->store();
    store.putAccount({kOwnerAccount, "pass-a", kOwner});
    store.putAccount({kMemberAccount, kMemberPassword, kMember});
    store.updateUser(kOwner, {{"name", "Olga"}});
    store.updateUser(kMember, {{"name", "Max"}});
    groupId_ = store.createGroup(kOwner, {{"name", "hikers"}, {"cat1", 1}});
    ASSERT_TRUE(store.addMember(groupId_, kMember));
    ownerToken_ = store.openSession(kOwner).token;
    manager_ = KRMsgManager::shareInstancePtr();
  }

  void TearDown() override {
    manager_.reset();
    KRMsgManager::purgeSharedInstance();
    local_.stop();
    base::file::remove(dataDir_);
  }

  static bool runUntil(const std::function<bool()>& done, double seconds) {
    return test::RealTimeLocalService::runMainUntil(done, seconds);
  }

  // The owner takes the member out of the group, as the member list does.
  void ownerRemovesMember() {
    httplib::Client http("127.0.0.1", local_.host->apiPort());
    http.set_read_timeout(10, 0);
    auto reply = http.Post("/groupuser/del", {{"Authorization", "MAuth " + ownerToken_}},
                           httplib::Params{{"gid", groupId_}, {"uid", kMember}});
    ASSERT_TRUE(reply && reply->status == 200) << (reply ? reply->body : "no reply");
  }

  // The last line of the conversation is `text`, said by this client.
  bool saysLast(const std::string& peer, const std::string& text) {
    auto rows = manager_->msgDataBase()->getMessages(peer, INT64_MAX, INT64_MAX, 1, false);
    return !rows.empty() && rows.front()->msgType == KRMsgType::kSystemLine && rows.front()->composeSystemMsgBody() == text;
  }

  std::optional<service::ChannelLimits> channel_;
  std::string dataDir_;
  test::RealTimeLocalService local_;
  std::shared_ptr<KRMsgManager> manager_;
  std::string groupId_;
  std::string ownerToken_;
};

TEST_F(RefusedSendThreadsTest, ARemovedMembersTextFailsWithTheReasonAndKeepsNoOtherServerId) {
  local_.signIn(kMemberAccount, kMemberPassword, kMember);
  ASSERT_TRUE(runUntil([&] { return manager_->msgDataBase() != nullptr; }, 10));
  auto conversation = manager_->getAndCreateConversationByUserId("G" + groupId_);
  auto before = manager_->sendTextMsgWithBody("还在群里", conversation);
  ASSERT_TRUE(runUntil([&] { return before->sent(); }, 10)) << "status " << before->msgStatus;

  ASSERT_NO_FATAL_FAILURE(ownerRemovesMember());
  // The removal reaches the member's open conversation.
  auto removalHeard = [&] {
    for (const auto& m : manager_->msgDataBase()->getMessages("G" + groupId_, INT64_MAX, INT64_MAX, 100, false))
      if (!m->isSender && m->msgType == KRMsgType::kGroupMemberRemoved) return true;
    return false;
  };
  ASSERT_TRUE(runUntil(removalHeard, 10));

  const double sent = base::Clock::uptime();
  auto text = manager_->sendTextMsgWithBody("我还能说话吗", conversation);
  auto failed = [&] { return (text->msgStatus & KRMsgManager::kStatusFailed) != 0; };
  ASSERT_TRUE(runUntil(failed, 10)) << "status " << text->msgStatus;
  EXPECT_LT(base::Clock::uptime() - sent, 10) << "failed at once, not at its time-out";
  EXPECT_FALSE(text->sent());
  EXPECT_FALSE(text->serMsgId());
  auto stored = manager_->msgDataBase()->getMessage(text->msgId);
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->msgStatus & KRMsgManager::kStatusFailed, 0);
  EXPECT_EQ(stored->msgStatus & KRMsgManager::kStatusSent, 0);
  EXPECT_FALSE(stored->serMsgId()) << *stored->serMsgId();
  EXPECT_EQ(manager_->getSendingMsgByTag(text->msgId), nullptr);
  // The reason is said after it, once, and the group is known as left.
  auto reasonSaid = [&] {
    auto rows = manager_->msgDataBase()->getMessages("G" + groupId_, INT64_MAX, INT64_MAX, 100, false);
    return !rows.empty() && rows.front()->msgType == KRMsgType::kSystemLine &&
           rows.front()->composeSystemMsgBody() == "你已不在该群组，消息没有发出";
  };
  EXPECT_TRUE(runUntil(reasonSaid, 5));
  EXPECT_TRUE(manager_->isGroupLeft(groupId_));
  // No own message holds the server id of another.
  std::set<std::string> serverIds;
  for (const auto& m : manager_->msgDataBase()->getMessages("G" + groupId_, INT64_MAX, INT64_MAX, 100, false)) {
    if (!m->serMsgId()) continue;
    EXPECT_TRUE(serverIds.insert(*m->serMsgId()).second) << "server id " << *m->serMsgId() << " held twice";
  }
}

// The channel's bounds made small: one item of at most 2 KB, and one unread
// item per recipient.
class ChannelBoundsThreadsTest : public RefusedSendThreadsTest {
 protected:
  ChannelBoundsThreadsTest() {
    service::ChannelLimits limits;
    limits.itemBytes = 2048;
    limits.unreadItemsPerRecipient = 1;
    channel_ = limits;
  }
};

// A text past a bound fails with the service's own words, which the person
// reads as they are; the text that went out keeps its server id alone.
TEST_F(ChannelBoundsThreadsTest, ATextPastTheChannelsBoundsFailsWithTheServicesWords) {
  local_.signIn(kMemberAccount, kMemberPassword, kMember);
  ASSERT_TRUE(runUntil([&] { return manager_->msgDataBase() != nullptr; }, 10));
  auto toOwner = manager_->getAndCreateConversationByUserId(kOwner);
  auto first = manager_->sendTextMsgWithBody("在吗", toOwner);
  ASSERT_TRUE(runUntil([&] { return first->sent(); }, 10)) << "status " << first->msgStatus;
  ASSERT_TRUE(first->serMsgId());

  struct Case {
    const char* name;
    std::shared_ptr<KRConversationInfo> conversation;
    std::string text;
    const char* said;
  } cases[] = {
      {"the owner has not read the first yet", toOwner, "还在吗", "对方未读消息过多，请稍后再试"},
      {"larger than an item may be", manager_->getAndCreateConversationByUserId("G" + groupId_),
       std::string(3000, 'x'), "消息过大，无法发送"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double sent = base::Clock::uptime();
    auto text = manager_->sendTextMsgWithBody(c.text, c.conversation);
    ASSERT_TRUE(runUntil([&] { return (text->msgStatus & KRMsgManager::kStatusFailed) != 0; }, 10))
        << "status " << text->msgStatus;
    EXPECT_LT(base::Clock::uptime() - sent, 10) << "failed at once, not at its time-out";
    EXPECT_FALSE(text->sent());
    EXPECT_FALSE(text->serMsgId());
    auto stored = manager_->msgDataBase()->getMessage(text->msgId);
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->msgStatus & KRMsgManager::kStatusFailed, 0);
    EXPECT_FALSE(stored->serMsgId()) << *stored->serMsgId();
    const std::string peer = c.conversation->peerId;
    EXPECT_TRUE(runUntil([&] { return saysLast(peer, c.said); }, 5));
  }
  EXPECT_FALSE(manager_->isGroupLeft(groupId_)) << "a bound is no removal";
}

}  // namespace kr_msg_manager_refused_send_threads_e2e_test
}  // namespace parlix
