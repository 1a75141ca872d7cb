// Controls, text input and the keyboard, driven as a person uses them.

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/base/NotificationCenter.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix::uitest {
namespace controls_test {

using namespace parlix::ui;
using ::testing::ElementsAre;

// Puts controls in a real window, drives them with simulated touches and keys, and compares what
// the controls report with what is expected. A gesture goes from the driver to the window and on
// to the control, which answers through its actions, its delegate or a posted notification; the
// tests collect those answers in vectors of strings, so that both the content and the order can be
// compared. Each test gets a fresh window and root view and adds its own controls to the root
// before touching them. Time comes from the task environment that the driver shares, so holds take
// no real waiting.
class ControlsTest : public ::testing::Test {
 protected:
  // The root takes the window's bounds, so a frame given to a control under it can be read as
  // screen coordinates in the tests below.
  void SetUp() override {
    window = Window::make();
    root = std::make_shared<View>(window->bounds());
    window->addSubview(root);
    window->makeKeyAndVisible();
  }
  // Records every event a control sends, by name.
  void record(Control& c, std::vector<std::string>* out) {
    // Static, so the handler below can read the table without capturing it and after this method
    // has returned.
    static const std::pair<uint32_t, const char*> names[] = {
        {ControlEvent::TouchDown, "down"},           {ControlEvent::TouchDownRepeat, "downRepeat"},
        {ControlEvent::TouchDragInside, "dragIn"},    {ControlEvent::TouchDragOutside, "dragOut"},
        {ControlEvent::TouchDragEnter, "enter"},      {ControlEvent::TouchDragExit, "exit"},
        {ControlEvent::TouchUpInside, "upInside"},    {ControlEvent::TouchUpOutside, "upOutside"},
        {ControlEvent::TouchCancel, "cancel"},        {ControlEvent::ValueChanged, "value"},
        {ControlEvent::EditingDidBegin, "editBegin"}, {ControlEvent::EditingChanged, "editChanged"},
        {ControlEvent::EditingDidEnd, "editEnd"},     {ControlEvent::EditingDidEndOnExit, "endOnExit"},
    };
    // The handler keeps the bare pointer, so the vector must live as long as the control can still
    // send events. Names are appended in the order of sending, and an event whose value is not in
    // the table adds nothing.
    c.addAction(
        [out](Control&, const ControlEventInfo& info) {
          for (auto& [bit, name] : names) {
            if (info.event == bit) out->push_back(name);
          }
        },
        ControlEvent::AllEvents);
  }

  // Declared before the driver, which is built from a reference to it. Members are destroyed in
  // reverse, so the fixture lets go of its views before the driver and the environment end.
  base::test::TaskEnvironment env;
  UIDriver driver{env};
  std::shared_ptr<Window> window;
  std::shared_ptr<View> root;
};

TEST_F(ControlsTest, UpInsideOrOutsideDependsOnWhereTheFingerLifts) {
  auto button = std::make_shared<Button>(Rect(100, 100, 100, 44));
  button->setTitle("OK");
  root->addSubview(button);
  std::vector<std::string> events;
  record(*button, &events);
  Point location;
  // The location arrives in the button's own coordinates: a tap at its centre, (150, 122) on
  // screen, less the origin (100, 100) gives (50, 22).
  button->addAction([&](Control&, const ControlEventInfo& info) { location = info.location; },
                    ControlEvent::TouchUpInside);

  driver.tap("OK");
  EXPECT_THAT(events, ElementsAre("down", "upInside"));
  EXPECT_EQ(location, (Point{50, 22}));

  struct Case {
    const char* name;
    // Where the finger lifts, having come down at the button's centre. The button ends at x = 200
    // and y = 144, so lifting at x = 250 is 50 points outside and still counts as inside, while y
    // = 400 is 256 points below and does not.
    Point to;
    std::vector<std::string> expected;
  } cases[] = {
      {"within the slop", {150 + 100, 122}, {"down", "dragIn", "upInside"}},
      {"far away", {150, 400}, {"down", "exit", "dragOut", "upOutside"}},
  };
  for (auto& c : cases) {
    events.clear();
    // A single step gives a single move, so each drag event is expected just once. Leaving the
    // button sends the exit before the first drag outside.
    driver.drag({150, 122}, c.to, 1);
    EXPECT_EQ(events, c.expected) << c.name;
  }
  // The last case lifted outside, so this also checks that a release without a hit clears the
  // highlight.
  EXPECT_FALSE(button->isHighlighted());
}

TEST_F(ControlsTest, DisabledOrCoveredButtonsDoNotFire) {
  auto button = std::make_shared<Button>(Rect(10, 10, 100, 44));
  button->setTitle("Go");
  root->addSubview(button);
  int fired = 0;
  button->addAction([&] { ++fired; }, ControlEvent::TouchUpInside);
  button->setEnabled(false);
  // Aims at a bare point, the button's centre at (60, 32), so the touch is sent without asking the
  // driver to find or judge the button.
  driver.tapAt(UIDriver::screenCenterOf(*button));
  EXPECT_EQ(fired, 0);
  // The driver's tap on it answers false and says where the finger landed,
  // by the button and by its title alike.
  int behind = 0;
  // Added only after the first tap, so the count covers just the two taps that follow: one by the
  // button, one by its title.
  root->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++behind; }));
  // The view with the empty name is the root, which lies behind the button and receives the touch
  // that the disabled button lets through.
  const std::string miss = "Button \"Go\" is disabled; the touch reached View \"\"";
  EXPECT_FALSE(driver.tap(button));
  EXPECT_EQ(driver.lastMiss(), miss);
  EXPECT_FALSE(driver.tap("Go"));
  EXPECT_EQ(driver.lastMiss(), miss);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(behind, 2) << "the finger came down on what is behind";
  button->setEnabled(true);
  EXPECT_TRUE(driver.tap(button));
  EXPECT_EQ(driver.lastMiss(), "");
  EXPECT_EQ(fired, 1);
  // Added after the button and therefore above it, and large enough to hide the whole of its
  // frame, which ends at (110, 54).
  auto cover = std::make_shared<View>(Rect(0, 0, 200, 200));
  root->addSubview(cover);
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    // Tapping a covered button makes the driver record a test failure, unlike the disabled one,
    // which only answers false. The reporter catches that failure so it can be examined instead of
    // failing this test, and it must go out of scope before the results are read.
    EXPECT_FALSE(driver.tap(button));
  }
  // Has to stop the test when it does not hold, because asking for result 0 of an empty array
  // aborts the program.
  ASSERT_EQ(failures.size(), 1);
  EXPECT_THAT(failures.GetTestPartResult(0).message(), ::testing::HasSubstr("is covered"));
  EXPECT_EQ(fired, 1);
  cover->setUserInteractionEnabled(false);  // touches pass through
  driver.tap(button);
  EXPECT_EQ(fired, 2);
}

