// Hot and nearby groups against the local service: the nearby form from the
// stored list, then fresh around an injected fix, places opened and closed,
// a place running across pages, failed pulls and pages; the tag form with and
// without a fix; the union form's grid; group search with the tag's words.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "groups/test/GroupScreensTest.h"
#include "nearby/KRNearbySetup.h"
#include "nearby/groups/GroupNearbyNewViewController.h"
#include "platform/base/Json.h"
#include "platform/geo/LocationManager.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PullToRefreshView.h"
#include "service/ApiServer.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace group_nearby_new_e2e_test {

using nlohmann::json;
using Screen = GroupNearbyNewViewController;

constexpr const char* kAccount = "13800000181";
constexpr const char* kUid = "20181";
constexpr const char* kOwnerAccount = "13800000182";
constexpr const char* kOwnerUid = "20182";
// A position in the middle of the seeded groups. Group i lies at latitude 39.9950 + i * 0.0001, so
// i = 22 gives 39.9972, which is 0.0024 degrees or some 270 metres north of here. All 22 therefore
// fall within the first kilometre.
constexpr geo::Coordinate kFix{39.9948, 116.4640};
constexpr const char* kNearPath = "/recommend/groups/group_nearby";
constexpr const char* kTagPath = "/search/group/by_tag";

// An error reply with a body, so the screen takes the path for a service that answered and
// refused.
json failure() { return service::ApiServer::failure("busy", "20001"); }

// The listed groups belong to the second account while the first one is signed in, so the user
// looks at groups that someone else owns. Each test opens the real screen and checks both what is
// drawn and what the service was asked.
class GroupNearbyNewTest : public test::GroupScreensTest {
 protected:
  // The order matters: the service starts with its groups in place, then the user signs in, then
  // the nearby screens are registered. open() depends on that registration.
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("nearbygroups", {{kAccount, "pass-a", kUid, "阿明"}, {kOwnerAccount, "pass-b", kOwnerUid, "阿华"}},
                      [](service::ServiceStore& store) {
      // Tags are set by a second call, because updateGroup needs the gid that createGroup returns.
      // cat2 separates the two kinds: 0 for a plain group, 1 for a union, the same values the
      // tests expect in the cat2 parameter.
      auto placed = [&](const std::string& name, double lat, double lon, const std::string& address,
                        const json& tags, int cat2) {
        const std::string gid = store.createGroup(
            kOwnerUid, {{"name", name}, {"cat1", 2}, {"cat2", cat2}, {"maxMembers", 200}, {"intra", name + "的介绍"},
                        {"geo", {{"latitude", lat}, {"longitude", lon}, {"address", address}}}});
        store.updateGroup(gid, {{"tags", tags}});
      };
      // More groups within a kilometre than one page holds: the place runs across pages.
      for (int i = 1; i <= 22; ++i)
        placed("望京" + std::to_string(i) + "群", 39.9950 + i * 0.0001, 116.4642, "望京西路", json{"热门"}, 0);
      // These lie outside the first kilometre: 39.9087 is about 0.086 degrees, over 9 km, south of
      // kFix. This group carries both tags, so it turns up under either one.
      placed("国贸白领", 39.9087, 116.4597, "国贸大厦", json{"户外", "热门"}, 0);
      placed("香山登山", 39.9920, 116.1880, "香山公园", json{"户外"}, 0);
      placed("京城户外联盟", 39.9300, 116.4000, "北京", json{"户外"}, 1);
      placed("驴友联盟", 39.9400, 116.4100, "北京", json{"户外"}, 1);
    });
    // A fatal assertion inside startWithAccounts only leaves that function, so without this check
    // the setup would go on with no service behind it.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kAccount, "pass-a", kUid));
    installNearbyScreens();
  }
  void TearDown() override {
    // The screen is let go before the shared location objects it works with. Purging those keeps a
    // switched-off service or a position set by one test from reaching the next.
    screen_.reset();
    KRLocationServiceUtil::purgeSharedInstance();
    geo::LocationManager::purgeSharedInstance();
    GroupScreensTest::TearDown();
  }
  // Default arguments give the nearby form. The cast yields null when nothing or another type is
  // registered under the key. The assertion only leaves this helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void open(KRScreenFactories::GroupNearbyNewArgs args = {}) {
    screen_ = std::dynamic_pointer_cast<Screen>(KRScreenFactories::make(KRScreenFactories::kGroupNearbyNew, args));
    ASSERT_TRUE(screen_) << "the real screen is registered";
    nav_->pushViewController(screen_, false);
    driver_.settle();
  }
  // isFromSortGroup picks the tag form and bUnion its grid variant. titleName is what goes out as
  // the tag, while tagString holds the words for group search, parted by a full-width comma.
  void openTag(bool unions) {
    KRScreenFactories::GroupNearbyNewArgs args;
    args.isFromSortGroup = true;
    args.bUnion = unions;
    args.titleName = "户外";
    args.tagString = "登山，徒步";
    open(args);
  }
  // Neither this nor placeName checks that bands is set or that the index is in range, so wait for
  // nearbyShown() first.
  size_t placeSize(size_t place) const { return (*screen_->nearby.bands)[place]->groupInfos.size(); }
  std::string placeName(size_t place) const { return (*screen_->nearby.bands)[place]->address.value_or(""); }
  // A list that was never set and one that is set but empty both count as not shown. Tests that
  // need the difference look at bands themselves.
  bool nearbyShown() const { return screen_->nearby.bands && !screen_->nearby.bands->empty(); }
  // Ends the pull the screen started on its own and waits for its band to close.
  std::string pullResult() {
    // Reads the band's label on each tick, and only while the control is still Loading, until it
    // holds one of the two closing texts. It starts no pull itself, so call triggerRefresh()
    // first. If the wait gives up, the caller gets whatever text was seen last, or none, and its
    // comparison fails.
    std::string text;
    waitTicking([&] {
      auto label = screen_->nearbyControl->statusLabel();
      if (label && !label->text().empty() && screen_->nearbyControl->state() == ui::PullToRefreshState::Loading)
        text = label->text();
      return !text.empty() && (text == Screen::kRefreshDone || text == Screen::kRefreshFailed);
    });
    return text;
  }

  // Held here as well as by the navigation stack, so a test can still read its state after the
  // screen is popped.
  std::shared_ptr<Screen> screen_;
};

