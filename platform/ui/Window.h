#pragma once
// A window: the root of a view tree, stacked by level, one of them the key
// window. It routes touches to recognizers and views.

#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace parlix::ui {

class ViewController;
class TouchDispatch;

using WindowLevel = double;
inline constexpr WindowLevel kWindowLevelNormal = 0;
inline constexpr WindowLevel kWindowLevelStatusBar = 1000;
inline constexpr WindowLevel kWindowLevelAlert = 2000;

class Window : public View {
 public:
  // The main screen's bounds.
  Window();
  explicit Window(const Rect& frame);
  ~Window() override;
  static std::shared_ptr<Window> make();
  static std::shared_ptr<Window> make(const Rect& frame);
  std::string className() const override { return "Window"; }

  WindowLevel windowLevel() const { return level_; }
  void setWindowLevel(WindowLevel level);

  // Shows the window, makes it the key window and the application's list holds it.
  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  // Hiding takes the window off the application's list (and key status).
  void setHidden(bool hidden) override;

  std::shared_ptr<ViewController> rootViewController() const { return root_; }
  // The controller's view fills the window below what a taller status bar
  // adds; a visible window runs the appearance calls for the old and new roots.
  void setRootViewController(std::shared_ptr<ViewController> controller);
  // Moves the root view by what the status bar's extra height changed since
  // it was last placed (the application calls it when the bar changes).
  void placeRootView();
  // Lays the root view over the window's bounds again, below what a taller
  // status bar adds (after the window turned).
  void fitRootView();

  // Between screen coordinates and this window's.
  Point convertPointFromScreen(Point p) const { return fromSuperview(p); }
  Point convertPointToScreen(Point p) const { return toSuperview(p); }

  // Delivers a touch event: recognizers first, then the hit views.
  virtual void sendEvent(Event& event);
  // Touches still down, and deliveries held back for recognizers.
  bool hasPendingTouchWork() const;

  std::shared_ptr<Responder> nextResponder() const override;

 private:
  friend class GestureRecognizer;
  WindowLevel level_ = kWindowLevelNormal;
  std::shared_ptr<ViewController> root_;
  // The status bar's extra height the root view was placed for.
  double rootTop_ = 0;
  std::unique_ptr<TouchDispatch> dispatch_;
};

using WindowPtr = std::shared_ptr<Window>;

}  // namespace parlix::ui
