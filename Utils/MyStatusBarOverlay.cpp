/*
 * Shows posted texts one after another in a small window above the status bar. A post from any
 * thread ends up in enqueue() on the main thread; showNextMessage() then takes the oldest entry,
 * slides it in and, after a pause, calls itself again until the queue is empty. Two lines take
 * turns as the visible and the incoming one. Hiding the banner throws away the queue as well, so
 * nothing returns by itself. The queue and the active flag are shared state under one mutex.
 */
#include "Utils/MyStatusBarOverlay.h"

#include <utility>

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/MyStatusBarMessageView.h"
#include "platform/base/Dispatch.h"
#include "platform/base/SharedInstance.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix {

namespace my_status_bar_overlay {
base::SharedInstance<MyStatusBarOverlay>& slot() {
  static auto& s = base::SharedInstance<MyStatusBarOverlay>::forProcess();
  return s;
}
}  // namespace my_status_bar_overlay

MyStatusBarOverlay::MyStatusBarOverlay() : ui::Window(ui::Rect()) {}

MyStatusBarOverlay::~MyStatusBarOverlay() { cancelDelayedHide(); }

std::shared_ptr<MyStatusBarOverlay> MyStatusBarOverlay::sharedInstance() {
  return my_status_bar_overlay::slot().get([] {
    auto overlay = std::make_shared<MyStatusBarOverlay>();
    // Runs after make_shared because build() takes a weak pointer to the object, which needs an
    // owner to exist already.
    overlay->build();
    return overlay;
  });
}

void MyStatusBarOverlay::purgeSharedInstance() {
  // Others may still hold the old overlay, so it is hidden here, which also empties its queue and
  // stops its timer.
  if (auto old = my_status_bar_overlay::slot().reset()) old->hide();
}

void MyStatusBarOverlay::build() {
  setWindowLevel(ui::kWindowLevelStatusBar + 1);
  // An enlarged in-call status bar still gives a strip of the usual height.
  ui::Rect frame = ui::Application::shared().statusBarFrame();
  if (frame.height() == kEnlargedStatusBarHeight) frame.size.height = kStripHeight;
  // Without a usable status bar frame the strip spans the width of the main screen.
  if (frame.height() <= 0) frame = ui::Rect(0, 0, ui::Screen::mainScreen().bounds().width(), kStripHeight);
  setFrame(frame);
  setAlpha(1);
  // The qualified call changes the window's visibility alone; this class's own setHidden() would
  // also touch the background and the messages.
  ui::Window::setHidden(true);
  setClipsToBounds(true);

  const ui::Rect strip(0, 0, frame.width(), kStripHeight);
  ui::Color textColor = ui::Color::whiteColor();
  if (KRCommonUtils::isUpperSDK()) {
    auto image = std::make_shared<ui::ImageView>(strip);
    image->setImage(ui::Image::named(kBackgroundImage));
    backgroundView_ = image;
    textColor = ui::Color::black();
  } else {
    backgroundView_ = std::make_shared<ui::View>(strip);
    backgroundView_->setBackgroundColor(ui::Color::black());
  }
  backgroundView_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  backgroundView_->setUserInteractionEnabled(false);
  addSubview(backgroundView_);

  statusView1_ = MyStatusBarMessageView::make(strip);
  // The second line waits just below the strip, where clipping keeps it out of sight, and so
  // begins as the hidden one.
  statusView2_ = MyStatusBarMessageView::make(ui::Rect(0, kStripHeight, frame.width(), kStripHeight));
  for (const auto& line : {statusView1_, statusView2_}) {
    line->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    line->setUserInteractionEnabled(false);
    line->setTextColor(textColor);
    backgroundView_->addSubview(line);
  }
  hiddenStatusView_ = statusView2_;

  // The recognizer belongs to the window, so a strong pointer in its handler would keep the window
  // alive for good.
  std::weak_ptr<MyStatusBarOverlay> weak = sharedAs<MyStatusBarOverlay>();
  tap_ = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::GestureRecognizerState::Recognized) return;
    if (auto self = weak.lock()) self->handleTap(recognizer);
  });
  addGestureRecognizer(tap_);
}

void MyStatusBarOverlay::setFrame(const ui::Rect& frame) {
  ui::Window::setFrame(frame);
  barWidth_ = frame.width();
}

void MyStatusBarOverlay::setTextColor(const ui::Color& color) {
  if (statusView1_) statusView1_->setTextColor(color);
  if (statusView2_) statusView2_->setTextColor(color);
}

