// Tips, the group mosaic, button and footer styles, frame adjustments, the
// text-view operations, standard texts and page names.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/test/FakeEngineAccess.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/ui/UIDriver.h"

namespace parlix::utils {
namespace krui_utils_views_test {

using Json = nlohmann::json;
using ui::Rect;

class KRUIUtilsViewsTest : public ::testing::Test {
 protected:
  // The device, the root provider, the alert presenter and the deployment settings are shared by
  // the process, and tests here change them. The two providers can hold lambdas that refer to
  // locals of a finished test, so they must be cleared before anything calls them again.
  void TearDown() override {
    ui::Device::purgeSharedInstance();
    KRUIUtils::setRootViewControllerProvider(nullptr);
    KRUIUtils::setAlertPresenter(nullptr);
    DeploymentSettings::reset();
  }

  base::test::TaskEnvironment env;
  uitest::UIDriver driver{env};
};

// ---- Tips ----

TEST_F(KRUIUtilsViewsTest, TipsShowTheirModeAndHideAfterTheirTime) {
  struct Tip {
    const char* what;
    std::function<void(const ui::ViewPtr&)> show;
    ui::ProgressHUDMode mode;
    const char* title;
    const char* detail;
    const char* picture;
    double seconds;
  };
  const std::vector<Tip> tips = {
      {"common", [](auto& v) { KRUIUtils::showCommonTip("已保存", v); }, ui::ProgressHUDMode::Text, "", "已保存", "",
       1.5},
      {"common, own time", [](auto& v) { KRUIUtils::showCommonTip("已保存", v, 3); }, ui::ProgressHUDMode::Text, "",
       "已保存", "", 3},
      {"hook", [](auto& v) { KRUIUtils::showCommonTipWithHook("完成", v); }, ui::ProgressHUDMode::CustomView, "完成",
       "", "37x-Checkmark.png", 1.5},
      {"warning", [](auto& v) { KRUIUtils::showWarningTip("失败", v); }, ui::ProgressHUDMode::CustomView, "", "失败",
       "s_icon_warning.png", 1.5},
  };
  for (const Tip& tip : tips) {
    // A fresh view per tip, so HUDForView cannot return the HUD of an earlier row.
    auto view = std::make_shared<ui::View>(Rect(0, 0, 320, 480));
    tip.show(view);
    auto hud = ui::ProgressHUD::HUDForView(view);
    ASSERT_TRUE(hud) << tip.what;
    EXPECT_EQ(hud->mode(), tip.mode) << tip.what;
    EXPECT_EQ(hud->labelText(), tip.title) << tip.what;
    EXPECT_EQ(hud->detailsLabelText(), tip.detail) << tip.what;
    // A text tip is expected to have no picture view; the cast then gives null and the name is
    // compared as empty text.
    auto icon = std::dynamic_pointer_cast<ui::ImageView>(hud->customView());
    EXPECT_EQ(icon ? icon->image()->name() : "", tip.picture) << tip.what;
    // Checked just before and well after the hide: a 1.5 second tip at 1.45 and at 2.45, the
    // second leaving 0.95 seconds for it to disappear.
    env.advance(tip.seconds - 0.05);
    EXPECT_TRUE(ui::ProgressHUD::HUDForView(view)) << tip.what << " still shown";
    env.advance(1);
    EXPECT_FALSE(ui::ProgressHUD::HUDForView(view)) << tip.what << " gone";
  }
  KRUIUtils::showCommonTip("x", nullptr);
  EXPECT_EQ(KRUIUtils::showProcessHud("x", nullptr), nullptr);
}

TEST_F(KRUIUtilsViewsTest, ProcessHudStaysUntilItsCallerHidesIt) {
  auto view = std::make_shared<ui::View>(Rect(0, 0, 320, 480));
  auto hud = KRUIUtils::showProcessHud("加载中", view);
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->mode(), ui::ProgressHUDMode::Indeterminate);
  EXPECT_EQ(hud->labelText(), "加载中");
  // Far longer than the timed tips above, to show that no hide is scheduled: whoever asked for
  // this HUD has to keep the pointer and hide it.
  env.advance(60);
  EXPECT_EQ(ui::ProgressHUD::HUDForView(view), hud);
  hud->hide(false);
  env.runUntilIdle();
  EXPECT_FALSE(ui::ProgressHUD::HUDForView(view));
}

TEST_F(KRUIUtilsViewsTest, AlertsGoToThePresenter) {
  std::vector<std::string> shown;
  // Records each alert as one line; a missing title becomes -, which keeps it apart from an empty
  // one. shown is captured by reference, so TearDown has to remove the presenter.
  KRUIUtils::setAlertPresenter([&](const std::optional<std::string>& title, const std::string& message,
                                   const std::string& button) {
    shown.push_back(title.value_or("-") + "|" + message + "|" + button);
  });
  KRUIUtils::showAlertWithMsg("网络错误");
  KRUIUtils::showAlertWithMsg("网络错误", std::string("提示"));
  EXPECT_THAT(shown, ::testing::ElementsAre("-|网络错误|确定", "提示|网络错误|确定"));
}

// ---- Pictures ----

TEST_F(KRUIUtilsViewsTest, MosaicPlacesEachPicture) {
  struct Case {
    size_t count;
    std::vector<Rect> rects;
  };
  // The canvas is 100 by 100 with gaps of 2. Up to four pictures use tiles of 47 (2 + 47 + 2 + 47
  // + 2 = 100), the larger counts tiles of 30. An incomplete row comes first and is centred: 7
  // pictures make rows of 1, 3 and 3 with the single one at x 35, and 5 make rows of 2 and 3, the
  // upper one starting at x 19.
  const std::vector<Case> cases = {
      {2, {{2, 26, 47, 47}, {51, 26, 47, 47}}},
      {3, {{26, 2, 47, 47}, {2, 51, 47, 47}, {51, 51, 47, 47}}},
      {4, {{2, 2, 47, 47}, {51, 2, 47, 47}, {2, 51, 47, 47}, {51, 51, 47, 47}}},
      {5, {{19, 19, 30, 30}, {51, 19, 30, 30}, {2, 51, 30, 30}, {34, 51, 30, 30}, {66, 51, 30, 30}}},
      {7,
       {{35, 3, 30, 30}, {2, 35, 30, 30}, {34, 35, 30, 30}, {66, 35, 30, 30}, {2, 67, 30, 30}, {34, 67, 30, 30},
        {66, 67, 30, 30}}},
      {9,
       {{2, 3, 30, 30}, {34, 3, 30, 30}, {66, 3, 30, 30}, {2, 35, 30, 30}, {34, 35, 30, 30}, {66, 35, 30, 30},
        {2, 67, 30, 30}, {34, 67, 30, 30}, {66, 67, 30, 30}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KRUIUtils::mosaicRects(c.count, {100, 100}), c.rects) << c.count << " pictures";
  }
}

TEST_F(KRUIUtilsViewsTest, MosaicDrawsThePicturesOnGrey) {
  auto red = ui::Image::withColor(ui::Color::redColor(), {10, 10});
  // A single picture comes back as the same object, neither scaled nor drawn on the canvas.
  EXPECT_EQ(KRUIUtils::mergeImages({red}, {100, 100}), red);

  auto blue = ui::Image::withColor(ui::Color::blueColor(), {10, 10});
  auto mosaic = KRUIUtils::mergeImages({red, blue}, {100, 100});
  ASSERT_TRUE(mosaic);
  // Sizes are given in points but pixelAt takes pixels, so positions are multiplied by the
  // screen's scale.
  double scale = ui::Screen::mainScreen().scale();
  EXPECT_EQ(mosaic->pixelWidth(), static_cast<int>(100 * scale));
  auto at = [&](double x, double y) { return mosaic->pixelAt(static_cast<int>(x * scale), static_cast<int>(y * scale)); };
  // The two tiles cover x 2 to 49 and 51 to 98, both y 26 to 73, so these points lie well inside
  // them. The point (50, 5) used below lies above both and shows the background.
  EXPECT_EQ(at(25, 50), ui::Color::redColor());
  EXPECT_EQ(at(75, 50), ui::Color::blueColor());
  ui::Color gap = at(50, 5);
  EXPECT_NEAR(gap.red, 2.0 / 3, 0.01) << "the gap shows the canvas";
  EXPECT_NEAR(gap.blue, 2.0 / 3, 0.01);
  EXPECT_EQ(gap.alpha, 1);
}

TEST_F(KRUIUtilsViewsTest, PictureHelpers) {
  auto red = ui::Image::withColor(ui::Color::redColor(), {40, 20});
  auto scaled = KRUIUtils::scaleImage(red, {10, 10}, true);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->size(), (ui::Size{10, 10}));
  EXPECT_EQ(scaled->pixelAt(1, 1), ui::Color::redColor());

  // Aspect fit in an opaque square leaves black bands above and below.
  auto fitted = KRUIUtils::scaleImage(red, {20, 20}, true, ui::ContentMode::ScaleAspectFit);
  // Fitting 40 by 20 into 20 by 20 halves it to 20 by 10, from y 5 to y 15. So y 1 falls in the
  // band and y 10 in the picture.
  double s = fitted->scale();
  EXPECT_EQ(fitted->pixelAt(static_cast<int>(10 * s), static_cast<int>(1 * s)), ui::Color::black());
  EXPECT_EQ(fitted->pixelAt(static_cast<int>(10 * s), static_cast<int>(10 * s)), ui::Color::redColor());

  EXPECT_EQ(KRUIUtils::createImageWithColor(ui::Color::redColor())->size(), (ui::Size{1, 1}));
  auto toolbar = KRUIUtils::getTextViewToolBarBackground();
  EXPECT_EQ(toolbar->leftCapWidth(), 10);
  EXPECT_EQ(toolbar->topCapHeight(), 30);
}

TEST_F(KRUIUtilsViewsTest, PictureAddresses) {
  // Provides the engine's picture host until the end of the test. An img name is joined to that
  // host with 140 as the last part, while a full address is returned as it is and the number is
  // ignored.
  test::ScopedEngineAccess access;
  EXPECT_EQ(KRUIUtils::getImageUrlFromImageStr(std::string("img://abc"), 140), "http://img.test/abc/140");
  EXPECT_EQ(KRUIUtils::getImageUrlFromImageStr(std::string("http://x.test/a.png"), 140), "http://x.test/a.png");
  EXPECT_EQ(KRUIUtils::getStaticSysAvatar("sys_7.png"), "http://img.test/sys_7.png");
}

// ---- Styles ----

TEST_F(KRUIUtilsViewsTest, ActionButtonStyles) {
  struct Style {
    int style;
    const char* normal;
    const char* highlighted;
    ui::Color title, titleHighlighted;
  };
  // Style 3 has the pictures and colours of style 1; what sets it apart is the plus icon, checked
  // at the end of the loop.
  const std::vector<Style> styles = {
      {0, "18_blue_btn", "18_blue_btn_hover", ui::Color::rgb255(15, 157, 244), ui::Color::rgb255(12, 130, 202)},
      {1, "18_green_btn", "18_green_btn_hover", ui::Color::rgb255(6, 205, 38), ui::Color::rgb255(4, 159, 30)},
      {2, "18_blue_fill_btn", "18_blue_fill_btn_hover", ui::Color::whiteColor(), ui::Color::whiteColor()},
      {3, "18_green_btn", "18_green_btn_hover", ui::Color::rgb255(6, 205, 38), ui::Color::rgb255(4, 159, 30)},
  };
  for (const Style& s : styles) {
    auto button = std::make_shared<ui::Button>(Rect(0, 0, 100, 32));
    KRUIUtils::commonConfigtActionBtn(button, s.style);
    auto normal = button->backgroundImageForState(ui::ControlState::Normal);
    auto highlighted = button->backgroundImageForState(ui::ControlState::Highlighted);
    ASSERT_TRUE(normal && highlighted) << s.style;
    EXPECT_THAT(normal->name(), ::testing::StartsWith(s.normal)) << s.style;
    EXPECT_THAT(highlighted->name(), ::testing::StartsWith(s.highlighted)) << s.style;
    EXPECT_EQ(normal->leftCapWidth(), 14);
    EXPECT_EQ(normal->topCapHeight(), 0);
    EXPECT_EQ(button->titleColorForState(ui::ControlState::Normal), s.title) << s.style;
    EXPECT_EQ(button->titleColorForState(ui::ControlState::Highlighted), s.titleHighlighted) << s.style;
    EXPECT_EQ(button->titleColorForState(ui::ControlState::Disabled), ui::Color::rgb255(179, 179, 179));
    EXPECT_EQ(button->titleLabel()->font(), ui::Font::boldSystemFont(13));
    EXPECT_EQ(button->titleLabel()->shadowOffset(), (ui::Size{0, 0}));
    EXPECT_EQ(button->viewWithTag(KRUIUtils::kPlusIconTag) != nullptr, s.style == 3) << s.style;
  }

  // The plus icon comes once, and never on a disabled button.
  auto button = std::make_shared<ui::Button>(Rect(0, 0, 100, 32));
  // Styling a button a second time must leave one icon, which is found by its tag.
  KRUIUtils::commonConfigtActionBtn(button, 3);
  KRUIUtils::commonConfigtActionBtn(button, 3);
  int icons = 0;
  for (const auto& v : button->subviews()) icons += v->tag() == KRUIUtils::kPlusIconTag;
  EXPECT_EQ(icons, 1);
  auto icon = std::dynamic_pointer_cast<ui::ImageView>(button->viewWithTag(KRUIUtils::kPlusIconTag));
  // A 10 point icon centred in the button's height of 32: (32 - 10) / 2 = 11.
  EXPECT_EQ(icon->frame(), Rect(11, 11, 10, 10));
  EXPECT_EQ(icon->image()->name().rfind("18_green_btn_add", 0), 0u);

  auto disabled = std::make_shared<ui::Button>(Rect(0, 0, 100, 32));
  // Disabled before styling, since the button's state at that moment decides about the icon.
  disabled->setEnabled(false);
  KRUIUtils::commonConfigtActionBtn(disabled, 3);
  EXPECT_FALSE(disabled->viewWithTag(KRUIUtils::kPlusIconTag));

  // Another number sets no background, only the common parts.
  auto other = std::make_shared<ui::Button>(Rect(0, 0, 100, 32));
  KRUIUtils::commonConfigtActionBtn(other, 7);
  EXPECT_FALSE(other->backgroundImageForState(ui::ControlState::Normal));
  EXPECT_EQ(other->titleColorForState(ui::ControlState::Disabled), ui::Color::rgb255(179, 179, 179));
  // The one-argument form is style 2.
  auto plain = std::make_shared<ui::Button>(Rect(0, 0, 100, 32));
  KRUIUtils::commonConfigtActionBtn(plain);
  EXPECT_EQ(plain->titleColorForState(ui::ControlState::Normal), ui::Color::whiteColor());
}

TEST_F(KRUIUtilsViewsTest, ButtonBackgrounds) {
  // rfind with position 0 tests for a prefix, so a name may go on after the given part. The null
  // check must come first, as a button may have no picture for a state.
  auto stretched = [](const ui::ConstImagePtr& image, const char* name, int left, int top) {
    return image && image->name().rfind(name, 0) == 0 && image->leftCapWidth() == left &&
           image->topCapHeight() == top;
  };
  auto blue = std::make_shared<ui::Button>();
  KRUIUtils::commonConfigBtn(blue, 0);
  EXPECT_TRUE(stretched(blue->backgroundImageForState(ui::ControlState::Normal), "18_blue_fill_btn", 5, 7));
  EXPECT_TRUE(
      stretched(blue->backgroundImageForState(ui::ControlState::Highlighted), "18_blue_fill_btn_hover", 5, 7));

  auto red = std::make_shared<ui::Button>();
  // Set beforehand so that clearing it can be seen. Afterwards the button may report none or its
  // normal picture for this state; both mean that the old one is gone.
  red->setBackgroundImage(ui::Image::named("old"), ui::ControlState::Highlighted);
  KRUIUtils::commonConfigBtn(red, 1);
  EXPECT_TRUE(stretched(red->backgroundImageForState(ui::ControlState::Normal), "s_new_red_btn", 5, 5));
  auto highlighted = red->backgroundImageForState(ui::ControlState::Highlighted);
  EXPECT_TRUE(!highlighted || highlighted == red->backgroundImageForState(ui::ControlState::Normal))
      << "the highlighted background is cleared";

  auto send = std::make_shared<ui::Button>();
  KRUIUtils::commonConfigBtn(send, 2);
  EXPECT_TRUE(
      stretched(send->backgroundImageForState(ui::ControlState::Disabled), "15_chat_face_send_disable", 5, 5));
  EXPECT_FALSE(send->backgroundImageForState(ui::ControlState::Normal));

  auto other = std::make_shared<ui::Button>();
  KRUIUtils::commonConfigBtn(other, 3);
  EXPECT_FALSE(other->backgroundImageForState(ui::ControlState::Normal));
}

TEST_F(KRUIUtilsViewsTest, Footers) {
  EXPECT_EQ(KRUIUtils::heightForFootString(std::nullopt), 0);
  EXPECT_EQ(KRUIUtils::footViewFor(std::nullopt), nullptr);
  const std::string text = "开启后，你的好友可以通过手机号找到你。关闭后，只有你主动添加的人才能看到你的动态和资料。";
  double height = KRUIUtils::heightForFootString(text);
  double oneLine = KRUIUtils::heightForFootString(std::string("短"));
  EXPECT_GT(height, oneLine) << "a long text wraps within 300 pt";
  auto footer = KRUIUtils::footViewFor(text);
  ASSERT_TRUE(footer);
  // The footer's height must come from the same measurement as heightForFootString, plus 15 points
  // below the label. If the two drifted apart, text would be cut off or leave a hole.
  EXPECT_EQ(footer->frame(), Rect(0, 0, 300, height + 15));
  auto label = std::dynamic_pointer_cast<ui::Label>(footer->subviews().at(0));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->frame(), Rect(20, 0, 300, height));
  EXPECT_EQ(label->numberOfLines(), 0);
  EXPECT_EQ(label->textAlignment(), ui::TextAlignment::Center);
  EXPECT_EQ(label->font(), ui::Font::systemFont(14));
  EXPECT_EQ(label->text(), text);
}

