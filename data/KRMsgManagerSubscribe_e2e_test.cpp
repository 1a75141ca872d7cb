// Union messages over the local service: the union's owner posts a text and
// a recorded voice that reach a subscriber as the union's conversation (type
// 3); a member who may not post is refused and sees the service's reason.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/Gateway.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix {
namespace kr_msg_manager_subscribe_e2e_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

constexpr const char* kPassword = "pass";
constexpr const char* kPoster = "30021";
constexpr const char* kSubscriber = "30022";
constexpr const char* kOtherSubscriber = "30023";
constexpr const char* kUnionId = "900";
// A group conversation's peer id is "G" plus the group id, so union 900 is looked up as G900 in
// the client, while the service store knows it as 900.
constexpr const char* kUnionPeer = "G900";

std::string phoneOf(const std::string& uid) { return "139000" + uid; }
// Names a member's folder for this union on the gateway: for 30022 it is "30022-sub-G$900$1".
std::string subscriptionFolder(const std::string& uid) { return uid + "-sub-G$" + std::string(kUnionId) + "$1"; }
base::Data bytes(const std::string& s) { return base::Data(s.begin(), s.end()); }

class UnionEndToEndTest : public test::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    startService(service::ServiceHostOptions{});
    // A fatal failure inside a helper returns only from that helper, so SetUp has to stop here
    // itself before it uses host_.
    if (HasFatalFailure()) return;
    auto& store = host_->store();
    for (const char* uid : {kPoster, kSubscriber, kOtherSubscriber}) {
      store.putAccount({phoneOf(uid), kPassword, uid});
      store.updateUser(uid, {{"name", std::string("user") + uid}});
    }
    service::ServiceStore::Group unionGroup;
    unionGroup.gid = kUnionId;
    unionGroup.owner = kPoster;
    unionGroup.info = {{"name", "Hikers union"}, {"cat1", 2}, {"cat2", 1}};
    // The owner is named only in unionGroup.owner; the list holds the other two members. Accounts
    // and group are in the store before the client starts, so the first sign-in already finds
    // them.
    store.putGroup(unionGroup, {kSubscriber, kOtherSubscriber});
    startClient();
  }

  void TearDown() override {
    stopClient();
    LocalServiceTest::TearDown();
  }

  void startClient() {
    LocalServiceTest::startClient();
    manager_ = KRMsgManager::shareInstancePtr();
  }

  // Also called in the middle of a test to change accounts. The fixture gives up its own reference
  // first, then logs out and drains the queued work, and only then purges the shared manager and
  // releases the engine. startClient() must follow before manager_ is used again.
  void stopClient() {
    manager_.reset();
    if (engine_) engine_->logout();
    env_.runUntilIdle();
    KRMsgManager::purgeSharedInstance();
    releaseEngine();
  }

  // Waits for the account's message database as well as the sign-in, because the tests save and
  // read messages right afterwards.
  void signInAs(const std::string& uid) {
    ASSERT_NO_FATAL_FAILURE(signIn(phoneOf(uid), kPassword, uid));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }

  // The type is set by hand, since no union item has arrived yet that could have given the
  // conversation type 3.
  KRMsgManager::ConversationPtr unionConversation() {
    auto c = manager_->getAndCreateConversationByUserId(kUnionPeer);
    c->setConversationType(KRConversationInfo::kTypeSubscription, false);
    return c;
  }

  // True once either the sent or the failed bit is set, so a caller that needs success must check
  // the failed bit separately.
  bool settled(const MsgPtr& msg) {
    return waitFor([&] { return (msg->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed)) != 0; });
  }

  // The limit of 20 is well above the two messages expected, so an unexpected third one would show
  // up in the count.
  std::vector<MsgPtr> stored(const std::string& peerId) {
    return manager_->getLocalLatestMessagesForUserId(peerId, 20);
  }

  std::shared_ptr<KRMsgManager> manager_;
};

