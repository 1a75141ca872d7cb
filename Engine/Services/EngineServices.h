#pragma once
// What the engine and the shared records need of the per-account managers
// and the few application-level stores that live in higher layers (data,
// Utils, features). Those layers register their objects here at start-up; the
// engine and the records call through these small interfaces. Until a
// manager registers, its accessor returns null and callers skip the call
// (logging a line where the call would have done something).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace parlix {

class KRConversationInfo;
class KRMsgItemInfo;
class KRGroupInfo;
class KRUserInfo;

// A manager that follows the signed-in account: login opens the account's
// files and registers the manager as an engine listener; logout undoes both.
class KRAccountService {
 public:
  virtual ~KRAccountService() = default;
  virtual void login() {}
  virtual void logout() {}
};

// A shared instance that sign-out discards.
class KRPurgeableService {
 public:
  virtual ~KRPurgeableService() = default;
  virtual void purgeSharedInstance() = 0;
};

class KRMsgManagerService : public KRAccountService {
 public:
  using ConversationPtr = std::shared_ptr<KRConversationInfo>;
  using MsgItemPtr = std::shared_ptr<KRMsgItemInfo>;

  // The conversation with that peer id, or null.
  virtual ConversationPtr getConversationByUserId(const std::string& peerId) = 0;
  // Created (and announced) when missing; never null for a peer id.
  virtual ConversationPtr getAndCreateConversationByUserId(const std::string& peerId) = 0;
  // The next local message id.
  virtual uint64_t getMsgId() = 0;
  // Now, in whole seconds since 1970.
  virtual uint64_t getCreateTime() = 0;
  // Local path of a downloaded whisper picture (need not exist).
  virtual std::string downloadFilePathFor(const std::string& pictureUrl) = 0;
  virtual void noticeShiledGroupUnreadedNumChanged(const ConversationPtr& conversation) = 0;
  // -1 when nothing is cached for the group.
  virtual int remindTagAtGroup(const std::string& groupId) = 0;
  // -1 for none; the position in "remind", "undisturb", "shielded"; 0 otherwise.
  virtual int remindIndexWith(const std::optional<std::string>& remindName) = 0;
  // Oldest first.
  virtual std::vector<MsgItemPtr> getLocalLatestMessagesForUserId(const std::string& peerId,
                                                                  int count) = 0;
  virtual void deleteMsgWithMsgItem(const MsgItemPtr& item, const std::string& userId) = 0;
  virtual std::vector<std::string> getGreetConversationUnreadedMsgUids(const std::string& peerId) = 0;
  virtual void setMsgReadedForConversation(const ConversationPtr& conversation) = 0;
  virtual void changeMsgNotifyStyle(const ConversationPtr& conversation) = 0;
  virtual bool setConversationIsChatRoom(int conversationType, const std::string& peerId) = 0;
  virtual void clearAllMsgsByUserId(const std::string& peerId) = 0;
  // Asked on the main thread after the received items of a sync reply have
  // been handed on: `kept` is answered once with whether they are stored
  // (only then does the SDK confirm them to the service). This default
  // keeps nothing and answers at once.
  virtual void whenReceivedItemsKept(std::function<void(bool kept)> kept) {
    if (kept) kept(true);
  }
  // Asked on the main thread before the chat items of a sync reply are
  // handed on, with what tells each apart: the conversation it belongs to,
  // its server id, and its extension for a received one (empty for the
  // user's own). The manager may look them all up in its store at once.
  struct ArrivingItem {
    std::string peerId;
    std::string serverId;
    std::string extContent;
  };
  virtual void lookUpArrivingItems(const std::vector<ArrivingItem>&) {}
};

class KRGroupsManagerService : public KRAccountService {
 public:
  // The joined group with that id from the cached list, or null.
  virtual std::shared_ptr<KRGroupInfo> getGroupInfoByGid(const std::string& groupId) = 0;
};

// The per-account settings store. staticInstance() creates it on first use
// (it then registers itself as an engine listener); logout() discards it.
class KRSettingConfigService {
 public:
  virtual ~KRSettingConfigService() = default;
  virtual void staticInstance() = 0;
  virtual void logout() = 0;
  // Copies the privacy flags of a user record and saves.
  virtual void setUserCfg(const nlohmann::json& userJson) = 0;
  virtual bool bAutoSave2Album() = 0;
  virtual void setBUExt1Modified(bool modified) = 0;
};

class KRPbMatchManagerService : public KRPurgeableService {
 public:
  // Starts the automatic phone-book match when switched on and the SDK runs.
  virtual void autoMatchPbwithRet() = 0;
};

// The registry. All accessors return null until a layer above registers.
// Set and read on the main thread; tests call resetForTesting() between cases.
class EngineServices {
 public:
  static std::shared_ptr<KRMsgManagerService> msgManager();
  static std::shared_ptr<KRGroupsManagerService> groupsManager();
  static std::shared_ptr<KRAccountService> contactsManager();
  static std::shared_ptr<KRAccountService> feedPulishManager();
  static std::shared_ptr<KRSettingConfigService> settingConfig();
  static std::shared_ptr<KRPbMatchManagerService> pbMatchManager();
  // Only their logout() is used.
  static std::shared_ptr<KRAccountService> userGuideConfig();
  static std::shared_ptr<KRAccountService> statusBarManager();
  static std::shared_ptr<KRAccountService> voicemediaManager();
  static std::shared_ptr<KRPurgeableService> chatBackgroundManager();
  static std::shared_ptr<KRPurgeableService> weiboAuthManager();

  static void setMsgManager(std::shared_ptr<KRMsgManagerService> service);
  static void setGroupsManager(std::shared_ptr<KRGroupsManagerService> service);
  static void setContactsManager(std::shared_ptr<KRAccountService> service);
  static void setFeedPulishManager(std::shared_ptr<KRAccountService> service);
  static void setSettingConfig(std::shared_ptr<KRSettingConfigService> service);
  static void setPbMatchManager(std::shared_ptr<KRPbMatchManagerService> service);
  static void setUserGuideConfig(std::shared_ptr<KRAccountService> service);
  static void setStatusBarManager(std::shared_ptr<KRAccountService> service);
  static void setVoicemediaManager(std::shared_ptr<KRAccountService> service);
  static void setChatBackgroundManager(std::shared_ptr<KRPurgeableService> service);
  static void setWeiboAuthManager(std::shared_ptr<KRPurgeableService> service);

  // Forgets every registration.
  static void resetForTesting();
};

}  // namespace parlix
