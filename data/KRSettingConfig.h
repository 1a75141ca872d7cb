#pragma once
// The signed-in account's preference store: message sounds and vibration,
// quiet hours, picture saving, earpiece playback, camera flash modes, a few
// first-use and unread markers, the privacy switches that live on the
// service, the notification black list and the two friend-circle lists.
//
// One store per signed-in account (staticInstance), kept as the keyed archive
// "KRSettingConfig" in the account folder and rewritten after every local
// change; the three id lists are property-list arrays beside it. Privacy
// switches never change locally: a setter sends the value to the service and
// the flags follow its answer or the user record.
//
// Everything runs on the main thread: the engine delivers completions and
// SDK callbacks there and the screens call from there. Files are written
// into the folder of the account the store was made for, never another's.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Engine/KorvaleEngineListener.h"
#include "platform/base/Data.h"

namespace parlix {

namespace base {
class KeyedArchiver;
class KeyedUnarchiver;
}

// Told of privacy answers and quiet-hour changes; both optional.
class SettingConfigChangeD {
 public:
  virtual ~SettingConfigChangeD() = default;
  // Whether a privacy change was accepted by the service.
  virtual void SettingConfigValueChanged(bool /*succeeded*/) {}
  virtual void SettingTimerChanged() {}
};

class KRSettingConfig : public KorvaleEngineListener, public std::enable_shared_from_this<KRSettingConfig> {
 public:
  // --- Files ---
  static constexpr std::string_view kConfigFileName = "KRSettingConfig";
  static constexpr std::string_view kBlackListFileName = "blacklist";
  static constexpr std::string_view kCircleBlockFileName = "circle_block";
  static constexpr std::string_view kCircleShieldFileName = "circle_shield";
  static constexpr std::string_view kVersionTagFileName = "version.rc";
  static constexpr std::string_view kSkipFileName = "skip.rc";
  static constexpr std::string_view kFriendTimelineUnreadNotification = "KR_FRIENDTIMELINE_UNREAD_EVENT_NOTIFICATION";

  // --- Service privacy keys (sent / read) ---
  static constexpr std::string_view kReplyAutoAddFriend = "reply_auto_add_friend";
  static constexpr std::string_view kAddFriendVerify = "add_friend_verify";
  static constexpr std::string_view kForbidStrangerFollow = "forbid_stranger_follow";
  static constexpr std::string_view kRecStrangerDm = "rec_stranger_dm";
  static constexpr std::string_view kRecStrangerInviteSent = "rec_stranger_invite_of_muc_group";
  static constexpr std::string_view kRecStrangerInviteRead = "rec_stranger_activity_group_chat";
  static constexpr std::string_view kAllowAddressBookAutoAdd = "allow_address_book_auto_add";
  static constexpr std::string_view kAllowWeiboFriendAutoAdd = "allow_weibo_friend_auto_add";
  static constexpr std::string_view kShowWeibo = "show_weibo";
  static constexpr std::string_view kShowGeoSent = "show_geo";
  static constexpr std::string_view kShowGeoRead = "geo_enabled";
  static constexpr std::string_view kAllowAddressBookMatch = "allow_address_book_match";
  static constexpr std::string_view kAllowWeiboFriendMatch = "allow_weibo_friend_match";

  // (reply or nullopt for a failed request).
  using RetBlock = std::function<void(const std::optional<nlohmann::json>& reply)>;

  // --- The shared store ---
  // The signed-in account's store: read from its archive, or fresh; its id
  // lists loaded; registered with the engine. Made anew when another account
  // has signed in since.
  static KRSettingConfig& staticInstance();
  static std::shared_ptr<KRSettingConfig> staticInstancePtr();
  // The store if one exists; never makes one.
  static std::shared_ptr<KRSettingConfig> currentInstance();
  // Unregisters the store from the engine and forgets it.
  static void logout();
  // Registers the store with the engine's service registry and makes the
  // message manager ask it whether the u_ext1 repair already ran. Called
  // once at start-up.
  static void registerService();
  // How a location fetch is asked of the application shell after the
  // position was switched on; installed by the shell.
  static void setLocationFetcher(std::function<void(bool)> fetcher);

