/*
 * Takes one picture whisper from bytes to burst. Loading the view decodes the picture or settles
 * on a refusal, appearing puts the picture up and starts a repeating timer, and the tick that
 * finds no time left starts the burst, whose end calls the owner back. whisperMsg, msgManager and
 * the callbacks have to be set before the view loads, because viewDidLoad already decides what may
 * be seen. isVisible_ carries that decision to changeImageState, and a set timer_ means the count
 * is running.
 */
#include "media/WhisperViewController.h"

#include <cmath>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Controllers/GroupContainer.h"
#include "data/KRMsgManager.h"
#include "media/Explode.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/AnimatedGIF.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

namespace parlix {

WhisperViewController::WhisperViewController() = default;

WhisperViewController::~WhisperViewController() {
  if (timer_) timer_->invalidate();
}

std::string WhisperViewController::countText(double secondsLeft) {
  // At a whole second this differs from ceil: 4.0 left gives 5, while 3.99 gives 4.
  const float shown = static_cast<float>(secondsLeft) + 1.0f;
  return std::to_string(static_cast<int>(std::floor(shown)));
}

std::shared_ptr<ui::Image> WhisperViewController::quarterTurned(const std::shared_ptr<ui::Image>& image) {
  // Animated pictures are left alone whatever their shape, and a missing picture stays null.
  if (!image || !image->images().empty()) return image;
  const ui::Size size = image->size();
  if (size.width <= size.height) return image;
  const int o = static_cast<int>(image->orientation());
  // Mirrored orientations turn among themselves; 3 - o would leave the range.
  const int turned = o <= 3 ? 3 - o : 11 - o;
  return image->withOrientation(static_cast<ui::ImageOrientation>(turned));
}

std::string WhisperViewController::msgIdText() const { return whisperMsg ? std::to_string(whisperMsg->msgId) : ""; }

std::shared_ptr<KRMsgManager> WhisperViewController::manager() const {
  // A manager that was set but has since been destroyed also ends in the shared one.
  if (auto m = msgManager.lock()) return m;
  return KRMsgManager::shareInstancePtr();
}

void WhisperViewController::loadView() {
  auto root = ui::View::make(ui::Rect(0, 0, 320, 568));
  root->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  setView(root);
}

void WhisperViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  if (titleNavBar && titleNavBar->superview()) titleNavBar->removeFromSuperview();
  base::NotificationCenter::defaultCenter().post(GroupContainer::kWhisperHideStatusBarNotification, this, nullptr, std::any(true));

  auto root = view();
  previewImageView_ = ui::View::make<ui::ImageView>(root->bounds());
  previewImageView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  root->addSubview(previewImageView_);
  timeButton_ = ui::View::make<ui::Button>(ui::Rect(root->bounds().size.width - 62, 28, 46, 46));
  timeButton_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
  timeButton_->setBackgroundColor(ui::Color::rgb255(247, 52, 135, 0.9));
  timeButton_->layer().cornerRadius = 23;
  timeButton_->setTitleColor(ui::Color::rgba(1, 1, 1));
  timeButton_->setFont(ui::Font::boldSystemFont(20));
  timeButton_->setUserInteractionEnabled(false);
  root->addSubview(timeButton_);

  timeButton_->setHidden(true);
  previewImageView_->setBackgroundColor(ui::Color::black());
  root->setBackgroundColor(ui::Color::clear());
  previewImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
  // Has to come after both views are built, since a refusal writes to previewImageView_ and
  // timeButton_.
  loadWhisperImage();
}

void WhisperViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  view()->setBackgroundColor(ui::Color::clear());
}

void WhisperViewController::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  if (hud_) hud_->hide(false);
  showWhisperImage();
}

void WhisperViewController::showRefusal() {
  isVisible_ = false;
  previewImageView_->setContentMode(ui::ContentMode::Center);
  changeImageState(false);
}