TEST_F(ControlsTest, TargetsGoAwayWithTheirOwnerOrOnRemoval) {
  auto button = std::make_shared<Button>(Rect(10, 10, 100, 44));
  root->addSubview(button);
  int ownerCalls = 0, plainCalls = 0;
  // Serves only as something whose lifetime can end; its value is not read. The registration must
  // not keep it alive, or the reset below would change nothing.
  auto owner = std::make_shared<int>(0);
  button->addTarget(owner, [&](Control&, const ControlEventInfo&) { ++ownerCalls; }, ControlEvent::TouchUpInside);
  // Registered for two events at once. Only the up-inside half is sent in this test, which is why
  // two sends give a count of 2.
  button->addAction([&] { ++plainCalls; }, ControlEvent::TouchUpInside | ControlEvent::TouchDown);
  button->sendActionsForControlEvents(ControlEvent::TouchUpInside);
  EXPECT_EQ(ownerCalls, 1);
  owner.reset();
  button->sendActionsForControlEvents(ControlEvent::TouchUpInside);
  EXPECT_EQ(ownerCalls, 1);
  EXPECT_EQ(plainCalls, 2);
  // Takes away one event, not the whole registration: the plain action was added for two, so its
  // touch-down half is what remains in the mask.
  button->removeTarget({}, ControlEvent::TouchUpInside);
  EXPECT_EQ(button->allControlEvents(), ControlEvent::TouchDown);
}

