/*
 * Draws picture and voice whispers into chat rows and runs what follows from them: the media
 * download, the press-and-hold viewer, the countdown and the screenshot notice. A received row
 * that lacks its media starts the download while it is being drawn; progress comes back through
 * refreshWhisperMsg, which reloads the row at 1. Opening a picture, or drawing a row that is
 * already counting, puts the message in hasClickedWhisperMsgArray and starts one shared timer,
 * whose tick rewrites labels and deletes what has run out. whisperVc is set while the viewer is
 * up, and currentPreviewMsg can outlive it so that a delayed screenshot check still finds its
 * message. Later callbacks reach the chat through weak pointers, and both progress reports and
 * ticks find their row by message id, since deletions shift indexes.
 */
#include "chat/ChatWhisperRows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Controllers/GroupContainer.h"
#include "Utils/CustomHorizonProgressView.h"
#include "Utils/CustomWaterProgressView.h"
#include "Utils/KRRoundImageView.h"
#include "chat/ChatMsgBaseCell.h"
#include "chat/ChatViewController.h"
#include "data/KRFileTransferDelegate.h"
#include "data/KRMsgManager.h"
#include "media/WhisperViewController.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/UserScreenshot.h"
#include "platform/ui/Window.h"

namespace parlix {

namespace chat_whisper_rows {

using MsgPtr = ChatWhisperRows::MsgPtr;

// A message without a kind matches no name.
bool kindIs(const KRMsgItemInfo::Text& kind, std::string_view name) { return kind && *kind == name; }

bool isPictureWhisper(const KRMsgItemInfo& m) {
  auto kind = m.typeOfWhisperMsg();
  return kind && KRMsgManager::isPictureKind(*kind);
}

// Reading times are stored in the manager under the decimal text of the message id, so reads and
// removals must both build the key here.
std::string keyOf(const KRMsgItemInfo& m) { return std::to_string(m.msgId); }

// Half-away rounding, as the read time shows in a row.
int roundedSeconds(double seconds) { return static_cast<int>(std::lround(seconds)); }

constexpr int kTagStatusLine = 0;

}  // namespace chat_whisper_rows

// Hears the manager's download reports for the rows, without keeping the screen.
class ChatWhisperRows::Downloads : public KRFileTransferDelegate {
 public:
  // The weak pointer lets a report that arrives after the chat is gone end quietly at the lock.
  explicit Downloads(std::weak_ptr<ChatViewController> chat) : chat_(std::move(chat)) {}
  void onFileReceive(uint64_t msgId, int64_t receiveSize) override {
    auto chat = chat_.lock();
    if (!chat) return;
    // The message may have been deleted while its file was still coming in; a negative index drops
    // the report.
    int i = chat->getMsgIndexFor(msgId);
    if (i < 0) return;
    const auto& m = chat->allMessages[size_t(i)];
    // A double total makes the division fractional: 2048 of 8192 bytes gives 0.25. A size of zero
    // or less gives no ratio, so such a report is skipped and the row waits for the completion
    // call.
    const double total = m->imageSizeOfWhispterMsg();
    if (total > 0) chat->whisperRows->refreshWhisperMsg(msgId, static_cast<float>(receiveSize / total));
  }
  void onFileReceivedComplete(const std::shared_ptr<KRMsgItemInfo>& msg) override {
    // Completion is sent as progress 1, the value at which refreshWhisperMsg reloads the row.
    if (auto chat = chat_.lock(); chat && msg) chat->whisperRows->refreshWhisperMsg(msg->msgId, 1);
  }

