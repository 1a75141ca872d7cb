// Browser input turned into touches, scrolling and keys, on a small screen:
// a button, a text field, a text view, a scroll view and a view that logs touches.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/EditMenuView.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/NamedActions.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "platform/view/DeviceInput.h"
#include "platform/view/FramePicture.h"
#include "platform/view/ScreenDump.h"
#include "platform/base/FileUtil.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix::view {
namespace device_input_test {

using namespace parlix::ui;
using ::testing::ElementsAre;

// Records each touch call with the point in its own coordinates.
class TouchLog : public View {
 public:
  using View::View;
  std::vector<std::string> calls;
  void touchesBegan(const TouchSet& t, const Event*) override { log("began", t); }
  void touchesMoved(const TouchSet& t, const Event*) override { log("moved", t); }
  void touchesEnded(const TouchSet& t, const Event*) override { log("ended", t); }
  void touchesCancelled(const TouchSet& t, const Event*) override { log("cancelled", t); }

 private:
  void log(const char* what, const TouchSet& t) {
    Point p = t.front()->locationInView(this);
    calls.push_back(std::string(what) + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
  }
};

InputEvent pointer(PointerPhase phase, double x, double y) {
  InputEvent e;
  e.kind = InputEvent::Kind::Pointer;
  e.phase = phase;
  e.point = {x, y};
  return e;
}

InputEvent text(InputEvent::Kind kind, std::string s) {
  InputEvent e;
  e.kind = kind;
  e.text = std::move(s);
  return e;
}

InputEvent key(Key k) {
  InputEvent e;
  e.kind = InputEvent::Kind::Key;
  e.key = k;
  return e;
}

class DeviceInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Window::make();
    button = std::make_shared<Button>(Rect(10, 30, 100, 40));
    button->setTitle("Send", ControlState::Normal);
    button->addAction([this] { ++taps; }, ControlEvent::TouchUpInside);
    field = std::make_shared<TextField>(Rect(10, 80, 200, 30));
    textView = std::make_shared<TextView>(Rect(10, 120, 200, 60));
    log = std::make_shared<TouchLog>(Rect(0, 200, 320, 100));
    scroll = std::make_shared<ScrollView>(Rect(0, 320, 320, 200));
    scroll->setContentSize({320, 1000});
    for (auto& v : std::vector<ViewPtr>{button, field, textView, log, scroll}) window->addSubview(v);
    window->makeKeyAndVisible();
    driver.settle();
  }

  void apply(const InputEvent& e) {
    input.apply(e);
    driver.settle();
  }
  void click(double x, double y) {
    apply(pointer(PointerPhase::Down, x, y));
    apply(pointer(PointerPhase::Up, x, y));
  }

  base::test::TaskEnvironment env;
  uitest::UIDriver driver{env};
  DeviceInput input;
  std::shared_ptr<Window> window;
  std::shared_ptr<Button> button;
  std::shared_ptr<TextField> field;
  std::shared_ptr<TextView> textView;
  std::shared_ptr<TouchLog> log;
  std::shared_ptr<ScrollView> scroll;
  int taps = 0;
};

TEST_F(DeviceInputTest, ADragBecomesBeganMovedEndedAtItsPoints) {
  apply(pointer(PointerPhase::Down, 20, 210));
  apply(pointer(PointerPhase::Move, 60, 230));
  apply(pointer(PointerPhase::Move, 60, 230));  // no movement, no call
  apply(pointer(PointerPhase::Move, 100, 250));
  apply(pointer(PointerPhase::Up, 120, 260));
  EXPECT_THAT(log->calls, ElementsAre("began 20,10", "moved 60,30", "moved 100,50", "ended 120,60"));
  EXPECT_FALSE(input.activeTouch());
}

TEST_F(DeviceInputTest, HitTestingDecidesWhatATapReaches) {
  click(60, 50);
  EXPECT_EQ(taps, 1);
  // A view laid over the button takes the touch instead.
  auto cover = std::make_shared<TouchLog>(Rect(0, 0, 320, 75));
  window->addSubview(cover);
  click(60, 50);
  EXPECT_EQ(taps, 1);
  EXPECT_THAT(cover->calls, ElementsAre("began 60,50", "ended 60,50"));
}

