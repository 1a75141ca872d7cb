/*
 * Turns a test's requests into searches of the live window tree, touches, keystrokes and mock
 * time. An action on a view goes through checkTappable(), which lays out the windows, takes the
 * view's centre and hit-tests it; then newTouch(), moveTouch() and sendTouches() hand the
 * application one finger's life as events, and settle() runs queue and clock until the screen is
 * quiet. Searches and dumps share one visibility test and skip a button's inner parts. Between
 * calls the driver keeps the last tap's time, place and count, so quick taps count up, and the
 * text of the last miss. The application and its helpers are shared objects, so the constructor
 * and the destructor both reset them.
 */
#include "testing/ui/UIDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>

#include "platform/base/Clock.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/EditMenuView.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Device.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/UserScreenshot.h"
#include "platform/ui/Window.h"

namespace parlix::uitest {

using namespace parlix::ui;

namespace ui_driver {

// Judges the view alone, not its ancestors: callers walk the tree and ask again at each level. An
// alpha of exactly 0.01 still counts as visible.
bool isVisibleSelf(const View& v) { return !v.isHidden() && v.alpha() >= 0.01; }

// Visible all the way up to a visible window.
bool isVisibleOnScreen(const View& v) {
  const View* cur = &v;
  while (cur) {
    if (!isVisibleSelf(*cur)) return false;
    auto s = cur->superview();
    if (!s) break;
    cur = s.get();
  }
  // A chain of unhidden views that ends in anything but a window is a detached tree, and so not on
  // screen.
  return dynamic_cast<const Window*>(cur) != nullptr;
}

// Subviews a dump or a search treats as part of their owner.
bool isInternalPart(const View& parent, const View& child) {
  if (auto* b = dynamic_cast<const Button*>(&parent)) {
    // Compared by identity. Skipping these two makes a search for a title return the button rather
    // than its label, and makes a dump print the title once.
    return b->titleLabel().get() == &child || b->imageView().get() == &child;
  }
  return false;
}

std::string num(double v) {
  char buf[32];
  // "%g" drops trailing zeros, so 44.0 prints as "44" and 0.5 as "0.5". Values below 1e-9 in size,
  // negative zero included, print as "0", which keeps rounding residue out of dumps.
  std::snprintf(buf, sizeof buf, "%g", std::fabs(v) < 1e-9 ? 0.0 : v);
  return buf;
}

ConstImagePtr imageOf(const View& v) {
  ConstImagePtr img;
  if (auto* iv = dynamic_cast<const ImageView*>(&v)) img = iv->currentImage();
  // The foreground image wins; the background is used only when there is none, and the result may
  // be null.
  if (auto* b = dynamic_cast<const Button*>(&v)) img = b->currentImage() ? b->currentImage() : b->currentBackgroundImage();
  return img;
}

// Visits a view before its subviews, and the last subview first, since later ones lie in front. A
// true from `fn` only cuts off the subtree below that view: siblings are still visited, so a
// search must keep answering true once it has its match.
void visitFrontFirst(const ViewPtr& v, const std::function<bool(const ViewPtr&)>& fn) {
  if (!v || !isVisibleSelf(*v)) return;
  if (fn(v)) return;
  auto& subs = v->subviews();
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    if (isInternalPart(*v, **it)) continue;
    visitFrontFirst(*it, fn);
  }
}

// No window is set here, so both locations hold the screen point as given; moveTouch() converts
// once the touch has a window.
TouchPtr newTouch(Point screen, int tapCount) {
  auto t = std::make_shared<Touch>();
  t->phase = TouchPhase::Began;
  t->tapCount = tapCount;
  t->timestamp = base::Clock::uptime();
  t->windowLocation = screen;
  t->previousWindowLocation = screen;
  return t;
}

// One event carries the whole set, so fingers that move together must be passed in one call.
void sendTouches(const TouchSet& touches) {
  Event e;
  e.timestamp = base::Clock::uptime();
  e.allTouches = touches;
  Application::shared().sendEvent(e);
}

void moveTouch(const TouchPtr& t, Point screen, TouchPhase phase) {
  auto w = t->window.lock();
  Point p = w ? w->convertPointFromScreen(screen) : screen;
  // Must come before the new location is stored, or the touch would seem not to have moved.
  t->previousWindowLocation = t->windowLocation;
  t->windowLocation = p;
  t->phase = phase;
  t->timestamp = base::Clock::uptime();
}

}  // namespace ui_driver