 private:
  std::weak_ptr<ChatViewController> chat_;
};

ChatWhisperRows::ChatWhisperRows(ChatViewController& chat) : chat_(chat) {}

// The viewer is hidden directly rather than through closeViewer, so no status bar notification is
// posted during destruction.
ChatWhisperRows::~ChatWhisperRows() {
  if (whisperTimer) whisperTimer->invalidate();
  stopObservingScreenshots();
  if (whisperVc) whisperVc->hideFromWindow();
}

void ChatWhisperRows::attach() {
  // Repeated calls register one delegate; downloads_ doubles as the mark that registration has
  // happened.
  if (downloads_) return;
  downloads_ = std::make_shared<Downloads>(chat_.sharedAs<ChatViewController>());
  KRMsgManager::shareInstance().addFileDelegate(downloads_);
}

void ChatWhisperRows::chatDisappeared() {
  if (whisperVc) closeViewer();
}

// At least two digits, with a ceiling: 7 gives 07'', 75 gives 60''. Negative values are not raised
// to zero here, so callers that may hold one clamp it first.
std::string ChatWhisperRows::timeText(int seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d''", std::min(seconds, kShownSecondsCap));
  return text;
}

// ---- Rows ----

std::string ChatWhisperRows::statusOfOwn(const chat_whisper_rows::MsgPtr& m, bool voice) const {
  // The order of the tests decides the text. A failed message shows as failed, except a voice
  // whisper waiting in the resend queue, which goes on to the next test. For a queued message the
  // pre-sent bit counts as sent; otherwise the sent bit is needed. With neither, the row says it
  // is still sending.
  auto& manager = KRMsgManager::shareInstance();
  const bool queued = manager.msgIsInReSendQueue(m);
  if ((m->msgStatus & KRMsgManager::kStatusFailed) && !(voice && queued)) return std::string(kStatusFailed);
  const int32_t sentBit = queued ? KRMsgManager::kStatusPreSent : KRMsgManager::kStatusSent;
  if (m->msgStatus & sentBit) return std::string(kStatusSent);
  return std::string(kStatusSending);
}

bool ChatWhisperRows::isListed(const chat_whisper_rows::MsgPtr& m) const {
  if (!hasClickedWhisperMsgArray) return false;
  // Compares ids rather than pointers, so a second object for the same message is not listed
  // twice.
  return std::any_of(hasClickedWhisperMsgArray->begin(), hasClickedWhisperMsgArray->end(),
                     [&](const chat_whisper_rows::MsgPtr& w) { return w->msgId == m->msgId; });
}

// Puts the status line beside the bubble, 20 points above its bottom edge. It reads the bubble's
// frame, so the caller must have set that first. An own message's overlay starts at x 0 and the
// text ends 5 points left of the bubble; a received message's overlay starts at the bubble, so its
// text sits at width + 5, which is 98 for a picture and 128 for a voice whisper.
void ChatWhisperRows::placeStatus(const ui::TableViewCellPtr& cell, const std::shared_ptr<ui::View>& overlay,
                                  const chat_whisper_rows::MsgPtr& m, std::string_view text, double height, double width, bool hidden) {
  auto row = std::dynamic_pointer_cast<ChatMsgBaseCell>(cell);
  auto status = chat_.addMsgFromViewWithCell(cell, chat_whisper_rows::kTagStatusLine, std::string(text), m->isSender);
  if (!row || !status) return;
  const ui::Rect b = row->bubbleBtn->frame();
  const ui::Rect f = status->frame();
  const double x = m->isSender ? b.x() - f.width() - 5 : width + 5;
  status->setFrame({x, height - 20, f.width(), f.height()});
  status->setHidden(hidden);
  // Moves the label into the overlay, so the frame set above is read in the overlay's coordinates.
  overlay->addSubview(status);
}

namespace chat_whisper_rows {

// The whisper's art and texts sit over the bubble, letting touches through.
std::shared_ptr<ui::View> addWhisperOverlay(const std::shared_ptr<ui::View>& parent) {
  auto overlay = std::make_shared<ui::View>();
  overlay->setTag(ChatViewController::kTagWhisperPicture);
  overlay->setBackgroundColor(ui::Color::clear());
  overlay->setUserInteractionEnabled(false);
  // Without a parent the overlay is still returned, so callers can fill it without a check.
  if (parent) parent->addSubview(overlay);
  return overlay;
}

}  // namespace chat_whisper_rows

// Fills a base cell for a picture or GIF whisper. The steps depend on each other: bubble art,
// download, bubble frame, status line, time label, and then the overlay's frame. A cell of another
// class, a row outside allMessages or a message without a custom body is returned as it came.
ui::TableViewCellPtr ChatWhisperRows::drawWhisperMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip) {
  auto row = std::dynamic_pointer_cast<ChatMsgBaseCell>(cell);
  if (!row || ip.row < 0 || ip.row >= static_cast<int>(chat_.allMessages.size())) return cell;
  const chat_whisper_rows::MsgPtr m = chat_.allMessages[size_t(ip.row)];
  if (m->msgType != KRMsgType::kCustomBody) return cell;
  auto bubble = row->bubbleBtn;
  auto overlay = chat_whisper_rows::addWhisperOverlay(bubble->superview());

  const bool gif = chat_whisper_rows::kindIs(m->typeOfWhisperMsg(), KRMsgItemInfo::kKindWhisperEmoji);
  std::string text;
  std::string_view art;
  if (m->isSender) {
    text = statusOfOwn(m, false);
    art = gif ? "my_gif_chat_message_btn_bg_gray" : "my_chat_message_btn_bg_gray";
  } else {
    text = std::string(m->isWhisperMsgOverdue() ? kStatusOverdue : kStatusHoldToView);
    art = gif ? "my_gif_chat_message_btn_bg" : "my_chat_message_btn_bg";
  }
  bubble->setBackgroundImage(ui::Image::named(art), ui::ControlState::Normal);
  bubble->setBackgroundImage(nullptr, ui::ControlState::Highlighted);

  bool downloading = false;
  // Drawing a received row is what triggers its download. While it runs, the progress view takes
  // the place of the status text, which placeStatus hides through the downloading flag.
  if (!m->isSender && isNeedDownloadWhisperImage(m)) {
    downloadWhisperMsgs(m);
    auto progress = std::make_shared<CustomWaterProgressView>(ui::Rect(10, 12, 76, 67), true);
    // refreshWhisperMsg finds the progress view in the cell by this tag.
    progress->setTag(ChatViewController::kTagWhisperProgress);
    progress->setUserInteractionEnabled(false);
    // Starts from the stored share, so a row scrolled away and back does not begin again at zero.
    progress->setProgress(m->sentPercent);
    progress->setAlpha(0.5);
    overlay->addSubview(progress);
    downloading = true;
  }

  const ui::Rect b = bubble->frame();
  // An own bubble is placed from the avatar leftwards: with the avatar at 270 it starts at 170
  // and, being 93 wide, ends 7 points before it. A received bubble keeps its x.
  const double bx = m->isSender ? (row->roundAvatar ? row->roundAvatar->frame().x() : 0) - 15 - 85 : b.x();
  bubble->setFrame({bx, b.y(), kPictureWidth, kPictureHeight});
  placeStatus(cell, overlay, m, text, kPictureHeight, kPictureWidth, downloading);

  auto label = row->durationLabel;
  auto& manager = KRMsgManager::shareInstance();
  const double left = manager.getReadingWhisperTimeByMessageID(chat_whisper_rows::keyOf(*m));
  if (m->isSender) {
    // An own whisper starts counting once it is sent; until then the label is left untouched.
    if (m->sent()) showOwnCountdown(*label, bx, b.y(), m, left);
  } else {
    label->setFrame({bx + kPictureWidth + 5, b.y() + 5, 100, 20});
    label->setHidden(false);
    // A whisper opened earlier rejoins the countdown when its row is drawn, which restarts the
    // timer if it had stopped. An unopened one shows its full time and is not listed, so the tick
    // does not touch it.
    if (m->isWhisperMessageClicked()) {
      addClickedWhisperMsg(m);
      startWhisperTimer();
      label->setText(timeText(std::max(0, static_cast<int>(left))));
    } else {
      label->setText(timeText(m->timeleftOfWhisperMsg()));
    }
  }
  // The width leaves 100 points beyond the 93 of the bubble for the status text of a received row.
  // An own row starts at 0 because its status position was computed from the bubble's x in the
  // parent.
  overlay->setFrame({m->isSender ? 0 : bx, b.y(), 193, kPictureHeight});
  return cell;
}

