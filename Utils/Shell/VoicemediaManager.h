#pragma once
// The call and conference manager: the one place where the application
// meets the media facade (installed by the calls feature) and the messaging
// SDK's conference commands. It switches the call module on and off, logs
// it in and out with the account, places, answers and ends calls for the
// screens, turns conference replies and pushes into notifications, keeps
// the invitations received, presents incoming calls and owns the overlay
// leading back to a conference. The call operations are virtual so tests
// put a fake in place.
//
// Main thread; login and logout also hold the manager's lock.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Services/EngineServices.h"
#include "Utils/Shell/VoiceCallFacade.h"
#include "platform/base/Error.h"

namespace parlix {

namespace ui {
class GestureRecognizer;
class NavigationController;
}  // namespace ui

class ConferenceInfo;
class KorvaleEngineListener;
class YondaSDK;
class KRUserInfo;
class YBStatusBarOverlay;
struct YBStatusBarOverlayDelegate;

// One client's side of a manager: the SDK it drives, the signed-in uid and
// the stack its screens go on. An empty member reads the application's
// engine and main stack, as the shared manager does; a test holding two
// clients in one process gives the second its own.
struct VoicemediaContext {
  std::function<std::shared_ptr<YondaSDK>()> sdk;
  std::function<std::string()> uid;
  std::function<std::shared_ptr<ui::NavigationController>()> navigation;
  // Replaces the facade maker installed at launch.
  VoiceCallFacadeMaker facadeMaker;
};

class VoicemediaManager : public KRAccountService, public std::enable_shared_from_this<VoicemediaManager> {
 public:
  // Posted on the main queue with the room's answer: "fromUid", "groupid",
  // "roomid", "key", "users", "startTime", "endTime", "error" (when known).
  static constexpr std::string_view kConferenceRoomInfoNotice = "conferenceRoomInfoNotice";
  static constexpr std::string_view kConferenceNewInvite = "conferenceNewInvite";
  static constexpr std::string_view kConferenceRoomMember = "conferenceRoomMenber";
  static constexpr std::string_view kConferenceRefreshMemberList = "conferenceRefreshmemberlist";
  static constexpr std::string_view kConferenceRoomWillEnd = "conferenceRoomWillEnd";
  static constexpr std::string_view kConferenceRoomExpired = "conferenceRoomExpired";
  static constexpr std::string_view kUpdateMissCall = "updateMissCall";
  // The SDK's notice that its SIP bridge port is bound (again).
  static constexpr std::string_view kYondaBindPortOK = "yondaBindPortOK";
  static constexpr std::string_view kIncomingCallNotice = "NotificationMediaCallIncoming";
  // Member events with this group id are not about a group conference.
  static constexpr std::string_view kNoGroupId = "0000";
  // Conference reply types.
  static constexpr int kReplyRoom = 1;
  static constexpr int kReplyInvitation = 3;
  static constexpr int kReplyMembers = 7;
  // Texts.
  static constexpr std::string_view kIncomingAlertTitle = "来电提醒";
  static constexpr std::string_view kIncomingAlertMessage = "拒绝则忽略来电，接受则结束原来语音，接听来电";
  static constexpr std::string_view kIncomingAlertRefuse = "拒绝";
  static constexpr std::string_view kIncomingAlertAccept = "接受";
  static constexpr std::string_view kHungUpText = "电话挂断";
  static constexpr std::string_view kBusyText = "对方忙";
  static constexpr std::string_view kOkText = "确定";
  // Local notices while in the background.
  static constexpr std::string_view kIncomingLocalNotice = "收到来电";
  static constexpr std::string_view kMissedLocalNotice = "你错过了来自 %@ 的电话";
  // Error codes of callUser and callRoom.
  static constexpr int kErrorBadParameter = 1000;
  static constexpr int kErrorInCall = 1001;
  static constexpr int kErrorBadNetwork = 1002;
  // isInConference values.
  static constexpr int kNotInCall = 0;
  static constexpr int kInCall = 1;
  static constexpr int kInConference = 2;