// One screen is taken through all the steps, and each step builds on the list the one before it
// left: stored reply, page 1, page 2 joined to it, then places closed and opened.
TEST_F(GroupNearbyNewTest, NearbyFromTheStoredListThenFreshPlacesCloseAndAPlaceRunsAcrossPages) {
  auto engine = KorvaleEngine::shareInstancePtr();
  ASSERT_TRUE(engine);
  // The cache holds a whole reply, success wrapper included, not just the array. It has to be
  // written before open(), since the test expects it on screen before any request is made.
  json stored = service::ApiServer::success(json::array(
      {{{"title", "上次的地方"}, {"distance", 2500}, {"groups", {{{"gid", 990101}, {"name", "上次的群"}, {"cat1", 2}}}}}}));
  engine->saveCacheWithString(stored.dump(), std::string(NearbyGroupBands::kCacheKey));
  auto& api = host_->api();
  // Drops what signing in has asked, so the zero counts below speak for this screen alone.
  api.clearRequests();
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(waitTicking([&] { return nearbyShown(); }));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("上次的地方(1)"));
  EXPECT_TRUE(driver_.isShowing("2.50km"));
  EXPECT_EQ(api.requestCount(kNearPath), 0u) << "no fix yet";
  EXPECT_EQ(api.requestCount(kTagPath), 0u) << "the hot tab loads on its first showing";
  uitest::keepScreenshot(driver_, "nearby-groups-stored");

  geo::LocationManager::shared().injectFix(kFix);
  // nearbyShown() is already true from the stored list, so the wait also needs the new first place
  // by name.
  ASSERT_TRUE(waitTicking([&] { return nearbyShown() && placeName(0) == "1公里以内"; }));
  driver_.settle();
  // The page is filled by 20 of the 22 close groups, which leaves no room for a second place.
  ASSERT_EQ(screen_->nearby.bands->size(), 1u);
  EXPECT_EQ(placeSize(0), 20u);
  EXPECT_TRUE(driver_.isShowing("1公里以内(20)"));
  EXPECT_FALSE(driver_.isShowing("上次的群"));
  EXPECT_EQ(api.lastRequest(kNearPath)->param("page"), "1");
  uitest::keepScreenshot(driver_, "nearby-groups-fresh");

  // The next page starts with the same place: it joins the section, the rest become new ones.
  screen_->nearbyLoadMore->triggerLoading();
  ASSERT_TRUE(waitTicking([&] { return screen_->nearby.bands->size() > 1; }));
  driver_.settle();
  EXPECT_EQ(api.lastRequest(kNearPath)->param("page"), "2");
  // The 2 close groups left over join the 20 already there. The farther groups on the page make up
  // the new sections.
  EXPECT_EQ(placeSize(0), 22u);
  EXPECT_TRUE(driver_.isShowing("1公里以内(22)"));
  // There is one open flag for each place, so joining a place must not add a flag. A surplus one
  // would shift the state of the sections after it.
  EXPECT_EQ(screen_->nearby.isOpen.size(), screen_->nearby.bands->size());

  // Scrolled into the first place, closing it brings its header back into view.
  screen_->nearbyTableView->setContentOffset({0, 400});
  // A header's button carries kSectionButtonTag plus its section number, so the bare tag is
  // section 0 and the tag plus one is section 1.
  auto toggle = screen_->nearbyTableView->viewWithTag(Screen::kSectionButtonTag);
  ASSERT_TRUE(toggle);
  screen_->sectionButtonAction(dynamic_cast<ui::Button*>(toggle.get()));
  EXPECT_EQ(screen_->nearbyTableView->numberOfRowsInSection(0), 0);
  // Section 0 begins at 0, and the list stops two header heights and 7 points above it, hence the
  // negative offset.
  EXPECT_EQ(screen_->nearbyTableView->contentOffset().y, 0 - 2 * Screen::kHeaderHeight - 7);
  screen_->nearbyTableView->setContentOffset({0, 0});
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("1公里以内(22)"));
  uitest::keepScreenshot(driver_, "nearby-groups-closed");
  // Closing a place whose header is in view keeps the offset.
  ASSERT_TRUE(driver_.tap(screen_->nearbyTableView->viewWithTag(Screen::kSectionButtonTag + 1)));
  EXPECT_EQ(screen_->nearbyTableView->contentOffset().y, 0);
  // The second toggle of section 0 opens it again with all 22 rows, which shows that closing hides
  // rows and does not drop groups.
  ASSERT_TRUE(driver_.tap(screen_->nearbyTableView->viewWithTag(Screen::kSectionButtonTag)));
  EXPECT_EQ(screen_->nearbyTableView->numberOfRowsInSection(0), 22);

  // The nearby form's search bar opens group search without a category.
  std::optional<KRScreenFactories::GroupSearchArgs> handed;
  // Takes the place of the real group search: it records the arguments and returns a bare screen,
  // so the test sees exactly what is handed over.
  KRScreenFactories::registerFactory(KRScreenFactories::kGroupSearch,
                                     [&](const KRScreenFactories::GroupSearchArgs& args) -> ui::ViewControllerPtr {
                                       handed = args;
                                       return std::make_shared<ui::ViewController>();
                                     });
  // The nearby form has searchBar only. The tag form uses searchBar2 instead.
  ASSERT_TRUE(screen_->searchBar);
  EXPECT_FALSE(screen_->searchBar2);
  screen_->searchBarShouldBeginEditing(*screen_->searchBar);
  ASSERT_TRUE(handed);
  EXPECT_TRUE(handed->titleName.empty());
  EXPECT_TRUE(handed->tagArray.empty());
  // The bare search screen must go before the list underneath can be tapped.
  nav_->popViewController(false);
  driver_.settle();

  // A nearby row opens its page with the tab bar kept.
  const std::string nearest = (*screen_->nearby.bands)[0]->groupInfos.front()->name().value_or("");
  // The row is found by the name of the first group in the list, so the test doesn't depend on
  // which of the close groups the service puts first.
  ASSERT_TRUE(driver_.tap(nearest));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController()->className(), "GroupHomePageViewController");
  EXPECT_FALSE(nav_->topViewController()->hidesBottomBarWhenPushed());
}

