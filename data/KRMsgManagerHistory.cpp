// Pages of a conversation's history from the service: each item parsed into a
// message, what may not be shown dropped, the page compared with what the
// chat screen already shows so that only new messages are stored.

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/KRSignedInUid.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"

namespace parlix {

namespace kr_msg_manager_history {

using Json = nlohmann::json;
using Text = std::optional<std::string>;

// Item types of history items (the first byte of "fileType").
constexpr int kItemText = 1;
constexpr int kItemVoice = 2;
constexpr int kItemFile = 4;
constexpr int kItemTyped = 17;

// Bytes of an item field: binary as it is, text as its UTF-8.
std::optional<base::Data> bytesOf(const Json& item, std::string_view key) {
  // A number, boolean, array or null in the field gives nothing, the same as a missing field, so
  // callers have one failure case to handle.
  const Json* value = base::json::find(item, key);
  if (!value) return std::nullopt;
  if (value->is_binary()) return base::Data(value->get_binary().begin(), value->get_binary().end());
  if (value->is_string()) {
    const auto& s = value->get_ref<const std::string&>();
    return base::Data(s.begin(), s.end());
  }
  return std::nullopt;
}

// Bytes that are not valid UTF-8 give nothing instead of a damaged string. Voice content passes
// through here too: recorded audio is usually no valid UTF-8, so it ends up without a text and
// without a parsed body.
Text utf8Text(const std::optional<base::Data>& bytes) {
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  if (!base::text::isValidUtf8(text)) return std::nullopt;
  return text;
}

// A field's description as text; nothing when absent or null.
Text descriptionOf(const Json& item, std::string_view key) {
  const Json* value = base::json::find(item, key);
  // Binary values are refused as well, since their description would not be the text they carry.
  if (!value || value->is_null() || value->is_binary()) return std::nullopt;
  return base::json::description(*value);
}

// The callers check that the body is an object before they ask for its id.
int32_t bodyId(const Json& body) { return base::json::intForKey(body, "id"); }

// Whether a parsed body is of a type the application shows; no body is.
bool isKnowMsgType(const Json& body) { return !body.is_object() || KRMsgItemInfo::isKnownMsgType(bodyId(body)); }

// An absent kind is no whisper, so a message without one stays visible.
bool isWhisperKind(const Text& kind) {
  return kind && (*kind == KRMsgItemInfo::kKindWhisper || *kind == KRMsgItemInfo::kKindWhisperEmoji ||
                  *kind == KRMsgItemInfo::kKindWhisperVoice);
}

// Sets the server id and its serial with all 64 bits (the record's own
// derivation stops at the signed range).
void setServerId(KRMsgItemInfo& msg, const Text& serverId) {
  // The order matters: setSerMsgId derives a number of its own, which the next line then replaces
  // with the full unsigned one. Without an id the number is left as setSerMsgId leaves it.
  msg.setSerMsgId(serverId);
  if (serverId) msg.svrMsgIDNum = KRMsgManager::serialOfServerId(*serverId);
}

}  // namespace kr_msg_manager_history

// The serial is the run of digits after the last dash, or at the start of the whole id when it has
// no dash: "12-34-56" gives 56 and "789" gives 789. Reading stops at the first other character, so
// "1-2-12abc" gives 12, and an id without digits there gives 0, which the rest of the code takes
// as "no serial".
uint64_t KRMsgManager::serialOfServerId(std::string_view serverId) {
  size_t dash = serverId.rfind('-');
  std::string_view part = dash == std::string_view::npos ? serverId : serverId.substr(dash + 1);
  size_t i = 0;
  while (i < part.size() && (part[i] == ' ' || part[i] == '\t' || part[i] == '\n')) ++i;
  if (i < part.size() && part[i] == '+') ++i;
  uint64_t value = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
    uint64_t digit = static_cast<uint64_t>(part[i] - '0');
    // The test runs before the multiplication, because unsigned overflow would wrap silently to a
    // small serial. With value 1844674407370955161, a digit 5 still fits and gives exactly the
    // maximum, while a digit 6 makes the limit 1844674407370955160 and returns the maximum.
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

// A number already on the message wins over its id text; the text is parsed just when the number
// is 0. A null message or an empty id gives 0.
uint64_t KRMsgManager::getMsgServerIdSerial(const MsgItemPtr& msg) {
  if (!msg) return 0;
  if (msg->svrMsgIDNum != 0) return msg->svrMsgIDNum;
  if (!msg->serMsgId() || msg->serMsgId()->empty()) return 0;
  return serialOfServerId(*msg->serMsgId());
}

// Compares the stored numbers directly, without falling back to the id text. Messages parsed from
// history have theirs set by setServerId. Null entries in the list are passed over.
bool KRMsgManager::isContainsMessage(const std::vector<MsgItemPtr>& msgs, const MsgItemPtr& msg) {
  if (!msg) return false;
  return std::any_of(msgs.begin(), msgs.end(), [&](const MsgItemPtr& m) { return m && m->svrMsgIDNum == msg->svrMsgIDNum; });
}

// Stores the voice bytes under the message's own id and writes a body whose spanID is that same
// id, so the body leads back to the file. The message must therefore have its msgId already. A
// failed write is logged and the body is set all the same, so the message still appears in the
// history.
void KRMsgManager::saveHistoryAudioMsg(const base::Data& content, const MsgItemPtr& msg, const nlohmann::json& extDic) {
  if (!msg) return;
  std::string localId = std::to_string(msg->msgId);
  std::string path = KRChatFiles::getPeerRecordAudioPathBySpanId(localId);
  if (!path.empty() && !base::file::writeAtomically(path, content))
    PLX_LOG_WARN("history voice {}: audio file not written", localId);
  int lastSeq = base::json::intForKey(base::json::dictForKey(extDic, "audio"), "lastSeq");
  msg->setMsgBody(base::json::write(kr_msg_manager_history::Json{{"read", true}, {"seqcount", lastSeq}, {"spanID", localId}}));
}

// Turns one raw item into a message, or returns null when the item is to be dropped. The content
// is decoded once at the top, and the switch then applies the rules of each item type. The
// conversation may be null; the peer fields then stay unset.
KRMsgManager::MsgItemPtr KRMsgManager::getMsgItemFromDictionary(const nlohmann::json& item,
                                                                const ConversationPtr& conversation) {
  if (!item.is_object()) return nullptr;
  auto typeBytes = kr_msg_manager_history::bytesOf(item, "fileType");
  if (!typeBytes || typeBytes->empty()) return nullptr;
  // Just the first byte decides the type; the check above makes sure there is one.
  int itemType = (*typeBytes)[0];
  base::Data content = kr_msg_manager_history::bytesOf(item, "content").value_or(base::Data{});
  kr_msg_manager_history::Text contentText = kr_msg_manager_history::utf8Text(content);
  // This must come before the parse below: the replacement text becomes both the stored body and
  // the source of the type id, so the two agree.
  if (auto stand = contentText ? bodyInPlaceOfUnreadable(*contentText) : std::nullopt) {
    PLX_LOG_WARN("history item from {}: a body of {} bytes nested too deeply to read, kept as an unknown message",
                 base::json::stringForKey(item, "fromUid"), contentText->size());
    contentText = std::move(stand);
  }
  kr_msg_manager_history::Json body;
  if (contentText) {
    auto parsed = base::json::parse(*contentText);
    // Content that parses to something other than an object, such as a bare number, leaves the
    // body null, and a null body is handled as plain text further down.
    if (parsed && parsed->is_object()) body = std::move(*parsed);
  }
  kr_msg_manager_history::Text extText = kr_msg_manager_history::utf8Text(kr_msg_manager_history::bytesOf(item, "extBody"));
  kr_msg_manager_history::Text messageId = kr_msg_manager_history::descriptionOf(item, "messageId");
  std::string fromUid = kr_msg_manager_history::descriptionOf(item, "fromUid").value_or("");

  // Event notices are dropped whatever their item type, before a message is made, so they use up
  // no message id.
  if (body.is_object()) {
    int32_t id = kr_msg_manager_history::bodyId(body);
    if (id == KRMsgType::kEventBody || id == KRMsgType::kEventBodyPeer4) return nullptr;
  }

  std::string me = signedInUid();
  // The check for an empty uid keeps an item without a sender from counting as the user's own when
  // nobody is signed in, since both sides would be "".
  bool own = !me.empty() && fromUid == me;
  // Fills what the item types have in common. Each case calls it after its own rejections, because
  // every call draws a new message id.
  auto make = [&] {
    auto msg = std::make_shared<KRMsgItemInfo>();
    msg->msgId = getMsgId();
    if (conversation) {
      msg->peerUserId = conversation->peerId;
      msg->peerName = conversation->peerName();
      msg->peerAvatar = conversation->peerAvatar();
    }
    msg->createTime = static_cast<uint64_t>(base::json::int64ForKey(item, "time"));
    msg->isSender = own;
    msg->setReaded(true);
    if (conversation && conversation->groupChat()) {
      msg->isGroupMsg = true;
      msg->senderUserId = fromUid;
    }
    return msg;
  };

  switch (itemType) {
    case kItemText: {
      // A typed body with an unknown id drops the item, while content that is no object passes and
      // becomes kText.
      if (body.is_object() && !KRMsgItemInfo::isKnownMsgType(kr_msg_manager_history::bodyId(body))) return nullptr;
      auto msg = make();
      msg->msgType = body.is_object() ? kr_msg_manager_history::bodyId(body) : KRMsgType::kText;
      msg->setMsgBody(contentText);
      msg->setExtContent(extText);
      kr_msg_manager_history::setServerId(*msg, messageId);
      if (own) msg->setSent(true);
      return msg;
    }
    case kItemVoice: {
      // The extension is required here because lastSeq, the sequence count of the recording, is
      // read from it.
      if (!extText || extText->empty()) return nullptr;
      auto extDic = base::json::parse(*extText);
      if (!extDic || !extDic->is_object()) return nullptr;
      if (body.is_object() && !KRMsgItemInfo::isKnownMsgType(kr_msg_manager_history::bodyId(body))) return nullptr;
      auto msg = make();
      msg->msgType = body.is_object() ? kr_msg_manager_history::bodyId(body) : KRMsgType::kVoice;
      kr_msg_manager_history::setServerId(*msg, messageId);
      if (own) msg->setSent(true);
      msg->setExtContent(extText);
      // This comes after make(), whose msgId names the audio file, and it sets the message body,
      // since the content itself is sound and not text.
      saveHistoryAudioMsg(content, msg, *extDic);
      return msg;
    }
    // A file item is shown as a picture. Its body is built from the item's own fields instead of
    // its content, with both sizes written as decimal strings: a filelength of 5000000000 becomes
    // "5000000000", read with 64 bits because it exceeds the 32-bit range.
    case kr_msg_manager_history::kItemFile: {
      auto msg = make();
      msg->msgType = KRMsgType::kPicture;
      if (own) msg->setSent(true);
      kr_msg_manager_history::Json fileBody = kr_msg_manager_history::Json::object();
      if (const kr_msg_manager_history::Json* fileId = base::json::find(item, "fileId"); fileId && !fileId->is_null() && !fileId->is_binary())
        fileBody["fileid"] = base::json::description(*fileId);
      fileBody["length"] = std::to_string(base::json::int64ForKey(item, "filelength"));
      fileBody["pieceSize"] = std::to_string(base::json::intForKey(item, "pieceSize"));
      msg->setMsgBody(base::json::write(fileBody));
      kr_msg_manager_history::setServerId(*msg, messageId);
      msg->setExtContent(extText);
      // The thumbnail goes to a path made from the message id, so it can be found again from the
      // message alone. A failed write costs the thumbnail, not the message.
      if (auto thumbnail = kr_msg_manager_history::bytesOf(item, "thumbnail")) {
        std::string path = KRChatFiles::getThumbImageStorePathWithMsgId(msg->msgId);
        if (!path.empty() && !base::file::writeAtomically(path, *thumbnail))
          PLX_LOG_WARN("history picture {}: thumbnail not written", msg->msgId);
      }
      return msg;
    }
    case kItemTyped: {
      // Stricter than the text case: the body must also pass the whisper type check, and items
      // from system senders are dropped.
      if (!isKnowMsgType(body) || !KRMsgItemInfo::isKnownMsgWhisperType(body) || KRMsgItemInfo::isFromSystem(fromUid))
        return nullptr;
      auto msg = make();
      if (own) msg->setSent(true);
      msg->setMsgBody(contentText);
      msg->setExtContent(extText);
      kr_msg_manager_history::setServerId(*msg, messageId);
      msg->msgType = body.is_object() ? kr_msg_manager_history::bodyId(body) : KRMsgType::kText;
      // Set in one-to-one conversations too, where make() leaves the sender empty.
      msg->senderUserId = fromUid;
      // Asked for after the body has been set on the message.
      msg->bsid = msg->business_id();
      return msg;
    }
    default:
      return nullptr;
  }
}

// Picks the messages of a page, newest first, that the shown list does not have yet. isNeedGive is
// set to true when the caller should hand back the shown list instead, and is otherwise left
// untouched, so the caller must start it at false.
std::vector<KRMsgManager::MsgItemPtr> KRMsgManager::checkSvrMsgIdNumber(const std::vector<MsgItemPtr>& localMsgs,
                                                                        const std::vector<MsgItemPtr>& serverMsgs,
                                                                        bool* isNeedGive) {
  // The flag stays unset here: a page with nothing left to show is not the same as a page already
  // shown.
  if (serverMsgs.empty()) return {};
  if (localMsgs.empty()) return serverMsgs;
  // The page runs newest first, so its last entry is the oldest one.
  const MsgItemPtr& pageLast = serverMsgs.back();

  // Messages the screen shows before any server id came (just sent ones, say).
  size_t firstNumbered = 0;
  while (firstNumbered < localMsgs.size() && (!localMsgs[firstNumbered] || localMsgs[firstNumbered]->svrMsgIDNum == 0))
    ++firstNumbered;
  MsgItemPtr lastUnnumbered = firstNumbered == 0 ? nullptr : localMsgs[firstNumbered - 1];
  // Even the oldest message of the page is compared by time here, as the unnumbered one has no
  // serial. With an unnumbered message from time 95 and a page whose oldest is from 90, the shown
  // list is given back.
  if (lastUnnumbered && pageLast && lastUnnumbered->createTime > pageLast->createTime) {
    if (isNeedGive) *isNeedGive = true;
    return {};
  }

  // Every numbered message counts, the last one shown included: leaving it
  // out stored it a second time when the page brought it again.
  std::vector<MsgItemPtr> compared(localMsgs.begin() + static_cast<std::ptrdiff_t>(lastUnnumbered ? firstNumbered : 0),
                                   localMsgs.end());
  uint64_t comparedLast = compared.empty() ? 0 : getMsgServerIdSerial(compared.back());

  std::vector<MsgItemPtr> fresh;
  // When the oldest of the page is above the last serial shown, the whole page is new and needs no
  // search: 14 and 13 against 10, 11, 12. Otherwise each message is looked up: from 11, 9, 8
  // against the same list, 9 and 8 remain.
  if (getMsgServerIdSerial(pageLast) > comparedLast) {
    fresh = serverMsgs;
  } else {
    for (const auto& msg : serverMsgs)
      if (!isContainsMessage(compared, msg)) fresh.push_back(msg);
  }
  if (fresh.empty() && isNeedGive) *isNeedGive = true;
  return fresh;
}

// Returns nothing for an unusable page or a missing conversation, the shown list itself when the
// page brings nothing new, and otherwise the whole kept page, oldest first, including messages
// that were already known.
std::optional<std::vector<KRMsgManager::MsgItemPtr>> KRMsgManager::checkValidMessage(
    const nlohmann::json& page, const std::vector<MsgItemPtr>& localPreMessages, const ConversationPtr& conversation,
    bool isNeedSave, int32_t lastMsgSeqNumber) {
  if (!page.is_array() || page.empty()) return std::nullopt;
  if (!conversation) {
    PLX_LOG_WARN("history page without a conversation, ignored");
    return std::nullopt;
  }

  std::vector<MsgItemPtr> kept;  // newest first, as the page comes
  for (const auto& element : page) {
    if (!element.is_object()) continue;
    auto msg = getMsgItemFromDictionary(element, conversation);
    if (!msg) continue;
    // The user's own whispers are left out of the page, while received ones stay.
    if (msg->isSender && msg->msgType == KRMsgType::kCustomBody && kr_msg_manager_history::isWhisperKind(msg->typeOfWhisperMsg())) continue;
    msg->setMsgSequece(lastMsgSeqNumber);
    kept.push_back(std::move(msg));
  }

  bool nothingNew = false;
  std::vector<MsgItemPtr> fresh = checkSvrMsgIdNumber(localPreMessages, kept, &nothingNew);
  if (nothingNew) return localPreMessages;

  if (isNeedSave) {
    // Just the new messages are stored, though the whole page is returned. A failed save is logged
    // and does not hold back the page.
    if (!fresh.empty() && msgDataBase_ && !msgDataBase_->saveMessages(fresh))
      PLX_LOG_WARN("history page of {}: some messages not stored", conversation->peerId);
    if (!kept.empty()) {
      const MsgItemPtr& newest = kept.front();
      MsgItemPtr latest = conversation->latestMsg();
      // Strictly greater, so loading older history or the same page again neither moves the latest
      // message back nor stores the conversation once more.
      bool changed = !latest || newest->svrMsgIDNum > latest->svrMsgIDNum;
      if (changed) conversation->setLatestMsg(newest);
      ConversationPtr listed = addExistConversation(conversation, changed);
      if (changed && listed) {
        // The list may hold another object for the same conversation than the one passed in; both
        // must then show the new latest message.
        if (listed != conversation) listed->setLatestMsg(newest);
        // The job holds shared pointers of its own, so store and conversation outlive this call
        // until the row is written.
        if (auto store = msgDataBase_)
          base::globalQueue().async([store, listed] { (void)store->insertOrUpdateMsgSeqCon(*listed); });  // logged
      }
    }
  }

  // This has to come last: the comparison and the choice of the newest message above both rely on
  // the page being newest first.
  std::reverse(kept.begin(), kept.end());
  return kept;
}

}  // namespace parlix
