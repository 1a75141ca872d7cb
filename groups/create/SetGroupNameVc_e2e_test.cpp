// Creating a group on a signed-in client against the local service, as a
// person does it: kind, name and the new group's page for a private group;
// the checks that keep the user on the name screen; the way on to the
// description and the place for a public one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Shell/BindPhoneViewController.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Shell/test/RecordingAppDelegate.h"
#include "data/KRGroupsManager.h"
#include "data/test/MsgManagerServiceTest.h"
#include "groups/KRGroupsSetup.h"
#include "groups/create/SetGroupCoverVc.h"
#include "groups/create/SetGroupDescripVc.h"
#include "groups/create/SetGroupNameVc.h"
#include "groups/home/GroupHomePageViewController.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace set_group_name_vc_e2e_test {

using nlohmann::json;

constexpr const char* kAccount = "13800000071";
constexpr const char* kUid = "20071";

class GroupCreationEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("groupcreate", {{kAccount, "pass-a", kUid, "阿明"}});
    installGroupsScreens();
    groups_ = KRGroupsManager::shareInstancePtr();
    signIn(kAccount, "pass-a", kUid);
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
    // The application's root stack: the tab controller with the list the create entry is on.
    tabs_ = std::make_shared<KRTabBarViewController>();
    tabs_->viewControllers = {std::make_shared<ui::ViewController>()};
    nav_ = KRNavigationController::make(tabs_);
    app_ = std::make_shared<test::RecordingAppDelegate>();
    app_->tabs = tabs_;
    KRAppDelegateInterface::install(app_);
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    driver_.settle();
  }
  void TearDown() override {
    KRAppDelegateInterface::install(nullptr);
    window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    tabs_.reset();
    KRScreenFactories::resetForTesting();
    groups_.reset();
    MsgManagerServiceTest::TearDown();
    KRGroupsManager::purgeSharedInstance();
  }

  // The kind screen as the conversation list's create entry opens it.
  std::shared_ptr<SetGroupNameVc> openKindScreen(KRScreenFactories::SetGroupNameArgs args = {}) {
    if (!args.highGroupType) args.highGroupType = 0;
    auto screen = std::dynamic_pointer_cast<SetGroupNameVc>(KRScreenFactories::make(KRScreenFactories::kSetGroupName, args));
    EXPECT_TRUE(screen) << "the real screen is registered";
    if (!screen) return nullptr;
    screen->setHidesBottomBarWhenPushed(true);
    nav_->pushViewController(screen, false);
    driver_.settle();
    return screen;
  }
  // Kind chosen, next tapped: the name screen on top.
  std::shared_ptr<SetGroupNameVc> openNameScreen(int kind) {
    auto kindScreen = openKindScreen();
    if (!kindScreen) return nullptr;
    driver_.tap(kind == SetGroupNameVc::kPrivate ? kindScreen->secretBtn : kindScreen->publicBtn);
    driver_.tap(kindScreen->nextButton);
    driver_.settle();
    auto name = std::dynamic_pointer_cast<SetGroupNameVc>(nav_->topViewController());
    EXPECT_TRUE(name && name != kindScreen && name->isNewSetNameVc);
    return name != kindScreen ? name : nullptr;
  }
  std::vector<std::string> stackNames() const {
    std::vector<std::string> names;
    for (const auto& screen : nav_->viewControllers()) names.push_back(screen->className());
    return names;
  }
  std::vector<service::ServiceStore::Group> storedGroupsNamed(const std::string& name) {
    std::vector<service::ServiceStore::Group> found;
    for (const std::string& gid : host_->store().groupsOf(kUid)) {
      auto group = host_->store().group(gid);
      if (group && base::json::stringForKey(group->info, "name") == name) found.push_back(*group);
    }
    return found;
  }
  bool joined(const std::string& name) const {
    for (const auto& group : groups_->allGroups())
      if (group && group->name() == name) return true;
    return false;
  }
  std::shared_ptr<KRGroupInfo> ownedPublic(const std::string& gid) {
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupInfoByDic({{"gid", gid}, {"name", "已有" + gid}, {"cat1", 2}, {"cat2", 0}, {"role", 4}});
    return group;
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<KRGroupsManager> groups_;
  std::shared_ptr<KRTabBarViewController> tabs_;
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<test::RecordingAppDelegate> app_;
  std::shared_ptr<ui::Window> window_;
};

