/*
 * Shows one item large over a dark backdrop, with a button to act on it and one to close. Adding
 * the view to a superview zooms the avatar from originalFrame to its laid-out place; closing runs
 * the zoom backwards and removes the view. originalFrame must therefore be set before the view is
 * added, and animateImage before setMsgCell, which reads it at once. Both callbacks receive the
 * item's source id and are skipped when it is empty.
 */
#include "nearby/radar/KRNearbyUserPreView.h"

#include <cmath>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "nearby/radar/KRNearbyUserCell.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace kr_nearby_user_pre_view {

constexpr double kButtonWidth = 180;
constexpr double kButtonHeight = 40;
constexpr double kGap = 16;

}  // namespace kr_nearby_user_pre_view

std::shared_ptr<KRNearbyUserPreView> KRNearbyUserPreView::make(const ui::Rect& frame) {
  auto preview = std::shared_ptr<KRNearbyUserPreView>(new KRNearbyUserPreView(frame));
  // build takes a weak pointer to the view, which needs a shared_ptr that already owns it, so this
  // can't be done in the constructor.
  preview->build();
  return preview;
}

KRNearbyUserPreView::KRNearbyUserPreView(const ui::Rect& frame) : ui::View(frame) {}

void KRNearbyUserPreView::build() {
  setBackgroundColor(ui::Color::clear());
  setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  backgroundImageView = std::make_shared<ui::ImageView>(bounds());
  backgroundImageView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  addSubview(backgroundImageView);

  avatarImageView = std::make_shared<ui::ImageView>();
  avatarImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
  avatarImageView->setClipsToBounds(true);
  addSubview(avatarImageView);

  nameLabel = std::make_shared<ui::Label>();
  nameLabel->setFont(ui::Font::boldSystemFont(17));
  nameLabel->setTextColor(ui::Color::whiteColor());
  nameLabel->setTextAlignment(ui::TextAlignment::Center);
  nameLabel->setBackgroundColor(ui::Color::clear());
  addSubview(nameLabel);

  // The view owns the buttons, so handlers holding it strongly would form a cycle and keep it
  // alive.
  std::weak_ptr<KRNearbyUserPreView> weak = sharedAs<KRNearbyUserPreView>();
  actionButton = std::make_shared<ui::Button>();
  actionButton->addTarget(
      weak,
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->actionButtonClicked(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  addSubview(actionButton);

  closeButton = std::make_shared<ui::Button>();
  closeButton->setTitle(std::string(kCloseTitle));
  closeButton->setFont(ui::Font::systemFont(15));
  closeButton->setTitleColor(ui::Color::whiteColor());
  closeButton->addTarget(
      weak,
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->cancleButtonClicked(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  addSubview(closeButton);
  layoutContent();
}

// The avatar a little above the middle, the name, the button; close in the
// upper right corner.
void KRNearbyUserPreView::layoutContent() {
  using namespace kr_nearby_user_pre_view;
  const ui::Rect b = bounds();
  // Unless the minimum of 60 wins, the avatar's bottom lies 20 above the middle. At a height of
  // 568 that is 264, so the name runs from 280 to 302 and the button from 318 to 358.
  const double top = std::max(60.0, b.height() / 2 - kAvatarSide - 20);
  avatarImageView->setFrame(ui::Rect((b.width() - kAvatarSide) / 2, top, kAvatarSide, kAvatarSide));
  avatarImageView->layer().cornerRadius = kAvatarSide / 2;
  nameLabel->setFrame(ui::Rect(10, top + kAvatarSide + kGap, b.width() - 20, 22));
  actionButton->setFrame(
      ui::Rect((b.width() - kButtonWidth) / 2, nameLabel->frame().maxY() + kGap, kButtonWidth, kButtonHeight));
  closeButton->setFrame(ui::Rect(b.width() - 70, 24, 60, 32));
}

std::string KRNearbyUserPreView::sourceId() const {
  if (!msgCell_) return {};
  return base::json::stringForKey(msgCell_->srcDic(), "id");
}

void KRNearbyUserPreView::setMsgCell(const std::shared_ptr<KRMsgItemInfo>& msg) {
  msgCell_ = msg;
  if (!msg) return;
  avatarImageView->setImage(animateImage);
  nameLabel->setText(KRNearbyUserCell::nameFor(*msg));
  // Statuses 0 and 1 can still be acted on; with others the button is disabled and shows the
  // processed label. msgCell_ is stored before this call because setActionBtn takes its labels
  // from it.
  setActionBtn(msg->action_status == 0 || msg->action_status == 1);
}

void KRNearbyUserPreView::setActionBtn(bool enabled) {
  const nlohmann::json action = msgCell_ ? msgCell_->actionDic() : nlohmann::json();
  actionButton->setEnabled(enabled);
  actionButton->setUserInteractionEnabled(enabled);
  if (enabled) {
    actionButton->setTitle(base::json::stringForKey(action, "label"));
    utils::KRUIUtils::commonConfigBtn(actionButton, 0);
  } else {
    actionButton->setTitle(base::json::stringForKey(action, "lable_after_processed"));
    // Set for the disabled state as well, since that is the state the button is in now.
    actionButton->setTitle(base::json::stringForKey(action, "lable_after_processed"), ui::ControlState::Disabled);
    actionButton->layer().borderWidth = 1;
    actionButton->layer().borderColor = ui::Color::darkGray();
  }
}

// Leaves the avatar alone, as it is the part that moves while the rest is hidden.
void KRNearbyUserPreView::setAllViewsVisible(bool visible) {
  nameLabel->setHidden(!visible);
  actionButton->setHidden(!visible);
}

void KRNearbyUserPreView::didMoveToSuperview() {
  ui::View::didMoveToSuperview();
  // Without a superview the view has just been removed, and there is nothing to zoom in.
  if (!superview()) return;
  layoutContent();
  // The target must be saved before the avatar is moved to originalFrame below. That frame is
  // applied to a direct subview, so it has to be in this view's coordinates.
  goalRect = avatarImageView->frame();
  setAllViewsVisible(false);
  avatarImageView->setFrame(originalFrame);
  backgroundImageView->setBackgroundColor(ui::Color::black().withAlpha(0.8));
  std::weak_ptr<KRNearbyUserPreView> weak = sharedAs<KRNearbyUserPreView>();
  ui::View::animate(
      kZoomDuration,
      [weak] {
        if (auto self = weak.lock()) self->avatarImageView->setFrame(self->goalRect);
      },
      [weak](bool) {
        if (auto self = weak.lock()) self->setAllViewsVisible(true);
      });
}

void KRNearbyUserPreView::actionButtonClicked(ui::Control*) {
  // Blocks a second tap during the closing zoom, which would call actionCallback again.
  actionButton->setUserInteractionEnabled(false);
  const std::string id = sourceId();
  if (actionCallback && !id.empty()) actionCallback(id);
  // The action also closes the preview, so after a zoom cancleCallback follows actionCallback with
  // the same id.
  cancleButtonClicked(nullptr);
}

void KRNearbyUserPreView::cancleButtonClicked(ui::Control*) {
  // Both sides must be near zero to skip the zoom: 0 by 0 is removed at once, without
  // cancleCallback, while 0 by 40 still zooms.
  if (originalFrame.width() < 1e-7 && originalFrame.height() < 1e-7) {
    removeFromSuperview();
    return;
  }
  setAllViewsVisible(false);
  // Hidden during the zoom so that closing can't be started twice.
  closeButton->setHidden(true);
  std::weak_ptr<KRNearbyUserPreView> weak = sharedAs<KRNearbyUserPreView>();
  ui::View::animate(
      kZoomDuration,
      [weak] {
        if (auto self = weak.lock()) self->avatarImageView->setFrame(self->originalFrame);
      },
      [weak](bool) {
        // The local shared_ptr keeps the view alive after removeFromSuperview, which may drop its
        // last other owner; the id and callback are read after that. The callback thus runs with
        // the view already off the screen.
        auto self = weak.lock();
        if (!self) return;
        self->removeFromSuperview();
        const std::string id = self->sourceId();
        if (self->cancleCallback && !id.empty()) self->cancleCallback(id);
      });
}

}  // namespace parlix
