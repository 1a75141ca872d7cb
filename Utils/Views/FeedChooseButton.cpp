/*
 * Builds a two-button switch in one of three looks and runs its owner's blocks when the chosen
 * side changes. Creation takes two steps: the constructor makes both halves, then `load` attaches
 * them and wires their touches, and the interface registry reaches `load` through the registered
 * builders. Taps and calls from code meet in `choose`, told apart only by whether a sender was
 * passed. `choose` compares the wanted side with `friendsSelected_` and `entering_`, runs the
 * matching block and records the new side last.
 */
#include "Utils/Views/FeedChooseButton.h"

#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace {

constexpr ui::Color kNormalTitleColor = ui::Color::rgb255(132, 132, 132);

std::shared_ptr<ui::Button> segment(const ui::Rect& frame, std::string_view title, std::string_view background,
                                    const ui::Color& titleColor) {
  auto button = ui::Button::withType(ui::ButtonType::Custom);
  button->setFrame(frame);
  button->setTitle(std::string(title), ui::ControlState::Normal);
  button->setTitleColor(titleColor, ui::ControlState::Normal);
  button->setBackgroundImage(ui::Image::named(background), ui::ControlState::Normal);
  button->titleLabel()->setFont(ui::Font::systemFont(14));
  return button;
}

// A picture button has no title, so it needs an accessibility label to give its side a readable
// name.
std::shared_ptr<ui::Button> pictureButton(const ui::Rect& frame, std::string_view picture, std::string label) {
  auto button = ui::Button::withType(ui::ButtonType::Custom);
  button->setFrame(frame);
  button->setImage(ui::Image::named(picture), ui::ControlState::Normal);
  button->setAccessibilityLabel(std::move(label));
  return button;
}

}  // namespace

FeedChooseButton::FeedChooseButton(Layout layout)
    : ui::View(ui::Rect(0, 0, layout == Layout::Pictures ? kPicturesWidth : kSegmentsWidth, kHeight)),
      layout_(layout) {
  setBackgroundColor(ui::Color::clear());
  // Each half takes 75 points in the picture layout and 80 in the segment layouts.
  const double half = bounds().width() / 2;
  const ui::Rect leftFrame(0, 0, half, kHeight);
  const ui::Rect rightFrame(half, 0, half, kHeight);
  // The interface's own look: the left side chosen, as the owner starts it.
  switch (layout) {
    case Layout::Pictures:
      left_ = pictureButton(leftFrame, kFriendsSelectedPicture, "好友");
      right_ = pictureButton(rightFrame, kGroupNormalPicture, "群组");
      break;
    case Layout::GroupSegments:
      left_ = segment(leftFrame, kFeedTitle, kLeftSelectedSegment, ui::Color::whiteColor());
      right_ = segment(rightFrame, kEssenceTitle, kRightNormalSegment, kNormalTitleColor);
      break;
    case Layout::ActivitySegments:
      left_ = segment(leftFrame, kCreatedTitle, kLeftSelectedSegment, ui::Color::whiteColor());
      right_ = segment(rightFrame, kJoinedTitle, kRightNormalSegment, kNormalTitleColor);
      break;
  }
}

// The wiring cannot move into the constructor: the handlers need a weak pointer to the switch, and
// that exists only once a shared pointer owns it.
std::shared_ptr<FeedChooseButton> FeedChooseButton::load(Layout layout) {
  auto view = std::make_shared<FeedChooseButton>(layout);
  view->addSubview(view->left_);
  view->addSubview(view->right_);
  // The touches reach the switch only while it lives; the owner may keep a button longer.
  std::weak_ptr<FeedChooseButton> weak = view;
  view->left_->addTarget(
      weak,
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        // The sender's address is never null, and that is how `choose` learns that the side was
        // tapped.
        if (auto self = weak.lock()) self->friendsFeedButtonClick(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  view->right_->addTarget(
      weak,
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->groupFeedButtonClick(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  return view;
}

void FeedChooseButton::registerInterfaces() {
  auto& registry = ui::InterfaceRegistry::shared();
  const std::pair<std::string_view, Layout> interfaces[] = {{kInterfaceName, Layout::Pictures},
                                                           {kGroupInterfaceName, Layout::GroupSegments},
                                                           {kActivityInterfaceName, Layout::ActivitySegments}};
  for (const auto& [name, layout] : interfaces) {
    // Names already registered keep their builder, so calling this repeatedly changes nothing.
    if (registry.has(name)) continue;
    // The layout is copied into the builder, which outlives this loop and its local array.
    registry.registerBuilder(std::string(name), [layout = layout] { return load(layout); });
  }
}

void FeedChooseButton::friendsFeedButtonClick(ClickBlock left, ClickBlock right) {
  leftBlock_ = std::move(left);
  rightBlock_ = std::move(right);
  friendsSelected_ = true;
}

void FeedChooseButton::friendsFeedButtonClick(const ui::Control* sender) { choose(true, sender != nullptr); }

void FeedChooseButton::groupFeedButtonClick(const ui::Control* sender) { choose(false, sender != nullptr); }

void FeedChooseButton::setButtonSelectFriendsFeedButton(bool left) {
  if (left) {
    // Passing null selects the overload for a single sender and marks the choice as coming from
    // code.
    friendsFeedButtonClick(nullptr);
  } else {
    groupFeedButtonClick(nullptr);
  }
}

void FeedChooseButton::choose(bool left, bool byTap) {
  // An empty `entering_` equals neither side. While the right block runs with the left still
  // chosen, asking for the right matches `entering_` and asking for the left matches
  // `friendsSelected_`, so both return at once and no block is nested.
  if (left == friendsSelected_ || entering_ == left) return;
  // The block may drop the owner's last hold on the switch, and may replace the blocks.
  auto keep = std::static_pointer_cast<FeedChooseButton>(shared_from_this());
  // Running a copy keeps the callable alive if the block replaces its own member through a setter.
  auto block = left ? leftBlock_ : rightBlock_;
  entering_ = left;
  if (block) block(byTap);
  entering_.reset();
  friendsSelected_ = left;
}

}  // namespace parlix
