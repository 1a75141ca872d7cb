/*
 * Builds a small window above the status bar, passes its taps to a weakly held listener and hides
 * it either for good or for a while. make constructs the object and then fills it in through
 * build. From then on isHidden_ governs the rest: hide sets it once and nothing here clears it,
 * and the two temporary methods do nothing after that. Window visibility, alpha and the
 * background's visibility are separate states, which the hiding methods change in different
 * combinations.
 */
#include "Utils/Shell/YBStatusBarOverlay.h"

#include "Engine/Common/KRCommonUtils.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix {

// Construction takes two steps because build() needs a weak pointer to the overlay, and no
// shared_ptr owns the object while its constructor runs.
std::shared_ptr<YBStatusBarOverlay> YBStatusBarOverlay::make() {
  auto overlay = std::make_shared<YBStatusBarOverlay>();
  overlay->build();
  return overlay;
}

YBStatusBarOverlay::YBStatusBarOverlay() : ui::Window(ui::Rect()) {}

// A 320 by 40 bar gives 320 by 20 at the same origin, and an empty one gives the full screen width
// by 20. Other positive heights pass through unchanged.
ui::Rect YBStatusBarOverlay::barFrame(ui::Rect frame) {
  // Under the taller in-call status bar the strip keeps its usual height.
  if (frame.height() == kInCallStatusBarHeight) frame.size.height = kBarHeight;
  if (frame.height() <= 0) frame = ui::Rect(0, 0, ui::Screen::mainScreen().bounds().width(), kBarHeight);
  return frame;
}

void YBStatusBarOverlay::build() {
  const ui::Rect frame = barFrame(ui::Application::shared().statusBarFrame());
  setFrame(frame);
  setWindowLevel(ui::kWindowLevelStatusBar + kLevelAboveStatusBar);
  setAlpha(1);
  ui::Window::setHidden(false);
  setClipsToBounds(true);
  isHidden_ = false;

  // Subviews are placed in the window's own coordinates, so the origin is zero wherever the status
  // bar lies.
  const ui::Rect bounds(0, 0, frame.width(), frame.height());
  const bool upper = KRCommonUtils::isUpperSDK();
  if (upper) {
    auto image = std::make_shared<ui::ImageView>(bounds);
    image->setImage(ui::Image::named(kBackgroundImage));
    backgroundView_ = image;
  } else {
    backgroundView_ = std::make_shared<ui::View>(bounds);
    backgroundView_->setBackgroundColor(ui::Color::black());
  }
  backgroundView_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  backgroundView_->setClipsToBounds(true);
  addSubview(backgroundView_);

  auto bar = std::make_shared<ui::ImageView>(bounds);
  if (auto picture = ui::Image::named(kBarImage)) bar->setImage(picture->stretchableImage(7, 24));
  bar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  backgroundView_->addSubview(bar);

  // The title spans 70 to 250, which centres it at 160, the middle of a 320-point strip.
  titlelabel_ = std::make_shared<ui::Label>(ui::Rect(70, 0, 180, kBarHeight));
  titlelabel_->setBackgroundColor(ui::Color::clear());
  titlelabel_->setShadowOffset(ui::Size{0, 1});
  titlelabel_->setFont(ui::Font::systemFont(10));
  titlelabel_->setTextAlignment(ui::TextAlignment::Center);
  titlelabel_->setNumberOfLines(1);
  titlelabel_->setText(std::string(kTitle));
  // The text colour must follow the background chosen above: black over the picture, white over
  // plain black.
  titlelabel_->setTextColor(upper ? ui::Color::black() : ui::Color::whiteColor());
  backgroundView_->addSubview(titlelabel_);

  // The overlay owns the recognizer and the recognizer owns this closure, so a strong capture
  // would form a cycle.
  std::weak_ptr<YBStatusBarOverlay> weak = sharedAs<YBStatusBarOverlay>();
  tap_ = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::GestureRecognizerState::Recognized) return;
    if (auto self = weak.lock()) self->handleTap(recognizer);
  });
  addGestureRecognizer(tap_);
}

// Every frame change has to pass through here, or barWidth() would report an old width.
void YBStatusBarOverlay::setFrame(const ui::Rect& frame) {
  ui::Window::setFrame(frame);
  barWidth_ = frame.width();
}

void YBStatusBarOverlay::handleTap(ui::GestureRecognizer& recognizer) {
  auto listener = cfdelegate_.lock();
  if (listener && listener->statusBarOverlayDidRecognizeGesture)
    listener->statusBarOverlayDidRecognizeGesture(recognizer, *this);
}

void YBStatusBarOverlay::hide() {
  if (isHidden_) {
    ui::Window::setHidden(true);
    return;
  }
  // Set before the animation starts, so a temporary show arriving in the meantime cannot bring the
  // strip back.
  isHidden_ = true;
  std::weak_ptr<YBStatusBarOverlay> weak = sharedAs<YBStatusBarOverlay>();
  ui::View::animate(
      0, 0, ui::AnimationOption::AllowUserInteraction,
      [weak] {
        if (auto self = weak.lock()) {
          self->setAlpha(0);
          if (self->backgroundView_) self->backgroundView_->setHidden(true);
        }
      },
      [weak](bool) {
        // The completion comes later; if the overlay has gone by then, the listener is not told.
        auto self = weak.lock();
        if (!self) return;
        auto listener = self->cfdelegate_.lock();
        if (listener && listener->statusBarOverlayDidHide) listener->statusBarOverlayDidHide(*self);
      });
}

// Undo a hide in the same mode: after setHidden(true, true), setHidden(false, false) leaves the
// alpha at 0. isHidden_ is not touched in either mode.
void YBStatusBarOverlay::setHidden(bool hidden, bool useAlpha) {
  if (useAlpha)
    setAlpha(hidden ? 0 : 1);
  else
    ui::Window::setHidden(hidden);
  if (backgroundView_) backgroundView_->setHidden(hidden);
}

void YBStatusBarOverlay::temporaryHideBar() {
  if (isHidden_) return;
  // A flag, not a count: one showFormTemporaryHide() undoes any number of these calls.
  forcedToHide_ = true;
  ui::Window::setHidden(true);
  if (backgroundView_) backgroundView_->setHidden(true);
}

void YBStatusBarOverlay::showFormTemporaryHide() {
  if (isHidden_) return;
  forcedToHide_ = false;
  ui::Window::setHidden(false);
  if (backgroundView_) backgroundView_->setHidden(false);
}

}  // namespace parlix
