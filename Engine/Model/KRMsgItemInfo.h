#pragma once
// One chat message as the application keeps it: plain fields (ids, times,
// status bits, peer and sender, type code) plus two JSON texts, the content
// and the extension, parsed on demand. Everything specific to a kind of
// message lives inside the content and is read by the accessor groups below
// (custom bodies, event bodies and gifts, display texts).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Data.h"

namespace parlix {

class KRFeedInfo;

// Type codes of `KRMsgItemInfo::msgType`.
namespace KRMsgType {
inline constexpr int32_t kText = 1;
inline constexpr int32_t kVoice = 2;
inline constexpr int32_t kPicture = 3;
inline constexpr int32_t kPersonCard = 10003;
inline constexpr int32_t kPlace = 10004;
inline constexpr int32_t kGroupCard = 10005;
inline constexpr int32_t kGroupFeed = 21005;
inline constexpr int32_t kFriendAdded = 30001;
inline constexpr int32_t kFriendAdded2 = 30002;
inline constexpr int32_t kGroupEvent = 31001;
inline constexpr int32_t kGroupJoinRequest = 31002;
inline constexpr int32_t kGroupInvitation = 31003;
inline constexpr int32_t kGroupPropertyChanged = 31004;
inline constexpr int32_t kGroupMemberLeft = 31005;
inline constexpr int32_t kGroupMemberRemoved = 31006;
inline constexpr int32_t kGroupOwnerChanged = 31007;
inline constexpr int32_t kGroupRoleChanged = 31008;
inline constexpr int32_t kGroupJoinApproved = 31009;
inline constexpr int32_t kGroupDissolved = 31010;
inline constexpr int32_t kGroupMemberJoined = 31011;
inline constexpr int32_t kNotice = 32001;
inline constexpr int32_t kSpecialNotice = 32006;
inline constexpr int32_t kEventBody = 50001;
inline constexpr int32_t kEventBodyPeer4 = 50002;
inline constexpr int32_t kCustomBody = 50003;
inline constexpr int32_t kEventBodyPeer6 = 50004;
inline constexpr int32_t kSystemLine = -99999;
}  // namespace KRMsgType

class KRMsgItemInfo {
 public:
  using Json = nlohmann::json;
  using Text = std::optional<std::string>;

  // Status bits of msgStatus this record knows.
  static constexpr int32_t kStatusRead = 1;
  static constexpr int32_t kStatusSent = 2;

  // Extension keys.
  static constexpr std::string_view kExtActivityId = "aid";
  static constexpr std::string_view kExtActivityName = "aname";
  static constexpr std::string_view kExtOriginalImageUrl = "originalImageUrl";
  static constexpr std::string_view kExtWhisperClicked = "whisperMsgIsClicked";
  static constexpr std::string_view kExtUserInfo = "uinfo";
  static constexpr std::string_view kExtMessageIden = "message_iden";

  // Kind names of custom bodies (type 50003).
  static constexpr std::string_view kKindWhisper = "whisper";
  static constexpr std::string_view kKindWhisperEmoji = "whisper_emoji";
  static constexpr std::string_view kKindWhisperVoice = "whisper_voice";
  static constexpr std::string_view kKindEmojiDaub2 = "emoji_duab2";
  static constexpr std::string_view kKindEmojiDaub = "emoji_duab";
  static constexpr std::string_view kKindEmojiDiy = "emoji_diy";
  static constexpr std::string_view kKindShareFeed = "share_feed";
  static constexpr std::string_view kKindShare = "share";
  static constexpr std::string_view kKindShareLink = "share_link";
  static constexpr std::string_view kKindRichContent = "rich_content";
  static constexpr std::string_view kKindVoiceChat = "voice_chat";
  static constexpr std::string_view kKindActivity = "activity";
  static constexpr std::string_view kKindComment = "comment";
  static constexpr std::string_view kKindStatus = "status";
  static constexpr std::string_view kKindGiftGroup = "gift_send_group";
  static constexpr std::string_view kKindGiftSingle = "gift_send_single";

