// Creating a group on a signed-in client against the local service, as a
// person does it: kind, name and the new group's page for a private group;
// the checks that keep the user on the name screen; the way on to the
// description and the place for a public one; the cover step with its
// picture and Weibo switch; a group made inside a union.
#include <gtest/gtest.h>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Shell/BindPhoneViewController.h"
#include "groups/create/SetGroupCoverVc.h"
#include "groups/create/SetGroupDescripVc.h"
#include "groups/create/SetGroupNameVc.h"
#include "groups/create/UnionApproveViewController.h"
#include "groups/home/GroupHomePageViewController.h"
#include "groups/test/GroupCreationTest.h"
#include "media/HNAssetPickerController.h"
#include "media/test/PickerTaps.h"
#include "media/KRImagePickerController.h"
#include "media/KRSquareCropViewController.h"
#include "platform/base/Json.h"
#include "platform/base/Url.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "service/ApiServer.h"
#include "platform/av/CaptureDevice.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace set_group_name_vc_e2e_test {

using nlohmann::json;

// Walks the creation wizard by taps and typing against a local service and compares three views of
// the outcome: the navigation stack, the groups the service stored, and the groups the client
// counts as joined. The fixture signs one account in first; a test then enters at the kind screen,
// the name screen or the cover step, whichever it is about. Replies arrive on the main queue, so a
// result is awaited with waitTicking before it is asserted. Client state (groups_, userInfo) and
// service state (host_->store()) are separate, and a test that needs both to agree has to set
// both.
constexpr const char* kAccount = "13800000071";
constexpr const char* kUid = "20071";

// Helpers that use ASSERT macros return void, as GoogleTest requires, and a fatal failure ends
// just the helper. Callers therefore wrap them in ASSERT_NO_FATAL_FAILURE, or the test would run
// on from a half-finished step.
class GroupCreationEndToEndTest : public test::GroupCreationTest {
 protected:
  void SetUp() override {
    // The photo library is one shared instance for the process. It is dropped before the base
    // setup and again after teardown, because the tests pick the picture at index 0 and that has
    // to be the one they saved themselves.
    sys::PhotoLibrary::purgeSharedInstance();
    GroupCreationTest::SetUp();
    // A fatal failure while the service starts has to end the setup here; otherwise the sign-in
    // below would run against a service that is not up.
    ASSERT_NO_FATAL_FAILURE(startWithAccounts("groupcreate", {{kAccount, "pass-a", kUid, "阿明"}}));
    showSignedInOnTabs(kAccount, "pass-a", kUid);
  }
  void TearDown() override {
    GroupCreationTest::TearDown();
    sys::PhotoLibrary::purgeSharedInstance();
    // Camera availability and permission are process-wide too. GoogleTest runs TearDown even after
    // a failed ASSERT in the body, so a test that stops while the camera is denied does not pass
    // that state on.
    av::CaptureDevice::resetForTesting();
  }