// ---- Layout ----

TEST_F(KRUIUtilsViewsTest, TableFillingTheScreen) {
  // The table is stretched to the bottom of the application frame: 568 - 20 = 548, less its top at
  // 64, gives 484. On system 7.0, and for grouped tables on 6.1, it also reaches 10 points past
  // both sides (320 + 20 = 340); a plain table on 6.1 keeps its x and width.
  struct Case {
    const char* system;
    ui::TableViewStyle style;
    Rect expected;
  };
  // The application frame: 568 less the 20 pt status bar.
  const std::vector<Case> cases = {
      {"7.0", ui::TableViewStyle::Plain, Rect(-10, 64, 340, 484)},
      {"6.1", ui::TableViewStyle::Plain, Rect(5, 64, 310, 484)},
      {"6.1", ui::TableViewStyle::Grouped, Rect(-10, 64, 340, 484)},
  };
  for (const Case& c : cases) {
    ui::Device::currentDevice().systemVersion = c.system;
    auto container = std::make_shared<ui::View>(Rect(0, 0, 100, 100));
    auto table = std::make_shared<ui::TableView>(Rect(5, 64, 310, 100), c.style);
    container->addSubview(table);
    KRUIUtils::sizeContentFrame(table);
    // The container starts at 100 by 100 and is resized too; clipping then hides the 10 points
    // that a widened table sticks out on each side.
    EXPECT_EQ(container->frame(), ui::Screen::mainScreen().applicationFrame());
    EXPECT_TRUE(container->clipsToBounds());
    EXPECT_EQ(table->frame(), c.expected) << c.system;
    EXPECT_EQ(table->rowHeight(), 50);
    EXPECT_EQ(table->scrollIndicatorInsets(), (ui::EdgeInsets{0, 0, 0, 10}));
  }
}

