// Finding groups to join on a signed-in client against the local service:
// nearby groups in distance bands around an injected fix, more pages with a
// same-named band merged, a further page that fails, the hot list, and the
// screen without a position.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRSearchBar.h"
#include "groups/cells/GroupCategoryTiles.h"
#include "groups/search/ContactJoinGroupViewController.h"
#include "groups/search/GroupSearchViewController.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/base/Json.h"
#include "platform/geo/LocationManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PullToRefreshView.h"
#include "service/ApiServer.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace contact_join_group_e2e_test {

using nlohmann::json;

// This account signs in and looks for groups. SetUp creates groups for the other account alone, so
// the group it applies to join is someone else's.
constexpr const char* kAccount = "13800000093";
constexpr const char* kUid = "20093";
// The owner of the groups found.
constexpr const char* kOwnerAccount = "13800000094";
constexpr const char* kOwnerUid = "20094";
// A device fix in Wangjing; the groups stand around it after the grid shift.
constexpr geo::Coordinate kFix{39.9948, 116.4640};
// The nearby endpoint's path. Handlers, request counts and parameter checks share this constant,
// so they are about the same endpoint.
constexpr const char* kNearPath = "/recommend/groups/group_nearby";

// Fixture with two accounts and 25 groups: 23 within a kilometre of the fix (the running group
// plus 22 numbered ones) and two farther away. Each test opens the screen itself, so it can first
// set up location or replies.
class JoinGroupEndToEndTest : public test::GroupScreensTest {
 protected:
  // Names MsgManagerServiceTest's SetUp directly instead of the immediate base's, because the
  // accounts and the store are supplied by startWithAccounts below.
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("joingroup", {{kAccount, "pass-a", kUid, "阿明"}, {kOwnerAccount, "pass-b", kOwnerUid, "阿华"}},
                      [](service::ServiceStore& store) {
      // Joining takes the owner's approval.
      auto placed = [&](const std::string& name, double lat, double lon, const std::string& address) {
        // The settings value is a string holding JSON, not a nested object. The approval it asks
        // for is what makes the last test get an application form.
        store.createGroup(kOwnerUid, {{"name", name}, {"cat1", 2}, {"cat2", 0}, {"maxMembers", 200},
                                      {"settings", R"({"APPLY_ROLE":1})"},
                                      {"geo", {{"latitude", lat}, {"longitude", lon}, {"address", address}}}});
      };
      // A new public group at the place the second user stands, more groups within a
      // kilometre than one page holds, and two farther away.
      placed("望京夜跑团", 39.99610, 116.47020, "望京花园");
      // The gid is found by name among the owner's groups. This runs before the numbered groups
      // are created, and the tag set here is the one the last test taps in the search.
      for (const std::string& gid : store.groupsOf(kOwnerUid)) {
        auto group = store.group(gid);
        if (group && base::json::stringForKey(group->info, "name") == "望京夜跑团")
          store.updateGroup(gid, {{"tags", {"跑步", "夜跑"}}});
      }
      // Latitudes run from 39.9963 (i = 1) to 39.9984 (i = 22) on the running group's longitude,
      // whose own latitude is 39.9961. Each step goes farther north, so the running group stays
      // the nearest while 23 groups overfill a page of 20.
      for (int i = 1; i <= 22; ++i) placed("望京" + std::to_string(i) + "群", 39.9962 + i * 0.0001, 116.4702, "望京西路");
      placed("国贸白领", 39.9087, 116.4597, "国贸大厦");
      placed("香山登山", 39.9920, 116.1880, "香山公园");
    });
    // A fatal assertion inside a helper leaves that helper and not SetUp, so without this check
    // the sign-in would run against a half-built host.
    if (HasFatalFailure()) return;
    showSignedIn(kAccount, "pass-a", kUid);
  }
  // Releases the screen first, then drops the shared location objects, so that an injected fix or
  // a disabled service does not reach the next test. The base tears down last.
  void TearDown() override {
    screen_.reset();
    KRLocationServiceUtil::purgeSharedInstance();
    geo::LocationManager::purgeSharedInstance();
    GroupScreensTest::TearDown();
  }
  // Builds the screen through the factory, which also proves it is registered. A failed assertion
  // here returns from open() alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void open() {
    screen_ = std::dynamic_pointer_cast<ContactJoinGroupViewController>(
        KRScreenFactories::make(KRScreenFactories::kContactJoinGroup, {}));
    ASSERT_TRUE(screen_) << "the real screen is registered";
    nav_->pushViewController(screen_, false);
    driver_.settle();
  }
  // Precondition for both helpers: bands is set and the index is in range. Tests therefore wait
  // for a non-empty list before calling them.
  size_t bandSize(size_t band) const { return (*screen_->nearby.bands)[band]->groupInfos.size(); }
  std::string bandName(size_t band) const { return (*screen_->nearby.bands)[band]->address.value_or(""); }

  std::shared_ptr<ContactJoinGroupViewController> screen_;
};

