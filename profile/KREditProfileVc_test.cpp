// The own-profile editor as its user meets it against the local service: the
// working copy's rows, the items each mode requires, the one update with every
// set field, the questions asked on leaving, the sign-up and nearby ways out,
// the halved text limits and the avatar saved at once.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRInputViewController.h"
#include "Utils/Shell/test/RecordingAppDelegate.h"
#include "Utils/Views/KRProfileCell.h"
#include "media/KRSquareCropViewController.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "profile/ChooseGenderViewController.h"
#include "profile/KREditProfileVc.h"
#include "profile/SelectBirthdayViewController.h"
#include "profile/test/LibraryPicker.h"
#include "profile/test/ProfileScreensTest.h"
#include "service/ApiServer.h"
#include "service/ConfigRoutes.h"
#include "service/RegionRoutes.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_edit_profile_vc_test {

using nlohmann::json;
using Args = KRScreenFactories::EditProfileArgs;

// Tests seed the service with meOnService before they call open, because the editor works on a
// copy of the engine's record and that record has to be current by then. The helpers find rows by
// their visible title and settle the driver after acting, so a test may check the screen as soon
// as a helper returns.
class EditProfileTest : public test::ProfileScreensTest {
 public:  // the case tables' edits reach the helpers
  void SetUp() override {
    // The photo library instance is dropped before the base set-up and again after the base
    // tear-down, so a picture one test saves does not carry over into the next.
    sys::PhotoLibrary::purgeSharedInstance();
    ProfileScreensTest::SetUp();
  }
  void TearDown() override {
    // The fixture's own reference goes first, so it does not keep the editor alive while the base
    // class takes down what the screen works with.
    editor_.reset();
    // The sign-up test installs a delegate; removing it here also covers a run that stops early at
    // a failed assertion.
    KRAppDelegateInterface::install(nullptr);
    ProfileScreensTest::TearDown();
    sys::PhotoLibrary::purgeSharedInstance();
  }
  void seedMore(service::ServiceStore& store) override {
    // Holds the two codes the tests save: 110000 is the region in complete(), 310000 the one
    // picked in the test with one update.
    service::putRegions(store, json{{"regions",
                                     {{{"code", "1"},
                                       {"name", "中国"},
                                       {"fullname", "中国"},
                                       {"children",
                                        {{{"code", "110000"}, {"name", "北京"}, {"fullname", "中国 北京"}},
                                         {{"code", "310000"}, {"name", "上海"}, {"fullname", "中国 上海"}}}}}}}});
  }
  std::string storedAvatar() {
    // Stores a real PNG and returns its id, so the avatar field points at a file that can be
    // loaded; the test of failed replies waits for that picture to be shown.
    return host_->store().storeFile(ui::Image::withColor(ui::Color::rgb255(60, 140, 220), {100, 100})->pngData(),
                                    "image/png", service::ServiceStore::FileKind::Avatar);
  }
  // A complete profile unless a test takes something out.
  json complete() {
    // The birthday has no leading zeros, the same form the editor sends ("1995-8-1" in the test
    // with one update).
    return {{"nickname", "阿明"}, {"gender", "m"}, {"birthday", "1990-3-5"}, {"avatar", storedAvatar()},
            {"region", "110000"}, {"region_name", "中国 北京"}, {"school", "一中"}};
  }
  // Puts the fields on the service and waits until the signed-in record has them.
  void meOnService(const json& fields) {
    // Writing to the store does not touch the engine, so a refresh is asked for and then awaited.
    // The helper returns void because it asserts; callers wrap it in ASSERT_NO_FATAL_FAILURE, or a
    // timeout here would not stop them.
    host_->store().updateUser(kMeUid, fields);
    engine_->refreshUserInfo();
    ASSERT_TRUE(waitTicking([&] {
      auto me = engine_->userInfo();
      if (!me) return false;
      // A key the record lacks reads as null, which differs from a seeded "", so blanked fields
      // must really arrive as empty strings. Keys that are not in `fields` are not compared.
      for (const auto& [key, value] : fields.items())
        if (me->userInfoByJsonDic.value(key, json()) != value) return false;
      return true;
    }));
  }
  void open(Args args = {}) {
    // Goes through the factory, as callers in the app do; the cast below fails if something other
    // than the real editor is registered under this name.
    auto screen = KRScreenFactories::make(KRScreenFactories::kEditProfile, std::move(args));
    editor_ = std::dynamic_pointer_cast<KREditProfileVc>(screen);
    ASSERT_TRUE(editor_) << "the real editor is registered";
    nav_->pushViewController(editor_, false);
    driver_.settle();
  }
  // Walks the sections in order and returns the first cell with this title, or null. The table
  // stays scrolled to the row that was found.
  std::shared_ptr<KRProfileCell> cellTitled(const std::string& title) {
    for (int s = 0; s < editor_->editTable->numberOfSections(); ++s)
      for (int r = 0; r < editor_->editTable->numberOfRowsInSection(s); ++r) {
        // Each row is brought into view before its cell is asked for, so rows below the visible
        // part are found too and a tap on the result lands on the screen.
        editor_->editTable->scrollToRowAtIndexPath({s, r}, ui::TableViewScrollPosition::None, false);
        driver_.settle();
        auto cell = std::dynamic_pointer_cast<KRProfileCell>(editor_->editTable->cellForRowAtIndexPath({s, r}));
        if (cell && cell->nameLabel->text() == title) return cell;
      }
    return nullptr;
  }
  std::string valueOf(const std::string& title) {
    auto cell = cellTitled(title);
    // A missing row gives a text of its own, so it can't pass for a row whose value is empty, such
    // as the age without a birthday.
    return cell ? cell->textLabel1->text() : "(no row)";
  }
  // True means only that the row exists and took the tap, not that a screen opened: the number row
  // returns true and does nothing.
  bool tapRow(const std::string& title) {
    auto cell = cellTitled(title);
    if (!cell) return false;
    const bool tapped = driver_.tap(cell->nameLabel);
    driver_.settle();
    return tapped;
  }
  bool tapBack() {
    const bool tapped = driver_.tap(editor_->view()->viewWithTag(KRBaseSuperViewController::kLeftButtonTag));
    driver_.settle();
    return tapped;
  }
  // The title is a parameter because sign-up shows "下一步" in place of "保存".
  bool tapSave(std::string_view title = KREditProfileVc::kSaveTitle) {
    const bool tapped = driver_.tap(title);
    driver_.settle();
    return tapped;
  }
  // Types `text` on the input screen the row opened and finishes it.
  void enterText(const std::string& row, const std::string& text) {
    ASSERT_TRUE(tapRow(row));
    auto input = std::dynamic_pointer_cast<KRInputViewController>(nav_->topViewController());
    ASSERT_TRUE(input);
    ASSERT_TRUE(driver_.tap(input->inputTextView));
    // Emptied first so that the field ends up holding exactly `text`, whatever it opened with.
    input->inputTextView->setText("");
    ASSERT_TRUE(driver_.typeText(text));
    ASSERT_TRUE(driver_.tap(KRInputViewController::kFinishTitle));
    driver_.settle();
    // Finishing must lead straight back to the editor, since callers go on to read its rows.
    ASSERT_EQ(nav_->topViewController(), editor_);
  }
  // The region chooser is a placeholder screen here, so the test plays its part: it checks what
  // the editor passed in, then calls the callback with `region` itself.
  void chooseRegion(const json& region) {
    ASSERT_TRUE(tapRow("地区"));
    auto chooser = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
    ASSERT_TRUE(chooser);
    auto* args = chooser->args(KRScreenFactories::kChooseLocation);
    ASSERT_TRUE(args && args->didSelectLocation);
    EXPECT_EQ(args->locationType, 0);
    EXPECT_FALSE(args->searchLocationCode);
    EXPECT_EQ(args->delegateScreen.lock(), editor_);
    // The chooser hands the region over and goes back by itself.
    args->didSelectLocation(region);
    nav_->popToViewController(editor_, false);
    driver_.settle();
  }
  // Reads the service's store, not the engine, so it shows what was really sent and accepted.
  json meStored() { return host_->store().user(kMeUid).value_or(json()); }
  // Only says that the editor is not on top; a screen pushed over it counts as well. The sign-up
  // test therefore looks at the navigation stack instead.
  bool closed() { return nav_->topViewController() != editor_; }

