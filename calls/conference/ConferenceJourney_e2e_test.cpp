// A group voice conference against the local service, as its organizer
// and as an invitee go through it. The process's signed-in user has the
// screens; the other two are clients of their own (SDK and SIP core, no
// screens: the conference screens serve the one signed-in user of the
// process). As organizer, A starts it from the group chat with B and C
// picked and manages it; as invitee, B answers A's invitation from the
// ringing invitation list, comes back through the overlay and sees the room
// end. Every core speaks its own tone and plays into a memory sink, and the
// service's room mixes them.
//
// Real time: the cores' media threads do not follow mock time, so every
// wait runs the queues while mock time moves on with the wall clock, and
// every wait has a bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "Utils/KRMediaPlayer.h"
#include "Utils/Shell/YBStatusBarOverlay.h"
#include "Utils/Views/KRSysMsgCell.h"
#include "calls/VoiceCallsSetup.h"
#include "calls/conference/ConferenceListVc.h"
#include "calls/conference/ConferenceSetViewController.h"
#include "calls/conference/ConferenceViewController.h"
#include "calls/media/MediaSDK.h"
#include "calls/media/test/HeardAudio.h"
#include "calls/test/RealTimeWait.h"
#include "data/KRGroupsManager.h"
#include "chat/test/ChatServiceTest.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioPlayer.h"
#include "platform/av/AudioSession.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "sdk/Core/YondaSDK.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/Network/ChannelTransport.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace conference_journey_e2e_test {

constexpr const char* kAccounts[3] = {"13900000081", "13900000082", "13900000083"};
constexpr const char* kUids[3] = {"31081", "31082", "31083"};
constexpr const char* kNames[3] = {"Alice", "Bob", "Cy"};
constexpr double kTones[3] = {500, 800, 1300};

// One of the other two: a signed-in SDK and a SIP core, opening a room or
// joining the room it is invited to.
struct Member {
  std::shared_ptr<YondaSDKDelegate> delegate = std::make_shared<YondaSDKDelegate>();
  std::shared_ptr<YondaSDK> sdk;
  std::shared_ptr<MediaSDK> media;
  std::mutex mutex;
  std::optional<std::pair<std::string, std::string>> room;  // id, key: opened or invited to
  std::atomic<int> ended{0};
  uint64_t endObserver = 0;
};

class ConferenceJourneyTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    av::AudioSession::purgeSharedInstance();
    adjustService_ = [this](service::ServiceHostOptions& options) { options.gateway.conference = rooms_; };
    startWithAccounts("conference-journey",
                      {{kAccounts[0], "pw", kUids[0], kNames[0]},
                       {kAccounts[1], "pw", kUids[1], kNames[1]},
                       {kAccounts[2], "pw", kUids[2], kNames[2]}},
                      [this](service::ServiceStore& store) {
                        groupId_ = store.createGroup(kUids[0], {{"name", "Crew"}, {"cat1", 2}});
                        ASSERT_TRUE(store.addMember(groupId_, kUids[1]));
                        ASSERT_TRUE(store.addMember(groupId_, kUids[2]));
                      });
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(signIn(kAccounts[me_], "pw", kUids[me_]));
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    base::UserDefaults::standard().setBool(true, VoicemediaManager::kMediaSwitchOnKey);
    installCallsFeature({[this](MediaManager::Options& media) {
      adjust(media, me_, base::Sandbox::documentsPath());
    }});
    // The manager's screens go on the stack the test shows, standing in for
    // the main tab's.
    VoicemediaContext context;
    context.navigation = [this] { return nav; };
    VoicemediaManager::setSharedInstanceForTesting(std::make_shared<VoicemediaManager>(std::move(context)));
    VoicemediaManager::shareInstance().login();
  }

  void TearDown() override {
    for (auto& m : members_) {
      if (m.endObserver) base::NotificationCenter::defaultCenter().removeObserver(m.endObserver);
      m.media.reset();
      if (m.sdk) m.sdk->unInityonda();
    }
    env_.runUntilIdle();
    for (auto& m : members_) m.sdk.reset();
    KRMediaPlayer::shareInstance().stopPlayConferenceSound();
    VoicemediaManager::shareInstance().logout();
    VoicemediaManager::purgeSharedInstance();
    VoicemediaManager::setFacadeMaker(nullptr);
    env_.runUntilIdle();
    base::UserDefaults::standard().removeObjectForKey(VoicemediaManager::kMediaSwitchOnKey);
    net::Reachability::setTestStatus(std::nullopt);
    KRScreenFactories::resetForTesting();
    ChatServiceTest::TearDown();
    av::AudioSession::purgeSharedInstance();
  }

  // Person `i`'s core: its own folder, its tone as microphone, its sink and
  // the service's relay.
  void adjust(MediaManager::Options& media, int i, const std::string& documents) {
    media.documents = documents;
    if (!media.audio) media.audio = std::make_shared<CallAudioRoute>();
    const double tone = kTones[i];
    media.audio->source = [tone] { return av::PcmSource::tone(tone, -12, -1, kCallAudioRate); };
    media.audio->sink = [&heard = heard_[i]](const int16_t* s, size_t n, CallOutput o) { heard.add(s, n, o); };
    media.relayServer = "127.0.0.1:" + std::to_string(host_->relayPort());
    media.relayCookie = 0;
    media.phoneCallInProgress = [] { return false; };
  }

  // Person `i` (not the signed-in one) signs in on a client of its own and
  // starts its core.
  void startMember(int i) {
    Member& m = members_[i];
    m.delegate->onReceiveConfeneceCallback = [&m](YondaSDK*, int32_t type, const auto&, const auto&, const auto& room,
                                                  const auto& key, const auto&, const auto&, const auto&,
                                                  const auto&) {
      std::lock_guard lock(m.mutex);
      if ((type == VoicemediaManager::kReplyRoom || type == VoicemediaManager::kReplyInvitation) && room && key)
        m.room = {*room, *key};
    };
    YondaSDK::Options options = service::test::separateSdkOptions();
    options.transportFactory = makeTcpChannelTransport;
    m.sdk = YondaSDK::make(options);
    const std::string folder = sandbox_.root() + "/" + kNames[i];
    ASSERT_TRUE(base::file::createDirectories(folder));
    base::Error error;
    ASSERT_TRUE(m.sdk->init(folder, 1, "test", std::string("client-") + kNames[i], "2.4.0", "CN", m.delegate, &error))
        << error.description;
    ASSERT_TRUE(m.sdk->yondaLogin(kAccounts[i], "pw", false, 10, nullptr));
    ASSERT_TRUE(waitReal([&] { return m.sdk->isRunning(); }));
    MediaManager::Options media;
    media.sipDomain = m.sdk->context().sipManager().sipDomain();
    adjust(media, i, folder + "/Documents");
    m.media = MediaSDK::make(std::move(media));
    m.media->attachTunnel(m.sdk->context().sipManager());
    m.endObserver = base::NotificationCenter::defaultCenter().addObserver(
        this, std::string(MediaSDK::kNotificationEnd), m.media.get(), [&m](const base::Notification&) { ++m.ended; });
    m.media->startWithYondaPort(m.sdk->getyondaPort());
    ASSERT_GT(m.media->mediaPort(), 0);
    m.sdk->setSipMediaPort(m.media->mediaPort());
  }

  // Member `i` calls the room it opened or is invited to.
  void join(int i) {
    Member& m = members_[i];
    ASSERT_TRUE(waitReal([&] {
      std::lock_guard lock(m.mutex);
      return m.room.has_value();
    })) << kNames[i] << " has no room";
    std::lock_guard lock(m.mutex);
    base::Error error;
    m.media->callRoom(m.room->first, kUids[i], m.room->second, &error);
    EXPECT_EQ(error.code, 0) << error.description;
  }

  // Member `i` opens a room for the group, invites the others and calls it;
  // returns the room's id.
  std::string openRoom(int i) {
    Member& m = members_[i];
    base::Error error;
    EXPECT_TRUE(m.sdk->yondaConferenceRequestRoomWithGroupID(groupId_, kUids[i], &error)) << error.description;
    if (!waitReal([&] {
          std::lock_guard lock(m.mutex);
          return m.room.has_value();
        })) {
      ADD_FAILURE() << "no room for " << kNames[i];
      return {};
    }
    auto [room, key] = [&] {
      std::lock_guard lock(m.mutex);
      return *m.room;
    }();
    std::vector<std::string> others;
    for (int j = 0; j < 3; ++j)
      if (j != i) others.push_back(kUids[j]);
    EXPECT_TRUE(m.sdk->yondaConferenceInviteUsers(others, groupId_, room, key, &error)) << error.description;
    join(i);
    return room;
  }

  bool waitReal(const std::function<bool()>& done, double seconds = 20) { return test::waitReal(env_, done, seconds); }
  void runFor(double seconds) { test::runFor(env_, seconds); }

  // heard[person][tone] over the next `seconds`.
  std::array<std::array<double, 3>, 3> listen(double seconds) {
    size_t from[3];
    for (int i = 0; i < 3; ++i) from[i] = heard_[i].size();
    runFor(seconds);
    std::array<std::array<double, 3>, 3> out{};
    for (int i = 0; i < 3; ++i) {
      const auto samples = heard_[i].since(from[i]);
      for (int t = 0; t < 3; ++t) out[i][t] = test::energyAt(samples, kTones[t]);
    }
    return out;
  }
  // Expects a one-second stretch heard as `expected` within ten seconds (a
  // loaded machine delays and jitters the room's sound); returns it, or the
  // last stretch when none was.
  std::array<std::array<double, 3>, 3> expectHeardSoon(const std::array<std::array<int, 3>, 3>& expected) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto heard = listen(1);
    while (!test::heardAs<3>(heard, expected) && std::chrono::steady_clock::now() < end) heard = listen(1);
    expectHeard(heard, expected);
    return heard;
  }
  static void expectHeard(const std::array<std::array<double, 3>, 3>& heard,
                          const std::array<std::array<int, 3>, 3>& expected) {
    test::expectHeard<3>(heard, expected, {kNames[0], kNames[1], kNames[2]});
  }

  std::shared_ptr<ConferenceViewController> conferenceScreen() const {
    return nav ? std::dynamic_pointer_cast<ConferenceViewController>(nav->topViewController()) : nullptr;
  }
  bool noticeHas(const std::shared_ptr<ConferenceViewController>& screen, const std::string& text) const {
    for (const auto& line : screen->noticeArray())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  // A's management: the settings sheet's "管理", the member ticked, one
  // command's button; the screen goes back by itself.
  void manage(const std::shared_ptr<ConferenceViewController>& screen, const char* name,
              std::shared_ptr<ui::Button> ConferenceSetViewController::*button) {
    driver.settle();
    ASSERT_TRUE(driver.tap(screen->titleNavBarRightBtn));
    ASSERT_TRUE(driver.tapActionSheetButton("管理"));
    driver.settle();
    auto settings = std::dynamic_pointer_cast<ConferenceSetViewController>(nav->topViewController());
    ASSERT_TRUE(settings);
    ASSERT_TRUE(driver.tap(name));
    ASSERT_TRUE(driver.tap((*settings).*button));
    ASSERT_TRUE(waitReal([&] { return conferenceScreen() == screen; }, 5));
  }

  // The signed-in person; the others are members.
  int me_ = 0;
  service::ConferenceRoomOptions rooms_;
  std::string groupId_;
  test::HeardAudio heard_[3];
  Member members_[3];
};