// Voice counterpart of drawWhisperMsgCell with the same order of steps. It differs in the play
// icon, the horizontal progress bar and the time shown for a received whisper.
ui::TableViewCellPtr ChatWhisperRows::drawVoiceWhisperMsgCell(const ui::TableViewCellPtr& cell,
                                                              const ui::IndexPath& ip) {
  auto row = std::dynamic_pointer_cast<ChatMsgBaseCell>(cell);
  if (!row || ip.row < 0 || ip.row >= static_cast<int>(chat_.allMessages.size())) return cell;
  const chat_whisper_rows::MsgPtr m = chat_.allMessages[size_t(ip.row)];
  if (m->msgType != KRMsgType::kCustomBody) return cell;
  auto bubble = row->bubbleBtn;
  auto overlay = chat_whisper_rows::addWhisperOverlay(bubble->superview());

  std::string text;
  std::string_view art;
  if (m->isSender) {
    text = statusOfOwn(m, true);
    art = "my_voice_chat_message_btn_bg_gray";
  } else {
    text = std::string(m->isWhisperMsgOverdue() ? kStatusOverdue : kStatusTapToListen);
    art = "my_voice_chat_message_btn_bg";
  }
  bubble->setBackgroundImage(ui::Image::named(art), ui::ControlState::Normal);
  bubble->setBackgroundImage(nullptr, ui::ControlState::Highlighted);

  bool downloading = false;
  if (!m->isSender && isNeedDownloadWhisperAudio(m)) {
    downloadWhisperMsgs(m);
    auto progress = std::make_shared<CustomHorizonProgressView>(ui::Rect(19, 51, 90, 6));
    progress->setTag(ChatViewController::kTagWhisperProgress);
    progress->setProgress(m->sentPercent);
    overlay->addSubview(progress);
    downloading = true;
  }
  if (!m->isSender) {
    auto play = ui::Image::named("my_voice_chat_message_btn_play");
    const ui::Size size = play ? play->size() : ui::Size{};
    // Centres the icon in the bubble: an image of 23 by 25 would start at 50, 20. A missing image
    // gives a size of zero.
    auto icon = std::make_shared<ui::ImageView>(
        ui::Rect((kVoiceWidth - size.width) / 2, (kVoiceHeight - size.height) / 2, size.width, size.height));
    icon->setImage(play);
    icon->setAnimationImages({ui::Image::named("my_voice_playing_f1"), ui::Image::named("my_voice_playing_f2"),
                              ui::Image::named("my_voice_playing_f3")});
    overlay->addSubview(icon);
    // Kept on the row so that code holding the cell can reach the icon and the three frames set on
    // it.
    row->whisperVoiceImg = icon;
  }

  const ui::Rect b = bubble->frame();
  const double bx = m->isSender ? (row->roundAvatar ? row->roundAvatar->frame().x() : 0) - 10 - kVoiceWidth : b.x();
  bubble->setFrame({bx, b.y(), kVoiceWidth, kVoiceHeight});
  placeStatus(cell, overlay, m, text, kVoiceHeight, kVoiceWidth, downloading);

  auto label = row->durationLabel;
  auto& manager = KRMsgManager::shareInstance();
  const double left = manager.getReadingWhisperTimeByMessageID(chat_whisper_rows::keyOf(*m));
  if (m->isSender) {
    if (m->sent()) showOwnCountdown(*label, bx, b.y(), m, left);
  } else {
    label->setFrame({bx + kVoiceWidth + 5, b.y() + 5, 100, 20});
    label->setHidden(false);
    // A listed whisper shows what remains of its reading time, any other the length of its audio.
    // Unlike the picture row, drawing does not list the message or start the timer.
    const double shown = isListed(m) ? left : m->timeWithAudioWhisper();
    label->setText(timeText(std::max(0, static_cast<int>(shown))));
  }
  overlay->setFrame({m->isSender ? 0 : bx, b.y(), 223, kVoiceHeight});
  return cell;
}