TEST_F(GroupCreationEndToEndTest, APrivateGroupOpensItsPageWithTheCoverSheetAndBackLeadsWhereCreationBegan) {
  auto kindScreen = openKindScreen();
  ASSERT_TRUE(kindScreen);
  EXPECT_TRUE(driver_.isShowing("创建群组"));
  EXPECT_TRUE(driver_.isShowing("了解群组"));
  EXPECT_TRUE(kindScreen->publicBtn->isSelected()) << "public is preselected";
  uitest::keepScreenshot(driver_, "group-create-kind");

  ASSERT_TRUE(driver_.tap(kindScreen->secretBtn));
  EXPECT_TRUE(kindScreen->secretBtn->isSelected());
  EXPECT_FALSE(kindScreen->publicBtn->isSelected());
  ASSERT_TRUE(driver_.tap(kindScreen->nextButton));
  driver_.settle();
  auto nameScreen = std::dynamic_pointer_cast<SetGroupNameVc>(nav_->topViewController());
  ASSERT_TRUE(nameScreen && nameScreen != kindScreen);
  EXPECT_TRUE(driver_.isShowing("填写群名称"));
  EXPECT_TRUE(driver_.isShowing("完成"));
  EXPECT_EQ(nameScreen->remainNumLabel->text(), "10");

  ASSERT_TRUE(driver_.typeText("周末徒步"));
  driver_.settle();
  EXPECT_EQ(nameScreen->remainNumLabel->text(), "6");
  EXPECT_TRUE(nameScreen->nameTipLabel->isHidden());
  uitest::keepScreenshot(driver_, "group-create-name");

  ASSERT_TRUE(driver_.pressReturn()) << "return acts as next";
  EXPECT_EQ(nameScreen->inputTextView->text(), "周末徒步") << "no line break inserted";
  EXPECT_TRUE(driver_.isShowing("正在创建群组..."));
  ASSERT_TRUE(nameScreen->hud);
  ASSERT_TRUE(waitTicking([&] { return nameScreen->hud->mode() == ui::ProgressHUDMode::CustomView; }));
  EXPECT_EQ(nameScreen->hud->labelText(), SetGroupNameVc::kCreated);
  EXPECT_EQ(nav_->topViewController(), nameScreen) << "the check mark shows for a second first";
  uitest::keepScreenshot(driver_, "group-create-created");
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController()->className() == "GroupHomePageViewController"; }));
  driver_.settle();
  EXPECT_EQ(stackNames(), (std::vector<std::string>{"KRTabBarViewController", "GroupHomePageViewController"}));
  EXPECT_TRUE(driver_.isShowing(GroupHomePageViewController::kCoverSheetTitle)) << "the cover sheet is open";
  uitest::keepScreenshot(driver_, "group-create-home-cover");

  auto stored = storedGroupsNamed("周末徒步");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(base::json::intForKey(stored[0].info, "cat1"), 1);
  for (const char* absent : {"intra", "geo", "address", "poiid"}) EXPECT_FALSE(stored[0].info.contains(absent)) << absent;
  EXPECT_TRUE(joined("周末徒步"));

  ASSERT_TRUE(driver_.tapActionSheetButton("取消"));
  auto home = nav_->topViewController();
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("周末徒步"); }));
  auto page = std::dynamic_pointer_cast<GroupHomePageViewController>(home);
  ASSERT_TRUE(page && page->titleNavBarLeftButton);
  ASSERT_TRUE(driver_.tap(page->titleNavBarLeftButton));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), tabs_) << "back returns to where creation began";
}

