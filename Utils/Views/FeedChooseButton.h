#pragma once
// The two-button switch a timeline puts into its title bar to choose between
// two lists. Exactly one button counts as chosen. When a button becomes the
// chosen one its block runs, before the change (so the block still reads the
// old side), and is told whether a tap (true) or the owner's code (false)
// chose it; choosing the chosen side again does nothing. The switch paints
// nothing on a change: the owner sets the pictures and titles in its blocks.
//
// Always loaded from one of its three interface files with
// KRUIUtils::loadViewFromNibNamed: picture buttons for the friends'
// timeline, title segments for a group's timeline and the meal list, title
// segments for the activities timeline. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/ui/View.h"

namespace parlix::ui {
class Button;
class Control;
}  // namespace parlix::ui

namespace parlix {

class FeedChooseButton : public ui::View {
 public:
  // Told true for a tap, false when code chose the side.
  using ClickBlock = std::function<void(bool byTap)>;

  enum class Layout { Pictures, GroupSegments, ActivitySegments };

  static constexpr std::string_view kInterfaceName = "feedChooseButton";
  static constexpr std::string_view kGroupInterfaceName = "GroupFeedChooseButton";
  static constexpr std::string_view kActivityInterfaceName = "ActivityChooseButton";

  // The picture layout: room beside each picture for the owner's unread dot.
  static constexpr double kPicturesWidth = 150;
  static constexpr double kSegmentsWidth = 160;
  static constexpr double kHeight = 30;

  // The pictures the picture layout starts with (the left side chosen).
  static constexpr std::string_view kFriendsSelectedPicture = "feedChoose_friends_selected";
  static constexpr std::string_view kFriendsNormalPicture = "feedChoose_friends_nomarl";
  static constexpr std::string_view kGroupSelectedPicture = "feedChoose_group_selected";
  static constexpr std::string_view kGroupNormalPicture = "feedChoose_group_nomarl";
  // The segments the segment layouts start with.
  static constexpr std::string_view kLeftSelectedSegment = "segmented_l_choose_selected";
  static constexpr std::string_view kLeftNormalSegment = "segmented_l_choose_nomarl";
  static constexpr std::string_view kRightSelectedSegment = "segmented_r_choose_selected";
  static constexpr std::string_view kRightNormalSegment = "segmented_r_choose_nomarl";

  // Titles of the group layout (feed list, essence list) and the activity layout.
  static constexpr std::string_view kFeedTitle = "动态";
  static constexpr std::string_view kEssenceTitle = "精华";
  static constexpr std::string_view kCreatedTitle = "我发起的";
  static constexpr std::string_view kJoinedTitle = "我参加的";

  explicit FeedChooseButton(Layout layout);
  std::string className() const override { return "FeedChooseButton"; }

  // Registers the three interface files (once each).
  static void registerInterfaces();

  Layout layout() const { return layout_; }

  // Keeps both blocks and makes the left button the chosen one, running
  // neither. Called once, right after loading and before any other choice.
  void friendsFeedButtonClick(ClickBlock left, ClickBlock right);
  // The left button's touch (sender) or code (null): runs the left block when
  // the right side is chosen, then chooses the left side.
  void friendsFeedButtonClick(const ui::Control* sender);
  // The same for the right button.
  void groupFeedButtonClick(const ui::Control* sender);
  // Chooses a side from code: true the left, false the right.
  void setButtonSelectFriendsFeedButton(bool left);

  bool isFriendsSelected() const { return friendsSelected_; }

  const std::shared_ptr<ui::Button>& friendsFeedButton() const { return left_; }
  const std::shared_ptr<ui::Button>& groupFeedButton() const { return right_; }
  const ClickBlock& friendFeedButtonClickBlock() const { return leftBlock_; }
  const ClickBlock& groupFeedButtonClickBlock() const { return rightBlock_; }
  void setFriendFeedButtonClickBlock(ClickBlock block) { leftBlock_ = std::move(block); }
  void setGroupFeedButtonClickBlock(ClickBlock block) { rightBlock_ = std::move(block); }

 private:
  static std::shared_ptr<FeedChooseButton> load(Layout layout);
  void choose(bool left, bool byTap);

  Layout layout_;
  std::shared_ptr<ui::Button> left_;
  std::shared_ptr<ui::Button> right_;
  ClickBlock leftBlock_;
  ClickBlock rightBlock_;
  bool friendsSelected_ = true;
  // The side whose block is running: asking for it again meanwhile is the same choice.
  std::optional<bool> entering_;
};

}  // namespace parlix
