// The profile's requests end to end, through the engine against the local
// service: a follow of a user who verifies waits until he follows back, an
// avatar comes back as sent and scaled, and a black-listed user leaves the
// followings and his texts stop.

#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/test/MsgManagerServiceTest.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "service/ServiceStore.h"

namespace parlix {
namespace profile_e2e_test {

using nlohmann::json;

// The account and password sign a person in, while the uid names him in engine calls, store
// lookups and conversation peers.
struct Person {
  const char* account;
  const char* uid;
  const char* name;
};
constexpr Person kA{"13900000841", "30841", "阿明"};
constexpr Person kB{"13900000842", "30842", "小北"};
constexpr Person kC{"13900000843", "30843", "阿草"};
constexpr const char* kPassword = "pass-profile";

class ProfileEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void start(const std::function<void(service::ServiceStore&)>& seed = {}) {
    startWithAccounts("profile",
                      {{kA.account, kPassword, kA.uid, kA.name},
                       {kB.account, kPassword, kB.uid, kB.name},
                       {kC.account, kPassword, kC.uid, kC.name}},
                      seed);
  }
  // One engine and one manager serve all three people in turn, so whoever is signed in must leave
  // first. The loop runs until idle so that work queued by the logout is done before the next
  // sign-in starts.
  void signInAs(const Person& p) {
    if (engine_->isAuthed()) {
      engine_->logout();
      env_.runUntilIdle();
    }
    ASSERT_NO_FATAL_FAILURE(signIn(p.account, kPassword, p.uid));
    // The helpers below dereference msgDataBase() unchecked, so no test may go on before the new
    // user's database is open.
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr && !manager_->isLogout(); }));
  }
  // The follow flags in the record are relative to the signed-in user: the same call after
  // signInAs(kB) gives B's view.
  json userAsSeen(const Person& other) {
    return call([&](int32_t tag) { return engine_->getUserInfoWithUid(other.uid, tag, nullptr); }).result();
  }
  // What the signed-in user's client stored from `from` in the conversation `peer`.
  std::vector<std::string> textsFrom(const std::string& peer, const std::string& from) {
    std::vector<std::string> out;
    for (const auto& m : manager_->msgDataBase()->getMessages(peer, INT64_MAX, INT64_MAX, 100, false)) {
      // In a conversation with the sender himself, every message that is not one's own is his; for
      // any other peer, ext1 must name him. textsFrom(kB.uid, kB.uid) takes the first way. A
      // message without a body still adds an empty string, so it counts against empty().
      if (peer == from ? !m->isSender : m->ext1 == from) out.push_back(m->msgBody().value_or(""));
    }
    return out;
  }
  bool sendText(const Person& to, const std::string& text) {
    auto msg = manager_->sendTextMsgWithBody(text, manager_->getAndCreateConversationByUserId(to.uid));
    // True means the send has ended, whether sent or failed, so a text that the service refuses
    // passes too. A null message gives false without waiting.
    return msg && waitTicking([&] {
             return (msg->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed)) != 0;
           });
  }
};

TEST_F(ProfileEndToEndTest, AFollowOfAVerifyingUserWaitsUntilHeFollowsBack) {
  ASSERT_NO_FATAL_FAILURE(start([](service::ServiceStore& store) {
    // Set before anyone signs in, so A's follow below already meets the verification.
    store.updateUser(kB.uid, {{"add_friend_verify", true}});
  }));
  ASSERT_NO_FATAL_FAILURE(signInAs(kA));
  auto asked = call([&](int32_t tag) {
    return engine_->addFollowingWithUid(kB.uid, std::string("我是阿明，一起爬山吧"), true, 0, 0, tag, nullptr);
  });
  // The fallback is the opposite of what is expected, so a reply without the field fails here
  // instead of passing by default. The other flag checks choose their fallbacks the same way.
  EXPECT_FALSE(asked.result().value("following", true)) << "pending until B accepts";
  EXPECT_FALSE(host_->store().isFollowing(kA.uid, kB.uid));

  // B finds A's message in the new-friends conversation and A reads as a fan.
  ASSERT_NO_FATAL_FAILURE(signInAs(kB));
  ASSERT_TRUE(waitTicking([&] {
    for (const auto& m : manager_->getGreetMsgsWithPeerid("4", kA.uid, 20))
      if (m->msgBody().value_or("").find("我是阿明，一起爬山吧") != std::string::npos) return true;
    return false;
  }));
  json a = userAsSeen(kA);
  EXPECT_TRUE(a.value("follow_me", false));
  EXPECT_FALSE(a.value("following", true));

  // Following back accepts: both are friends, as each of them sees it.
  auto accepted = call([&](int32_t tag) { return engine_->addFollowingWithUid(kA.uid, true, tag, nullptr); });
  // B's one follow settles both directions: his own, and A's request that was waiting for it.
  EXPECT_TRUE(accepted.result().value("following", false));
  EXPECT_TRUE(accepted.result().value("follow_me", false));
  a = userAsSeen(kA);
  EXPECT_TRUE(a.value("following", false));
  EXPECT_TRUE(a.value("follow_me", false));
  // The same friendship is now read from A's side, which needs his own session.
  ASSERT_NO_FATAL_FAILURE(signInAs(kA));
  const json b = userAsSeen(kB);
  EXPECT_TRUE(b.value("following", false));
  EXPECT_TRUE(b.value("follow_me", false));
}

