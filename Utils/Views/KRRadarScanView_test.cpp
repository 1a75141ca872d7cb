// The hold-together radar on mock time: hold timelines (the fix, the start
// and end of the search, the no-one note), why it cannot search, the results
// grid it makes at the first match and only while held, the status bar and
// the sweep while shown and held; matches posted on another thread reach it
// on the main thread.

#include "Utils/Views/KRRadarScanView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/KRMediaPlayer.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/test/KRNearbyUserGridStandIn.h"
#include "data/KRMsgManager.h"
#include "data/test/SignedInDataTest.h"
#include "platform/av/AudioPlayer.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/geo/LocationManager.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {
namespace kr_radar_scan_view_test {

using nlohmann::json;
using Grid = test::KRNearbyUserGridStandIn;

// The name fills both desc fields. By the grid's contract a source already shown is ignored, so a
// test that expects another item needs another id.
std::shared_ptr<KRMsgItemInfo> match(const std::string& type, const std::string& id, const std::string& name) {
  auto msg = std::make_shared<KRMsgItemInfo>();
  msg->msgType = KRMsgType::kEventBody;
  msg->senderUserId = "3";
  msg->setMsgBody(json{{"id", KRMsgType::kEventBody},
                       {"body", {{"type", type}, {"desc", name}, {"source", {{"id", id}, {"desc", name}}}}}}
                      .dump());
  return msg;
}

// The event travels as a shared_ptr in the notification's object, the exact type the radar's
// any_cast asks for; another pointer type would be dropped without a sign.
void post(const std::shared_ptr<KRMsgItemInfo>& msg) {
  base::NotificationCenter::defaultCenter().post(KRMsgManager::kNearbyUserNotification, nullptr, nullptr, msg);
}

// Gives each test a 320 by 568 radar, Wi-Fi, new location services and a default status bar, so no
// fix or style carries over from the test before.
class KRRadarScanViewTest : public test::SignedInDataTest {
 protected:
  void SetUp() override {
    SignedInDataTest::SetUp();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    geo::LocationManager::purgeSharedInstance();
    KRLocationServiceUtil::purgeSharedInstance();
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
    radar = KRRadarScanView::make(ui::Rect(0, 0, 320, 568));
  }
  void TearDown() override {
    // The radar goes first, since its destructor still uses the notification center and the
    // application; the base tear-down comes last, in reverse of SetUp.
    radar.reset();
    net::Reachability::setTestStatus(std::nullopt);
    geo::LocationManager::purgeSharedInstance();
    KRLocationServiceUtil::purgeSharedInstance();
    SignedInDataTest::TearDown();
  }
  void fix() {
    geo::LocationManager::shared().injectFix({39.9, 116.4});
    // Runs the queued work, so the fix callback has come by the time this returns and a start
    // request can be checked at once.
    env_.runUntilIdle();
  }
  bool askingForFix() const { return geo::LocationManager::shared().pendingRequestCount() > 0; }