  VoicemediaManager();
  explicit VoicemediaManager(VoicemediaContext context);
  ~VoicemediaManager() override;
  static VoicemediaManager& shareInstance();
  static std::shared_ptr<VoicemediaManager> shareInstancePtr();
  static void purgeSharedInstance();
  // Puts `manager` (a fake) in the shared slot; null empties it.
  static void setSharedInstanceForTesting(std::shared_ptr<VoicemediaManager> manager);
  // Registers the shared manager with the engine (its logout then stops it).
  static void registerService();
  // The media facade every log-in takes; installed by the calls feature.
  static void setFacadeMaker(VoiceCallFacadeMaker maker);

  void login() override;
  void logout() override;
  // login() ran since the last logout() (whatever the switch).
  bool isLoggedIn() const { return loggedIn_; }
  // The facade, while the module is logged in with the switch on.
  const std::shared_ptr<VoiceCallFacade>& mediaSdkInstance() const { return mediaSdkInstance_; }

  void willResignActiveAction();
  void didBecomeActiveAction();
  bool isActive() const { return active_; }
  bool enterBackgroundMode();

  const std::optional<std::string>& currentConferenceId() const { return currentConferenceId_; }
  void setCurrentConferenceId(std::optional<std::string> id) { currentConferenceId_ = std::move(id); }
  // Ends the current call or conference leg.
  virtual void terminateCall();
  // Ends only the call with `uid` (a call screen's own); empty ends the current one.
  virtual void terminateCallWithUser(const std::string& uid);
  int terminatedCallCount() const { return terminated_; }

  // Conference invitations not yet handled, and whether the call module is on
  // (the conversation list's header reads both).
  int unHandleCfNum() const { return unHandleCfNum_; }
  void setUnHandleCfNum(int number) { unHandleCfNum_ = number; }
  // The switch as read at log-in or last set; kept in the user defaults, an
  // absent key reading as off.
  static constexpr std::string_view kMediaSwitchOnKey = "kKRMediaSwitchOn";
  bool mediaSwitchOn() const { return mediaSwitchOn_; }
  void setMediaSwitchOn(bool on);

  // ---- Calls and conferences ----
  // A one-to-one call from the signed-in user; false with a code above.
  virtual bool callUser(const std::string& uid, base::Error* error);
  // Asks for a room of the group; the answer comes as the notice.
  virtual void conferenceRequestRoomWithGroupID(const std::string& groupId);
  // Joins a room; false with a code above.
  virtual bool callRoom(const std::string& roomId, const std::string& key, base::Error* error);
  virtual bool acceptCall(base::Error* error);
  void enabelSpeaker(bool on);
  void enabelMute(bool mute);
  // Invites members to a room, in the given order.
  virtual bool conferenceInviteUsers(const std::vector<std::string>& uids, const std::string& groupId,
                                     const std::string& roomId, const std::string& key, base::Error* error);
  bool conferenceFetchUsersinRoom(const std::string& roomId, const std::string& groupId);
  bool conferenceKickUsers(const std::vector<std::string>& uids, const std::string& roomId);
  bool conferenceMuteUsers(const std::vector<std::string>& uids, const std::string& roomId);
  bool conferenceUnmuteUsers(const std::vector<std::string>& uids, const std::string& roomId);
  virtual bool hasNotNetWork() const;
  int isInConference() const { return isInConference_; }
  void setIsInConference(int state) { isInConference_ = state; }
  bool isInConferenceVc() const { return isInConferenceVc_; }
  void setIsInConferenceVc(bool shown) { isInConferenceVc_ = shown; }
  const std::shared_ptr<ConferenceInfo>& curConferenceInfo() const { return curConferenceInfo_; }
  void setCurConferenceInfo(std::shared_ptr<ConferenceInfo> info) { curConferenceInfo_ = std::move(info); }
  // Posts a room answer as the notice (the SDK's answer, or a failure to ask).
  static void postConferenceRoomInfo(const nlohmann::json& userInfo);