  // --- Paths ("" when nobody is signed in) ---
  static std::string getConfigStoredPath();
  static std::string getLocalSetPath();
  static std::string getLocalCircleBlockSetPath();
  static std::string getLocalCircleShieldSetPath();
  static std::string getTagPath();
  static std::string getSkipSavePath();
  static std::string getPublicPath(const std::string& name);

  // --- First start of a version, phone-binding skip ---
  static void saveEnterVersion();
  static bool isFirstEnterVersion();
  static void saveEnterPublicVersion(const std::string& name);
  static bool isFirstEnterPublicVersion(const std::string& name);
  static void saveEnterUsr();
  static bool isSkipBindPb();
  // Forgets the cached version answers.
  static void resetVersionCacheForTesting();

  explicit KRSettingConfig(std::string uid, std::string accountDir);
  ~KRSettingConfig() override;
  KRSettingConfig(const KRSettingConfig&) = delete;
  KRSettingConfig& operator=(const KRSettingConfig&) = delete;

  const std::string& uid() const { return uid_; }

  // Fetches the three id lists from the service.
  void login();
  void onyondaAuth(YondaSDK* sdk, const nlohmann::json& userinfo, const Err& error) override;
  void saveSettingCfg();

  // --- Local values ---
  // The system delivers at least one kind of remote notification to the
  // application; asked of the application object at every call.
  static bool bPushFlag();
  bool bHideDetailFlag() const { return bHideDetailFlag_; }
  void setBHideDetailFlag(bool v);
  bool bAutoSave2Album() const { return bAutoSave2Album_; }
  void setBAutoSave2Album(bool v);
  bool bVoiceFlag() const { return bVoiceFlag_; }
  void setBVoiceFlag(bool v);
  bool bVibFlag() const { return bVibFlag_; }
  void setBVibFlag(bool v);
  bool bGvoiceFlag() const { return bGvoiceFlag_; }
  void setBGvoiceFlag(bool v);
  bool bGvibFlag() const { return bGvibFlag_; }
  void setBGvibFlag(bool v);
  bool bDisturbFlag() const { return bDisturbFlag_; }
  void setBDisturbFlag(bool v);
  bool bSpeekMode() const { return bSpeekMode_; }
  void setBSpeekMode(bool v);
  bool bUExt1Modified() const { return bUExt1Modified_; }
  void setBUExt1Modified(bool v);
  bool bImageWhisperNotice() const { return bImageWhisperNotice_; }
  void setBImageWhisperNotice(bool v);
  bool bSoundWhisperNotice() const { return bSoundWhisperNotice_; }
  void setBSoundWhisperNotice(bool v);
  bool bGifWhisperNotice() const { return bGifWhisperNotice_; }
  void setBGifWhisperNotice(bool v);
  int32_t givingGiftNum() const { return givingGiftNum_; }
  void setGivingGiftNum(int32_t v);
  // Clamped to -1..1, 0..2 and 0..2.
  int32_t systemCameraFlashStatus() const { return systemCameraFlashStatus_; }
  void setSystemCameraFlashStatus(int32_t v);
  int32_t whisperCameraFlashStatus() const { return whisperCameraFlashStatus_; }
  void setWhisperCameraFlashStatus(int32_t v);
  int32_t scanNearbyUserGender() const { return scanNearbyUserGender_; }
  void setScanNearbyUserGender(int32_t v);
  // A change posts kFriendTimelineUnreadNotification and saves; the same value does nothing.
  bool friendTimelineUnreadEvent() const { return friendTimelineUnreadEvent_; }
  void setFriendTimelineUnreadEvent(bool v);

