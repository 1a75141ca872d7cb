/*
 * Fills a user record from server dictionaries or from the brief form, and derives names, birthday
 * values, avatar addresses and sort results from it. The displayed nickname comes from the remark,
 * the real nickname or the plain name, in that order of preference in a full parse. Every change
 * of it goes through setNickName(), which also refreshes the pinyin that sorting uses. The name
 * getters may fill in missing values on first use, so they are not const.
 */
#include "Engine/Model/KRUserInfo.h"

#include <algorithm>
#include <limits>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/KRDictionaryAccessors.h"
#include "Engine/Common/KRUIUtils.h"
#include "Engine/Common/PinyinUtils.h"
#include "Engine/Model/KRRecordValues.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/base/Url.h"

namespace parlix {

using record::boolValue;
using record::doubleValue;
using record::intValue;
using record::isEmpty;
using record::present;
using record::textValue;
using record::textValueForKey;

namespace kr_user_info {

// An address, or nullopt for text that is no URL.
std::optional<std::string> urlOrNil(std::optional<std::string> text) {
  // Parsing serves only as a check; the original text is returned, not a rebuilt address.
  if (!text || !base::Url::parse(*text)) return std::nullopt;
  return text;
}

// Reduces a comparison result of any size to -1, 0 or 1.
int sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

}  // namespace kr_user_info

// Replaces the kept dictionary and the id first, outside the try, so both follow the input even
// when a later value ends the parse. A dictionary without "id" therefore clears uid, while a
// non-object changes nothing.
void KRUserInfo::setUserInfoByJsonDic(const nlohmann::json& dict) {
  if (!dict.is_object()) return;
  userInfoByJsonDic = dict;
  uid = stringObjectForKey(dict, "id");
  try {
    doSetUserInfoByJsonDic(dict);
  } catch (const record::UnexpectedValue&) {
    // The fields read so far keep their new values.
  }
  // A remark set locally before a refresh survives in the kept dictionary.
  if (mark_) userInfoByJsonDic["mark"] = *mark_;
  // Must come after the remark is put back, so that the text form contains it. It is also written
  // after a parse that ended early.
  jsonString = base::json::write(userInfoByJsonDic);
}

// Reads key by key; where present() finds nothing the field keeps its value, so a partial
// dictionary works as an update. The first value of an unexpected shape throws and leaves the
// fields after it unread.
void KRUserInfo::doSetUserInfoByJsonDic(const nlohmann::json& dict) {
  if (const auto* v = present(dict, "name")) name_ = textValue(*v);
  if (const auto* v = present(dict, "group_mark")) groupNickName = textValue(*v);
  if (const auto* v = present(dict, "groupuser_props"); v && v->is_object()) {
    const nlohmann::json* show = present(*v, "show_mark");
    // Unlike the other flags, this one becomes false when "groupuser_props" comes without
    // "show_mark".
    showGroupNickName = show != nullptr && boolValue(*show);
    // Read after "group_mark", so the "mark" inside the properties wins when both are sent.
    groupNickName = textValueForKey(*v, "mark");
  }
  if (const auto* v = present(dict, "mark")) mark_ = textValue(*v);
  if (const auto* v = present(dict, "nickname")) {
    realNickName_ = textValue(*v);
    // The name now comes from the server, so storedRealNickName() may hand it out again.
    realNickNameIsFallback_ = false;
  }
  // Has to follow the reads of "name", "mark" and "nickname": setNickName() falls back to name_
  // when given nothing. A remark "" with nickname "Li" gives "Li"; with neither, the plain name is
  // used.
  setNickName(!isEmpty(mark_) ? mark_ : realNickName_);

  if (const auto* v = present(dict, "gender")) gender = textValue(*v);
  if (const auto* v = present(dict, "description")) signature = textValue(*v);
  if (const auto* v = present(dict, "birthday")) setBirthdayString(textValue(*v));
  if (const auto* v = present(dict, "avatar")) avatarId = textValue(*v);
  if (const auto* v = present(dict, "background_image")) backgroundImageId_ = textValue(*v);
  if (const auto* v = present(dict, "phone")) phone = textValue(*v);
  if (const auto* v = present(dict, "region")) region = textValue(*v);
  if (const auto* v = present(dict, "region_name")) regionName = textValue(*v);
  if (const auto* v = present(dict, "level")) level = textValue(*v);
  // Kept as the JSON value that was sent, not turned into text.
  if (const auto* v = present(dict, "type")) type = *v;

  if (const auto* v = present(dict, "grade")) grade = intValue(*v);
  if (const auto* v = present(dict, "followers_count")) followersCount = intValue(*v);
  if (const auto* v = present(dict, "friends_count")) friendsCount = intValue(*v);
  if (const auto* v = present(dict, "statuses_count")) statusesCount = intValue(*v);
  if (const auto* v = present(dict, "bi_followers_count")) biFollowersFount = intValue(*v);
  if (const auto* v = present(dict, "following")) following = boolValue(*v);
  if (const auto* v = present(dict, "follow_me")) followMe = boolValue(*v);
  if (const auto* v = present(dict, "wb_name")) wbName = textValue(*v);
  if (const auto* v = present(dict, "wb_uid")) wbUid = textValue(*v);
  if (const auto* v = present(dict, "show_weibo")) showWeibo = boolValue(*v);
  if (const auto* v = present(dict, "distance")) distance = static_cast<float>(intValue(*v));
  if (const auto* v = present(dict, "last_active_time")) {
    // Read as a whole number: a 32-bit float cannot hold today's times exactly.
    double seconds = doubleValue(*v);
    constexpr double kMax = std::numeric_limits<uint32_t>::max();
    // Limited on both sides before the cast, because converting a double outside the target range
    // is undefined. 5000000000 becomes 4294967295, and -1 becomes 0.
    lactiveTime = seconds <= 0 ? 0u : static_cast<uint32_t>(std::min(seconds, kMax));
  }
  // A join time that is no string is skipped and does not end the parse.
  if (const auto* v = present(dict, "jointime"); v && v->is_string()) {
    jointime = KRCommonUtils::dateFromUSDateString(*v);
  }
  if (const auto* v = present(dict, "activetime"); v && v->is_string()) {
    activetime = KRCommonUtils::dateFromUSDateString(*v);
  }
  if (const auto* v = present(dict, "school")) school = textValue(*v);
  if (const auto* v = present(dict, "company")) company = textValue(*v);
  if (const auto* v = present(dict, "career")) career = textValue(*v);
  if (const auto* v = present(dict, "interests")) interest = textValue(*v);
  if (const auto* v = present(dict, "role")) role = intValue(*v);

  // Stands last so that it overrides the "following" and "follow_me" values read above. The keys
  // are one step off from the field names: "avatar_large" fills profileImageUrl and "avatar_hd"
  // fills avatarLarge.
  if (const auto* v = present(dict, "type"); v && v->is_string() && *v == "weibo") {
    isWeiboUserInfo = true;
    profileImageUrl = textValueForKey(dict, "avatar_large");
    avatarLarge = textValueForKey(dict, "avatar_hd");
    following = false;
    followMe = false;
  }
}

// Leaves out what is unset. Asking for the names may store a fallback in the record, so "realname"
// can be the plain name or kUnnamed.
nlohmann::json KRUserInfo::briefUinfoDic() {
  nlohmann::json brief = nlohmann::json::object();
  if (uid) brief["id"] = *uid;
  if (const auto& name = nickName()) brief["name"] = *name;
  if (mark_) brief["mark"] = *mark_;
  if (const auto& real = realNickName()) brief["realname"] = *real;
  if (avatarId) brief["avatar"] = *avatarId;
  return brief;
}

// Replaces instead of merging: a key that is missing clears its field. The order of the setters
// matters for the nickname. Without a remark the last one decides, so name "A" with realname "B"
// ends as "B"; with a remark "C" it ends as "C".
void KRUserInfo::setBriefUinfoDic(const nlohmann::json& dict) {
  if (!dict.is_object()) return;
  uid = stringObjectForKey(dict, "id");
  setNickName(stringObjectForKey(dict, "name"));
  setMark(stringObjectForKey(dict, "mark"));
  setRealNickName(stringObjectForKey(dict, "realname"));
  avatarId = stringObjectForKey(dict, "avatar");
  groupNickName = stringObjectForKey(dict, "groupNickName");
}

// Fills the nickname on first use from the real nickname. It can stay empty for the signed-in
// user's own record, where realNickName() supplies no fallback.
const std::optional<std::string>& KRUserInfo::nickName() {
  if (!nickName_) {
    if (const auto& real = realNickName()) setNickName(real);
  }
  return nickName_;
}

// The one place that writes nickName_. Assigning the member directly would leave the pinyin of the
// old name behind and sort the user wrongly.
void KRUserInfo::setNickName(std::optional<std::string> nickName) {
  nickName_ = isEmpty(nickName) ? name_ : std::move(nickName);
  pinyinOfNickName_ = PinyinUtils::Unicode2Pinyin(nickName_.value_or(""));
}

// Stores a fallback when no real nickname is known: the plain name, or kUnnamed without one. The
// flag records that the value was made up here. A record whose uid equals engineUid() gets no
// fallback, so nullopt there means that the user's own nickname is still unknown.
const std::optional<std::string>& KRUserInfo::realNickName() {
  if (!realNickName_) {
    std::string own = record::engineUid();
    bool ownRecord = !own.empty() && uid && *uid == own;
    if (!ownRecord) {
      realNickName_ = name_ ? *name_ : std::string(kUnnamed);
      realNickNameIsFallback_ = true;
    }
  }
  return realNickName_;
}

// Gives the real nickname only if it was supplied, so that a fallback is not taken for data.
std::optional<std::string> KRUserInfo::storedRealNickName() const {
  return realNickNameIsFallback_ ? std::nullopt : realNickName_;
}

// Clears the fallback flag even for nullopt, after which realNickName() may work out a fallback
// anew. The displayed name follows only while no remark covers it.
void KRUserInfo::setRealNickName(std::optional<std::string> realNickName) {
  realNickName_ = std::move(realNickName);
  realNickNameIsFallback_ = false;
  if (isEmpty(mark_)) setNickName(realNickName_);
}

// A non-empty remark becomes the displayed name at once; an empty one is only stored.
void KRUserInfo::setMark(std::optional<std::string> mark) {
  mark_ = std::move(mark);
  if (!isEmpty(mark_)) setNickName(mark_);
}

void KRUserInfo::setBirthdayDate(std::optional<base::Date> date) {
  birthdayDate_ = date;
  // Rebuilds the text from the date, so the two agree whenever a date is given.
  if (date) birthdayString_ = getBirthdayByDate(*date);
}

// Accepts exactly three parts separated by '-'. "1990-5-12" gives year 1990, month 5, day 12;
// "1990-5" has two parts and leaves the earlier birthday in place.
void KRUserInfo::setBirthdayString(const std::optional<std::string>& text) {
  if (!text) return;
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t pos = text->find('-', start);
    // The last round finds no '-' and takes the rest of the text, so even text without a separator
    // yields one part.
    parts.push_back(text->substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) break;
    start = pos + 1;
  }
  if (parts.size() != 3) return;
  base::DateComponents components;
  components.year = base::json::toInt(nlohmann::json(parts[0]));
  components.month = base::json::toInt(nlohmann::json(parts[1]));
  components.day = base::json::toInt(nlohmann::json(parts[2]));
  birthdayDate_ = base::Calendar::dateFromComponents(components);
  // Keeps the text as sent: "1990-05-12" retains its zero, whereas getBirthdayByDate() would write
  // "1990-5-12".
  birthdayString_ = *text;
}

