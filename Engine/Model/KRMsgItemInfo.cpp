/*
 * Keeps a message's content and extension as text beside a JSON value parsed from it on first
 * read, and derives ids, status bits and type tests from the plain fields. Storing a text marks
 * its value as pending; a getter later passes the current text to the parser. Several threads may
 * read at once, but the setters take no lock and need the record to themselves.
 */
#include "Engine/Model/KRMsgItemInfo.h"

#include <array>
#include <mutex>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRRecordValues.h"
#include "platform/base/Json.h"

namespace parlix {

using record::Json;

namespace kr_msg_item_info {

// Guards the hand-over of a parsed value; parsing itself runs outside it.
std::mutex& lazyJsonMutex() {
  // One mutex serves all records, so a copy needs a single lock for both sides and has no lock
  // order to keep.
  static std::mutex mutex;
  return mutex;
}

}  // namespace kr_msg_item_info

KRMsgItemInfo::LazyJson::LazyJson(const LazyJson& other) { *this = other; }

KRMsgItemInfo::LazyJson& KRMsgItemInfo::LazyJson::operator=(const LazyJson& other) {
  if (this == &other) return *this;
  // Value and flag must be copied as a pair, even while a reader is publishing the other side's
  // parse; the lock also orders the relaxed flag accesses.
  std::lock_guard lock(kr_msg_item_info::lazyJsonMutex());
  value_ = other.value_;
  pending_.store(other.pending_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  return *this;
}

const Json& KRMsgItemInfo::LazyJson::get(const Text& source) const {
  // The acquire pairs with the release store below: a reader that sees false also sees the
  // finished value and needs no lock.
  if (!pending_.load(std::memory_order_acquire)) return value_;
  Json parsed;
  // Missing or unreadable text leaves null, which is published too, so a bad text is not parsed
  // again on every read.
  if (source) {
    if (auto value = base::json::parse(*source)) parsed = std::move(*value);
  }
  std::lock_guard lock(kr_msg_item_info::lazyJsonMutex());
  // Another reader may have published first; its value is the same.
  if (pending_.load(std::memory_order_relaxed)) {
    // The value goes in before the flag is cleared, because readers that see false read it without
    // the lock.
    value_ = std::move(parsed);
    pending_.store(false, std::memory_order_release);
  }
  return value_;
}

void KRMsgItemInfo::LazyJson::set(Json value) {
  value_ = std::move(value);
  pending_.store(false, std::memory_order_release);
}

void KRMsgItemInfo::LazyJson::parseLater() {
  value_ = nullptr;
  pending_.store(true, std::memory_order_release);
}

void KRMsgItemInfo::setMsgBody(Text text) {
  // A dictionary handed over before the first body text is kept: group
  // messages arrive with their content already parsed. (With no text yet,
  // nothing is waiting to be parsed, so peek() is the value itself.)
  if (msgBody_ || msgDic_.peek().is_null()) {
    if (text) {
      msgDic_.parseLater();
    } else {
      msgDic_.set(nullptr);
    }
  }
  msgBody_ = std::move(text);
}

Json KRMsgItemInfo::msgBodyDic() const {
  return record::parsedIfText(record::entry(msgDic(), "body"));
}

void KRMsgItemInfo::setExtContent(Text text) {
  if (text) {
    extContentDic_.parseLater();
  } else {
    // The dictionary outlives its text: parse what is there before it goes.
    extContentDic_.get(extContent_);
  }
  extContent_ = std::move(text);
}

KRMsgItemInfo::Text KRMsgItemInfo::activtyId() const {
  // The dictionary can outlive its text, so the text is tested first: once it is cleared there is
  // no activity id, while originalImageUrl() still reads the kept dictionary.
  if (!extContent_) return std::nullopt;
  return record::textForKey(extContentDic(), kExtActivityId);
}

KRMsgItemInfo::Text KRMsgItemInfo::activtyName() const {
  if (!extContent_) return std::nullopt;
  return record::textForKey(extContentDic(), kExtActivityName);
}

KRMsgItemInfo::Text KRMsgItemInfo::originalImageUrl() const {
  return record::textForKey(extContentDic(), kExtOriginalImageUrl);
}

void KRMsgItemInfo::setOrignalImageUrl(Text url) {
  // Works on a copy so that the other extension keys survive; anything but an object is replaced
  // by an empty one.
  Json ext = extContentDic().is_object() ? extContentDic() : Json::object();
  if (url) {
    ext[std::string(kExtOriginalImageUrl)] = *url;
  } else {
    ext.erase(std::string(kExtOriginalImageUrl));
  }
  // Going through the setter keeps text and dictionary in step, as the next read parses the new
  // text.
  setExtContent(base::json::write(ext));
}

void KRMsgItemInfo::setSerMsgId(Text serverId) {
  // A null id changes nothing: the earlier id and number both stay.
  if (!serverId) return;
  // The number after the last "-", or the whole id when it has none.
  const size_t dash = serverId->rfind('-');
  // "a-20-315" gives 315, and so does a plain "315".
  svrMsgIDNum = static_cast<uint64_t>(
      record::int64Of(Json(dash == std::string::npos ? *serverId : serverId->substr(dash + 1))));
  serMsgId_ = std::move(serverId);
}

void KRMsgItemInfo::setMsgSequece(int32_t sequence) { ext2_ = std::to_string(sequence); }

int32_t KRMsgItemInfo::msgSequece() const { return ext2_ ? record::intOf(Json(*ext2_)) : 0; }

void KRMsgItemInfo::setReaded(bool on) {
  // Only turns the bit on; false leaves a set bit as it is.
  if (on) msgStatus |= kStatusRead;
}

void KRMsgItemInfo::setSent(bool on) {
  if (on) msgStatus |= kStatusSent;
}

bool KRMsgItemInfo::isKnownMsgType(int32_t type) {
  static constexpr std::array<int32_t, 11> kKnown = {
      KRMsgType::kText,         KRMsgType::kVoice,         KRMsgType::kPicture,
      KRMsgType::kPersonCard,   KRMsgType::kPlace,         KRMsgType::kGroupCard,
      KRMsgType::kSpecialNotice, KRMsgType::kEventBody,    KRMsgType::kEventBodyPeer4,
      KRMsgType::kCustomBody,   KRMsgType::kEventBodyPeer6};
  for (int32_t known : kKnown) {
    if (known == type) return true;
  }
  return false;
}

bool KRMsgItemInfo::isFromSystem(std::string_view peerId) {
  return peerId == "7100" || peerId == "7110" || peerId == "7120" || peerId == "7130";
}

bool KRMsgItemInfo::isFromNewSysPeer(std::string_view peerId) {
  // "3" passes; "8" and "71" do not.
  return peerId.size() == 1 && peerId[0] >= '1' && peerId[0] <= '7';
}

bool KRMsgItemInfo::isGroupEventType(int32_t type) {
  // Join requests, invitations and approvals (31002, 31003, 31009) are not among these codes.
  switch (type) {
    case KRMsgType::kGroupEvent:
    case KRMsgType::kGroupPropertyChanged:
    case KRMsgType::kGroupMemberLeft:
    case KRMsgType::kGroupMemberRemoved:
    case KRMsgType::kGroupOwnerChanged:
    case KRMsgType::kGroupRoleChanged:
    case KRMsgType::kGroupDissolved:
    case KRMsgType::kGroupMemberJoined:
      return true;
    default:
      return false;
  }
}

bool KRMsgItemInfo::isSystemMsgType() const {
  bool sysEvent = isSysEventType();
  return isGroupEventType(msgType) || msgType == KRMsgType::kSystemLine || sysEvent;
}

KRMsgItemInfo::Text KRMsgItemInfo::partyText(const Json& party, std::string_view key) const {
  return record::textForKey(party, key);
}

}  // namespace parlix