TEST_F(KRUIUtilsViewsTest, StatusBarFrameAdjustment) {
  auto superView = std::make_shared<ui::View>(Rect(0, 0, 320, 480));
  // handled is the expected return value and not a sign of movement: the view tied to the bottom
  // returns true and stays in place.
  struct Case {
    const char* what;
    ui::ViewPtr view;
    unsigned mask;
    bool add;
    bool handled;
    Rect after;
  };
  // The status bar takes 20 points. With add set the view grows by that, 44 to 64; otherwise it
  // moves down, y 44 to 64. A view with flexible height also loses 20, 436 to 416, so its bottom
  // edge stays at 480. The view as tall as the superview and the scroll view starting at the top
  // are not touched.
  const std::vector<Case> cases = {
      {"grows", std::make_shared<ui::View>(Rect(0, 0, 320, 44)), 0, true, true, Rect(0, 0, 320, 64)},
      {"follows the bottom", std::make_shared<ui::View>(Rect(0, 400, 320, 80)), ui::Autoresizing::FlexibleTopMargin,
       false, true, Rect(0, 400, 320, 80)},
      {"as tall as the screen", std::make_shared<ui::View>(Rect(0, 0, 320, 480)), 0, false, false,
       Rect(0, 0, 320, 480)},
      {"scroll view at the top", std::make_shared<ui::ScrollView>(Rect(0, 0, 320, 300)), 0, false, false,
       Rect(0, 0, 320, 300)},
      {"moves down", std::make_shared<ui::View>(Rect(0, 44, 320, 100)), 0, false, true, Rect(0, 64, 320, 100)},
      {"moves and shrinks", std::make_shared<ui::ScrollView>(Rect(0, 44, 320, 436)),
       ui::Autoresizing::FlexibleHeight, false, true, Rect(0, 64, 320, 416)},
  };
  for (const Case& c : cases) {
    c.view->setAutoresizingMask(c.mask);
    EXPECT_EQ(KRUIUtils::updateFrameWithView(c.view, superView, c.add), c.handled) << c.what;
    EXPECT_EQ(c.view->frame(), c.after) << c.what;
  }
  // An explicit offset of 30 takes the place of the usual 20: 44 + 30 = 74.
  auto view = std::make_shared<ui::View>(Rect(0, 44, 320, 100));
  EXPECT_TRUE(KRUIUtils::updateFrameWithView(view, superView, false, 30));
  EXPECT_EQ(view->frame(), Rect(0, 74, 320, 100));

  // Below 7.0 there is no offset to make up for. The version is read at each call, so changing it
  // here takes effect at once.
  ui::Device::currentDevice().systemVersion = "6.1";
  EXPECT_EQ(KRUIUtils::getDelYPos(), 0);
  ui::Device::currentDevice().systemVersion = "7.0";
  EXPECT_EQ(KRUIUtils::getDelYPos(), 20);
  EXPECT_EQ(KRUIUtils::getStatusBarHeight(), 20);
}