TEST_F(ControlsTest, ButtonShowsTheTitleAndPictureOfItsState) {
  auto button = std::make_shared<Button>(Rect(0, 0, 100, 44));
  button->setTitle("Follow");
  button->setTitle("Following", ControlState::Selected);
  // Gives the highlighted state a colour but no title. The two are looked up separately, so
  // further down the title falls back to the normal one while the colour does not.
  button->setTitleColor(Color::redColor(), ControlState::Highlighted);
  EXPECT_EQ(button->currentTitle(), "Follow");
  button->setSelected(true);
  EXPECT_EQ(button->currentTitle(), "Following");
  // The label already shows the new title although no layout pass was asked for.
  EXPECT_EQ(button->titleLabel()->text(), "Following");
  button->setSelected(false);
  button->setHighlighted(true);
  EXPECT_EQ(button->currentTitle(), "Follow");  // unset state: the normal title
  EXPECT_EQ(button->currentTitleColor(), Color::redColor());
}

// Writes each callback down as a string, so a test can compare the calls, their ranges and their
// order in one go. The two flags decide its answers and can be changed in the middle of a test.
class RefusingDelegate : public TextFieldDelegate {
 public:
  std::vector<std::string> calls;
  bool allowDigitsOnly = true;
  bool shouldReturn = true;
  bool textFieldShouldBeginEditing(TextField&) override { return true; }
  void textFieldDidBeginEditing(TextField&) override { calls.push_back("didBegin"); }
  void textFieldDidEndEditing(TextField&) override { calls.push_back("didEnd"); }
  bool shouldChangeCharactersInRange(TextField& f, TextRange16 r, const std::string& s) override {
    // Logged before the answer is worked out, so refused changes show up in the list as well.
    calls.push_back("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" + s + "'");
    // An empty string is a deletion and is let through. Only the first byte is looked at, which is
    // enough while typing arrives one character at a time; a longer string such as "1a" would
    // pass.
    return !allowDigitsOnly || s.empty() || (s[0] >= '0' && s[0] <= '9');
  }
  bool textFieldShouldReturn(TextField&) override {
    calls.push_back("return");
    return shouldReturn;
  }
};

TEST_F(ControlsTest, TextFieldDelegateRefusesChangesAndSeesUtf16Ranges) {
  auto field = std::make_shared<TextField>(Rect(10, 100, 300, 31));
  field->setPlaceholder("Phone number");
  root->addSubview(field);
  auto d = std::make_shared<RefusingDelegate>();
  field->setDelegate(d);
  int notifications = 0;
  // Listens for this field alone, as its pointer is given as the sender. Declared after the
  // counter that the handler writes to, so it is destroyed first.
  base::ScopedObservation obs(base::NotificationCenter::defaultCenter(),
                              base::NotificationCenter::defaultCenter().addObserver(
                                  std::string(kTextFieldTextDidChangeNotification), field.get(),
                                  [&](const base::Notification&) { ++notifications; }));
  std::vector<std::string> events;
  record(*field, &events);

  driver.tap("Phone number");
  EXPECT_TRUE(field->isFirstResponder());
  driver.typeText("1a2");
  EXPECT_EQ(field->text(), "12");
  // Three keys but two notifications: the refused letter changed no text, so nothing was posted
  // for it.
  EXPECT_EQ(notifications, 2);
  // The refused letter leaves the caret at 1, so the digit after it asks about the same place,
  // 1,0.
  EXPECT_THAT(d->calls, ElementsAre("didBegin", "change 0,0 '1'", "change 1,0 'a'", "change 1,0 '2'"));

  // Ranges count UTF-16 units: an emoji is two.
  d->allowDigitsOnly = false;
  d->calls.clear();
  driver.typeText("\xF0\x9F\x98\x80x");
  // The text before is "12", so the emoji goes in at 2 and, being two units long, moves the next
  // character to 4.
  EXPECT_THAT(d->calls, ElementsAre("change 2,0 '\xF0\x9F\x98\x80'", "change 4,0 'x'"));
  // The first deletion removes the x at 4, the second the whole emoji as the range 2,2. Deleting a
  // single unit would split the surrogate pair and leave broken text.
  driver.deleteBackward(2);
  EXPECT_EQ(field->text(), "12");
  EXPECT_EQ(d->calls.back(), "change 2,2 ''");
  EXPECT_THAT(events, ::testing::IsSupersetOf({"down", "upInside", "editBegin", "editChanged"}));
}