void WhisperViewController::loadWhisperImage() {
  // The null test comes first, so the manager is not asked about a whisper that does not exist.
  if (!whisperMsg || manager()->isReadingWhisperExpired(msgIdText())) {
    // A whisper whose time has run out is refused like a shielded one.
    showRefusal();
    return;
  }
  previewImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
  bool isGif = false;
  auto bytes = whisperMsg->getWhisperMsgImage(&isGif);
  if (!bytes) return;
  if (isGif) {
    previewImage_ = ui::AnimatedGIF::animatedImageWithAnimatedGIFData(*bytes);
    hud_ = std::make_shared<ui::ProgressHUD>(view());
    hud_->setLabelText(std::string(kLoadingText));
    hud_->removeFromSuperviewOnHide = true;
    view()->addSubview(hud_);
    hud_->show(false);
    return;
  }
  previewImage_ = quarterTurned(ui::Image::fromData(*bytes));
}

// After a refusal previewImage_ is null and this clears the view, but changeImageState then sees
// isVisible_ false and puts the refusal picture back.
void WhisperViewController::showWhisperImage() {
  previewImageView_->setImage(previewImage_);
  changeImageState(true);
}

void WhisperViewController::changeImageState(bool show) {
  if (show && isVisible_) {
    // A viewer that appears again while counting keeps its timer, so beginCallback does not run
    // twice.
    if (!timer_) fireTimer();
    timeButton_->setHidden(false);
    return;
  }
  timeButton_->setHidden(true);
  previewImageView_->setImage(ui::Image::named(kNotViewPicture));
}

void WhisperViewController::fireTimer() {
  cancleTimer();
  const std::string id = msgIdText();
  // The deadline has to be registered before the time left is read below.
  manager()->addReadingWhisper(id, whisperMsg ? whisperMsg->timeleftOfWhisperMsg() : 0);
  if (beginCallback) beginCallback(id);
  // The timer is held by the viewer, so a strong capture would form a cycle and keep both alive.
  std::weak_ptr<WhisperViewController> weak = sharedAs<WhisperViewController>();
  timer_ = base::Timer::scheduled(kTick, true, [weak](base::Timer&) {
    if (auto s = weak.lock()) s->changeLabelCount();
  });
  // Until the first tick the button shows the whole seconds left, not nothing.
  const double left = getWhisperMsgLeftTime();
  // Uses ceil because countText would start one too high: with exactly 5 seconds left it gives 6.
  if (left > 0) timeButton_->setTitle(std::to_string(static_cast<int>(std::ceil(left))));
}

void WhisperViewController::changeLabelCount() {
  const double left = getWhisperMsgLeftTime();
  if (left <= 0) {
    deleteMessage();
    return;
  }
  timeButton_->setTitle(countText(left));
}

double WhisperViewController::getWhisperMsgLeftTime() {
  return manager()->getReadingWhisperTimeByMessageID(msgIdText());
}

void WhisperViewController::deleteMessage() {
  // The timer stops before the burst, otherwise the next tick would find no time left and start
  // another one.
  cancleTimer();
  std::weak_ptr<WhisperViewController> weak = sharedAs<WhisperViewController>();
  Explode::lp_explode(previewImageView_, [weak] {
    if (auto s = weak.lock()) s->viewTimeOut();
  });
}

void WhisperViewController::viewTimeOut() {
  if (timeoutCallback) timeoutCallback(msgIdText());
}

void WhisperViewController::cancleTimer() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (timeButton_) timeButton_->setHidden(true);
}

void WhisperViewController::showInWindow(const std::shared_ptr<ui::Window>& window) {
  if (!window) return;
  auto v = view();
  v->setFrame(window->bounds());
  // The view goes straight into the window, so the appearance calls are made by hand;
  // viewDidAppear, which starts the count, depends on them.
  beginAppearanceTransition(true, false);
  window->addSubview(v);
  endAppearanceTransition();
}

void WhisperViewController::hideFromWindow() {
  // Cleared first, so a burst still running finds no callback when it ends.
  timeoutCallback = nullptr;
  beginAppearanceTransition(false, false);
  // Avoids loading a view merely to remove it.
  if (auto v = viewIfLoaded()) v->removeFromSuperview();
  endAppearanceTransition();
  cancleTimer();
}

}  // namespace parlix
