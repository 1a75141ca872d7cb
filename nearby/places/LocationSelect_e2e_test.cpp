// The place pickers on a signed-in client against the local service: places
// around an injected fix on the map and in the list, picking for a new
// public group or for an existing group, and the map screen.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/test/RecordingScreen.h"
#include "data/test/MsgManagerServiceTest.h"
#include "nearby/KRNearbySetup.h"
#include "media/KRMapPlaceMark1.h"
#include "nearby/places/LocationSelectViewController.h"
#include "nearby/places/MapChooseVcViewController.h"
#include "platform/base/Json.h"
#include "platform/geo/Geocoder.h"
#include "platform/geo/LocationManager.h"
#include "platform/ui/PullToRefreshView.h"
#include "service/ApiServer.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace location_select_e2e_test {

constexpr const char* kAccount = "13800000091";
constexpr const char* kUid = "20091";
// Beside the service's places in Wangjing (a device fix, before the grid shift).
constexpr geo::Coordinate kWangjing{39.9948, 116.4640};

using Cover = test::RecordingScreen<KRScreenFactories::SetGroupCoverArgs>;

struct Picked {
  double lon = -1, lat = -1;
  std::optional<std::string> address, title, poiid;
  int calls = 0;
};

class PlacePickerEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("placepicker", {{kAccount, "pass-a", kUid, "阿明"}});
    installNearbyScreens();
    signIn(kAccount, "pass-a", kUid);
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
    nav_ = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    KRScreenFactories::resetForTesting();
    KRLocationServiceUtil::purgeSharedInstance();
    geo::LocationManager::purgeSharedInstance();
    geo::Geocoder::resetForTesting();
    MsgManagerServiceTest::TearDown();
  }

  std::shared_ptr<LocationSelectViewController> openPicker(KRScreenFactories::LocationSelectArgs args) {
    auto screen = std::dynamic_pointer_cast<LocationSelectViewController>(
        KRScreenFactories::make(KRScreenFactories::kLocationSelect, args));
    if (!screen) return nullptr;
    nav_->pushViewController(screen, false);
    driver_.settle();
    return screen;
  }
  // The fix arrives and the service's places are shown.
  bool placesShown(const std::shared_ptr<LocationSelectViewController>& screen) {
    geo::LocationManager::shared().injectFix(kWangjing);
    bool shown = waitTicking([&] { return !screen->pois.empty(); });
    driver_.settle();
    return shown;
  }
  std::vector<std::string> titles(const LocationSelectViewController& screen) const {
    std::vector<std::string> out;
    for (const auto& p : screen.pois) out.push_back(base::json::stringForKey(p, "title"));
    return out;
  }
  size_t indexOf(const LocationSelectViewController& screen, const std::string& title) const {
    auto all = titles(screen);
    return size_t(std::find(all.begin(), all.end(), title) - all.begin());
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
};