  // The cover step as the place step hands over to it: pushed, its sheet open.
  std::shared_ptr<SetGroupCoverVc> pushCoverStep(const std::string& name, int highGroupType = 0,
                                                 std::optional<std::string> unionId = std::nullopt) {
    // These are the values the earlier steps would have gathered, so a test can begin at the cover
    // without walking through name, description and place. Group type 2 is
    // SetGroupNameVc::kPublic, and a unionId of nullopt means the group is made outside a union.
    auto cover = std::make_shared<SetGroupCoverVc>();
    cover->setLocation(40.017, 116.39);
    cover->setGroupAddress("奥林匹克森林公园");
    cover->setAddressPoiid("P1004");
    cover->setGroupName(name);
    cover->setDescripName("周末一起出发");
    cover->setGroupType(2);
    cover->setHighGroupType(highGroupType);
    cover->setUnionId(std::move(unionId));
    cover->setHidesBottomBarWhenPushed(true);
    nav_->pushViewController(cover, false);
    // The step does not open its sheet by being pushed; this call does it. The caller gets the
    // screen with the sheet still up and has to choose an entry or cancel before tapping anything
    // on the step itself.
    cover->updataGroupCover();
    driver_.settle();
    return cover;
  }
  // The album choice of the open cover sheet, its first picture tapped and
  // the square chosen as the crop step opens.
  void chooseLibraryCover(std::string_view albumButton = SetGroupCoverVc::kFromAlbum) {
    // The label is a parameter because the group page's sheet has its own album entry. With the
    // default the helper works on the cover step; the union test passes the page's label instead.
    ASSERT_TRUE(driver_.tapActionSheetButton(albumButton));
    driver_.settle();
    auto picker = std::dynamic_pointer_cast<HNAssetPickerController>(nav_->presentedViewController());
    ASSERT_TRUE(picker) << "the album picker is presented on the root stack";
    ASSERT_NO_FATAL_FAILURE(test::tapPictureToPick(driver_, picker, 0));
    // The crop screen is presented by the picker and not by the root stack, so it has to be looked
    // for on the picker. nav_ goes on presenting the picker during this time.
    ASSERT_TRUE(waitTicking([&] { return picker->presentedViewController() != nullptr; }));
    driver_.settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<KRSquareCropViewController>(picker->presentedViewController()))
        << "the crop step comes over the picker";
    ASSERT_TRUE(driver_.tap(KRSquareCropViewController::kChooseTitle));
    // Choosing the square closes the picker along with the crop step. Waiting for the root stack
    // to present nothing lets callers look at the chosen cover straight afterwards.
    ASSERT_TRUE(waitTicking([&] { return !nav_->presentedViewController(); }));
    driver_.settle();
  }
  // Builds a client-side group that counts towards the owned limit: cat1 2 is public and cat2 0 is
  // not a union. It reaches the limit check once a test adds it to groups_; the service's store
  // knows nothing of it.
  std::shared_ptr<KRGroupInfo> ownedPublic(const std::string& gid) {
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupInfoByDic({{"gid", gid}, {"name", "已有" + gid}, {"cat1", 2}, {"cat2", 0}, {"role", 4}});
    return group;
  }
};