// ---- Downloads ----

bool ChatWhisperRows::isDownloaded(const std::string& url) {
  // An empty address counts as downloaded, since there is nothing to fetch. Callers that need a
  // real picture must test for an empty address themselves, as the long press does.
  return url.empty() || KRMsgManager::isWhisperMsgDownload(url);
}

bool ChatWhisperRows::isAudioDownloaded(const std::string& url) {
  return url.empty() || KRMsgManager::isAudioWhisperMsgDownload(url);
}

// True for a picture whisper that has an address but no local file and can still be viewed: not
// overdue, not opened and not shielded by its sender. The draw code relies on this to choose
// between progress view and status text.
bool ChatWhisperRows::isNeedDownloadWhisperImage(const chat_whisper_rows::MsgPtr& msg) const {
  if (!msg || msg->msgType != KRMsgType::kCustomBody || !chat_whisper_rows::isPictureWhisper(*msg)) return false;
  const std::string url = msg->urlOfWhisperMsg().value_or("");
  return !url.empty() && !isDownloaded(url) && !msg->isWhisperMsgOverdue() && !msg->isWhisperMessageClicked() &&
         !msg->isShieldBySender();
}

bool ChatWhisperRows::isNeedDownloadWhisperAudio(const chat_whisper_rows::MsgPtr& msg) const {
  if (!msg || msg->msgType != KRMsgType::kCustomBody ||
      !chat_whisper_rows::kindIs(msg->typeOfWhisperMsg(), KRMsgItemInfo::kKindWhisperVoice))
    return false;
  const std::string url = msg->urlOfAudioWhisperMsg().value_or("");
  // Has no test for being opened, unlike the picture check, so an opened voice whisper without its
  // file is still fetched.
  return !url.empty() && !isAudioDownloaded(url) && !msg->isWhisperMsgOverdue() && !msg->isShieldBySender();
}

