// Member removal from a group chat end to end: the engine of an
// administrator (or of a VIP) asks the local service over HTTP, and the
// removed member's own client hears the member event over its channel.

#include <gtest/gtest.h>

#include <mutex>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/test/ScopedSandbox.h"
#include "sdk/Core/Manager/SessionManager.h"
#include "sdk/Core/YondaSDK.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/Network/ChannelTransport.h"
#include "service/GroupMemberEvents.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/SdkTestSupport.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix {
namespace chat_group_members_e2e_test {

using nlohmann::json;

constexpr const char* kOwner = "41001";
constexpr const char* kAdmin = "41002";
constexpr const char* kVip = "41003";
constexpr const char* kMember = "41004";
constexpr const char* kGid = "910";

// Runs two clients against one local service: the engine, signed in by the tests that need a
// caller, and a separate SDK instance for the member. The group has one user of each role, so a
// test picks the caller's rights by the account it signs in.
class ChatGroupMembersEndToEndTest : public test::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    service::ServiceHostOptions options;
    json accounts = json::array();
    for (const char* uid : {kOwner, kAdmin, kVip, kMember}) {
      accounts.push_back({{"username", std::string("u") + uid},
                          {"password", "pw"},
                          {"uid", uid},
                          {"userInfo", {{"name", std::string("name-") + uid}}}});
    }
    options.world = {{"accounts", accounts}};
    // A failed ASSERT inside a helper only leaves the helper, so the wrapper is what stops SetUp
    // before host_ is used below.
    ASSERT_NO_FATAL_FAILURE(startService(std::move(options)));
    auto& store = host_->store();
    // The three users go in as members beside the owner; setRole then raises two of them, which
    // leaves kMember with a plain member's role.
    store.putGroup({kGid, kOwner, {{"name", "Crew"}, {"cat1", 1}}, 0}, {kAdmin, kVip, kMember});
    store.setRole(kGid, kAdmin, service::ServiceStore::kRoleAdmin);
    store.setRole(kGid, kVip, service::ServiceStore::kRoleVip);
    startClient();
    connectMember();
  }

  void TearDown() override {
    // The delegate's callbacks hold `this` and write to the fixture, so the client is shut down
    // and the queued tasks are run before it is released. member_ is still null when SetUp failed
    // early.
    if (member_) member_->unInityonda();
    env_.runUntilIdle();
    member_.reset();
    LocalServiceTest::TearDown();
  }

  // The member's own client: an SDK instance of its own that records the
  // group items it receives.
  void connectMember() {
    auto heard = std::make_shared<YondaSDKDelegate>();
    heard->onyondaAuth = [this](YondaSDK*, const json&, const YondaSDKDelegate::Err&) {
      std::lock_guard lock(mutex_);
      memberAuthed_ = true;
    };
    heard->onRecvGroupMsg = [this](YondaSDK*, const std::string&, const std::string& groupId,
                                   const std::string& from, int32_t, int32_t, const base::Data& content,
                                   const base::Data&, const YondaSDKDelegate::Err&) {
      std::lock_guard lock(mutex_);
      // Content that is not JSON becomes an empty object, so a later value("id", 0) gives 0 and
      // the comparison fails plainly instead of throwing.
      heardItems_.push_back({groupId, from, base::json::parse(std::string(content.begin(), content.end()))
                                                .value_or(json::object())});
    };
    YondaSDK::Options options = service::test::separateSdkOptions();
    options.transportFactory = makeTcpChannelTransport;
    member_ = YondaSDK::make(options);
    const std::string folder = sandbox_.root() + "/member";
    ASSERT_TRUE(base::file::createDirectories(folder));
    base::Error error;
    ASSERT_TRUE(member_->init(folder, 1, "test", "client-2", "2.4.0", "CN", heard, &error)) << error.description;
    ASSERT_TRUE(member_->yondaLogin(std::string("u") + kMember, "pw", false, 10, nullptr));
    // A true return from yondaLogin is not taken as a finished sign-in. SetUp waits for the auth
    // callback, so each test starts with the member connected and able to hear events.
    ASSERT_TRUE(waitFor([&] {
      std::lock_guard lock(mutex_);
      return memberAuthed_;
    }));
  }

  struct Heard {
    std::string groupId, from;
    json content;
  };
  // Returns a copy made under the lock, so a test can look through the items while the callback
  // may still be adding more.
  std::vector<Heard> heard() {
    std::lock_guard lock(mutex_);
    return heardItems_;
  }

  // The removal as the chat screen asks for it; the reply's error code ("" on success).
  std::string removeMember() {
    std::optional<json> reply;
    bool done = false;
    const int32_t tag = engine_->getConnectTag();
    // The block is registered under the request's tag before the request goes out, so the reply
    // cannot arrive with nobody listening.
    engine_->addOnAppServiceBlock(
        [&](int32_t, const std::optional<json>& r, const std::optional<base::Error>&) {
          reply = r;
          done = true;
        },
        tag);
    EXPECT_TRUE(engine_->groupuserKickWithGroupId(kGid, kMember, tag, nullptr));
    EXPECT_TRUE(waitFor([&] { return done; }));
    return KorvaleEngine::getErrorCodeWithReponseDic(reply).value_or("");
  }

  base::test::ScopedSandbox sandbox_;
  std::shared_ptr<YondaSDK> member_;
  std::mutex mutex_;
  bool memberAuthed_ = false;
  std::vector<Heard> heardItems_;
};