TEST_F(KRUIUtilsViewsTest, LabelsLinesAndInterfaceViews) {
  auto label = KRUIUtils::CreateLableWithFrame(Rect(1, 2, 100, 30), "标题", 15, ui::Color::redColor(),
                                               ui::TextAlignment::Right);
  EXPECT_EQ(label->frame(), Rect(1, 2, 100, 30));
  EXPECT_EQ(label->text(), "标题");
  EXPECT_EQ(label->font(), ui::Font::systemFont(15));
  EXPECT_EQ(label->textColor(), ui::Color::redColor());
  EXPECT_EQ(label->numberOfLines(), 0);
  auto plain = KRUIUtils::CreateLableWithFrame(Rect(), "x", 12, std::nullopt, ui::TextAlignment::Left);
  EXPECT_EQ(plain->textColor(), ui::Color::black());

  auto view = std::make_shared<ui::View>(Rect(0, 0, 320, 44));
  KRUIUtils::fixBlackLine(view);
  ASSERT_FALSE(view->subviews().empty());
  // The white line sits at y -1, just outside the view's own top edge, so it would not show in a
  // view that clips to its bounds. back() is the last subview, the one on top.
  EXPECT_EQ(view->subviews().back()->frame(), Rect(0, -1, 320, 1));
  EXPECT_EQ(view->subviews().back()->backgroundColor(), ui::Color::whiteColor());

  // The registry is shared by the process and TearDown does not touch it, so the builder is taken
  // out again at the end of this test.
  ui::InterfaceRegistry::shared().registerBuilder("KRTestCell", [] { return std::make_shared<ui::Label>(); });
  EXPECT_TRUE(std::dynamic_pointer_cast<ui::Label>(KRUIUtils::loadViewFromNibNamed("KRTestCell")));
  EXPECT_FALSE(KRUIUtils::loadViewFromNibNamed("KRMissingCell"));
  ui::InterfaceRegistry::shared().unregisterBuilder("KRTestCell");
}