// Follows the short path: a private group is created straight from the name screen, with no
// description, place or cover step in between. The cover is asked for afterwards, by the new
// group's own page.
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
  // Both steps are the same class, so the cast alone would also succeed on the kind screen.
  // Comparing the pointers is what shows that a second screen was pushed.
  ASSERT_TRUE(nameScreen && nameScreen != kindScreen);
  EXPECT_TRUE(driver_.isShowing("填写群名称"));
  EXPECT_TRUE(driver_.isShowing("完成"));
  // The count starts at the ten-character maximum. The four characters of 周末徒步 then leave 10 - 4 =
  // 6.
  EXPECT_EQ(nameScreen->remainNumLabel->text(), "10");

  ASSERT_TRUE(driver_.typeText("周末徒步"));
  driver_.settle();
  EXPECT_EQ(nameScreen->remainNumLabel->text(), "6");
  EXPECT_TRUE(nameScreen->nameTipLabel->isHidden());
  uitest::keepScreenshot(driver_, "group-create-name");

  // The service holds the creation until the running text has been seen.
  host_->api().stall("POST", "/group/create");
  ASSERT_TRUE(driver_.pressReturn()) << "return acts as next";
  EXPECT_EQ(nameScreen->inputTextView->text(), "周末徒步") << "no line break inserted";
  EXPECT_TRUE(driver_.isShowing("正在创建群组..."));
  ASSERT_TRUE(nameScreen->hud);
  host_->api().release();
  // The same HUD object changes from the running text to the check mark, which shows as its
  // CustomView mode. The stack must not change yet, since the screen is replaced after
  // kCreatedSeconds.
  ASSERT_TRUE(waitTicking([&] { return nameScreen->hud->mode() == ui::ProgressHUDMode::CustomView; }));
  EXPECT_EQ(nameScreen->hud->labelText(), SetGroupNameVc::kCreated);
  EXPECT_EQ(nav_->topViewController(), nameScreen) << "the check mark shows for a second first";
  uitest::keepScreenshot(driver_, "group-create-created");
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController()->className() == "GroupHomePageViewController"; }));
  driver_.settle();
  // Comparing the whole stack, and not just its top, proves that the kind screen and the name
  // screen are both gone.
  EXPECT_EQ(stackNames(), (std::vector<std::string>{"KRTabBarViewController", "GroupHomePageViewController"}));
  EXPECT_TRUE(driver_.isShowing(GroupHomePageViewController::kCoverSheetTitle)) << "the cover sheet is open";
  uitest::keepScreenshot(driver_, "group-create-home-cover");

  auto stored = storedGroupsNamed("周末徒步");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(base::json::intForKey(stored[0].info, "cat1"), 1);
  // A private group skips the steps that gather these values, so the keys must be missing from the
  // stored record altogether; an empty string under one of them would fail here.
  for (const char* absent : {"intra", "geo", "address", "poiid"}) EXPECT_FALSE(stored[0].info.contains(absent)) << absent;
  EXPECT_TRUE(joined("周末徒步"));

  // The sheet lies over the page, so it is closed before the page's own back button is tapped.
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
  // Confirming the alert changes the field and goes no further, which gives the user a chance to
  // see the shortened name before it is used.
  EXPECT_TRUE(storedGroupsNamed("一二三四五六七八九十").empty()) << "nothing created before next is tapped again";

  // At the maximum further typing is refused; below it a long paste is cut at once.
  ASSERT_TRUE(driver_.typeText("多"));
  EXPECT_EQ(screen->inputTextView->text(), "一二三四五六七八九十");
  screen->inputTextView->setText("一二");
  // The field holds 2 characters and the paste brings 12, which makes 14. The first ten stay, so
  // the paste is shortened to fit and not refused as a whole.
  ASSERT_TRUE(driver_.typeText("三四五六七八九十十一十二"));
  driver_.settle();
  EXPECT_EQ(screen->inputTextView->text(), "一二三四五六七八九十");
  // Nothing is cut or counted while composing.
  screen->inputTextView->setText("一二");
  ASSERT_TRUE(driver_.setMarkedText("sanshisi"));
  driver_.settle();
  EXPECT_NE(screen->inputTextView->text().find("sanshisi"), std::string::npos);
  // The 0 is left from the full ten-character name of the step before. Neither the setText above
  // nor the composed letters refresh the label; a refresh at 一二 would have shown 8.
  EXPECT_EQ(screen->remainNumLabel->text(), "0") << "the count is not updated while composing";
}

// Covers two duties of the create request: creating_ keeps a second one from starting, and the
// work on the reply must not depend on the screen being alive.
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
  // Waiting for the join first matters, because by then the service has handled the request. A
  // count of one then shows that the second nextAction did not lead to another group.
  EXPECT_EQ(storedGroupsNamed("夜跑小队").size(), 1u) << "a second tap sends nothing";
  EXPECT_EQ(nav_->topViewController(), tabs_) << "nothing is shown for a screen that has gone";
}