UIDriver::UIDriver(base::test::TaskEnvironment& env) : env_(env) { resetUIState(); }

UIDriver::~UIDriver() { resetUIState(); }

// Static, so a test can use it without a driver. What is showing is taken down before the shared
// application is purged.
void UIDriver::resetUIState() {
  // A menu of a controller the test does not own (an application's) goes too.
  if (auto menu = MenuController::shownMenu()) menu->setMenuVisible(false);
  AlertView::removeAllSilently();
  ActionSheet::removeAllSilently();
  Application::purgeSharedInstance();
  MenuController::purgeSharedInstance();
  Pasteboard::purgeSharedInstance();
  Device::purgeSharedInstance();
  SegmentedControl::resetAppearance();
  Screen::reset();
  View::resetAnimationBookkeeping();
}

// ---- Finding ----

std::string UIDriver::textOf(const View& v) {
  if (auto* b = dynamic_cast<const Button*>(&v)) return b->currentTitle();
  if (auto* l = dynamic_cast<const Label*>(&v)) return l->text();
  // An empty field is found by its placeholder, and no longer by it once something is typed.
  if (auto* f = dynamic_cast<const TextField*>(&v)) return f->text().empty() ? f->placeholder() : f->text();
  if (auto* t = dynamic_cast<const TextView*>(&v)) return t->text();
  return {};
}

std::vector<std::shared_ptr<Window>> UIDriver::windowsFrontToBack() const {
  auto ws = Application::shared().windows();
  std::vector<std::shared_ptr<Window>> out;
  // The application lists its windows back to front, hence the reverse walk.
  for (auto it = ws.rbegin(); it != ws.rend(); ++it) {
    if (!(*it)->isHidden()) out.push_back(*it);
  }
  return out;
}

std::shared_ptr<Window> UIDriver::keyWindow() const { return Application::shared().keyWindow(); }

void UIDriver::layoutAll() const {
  // Layout is lazy, so frames and subviews may be out of date until this runs; searches, hit tests
  // and dump() call it before they read the tree.
  for (auto& w : windowsFrontToBack()) w->layoutIfNeeded();
}

ViewPtr UIDriver::findIn(const ViewPtr& root, std::string_view text) const {
  layoutAll();
  ViewPtr found;
  ui_driver::visitFrontFirst(root, [&](const ViewPtr& v) {
    // The walk has no early exit: this answer prunes each remaining branch, so the frontmost match
    // is kept.
    if (found) return true;
    // An accessibility label counts only when it is set, so a view without one cannot match an
    // empty `text` that way.
    if (textOf(*v) == text || (!v->accessibilityLabel().empty() && v->accessibilityLabel() == text)) {
      found = v;
      return true;
    }
    return false;
  });
  return found;
}

// Goes window by window, so a title in an alert is found before the same title on the screen
// behind it.
ViewPtr UIDriver::find(std::string_view text) const {
  for (auto& w : windowsFrontToBack()) {
    if (auto v = findIn(w, text)) return v;
  }
  return nullptr;
}

std::vector<ViewPtr> UIDriver::findAll(std::string_view text) const {
  layoutAll();
  std::vector<ViewPtr> out;
  for (auto& w : windowsFrontToBack()) {
    ui_driver::visitFrontFirst(w, [&](const ViewPtr& v) {
      // Compares shown text only, not accessibility labels as find() does. Answering false lets
      // the walk go on into a match, so nested matches are listed too.
      if (textOf(*v) == text) out.push_back(v);
      return false;
    });
  }
  return out;
}

ViewPtr UIDriver::findByAccessibilityLabel(std::string_view label) const {
  layoutAll();
  ViewPtr found;
  for (auto& w : windowsFrontToBack()) {
    ui_driver::visitFrontFirst(w, [&](const ViewPtr& v) {
      if (!found && v->accessibilityLabel() == label) found = v;
      return found != nullptr;
    });
    if (found) break;
  }
  return found;
}

ViewPtr UIDriver::findByTag(int tag) const {
  layoutAll();
  ViewPtr found;
  for (auto& w : windowsFrontToBack()) {
    ui_driver::visitFrontFirst(w, [&](const ViewPtr& v) {
      if (!found && v->tag() == tag) found = v;
      return found != nullptr;
    });
    if (found) break;
  }
  return found;
}