// ---- Posting ------------------------------------------------------------------------

void MyStatusBarOverlay::postMessage(const std::string& text, std::any object) {
  postMessage(text, 0.0, true, std::move(object));
}
void MyStatusBarOverlay::postMessage(const std::string& text, bool animated, std::any object) {
  postMessage(text, 0.0, animated, std::move(object));
}
void MyStatusBarOverlay::postMessage(const std::string& text, double duration, std::any object) {
  postMessage(text, duration, true, std::move(object));
}
void MyStatusBarOverlay::postMessage(const std::string& text, double duration, bool animated, std::any object) {
  post({text, std::nullopt, duration, animated, std::move(object)});
}
void MyStatusBarOverlay::postMessage(const std::string& text, int count, std::any object) {
  postMessage(text, 0.0, true, count, std::move(object));
}
void MyStatusBarOverlay::postMessage(const std::string& text, bool animated, int count, std::any object) {
  postMessage(text, 0.0, animated, count, std::move(object));
}
void MyStatusBarOverlay::postMessage(const std::string& text, double duration, int count, std::any object) {
  postMessage(text, duration, true, count, std::move(object));
}
void MyStatusBarOverlay::postMessage(const std::string& text, double duration, bool animated, int count,
                                     std::any object) {
  post({text, count, duration, animated, std::move(object)});
}

void MyStatusBarOverlay::post(Entry entry) {
  if (base::isMainThread()) {
    enqueue(std::move(entry));
    return;
  }
  // Handed on without waiting: the main thread may itself be waiting on the poster.
  std::weak_ptr<MyStatusBarOverlay> weak = sharedAs<MyStatusBarOverlay>();
  // If the overlay is gone before the main queue gets here, the entry is dropped.
  base::MainQueue::shared().async([weak, entry = std::move(entry)]() mutable {
    if (auto self = weak.lock()) self->enqueue(std::move(entry));
  });
}

void MyStatusBarOverlay::enqueue(Entry entry) {
  if (entry.text.empty()) return;
  {
    std::lock_guard lock(queueMutex_);
    // New entries go in at the front and are read from the back: after A, B, C the back is A. The
    // lock ends with this block because the calls below take it again.
    messageQueue_.push_front(std::move(entry));
  }
  if (!isActive()) showNextMessage();
}

bool MyStatusBarOverlay::isActive() const {
  std::lock_guard lock(queueMutex_);
  return active_;
}

size_t MyStatusBarOverlay::queuedCount() const {
  std::lock_guard lock(queueMutex_);
  return messageQueue_.size();
}

// ---- Showing ------------------------------------------------------------------------

std::shared_ptr<MyStatusBarMessageView> MyStatusBarOverlay::visibleStatusLabel() const {
  return hiddenStatusView_ == statusView1_ ? statusView2_ : statusView1_;
}

