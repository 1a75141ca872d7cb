// Read notices over the real channel: a conversation's unread count on one
// client falls only when the same user read that conversation elsewhere,
// never because the peer (or another member of the group) opened or left
// the chat on their side.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRMsgManager.h"
#include "data/test/MsgManagerServiceTest.h"
#include "platform/base/FileUtil.h"
#include "sdk/Core/YondaSDK.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/Network/ChannelTransport.h"
#include "service/ServiceStore.h"
#include "testing/SdkTestSupport.h"

namespace parlix {
namespace kr_msg_manager_read_notice_e2e_test {

constexpr const char* kAccountA = "13900000071";
constexpr const char* kPasswordA = "pass-a";
constexpr const char* kUidA = "30071";
constexpr const char* kAccountB = "13900000072";
constexpr const char* kPasswordB = "pass-b";
constexpr const char* kUidB = "30072";

constexpr int32_t kText = 1;

base::Data bytes(const std::string& text) { return base::Data(text.begin(), text.end()); }

class ReadNoticeEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("read-notice", {{kAccountA, kPasswordA, kUidA, "A"}, {kAccountB, kPasswordB, kUidB, "阿杰"}},
                      [this](service::ServiceStore& store) {
                        groupId_ = store.createGroup(kUidB, {{"name", "AB"}});
                        ASSERT_TRUE(store.addMember(groupId_, kUidA));
                      });
    ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, kPasswordA, kUidA));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }

  void TearDown() override {
    for (auto& sdk : {peer_, ownOther_})
      if (sdk) sdk->unInityonda();
    env_.runUntilIdle();
    peer_.reset();
    ownOther_.reset();
    MsgManagerServiceTest::TearDown();
  }

  // A bare client of the channel, signed in as `account`.
  std::shared_ptr<YondaSDK> bareClient(const std::string& name, const char* account, const char* password) {
    YondaSDK::Options options = service::test::separateSdkOptions();
    options.transportFactory = makeTcpChannelTransport;
    auto sdk = YondaSDK::make(options);
    const std::string folder = dataDir_ + "/" + name;
    EXPECT_TRUE(base::file::createDirectories(folder));
    auto authed = std::make_shared<bool>(false);
    auto delegate = std::make_shared<YondaSDKDelegate>();
    delegate->onyondaAuth = [authed](YondaSDK*, const nlohmann::json&, const YondaSDKDelegate::Err& e) {
      if (!e) *authed = true;
    };
    base::Error error;
    EXPECT_TRUE(sdk->init(folder, 1, "test", "client-" + name, "2.4.0", "EN", delegate, &error)) << error.description;
    EXPECT_TRUE(sdk->yondaLogin(account, password, false, 10, &error)) << error.description;
    EXPECT_TRUE(waitFor([&] { return *authed && sdk->isRunning(); })) << name << " did not sign in";
    return sdk;
  }

  // Sends `text` from the peer's client into the conversation `peerId` names
  // on A's side, and waits until A's row shows it.
  void peerSends(const std::string& peerId, const std::string& text) {
    base::Error error;
    const bool group = peerId.starts_with("G");
    const bool sent = group ? peer_->yondaSendGroupMsg(groupId_, bytes(text), {}, ++tag_, kText, 10, &error)
                            : peer_->yondaSendMsg(kUidA, bytes(text), {}, ++tag_, kText, 10, &error);
    ASSERT_TRUE(sent) << error.description;
    ASSERT_TRUE(waitTicking([&] {
      auto c = manager_->getConversationByUserId(peerId);
      auto latest = c ? c->latestMsg() : nullptr;
      return latest && latest->msgBody() == text;
    })) << text << " never reached " << peerId;
  }

  // The read notices a chat sends for the conversation `peerId` names.
  static void sendReadNotices(const std::shared_ptr<YondaSDK>& sdk, const std::string& target, bool group) {
    base::Error error;
    if (group) {
      ASSERT_TRUE(sdk->yondaSendNoticeMessage(target, 100, "", &error)) << error.description;
      ASSERT_TRUE(sdk->yondaSendNoticeMessage(target, 1002, "", &error)) << error.description;
    } else {
      ASSERT_TRUE(sdk->yondaSendNoticeMessage(target, 1001, "", &error)) << error.description;
    }
  }

  int32_t unreadOf(const std::string& peerId) {
    auto c = manager_->getConversationByUserId(peerId);
    return c ? static_cast<int32_t>(c->unreadedNum) : -1;
  }

  std::string groupId_;
  std::shared_ptr<YondaSDK> peer_;
  std::shared_ptr<YondaSDK> ownOther_;
  int32_t tag_ = 0;
};

// Between two messages of the peer, somebody reads the conversation: the
// peer opening and leaving the chat on his side (as a person answering does)
// leaves A's badge counting both; A's own other client reading it clears it.
TEST_F(ReadNoticeEndToEndTest, OnlyTheUsersOwnReadingClearsTheBadgeOfAPeerOrAGroup) {
  peer_ = bareClient("peer", kAccountB, kPasswordB);
  ownOther_ = bareClient("own-other", kAccountA, kPasswordA);
  const std::string groupPeer = "G" + groupId_;
  struct Reader {
    const char* who;
    std::shared_ptr<YondaSDK> client;
    bool clearsHere;
  };
  for (const Reader& reader : {Reader{"the peer", peer_, false}, Reader{"A's other client", ownOther_, true}}) {
    for (const std::string& peerId : {std::string(kUidB), groupPeer}) {
      SCOPED_TRACE(std::string(reader.who) + " reads " + peerId);
      const bool group = peerId == groupPeer;
      ASSERT_NO_FATAL_FAILURE(peerSends(peerId, std::string("before ") + reader.who));
      EXPECT_EQ(unreadOf(peerId), 1);
      // The notice names the conversation on the reader's side.
      const std::string target = group ? groupId_ : std::string(reader.clearsHere ? kUidB : kUidA);
      ASSERT_NO_FATAL_FAILURE(sendReadNotices(reader.client, target, group));
      if (reader.clearsHere) EXPECT_TRUE(waitTicking([&] { return unreadOf(peerId) == 0; })) << unreadOf(peerId);
      ASSERT_NO_FATAL_FAILURE(peerSends(peerId, std::string("after ") + reader.who));
      // Whatever had arrived of the notices has been applied by now.
      env_.runUntilIdle();
      EXPECT_EQ(unreadOf(peerId), reader.clearsHere ? 1 : 2);
      manager_->getConversationByUserId(peerId)->markAllMessageReaded();
    }
  }
}

}  // namespace kr_msg_manager_read_notice_e2e_test
}  // namespace parlix