Point UIDriver::screenCenterOf(const View& view) {
  // Bounds rather than frame: with content scrolled to bounds (0,200,320,400) the centre is
  // (160,400) in the view's own coordinates, which is the middle of what shows.
  Rect b = view.bounds();
  Point p = view.convertPointTo(b.center(), nullptr);
  if (auto w = view.window()) p = w->convertPointToScreen(p);
  return p;
}

ViewPtr UIDriver::hitAt(Point screen) const {
  for (auto& w : windowsFrontToBack()) {
    // Each window is asked in its own coordinates. One that answers null lets the touch through to
    // the window behind.
    if (auto hit = w->hitTest(w->convertPointFromScreen(screen))) return hit;
  }
  return nullptr;
}

UIDriver::Reach UIDriver::checkTappable(const ViewPtr& view, Point& screenPoint) {
  // Cleared first, so lastMiss() speaks only of the latest touch on a view.
  lastMiss_.clear();
  if (!view) {
    ADD_FAILURE() << "no view to touch";
    return Reach::None;
  }
  layoutAll();
  if (!ui_driver::isVisibleOnScreen(*view)) {
    ADD_FAILURE() << view->className() << " \"" << textOf(*view) << "\" is not visible on screen";
    return Reach::None;
  }
  // Taken after layoutAll(), since a pending layout could still move the view. Callers must not
  // use the point when the answer is None.
  screenPoint = screenCenterOf(*view);
  auto hit = hitAt(screenPoint);
  // The centre must reach this view, something inside it, or (for views
  // that take no touches, like labels) an ancestor that handles them.
  bool ok = hit && (hit->isDescendantOf(view.get()) || view->isDescendantOf(hit.get()));
  // A label in a cell passes, because the hit is the cell that holds it; a sibling lying over the
  // label is neither inside it nor around it, so the test fails and names that sibling.
  if (!ok) {
    ADD_FAILURE() << view->className() << " \"" << textOf(*view) << "\" is covered at (" << screenPoint.x << ", "
                  << screenPoint.y << ") by " << (hit ? hit->className() + " \"" + textOf(*hit) + "\"" : "nothing");
    return Reach::None;
  }
  // A disabled control lets the touch through to what holds it: the view
  // or a control around it, below the view the touch reached.
  for (const View* v = view.get(); v && v != hit.get(); v = v->superview().get()) {
    const auto* control = dynamic_cast<const Control*>(v);
    if (!control || control->isEnabled()) continue;
    lastMiss_ = v->className() + " \"" + textOf(*v) + "\" is disabled; the touch reached " + hit->className() +
                " \"" + textOf(*hit) + "\"";
    std::fprintf(stderr, "[ UIDriver ] %s\n", lastMiss_.c_str());
    return Reach::Disabled;
  }
  return Reach::View;
}

// ---- Touches ----

int UIDriver::nextTapCount(Point p) {
  double now = base::Clock::uptime();
  // A negative lastTapTime_ means there is no tap to follow. Time and distance are measured from
  // the previous tap, not the first of the run, so a third quick tap on the spot counts 3.
  bool repeat = lastTapTime_ >= 0 && now - lastTapTime_ <= TapGestureRecognizer::kMaximumTapInterval &&
                std::hypot(p.x - lastTapPoint_.x, p.y - lastTapPoint_.y) <= TapGestureRecognizer::kMaximumTapDistance;
  lastTapCount_ = repeat ? lastTapCount_ + 1 : 1;
  lastTapTime_ = now;
  lastTapPoint_ = p;
  return lastTapCount_;
}

void UIDriver::tapAt(Point screen) {
  auto t = ui_driver::newTouch(screen, nextTapCount(screen));
  ui_driver::sendTouches({t});
  // The queue runs while the finger is down, so work posted by the touch going down happens before
  // the lift. The same touch object then ends, which makes it one finger.
  env_.runUntilIdle();
  ui_driver::moveTouch(t, screen, TouchPhase::Ended);
  ui_driver::sendTouches({t});
  settle();
}

bool UIDriver::tap(const ViewPtr& view) {
  Point p;
  const Reach reach = checkTappable(view, p);
  if (reach == Reach::None) return false;
  tapAt(p);
  // A disabled control has been touched by now all the same; only the answer differs, and the test
  // does not fail.
  return reach == Reach::View;
}

bool UIDriver::tap(std::string_view text) {
  auto v = find(text);
  if (!v) {
    ADD_FAILURE() << "nothing on screen shows \"" << text << "\"";
    return false;
  }
  return tap(v);
}