  std::shared_ptr<KREditProfileVc> editor_;
};

// The stored gender "" is neither m nor f, so the working copy takes f. That alone makes the copy
// differ from the stored record, and leaving asks about unsaved changes although the user edited
// nothing.
TEST_F(EditProfileTest, TheRowsShowTheWorkingCopyAndAnEmptyGenderCountsAsAChange) {
  json me = complete();
  me["gender"] = "";
  me.erase("birthday");
  ASSERT_NO_FATAL_FAILURE(meOnService(me));
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_TRUE(driver_.isShowing(KREditProfileVc::kTitle));
  uitest::keepScreenshot(driver_, "profile-editor");
  EXPECT_EQ(valueOf("昵称"), "阿明");
  EXPECT_EQ(valueOf("Fenro号"), kMeUid);
  EXPECT_TRUE(cellTitled("Fenro号")->rightArrow->isHidden());
  EXPECT_FALSE(cellTitled("昵称")->rightArrow->isHidden());
  EXPECT_EQ(valueOf("性别"), "女") << "neither m nor f";
  EXPECT_EQ(valueOf("年龄星座"), "") << "no birthday, no age";
  EXPECT_EQ(valueOf("地区"), "中国 北京");
  EXPECT_EQ(valueOf("学校"), "一中");
  EXPECT_EQ(valueOf("公司"), "");

  ASSERT_TRUE(tapRow("Fenro号"));
  EXPECT_EQ(nav_->topViewController(), editor_) << "the number row does nothing";
  ASSERT_TRUE(tapRow("我的二维码名片"));
  EXPECT_EQ(nav_->topViewController()->className(), KRScreenFactories::kBarcodeCard.name);
  nav_->popToViewController(editor_, false);
  driver_.settle();

  // Avatar and nickname are there, so the check gets as far as the birthday, the last item it asks
  // for.
  ASSERT_TRUE(tapSave());
  EXPECT_TRUE(driver_.isShowing(KREditProfileVc::kNeedBirthdayText)) << driver_.dump();
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  // Drags from the left edge, x 5 to 300, the way a user swipes back. If that closed the editor,
  // the question about unsaved changes would be skipped.
  driver_.drag({5, 300}, {300, 300});
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), editor_) << "a drag does not slip past the question";
  ASSERT_TRUE(tapBack());
  EXPECT_TRUE(driver_.isShowing(KREditProfileVc::kUnsavedText)) << "the working copy's f differs from the stored value";
  // "取消" here means leaving without saving, not staying on the screen: the editor closes and the
  // stored gender remains "".
  ASSERT_TRUE(driver_.tapAlertButton(KREditProfileVc::kCancelTitle));
  driver_.settle();
  EXPECT_TRUE(closed());
  EXPECT_EQ(base::json::stringForKey(meStored(), "gender"), "") << "nothing saved";
}

