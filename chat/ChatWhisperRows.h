#pragma once
// Whispers inside one chat screen: their rows (status text, bubble art,
// remaining seconds), the download of received whisper media when a row is
// drawn, the full-screen viewer held open by the finger, the one-second tick
// that counts opened whispers down and deletes them once their time is up
// (also while their rows are off screen), and the notice to a whisper's
// sender when the user takes a screenshot of it. Owned by its
// ChatViewController. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/TableView.h"

namespace parlix {

namespace base {
class Timer;
}
namespace ui {
class GestureRecognizer;
class Label;
}  // namespace ui
class ChatViewController;
class KRMsgItemInfo;
class WhisperViewController;

class ChatWhisperRows {
 public:
  using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
  static constexpr std::string_view kStatusFailed = "发送失败";
  static constexpr std::string_view kStatusSent = "已发送";
  static constexpr std::string_view kStatusSending = "发送中";
  static constexpr std::string_view kStatusOverdue = "已过期";
  static constexpr std::string_view kStatusHoldToView = "按住查看";
  static constexpr std::string_view kStatusTapToListen = "点击收听";
  static constexpr std::string_view kBadPictureAlert = "当前密语消息图片地址有误，不能显示";
  static constexpr std::string_view kTimeFormat = "%02d''";
  static constexpr double kTick = 1.0;
  static constexpr int kShownSecondsCap = 60;
  // Picture and GIF bubble, voice bubble.
  static constexpr double kPictureWidth = 93, kPictureHeight = 85;
  static constexpr double kVoiceWidth = 123, kVoiceHeight = 65;

  explicit ChatWhisperRows(ChatViewController& chat);
  ~ChatWhisperRows();
  ChatWhisperRows(const ChatWhisperRows&) = delete;
  ChatWhisperRows& operator=(const ChatWhisperRows&) = delete;

  // Opened whispers counting down in their rows (null when none).
  std::optional<std::vector<MsgPtr>> hasClickedWhisperMsgArray;
  std::shared_ptr<base::Timer> whisperTimer;
  std::shared_ptr<WhisperViewController> whisperVc;
  // The whisper last opened, until its screenshot notice went or another opens.
  MsgPtr currentPreviewMsg;

  // Registers for the download reports of whisper media.
  void attach();
  // The chat goes out of sight: the viewer closes.
  void chatDisappeared();

  ui::TableViewCellPtr drawWhisperMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip);
  ui::TableViewCellPtr drawVoiceWhisperMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip);

  // Every state of a long press on a received picture whisper's bubble;
  // a null message for the states after the first.
  void changeWhisperMessageState(const MsgPtr& msg, const std::optional<ui::IndexPath>& indexPath,
                                 ui::GestureRecognizer& touch);

  void startWhisperTimer();
  void addClickedWhisperMsg(const MsgPtr& msg);
  void refreshWhisperTimeLabel();

  void downloadWhisperMsgs(const MsgPtr& msg);
  bool isNeedDownloadWhisperImage(const MsgPtr& msg) const;
  bool isNeedDownloadWhisperAudio(const MsgPtr& msg) const;
  static bool isDownloaded(const std::string& url);
  static bool isAudioDownloaded(const std::string& url);
  // A download's progress (0 … 1) onto the row of the message `msgId`.
  void refreshWhisperMsg(uint64_t msgId, float progress);

  void doScreenshot();
  void sendNotificationToWhisperMsgSender();

  // "%02d''" of whole seconds, capped at 60.
  static std::string timeText(int seconds);

 private:
  class Downloads;
  void showViewer();
  void closeViewer();
  void observeScreenshots();
  void stopObservingScreenshots();
  // The status line and the remaining time of a drawn row.
  void showOwnCountdown(ui::Label& label, double bubbleX, double top, const MsgPtr& m, double left);
  void placeStatus(const ui::TableViewCellPtr& cell, const std::shared_ptr<ui::View>& overlay, const MsgPtr& m,
                   std::string_view text, double height, double width, bool hidden);
  std::string statusOfOwn(const MsgPtr& m, bool voice) const;
  bool isListed(const MsgPtr& m) const;

  ChatViewController& chat_;
  std::shared_ptr<Downloads> downloads_;
  uint64_t screenshotObservation_ = 0;
  // Taken when a press begins; the first cancelled press after it may be a screenshot.
  int pressCounter_ = 0;
};

}  // namespace parlix