bool UIDriver::doubleTap(const ViewPtr& view) {
  Point p;
  const Reach reach = checkTappable(view, p);
  if (reach == Reach::None) return false;
  for (int i = 0; i < 2; ++i) {
    auto t = ui_driver::newTouch(p, nextTapCount(p));
    ui_driver::sendTouches({t});
    env_.runUntilIdle();
    ui_driver::moveTouch(t, p, TouchPhase::Ended);
    ui_driver::sendTouches({t});
    // Not settle(): it may move the clock by the maximum tap interval or to an animation's end,
    // and the second tap could then count as a new first one.
    env_.runUntilIdle();
  }
  settle();
  return reach == Reach::View;
}

bool UIDriver::longPress(const ViewPtr& view, double seconds) {
  Point p;
  const Reach reach = checkTappable(view, p);
  if (reach == Reach::None) return false;
  auto t = ui_driver::newTouch(p, nextTapCount(p));
  ui_driver::sendTouches({t});
  env_.runUntilIdle();
  // Time passes between down and lift, so a recognizer's timer fires while the finger is still
  // held.
  env_.advance(seconds);
  ui_driver::moveTouch(t, p, TouchPhase::Ended);
  ui_driver::sendTouches({t});
  settle();
  return reach == Reach::View;
}

TouchPtr UIDriver::touchDown(Point screenPoint) {
  auto t = ui_driver::newTouch(screenPoint, 1);
  // A finger the test moves itself does not belong to a run of taps; the next tap starts again at
  // 1.
  lastTapTime_ = -1;
  ui_driver::sendTouches({t});
  env_.runUntilIdle();
  return t;
}

void UIDriver::touchMove(const TouchPtr& touch, Point screenPoint, double afterSeconds) {
  // The clock moves first: timers due in the interval see the finger at its old place, and the
  // move carries the later timestamp.
  env_.advance(afterSeconds);
  ui_driver::moveTouch(touch, screenPoint, TouchPhase::Moved);
  ui_driver::sendTouches({touch});
  env_.runUntilIdle();
}

void UIDriver::touchUp(const TouchPtr& touch, Point screenPoint) {
  ui_driver::moveTouch(touch, screenPoint, TouchPhase::Ended);
  ui_driver::sendTouches({touch});
  settle();
}

void UIDriver::drag(Point from, Point to, int steps, double stepSeconds) {
  // Guards the division below: zero or negative steps become a single move.
  steps = std::max(steps, 1);
  auto t = ui_driver::newTouch(from, 1);
  lastTapTime_ = -1;
  ui_driver::sendTouches({t});
  env_.runUntilIdle();
  for (int i = 1; i <= steps; ++i) {
    env_.advance(stepSeconds);
    // From x 0 to 100 in 10 steps the moves land on 10, 20 and so on to 100. The last one is
    // already at `to`, so the lift adds no distance.
    double f = double(i) / steps;
    ui_driver::moveTouch(t, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}, TouchPhase::Moved);
    ui_driver::sendTouches({t});
    env_.runUntilIdle();
  }
  ui_driver::moveTouch(t, to, TouchPhase::Ended);
  ui_driver::sendTouches({t});
  settle();
}

bool UIDriver::swipe(const ViewPtr& view, Direction direction) {
  Point p;
  const Reach reach = checkTappable(view, p);
  if (reach == Reach::None) return false;
  constexpr double kDistance = 100;
  Point to = p;
  switch (direction) {
    case Direction::Left: to.x -= kDistance; break;
    case Direction::Right: to.x += kDistance; break;
    case Direction::Up: to.y -= kDistance; break;
    case Direction::Down: to.y += kDistance; break;
  }
  // 100 points in five moves of 0.02 s, that is 20 points a move or 1000 points a second. The
  // direction is the finger's, not the content's.
  drag(p, to, 5, 0.02);
  return reach == Reach::View;
}

