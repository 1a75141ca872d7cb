// The me tab against the local service: the header follows the signed-in
// record without leaving the tab, each row opens its screen with the user's
// record and records its event (none for currency and gifts), the settings
// row opens the settings, and the avatar guide shows once for a user without
// an avatar.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/KRUserGuideConfig.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "profile/KREditProfileVc.h"
#include "profile/MineItemCell.h"
#include "profile/MineNewStyleCell.h"
#include "profile/MineTabViewController.h"
#include "profile/test/ProfileScreensTest.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace mine_tab_view_controller_test {

using nlohmann::json;
using F = KRScreenFactories;

// Runs the tab inside a real navigation stack and collects the keys of recorded analytics events
// in events_, so a test can compare both the screen reached and the events sent.
class MineTabTest : public test::ProfileScreensTest {
 protected:
  // The base fixture is set up first. The hook appends each event key in the order recorded,
  // including those sent while a tab loads.
  void SetUp() override {
    ProfileScreensTest::SetUp();
    AnalysisManager::shareInstance().setEventHookForTesting(
        [this](const AnalysisManager::Event& e) { events_.push_back(e.key); });
  }
  // The hook captures this fixture, so it is cleared before anything is torn down; an event sent
  // later would otherwise write to a destroyed vector. The tab is released before the base fixture
  // ends.
  void TearDown() override {
    AnalysisManager::shareInstance().setEventHookForTesting(nullptr);
    tab_.reset();
    ProfileScreensTest::TearDown();
  }
  // The tab as the application shows it: the root of its own stack.
  void openTab() {
    // Each call makes a fresh tab and stack, so viewDidLoad and its guide check run again. User
    // and guide state must therefore be prepared before calling this.
    tab_ = std::make_shared<MineTabViewController>();
    nav_ = KRNavigationController::make(tab_);
    window_->setRootViewController(nav_);
    driver_.settle();
  }
  // Marks the guide as seen; otherwise it would cover the window for a user without an avatar and
  // take the taps meant for rows.
  void skipGuide() { KRUserGuideConfig::setNewGuideShowYES(MineTabViewController::kGuideKey); }
  // Looks the cell up on each call, since a reload may put another cell in its place. Null if the
  // row has no cell of this type.
  std::shared_ptr<MineNewStyleCell> header() {
    return std::dynamic_pointer_cast<MineNewStyleCell>(tab_->tableview->cellForRowAtIndexPath({0, 0}));
  }
  // Overlays the given fields on a copy of the current record and installs it as a new object.
  // Fields not named, such as the uid, carry over, and the old object is left unchanged.
  void setMe(const json& fields) {
    auto me = std::make_shared<KRUserInfo>();
    json record = engine_->userInfo()->userInfoByJsonDic;
    for (const auto& [k, v] : fields.items()) record[k] = v;
    me->setUserInfoByJsonDic(record);
    engine_->setUserInfo(me);
  }

  std::shared_ptr<MineTabViewController> tab_;
  std::vector<std::string> events_;
};

// Covers the first drawing and then the redraw after a record change.
TEST_F(MineTabTest, TheHeaderShowsTheSignedInUserAndFollowsHisRecord) {
  skipGuide();
  setMe({{"nickname", "阿明"}});
  openTab();
  EXPECT_TRUE(driver_.isShowing(MineTabViewController::kTitle));
  ASSERT_TRUE(header());
  EXPECT_EQ(header()->namelabel->text(), "阿明");
  EXPECT_EQ(header()->uidlabel->text(), std::string("Fenro号: ") + kMeUid);
  for (const char* title : {"我的相册", "我的群动态", "我的活动", "我的Fenro币", "我的礼物", "设置"})
    EXPECT_TRUE(driver_.isShowing(title)) << title;
  EXPECT_NE(std::find(events_.begin(), events_.end(), "my"), events_.end());
  uitest::keepScreenshot(driver_, "profile-me-tab");

  // No second openTab here: the same tab has to pick up the new name through the notification.
  setMe({{"nickname", "明明"}});
  driver_.settle();
  EXPECT_EQ(header()->namelabel->text(), "明明") << "redrawn on the record's change, without leaving";
}