// Walks one nearby list through its life: first page, closed and reopened band, failed page 2, the
// same page asked again and merged, then the empty page that ends it. The steps depend on each
// other's counts, so their order matters.
TEST_F(JoinGroupEndToEndTest, NearbyBandsOpenCloseLoadMoreAndAFailedPageIsAskedAgainNotSkipped) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_TRUE(driver_.isShowing(ContactJoinGroupViewController::kTitle));
  EXPECT_TRUE(screen_->nearbyButton->isSelected());
  geo::LocationManager::shared().injectFix(kFix);
  // Waits for a non-empty list, not just a set one, because the checks below read band 0.
  ASSERT_TRUE(waitTicking([&] { return screen_->nearby.bands && !screen_->nearby.bands->empty(); }));
  driver_.settle();
  // 23 groups lie within the first kilometre and a page holds 20, so page 1 is filled by one band
  // and the two distant groups cannot appear yet.
  ASSERT_EQ(screen_->nearby.bands->size(), 1u) << "the first page holds the nearest twenty";
  EXPECT_EQ(bandName(0), "1公里以内");
  EXPECT_EQ(bandSize(0), 20u);
  EXPECT_TRUE(driver_.isShowing("1公里以内(20)"));
  EXPECT_TRUE(driver_.isShowing("1.00km"));
  uitest::keepScreenshot(driver_, "join-group-nearby");

  // The band's header closes and opens it.
  auto toggle = nav_->view()->viewWithTag(ContactJoinGroupViewController::kBandButtonTag);
  ASSERT_TRUE(toggle);
  ASSERT_TRUE(driver_.tap(toggle));
  EXPECT_EQ(screen_->nearbyTableView->numberOfRowsInSection(0), 0);
  // The button is looked up again instead of reusing toggle, since closing the band may have
  // rebuilt its header.
  ASSERT_TRUE(driver_.tap(nav_->view()->viewWithTag(ContactJoinGroupViewController::kBandButtonTag)));
  EXPECT_EQ(screen_->nearbyTableView->numberOfRowsInSection(0), 20);

  // Page 2 fails: the user is told, and nothing asks again by itself.
  auto& api = host_->api();
  // The refusal travels as HTTP 200 with the error in the body, so the screen has to read the body
  // to notice it.
  api.setHandler("GET", kNearPath, [](const service::ApiRequest&) {
    return service::ApiReply{200, service::ApiServer::failure("busy", "20001").dump()};
  });
  // Forgets the first page's request, so the count of 1 below stands for page 2 alone.
  api.clearRequests();
  screen_->loadMore->triggerLoading();
  ASSERT_TRUE(waitTicking([&] { return !screen_->loadMore->isLoading(); }));
  // Lets time pass before counting: a retry made by a timer would show up as a second request.
  env_.advance(5);
  driver_.settle();
  ASSERT_EQ(api.requestCount(kNearPath), 1u);
  EXPECT_EQ(api.lastRequest(kNearPath)->param("page"), "2");
  EXPECT_EQ(bandSize(0), 20u);

  // The next scroll asks page 2 again; its first band has the last band's name and joins it.
  json group = {{"gid", 990001}, {"name", "望京补充群"}, {"cat1", 2}};
  json far = {{"gid", 990002}, {"name", "国贸白领"}, {"cat1", 2}};
  // In nlohmann's brace syntax a list of string-and-value pairs becomes an object and other lists
  // become arrays, so the nesting here decides the shape. The reply holds two bands, one named
  // like the band already on screen.
  json page = service::ApiServer::success(json::array(
      {{{"title", "1公里以内"}, {"distance", 1000}, {"groups", {group}}},
       {{"title", "20公里以内"}, {"distance", 20000}, {"groups", {far}}}}));
  api.setReply("GET", kNearPath, page);
  screen_->loadMore->triggerLoading();
  // Two bands arrive and one is merged, so the total becomes 2 and not 3. The merged band grows
  // from 20 to 21 groups, which its header must show too.
  ASSERT_TRUE(waitTicking([&] { return screen_->nearby.bands->size() == 2; }));
  driver_.settle();
  EXPECT_EQ(api.requestCount(kNearPath), 2u);
  EXPECT_EQ(api.lastRequest(kNearPath)->param("page"), "2") << "the failed page, not the one after it";
  EXPECT_EQ(bandSize(0), 21u);
  EXPECT_EQ(bandName(1), "20公里以内");
  EXPECT_TRUE(driver_.isShowing("1公里以内(21)"));

  // An empty page ends loading more, also after a trip to the hot list.
  api.setReply("GET", kNearPath, service::ApiServer::success(json::array()));
  screen_->loadMore->triggerLoading();
  ASSERT_TRUE(waitTicking([&] { return !screen_->nearbyScrollable; }));
  // Page -1 marks that no further page exists. The switch to the hot list and back then checks
  // that returning to nearby mode does not bring the loader back.
  EXPECT_EQ(screen_->nearby.page, -1);
  ASSERT_TRUE(driver_.tap(screen_->hotButton));
  ASSERT_TRUE(driver_.tap(screen_->nearbyButton));
  EXPECT_FALSE(screen_->loadMore->isShown());
}