  // Quiet hours as hour + minute / 100 (22.30 is half past ten at night);
  // a new store holds these.
  static constexpr float kDefaultTimeFrom = 22.0f;
  static constexpr float kDefaultTimeTo = 8.0f;
  float timeFrom() const { return timeFrom_; }
  float timeTo() const { return timeTo_; }
  // Set the float without saving.
  void setTimeFrom(float v) { timeFrom_ = v; }
  void setTimeTo(float v) { timeTo_ = v; }
  // One part of a bound: the hour when it is 0 or more, else the minute when
  // that is; saves and tells the delegate in every case.
  void setTimeFrom(int hour, int minute);
  void setTimeTo(int hour, int minute);

  // --- Privacy (changed only by the service's answer) ---
  bool bAddAfterReply() const { return bAddAfterReply_; }
  bool bAddNeedVerify() const { return bAddNeedVerify_; }
  bool bAllowAnoAdd() const { return bAllowAnoAdd_; }
  bool bAllowAnoMsg() const { return bAllowAnoMsg_; }
  bool bAllowAnoInv() const { return bAllowAnoInv_; }
  bool bAllowUsePb() const { return bAllowUsePb_; }
  bool bAllowUseWb() const { return bAllowUseWb_; }
  bool bShowWb() const { return bShowWb_; }
  bool bShowPos() const { return bShowPos_; }
  bool bMatchPbFlag() const { return bMatchPbFlag_; }
  bool bMatchWbFlag() const { return bMatchWbFlag_; }
  void setBAddAfterReply(bool v) { updatePrivacy(v, kReplyAutoAddFriend); }
  void setBAddNeedVerify(bool v) { updatePrivacy(v, kAddFriendVerify); }
  void setBAllowAnoAdd(bool v) { updatePrivacy(v, kForbidStrangerFollow); }
  void setBAllowAnoMsg(bool v) { updatePrivacy(v, kRecStrangerDm); }
  void setBAllowAnoInv(bool v) { updatePrivacy(v, kRecStrangerInviteSent); }
  void setBAllowUsePb(bool v) { updatePrivacy(v, kAllowAddressBookAutoAdd); }
  void setBAllowUseWb(bool v) { updatePrivacy(v, kAllowWeiboFriendAutoAdd); }
  void setBShowWb(bool v) { updatePrivacy(v, kShowWeibo); }
  void setBShowPos(bool v) { updatePrivacy(v, kShowGeoSent); }
  void setBMatchPb(bool v) { updatePrivacy(v, kAllowAddressBookMatch); }
  void setBMatchWb(bool v) { updatePrivacy(v, kAllowWeiboFriendMatch); }
  void updatePrivacy(bool value, std::string_view key);
  // Copies the privacy flags from the service's user data and saves.
  void setUserCfg(const nlohmann::json& userJson);
  // Applies the signed-in user's record (on "KR_USERINFO_CHANGED_NOTIFICATION").
  void handleUserInfoChanged();
  // The user has a phone number (a Weibo uid) and matching is allowed.
  bool bMatchPb() const;
  bool bMatchWb() const;

  std::weak_ptr<SettingConfigChangeD> settingDelegater;

  // Plain values, not archived.
  bool role_apply = false;
  int32_t role_invite = 0;
  int32_t role_chat = 0;
  int32_t role_info_r = 0;
  int32_t role_member_r = 0;
  int32_t role_status_r = 0;
  int32_t role_status_w = 0;

  // --- Notification black list (peer ids in lower case) ---
  bool isPeerInBlackMember(const std::string& peerId) const;
  // `ptype` 1 for a group; the local set changes at once and stays whatever
  // the service answers; `retBlock` gets the reply.
  void setApnBlockMember(const std::string& peerId, int32_t ptype, RetBlock retBlock);
  void delApnBlockMember(const std::string& peerId, int32_t ptype, RetBlock retBlock);
  // Puts one peer back as the push service still has it, locally only:
  // after a change that the service refused.
  void restoreApnBlockMember(const std::string& peerId, bool blocked);
  void saveBlackList2File();
  // The push host's list replaces the local one and is saved; a failed or
  // list-less reply keeps the stored list (false).
  bool replaceBlackMembersWith(const std::optional<nlohmann::json>& reply);
  const std::set<std::string>& apnBlockSet() const { return apnBlockSet_; }
  // Black-list completions still waiting for their reply.
  size_t pendingBlockCount() const { return blockDict_.size(); }