TEST_F(GroupCreationEndToEndTest, TheNameChecksKeepTheUserOnTheNameScreen) {
  auto screen = openNameScreen(SetGroupNameVc::kPrivate);
  ASSERT_TRUE(screen);
  std::vector<std::string> alerts;

  // Blanks only are empty.
  screen->inputTextView->setText("   ");
  ASSERT_TRUE(driver_.tap("完成"));
  EXPECT_TRUE(driver_.isShowing(SetGroupNameVc::kEmptyName));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));

  // Past the maximum (set from outside the keyboard): the alert cuts it.
  screen->inputTextView->setText(" 一二三四五六七八九十十一 ");
  ASSERT_TRUE(driver_.tap("完成"));
  EXPECT_TRUE(driver_.isShowing("群名称限制在10字以内，系统将自动截取。"));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  EXPECT_EQ(screen->inputTextView->text(), "一二三四五六七八九十");
  EXPECT_EQ(screen->remainNumLabel->text(), "0");
  EXPECT_TRUE(storedGroupsNamed("一二三四五六七八九十").empty()) << "nothing created before next is tapped again";

  // At the maximum further typing is refused; below it a long paste is cut at once.
  ASSERT_TRUE(driver_.typeText("多"));
  EXPECT_EQ(screen->inputTextView->text(), "一二三四五六七八九十");
  screen->inputTextView->setText("一二");
  ASSERT_TRUE(driver_.typeText("三四五六七八九十十一十二"));
  driver_.settle();
  EXPECT_EQ(screen->inputTextView->text(), "一二三四五六七八九十");
  // Nothing is cut or counted while composing.
  screen->inputTextView->setText("一二");
  ASSERT_TRUE(driver_.setMarkedText("sanshisi"));
  driver_.settle();
  EXPECT_NE(screen->inputTextView->text().find("sanshisi"), std::string::npos);
  EXPECT_EQ(screen->remainNumLabel->text(), "0") << "the count is not updated while composing";
}

TEST_F(GroupCreationEndToEndTest, OneCreateRequestAtATimeAndAGroupMadeAfterTheScreenWentIsStillJoined) {
  auto screen = openNameScreen(SetGroupNameVc::kPrivate);
  ASSERT_TRUE(screen);
  screen->inputTextView->setText("夜跑小队");
  screen->nextAction(nullptr);
  screen->nextAction(nullptr);
  // The screen goes before the reply is handled: nothing runs the main queue in between.
  nav_->popToRootViewController(false);
  std::weak_ptr<SetGroupNameVc> gone = screen;
  screen.reset();
  EXPECT_TRUE(gone.expired());
  ASSERT_TRUE(waitTicking([&] { return joined("夜跑小队"); })) << "the service made it, so the user is in it";
  EXPECT_EQ(storedGroupsNamed("夜跑小队").size(), 1u) << "a second tap sends nothing";
  EXPECT_EQ(nav_->topViewController(), tabs_) << "nothing is shown for a screen that has gone";
}

TEST_F(GroupCreationEndToEndTest, APublicGroupNeedsABoundPhoneAndStopsAtTheOwnedLimit) {
  auto me = engine_->userInfo();
  ASSERT_TRUE(me);
  me->phone = std::nullopt;
  auto kindScreen = openKindScreen();
  ASSERT_TRUE(kindScreen);
  ASSERT_TRUE(driver_.tap(kindScreen->nextButton));
  EXPECT_TRUE(driver_.isShowing(SetGroupNameVc::kBindPhoneText));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  driver_.settle();
  auto bind = std::dynamic_pointer_cast<BindPhoneViewController>(nav_->topViewController());
  ASSERT_TRUE(bind);
  EXPECT_EQ(bind->enterTag, 1);
  nav_->popToRootViewController(false);
  driver_.settle();

  me->phone = kAccount;
  // The default configuration allows two; unions and private groups do not count.
  waitTicking([] { return false; }, 0.5);
  groups_->addGroupInfo(ownedPublic("880001"));
  auto union_ = ownedPublic("880002");
  union_->cat2 = 1;
  groups_->addGroupInfo(union_);
  auto nameScreen = openNameScreen(SetGroupNameVc::kPublic);
  ASSERT_TRUE(nameScreen);
  EXPECT_TRUE(driver_.isShowing("填写群名称(1/4)"));
  EXPECT_TRUE(driver_.isShowing("下一步"));
  ASSERT_TRUE(driver_.typeText("城市骑行"));
  ASSERT_TRUE(driver_.tap("下一步"));
  driver_.settle();
  auto descrip = std::dynamic_pointer_cast<SetGroupDescripVc>(nav_->topViewController());
  ASSERT_TRUE(descrip) << "under the limit the description step follows";
  EXPECT_EQ(descrip->groupName, "城市骑行");
  EXPECT_EQ(descrip->groupType, 2);
  nav_->popViewController(false);
  driver_.settle();

  groups_->addGroupInfo(ownedPublic("880003"));
  ASSERT_TRUE(driver_.tap("下一步"));
  EXPECT_TRUE(driver_.isShowing("您创建的公开群组已达上限2个，您可以解散不需要的群组并重新创建"));
  uitest::keepScreenshot(driver_, "group-create-limit");
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  EXPECT_EQ(nav_->topViewController(), nameScreen);
}

