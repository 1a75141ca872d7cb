/*
 * Keeps a window's visibility, its root controller's view and the shared Application's record of
 * windows in step, and passes events on to the touch dispatcher. Showing and hiding meet in
 * setHidden, which tells the Application and runs the root controller's appearance calls. The root
 * view is framed from the window's bounds less rootTop_, the status bar height it was last placed
 * for.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TouchDispatch.h"
#include "platform/ui/ViewController.h"

namespace parlix::ui {

Window::Window() : Window(Screen::mainScreen().bounds()) {}

// The setter is called as View's because Window::setHidden needs sharedAs, and no shared_ptr owns
// the object during construction.
Window::Window(const Rect& frame) : View(frame), dispatch_(std::make_unique<TouchDispatch>(*this)) {
  // Windows stay hidden until shown.
  View::setHidden(true);
}

Window::~Window() = default;

std::shared_ptr<Window> Window::make() { return std::make_shared<Window>(); }
std::shared_ptr<Window> Window::make(const Rect& frame) { return std::make_shared<Window>(frame); }

void Window::setWindowLevel(WindowLevel level) {
  level_ = level;
  if (!isHidden()) Application::shared().windowLevelChanged();
}

void Window::makeKeyAndVisible() {
  setHidden(false);
  makeKeyWindow();
}

void Window::makeKeyWindow() { Application::shared().windowBecameKey(sharedAs<Window>()); }

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

void Window::setHidden(bool hidden) {
  if (hidden == isHidden()) return;
  View::setHidden(hidden);
  // Holds the window through the calls below, since hiding takes it off the application's list,
  // which may own the last other reference.
  auto self = sharedAs<Window>();
  if (hidden) {
    if (root_) {
      root_->beginAppearanceTransition(false, false);
      root_->endAppearanceTransition();
    }
    Application::shared().windowBecameHidden(this);
  } else {
    Application::shared().windowBecameVisible(self);
    if (root_) {
      root_->beginAppearanceTransition(true, false);
      root_->endAppearanceTransition();
    }
  }
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  if (controller == root_) return;
  bool visible = !isHidden();
  auto old = root_;
  if (old) {
    if (visible) old->beginAppearanceTransition(false, false);
    // A view since moved to another parent stays there, and one never loaded is not loaded just to
    // be removed.
    if (auto v = old->viewIfLoaded(); v && v->superview().get() == this) v->removeFromSuperview();
    if (visible) old->endAppearanceTransition();
  }
  root_ = std::move(controller);
  if (root_) {
    auto v = root_->view();
    rootTop_ = Application::shared().statusBarExtraHeight();
    const Rect b = bounds();
    v->setFrame(Rect(b.x(), b.y() + rootTop_, b.width(), b.height() - rootTop_));
    v->setAutoresizingMask(Autoresizing::FlexibleSize);
    if (visible) root_->beginAppearanceTransition(true, false);
    addSubview(v);
    if (visible) root_->endAppearanceTransition();
  }
}

void Window::placeRootView() {
  auto v = root_ ? root_->viewIfLoaded() : nullptr;
  if (!v || v->superview().get() != this) return;
  const double extra = Application::shared().statusBarExtraHeight();
  // Shifting by the difference keeps other changes to the frame: from 20 to 0, delta is -20, so y
  // 20 becomes 0 and height 460 becomes 480.
  const double delta = extra - rootTop_;
  if (delta == 0) return;
  rootTop_ = extra;
  const Rect f = v->frame();
  v->setFrame(Rect(f.x(), f.y() + delta, f.width(), f.height() - delta));
}

void Window::fitRootView() {
  auto v = root_ ? root_->viewIfLoaded() : nullptr;
  if (!v || v->superview().get() != this) return;
  const Rect b = bounds();
  // Reuses the stored rootTop_ so that the next delta in placeRootView still starts from the
  // height in this frame.
  v->setFrame(Rect(b.x(), b.y() + rootTop_, b.width(), b.height() - rootTop_));
}

void Window::sendEvent(Event& event) {
  auto keep = sharedAs<Window>();
  layoutIfNeeded();
  dispatch_->sendEvent(event);
}

bool Window::hasPendingTouchWork() const { return dispatch_->hasPendingWork(); }

std::shared_ptr<Responder> Window::nextResponder() const { return Application::sharedPtr(); }

}  // namespace parlix::ui