  // ---- Screens' state ----
  // The screen attached to the call; it hears the call events first.
  std::weak_ptr<VoiceCallEvents> mediadelegate;
  // A call screen attaching itself: it becomes `mediadelegate` and hears
  // the events of its peer's call even while a second call's screen is
  // attached over it; detaching gives `mediadelegate` back to the newest
  // screen still attached.
  void attachCallScreen(const std::shared_ptr<VoiceCallEvents>& screen);
  void detachCallScreen(const std::shared_ptr<VoiceCallEvents>& screen);
  // "userInfo" (the conference screen's dictionary) and "organizer" (bool).
  nlohmann::json conferenceDic;
  std::vector<std::string> muteArray;
  std::shared_ptr<KRUserInfo> voipUInfo;
  bool playMusic = false;
  // Newest first; discarded with the manager at log-out.
  const std::vector<std::shared_ptr<ConferenceInfo>>& allConfereceInfo() const { return allConfereceInfo_; }
  const std::shared_ptr<YBStatusBarOverlay>& overlayInstance() const { return overlayInstance_; }
  void setOverlayInstance(std::shared_ptr<YBStatusBarOverlay> overlay) { overlayInstance_ = std::move(overlay); }

  // ---- Events (public for the engine listener and tests) ----
  void mediaCallConnectedByUser(const std::string& uid);
  void mediaCallEndByUser(const std::string& uid);
  void mediaCallRemotePauseByUser(const std::string& uid);
  void mediaCallError(const base::Error& error, const std::string& uid);
  void incomingCall(const std::optional<std::string>& uid);
  void missCallFromUser(const std::string& uid, int64_t time);
  void onReceiveConfeneceCallback(int type, const nlohmann::json& event);
  // "joined", "mute", "unmute", "left" or "kicked".
  void conferenceMemberEvent(std::string_view type, const std::string& roomId, const std::string& groupId,
                             const std::vector<std::string>& users);
  void conferenceWillbeEndWith(const std::string& roomId, const std::string& groupId, int32_t seconds);
  void conferenceExpiredWithRoomID(const std::string& roomId, const std::string& key);
  // Drops the overlay (unhidden), the conference id, the peer, the call state.
  void handledataAtEndVocieChat();

  // ---- Screens ----
  std::shared_ptr<ui::NavigationController> navigationController() const;
  void enterPhonePagewithuid(const std::string& uid);
  // The manager whose call screen the screen factory is making right now
  // (main thread), so the screen drives that client's calls; null otherwise.
  static std::shared_ptr<VoicemediaManager> screenOpener();
  void enterConferenceListPage();
  // The overlay back to the conference.
  void initStatusBarView();
  void statusBarOverlayDidRecognizeGesture(YBStatusBarOverlay& overlay);
  void statusBarOverlayDidHide(YBStatusBarOverlay& overlay);
  void hideStatusBar();
  void hideStatusBarTemporary();
  void showStatusBarFormTemporaryHide();

 private:
  void attachFacade();
  void startFacade();
  void detach();
  void showEndAlert(std::string_view text);
  // The screen that hears the events of the call with `uid`.
  std::shared_ptr<VoiceCallEvents> screenFor(const std::string& uid) const;
  // A call screen for a peer other than `uid` is still attached.
  bool anotherCallGoesOn(const std::string& uid) const;
  // The reset at the end of the call with `uid`.
  void resetAfterCallWith(const std::string& uid);
  std::shared_ptr<YondaSDK> sdk() const;
  std::string ownUid() const;

  VoicemediaContext context_;

  std::recursive_mutex lock_;
  bool mediaSwitchOn_ = false;
  int unHandleCfNum_ = 0;
  bool loggedIn_ = false;
  bool active_ = true;
  std::optional<std::string> currentConferenceId_;
  int terminated_ = 0;
  int isInConference_ = kNotInCall;
  bool isInConferenceVc_ = false;
  std::shared_ptr<ConferenceInfo> curConferenceInfo_;
  // Attached call screens, oldest first.
  std::vector<std::weak_ptr<VoiceCallEvents>> callScreens_;
  std::vector<std::shared_ptr<ConferenceInfo>> allConfereceInfo_;
  std::shared_ptr<YBStatusBarOverlay> overlayInstance_;
  std::shared_ptr<YBStatusBarOverlayDelegate> overlayListener_;
  std::shared_ptr<VoiceCallFacade> mediaSdkInstance_;
  // The manager's own answers to the facade's events.
  std::shared_ptr<VoiceCallEvents> facadeEvents_;
  std::vector<uint64_t> observers_;
  // Hears the SDK's conference answers while signed in.
  std::shared_ptr<KorvaleEngineListener> conferenceListener_;
};

}  // namespace parlix