// The list and the page counter must both survive a failure. The pull checks the first of these,
// and the failed further page checks the second.
TEST_F(GroupNearbyNewTest, APullWithAnErrorSaysSoAndAFailedPageIsAskedAgain) {
  ASSERT_NO_FATAL_FAILURE(open());
  geo::LocationManager::shared().injectFix(kFix);
  ASSERT_TRUE(waitTicking([&] { return nearbyShown(); }));
  driver_.settle();
  auto& api = host_->api();

  // A pull answered with an error keeps the list and ends with the failure text.
  api.setReply("GET", kNearPath, failure());
  // The pull is started first and the position arrives after it, so the injected position is the
  // one this pull waits for.
  screen_->nearbyControl->triggerRefresh();
  geo::LocationManager::shared().injectFix(kFix);
  EXPECT_EQ(pullResult(), Screen::kRefreshFailed);
  EXPECT_EQ(placeSize(0), 20u);

  // Page 2 fails: the user is told, and the next scroll asks page 2 again.
  api.clearRequests();
  screen_->nearbyLoadMore->triggerLoading();
  // The count rises as soon as the request arrives. Waiting for isLoading() to end as well makes
  // sure the screen has dealt with the answer.
  ASSERT_TRUE(waitTicking([&] { return api.requestCount(kNearPath) == 1u && !screen_->nearbyLoadMore->isLoading(); }));
  driver_.settle();
  uitest::keepScreenshot(driver_, "nearby-groups-failed-page");
  env_.advance(5);
  driver_.settle();
  EXPECT_EQ(api.lastRequest(kNearPath)->param("page"), "2");
  // The counter holds the last page that was received, so it stays at 1 and the next request is
  // again for 1 + 1 = 2.
  EXPECT_EQ(screen_->nearby.page, 1);
  // (Replies set by hand from here: taking one off would take the route with it.)
  json more = {{"gid", 990401}, {"name", "望京补充群"}, {"cat1", 2}};
  // The title equals that of place 0, so its groups join it: 20 + 2 = 22. Both entries have the
  // same gid, so the count also shows that repeats are kept.
  api.setReply("GET", kNearPath, service::ApiServer::success(json::array(
      {{{"title", placeName(0)}, {"distance", 1000}, {"groups", {more, more}}}})));
  screen_->nearbyLoadMore->triggerLoading();
  ASSERT_TRUE(waitTicking([&] { return placeSize(0) == 22u; }));
  // The failed request and its repeat make 2. The time advanced in between has therefore started
  // no retry of its own.
  EXPECT_EQ(api.requestCount(kNearPath), 2u);
  EXPECT_EQ(api.lastRequest(kNearPath)->param("page"), "2") << "the failed page, not the one after it";

  // A pull that succeeds says so.
  screen_->nearbyControl->triggerRefresh();
  geo::LocationManager::shared().injectFix(kFix);
  EXPECT_EQ(pullResult(), Screen::kRefreshDone);
}