TEST_F(DeviceInputTest, MovesWithoutAFingerDownAndALostUpAreHandled) {
  EXPECT_FALSE(input.apply(pointer(PointerPhase::Move, 20, 210)));
  EXPECT_FALSE(input.apply(pointer(PointerPhase::Up, 20, 210)));
  EXPECT_TRUE(log->calls.empty());
  apply(pointer(PointerPhase::Down, 20, 210));
  // The "up" never came: the next press cancels the old finger first.
  apply(pointer(PointerPhase::Down, 30, 220));
  apply(pointer(PointerPhase::Up, 30, 220));
  EXPECT_THAT(log->calls, ElementsAre("began 20,10", "cancelled 20,10", "began 30,20", "ended 30,20"));
}

TEST_F(DeviceInputTest, HoldingTheButtonDownIsALongPress) {
  auto press = std::make_shared<LongPressGestureRecognizer>();
  int began = 0;
  press->addTarget([&](GestureRecognizer& g) {
    if (g.state() == GestureRecognizerState::Began) ++began;
  });
  log->addGestureRecognizer(press);
  input.apply(pointer(PointerPhase::Down, 50, 250));
  env.advance(press->minimumPressDuration + 0.1);
  apply(pointer(PointerPhase::Up, 50, 250));
  EXPECT_EQ(began, 1);
}

// A view that offers a menu when held, as a message bubble does.
class Holdable : public TouchLog {
 public:
  using TouchLog::TouchLog;
  bool canBecomeFirstResponder() const override { return true; }
};

// A held press with small moves opens the edit menu, which the screen (its
// dump and its picture) shows; a click on an item performs it, and the menu
// goes.
TEST_F(DeviceInputTest, AHoldOpensTheDrawnEditMenuAndAClickOnAnItemPerformsIt) {
  auto bubble = std::make_shared<Holdable>(Rect(20, 400, 200, 50));
  bubble->setBackgroundColor(Color::hex(0xb8e986));
  window->addSubview(bubble);
  std::vector<std::string> done;
  bubble->actions().set("copyIt:", [&] { done.push_back("copy"); });
  bubble->actions().set("forwardIt:", [&] { done.push_back("forward"); });
  auto press = std::make_shared<LongPressGestureRecognizer>();
  press->addTarget([&](GestureRecognizer& g) {
    if (g.state() != GestureRecognizerState::Began) return;
    ASSERT_TRUE(bubble->becomeFirstResponder());
    auto& menu = MenuController::shared();
    menu.setMenuItems({{"复制", "copyIt:"}, {"转发", "forwardIt:"}});
    menu.arrowDirection = MenuArrowDirection::Down;
    const Point p = g.locationInView(bubble.get());
    menu.setTargetRect(Rect(p.x - 1, p.y - 1, 2, 2), bubble);
    menu.setMenuVisible(true);
  });
  bubble->addGestureRecognizer(press);
  const std::string before = dumpScreen();
  const auto pictureBefore = FramePicture::render(1)->png();

  input.apply(pointer(PointerPhase::Down, 100, 420));
  env.advance(0.3);
  apply(pointer(PointerPhase::Move, 103, 422));
  env.advance(0.9);
  apply(pointer(PointerPhase::Move, 101, 419));
  apply(pointer(PointerPhase::Up, 101, 419));
  auto& menu = MenuController::shared();
  ASSERT_TRUE(menu.isMenuVisible());
  const std::string shown = dumpScreen();
  EXPECT_EQ(before.find("EditMenuView"), std::string::npos);
  EXPECT_NE(shown.find("EditMenuView"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"转发\""), std::string::npos) << shown;
  EXPECT_TRUE(FramePicture::render(1)->png() != pictureBefore) << "the picture shows the menu";
  uitest::keepScreenshot(driver, "device-input-edit-menu");

  auto item = menu.menuView()->buttons().at(1);
  ASSERT_EQ(item->currentTitle(), "转发");
  const Point at = uitest::UIDriver::screenCenterOf(*item);
  EXPECT_LT(at.y, 420) << "the menu stands above the finger";
  click(at.x, at.y);
  EXPECT_THAT(done, ElementsAre("forward"));
  EXPECT_FALSE(menu.isMenuVisible());
  EXPECT_EQ(dumpScreen().find("EditMenuView"), std::string::npos);
  // The recognizer took the press from the bubble once it began; the click
  // on the menu never reached it.
  EXPECT_THAT(bubble->calls, ElementsAre("began 80,20", "moved 83,22", "cancelled 83,22"));
}