TEST_F(MineTabTest, EachRowOpensItsScreenWithTheUsersRecordAndRecordsItsEvent) {
  skipGuide();
  openTab();
  // Each case gives the row to tap, the class name expected on top of the stack, the event key and
  // a check of the arguments passed. For the settings row the expected class name comes from
  // kGuideKey, whose text is "KRSettingViewController".
  const struct {
    const char* title;  // nullptr: the header
    std::string_view kind;
    const char* event;  // "" none
    std::function<void(const ui::ViewControllerPtr&)> check;
  } cases[] = {
      {nullptr, F::kEditProfile.name, "my_profile",
       [](const ui::ViewControllerPtr& s) {
         auto editor = std::dynamic_pointer_cast<KREditProfileVc>(s);
         ASSERT_TRUE(editor) << "the editor, not the profile page";
         EXPECT_FALSE(editor->editForWeiboRegist || editor->editFromNearBy);
       }},
      {"我的相册", F::kPersonDynamic.name, "my_photo",
       [this](const ui::ViewControllerPtr& s) {
         auto* args = std::dynamic_pointer_cast<KRPlaceholderScreen>(s)->args(F::kPersonDynamic);
         ASSERT_TRUE(args);
         // Compares pointers, so the screen must receive the engine's own user object and not an
         // equal copy.
         EXPECT_EQ(args->userInfo, engine_->userInfo());
       }},
      {"我的群动态", F::kMineTimeLine.name, "my_groupfeed",
       [this](const ui::ViewControllerPtr& s) {
         auto* args = std::dynamic_pointer_cast<KRPlaceholderScreen>(s)->args(F::kMineTimeLine);
         ASSERT_TRUE(args);
         // The two rows that open the timeline differ only in their arguments: here acType is 0
         // and bChoose is false, while the activities case below expects bChoose to be true.
         EXPECT_EQ(args->acType, 0);
         EXPECT_FALSE(args->bChoose);
         EXPECT_EQ(args->userInfo, engine_->userInfo());
       }},
      {"我的活动", F::kMineTimeLine.name, "my_activity",
       [](const ui::ViewControllerPtr& s) {
         auto* args = std::dynamic_pointer_cast<KRPlaceholderScreen>(s)->args(F::kMineTimeLine);
         ASSERT_TRUE(args);
         EXPECT_TRUE(args->bChoose);
         EXPECT_FALSE(args->acType);
       }},
      {"我的Fenro币", F::kMyCurrency.name, "",
       [this](const ui::ViewControllerPtr& s) {
         auto* args = std::dynamic_pointer_cast<KRPlaceholderScreen>(s)->args(F::kMyCurrency);
         ASSERT_TRUE(args);
         EXPECT_EQ(args->userInfo, engine_->userInfo());
       }},
      {"我的礼物", F::kMyGift.name, "",
       [this](const ui::ViewControllerPtr& s) {
         auto* args = std::dynamic_pointer_cast<KRPlaceholderScreen>(s)->args(F::kMyGift);
         ASSERT_TRUE(args);
         EXPECT_EQ(args->userInfo, engine_->userInfo());
       }},
      {"设置", MineTabViewController::kGuideKey, "my_setting",
       [this](const ui::ViewControllerPtr&) { EXPECT_TRUE(driver_.isShowing(MineTabViewController::kSettingsTitle)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title ? c.title : "header");
    // Drops what loading the tab and the previous case recorded, so the comparison below sees this
    // tap's events alone.
    events_.clear();
    ASSERT_TRUE(c.title ? driver_.tap(c.title) : driver_.tap(header()->namelabel));
    driver_.settle();
    auto top = nav_->topViewController();
    // Stops the case when nothing was pushed, before the check looks for arguments on the tab
    // itself.
    ASSERT_NE(top, tab_);
    EXPECT_EQ(top->className(), c.kind);
    c.check(top);
    // Compares the whole list, so a duplicate or extra event fails too; an empty key expects no
    // event at all.
    EXPECT_EQ(events_, *c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{});
    EXPECT_FALSE(tab_->tableview->indexPathForSelectedRow()) << "deselected";
    // Back to the tab without animation, so the next case's row can be tapped.
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

// Goes through both ways of closing the guide, then the case where an avatar keeps it away.
TEST_F(MineTabTest, AUserWithoutAvatarSeesTheGuideOnceAndItsButtonLeadsToHisPage) {
  const struct {
    const char* what;
    bool button;
  } cases[] = {{"background tapped", false}, {"button tapped", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the stored flag the previous case left behind, so the guide is due again.
    base::UserDefaults::standard().removeObjectForKey(std::string(MineTabViewController::kGuideKey));
    openTab();
    ASSERT_TRUE(tab_->guideView && tab_->guideView->window()) << "over the whole window";
    EXPECT_TRUE(driver_.isShowing(MineTabViewController::kGuideButtonTitle));
    if (!c.button) uitest::keepScreenshot(driver_, "profile-me-tab-guide");
    ASSERT_TRUE(c.button ? driver_.tap(MineTabViewController::kGuideButtonTitle) : driver_.tap(tab_->guidebgImageView));
    // The guide leaves the window in the fade's completion, so the test clock moves on by the full
    // 0.3 seconds before checking.
    env_.advance(MineTabViewController::kGuideFadeSeconds);
    driver_.settle();
    EXPECT_FALSE(tab_->guideView->superview());
    // The background tap must leave the tab on top, while the button must have pushed the profile
    // page.
    EXPECT_EQ(nav_->topViewController()->className(), c.button ? F::kProfile.name : "MineTabViewController");
    EXPECT_FALSE(KRUserGuideConfig::newPeopleGuideShowForVcType(MineTabViewController::kGuideKey));
    // A new tab object has no guide of its own yet, so this shows that the stored flag, not the
    // old tab's state, keeps it away.
    openTab();
    EXPECT_FALSE(tab_->guideView && tab_->guideView->window()) << "never again";
  }
  // One with an avatar never sees it.
  base::UserDefaults::standard().removeObjectForKey(std::string(MineTabViewController::kGuideKey));
  // The flag was just cleared, so the avatar is the one thing left that can suppress the guide.
  setMe({{"avatar", "a1"}});
  openTab();
  EXPECT_FALSE(tab_->guideView && tab_->guideView->window());
}

}  // namespace mine_tab_view_controller_test
}  // namespace parlix