std::string KRUserInfo::getBirthdayByDate(base::Date date) {
  base::DateComponents c = base::Calendar::components(date);
  return std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day);
}

// Gives 0 when no birthday is known, so 0 does not have to mean a newborn.
int32_t KRUserInfo::age() const {
  return birthdayDate_ ? KRUIUtils::getAgeByDate(*birthdayDate_) : 0;
}

std::optional<std::string> KRUserInfo::constellation() const {
  if (!birthdayDate_) return std::nullopt;
  return KRUIUtils::getConstellationWithDate(*birthdayDate_);
}

// For uid 10086532, avatar 5f2a9c1e0b and size 140 the path is
// "/avatar/10086532/5f2a9c1e0b/0/140".
std::string KRUserInfo::getAvatarUrlWithUid(std::string_view uid, std::string_view avatarId,
                                            int32_t size) {
  return record::engineBaseUrl() + "/avatar/" + std::string(uid) + "/" +
         std::string(avatarId) + "/0/" + std::to_string(size);
}

std::optional<std::string> KRUserInfo::getAvatarUrlWithSize(int32_t size) const {
  if (isEmpty(avatarId)) return std::nullopt;
  return getAvatarUrlWithUid(uid.value_or(""), *avatarId, size);
}

std::optional<std::string> KRUserInfo::getSmallAvatarUrl() const {
  return getAvatarUrlWithSize(kSmallAvatarSize);
}
std::optional<std::string> KRUserInfo::getMediumAvatarUrl() const {
  return getAvatarUrlWithSize(kMediumAvatarSize);
}
std::optional<std::string> KRUserInfo::getlargeAvatarUrl() const {
  return getAvatarUrlWithSize(kLargeAvatarSize);
}

