// A new user fills in his profile from the me tab, as on a phone, against the
// local service: an avatar from the library, a nickname, a birthday, a gender
// and a region from the real region chooser, then "保存". The tab's header
// shows the new name as soon as the save is answered, and his friend B, on
// his own client, reads the new values on A's profile page.

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Controllers/KRInputViewController.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/KRUserGuideConfig.h"
#include "media/KRSquareCropViewController.h"
#include "nearby/test/NearbyScreens.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Json.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "profile/ChooseGenderViewController.h"
#include "profile/KREditProfileVc.h"
#include "profile/MineNewStyleCell.h"
#include "profile/MineTabViewController.h"
#include "profile/SelectBirthdayViewController.h"
#include "profile/test/LibraryPicker.h"
#include "profile/test/ProfileScreensTest.h"
#include "service/RegionRoutes.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace profile_editor_e2e_test {

using nlohmann::json;

// Adds a photo library, a region tree and a fixed date to the profile fixture, so that each field
// of the editor can be filled through its real chooser.
class ProfileEditorJourneyTest : public test::ProfileScreensTest {
 protected:
  void SetUp() override {
    // The shared library is purged before and after, so no picture passes from one test to
    // another.
    sys::PhotoLibrary::purgeSharedInstance();
    ProfileScreensTest::SetUp();
    installNearbyScreens();
    // Fixes the age: a birthday in 1992 gives 34 in the editor and again on the friend's page.
    env_.setWallClock(base::Calendar::dateFromComponents({2026, 6, 15, 12}).seconds);
  }
  void TearDown() override {
    tab_.reset();
    ProfileScreensTest::TearDown();
    sys::PhotoLibrary::purgeSharedInstance();
  }
  void seedMore(service::ServiceStore& store) override {
    auto city = [](const char* code, const char* name, const char* fullname) {
      return json{{"code", code}, {"name", name}, {"fullname", fullname}};
    };
    // Three levels, as the journey taps them: 中国, then 北京, then a district. A district has both a
    // short name, which the chooser lists, and a full name, which the editor and the profile page
    // show.
    service::putRegions(store, {{"regions",
                                 {{{"code", "1"},
                                   {"name", "中国"},
                                   {"fullname", "中国"},
                                   {"inline", true},
                                   {"children",
                                    {{{"code", "110000"},
                                      {"name", "北京"},
                                      {"fullname", "北京"},
                                      {"children",
                                       {city("110101", "东城区", "北京 东城区"), city("110105", "朝阳区", "北京 朝阳区")}}}}}}}}});
  }
  bool tapText(std::string_view text) {
    // The result is kept from the tap itself, and the screens settle even after a miss, so callers
    // can assert on the return value.
    const bool tapped = driver_.tap(text);
    driver_.settle();
    return tapped;
  }
  // Waits until a screen of the wanted class is on top. It returns null if that does not happen in
  // time, so callers must check the result before using it.
  template <class Screen>
  std::shared_ptr<Screen> waitTop() {
    std::shared_ptr<Screen> top;
    waitTicking([&] {
      driver_.settle();
      top = std::dynamic_pointer_cast<Screen>(nav_->topViewController());
      return top != nullptr;
    });
    return top;
  }
  // Looked up afresh on each call, so a check after the save reads the cell that the table shows
  // then.
  std::shared_ptr<MineNewStyleCell> header() {
    return std::dynamic_pointer_cast<MineNewStyleCell>(tab_->tableview->cellForRowAtIndexPath({0, 0}));
  }

  // Refers to the first user's tab, so it is released before the second user signs in.
  std::shared_ptr<MineTabViewController> tab_;
};

