// The hold-together radar on mock time: the search runs under the user's or
// the group's id after a fix, ends at the release, says why it cannot search
// or that nobody was found, and lists each match once while held; matches
// posted on another thread reach it on the main thread.

#include "Utils/Views/KRRadarScanView.h"

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRMsgManager.h"
#include "data/test/SignedInDataTest.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/geo/LocationManager.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "Utils/Shell/KRLocationServiceUtil.h"

namespace parlix {
namespace kr_radar_scan_view_test {

using nlohmann::json;

std::shared_ptr<KRMsgItemInfo> match(const std::string& type, const std::string& id, const std::string& name) {
  auto msg = std::make_shared<KRMsgItemInfo>();
  msg->msgType = KRMsgType::kEventBody;
  msg->senderUserId = "3";
  msg->setMsgBody(json{{"id", KRMsgType::kEventBody},
                       {"body", {{"type", type}, {"desc", name}, {"source", {{"id", id}, {"desc", name}}}}}}
                      .dump());
  return msg;
}

void post(const std::shared_ptr<KRMsgItemInfo>& msg) {
  base::NotificationCenter::defaultCenter().post(KRMsgManager::kNearbyUserNotification, nullptr, nullptr, msg);
}

class KRRadarScanViewTest : public test::SignedInDataTest {
 protected:
  void SetUp() override {
    SignedInDataTest::SetUp();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    geo::LocationManager::purgeSharedInstance();
    KRLocationServiceUtil::purgeSharedInstance();
    radar = KRRadarScanView::make(ui::Rect(0, 0, 320, 568));
  }
  void TearDown() override {
    radar.reset();
    net::Reachability::setTestStatus(std::nullopt);
    geo::LocationManager::purgeSharedInstance();
    KRLocationServiceUtil::purgeSharedInstance();
    SignedInDataTest::TearDown();
  }
  void fix() {
    geo::LocationManager::shared().injectFix({39.9, 116.4});
    env_.runUntilIdle();
  }

  std::shared_ptr<KRRadarScanView> radar;
};

TEST_F(KRRadarScanViewTest, AHoldSearchesUnderItsIdAfterAFixAndTheReleaseEndsIt) {
  const struct {
    const char* what;
    int type;
    std::string id;
  } cases[] = {{"as the user", 0, kUid}, {"in a group's name", 1, "g7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sent_.clear();
    radar->setScanType(c.type);
    radar->setGid("g7");
    radar->showRadarScan();
    EXPECT_EQ(radar->noteText(), KRRadarScanView::kSearchingNote);
    EXPECT_TRUE(sentTo("/recommend/realtime/start").empty()) << "not before a fix";
    fix();
    auto started = sentTo("/recommend/realtime/start");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_NE(started[0].params.find("id=" + c.id + "&"), std::string::npos) << started[0].params;
    EXPECT_NE(started[0].params.find("type=" + std::to_string(c.type)), std::string::npos);
    EXPECT_NE(started[0].params.find("latitude=39.9"), std::string::npos) << "the fix on the grid of China";
    EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());

    radar->stopGetNearbyUser();
    auto ended = sentTo("/recommend/realtime/end");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_NE(ended[0].params.find("id=" + c.id), std::string::npos);
    EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
    EXPECT_FALSE(radar->isSearching());
  }
  // The fix is forgotten at the release: the next hold waits for a new one,
  // and a fix that comes after the release starts nothing.
  sent_.clear();
  radar->showRadarScan();
  EXPECT_EQ(geo::LocationManager::shared().pendingRequestCount(), 1u);
  radar->stopGetNearbyUser();
  fix();
  EXPECT_TRUE(sentTo("/recommend/realtime/start").empty());
}

TEST_F(KRRadarScanViewTest, TheNoteSaysWhyNothingIsSearchedAndThatNobodyWasFound) {
  const struct {
    const char* what;
    net::NetworkStatus network;
    bool locationOn;
    std::string_view note;
    std::string_view after5s;
  } cases[] = {
      {"nobody holds", net::ReachableViaWiFi, true, KRRadarScanView::kSearchingNote, KRRadarScanView::kNoOneNote},
      {"no network", net::NotReachable, true, KRRadarScanView::kNoNetworkNote, KRRadarScanView::kNoOneNote},
      {"location off", net::ReachableViaWiFi, false, KRRadarScanView::kLocationOffNote,
       KRRadarScanView::kLocationOffNote},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sent_.clear();
    net::Reachability::setTestStatus(c.network);
    geo::LocationManager::shared().setLocationServicesEnabled(c.locationOn);
    radar->showRadarScan();
    EXPECT_EQ(radar->noteText(), c.note);
    env_.advance(KRRadarScanView::kNoOneDelay - 0.1);
    EXPECT_EQ(radar->noteText(), c.note);
    env_.advance(0.2);
    EXPECT_EQ(radar->noteText(), c.after5s);
    if (c.network == net::NotReachable || !c.locationOn) EXPECT_TRUE(sentTo("/recommend/realtime/start").empty());
    radar->stopGetNearbyUser();
  }
  // A release cancels the pending no-one note: it never shows in the next hold's first seconds.
  net::Reachability::setTestStatus(net::ReachableViaWiFi);
  geo::LocationManager::shared().setLocationServicesEnabled(true);
  radar->showRadarScan();
  env_.advance(3);
  radar->stopGetNearbyUser();
  radar->showRadarScan();
  env_.advance(3);
  EXPECT_EQ(radar->noteText(), KRRadarScanView::kSearchingNote);
  radar->stopGetNearbyUser();
}

TEST_F(KRRadarScanViewTest, MatchesWhileHeldAreListedOnceAndKeptAfterTheRelease) {
  post(match("realtime_recommend_user", "20002", "Bob"));
  EXPECT_EQ(radar->currentItemCount(), 0) << "no hold, no match";
  radar->showRadarScan();
  fix();
  post(match("realtime_recommend_user", "20002", "Bob"));
  post(match("realtime_recommend_group", "g9", "Hikers"));
  post(match("realtime_recommend_user", "20002", "Bob"));
  ASSERT_EQ(radar->currentItemCount(), 2);
  EXPECT_EQ(radar->items()[0].name, "Bob");
  EXPECT_FALSE(radar->items()[0].isGroup);
  EXPECT_TRUE(radar->items()[1].isGroup);
  env_.advance(KRRadarScanView::kNoOneDelay + 1);
  EXPECT_EQ(radar->noteText(), KRRadarScanView::kSearchingNote) << "somebody was found";
  radar->stopGetNearbyUser();
  post(match("realtime_recommend_user", "20003", "Cat"));
  EXPECT_EQ(radar->currentItemCount(), 2);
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
  radar->backBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
}

// Real threads: the message manager posts matches on its own queue.
TEST(KRRadarScanViewThreadsTest, AMatchPostedOnAnotherThreadIsListedOnTheMainThread) {
  net::Reachability::setTestStatus(net::ReachableViaWiFi);
  auto radar = KRRadarScanView::make(ui::Rect(0, 0, 320, 568));
  radar->showRadarScan();
  std::thread poster([] { post(match("realtime_recommend_user", "20002", "Bob")); });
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