bool UIDriver::pinch(const ViewPtr& view, double scale, int steps) {
  Point c;
  const Reach reach = checkTappable(view, c);
  if (reach == Reach::None) return false;
  constexpr double kStart = 40;
  auto a = ui_driver::newTouch({c.x - kStart / 2, c.y}, 1);
  auto b = ui_driver::newTouch({c.x + kStart / 2, c.y}, 1);
  ui_driver::sendTouches({a, b});
  env_.runUntilIdle();
  for (int i = 1; i <= steps; ++i) {
    env_.advance(0.02);
    // The gap between the fingers grows evenly: scale 2 in 5 steps gives 48, 56, 64, 72 and 80
    // points, half on each side of the centre.
    double d = kStart * (1 + (scale - 1) * double(i) / steps);
    ui_driver::moveTouch(a, {c.x - d / 2, c.y}, TouchPhase::Moved);
    ui_driver::moveTouch(b, {c.x + d / 2, c.y}, TouchPhase::Moved);
    ui_driver::sendTouches({a, b});
    env_.runUntilIdle();
  }
  ui_driver::moveTouch(a, a->windowLocation, TouchPhase::Ended);
  ui_driver::moveTouch(b, b->windowLocation, TouchPhase::Ended);
  // Both lift together; locations stay where they are.
  auto wa = a->window.lock();
  // moveTouch() took the window location for a screen point and converted it a second time. The
  // value it saved as previous is the right one, so it is put back; with no window nothing was
  // converted.
  if (wa) {
    a->windowLocation = a->previousWindowLocation;
    b->windowLocation = b->previousWindowLocation;
  }
  ui_driver::sendTouches({a, b});
  settle();
  return reach == Reach::View;
}

// ---- Keyboard ----

TextInput* UIDriver::firstResponderInput() const {
  // As the device's keys: nothing reaches a field behind an alert.
  std::shared_ptr<Responder> keep;
  // The pointer owns nothing and `keep` ends with this call, so callers that need the input to
  // last hold the responder themselves.
  return Keyboard::typingTarget(keep);
}

bool UIDriver::typeText(std::string_view text) {
  // Keeps the responder alive through the loop, even if a typed character makes the screen let go
  // of it.
  auto keep = Responder::currentFirstResponder();
  auto* input = firstResponderInput();
  if (!input) {
    ADD_FAILURE() << "typing \"" << text << "\" with no text input as first responder";
    return false;
  }
  // One code point at a time.
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The length comes from the UTF-8 lead byte: 0xC3 starts two bytes, 0xE6 three, 0xF0 four. A
    // stray continuation byte counts as one, so the loop always moves on.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut short at the end of the text is sent as the bytes that are left.
    n = std::min(n, text.size() - i);
    // Asked again for each character, because handling the one before may have moved the focus.
    auto* current = firstResponderInput();
    if (!current) break;  // the input went away (a return key sent the form)
    current->insertText(text.substr(i, n));
    env_.runUntilIdle();
    i += n;
  }
  settle();
  return true;
}

bool UIDriver::setMarkedText(std::string_view text) {
  auto* input = firstResponderInput();
  if (!input) {
    ADD_FAILURE() << "marking text with no text input as first responder";
    return false;
  }
  // An empty selection after the last marked character, which is the caret: for "ni" it is {2, 0}.
  input->setMarkedText(text, {base::text::length16(text), 0});
  settle();
  return true;
}

bool UIDriver::unmarkText() {
  auto* input = firstResponderInput();
  // Having nothing to unmark only answers false; the other key actions fail the test here.
  if (!input) return false;
  input->unmarkText();
  settle();
  return true;
}

bool UIDriver::deleteBackward(int times) {
  auto* input = firstResponderInput();
  if (!input) {
    ADD_FAILURE() << "deleting with no text input as first responder";
    return false;
  }
  for (int i = 0; i < times; ++i) {
    // Looked up for each press, so a change of focus sends the remaining presses to the new input,
    // or nowhere.
    if (auto* current = firstResponderInput()) current->deleteBackward();
  }
  settle();
  return true;
}

bool UIDriver::pressReturn() {
  auto keep = Responder::currentFirstResponder();
  auto* input = firstResponderInput();
  if (!input) {
    ADD_FAILURE() << "return key with no text input as first responder";
    return false;
  }
  input->returnKeyPressed();
  settle();
  return true;
}

// ---- Alerts and sheets ----

namespace ui_driver {
// The button with that title on the newest of the shown alerts or sheets
// that has one; none when no button has that title.
template <class Shown>
std::optional<std::shared_ptr<Button>> newestButtonTitled(const std::vector<std::shared_ptr<Shown>>& shown,
                                                          std::string_view title) {
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    for (int i = 0; i < (*it)->numberOfButtons(); ++i) {
      // The optional tells "no such title" from a null button; in the second case tap() reports
      // that there is no view to touch.
      if ((*it)->buttonTitleAtIndex(i) == title) return (*it)->buttonAtIndex(i);
    }
  }
  return std::nullopt;
}
}  // namespace ui_driver

