/*
 * Shows the overlay of a voice recording and stands between the audio manager and the screen that
 * uses it. The overlay registers as the manager's delegate, turns what it hears into time text,
 * level pictures and tips, and passes it on to its own weakly held delegate. Recording and
 * stopping run on a background queue, and their results return to the main queue, where the views
 * change. A recording begins with startAudioRec and counts as over when the manager reports
 * sequence number -1. releaseOverlay ends the use of the overlay: it stops the timer, gives up the
 * delegate slot and closes the session.
 */
#include "Utils/AudioRecView.h"

#include <algorithm>
#include <cstdio>

#include "Utils/MainThreadHandOff.h"
#include "Utils/UIImageH.h"
#include "platform/av/AudioSession.h"
#include "platform/av/AudioStatus.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace parlix {

namespace audio_rec_view {

bool isAmr(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  // Case is ignored, so "a.AMR" matches too. The cast is needed because std::tolower is undefined
  // for negative char values, which bytes of non-ASCII names can be.
  for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".amr";
}

std::string timeText(int seconds) {
  char buf[16];
  // Pads to two digits, 7 giving "00:07". The longest int takes 11 characters, so the text with
  // its end mark needs at most 15 of the 16 bytes.
  std::snprintf(buf, sizeof buf, "00:%02d", seconds);
  return buf;
}

// On the main thread the work is done when this returns; from another thread it is only queued, so
// it must own what it captures. Calls that have to wait for a result use MainThreadHandOff
// instead.
void onMain(std::function<void()> work) {
  if (base::isMainThread()) work();
  else base::mainQueue().async(std::move(work));
}

}  // namespace audio_rec_view

// Stays -1 until a chunk numbered 2 or higher arrives, and so tells a recording that was too short
// from a proper one. It is shared by the overlays of the process, and atomic because it is written
// where the manager calls and read in the main-thread hand-over.
std::atomic<int> AudioRecView::shortMark_{-1};

// Builds the parts after make has returned, since the constructor stores nothing but the bundle.
// The view starts hidden and stays so until showOnTop. Without a parent it gets an empty frame and
// is not added anywhere, and showOnTop then does nothing.
std::shared_ptr<AudioRecView> AudioRecView::initWithView(const std::shared_ptr<ui::View>& parent,
                                                         std::optional<std::string> bundle) {
  auto view = ui::View::make<AudioRecView>(parent ? parent->bounds() : ui::Rect{}, std::move(bundle));
  view->parentView_ = parent;
  view->build();
  view->setHidden(true);
  if (parent) parent->addSubview(view);
  auto& manager = AudioSessionManager::shareInstance();
  manager.sessionOpen();
  manager.setAudioDelegate(view);
  return view;
}

AudioRecView::AudioRecView(const ui::Rect& frame, std::optional<std::string> bundle)
    : ui::View(frame), parentBundle_(std::move(bundle)) {}

AudioRecView::~AudioRecView() {
  // The callback holds a weak pointer, so it does not keep the view from getting here.
  if (updateTimer_) updateTimer_->invalidate();
}

std::shared_ptr<ui::Image> AudioRecView::picture(std::string_view name) const {
  return UIImageH::asdkImageNamed(std::string(name), parentBundle_);
}

void AudioRecView::build() {
  audioBk_ = ui::View::make<ui::ImageView>(picture(kBackground));
  timeLabel_ = ui::View::make<ui::Label>();
  timeLabel_->setFont(ui::Font::systemFont(18));
  timeLabel_->setTextColor(ui::Color::whiteColor());
  timeLabel_->setTextAlignment(ui::TextAlignment::Center);
  timeLabel_->setBackgroundColor(ui::Color::clear());
  timeLabel_->setText(std::string(kTimeBeforeStart));
  cancelbg_ = ui::View::make<ui::ImageView>(picture(kCancelBar));
  cancelbg_->setHidden(true);
  cancelLabel_ = ui::View::make<ui::Label>();
  cancelLabel_->setFont(ui::Font::systemFont(15));
  cancelLabel_->setTextColor(ui::Color::whiteColor());
  cancelLabel_->setTextAlignment(ui::TextAlignment::Center);
  cancelLabel_->setBackgroundColor(ui::Color::clear());
  cancelLabel_->setText(normalLabelString_);
  char level0[32];
  std::snprintf(level0, sizeof level0, kLevelPicture, 0);
  levelBk_ = ui::View::make<ui::ImageView>(picture(level0));
  // Goes from back to front: the cancel bar comes before the label that shares its frame, or it
  // would cover the text.
  for (const auto& part : std::initializer_list<std::shared_ptr<ui::View>>{audioBk_, timeLabel_, cancelbg_,
                                                                           cancelLabel_, levelBk_}) {
    addSubview(part);
  }
  layoutParts();
}

