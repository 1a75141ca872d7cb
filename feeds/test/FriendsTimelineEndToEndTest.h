/*
 * Fills a service store with two people and a group, signs one of them in and mounts the timeline
 * as the third of five tabs. SetUp stops short of signing in: a test calls signInAndOpen() itself,
 * which wakes the shared managers, signs in and passes on to openTabs(). The helpers then find a
 * feed's row by its id, scroll to it and tap, so the list they read must have loaded first.
 * TearDown drops the screens before the managers and the client beneath them.
 */
#pragma once
// The friends' timeline as the signed-in root shows it, on a client signed in
// to the local service: me and a friend who follow each other, a group of the
// friend's I belong to, and the tab chosen by a tap. Subclasses seed feeds.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/SuperMainViewController.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/KRTabBarView.h"
#include "Utils/KRUserGuideConfig.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "data/KRFeedPulishManager.h"
#include "data/KRGroupsManager.h"
#include "data/test/MsgManagerServiceTest.h"
#include "feeds/KRFeedsSetup.h"
#include "feeds/timelines/FriendsTimelineViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "service/FeedStore.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test::friends_timeline_fixture {

using json = nlohmann::json;
using Screen = FriendsTimelineViewController;

constexpr const char* kAccount = "13900000771";
constexpr const char* kPassword = "pass-f";
constexpr const char* kMe = "30771";
constexpr const char* kFriend = "30772";

// Fills the four tabs that the tests do not look at.
class Root : public SuperMainViewController {};

class FriendsTimelineEndToEndTest : public MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("friends-timeline", {{kAccount, kPassword, kMe, "我"}, {"13900000772", "pass-g", kFriend, "阿May"}},
                      [this](service::ServiceStore& store) {
                        // Following is one-way in the store, so a mutual friendship takes both
                        // calls.
                        store.follow(kMe, kFriend);
                        store.follow(kFriend, kMe);
                        gid_ = store.createGroup(kFriend, {{"name", "读书会"}, {"cat1", 2}});
                        store.addMember(gid_, kMe);
                        // Runs last, so an override can already use gid_ and both people.
                        seed(store);
                      });
  }

  // Feeds the test needs before signing in.
  virtual void seed(service::ServiceStore&) {}

  void TearDown() override {
    screen_.reset();
    tabs_.reset();
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    KRScreenFactories::resetForTesting();
    // The managers are shared by the whole process; purging them keeps one test's lists and queue
    // out of the next.
    KRGroupsManager::purgeSharedInstance();
    KRFeedPulishManager::purgeSharedInstance();
    MsgManagerServiceTest::TearDown();
  }

  void signInAndOpen(bool skipGuide = true) {
    // Made before signing in, so they hear of it.
    KRGroupsManager::shareInstancePtr();
    KRFeedPulishManager::shareInstancePtr();
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, kPassword, kMe));
    installFeedsScreens();
    // Marks the guide as already shown so that it does not cover the rows; passing false leaves
    // the mark alone.
    if (skipGuide) KRUserGuideConfig::setNewGuideShowYES(Screen::kGuideKey);
    window_ = ui::Window::make();
    window_->makeKeyAndVisible();
    ASSERT_NO_FATAL_FAILURE(openTabs());
  }

  // The signed-in root made anew in the window, its third tab chosen by a tap
  // (after `beforeOpening`, once the old root is gone): the application
  // started again.
  void openTabs(const std::function<void()>& beforeOpening = {}) {
    screen_.reset();
    tabs_.reset();
    window_->setRootViewController(nullptr);
    // Lets work already queued run before `beforeOpening` and the new screens.
    env_.runUntilIdle();
    if (beforeOpening) beforeOpening();
    screen_ = std::make_shared<Screen>();
    tabs_ = std::make_shared<KRTabBarViewController>();
    // The timeline's place here, index 2, must match the tab bar item tapped at the end.
    tabs_->viewControllers = {std::make_shared<Root>(), std::make_shared<Root>(), screen_, std::make_shared<Root>(),
                              std::make_shared<Root>()};
    nav_ = KRNavigationController::make(tabs_);
    window_->setRootViewController(nav_);
    driver_.settle();
    ASSERT_TRUE(tap(tabs_->tabBar()->items()[2]));
  }

  // In these tests 2 without a group is a feed for friends only, and 1 with a group reaches both
  // the group and friends. Static, because it needs only the store.
  static int64_t addFeed(service::ServiceStore& store, const std::string& uid, const std::string& text,
                         int64_t shareToFriends = 2, const std::string& gid = "",
                         std::vector<std::string> pictures = {}) {
    service::FeedStore::Feed feed;
    feed.uid = uid;
    feed.text = text;
    feed.gid = gid;
    feed.shareToFriends = shareToFriends;
    feed.pictures = std::move(pictures);
    return service::FeedStore(store).addFeed(std::move(feed));
  }

  // False for a null view or a failed tap; the interface is settled either way.
  bool tap(const std::shared_ptr<ui::View>& view) {
    const bool tapped = view && driver_.tap(view);
    driver_.settle();
    return tapped;
  }
  // An absent list is treated like an empty one. A miss is recorded as a non-fatal failure and
  // gives 0, so callers should ask only for feeds they know are listed.
  size_t rowOf(const std::optional<Screen::FeedList>& list, int64_t id) const {
    for (size_t i = 0; list && i < list->size(); ++i)
      if ((*list)[i]->feedId == std::to_string(id)) return i;
    ADD_FAILURE() << "no row for " << id;
    return 0;
  }
  Screen::FeedPtr feed(int64_t id) const {
    return (*screen_->friendFeedInfos)[rowOf(screen_->friendFeedInfos, id)];
  }
  // Takes its row from customFeedInfos() and not from friendFeedInfos, so it also serves the
  // groups' side. The row is scrolled into view first because a table holds cells only for rows
  // near the visible area.
  std::shared_ptr<FeedTimelineCell2> cellOf(int64_t id) {
    const int row = int(rowOf(*screen_->customFeedInfos(nullptr), id));
    screen_->tableView->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Middle, false);
    driver_.settle();
    return std::dynamic_pointer_cast<FeedTimelineCell2>(screen_->tableView->cellForRowAtIndexPath({0, row}));
  }
  bool openActions(int64_t id) {
    auto cell = cellOf(id);
    return cell && tap(cell->likeAndCommentsBtn);
  }
  // Acts as the other person over a separate connection with a fresh session, leaving the
  // signed-in client untouched. Parsing does not throw: a malformed body gives a discarded value,
  // and no reply at all gives null plus a recorded failure.
  json postAsFriend(const std::string& path, const httplib::Params& params) {
    httplib::Client c("127.0.0.1", host_->apiPort());
    c.set_read_timeout(5, 0);
    std::string token = host_->store().openSession(kFriend).token;
    auto r = c.Post(path, {{"Authorization", "MAuth " + token}}, params);
    EXPECT_TRUE(r);
    return r ? json::parse(r->body, nullptr, false) : json();
  }
  // A hidden message entry reads as an empty string, so one comparison covers both visibility and
  // text.
  std::string entry() const {
    return screen_->messageContainerView->isHidden() ? "" : screen_->messageTipLabel->text();
  }

  std::string gid_;
  uitest::UIDriver driver_{env_};
  std::shared_ptr<Screen> screen_;
  std::shared_ptr<KRTabBarViewController> tabs_;
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
};

}  // namespace parlix::test::friends_timeline_fixture
