#pragma once
// The full screen of one voice call, for both sides: the caller's (opened by
// the chat right after placing the call) and the called side's (opened by
// the call manager, with answer and refuse). It counts the connected time,
// shows the messaging connection's state, offers hang-up, loudspeaker, mute
// and the playback volume, and on the caller's side leaves one call record
// in the peer's chat when the call ends. Drives the call only through
// VoicemediaManager, whose attached screen it is. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/base/Error.h"

namespace parlix {

namespace base {
class Timer;
}
namespace ui {
class Button;
class ImageView;
class Label;
class Slider;
class View;
}  // namespace ui

class KRUserInfo;
class KorvaleEngineListener;
class VoicemediaManager;
struct VoiceCallEvents;

class PhoneCallsViewController : public KRSuperViewController {
 public:
  static constexpr std::string_view kNibName = "PhoneCallsViewController";
  static constexpr int kCallRecordType = 50003;
  static constexpr std::string_view kCallRecordKind = "voice_chat";
  static constexpr std::string_view kCallRecordDesc = "语音通话";
  // Record statuses.
  static constexpr int kStatusSelfCancelled = 0;
  static constexpr int kStatusNotConnected = 1;
  static constexpr int kStatusConnected = 2;
  static constexpr int kStatusError = 3;
  static constexpr std::string_view kFriendName = "好友";
  static constexpr std::string_view kBusyTip = "对方忙";
  static constexpr std::string_view kAnswerFailed = "网络差,不适合通话,请稍后再试";
  static constexpr std::string_view kOk = "确定";
  static constexpr std::string_view kNoNetwork = "网络未连接";
  static constexpr std::string_view kNetworkFine = "网络正常";
  static constexpr std::string_view kConnecting = "连接中...";
  // In the duration's place on the calling side until the peer answers.
  static constexpr std::string_view kCalling = "正在呼叫…";
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110";
  static constexpr std::string_view kRejectImage = "voice_call_bt_reject_default.png";
  static constexpr std::string_view kAnswerImage = "voice_call_bt_ok_default.png";
  static constexpr std::string_view kHangUpImage = "voice_call_bt_end_default.png";
  static constexpr std::string_view kSpeakerIcon = "voice_call_speaker_icon.png";
  static constexpr std::string_view kSpeakerIconOn = "voice_call_speaker_icon_on.png";
  static constexpr std::string_view kMuteIcon = "voice_call_mute_icon.png";
  static constexpr std::string_view kMuteIconOn = "voice_call_mute_icon_on.png";
  static constexpr int kAvatarSize = 140;
  static constexpr double kBusyDelay = 2.0;
  static constexpr double kLinkStateHideDelay = 1.5;

  PhoneCallsViewController();
  ~PhoneCallsViewController() override;
  std::string className() const override { return "PhoneCallsViewController"; }
  static void registerScreen();

  // Set by the opener.
  std::optional<std::string> calledUid;
  bool isCallFriend = false;
  std::shared_ptr<KRUserInfo> userInfo;
  // The client's call manager; null means the shared one.
  std::shared_ptr<VoicemediaManager> manager;

  std::shared_ptr<ui::Label> nameLabel, numberLabel, linkState, timeLabel;
  std::shared_ptr<ui::ImageView> avatarImageview;
  std::shared_ptr<ui::Button> connectBtn, acceptBtn, refuseBtn, speakerBtn, muteBtn;
  std::shared_ptr<ui::ImageView> speakerbtImageView, mutebtImageView;
  std::shared_ptr<ui::Slider> volumeSlider;
  std::shared_ptr<ui::View> phoneCallContainerView, buttonContainerView, buttonIncomingView;

  // The call fills the screen: no title bar.
  bool isHasNormalTitle() const override { return false; }
  // Light status-bar text over the dark call screen.
  ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::LightContent; }
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Buttons.
  void acceptAction();
  void refuseAction();
  void connectAction();
  void speakerAction();
  void muteAction();
  void volumeSliderAction();

  // Call events (as the manager's attached screen).
  void mediaCallConnectedByUser(const std::string& uid);
  void mediaCallEndByUser(const std::string& uid);
  void mediaCallRemotePauseByUser(const std::string& uid);
  void mediaCallError(const base::Error& error, const std::string& uid);
  // The messaging connection's state: 1 or less none, 2 connected, 4 connecting.
  void updateNetState(int state);

  void handlePhoneCalls(int status, int seconds);
  void selfDismiss();
  void timeCountStart();
  void timeCountStop();
  void countTime();

  // "HH:MM:SS", hours not limited to two digits.
  static std::string durationText(int64_t seconds);
  // The text a connection state shows; nullopt keeps the label's text.
  static std::optional<std::string> linkStateText(int state);
  // The record message's body.
  static std::string callRecordBody(int status, int seconds);

  bool speakerEnable() const { return speakerEnable_; }
  bool muteEnable() const { return muteEnable_; }
  bool isPhoneOn() const { return isPhoneOn_; }
  bool isSelfCancel() const { return isSelfCancel_; }
  int pCallstatus() const { return pCallstatus_; }
  int callTimeCount() const { return callTimeCount_; }
  bool isClosed() const { return closed_; }

 private:
  VoicemediaManager& callManager() const;
  void buildView();
  void findPeer();
  void showPeer();
  void busyEnding();
  void showVolume(double volume);
  int endStatus() const;
  void setSwitch(const std::shared_ptr<ui::Button>& button, const std::shared_ptr<ui::ImageView>& icon, bool on,
                 std::string_view iconOff, std::string_view iconOn);

  bool speakerEnable_ = false;
  bool muteEnable_ = false;
  bool isPhoneOn_ = false;
  bool isSelfCancel_ = false;
  int pCallstatus_ = 0;
  int callTimeCount_ = 0;
  double date_ = 0;
  bool closed_ = false;
  std::shared_ptr<base::Timer> timer_;
  std::shared_ptr<ui::View> volumeKnob_;
  std::shared_ptr<VoiceCallEvents> callEvents_;
  std::shared_ptr<KorvaleEngineListener> connectionListener_;
  uint64_t volumeObserver_ = 0;
  // Bumped on each state shown, so an older delayed hide does nothing.
  uint64_t linkStateGeneration_ = 0;
};

}  // namespace parlix