TEST_F(ControlsTest, ReturnKeyAsksTheDelegateAndEndsOnExitOnlyWithATarget) {
  auto field = std::make_shared<TextField>(Rect(10, 100, 300, 31));
  root->addSubview(field);
  auto d = std::make_shared<RefusingDelegate>();
  d->allowDigitsOnly = false;
  field->setDelegate(d);
  ASSERT_TRUE(field->becomeFirstResponder());
  driver.pressReturn();
  EXPECT_TRUE(field->isFirstResponder());  // nobody listens for end-on-exit
  int exits = 0;
  // This registration alone changes what Return does: without it the field kept the focus above,
  // with it the field gives the focus up below.
  field->addAction([&] { ++exits; }, ControlEvent::EditingDidEndOnExit);
  d->shouldReturn = false;
  // A typed newline acts as the return key. The delegate's refusal stops it before the event is
  // sent, so the count stays at 0.
  driver.typeText("\n");
  EXPECT_EQ(exits, 0);
  d->shouldReturn = true;
  driver.pressReturn();
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(d->calls.back(), "didEnd");
}

TEST_F(ControlsTest, MarkedTextIsReplacedByTheCommittedText) {
  auto field = std::make_shared<TextField>(Rect(10, 100, 300, 31));
  root->addSubview(field);
  field->setText("Hi ");
  field->becomeFirstResponder();
  driver.setMarkedText("ni");
  EXPECT_EQ(field->text(), "Hi ni");
  // "Hi " takes the units 0 to 2, so the marked part starts at 3 and is two long. Editing
  // therefore began with the caret at the end of the preset text.
  EXPECT_EQ(field->markedTextRange(), (TextRange16{3, 2}));
  // New marked text replaces the old run; if it were inserted at the caret instead, the field
  // would read "Hi ninihao".
  driver.setMarkedText("nihao");
  EXPECT_EQ(field->text(), "Hi nihao");
  driver.typeText("\xE4\xBD\xA0\xE5\xA5\xBD");  // the chosen characters replace the marked text
  EXPECT_EQ(field->text(), "Hi \xE4\xBD\xA0\xE5\xA5\xBD");
  // Committing ends the marking, so later typing has no run left to replace.
  EXPECT_FALSE(field->markedTextRange().found());
}