TEST_F(PlacePickerEndToEndTest, TheCreationStepShowsNearbyPlacesAndHandsThePickedOneToTheCoverStep) {
  Cover::registerFor(KRScreenFactories::kSetGroupCover);
  KRScreenFactories::LocationSelectArgs args;
  args.sourceCome = LocationSelectViewController::kCreationSource;
  args.groupName = "望京跑团";
  args.descripName = "每周三夜跑";
  args.groupType = 2;
  args.highGroupType = 0;
  auto screen = openPicker(args);
  ASSERT_TRUE(screen);
  EXPECT_TRUE(driver_.isShowing(LocationSelectViewController::kCreationTitle));
  EXPECT_TRUE(driver_.isShowing(LocationSelectViewController::kLocating));
  ASSERT_TRUE(placesShown(screen));

  // Nearest first, every place a pin, the map around the position.
  auto found = titles(*screen);
  ASSERT_GE(found.size(), 3u);
  EXPECT_EQ(found[0], "望京花园");
  EXPECT_EQ(screen->mapView->annotations().size(), found.size());
  EXPECT_NEAR(screen->mapView->centerCoordinate().latitude, screen->location->latitude, 1e-9);
  EXPECT_FALSE(driver_.isShowing(LocationSelectViewController::kLocating));

  // A row brings its place into view with the callout and the check mark.
  const size_t tower = indexOf(*screen, "方恒国际中心");
  ASSERT_LT(tower, found.size());
  ASSERT_TRUE(driver_.tap("方恒国际中心"));
  EXPECT_EQ(screen->picked, tower);
  EXPECT_EQ(screen->mapView->selectedAnnotations(), std::vector<map::AnnotationPtr>{screen->annotations[tower]});
  EXPECT_TRUE(driver_.isShowing("北京市朝阳区阜通东大街6号"));
  auto cell = screen->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(int(tower), 0));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
  EXPECT_EQ(nav_->topViewController(), screen) << "creation waits for 下一步";

  // Another pin, then its callout's choose button: the pick moves there.
  const size_t garden = indexOf(*screen, "望京花园");
  const ui::Rect ground = screen->mapView->convertRectTo(screen->mapView->bounds(), nullptr);
  driver_.tapAt({ground.minX() + 4, ground.maxY() - 4});  // the bare ground closes the callout
  EXPECT_TRUE(screen->mapView->selectedAnnotations().empty());
  ASSERT_TRUE(driver_.tap(screen->mapView->viewForAnnotation(screen->annotations[garden])));
  EXPECT_EQ(screen->picked, tower) << "selecting a pin alone picks nothing";
  uitest::keepScreenshot(driver_, "place-picker-pins-and-callout");
  ASSERT_TRUE(driver_.tap(LocationSelectViewController::kPickTitle));
  EXPECT_EQ(screen->picked, garden);
  cell = screen->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(int(tower), 0));
  EXPECT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::None);

  ASSERT_TRUE(driver_.tap(LocationSelectViewController::kNextTitle));
  driver_.settle();
  auto cover = std::dynamic_pointer_cast<Cover>(nav_->topViewController());
  ASSERT_TRUE(cover);
  EXPECT_NEAR(cover->args.latitude, 39.9960, 1e-6);
  EXPECT_NEAR(cover->args.longitude, 116.4700, 1e-6);
  EXPECT_EQ(cover->args.groupAddress, "望京花园");
  EXPECT_EQ(cover->args.addressPoiid, "P1001");
  EXPECT_EQ(cover->args.groupName, "望京跑团");
  EXPECT_EQ(cover->args.descripName, "每周三夜跑");
  EXPECT_EQ(cover->args.groupType, 2);
  EXPECT_EQ(cover->args.unionId, std::nullopt);
}