void AudioRecView::layoutParts() {
  // The ground takes its picture's size, centred in the application frame
  // less 100 points; the other parts hang from it.
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  // A missing picture counts as size zero, so the layout still works without it.
  const ui::Size size = audioBk_->image() ? audioBk_->image()->size() : ui::Size{};
  const ui::Rect bk((app.width() - size.width) / 2 + app.x(), (app.height() - 100 - size.height) / 2 + app.y(),
                    size.width, size.height);
  audioBk_->setFrame(bk);
  // With a ground from y 120 to 280, the time takes 230 to 250, the tip 250 to 270, and the level
  // picture ends at 215, 15 points above the time.
  const ui::Rect time(bk.x(), bk.maxY() - 30 - 20, bk.width(), 20);
  timeLabel_->setFrame(time);
  const ui::Rect tip(bk.x() + 12, time.maxY(), bk.width() - 24, 20);
  cancelbg_->setFrame(tip);
  cancelLabel_->setFrame(tip);
  const double levelHeight = levelBk_->image() ? levelBk_->image()->size().height : 0;
  levelBk_->setFrame(ui::Rect(bk.x() + 20, time.y() - 15 - levelHeight, bk.width() - 40, levelHeight));
}

void AudioRecView::setNormalLabelString(std::string text) {
  normalLabelString_ = std::move(text);
  // While the cancel bar shows, the label belongs to the cancel text; the new string then appears
  // at the next showCancelTip(false).
  if (cancelbg_->isHidden()) cancelLabel_->setText(normalLabelString_);
}

// The value is an interval in seconds, not a frequency: 0.1 gives ten refreshes a second. A
// running timer is replaced to take it over; without one the value waits for audioSetAq.
void AudioRecView::setRefreshHz(double seconds) {
  refreshHz_ = seconds;
  if (!updateTimer_) return;
  updateTimer_->invalidate();
  std::weak_ptr<AudioRecView> weak = self();
  updateTimer_ = base::Timer::scheduled(refreshHz_, true, [weak](base::Timer&) {
    if (auto s = weak.lock()) s->refresh();
  });
}

void AudioRecView::releaseOverlay() {
  // A second call must not clear the delegate or close the session again, as another overlay may
  // hold them by then.
  if (released_) return;
  released_ = true;
  if (updateTimer_) updateTimer_->invalidate();
  updateTimer_.reset();
  removeFromSuperview();
  auto& manager = AudioSessionManager::shareInstance();
  // Cleared before the session closes, so calls the close may cause no longer reach this overlay.
  manager.setAudioDelegate({});
  manager.sessionClose();
  chanLvls_.clear();
}

// ---- Recording ----

void AudioRecView::showOnTop() {
  auto parent = parentView_.lock();
  if (!parent) return;
  // leaveParent may have taken the view out after an earlier recording.
  if (superview().get() != parent.get()) parent->addSubview(self());
  parent->bringSubviewToFront(self());
  setHidden(false);
}

// Goes further than hideOverlay: without a superview, the next refresh tick also ends the timer.
void AudioRecView::leaveParent() { removeFromSuperview(); }

void AudioRecView::hideOverlay() { setHidden(true); }

void AudioRecView::restoreAsAudioDelegate() {
  auto& manager = AudioSessionManager::shareInstance();
  // Fills an empty slot, such as startAudioPlayOnce leaves, but does not push out another
  // delegate.
  if (!manager.audioDelegate()) manager.setAudioDelegate(self());
}