void MyStatusBarOverlay::showNextMessage() {
  if (forcedToHide_) return;
  Entry entry;
  {
    std::lock_guard lock(queueMutex_);
    if (messageQueue_.empty()) {
      active_ = false;
      return;
    }
    active_ = true;
    // The entry is copied and stays queued until it has been shown, so queuedCount() includes the
    // one that is sliding in.
    entry = messageQueue_.back();
  }
  // The entry remains in the queue and the overlay turns idle, so the next post tries again,
  // oldest first.
  if (ui::Application::shared().isStatusBarHidden()) {
    std::lock_guard lock(queueMutex_);
    active_ = false;
    return;
  }
  // A timer left from an earlier entry would otherwise hide this one too soon. A duration of 0
  // starts no new timer, and the line then stays until it is replaced or hidden.
  cancelDelayedHide();
  if (entry.duration > 0) {
    std::weak_ptr<MyStatusBarOverlay> weak = sharedAs<MyStatusBarOverlay>();
    hideTimer_ = base::Timer::scheduled(entry.duration, false, [weak](base::Timer&) {
      if (auto self = weak.lock()) self->hide();
    });
  }
  if (isReallyHidden()) {
    visibleStatusLabel()->setMessage("", "");
    std::weak_ptr<MyStatusBarOverlay> weak = sharedAs<MyStatusBarOverlay>();
    ui::View::animate(shrinked ? 0 : kFadeInDuration, [weak] {
      if (auto self = weak.lock()) self->setHidden(false, true);
    });
  }
  if (isHidden()) {
    ui::Window::setHidden(false);
    recordedHidden_ = false;
  }
  auto setLine = [&entry](MyStatusBarMessageView& line) {
    if (entry.count) {
      line.setMessage(entry.text, *entry.count);
    } else {
      line.setMessage(entry.text, std::string());
    }
  };
  if (entry.animated) {
    auto incoming = hiddenStatusView_;
    auto leaving = visibleStatusLabel();
    setLine(*incoming);
    ui::Rect frame = incoming->frame();
    frame.origin.y = kStripHeight;
    // The incoming line may still lie above the strip from its last turn, so it is put back below
    // before it slides up.
    incoming->setFrame(frame);
    std::weak_ptr<MyStatusBarOverlay> weak = sharedAs<MyStatusBarOverlay>();
    ui::View::animate(
        kSlideDuration, 0, ui::AnimationOption::AllowUserInteraction,
        [incoming, leaving] {
          for (const auto& line : {incoming, leaving}) {
            ui::Rect f = line->frame();
            f.origin.y -= kStripHeight;
            line->setFrame(f);
          }
        },
        [weak, leaving](bool) {
          // The lines swap roles at the end of the slide and not before; until then
          // visibleStatusLabel() still means the leaving one.
          auto self = weak.lock();
          if (!self) return;
          self->hiddenStatusView_ = leaving;
          self->removeShownEntry();
          self->scheduleNext();
        });
  } else {
    // Without animation the visible line is rewritten in place and no roles change.
    setLine(*visibleStatusLabel());
    removeShownEntry();
    scheduleNext();
  }
  // Moved last, since both branches above still read the entry.
  lastMessageInfo_ = std::move(entry);
}

void MyStatusBarOverlay::removeShownEntry() {
  std::lock_guard lock(queueMutex_);
  // hide() may have emptied the queue while the line was sliding.
  if (!messageQueue_.empty()) messageQueue_.pop_back();
}

void MyStatusBarOverlay::scheduleNext() {
  std::weak_ptr<MyStatusBarOverlay> weak = sharedAs<MyStatusBarOverlay>();
  base::MainQueue::shared().after(kNextMessageDelay, [weak] {
    if (auto self = weak.lock()) self->showNextMessage();
  });
}

void MyStatusBarOverlay::cancelDelayedHide() {
  if (hideTimer_) hideTimer_->invalidate();
  hideTimer_.reset();
}

// ---- Hiding -------------------------------------------------------------------------

void MyStatusBarOverlay::hide() {
  clearAllMessage();
  cancelDelayedHide();
  ui::Window::setHidden(true);
}

void MyStatusBarOverlay::clearAllMessage() {
  if (statusView1_) statusView1_->setMessage("", "");
  if (statusView2_) statusView2_->setMessage("", "");
  lastMessageInfo_.reset();
  {
    std::lock_guard lock(queueMutex_);
    messageQueue_.clear();
  }
  // Besides clearing the texts this hides the window, so even a change made through alpha ends
  // with a hidden window that the next entry has to bring back.
  ui::Window::setHidden(true);
  recordedHidden_ = true;
}

void MyStatusBarOverlay::setHidden(bool hidden, bool useAlpha) {
  if (useAlpha) {
    setAlpha(hidden ? 0 : 1);
  } else {
    ui::Window::setHidden(hidden);
  }
  if (hidden) clearAllMessage();
  if (backgroundView_) backgroundView_->setHidden(hidden);
}

void MyStatusBarOverlay::temporaryHideBar() {
  forcedToHide_ = true;
  setHidden(true, true);
}

void MyStatusBarOverlay::showFormTemporaryHide() {
  forcedToHide_ = false;
  // Restores alpha and background but not the window, which stays hidden until an entry is shown.
  setHidden(false, true);
}

std::any MyStatusBarOverlay::lastMessageObject() const {
  if (recordedHidden_ || !lastMessageInfo_) return {};
  return lastMessageInfo_->object;
}

void MyStatusBarOverlay::handleTap(ui::GestureRecognizer& recognizer) {
  auto delegate = barDelegate.lock();
  if (!delegate) return;
  // Copied before the call, because a delegate that hides the banner in response resets
  // lastMessageInfo_.
  std::any object = lastMessageInfo_ ? lastMessageInfo_->object : std::any();
  delegate->statusBarOverlayDidRecognizeGesture(recognizer, *this, object);
}

}  // namespace parlix
