#pragma once
// The call and conference manager: started for the signed-in account, told
// when the application resigns or becomes active, asked for the conference in
// progress when the application ends, and asked by a chat to call a peer or
// to set up a conference. Conference rooms go through the messaging SDK's
// conference commands; the room's answer is posted as
// kConferenceRoomInfoNotice. The media legs themselves come with the calls
// feature; the call operations are virtual so tests put a fake in place.
//
// Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Services/EngineServices.h"
#include "platform/base/Error.h"

namespace parlix {

class ConferenceInfo;
class KorvaleEngineListener;

class VoicemediaManager : public KRAccountService {
 public:
  // Posted on the main queue with the room's answer: "fromUid", "groupid",
  // "roomid", "key", "users", "startTime", "endTime", "error" (when known).
  static constexpr std::string_view kConferenceRoomInfoNotice = "conferenceRoomInfoNotice";
  // Error codes of callUser and callRoom.
  static constexpr int kErrorBadParameter = 1000;
  static constexpr int kErrorInCall = 1001;
  static constexpr int kErrorBadNetwork = 1002;
  // isInConference values.
  static constexpr int kNotInCall = 0;
  static constexpr int kInCall = 1;
  static constexpr int kInConference = 2;

  VoicemediaManager();
  ~VoicemediaManager() override;
  static VoicemediaManager& shareInstance();
  static std::shared_ptr<VoicemediaManager> shareInstancePtr();
  static void purgeSharedInstance();
  // Puts `manager` (a fake) in the shared slot; null empties it.
  static void setSharedInstanceForTesting(std::shared_ptr<VoicemediaManager> manager);
  // Registers the shared manager with the engine (its logout then stops it).
  static void registerService();

  void login() override;
  void logout() override;
  bool isLoggedIn() const { return loggedIn_; }

  void willResignActiveAction();
  void didBecomeActiveAction();
  bool isActive() const { return active_; }

  const std::optional<std::string>& currentConferenceId() const { return currentConferenceId_; }
  void setCurrentConferenceId(std::optional<std::string> id) { currentConferenceId_ = std::move(id); }
  // Ends the current call or conference leg.
  void terminateCall();
  int terminatedCallCount() const { return terminated_; }

  // Conference invitations not yet handled, and whether the call module is on
  // (the conversation list's header reads both).
  int unHandleCfNum() const { return unHandleCfNum_; }
  void setUnHandleCfNum(int number) { unHandleCfNum_ = number; }
  // Kept in the user defaults so the switch outlives the session; on until
  // first set.
  static constexpr std::string_view kMediaSwitchOnKey = "kKRMediaSwitchOn";
  bool mediaSwitchOn() const;
  void setMediaSwitchOn(bool on);

  // ---- Calls and conferences ----
  // A one-to-one call from the signed-in user; false with a code above.
  virtual bool callUser(const std::string& uid, base::Error* error);
  // Asks for a room of the group; the answer comes as the notice.
  virtual void conferenceRequestRoomWithGroupID(const std::string& groupId);
  // Joins a room; false with a code above.
  virtual bool callRoom(const std::string& roomId, const std::string& key, base::Error* error);
  // Invites members to a room, in the given order.
  virtual bool conferenceInviteUsers(const std::vector<std::string>& uids, const std::string& groupId,
                                     const std::string& roomId, const std::string& key, base::Error* error);
  virtual bool hasNotNetWork() const;
  int isInConference() const { return isInConference_; }
  void setIsInConference(int state) { isInConference_ = state; }
  bool isInConferenceVc() const { return isInConferenceVc_; }
  void setIsInConferenceVc(bool shown) { isInConferenceVc_ = shown; }
  const std::shared_ptr<ConferenceInfo>& curConferenceInfo() const { return curConferenceInfo_; }
  void setCurConferenceInfo(std::shared_ptr<ConferenceInfo> info) { curConferenceInfo_ = std::move(info); }
  // Posts a room answer as the notice (the SDK's answer, or a failure to ask).
  static void postConferenceRoomInfo(const nlohmann::json& userInfo);

 private:
  int unHandleCfNum_ = 0;
  bool loggedIn_ = false;
  bool active_ = true;
  std::optional<std::string> currentConferenceId_;
  int terminated_ = 0;
  int isInConference_ = kNotInCall;
  bool isInConferenceVc_ = false;
  std::shared_ptr<ConferenceInfo> curConferenceInfo_;
  // Hears the SDK's conference answers while signed in.
  std::shared_ptr<KorvaleEngineListener> conferenceListener_;
};

}  // namespace parlix
