// The application's turn of the interface: which screen decides, which
// screens hear of it and what changes size.

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace parlix::ui {

namespace interface_rotation {

// The key window decides if it has a root controller and sits at the normal level. Otherwise the
// search runs from the end of the list, so the last such window wins.
std::shared_ptr<Window> turningWindow(const Application& app) {
  auto key = app.keyWindow();
  if (key && key->rootViewController() && key->windowLevel() == kWindowLevelNormal) return key;
  auto windows = app.windows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if ((*it)->rootViewController() && (*it)->windowLevel() == kWindowLevelNormal) return *it;
  return nullptr;
}

ViewControllerPtr frontmostOf(const ViewControllerPtr& vc) {
  if (!vc) return nullptr;
  // What is presented comes before any child. A screen already being dismissed is passed over, so
  // the one beneath it decides at once.
  if (auto presented = vc->presentedViewController(); presented && !presented->isBeingDismissed())
    return frontmostOf(presented);
  for (auto& child : vc->rotationForwardingTargets()) {
    auto front = frontmostOf(child);
    // A child counts only when something deeper is in front of it. With a container holding S, the
    // container itself is returned and answers for S; if S presents P, P is returned.
    if (front != child) return front;
  }
  return vc;
}

// The shown screens from `vc` down, and what they present, parents first.
void collectShown(const ViewControllerPtr& vc, std::vector<ViewControllerPtr>& out) {
  // A screen can be reached both as a child and as a presented one; listing it once means it is
  // told once, and a cycle ends here.
  if (!vc || std::find(out.begin(), out.end(), vc) != out.end()) return;
  out.push_back(vc);
  for (auto& child : vc->rotationForwardingTargets()) collectShown(child, out);
  if (auto presented = vc->presentedViewController()) collectShown(presented, out);
}

}  // namespace interface_rotation

ViewControllerPtr Application::frontmostViewController() const {
  auto window = interface_rotation::turningWindow(*this);
  return window ? interface_rotation::frontmostOf(window->rootViewController()) : nullptr;
}

void Application::attemptRotationToDeviceOrientation() {
  auto front = frontmostViewController();
  if (!front) return;
  const unsigned allowed = front->supportedInterfaceOrientations();
  const auto device = interfaceOrientationFor(Device::currentDevice().orientation());
  // A device lying flat has no matching orientation and falls through to the checks below, as does
  // a screen that refuses to autorotate.
  if (device && front->shouldAutorotate() && (allowed & maskOf(*device))) {
    rotateInterfaceTo(*device);
    return;
  }
  if (allowed & maskOf(statusBarOrientation_)) return;
  // Reached when the present orientation is not allowed; the first allowed one in this order is
  // taken, without asking shouldAutorotate. An empty mask changes nothing.
  for (auto o : {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeRight,
                 InterfaceOrientation::LandscapeLeft, InterfaceOrientation::PortraitUpsideDown}) {
    if (allowed & maskOf(o)) {
      rotateInterfaceTo(o);
      return;
    }
  }
}

void Application::rotateInterfaceTo(InterfaceOrientation orientation, double duration) {
  if (orientation == statusBarOrientation_) return;
  auto keep = sharedPtr();
  auto window = interface_rotation::turningWindow(*this);
  // Gathered once before any callback, so all three notices go to the same screens even if a
  // callback changes the hierarchy.
  std::vector<ViewControllerPtr> shown;
  if (window) interface_rotation::collectShown(window->rootViewController(), shown);
  const InterfaceOrientation from = statusBarOrientation_;
  for (auto& screen : shown) screen->willRotateToInterfaceOrientation(orientation, duration);

  if (window) {
    const Rect screen = Screen::mainScreen().bounds();
    // Sorting the sides makes the result independent of which way round the screen reports its
    // bounds.
    const double shortSide = std::min(screen.width(), screen.height());
    const double longSide = std::max(screen.width(), screen.height());
    const Rect bounds = isLandscape(orientation) ? Rect(0, 0, longSide, shortSide) : Rect(0, 0, shortSide, longSide);
    window->setFrame(bounds);
    window->fitRootView();
    // Presented screens cover the whole window.
    for (auto& screen : shown) {
      if (!screen->presentingViewController()) continue;
      // A view not yet loaded stays unloaded, and one placed elsewhere than directly in the window
      // keeps its frame.
      if (auto v = screen->viewIfLoaded(); v && v->superview() == window) v->setFrame(window->bounds());
    }
    window->layoutIfNeeded();
  }
  // Set after the will-rotate calls and the layout, which still see the old orientation; the
  // will-animate calls see the new one with the new sizes.
  statusBarOrientation_ = orientation;
  for (auto& screen : shown) screen->willAnimateRotationToInterfaceOrientation(orientation, duration);

  // Weak, so a screen closed during the turn is not kept alive for its last notice. The animation
  // block is empty: the animation serves only to time the completion.
  std::vector<std::weak_ptr<ViewController>> told(shown.begin(), shown.end());
  View::animate(duration, [] {}, [told, from](bool) {
    for (auto& weak : told)
      if (auto screen = weak.lock()) screen->didRotateFromInterfaceOrientation(from);
  });
}

}  // namespace parlix::ui