// Covers the screen with no position: the message replaces the nearby list, the hot list works
// without coordinates, and a pull-down recovers once location is on again.
TEST_F(JoinGroupEndToEndTest, WithLocationOffTheMessageShowsAndTheHotListStillWorks) {
  // Has to come before open(), so that the screen finds location off from the start.
  geo::LocationManager::shared().setLocationServicesEnabled(false);
  host_->api().clearRequests();
  ASSERT_NO_FATAL_FAILURE(open());
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing(utils::KRUIUtils::documentOfLocationDenied()));
  EXPECT_EQ(screen_->nearbyTableView->tableHeaderView(), nullptr) << "the category header goes";
  EXPECT_EQ(screen_->nearby.location.latitude, ContactJoinGroupViewController::kNoPlace);
  EXPECT_EQ(screen_->nearby.location.longitude, ContactJoinGroupViewController::kNoPlace);
  EXPECT_EQ(host_->api().requestCount(kNearPath), 0u);

  // The hot list arrives while nearby mode is still selected, so it is waited for before its
  // button is tapped.
  ASSERT_TRUE(waitTicking([&] { return screen_->hotGroups.has_value(); }));
  ASSERT_TRUE(driver_.tap(screen_->hotButton));
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing(utils::KRUIUtils::documentOfLocationDenied()));
  ASSERT_FALSE(screen_->hotGroups->empty());
  // The hot list is a single section, so section 0 holds a row for each hot group.
  EXPECT_EQ(screen_->nearbyTableView->numberOfRowsInSection(0), int(screen_->hotGroups->size()));
  auto hot = host_->api().lastRequest("/group/recommend/group");
  ASSERT_TRUE(hot);
  EXPECT_FALSE(hot->param("latitude")) << "no position is sent";
  uitest::keepScreenshot(driver_, "join-group-hot-without-position");

  // Location back on: a pull-down in nearby mode finds the position and the bands.
  ASSERT_TRUE(driver_.tap(screen_->nearbyButton));
  // The message belongs to nearby mode: it went away with the hot list and must return with the
  // nearby button.
  EXPECT_TRUE(driver_.isShowing(utils::KRUIUtils::documentOfLocationDenied()));
  geo::LocationManager::shared().setLocationServicesEnabled(true);
  // The pull starts a new search for the position and the fix injected next answers it. Location
  // must be on before the pull, or there would be nothing to answer.
  screen_->nearbyControl->triggerRefresh();
  geo::LocationManager::shared().injectFix(kFix);
  ASSERT_TRUE(waitTicking([&] { return screen_->nearby.bands && !screen_->nearby.bands->empty(); }));
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing(utils::KRUIUtils::documentOfLocationDenied()));
  // The pull control has to come back to rest after the bands arrive, or its spinner would stay on
  // the list.
  EXPECT_EQ(screen_->nearbyControl->state(), ui::PullToRefreshState::Idle);
  EXPECT_EQ(screen_->nearbyTableView->tableHeaderView(), nullptr) << "the header stays removed";

  // A hot group opens its page.
  ASSERT_TRUE(driver_.tap(screen_->hotButton));
  const std::string first = screen_->hotGroups->front()->name().value_or("");
  ASSERT_TRUE(driver_.tap(first));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController()->className(), "GroupHomePageViewController");
}

