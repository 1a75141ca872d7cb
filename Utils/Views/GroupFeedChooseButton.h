#pragma once
// The two-button switch of a feed list's title bar: the left button (all
// feeds) and the right one (the other list). A tap on a button runs its
// block only when the other button was the selected one, so a repeated tap
// does nothing. The blocks paint the buttons themselves. Main thread.

#include <functional>
#include <memory>
#include <string_view>

#include "platform/ui/View.h"

namespace parlix::ui {
class Button;
}  // namespace parlix::ui

namespace parlix {

class GroupFeedChooseButton : public ui::View {
 public:
  static constexpr std::string_view kInterfaceName = "GroupFeedChooseButton";
  static constexpr double kWidth = 160;
  static constexpr double kHeight = 30;
  static constexpr std::string_view kLeftTitle = "动态";
  static constexpr std::string_view kRightTitle = "精华";

  // With its two buttons in place.
  static std::shared_ptr<GroupFeedChooseButton> make();
  GroupFeedChooseButton();
  std::string className() const override { return "GroupFeedChooseButton"; }
  // Registers the interface file (once); KRUIUtils::loadViewFromNibNamed then makes it.
  static void registerInterface();

  // Keeps the blocks and marks the left button selected (running neither).
  void friendsFeedButtonClick(std::function<void()> left, std::function<void()> right);
  // As a tap on the left (true) or the right (false) button.
  void setButtonSelectFriendsFeedButton(bool left);
  bool isLeftSelected() const { return leftSelected_; }

  const std::shared_ptr<ui::Button>& friendsFeedButton() const { return left_; }
  const std::shared_ptr<ui::Button>& groupFeedButton() const { return right_; }

 private:
  std::shared_ptr<ui::Button> left_;
  std::shared_ptr<ui::Button> right_;
  std::function<void()> leftBlock_;
  std::function<void()> rightBlock_;
  bool leftSelected_ = true;
};

}  // namespace parlix