std::optional<std::string> KRUserInfo::smallAvatarUrl() const {
  if (isWeiboUserInfo) return kr_user_info::urlOrNil(profileImageUrl);
  return kr_user_info::urlOrNil(getAvatarUrlWithSize(kLargeAvatarSize));
}
// A weibo record brings a ready address without a size, so profileImageUrl is used as it is. For
// other users the address is built from avatarId, and nullopt from a missing avatar passes through
// the URL check.
std::optional<std::string> KRUserInfo::mediumAvatarUrl() const {
  if (isWeiboUserInfo) return kr_user_info::urlOrNil(profileImageUrl);
  return kr_user_info::urlOrNil(getAvatarUrlWithSize(kMediumAvatarSize));
}
std::optional<std::string> KRUserInfo::largeAvatarUrl() const {
  if (isWeiboUserInfo) return kr_user_info::urlOrNil(profileImageUrl);
  return kr_user_info::urlOrNil(getAvatarUrlWithSize(kLargeAvatarSize));
}
// Weibo users have a separate address for this size, the one read from "avatar_hd".
std::optional<std::string> KRUserInfo::originalAvatarUrl() const {
  if (isWeiboUserInfo) return kr_user_info::urlOrNil(avatarLarge);
  return kr_user_info::urlOrNil(getAvatarUrlWithSize(kOriginalAvatarSize));
}