TEST_F(PlacePickerEndToEndTest, FurtherPagesOfPlacesJoinTheListAndPinsUntilAShortOrFailedPage) {
  const char* path = "/recommend/pois/nearby";
  auto& api = host_->api();
  auto pageOf = [](int from, int count) {
    nlohmann::json pois = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
      pois.push_back({{"poiid", "Q" + std::to_string(from + i)},
                      {"title", "远处" + std::to_string(from + i)},
                      {"address", "望京东路"},
                      {"lat", 39.99 + (from + i) * 0.0002},
                      {"lon", 116.48}});
    return service::ApiServer::success({{"pois", pois}});
  };
  struct Step {
    const char* what;
    nlohmann::json reply;  // null: the service fails
    const char* page;
    size_t added;
    bool more;
  };
  // Each run: a picker with a first page and a pick, then the steps in order.
  auto run = [&](std::vector<Step> steps) {
    api.setReply("GET", path, pageOf(900, 5));
    KRScreenFactories::LocationSelectArgs args;
    args.sourceCome = LocationSelectViewController::kCreationSource;
    args.groupName = "望京跑团";
    auto screen = openPicker(args);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(placesShown(screen));
    EXPECT_TRUE(screen->loadMore->isShown()) << "scrolling on after the first page";
    const size_t first = screen->pois.size();
    ASSERT_TRUE(driver_.tap("远处901"));
    const auto pickedPin = screen->annotations[*screen->picked];
    size_t expected = first;
    for (const auto& step : steps) {
      if (step.reply.is_null()) {
        api.setHandler("GET", path, [](const service::ApiRequest&) {
          return service::ApiReply{200, service::ApiServer::failure("busy", "20001").dump()};
        });
      } else {
        api.setReply("GET", path, step.reply);
      }
      screen->loadMore->triggerLoading();
      ASSERT_TRUE(waitTicking([&] { return !screen->loadMore->isLoading(); })) << step.what;
      driver_.settle();
      expected += step.added;
      EXPECT_EQ(api.lastRequest(path)->param("page"), step.page) << step.what;
      EXPECT_EQ(screen->pois.size(), expected) << step.what;
      EXPECT_EQ(screen->mapView->annotations().size(), expected) << step.what;
      EXPECT_EQ(screen->loadMore->isShown(), step.more) << step.what;
      EXPECT_EQ(screen->mapView->selectedAnnotations(), std::vector<map::AnnotationPtr>{pickedPin})
          << step.what << ": the pick keeps its callout";
    }
    if (expected > first) EXPECT_EQ(titles(*screen)[first], "远处0");
    EXPECT_EQ(base::json::stringForKey(screen->pois[*screen->picked], "title"), "远处901");
    nav_->popToRootViewController(false);
    driver_.settle();
  };
  run({{"a full page", pageOf(0, 20), "2", 20, true},
       {"a full page", pageOf(20, 20), "3", 20, true},
       {"a short page is the last", pageOf(40, 3), "4", 3, false}});
  run({{"a failed page adds nothing and ends scrolling", nullptr, "2", 0, false}});
}