TEST_F(ControlsTest, KeyboardShowsOnceAcrossInputsAndHidesOnResign) {
  auto a = std::make_shared<TextField>(Rect(10, 100, 300, 31));
  auto b = std::make_shared<TextView>(Rect(10, 200, 300, 100));
  root->addSubview(a);
  root->addSubview(b);
  std::vector<std::string> posted;
  // Overwritten by each notification, so the checks after the first tap read the info that came
  // with the did-show one.
  nlohmann::json lastInfo;
  auto& center = base::NotificationCenter::defaultCenter();
  std::vector<base::ScopedObservation> observations;
  for (auto name : {kKeyboardWillShowNotification, kKeyboardDidShowNotification, kKeyboardWillHideNotification,
                    kKeyboardDidHideNotification}) {
    // The null sender leaves the observation open to whichever object posts. The handlers write to
    // the two variables above, which are declared first and so outlive the observations.
    observations.emplace_back(center, center.addObserver(std::string(name), nullptr, [&](const base::Notification& n) {
      posted.push_back(n.name);
      lastInfo = n.userInfo;
    }));
  }
  driver.tap(a);
  EXPECT_THAT(posted, ElementsAre("UIKeyboardWillShowNotification", "UIKeyboardDidShowNotification"));
  // Shown, the keyboard sits on the bottom edge of a screen 568 high: 568 - 216 = 352. It starts
  // from y = 568, just out of sight.
  EXPECT_EQ(Keyboard::rectFromUserInfo(lastInfo[std::string(kKeyboardFrameEndUserInfoKey)]), Rect(0, 352, 320, 216));
  EXPECT_EQ(Keyboard::rectFromUserInfo(lastInfo[std::string(kKeyboardFrameBeginUserInfoKey)]), Rect(0, 568, 320, 216));
  EXPECT_EQ(lastInfo[std::string(kKeyboardAnimationDurationUserInfoKey)], 0.25);
  EXPECT_EQ(lastInfo[std::string(kKeyboardAnimationCurveUserInfoKey)], 7);
  // Emptied so that the next check sees only what the switch of inputs posts, which has to be
  // nothing, not even a hide followed by a show.
  posted.clear();
  driver.tap(b);  // switching inputs keeps the keyboard
  EXPECT_TRUE(b->isFirstResponder());
  EXPECT_TRUE(posted.empty());
  root->endEditing(true);
  // Both notifications are there as soon as the call returns; the test does not move the clock
  // between them.
  EXPECT_THAT(posted, ElementsAre("UIKeyboardWillHideNotification", "UIKeyboardDidHideNotification"));
  EXPECT_FALSE(Keyboard::isVisible());
  // Removing the editing view from the window takes the keyboard away too.
  driver.tap(a);
  posted.clear();
  // Nobody resigns here: leaving the window must end the editing by itself, or the keyboard would
  // stay up with no input behind it.
  a->removeFromSuperview();
  EXPECT_THAT(posted, ElementsAre("UIKeyboardWillHideNotification", "UIKeyboardDidHideNotification"));
}

TEST_F(ControlsTest, TextViewInsertsAtTheCaretAndGrows) {
  auto tv = std::make_shared<TextView>(Rect(0, 100, 320, 60));
  root->addSubview(tv);
  struct Delegate : TextViewDelegate {
    std::vector<std::string> calls;
    // Logs the question before answering, so a refused newline leaves a "should" entry with no
    // "changed" entry after it.
    bool shouldChangeTextInRange(TextView&, TextRange16 r, const std::string& s) override {
      calls.push_back("should " + std::to_string(r.location) + " '" + s + "'");
      return s != "\n";  // the return key sends, never inserts
    }
    void textViewDidChange(TextView& tv) override { calls.push_back("changed " + tv.text()); }
  };
  auto d = std::make_shared<Delegate>();
  tv->setDelegate(d);
  driver.tap(tv);
  driver.typeText("ab");
  // Puts the caret between a and b with nothing selected, so the X is inserted at 1 and replaces
  // nothing.
  tv->setSelectedRange({1, 0});
  driver.typeText("X\n");
  EXPECT_EQ(tv->text(), "aXb");
  // The newline is asked about at 2 because the caret moved past the X. Its refusal leaves the
  // text as it was, so the list ends there.
  EXPECT_THAT(d->calls, ElementsAre("should 0 'a'", "changed a", "should 1 'b'", "changed ab", "should 1 'X'",
                                    "changed aXb", "should 2 '\n'"));
  double oneLine = tv->contentSize().height;
  // Moves the caret behind the three characters of "aXb", so the filler goes in at the end.
  tv->setSelectedRange({3, 0});
  // Eight times 19 characters make 152, far more than fits on one line of a view 320 wide.
  for (int i = 0; i < 8; ++i) tv->insertText("more words to wrap ");
  EXPECT_GT(tv->contentSize().height, oneLine);
  // An empty range at the end of the text. The position must be counted in UTF-16 units like the
  // other ranges, not in bytes.
  tv->scrollRangeToVisible({base::text::length16(tv->text()), 0});
  // The greatest offset is the content height less the visible height, so this says the view is
  // scrolled to its very end.
  EXPECT_NEAR(tv->contentOffset().y, tv->contentSize().height - tv->bounds().height(), 1e-9);
}