// A list is stored on purpose here: with location switched off it must not be drawn, even though
// it could be.
TEST_F(GroupNearbyNewTest, WithoutLocationTheNearbyListSaysWhyShowsNoStoredListAndAsksNothing) {
  auto engine = KorvaleEngine::shareInstancePtr();
  ASSERT_TRUE(engine);
  json stored = service::ApiServer::success(json::array(
      {{{"title", "上次的地方"}, {"distance", 0}, {"groups", {{{"gid", 990501}, {"name", "上次的群"}, {"cat1", 2}}}}}}));
  engine->saveCacheWithString(stored.dump(), std::string(NearbyGroupBands::kCacheKey));
  geo::LocationManager::shared().setLocationServicesEnabled(false);
  auto& api = host_->api();
  api.clearRequests();
  ASSERT_NO_FATAL_FAILURE(open());
  // Nothing is expected to arrive, so there is no condition to wait for. Time is simply advanced
  // before the checks.
  env_.advance(1);
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing(utils::KRUIUtils::documentOfLocationDenied()));
  EXPECT_FALSE(driver_.isShowing("上次的群")) << "the stored list stays hidden under the message";
  // kNoPlace marks the missing position, and it is what keeps loadMoreNearby() below from sending
  // a request.
  EXPECT_EQ(screen_->nearby.location.latitude, Screen::kNoPlace);
  EXPECT_EQ(api.requestCount(kNearPath), 0u);
  uitest::keepScreenshot(driver_, "nearby-groups-no-location");
  // A further page without a place sends nothing and leaves the list empty.
  screen_->loadMoreNearby();
  driver_.settle();
  EXPECT_EQ(api.requestCount(kNearPath), 0u);
  EXPECT_FALSE(screen_->nearbyLoadMore->isShown());
  // The list is now set and empty, which is not the same as never set.
  ASSERT_TRUE(screen_->nearby.bands);
  EXPECT_TRUE(screen_->nearby.bands->empty());

  // Creating a group from here starts the wizard for a plain group, without the tab bar.
  ASSERT_TRUE(driver_.tap(Screen::kCreateTitle));
  driver_.settle();
  auto wizard = nav_->topViewController();
  EXPECT_EQ(wizard->className(), "SetGroupNameVc");
  EXPECT_TRUE(wizard->hidesBottomBarWhenPushed());
}