  // --- Plain fields (declaration order of the stored record) -------------
  int32_t recvAudioTimeOut = 0;
  uint64_t msgId = 0;
  uint64_t createTime = 0;  // seconds since 1970
  uint64_t readTime = 0;
  int32_t msgStatus = 0;
  bool isSender = false;
  Text peerUserId;  // uid, "G" + group id, or a system peer id
  Text peerName;
  Text peerAvatar;
  int32_t msgType = 0;
  bool isGroupMsg = false;
  Text senderUserId;
  bool showTime = false;
  float sentPercent = 0;
  std::shared_ptr<KRFeedInfo> feedInfo;  // filled once by parseFeedMsg()
  Text sysNotify;                        // cache of a composed notice text
  int32_t seqCount = 0;
  int32_t lastSeqCount = 0;
  uint64_t svrMsgIDNum = 0;
  Text bsid;
  Text ext1;
  int64_t recvsize = 0;
  int32_t position = 0;
  bool animate = false;
  bool operating = false;
  int32_t action_status = 0;

  // --- Content and extension --------------------------------------------
  const Text& msgBody() const { return msgBody_; }
  // Stores the text; re-parses msgDic except on the first call when a
  // dictionary was already given with setMsgDic().
  void setMsgBody(Text text);
  // The parsed content; null when there is none or the text is not JSON.
  // Parsed on first read: lists of records read only a few of them.
  const Json& msgDic() const { return msgDic_.get(msgBody_); }
  void setMsgDic(Json dic) { msgDic_.set(std::move(dic)); }
  // The content's "body": parsed afresh when it is JSON text, else as stored
  // (which may be a non-dictionary value); null when absent.
  Json msgBodyDic() const;

  const Text& extContent() const { return extContent_; }
  // A null text clears extContent and keeps the parsed dictionary.
  void setExtContent(Text text);
  const Json& extContentDic() const { return extContentDic_.get(extContent_); }

  Text activtyId() const;
  Text activtyName() const;
  Text originalImageUrl() const;
  void setOrignalImageUrl(Text url);

  // --- Ids, status, sequence ---------------------------------------------
  const Text& serMsgId() const { return serMsgId_; }
  // Also derives svrMsgIDNum from the number after the last "-".
  void setSerMsgId(Text serverId);

  const Text& ext2() const { return ext2_; }
  void setMsgSequece(int32_t sequence);
  int32_t msgSequece() const;

  bool readed() const { return (msgStatus & kStatusRead) != 0; }
  void setReaded(bool on);
  bool sent() const { return (msgStatus & kStatusSent) != 0; }
  void setSent(bool on);

  // --- Type and peer tests --------------------------------------------------
  static bool isKnownMsgType(int32_t type);
  // The group event codes (members joining and leaving, properties, roles,
  // dissolution) that are drawn as system lines.
  static bool isGroupEventType(int32_t type);
  static bool isFromSystem(std::string_view peerId);
  static bool isFromNewSysPeer(std::string_view peerId);
  bool isSystemMsgType() const;

  // --- Custom bodies (type 50003) -------------------------------------------
  // Whether a received content dictionary can be shown; null is known.
  static bool isKnownMsgWhisperType(const Json& content);
  bool isWhisperMsgOverdue() const;
  bool isShieldBySender() const;
  bool isWhisperMessageClicked() const;

  Json whisperMsgBody() const;
  Json whisperMsgData() const;
  Text typeOfWhisperMsg() const;  // lower-cased
  Json whisperMsgContent(std::string_view key) const;
  Json whisperMsgContent() const;

  Text descOfWhisperMsg() const;
  Text conversationIDOfWhisperMsg() const;
  Text urlOfWhisperMsg() const;
  int32_t timeleftOfWhisperMsg() const;
  std::optional<std::vector<std::string>> shieldMembersOfWhispterMsg() const;
  uint32_t imageSizeOfWhispterMsg() const;
  Text urlOfAudioWhisperMsg() const;
  int32_t timeWithAudioWhisper() const;
  Text typeOfAudioWhisper() const;
  // The bytes of the downloaded whisper picture and whether they are a GIF;
  // decoding them into a picture is the screen's business. No file: nothing,
  // and *isGif false.
  std::optional<base::Data> getWhisperMsgImage(bool* isGif) const;
  // Display times from the global configuration, as stored there.
  static Json timeLenghtOfWhisperMsg();
  static Json timeLenghtOfGifWhisperMsg();
  static std::string composeWhisperMsgImageUrl(std::string_view pictureId);