bool UIDriver::tapAlertButton(std::string_view title) {
  // The tap goes through the usual cover check, so a button under a newer alert fails as covered.
  if (auto button = ui_driver::newestButtonTitled(AlertView::visibleAlerts(), title)) return tap(*button);
  ADD_FAILURE() << "no alert shows a button \"" << title << "\"";
  return false;
}

bool UIDriver::tapActionSheetButton(std::string_view title) {
  if (auto button = ui_driver::newestButtonTitled(ActionSheet::visibleSheets(), title)) return tap(*button);
  ADD_FAILURE() << "no action sheet shows a button \"" << title << "\"";
  return false;
}

bool UIDriver::tapMenuItem(std::string_view title) {
  auto menu = MenuController::shownMenu();
  auto view = menu ? menu->menuView() : nullptr;
  if (!view) {
    ADD_FAILURE() << "the edit menu is not showing (wanted \"" << title << "\")";
    return false;
  }
  // The item as drawn, tapped where a person would.
  for (auto& button : view->buttons())
    if (button->currentTitle() == title) return tap(button);
  ADD_FAILURE() << "the edit menu offers no \"" << title << "\"";
  return false;
}

// ---- Dump ----

namespace ui_driver {
void dumpView(const View& v, int depth, std::ostringstream& out) {
  if (!isVisibleSelf(v)) return;
  Rect f = v.frame();
  // Two spaces a level; the frame is in the parent's coordinates. Subviews follow in list order,
  // so later lines lie in front of earlier siblings.
  out << std::string(size_t(depth) * 2, ' ') << v.className() << " (" << num(f.x()) << "," << num(f.y()) << ","
      << num(f.width()) << "," << num(f.height()) << ")";
  auto text = UIDriver::textOf(v);
  if (!text.empty()) out << " \"" << text << "\"";
  if (auto img = imageOf(v); img && !img->name().empty()) {
    out << " image=" << img->name();
    if (img->isBundlePlaceholder()) out << " " << UIDriver::kMissingPictureMark;
  }
  out << "\n";
  for (auto& s : v.subviews()) {
    if (isInternalPart(v, *s)) continue;
    dumpView(*s, depth + 1, out);
  }
}
}  // namespace ui_driver

std::string UIDriver::dump(const View& root) {
  // Unlike the dump of the whole screen, this lays nothing out first: frames are as the last
  // layout left them.
  std::ostringstream out;
  ui_driver::dumpView(root, 0, out);
  return out.str();
}

void UIDriver::takeScreenshotWithButtons() {
  ui::postUserDidTakeScreenshot();
  // Not settled: a finger may still be down, and settling would wait it out.
  env_.runUntilIdle();
}

bool UIDriver::screenshot(const std::string& path, double scale) const {
  layoutAll();
  return ui::Renderer::writeApplicationPNG(path, scale);
}

std::string UIDriver::dump() const {
  layoutAll();
  std::ostringstream out;
  auto ws = windowsFrontToBack();
  // Back window first, in line with the back-to-front order inside each window.
  for (auto it = ws.rbegin(); it != ws.rend(); ++it) ui_driver::dumpView(**it, 0, out);
  return out.str();
}

// ---- Settling ----

void UIDriver::settle() {
  env_.runUntilIdle();
  // With settling turned off the queue has still run, but the clock stands, so a test can look at
  // an animation midway.
  if (!settlesAnimations_) return;
  // Bounded: a screen that keeps animating must not hang the test.
  for (int guard = 0; guard < 200; ++guard) {
    bool pendingTouches = false;
    for (auto& w : Application::shared().windows()) pendingTouches = pendingTouches || w->hasPendingTouchWork();
    if (View::animationsInFlight() > 0) {
      double wait = View::animationsEndTime() - base::Clock::uptime();
      // Jumps straight to the last end: from 1.00 to an end at 1.30 is one step of 0.30 s. When
      // the end has passed and animations are still counted, a millisecond keeps the clock moving.
      env_.advance(wait > 0 ? wait : 0.001);
    } else if (pendingTouches) {
      // Held-back touches wait for recognizers deciding on a timer.
      env_.advance(TapGestureRecognizer::kMaximumTapInterval);
    } else {
      break;
    }
    // Completions run here and may start new animations, which the next round finds.
    env_.runUntilIdle();
  }
}

}  // namespace parlix::uitest