TEST_F(EditProfileTest, EachModeRequiresItsItemsInOrderBeforeAnythingIsSent) {
  // The first three cases leave out one field fewer each time, which pins the order of the
  // questions: avatar, then nickname, then birthday. The nearby cases show that only the avatar
  // counts there.
  const struct {
    const char* what;
    std::vector<const char*> without;
    bool nearby;
    const char* alert;  // "" when the save goes through
  } cases[] = {
      {"nothing at all", {"avatar", "nickname", "birthday"}, false, "请选择你的头像"},
      {"no nickname, no birthday", {"nickname", "birthday"}, false, "请填写你的昵称"},
      {"no birthday", {"birthday"}, false, "请选择你的年龄和星座"},
      {"nearby without avatar", {"avatar"}, true, "设置了头像才能查看附近的人"},
      {"nearby: only the avatar counts", {"nickname", "birthday"}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json me = complete();
    // Blanked rather than erased, because meOnService waits only for keys it is given; this way it
    // also confirms that the fields have arrived empty.
    for (const char* key : c.without) me[key] = "";
    ASSERT_NO_FATAL_FAILURE(meOnService(me));
    // Changed behind the engine's back after its refresh, so the working copy still holds "一中". A
    // save that goes out puts "一中" back on the service; if nothing is sent, this value stays.
    host_->store().updateUser(kMeUid, {{"school", "服务器上的"}});
    std::vector<bool> told;
    Args args;
    args.editFromNearBy = c.nearby;
    args.profileSaved = [&](bool saved) { told.push_back(saved); };
    ASSERT_NO_FATAL_FAILURE(open(std::move(args)));
    ASSERT_TRUE(tapSave());
    // Looks at the first character: an empty alert text marks the case in which the save is
    // expected to go through.
    if (*c.alert) {
      EXPECT_TRUE(driver_.isShowing(c.alert)) << driver_.dump();
      ASSERT_TRUE(driver_.tapAlertButton("确定"));
      EXPECT_EQ(base::json::stringForKey(meStored(), "school"), "服务器上的") << "nothing sent";
      EXPECT_TRUE(told.empty());
    } else {
      // The opener hears twice: once when the saved reply arrives, and again when the screen
      // closes 0.8 seconds later.
      ASSERT_TRUE(waitTicking([&] { return !told.empty(); }));
      EXPECT_EQ(told, std::vector<bool>{true});
      EXPECT_EQ(base::json::stringForKey(meStored(), "school"), "一中") << "the untouched field goes with the save";
      env_.advance(KREditProfileVc::kBackAfterSaveSeconds);
      driver_.settle();
      EXPECT_EQ(told, (std::vector<bool>{true, true})) << "told again when the screen closes";
    }
    // Popped inside the iteration, because the callback refers to this iteration's `told` and the
    // next case opens a new editor on the root.
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

// Changes four fields through their own screens and leaves the rest alone, then checks that a
// single save carries both kinds and that nothing reaches the service earlier.
TEST_F(EditProfileTest, EditsGoIntoOneUpdateAndTheScreenLeavesAfterTheSavedReply) {
  ASSERT_NO_FATAL_FAILURE(meOnService(complete()));
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(enterText("昵称", "明明"));
  EXPECT_EQ(valueOf("昵称"), "明明");

  ASSERT_TRUE(tapRow("性别"));
  ASSERT_TRUE(std::dynamic_pointer_cast<ChooseGenderViewController>(nav_->topViewController()));
  ASSERT_TRUE(driver_.tap(ChooseGenderViewController::kFemaleTitle));
  // The gender screen closes by itself after a delay, so the test clock has to be moved on before
  // the editor is back on top.
  env_.advance(ChooseGenderViewController::kCloseDelay);
  driver_.settle();
  ASSERT_EQ(nav_->topViewController(), editor_);
  EXPECT_EQ(valueOf("性别"), "女");

  ASSERT_TRUE(tapRow("年龄星座"));
  auto birthday = std::dynamic_pointer_cast<SelectBirthdayViewController>(nav_->topViewController());
  ASSERT_TRUE(birthday);
  EXPECT_EQ(base::Calendar::components(birthday->datePicker->date()).year, 1990) << "starts at the stored date";
  EXPECT_EQ(base::Calendar::components(birthday->datePicker->date()).month, 3);
  birthday->datePicker->setDate(base::Calendar::dateFromComponents({1995, 8, 1, 12}));
  ASSERT_TRUE(driver_.tap(SelectBirthdayViewController::kDoneTitle));
  driver_.settle();
  ASSERT_EQ(nav_->topViewController(), editor_);
  // The expected age is the plain difference of the years, without regard to month or day: in 2025
  // it is 30 from 1 January on. 1 August falls under 狮子座.
  const int age = base::Calendar::components(base::Date::now()).year - 1995;
  EXPECT_EQ(valueOf("年龄星座"), std::to_string(age) + " 狮子座");

  ASSERT_NO_FATAL_FAILURE(chooseRegion({{"code", "310000"}, {"fullname", "中国 上海"}}));
  EXPECT_EQ(valueOf("地区"), "中国 上海");
  EXPECT_EQ(base::json::stringForKey(meStored(), "nickname"), "阿明") << "edits stay on the screen until saved";

  int notices = 0;
  // The observation is scoped because the handler refers to the local `notices`; it must not
  // outlive the test.
  auto observation = base::ScopedObservation(
      base::NotificationCenter::defaultCenter(),
      base::NotificationCenter::defaultCenter().addObserver(std::string(KorvaleEngineCore::kUserInfoChangedNotification),
                                                            nullptr, [&](const base::Notification&) { ++notices; }));
  // Holds back the reply to the update, so the "saving" text can be seen for certain. Without the
  // gate the reply might arrive before the check.
  ASSERT_NO_FATAL_FAILURE(holdRepliesWhileGateClosed("POST", "/users/update"));
  replyGate_.close();
  ASSERT_TRUE(tapSave());
  EXPECT_TRUE(driver_.isShowing(KREditProfileVc::kSavingText));
  replyGate_.open();
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(KREditProfileVc::kSavedText); }));
  const json stored = meStored();
  EXPECT_EQ(base::json::stringForKey(stored, "nickname"), "明明");
  EXPECT_EQ(base::json::stringForKey(stored, "gender"), "f");
  // Saved without leading zeros, like the seeded birthday.
  EXPECT_EQ(base::json::stringForKey(stored, "birthday"), "1995-8-1");
  EXPECT_EQ(base::json::stringForKey(stored, "region"), "310000");
  EXPECT_EQ(base::json::stringForKey(stored, "school"), "一中");
  EXPECT_EQ(engine_->userInfo()->realNickName(), "明明") << "the engine holds the saved record";
  // At least one notice is required; how many the engine posts for one save is left open.
  EXPECT_GE(notices, 1);
  EXPECT_FALSE(closed());
  // Checks the delay from both sides: at 0.75 seconds the screen is still there, at 0.85, past the
  // 0.8 of kBackAfterSaveSeconds, it has gone.
  env_.advance(KREditProfileVc::kBackAfterSaveSeconds - 0.05);
  EXPECT_FALSE(closed());
  env_.advance(0.1);
  driver_.settle();
  EXPECT_TRUE(closed()) << "back after the saved reply, without asking";
  EXPECT_FALSE(driver_.isShowing(KREditProfileVc::kUnsavedText));
}