  Grid::Installed grids;
  std::shared_ptr<KRRadarScanView> radar;
};

// Each timeline is a row of steps: h hold, r release, f a fix arrives,
// digits advance that many seconds.
TEST_F(KRRadarScanViewTest, HoldTimelines) {
  // In hf4r2 the clock reaches 6 s, but the release at 4 s cancels the timer. In h1rfh1r the first
  // hold asks, the fix comes after the release and is stored, and the second hold starts from it:
  // one request for a fix, one start, two ends. In h3rh3 6 s pass too, yet the second hold is only
  // 3 s old.
  const struct {
    const char* what;
    const char* steps;
    size_t starts, ends, fixesAsked;
    std::string_view note;
  } cases[] = {
      {"a release within 5 s shows no no-one note", "hf4r2", 1, 1, 1, KRRadarScanView::kSearchingNote},
      {"nobody within 5 s", "hf6", 1, 0, 1, KRRadarScanView::kNoOneNote},
      {"two holds each take a fresh fix", "hf1rhf1r", 2, 2, 2, KRRadarScanView::kSearchingNote},
      // The late fix is kept and the next hold starts with it at once.
      {"a release before the fix", "h1rf", 0, 1, 1, KRRadarScanView::kSearchingNote},
      {"the late fix serves the next hold", "h1rfh1r", 1, 2, 1, KRRadarScanView::kSearchingNote},
      {"no fix at all: the no-one note", "h6r", 0, 1, 1, KRRadarScanView::kNoOneNote},
      {"a second hold's first seconds show no earlier note", "h3rh3", 0, 1, 2, KRRadarScanView::kSearchingNote},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets its own radar and location services, since a late fix kept by one row would
    // let the next one's hold start without asking.
    sent_.clear();
    geo::LocationManager::purgeSharedInstance();
    KRLocationServiceUtil::purgeSharedInstance();
    radar = KRRadarScanView::make(ui::Rect(0, 0, 320, 568));
    size_t fixesAsked = 0;
    for (const char* s = c.steps; *s; ++s) {
      switch (*s) {
        case 'h':
          radar->showRadarScan();
          fixesAsked += askingForFix() ? 1 : 0;
          break;
        case 'r':
          radar->stopGetNearbyUser();
          EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
          EXPECT_FALSE(radar->isSearching());
          break;
        case 'f':
          fix();
          // Searching keeps the screen on.
          EXPECT_EQ(ui::Application::shared().isIdleTimerDisabled(), radar->isSearching());
          break;
        default:
          // One character is one step, so 10 would advance 1 s and then 0 s.
          env_.advance(*s - '0');
      }
    }
    EXPECT_EQ(sentTo("/recommend/realtime/start").size(), c.starts);
    EXPECT_EQ(sentTo("/recommend/realtime/end").size(), c.ends);
    EXPECT_EQ(fixesAsked, c.fixesAsked);
    EXPECT_EQ(radar->noteText(), c.note);
    // Rows that end while held are released only after the checks, so this end is not counted; it
    // also lets the screen sleep again before the next row.
    if (radar->isSearching()) radar->stopGetNearbyUser();
  }
}

TEST_F(KRRadarScanViewTest, TheSearchRunsUnderTheUsersOrTheGroupsId) {
  const struct {
    const char* what;
    int type;
    std::string id;
  } cases[] = {{"as the user", 0, kUid}, {"in a group's name", 1, "g7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sent_.clear();
    radar->setScanType(c.type);
    // The group id is set in both rows; with type 0 the radar must ignore it and use the signed-in
    // user's.
    radar->setGid("g7");
    radar->showRadarScan();
    EXPECT_TRUE(sentTo("/recommend/realtime/start").empty()) << "not before a fix";
    fix();
    radar->stopGetNearbyUser();
    auto started = sentTo("/recommend/realtime/start");
    auto ended = sentTo("/recommend/realtime/end");
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(ended.size(), 1u);
    for (const auto& request : {started[0], ended[0]}) {
      EXPECT_NE(request.params.find("id=" + c.id + "&"), std::string::npos) << request.params;
      EXPECT_NE(request.params.find("type=" + std::to_string(c.type)), std::string::npos) << request.params;
    }
    EXPECT_NE(started[0].params.find("latitude=39.9"), std::string::npos) << "the fix on the grid of China";
  }
}

TEST_F(KRRadarScanViewTest, TheNoteSaysWhyNothingIsSearched) {
  const struct {
    const char* what;
    net::NetworkStatus network;
    bool locationOn;
    std::string_view note;
    std::string_view after5s;
  } cases[] = {
      {"no network", net::NotReachable, true, KRRadarScanView::kNoNetworkNote, KRRadarScanView::kNoOneNote},
      {"location off", net::ReachableViaWiFi, false, KRRadarScanView::kLocationOffNote,
       KRRadarScanView::kLocationOffNote},
  };
  // One radar serves both rows: showRadarScan puts the searching note back before its checks, so
  // the second row does not inherit the first one's text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sent_.clear();
    net::Reachability::setTestStatus(c.network);
    geo::LocationManager::shared().setLocationServicesEnabled(c.locationOn);
    radar->showRadarScan();
    EXPECT_EQ(radar->noteText(), c.note);
    // Stops at 4.9 s, just before the timer; the next step lands at 5.1 s, just after it.
    env_.advance(KRRadarScanView::kNoOneDelay - 0.1);
    EXPECT_EQ(radar->noteText(), c.note);
    env_.advance(0.2);
    EXPECT_EQ(radar->noteText(), c.after5s);
    EXPECT_TRUE(sentTo("/recommend/realtime/start").empty());
    radar->stopGetNearbyUser();
  }
}

TEST_F(KRRadarScanViewTest, TheNoOneNoteSitsUnderTheSweepInANarrowColumn) {
  radar->showRadarScan();
  env_.advance(KRRadarScanView::kNoOneDelay + 0.1);
  const ui::Rect note = radar->noteLabel()->frame();
  EXPECT_EQ(note.width(), 200);
  // The column starts at (320 - 200) / 2 = 60, which puts its middle at 160; the bottom stays at
  // 438 whatever the height.
  EXPECT_EQ(note.midX(), 160);
  EXPECT_EQ(note.maxY(), 568 - 130);
  EXPECT_GT(note.height(), 20) << "the long note wraps";
  radar->stopGetNearbyUser();
}

TEST_F(KRRadarScanViewTest, MatchesWhileHeldGoToOneGridThatOutlivesTheHold) {
  auto owner = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
  owner->addSubview(radar);
  radar->setScanType(1);
  radar->setGid("g7");
  // The radar has observed events since make, so this match is delivered and then refused because
  // no hold is on.
  post(match("realtime_recommend_user", "20002", "Bob"));
  EXPECT_TRUE(grids.grids->empty()) << "no hold, no match";
  EXPECT_EQ(radar->currentItemCount(), 0);

  radar->showRadarScan();
  fix();
  post(match("realtime_recommend_user", "20002", "Bob"));
  post(match("realtime_recommend_group", "g9", "Hikers"));
  ASSERT_EQ(grids.grids->size(), 1u);
  auto grid = grids.grids->front();
  EXPECT_EQ(grid->superview(), radar);
  EXPECT_EQ(grid->frame(), ui::Rect(0, 0, 320, 568 - KRRadarScanView::kGridBottomSpace));
  EXPECT_EQ(grid->gid, "g7");
  EXPECT_EQ(grid->scanType, 1);
  EXPECT_EQ(grid->delegate.lock().get(), static_cast<KRNearByUserViewDelegate*>(radar.get()));
  EXPECT_EQ(radar->currentItemCount(), 2);
  EXPECT_EQ(radar->frameOfPreviewUserInfoView(), owner->bounds()) << "the preview covers the owner";
  EXPECT_EQ(radar->rootSuperView(), owner);
  // Six seconds without a release let the no-one timer fire; findUser_ makes it leave the note
  // alone.
  env_.advance(KRRadarScanView::kNoOneDelay + 1);
  EXPECT_EQ(radar->noteText(), KRRadarScanView::kSearchingNote) << "somebody was found";
  radar->stopGetNearbyUser();
  post(match("realtime_recommend_user", "20003", "Cat"));
  EXPECT_EQ(radar->currentItemCount(), 2) << "not after the release";

  // A second hold adds to the same grid.
  radar->showRadarScan();
  fix();
  // The same event as the one refused after the release; it is listed now, so the refusal left no
  // trace of it.
  post(match("realtime_recommend_user", "20003", "Cat"));
  EXPECT_EQ(grids.grids->size(), 1u);
  EXPECT_EQ(grid->names, (std::vector<std::string>{"Bob", "Hikers", "Cat"}));
  radar->stopGetNearbyUser();

  // The grid goes with the radar; the next match after it is shown again starts a new one.
  radar->removeFromSuperview();
  EXPECT_FALSE(grid->superview());
  EXPECT_EQ(radar->currentItemCount(), 0);
  owner->addSubview(radar);
  radar->showRadarScan();
  fix();
  // The radar still holds the detached grid, but without a superview it is not reused, so the
  // count starts again at 1.
  post(match("realtime_recommend_user", "20004", "Dan"));
  EXPECT_EQ(grids.grids->size(), 2u);
  EXPECT_EQ(radar->currentItemCount(), 1);
  radar->stopGetNearbyUser();
}

TEST_F(KRRadarScanViewTest, TheStatusBarIsLightWhileShownAndTheSweepTurnsOnlyWhileHeld) {
  auto owner = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
  auto sweep = radar->sweepView();
  EXPECT_EQ(sweep->tag(), KRRadarScanView::kAnimationTag);
  // 24 - 6 + 1 = 19 frames; missing pictures are left out of the sweep, so an equal count shows
  // that each one was found.
  EXPECT_EQ(sweep->animationImages().size(), size_t(KRRadarScanView::kLastFrame - KRRadarScanView::kFirstFrame + 1));
  EXPECT_EQ(sweep->animationDuration, KRRadarScanView::kSweepDuration);
  EXPECT_EQ(sweep->frame(), ui::Rect(0, 568 - 300, 320, 320));

  owner->addSubview(radar);
  EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::LightContent);
  EXPECT_FALSE(sweep->isAnimating());
  EXPECT_TRUE(sweep->isHidden());
  // Lists the file names of the players now playing; comparing the whole list also catches a
  // second player left running beside the first.
  auto looping = [] {
    std::vector<std::string> names;
    for (const auto& p : av::AudioPlayer::playingPlayersForTesting())
      names.push_back(std::filesystem::path(p->path()).filename().string());
    return names;
  };
  radar->showRadarScan();
  EXPECT_TRUE(sweep->isAnimating());
  EXPECT_FALSE(sweep->isHidden());
  EXPECT_EQ(looping(), std::vector<std::string>{std::string(KRMediaPlayer::kNearbyUserSound)});
  radar->stopGetNearbyUser();
  EXPECT_FALSE(sweep->isAnimating());
  EXPECT_TRUE(sweep->isHidden());
  EXPECT_TRUE(looping().empty());