// Uses the avatar path with a different ending, "/1/0", so getAvatarUrlWithUid() cannot build it.
std::optional<std::string> KRUserInfo::backgroudImageUrl() const {
  if (isEmpty(backgroundImageId_)) return std::nullopt;
  return kr_user_info::urlOrNil(record::engineBaseUrl() + "/avatar/" + uid.value_or("") + "/" +
                 *backgroundImageId_ + "/1/0");
}

// Level 6 is enough by itself; otherwise the id must lie in 1000 to 10000, both ends included. A
// missing uid counts as 0 and falls outside.
bool KRUserInfo::isPublicAccount() const {
  if (level && base::json::toInt(nlohmann::json(*level)) == 6) return true;
  int64_t id = uid ? base::json::toInt64(nlohmann::json(*uid)) : 0;
  return id >= 1000 && id <= 10000;
}

// Only ids from 1000 to 5000 are held back. This range is narrower than the one above: 5001 is a
// public account, yet can be unfollowed.
bool KRUserInfo::canAccountUnfollow() const {
  int64_t id = uid ? base::json::toInt64(nlohmann::json(*uid)) : 0;
  return id < 1000 || id > 5000;
}

// Returns a negative value when this user sorts first. Users without a uid go after those with
// one; if both or neither have one, the pinyin decides.
int KRUserInfo::compareByPinyinOfNcikName(const KRUserInfo& other) const {
  if (!uid && other.uid) return 1;
  if (uid && !other.uid) return -1;
  // Has to run before the last line, which dereferences both pinyins: the cases with an empty one
  // must be settled here, with the uids passed along for that.
  if (auto decided = record::compareEmptyPinyins(pinyinOfNickName_, other.pinyinOfNickName_,
                                                 uid.value_or(""), other.uid.value_or(""))) {
    return *decided;
  }
  return record::compareNonEmptyPinyins(*pinyinOfNickName_, *other.pinyinOfNickName_);
}

int KRUserInfo::compareByUserID(const KRUserInfo& other) const {
  if (!uid) return 0;
  // Compares the ids as text, so two that differ only in letter case count as equal.
  return kr_user_info::sign(base::text::compareCaseInsensitive(*uid, other.uid.value_or("")));
}

}  // namespace parlix