// A finger held on a text input opens the edit menu on release; its 粘贴
// inserts the pasteboard's text through the delegate's check. A tap, a
// hold that wanders off, or an empty pasteboard opens nothing.
TEST_F(ControlsTest, HoldingATextInputOffersAPasteOfThePasteboardText) {
  auto tv = std::make_shared<TextView>(Rect(10, 100, 300, 60));
  auto field = std::make_shared<TextField>(Rect(10, 200, 300, 30));
  root->addSubview(tv);
  root->addSubview(field);
  struct Refuses : TextViewDelegate {
    // Refuses one exact string, so the same delegate can stay in place for the cases that should
    // paste.
    bool shouldChangeTextInRange(TextView&, TextRange16, const std::string& s) override { return s != "refused"; }
  };
  auto refuses = std::make_shared<Refuses>();
  tv->setDelegate(refuses);
  auto& board = Pasteboard::generalPasteboard();
  auto& menu = MenuController::shared();
  struct Case {
    const char* name;
    std::shared_ptr<View> input;
    // No value stands for an empty pasteboard, which is different from one holding some text.
    std::optional<std::string> board;
    // In seconds on the mock clock: 0.6 is long enough to open the menu and 0.1 is not.
    double hold;
    // The slide (4, 3) is 5 points long and still counts as holding still, while 20 points does
    // not.
    Point slide;  // from the centre, before the lift
    // True for the refused text too: the delegate is asked when the item is chosen, not when the
    // menu opens.
    bool menu;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"held text view", tv, "粘贴的字", 1.0, {0, 0}, true, "粘贴的字"},
      {"held field", field, "field text", 0.6, {4, 3}, true, "field text"},
      {"a tap", tv, "粘贴的字", 0.1, {0, 0}, false, ""},
      {"a hold that slides away", tv, "粘贴的字", 1.0, {0, 20}, false, ""},
      {"nothing to paste", tv, std::nullopt, 1.0, {0, 0}, false, ""},
      {"the delegate refuses it", tv, "refused", 1.0, {0, 0}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both inputs are emptied, so that text pasted in one case cannot pass for the result of
    // another.
    tv->setText("");
    field->setText("");
    board.setString(c.board);
    const Point at = UIDriver::screenCenterOf(*c.input);
    auto touch = driver.touchDown(at);
    // The clock has to move while the finger is still down; advancing it after the lift would make
    // each case a tap.
    env.advance(c.hold);
    driver.touchUp(touch, {at.x + c.slide.x, at.y + c.slide.y});
    // Ends the whole test when it fails, because a menu left open or missing would spoil the steps
    // and cases after it.
    ASSERT_EQ(menu.isMenuVisible(), c.menu);
    if (!c.menu) continue;
    EXPECT_THAT(driver.dump(), ::testing::HasSubstr("EditMenuView"));
    ASSERT_TRUE(driver.tapMenuItem("粘贴"));
    // Choosing the item closes the menu, so the next case starts without one even when the paste
    // was refused.
    EXPECT_FALSE(menu.isMenuVisible());
    if (c.input == tv) EXPECT_EQ(tv->text(), c.text);
    else EXPECT_EQ(field->text(), c.text);
  }
}