// Checks the need again, so it may be called for any message, null included, without starting a
// needless transfer. At most one of the two checks can hold, as each wants a different kind.
void ChatWhisperRows::downloadWhisperMsgs(const chat_whisper_rows::MsgPtr& msg) {
  if (!isNeedDownloadWhisperImage(msg) && !isNeedDownloadWhisperAudio(msg)) return;
  KRMsgManager::shareInstance().downLoadFileWithMsg(msg, chat_.conversation());
}

void ChatWhisperRows::refreshWhisperMsg(uint64_t msgId, float progress) {
  const int i = chat_.getMsgIndexFor(msgId);
  if (i < 0) return;
  // Stored before the table is looked at, so a row that is off screen picks up the right progress
  // when it is next drawn.
  chat_.allMessages[size_t(i)]->sentPercent = progress;
  auto table = chat_.tableView;
  if (!table) return;
  auto cell = table->cellForRowAtIndexPath({0, i});
  if (!cell) return;
  if (auto view = cell->viewWithTag(ChatViewController::kTagWhisperProgress)) {
    // Picture and voice rows share the tag but use different view classes, so the casts decide
    // which one gets the value.
    if (auto water = std::dynamic_pointer_cast<CustomWaterProgressView>(view)) water->setProgress(progress);
    if (auto bar = std::dynamic_pointer_cast<CustomHorizonProgressView>(view)) bar->setProgress(progress);
  }
  // The redraw asks again whether a download is needed; with the file in place it leaves out the
  // progress view and shows the status text.
  if (progress >= 1) table->reloadRowsAtIndexPaths({{0, i}}, ui::TableViewRowAnimation::None);
}

// ---- Holding a picture whisper ----