// A device without a position refuses the fix at once: the list says why
// instead of spinning, and a pull once the device has one lists the places.
TEST_F(GroupNearbyNewTest, ADeviceWithoutAPositionSaysWhyAtOnceAndAPullAsksAgain) {
  // Location services stay on here, and only the position is missing. The user still sees the same
  // text as when location is switched off.
  geo::LocationManager::shared().setDevicePosition(std::nullopt);
  auto& api = host_->api();
  api.clearRequests();
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(utils::KRUIUtils::documentOfLocationDenied()); }));
  driver_.settle();
  // The spinner object outlives its use, so being stopped and being off the view are checked one
  // by one.
  ASSERT_TRUE(screen_->firstAi);
  EXPECT_FALSE(screen_->firstAi->isAnimating());
  EXPECT_FALSE(screen_->firstAi->superview()) << "no spinner left";
  EXPECT_EQ(api.requestCount(kNearPath), 0u);
  uitest::keepScreenshot(driver_, "nearby-groups-no-position");

  // Once the device has a position the pull gets it from there, so unlike the other tests this one
  // injects none.
  geo::LocationManager::shared().setDevicePosition(kFix);
  screen_->nearbyControl->triggerRefresh();
  EXPECT_EQ(pullResult(), Screen::kRefreshDone);
  EXPECT_FALSE(driver_.isShowing(utils::KRUIUtils::documentOfLocationDenied()));
  EXPECT_TRUE(nearbyShown());
}

TEST_F(GroupNearbyNewTest, AFurtherPageAfterAPullEmptiedTheListStartsNewPlaces) {
  ASSERT_NO_FATAL_FAILURE(open());
  geo::LocationManager::shared().injectFix(kFix);
  ASSERT_TRUE(waitTicking([&] { return nearbyShown(); }));
  auto& api = host_->api();
  api.setReply("GET", kNearPath, service::ApiServer::success(json::array()));
  screen_->nearbyControl->triggerRefresh();
  geo::LocationManager::shared().injectFix(kFix);
  // The empty answer has to be in before the next reply is set, or the pull itself might receive
  // that one.
  ASSERT_TRUE(waitTicking([&] { return screen_->nearby.bands && screen_->nearby.bands->empty(); }));
  api.setReply("GET", kNearPath, service::ApiServer::success(json::array(
      {{{"title", "3公里以内"}, {"distance", 3000}, {"groups", {{{"gid", 990201}, {"name", "晚到的群"}, {"cat1", 2}}}}}})));
  // Calls the method directly, so the further page is asked for whether or not the list offers it.
  screen_->loadMoreNearby();
  ASSERT_TRUE(waitTicking([&] { return nearbyShown(); }));
  driver_.settle();
  EXPECT_EQ(placeName(0), "3公里以内");
  // The new place starts open. The single entry also shows that the flags were emptied along with
  // the list, since one left over would make the vector longer.
  EXPECT_EQ(screen_->nearby.isOpen, std::vector<bool>{true});
  EXPECT_TRUE(driver_.isShowing("晚到的群"));
}