TEST_F(ControlsTest, SwitchSliderAndSegmentsReportValueChanges) {
  auto sw = std::make_shared<Switch>(Rect(10, 10, 0, 0));
  auto slider = std::make_shared<Slider>(Rect(10, 60, 200, 23));
  auto seg = std::make_shared<SegmentedControl>(std::vector<std::string>{"All", "Friends", "Groups"});
  seg->setFrame(Rect(10, 120, 300, 29));
  seg->setSelectedSegmentIndex(0);
  // Index 2 is "Groups", which is tapped at the end and must be ignored.
  seg->setEnabled(false, 2);
  for (auto v : std::vector<ViewPtr>{sw, slider, seg}) root->addSubview(v);
  int switchChanges = 0, sliderChanges = 0, segChanges = 0;
  sw->addAction([&] { ++switchChanges; }, ControlEvent::ValueChanged);
  slider->addAction([&] { ++sliderChanges; }, ControlEvent::ValueChanged);
  seg->addAction([&] { ++segChanges; }, ControlEvent::ValueChanged);

  driver.tap(sw);
  EXPECT_TRUE(sw->isOn());
  EXPECT_EQ(switchChanges, 1);
  sw->setOn(false);
  EXPECT_EQ(switchChanges, 1);  // from code: no event

  // Holds the event back until the finger lifts, so the five moves of the drag count as one
  // change.
  slider->continuous = false;
  driver.drag({20, 71}, {160, 71}, 5);
  // The finger lifts at x = 160, which is 150 points into a slider that starts at 10 and is 200
  // wide: 150 / 200 = 0.75.
  EXPECT_NEAR(slider->value(), 0.75, 1e-9);
  EXPECT_EQ(sliderChanges, 1);

  driver.tap("Friends");
  EXPECT_EQ(seg->selectedSegmentIndex(), 1);
  driver.tap("Friends");  // already selected
  driver.tap("Groups");   // disabled segment
  EXPECT_EQ(seg->selectedSegmentIndex(), 1);
  // Three taps but one change: choosing the selected segment again and tapping the disabled one
  // both send nothing.
  EXPECT_EQ(segChanges, 1);
}

TEST_F(ControlsTest, SegmentAppearanceIsSetOnceForAllInstances) {
  SegmentTitleAttributes selected;
  selected.textColor = Color::redColor();
  selected.font = Font::boldSystemFont(14);
  // Set on the class before either control exists, so both must pick it up without being told.
  SegmentedControl::setAppearanceTitleTextAttributes(selected, ControlState::Selected);
  auto a = std::make_shared<SegmentedControl>(std::vector<std::string>{"One", "Two"});
  auto b = std::make_shared<SegmentedControl>(std::vector<std::string>{"Three"});
  root->addSubview(a);
  root->addSubview(b);
  a->setSelectedSegmentIndex(1);
  b->setSelectedSegmentIndex(0);
  a->layoutIfNeeded();
  b->layoutIfNeeded();
  EXPECT_EQ(a->labelForSegment(1)->textColor(), Color::redColor());
  EXPECT_EQ(b->labelForSegment(0)->font(), Font::boldSystemFont(14));
  // The attributes were given for the selected state only, so the segment that is not selected
  // must not turn red.
  EXPECT_NE(a->labelForSegment(0)->textColor(), Color::redColor());
}