TEST_F(PlacePickerEndToEndTest, AGroupsPlaceIsConfirmedSetOrClearedAndThePickerGoesBack) {
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupId(std::string("800123"));
  group->setName(std::string("望京邻居"));
  struct Case {
    const char* what;
    bool withGroup;
    bool clear;
  } cases[] = {
      {"known group: confirmed first", true, false},
      {"no record: set at once", false, false},
      {"cleared", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Picked picked;
    KRScreenFactories::LocationSelectArgs args;
    args.sourceCome = LocationSelectViewController::kGroupPlaceSource;
    if (c.withGroup) args.comingSourceInfo = group;
    args.didSelect = [&picked](double lon, double lat, const std::optional<std::string>& address,
                               const std::optional<std::string>& title, const std::optional<std::string>& poiid) {
      picked = {lon, lat, address, title, poiid, picked.calls + 1};
    };
    auto screen = openPicker(args);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(driver_.isShowing(LocationSelectViewController::kTitle));
    if (c.clear) {
      ASSERT_TRUE(driver_.tap(LocationSelectViewController::kClearTitle));
      driver_.settle();
      EXPECT_EQ(picked.calls, 1);
      EXPECT_EQ(picked.lon, 0);
      EXPECT_EQ(picked.lat, 0);
      EXPECT_EQ(picked.title, std::nullopt);
      EXPECT_EQ(picked.poiid, std::nullopt);
      EXPECT_NE(nav_->topViewController(), screen);
      continue;
    }
    ASSERT_TRUE(placesShown(screen));
    ASSERT_TRUE(driver_.tap("北京中学"));
    if (c.withGroup) {
      EXPECT_TRUE(driver_.isShowing("设置群组望京邻居的地点为"));
      ASSERT_TRUE(driver_.tapAlertButton("取消"));
      EXPECT_EQ(picked.calls, 0);
      EXPECT_EQ(nav_->topViewController(), screen);
      ASSERT_TRUE(driver_.tap("北京中学"));
      ASSERT_TRUE(driver_.tapAlertButton("确定"));
    }
    driver_.settle();
    EXPECT_EQ(picked.calls, 1);
    EXPECT_NEAR(picked.lat, 40.0030, 1e-6);
    EXPECT_NEAR(picked.lon, 116.4760, 1e-6);
    EXPECT_EQ(picked.title, "北京中学");
    EXPECT_EQ(picked.address, "北京市朝阳区望京北路");
    EXPECT_EQ(picked.poiid, "P1003");
    EXPECT_NE(nav_->topViewController(), screen);
  }
}

TEST_F(PlacePickerEndToEndTest, WithLocationOffThePickerSaysSoAndAsksNothing) {
  geo::LocationManager::shared().setLocationServicesEnabled(false);
  KRScreenFactories::LocationSelectArgs args;
  args.sourceCome = LocationSelectViewController::kCreationSource;
  auto screen = openPicker(args);
  ASSERT_TRUE(screen);
  EXPECT_TRUE(driver_.isShowing(utils::KRUIUtils::documentOfLocationDenied()));
  EXPECT_EQ(geo::LocationManager::shared().pendingRequestCount(), 0u);
  EXPECT_TRUE(screen->pois.empty());
}

TEST_F(PlacePickerEndToEndTest, TheMapScreenShowsAGivenPlaceOrReportsThePickedOne) {
  KRScreenFactories::MapChooseArgs shown;
  shown.latitude = 39.9087;
  shown.longitude = 116.4597;
  shown.showPlaceTitle = "国贸大厦";
  geo::Geocoder::setPlacemarksForTesting({39.9087, 116.4597}, {{std::string("北京市"), std::string("朝阳区")}});
  auto map = std::dynamic_pointer_cast<MapChooseVcViewController>(KRScreenFactories::make(KRScreenFactories::kMapChoose, shown));
  ASSERT_TRUE(map);
  nav_->pushViewController(map, false);
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing(MapChooseVcViewController::kRouteTitle)) << "not before the place is marked";
  ASSERT_TRUE(waitTicking([&] { return map->mapView->annotations().size() == 1; }));
  driver_.settle();
  EXPECT_NEAR(map->mapView->centerCoordinate().longitude, 116.4597, 1e-9);
  EXPECT_TRUE(driver_.isShowing(MapChooseVcViewController::kMarkTitle)) << "the callout names the place";
  EXPECT_TRUE(driver_.isShowing(MapChooseVcViewController::kRouteTitle));
  uitest::keepScreenshot(driver_, "map-choose-shown-place");
  nav_->popViewController(false);
  driver_.settle();

  std::optional<KRScreenFactories::MapChooseArgs::Place> place;
  double lat = 0, lon = 0;
  KRScreenFactories::MapChooseArgs choosing;
  choosing.showsUserLocation = true;
  choosing.didSelectMapLocationAt = [&](const std::optional<KRScreenFactories::MapChooseArgs::Place>& p, double la,
                                        double lo) {
    place = p;
    lat = la;
    lon = lo;
  };
  auto picker = std::dynamic_pointer_cast<MapChooseVcViewController>(
      KRScreenFactories::make(KRScreenFactories::kMapChoose, choosing));
  ASSERT_TRUE(picker);
  nav_->pushViewController(picker, false);
  driver_.settle();
  const geo::Coordinate onGrid = KRLocationServiceUtil::wgs84ToGcj02(kWangjing);
  geo::Geocoder::setPlacemarksForTesting(onGrid, {{std::string("北京市"), std::string("朝阳区")}});
  geo::LocationManager::shared().injectFix(kWangjing);
  ASSERT_TRUE(waitTicking([&] { return picker->mapView->annotations().size() == 1; }));
  driver_.settle();
  ASSERT_TRUE(driver_.tap(MapChooseVcViewController::kSelectTitle));
  driver_.settle();
  ASSERT_TRUE(place.has_value());
  EXPECT_EQ(place->name, "朝阳区");
  EXPECT_EQ(place->description, "北京市朝阳区");
  EXPECT_DOUBLE_EQ(lat, onGrid.latitude) << "on the grid the maps use";
  EXPECT_DOUBLE_EQ(lon, onGrid.longitude);
  EXPECT_NE(nav_->topViewController(), picker);
}

}  // namespace location_select_e2e_test
}  // namespace parlix