TEST_F(UnionEndToEndTest, ThePostersTextAndVoiceReachASubscriberAsTheUnionConversation) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kPoster));
  auto conversation = unionConversation();
  auto text = manager_->sendTextMsgWithBody(R"({"id":1,"text":"Saturday at eight"})", conversation);
  ASSERT_TRUE(text);
  ASSERT_TRUE(settled(text));
  EXPECT_EQ(text->msgStatus & KRMsgManager::kStatusFailed, 0);

  // A recording as the voice recorder hands it on: the file header in its first chunk.
  const std::vector<base::Data> chunks = {bytes(std::string(KRMsgManager::kAmrFileHeader) + "chunk-1|"),
                                          bytes("chunk-2|"), bytes("chunk-3")};
  // The voice message is built by hand and saved before it is sent, so it is one of the two rows
  // counted for the poster below.
  auto voice = std::make_shared<KRMsgItemInfo>();
  voice->msgId = manager_->getMsgId();
  voice->peerUserId = kUnionPeer;
  voice->isSender = true;
  voice->isGroupMsg = true;
  voice->msgType = KRMsgType::kVoice;
  voice->msgStatus = KRMsgItemInfo::kStatusRead;
  voice->createTime = manager_->getCreateTime();
  voice->setMsgBody(R"({"seqcount": 3, "spanID": "rec-1"})");
  ASSERT_TRUE(manager_->msgDataBase()->saveMessage(voice));
  // The 3 matches both the number of chunks and the seqcount in the message body.
  manager_->sendSubscribeAudioMsg(voice, chunks, 3, conversation);
  ASSERT_TRUE(settled(voice));
  EXPECT_EQ(voice->msgStatus & KRMsgManager::kStatusFailed, 0);
  EXPECT_EQ(manager_->getSendingMsgByTag(voice->msgId), nullptr);
  // The two rows are the text and the voice; a refusal would have been stored in the same
  // conversation as a third.
  EXPECT_EQ(stored(kUnionPeer).size(), 2u) << "no refusal shown to the poster";

  // Every other member holds both items; the poster none.
  EXPECT_EQ(host_->gateway().folderItems(subscriptionFolder(kOtherSubscriber)).size(), 2u);
  EXPECT_TRUE(host_->gateway().folderItems(subscriptionFolder(kPoster)).empty());

  // The subscriber's client.
  stopClient();
  // A new client signs in as the subscriber, so what it holds must have come from the service and
  // not from the poster's manager.
  startClient();
  ASSERT_NO_FATAL_FAILURE(signInAs(kSubscriber));
  ASSERT_TRUE(waitFor([&] {
    auto c = manager_->getConversationByUserId(kUnionPeer);
    return c && c->unreadedNum == 2;
  }));
  // The receive pool hands on after a quiet spell of mock time.
  env_.advance(1.0);
  ASSERT_TRUE(waitFor([&] { return stored(kUnionPeer).size() == 2; }));
  auto received = manager_->getConversationByUserId(kUnionPeer);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->conversationType(), KRConversationInfo::kTypeSubscription);
  EXPECT_TRUE(received->groupChat());
  EXPECT_FALSE(manager_->getConversationByUserId(kPoster)) << "not a one-to-one conversation";

  auto messages = stored(kUnionPeer);
  const MsgPtr* gotText = nullptr;
  const MsgPtr* gotVoice = nullptr;
  // The pointers refer to elements of messages, which therefore has to outlive them. Two messages
  // of the same kind would leave the other pointer null and fail the next check.
  for (const auto& m : messages) (m->msgType == KRMsgType::kVoice ? gotVoice : gotText) = &m;
  ASSERT_TRUE(gotText && gotVoice);
  EXPECT_EQ((*gotText)->msgBody(), R"({"id":1,"text":"Saturday at eight"})");
  EXPECT_FALSE((*gotText)->isSender);
  // The sender shown is the union itself, not the member who posted.
  EXPECT_EQ((*gotText)->senderUserId, kUnionPeer);
  // The recording is filed under the receiver's own message id, not under the sender's span
  // "rec-1".
  auto file = base::file::readData(KRChatFiles::getPeerRecordAudioPathBySpanId(std::to_string((*gotVoice)->msgId)));
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, bytes(std::string(KRMsgManager::kAmrFileHeader) + "chunk-1|chunk-2|chunk-3"));
}

TEST_F(UnionEndToEndTest, AMemberWhoMayNotPostIsRefusedAndSeesWhy) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kSubscriber));
  auto conversation = unionConversation();
  auto msg = manager_->sendTextMsgWithBody(R"({"id":1,"text":"me too"})", conversation);
  ASSERT_TRUE(msg);
  // Either outcome ends the wait; what the test goes by is the refusal message, not the status of
  // the refused text.
  ASSERT_TRUE(settled(msg));
  env_.advance(1.0);  // the refusal is pooled like any received message

  MsgPtr refusal;
  ASSERT_TRUE(waitFor([&] {
    // The member's own text has isSender set, so an item without it can only be the refusal.
    for (const auto& m : stored(kUnionPeer))
      if (!m->isSender) refusal = m;
    return refusal != nullptr;
  }));
  EXPECT_EQ(refusal->msgType, KRMsgType::kText);
  EXPECT_EQ(refusal->msgBody(), "你没有在该联盟发言的权限");
  // The refusal keeps its own sender, 7100, though it is stored in the union's conversation and
  // becomes its latest message.
  EXPECT_EQ(refusal->senderUserId, "7100");
  EXPECT_EQ(conversation->latestMsg()->msgId, refusal->msgId);
  // A refused post must not reach the owner or the other member either.
  for (const char* uid : {kPoster, kOtherSubscriber})
    EXPECT_TRUE(host_->gateway().folderItems(subscriptionFolder(uid)).empty()) << uid;
}

}  // namespace
}  // namespace parlix
