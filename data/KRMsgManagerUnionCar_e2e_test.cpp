// The union through-train between two real clients and the local service: a
// union manager's engine asks the day's allowance and sends a text, a voice
// and a picture to two of the union's groups, a picture whisper and a feed to
// one; a member of that group finds all four items in its chat as the chat
// shows them, the voice as the manager recorded it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "service/FeedStore.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix {
namespace kr_msg_manager_union_car_e2e_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

constexpr const char* kPassword = "pass";
constexpr const char* kManager = "100021";
constexpr const char* kMember = "100022";
constexpr const char* kUnion = "920";
constexpr const char* kG1 = "921";
constexpr const char* kG2 = "922";
// The group's conversation as the chat list keeps it.
constexpr const char* kG1Peer = "G921";

// Uid "100021" gives "139100100021", so each account signs in with a number of its own.
std::string phoneOf(const std::string& uid) { return "139100" + uid; }

// Seeds the local service with two accounts and three groups, then lets one client at a time be
// the manager or the member. What the manager sends has to wait in the service until the member
// signs in.
class UnionCarEndToEndTest : public test::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    startService(service::ServiceHostOptions{});
    // An ASSERT that fails inside startService returns from that helper alone, so without this
    // check the seeding below would go on with a host that did not start.
    if (HasFatalFailure()) return;
    auto& store = host_->store();
    for (const char* uid : {kManager, kMember}) {
      store.putAccount({phoneOf(uid), kPassword, uid});
      store.updateUser(uid, {{"name", std::string("user") + uid}});
    }
    // The union is itself a group, told apart by cat2 1 and by having no parent. Its manager is
    // listed as a member here, before setRole names the same uid.
    store.putGroup(group(kUnion, 1, ""), {kManager});
    ASSERT_TRUE(store.setRole(kUnion, kManager, service::ServiceStore::kRoleAdmin));
    // The member belongs to the first group alone. The second group lists nobody, so it is there
    // as a second target and no client reads it.
    store.putGroup(group(kG1, 3, kUnion), {kMember});
    store.putGroup(group(kG2, 3, kUnion), {});
  }

  void TearDown() override {
    signOut();
    LocalServiceTest::TearDown();
  }

  static service::ServiceStore::Group group(const std::string& gid, int cat2, const std::string& parent) {
    service::ServiceStore::Group g;
    g.gid = gid;
    g.owner = kManager;
    g.info = {{"name", "g" + gid}, {"cat1", 2}, {"cat2", cat2}};
    // The parent goes in as JSON text inside the info object, not as a nested object. The union
    // passes an empty parent and so gets no props.
    if (!parent.empty()) g.info["props"] = nlohmann::json{{"parentId", parent}}.dump();
    return g;
  }

  // Ends once the manager's message database is open, since the reads that follow go through it.
  // It holds ASSERTs, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void signInAs(const std::string& uid) {
    startClient();
    manager_ = KRMsgManager::shareInstancePtr();
    ASSERT_NO_FATAL_FAILURE(signIn(phoneOf(uid), kPassword, uid));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }

  // The fixture's own reference goes first, then the client stops, then the shared instance is
  // purged, so that the next signInAs does not go on with the previous user's manager.
  void signOut() {
    manager_.reset();
    stopClient();
    KRMsgManager::purgeSharedInstance();
  }

  // A reply without "unSend" reads as -1, which fails the test's check on the allowance instead of
  // passing for an empty one.
  int64_t messagesLeft() {
    auto asked = call([&](int32_t t) { return engine_->getUnionCarMsgCountwithunionid(kUnion, "msg", t, nullptr); });
    return base::json::int64ForKey(asked.result(), "unSend", -1);
  }

  std::shared_ptr<KRMsgManager> manager_;
};

