#pragma once
// One entry of the conversation list: a one-to-one chat (peer id = the peer's
// uid), a group chat ("G" + group id), a system conversation ("1" to "7") or
// the folded entry of the shielded groups ("shieldGroup").
//
// The message manager owns the records and writes their rows; a record asks
// the manager (through EngineServices) for stored messages and reports reads
// and deletions to it. Records are used on the main thread; only `latestMsg`
// may be read from other threads.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlix {

class KRMsgItemInfo;
class KRUserInfo;
class KRGroupInfo;

class KRConversationInfo : public std::enable_shared_from_this<KRConversationInfo> {
 public:
  // Posted when the notify mode of a conversation without unread items changes;
  // the object is the conversation (std::shared_ptr<KRConversationInfo>).
  static constexpr std::string_view kGroupNoticeTypeChangedNotification =
      "KR_GROUP_NOTICE_TYPE_CHANGED_NOTIFICATION";
  static constexpr std::string_view kShieldGroupPeerId = "shieldGroup";

  // Notify modes (the positions in the group remind-type list).
  static constexpr int32_t kNotifyNotSet = -1;
  static constexpr int32_t kNotifyRemind = 0;
  static constexpr int32_t kNotifyUndisturb = 1;
  static constexpr int32_t kNotifyShielded = 2;

  // Conversation types.
  static constexpr int32_t kTypeOrdinary = 0;
  static constexpr int32_t kTypeTempGroup = 1;
  static constexpr int32_t kTypeChatRoom = 2;
  static constexpr int32_t kTypeSubscription = 3;

  using Text = std::optional<std::string>;
  using Ptr = std::shared_ptr<KRConversationInfo>;
  using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

  // Sets the peer id, then the name (with its pinyin); the notify mode starts unset.
  KRConversationInfo(std::string peerId, Text userName);
  static Ptr initWithUser(std::string peerId, Text userName);

  // --- fields -------------------------------------------------------------
  std::string peerId;
  Text draft;
  int32_t unreadedNum = 0;
  bool bSetTop = false;
  bool shieldhasNewMsgs = false;
  Ptr latestShiledCon;
  std::shared_ptr<KRUserInfo> peerUserInfo;
  std::shared_ptr<KRGroupInfo> groupInfo;
  uint32_t membersNum = 0;

  // The peer id without a leading "G" (the id itself when there is none).
  std::string groupId() const;

  const Text& peerName() const { return peerName_; }
  // Recomputes the pinyin when the name changes; a null name clears the name
  // and leaves the pinyin as it was.
  void setPeerName(const Text& name);
  // Made on first use: only the search reads it.
  const std::string& pinyinPeerName() const;

  // The stored avatar, else the latest item's.
  Text peerAvatar() const;
  void setPeerAvatar(Text avatar) { peerAvatar_ = std::move(avatar); }

  // The stored flag, else derived from the latest item or the "G" prefix.
  bool groupChat();
  void setGroupChat(bool groupChat) { groupChat_ = groupChat; }

  // 2 for a group conversation whose group is shielded, else 0.
  int32_t sortType();

  // -1 for no name, else the position of the lower-cased name in the group
  // remind-type list ("remind", "undisturb", "shielded"); 0 for other names.
  static int32_t remindIndexWith(const Text& remindName);

  // Derived from the joined group's remind mode while unset for a group.
  int32_t msgNotifyType();
  void setMsgNotifyType(int32_t type) { msgNotifyType_ = type; }
  // The stored value, without derivation.
  int32_t storedMsgNotifyType() const { return msgNotifyType_; }

  MsgPtr latestMsg() const;
  void setLatestMsg(MsgPtr msg);

  // The number stamped on items that arrive next.
  int32_t msgSequece() const;
  void setMsgSequece(int32_t sequence) { msgSequece_ = sequence; }

  int32_t conversationType() const { return conversationType_; }
  // With needSave the type is also written to the conversation's row.
  void setConversationType(int32_t type, bool needSave);

  // Seconds since 1970 by which the list shows and sorts the conversation.
  uint64_t latestMsgTime() const;
  void setLatestMsgRecvTime(uint64_t seconds) { latestMsgRecvTime_ = seconds; }
  uint64_t latestMsgRecvTime() const { return latestMsgRecvTime_; }

  // --- message handlers ---------------------------------------------------
  void handleNewMsg(const MsgPtr& msg);
  void handleNewMsgs(const std::vector<MsgPtr>& msgs);
  void addMsg(const MsgPtr& msg);
  void handleUpdateLatestMsg(const MsgPtr& msg);
  void handleUpdateMsg(const MsgPtr& msg);
  void handleMsgSent(const MsgPtr&) {}
  void deleteMsgItem(const MsgPtr& msg);
  void removeMsgItem(uint64_t msgId);
  void markAllMessageReaded();
  void clearAllMsg();
  static void setAllMsgsReaded(const std::vector<MsgPtr>& msgs);
  // The latest n stored items, oldest first.
  std::vector<MsgPtr> getLocalLatestMessagesCount(int count);
  void changeMsgNotifyStyle(int32_t mode);

  // Orderings: -1, 0 or 1. compareByTime puts the newest first when sorting
  // ascending; compareByPeedId compares peer ids as plain text.
  int compareByTime(const KRConversationInfo& other) const;
  int compareByPeedId(const KRConversationInfo& other) const;

 private:
  Text peerName_;
  mutable std::string pinyinPeerName_;
  // The name whose pinyin is still to be made.
  mutable Text pinyinDueFor_;
  Text peerAvatar_;
  bool groupChat_ = false;
  int32_t msgNotifyType_ = kNotifyNotSet;
  int32_t msgSequece_ = 0;
  int32_t conversationType_ = kTypeOrdinary;
  uint64_t latestMsgRecvTime_ = 0;
  mutable std::mutex latestMsgMutex_;
  MsgPtr latestMsg_;
};

}  // namespace parlix