// Each case opens a new screen under another configuration and reads the tag from the request that
// reaches the service.
TEST_F(GroupNearbyNewTest, TheHotTabAsksTheConfiguredTagOrItsOwnAndNeverNone) {
  struct Case {
    const char* name;
    json config;
    const char* tag;
  };
  // A tag of nothing but spaces counts as not configured, so the first two cases both ask for 热门.
  // Only the third asks for the configured 户外.
  const Case cases[] = {
      {"nothing configured", json::object(), "热门"},
      {"blank", {{"variables", {{"nearby_hot_group_tag", "  "}}}}, "热门"},
      {"configured", {{"variables", {{"nearby_hot_group_tag", "户外"}}}}, "户外"},
  };
  auto engine = KorvaleEngine::shareInstancePtr();
  ASSERT_TRUE(engine);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before open() and the tap, because the hot list takes its tag from the
    // configuration when it loads.
    engine->setGlobalDefaultConfig(c.config);
    host_->api().clearRequests();
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(driver_.tap(screen_->hotButton));
    // The stored reply of an earlier case may come first; wait for the service's.
    ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kTagPath) == 1u && screen_->hotGroups.has_value(); }));
    driver_.settle();
    auto hot = host_->api().lastRequest(kTagPath);
    ASSERT_TRUE(hot);
    EXPECT_EQ(hot->param("tag"), c.tag);
    EXPECT_EQ(hot->param("cat2"), "0");
    EXPECT_TRUE(screen_->nearbyTableView->isHidden());
    // Back to the nearby tab and again: the hot list is not asked twice.
    ASSERT_TRUE(driver_.tap(screen_->nearbyButton));
    ASSERT_TRUE(driver_.tap(screen_->hotButton));
    driver_.settle();
    EXPECT_EQ(host_->api().requestCount(kTagPath), 1u);
    env_.advance(2);
    driver_.settle();
    // The tag is a char pointer, so it is made a string first. Comparing it directly would compare
    // addresses.
    if (std::string(c.tag) == "户外") uitest::keepScreenshot(driver_, "nearby-groups-hot-tab");
    // Takes the screen off again, so the next case does not stack its own on top.
    nav_->popViewController(false);
    driver_.settle();
  }
}

