// Read notices from the chat screen to the local service: sent on entry only
// when something was unread, and on leaving when a message came during the
// visit; a group gets 100 then 1002, a one-to-one peer 1001.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "chat/ChatViewController.h"
#include "chat/test/ChatServiceTest.h"
#include "service/Gateway.h"
#include "testing/ServiceTestSupport.h"

namespace parlix {
namespace read_notices_e2e_test {

// A is the account that signs in and reads; B never signs in here and serves only as the sender of
// the messages and the creator of the group.
constexpr const char* kAccountA = "13900000091";
constexpr const char* kUidA = "30091";
constexpr const char* kAccountB = "13900000092";
constexpr const char* kUidB = "30092";

class ReadNoticesEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    recordPackets_ = true;
    startWithAccounts("read-notices", {{kAccountA, "pass-a", kUidA, "Alice"}, {kAccountB, "pass-b", kUidB, "Bob"}},
                      [this](service::ServiceStore& store) {
                        // The group id is known only once the store has made the group, so the
                        // folder name and the expected notices are built from groupId_. A must be
                        // a member as well, since B creates the group.
                        groupId_ = store.createGroup(kUidB, {{"name", "Team"}});
                        ASSERT_TRUE(store.addMember(groupId_, kUidA));
                      });
  }
  void signInA() {
    ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, "pass-a", kUidA));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }
  // Puts a message from B straight into a folder at the gateway, so no second client is needed.
  // The sender is B for group messages too; only `folder` and `to` differ.
  void deliver(const std::string& folder, const std::string& to, const std::string& text) {
    wire::Meta item = service::test::typedTextItem("", text);
    item.set_content(text);
    item.set_from(kUidB);
    item.set_to(to);
    host_->gateway().deliverItem(folder, to, item);
  }
  std::string peerFolder() const { return std::string(kUidA) + "-conv-" + kUidB; }
  // With a group id of 7 this gives "30091-grou-G$7$1".
  std::string groupFolder() const { return std::string(kUidA) + "-grou-G$" + groupId_ + "$1"; }

  // The notices the service received, as "to:type:content".
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& p : host_->gateway().received()) {
      if (p.sort() != 276 || !p.callbackid().starts_with("NT-")) continue;
      // With exceptions turned off, text that doesn't parse gives a discarded value, which is not
      // an object and is skipped on the next line.
      auto n = nlohmann::json::parse(p.content(), nullptr, false);
      if (!n.is_object()) continue;
      const auto& to = n["to"];
      // `to` reads the same whether it was sent as a string or a number, while a quoted `type`
      // would keep its quotes and fail the comparison. A missing content shows as "?", so it can't
      // pass for an empty one: to "30092", type 1001 and content "" give "30092:1001:".
      out.push_back((to.is_string() ? to.get<std::string>() : to.dump()) + ":" + n["type"].dump() + ":" +
                    n.value("content", std::string("?")));
    }
    return out;
  }
  bool waitNotices(size_t count) {
    // Returns as soon as `count` is reached, so a surplus notice shows only in a later check of
    // the whole list.
    return waitTicking([&] { return notices().size() >= count; });
  }
  // Lets anything still on its way arrive, so a count that stays is final.
  void settleNetwork() { tickFor(0.6); }

  std::string groupId_;
};

TEST_F(ReadNoticesEndToEndTest, UnreadOneToOneSendsOne1001OnEntryAndNoneOnALaterQuietVisit) {
  // Delivered before A signs in, so all three are already unread when the chat opens; the single
  // notice expected below covers them together.
  for (const char* t : {"one", "two", "three"}) deliver(peerFolder(), kUidA, t);
  ASSERT_NO_FATAL_FAILURE(signInA());
  ASSERT_TRUE(waitTicking([&] {
    auto c = manager_->getConversationByUserId(kUidB);
    return c && c->unreadedNum == 3;
  }));
  settleNetwork();  // the user opens the chat a little later
  openChat(kUidB, std::string("Bob"));
  ASSERT_TRUE(waitNotices(1));
  settleNetwork();
  EXPECT_EQ(notices(), (std::vector<std::string>{std::string(kUidB) + ":1001:"}));
  EXPECT_EQ(manager_->getConversationByUserId(kUidB)->unreadedNum, 0);

  // Leaving without news and coming back to a read chat sends nothing more.
  closeChat();
  openChat(kUidB, std::string("Bob"));
  closeChat();
  // A notice that should not come can't be waited for, so the count is checked only after time for
  // a late one to arrive.
  settleNetwork();
  EXPECT_EQ(notices().size(), 1u);
}

TEST_F(ReadNoticesEndToEndTest, GroupSends100Then1002ToTheGroupId) {
  deliver(groupFolder(), "G" + groupId_, "hello team");
  ASSERT_NO_FATAL_FAILURE(signInA());
  ASSERT_TRUE(waitTicking([&] {
    auto c = manager_->getConversationByUserId("G" + groupId_);
    return c && c->unreadedNum == 1;
  }));
  openChat("G" + groupId_, std::string("Team"));
  ASSERT_TRUE(waitNotices(2));
  // The message was addressed to "G" plus the id, but the notices carry the bare id; comparing
  // vectors also checks the order.
  EXPECT_EQ(notices(), (std::vector<std::string>{groupId_ + ":100:", groupId_ + ":1002:"}));
}

TEST_F(ReadNoticesEndToEndTest, MessageDuringTheVisitSendsTheNoticeAgainOnLeaving) {
  deliver(peerFolder(), kUidA, "earlier");
  ASSERT_NO_FATAL_FAILURE(signInA());
  ASSERT_TRUE(waitTicking([&] { return manager_->getConversationByUserId(kUidB) != nullptr; }));
  openChat(kUidB, std::string("Bob"));
  ASSERT_TRUE(waitNotices(1));
  deliver(peerFolder(), kUidA, "while you look");
  // The second message must be in the open chat before the screen is popped, or the visit could
  // end without any news.
  ASSERT_TRUE(waitTicking([&] { return chat->allMessages.size() == 2; }));
  EXPECT_EQ(manager_->getConversationByUserId(kUidB)->unreadedNum, 0) << "read while on screen";
  nav->popViewController(false);
  driver.settle();
  ASSERT_TRUE(waitNotices(2));
  settleNetwork();
  EXPECT_EQ(notices(), (std::vector<std::string>{std::string(kUidB) + ":1001:", std::string(kUidB) + ":1001:"}));
}

}  // namespace read_notices_e2e_test
}  // namespace parlix