void ChatWhisperRows::changeWhisperMessageState(const chat_whisper_rows::MsgPtr& msg, const std::optional<ui::IndexPath>& indexPath,
                                                ui::GestureRecognizer& touch) {
  const auto state = touch.state();
  if (state == ui::GestureRecognizerState::Began) {
    if (!msg || !indexPath || indexPath->row < 0 || indexPath->row >= static_cast<int>(chat_.allMessages.size()))
      return;
    // Recorded before the branches below, because deleteMsgItem is called without naming a
    // message.
    chat_.selectedMsgItemInfo = chat_.allMessages[size_t(indexPath->row)];
    pressCounter_ = 0;
    // A viewer that is already up stays as it is, so a second press cannot replace it.
    if (whisperVc) return;
    auto& manager = KRMsgManager::shareInstance();
    if (msg->isShieldBySender()) {
      // The viewer without a message shows that this whisper is not for the user.
      whisperVc = std::make_shared<WhisperViewController>();
      // Remembered so that lifting the finger can find this message and delete it.
      currentPreviewMsg = msg;
      showViewer();
      return;
    }
    if (msg->isWhisperMsgOverdue()) {
      manager.removeReadingWhisper(chat_whisper_rows::keyOf(*msg));
      whisperVc.reset();
      currentPreviewMsg.reset();
      chat_.deleteMsgItem();
      return;
    }
    const std::string url = msg->urlOfWhisperMsg().value_or("");
    if (url.empty()) {
      chat_.showAlertWithMsg(std::string(kBadPictureAlert));
      return;
    }
    // Media still on its way opens nothing; the user has to press again once the row has reloaded.
    if (!isDownloaded(url)) {
      whisperVc.reset();
      currentPreviewMsg.reset();
      return;
    }
    // An opened whisper continues with its remaining time, rounded: 0.5 seconds still opens it as
    // 1, while 0.4 becomes 0 and deletes it. One not yet opened uses its full time.
    const int shown = msg->isWhisperMessageClicked()
                          ? chat_whisper_rows::roundedSeconds(manager.getReadingWhisperTimeByMessageID(chat_whisper_rows::keyOf(*msg)))
                          : msg->timeleftOfWhisperMsg();
    if (shown <= 0) {
      manager.removeReadingWhisper(chat_whisper_rows::keyOf(*msg));
      whisperVc.reset();
      chat_.deleteMsgItem();
      return;
    }
    whisperVc = std::make_shared<WhisperViewController>();
    whisperVc->whisperMsg = msg;
    currentPreviewMsg = msg;
    std::weak_ptr<ChatViewController> weak = chat_.sharedAs<ChatViewController>();
    // Read now because beginCallback itself marks the message as opened. Reopening therefore does
    // not report or mark it a second time.
    const bool openedBefore = msg->isWhisperMessageClicked();
    whisperVc->beginCallback = [weak, msg, openedBefore](const std::string&) {
      auto chat = weak.lock();
      if (!chat || openedBefore) return;
      KRMsgManager::shareInstance().updateWhisperMsg(msg, chat->conversation());
      // Works on a copy and adds one key, keeping the other entries. Content that is not an object
      // is replaced by an empty one, since a key cannot be set on it.
      nlohmann::json ext = msg->extContentDic().is_object() ? msg->extContentDic() : nlohmann::json::object();
      ext[std::string(KRMsgItemInfo::kExtWhisperClicked)] = true;
      msg->setExtContent(ext.dump());
      chat->whisperRows->addClickedWhisperMsg(msg);
      chat->whisperRows->startWhisperTimer();
    };
    whisperVc->timeoutCallback = [weak](const std::string&) {
      auto chat = weak.lock();
      if (!chat) return;
      auto& rows = *chat->whisperRows;
      // The finger may have lifted before the time ran out, in which case the viewer is already
      // gone.
      if (!rows.whisperVc) return;
      rows.whisperVc->hideFromWindow();
      base::NotificationCenter::defaultCenter().post(GroupContainer::kWhisperHideStatusBarNotification, nullptr,
                                                     nullptr, std::any(false));
      rows.whisperVc.reset();
    };
    showViewer();
    return;
  }
  if (state != ui::GestureRecognizerState::Ended && state != ui::GestureRecognizerState::Cancelled) return;
  // After a timeout or a press that opened nothing there is no viewer, so the end of the press has
  // no effect.
  if (!whisperVc) return;
  closeViewer();
  // A shielded picture whisper is deleted as soon as its notice has been looked at once.
  if (currentPreviewMsg && currentPreviewMsg->isShieldBySender() &&
      currentPreviewMsg->msgType == KRMsgType::kCustomBody && chat_whisper_rows::isPictureWhisper(*currentPreviewMsg)) {
    chat_.deleteMsgItemWithMsg(currentPreviewMsg);
    currentPreviewMsg.reset();
    return;
  }
  // The counter was zeroed when the press began, so one press schedules at most one delayed check.
  // currentPreviewMsg stays set after closing because doScreenshot reads it a second later.
  if (state == ui::GestureRecognizerState::Cancelled && pressCounter_ == 0) {
    pressCounter_ = 1;
    // Before the system told of screenshots, a cancelled press was the only sign of one.
    std::weak_ptr<ChatViewController> weak = chat_.sharedAs<ChatViewController>();
    base::mainQueue().after(1.0, [weak] {
      if (auto chat = weak.lock()) chat->whisperRows->doScreenshot();
    });
  }
}