TEST_F(GroupCreationEndToEndTest, APublicGroupNeedsABoundPhoneAndStopsAtTheOwnedLimit) {
  auto me = engine_->userInfo();
  ASSERT_TRUE(me);
  // Public is preselected on the kind screen, so next goes directly to the phone check. With no
  // phone bound, the user is led to the binding screen and not to the name.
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
  tickFor(1);
  groups_->addGroupInfo(ownedPublic("880001"));
  // With cat2 set to 1 this group is a union. The client now owns two public entries but counts
  // one, so a limit of two still lets the name go on to the description.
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
  // The pop brings back the same name screen with its text, so tapping next again repeats the
  // checks with the same name and a different number of owned groups.
  nav_->popViewController(false);
  driver_.settle();

  // Now 880001 and 880003 count and the union still does not, which makes two. Reaching the
  // maximum is enough to be stopped; it need not be exceeded.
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
  tickFor(1);
  // The configured bounds are twice what the user is told: min 4 and max 20 appear as 2 and 10 in
  // the texts below. A change to these numbers has to keep that factor in the expected strings.
  engine_->setGlobalDefaultConfig(
      {{"limits", {{"group_name", {{"min", 4}, {"max", 20}}}, {"group_create", {{"max", 2}}}}}});
  groups_->addGroupInfo(ownedPublic("880021"));
  groups_->addGroupInfo(ownedPublic("880022"));
  auto nameScreen = openNameScreen(SetGroupNameVc::kPublic);
  ASSERT_TRUE(nameScreen);

  // Each name fails the first check in the screen's order, even though every one is also at the limit.
  struct Case {
    // The names are chosen so that each one passes the checks before its own: blanks fail as
    // empty, one letter is too short, twelve characters are too long, and the four of 城市骑行 pass
    // them all and meet the limit. A reordered check would show a different text.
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
    // Setting the text directly keeps the twelve-character name whole; typed in, it would already
    // be cut to ten and would never reach the length alert.
    nameScreen->inputTextView->setText(c.name);
    ASSERT_TRUE(driver_.tap(std::string(SetGroupNameVc::kNextTitle))) << c.name;
    driver_.settle();
    EXPECT_TRUE(driver_.isShowing(c.shown)) << c.name;
    if (c.alert) {
      ASSERT_TRUE(driver_.tapAlertButton("确定")) << c.name;
    } else {
      // The tip has no button and goes after kTipSeconds. The loop waits for that so the next name
      // starts with no old text on the screen.
      EXPECT_TRUE(waitTicking([&] { return !driver_.isShowing(c.shown); })) << c.name;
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
  // The two blanks at each end and the inner line break are there to tell trimming at the ends
  // apart from removing white space everywhere.
  ASSERT_TRUE(driver_.typeText("  每周六早上\n奥森集合  "));
  ASSERT_TRUE(driver_.pressReturn());
  driver_.settle();
  EXPECT_NE(descrip->inputTextView->text().find('\n'), std::string::npos) << "return inserts a line break";
  EXPECT_EQ(nav_->topViewController(), descrip) << "return does not go on";
  uitest::keepScreenshot(driver_, "group-create-description");

  ASSERT_TRUE(driver_.tap(descrip->nextButton));
  driver_.settle();
  // The place step is a KRPlaceholderScreen here, so the hand-over is checked through the
  // arguments it was made with.
  auto place = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(place);
  const auto* args = place->args(KRScreenFactories::kLocationSelect);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->sourceCome, 2);
  EXPECT_EQ(args->groupName, "城市骑行");
  // The outer blanks and the break added by return at the end are gone, while the break between
  // the two lines is kept.
  EXPECT_EQ(args->descripName, "每周六早上\n奥森集合");
  EXPECT_EQ(args->groupType, 2);
  EXPECT_EQ(args->highGroupType, 0);
  EXPECT_EQ(args->unionId, std::nullopt);

  // Going back finds the text intact.
  nav_->popViewController(false);
  driver_.settle();
  // The match starts at byte 2, behind the two leading blanks. Trimming therefore works on the
  // copy that is handed on and leaves the user's own text as typed.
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
  ASSERT_TRUE(driver_.tapActionSheetButton("取消")) << "the cover sheet opens with the step";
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
  // Coordinates travel as numbers in a request and a stored record, so a small tolerance is
  // allowed instead of exact equality.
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
  // This group is written straight into the service's store, and the client is not told. Together
  // with 奥森跑团 the service now counts two, so the refusal comes from its own count and not from the
  // groups_ entry added above.
  host_->store().createGroup(kUid, {{"name", "另一个"}, {"cat1", 2}, {"cat2", 0}});
  again->finishAction(nullptr);
  // The wait looks for the alert's button, as the wording of the message comes with the service's
  // reply.
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("确定"); }));
  EXPECT_EQ(nav_->topViewController(), again) << "the user stays on the step";
}