TEST_F(DeviceInputTest, TheWheelScrollsTheScrollViewUnderThePointerWithinItsContent) {
  InputEvent wheel;
  wheel.kind = InputEvent::Kind::Wheel;
  wheel.point = {100, 400};
  wheel.dy = 120;
  EXPECT_TRUE(input.apply(wheel));
  EXPECT_EQ(scroll->contentOffset().y, 120);
  wheel.dy = 5000;
  EXPECT_TRUE(input.apply(wheel));
  EXPECT_EQ(scroll->contentOffset().y, scroll->maximumContentOffset().y);
  EXPECT_FALSE(input.apply(wheel));  // at the end already
  wheel.point = {100, 250};           // over the log view: no scroll view there
  wheel.dy = -100;
  EXPECT_FALSE(input.apply(wheel));
  EXPECT_EQ(scroll->contentOffset().y, scroll->maximumContentOffset().y);
}

TEST_F(DeviceInputTest, KeysGoToTheTextFieldBeingEdited) {
  EXPECT_FALSE(input.apply(text(InputEvent::Kind::Text, "x")));  // nobody edits yet
  click(100, 95);
  ASSERT_TRUE(field->isFirstResponder());
  apply(text(InputEvent::Kind::Text, "ab"));
  apply(text(InputEvent::Kind::Text, "中文"));  // from the input method, at once
  EXPECT_EQ(field->text(), "ab中文");
  apply(key(Key::Backspace));
  EXPECT_EQ(field->text(), "ab中");
  apply(key(Key::Left));
  apply(key(Key::Left));
  apply(text(InputEvent::Kind::Text, "-"));
  EXPECT_EQ(field->text(), "a-b中");
  apply(key(Key::Right));
  apply(key(Key::Right));
  apply(key(Key::Right));  // past the end stays at the end
  apply(text(InputEvent::Kind::Paste, "!"));
  EXPECT_EQ(field->text(), "a-b中!");
  apply(key(Key::Up));
  apply(text(InputEvent::Kind::Text, ">"));
  EXPECT_EQ(field->text(), ">a-b中!");

  int returns = 0;
  field->addAction([&] { ++returns; }, ControlEvent::EditingDidEndOnExit);
  apply(key(Key::Enter));
  EXPECT_EQ(returns, 1);
}

// An alert takes the keys from the field under it, the return key too: the
// field keeps its text and sends nothing until the alert is answered.
TEST_F(DeviceInputTest, NoKeyReachesAFieldUnderAnAlert) {
  int returns = 0;
  field->addAction([&] { ++returns; }, ControlEvent::EditingDidEndOnExit);
  click(100, 95);
  apply(text(InputEvent::Kind::Text, "ab"));
  auto alert = AlertView::make("", "too long", "OK");
  alert->show();
  driver.settle();
  ASSERT_TRUE(field->isFirstResponder()) << "the field stays the one being edited";
  const std::vector<std::pair<const char*, InputEvent>> keys = {
      {"text", text(InputEvent::Kind::Text, "c")}, {"paste", text(InputEvent::Kind::Paste, "d")},
      {"backspace", key(Key::Backspace)},           {"enter", key(Key::Enter)},
      {"left", key(Key::Left)},
  };
  for (const auto& [name, e] : keys) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(input.apply(e));
    driver.settle();
  }
  EXPECT_EQ(field->text(), "ab");
  EXPECT_EQ(field->selectedRange().location, 2u);
  EXPECT_EQ(returns, 0);
  ASSERT_TRUE(driver.tapAlertButton("OK"));
  apply(text(InputEvent::Kind::Text, "c"));
  apply(key(Key::Enter));
  EXPECT_EQ(field->text(), "abc");
  EXPECT_EQ(returns, 1);
}

