/*
 * Switches between two feed lists with a pair of buttons that share one flag, leftSelected_. A tap
 * goes through setButtonSelectFriendsFeedButton, which flips the flag and runs the block of the
 * chosen side. Use make() to get a view that shows its buttons, then hand over the blocks with
 * friendsFeedButtonClick.
 */
#include "Utils/Views/GroupFeedChooseButton.h"

#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/InterfaceRegistry.h"

namespace parlix {

GroupFeedChooseButton::GroupFeedChooseButton() : ui::View(ui::Rect(0, 0, kWidth, kHeight)) {
  setBackgroundColor(ui::Color::clear());
  const double half = kWidth / 2;
  left_ = ui::Button::withType(ui::ButtonType::Custom);
  left_->setFrame(ui::Rect(0, 0, half, kHeight));
  left_->setTitle(std::string(kLeftTitle), ui::ControlState::Normal);
  right_ = ui::Button::withType(ui::ButtonType::Custom);
  right_->setFrame(ui::Rect(half, 0, half, kHeight));
  right_->setTitle(std::string(kRightTitle), ui::ControlState::Normal);
  for (const auto& b : {left_, right_}) b->titleLabel()->setFont(ui::Font::systemFont(14));
  // The buttons only reach the view while it lives.
  left_->addAction(
      [this] {
        if (!leftSelected_) setButtonSelectFriendsFeedButton(true);
      },
      ui::ControlEvent::TouchUpInside);
  right_->addAction(
      [this] {
        if (leftSelected_) setButtonSelectFriendsFeedButton(false);
      },
      ui::ControlEvent::TouchUpInside);
}

std::shared_ptr<GroupFeedChooseButton> GroupFeedChooseButton::make() {
  auto view = std::make_shared<GroupFeedChooseButton>();
  // The constructor creates the buttons but does not add them, so a view built without make()
  // stays empty.
  view->addSubview(view->left_);
  view->addSubview(view->right_);
  return view;
}

void GroupFeedChooseButton::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // Makes repeated registration harmless: the first builder stays.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] { return make(); });
}

void GroupFeedChooseButton::friendsFeedButtonClick(std::function<void()> left, std::function<void()> right) {
  leftBlock_ = std::move(left);
  rightBlock_ = std::move(right);
  leftSelected_ = true;
}

void GroupFeedChooseButton::setButtonSelectFriendsFeedButton(bool left) {
  if (left == leftSelected_) return;
  // Set before the block runs, so a block that asks isLeftSelected() sees the new side, and one
  // that chooses the same side again returns at the check above instead of recursing.
  leftSelected_ = left;
  // Copied: a block may replace the blocks while it runs.
  auto block = left ? leftBlock_ : rightBlock_;
  if (block) block();
}

}  // namespace parlix
