#pragma once
// The message manager of the signed-in account: owns the account's message
// store, the conversation list (kept sorted by peer id) and the message
// listeners, and answers the screens' questions about stored messages.
//
// Everything runs on the main thread except the store writes that are said
// to go to a background queue (read marks, deletions of whole conversations,
// the search and the u_ext1 repair); their results come back on the main
// queue. Before the first login and after logout there is no store: lookups
// answer null and the queries answer nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <unordered_map>
#include <vector>

#include "Engine/Common/KRWeakArray.h"
#include "Engine/KorvaleEngineListener.h"
#include "Engine/Services/EngineServices.h"
#include "data/KRAudioSendDelegate.h"
#include "data/KRFileTransferDelegate.h"
#include "data/KRMessageListener.h"
#include "platform/base/Dispatch.h"
#include "platform/base/PropertyList.h"

namespace parlix {

class KRChatFiles;
class KorvaleEngine;
class KRMsgDataBase;
class KRUserInfo;
namespace ui { class Image; }

class KRMsgManager : public KRMsgManagerService,
                     public KorvaleEngineListener,
                     public std::enable_shared_from_this<KRMsgManager> {
 public:
  using Text = std::optional<std::string>;
  using SearchCallback = std::function<void(std::vector<MsgItemPtr> page, MsgItemPtr continuation)>;

  // Posted by the groups manager after loading or refreshing the joined groups.
  static constexpr std::string_view kFixChatRoomTypeNotification = "KR_1960_FIX_CENGFAN_CHATROMM_GROUP_TYPE";
  // Conversations left out of the unread total: new friends, greetings, my
  // messages and meal invitations.
  static constexpr std::string_view kUncountedPeers[] = {"4", "6", "3", "7"};
  // Below this many conversations a lookup scans the list.
  static constexpr size_t kLinearLookupLimit = 101;

  // The shared manager, created on first use (any thread) and registered as
  // the engine's message manager.
  static KRMsgManager& shareInstance();
  static std::shared_ptr<KRMsgManager> shareInstancePtr();
  // The shared manager when there is one; never makes one (for leaving paths
  // that run after the manager may have been discarded).
  static std::shared_ptr<KRMsgManager> existingInstance();
  // Discards the shared manager; the next shareInstance() makes a new one.
  static void purgeSharedInstance();

  KRMsgManager();
  ~KRMsgManager() override;
  KRMsgManager(const KRMsgManager&) = delete;
  KRMsgManager& operator=(const KRMsgManager&) = delete;

  // --- Account ---------------------------------------------------------------
  // Opens the signed-in account's store and conversations and registers with
  // the engine. Listeners added before login are forgotten.
  void login() override;
  // The same, reading at first only the rows the conversation list's first
  // screen shows (its `firstScreenRows` newest ordinary rows, and every
  // pinned, group, chat-room and system row) with the unread total of the
  // others; the others come with loadRemainingConversations(), or at once
  // when a reader needs them (see conversations()). 0 reads every row.
  void loginShowingFirst(size_t firstScreenRows);
  // Reads the rows login left for later, merges those whose peers memory
  // does not hold yet, and tells remainingConversationsLoaded. Does nothing
  // when none are left.
  void loadRemainingConversations();
  bool hasRemainingConversations() const { return remaining_.pending; }
  void logout() override;
  bool isLogout() const { return isLogout_; }
  bool hasCleanChatRoom() const { return hasCleanChatRoom_; }
  void initVariable();
  // One-time repair of chat-room conversation types, after the joined groups loaded.
  void fixCengfanChatroomConversation();

  // The account's store (null before login and after logout) and chat files.
  std::shared_ptr<KRMsgDataBase> msgDataBase() const { return msgDataBase_; }

  // What the person is told when the store fails: a broken file replaced at
  // login (or, when it could not be moved, kept for reading only, or refused
  // for a journal that would be played into a fresh one), and an own message
  // that could not be stored (so it was not sent), by the store's reason.
  // Each is told once per sign-in.
  static constexpr std::string_view kBrokenStoreReplacedAlert =
      "聊天记录文件已损坏，无法读取。损坏的文件已另存，并已新建一份记录，之后的消息会正常保存。";
  static constexpr std::string_view kBrokenStoreReadOnlyAlert =
      "聊天记录文件已损坏，且无法移到一旁。现在只能查看其中还能读出的记录，新消息无法保存。";
  static constexpr std::string_view kBrokenStoreRefusedAlert =
      "聊天记录文件已损坏，且其日志文件无法清理。为免记录被写乱，聊天记录没有打开，新消息无法保存。请稍后重新登录再试。";
  static constexpr std::string_view kDiskFullAlert =
      "手机存储空间已满，消息无法保存，没有发出。请清理空间后点消息旁的红色叹号重新发送。";
  static constexpr std::string_view kNoWriteAccessAlert =
      "没有写入权限，消息无法保存，没有发出。请检查存储权限后点消息旁的红色叹号重新发送。";
  static constexpr std::string_view kStoreWriteFailedAlert =
      "消息无法保存，没有发出。请稍后点消息旁的红色叹号重新发送。";
  // Shows a store alert; the upper layer that owns alerts installs it. It
  // outlives the managers of successive sign-ins; without it the alert is
  // only logged.
  static void installStoreAlert(std::function<void(const std::string& message)> show);
  KRChatFiles& chatFiles() { return *chatFiles_; }

  // The conversation whose chat screen is open.
  ConversationPtr currentCvs;

  // --- Listeners ---------------------------------------------------------------
  void addMessageListener(const std::shared_ptr<KRMessageListener>& listener);
  void removeMessageListener(const std::shared_ptr<KRMessageListener>& listener);
  // By address, so a listener can unregister from its destructor, when no
  // shared pointer to it is left (its own entry, gone by then, goes).
  void removeMessageListener(const KRMessageListener* listener);

  // --- Conversations -----------------------------------------------------------
  // The whole list: the rows login left for later are read first.
  const std::vector<ConversationPtr>& conversations();
  // What memory holds now (the conversation list's first screen reads this).
  const std::vector<ConversationPtr>& loadedConversations() const { return conversations_; }
  ConversationPtr getConversationByUserId(const std::string& peerId) override;
  ConversationPtr getAndCreateConversationByUserId(const std::string& peerId) override;
  // Puts it at its sorted place; tells nobody.
  void insertConversation(const ConversationPtr& conversation);
  // The listed conversation (its name kept), or a new one, inserted and announced.
  ConversationPtr createConversationWithUserId(const std::string& peerId, const Text& name);
  ConversationPtr addExistConversation(const ConversationPtr& conversation, bool refrshListener);
  // Replaces the listed conversation with the same peer id (letter case
  // ignored) and tells conversationUpdate.
  void updateConversation(const ConversationPtr& conversation);
  void removeConversationByUserId(const std::string& peerId);
  void clearAllMsgsByUserId(const std::string& peerId) override;
  void removeAllConversation();

  // --- Unread counts -----------------------------------------------------------
  // The badge total: muted conversations, chat rooms and the system
  // conversations "4", "6", "3" and "7" are left out.
  int32_t getUnreadedMsgCount();
  void setMsgReadedForConversation(const ConversationPtr& conversation) override;
  void changeMsgNotifyStyle(const ConversationPtr& conversation) override;
  void cancelMsgWeakNotifyForCvs(const ConversationPtr& conversation);
  void noticeShiledGroupUnreadedNumChanged(const ConversationPtr& conversation) override;
  int remindTagAtGroup(const std::string& groupId) override;
  int remindIndexWith(const std::optional<std::string>& remindName) override;
  // Where the remind mode cached for a group comes from (the local group
  // caches install it); without one every group answers -1.
  std::function<Text(const std::string& groupId)> groupRemindLookup;
  bool setConversationIsChatRoom(int conversationType, const std::string& peerId) override;

  // --- Deleting and updating messages --------------------------------------------
  void deleteMsgWithMsgId(uint64_t msgId, const std::string& peerId);
  void deleteMsgWithMsgItem(const MsgItemPtr& item, const std::string& peerId) override;
  void deleteMsg(uint64_t msgId);
  void deleteOverTimeWhisperMsg(uint64_t msgId);
  void justUpdateMsg(const MsgItemPtr& item, const ConversationPtr& conversation);
  void updateMsg(const MsgItemPtr& item, const ConversationPtr& conversation);
  void updateMsgs(const std::vector<MsgItemPtr>& items, const ConversationPtr& conversation);

  // --- Ids and times -------------------------------------------------------------
  // The last id handed out plus one; seeded from the largest stored id, or
  // from the clock in milliseconds on an empty store. Any thread.
  uint64_t getMsgId() override;
  uint64_t getCreateTime() override;
  std::string downloadFilePathFor(const std::string& pictureUrl) override;

  // --- Local message queries -----------------------------------------------------
  // Newest `count` messages, oldest first.
  std::vector<MsgItemPtr> getLocalLatestMessagesForUserId(const std::string& peerId, int count) override;
  std::vector<MsgItemPtr> getLocalMessagesForUserId(const std::string& peerId, int64_t ts, int64_t msgId,
                                                    int32_t limit, bool ignoreSender = false);
  std::vector<MsgItemPtr> getLocalUnreadMessages(const std::string& peerId, int32_t limit, bool ignoreSender = false);
  // Older than the anchor, newest first; newer than the anchor, oldest first.
  // An anchor with a server id pages by server ids, otherwise by local ids.
  std::vector<MsgItemPtr> getPreLocalMessagesForUserid(const std::string& peerId, const MsgItemPtr& anchor,
                                                       int32_t limit);
  std::vector<MsgItemPtr> getAfterLocalMessagesForUserid(const std::string& peerId, const MsgItemPtr& anchor,
                                                         int32_t limit);
  std::vector<std::string> getGreetConversationUnreadedMsgUids(const std::string& peerId) override;
  MsgItemPtr getSingleMsgByBsid(const std::string& peerId, const std::string& businessId);
  // Runs on a background queue; the callback comes on the main queue.
  void searchMsgWithText(const std::string& text, const std::string& senderUid, const std::string& peerId,
                         const MsgItemPtr& cursorMsg, int32_t count, SearchCallback callback);
  // Fills u_ext1 of old greeting and new-friend notices once per account.
  void modifyLocalExt1EmptyMessages();
  // Whether the repair already ran for the account (the per-account setting
  // bUExt1Modified; installed with the settings store). Unset: not yet.
  std::function<bool()> isExt1Modified;
  // Runs on the repair's queue between its read and its write.
  std::function<void()> afterExt1RepairReadForTesting;

  // Voice reassembly and history pages.
  // A received voice comes as pieces sharing one span id: numbered pieces of
  // audio and a final piece (-1) whose extension describes the voice
  // ({"audio": {"packetCount", "during", "lastSeq", "type", "header"}}). The
  // pieces are collected per span and written as one AMR file; the finished
  // type-2 message goes to onVoiceMsgReady. All on the main thread.
  static constexpr int32_t kVoiceFinalSeq = -1;
  static constexpr int32_t kVoiceCancelSeq = 2147483647;
  static constexpr std::string_view kAmrFileHeader = "#!AMR\n";
  static constexpr double kVoiceCompletionInterval = 1.0;
  // Ticks of the completion timer before a voice is written with what came.
  static constexpr int32_t kVoiceCompletionTicks = 10;
  // A recording has at most 120 numbered pieces of small AMR frames; pieces
  // beyond these bounds are not kept (a final piece still is, without audio
  // when the bytes are spent).
  static constexpr size_t kMaxVoicePieces = 256;
  static constexpr size_t kMaxVoiceBytes = 1 << 20;
  // A span that has had no piece for this long and still lacks its final
  // piece is forgotten.
  static constexpr double kVoiceIdleRelease = 60.0;
  // Voices the store (or the disk under their file) refused, kept with their
  // pieces until their final piece comes again; more drop the oldest.
  static constexpr size_t kMaxRefusedVoices = 64;

  // One piece from the receive pipeline. `item` holds what the piece tells of
  // its message (peer id, name and avatar, createTime, isSender,
  // senderUserId, serMsgId, isGroupMsg); it becomes the span's pending
  // message when the span is new. Pieces of a span already written are
  // ignored; a null `content` stores nothing.
  void recvVoicePiece(const MsgItemPtr& item, const ConversationPtr& conversation, const std::string& spanId,
                      int32_t seq, const std::optional<base::Data>& content, const Text& extBody);
  // Stores one piece of a pending span and checks completion.
  void saveAudioMsg(const ConversationPtr& conversation, int32_t seq, const std::optional<base::Data>& data,
                    const std::string& spanId);
  void scheduleVoiceTimeOutFor(const std::string& spanId);
  // One tick of a span's completion timer.
  void checkVoiceReceiveCount(const std::string& spanId);
  // Writes the span's AMR file and hands its message on.
  void saveAudioData2Local(const std::string& spanId);
  bool alreadSavedAudio(const std::string& spanId) const;
  // Forgets pending spans (stopping their timers) and the written span ids.
  void resetVoiceReassembly();
  // Takes a finished voice message into the receive pipeline. Unset, the
  // message is only stored.
  std::function<void(const MsgItemPtr&, const ConversationPtr&)> onVoiceMsgReady;
  size_t pendingVoiceSpanCountForTesting() const;
  bool voiceTimerRunningForTesting(const std::string& spanId) const;

  // A page of history from the service (items as the SDK decodes them, the
  // newest first) merged against the messages the chat screen shows. New
  // messages are stored when `isNeedSave`. Answers the page oldest first,
  // `localPreMessages` itself when the page brings nothing new, or nothing
  // for an empty page.
  std::optional<std::vector<MsgItemPtr>> checkValidMessage(const nlohmann::json& page,
                                                           const std::vector<MsgItemPtr>& localPreMessages,
                                                           const ConversationPtr& conversation, bool isNeedSave,
                                                           int32_t lastMsgSeqNumber);
  // One history item as a message; null when it may not be shown.
  MsgItemPtr getMsgItemFromDictionary(const nlohmann::json& item, const ConversationPtr& conversation);
  // The page messages not yet among `localMsgs`; *isNeedGive is set when
  // there are none.
  std::vector<MsgItemPtr> checkSvrMsgIdNumber(const std::vector<MsgItemPtr>& localMsgs,
                                              const std::vector<MsgItemPtr>& serverMsgs, bool* isNeedGive);
  // svrMsgIDNum when set, else the number after the last "-" of serMsgId
  // (all 64 bits); 0 for null or no server id.
  static uint64_t getMsgServerIdSerial(const MsgItemPtr& msg);
  static uint64_t serialOfServerId(std::string_view serverId);
  static bool isContainsMessage(const std::vector<MsgItemPtr>& msgs, const MsgItemPtr& msg);
  // Writes a history voice's AMR bytes and fills its body ("read": true).
  void saveHistoryAudioMsg(const base::Data& content, const MsgItemPtr& msg, const nlohmann::json& extDic);

  // --- Local group caches (KRMsgManagerGroupCaches.cpp) ---------------------------
  // Small tables about groups that the lists, chats and pipelines read without
  // asking the service. The invitation, name, member and uid-list tables
  // belong to the account they were read for: they are dropped at logout and
  // whenever another account is signed in, and are written only into the
  // files of their own account. The category table ("gbriefInfo.in") and the
  // system accounts are shared by all accounts (Documents); each category
  // entry keeps every account's own settings under that account's uid.
  //
  // The member and uid-list caches may be used from any thread (under their
  // lock); the rest runs on the main thread. Files are written from copies on
  // one serial queue, in call order, except the invitation file and the
  // member file of deleteGroupMemberFromLocalGcvs, written at once. Group ids
  // become file names only when they are plain path components.
  using Dictionary = base::PlistValue::Dictionary;
  using GroupPtr = std::shared_ptr<KRGroupInfo>;
  using UserPtr = std::shared_ptr<KRUserInfo>;

  static constexpr std::string_view kGroupInviteFileName = "ginvite.info";
  static constexpr std::string_view kGroupCatFileName = "gbriefInfo.in";
  static constexpr std::string_view kGroupNameFileName = "gname_infos";
  static constexpr std::string_view kGroupCvsFolder = "gcvs_infos";
  static constexpr std::string_view kGroupCvsKeysFolder = "gcvs_keysf";
  static constexpr std::string_view kDeprecatedGroupCvsKeysFileName = "gcvs_keys";
  static constexpr std::string_view kGroupAvatarFolder = "gAvatar";
  static constexpr std::string_view kGroupAvatarFileFormat = "%@.jpg";
  static constexpr std::string_view kSysUserFileName = "defsysuser.plist";
  // The pseudo group holding everyone seen as a member, and the followings.
  static constexpr std::string_view kAllMembersGroupId = "-1";
  static constexpr std::string_view kTempGroupChatName = "群聊";
  static constexpr std::string_view kTempGroupNameSeparator = "、";
  // More cached member tables than this drop kTrimmedMemberTables of them.
  static constexpr size_t kMaxCachedMemberTables = 20;
  static constexpr size_t kTrimmedMemberTables = 10;
  // Keys of a category entry and of the signed-in user's settings in it.
  static constexpr std::string_view kGcatSmallAvatarKey = "smallAvatar";
  static constexpr std::string_view kGcatCat1Key = "cat1";
  static constexpr std::string_view kGcatCdateKey = "cdate";
  static constexpr std::string_view kGcatShowMarkKey = "bshowmark";
  static constexpr std::string_view kGcatMarkKey = "gmark";
  static constexpr std::string_view kGcatRemindKey = "gremind";
  // Keys of a member entry.
  static constexpr std::string_view kMemberIdKey = "id";
  static constexpr std::string_view kMemberNameKey = "name";
  static constexpr std::string_view kMemberMarkKey = "mark";
  static constexpr std::string_view kMemberRealNameKey = "realname";
  static constexpr std::string_view kMemberAvatarKey = "avatar";
  static constexpr std::string_view kMemberGroupNickNameKey = "groupNickName";

  // Invitations (account folder).
  static std::string getLocalGroupInvitePath();
  static std::optional<Dictionary> getGroupInviteDic();
  Text groupInviteMe(const std::string& groupId);
  // Keeps the first inviter of a group.
  void setGroupInvite(const std::string& groupId, const std::string& fromUid);

  // Category data and the signed-in user's settings (Documents).
  static std::string getLocalGroupCatPath();
  void setLocalGroupsCat(const std::vector<GroupPtr>& groups);
  // `groupId` is not used: the record's own id counts.
  void setLocalGroupCat(const GroupPtr& group, const std::string& groupId);
  void saveGcatToCache(const KRGroupInfo& group);
  void saveGcat();
  // Category entries are never removed.
  void removeLocalGCatbyGid(const std::string&) {}
  bool groupShowMark(const std::string& groupId);
  // "" when nobody is signed in.
  Text groupUserMark(const std::string& groupId);
  // A group without an entry counts as a temporary group chat.
  bool isTempGroup(const std::string& groupId);
  bool isPrivateGroup(const std::string& groupId);
  Text getGroupAvatarUrl(const std::string& groupId);

  // Display names (account folder).
  static std::string getLocalGnamePath();
  Dictionary getLocalGnameDic();
  std::string getLocalGnameByGid(const std::string& groupId);
  // The name of a temporary group chat after its members (up to three).
  static std::string getTempGroupNameByGid(const std::string& groupId);
  void setLocalGcvsNameByGid(const std::string& groupId, const Text& name);
  void setLocalGcvsNameByGids(const std::vector<GroupPtr>& groups);
  void saveGnameDic();

  // Member tables and uid lists (account folder). Paths are "" for a group
  // id that is not a plain file name, or when nobody is signed in.
  static std::string getGroupCvsInfoPath();
  static std::string getLocalGcvsPathByGid(const std::string& groupId);
  static std::string getGroupCvsKeyInfosP();
  static std::string getGCvsKeyInfoByGid(const std::string& groupId);
  static std::string getGroupCvsKeyInfos();
  static void removeDeprecatedFile();
  // A copy of the group's table; nullopt for an empty id.
  std::optional<Dictionary> getLocalGcvsByGid(const std::string& groupId);
  // Hands the group's table to `read` under the caches' lock, without a
  // copy; false (and no call) for an empty id.
  bool readLocalGcvs(const std::string& groupId, const std::function<void(const Dictionary&)>& read);
  std::vector<std::string> getLocalGcvsKeysByGid(const std::string& groupId);
  // A non-empty list replaces the table (members accumulate under "-1");
  // the work runs on a background queue.
  void setLocalGcvsByGid(const std::string& groupId, const std::vector<UserPtr>& members);
  void updateLocalGcvsByGid(const std::string& groupId, const std::vector<UserPtr>& members);
  void setGroupMemberToLocalGcvs(const UserPtr& member, const std::string& groupId);
  void deleteGroupMemberFromLocalGcvs(const std::string& uid, const std::string& groupId);
  // "" for a member not in the table; nullopt when its entry lacks the key.
  static Text getSenderUserNameBy(const std::string& uid, const std::string& groupId);
  static Text getSenderUserNickNameBy(const std::string& uid, const std::string& groupId);
  static Text getSenderUserMarknameBy(const std::string& uid, const std::string& groupId);
  // "" also when the entry has no group nickname.
  static Text getSenderUserGroupNicknameBy(const std::string& uid, const std::string& groupId);
  static Text getSenderUserAvatarBy(const std::string& uid, const std::string& groupId);
  static std::optional<Dictionary> getMemberFromGroup(const std::string& uid, const std::string& groupId);
  static std::string getGroupChatAvatarPathBy(const std::string& groupId);

  // System accounts: Documents, else the bundle's copy.
  static std::string sysUserPath();
  static std::string sysUserPathRes();
  void saveSysUser(const nlohmann::json& record);
  std::optional<nlohmann::json> sysUserFromLocal(const std::string& id);

  // Waits until the queued cache files are written (tests on real threads).
  void flushGroupCacheWritesForTesting();
  // The queue the member caches are stored on, for tests that hold it.
  std::shared_ptr<base::Queue> groupCacheWriteQueueForTesting();

  // Event and notice messages.
  // The service's structured notices (typed bodies 50001, 50002 and 50004)
  // change local groups, followings, roles and member caches. A notice is
  // told apart from a user's message by its sender alone: the service sends
  // them from its reserved uids 0-7 and its system accounts "7100", "7110",
  // "7120" and "7130" (uids 8-999 never reach the pipeline). Anybody can put
  // any typed body into a message, so the same body from another sender
  // changes nothing and is at most shown.
  static constexpr std::string_view kGroupMembersChangedNotification = "KR_GROUP_MEMBERS_CHANEDED_NOTIFICATION";
  static constexpr std::string_view kNearbyUserNotification = "KR_USERINFO_NEARBY_USER_NOTIFICATION";
  static constexpr std::string_view kNewFriendEventNotification = "KR_USERINFO_NEW_FRIEND_EVENT_USER_NOTIFICATION";
  // Read-notice types: a one-to-one conversation, a group.
  static constexpr int32_t kReadNoticePeer = 1001;
  static constexpr int32_t kReadNoticeGroup = 1002;
  static constexpr std::string_view kServiceAccountSenders[] = {"7100", "7110", "7120", "7130"};
  static constexpr uint64_t kLastReservedServiceUid = 7;
  // Member roles written from notices.
  static constexpr int32_t kGroupRoleAdmin = 3;
  static constexpr int32_t kGroupRoleMember = 1;

  static bool isServiceSender(const Text& senderUid);
  // The receive pipeline's entry for an event item (types 50001, 50002,
  // 50004): applies the event and answers whether the item is kept. A 50001
  // item that is not shown is dropped, and so is its conversation when it
  // holds nothing else; 50002 and 50004 items are always kept.
  bool recvEventMsg(const MsgItemPtr& msg, const ConversationPtr& conversation);
  // Applies the event (service senders only) and answers whether it is shown.
  bool showAfterHandleEventMsg(const MsgItemPtr& msg, const ConversationPtr& conversation);
  // Creates or refreshes the group the notice's "object" describes.
  void handleGroupCreatEvent(const MsgItemPtr& msg, const ConversationPtr& conversation);
  // Sets the user's role in the notice's "target" group when the "object" is the user.
  void updateGroupRole(const MsgItemPtr& msg, int32_t role);
  // Read notices mark a listed conversation read; none is created.
  void onRecvNoticeMessage(YondaSDK* sdk, const std::string& fromUid, int32_t type,
                           const std::string& content) override;
  // A sender's greeting messages, oldest first.
  std::vector<MsgItemPtr> getGreetMsgsWithPeerid(const std::string& peerId, const std::string& userId,
                                                 int32_t limit);
  void saveGreetMsgToDataBase(const MsgItemPtr& msg);
  // Marks the latest received message of the conversation handled: its
  // action's "label" names the extension key set to "1".
  void updateLastestSysMessgaeState(const std::string& peerId, const std::string& userId);

  // Sending messages.
  // A message is stored and shown before it is sent; sent messages wait in
  // the sending list for their result, which the engine hands to the
  // completion registered for the message's tag (the id's low 32 bits).
  static constexpr int32_t kStatusSent = 2;
  static constexpr int32_t kStatusFailed = 4;
  static constexpr int32_t kStatusPreSent = 16;
  static constexpr double kSendTimeout = 120;
  // An own text the channel could not take waits for it this long (from its
  // first send, or its restoring at login) and is then failed, its resend the
  // person's; a text the SDK took has the SDK's own time-out. Tests shorten it.
  double sendWaitTimeout() const { return sendWaitTimeout_; }
  void setSendWaitTimeoutForTesting(double seconds) { sendWaitTimeout_ = seconds; }
  // Resend entry kind of a text-type send refused at once.
  static constexpr int32_t kReSendKindText = 1;
  // Peer ids at or below this are service accounts, never fetched as users.
  static constexpr int64_t kLastServiceUid = 1000;

  // The send operation's content type: 17 for cards, places, notices and
  // custom bodies, else 1.
  static int32_t contentTypeForMsgType(int32_t msgType);
  static uint32_t tagForMsgId(uint64_t msgId) { return static_cast<uint32_t>(msgId); }
  // "<uid>_<peer id>_<id + clock milliseconds>".
  std::string messageIdenForMsgID(uint64_t msgId, const ConversationPtr& conversation);
  // {"id", "nickname", "avatar", "group_mark"}: the names only when known,
  // the mark only in a group that is not a temporary chat.
  nlohmann::json extendUserDicFor(const ConversationPtr& conversation);
  // {"uinfo", "message_iden"} as JSON text; no "message_iden" for id 0.
  std::string extendMsgInfoFor(const ConversationPtr& conversation, uint64_t msgId = 0);
  MsgItemPtr sendTextMsgWithBody(const std::string& body, const ConversationPtr& conversation);
  MsgItemPtr sendTextMsgWithBody(const std::string& body, const Text& extBody, const ConversationPtr& conversation,
                                 int32_t msgType);
  // Builds, stores, shows and sends a message under `messageId`. Keys the
  // caller's extension sets win over the standard ones.
  MsgItemPtr sendTextMsgWithBody(const std::string& body, const Text& extBody, const ConversationPtr& conversation,
                                 int32_t msgType, uint64_t messageId);
  // Sends an existing message (first sends and resends).
  void sendTextMsgWithMsg(const MsgItemPtr& msg, const ConversationPtr& conversation, int32_t msgType);
  // Stores the own message when the store does not hold it yet (its first
  // save failed); the store's reason when it can't (or there is no store).
  std::optional<base::Error> storeOwnMsgIfMissing(const MsgItemPtr& msg, const ConversationPtr& conversation);
  // A message that could not be stored is not sent: it shows failed, with
  // its resend, and the person is told why.
  void failUnstoredSend(const MsgItemPtr& msg, const ConversationPtr& conversation, const base::Error& reason);
  // Shows `message` unless it was shown since login.
  void tellStoreProblemOnce(std::string_view message);
  // The alert of an own message not sent for `reason`: a store error or a
  // file error of the platform layer, by the cause (full, no write access).
  static std::string_view unstoredSendAlertFor(const base::Error& reason);

  // --- What the disk refuses (KRMsgManagerStoring.cpp) ---------------------------
  // Own messages: each kind is stored before it is sent, its media files
  // with it. A message whose row or media file the disk refuses is not
  // sent: it shows failed with its resend and the person is told the cause
  // once. The media it needs is kept in memory, under the message's id,
  // until a resend writes it (kMaxKeptMediaBytes in all, the oldest message's
  // dropped first; gone at logout). Main thread.
  static constexpr size_t kMaxKeptMediaBytes = size_t(32) << 20;
  // Writes one media file of an own message (atomically); a file the disk
  // refuses is kept for the message and the disk's error answered.
  std::optional<base::Error> writeOwnMedia(uint64_t msgId, const std::string& path, const base::Data& bytes);
  // Keeps bytes for a file of the message that was not written.
  void keepOwnMedia(uint64_t msgId, const std::string& path, base::Data bytes);
  // Writes the files kept for the message; the first refusal (what is not
  // written stays kept). Nothing kept: nothing to do.
  std::optional<base::Error> writeKeptMedia(uint64_t msgId);
  // The kept bytes of one file of the message, not written yet.
  std::optional<base::Data> keptMedia(uint64_t msgId, const std::string& path) const;
  bool hasKeptMedia(uint64_t msgId) const;
  size_t keptMediaBytes() const { return keptMediaBytes_; }

  // Received items are confirmed to the service only once stored: after a
  // sync reply's items the SDK asks whether they are kept, and the folder's
  // next key is used only when they are. Items the store refuses are taken
  // back (not shown, not counted), the person is told once, and the SDK
  // fetches them again from the old key; this manager asks for that when a
  // write gets through again, and tries on its own every
  // kReceivedRetryInterval seconds (doubling to kReceivedRetryMax). A voice
  // whose final piece has come waits for its completion; a voice the store
  // refused keeps its pieces, and the final piece fetched again completes it.
  static constexpr double kReceivedRetryInterval = 5;
  static constexpr double kReceivedRetryMax = 30;
  static constexpr std::string_view kReceivedDiskFullAlert =
      "手机存储空间已满，收到的消息暂时无法保存。清理空间后会重新接收。";
  static constexpr std::string_view kReceivedNoWriteAccessAlert =
      "没有写入权限，收到的消息暂时无法保存。恢复存储权限后会重新接收。";
  static constexpr std::string_view kReceivedStoreFailedAlert = "收到的消息暂时无法保存，稍后会重新接收。";
  // The SDK's question, on the main thread, after the items it handed
  // before it: `kept` is answered (any thread) once they are stored (true)
  // or refused (false).
  void whenReceivedItemsKept(std::function<void(bool kept)> kept) override;
  // Before a reply's items: one look into the store for all of them; each
  // item then takes its answer instead of looking on its own. The answers
  // last until the next reply.
  void lookUpArrivingItems(const std::vector<ArrivingItem>& items) override;
  // Asks the SDK to fetch again what was not kept (the retry and a write
  // that got through call it); installed by tests instead of the SDK.
  std::function<void()> fetchUnkeptForTesting;
  bool receivedUnkeptForTesting() const { return receivedUnkept_; }
  // By the full 64-bit id; -1 / null when not in the sending list.
  int64_t getSendingMsgIndexByTag(uint64_t msgId) const;
  MsgItemPtr getSendingMsgByTag(uint64_t msgId) const;
  // By a request tag (the id's low 32 bits): the first listed match.
  MsgItemPtr sendingMsgForTag(int32_t tag) const;
  const std::vector<MsgItemPtr>& sendingMsgs() const { return sendingMsgs_; }
  // A send's result for `tag`: a pre-send notice ({"presend": true}), the
  // final reply ({"time", "msgid"}) or an error.
  void handleSendResult(int32_t tag, const std::optional<nlohmann::json>& reply,
                        const std::optional<base::Error>& error);
  // What the person reads when the service refused a send: by the service's
  // code and reason text (an empty reason matches any). An empty text is the
  // service's own, which it words for the person (too large, too many a
  // minute, too much waiting for the recipient); the last row is for every
  // other refusal. A refusal that says the user is no longer a member also
  // marks the group as left.
  struct SendRefusalText {
    int code;
    std::string_view serviceReason;
    std::string_view text;
    bool leftGroup;
  };
  static constexpr std::string_view kLeftGroupText = "你已不在该群组";
  static constexpr std::string_view kSendRefusedText = "消息被拒收，没有发出";
  static constexpr SendRefusalText kSendRefusalTexts[] = {
      {403, "not a member", "你已不在该群组，消息没有发出", true},
      {403, "muted", "你已被禁止发言，消息没有发出", false},
      {413, "", "", false},
      {429, "", "", false},
      {0, "", kSendRefusedText, false},
  };
  // What a refused send (kYondaErrorRefused) says and does; nothing for any
  // other error.
  struct SendRefusal {
    std::string text;
    bool leftGroup = false;
  };
  static std::optional<SendRefusal> sendRefusalFor(const base::Error& error);
  // A send the service refused: its reason is said in the conversation (once
  // while it is the newest line), and a group the user is no longer in is
  // marked as left.
  void tellSendRefused(const MsgItemPtr& msg, const ConversationPtr& conversation, const SendRefusal& refusal);
  // Groups the service refused a send in since login because the user is no
  // longer a member; their chats take no input. The event of the user's
  // joining the group again clears the mark.
  bool isGroupLeft(const std::string& groupId) const { return leftGroups_.contains(groupId); }
  void setGroupLeft(const std::string& groupId, bool left);
  // A union conversation's refusal ("result"."error") shown as a received message.
  void checkSendSubscribeMsgState(const ConversationPtr& conversation, const std::optional<nlohmann::json>& reply,
                                  const MsgItemPtr& lastMsg);
  void refreshAllCvs();
  // Null (no body) is known.
  static bool isKnowMsgType(const nlohmann::json& body);
  static bool isContainMsgDescription(const nlohmann::json&) { return false; }

  // Resend entries, made when a send is refused at once; the resend walk reads them.
  struct FileSendParams;
  struct ReSendEntry {
    ConversationPtr conversation;
    int32_t type = 0;
    int32_t rType = 0;
    std::shared_ptr<const FileSendParams> file;  // kind 3: the picture send to repeat
  };
  // No for whispers (they are not resent) and for null.
  static bool isCanResend(const MsgItemPtr& msg);
  const ReSendEntry* reSendEntryFor(uint64_t msgId) const;
  void removeReSendMessage(const MsgItemPtr& msg);

  // Receive pipeline.
  // Every received chat item (and every own message) comes through
  // handleNewMsg: duplicates by server id and by the sender's message identity
  // are dropped (what this session took in is kept in memory until stored,
  // the store answers for the rest), the rest is pooled. A repeating timer hands the pool on after
  // a quiet spell; an own message hands it on at once. A hand-on is one batch
  // save on a background queue, then per conversation msgsAdded and
  // conversationUnreadedNumChange on the main queue, in pool order.
  static constexpr double kReceivePoolTick = 0.2;
  static constexpr double kReceivePoolQuiet = 0.5;
  // Kept server ids: past this many, the oldest kTrimmedMsgsIds go.
  static constexpr size_t kMaxLatestMsgsIds = 200;
  static constexpr size_t kTrimmedMsgsIds = 100;
  // Kept message identities: at this many, the oldest kTrimmedMsgIdens go
  // before the next one is added.
  static constexpr size_t kMaxMsgIdens = 100;
  static constexpr size_t kTrimmedMsgIdens = 50;
  // Item types of the SDK's callbacks.
  static constexpr int32_t kItemText = 1;
  static constexpr int32_t kItemVoice = 2;
  static constexpr int32_t kItemPicture = 4;
  static constexpr int32_t kItemTyped = 17;

  // The body an item keeps in place of one nested too deeply to read: a rich
  // content without entries, which the chat shows as a message it does not
  // know. Nothing for a body that can be read (or is plain text).
  static std::optional<std::string> bodyInPlaceOfUnreadable(const std::string& text);

  // Senders 8 to 999 are reserved; their items are dropped. The uid is read
  // as a number (a non-numeric uid reads as 0 and passes).
  static bool isReservedSender(const std::string& uid);
  void onRecvMsg(YondaSDK* sdk, const std::string& messageId, const std::string& fromUid, const std::string& toUid,
                 int32_t filetype, int32_t time, const base::Data& content, const base::Data& extBody,
                 const Err& error) override;
  void onRecvGroupMsg(YondaSDK* sdk, const std::string& messageId, const std::string& groupPeerId,
                      const std::string& fromUid, int32_t filetype, int32_t time, const std::string& content,
                      const std::optional<nlohmann::json>& contentDic, const std::string& extBody,
                      const Err& error) override;
  void onRecvFile(YondaSDK* sdk, const std::string& messageId, const std::string& fromUid, const std::string& toUid,
                  int32_t filetype, int32_t time, const std::string& fileId, const base::Data& thumbnail,
                  const base::Data& extBody, uint64_t filelength, uint32_t pieceSize, const Err& error) override;
  void onRecvGroupFile(YondaSDK* sdk, const std::string& messageId, const std::string& groupPeerId,
                       const std::string& fromUid, int32_t filetype, int32_t time, const std::string& fileId,
                       const base::Data& thumbnail, const base::Data& extBody, uint64_t filelength,
                       uint32_t pieceSize, const Err& error) override;
  void onRecvVoice(YondaSDK* sdk, const std::string& messageId, const std::string& fromUid, const std::string& toUid,
                   const std::string& spanId, int32_t sequenceNo, int32_t time, const base::Data& content,
                   const base::Data& extBody, const Err& error) override;
  void onRecvGroupVoice(YondaSDK* sdk, const std::string& messageId, const std::string& groupPeerId,
                        const std::string& fromUid, const std::string& spanId, int32_t sequenceNo, int32_t time,
                        const base::Data& content, const base::Data& extBody, const Err& error) override;

  // One received item. `gid` is the group's chat peer id for group items.
  struct ReceivedItem {
    std::string messageId;
    std::string fromUid;
    Text toUid;
    Text gid;
    int32_t filetype = 0;
    Text spanId;
    int32_t sequenceNo = 0;
    Text fileId;
    std::optional<base::Data> thumbnail;
    uint64_t filelength = 0;
    uint32_t pieceSize = 0;
    int32_t time = 0;
    base::Data content;
    base::Data extBody;
    bool isSubscribeMsg = false;
  };
  void parseMsg(const ReceivedItem& item);
  // Takes one message (received or own) into its conversation and the pool.
  void handleNewMsg(const MsgItemPtr& msg, const ConversationPtr& conversation);
  // The pool timer's tick.
  void receiveMsgTimerInterval();
  // Hands the pool on; `saveNow` stores the batch before answering (an own
  // message must be stored before it is sent).
  void doHandleNewMsg(bool saveNow = false);
  // Items the batch save found stored already, or could not store: their
  // conversations neither count them nor show one as their latest message.
  void takeBackStoredCopies(const std::vector<MsgItemPtr>& copies);
  // 1 when the extension's "stat" is "read" (the message is marked read), -1
  // without "stat", else 0.
  static int recvMsgState(const MsgItemPtr& msg);
  // Looks the message up in the store on a background queue and answers on
  // the main queue whether it is stored.
  void checkMsgIsvalid(const MsgItemPtr& msg, std::function<void(bool)> callback);
  const std::vector<MsgItemPtr>& receivedMsgsPoolForTesting() const { return receivedMsgsPool_; }
  bool receiveTimerArmedForTesting() const;

  // Ringing: at most one alert per hand-on, decided by the first unread
  // message that may ring, and never more often than the ring period.
  static constexpr std::string_view kNewMsgSoundFile = "sms-received1.caf";
  // What plays the alert. Unset parts play through the platform's system
  // sounds; the media player of the upper layer installs itself here.
  struct RingPlayer {
    std::function<void(uint32_t soundId)> playSystemSound;
    std::function<void()> playNewMsgSound;
  };
  RingPlayer ringPlayer;
  // The player every manager uses where its own `ringPlayer` is unset; it
  // outlives the managers of successive sign-ins.
  static void installRingPlayer(RingPlayer player);
  static RingPlayer installedRingPlayer();
  // Times are hour + minute / 100. A span from < to excludes its bounds; a
  // span crossing midnight (or from == to) includes them.
  static bool isInQuietHours(float from, float to, float now);
  // Rings or vibrates for a new group (YES) or one-to-one message.
  void vibrateOrRing(bool isGroup);

  // ==== Files and pictures, sharing by message (KRMsgManagerFiles.cpp, KRMsgManagerShare.cpp) ====
  // Picture messages go out one transfer at a time from a queue. A queued
  // picture is also in the sending list. When a full-size picture is given,
  // exists and the message has no "originalImageUrl" yet, it is uploaded to
  // the picture service first and deleted after. A transfer the SDK refuses
  // at once leaves the queue (keeping its place in the sending list and a
  // kind-3 resend entry) so the files behind it go on. All on the main thread.
  static constexpr int32_t kReSendKindFile = 3;
  // The SDK's content type of every picture transfer.
  static constexpr int32_t kFileContentType = 4;
  // What a queued file send needs; a refused picture send keeps it in its
  // resend entry (without the full-size picture).
  struct FileSendParams {
    ConversationPtr conversation;
    std::string tuid;
    Text fileId;
    Text fileName;
    Text nailFile;
    Text orginalImagePath;
    int32_t fileType = 0;
    uint64_t fileLenght = 0;
    uint32_t pieceSize = 0;
    double timeout = 0;
    int32_t tag = 0;
  };
  // Queues an existing picture message for sending (first sends and resends).
  // A first send is stored and shown; a resend replaces its old entries.
  void sendFileWithMsg(const MsgItemPtr& msg, const FileSendParams& params);
  void sendFileWithMsg(const MsgItemPtr& msg, const ConversationPtr& conversation, const std::string& tuid,
                       const Text& path, const Text& nailpath, const Text& orginalImagePath, int32_t fileType,
                       double timeout, int32_t tag);
  // With a file id the file is forwarded (length and slice size) instead of uploaded.
  void sendFileWithMsg(const MsgItemPtr& msg, const ConversationPtr& conversation, const std::string& tuid,
                       const Text& fileId, const Text& path, const Text& nailpath, const Text& orginalImagePath,
                       int32_t fileType, uint64_t fileLenght, uint32_t pieceSize, double timeout, int32_t tag);
  // Starts the head of the queue unless a transfer is under way.
  void doSendFileMsgItem();
  // Hands one file to the SDK (or, in a union conversation, the engine).
  void doSendFileMsgItem(const MsgItemPtr& msg, const FileSendParams& params);
  // A file send's result for `tag` (the reply forms of handleSendResult).
  void handleFileSendResult(int32_t tag, const std::optional<nlohmann::json>& reply,
                            const std::optional<base::Error>& error);
  // Ends a queued message's send and starts the next head.
  void removeSendingFileItems(const MsgItemPtr& msg);
  MsgItemPtr getSendingFileMsgByTag(int32_t tag) const;
  const std::vector<MsgItemPtr>& sendFileMsgs() const { return sendFileMsgs_; }
  const MsgItemPtr& sendingFileItem() const { return sendingFileItem_; }
  // Upload progress from the engine, passed unchanged to every file delegate.
  void onFileProgress(YondaSDK* sdk, int32_t tag, uint32_t index, uint32_t limit, const Err& error) override;
  // File delegates, held weakly and without duplicates.
  void addFileDelegate(const std::shared_ptr<KRFileTransferDelegate>& delegate);
  void removeFileDelegate(const KRFileTransferDelegate* delegate);
  std::vector<std::shared_ptr<KRFileTransferDelegate>> fileDelegates();
  // One call to the SDK's file operations, as the queue makes it.
  struct FileTransferCall {
    bool group = false;
    Text fileId;  // set for a forward
    std::string target;
    std::string path;
    std::string nailPath;
    std::string extBody;
    int32_t tag = 0;
    int32_t fileType = 0;
    uint64_t fileLength = 0;
    uint32_t pieceSize = 0;
    double timeout = 0;
  };
  // Stands in for the SDK's file operations: answers whether the transfer
  // was accepted, filling *error when not.
  std::function<bool(const FileTransferCall&, base::Error*)> fileTransferForTesting;
  // ==== end files ====

  // ==== Resend queue (KRMsgManagerResend.cpp) ====
  // Own messages whose send was refused at once, or whose result was lost with
  // the channel (error 31), wait in the sending list with a resend entry and
  // are sent again, under their own id and extension, when the channel comes
  // back: the walk goes over the sending list in order, one message at a
  // time after a store check on a background queue, one resend per message
  // per walk. The receiver drops a copy the service had already delivered
  // (same "message_iden"). Entries live in memory; login puts the account's
  // unfinished own messages back into the sending list.
  // Time-out of a picture put back at login.
  static constexpr double kReSendFileTimeout = 1800;
  // Starts the walk from the beginning of the sending list.
  void onConnected(YondaSDK* sdk) override;
  // The first index at or after `start` whose message may be resent; -1 when none.
  int64_t getNextCanResendMsgIndex(int64_t start) const;
  // Whether the resend of the message (id in decimal) is under way.
  bool isReSending(const std::string& msgIdText) const;
  // Walks on after `previous` (null: from the start) to the next message to resend.
  void doReSendMessage(const MsgItemPtr& previous);
  // Resends the message from its entry (one without an entry, still
  // awaiting its first result, is passed over), then walks on.
  void reSendMessage(const MsgItemPtr& msg);
  // Whether a message with this id is in the sending list, with or without
  // a resend entry. Any thread: the store's row conversion asks it on
  // whatever queue reads.
  bool msgIsInReSendQueue(const MsgItemPtr& msg) const;
  bool msgIsInReSendQueue(uint64_t msgId) const;
  // A kind-3 entry for a file send refused at once (the full-size picture left out).
  void addReSendFileEntry(const MsgItemPtr& msg, const FileSendParams& params);
  const FileSendParams* reSendFileParamsFor(uint64_t msgId) const;
  // Login: own messages stored neither sent nor failed go back into the
  // sending list with resend entries (text types as kind 1, pictures whose
  // picture and thumbnail files exist as kind 3); voice and whispers stay
  // failed. Called with the store open and the conversations loaded.
  void restoreUnfinishedMsgs();
  // An own item coming back from the service (folder sync after a lost
  // confirmation): a local message with the same "message_iden" is marked
  // sent with the item's server id and time and leaves the sending list and
  // the resend queue. True when a local message matched: the item is not
  // stored again.
  bool reconcileOwnItem(const MsgItemPtr& item);
  // Sees each resend as it is made (message, entry kind).
  std::function<void(const MsgItemPtr&, int32_t)> onReSendForTesting;
  // ==== end resend ====

  // ==== Voice sending and whispers (KRMsgManagerVoiceSend.cpp, KRMsgManagerWhisper.cpp) ====
  // Voice sending. The chat screen hands over each recorded chunk of a span
  // (1, 2, ... and a last call numbered -1); chunks go out in packets of
  // audioChunksPerPacket() as voice items of the span. The voice message is
  // made when the first chunk goes out, described in its extension at the
  // last call and settled by the last packet's result. A cancelled recording
  // is withdrawn through its observer and closed by a packet numbered
  // kVoiceCancelSeq. Main thread; audioSending() may be asked on any thread.
  static constexpr int32_t kVoiceRecordEndSeq = 119;
  static constexpr double kVoiceSendTimeout = 120;
  static constexpr size_t kAudioBufferCapacity = 60;
  // Chunks in one packet for a packet length in seconds ("audio"."record"):
  // 1 below 0.5, else the integer part of twice the length.
  static int32_t audioChunksPerPacket(float packetSeconds);
  static int32_t audioChunksPerPacket();
  // {"during", "packetCount", "lastSeq"} as decimal texts, worked in single
  // precision: ceil((L + 1) * 0.5), ceil((L - 1) / N) + 2 and L. Union voice
  // sends describe their recording with it too.
  static nlohmann::json audioPacketDescription(int32_t lastSeq, int32_t chunksPerPacket);

  void registerAudioSendDlg(const std::shared_ptr<KRAudioSendDelegate>& observer);
  void removeAudioSendObserver(const KRAudioSendDelegate* observer);
  // One chunk (nullopt at a last call without audio); `obskey` is the
  // observer's audioObserverKey().
  void sendAudioData(const std::string& spanId, int32_t seq, const std::optional<base::Data>& data,
                     const ConversationPtr& conversation, bool touchCancel, uint64_t obskey);
  // One packet to the peer or group, 120 s.
  void sendvoiceData(const std::string& spanId, int32_t seq, const std::optional<base::Data>& data, const Text& ext,
                     int32_t tag, const ConversationPtr& conversation);
  // Runs when the last packet's result has arrived (also after a pre-send).
  using AudioSendCleanup =
      std::function<void(const MsgItemPtr& msg, const std::string& spanId, int32_t tag, bool isResend)>;
  // Saves the message and waits for the last packet's result under `tag`.
  bool sendAudioLastSequenceMsg(const MsgItemPtr& msg, const ConversationPtr& conversation, const std::string& spanId,
                                const nlohmann::json& bodyDic, int32_t tag, bool isResend, AudioSendCleanup callback);
  // {"uinfo", "audio": audioPacketDescription + "type", "message_iden"} as JSON text;
  // `iden` when given, otherwise a new one for msgId.
  std::string extendAudioMsgFor(const ConversationPtr& conversation, int32_t lastSeq, uint64_t msgId,
                                const std::string& iden = {});
  // The voice message is made and stored when the first chunk comes, before
  // any packet goes out. A voice whose row the store refuses, or whose
  // recording's file the recorder could not write, is not sent: nothing of
  // it goes out (what went out is withdrawn with a cancel packet), and at its
  // last call it shows failed with its recording (the joined chunks, AMR)
  // kept for the resend at geResendAudioPathByMsgId; the person is told the
  // cause once.
  // The recorder could not write the file of the recording of `msgId` (the
  // observer's message id).
  void audioRecordingNotWritten(uint64_t msgId, const base::Error& reason);
  // Recordings refused before their first chunk, at most this many.
  static constexpr size_t kMaxUnwrittenRecordings = 16;
  // Whether the voice message is between its first chunk and its final result.
  bool audioSending(const KRMsgItemInfo& msg) const;
  bool audioSending(const MsgItemPtr& msg) const { return msg && audioSending(*msg); }
  // A packet as it would go to the SDK. When set, packets go here instead.
  struct VoicePacket {
    std::string spanId;
    int32_t seq = 0;
    std::optional<base::Data> data;
    Text ext;
    int32_t tag = 0;
    ConversationPtr conversation;
  };
  std::function<void(const VoicePacket&)> sendVoicePacketForTesting;

  // Whispers: a picture, an animated expression or a voice that the receiver
  // may view for a limited time, sent as a 50003 message. The media is
  // uploaded first (it waits in the whisper folders meanwhile); the service's
  // media id completes the body and the message goes out like a text.
  // Whispers are never resent. Main thread.
  static constexpr std::string_view kWhisperImageDesc = "图片密语";
  static constexpr std::string_view kWhisperEmojiDesc = "表情密语";
  static constexpr std::string_view kWhisperVoiceDesc = "语音密语";
  static constexpr double kWhisperJpegQuality = 0.4;
  static constexpr int32_t kWhisperUploadPicture = 1;
  static constexpr int32_t kWhisperUploadAudio = 2;
  static constexpr std::string_view kWhisperImagePathKey = "imagePath";
  static constexpr std::string_view kWhisperAudioPathKey = "audioPath";
  static constexpr std::string_view kWhisperOriginalDicKey = "originalDic";

  // `desc` is the composer's description ("image_size", "time_left",
  // "shield_members"; voice: "voice_size", "voice_time_lenght", ...). Each
  // answers the stored message, or null when nothing was sent.
  MsgItemPtr sendWhisperMsgWithImage(const std::shared_ptr<ui::Image>& image, const nlohmann::json& desc,
                                     const ConversationPtr& conversation);
  MsgItemPtr sendWhisperMsgWithImage(const std::shared_ptr<ui::Image>& image, const nlohmann::json& desc,
                                     const ConversationPtr& conversation, uint64_t messageId);
  MsgItemPtr sendWhisperMsgWithEmojiData(const base::Data& data, const nlohmann::json& desc,
                                         const ConversationPtr& conversation);
  MsgItemPtr sendWhisperMsgWithEmojiData(const base::Data& data, const nlohmann::json& desc,
                                         const ConversationPtr& conversation, uint64_t messageId);
  // The picture kinds of whisper ("whisper", "whisper_emoji"), as against a voice.
  static bool isPictureKind(std::string_view whisperType);
  // The picture kinds; any other kind does nothing.
  MsgItemPtr sendWhisperMsgWithData(const base::Data& data, std::string_view whisperType, const nlohmann::json& desc,
                                    const ConversationPtr& conversation, uint64_t messageId);
  MsgItemPtr sendWhisperMsgWithAudio(const base::Data& data, const nlohmann::json& desc,
                                     const ConversationPtr& conversation);
  MsgItemPtr sendWhisperMsgWithAudio(const base::Data& data, const nlohmann::json& desc,
                                     const ConversationPtr& conversation, uint64_t messageId);
  // The body text of each kind with the media id ("" before the upload).
  static std::string composeWhisperInfobody(const std::string& mediaId, const nlohmann::json& originalDic);
  static std::string composeEmojiWhisperInfobody(const std::string& mediaId, const nlohmann::json& originalDic);
  static std::string composeVoiceWhisperInfobody(const std::string& mediaId, const nlohmann::json& originalDic);
  // Completes and sends a whisper whose media the service stored as `mediaId`.
  void updateSendingWhisperMsgPicID(const std::string& mediaId, const MsgItemPtr& msg);
  void updateSendingWhisperMsgAudioID(const std::string& mediaId, const MsgItemPtr& msg);
  // The upload's result for `tag`.
  void handleWhisperUploadResult(int32_t tag, const std::optional<nlohmann::json>& reply,
                                 const std::optional<base::Error>& error);

  // Reading timers, on the monotonic clock, in memory only.
  void addReadingWhisper(const std::string& msgId, double timeout);
  // Seconds left; -1 without a timer. A timer that has run out is kept, so
  // its whisper answers 0 or less from then on and is never counted again.
  double getReadingWhisperTimeByMessageID(const std::string& msgId);
  bool isReadingWhisperExpired(const std::string& msgId);
  void removeReadingWhisper(const std::string& msgId);
  // isGet: the time left to the deadline `value`; else the deadline `value` seconds from now.
  static double whisperRemainderTime(double value, bool isGet);
  // Marks a viewed whisper and tells the listeners.
  void updateWhisperMsg(const MsgItemPtr& msg, const ConversationPtr& conversation);
  // Downloaded media by key (the media's address).
  static bool isWhisperMsgDownload(const std::string& key);
  static void deleteWhisperMsgImage(const std::string& key);
  static bool isAudioWhisperMsgDownload(const std::string& key);
  // Both the AMR and the WAV file.
  static void deleteWhisperMsgAudio(const std::string& key);
  // The local picture of an expression drawing, else its address (*isUrl set).
  std::string getEmojiDaubImagePathFromLocal(const std::string& key, bool* isUrl);
  // The expression manager's local path of a downloaded expression; unset,
  // there is none.
  std::function<Text(const std::string& key)> emojiPathWithEmojiUrl;

  // Whisper media downloads into the whisper folders (20 s). File delegates
  // hear the bytes received while below the whisper's "image_size" (voice:
  // never) and the completion; a failure only ends the download.
  void downLoadFileWithMsg(const MsgItemPtr& msg, const ConversationPtr& conversation);
  MsgItemPtr getDownLoadingFileMsgByTag(int32_t tag) const;
  // The download client's reports for a download's tag.
  void request(int32_t tag, int64_t didReceiveBytes);
  void requestFinished(int32_t tag);
  void requestFailed(int32_t tag);
  // ==== end voice sending and whispers ====

  // ==== Shielded groups, chat rooms, subscriptions (KRMsgManagerSubscribe.cpp) ====
  // Shielded groups (notify type 2) are fetched only while their chat is
  // open and are listed together in one folder; chat rooms (type 2) have a
  // folder of their own; union conversations (type 3) get their items through
  // the SDK's subscription callback. All on the main thread.

  // The shielded group conversations; those with neither a latest message
  // nor unread ones are removed from the list on the way.
  std::vector<ConversationPtr> getAllShieldConversations();
  // Clears the folder's new-messages marks; the store is written on a
  // background queue. Always true.
  bool setShieldConversionReaded();
  // Type-2 conversations, in list order.
  std::vector<ConversationPtr> getAllChatRoomConversations();
  bool setChatRoomConversionReaded();
  // The SDK fetches the group's items from the server id on while the chat is open.
  void startReceivedShiledGroupMsg(const Text& groupId, const std::string& messageId);
  void stopReceivedShiledGroupMsg(const Text& groupId);
  // Fetches the group's pending items now (after its notify type changed).
  void setSyncGroupMsgWithChangeNotifyType(const Text& groupId);
  void shieldGroupUpdateLatestMsg(const MsgItemPtr& msg, const ConversationPtr& conversation);

  // A union sender is "G$<group id>$<part>": the item goes to the group's
  // conversation. A sender starting "G$" in any other form is dropped.
  void onRecvSubscribeMsg(YondaSDK* sdk, const std::string& messageId, const std::string& fromUid,
                          const std::string& toUid, int32_t filetype, const std::string& spanId, int32_t sequenceNo,
                          const std::string& fileId, const base::Data& thumbnail, uint64_t filelength,
                          uint32_t pieceSize, int32_t time, const base::Data& content, const base::Data& extBody,
                          const Err& error) override;
  // The group id with *isGroup set for "G$<id>$<part>"; null with *isGroup
  // set for any other id starting "G$" (an empty id included); the id itself
  // with *isGroup cleared otherwise.
  static Text splitValidIdfromSubscribeMsg(const std::string& senderId, bool* isGroup);

  // {"audio": {"during", "packetCount", "lastSeq"}} as JSON text, the values
  // decimal texts computed in single precision.
  static std::string subscribeAudioDescription(int32_t sequence, float onePacketDuring);
  // Sends a recorded voice (the message already made by the caller) to a
  // union as one AMR upload of the joined chunks.
  void sendSubscribeAudioMsg(const MsgItemPtr& msg, const std::vector<base::Data>& audioData, int32_t sequence,
                             const ConversationPtr& conversation);
  // The union voice send's result for `tag`.
  void handleSubscribeAudioResult(int32_t tag, const std::optional<nlohmann::json>& reply,
                                  const std::optional<base::Error>& error);

  // Leaves the chat room on the service without waiting for the answer; a
  // room the user created stays listed with its remind mode "Ignore", any
  // other is removed from the joined groups.
  void exitChatRoom(const ConversationPtr& conversation);
  static constexpr std::string_view kChatRoomExitRemind = "Ignore";

  // A group conversation of type 0 or -1 takes its type from the cached
  // group record: 2 for a chat room, else 0 (stored when it changes); a
  // missing name or avatar is filled from the record.
  void checkIsNeedGetConversationTypeFromServer(const ConversationPtr& conversation);
  void checkAndSaveConversationType(const ConversationPtr& conversation, const std::shared_ptr<KRGroupInfo>& group);
  // ==== end subscriptions ====

 private:
  template <typename Fn>
  void tellListeners(Fn&& fn);
  void tellUnreadChange(const ConversationPtr& conversation);
  // In memory, or a row login left for later (then read and listed).
  ConversationPtr findListed(const std::string& peerId);
  ConversationPtr findInMemory(const std::string& peerId) const;
  void loadConversationsAtLogin(size_t firstScreenRows);
  void settleNotifyType(KRConversationInfo& c);
  static bool alwaysReadFirst(const std::string& peerId, int32_t conversationType, bool latestIsGroupMsg);
  // The part of the above a peer id alone decides.
  static bool readFirstByPeerId(const std::string& peerId);
  void settleRestoredConversationTypes();
  // The group caches' part of construction, login and logout.
  void installGroupCaches();
  void loginGroupCaches();
  void logoutGroupCaches();

  std::unique_ptr<KRWeakArray<KRMessageListener>> messageListeners_;
  std::shared_ptr<KRMsgDataBase> msgDataBase_;
  // Why login has no store, when it has none.
  std::optional<base::Error> storeOpenError_;
  // Store alerts shown since login.
  std::unordered_set<std::string> storeProblemsTold_;
  std::unordered_set<std::string> leftGroups_;
  std::unique_ptr<KRChatFiles> chatFiles_;
  // Own media the disk refused, by message id: (path, bytes), in the order
  // kept; the ids oldest first.
  std::map<uint64_t, std::vector<std::pair<std::string, base::Data>>> keptMedia_;
  std::vector<uint64_t> keptMediaOrder_;
  size_t keptMediaBytes_ = 0;
  void dropKeptMedia(uint64_t msgId);
  void forgetKeptMedia(uint64_t msgId, const std::string& path);
  // Received items the store refused since the last write that got through;
  // the SDK's questions waiting for the pool's save.
  bool receivedUnkept_ = false;
  std::vector<std::function<void(bool)>> keptQuestions_;
  // The questions of the newest batch whose save has not ended; saves of
  // received batches run in order on their own queue.
  std::shared_ptr<std::vector<std::function<void(bool)>>> savingQuestions_;
  std::shared_ptr<base::Queue> receiveSaveQueue_;
  std::shared_ptr<base::Timer> receivedRetryTimer_;
  double receivedRetryDelay_ = kReceivedRetryInterval;
  // A batch save ended (`stored`: it got through; `kept`: its received
  // messages are all stored): answers the questions taken with it, and
  // starts or stops the retry.
  void receivedSaveEnded(bool stored, bool kept, std::vector<std::function<void(bool)>> questions,
                         const base::Error& error);
  // Received messages the store refused: taken back, so the fetch again
  // takes them in as new.
  void takeBackUnstored(const std::vector<MsgItemPtr>& msgs);
  void fetchUnkeptAgain();
  void scheduleReceivedRetry();
  // Whether a received voice is still being put together after its final
  // piece, or waits for its final piece to come again after the store
  // refused it.
  bool voiceAwaitsCompletion() const;
  // The store took or refused a received voice handed on for storing: its
  // pieces are forgotten, or kept for its final piece to come again.
  void voiceStored(const MsgItemPtr& msg);
  void voiceNotStored(const MsgItemPtr& msg);
  std::vector<ConversationPtr> conversations_;
  // The rows login left unread: their part of the unread total, and the
  // peers removed meanwhile (their rows are being deleted, not merged).
  struct Remaining {
    bool pending = false;
    int32_t unread = 0;
    std::unordered_set<std::string> removed;
  };
  Remaining remaining_;
  bool isLogout_ = false;
  bool hasCleanChatRoom_ = false;

  std::mutex msgIdMutex_;
  uint64_t lastMsgId_ = 0;

  // Outgoing messages whose send result is pending; the resend queue.
  std::vector<MsgItemPtr> sendingMsgs_;
  std::vector<MsgItemPtr> reSendingMessageQueue_;
  std::vector<MsgItemPtr> receivedMsgsPool_;
  // Whether the store held each item of the reply under way, by
  // arrivalKey(); taken by the item.
  std::unordered_map<std::string, bool> arrivalAnswers_;
  static std::string arrivalKey(const std::string& peerId, const std::string& serverId, const std::string& ext);

  struct GroupCaches;
  // Shared with the queued writes and background stores.
  std::shared_ptr<GroupCaches> groupCaches_;

  uint64_t chatRoomObservation_ = 0;

  // Voice reassembly and history pages.
  struct VoiceSpan;
  struct VoiceState;
  VoiceState& voiceState();
  VoiceSpan* voiceSpan(const std::string& spanId);
  void dropVoiceSpan(const std::string& spanId);
  void restartVoiceIdleTimer(const std::string& spanId);
  void releaseIdleVoiceSpan(const std::string& spanId);
  void completeVoiceNow(const std::string& spanId);
  // Pending spans and written span ids; made on first use.
  std::shared_ptr<VoiceState> voiceState_;

  // Event and notice messages.
  bool isSignedInUser(const Text& uid) const;

  // Sending messages.
  // Takes a new message in through the receive pipeline (handleNewMsg).
  void takeInNewMsg(const MsgItemPtr& msg, const ConversationPtr& conversation);
  // Names a new one-to-one conversation from the user's record.
  void fetchPeerUserInfo(const ConversationPtr& conversation);
  // Asks the service for the group's record and keeps its name and kind:
  // a group whose chat was never opened here (a meal's room heard from
  // first through a member's joining) or that was renamed. At most one
  // request per group at a time; a temporary chat keeps its members' name.
  void fetchGroupRecord(const std::string& groupId);
  std::set<std::string> fetchingGroups_;
  // Reads a user's record again after the service told of a change to it:
  // the global member cache, a following's record, the one-to-one
  // conversation and, through its listeners, the open chat take the new name
  // and avatar. At most one request per user at a time.
  void refreshUserRecord(const std::string& uid);
  std::set<std::string> fetchingUsers_;
  // Asks once per key at a time (`inFlight` holds the keys asked for): `ask`
  // sends the request under the tag; `take` gets the reply's record, unless
  // the call failed. Failures leave things as they were; the next change asks again.
  void askForRecordOnce(std::set<std::string> KRMsgManager::*inFlight, const std::string& key,
                        const std::function<bool(KorvaleEngine&, int32_t, base::Error*)>& ask,
                        std::function<void(KRMsgManager&, const nlohmann::json&)> take);
  // Keyed by the message id in decimal.
  std::map<std::string, ReSendEntry> reSendMessageQueue_;
  // Receive pipeline.
  void replaceStoredNoticeByBsid(const MsgItemPtr& msg, const ConversationPtr& conversation);
  void refreshMemberCacheFrom(const MsgItemPtr& msg, const ConversationPtr& conversation);
  std::shared_ptr<base::Timer> receiveMsgTimer_;
  double lastMsgTick_ = 0;
  double lastNotifyTs_ = 0;
  void ringForPool(const std::vector<MsgItemPtr>& pool);
  // ==== files (private) ====
  std::unique_ptr<KRWeakArray<KRFileTransferDelegate>> fileDelegateSet_;
  void uploadOriginalImage(const MsgItemPtr& msg, const FileSendParams& params);
  void handleOriginalImageUploaded(int32_t tag, const std::optional<nlohmann::json>& reply,
                                   const std::optional<base::Error>& error);
  // Takes the message out of the file queue with its parameters.
  void dropQueuedFile(const MsgItemPtr& msg);
  std::vector<MsgItemPtr> sendFileMsgs_;
  // By message identity: the queue holds the message while its entry lives.
  std::map<const KRMsgItemInfo*, FileSendParams> sendFileParamsDic_;
  MsgItemPtr sendingFileItem_;
  // ==== end files (private) ====
  // ==== resend (private) ====
  // Republishes the sending list's ids for msgIsInReSendQueue; called after
  // every change of the list.
  void publishSendingIds();
  // Keeps the message pending with a kind-1 entry (a result lost with the channel).
  void keepForReSend(const MsgItemPtr& msg);
  // The listed texts' wait starts (monotonic seconds), by id; pruned with the list.
  std::map<uint64_t, double> waitingSince_;
  double sendWaitTimeout_ = kSendTimeout;
  // The wait of a text that has just started waiting for the channel (its
  // start kept when it already had one), checked when it runs out.
  void armSendWaitTimeout(const MsgItemPtr& msg);
  // Fails the listed text when it still only waits (kind-1 entry, no resend
  // under way) and its wait has run out; checks again later when it has not.
  void failIfStillWaiting(uint64_t msgId);
  // One walk's steps; `visited` holds the ids it took, so it takes each once.
  void walkAfter(const MsgItemPtr& previous, const std::shared_ptr<std::vector<uint64_t>>& visited);
  void walkFrom(int64_t start, const std::shared_ptr<std::vector<uint64_t>>& visited);
  void reSendStep(const MsgItemPtr& msg, const std::shared_ptr<std::vector<uint64_t>>& visited);
  void settleReconciled(const MsgItemPtr& local, const MsgItemPtr& item);
  mutable std::mutex sendingIdsMutex_;
  std::vector<uint64_t> sendingIds_;  // sorted
  // ==== end resend (private) ====
  // ==== voice sending and whispers (private) ====
  std::shared_ptr<KRAudioSendDelegate> audioObserverFor(uint64_t key) const;
  void forgetAudioSpan(const std::string& spanId);
  void failWhisper(const MsgItemPtr& msg);
  // A whisper whose media (`reason`: its write's refusal) or row the disk
  // refuses is failed and not uploaded: true then.
  bool storeWhisperFirst(const MsgItemPtr& msg, const ConversationPtr& conversation, std::optional<base::Error> reason);
  MsgItemPtr makeWhisperMsg(const std::string& body, const ConversationPtr& conversation, uint64_t messageId);
  void registerWhisperUpload(const MsgItemPtr& msg);
  std::map<std::string, MsgItemPtr> audioMsgDic_;
  std::map<std::string, std::vector<base::Data>> audioBufferDict_;
  // Every chunk of each recording under way, joined: the recording of a
  // voice that fails before its end.
  std::map<std::string, base::Data> audioRecordings_;
  // Recordings not sent, by span id, and why; recordings whose file was
  // refused before their first chunk, by message id.
  std::map<std::string, base::Error> unsentVoices_;
  std::map<uint64_t, base::Error> unwrittenRecordings_;
  // The last call of a voice that is not sent: it shows failed, its
  // recording kept for the resend.
  void failUnsentVoice(const MsgItemPtr& msg, const ConversationPtr& conversation, const std::string& spanId,
                       const std::shared_ptr<KRAudioSendDelegate>& observer, bool isResend);
  std::unique_ptr<KRWeakArray<KRAudioSendDelegate>> audioSendObs_;
  // Ids of the voice messages in audioMsgDic_, for the store's threads.
  struct AudioSendingIds;
  std::shared_ptr<AudioSendingIds> audioSendingIds_;
  void installAudioSendingCheck();
  std::map<std::string, double> whisperDic_;
  struct WhisperDownload {
    MsgItemPtr msg;
    int64_t lastDone = 0;
  };
  std::vector<WhisperDownload> downLoadImageArray_;
  // ==== end voice sending and whispers (private) ====
  // ==== subscriptions (private) ====
  // Collects and clears the new-messages marks of `folder`, stores them and tells the listeners.
  void clearFolderMarks(const std::vector<ConversationPtr>& folder);
  // ==== end subscriptions (private) ====
};

}  // namespace parlix