TEST_F(ConferenceJourneyTest, AStartsFromTheGroupChatAndManagesTheRoomWhileEveryoneHearsTheOthers) {
  const auto started = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(startMember(1));
  ASSERT_NO_FATAL_FAILURE(startMember(2));

  // A picks B and C for a conference from the group chat.
  openChat("G" + groupId_, std::string("Crew"));
  // The more-functions grid's entry opens the member picker (another
  // feature's screen, a stand-in here), which answers with B and C.
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("more")));
  // The call entry (its caption follows the group's cached category, which
  // this freshly signed-in client has not fetched).
  std::shared_ptr<ui::Button> entry;
  for (const char* caption : {"语音群聊", "免费通话"})
    if (auto label = driver.find(caption); label && label->superview() && !entry)
      for (const auto& v : label->superview()->subviews())
        if (auto b = std::dynamic_pointer_cast<ui::Button>(v); b && b->tag() == 10) entry = b;
  ASSERT_TRUE(entry);
  ASSERT_TRUE(driver.tap(entry));
  std::shared_ptr<KRPlaceholderScreen> picker;
  ASSERT_TRUE(waitReal(
      [&] {
        picker = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
        return picker && picker->args(KRScreenFactories::kGroupMemberSelect);
      },
      5));
  std::vector<std::shared_ptr<KRGroupMemberInfo>> picked;
  for (int i : {1, 2}) {
    picked.push_back(std::make_shared<KRGroupMemberInfo>());
    picked.back()->uid = kUids[i];
  }
  picker->args(KRScreenFactories::kGroupMemberSelect)->didSelectContacts(picked);
  ASSERT_TRUE(waitReal([&] { return conferenceScreen() != nullptr; }, 10));
  auto screen = conferenceScreen();
  driver.settle();
  EXPECT_FALSE(nav->presentedViewController()) << "the picker is gone";
  ASSERT_TRUE(screen->view()->window()) << "the conference screen is on screen";
  uitest::keepScreenshot(driver, "conference_after_picker");
  EXPECT_TRUE(screen->isOrganizer);
  const std::string room = screen->roomid();

  // B and C join on their invitations; everyone is in the room's call.
  ASSERT_NO_FATAL_FAILURE(join(1));
  ASSERT_NO_FATAL_FAILURE(join(2));
  ASSERT_TRUE(waitReal([&] { return host_->gateway().conferencePresent(room).size() == 3; }))
      << host_->gateway().conferencePresent(room).size();
  // A's list shows A first, then the others.
  ASSERT_TRUE(waitReal([&] { return screen->members().size() == 3; }, 10));
  EXPECT_EQ(screen->members().front(), kUids[0]);
  expectHeardSoon({{{0, 1, 1}, {1, 0, 1}, {1, 1, 0}}});
  driver.settle();
  uitest::keepScreenshot(driver, "conference_three_party");

  // A mutes C through the management screen: C's tone leaves A's and B's
  // sinks and A's screen says so; C still hears the others.
  ASSERT_NO_FATAL_FAILURE(manage(screen, "Cy", &ConferenceSetViewController::muteButton));
  ASSERT_TRUE(waitReal([&] { return host_->gateway().conferenceMuted(room).size() == 1; }));
  EXPECT_TRUE(waitReal([&] { return noticeHas(screen, "被禁止说话"); }, 5));
  expectHeardSoon({{{0, 1, 0}, {1, 0, 0}, {1, 1, 0}}});
  ASSERT_NO_FATAL_FAILURE(manage(screen, "Cy", &ConferenceSetViewController::unmuteButton));
  ASSERT_TRUE(waitReal([&] { return host_->gateway().conferenceMuted(room).empty(); }));
  EXPECT_TRUE(waitReal([&] { return noticeHas(screen, "被解除禁止"); }, 5));
  expectHeardSoon({{{0, 1, 1}, {1, 0, 1}, {1, 1, 0}}});

  // A kicks B: B's call ends, A's screen says so, nobody hears B.
  ASSERT_NO_FATAL_FAILURE(manage(screen, "Bob", &ConferenceSetViewController::kickButton));
  ASSERT_TRUE(waitReal([&] { return members_[1].ended == 1; }));
  EXPECT_TRUE(waitReal([&] { return noticeHas(screen, "被踢出会议"); }, 5));
  EXPECT_EQ(host_->gateway().conferencePresent(room), (std::set<std::string>{kUids[0], kUids[2]}));
  expectHeardSoon({{{0, 0, 1}, {-1, -1, -1}, {1, 0, 0}}});

  // A leaves by the back button: the overlay back to the conference shows.
  ASSERT_TRUE(driver.tap(screen->titleNavBarLeftButton));
  ASSERT_TRUE(waitReal([&] { return conferenceScreen() == nullptr; }, 5));
  ASSERT_TRUE(waitReal([&] { return driver.isShowing("返回语音会议"); }, 5));
  EXPECT_EQ(host_->gateway().conferencePresent(room).size(), 2u) << "leaving the screen is no hang-up";
  std::printf("conference journey: %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

// B is the signed-in user with the screens; A opens the room and invites B
// and C.
class ConferenceInviteeTest : public ConferenceJourneyTest {
 protected:
  ConferenceInviteeTest() { me_ = 1; }

  // The looping sounds now playing, by file name.
  static std::vector<std::string> ringing() {
    std::vector<std::string> names;
    for (const auto& p : av::AudioPlayer::playingPlayersForTesting())
      if (p->numberOfLoops < 0) names.push_back(std::filesystem::path(p->path()).filename().string());
    return names;
  }
  std::shared_ptr<ConferenceListVc> invitationList() const {
    return nav ? std::dynamic_pointer_cast<ConferenceListVc>(nav->topViewController()) : nullptr;
  }

  // A opens the room and C joins; B, reading the group chat, sees the
  // invitation list open by itself, ringing, and joins from it.
  std::string joinFromTheList(const char* screenshot) {
    startMember(0);
    startMember(2);
    if (HasFatalFailure()) return {};
    // B's client knows its groups, as after any launch.
    std::optional<bool> failed;
    KRGroupsManager::shareInstance().refreshGroupsWithFinish([&](bool f) { failed = f; });
    EXPECT_TRUE(waitReal([&] { return failed.has_value(); }, 10));
    EXPECT_EQ(failed, false);
    openChat("G" + groupId_, std::string("Crew"));
    const std::string room = openRoom(0);
    join(2);
    if (HasFatalFailure()) return room;
    if (!waitReal([&] { return invitationList() && driver.isShowing(ConferenceListVc::kJoin); }, 10)) {
      ADD_FAILURE() << "no invitation list";
      return room;
    }
    driver.settle();
    EXPECT_EQ(invitationList()->title(), ConferenceListVc::kTitle);
    const std::string detail = "邀请加入群聊室 " + room;
    if (auto label = driver.find<ui::Label>(detail))
      EXPECT_EQ(label->displayedLines(), std::vector<std::string>{detail}) << "the room id is not cut";
    else
      ADD_FAILURE() << "no " << detail;
    auto row = std::dynamic_pointer_cast<KRSysMsgCell>(invitationList()->cfListTableview->cellForRowAtIndexPath({0, 0}));
    EXPECT_TRUE(row && !row->rectAvatar->isHidden()) << "the group's picture: B is in it";
    // The inviter's record may still be on its way.
    EXPECT_TRUE(waitReal([&] { return driver.isShowing("Alice"); }, 5)) << "the inviter";
    EXPECT_EQ(ringing(), std::vector<std::string>{"hold.wav"});
    if (screenshot) uitest::keepScreenshot(driver, screenshot);
    EXPECT_TRUE(driver.tap(ConferenceListVc::kStopRing));
    EXPECT_TRUE(ringing().empty());
    EXPECT_TRUE(driver.tap(ConferenceListVc::kJoin));
    EXPECT_TRUE(waitReal([&] { return conferenceScreen() != nullptr; }, 5));
    EXPECT_TRUE(waitReal([&] { return host_->gateway().conferencePresent(room).size() == 3; }))
        << host_->gateway().conferencePresent(room).size();
    return room;
  }
};

TEST_F(ConferenceInviteeTest, BJoinsFromTheRingingListAndComesBackThroughTheOverlay) {
  const std::string room = joinFromTheList("conference_invitee_ringing");
  auto screen = conferenceScreen();
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->isOrganizer);
  EXPECT_EQ(screen->roomid(), room);
  EXPECT_EQ(screen->title(), "语音群聊");
  EXPECT_TRUE(noticeHas(screen, "您现在语音会议中"));
  // B's rows: everyone in the room.
  ASSERT_TRUE(waitReal([&] { return screen->userInfoArray().size() == 3; }, 10));
  expectHeardSoon({{{0, 1, 1}, {1, 0, 1}, {1, 1, 0}}});
  driver.settle();
  EXPECT_TRUE(driver.isShowing("Alice"));
  EXPECT_TRUE(driver.isShowing("Cy"));
  uitest::keepScreenshot(driver, "conference_invitee_in_room");

  // Back leaves the screen, not the room: the way back shows.
  ASSERT_TRUE(driver.tap(screen->titleNavBarLeftButton));
  ASSERT_TRUE(waitReal([&] { return conferenceScreen() == nullptr; }, 5));
  ASSERT_TRUE(waitReal([&] { return driver.isShowing(YBStatusBarOverlay::kTitle); }, 5));
  EXPECT_TRUE(invitationList()) << "back on the list";
  EXPECT_TRUE(driver.isShowing(ConferenceListVc::kHandled));
  EXPECT_EQ(host_->gateway().conferencePresent(room).size(), 3u) << "leaving the screen is no hang-up";
  uitest::keepScreenshot(driver, "conference_invitee_way_back");
  screen.reset();

  // The way back opens the same room's screen, still live.
  ASSERT_TRUE(driver.tap(YBStatusBarOverlay::kTitle));
  ASSERT_TRUE(waitReal([&] { return conferenceScreen() != nullptr; }, 5));
  screen = conferenceScreen();
  EXPECT_EQ(screen->roomid(), room);
  EXPECT_FALSE(screen->isOrganizer);
  driver.settle();
  EXPECT_FALSE(driver.isShowing(YBStatusBarOverlay::kTitle));
  EXPECT_TRUE(waitReal([&] { return screen->userInfoArray().size() == 3; }, 10));
  EXPECT_EQ(host_->gateway().conferencePresent(room).size(), 3u);
  expectHeardSoon({{{0, 1, 1}, {1, 0, 1}, {1, 1, 0}}});
}

