#pragma once
// Shows one view alone in a dimmed full-screen window at alert level and
// takes it away again: what alerts and action sheets have in common.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Geometry.h"

namespace parlix::ui {

class Button;
class View;
class Window;

class AlertLevelWindow {
 public:
  AlertLevelWindow();
  ~AlertLevelWindow();

  // Makes the window (not yet shown) and returns the screen bounds, so the
  // caller can lay its view out before present().
  Rect open();
  // Puts the view in the window and makes it the key window.
  void present(const std::shared_ptr<View>& view);
  // Hides the window and takes the view out of it; no longer visible.
  void close(View& view);

  bool isVisible() const { return visible_; }
  bool isDismissing() const { return dismissing_; }
  // Shown and not already on its way out.
  bool canDismiss() const { return visible_ && !dismissing_; }
  void beginDismissing() { dismissing_ = true; }

 private:
  std::shared_ptr<Window> window_;
  bool visible_ = false;
  bool dismissing_ = false;
};

// The views of one kind on screen, oldest first.
template <class T>
class ShownViews {
 public:
  void add(std::shared_ptr<T> view) { views_.push_back(std::move(view)); }
  void remove(const std::shared_ptr<T>& view) { std::erase(views_, view); }
  const std::vector<std::shared_ptr<T>>& all() const { return views_; }
  std::vector<std::shared_ptr<T>> takeAll() { return std::exchange(views_, {}); }

 private:
  std::vector<std::shared_ptr<T>> views_;
};

// One system button per title, the cancel one in bold; a tap on one calls
// `tapped` with its index.
std::vector<std::shared_ptr<Button>> makeChoiceButtons(const std::vector<std::string>& titles, int cancelIndex,
                                                       const std::function<void(int index)>& tapped);

// A completion handler runs once: it is cleared before it is called.
template <class Handler, class Self>
void callHandlerOnce(Handler& handler, Self& self, int index) {
  if (!handler) return;
  auto h = std::move(handler);
  handler = nullptr;
  h(self, index);
}

}  // namespace parlix::ui