// ---- Text views ----

class CountingDelegate : public ui::TextViewDelegate {
 public:
  void textViewDidChange(ui::TextView&) override { ++changes; }
  int changes = 0;
};

TEST_F(KRUIUtilsViewsTest, InsertingKeepsTheSelectionLength) {
  auto textView = std::make_shared<ui::TextView>(Rect(0, 0, 200, 40));
  auto delegate = std::make_shared<CountingDelegate>();
  textView->setDelegate(delegate);
  textView->setText("你好世界");
  textView->setSelectedRange({2, 0});
  // The cursor stands at 2 and the tag has 4 characters, so the cursor ends at 6. The delegate is
  // set before setText, yet the count is 1: insertText reports its change and setText does not.
  EXPECT_TRUE(KRUIUtils::insertText("[微笑]", textView));
  EXPECT_EQ(textView->text(), "你好[微笑]世界");
  EXPECT_EQ(textView->selectedRange(), (base::text::Range{6, 0}));
  EXPECT_EQ(delegate->changes, 1);

  // A selection is not replaced; its length carries over.
  textView->setSelectedRange({0, 2});
  // The text goes in at the start of the selection. One character at 0 moves the range from 0 to 1
  // and leaves its length at 2, so 你好 stays selected.
  KRUIUtils::insertText("a", textView);
  EXPECT_EQ(textView->text(), "a你好[微笑]世界");
  EXPECT_EQ(textView->selectedRange(), (base::text::Range{1, 2}));
}