TEST_F(ProfileEditorJourneyTest, ANewUserFillsInHisProfileAndHisFriendSeesIt) {
  KRUserGuideConfig::setNewGuideShowYES(MineTabViewController::kGuideKey);
  tab_ = std::make_shared<MineTabViewController>();
  nav_ = KRNavigationController::make(tab_);
  window_->setRootViewController(nav_);
  driver_.settle();
  ASSERT_TRUE(header());
  EXPECT_EQ(header()->namelabel->text(), "阿明");

  ASSERT_TRUE(driver_.tap(header()->namelabel));
  // Kept for the whole journey. Each chooser must lead back to this same object, since it holds
  // the edits that are not yet saved.
  auto editor = waitTop<KREditProfileVc>();
  ASSERT_TRUE(editor);

  // The avatar first: it is saved at once.
  const auto picture = test::saveLibraryPicture({200, 150}, ui::Color::rgb255(230, 120, 60));
  ASSERT_TRUE(picture);
  ASSERT_TRUE(tapText("头像"));
  ASSERT_TRUE(driver_.tapActionSheetButton("从手机相册选择"));
  driver_.settle();
  auto picker = nav_->presentedViewController();
  ASSERT_TRUE(picker);
  ASSERT_NO_FATAL_FAILURE(test::chooseInLibraryPicker(driver_, *nav_, *picture));
  ASSERT_TRUE(driver_.tap(KRSquareCropViewController::kChooseTitle));
  // The crop closing is not enough: the avatar counts as saved only once the editor's copy of the
  // user has an id for it.
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return editor->tempUserInfo->avatarId && !editor->tempUserInfo->avatarId->empty();
  }));

  ASSERT_TRUE(tapText("昵称"));
  auto input = waitTop<KRInputViewController>();
  ASSERT_TRUE(input);
  ASSERT_TRUE(driver_.tap(input->inputTextView));
  // The field is emptied first so that the typed name stands alone and is not added to the old
  // one.
  input->inputTextView->setText("");
  ASSERT_TRUE(driver_.typeText("明明"));
  ASSERT_TRUE(tapText(KRInputViewController::kFinishTitle));
  ASSERT_EQ(waitTop<KREditProfileVc>(), editor);

  ASSERT_TRUE(tapText("年龄星座"));
  auto birthday = waitTop<SelectBirthdayViewController>();
  ASSERT_TRUE(birthday);
  birthday->datePicker->setDate(base::Calendar::dateFromComponents({1992, 5, 20, 12}));
  // The labels and the editor learn of the new date from this event, which setting the date in
  // code does not replace.
  birthday->datePicker->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
  EXPECT_EQ(birthday->constellationTextField->text(), "金牛座");
  ASSERT_TRUE(tapText(SelectBirthdayViewController::kDoneTitle));
  ASSERT_EQ(waitTop<KREditProfileVc>(), editor);

  ASSERT_TRUE(tapText("性别"));
  ASSERT_TRUE(waitTop<ChooseGenderViewController>());
  ASSERT_TRUE(tapText(ChooseGenderViewController::kFemaleTitle));
  // This chooser has no button to finish with. It closes by itself after the delay, so the clock
  // has to be moved on.
  env_.advance(ChooseGenderViewController::kCloseDelay);
  ASSERT_EQ(waitTop<KREditProfileVc>(), editor);

  ASSERT_TRUE(tapText("地区"));
  ASSERT_TRUE(waitTop<ChooseLocationViewController>());
  // The list is waited for before the tap, since the regions may arrive after the chooser has
  // opened.
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return driver_.isShowing("中国");
  }));
  ASSERT_TRUE(tapText("中国"));
  ASSERT_TRUE(tapText("北京"));
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return driver_.isShowing("朝阳区");
  }));
  ASSERT_TRUE(tapText("朝阳区"));
  ASSERT_EQ(waitTop<KREditProfileVc>(), editor);
  // The district was tapped by its short name, but the editor shows its full name.
  EXPECT_TRUE(driver_.isShowing("北京 朝阳区"));
  // The age is 2026 - 1992 = 34, shown in one text with the sign for 20 May.
  EXPECT_TRUE(driver_.isShowing("34 金牛座"));

  ASSERT_TRUE(tapText(KREditProfileVc::kSaveTitle));
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return driver_.isShowing(KREditProfileVc::kSavedText);
  }));
  // Saved: the tab below already shows the new name.
  EXPECT_EQ(header()->namelabel->text(), "明明");
  // The editor goes back by itself this long after the save, so nothing is tapped here.
  env_.advance(KREditProfileVc::kBackAfterSaveSeconds);
  driver_.settle();
  ASSERT_EQ(nav_->topViewController(), tab_);
  EXPECT_TRUE(driver_.isShowing("明明"));
  uitest::keepScreenshot(driver_, "profile-me-tab-after-save");

  // B, a friend, opens A's profile on his own client.
  tab_.reset();
  ASSERT_NO_FATAL_FAILURE(switchAccount("13800000842", "pass-b", kFriendUid));
  installNearbyScreens();
  auto page = openProfile(kMeUid);
  // Waits for the new name and not just for any user, so the checks below cannot run on a record
  // from before the save.
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return page->userInfo() && page->nameLabel->text() == "明明";
  }));
  EXPECT_EQ(page->userInfo()->gender, "f");
  // Month and day are written without leading zeros.
  EXPECT_EQ(page->userInfo()->birthdayString(), "1992-5-20");
  EXPECT_EQ(page->ageLabel->text(), "34");
  EXPECT_EQ(page->constellationLabel->text(), "金牛座");
  // The record holds the region's code, while the page turns it into the full name checked at the
  // end.
  EXPECT_EQ(page->userInfo()->region, "110105");
  EXPECT_TRUE(page->userInfo()->avatarId && !page->userInfo()->avatarId->empty());
  EXPECT_TRUE(driver_.isShowing("北京 朝阳区")) << driver_.dump();
}

}  // namespace profile_editor_e2e_test
}  // namespace parlix