// Returns at once; the outcome arrives later on the main queue. State 1 blocks a second start
// until the first fails (0) or ends (2).
void AudioRecView::startAudioRec(const std::string& path) {
  if (recState_ == 1) return;
  recState_ = 1;
  bShouldInterruptRec_ = false;
  shortMark_ = -1;
  std::weak_ptr<AudioRecView> weak = self();
  // Queued before the start itself, so this reset runs ahead of the result block below and cannot
  // overwrite the running time it sets.
  base::mainQueue().async([weak] {
    auto s = weak.lock();
    if (!s) return;
    s->lastSeqNum_ = 0;
    s->timeLabel_->setText(std::string(kTimeBeforeStart));
    s->showCancelTip(false);
    s->showOnTop();
  });
  base::globalQueue().async([weak, path] {
    auto s = weak.lock();
    if (!s) return;
    s->restoreAsAudioDelegate();
    const bool started = AudioSessionManager::shareInstance().startRecordAudio(path);
    base::mainQueue().async([weak, started] {
      auto s = weak.lock();
      if (!s) return;
      if (!started) {
        s->leaveParent();
        s->bStartRec_ = false;
        s->recState_ = 0;
        return;
      }
      s->timeLabel_->setText(std::string(kTimeAtStart));
      s->bStartRec_ = true;
      // A stop that came while the recorder was still starting was only noted; it is carried out
      // now.
      if (s->bShouldInterruptRec_) s->stopAudioRec();
    });
  });
}

void AudioRecView::stopAudioRec() {
  // Until the start has been confirmed there is nothing to stop, so the wish is kept for
  // startAudioRec's result block.
  if (!bStartRec_) {
    bShouldInterruptRec_ = true;
    return;
  }
  bShouldInterruptRec_ = false;
  bStartRec_ = false;
  // From chunk 2 on the overlay can go at once. With less it stays in place, because the end
  // report will show the too-short alert on it.
  if (lastSeqNum_ > 1) leaveParent();
  std::weak_ptr<AudioRecView> weak = self();
  base::globalQueue().async([weak] {
    // The recorder stops first and the session is deactivated after it, both away from the main
    // thread.
    AudioSessionManager::shareInstance().stopRecordAudio();
    if (auto s = weak.lock()) s->setAudioSessionActive(false);
  });
}

void AudioRecView::stopAudioRec(const std::string& fileName) {
  std::weak_ptr<AudioRecView> weak = self();
  base::globalQueue().async([weak, fileName] {
    auto& manager = AudioSessionManager::shareInstance();
    manager.stopRecordAudio();
    // The conversion needs the finished file, so it follows the stop; the overlay stays visible
    // until it is done.
    manager.convertWav2Amr(fileName);
    base::mainQueue().async([weak] {
      if (auto s = weak.lock()) s->leaveParent();
    });
  });
}

// With false it also brings back the time and level that showVoiceShortAlert hides, which is why
// startAudioRec calls it.
void AudioRecView::showCancelTip(bool cancel) {
  audioBk_->setImage(picture(cancel ? kCancelBackground : kBackground));
  cancelbg_->setHidden(!cancel);
  cancelLabel_->setText(cancel ? cancelLabelString_ : normalLabelString_);
  timeLabel_->setHidden(cancel);
  levelBk_->setHidden(cancel);
}

void AudioRecView::showVoiceShortAlert() {
  audioBk_->setImage(picture(kTooShortBackground));
  cancelLabel_->setText(std::string(kTooShortTip));
  cancelbg_->setHidden(true);
  timeLabel_->setHidden(true);
  levelBk_->setHidden(true);
  std::weak_ptr<AudioRecView> weak = self();
  base::mainQueue().after(kTooShortHideDelay, [weak] {
    // A recording confirmed during the delay needs the overlay, so it is not hidden then.
    auto s = weak.lock();
    if (s && !s->bStartRec_) s->hideOverlay();
  });
}

// ---- Metering ----

