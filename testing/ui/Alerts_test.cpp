// Alerts, action sheets, the edit menu and the progress HUD.

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/NotificationCenter.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/EditMenuView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/NamedActions.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix::uitest {
namespace alerts_test {

using namespace parlix::ui;
using ::testing::ElementsAre;

// Drives alerts, action sheets, the edit menu and the progress HUD through UIDriver taps and
// typing, in a new key window for each test. Delegate calls, handlers and completions are
// collected in order and compared with what the screen shows. Time moves through env, so a test
// can stop halfway through an animation or a delay; those that look at such a moment first turn
// off the driver's settling of animations.
class AlertsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Window::make();
    // Made key first, so a test can see an alert take that role over and give it back.
    window->makeKeyAndVisible();
  }
  base::test::TaskEnvironment env;
  // Built from env, which must therefore stay declared above it: members are initialized in the
  // order of their declaration.
  UIDriver driver{env};
  std::shared_ptr<Window> window;
};

// Serves as delegate of both kinds at once. The overloads differ only in their first parameter, so
// sheet events carry the prefix "sheet " to keep them apart from alert events in the one list.
class AlertRecorder : public AlertViewDelegate, public ActionSheetDelegate {
 public:
  std::vector<std::string> calls;
  bool enableOther = true;
  void clickedButtonAtIndex(AlertView&, int i) override { calls.push_back("clicked " + std::to_string(i)); }
  void willDismissWithButtonIndex(AlertView&, int i) override { calls.push_back("willDismiss " + std::to_string(i)); }
  void didDismissWithButtonIndex(AlertView&, int i) override { calls.push_back("didDismiss " + std::to_string(i)); }
  bool shouldEnableFirstOtherButton(AlertView& a) override {
    // True for an alert without a text field; with one, the button needs some text. This is what
    // the text input test sees change while typing.
    return !a.textFieldAtIndex(0) || !a.textFieldAtIndex(0)->text().empty();
  }
  void clickedButtonAtIndex(ActionSheet&, int i) override { calls.push_back("sheet clicked " + std::to_string(i)); }
  void didDismissWithButtonIndex(ActionSheet&, int i) override {
    calls.push_back("sheet didDismiss " + std::to_string(i));
  }
};

TEST_F(AlertsTest, TappingAnAlertButtonClicksThenDismissesAfterTheAnimation) {
  auto rec = std::make_shared<AlertRecorder>();
  auto alert = AlertView::make("Delete chat?", "Messages will be removed", "Cancel", {"Delete"}, rec);
  alert->show();
  EXPECT_TRUE(alert->isVisible());
  EXPECT_TRUE(alert->window()->isKeyWindow());
  EXPECT_EQ(alert->window()->windowLevel(), kWindowLevelAlert);
  // Alerts come first when finding by text.
  EXPECT_EQ(driver.find("Delete chat?")->window(), alert->window());
  // With settling on, the tap would run through to the end of the dismissal, and the moment
  // between willDismiss and didDismiss couldn't be seen.
  driver.setSettlesAnimations(false);
  driver.tapAlertButton("Delete");
  // Cancel has index 0 and the first other button index 1, so "Delete" reports 1.
  EXPECT_THAT(rec->calls, ElementsAre("clicked 1", "willDismiss 1"));
  env.advance(AlertView::kDismissDuration);
  EXPECT_THAT(rec->calls, ElementsAre("clicked 1", "willDismiss 1", "didDismiss 1"));
  EXPECT_FALSE(alert->isVisible());
  EXPECT_TRUE(window->isKeyWindow());  // the key window comes back
  EXPECT_FALSE(driver.isShowing("Delete chat?"));
}