// Clicks on the drawn keyboard type into the field as taps on the phone's
// keys would. Points are read off the keyboard's picture (320 x 216 at the
// bottom of the 568 pt screen): its first letter row, the "a" row, delete
// beside "m", and the bottom row's space and return.
TEST_F(DeviceInputTest, ClicksOnTheDrawnKeyboardTypeIntoTheFocusedField) {
  int returns = 0;
  field->addAction([&] { ++returns; }, ControlEvent::EditingDidEndOnExit);
  // Something of the application lies under the keyboard: it must not feel the clicks.
  auto under = std::make_shared<TouchLog>(Keyboard::shownFrame());
  window->addSubview(under);
  click(100, 95);
  ASSERT_TRUE(Keyboard::isVisible());
  ASSERT_EQ(Keyboard::shownFrame(), Rect(0, 352, 320, 216));
  const Point q{18, 380}, p{303, 380}, a{34, 432}, m{254, 486}, del{300, 486}, space{160, 539}, ret{290, 539};
  const struct {
    const char* name;
    std::vector<Point> clicks;
    std::string text;
  } cases[] = {
      {"letters", {q, a, p}, "qap"},
      {"a space between words", {a, space, m}, "qapa m"},
      {"delete takes one character back", {del, del}, "qapa"},
      // A click in the narrow gap between two keys still hits one of them.
      {"the gap between q and w", {{32, 380}}, "qapaq"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (Point at : c.clicks) click(at.x, at.y);
    EXPECT_EQ(field->text(), c.text);
  }
  // Pressed on one key and let go over another: nothing, as on the phone.
  apply(pointer(PointerPhase::Down, q.x, q.y));
  apply(pointer(PointerPhase::Move, a.x, a.y));
  apply(pointer(PointerPhase::Up, a.x, a.y));
  EXPECT_EQ(field->text(), "qapaq");
  window->setBackgroundColor(Color::whiteColor());
  uitest::keepScreenshot("device-view-keyboard-typed", [&](const std::string& path) {
    std::string png = FramePicture::render(2)->png();
    return base::file::writeAtomically(path, std::string_view(png));
  });
  EXPECT_EQ(returns, 0);
  click(ret.x, ret.y);
  EXPECT_EQ(returns, 1);
  EXPECT_TRUE(under->calls.empty()) << under->calls.front();
  EXPECT_FALSE(input.activeTouch());
  // Return ended the editing; the field is clicked again.
  click(100, 95);
  ASSERT_TRUE(Keyboard::isVisible());

  // Under an alert the keyboard's keys reach nothing either.
  auto alert = AlertView::make("", "too long", "OK");
  alert->show();
  driver.settle();
  click(q.x, q.y);
  click(ret.x, ret.y);
  EXPECT_EQ(field->text(), "qapaq");
  EXPECT_EQ(returns, 1);
  ASSERT_TRUE(driver.tapAlertButton("OK"));

  // A control left under the keyboard keeps its clicks, since the keyboard
  // cannot be put away; beside it the keys still type.
  auto hidden = std::make_shared<Button>(Rect(0, 480, 160, 40));
  hidden->addAction([this] { ++taps; }, ControlEvent::TouchUpInside);
  window->addSubview(hidden);
  click(a.x, 500);
  EXPECT_EQ(taps, 1);
  click(ret.x, ret.y);
  EXPECT_EQ(returns, 2);
  EXPECT_EQ(field->text(), "qapaq");
  hidden->removeFromSuperview();

  // Once the keyboard is down (return ended the editing), the same place is
  // the application's again.
  ASSERT_FALSE(Keyboard::isVisible());
  click(q.x, q.y);
  EXPECT_THAT(under->calls, ElementsAre("began 18,28", "ended 18,28"));
}

TEST_F(DeviceInputTest, ArrowsStepOverWholeCharacters) {
  click(100, 95);
  apply(text(InputEvent::Kind::Text, "a👍🏽b"));
  apply(key(Key::Left));
  apply(key(Key::Left));  // over the emoji with its skin tone, as one character
  apply(key(Key::Backspace));
  EXPECT_EQ(field->text(), "👍🏽b");
  apply(key(Key::Right));
  apply(key(Key::Backspace));
  EXPECT_EQ(field->text(), "b");
}

TEST_F(DeviceInputTest, ReturnAndPasteInATextViewKeepLineBreaks) {
  click(100, 150);
  ASSERT_TRUE(textView->isFirstResponder());
  apply(text(InputEvent::Kind::Text, "hi"));
  apply(key(Key::Enter));
  apply(text(InputEvent::Kind::Paste, "one\ntwo"));
  EXPECT_EQ(textView->text(), "hi\none\ntwo");
}

TEST_F(DeviceInputTest, HomeSendsTheApplicationToTheBackgroundAndBack) {
  auto& app = Application::shared();
  app.launch();
  InputEvent home;
  home.kind = InputEvent::Kind::Home;
  apply(home);
  EXPECT_EQ(app.applicationState(), ApplicationState::Background);
  apply(home);
  EXPECT_EQ(app.applicationState(), ApplicationState::Active);
}

}  // namespace
}  // namespace parlix::view
