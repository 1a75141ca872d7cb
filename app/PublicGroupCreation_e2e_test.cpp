// Creating a public group from end to end against the local service, across
// the features the way the application wires them: kind and name, the
// description, the place picked on the map from the service's places around
// an injected fix, the cover step, and the new group's page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "groups/create/SetGroupCoverVc.h"
#include "groups/create/SetGroupDescripVc.h"
#include "groups/create/SetGroupNameVc.h"
#include "groups/test/GroupCreationTest.h"
#include "nearby/KRNearbySetup.h"
#include "nearby/places/LocationSelectViewController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/base/Json.h"
#include "platform/geo/LocationManager.h"
#include "platform/ui/Button.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace public_group_creation_e2e_test {

constexpr const char* kAccount = "13800000095";
constexpr const char* kUid = "20095";

class PublicGroupCreationTest : public test::GroupCreationTest {
 protected:
  void SetUp() override {
    GroupCreationTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(startWithAccounts("publicgroup", {{kAccount, "pass-a", kUid, "阿明"}}));
    installNearbyScreens();
    showSignedInOnTabs(kAccount, "pass-a", kUid);
  }
  void TearDown() override {
    GroupCreationTest::TearDown();
    KRLocationServiceUtil::purgeSharedInstance();
    geo::LocationManager::purgeSharedInstance();
  }
};

TEST_F(PublicGroupCreationTest, KindNameDescriptionPlaceAndCoverMakeAPublicGroupWithItsPlace) {
  auto me = engine_->userInfo();
  ASSERT_TRUE(me);
  me->phone = kAccount;  // public groups need a bound phone
  auto kind = openKindScreen();
  ASSERT_TRUE(kind);
  ASSERT_TRUE(driver_.tap(kind->publicBtn));
  ASSERT_TRUE(driver_.tap(kind->nextButton));
  driver_.settle();

  auto name = top<SetGroupNameVc>();
  ASSERT_TRUE(name && name != kind);
  ASSERT_TRUE(driver_.typeText("望京夜跑团"));
  ASSERT_TRUE(driver_.tap("下一步"));
  driver_.settle();

  auto descrip = top<SetGroupDescripVc>();
  ASSERT_TRUE(descrip);
  ASSERT_TRUE(driver_.typeText("每周三晚上八点望京公园集合"));
  ASSERT_TRUE(driver_.tap(descrip->nextButton));
  driver_.settle();

  auto place = top<LocationSelectViewController>();
  ASSERT_TRUE(place) << "the real place picker is installed";
  EXPECT_TRUE(driver_.isShowing("选择地点(3/4)"));
  geo::LocationManager::shared().injectFix({39.9948, 116.4640});
  ASSERT_TRUE(waitTicking([&] { return !place->pois.empty(); }));
  // The locating HUD holds the screen's touches until it goes.
  ASSERT_TRUE(waitTicking([&] { return !place->hud || !place->hud->superview(); }));
  driver_.settle();
  ASSERT_TRUE(driver_.tap("望京花园"));
  ASSERT_TRUE(driver_.tap(LocationSelectViewController::kNextTitle));
  driver_.settle();

  auto cover = top<SetGroupCoverVc>();
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->groupAddress, "望京花园");
  EXPECT_EQ(cover->addressPoiid, "P1001");
  driver_.settle();
  ASSERT_TRUE(driver_.tapActionSheetButton(SetGroupCoverVc::kCancel)) << "the cover sheet opens with the step";
  driver_.settle();
  ASSERT_TRUE(driver_.tap(SetGroupCoverVc::kFinishTitle));
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController()->className() == "GroupHomePageViewController"; }));
  driver_.settle();
  EXPECT_EQ(stackNames(), (std::vector<std::string>{"KRTabBarViewController", "GroupHomePageViewController"}))
      << "no creation step is left behind";
  uitest::keepScreenshot(driver_, "public-group-created-home");

  // Stored with its kind, description and place; the client's record has the place too.
  auto stored = storedGroupsNamed("望京夜跑团");
  ASSERT_FALSE(stored.empty());
  const nlohmann::json& info = stored.back().info;
  EXPECT_EQ(base::json::intForKey(info, "cat1"), 2);
  EXPECT_EQ(base::json::stringForKey(info, "intra"), "每周三晚上八点望京公园集合");
  const nlohmann::json geo = base::json::dictForKey(info, "geo");
  EXPECT_NEAR(base::json::doubleForKey(geo, "latitude"), 39.9960, 1e-4);
  EXPECT_NEAR(base::json::doubleForKey(geo, "longitude"), 116.4700, 1e-4);
  EXPECT_EQ(base::json::stringForKey(geo, "address"), "望京花园");
  EXPECT_EQ(base::json::stringForKey(geo, "poiid"), "P1001");
  auto mine = joinedGroup("望京夜跑团");
  ASSERT_TRUE(mine);
  EXPECT_NEAR(mine->latitude, 39.9960, 1e-3);
  EXPECT_NEAR(mine->longitude, 116.4700, 1e-3);
}

}  // namespace public_group_creation_e2e_test
}  // namespace parlix