void AudioRecView::audioSetAq(const std::shared_ptr<av::AudioInputQueue>& queue, int playOrRec) {
  currentType_ = playOrRec;
  // The timer is made when a queue arrives where none was; changing from one queue to another
  // keeps the running one. When the queue goes away, the next refresh finds it null and ends the
  // timer.
  if (!aq_ && queue) {
    if (updateTimer_) updateTimer_->invalidate();
    std::weak_ptr<AudioRecView> weak = self();
    updateTimer_ = base::Timer::scheduled(refreshHz_, true, [weak](base::Timer&) {
      if (auto s = weak.lock()) s->refresh();
    });
  }
  aq_ = queue;
  if (!aq_) return;
  // A non-zero status is an error. Metering has to be on before refresh can read levels.
  if (av::AudioStatus status = aq_->setLevelMeteringEnabled(true)) {
    av::printAudioError("couldn't enable metering", status);
    return;
  }
  av::AudioStreamDescription format;
  if (av::AudioStatus status = aq_->streamDescription(&format)) {
    av::printAudioError("couldn't get stream description", status);
    return;
  }
  if (format.channelsPerFrame != channelNumbers_.size()) {
    // Mono is metered on channel 0, anything wider on channels 0 and 1. With six channels
    // chanLvls_ gets six entries, but two are averaged.
    channelNumbers_ = format.channelsPerFrame < 2 ? std::vector<int>{0} : std::vector<int>{0, 1};
    chanLvls_.resize(format.channelsPerFrame);
  }
}

// Runs on the timer and ends it by itself when the view has left its parent, the queue is gone or
// a level cannot be read. The last two also deactivate the audio session.
void AudioRecView::refresh() {
  if (!superview()) {
    if (updateTimer_) updateTimer_->invalidate();
    updateTimer_.reset();
    return;
  }
  // A hidden overlay reappears while metering runs, so hideOverlay lasts only once the timer has
  // stopped.
  if (isHidden()) setHidden(false);
  bool finished = false;
  if (!aq_) {
    if (updateTimer_) updateTimer_->invalidate();
    updateTimer_.reset();
    finished = true;
  } else {
    std::vector<av::AudioQueueLevelMeterState> levels;
    bool read = aq_->currentLevelMeterDB(&levels) == av::kAudioNoErr;
    float sum = 0;
    for (int c : channelNumbers_) {
      // A channel without a reading fails the whole read instead of lowering the average.
      if (!read || c < 0 || c > 127 || size_t(c) >= levels.size()) {
        read = false;
        break;
      }
      sum += levels[size_t(c)].averagePower;
    }
    if (read && !channelNumbers_.empty()) {
      chanLvls_ = levels;
      const float ratio = AudioSessionManager::levelOfPower(sum / float(channelNumbers_.size()));
      // The clamp keeps the number within the pictures from 0 to kLevels, even if the ratio falls
      // outside 0 to 1.
      const int level = std::clamp(int(ratio * kLevels), 0, kLevels);
      // The picture is fetched only when the step changes, while the delegate gets the exact ratio
      // on each successful tick.
      if (level != lastLevel_) {
        char name[32];
        std::snprintf(name, sizeof name, kLevelPicture, level);
        levelBk_->setImage(picture(name));
      }
      lastLevel_ = level;
      if (auto d = delegate_.lock()) d->audioRecordAveragePower(ratio);
    } else {
      if (updateTimer_) updateTimer_->invalidate();
      updateTimer_.reset();
      finished = true;
    }
  }
  if (finished) setAudioSessionActive(false);
}

// ---- ZZAudioDelegate ----

void AudioRecView::audioShouldStopRecord() {
  // stopAudioRec touches views and flags that the main queue uses, so the request moves there
  // without making the caller wait.
  audio_rec_view::onMain([weak = std::weak_ptr<AudioRecView>(self())] {
    if (auto s = weak.lock()) s->stopAudioRec();
  });
}

void AudioRecView::recordGotAmr(bool success, const std::string& path, float during) {
  if (auto d = delegate_.lock()) d->audioRecordComplete(success, path, during);
}

std::optional<std::string> AudioRecView::getVoiceSpanId() {
  std::optional<std::string> span;
  // The block fills a local by reference, so it has to finish before this returns. With no
  // delegate the answer is empty.
  MainThreadHandOff::shared().run([&] {
    if (auto d = delegate_.lock()) span = d->getAudioSpanId();
  });
  return span;
}