TEST_F(EditProfileTest, LeavingAsksOnlyAboutRealChanges) {
  // What the user does when leaving: None means no question may appear, Cancel drops the edit and
  // closes, Save sends it and closes after the reply.
  enum class Answer { None, Cancel, Save };
  // Editing a field is not enough to be asked; the value must differ from the stored one. Typing
  // "一中" over "一中" is no change, and neither is region "00110000", which equals the stored 110000
  // once the "00" in front is taken off.
  const struct {
    const char* what;
    std::function<void(EditProfileTest&)> edit;
    Answer answer;
    const char* storedSignature;
  } cases[] = {
      {"nothing changed", [](EditProfileTest&) {}, Answer::None, ""},
      {"the same text again", [](EditProfileTest& t) { t.enterText("学校", "一中"); }, Answer::None, ""},
      {"an empty field cleared", [](EditProfileTest& t) { t.editor_->inputViewControllerWithText(""); }, Answer::None,
       ""},
      {"the stored region with 00 in front",
       [](EditProfileTest& t) { t.chooseRegion({{"code", "00110000"}, {"fullname", "中国 北京"}}); }, Answer::None, ""},
      {"a new signature dropped", [](EditProfileTest& t) { t.enterText("个性签名", "爱爬山"); }, Answer::Cancel, ""},
      {"a new signature saved", [](EditProfileTest& t) { t.enterText("个性签名", "爱爬山"); }, Answer::Save, "爱爬山"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json me = complete();
    // Reset for each case, so the signature starts out empty and the texts the cases enter are
    // real changes.
    me["description"] = "";
    ASSERT_NO_FATAL_FAILURE(meOnService(me));
    ASSERT_NO_FATAL_FAILURE(open());
    editor_->editTag = 4;  // the company, empty, for the clearing case
    ASSERT_NO_FATAL_FAILURE(c.edit(*this));
    ASSERT_TRUE(tapBack());
    if (c.answer == Answer::None) {
      EXPECT_FALSE(driver_.isShowing(KREditProfileVc::kUnsavedText));
      EXPECT_TRUE(closed());
    } else {
      ASSERT_TRUE(driver_.isShowing(KREditProfileVc::kUnsavedText));
      ASSERT_TRUE(driver_.tapAlertButton(c.answer == Answer::Cancel ? KREditProfileVc::kCancelTitle
                                                                     : KREditProfileVc::kSaveTitle));
      driver_.settle();
      if (c.answer == Answer::Save) {
        ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(KREditProfileVc::kSavedText); }));
        // Saving closes the screen only after the delay that follows the saved reply, while
        // cancelling closes it at once, so only this branch moves the clock.
        env_.advance(KREditProfileVc::kBackAfterSaveSeconds);
        driver_.settle();
      }
      EXPECT_TRUE(closed());
    }
    // Read after the screen has closed, so a dropped edit that was sent on the way out would show
    // up here.
    EXPECT_EQ(base::json::stringForKey(meStored(), "description"), c.storedSignature);
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(EditProfileTest, SignUpSkipsToTheRecommendationsAndNearbyLeavesItToItsOpener) {
  // Records the sign-in that the end of sign-up asks the app for; TearDown removes it again.
  auto app = std::make_shared<test::RecordingAppDelegate>();
  KRAppDelegateInterface::install(app);
  json me = complete();
  me["avatar"] = "";
  ASSERT_NO_FATAL_FAILURE(meOnService(me));

  // Declared outside both nearby editors, whose callbacks refer to it; it is cleared between them
  // so each expectation starts from an empty list.
  std::vector<bool> told;
  Args signUp;
  signUp.editForWeiboRegist = true;
  ASSERT_NO_FATAL_FAILURE(open(std::move(signUp)));
  EXPECT_TRUE(driver_.isShowing(KREditProfileVc::kNextTitle));
  EXPECT_FALSE(driver_.isShowing(KREditProfileVc::kSaveTitle));
  uitest::keepScreenshot(driver_, "profile-editor-signup");
  // The button has another title in sign-up, but the required items still hold: without an avatar
  // it asks for one.
  ASSERT_TRUE(tapSave(KREditProfileVc::kNextTitle));
  EXPECT_TRUE(driver_.isShowing(KREditProfileVc::kNeedAvatarText));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  // Back does not ask for the missing avatar. It goes forward to the recommendations, so sign-up
  // can be finished with an incomplete profile.
  ASSERT_TRUE(tapBack());
  auto recommend = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(recommend && recommend->args(KRScreenFactories::kRecommend));
  auto* rargs = recommend->args(KRScreenFactories::kRecommend);
  ASSERT_TRUE(rargs->finishBlock);
  // The three are the root, the editor and the recommendations on top: the new screen is pushed,
  // it does not replace the editor.
  EXPECT_EQ(nav_->viewControllers().size(), 3u) << "the editor stays below";
  // Finishing the recommendations signs the user in through the app delegate, exactly once and
  // marked as the first time.
  rargs->finishBlock();
  EXPECT_TRUE(app->first);
  EXPECT_EQ(app->signIns, 1);
  nav_->popToRootViewController(false);
  driver_.settle();

  Args nearby;
  nearby.editFromNearBy = true;
  nearby.profileSaved = [&](bool saved) { told.push_back(saved); };
  ASSERT_NO_FATAL_FAILURE(open(std::move(nearby)));
  // Without an avatar the nearby opener is told false and the editor stays on the stack, so the
  // opener has to navigate itself.
  ASSERT_TRUE(tapBack());
  EXPECT_EQ(told, std::vector<bool>{false});
  EXPECT_FALSE(closed()) << "the opener decides where to go";
  nav_->popToRootViewController(false);
  driver_.settle();

  ASSERT_NO_FATAL_FAILURE(meOnService({{"avatar", storedAvatar()}}));
  told.clear();
  Args withAvatar;
  withAvatar.editFromNearBy = true;
  withAvatar.profileSaved = [&](bool saved) { told.push_back(saved); };
  ASSERT_NO_FATAL_FAILURE(open(std::move(withAvatar)));
  // Nothing was edited or sent here; the opener still hears true because the stored profile
  // already has its avatar, and this time the editor closes by itself.
  ASSERT_TRUE(tapBack());
  EXPECT_TRUE(closed());
  EXPECT_EQ(told, std::vector<bool>{true});
}