  Json emojiDaubMsgContent() const;
  Text emojiNameOfEmojiDaubMsg() const;
  static std::string composeEmojiDaubMsgUrl(std::string_view nameOrPath);
  Text diyEmojiUrl() const;

  Json shareFeedMsgContent() const;
  Text getInfoFromShareFeedDic(std::string_view key) const;
  Text feedIDOfShareFeedMsg() const;
  Text feedNameOfShareFeedMsg() const;
  Text feedPicUrlOfShareFeedMsg() const;
  Text feedDescOFShareFeedMsg() const;
  Text feedGroupNameOfShareFeedMsg() const;
  Text feedTypeNameOfShareFeedMsg() const;

  Json richContentMsgContent() const;
  int32_t countOfRichMsg() const;
  Text composeRichMsgTitleAtIndex(int32_t index) const;
  Text imageUrlWithRichMsgAtIndex(int32_t index) const;
  Text msgHrefWithRichMsgAtIndex(int32_t index) const;
  Text composeRichMsgDescriptAtIndex(int32_t index) const;
  Text timeWithRichMsg() const;

  Text voiceChatStatues(bool outgoing) const;
  static std::string timeTostring(int32_t seconds);

  // --- Event bodies and gifts -----------------------------------------------
  // The entry under `key` in the body's "data" (object or JSON text) when it
  // holds one, else the body's own entry; null when neither.
  Json getBodyValueForKey(std::string_view key) const;
  Text bodyType() const;  // lower-cased
  Text bodyDesc() const;
  Text bodyHref() const;
  Text business_id() const;  // lower-cased
  Json srcDic() const;
  Json objectDic() const;
  Json targetDic() const;
  Json actionDic() const;
  Json bodyExtDic() const;
  Json extActions() const;
  Text srcDes() const;
  Text objectDes() const;
  Text targetDes() const;
  Text srcHref() const;
  Text objectHref() const;
  Text targetHref() const;
  Text actionHref() const;
  Text objectType() const;
  Text actionID() const;
  Json actionParams() const;
  Text srcAvatar() const;
  Text objectAvatar() const;
  Text targetAvatar() const;
  Text objectFeedUrl() const;
  std::string combinedDes() const;

  static Text avatarImgUrlWith(const Text& address, int32_t size);
  static Text avatarIDFrom(std::string_view address);
  static Text extActionHref(const Json& action);
  static Json actionParamsFor(const Json& action);
  static std::string defaultAvatar(const Json& party);
  static Text roleTypeOf(const Json& party);

  bool isSysEventType() const;
  bool isFeedCommentType() const;
  std::string feedCommonIcon() const;

  bool isGiftMsg() const;
  Text composeGiftMsgReceiverID() const;
  Text composeGiftMsgReceiverName() const;
  int32_t composeGiftMsgCount() const;
  Text composeGiftImageUrl() const;

  // --- Display texts ---------------------------------------------------------
  Text composeSystemMsgBody() const;
  Text composeSpecialMsg();
  Text composeSystemNotify();
  Text composeGiftMsgDesc() const;
  bool isFeedChatType() const;
  void parseFeedMsg();
  std::string composeFeedMsgBody();

 private:
  // A JSON value parsed from its text on first read. Several threads may
  // read a record at once (a conversation's latest message); the first read
  // publishes the parsed value. Setting stays with the record's owner, like
  // every other field.
  class LazyJson {
   public:
    LazyJson() = default;
    LazyJson(const LazyJson& other);
    LazyJson& operator=(const LazyJson& other);

    // The value, parsed from `source` when it is still to be parsed.
    const Json& get(const Text& source) const;
    // The value without parsing: null while it is still to be parsed.
    const Json& peek() const { return value_; }
    void set(Json value);
    // Drops the value; the next read parses the text it is given.
    void parseLater();

   private:
    mutable Json value_;
    mutable std::atomic<bool> pending_{false};
  };

  Text msgBody_;
  LazyJson msgDic_;
  Text extContent_;
  LazyJson extContentDic_;
  Text serMsgId_;
  Text ext2_;

  Text giftKind() const;
  Text partyText(const Json& party, std::string_view key) const;
};

}  // namespace parlix