// Opens the screen twice. The first visit fills the stores; the second shows what is read from
// them, when the service is asked again, and that a fresh page replaces the stored one.
TEST_F(JoinGroupEndToEndTest, AReopenedScreenShowsTheStoredHotReplyWithoutAskingAndTheStoredBandsUntilAFix) {
  ASSERT_NO_FATAL_FAILURE(open());
  geo::LocationManager::shared().injectFix(kFix);
  // Waits for both lists, because the second half relies on the hot reply and the bands having
  // been received before the screen closes.
  ASSERT_TRUE(waitTicking([&] { return screen_->hotGroups && screen_->nearby.bands && !screen_->nearby.bands->empty(); }));
  driver_.settle();
  const std::string firstHot = screen_->hotGroups->front()->name().value_or("");
  ASSERT_FALSE(firstHot.empty());
  nav_->popViewController(false);
  // The fixture's own reference is dropped as well as the navigation stack's, so the next open()
  // works with a new screen and no leftover lists.
  screen_.reset();
  driver_.settle();

  // Reopened with no fix yet and the categories refused: the bands and tiles of the
  // last visit show while the position is sought.
  auto& api = host_->api();
  api.clearRequests();
  // With the categories refused, tiles on the reopened screen can come from the last visit's store
  // but not from this request.
  api.setHandler("GET", "/group/tags", [](const service::ApiRequest&) {
    return service::ApiReply{200, service::ApiServer::failure("busy", "20001").dump()};
  });
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(waitTicking([&] { return screen_->nearby.bands && !screen_->nearby.bands->empty(); }));
  ASSERT_TRUE(waitTicking([&] { return api.requestCount("/group/tags") == 1u && !screen_->sortGroupTypes.empty(); }));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("户外"));
  EXPECT_EQ(api.requestCount(kNearPath), 0u) << "no position yet, so nothing was asked";
  EXPECT_EQ(bandName(0), "1公里以内");
  EXPECT_EQ(bandSize(0), 20u);
  EXPECT_TRUE(driver_.isShowing("1公里以内(20)"));
  uitest::keepScreenshot(driver_, "join-group-stored-bands");

  // The stored hot reply is shown and the service is not asked.
  ASSERT_TRUE(waitTicking([&] { return screen_->hotGroups.has_value(); }));
  ASSERT_TRUE(driver_.tap(screen_->hotButton));
  driver_.settle();
  // Requests were cleared before reopening, so zero here means the hot list was shown from the
  // store. The pull-down after it skips the store and brings the count to 1.
  EXPECT_EQ(api.requestCount("/group/recommend/group"), 0u);
  EXPECT_TRUE(driver_.isShowing(firstHot));
  // A pull-down asks the service.
  screen_->nearbyControl->triggerRefresh();
  ASSERT_TRUE(waitTicking([&] { return api.requestCount("/group/recommend/group") == 1u; }));

  // The fix comes: the fresh first page replaces the stored bands and is kept for next time.
  ASSERT_TRUE(driver_.tap(screen_->nearbyButton));
  // The band is named differently from the stored one (3 instead of 1 kilometre), so the change of
  // name proves the replacement. The reply must be in place before the fix triggers the request.
  json fresh = service::ApiServer::success(json::array(
      {{{"title", "3公里以内"}, {"distance", 3000}, {"groups", {{{"gid", 990003}, {"name", "新到的群"}, {"cat1", 2}}}}}}));
  api.setReply("GET", kNearPath, fresh);
  geo::LocationManager::shared().injectFix(kFix);
  ASSERT_TRUE(waitTicking([&] { return api.requestCount(kNearPath) == 1u && bandName(0) == "3公里以内"; }));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("新到的群"));
  auto engine = KorvaleEngine::shareInstancePtr();
  ASSERT_TRUE(engine);
  std::optional<json> kept;
  // Tells "not answered yet" apart from "answered with nothing stored", which kept alone could not
  // do because both leave it empty.
  bool read = false;
  engine->getCacheReponseDicForurl(std::string(NearbyGroupBands::kCacheKey),
                                   [&](const std::optional<json>& stored) {
                                     kept = stored;
                                     read = true;
                                   });
  ASSERT_TRUE(waitTicking([&] { return read; }));
  ASSERT_TRUE(kept);
  // The store keeps the reply in the service's own shape, with the bands under "result", and its
  // first band is now the fresh one.
  EXPECT_EQ(base::json::stringForKey(base::json::arrayForKey(*kept, "result")[0], "title"), "3公里以内");
}