TEST_F(EditProfileTest, ARefusedSaveShowsTheServicesWordsAndKeepsTheEdits) {
  ASSERT_NO_FATAL_FAILURE(meOnService(complete()));
  // The maximum counts a Chinese character twice: 明明明 comes to 6 and is refused, 明明 comes to 4 and
  // fits. It is set on the service alone, since an input screen that knew it would allow only half
  // of 4, two characters, and the refusal could not be reached.
  service::putServiceConfig(host_->store(), {{"limits", {{"user_nickname", {{"min", 1}, {"max", 4}}}}}});
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(enterText("昵称", "明明明"));
  ASSERT_TRUE(tapSave());
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return driver_.isShowing("昵称太长");
  })) << driver_.dump();
  EXPECT_FALSE(ui::ProgressHUD::HUDForView(editor_->view())) << "the HUD is taken down";
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  // Goes a full second past the closing delay, to show that a refused save did not start the
  // timer.
  env_.advance(KREditProfileVc::kBackAfterSaveSeconds + 1);
  driver_.settle();
  EXPECT_FALSE(closed()) << "a refused save stays";
  EXPECT_EQ(valueOf("昵称"), "明明明") << "the edit is kept for another try";
  EXPECT_EQ(base::json::stringForKey(meStored(), "nickname"), "阿明");

  // The same editor is used for the second try, so this also shows that a refusal leaves it able
  // to save.
  ASSERT_NO_FATAL_FAILURE(enterText("昵称", "明明"));
  ASSERT_TRUE(tapSave());
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(KREditProfileVc::kSavedText); }));
  EXPECT_EQ(base::json::stringForKey(meStored(), "nickname"), "明明");
}