  // --- Friend-circle lists ---
  bool isPeerInCircleBlock(const std::string& uid) const { return circleBlockShare_.count(uid) > 0; }
  bool isPeerInCircleShield(const std::string& uid) const { return circleShieldShare_.count(uid) > 0; }
  void addCircleBlockID(const std::string& uid);
  void addCircleBlockIDs(const std::vector<std::string>& uids);
  void delCircleBlockID(const std::string& uid);
  void addCircleShieldID(const std::string& uid);
  void addCircleShieldIDs(const std::vector<std::string>& uids);
  void delCircleShieldID(const std::string& uid);
  void saveBlockShare2File();
  void saveShieldShare2File();
  void clearBlockShare2File();
  void clearShieldShare2File();
  void readBlackListFromLs();
  const std::set<std::string>& circleBlockShare() const { return circleBlockShare_; }
  const std::set<std::string>& circleShieldShare() const { return circleShieldShare_; }

  // The archive of the store (the keys in their order) and its reading.
  void encodeWithCoder(base::KeyedArchiver& coder) const;
  void initWithCoder(const base::KeyedUnarchiver& coder);

 private:
  std::string fileInAccount(std::string_view name) const;
  // Applies the signed-in user's record now and observes its changes.
  void followUserRecord();
  void changeApnBlockMember(const std::string& peerId, int32_t ptype, RetBlock retBlock, bool add);
  void takeCircleList(const std::optional<nlohmann::json>& reply, bool shield);
  void setTimeBound(float& bound, int hour, int minute);
  void tellDelegate(const std::function<void(SettingConfigChangeD&)>& fn);

  std::string uid_;
  std::string accountDir_;
  uint64_t userInfoObservation_ = 0;
  // The archive's bytes as last read from or written to its file.
  std::optional<base::Data> storedArchive_;

  bool bHideDetailFlag_ = false;
  bool bAutoSave2Album_ = true;
  bool bVoiceFlag_ = false;
  bool bVibFlag_ = true;
  bool bGvoiceFlag_ = false;
  bool bGvibFlag_ = true;
  bool bDisturbFlag_ = false;
  float timeFrom_ = kDefaultTimeFrom;
  float timeTo_ = kDefaultTimeTo;
  bool bAddAfterReply_ = false;
  bool bAllowAnoMsg_ = false;
  bool bAllowAnoAdd_ = false;
  bool bAllowAnoInv_ = false;
  bool bAllowUsePb_ = false;
  bool bAllowUseWb_ = false;
  bool bShowWb_ = false;
  bool bShowPos_ = false;
  bool bMatchPbFlag_ = false;
  bool bMatchWbFlag_ = false;
  bool bSpeekMode_ = false;
  int32_t systemCameraFlashStatus_ = 0;
  int32_t whisperCameraFlashStatus_ = 2;
  int32_t givingGiftNum_ = 1;
  bool friendTimelineUnreadEvent_ = false;
  int32_t scanNearbyUserGender_ = 0;
  bool bUExt1Modified_ = false;
  bool bImageWhisperNotice_ = false;
  bool bSoundWhisperNotice_ = false;
  bool bGifWhisperNotice_ = false;
  bool bAddNeedVerify_ = false;

  std::set<std::string> apnBlockSet_;
  std::set<std::string> circleBlockShare_;
  std::set<std::string> circleShieldShare_;
  std::map<int32_t, RetBlock> blockDict_;
};

}  // namespace parlix
