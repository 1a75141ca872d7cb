// Custom bodies (type 50003): the kind of message is named by the body's
// "type", so whispers, daubed expressions, shared feeds, rich content and
// call records travel without type codes of their own.
#include <algorithm>
#include <array>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRRecordValues.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/Clock.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"

namespace parlix {

using record::Json;
using Text = KRMsgItemInfo::Text;

namespace kr_msg_item_info_custom {

// In seconds, the same unit as createTime; 86400 is 24 hours.
constexpr double kWhisperLifetime = 86400;
// Used only when the content has no "time_left"; a value that was sent is kept.
constexpr int32_t kDefaultTimeLeft = 10;

// Entries are lower-case because they are compared with a lower-cased kind. kKindVoiceChat is not
// among them, so such a body is judged by its "data" in isKnownMsgWhisperType().
constexpr std::array<std::string_view, 15> kShowableKinds = {
    KRMsgItemInfo::kKindWhisper,      KRMsgItemInfo::kKindWhisperEmoji,
    KRMsgItemInfo::kKindEmojiDaub2,   KRMsgItemInfo::kKindEmojiDaub,
    KRMsgItemInfo::kKindShareFeed,    KRMsgItemInfo::kKindShare,
    KRMsgItemInfo::kKindShareLink,    KRMsgItemInfo::kKindRichContent,
    KRMsgItemInfo::kKindWhisperVoice, KRMsgItemInfo::kKindActivity,
    KRMsgItemInfo::kKindEmojiDiy,     KRMsgItemInfo::kKindComment,
    KRMsgItemInfo::kKindStatus,       KRMsgItemInfo::kKindGiftGroup,
    KRMsgItemInfo::kKindGiftSingle};

// A picture or sound id becomes a whisper address; full addresses stay.
Text whisperAddress(const Text& value) {
  // An empty id gives no address instead of one with a gap where the id belongs.
  if (!value || value->empty()) return std::nullopt;
  if (base::text::hasPrefix(base::text::lowercase(*value), "http")) return value;
  return KRMsgItemInfo::composeWhisperMsgImageUrl(*value);
}

// "path" joined to "base" with exactly one slash between them.
std::string appendPathComponent(std::string base, std::string_view component) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  while (!component.empty() && component.front() == '/') component.remove_prefix(1);
  // "a/" and "/b" give "a/b"; an empty component gives the base without its trailing slash.
  if (component.empty()) return base;
  return base + "/" + std::string(component);
}

Json configVariable(std::string_view key, int fallback) {
  Json config = record::engineGlobalConfig();
  // The entry may refer into the local config, so the function returns a Json by value and not a
  // reference.
  const Json& value = record::entry(record::entry(config, "variables"), key);
  return value.is_null() ? Json(fallback) : value;
}

// 7 becomes "07"; 12 and 125 stay as they are.
std::string twoDigits(int value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

}  // namespace kr_msg_item_info_custom

// Works through the content step by step: ids other than 50003 go by the list of type codes,
// custom bodies by their kind. A kind that is not listed still passes when the body has no "data"
// or when its "desc" is a non-empty string.
bool KRMsgItemInfo::isKnownMsgWhisperType(const Json& content) {
  if (content.is_null()) return true;
  int32_t id = record::intOf(record::entry(content, "id"));
  if (id != KRMsgType::kCustomBody) return isKnownMsgType(id);
  // The body may be an object or JSON text. It is held in a local because the type and data
  // entries below are read from it by reference.
  Json body = record::parsedIfText(record::entry(content, "body"));
  const Json& type = record::entry(body, "type");
  if (type.is_null()) return true;
  // The accessors read the kind lower-cased, so the test does too: a kind
  // sent as "Whisper" shows as a whisper and must not be dropped.
  Text kind = record::lower(record::text(type));
  if (kind && std::find(kr_msg_item_info_custom::kShowableKinds.begin(), kr_msg_item_info_custom::kShowableKinds.end(), *kind) !=
                  kr_msg_item_info_custom::kShowableKinds.end()) {
    return true;
  }
  const Json& data = record::entry(body, "data");
  if (data.is_null()) return true;
  const Json& desc = record::entry(data, "desc");
  // A body of kind "poll" with the desc "New poll" passes; with an empty desc, a number or none at
  // all it is refused.
  return desc.is_string() && !desc.get_ref<const std::string&>().empty();
}

bool KRMsgItemInfo::isWhisperMsgOverdue() const {
  // The limit itself is not overdue: a message created at 1000 is still valid at 87400 and overdue
  // after it. A createTime ahead of the clock gives a negative age, which is not overdue either.
  return base::Clock::now() - static_cast<double>(createTime) > kr_msg_item_info_custom::kWhisperLifetime;
}

bool KRMsgItemInfo::isShieldBySender() const {
  if (msgType != KRMsgType::kCustomBody) return false;
  auto members = shieldMembersOfWhispterMsg();
  if (!members) return false;
  std::string uid = record::engineUid();
  // Members are compared as whole strings with the engine's own uid, so "12" does not match a
  // member "123".
  return std::find(members->begin(), members->end(), uid) != members->end();
}

bool KRMsgItemInfo::isWhisperMessageClicked() const {
  // The text is tested as well because the parsed dictionary stays after setExtContent() clears
  // the text; without this test an old click mark would still count.
  if (msgType != KRMsgType::kCustomBody || !extContent_) return false;
  return base::json::boolForKey(extContentDic(), kExtWhisperClicked);
}

Json KRMsgItemInfo::whisperMsgBody() const { return msgBodyDic(); }

Json KRMsgItemInfo::whisperMsgData() const {
  // The body is a fresh copy, so it must stay in a local while its entry is used. Only an object
  // is accepted as "data"; with anything else the result is null and the accessors built on it
  // find no fields.
  Json body = msgBodyDic();
  const Json& data = record::entry(body, "data");
  return data.is_object() ? data : Json();
}

Text KRMsgItemInfo::typeOfWhisperMsg() const {
  return record::lower(record::textForKey(msgBodyDic(), "type"));
}

Json KRMsgItemInfo::whisperMsgContent(std::string_view key) const {
  Json data = whisperMsgData();
  const Json& content = record::entry(data, key);
  return content.is_object() ? content : Json();
}

Json KRMsgItemInfo::whisperMsgContent() const {
  // The content sits in "data" under a key named after the kind. A type of "Whisper" is
  // lower-cased first, so the entry read is data["whisper"].
  Text kind = typeOfWhisperMsg();
  return kind ? whisperMsgContent(*kind) : Json();
}

Text KRMsgItemInfo::descOfWhisperMsg() const {
  return record::textForKey(whisperMsgData(), "desc");
}

Text KRMsgItemInfo::conversationIDOfWhisperMsg() const {
  return record::textForKey(whisperMsgContent(), "id");
}

Text KRMsgItemInfo::urlOfWhisperMsg() const {
  if (msgType != KRMsgType::kCustomBody) return std::nullopt;
  // "image_url" may hold a bare picture id or a full address; the helper turns the first into an
  // address and passes the second through.
  return kr_msg_item_info_custom::whisperAddress(record::textForKey(whisperMsgContent(), "image_url"));
}

int32_t KRMsgItemInfo::timeleftOfWhisperMsg() const {
  if (msgType != KRMsgType::kCustomBody) return 0;
  Json content = whisperMsgContent();
  const Json& value = record::entry(content, "time_left");
  // Without "time_left" the answer is 10, while a sent 0 stays 0, so the two cases can be told
  // apart.
  return value.is_null() ? kr_msg_item_info_custom::kDefaultTimeLeft : record::intOf(value);
}

std::optional<std::vector<std::string>> KRMsgItemInfo::shieldMembersOfWhispterMsg() const {
  if (msgType != KRMsgType::kCustomBody) return std::nullopt;
  Text members = record::textForKey(whisperMsgContent(), "shield_members");
  // Empty text counts as no list, so isShieldBySender() stops early instead of searching a list
  // split from nothing.
  if (!members || members->empty()) return std::nullopt;
  return KRCommonUtils::componentsSeparatedBy(*members, ',');
}

uint32_t KRMsgItemInfo::imageSizeOfWhispterMsg() const {
  if (msgType != KRMsgType::kCustomBody) return 0;
  // The temporary content lives until the end of this full expression, so the entry taken from it
  // stays valid through the conversion.
  return static_cast<uint32_t>(record::int64Of(record::entry(whisperMsgContent(), "image_size")));
}

Text KRMsgItemInfo::urlOfAudioWhisperMsg() const {
  if (msgType != KRMsgType::kCustomBody) return std::nullopt;
  return kr_msg_item_info_custom::whisperAddress(record::textForKey(whisperMsgContent(), "voice_id"));
}

int32_t KRMsgItemInfo::timeWithAudioWhisper() const {
  if (msgType != KRMsgType::kCustomBody) return 0;
  return record::intOf(record::entry(whisperMsgContent(), "voice_time_lenght"));
}

Text KRMsgItemInfo::typeOfAudioWhisper() const {
  if (msgType != KRMsgType::kCustomBody) return std::nullopt;
  return record::textForKey(whisperMsgContent(), "voice_type");
}

std::optional<base::Data> KRMsgItemInfo::getWhisperMsgImage(bool* isGif) const {
  // Set before any early return, so a caller that passes a pointer always gets a defined answer; a
  // null pointer is allowed.
  if (isGif) *isGif = false;
  Text url = urlOfWhisperMsg();
  auto manager = EngineServices::msgManager();
  // Besides a missing address, a missing message manager also ends here, since the manager
  // supplies the path of the local file.
  if (!url || !manager) return std::nullopt;
  auto bytes = base::file::readData(manager->downloadFilePathFor(*url));
  if (!bytes || bytes->empty()) return std::nullopt;
  static constexpr std::string_view kGif87 = "GIF87a";
  static constexpr std::string_view kGif89 = "GIF89a";
  // At most six bytes are viewed, the length of both GIF signatures. A shorter file gives a
  // shorter view, which equals neither, so the bytes are not read past their end.
  std::string_view head(reinterpret_cast<const char*>(bytes->data()),
                        std::min<size_t>(bytes->size(), 6));
  if (isGif) *isGif = head == kGif87 || head == kGif89;
  return bytes;
}

// 3 applies only when the configuration has no such entry. A stored value is returned as it is, so
// callers must not assume that it is a number.
Json KRMsgItemInfo::timeLenghtOfWhisperMsg() { return kr_msg_item_info_custom::configVariable("whisper_time", 3); }

Json KRMsgItemInfo::timeLenghtOfGifWhisperMsg() {
  return kr_msg_item_info_custom::configVariable("emoji_whisper_time", 5);
}

std::string KRMsgItemInfo::composeWhisperMsgImageUrl(std::string_view pictureId) {
  // The id is inserted without escaping: "abc" gives the base address followed by
  // "/limitpic/abc/0".
  return record::engineBaseUrl() + "/limitpic/" + std::string(pictureId) + "/0";
}

// --- Expressions -------------------------------------------------------------------

Json KRMsgItemInfo::emojiDaubMsgContent() const { return whisperMsgContent("emoji"); }

Text KRMsgItemInfo::emojiNameOfEmojiDaubMsg() const {
  Text kind = typeOfWhisperMsg();
  if (msgType != KRMsgType::kCustomBody && !record::textEquals(kind, kKindEmojiDaub2) &&
      !record::textEquals(kind, kKindEmojiDaub)) {
    return std::nullopt;
  }
  Json emoji = emojiDaubMsgContent();
  // The presence of the key decides, not its content: "emoji_name" is read only when there is no
  // "emoji_url" at all. A null emoji is fine here, as contains() is false for anything but an
  // object.
  if (emoji.contains("emoji_url")) return record::textForKey(emoji, "emoji_url");
  return record::textForKey(emoji, "emoji_name");
}

std::string KRMsgItemInfo::composeEmojiDaubMsgUrl(std::string_view nameOrPath) {
  std::string base = record::engineBaseUrl();
  // "x.png" gets the "emoji/system" folder put before it, while "emoji/system/x.png" already has
  // it and is joined to the base directly, so the folder never appears twice.
  if (nameOrPath.find("emoji/system/") == std::string_view::npos) {
    base = kr_msg_item_info_custom::appendPathComponent(base, "emoji/system");
  }
  return kr_msg_item_info_custom::appendPathComponent(base, nameOrPath);
}

Text KRMsgItemInfo::diyEmojiUrl() const {
  if (msgType != KRMsgType::kCustomBody && !record::textEquals(typeOfWhisperMsg(), kKindEmojiDiy)) {
    return std::nullopt;
  }
  return record::textForKey(whisperMsgContent(), "emoji_url");
}

// --- Shared feed cards --------------------------------------------------------------

Json KRMsgItemInfo::shareFeedMsgContent() const { return whisperMsgContent("share_content"); }

Text KRMsgItemInfo::getInfoFromShareFeedDic(std::string_view key) const {
  // Both the type code and the kind must match, so the feed accessors below give nothing for other
  // messages. The fields come from "share_content", not from an entry named after the kind.
  if (msgType != KRMsgType::kCustomBody ||
      !record::textEquals(typeOfWhisperMsg(), kKindShareFeed)) {
    return std::nullopt;
  }
  return record::textForKey(shareFeedMsgContent(), key);
}

Text KRMsgItemInfo::feedIDOfShareFeedMsg() const { return getInfoFromShareFeedDic("feedId"); }
Text KRMsgItemInfo::feedNameOfShareFeedMsg() const { return getInfoFromShareFeedDic("userName"); }
Text KRMsgItemInfo::feedPicUrlOfShareFeedMsg() const { return getInfoFromShareFeedDic("pic"); }
Text KRMsgItemInfo::feedDescOFShareFeedMsg() const { return getInfoFromShareFeedDic("desc"); }
Text KRMsgItemInfo::feedGroupNameOfShareFeedMsg() const {
  return getInfoFromShareFeedDic("groupName");
}

Text KRMsgItemInfo::feedTypeNameOfShareFeedMsg() const {
  // This is the "desc" of "data" itself, read without a test of type or kind;
  // feedDescOFShareFeedMsg() reads the "desc" inside "share_content".
  return record::textForKey(whisperMsgData(), "desc");
}

// --- Rich content ---------------------------------------------------------------------

Json KRMsgItemInfo::richContentMsgContent() const {
  if (msgType != KRMsgType::kCustomBody ||
      !record::textEquals(typeOfWhisperMsg(), kKindRichContent)) {
    return nullptr;
  }
  Json data = whisperMsgData();
  const Json& contents = record::entry(data, "contents");
  // Anything but an array becomes null, which the callers below treat as no entries. The entries
  // themselves are not checked here.
  return contents.is_array() ? contents : Json();
}

int32_t KRMsgItemInfo::countOfRichMsg() const {
  Json contents = richContentMsgContent();
  return contents.is_array() ? static_cast<int32_t>(contents.size()) : 0;
}

namespace kr_msg_item_info_custom {
Text richEntryText(const Json& contents, int32_t index, std::string_view key) {
  // Must come before the clamp: with no entries, last would be -1 and the range 0 to -1 would be
  // invalid.
  if (!contents.is_array() || contents.empty()) return std::nullopt;
  int64_t last = static_cast<int64_t>(contents.size()) - 1;
  // An index out of range picks the nearest entry instead of failing: with three entries, -1 reads
  // the first and 5 the last. Callers that walk the list should therefore stop at
  // countOfRichMsg().
  int64_t at = std::clamp<int64_t>(index, 0, last);
  return record::textForKey(contents[static_cast<size_t>(at)], key);
}
}  // namespace kr_msg_item_info_custom

Text KRMsgItemInfo::composeRichMsgTitleAtIndex(int32_t index) const {
  return kr_msg_item_info_custom::richEntryText(richContentMsgContent(), index, "title");
}
Text KRMsgItemInfo::imageUrlWithRichMsgAtIndex(int32_t index) const {
  return kr_msg_item_info_custom::richEntryText(richContentMsgContent(), index, "img");
}
Text KRMsgItemInfo::msgHrefWithRichMsgAtIndex(int32_t index) const {
  return kr_msg_item_info_custom::richEntryText(richContentMsgContent(), index, "href");
}
Text KRMsgItemInfo::composeRichMsgDescriptAtIndex(int32_t index) const {
  return kr_msg_item_info_custom::richEntryText(richContentMsgContent(), index, "desc");
}

Text KRMsgItemInfo::timeWithRichMsg() const {
  Json contents = richContentMsgContent();
  if (!contents.is_array() || contents.empty()) return std::nullopt;
  // The first entry's date stands for the whole message; later entries are not looked at.
  const Json& createAt = record::entry(contents[0], "create_at");
  if (auto date = KRCommonUtils::dateFromUSDateString(createAt)) {
    base::DateComponents parts = base::Calendar::components(*date);
    // Month and day are not padded, so the second of March reads "3月2日".
    return std::to_string(parts.month) + "月" + std::to_string(parts.day) + "日";
  }
  // A date that cannot be parsed is shown as it was sent.
  return record::text(createAt);
}

// --- Call records ------------------------------------------------------------------------

Text KRMsgItemInfo::voiceChatStatues(bool outgoing) const {
  Json data = whisperMsgData();
  // Without "data" there is no text at all, which is kept apart from a call whose status is read
  // below.
  if (data.is_null()) return std::nullopt;
  const Json& call = record::entry(data, "callmsg");
  int32_t status = record::intOf(record::entry(call, "CallStatus"));
  int32_t callTime = record::intOf(record::entry(call, "callTime"));
  // The wording depends on the side: status 3 reads as unanswered for an outgoing call and as a
  // missed call for the other side. Status 2 reads the same for both and is the only one to use
  // callTime: 75 ends in "01:15". Other codes give no text.
  switch (status) {
    case 0:
      return outgoing ? "语音通话结束" : "您有未接来电";
    case 1:
      return outgoing ? "语音通话:无应答" : "语音通话结束";
    case 2:
      return "语音通话时间:" + timeTostring(callTime);
    case 3:
      return outgoing ? "语音通话:无应答" : "您有未接来电";
    default:
      return std::nullopt;
  }
}

std::string KRMsgItemInfo::timeTostring(int32_t seconds) {
  int hours = seconds / 3600;
  int minutes = seconds % 3600 / 60;
  int rest = seconds % 3600 % 60;
  // Hours are left out below one hour: 59 gives "00:59", while 3600 gives "01:00:00" and 3725
  // gives "01:02:05". Hours are not wrapped into days, so 100 hours show three digits.
  if (seconds > -3600 && seconds < 3600) return kr_msg_item_info_custom::twoDigits(minutes) + ":" + kr_msg_item_info_custom::twoDigits(rest);
  return kr_msg_item_info_custom::twoDigits(hours) + ":" + kr_msg_item_info_custom::twoDigits(minutes) + ":" + kr_msg_item_info_custom::twoDigits(rest);
}

}  // namespace parlix