TEST_F(GroupCreationEndToEndTest, AtTheOwnedLimitTheNameChecksComeFirstAndTheLimitLast) {
  auto me = engine_->userInfo();
  ASSERT_TRUE(me);
  me->phone = kAccount;
  // The configuration arrives after signing in; this one is set once it has.
  waitTicking([] { return false; }, 0.5);
  engine_->setGlobalDefaultConfig(
      {{"limits", {{"group_name", {{"min", 4}, {"max", 20}}}, {"group_create", {{"max", 2}}}}}});
  groups_->addGroupInfo(ownedPublic("880021"));
  groups_->addGroupInfo(ownedPublic("880022"));
  auto nameScreen = openNameScreen(SetGroupNameVc::kPublic);
  ASSERT_TRUE(nameScreen);

  // Each name fails the first check in the screen's order, even though every one is also at the limit.
  struct Case {
    const char* name;
    std::string shown;
    bool alert;  // else a tip that goes by itself
  } cases[] = {
      {"  ", std::string(SetGroupNameVc::kEmptyName), true},
      {"a", "群名称不能小于2个字", false},
      {"一二三四五六七八九十十一", "群名称限制在10字以内，系统将自动截取。", true},
      {"城市骑行", "您创建的公开群组已达上限2个，您可以解散不需要的群组并重新创建", true},
  };
  for (const auto& c : cases) {
    nameScreen->inputTextView->setText(c.name);
    ASSERT_TRUE(driver_.tap(std::string(SetGroupNameVc::kNextTitle))) << c.name;
    driver_.settle();
    EXPECT_TRUE(driver_.isShowing(c.shown)) << c.name;
    if (c.alert) {
      ASSERT_TRUE(driver_.tapAlertButton("确定")) << c.name;
    } else {
      EXPECT_TRUE(waitTicking([&] { return !driver_.isShowing(c.shown); }, 3)) << c.name;
    }
    driver_.settle();
    EXPECT_EQ(nav_->topViewController(), nameScreen) << c.name;
  }
  EXPECT_TRUE(storedGroupsNamed("城市骑行").empty());
}

TEST_F(GroupCreationEndToEndTest, TheDescriptionKeepsInnerLineBreaksAndCarriesEverythingToThePlaceStep) {
  auto me = engine_->userInfo();
  ASSERT_TRUE(me);
  me->phone = kAccount;
  auto nameScreen = openNameScreen(SetGroupNameVc::kPublic);
  ASSERT_TRUE(nameScreen);
  ASSERT_TRUE(driver_.typeText("城市骑行"));
  ASSERT_TRUE(driver_.tap("下一步"));
  driver_.settle();
  auto descrip = std::dynamic_pointer_cast<SetGroupDescripVc>(nav_->topViewController());
  ASSERT_TRUE(descrip);
  EXPECT_TRUE(driver_.isShowing("填写群简介(2/4)"));
  EXPECT_EQ(descrip->remainNumLabel->text(), "250");
  ASSERT_TRUE(driver_.typeText("  每周六早上\n奥森集合  "));
  ASSERT_TRUE(driver_.pressReturn());
  driver_.settle();
  EXPECT_NE(descrip->inputTextView->text().find('\n'), std::string::npos) << "return inserts a line break";
  EXPECT_EQ(nav_->topViewController(), descrip) << "return does not go on";
  uitest::keepScreenshot(driver_, "group-create-description");

  ASSERT_TRUE(driver_.tap(descrip->nextButton));
  driver_.settle();
  auto place = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(place);
  const auto* args = place->args(KRScreenFactories::kLocationSelect);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->sourceCome, 2);
  EXPECT_EQ(args->groupName, "城市骑行");
  EXPECT_EQ(args->descripName, "每周六早上\n奥森集合");
  EXPECT_EQ(args->groupType, 2);
  EXPECT_EQ(args->highGroupType, 0);
  EXPECT_EQ(args->unionId, std::nullopt);

  // Going back finds the text intact.
  nav_->popViewController(false);
  driver_.settle();
  EXPECT_EQ(descrip->inputTextView->text().find("每周六早上"), 2u);
}