void ChatWhisperRows::showViewer() {
  // The chat's own window is the application's first one; a test may hold others.
  std::shared_ptr<ui::Window> window = chat_.viewIfLoaded() ? chat_.viewIfLoaded()->window() : nullptr;
  if (!window) {
    auto windows = ui::Application::shared().windows();
    if (!windows.empty()) window = windows.front();
  }
  // The superview test keeps a viewer that is already in place from being added twice.
  if (whisperVc && window && !whisperVc->view()->superview()) whisperVc->showInWindow(window);
  // The viewer for a shielded whisper has no message and reveals nothing, so no screenshots are
  // watched for it.
  if (whisperVc && whisperVc->whisperMsg) observeScreenshots();
}

// Needs a viewer; callers test whisperVc first. currentPreviewMsg is left for them to clear, since
// the end of a press still reads it.
void ChatWhisperRows::closeViewer() {
  whisperVc->hideFromWindow();
  whisperVc.reset();
  if (!currentPreviewMsg || !currentPreviewMsg->isShieldBySender()) stopObservingScreenshots();
  base::NotificationCenter::defaultCenter().post(GroupContainer::kWhisperHideStatusBarNotification, nullptr,
                                                 nullptr, std::any(false));
}

// ---- Screenshots ----

void ChatWhisperRows::observeScreenshots() {
  // Zero stands for no observer. The guard keeps one registration at a time, so one screenshot
  // does not run the handler twice.
  if (screenshotObservation_) return;
  std::weak_ptr<ChatViewController> weak = chat_.sharedAs<ChatViewController>();
  screenshotObservation_ = base::NotificationCenter::defaultCenter().addObserver(
      std::string(ui::kApplicationUserDidTakeScreenshotNotification), nullptr, [weak](const base::Notification&) {
        if (auto chat = weak.lock()) chat->whisperRows->sendNotificationToWhisperMsgSender();
      });
}

void ChatWhisperRows::stopObservingScreenshots() {
  if (!screenshotObservation_) return;
  base::NotificationCenter::defaultCenter().removeObserver(screenshotObservation_);
  screenshotObservation_ = 0;
}

void ChatWhisperRows::doScreenshot() {
  // From major version 7 the system posts its own screenshot notification, which
  // observeScreenshots handles; the guess from a cancelled press is for older systems.
  if (ui::Device::currentDevice().systemMajorVersion() >= 7) return;
  if (!currentPreviewMsg || currentPreviewMsg->msgType != KRMsgType::kCustomBody) return;
  pressCounter_ = 0;
  sendNotificationToWhisperMsgSender();
}

void ChatWhisperRows::sendNotificationToWhisperMsgSender() {
  // An empty currentPreviewMsg means the sender was already told or nothing has been opened, so a
  // further screenshot ends here.
  if (!currentPreviewMsg || ui::Device::currentDevice().systemMajorVersion() < 6) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  const int32_t tag = engine->getConnectTag();
  std::optional<std::string> gid;
  if (chat_.isGroupChat()) gid = chat_.chatGroupId();
  // The reply handler is registered under the tag before the request goes out with the same tag.
  // It does nothing with the answer.
  engine->addOnAppServiceBlock([](int32_t, const std::optional<nlohmann::json>&,
                                  const std::optional<base::Error>&) {},
                               tag);
  const std::optional<std::string> serverId = currentPreviewMsg->serMsgId();
  const std::optional<std::string> sender = currentPreviewMsg->senderUserId;
  if (!engine->screenshotPassphrase(serverId, sender, gid, tag)) PLX_LOG_WARN("screenshot notice not sent");
  // Told once per opening.
  currentPreviewMsg.reset();
}