void AudioRecView::sendVoice(const std::optional<std::string>& spanId, int sequenceNo,
                             const std::optional<base::Data>& content) {
  // Captures by reference too, which spares a copy of the chunk but relies on the hand-over being
  // complete on return.
  MainThreadHandOff::shared().run([&] {
    if (auto d = delegate_.lock()) d->sendVoice(spanId, sequenceNo, content);
  });
}

void AudioRecView::recordFileNotWritten(av::AudioStatus status) {
  // Handed over like the chunks, so the delegate hears it before the chunk.
  MainThreadHandOff::shared().run([&] {
    if (auto d = delegate_.lock()) d->audioRecordFileNotWritten(status);
  });
}

// Handles both progress and end. Chunks 1, 2, 3, -1 leave the mark at 3 and the overlay is hidden;
// 1, -1 leave it at -1 and the alert appears.
void AudioRecView::notifyRecordEndWith(int sequenceNo) {
  lastSeqNum_ = sequenceNo;
  std::weak_ptr<AudioRecView> weak = self();
  if (sequenceNo >= 2) {
    shortMark_ = sequenceNo;
    audio_rec_view::onMain([weak, sequenceNo] {
      // Two chunks make a second, and the division drops the half: chunk 7 shows "00:03".
      if (auto s = weak.lock()) s->timeLabel_->setText(audio_rec_view::timeText(sequenceNo / 2));
    });
  }
  if (auto d = delegate_.lock()) d->notifyRecordStopAt(sequenceNo);
  if (sequenceNo != -1) return;
  MainThreadHandOff::shared().run([&] {
    auto s = weak.lock();
    if (!s) return;
    if (shortMark_ == -1) s->showVoiceShortAlert();
    else s->hideOverlay();
    s->bStartRec_ = false;
    // Any state but 1 lets startAudioRec run again.
    s->recState_ = 2;
  });
}

void AudioRecView::notifyPause(bool paused) {
  if (auto d = delegate_.lock()) d->audioPause(paused);
}

void AudioRecView::notifyPlayMetering(float level) {
  // Playback levels use the same delegate call as recording levels.
  if (auto d = delegate_.lock()) d->audioRecordAveragePower(level);
}

// ---- Playback ----

bool AudioRecView::startAudioPlay(const std::string& path) {
  std::string playable = path;
  if (audio_rec_view::isAmr(path)) {
    // AMR is decoded to a WAV file first, and the player gets that file.
    auto wav = AudioSessionManager::convertAmr2Wav(path);
    if (!wav) return false;
    playable = *wav;
  }
  restoreAsAudioDelegate();
  auto& manager = AudioSessionManager::shareInstance();
  std::weak_ptr<AudioRecView> weak = self();
  // The callback captures the path the caller gave, so status reports name the AMR file even when
  // its WAV is playing.
  const bool started = manager.playAudio(playable, [weak, path](const std::string&, bool over) {
    auto s = weak.lock();
    if (!s) return;
    if (auto delegate = s->delegate_.lock()) delegate->audioPlayStatus(path, over);
  });
  if (started) playingPath_ = path;
  return started;
}

bool AudioRecView::startAudioPlayOnce(const std::string& path) {
  auto& manager = AudioSessionManager::shareInstance();
  // Keeps this playback's reports away from the overlay. The slot stays empty until startAudioRec
  // or startAudioPlay fills it again.
  manager.setAudioDelegate({});
  std::string playable = path;
  if (audio_rec_view::isAmr(path)) {
    auto wav = AudioSessionManager::convertAmr2Wav(path);
    if (!wav) return false;
    playable = *wav;
  }
  // Comes after the decoding, so a file that cannot be decoded leaves the session as it was.
  setAudioSessionActive(true);
  return manager.startPlayAudioCus(playable);
}

void AudioRecView::stopAudioPlay(bool deactivate) { AudioSessionManager::shareInstance().stopPlayAudio(deactivate); }

// Called from the refresh tick as well as from the background queue that stops a recording.
void AudioRecView::setAudioSessionActive(bool active) {
  AudioSessionManager::shareInstance().setAudioSessionActive(active);
}

}  // namespace parlix