TEST_F(GroupNearbyNewTest, TheTagFormSendsTheFixOrNoPositionAndItsSearchBarHandsOnTheTags) {
  // With a fix.
  auto& api = host_->api();
  ASSERT_NO_FATAL_FAILURE(openTag(false));
  geo::LocationManager::shared().injectFix(kFix);
  // The list asked at once and the one asked with the fix go out together:
  // either may reach the service last.
  auto askedWithFix = [&]() -> std::optional<service::ApiRequest> {
    // Looks through all the requests, since the last one may be the one sent without a position.
    // param() is empty for a parameter that was not sent, and the request is returned by value.
    for (const auto& r : api.requests(kTagPath))
      if (r.param("latitude")) return r;
    return std::nullopt;
  };
  ASSERT_TRUE(waitTicking([&] { return askedWithFix() && screen_->hotGroups && !screen_->hotGroups->empty(); }));
  driver_.settle();
  auto asked = askedWithFix();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->param("tag"), "户外");
  EXPECT_EQ(asked->param("cat2"), "0");
  EXPECT_TRUE(asked->param("latitude"));
  EXPECT_TRUE(driver_.isShowing("户外"));
  EXPECT_TRUE(driver_.isShowing("国贸白领"));
  // A button that is missing and one that exists but is hidden both pass.
  EXPECT_FALSE(screen_->titleNavBarRightBtn && !screen_->titleNavBarRightBtn->isHidden()) << "no create button";
  uitest::keepScreenshot(driver_, "nearby-groups-tag-with-fix");

  // The search bar opens group search with the tag's name and words (what it is handed is kept).
  std::optional<KRScreenFactories::GroupSearchArgs> handed;
  KRScreenFactories::registerFactory(KRScreenFactories::kGroupSearch,
                                     [&](const KRScreenFactories::GroupSearchArgs& args) -> ui::ViewControllerPtr {
                                       handed = args;
                                       return std::make_shared<ui::ViewController>();
                                     });
  ASSERT_TRUE(screen_->searchBar2);
  // The bar only serves as a way in: the call opens group search and returns false, so no keyboard
  // editing begins here.
  EXPECT_FALSE(screen_->searchBarShouldBeginEditing(*screen_->searchBar2)) << "the bar itself never edits";
  driver_.settle();
  ASSERT_TRUE(handed);
  EXPECT_EQ(handed->titleName, "户外");
  // 登山，徒步 is cut at its full-width comma into two words.
  EXPECT_EQ(handed->tagArray, (std::vector<std::string>{"登山", "徒步"}));
  nav_->popViewController(false);
  // A hot row hides the tab bar on the page it opens.
  ASSERT_TRUE(driver_.tap("国贸白领"));
  driver_.settle();
  EXPECT_TRUE(nav_->topViewController()->hidesBottomBarWhenPushed());
  // Goes back past the group's page and the first tag form, so the second form starts from the
  // root.
  nav_->popToRootViewController(false);
  driver_.settle();

  // Without location services: the groups of the tag, no position sent.
  geo::LocationManager::shared().setLocationServicesEnabled(false);
  api.clearRequests();
  ASSERT_NO_FATAL_FAILURE(openTag(false));
  ASSERT_TRUE(waitTicking([&] { return api.requestCount(kTagPath) >= 1u && screen_->hotGroups.has_value(); }));
  driver_.settle();
  // With no position the two parameters are left out altogether. No zero or marker value is sent
  // in their place.
  EXPECT_FALSE(api.lastRequest(kTagPath)->param("latitude"));
  EXPECT_FALSE(api.lastRequest(kTagPath)->param("longitude"));
  EXPECT_TRUE(driver_.isShowing("香山登山"));
  uitest::keepScreenshot(driver_, "nearby-groups-tag-without-fix");
}

// The tag form doesn't wait for a position: it sends one request without it at once and a second
// one when it arrives.
TEST_F(GroupNearbyNewTest, TheTagFormListsItsGroupsAtOnceAndAgainNearestFirstWhenAFixComes) {
  auto& api = host_->api();
  api.clearRequests();
  ASSERT_NO_FATAL_FAILURE(openTag(false));
  // Location is on but no fix has come: the tag's groups are there all the same.
  ASSERT_TRUE(waitTicking([&] { return screen_->hotGroups && !screen_->hotGroups->empty(); }));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("国贸白领"));
  EXPECT_FALSE(driver_.isShowing(Screen::kNoHotGroups));
  // Exactly 1, because the second request depends on a position that has not come yet.
  ASSERT_EQ(api.requestCount(kTagPath), 1u);
  EXPECT_FALSE(api.lastRequest(kTagPath)->param("latitude"));
  uitest::keepScreenshot(driver_, "nearby-groups-tag-before-fix");

  geo::LocationManager::shared().injectFix(kFix);
  ASSERT_TRUE(waitTicking([&] { return api.requestCount(kTagPath) == 2u; }));
  EXPECT_TRUE(api.lastRequest(kTagPath)->param("latitude"));
  env_.advance(1);
  driver_.settle();
  // The second answer takes over from the first, and the group must still be there afterwards.
  EXPECT_TRUE(driver_.isShowing("国贸白领"));
}

