#pragma once
// The groups the signed-in user belongs to (temporary group chats, private
// and public groups, chat rooms, unions), kept in memory and in the account's
// "groups2.xml", reloaded from the service, with the members under special
// attention per group ("groups_attention.xml"), the groups last chosen when
// publishing a feed ("publicGroups.xml"), the groups applied to since login,
// and a poll of unread group feeds every 300 s while none is known.
//
// One shared instance, logged in once per sign-in (by the shell or by the
// engine's authentication, whichever comes first) and logged out by the
// engine's logout. Everything runs on the main thread; reading
// "groups2.xml" and building the records of a refresh run on a background
// queue over copies, and their results come back on the main queue. A file
// read that ends after a refresh has been applied is dropped: the service's
// list is the newer one.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRWeakArray.h"
#include "Engine/KorvaleEngineListener.h"
#include "Engine/Services/EngineServices.h"

namespace parlix {

namespace base {
class Queue;
class Timer;
}  // namespace base

class KRGroupInfo;

// Every operation is optional; a listener overrides those it wants.
class KRGroupsManagerListener {
 public:
  using GroupPtr = std::shared_ptr<KRGroupInfo>;
  virtual ~KRGroupsManagerListener() = default;
  // Declared for listeners; the manager never sends these three.
  virtual void groupsManagerAdded(const GroupPtr&) {}
  virtual void groupsManagerUpdated(const GroupPtr&) {}
  virtual void groupsManagerDeleted(const GroupPtr&) {}
  // The whole list changed (or may have).
  virtual void groupsManagerReset(const std::vector<GroupPtr>& /*groups*/) {}
  // nullopt: the overall unread-feed state changed.
  virtual void groupFeedTimelineUnreadEventChangeWithGid(const std::optional<std::string>& /*groupId*/) {}
  virtual void groupAttentionsChangeForGroup(const std::string& /*groupId*/) {}
};

class KRGroupsManager : public KRGroupsManagerService,
                        public KorvaleEngineListener,
                        public std::enable_shared_from_this<KRGroupsManager> {
 public:
  using GroupPtr = std::shared_ptr<KRGroupInfo>;
  using Text = std::optional<std::string>;
  // Receives YES when the reload failed (no reply, an error reply, or a
  // reply without a group list), NO when the list was reloaded.
  using FinishBlock = std::function<void(bool failed)>;

  static constexpr std::string_view kGroupsFileName = "groups2.xml";
  static constexpr std::string_view kAttentionFileName = "groups_attention.xml";
  static constexpr std::string_view kPublicGroupsFileName = "publicGroups.xml";
  static constexpr std::string_view kFixChatRoomTypeNotification = "KR_1960_FIX_CENGFAN_CHATROMM_GROUP_TYPE";
  static constexpr std::string_view kDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
  static constexpr double kUnreadFeedPollInterval = 300;
  static constexpr int32_t kGroupListShowType = 2;
  static constexpr int32_t kGroupCheckShowType = 3;
  static constexpr int32_t kGroupCheckCount = 1;

  static KRGroupsManager& shareInstance();
  // Made on first use and registered as the engine's groups manager.
  static std::shared_ptr<KRGroupsManager> shareInstancePtr();
  static void purgeSharedInstance();

  KRGroupsManager();
  ~KRGroupsManager() override;
  KRGroupsManager(const KRGroupsManager&) = delete;
  KRGroupsManager& operator=(const KRGroupsManager&) = delete;

  // --- Account ---------------------------------------------------------------
  // Starts with an empty list and no listeners, refreshes when the SDK runs,
  // listens to the engine and reads the files.
  void login() override;
  // Stops the poll and forgets the list, listeners and applications; the
  // files stay.
  void logout() override;

  void addListener(const std::shared_ptr<KRGroupsManagerListener>& listener);
  void removeListener(const std::shared_ptr<KRGroupsManagerListener>& listener);

  // --- The list ----------------------------------------------------------------
  const std::vector<GroupPtr>& allGroups() const { return allGroups_; }
  GroupPtr getGroupInfoByGid(const std::string& groupId) override;
  // Groups that are not temporary group chats.
  int groupsNumExceptTemp() const;
  // Plain public groups (not unions).
  int getNormalPublicGroups() const;
  bool groupsHasLoaded() const { return groupsHasLoaded_; }

  void refreshGroupsWithFinish(FinishBlock finish);
  // Asks the service for one group and brings the list in line.
  void checkGroupWithGid(const Text& groupId);
  // Joined or created; replaces a listed record with the same id.
  void addGroupInfo(const GroupPtr& group);
  // Refills the listed group when a value of the given record differs.
  void updateGroupInfo(const GroupPtr& group);
  void removeGroupWithGroupId(const std::string& groupId);

  // --- Attention lists ------------------------------------------------------------
  // Comma-joined uids; nullopt when none is stored.
  Text getAttentionsByGroupId(const std::string& groupId) const;
  void setAttentionsByGroupId(const std::string& groupId, const Text& attentions);
  // The non-empty "uid" texts of the array's dictionaries.
  void setAttentionsByGroupId(const std::string& groupId, const nlohmann::json& attentionArray);
  const std::map<std::string, std::string>& attentionDic() const { return attentionDic_; }

  // --- Recently chosen groups ------------------------------------------------------
  std::vector<GroupPtr> getChangePublicGroups();
  void addSaveChangePublicGroups(const GroupPtr& group);

  // --- Applications to join (memory only) ---------------------------------------------
  std::map<std::string, nlohmann::json>& hasApplyGroupIds() { return hasApplyGroupIds_; }
  void removeApplyGroupId(const std::string& groupId);

  // --- Unread group feeds -------------------------------------------------------------
  bool groupFeedTimelineUnreadEvent() const { return groupFeedTimelineUnreadEvent_; }
  void setGroupFeedTimelineUnreadEvent(bool unread);
  // Starts the 300 s poll unless it runs or an unread feed is known.
  void tryToGetGroupFeedUnreadNum();
  // One poll request.
  void getGroupFeedUnreadNum();
  bool isPollingUnreadFeeds() const { return groupFeedUnreadNumTimer_ != nullptr; }

  // --- Files ------------------------------------------------------------------------------
  void loadLocalGroups();
  void saveLocalGroups();
  void loadAttentions();
  void saveAttentions();
  // The account folder ("" when nobody is signed in).
  std::string getStorePath() const;

  // --- Engine callbacks --------------------------------------------------------------------
  void onyondaAuth(YondaSDK* sdk, const nlohmann::json& userinfo, const Err& error) override;
  void appDidEnterBackground();

  // Waits until the queued file writes are done (tests on real threads).
  void flushWritesForTesting();

 private:
  template <typename Fn>
  void tellListeners(Fn&& fn);
  void tellReset();
  void postFixChatRoomType();
  std::string fileInAccount(std::string_view name) const;
  void stopPoll();

  std::vector<GroupPtr> allGroups_;
  std::unique_ptr<KRWeakArray<KRGroupsManagerListener>> listeners_;
  std::map<std::string, std::string> attentionDic_;
  std::map<std::string, nlohmann::json> hasApplyGroupIds_;
  bool groupFeedTimelineUnreadEvent_ = false;
  bool groupsHasLoaded_ = false;
  std::shared_ptr<base::Timer> groupFeedUnreadNumTimer_;

  // Bumped by login and logout: results of an earlier sign-in are dropped.
  uint64_t generation_ = 0;
  // A refresh has been applied since login: a later file read must not undo it.
  bool refreshApplied_ = false;
  // When each group was last added or removed (a count of changes): a list
  // asked for (or a file read begun) before a group was added (made, joined)
  // does not know it yet and keeps it; one asked for before a group was
  // removed (dissolved, left) still names it and leaves it out.
  uint64_t changes_ = 0;
  std::map<std::string, uint64_t> addedAt_;
  std::map<std::string, uint64_t> removedAt_;
  void keepChangesSince(uint64_t since, std::vector<GroupPtr>& list) const;
  std::shared_ptr<base::Queue> writeQueue_;
  // What "publicGroups.xml" holds once the queued write has run (by path),
  // so a read right after a change sees it.
  std::optional<std::pair<std::string, std::vector<std::string>>> publicGroupsWritten_;
  uint64_t backgroundObservation_ = 0;
};

}  // namespace parlix