TEST_F(ChatGroupMembersEndToEndTest, AMemberRemovedByAnAdministratorHearsTheEvent) {
  ASSERT_NO_FATAL_FAILURE(signIn(std::string("u") + kAdmin, "pw", kAdmin));
  ASSERT_EQ(removeMember(), "");
  // The HTTP reply and the channel event travel separately, so a successful removal does not mean
  // that the event has already arrived.
  ASSERT_TRUE(waitFor([&] { return !heard().empty(); }));
  const Heard event = heard().front();
  EXPECT_EQ(event.groupId, kGid);
  EXPECT_EQ(event.from, kAdmin);
  EXPECT_EQ(event.content.value("id", 0), service::kGroupEventMemberRemoved);
  // The chat screen reads the member from the body's "user".
  KRGroupMemberInfo removed;
  // Decoding with the client's own model checks that the service's body has the field names the
  // client reads, not merely that some JSON came.
  removed.setMemberInfoByDic(event.content["body"]["user"]);
  EXPECT_EQ(removed.uid.value_or(""), kMember);
  EXPECT_EQ(removed.realNickName().value_or(""), "name-41004");
  EXPECT_FALSE(host_->store().member(kGid, kMember));
}

TEST_F(ChatGroupMembersEndToEndTest, AVipCannotRemoveAMember) {
  ASSERT_NO_FATAL_FAILURE(signIn(std::string("u") + kVip, "pw", kVip));
  // The VIP is a member of the group, so the refusal comes from the role and not from missing
  // membership.
  EXPECT_EQ(removeMember(), "20703");
  EXPECT_TRUE(host_->store().member(kGid, kMember));
  // Nothing reaches the member (the channel had time to carry one).
  env_.runUntil([] { return false; }, 0.5);
  EXPECT_TRUE(heard().empty());
}

// Leaving through the channel's own group management is announced as well.
TEST_F(ChatGroupMembersEndToEndTest, AMemberLeavingOverTheChannelHearsItsOwnLeaveEvent) {
  // No engine signs in here: the request goes out from the member's own client. The event
  // therefore names the member both as sender and as subject, and its id is the one for leaving,
  // not for removal.
  member_->session()->manageGroup(kGid, kMember, 2, 61, 10);
  ASSERT_TRUE(waitFor([&] { return !heard().empty(); }));
  const Heard event = heard().front();
  EXPECT_EQ(event.from, kMember);
  EXPECT_EQ(event.content.value("id", 0), service::kGroupEventMemberLeft);
  EXPECT_EQ(event.content["body"]["user"].value("id", ""), kMember);
  EXPECT_FALSE(host_->store().member(kGid, kMember));
}

}  // namespace
}  // namespace parlix
