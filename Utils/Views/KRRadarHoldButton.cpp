/*
 * Puts a press-and-hold control together inside a clear container in the host's view and brings a
 * radar in behind it. The constructor wires the caller's press and release callbacks. presentRadar
 * swaps the disc and hint for the radar and then changes the button's picture; a caller can bring
 * the hint and the pictures back with setHintState and showRestingPictures.
 */
#include "Utils/Views/KRRadarHoldButton.h"

#include "Utils/Views/KRRadarScanView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

KRRadarHoldButton::KRRadarHoldButton(ui::View& host, const Layout& layout, std::string_view hint,
                                     std::function<void()> down, std::function<void()> up) {
  container_ = std::make_shared<ui::View>(layout.container);
  container_->setAutoresizingMask(layout.autoresizing);
  container_->setBackgroundColor(ui::Color::clear());
  host.addSubview(container_);

  disc_ = std::make_shared<ui::ImageView>(layout.disc);
  disc_->setBackgroundColor(layout.discColor);
  disc_->layer().cornerRadius = layout.disc.width() / 2;
  container_->addSubview(disc_);

  button_ = std::make_shared<ui::Button>(layout.button);
  showRestingPictures();
  button_->addAction(std::move(down), ui::ControlEvent::TouchDown);
  // A finger can lift inside or outside the button, or the system can cancel the touch; a press
  // without its up would leave the caller's hold running.
  button_->addAction(std::move(up),
                     ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside | ui::ControlEvent::TouchCancel);
  container_->addSubview(button_);

  hint_ = std::make_shared<ui::Label>(layout.hint);
  hint_->setTag(kHintTag);
  hint_->setText(std::string(hint));
  hint_->setFont(ui::Font::systemFont(13));
  hint_->setNumberOfLines(2);
  hint_->setTextColor(layout.hintColor);
  hint_->setTextAlignment(ui::TextAlignment::Center);
  hint_->setBackgroundColor(ui::Color::clear());
  container_->addSubview(hint_);
}

void KRRadarHoldButton::showRestingPictures() {
  button_->setImage(ui::Image::named(kNormalImage), ui::ControlState::Normal);
  button_->setImage(ui::Image::named(kHoldingImage), ui::ControlState::Highlighted);
}

bool KRRadarHoldButton::presentRadar(ui::View& host, const std::shared_ptr<KRRadarScanView>& radar, double fade) {
  if (!radar || radar->superview()) return false;
  radar->setAlpha(0);
  host.addSubview(radar);
  // addSubview has just put the radar on top, where it would cover the button, so the container
  // goes back above it.
  host.bringSubviewToFront(container_);
  // Both animation blocks hold weak references, so they keep neither a dropped control's parts nor
  // the radar alive.
  std::weak_ptr<KRRadarScanView> weakRadar = radar;
  std::weak_ptr<ui::ImageView> disc = disc_;
  std::weak_ptr<ui::Label> hint = hint_;
  std::weak_ptr<ui::Button> button = button_;
  ui::View::animate(
      fade,
      [weakRadar, disc, hint] {
        auto r = weakRadar.lock();
        if (r) r->setAlpha(1);
        if (auto d = disc.lock()) d->setAlpha(0);
        if (auto h = hint.lock()) {
          h->setHidden(r && r->currentItemCount() != 0);
          h->setAlpha(0);
        }
      },
      [button](bool) {
        auto b = button.lock();
        if (!b) return;
        // Set for Normal too, so lifting the finger no longer brings the resting picture back.
        b->setImage(ui::Image::named(kHoldingImage), ui::ControlState::Normal);
        b->setImage(ui::Image::named(kHoldingImage), ui::ControlState::Highlighted);
      });
  return true;
}

void KRRadarHoldButton::setHintState(const KRRadarScanView* radar, double alpha) {
  hint_->setHidden(radar && radar->currentItemCount() != 0);
  hint_->setAlpha(alpha);
}

}  // namespace parlix
