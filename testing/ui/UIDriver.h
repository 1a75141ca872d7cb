#pragma once
// Drives screens the way a person would: finds views by what they show,
// taps, drags, types, and dumps the visible screen as text. Every action is
// delivered through the application's event routing (hit testing, gesture
// recognizers, controls) and then lets the main queue and any animations
// run on the test's mock time.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Geometry.h"

namespace parlix::base::test {
class TaskEnvironment;
}

namespace parlix::ui {
class View;
class Window;
class TextInput;
class Touch;
}  // namespace parlix::ui

namespace parlix::uitest {

using ViewPtr = std::shared_ptr<ui::View>;

enum class Direction { Left, Right, Up, Down };

class UIDriver {
 public:
  // Starts from a clean application (windows, first responder, keyboard,
  // alerts, screen size, animation bookkeeping).
  explicit UIDriver(base::test::TaskEnvironment& env);
  ~UIDriver();
  UIDriver(const UIDriver&) = delete;
  UIDriver& operator=(const UIDriver&) = delete;

  static constexpr std::string_view kMissingPictureMark = "(missing from the bundle)";

  // Resets the shared UI state without a driver.
  static void resetUIState();

  // ---- Finding (visible views only) ----
  // What a view shows: label text, button title, field text (or its
  // placeholder when empty), text view text.
  static std::string textOf(const ui::View& view);
  // Windows front to back (alerts first), then depth first, front subviews first.
  ViewPtr find(std::string_view text) const;
  ViewPtr findIn(const ViewPtr& root, std::string_view text) const;
  std::vector<ViewPtr> findAll(std::string_view text) const;
  ViewPtr findByAccessibilityLabel(std::string_view label) const;
  ViewPtr findByTag(int tag) const;
  template <class T>
  std::shared_ptr<T> find(std::string_view text) const {
    return std::dynamic_pointer_cast<T>(find(text));
  }
  bool isShowing(std::string_view text) const { return find(text) != nullptr; }
  // Visible windows, front to back.
  std::vector<std::shared_ptr<ui::Window>> windowsFrontToBack() const;
  std::shared_ptr<ui::Window> keyWindow() const;
  // A view's centre in screen coordinates.
  static ui::Point screenCenterOf(const ui::View& view);

  // ---- Touches ----
  // Fails the test (and does nothing) when the view is not visible or its
  // centre is covered by another view. On a disabled control (or a view
  // inside one) the finger still comes down, as a person's would, but the
  // answer is false and lastMiss() says what the touch reached instead.
  bool tap(const ViewPtr& view);
  bool tap(std::string_view text);
  void tapAt(ui::Point screenPoint);
  // Why the last touch on a view answered false; empty after one that
  // reached its view.
  const std::string& lastMiss() const { return lastMiss_; }
  bool doubleTap(const ViewPtr& view);
  // Holds the finger down for `seconds` of mock time.
  bool longPress(const ViewPtr& view, double seconds = 1.0);
  bool swipe(const ViewPtr& view, Direction direction);
  // From one screen point to another in `steps` moves, `stepSeconds` apart.
  void drag(ui::Point from, ui::Point to, int steps = 10, double stepSeconds = 0.016);
  // A finger the test moves itself: down, then moved (each move runs what is
  // due), then lifted; lets a test look at the screen while the finger is down.
  std::shared_ptr<ui::Touch> touchDown(ui::Point screenPoint);
  void touchMove(const std::shared_ptr<ui::Touch>& touch, ui::Point screenPoint, double afterSeconds = 0.016);
  void touchUp(const std::shared_ptr<ui::Touch>& touch, ui::Point screenPoint);
  // Two fingers around the view's centre, moving apart (scale > 1) or together.
  bool pinch(const ViewPtr& view, double scale, int steps = 5);

  // ---- Keyboard ----
  // Types character by character into the first responder (each through
  // the delegate's checks and the change notifications).
  bool typeText(std::string_view text);
  bool setMarkedText(std::string_view text);
  bool unmarkText();
  bool deleteBackward(int times = 1);
  bool pressReturn();
  ui::TextInput* firstResponderInput() const;

  // ---- Alerts, sheets and menus ----
  bool tapAlertButton(std::string_view title);
  bool tapActionSheetButton(std::string_view title);
  // Chooses an item of the visible edit menu.
  bool tapMenuItem(std::string_view title);

  // ---- Screen ----
  // The visible screen as an indented tree: class, frame, text, picture (a
  // picture the bundle does not have followed by kMissingPictureMark).
  std::string dump() const;
  static std::string dump(const ui::View& root);
  // Writes the visible windows, as a person sees them, to a PNG file.
  bool screenshot(const std::string& path, double scale = 2) const;
  // The user presses the buttons that take a screenshot: the system's
  // notification goes out and what it started runs (a finger may stay down).
  void takeScreenshotWithButtons();

  // Runs the main queue, finishes running animations and held-back
  // touches on mock time. Called after every action.
  void settle();
  void setSettlesAnimations(bool v) { settlesAnimations_ = v; }
  base::test::TaskEnvironment& env() { return env_; }

 private:
  // Where a touch on the view lands: nowhere (the test fails), on a
  // disabled control (noted in lastMiss_), or on the view.
  enum class Reach { None, Disabled, View };
  Reach checkTappable(const ViewPtr& view, ui::Point& screenPoint);
  ViewPtr hitAt(ui::Point screenPoint) const;
  void layoutAll() const;
  int nextTapCount(ui::Point p);

  base::test::TaskEnvironment& env_;
  bool settlesAnimations_ = true;
  double lastTapTime_ = -1;
  ui::Point lastTapPoint_;
  int lastTapCount_ = 0;
  std::string lastMiss_;
};

}  // namespace parlix::uitest