TEST_F(GroupCreationEndToEndTest, AChosenCoverGoesUpOnceTheGroupIsMadeAndTheWeiboSwitchNeedsABoundWeibo) {
  // The picture is deliberately not square. A cover of equal width and height can then only come
  // from the crop step.
  ASSERT_TRUE(sys::PhotoLibrary::shared().saveImageData(
      ui::Image::withColor(ui::Color::hex(0x3366cc), {320, 200})->jpegData(0.9)));
  // The current configuration is read and one switch added to it, so that the other settings, such
  // as the limits, stay as they were.
  json config = engine_->globalDefaultConfig();
  config["switchs"][std::string(SetGroupCoverVc::kShareSwitch)] = true;
  engine_->setGlobalDefaultConfig(config);
  auto me = engine_->userInfo();
  ASSERT_TRUE(me);
  // The binding is removed before the step is pushed, since the step decides the first state of
  // its switch from the configuration and the user together.
  me->wbUid = std::nullopt;

  auto cover = pushCoverStep("湖边读书会");
  EXPECT_TRUE(driver_.isShowing(SetGroupCoverVc::kSheetTitle));
  uitest::keepScreenshot(driver_, "group-create-cover-sheet");
  ASSERT_TRUE(driver_.tapActionSheetButton("取消"));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing(SetGroupCoverVc::kTitle));
  EXPECT_FALSE(cover->imageData);
  EXPECT_FALSE(cover->coverTipView->isHidden());
  EXPECT_TRUE(cover->resetGroupCoverButton->isHidden());
  EXPECT_FALSE(cover->wbShareImageView->isHighlighted()) << "the configuration says share, but there is no Weibo";
  uitest::keepScreenshot(driver_, "group-create-cover");

  // Without Weibo the switch stays off and the binding screen opens.
  ASSERT_TRUE(driver_.tap(cover->wbShareButton));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController()->className(), "BindingWbViewController");
  nav_->popViewController(false);
  driver_.settle();
  EXPECT_FALSE(cover->wbShareImageView->isHighlighted());
  // With Weibo it toggles; left on, the new group is announced there.
  me->wbUid = "5500071";
  // The client's user and the service's record both get the binding: the switch goes by the first,
  // and the announcement is later looked up in the second.
  ASSERT_TRUE(host_->store().updateUser(kUid, {{"wb_uid", "5500071"}}));
  // An odd number of taps leaves the switch on. The single post expected at the end of the test
  // depends on that.
  for (bool on : {true, false, true}) {
    ASSERT_TRUE(driver_.tap(cover->wbShareButton));
    EXPECT_EQ(cover->wbShareImageView->isHighlighted(), on);
  }

  // The camera choice checks the camera first.
  struct CameraCase {
    // Each row breaks one condition and keeps the other good: no camera with permission given,
    // then a camera with permission denied. The two have different alerts, so a mixed-up check
    // shows the wrong text.
    bool available;
    av::CaptureAuthorizationStatus status;
    std::string alert;
  } cameras[] = {{false, av::CaptureAuthorizationStatus::Authorized, utils::KRUIUtils::documentOfCameraDenied()},
                 {true, av::CaptureAuthorizationStatus::Denied, utils::KRUIUtils::documentOfAVCaptureDenied()}};
  for (const auto& c : cameras) {
    SCOPED_TRACE(c.alert);
    av::CaptureDevice::setCameraAvailable(c.available);
    av::CaptureDevice::setAuthorizationStatus(c.status);
    ASSERT_TRUE(driver_.tap(cover->updataButton));
    ASSERT_TRUE(driver_.tapActionSheetButton(SetGroupCoverVc::kTakePhoto));
    EXPECT_TRUE(driver_.isShowing(c.alert));
    EXPECT_FALSE(nav_->presentedViewController()) << "no picker opens";
    ASSERT_TRUE(driver_.tapAlertButton("确定"));
  }
  // The last row left the permission denied. It has to be reset before the case in which the
  // camera opens.
  av::CaptureDevice::resetForTesting();
  ASSERT_TRUE(driver_.tap(cover->updataButton));
  ASSERT_TRUE(driver_.tapActionSheetButton(SetGroupCoverVc::kTakePhoto));
  driver_.settle();
  auto camera = std::dynamic_pointer_cast<KRImagePickerController>(nav_->presentedViewController());
  ASSERT_TRUE(camera) << "a usable camera opens the camera picker";
  ASSERT_TRUE(driver_.tap(KRImagePickerController::kCancelTitle));
  ASSERT_TRUE(waitTicking([&] { return !nav_->presentedViewController(); }));
  EXPECT_FALSE(cover->imageData) << "cancelling keeps the step as it was";

  ASSERT_TRUE(driver_.tap(cover->updataButton));
  ASSERT_NO_FATAL_FAILURE(chooseLibraryCover());
  ASSERT_TRUE(cover->imageData);
  auto kept = ui::Image::fromData(*cover->imageData);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->pixelWidth(), kept->pixelHeight()) << "the cover is the square the user cut from the 320 x 200 picture";
  EXPECT_TRUE(cover->coverTipView->isHidden());
  EXPECT_FALSE(cover->resetGroupCoverButton->isHidden());
  uitest::keepScreenshot(driver_, "group-create-cover-chosen");
  // Another look at the sheet, then cancelled: the chosen cover stays.
  ASSERT_TRUE(driver_.tap(cover->resetGroupCoverButton));
  ASSERT_TRUE(driver_.tapActionSheetButton("取消"));
  // The sheet is opened for a new choice, but cancelling it must not clear the picture already
  // held.
  ASSERT_TRUE(cover->imageData);

  ASSERT_TRUE(driver_.tap("完成"));
  ASSERT_TRUE(reachedTop("GroupHomePageViewController"));
  driver_.settle();
  EXPECT_EQ(stackNames(), (std::vector<std::string>{"KRTabBarViewController", "GroupHomePageViewController"}));
  auto stored = storedGroupsNamed("湖边读书会");
  ASSERT_EQ(stored.size(), 1u);
  const std::string avatar = base::json::stringForKey(stored[0].info, "avatar");
  ASSERT_FALSE(avatar.empty()) << "the cover went up with the group";
  auto bytes = host_->store().fileBytes(avatar);
  ASSERT_TRUE(bytes && bytes->size() > 2);
  // FF D8 are the first two bytes of a JPEG file, so they tell the format without decoding the
  // picture.
  EXPECT_EQ((*bytes)[0], 0xFF) << "sent as JPEG";
  EXPECT_EQ((*bytes)[1], 0xD8);
  EXPECT_TRUE(joined("湖边读书会"));
  const json posts = host_->store().user(kUid).value_or(json::object()).value("wb_posts", json::array());
  // Exactly one post is expected although the switch was turned on twice: the announcement belongs
  // to the finished group and not to the tap.
  ASSERT_EQ(posts.size(), 1u) << posts.dump();
  EXPECT_EQ(base::json::stringForKey(posts[0], "group"), stored[0].gid);
}