TEST_F(GroupCreationEndToEndTest, TheCoverStepCreatesThePublicGroupWithItsPlaceAndLeavesNoWizardScreen) {
  auto me = engine_->userInfo();
  ASSERT_TRUE(me);
  me->phone = kAccount;
  auto nameScreen = openNameScreen(SetGroupNameVc::kPublic);
  ASSERT_TRUE(nameScreen);
  ASSERT_TRUE(driver_.typeText("奥森跑团"));
  ASSERT_TRUE(driver_.tap("下一步"));
  driver_.settle();
  ASSERT_TRUE(std::dynamic_pointer_cast<SetGroupDescripVc>(nav_->topViewController()));
  // The place step is still to come: the cover step gets what it would hand on.
  auto cover = std::make_shared<SetGroupCoverVc>();
  cover->setLocation(40.017, 116.39);
  cover->setGroupAddress("奥林匹克森林公园");
  cover->setAddressPoiid("P1004");
  cover->setGroupName("奥森跑团");
  cover->setDescripName("每周三晚上八点");
  cover->setGroupType(2);
  cover->setHighGroupType(0);
  nav_->pushViewController(cover, false);
  cover->updataGroupCover();
  driver_.settle();
  ASSERT_TRUE(driver_.tap("完成"));
  // Further taps, before the reply or during the check mark, send nothing.
  cover->finishAction(nullptr);
  ASSERT_TRUE(waitTicking([&] { return cover->hud && cover->hud->mode() == ui::ProgressHUDMode::CustomView; }));
  cover->finishAction(nullptr);
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController()->className() == "GroupHomePageViewController"; }));
  driver_.settle();
  EXPECT_EQ(stackNames(), (std::vector<std::string>{"KRTabBarViewController", "GroupHomePageViewController"}));
  auto stored = storedGroupsNamed("奥森跑团");
  ASSERT_EQ(stored.size(), 1u);
  const json& info = stored[0].info;
  EXPECT_EQ(base::json::intForKey(info, "cat1"), 2);
  EXPECT_EQ(base::json::stringForKey(info, "intra"), "每周三晚上八点");
  const json geo = base::json::dictForKey(info, "geo");
  EXPECT_NEAR(base::json::doubleForKey(geo, "latitude"), 40.017, 1e-3);
  EXPECT_NEAR(base::json::doubleForKey(geo, "longitude"), 116.39, 1e-3);
  EXPECT_EQ(base::json::stringForKey(geo, "address"), "奥林匹克森林公园");
  EXPECT_EQ(base::json::stringForKey(geo, "poiid"), "P1004");
  EXPECT_TRUE(joined("奥森跑团"));

  // At the limit the service refuses too, and the alert tells why.
  groups_->addGroupInfo(ownedPublic("880011"));
  auto again = std::make_shared<SetGroupCoverVc>();
  again->setGroupName("第三个");
  again->setGroupType(2);
  nav_->pushViewController(again, false);
  driver_.settle();
  host_->store().createGroup(kUid, {{"name", "另一个"}, {"cat1", 2}, {"cat2", 0}});
  again->finishAction(nullptr);
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("确定"); }));
  EXPECT_EQ(nav_->topViewController(), again) << "the user stays on the step";
}

}  // namespace set_group_name_vc_e2e_test
}  // namespace parlix
