// The conference management screen against the local service: the
// organizer's mute, unmute and kick of the ticked members are taken by the
// service's room, and the screen shows the tip and goes back.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "Utils/Shell/test/RecordingVoiceCallFacade.h"
#include "calls/conference/ConferenceSetViewController.h"
#include "chat/test/ChatServiceTest.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"

namespace parlix {
namespace conference_set_e2e_test {

constexpr const char* kAlice = "31071";
constexpr const char* kBob = "31072";
constexpr const char* kCy = "31073";
constexpr const char* kGroup = "8071";

// Each test starts with Alice signed in to a group with Bob and Cy, and with a voice manager that
// uses a recording facade instead of real media.
class ConferenceSetServiceTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("conference-set", {{"13900000071", "pw", kAlice, "Alice"},
                                         {"13900000072", "pw", kBob, "Bob"},
                                         {"13900000073", "pw", kCy, "Cy"}});
    // A fatal failure inside startWithAccounts() only returns from that helper, so it is checked
    // here before the host is used.
    if (HasFatalFailure()) return;
    host_->gateway().addGroup(kGroup, {kAlice, kBob, kCy});
    ASSERT_NO_FATAL_FAILURE(signIn("13900000071", "pw", kAlice));
    base::UserDefaults::standard().setBool(true, VoicemediaManager::kMediaSwitchOnKey);
    // Set before the purge, so that the manager made by the next shareInstance() is the one to
    // take the recording facade.
    VoicemediaManager::setFacadeMaker([this] { return facade_; });
    VoicemediaManager::purgeSharedInstance();
    VoicemediaManager::shareInstance().login();
    ConferenceSetViewController::registerScreen();
  }
  void TearDown() override {
    // The screen goes first, while the manager it talks to still exists. The maker is cleared
    // because it captures this fixture and would otherwise outlive it.
    screen_.reset();
    VoicemediaManager::shareInstance().logout();
    VoicemediaManager::purgeSharedInstance();
    VoicemediaManager::setFacadeMaker(nullptr);
    base::UserDefaults::standard().removeObjectForKey(VoicemediaManager::kMediaSwitchOnKey);
    KRScreenFactories::resetForTesting();
    ChatServiceTest::TearDown();
  }

  // Alice's room in the group with Bob and Cy invited: its id.
  std::string openRoom() {
    auto& manager = VoicemediaManager::shareInstance();
    nlohmann::json info;
    // Observing starts before the request, so a quick answer is not missed. The block writes to a
    // local by reference and must be removed before this method returns.
    const uint64_t id = base::NotificationCenter::defaultCenter().addObserver(
        this, std::string(VoicemediaManager::kConferenceRoomInfoNotice), nullptr,
        [&](const base::Notification& n) { info = n.userInfo; });
    manager.conferenceRequestRoomWithGroupID(kGroup);
    EXPECT_TRUE(waitTicking([&] { return info.is_object() && info.contains("roomid"); }));
    base::NotificationCenter::defaultCenter().removeObserver(id);
    // A missing field becomes "", which the test catches with its check that the room is not
    // empty.
    const std::string room = info.value("roomid", ""), key = info.value("key", "");
    base::Error error;
    // The invitation needs both the room id and the key that came with the room's notice.
    EXPECT_TRUE(manager.conferenceInviteUsers({kBob, kCy}, kGroup, room, key, &error)) << error.description;
    return room;
  }

  // The other members of the room, as the service lists them to Alice.
  std::vector<std::string> members(const std::string& room) {
    std::vector<std::string> users;
    // Tells an empty member list from no answer at all: users may rightly stay empty, but heard
    // must turn true.
    bool heard = false;
    const uint64_t id = base::NotificationCenter::defaultCenter().addObserver(
        this, std::string(VoicemediaManager::kConferenceRoomMember), nullptr, [&](const base::Notification& n) {
          heard = true;
          for (const auto& u : n.userInfo.value("users", nlohmann::json::array()))
            if (u.is_string()) users.push_back(u.get<std::string>());
        });
    EXPECT_TRUE(VoicemediaManager::shareInstance().conferenceFetchUsersinRoom(room, kGroup));
    EXPECT_TRUE(waitTicking([&] { return heard; }));
    // The block holds references to users and heard, so it may not stay registered past this call.
    base::NotificationCenter::defaultCenter().removeObserver(id);
    return users;
  }

  void openScreen(const std::string& room) {
    KRScreenFactories::ConferenceSetArgs args;
    args.groupInfo = std::make_shared<KRGroupInfo>();
    args.groupInfo->setGroupId(kGroup);
    // Alice is left out, just as the conference screen leaves out the user's own record when it
    // opens this one.
    for (auto [uid, name] : {std::pair{kBob, "Bob"}, std::pair{kCy, "Cy"}}) {
      auto user = std::make_shared<KRUserInfo>();
      user->setUserInfoByJsonDic({{"id", uid}, {"name", name}});
      args.userInfoMuArr.push_back(user);
    }
    args.roomid = room;
    screen_ = std::dynamic_pointer_cast<ConferenceSetViewController>(
        KRScreenFactories::make(KRScreenFactories::kConferenceSet, std::move(args)));
    ASSERT_TRUE(screen_);
    showOnStack(screen_);
  }

  // The maker hands out this same object each time, so the fixture and the manager share one
  // facade.
  std::shared_ptr<test::RecordingFacade> facade_ = std::make_shared<test::RecordingFacade>();
  std::shared_ptr<ConferenceSetViewController> screen_;
};

TEST_F(ConferenceSetServiceTest, TheRoomTakesTheTickedMembersAndTheScreenGoesBack) {
  const std::string room = openRoom();
  ASSERT_FALSE(room.empty());
  // The button is kept as a pointer to member because every step opens a new screen, whose buttons
  // do not exist yet when the table is built. Muted ids are a set, so their order is free, while
  // the members are compared in order.
  struct Step {
    const char* name;
    std::shared_ptr<ui::Button> ConferenceSetViewController::*button;
    const char* tip;
    std::set<std::string> muted;
    std::vector<std::string> members;
  } steps[] = {
      {"Bob", &ConferenceSetViewController::muteButton, "选中用户将被禁言", {kBob}, {kBob, kCy}},
      {"Bob", &ConferenceSetViewController::unmuteButton, "选中用户将被解除禁言", {}, {kBob, kCy}},
      {"Cy", &ConferenceSetViewController::kickButton, "选中用户将被踢出会议", {}, {kBob}},
  };
  // The steps build on one room: Bob is muted, then unmuted, which empties the muted set, and Cy
  // is kicked last, which leaves only Bob. Reordering them changes what each must expect.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.tip);
    ASSERT_NO_FATAL_FAILURE(openScreen(room));
    ASSERT_TRUE(driver.tap(s.name));
    ASSERT_TRUE(driver.tap((*screen_).*(s.button)));
    EXPECT_TRUE(driver.isShowing(s.tip));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "no refusal";
    // The service acts on it while the tip shows; the screen goes back.
    EXPECT_TRUE(waitTicking([&] { return host_->gateway().conferenceMuted(room) == s.muted; }));
    EXPECT_TRUE(waitTicking([&] { return nav->topViewController() != screen_; }));
    // Asks the service again instead of trusting the screen, so a kick that only changed the list
    // on screen would fail here.
    EXPECT_EQ(members(room), s.members);
    closeChat();
    // Dropped so that the next step starts with a fresh screen and nothing ticked.
    screen_.reset();
  }
}

}  // namespace conference_set_e2e_test
}  // namespace parlix