  // No owner is set here, so exiting changes only the status bar and the radar stays in its
  // parent.
  radar->exitRadarScan();
  EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::Default);
  // Shown again and taken away without the exit button: the style comes back too.
  radar->removeFromSuperview();
  // The removal before this matters: the exit emptied the saved style, and light text is applied
  // again only when didMoveToSuperview runs with a parent.
  owner->addSubview(radar);
  EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::LightContent);
  radar->removeFromSuperview();
  EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::Default);
}

TEST_F(KRRadarScanViewTest, TheExitButtonTellsTheOwner) {
  struct Owner : KRRadarScanDlg {
    int exits = 0;
    void radarScanExit() override { ++exits; }
  };
  auto owner = std::make_shared<Owner>();
  radar->setScanDlg(owner);
  radar->backBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  EXPECT_EQ(owner->exits, 1);
  owner.reset();
  // The owner is gone and the radar holds it weakly, so the press must reach nobody; the test
  // passes by not crashing.
  radar->backBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
}

// Real threads: the message manager posts matches on its own queue.
TEST(KRRadarScanViewThreadsTest, AMatchPostedOnAnotherThreadIsListedOnTheMainThread) {
  // This test stands outside the fixture and sets the network state itself, so it must also undo
  // it and purge the location services at its end.
  net::Reachability::setTestStatus(net::ReachableViaWiFi);
  test::KRNearbyUserGridStandIn::Installed grids;
  auto radar = KRRadarScanView::make(ui::Rect(0, 0, 320, 568));
  radar->showRadarScan();
  std::thread poster([] { post(match("realtime_recommend_user", "20002", "Bob")); });
  // Joining first means the post has finished, so a count of 0 shows that the item is queued for
  // the main thread and not merely late.
  poster.join();
  EXPECT_EQ(radar->currentItemCount(), 0) << "not on the poster's thread";
  EXPECT_TRUE(base::MainQueue::shared().runFor(5, [&] { return radar->currentItemCount() == 1; }));
  radar->stopGetNearbyUser();
  radar.reset();
  KRLocationServiceUtil::purgeSharedInstance();
  geo::LocationManager::purgeSharedInstance();
  net::Reachability::setTestStatus(std::nullopt);
}

}  // namespace kr_radar_scan_view_test
}  // namespace parlix