TEST_F(GroupCreationEndToEndTest, AFailedCoverUploadKeepsTheGroupAndFinishingAgainUploadsWithoutMakingAnother) {
  auto cover = pushCoverStep("山野摄影");
  ASSERT_TRUE(driver_.tapActionSheetButton("取消"));
  // A cover the service cannot read.
  cover->imageData = base::Data{'n', 'o', 't'};
  ASSERT_TRUE(driver_.tap("完成"));
  // createdGroup() being set while the HUD is no longer showing marks the point between the two
  // requests' outcomes: the group is made and the upload has ended.
  ASSERT_TRUE(waitTicking([&] { return cover->createdGroup() && cover->hud && !cover->hud->isShowing(); }));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), cover) << "the user stays on the step";
  auto stored = storedGroupsNamed("山野摄影");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_FALSE(stored[0].info.contains("avatar"));
  EXPECT_TRUE(joined("山野摄影")) << "the made group is the user's";
  // The error tip goes by itself.
  ASSERT_TRUE(waitTicking([&] { return !ui::ProgressHUD::HUDForView(cover->view()); }));

  // Calling the picker's delegate method replaces the unreadable cover without going through the
  // album. The group already made is kept by the step, so finishing again has just the upload left
  // to do.
  cover->imagePickerControllerDidFinishPickingImage(ui::Image::withColor(ui::Color::hex(0x33aa55), {300, 180}), false);
  ASSERT_TRUE(driver_.tap("完成"));
  ASSERT_TRUE(reachedTop("GroupHomePageViewController"));
  stored = storedGroupsNamed("山野摄影");
  ASSERT_EQ(stored.size(), 1u) << "finishing again does not make a second group";
  EXPECT_FALSE(base::json::stringForKey(stored[0].info, "avatar").empty());
}

