#pragma once
// A screen that another page can embed (the chat inside a group page). The
// host makes it through the screen factories and sets itself as the owner,
// so the embedded screen pushes onto the host's navigation stack and leaves
// out what the host already shows.

#include <memory>

namespace parlix::ui {
class ViewController;
}  // namespace parlix::ui

namespace parlix {

class KRHostedScreen {
 public:
  virtual ~KRHostedScreen() = default;
  virtual std::shared_ptr<ui::ViewController> ownerViewController() const = 0;
  virtual void setOwnerViewController(const std::shared_ptr<ui::ViewController>& owner) = 0;
};

}  // namespace parlix