TEST_F(EditProfileTest, FailedRepliesChangeNothingAndSayWhy) {
  ASSERT_NO_FATAL_FAILURE(meOnService(complete()));
  const std::string avatarBefore = base::json::stringForKey(meStored(), "avatar");
  // Both failures are set before the editor opens: the avatar request is refused with words, the
  // profile update gets an HTML page where JSON is expected.
  host_->api().setReply("POST", "/users/update/avatar", service::ApiServer::failure("图片服务暂停", "20500"));
  host_->api().setRawReply("POST", "/users/update", "<html>gateway</html>", "text/html", 502);
  ASSERT_NO_FATAL_FAILURE(open());
  // The first picture must have finished loading; otherwise a late load could replace the image
  // and the comparison with shownBefore would prove nothing.
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return !KRImageLoader::shared().isLoading(*editor_->avatarImgView);
  }));
  const auto shownBefore = editor_->avatarImgView->image();
  ASSERT_TRUE(shownBefore);

  const auto picture = test::saveLibraryPicture({120, 120}, ui::Color::rgb255(200, 60, 60));
  ASSERT_TRUE(picture);
  ASSERT_TRUE(tapRow("头像"));
  ASSERT_TRUE(driver_.tapActionSheetButton("从手机相册选择"));
  driver_.settle();
  auto picker = nav_->presentedViewController();
  ASSERT_TRUE(picker);
  ASSERT_NO_FATAL_FAILURE(test::chooseInLibraryPicker(driver_, *nav_, *picture));
  ASSERT_TRUE(driver_.tap(KRSquareCropViewController::kChooseTitle));
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    // The service's own words come first, followed by the editor's text about the avatar.
    return driver_.isShowing("图片服务暂停,头像保存失败，请重试");
  })) << driver_.dump();
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  EXPECT_EQ(editor_->tempUserInfo->avatarId, avatarBefore);
  EXPECT_EQ(editor_->avatarImgView->image(), shownBefore) << "the picture stays as it was";
  EXPECT_FALSE(ui::ProgressHUD::HUDForView(editor_->view()));

  ASSERT_NO_FATAL_FAILURE(enterText("昵称", "明明"));
  // An unreadable answer comes with the engine's words; a refusal without
  // words gets the screen's own.
  const struct {
    // `answer` prepares the reply for its case. The first one does nothing because the HTML page
    // set above is still in place; the second replaces that page, so the order of the cases
    // matters.
    const char* what;
    std::function<void()> answer;
    std::string alert;
  } saves[] = {
      {"unreadable answer", [] {}, "请检查网络连接是否正常"},
      {"a refusal without words",
       [this] { host_->api().setReply("POST", "/users/update", service::ApiServer::failure("", "20500")); },
       std::string(KREditProfileVc::kSaveFailedText)},
  };
  for (const auto& c : saves) {
    SCOPED_TRACE(c.what);
    c.answer();
    ASSERT_TRUE(tapSave());
    ASSERT_TRUE(waitTicking([&] {
      driver_.settle();
      return driver_.isShowing(c.alert);
    })) << driver_.dump();
    EXPECT_FALSE(ui::ProgressHUD::HUDForView(editor_->view()));
    ASSERT_TRUE(driver_.tapAlertButton("确定"));
    EXPECT_EQ(valueOf("昵称"), "明明");
    // The edit lives only in the working copy: the row shows 明明 while the engine keeps 阿明 until a
    // save succeeds.
    EXPECT_EQ(engine_->userInfo()->realNickName(), "阿明") << "the engine's record stays as it was";
    EXPECT_FALSE(closed());
  }
}