TEST_F(GroupCreationEndToEndTest, AGroupMadeInsideAUnionLandsOnTheCreationDonePageAndThenOnItsOwnPage) {
  const std::string unionGid = host_->store().createGroup(kUid, {{"name", "城市骑行联盟"}, {"cat1", 2}, {"cat2", 1}});
  KRScreenFactories::GroupArgs args;
  args.groupInfo = std::make_shared<KRGroupInfo>();
  args.groupInfo->setGroupId(unionGid);
  // The union's page is put on the stack first. Finishing must remove the wizard's screens and
  // stop there, so that going back from the new group leads to the union.
  nav_->pushViewController(KRScreenFactories::make(KRScreenFactories::kUnionGroups, args), false);
  auto cover = pushCoverStep("骑行一队", 1, unionGid);
  ASSERT_TRUE(driver_.tapActionSheetButton("取消"));
  ASSERT_TRUE(driver_.tap("完成"));
  ASSERT_TRUE(reachedTop("UnionApproveViewController"));
  driver_.settle();
  EXPECT_EQ(stackNames(), (std::vector<std::string>{"KRTabBarViewController", "UnionGroupsViewController",
                                                    "UnionApproveViewController"}));
  EXPECT_TRUE(driver_.isShowing(UnionApproveViewController::kTitle));
  EXPECT_TRUE(driver_.isShowing("骑行一队"));
  uitest::keepScreenshot(driver_, "group-create-union-done");
  auto stored = storedGroupsNamed("骑行一队");
  ASSERT_EQ(stored.size(), 1u);
  // props is stored as a string that itself holds JSON, so it takes a second parse before parentId
  // can be read.
  const json props = base::json::parse(base::json::stringForKey(stored[0].info, "props")).value_or(json());
  EXPECT_EQ(base::json::stringForKey(props, "parentId"), unionGid);

  ASSERT_TRUE(driver_.tap(UnionApproveViewController::kNextTitle));
  ASSERT_TRUE(reachedTop("GroupHomePageViewController"));
  driver_.settle();
  EXPECT_EQ(stackNames(), (std::vector<std::string>{"KRTabBarViewController", "UnionGroupsViewController",
                                                    "GroupHomePageViewController"}))
      << "no creation screen is left to go back to";
  EXPECT_TRUE(driver_.isShowing(GroupHomePageViewController::kCoverSheetTitle));

  // The page's sheet puts the camera first, then the album; the album's
  // picture goes up as the new group's cover.
  ASSERT_TRUE(sys::PhotoLibrary::shared().saveImageData(
      ui::Image::withColor(ui::Color::hex(0xcc6633), {320, 200})->jpegData(0.9)));
  auto page = nav_->topViewController();
  ASSERT_TRUE(driver_.tapActionSheetButton(GroupHomePageViewController::kTakePhoto));
  driver_.settle();
  ASSERT_TRUE(std::dynamic_pointer_cast<KRImagePickerController>(nav_->presentedViewController()));
  ASSERT_TRUE(driver_.tap(KRImagePickerController::kCancelTitle));
  ASSERT_TRUE(waitTicking([&] { return !nav_->presentedViewController(); }));
  // Choosing the camera closed the sheet, and cancelling the camera does not bring it back. It is
  // opened again here for the album choice.
  std::dynamic_pointer_cast<GroupHomePageViewController>(page)->addGroupCover();
  driver_.settle();
  ASSERT_NO_FATAL_FAILURE(chooseLibraryCover(GroupHomePageViewController::kFromAlbum));
  // The page uploads after the picker has closed, so the service's record is polled. The size is
  // checked before groups[0] is read, which keeps the lambda valid when nothing is found.
  ASSERT_TRUE(waitTicking([&] {
    auto groups = storedGroupsNamed("骑行一队");
    return groups.size() == 1 && !base::json::stringForKey(groups[0].info, "avatar").empty();
  }));
  auto bytes = host_->store().fileBytes(base::json::stringForKey(storedGroupsNamed("骑行一队")[0].info, "avatar"));
  ASSERT_TRUE(bytes);
  auto uploaded = ui::Image::fromData(*bytes);
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(uploaded->pixelWidth(), uploaded->pixelHeight()) << "the page's cover is cut square too";
}