TEST_F(UnionCarEndToEndTest, AManagersTextVoicePictureAndWhisperReachAMembersGroupChat) {
  const std::vector<std::string> targets = {kG1, kG2};
  const std::string frames = "frames of three seconds";
  // The recording handed to the engine already starts with the AMR header; the same bytes are
  // compared with the member's file at the end.
  const base::Data voice = [&] {
    std::string bytes = std::string(KRMsgManager::kAmrFileHeader) + frames;
    return base::Data(bytes.begin(), bytes.end());
  }();
  const base::Data picture = ui::Image::withColor(ui::Color::rgba(0.9, 0.3, 0.5), {64, 48}, 1)->jpegData(0.4);

  ASSERT_NO_FATAL_FAILURE(signInAs(kManager));
  const int64_t before = messagesLeft();
  ASSERT_GT(before, 2) << "the default allowance takes three messages";
  // The elements of a braced list are evaluated left to right, so text, voice and picture go out
  // in that order before the loop looks at the first reply.
  for (auto& reply : {
           call([&](int32_t t) {
             return engine_->sendMSgToUnionGroupsWithContent(nullptr, kManager, kUnion, targets,
                                                             std::string("今晚八点出发"), 1, t, nullptr);
           }),
           call([&](int32_t t) {
             return engine_->sendMSgToUnionGroupsWithContent(&voice, kManager, kUnion, targets, std::nullopt, 2,
                                                             std::string("amv"),
                                                             std::string(R"({"audio":{"during":"3"}})"), t, nullptr);
           }),
           call([&](int32_t t) {
             return engine_->sendMSgToUnionGroupsWithContent(&picture, kManager, kUnion, targets, std::nullopt, 4, t,
                                                             nullptr);
           }),
       }) {
    EXPECT_EQ(reply.result(), true);
  }
  // The allowance counts messages, not deliveries: three sends to two groups each take 3, not 6.
  EXPECT_EQ(messagesLeft(), before - 3);
  // A picture whisper: its medium uploaded first, then the body that names it.
  auto uploaded = call([&](int32_t t) { return engine_->uploadPassphraseMsgPic(picture, kUnion, true, t, nullptr); });
  const std::string pid = base::json::stringForKey(uploaded.result(), "pid");
  // The whisper's body refers to its picture by this id, so an empty one would make the rest of
  // the test meaningless.
  ASSERT_FALSE(pid.empty());
  const std::string whisperBody = KRMsgManager::composeEmojiWhisperInfobody(
      pid, {{"image_size", picture.size()}, {"time_left", 5}, {"shield_members", nlohmann::json::array()}});
  auto whispered = call([&](int32_t t) {
    return engine_->sendMSgToUnionGroupsWithContent(nullptr, kManager, kUnion, {kG1}, whisperBody, 17,
                                                    std::string("mp3"), std::nullopt, t, nullptr);
  });
  EXPECT_EQ(whispered.result(), true);
  auto feed = call([&](int32_t t) {
    return engine_->sendToUnionGroupsWithContent(kManager, kUnion, {kG1}, {}, std::string("周末去香山"), 39.9f,
                                                 116.4f, std::string("香山"), 0, t, nullptr);
  });
  EXPECT_EQ(feed.result(), true);
  // Both users go through the same shared manager, so the first has to be gone before the second
  // signs in.
  signOut();

  ASSERT_NO_FATAL_FAILURE(signInAs(kMember));
  // The receive pool hands on after a quiet spell of mock time.
  std::vector<MsgPtr> received;
  // Each poll moves the mock clock by half a second and reads the chat again. Four messages are
  // expected: text, voice, picture and whisper. The feed is not among them and is looked up in the
  // feed store below.
  ASSERT_TRUE(waitFor([&] {
    env_.advance(0.5);
    received = manager_->getLocalLatestMessagesForUserId(kG1Peer, 20);
    return received.size() == 4;
  })) << received.size();
  MsgPtr text, recording, photo, whisper;
  // Messages are told apart by type, so the test does not depend on their order in the chat. As
  // there are exactly four, a kind that came twice would leave another pointer null and fail the
  // check after the loop.
  for (const auto& m : received) {
    EXPECT_EQ(m->senderUserId, kManager);
    EXPECT_FALSE(m->isSender);
    if (m->msgType == KRMsgType::kVoice) recording = m;
    else if (m->msgType == KRMsgType::kPicture) photo = m;
    else if (m->msgType == KRMsgType::kCustomBody) whisper = m;
    else text = m;
  }
  ASSERT_TRUE(text && recording && photo && whisper);
  EXPECT_EQ(whisper->msgBody(), whisperBody);
  EXPECT_EQ(text->msgBody(), "今晚八点出发");
  // The receiving side names the file after its own message id, not after the span id the voice
  // travelled under.
  auto file = base::file::readData(KRChatFiles::getPeerRecordAudioPathBySpanId(std::to_string(recording->msgId)));
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, voice) << "one AMR header, as recorded";
  EXPECT_EQ(base::json::stringForKey(base::json::dictForKey(recording->extContentDic(), "audio"), "during"), "3");
  EXPECT_FALSE(photo->msgDic().value("fileid", "").empty());
  EXPECT_TRUE(base::file::exists(KRChatFiles::getThumbImageStorePathWithMsgId(photo->msgId)));

  // Read straight from the service's store, so this checks what the service kept and not what a
  // client shows.
  service::FeedStore feeds(host_->store());
  const auto g1Feeds = feeds.groupTimeline(kG1, {}).rows;
  ASSERT_EQ(g1Feeds.size(), 1u);
  EXPECT_EQ(g1Feeds[0].text, "周末去香山");
  ASSERT_TRUE(g1Feeds[0].latitude);
  // The latitude was sent as a float: 39.9f is about 1.5e-6 away from 39.9, so an exact comparison
  // would fail.
  EXPECT_NEAR(*g1Feeds[0].latitude, 39.9, 1e-4);
}

}  // namespace kr_msg_manager_union_car_e2e_test
}  // namespace parlix