TEST_F(EditProfileTest, TextLimitsAreHalfTheConfiguredOnes) {
  ASSERT_NO_FATAL_FAILURE(meOnService(complete()));
  // Given to the engine directly, which is where the editor takes its limits from. Halving is
  // whole-number division: 31 gives 15, 2 gives 1, 40 gives 20.
  engine_->setGlobalDefaultConfig(
      {{"limits", {{"user_nickname", {{"min", 2}, {"max", 31}}}, {"user_school", {{"min", 0}, {"max", 40}}}}}});
  ASSERT_NO_FATAL_FAILURE(open());
  const struct {
    const char* row;
    int64_t min, max;
  } cases[] = {{"昵称", 1, 15},
               {"学校", 0, 20},
               {"公司", 0, KRInputViewController::kDefaultMaxTextLength}};  // no entry: the input screen's own
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_TRUE(tapRow(c.row));
    auto input = std::dynamic_pointer_cast<KRInputViewController>(nav_->topViewController());
    ASSERT_TRUE(input);
    EXPECT_EQ(input->titleText(), c.row);
    EXPECT_EQ(input->minTextLength, c.min);
    EXPECT_EQ(input->maxTextLength, c.max);
    EXPECT_TRUE(driver_.isShowing(KRInputViewController::kFinishTitle));
    nav_->popToViewController(editor_, false);
    driver_.settle();
  }
}