// The in-app browser's address, fetched from the local service as the
// service's web host.
httplib::Result fetchWebPage(const std::shared_ptr<ui::ViewController>& screen) {
  auto web = std::dynamic_pointer_cast<KRPlaceholderScreen>(screen);
  const auto* args = web ? web->args(KRScreenFactories::kCommonWeb) : nullptr;
  if (!args || !args->address) {
    ADD_FAILURE() << "no in-app browser on top";
  }
  const base::Url url = base::Url::parse(args && args->address ? *args->address : "").value_or(base::Url{});
  // The connection goes to the loopback host whatever host the address names; just the port, path
  // and query are taken from it.
  httplib::Client client("127.0.0.1", url.port.value_or(1));
  client.set_read_timeout(5, 0);
  // The query is kept without its question mark, so the mark is put back, and left out when there
  // is no query.
  return client.Get(url.path + (url.query.empty() ? "" : "?" + url.query));
}

TEST_F(GroupCreationEndToEndTest, TheAboutAndLevelPagesOpenInTheBrowserFromTheServicesWebHost) {
  // The service's port is known only at run time, so the web host is overridden before the screens
  // build their addresses from the settings.
  DeploymentSettings::overrideForTests({{"web", {{"host", "127.0.0.1:" + std::to_string(host_->apiPort())}}}});
  ASSERT_TRUE(openKindScreen());
  ASSERT_TRUE(driver_.tap("了解群组"));
  driver_.settle();
  auto about = fetchWebPage(nav_->topViewController());
  ASSERT_TRUE(about);
  EXPECT_EQ(about->status, 200);
  EXPECT_NE(about->body.find("<title>了解群组</title>"), std::string::npos) << about->body;
  nav_->popToRootViewController(false);

  // The group must exist in the service's store, because the level page is rendered there.
  // maxMembers is given to this record and left out of the client's object below, so the 200 on
  // the page can only come from the service.
  const std::string gid = host_->store().createGroup(kUid, {{"name", "晨练"}, {"cat1", 2}, {"maxMembers", 200}});
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic({{"gid", gid}, {"name", "晨练"}, {"cat1", 2}, {"role", 4}});
  auto page = std::dynamic_pointer_cast<GroupHomePageViewController>(GroupHomePageViewController::make());
  ASSERT_TRUE(page);
  page->setGroupInfo(group);
  nav_->pushViewController(page, false);
  driver_.settle();
  page->showGroupLevel();
  driver_.settle();
  auto level = fetchWebPage(nav_->topViewController());
  ASSERT_TRUE(level);
  EXPECT_EQ(level->status, 200);
  EXPECT_NE(level->body.find("晨练"), std::string::npos) << level->body;
  // The angle brackets tie the match to the whole text of an element. A page showing 1200人 would
  // not pass.
  EXPECT_NE(level->body.find(">200人<"), std::string::npos);
}

}  // namespace set_group_name_vc_e2e_test
}  // namespace parlix