TEST_F(ProfileEndToEndTest, AnAvatarComesBackAsSentAndScaledForAnotherClient) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(signInAs(kA));
  // A 640×480 photo cut to its centred square, as the page sends it.
  auto photo = ui::Image::withColor(ui::Color::rgb255(220, 120, 60), {640, 480});
  // The centred square leaves (640 - 480) / 2 = 80 points on each side and takes the full height,
  // giving 480×480.
  auto square = photo->croppedToRect({80, 0, 480, 480});
  ASSERT_TRUE(square);
  // Encoded just once: the checks below compare with these very bytes, so a service that encoded
  // the picture again would fail them.
  const base::Data sent = square->jpegData(0.4);
  auto uploaded = call([&](int32_t tag) { return engine_->uploadAvatarWithContent(sent, 0, tag, nullptr); });
  const std::string avatar = uploaded.result().value("avatar", "");
  // The name is the key to the stored file and part of both addresses below, so nothing further
  // can be checked without it.
  ASSERT_FALSE(avatar.empty()) << uploaded.reply->dump();
  EXPECT_EQ(host_->store().user(kA.uid)->value("avatar", ""), avatar);
  auto kept = host_->store().fileBytes(avatar);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, sent);
  auto keptPicture = ui::Image::fromData(*kept);
  ASSERT_TRUE(keptPicture);
  EXPECT_EQ(keptPicture->size(), (ui::Size{480, 480}));

  // Another client, by the addresses a user record gives.
  httplib::Client other("127.0.0.1", host_->apiPort());
  // The ending 0/0 asks for the picture as stored; 0/100 below asks for it scaled, and the 480×480
  // square comes back as 100×100.
  auto whole = other.Get("/avatar/" + std::string(kA.uid) + "/" + avatar + "/0/0");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(base::Data(whole->body.begin(), whole->body.end()), sent);
  auto small = other.Get("/avatar/" + std::string(kA.uid) + "/" + avatar + "/0/100");
  ASSERT_TRUE(small);
  auto smallPicture = ui::Image::fromData(base::Data(small->body.begin(), small->body.end()));
  ASSERT_TRUE(smallPicture);
  EXPECT_EQ(smallPicture->size(), (ui::Size{100, 100}));
}

TEST_F(ProfileEndToEndTest, ABlackListedUserLeavesTheFollowingsAndHisTextsStop) {
  ASSERT_NO_FATAL_FAILURE(start([](service::ServiceStore& store) {
    // Both directions are seeded, so each isFollowing check after the black-listing has a real
    // follow to see removed.
    for (const auto& [one, other] : {std::pair{kA.uid, kC.uid}, std::pair{kC.uid, kA.uid}}) store.follow(one, other);
  }));
  ASSERT_NO_FATAL_FAILURE(signInAs(kA));
  call([&](int32_t tag) { return engine_->addBlacklistWithUid(kC.uid, tag, nullptr); });
  const json followings =
      call([&](int32_t tag) { return engine_->getFollowingsWithCursor(0, 20, tag, nullptr); }).result();
  for (const auto& user : followings.value("users", json::array())) EXPECT_NE(user.value("id", ""), kC.uid);
  EXPECT_FALSE(host_->store().isFollowing(kA.uid, kC.uid));
  EXPECT_FALSE(host_->store().isFollowing(kC.uid, kA.uid));

  // C writes, then B: once B's text has reached A, C's would have too.
  ASSERT_NO_FATAL_FAILURE(signInAs(kC));
  // This needs the send to end, not to succeed, so it holds however the service treats a
  // black-listed sender.
  ASSERT_TRUE(sendText(kA, "还在吗"));
  ASSERT_NO_FATAL_FAILURE(signInAs(kB));
  ASSERT_TRUE(sendText(kA, "周末见"));
  ASSERT_NO_FATAL_FAILURE(signInAs(kA));
  // B's text is the marker that makes the next check meaningful: without this wait, C's
  // conversation could be empty just because nothing had arrived yet.
  ASSERT_TRUE(waitTicking([&] { return !textsFrom(kB.uid, kB.uid).empty(); }));
  EXPECT_TRUE(textsFrom(kC.uid, kC.uid).empty());
}

}  // namespace profile_e2e_test
}  // namespace parlix