// Pictures per state stretch over the segments in place of the tint, and the
// divider between a normal and a selected segment follows the selection.
TEST_F(ControlsTest, SegmentPicturesFollowTheSelection) {
  auto normal = Image::withColor(Color::whiteColor(), {1, 29});
  auto chosen = Image::withColor(Color::hex(0x848484), {1, 29});
  // Same colour and size as the chosen picture, but the checks compare pointers, so the two cannot
  // be mistaken for each other.
  auto divider = Image::withColor(Color::hex(0x848484), {1, 29});
  SegmentedControl::setAppearanceBackgroundImage(normal, ControlState::Normal);
  SegmentedControl::setAppearanceBackgroundImage(chosen, ControlState::Selected);
  // Applies where the left segment is normal and the right one selected. With B selected that is
  // the border between A and B; the border between B and C is the other way round and gets no
  // picture.
  SegmentedControl::setAppearanceDividerImage(divider, ControlState::Normal, ControlState::Selected);
  auto seg = std::make_shared<SegmentedControl>(std::vector<std::string>{"A", "B", "C"});
  seg->setFrame(Rect(0, 0, 300, 29));
  root->addSubview(seg);
  seg->setSelectedSegmentIndex(1);
  seg->layoutIfNeeded();
  // The picture views by their x: backgrounds are 100 wide, dividers 1.
  auto pictureAt = [&](double x, double width) -> std::shared_ptr<const Image> {
    for (const auto& sub : seg->subviews())
      if (auto view = std::dynamic_pointer_cast<ImageView>(sub);
          view && view->frame().x() == x && view->frame().width() == width)
        return view->image();
    // Reports a missing view, so that a null result without a failure means the view is there but
    // has no picture.
    ADD_FAILURE() << "no picture view at " << x;
    return nullptr;
  };
  EXPECT_EQ(pictureAt(0, 100), normal);
  EXPECT_EQ(pictureAt(100, 100), chosen);
  EXPECT_EQ(pictureAt(200, 100), normal);
  // Dividers are centred on the borders: the one at x = 100 is 1 wide and so starts at 99.5.
  EXPECT_EQ(pictureAt(99.5, 1), divider);
  EXPECT_EQ(pictureAt(199.5, 1), nullptr);
  // The label lies over its segment's picture, so a filled background would hide it.
  EXPECT_EQ(seg->labelForSegment(1)->backgroundColor(), Color::clear());

  seg->setSelectedSegmentIndex(2);
  // No layout is requested after the second selection; the pictures have to change with the
  // selection itself.
  EXPECT_EQ(pictureAt(100, 100), normal);
  EXPECT_EQ(pictureAt(200, 100), chosen);
  EXPECT_EQ(pictureAt(99.5, 1), nullptr);
  EXPECT_EQ(pictureAt(199.5, 1), divider);
  // The pictures belong to the class, not to this control, and would otherwise show up in
  // segmented controls made by later tests.
  SegmentedControl::resetAppearance();
}

TEST_F(ControlsTest, SearchBarReportsTypingSearchAndCancel) {
  auto bar = std::make_shared<SearchBar>(Rect(0, 20, 320, 44));
  bar->setPlaceholder("Search");
  bar->setShowsCancelButton(true);
  root->addSubview(bar);
  struct Delegate : SearchBarDelegate {
    std::vector<std::string> calls;
    void textDidBeginEditing(SearchBar&) override { calls.push_back("begin"); }
    void textDidChange(SearchBar&, const std::string& t) override { calls.push_back("text " + t); }
    void searchButtonClicked(SearchBar& b) override { calls.push_back("search " + b.text()); }
    void cancelButtonClicked(SearchBar& b) override {
      calls.push_back("cancel");
      // Giving up the focus is what brings the "end" callback, so "cancel" must be logged first to
      // come before it in the list.
      b.resignFirstResponder();
    }
    void textDidEndEditing(SearchBar&) override { calls.push_back("end"); }
  };
  auto d = std::make_shared<Delegate>();
  bar->setDelegate(d);
  driver.tap("Search");
  driver.typeText("li");
  driver.pressReturn();
  driver.tap("取消");
  // Return reports the search but does not stop the editing: "end" appears only after the cancel
  // button.
  EXPECT_THAT(d->calls, ElementsAre("begin", "text l", "text li", "search li", "cancel", "end"));
}

}  // namespace
}  // namespace parlix::uitest