TEST_F(EditProfileTest, ANewAvatarIsSavedAtOnceWhateverHappensToTheOtherEdits) {
  json me = complete();
  const std::string before = me["avatar"];
  ASSERT_NO_FATAL_FAILURE(meOnService(me));
  ASSERT_NO_FATAL_FAILURE(open());
  // Left unsaved on purpose: if the avatar request carried the other fields too, this name would
  // turn up on the service.
  ASSERT_NO_FATAL_FAILURE(enterText("昵称", "不保存的名字"));
  // Wider than high, so the check for a square at the end fails if the picture is shown without
  // being cropped.
  const auto picture = test::saveLibraryPicture({160, 120}, ui::Color::rgb255(90, 170, 90));
  ASSERT_TRUE(picture);
  ASSERT_TRUE(tapRow("头像"));
  ASSERT_TRUE(driver_.tapActionSheetButton("从手机相册选择"));
  driver_.settle();
  auto picker = nav_->presentedViewController();
  ASSERT_TRUE(picker);
  ASSERT_NO_FATAL_FAILURE(test::chooseInLibraryPicker(driver_, *nav_, *picture));
  // The crop screen is presented by the picker, on top of it, not by the navigation controller.
  ASSERT_TRUE(std::dynamic_pointer_cast<KRSquareCropViewController>(picker->presentedViewController()));
  ASSERT_TRUE(driver_.tap(KRSquareCropViewController::kChooseTitle));
  driver_.settle();
  ASSERT_TRUE(waitTicking([&] { return base::json::stringForKey(meStored(), "avatar") != before; }));
  const std::string after = base::json::stringForKey(meStored(), "avatar");
  // The service has the new avatar before its reply has been handled, so the editor and the engine
  // need a wait of their own.
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return editor_->tempUserInfo->avatarId == after && engine_->userInfo()->avatarId == after;
  }));
  EXPECT_EQ(base::json::stringForKey(meStored(), "nickname"), "阿明") << "only the avatar went";
  ASSERT_TRUE(editor_->avatarImgView->image());
  EXPECT_EQ(editor_->avatarImgView->image()->pixelWidth(), editor_->avatarImgView->image()->pixelHeight())
      << "the square that was sent";
}

}  // namespace kr_edit_profile_vc_test
}  // namespace parlix