// Follows a newcomer from finding the group in three ways (nearby list, keyword, tag) to applying
// for it.
TEST_F(JoinGroupEndToEndTest, ASecondUserNearbyFindsTheNewPublicGroupFirstByKeywordAndByTagAndApplies) {
  ASSERT_NO_FATAL_FAILURE(open());
  geo::LocationManager::shared().injectFix(kFix);
  ASSERT_TRUE(waitTicking([&] { return screen_->nearby.bands && !screen_->nearby.bands->empty(); }));
  driver_.settle();
  // A copy of the list of group pointers, kept for comparing the gid at the end, after other
  // screens have come and gone.
  const auto nearest = (*screen_->nearby.bands)[0]->groupInfos;
  ASSERT_FALSE(nearest.empty());
  EXPECT_EQ(nearest.front()->name(), "望京夜跑团") << "the nearest band starts with it";

  // By keyword: the bar opens the group search.
  ASSERT_TRUE(driver_.tap(screen_->searchBar));
  driver_.settle();
  auto search = std::dynamic_pointer_cast<GroupSearchViewController>(nav_->topViewController());
  ASSERT_TRUE(search);
  // No tap on the field is needed: the search screen gives its bar the focus when it appears.
  ASSERT_TRUE(driver_.typeText("夜跑"));
  ASSERT_TRUE(driver_.pressReturn());
  ASSERT_TRUE(waitTicking([&] { return !search->filteredListContent.empty(); }));
  EXPECT_EQ(search->filteredListContent.front()->name(), "望京夜跑团");
  nav_->popViewController(false);
  driver_.settle();

  // By tag: a hot tag of the search.
  ASSERT_TRUE(driver_.tap(screen_->searchBar));
  driver_.settle();
  search = std::dynamic_pointer_cast<GroupSearchViewController>(nav_->topViewController());
  ASSERT_TRUE(search);
  // The tag view does not exist until the hot words have arrived, so the tap must wait for it.
  ASSERT_TRUE(waitTicking([&] { return search->hotTagView != nullptr; }));
  driver_.settle();
  ASSERT_TRUE(driver_.tap("跑步"));
  ASSERT_TRUE(waitTicking([&] { return !search->filteredListContent.empty(); }));
  // Confirms that the tap ran a tag search and not a keyword search for the same text.
  EXPECT_TRUE(search->isSearchTags);
  EXPECT_EQ(search->filteredListContent.front()->name(), "望京夜跑团");
  nav_->popViewController(false);
  driver_.settle();

  // Its page, and the application.
  ASSERT_TRUE(driver_.tap("望京夜跑团"));
  driver_.settle();
  ASSERT_EQ(nav_->topViewController()->className(), "GroupHomePageViewController");
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("申请加入该群组"); }));
  ASSERT_TRUE(driver_.tap("申请加入该群组"));
  // The group takes members by approval, so the tap opens a form for a remark instead of joining
  // at once.
  ASSERT_TRUE(driver_.isShowing("申请入群附言"));
  ASSERT_TRUE(driver_.typeText("我也住望京"));
  ASSERT_TRUE(driver_.tapAlertButton("提交"));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("申请已发出"); }));
  uitest::keepScreenshot(driver_, "join-group-applied");
  auto applied = host_->api().lastRequest("/groupapply/add");
  ASSERT_TRUE(applied);
  // The application must carry the gid of the group that headed the nearest band.
  EXPECT_EQ(applied->param("gid"), nearest.front()->groupId());
}

}  // namespace contact_join_group_e2e_test
}  // namespace parlix