// No seeded group carries the configured tag, so the service answers properly with an empty list.
TEST_F(GroupNearbyNewTest, AHotListTheServiceAnswersWithNothingSaysSo) {
  auto engine = KorvaleEngine::shareInstancePtr();
  ASSERT_TRUE(engine);
  engine->setGlobalDefaultConfig({{"variables", {{"nearby_hot_group_tag", "无人用的标签"}}}});
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_FALSE(driver_.isShowing(Screen::kNoHotGroups)) << "not before the hot tab is shown";
  ASSERT_TRUE(driver_.tap(screen_->hotButton));
  ASSERT_TRUE(waitTicking([&] { return screen_->hotGroups.has_value(); }));
  driver_.settle();
  // A value that is set and empty means the service has answered. Before the tab is shown
  // hotGroups has no value, and the text stays away.
  EXPECT_TRUE(screen_->hotGroups->empty());
  EXPECT_TRUE(driver_.isShowing(Screen::kNoHotGroups));
  uitest::keepScreenshot(driver_, "nearby-groups-hot-empty");

  // Groups found on a pull take the text away.
  engine->setGlobalDefaultConfig({{"variables", {{"nearby_hot_group_tag", "户外"}}}});
  // The tag was changed after the screen opened, so this pull also shows that the configuration is
  // read anew for each load.
  screen_->hotControl->triggerRefresh();
  ASSERT_TRUE(waitTicking([&] { return screen_->hotGroups && !screen_->hotGroups->empty(); }));
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing(Screen::kNoHotGroups));
  EXPECT_TRUE(driver_.isShowing("国贸白领"));
}

// Unions share the tag path with plain groups but use the grid, ask with cat2 = 1 and page by a
// cursor.
TEST_F(GroupNearbyNewTest, TheUnionFormShowsCardsAsksNoPositionAndPagesByCursor) {
  auto& api = host_->api();
  api.clearRequests();
  ASSERT_NO_FATAL_FAILURE(openTag(true));
  ASSERT_TRUE(waitTicking([&] { return screen_->hotGroups && !screen_->hotGroups->empty(); }));
  driver_.settle();
  auto asked = api.lastRequest(kTagPath);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->param("cat2"), "1");
  EXPECT_FALSE(asked->param("latitude")) << "unions are not sought by place";
  EXPECT_FALSE(asked->param("longitude"));
  EXPECT_TRUE(screen_->hotTableView->isHidden());
  // numberOfItems() is an int and size() is unsigned, hence the cast.
  EXPECT_EQ(screen_->setGridview->numberOfItems(), int(screen_->hotGroups->size()));
  EXPECT_TRUE(driver_.isShowing("京城户外联盟"));
  uitest::keepScreenshot(driver_, "nearby-groups-unions");

  // A cursor pages the grid; -1 ends it and nothing more is asked.
  json first = service::ApiServer::success({{"result", json::array({{{"gid", 990301}, {"name", "一联盟"}, {"cat2", 1}}})},
                                            {"nextCursor", 7}});
  api.setReply("GET", kTagPath, first);
  screen_->hotControl->triggerRefresh();
  // hotGroups was already filled, so only the cursor tells that the reply set by hand has been
  // taken in.
  ASSERT_TRUE(waitTicking([&] { return screen_->sortNextCursor == 7; }));
  json last = service::ApiServer::success({{"result", json::array({{{"gid", 990302}, {"name", "二联盟"}, {"cat2", 1}}})},
                                           {"nextCursor", -1}});
  api.setReply("GET", kTagPath, last);
  api.clearRequests();
  screen_->gridLoadMore->triggerLoading();
  ASSERT_TRUE(waitTicking([&] { return screen_->sortNextCursor == -1; }));
  // The cursor from the previous reply goes out as page, so this is 7 and not a running 2.
  EXPECT_EQ(api.lastRequest(kTagPath)->param("page"), "7");
  // The further page is added to the one before it: 1 + 1 = 2.
  EXPECT_EQ(screen_->hotGroups->size(), 2u);
  EXPECT_FALSE(screen_->gridLoadMore->isShown());
  // Goes round the hidden control to show that loadMoreHot() itself stops at a cursor of -1. The
  // count stays at the 1 request made since it was cleared.
  screen_->loadMoreHot(true);
  driver_.settle();
  EXPECT_EQ(api.requestCount(kTagPath), 1u);

  // A card opens its union's page.
  screen_->gridViewDidTapItemAtIndex(*screen_->setGridview, 1);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController()->className(), "GroupHomePageViewController");
}

}  // namespace group_nearby_new_e2e_test
}  // namespace parlix