TEST_F(KRUIUtilsViewsTest, DeletingBackwardsTakesAWholeTag) {
  struct Case {
    const char* text;
    size_t cursor;
    bool deleted;
    const char* after;
    size_t cursorAfter;
  };
  // After a "]" the search goes back at most 7 characters, that bracket included. In a[b]c] the
  // earliest "[" in reach is at 1, so five characters go and a is left. Text after the cursor
  // stays, like the 好 in the second row. Positions count characters and not bytes. At the start of
  // the text nothing is deleted and the result is false.
  const std::vector<Case> cases = {
      {"好[微笑]", 5, true, "好", 1},
      {"[微笑]好", 4, true, "好", 0},
      {"[12345]", 7, true, "", 0},         // seven characters: still one tag
      {"[123456]", 8, true, "[123456", 7},  // eight: only the "]"
      {"abc]", 4, true, "abc", 3},
      {"a[b]c]", 6, true, "a", 1},         // the first "[" within reach starts the tag
      {"[]", 2, true, "", 0},
      {"abc", 0, false, "abc", 0},
  };
  for (const Case& c : cases) {
    auto textView = std::make_shared<ui::TextView>(Rect(0, 0, 200, 40));
    textView->setText(c.text);
    textView->setSelectedRange({c.cursor, 0});
    EXPECT_EQ(KRUIUtils::deleteBackword(textView), c.deleted) << c.text;
    EXPECT_EQ(textView->text(), c.after) << c.text;
    EXPECT_EQ(textView->selectedRange().location, c.cursorAfter) << c.text;
  }
}