TEST_F(AlertsTest, DismissFromCodeSkipsTheClickAndTheBlockFormHearsTheIndex) {
  auto rec = std::make_shared<AlertRecorder>();
  auto alert = AlertView::make("Offline", "", "OK", {}, rec);
  // Starts at -2, which is no button's index, so the 0 expected below can only come from the
  // handler.
  int handled = -2;
  alert->showWithHandler([&](AlertView&, int i) { handled = i; });
  // Not animated, so both dismiss calls have arrived when this returns and no time needs to pass.
  // There is no "clicked 0", since nobody tapped.
  alert->dismissWithClickedButtonIndex(0, false);
  EXPECT_THAT(rec->calls, ElementsAre("willDismiss 0", "didDismiss 0"));
  EXPECT_EQ(handled, 0);
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

TEST_F(AlertsTest, AnAlertShownAgainAfterItsDismissalCanBeSeenAndTapped) {
  auto rec = std::make_shared<AlertRecorder>();
  auto alert = AlertView::make("Note", "", "Cancel", {"Send"}, rec);
  alert->show();
  // Settling is left on here, so the first dismissal is complete before the alert is shown again.
  ASSERT_TRUE(driver.tapAlertButton("Send"));
  alert->show();
  // An alert still faded out from its dismissal would be up but invisible; showing it has to bring
  // the alpha back to 1.
  EXPECT_EQ(alert->alpha(), 1);
  EXPECT_TRUE(driver.isShowing("Note"));
  ASSERT_TRUE(driver.tapAlertButton("Cancel"));
  // Both rounds in full: the second showing reports to the same delegate again and repeats nothing
  // from the first.
  EXPECT_THAT(rec->calls, ElementsAre("clicked 1", "willDismiss 1", "didDismiss 1", "clicked 0", "willDismiss 0",
                                      "didDismiss 0"));
}

TEST_F(AlertsTest, TextInputAlertEnablesItsButtonOnlyWithText) {
  auto rec = std::make_shared<AlertRecorder>();
  auto alert = AlertView::make("Group name", "", "Cancel", {"Save"}, rec);
  // Set before showing, so that the field exists and has the focus once the alert is up.
  alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
  alert->show();
  auto field = alert->textFieldAtIndex(0);
  ASSERT_NE(field, nullptr);
  // This style has a single field; asking for one past the end gives null.
  EXPECT_EQ(alert->textFieldAtIndex(1), nullptr);
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_FALSE(alert->buttonAtIndex(1)->isEnabled());
  // No field is named, so the text goes to whatever has the focus; that is why the focus is
  // checked first.
  driver.typeText("Hikers");
  EXPECT_TRUE(alert->buttonAtIndex(1)->isEnabled());
  driver.tapAlertButton("Save");
  EXPECT_EQ(rec->calls.front(), "clicked 1");
  EXPECT_EQ(field->text(), "Hikers");
  // The alert's field must give up the focus when the alert goes, or later typing would still
  // reach it.
  EXPECT_EQ(Responder::currentFirstResponder(), nullptr);

  // Never shown: the fields can be inspected as soon as the style is set. Only the second one
  // hides its text.
  auto login = AlertView::make("Sign in", "", "Cancel", {"OK"});
  login->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
  ASSERT_NE(login->textFieldAtIndex(1), nullptr);
  EXPECT_TRUE(login->textFieldAtIndex(1)->isSecureTextEntry());
  EXPECT_FALSE(login->textFieldAtIndex(0)->isSecureTextEntry());
}

TEST_F(AlertsTest, ActionSheetOrdersButtonsAndReportsTheChoice) {
  auto rec = std::make_shared<AlertRecorder>();
  auto sheet = ActionSheet::make("", "Cancel", "Delete", {"Forward", "Copy"}, rec);
  // Indices run with the destructive button first, then the others, then cancel: Delete 0, Forward
  // 1, Copy 2, Cancel 3.
  EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
  EXPECT_EQ(sheet->cancelButtonIndex(), 3);
  EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
  int handled = -1;
  // Set beside the delegate, not instead of it: the choice must reach both.
  sheet->setHandler([&](ActionSheet&, int i) { handled = i; });
  sheet->showInView(window);
  EXPECT_EQ(sheet->shownInView(), window);
  // The cancel button sits at the bottom of the screen.
  EXPECT_EQ(sheet->buttonAtIndex(3)->convertRectTo(sheet->buttonAtIndex(3)->bounds(), nullptr).maxY(), 568);
  driver.tapActionSheetButton("Copy");
  EXPECT_THAT(rec->calls, ElementsAre("sheet clicked 2", "sheet didDismiss 2"));
  EXPECT_EQ(handled, 2);
  EXPECT_TRUE(ActionSheet::visibleSheets().empty());
}

// A view that can copy and forward, as a chat bubble does.
class Bubble : public View {
 public:
  using View::View;
  // The menu looks for actions along the responder chain, so the bubble has to be able to take the
  // focus before a menu can offer anything of its own.
  bool canBecomeFirstResponder() const override { return true; }
};

TEST_F(AlertsTest, EditMenuOffersWhatTheResponderChainCanDoAndPerformsIt) {
  auto bubble = std::make_shared<Bubble>(Rect(10, 100, 200, 40));
  window->addSubview(bubble);
  std::vector<std::string> done;
  bubble->actions().set("copy:", [&] { done.push_back("copy"); });
  // The window's chain (bubble -> window) also offers what the window can do.
  window->actions().set("forward:", [&] { done.push_back("forward"); });
  ASSERT_TRUE(bubble->becomeFirstResponder());
  auto& menu = MenuController::shared();
  // Nothing in the chain has an action for "recall:", so that item must stay out of the menu.
  menu.setMenuItems({{"Forward", "forward:"}, {"Recall", "recall:"}});
  // The rectangle is in the bubble's own coordinates, hence its bounds and not its frame.
  menu.setTargetRect(bubble->bounds(), bubble);
  int hidden = 0;
  // Declared after the counter it writes to, so the observer is removed before the counter goes
  // out of scope.
  base::ScopedObservation obs(base::NotificationCenter::defaultCenter(),
                              base::NotificationCenter::defaultCenter().addObserver(
                                  std::string(kMenuControllerDidHideMenuNotification), nullptr,
                                  [&](const base::Notification&) { ++hidden; }));
  menu.setMenuVisible(true);
  ASSERT_TRUE(menu.isMenuVisible());
  // The copy item comes from the menu itself: it was not in the list set above, appears because
  // the bubble can perform it, and stands ahead of the custom one.
  EXPECT_THAT(menu.visibleItems(), ElementsAre(MenuItem{"拷贝", "copy:"}, MenuItem{"Forward", "forward:"}));
  driver.tapMenuItem("Forward");
  // Choosing an item performs that one alone; the bubble's copy action must not run.
  EXPECT_THAT(done, ElementsAre("forward"));
  EXPECT_FALSE(menu.isMenuVisible());
  EXPECT_EQ(hidden, 1);
}

// The menu is drawn at its target: above it with the arrow down where there
// is room, below it otherwise or when asked, always on screen, the arrow at
// the target's middle as far as the bar's rounded ends allow.
TEST_F(AlertsTest, EditMenuIsDrawnByItsTargetAndStaysOnScreen) {
  // Covers the whole window, so the target rectangles below can be read as screen coordinates.
  auto bubble = std::make_shared<Bubble>(window->bounds());
  bubble->setBackgroundColor(Color::white(0.93));
  window->addSubview(bubble);
  bubble->actions().set("copy:", [] {});
  bubble->actions().set("forward:", [] {});
  bubble->actions().set("remove:", [] {});
  ASSERT_TRUE(bubble->becomeFirstResponder());
  auto& menu = MenuController::shared();
  menu.setMenuItems({{"转发", "forward:"}, {"删除", "remove:"}});
  constexpr double total = EditMenuView::kBarHeight + EditMenuView::kArrowHeight;
  struct Case {
    const char* name;
    Rect target;
    MenuArrowDirection direction;
    bool pointsDown;
    double tipX;  // on screen
  };
  // The screen is 320 by 568. A tip at 150 is the middle of a target from 100 to 200. In "asked
  // below, no room" the target ends at 560 and leaves 8 points under it, so the menu goes above.
  // Near the edges the target's middle, 310 or 2, is out of the arrow's reach, and the tip stops
  // at the screen margin plus the corner radius plus half the arrow's width.
  const std::vector<Case> cases = {
      {"middle", {100, 300, 100, 60}, MenuArrowDirection::Down, true, 150},
      {"no room above", {100, 40, 100, 60}, MenuArrowDirection::Down, false, 150},
      {"asked below", {100, 300, 100, 60}, MenuArrowDirection::Up, false, 150},
      {"asked below, no room", {100, 520, 100, 40}, MenuArrowDirection::Up, true, 150},
      {"by the right edge", {300, 300, 20, 40}, MenuArrowDirection::Default, true,
       320 - EditMenuView::kScreenMargin - EditMenuView::kCornerRadius - EditMenuView::kArrowWidth / 2},
      {"by the left edge", {0, 300, 4, 40}, MenuArrowDirection::Down, true,
       EditMenuView::kScreenMargin + EditMenuView::kCornerRadius + EditMenuView::kArrowWidth / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    menu.setTargetRect(c.target, bubble);
    // Names where the arrow points, not where the menu goes: Down puts the bar above the target,
    // Up below it. It is a wish that yields when there is no room.
    menu.arrowDirection = c.direction;
    menu.setMenuVisible(true);
    auto view = menu.menuView();
    ASSERT_TRUE(view);
    const Rect f = view->window()->frame();
    EXPECT_EQ(view->pointsDown(), c.pointsDown);
    EXPECT_DOUBLE_EQ(f.height(), total);
    // The menu touches its target: its bottom edge lies on the target's top when it is above, its
    // top edge on the target's bottom when below.
    EXPECT_DOUBLE_EQ(f.y(), c.pointsDown ? c.target.minY() - total : c.target.maxY());
    EXPECT_GE(f.minX(), EditMenuView::kScreenMargin);
    EXPECT_LE(f.maxX(), 320 - EditMenuView::kScreenMargin);
    // The tip is given within the menu's view, so the window's own position is added to get the
    // place on screen.
    EXPECT_DOUBLE_EQ(f.x() + view->arrowTip().x, c.tipX);
    // Standard items first, then the custom ones the chain can perform.
    std::vector<std::string> shown;
    for (auto& b : view->buttons()) shown.push_back(b->currentTitle());
    EXPECT_THAT(shown, ElementsAre("拷贝", "转发", "删除"));
    // Exactly one, so a menu left over from the case before would be noticed.
    EXPECT_EQ(driver.findAll("转发").size(), 1u);
    if (std::string_view(c.name) == "middle") keepScreenshot(driver, "edit-menu-above");
    if (std::string_view(c.name) == "no room above") keepScreenshot(driver, "edit-menu-below");
    menu.setMenuVisible(false);
    EXPECT_FALSE(menu.menuView());
    EXPECT_FALSE(driver.isShowing("转发"));
  }
}

// A finger that comes down anywhere off the menu puts it away and goes on
// to what it landed on; one on the menu keeps it until an item is chosen.
// Another controller's menu replaces the one showing.
TEST_F(AlertsTest, EditMenuGoesAtATouchElsewhereAndOneMenuShowsAtATime) {
  auto bubble = std::make_shared<Bubble>(Rect(10, 300, 200, 40));
  window->addSubview(bubble);
  int taps = 0;
  auto button = std::make_shared<Button>(Rect(10, 500, 100, 40));
  button->setTitle("下面的按钮");
  button->addAction([&] { ++taps; }, ControlEvent::TouchUpInside);
  window->addSubview(button);
  bubble->actions().set("copy:", [] {});
  ASSERT_TRUE(bubble->becomeFirstResponder());
  // The shared controller outlives a test, but custom items left in it can't show here: nothing in
  // this chain performs them.
  auto& menu = MenuController::shared();
  menu.setTargetRect(bubble->bounds(), bubble);
  menu.setMenuVisible(true);
  ASSERT_TRUE(menu.menuView());
  // On the menu's strip beside its arrow, off every item: the menu stays.
  auto strip = menu.menuView()->window();
  // Two points in from the left and two up from the bottom. The bar is above and the arrow points
  // down, so this falls in the arrow's strip, clear of the buttons.
  driver.tapAt(strip->convertPointToScreen({2, strip->bounds().height() - 2}));
  EXPECT_TRUE(menu.isMenuVisible());
  // One touch has to do both: put the menu away and press the button, which the count of 1 below
  // confirms.
  ASSERT_TRUE(driver.tap("下面的按钮"));
  EXPECT_FALSE(menu.isMenuVisible());
  EXPECT_FALSE(driver.isShowing("拷贝"));
  EXPECT_EQ(taps, 1);

  menu.setMenuVisible(true);
  auto other = std::make_shared<MenuController>();
  // No custom items, yet this menu isn't empty: the bubble still has the focus and can copy.
  other->setMenuItems({});
  other->setTargetRect(Rect(0, 0, 40, 40), button);
  other->setMenuVisible(true);
  EXPECT_FALSE(menu.isMenuVisible());
  EXPECT_TRUE(other->isMenuVisible());
  EXPECT_EQ(MenuController::shownMenu(), other);
  // A single copy item on screen means the first menu's window is gone, and not just marked as
  // hidden.
  EXPECT_EQ(driver.findAll("拷贝").size(), 1u);
  // A controller that goes while showing takes its menu with it.
  other.reset();
  // The reset above dropped the test's reference without hiding the menu first, so the
  // controller's end alone has to clear the screen.
  EXPECT_FALSE(driver.isShowing("拷贝"));
  EXPECT_FALSE(MenuController::shownMenu());
}

TEST_F(AlertsTest, HudHidesAfterItsDelayAndRemovesItself) {
  auto content = std::make_shared<View>(window->bounds());
  window->addSubview(content);
  // Lets the test look at the HUD while it waits and while it fades.
  driver.setSettlesAnimations(false);
  auto hud = ProgressHUD::showHUDAddedTo(content, false);
  hud->setMode(ProgressHUDMode::Text);
  hud->setLabelText("Saved");
  hud->yOffset = 100;
  int completions = 0;
  hud->completionBlock = [&] { ++completions; };
  EXPECT_EQ(ProgressHUD::HUDForView(content), hud);
  EXPECT_TRUE(driver.isShowing("Saved"));
  hud->layoutIfNeeded();
  // The middle of the 568 point high window is 284, and the offset moves the box down by 100, to
  // 384.
  EXPECT_NEAR(hud->boxRect().midY(), 284 + 100, 1e-9);
  hud->hide(true, 1.5);
  // Stops just short of the 1.5 delay; the next step of 0.01 reaches it.
  env.advance(1.49);
  EXPECT_TRUE(driver.isShowing("Saved"));
  env.advance(0.01);  // the delay is over: fading out
  // The completion belongs to the end of the fade and not to the end of the delay.
  EXPECT_EQ(completions, 0);
  env.advance(ProgressHUD::kAnimationDuration);
  EXPECT_EQ(completions, 1);
  // By now the HUD has taken itself out of its view, so a lookup there finds none.
  EXPECT_EQ(hud->superview(), nullptr);
  EXPECT_EQ(ProgressHUD::HUDForView(content), nullptr);
}

// White text over a white screen: only the HUD's dark box makes it readable.
TEST_F(AlertsTest, HudTextSitsOnADarkRoundedBoxOverAWhiteScreen) {
  auto content = std::make_shared<View>(window->bounds());
  content->setBackgroundColor(Color::whiteColor());
  window->addSubview(content);
  auto hud = ProgressHUD::showHUDAddedTo(content, false);
  hud->setLabelText("正在处理...");
  driver.settle();
  hud->layoutIfNeeded();
  const Rect box = hud->boxRect();
  // Guards the samples below: a box with hardly any width would make a point 4 in from its edge
  // meaningless.
  ASSERT_GT(box.width(), 40);
  const std::string path = (std::filesystem::temp_directory_path() / "parlix-hud-box.png").string();
  ASSERT_TRUE(driver.screenshot(path));
  auto shot = Image::fromFile(path);
  // Deleted as soon as it is loaded, before the assertion, so a failed load leaves no file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(shot);
  auto brightness = [&](Point p) {
    // The screenshot has two pixels per point, so a sample at (10, 20) on screen reads pixel (20,
    // 40).
    const Color c = shot->pixelAt(int(p.x * 2), int(p.y * 2));
    // The sum runs from 0 for black to 3 for white, which is the scale of the limits 1.0, 2.0 and
    // 2.9 below.
    return c.red + c.green + c.blue;
  };
  // Inside the box beside its edge (no text there), outside it, and its very corner (rounded off).
  EXPECT_LT(brightness({box.x() + 4, box.midY()}), 1.0) << "the box is dark";
  EXPECT_GT(brightness({box.x() - 4, box.midY()}), 2.9) << "the screen around stays white";
  // Half a point inside the corner of the rectangle. With square corners this sample would be as
  // dark as the box; rounded ones let the white behind show through.
  EXPECT_GT(brightness({box.x() + 0.5, box.y() + 0.5}), 2.0) << "the corners are rounded";
  keepScreenshot(driver, "hud-processing");
}

TEST_F(AlertsTest, HudShownAgainCancelsADelayedHideAndKeepsItsMinimumTime) {
  auto hud = ProgressHUD::showHUDAddedTo(window, false);
  hud->hide(false, 1);
  hud->show(false);  // shown again before the delay ran out
  // Goes past the delay of 1 that the first hide asked for; had showing again not cancelled it,
  // the HUD would be gone.
  env.advance(2);
  EXPECT_TRUE(hud->isShowing());
  // Set before the next show, so that the minimum counts from there.
  hud->minShowTime = 3;
  hud->show(false);
  // Asks for no delay, but the minimum time has only just begun, so the HUD must stay up until 3
  // have passed.
  hud->hide(false);
  EXPECT_TRUE(hud->isShowing());
  env.advance(3);
  EXPECT_FALSE(hud->isShowing());
  EXPECT_EQ(hud->superview(), nullptr);
}

}  // namespace
}  // namespace parlix::uitest