// A room of the service that lasts half a minute, its end announced 14 s before.
class ConferenceInviteeRoomEndTest : public ConferenceInviteeTest {
 protected:
  ConferenceInviteeRoomEndTest() { rooms_ = {.length = 28, .warning = 14}; }
};

TEST_F(ConferenceInviteeRoomEndTest, BSeesTheRoomEndAndItsScreenCloses) {
  const std::string room = joinFromTheList(nullptr);
  auto screen = conferenceScreen();
  ASSERT_TRUE(screen);
  // The warning fills the three notice lines.
  ASSERT_TRUE(waitReal([&] { return noticeHas(screen, "语音会议还有14秒结束"); }, 30));
  ASSERT_EQ(screen->noticeArray().size(), 3u);
  for (const auto& line : screen->noticeArray()) EXPECT_NE(line.find("语音会议还有14秒结束"), std::string::npos);
  driver.settle();
  uitest::keepScreenshot(driver, "conference_invitee_will_end");

  ASSERT_TRUE(waitReal([&] { return driver.isShowing("该语音会议已经结束"); }, 20));
  const auto ended = std::chrono::steady_clock::now();
  uitest::keepScreenshot(driver, "conference_invitee_ended");
  ASSERT_TRUE(waitReal([&] { return conferenceScreen() == nullptr; }, 5));
  const double shown = std::chrono::duration<double>(std::chrono::steady_clock::now() - ended).count();
  EXPECT_GT(shown, 1.5) << "the notice stays before the screen closes";
  driver.settle();
  EXPECT_TRUE(invitationList()) << "back on the list";
  EXPECT_FALSE(driver.isShowing(YBStatusBarOverlay::kTitle));
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "the room's end is told once";
  auto& manager = VoicemediaManager::shareInstance();
  EXPECT_EQ(manager.isInConference(), VoicemediaManager::kNotInCall);
  EXPECT_FALSE(manager.currentConferenceId());
  EXPECT_TRUE(host_->gateway().conferencePresent(room).empty());
  // B's leg has ended: A and C are no longer heard.
  const auto after = listen(1);
  for (int t : {0, 2}) EXPECT_LT(after[1][t], test::kAudibleEnergy) << kNames[t];
}

}  // namespace conference_journey_e2e_test
}  // namespace parlix