TEST_F(KRUIUtilsViewsTest, TextHeightsGrowWithLines) {
  auto textView = std::make_shared<ui::TextView>(Rect(0, 0, 200, 40));
  textView->setText("一行");
  double one = KRUIUtils::calculateTextViewHeight(textView);
  textView->setText("一行\n两行\n三行");
  double three = KRUIUtils::calculateTextViewHeight(textView);
  EXPECT_GT(three, one);
  EXPECT_EQ(KRUIUtils::calculateTextViewMaxHeight(textView), three);
  EXPECT_GE(KRUIUtils::reSizeTextViewContentSizeOther(textView).height, three);
}

// ---- Standard texts ----

TEST_F(KRUIUtilsViewsTest, InvitationTexts) {
  // The fallback is the invitation text with the download address and a space after it. The
  // address comes from the deployment settings, so it is fixed here and reset in TearDown.
  DeploymentSettings::overrideForTests({{"web", {{"downloadUrl", "http://d.example/app"}}}});
  const std::string fallback = std::string(KRUIUtils::kInviteText) + "http://d.example/app ";
  Json config = {{"templates", Json::array({
                                   {{"name", "invite_weibo_friends.*"}, {"templates", {"微博一", "微博二"}}},
                                   {{"name", "invite_phone_friends"}, {"templates", {"短信"}}},
                                   {{"name", "invite_weibo_friends.*"}, {"templates", Json::array()}},
                                   {{"name", "invite_weibo_friends"}, {"templates", {"不算"}}},
                                   {{"name", "invite_weibo_friends.*"}, {"templates", {"微博三"}}},
                               })}};
  // Kind 1 needs the name with its .* at the end, taken literally, and at least one text. That
  // rules out the empty entry and the one without .*, and of the two left the last replaces the
  // first. The winner holds a single text, so the result does not depend on which text of an entry
  // is picked.
  EXPECT_EQ(KRUIUtils::documentOfInviteMsg(1, config), "微博三") << "the last counting entry wins";
  EXPECT_EQ(KRUIUtils::documentOfInviteMsg(0, config), "短信");
  // Kind 2 matches no entry, an empty object has no templates, and a text in their place is not a
  // list: all three end in the fallback.
  EXPECT_EQ(KRUIUtils::documentOfInviteMsg(2, config), fallback);
  EXPECT_EQ(KRUIUtils::documentOfInviteMsg(0, Json::object()), fallback);
  EXPECT_EQ(KRUIUtils::documentOfInviteMsg(1, Json{{"templates", "x"}}), fallback);
}

TEST_F(KRUIUtilsViewsTest, PermissionTexts) {
  EXPECT_EQ(KRUIUtils::documentOfAVCaptureDenied(), "无法访问你的相机。\n请到手机系统的[设置]->[隐私]->[相机]允许Fenro使用相机");
  EXPECT_EQ(KRUIUtils::documentOfCameraDenied(), "请检查设备是否有相机功能");
  EXPECT_EQ(KRUIUtils::documentOfAudioDenied(),
            "无法访问你的麦克风。\n请到手机系统的[设置]->[隐私]->[麦克风]允许Fenro使用麦克风");
  EXPECT_EQ(KRUIUtils::documentOfLocationDenied(),
            "无法获取你的位置信息。\n这台设备没有系统设置，定位服务不能在这里打开；请在启动设备时给出位置"
            "（scripts/run --location 纬度,经度）后再试");
  // The wording depends on the version at the time of the call: 7.0 and 6.1 send the user to the
  // photo privacy setting, 6.0 to location services.
  ui::Device::currentDevice().systemVersion = "7.0";
  EXPECT_EQ(KRUIUtils::documentOfAssetsLibraryDenied(), "Fenro没有权限访问您的相册,请在【隐私】【照片】中允许【Fenro】访问");
  ui::Device::currentDevice().systemVersion = "6.1";
  EXPECT_EQ(KRUIUtils::documentOfAssetsLibraryDenied(), "Fenro没有权限访问您的相册,请在【隐私】【照片】中允许【Fenro】访问");
  ui::Device::currentDevice().systemVersion = "6.0";
  EXPECT_EQ(KRUIUtils::documentOfAssetsLibraryDenied(), "Fenro没有权限访问您的相册,请打开您的【定位服务】");
}