// ---- The tick ----

// A sent whisper counts down left of its bubble.
void ChatWhisperRows::showOwnCountdown(ui::Label& label, double bubbleX, double top, const chat_whisper_rows::MsgPtr& m, double left) {
  const ui::Rect lf = label.frame();
  // Keeps the label's size and ends it 5 points left of the bubble: with the bubble at 170 and a
  // label 60 wide, x is 105.
  label.setFrame({bubbleX - lf.width() - 5, top + 5, lf.width(), lf.height()});
  label.setHidden(false);
  label.setText(timeText(std::max(0, chat_whisper_rows::roundedSeconds(left))));
  addClickedWhisperMsg(m);
  startWhisperTimer();
}

void ChatWhisperRows::startWhisperTimer() {
  // All counting rows share one repeating timer, so this can be called on every draw. The tick
  // clears the pointer when nothing is left, which allows a new start.
  if (whisperTimer) return;
  std::weak_ptr<ChatViewController> weak = chat_.sharedAs<ChatViewController>();
  whisperTimer = base::Timer::scheduled(kTick, true, [weak](base::Timer&) {
    if (auto chat = weak.lock()) chat->whisperRows->refreshWhisperTimeLabel();
  });
}

void ChatWhisperRows::addClickedWhisperMsg(const chat_whisper_rows::MsgPtr& msg) {
  if (!msg) return;
  if (!hasClickedWhisperMsgArray) hasClickedWhisperMsgArray.emplace();
  if (!isListed(msg)) hasClickedWhisperMsgArray->push_back(msg);
}

// One tick over the opened whispers. It first collects what must go and deletes afterwards,
// because erasing from the list inside the loop would invalidate its iterators. Labels are updated
// for loaded cells, while expiry is checked for rows off screen too.
void ChatWhisperRows::refreshWhisperTimeLabel() {
  // The timer stops on the tick after the last whisper was removed, not on the same one.
  if (!hasClickedWhisperMsgArray || hasClickedWhisperMsgArray->empty()) {
    hasClickedWhisperMsgArray.reset();
    if (whisperTimer) whisperTimer->invalidate();
    whisperTimer.reset();
    return;
  }
  auto& manager = KRMsgManager::shareInstance();
  std::vector<chat_whisper_rows::MsgPtr> removed;
  for (const auto& w : *hasClickedWhisperMsgArray) {
    const int row = chat_.getMsgIndexFor(w->msgId);
    if (row < 0) {
      removed.push_back(w);
      continue;
    }
    const int left = chat_whisper_rows::roundedSeconds(manager.getReadingWhisperTimeByMessageID(chat_whisper_rows::keyOf(*w)));
    // Removal starts below zero, so 00'' is still shown: -0.4 rounds to 0 and stays, -0.5 rounds
    // to -1 and goes.
    if (left < 0) {
      removed.push_back(w);
      continue;
    }
    // A shielded picture whisper stays listed while it is the one last opened, so the tick does
    // not delete it during the press.
    const bool previewing = currentPreviewMsg && currentPreviewMsg->msgId == w->msgId;
    if (w->isShieldBySender() && !previewing && chat_whisper_rows::isPictureWhisper(*w)) {
      removed.push_back(w);
      continue;
    }
    auto table = chat_.tableView;
    auto cell = table ? std::dynamic_pointer_cast<ChatMsgBaseCell>(table->cellForRowAtIndexPath({0, row})) : nullptr;
    // A hidden label is left alone.
    if (cell && cell->durationLabel && !cell->durationLabel->isHidden()) cell->durationLabel->setText(timeText(left));
  }
  for (const auto& w : removed) {
    // The stored reading time goes together with the list entry and the message, so no countdown
    // is left behind for a deleted whisper.
    manager.removeReadingWhisper(chat_whisper_rows::keyOf(*w));
    std::erase_if(*hasClickedWhisperMsgArray, [&](const chat_whisper_rows::MsgPtr& x) { return x == w; });
    chat_.deleteMsgItemWithMsg(w);
  }
}

}  // namespace parlix