// ---- Page names ----

TEST_F(KRUIUtilsViewsTest, PageNameTable) {
  // Two classes may share a page name, as creatActivity shows, and names match with case: the
  // lower-case chatviewcontroller has none.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"MsgMainViewController", "messagePage"},
      {"FriendsTimelineViewController", "fenroCircle"},
      {"ChatViewController", "chat"},
      {"GroupVIPViewController", "VIPGroup"},
      {"RubMealComplementViewController", "creatActivity"},
      {"CreateActivityViewController", "creatActivity"},
      {"KRInviteFriendVc", "inviteGroupMb"},
      {"MineTimeLineViewController", "myTimeline"},
      {"SomethingElse", std::nullopt},
      {"chatviewcontroller", std::nullopt},
  };
  for (const auto& [name, page] : cases) EXPECT_EQ(KRUIUtils::pageNameForPageClassName(name), page) << name;
}

TEST_F(KRUIUtilsViewsTest, CurrentAndPreviousPages) {
  // Placeholder screens report the given text as their class name, so the real screens need not be
  // built.
  auto screen = [](const char* kind) { return std::make_shared<KRPlaceholderScreen>(kind, std::any{}); };
  std::shared_ptr<ui::ViewController> root;
  // Holds root by reference: each assignment to root below changes what the next currentPageNames
  // call sees.
  KRUIUtils::setRootViewControllerProvider([&root] { return root; });

  root = ui::NavigationController::withRoot(screen("MsgMainViewController"));
  auto names = KRUIUtils::currentPageNames();
  EXPECT_EQ(names.page, "messagePage");
  EXPECT_EQ(names.prePage, std::nullopt);

  auto nav = std::static_pointer_cast<ui::NavigationController>(root);
  // The page is the top of the stack and prePage the one right below it, so the messages screen at
  // the bottom plays no part.
  nav->setViewControllers({screen("MsgMainViewController"), screen("ChatViewController"), screen("KRNewScreen")},
                          false);
  names = KRUIUtils::currentPageNames();
  EXPECT_EQ(names.page, "KRNewScreen") << "a class without an entry reports its name";
  EXPECT_EQ(names.prePage, "chat");

  // A tab controller stands for its selected screen.
  auto tabs = std::make_shared<ui::TabBarController>();
  tabs->setViewControllers({screen("MsgMainViewController"), screen("ContactMainViewController")});
  // Index 1 is the contact screen; with the first tab selected, prePage would be messagePage.
  tabs->setSelectedIndex(1);
  nav->setViewControllers({tabs, screen("GroupHomePageViewController")}, false);
  names = KRUIUtils::currentPageNames();
  EXPECT_EQ(names.page, "groupHomepage");
  EXPECT_EQ(names.prePage, "contact");

  // A root outside a navigation controller is itself the page and has no predecessor.
  root = screen("WelcomeViewController");
  names = KRUIUtils::currentPageNames();
  EXPECT_EQ(names.page, "welcome");
  EXPECT_EQ(names.prePage, std::nullopt);

  // The engine half reads them once installed.
  KRUIUtils::installEngineProviders();
  // Two classes are called KRUIUtils: the plain name here means the one in parlix::utils, and the
  // leading :: picks the engine's one in parlix, which reads through the providers installed
  // above.
  std::optional<std::string> page, prePage;
  ::parlix::KRUIUtils::getCurrentPage(&page, &prePage);
  EXPECT_EQ(page, "welcome");
  EXPECT_EQ(::parlix::KRUIUtils::getLocalErrorMsgWithErrCode("20201"), "用户不存在");
  ui::Device::currentDevice().systemVersion = "6.1";
  EXPECT_FALSE(KRCommonUtils::isUpperSDK());
  EXPECT_EQ(KRCommonUtils::deviceInfo().mainScreenHeight, ui::Screen::mainScreen().bounds().height());
  ::parlix::KRUIUtils::setCurrentPageProvider(nullptr);
  ::parlix::KRUIUtils::setLocalErrorMsgProvider(nullptr);
  // TearDown does not clear the engine's page, error text and device providers, so this test does;
  // otherwise later tests in the process would still reach them.
  KRCommonUtils::setDeviceInfoProvider(nullptr);
}

}  // namespace
}  // namespace parlix::utils
