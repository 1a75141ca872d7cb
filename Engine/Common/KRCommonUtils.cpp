/*
 * Gathers static helpers that measure and cut text, parse versions, queries and dates, save
 * pictures to the album and read limits from the global configuration. Text is UTF-8 outside but
 * counted in UTF-16 units inside, so positions go back through base::text rather than indexing the
 * string. Shared state is small: two provider callbacks, each behind its own mutex, and a date
 * cache per thread. The configuration getters mostly come in pairs, where the form without
 * arguments passes the configuration in use to the form that does the work. Album saving from the
 * camera does nothing until its provider has been set.
 */
#include "Engine/Common/KRCommonUtils.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/base/Dispatch.h"

#include <sys/statvfs.h>

#include <mutex>
#include <unordered_map>

#include <openssl/rand.h>

#include "Engine/Model/EngineAccess.h"
#include "Engine/Model/KRRecordValues.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Text.h"
#include "platform/base/Url.h"
#include "sdk/Core/Manager/AnalysisManager.h"

namespace parlix {

namespace kr_common_utils {

// A function-local static is created on first use, and C++ makes that creation thread-safe, so the
// setter works even when called during the start-up of other static objects.
std::mutex& deviceInfoMutex() {
  static std::mutex mutex;
  return mutex;
}

// Hands out a reference to the shared callback, so callers must hold deviceInfoMutex for as long
// as they use it.
std::function<KRCommonUtils::DeviceInfo()>& deviceInfoProvider() {
  static std::function<KRCommonUtils::DeviceInfo()> provider;
  return provider;
}

}  // namespace kr_common_utils

// Replaces the previous provider. Passing an empty function removes it, and deviceInfo then
// returns a default DeviceInfo again.
void KRCommonUtils::setDeviceInfoProvider(std::function<DeviceInfo()> provider) {
  std::lock_guard<std::mutex> lock(kr_common_utils::deviceInfoMutex());
  kr_common_utils::deviceInfoProvider() = std::move(provider);
}

KRCommonUtils::DeviceInfo KRCommonUtils::deviceInfo() {
  std::function<DeviceInfo()> provider;
  {
    std::lock_guard<std::mutex> lock(kr_common_utils::deviceInfoMutex());
    // Copied under the lock and called after its release. The provider may therefore call back
    // into these functions without a deadlock, and a slow one does not block others. A call
    // already under way can still finish with the old provider after a replacement.
    provider = kr_common_utils::deviceInfoProvider();
  }
  return provider ? provider() : DeviceInfo{};
}

// Adds the prefix without looking for one already there, so pass a bare group id; a chat id would
// get the prefix twice.
std::string KRCommonUtils::GroupChatIdFromGroupId(std::string_view groupId) {
  return std::string(kGroupChatIdPrefix) + std::string(groupId);
}

// Removes one prefix at most and returns text without it unchanged, so an id that is already a
// group id passes through.
std::string KRCommonUtils::GroupIdFromGroupChatId(std::string_view chatId) {
  if (base::text::hasPrefix(chatId, kGroupChatIdPrefix)) {
    return std::string(chatId.substr(kGroupChatIdPrefix.size()));
  }
  return std::string(chatId);
}

int64_t KRCommonUtils::getDistinctAsciiTextNum(std::string_view text) {
  return base::text::weightedLength16(text);
}

// Halves the weighted length and rounds up: a weight of 3 counts as 2, a weight of 4 as 2 as well.
int64_t KRCommonUtils::getHanziTextNum(std::string_view text) {
  return (getDistinctAsciiTextNum(text) + 1) / 2;
}

// Returns the longest start of the text whose rounded-up half weight stays within maxLength. With
// maxLength 2 the running sum may reach 4; at 5 the result would be 3, so the text is cut before
// that unit. Text that fits comes back whole.
std::string KRCommonUtils::getHanziTextWithText(std::string_view text, int64_t maxLength) {
  std::u16string units = base::text::toUtf16(text);
  int64_t sum = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    sum += base::text::unitWeight16(units[i]);
    if ((sum + 1) / 2 <= maxLength) continue;
    // Never split a surrogate pair or a combined emoji: cut before it.
    size_t cut = i;
    // The unit that breaks the limit may lie inside a character whose first units still fitted.
    // The cut then moves back to the start of that character, so the result can be shorter than
    // the limit allows.
    base::text::Range composed = base::text::composedCharacterRange(text, i);
    if (composed.found() && composed.location < cut) cut = composed.location;
    return base::text::substr16(text, 0, cut);
  }
  return std::string(text);
}

// Splits text into plain runs and bracketed tokens, in order. "hi[smile]you" gives "hi", "[smile]"
// and "you", as the brackets are 6 units apart. In "[smiles]" they are 7 apart, so it stays part
// of the plain text. Empty text gives no pieces.
std::vector<std::string> KRCommonUtils::splitExpressionText(std::string_view text) {
  // Longest token, brackets included, less one: the distance from "[" to "]".
  constexpr size_t kMaxTokenSpan = 6;
  std::vector<std::string> pieces;
  std::u16string units = base::text::toUtf16(text);
  auto piece = [&](size_t from, size_t to) {
    return base::text::fromUtf16(std::u16string_view(units).substr(from, to - from));
  };
  size_t start = 0;
  std::optional<size_t> open;
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i] == u'[') {
      // A later "[" replaces an earlier open one, so the innermost pair wins: "[[ok]" gives "["
      // and "[ok]".
      open = i;
    } else if (units[i] == u']' && open) {
      if (i - *open <= kMaxTokenSpan) {
        if (*open > start) pieces.push_back(piece(start, *open));
        pieces.push_back(piece(*open, i + 1));
        start = i + 1;
      }
      // Forgets the bracket whether or not a token was made, so a further "]" counts as plain text
      // until a new "[" appears.
      open.reset();
    }
  }
  if (start < units.size()) pieces.push_back(piece(start, units.size()));
  return pieces;
}

// Looks at the two ends only, so it is meant for pieces from splitExpressionText and not for whole
// messages: "[a] and [b]" would pass too.
bool KRCommonUtils::isExpressionToken(std::string_view piece) {
  return base::text::hasPrefix(piece, "[") && base::text::hasSuffix(piece, "]");
}

// Counts each bracketed token as one, and in the other pieces each composed character longer than
// one UTF-16 unit. A text with one surrogate-pair emoji and one "[ok]" gives 2.
int64_t KRCommonUtils::emojiCountInText(std::string_view text) {
  int64_t count = 0;
  for (const std::string& piece : splitExpressionText(text)) {
    if (isExpressionToken(piece)) {
      ++count;
      continue;
    }
    size_t length = base::text::length16(piece);
    size_t index = 0;
    while (index < length) {
      base::text::Range composed = base::text::composedCharacterRange(piece, index);
      // A range of length zero would leave the index where it is, so stopping here keeps the loop
      // from running forever.
      if (composed.length == 0) break;
      if (composed.length > 1) ++count;
      index = composed.end();
    }
  }
  return count;
}

// Tries the full spelling first, then the capitals alone. "XiaoMing" is found by "aom" in the
// spelling and by "xm" through its initials "XM". This relies on each syllable starting with a
// capital ASCII letter.
bool KRCommonUtils::searchPinYin(std::string_view pinyin, std::string_view searchContent) {
  if (base::text::containsCaseInsensitive(pinyin, searchContent)) return true;
  std::string initials;
  for (char c : pinyin) {
    if (c >= 'A' && c <= 'Z') initials.push_back(c);
  }
  return base::text::containsCaseInsensitive(initials, searchContent);
}

// Checks the form only, with ASCII characters and an ending of two to four letters after the last
// dot. It does not show that the address exists.
bool KRCommonUtils::isValidateEmail(std::string_view text) {
  return base::text::matches(R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4})", text);
}

// Keeps empty parts, so n separators always give n + 1 parts: "a,,b" gives three, and empty text
// gives one empty part. The version and query functions below build on this.
std::vector<std::string> KRCommonUtils::componentsSeparatedBy(std::string_view text,
                                                             char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t pos = text.find(separator, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

// Compares part by part as numbers from the left, so 1.10 is greater than 1.9. The first unequal
// part decides.
bool KRCommonUtils::isVersionGreaterThanVersion(std::string_view version,
                                                std::string_view other) {
  std::vector<std::string> mine = componentsSeparatedBy(version, '.');
  std::vector<std::string> theirs = componentsSeparatedBy(other, '.');
  for (size_t i = 0; i < mine.size(); ++i) {
    int64_t a = base::json::toInt64(mine[i]);
    if (i >= theirs.size()) {
      // Once the other version has run out of parts, only a positive one makes this version
      // greater: 1.2.1 is greater than 1.2, but 1.2.0 is not.
      if (a > 0) return true;
      continue;
    }
    int64_t b = base::json::toInt64(theirs[i]);
    if (a > b) return true;
    if (a < b) return false;
  }
  // Reached when the versions are equal or when this one is shorter with the same start, as with
  // 1.2 against 1.2.1.
  return false;
}

// Joins the ids with commas in array order. Anything that is not an array gives the same empty
// text as an empty array.
std::string KRCommonUtils::stringSplitWithCommaForIds(const nlohmann::json& ids) {
  std::string joined;
  if (!ids.is_array()) return joined;
  bool first = true;
  for (const nlohmann::json& id : ids) {
    if (!first) joined += ",";
    joined += base::json::description(id);
    first = false;
  }
  return joined;
}

nlohmann::json KRCommonUtils::getParamDictFrom(std::string_view query) {
  nlohmann::json params = nlohmann::json::object();
  for (const std::string& piece : componentsSeparatedBy(query, '&')) {
    std::vector<std::string> parts = componentsSeparatedBy(piece, '=');
    // Keeps only pieces with exactly one "=". From "a=1&b&c=x=y" just a remains, so a value that
    // holds a bare "=" drops its whole pair.
    if (parts.size() != 2) continue;
    std::string value = parts[1];
    // Plus signs must become spaces before the decoding, because "%2B" stands for a real plus:
    // "1+1%2B2" becomes "1 1+2". In the other order that plus would be lost.
    for (char& c : value) {
      if (c == '+') c = ' ';
    }
    value = base::percentDecode(value);
    // Escapes that name no UTF-8 text cannot be kept as JSON text.
    if (!base::text::isValidUtf8(parts[0]) || !base::text::isValidUtf8(value)) continue;
    // When a key repeats, the last value wins. The key is stored as it came; only the value is
    // decoded.
    params[parts[0]] = value;
  }
  return params;
}

// Leaves characters such as "?", "&", "=" and "#" as they are, but escapes the percent sign. Text
// that is already encoded is thus encoded again, "%20" becoming "%2520".
std::string KRCommonUtils::fileNameEncodedString(std::string_view text) {
  static const base::CharacterSet allowed =
      base::CharacterSet::alphanumerics().adding("-_!~*'();?@&=+$,#");
  if (text.empty()) return {};
  return base::percentEncode(text, allowed);
}

// Cuts at the first "?app" and drops all that follows, other parameters included. An app parameter
// later in the query, as in "x?a=1&app=2", is not matched.
std::string KRCommonUtils::removeAppNameWithUrl(std::string_view url) {
  size_t pos = url.find("?app");
  return std::string(pos == std::string_view::npos ? url : url.substr(0, pos));
}

// Returns exactly length lowercase letters, or empty text when length is not positive or the
// random source fails. No partly filled text is returned, so callers can take empty as failure.
std::string KRCommonUtils::getRandomStringForLength(int length) {
  std::string result;
  if (length <= 0) return result;
  // The generated account password is a credential: letters come from the
  // OS random source, and bytes of 234 and above are drawn again so that
  // each of the 26 letters is equally likely (234 = 9 * 26).
  constexpr unsigned kLetters = 26;
  constexpr unsigned kLimit = 256 - 256 % kLetters;
  result.reserve(static_cast<size_t>(length));
  unsigned char bytes[64];
  while (result.size() < static_cast<size_t>(length)) {
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
      PLX_LOG_ERROR("no random bytes for a generated text");
      return {};
    }
    for (unsigned char b : bytes) {
      if (b >= kLimit) continue;
      result.push_back(static_cast<char>('a' + b % kLetters));
      if (result.size() == static_cast<size_t>(length)) break;
    }
  }
  return result;
}

// Ten letters, or empty text when no random bytes were available; check for that before using the
// result.
std::string KRCommonUtils::genPwd() { return getRandomStringForLength(10); }

const std::vector<std::string>& KRCommonUtils::groupMsgRemindTypes() {
  static const std::vector<std::string> types = {"remind", "undisturb", "shielded"};
  return types;
}

base::DateFormatter KRCommonUtils::dateFormatterOFUS() {
  return base::DateFormatter(kUSDateFormat, kUSDateLocale);
}

namespace kr_common_utils {

// Reads an unsigned decimal number and returns -1 for empty text or any other character, a sign
// included. The callers below pass four characters at most, so the int cannot overflow.
int digits(std::string_view s) {
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return s.empty() ? -1 : v;
}

// The form the service sends, "Tue May 31 17:46:55 +0800 2011", read without
// ICU (whose parse dominated list scrolling). Anything else, a weekday that
// does not match the date included, is left to the formatter.
std::optional<base::Date> serviceDateByHand(std::string_view t) {
  static constexpr std::string_view kDays = "SunMonTueWedThuFriSat";
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // The length is tested first so that the fixed positions exist. The form has 30 characters with
  // a two-digit day and 29 with a one-digit day.
  if (t.size() < 29 || t.size() > 30 || t[3] != ' ' || t[7] != ' ') return std::nullopt;
  const size_t day = kDays.find(t.substr(0, 3));
  const size_t month = kMonths.find(t.substr(4, 3));
  // The names are packed without separators, so a match counts only at a multiple of 3. "unM"
  // would be found at position 1 and is refused here.
  if (day == std::string_view::npos || day % 3 || month == std::string_view::npos || month % 3) return std::nullopt;
  const size_t dayEnd = t.find(' ', 8);
  if (dayEnd == std::string_view::npos || dayEnd - 8 < 1 || dayEnd - 8 > 2) return std::nullopt;
  std::string_view rest = t.substr(dayEnd + 1);
  // "HH:mm:ss +HHMM yyyy"
  if (rest.size() != 19 || rest[2] != ':' || rest[5] != ':' || rest[8] != ' ' || rest[14] != ' ' ||
      (rest[9] != '+' && rest[9] != '-'))
    return std::nullopt;
  const int d = digits(t.substr(8, dayEnd - 8));
  const int hh = digits(rest.substr(0, 2)), mm = digits(rest.substr(3, 2)), ss = digits(rest.substr(6, 2));
  const int zh = digits(rest.substr(10, 2)), zm = digits(rest.substr(12, 2));
  const int y = digits(rest.substr(15, 4));
  // "May" is found at position 12, and 12 / 3 + 1 gives 5.
  const int m = int(month / 3) + 1;
  // The -1 that digits returns for bad text fails these range checks too, so no separate test is
  // needed.
  if (d < 1 || hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59 || zh < 0 || zh > 23 || zm < 0 ||
      zm > 59 || y < 1000)
    return std::nullopt;
  // February is listed with 29 days; the leap-year test below refuses the 29th in other years.
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kMonthDays[m - 1] || (m == 2 && d == 29 && !leap)) return std::nullopt;
  // Days since 1970-01-01, used for the weekday check and for the result. For 2011-05-31 it is
  // 15125; the remainder by 7 is 5, and adding 4 gives 2 after wrapping, which is Tuesday counted
  // from Sunday as 0. The extra 7 in the check keeps remainders of dates before 1970 from being
  // negative.
  const int64_t days = base::Calendar::daysFromCivil(y, m, d);
  // 1970-01-01 was a Thursday.
  if (((days % 7 + 7 + 4) % 7) != int64_t(day / 3)) return std::nullopt;
  // The zone offset in seconds, subtracted to get UTC: +0800 gives 28800, so 17:46:55 becomes
  // 09:46:55.
  const int64_t offset = (rest[9] == '-' ? -1 : 1) * (zh * 3600 + zm * 60);
  return base::Date(double(days * 86400 + hh * 3600 + mm * 60 + ss - offset));
}

}  // namespace kr_common_utils

// Tries the hand-written reader first and falls back to this thread's cache, then to the
// formatter. Callers need no lock, since the formatter and the cache belong to the calling thread.
std::optional<base::Date> KRCommonUtils::dateFromUSDateString(std::string_view text) {
  if (auto d = kr_common_utils::serviceDateByHand(text)) return d;
  // A formatter per thread: engine threads read dates too, and an ICU
  // formatter is not safe to share.
  thread_local const base::DateFormatter formatter = dateFormatterOFUS();
  // Other spellings (zone names) go through ICU, which is slow; the same
  // texts come back as lists reload, so their dates are kept.
  thread_local std::unordered_map<std::string, std::optional<base::Date>> parsed;
  std::string key(text);
  if (auto it = parsed.find(key); it != parsed.end()) return it->second;
  auto date = formatter.date(text);
  // Empties the whole cache at 512 entries, which bounds its memory in each thread. Texts that
  // could not be read are kept as well, so they do not go through ICU again each time.
  if (parsed.size() >= 512) parsed.clear();
  parsed.emplace(std::move(key), date);
  return date;
}

// A null, a number or any other value that is no string gives no date instead of an exception from
// get_ref.
std::optional<base::Date> KRCommonUtils::dateFromUSDateString(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  return dateFromUSDateString(std::string_view(value.get_ref<const std::string&>()));
}

std::optional<std::string> KRCommonUtils::getPicUrlWithPicId(std::string_view picId,
                                                             int32_t picSize) {
  if (picId.empty()) return std::nullopt;
  return record::engineBaseUrl() + "/pic/" + std::string(picId) + "/" +
         std::to_string(picSize);
}

// Returns -1 when the file system cannot be queried, which keeps failure apart from a full disk at
// 0. Before the sandbox is set up, the root path is measured instead.
int64_t KRCommonUtils::freeDiskSpaceInBytes() {
  std::string path = base::Sandbox::isSetUp() ? base::Sandbox::rootPath() : std::string("/");
  struct statvfs info {};
  if (statvfs(path.c_str(), &info) != 0) return -1;
  // Both factors are widened before the multiplication, so a large disk does not overflow where
  // these types have 32 bits.
  return static_cast<int64_t>(info.f_bfree) * static_cast<int64_t>(info.f_frsize);
}

uint64_t KRCommonUtils::getDirectorySizeForPath(const std::string& path) {
  return base::file::totalSize(path);
}

bool KRCommonUtils::isUpperSDK() { return deviceInfo().systemMajorVersion >= 7; }
bool KRCommonUtils::isIphone5() { return deviceInfo().mainScreenHeight == 568; }
bool KRCommonUtils::isIphone4() { return deviceInfo().mainScreenHeight == 480; }

namespace kr_common_utils {
std::mutex& albumMutex() {
  static std::mutex m;
  return m;
}
std::function<bool()>& albumAutoSaveProvider() {
  static std::function<bool()> provider;
  return provider;
}
}  // namespace kr_common_utils

std::optional<base::Data> KRCommonUtils::getOriginalImageDataFromAsset(const std::optional<sys::PhotoAsset>& asset) {
  if (!asset) return std::nullopt;
  return sys::PhotoLibrary::shared().originalData(*asset);
}

void KRCommonUtils::setAlbumAutoSaveProvider(std::function<bool()> provider) {
  std::lock_guard lock(kr_common_utils::albumMutex());
  kr_common_utils::albumAutoSaveProvider() = std::move(provider);
}

// Saves in the background and reports nothing back. The provider is asked last, and only for a
// picture from the camera that has bytes; without a provider nothing is saved.
void KRCommonUtils::saveImageToAlbum(int pickerSourceType, const base::Data& image) {
  std::function<bool()> autoSave;
  {
    std::lock_guard lock(kr_common_utils::albumMutex());
    autoSave = kr_common_utils::albumAutoSaveProvider();
  }
  if (pickerSourceType != kPickerSourceCamera || image.empty() || !autoSave || !autoSave()) return;
  // The picture is captured by value because the caller's reference may be gone when the queue
  // runs the block.
  base::globalQueue().async([image] { (void)writeImageDataToSavedPhotosAlbum(image, nullptr); });
}

// Sets the error, if one was given, to -1 for bytes that are no picture and to -2 when the album
// refuses the write. On success the error is not touched.
std::optional<sys::PhotoAsset> KRCommonUtils::writeImageDataToSavedPhotosAlbum(const base::Data& bytes,
                                                                              base::Error* error) {
  // The album takes pictures only: whatever else reached here (a failed
  // download, a file that was never an image) must not land among the photos.
  auto image = ui::Image::fromData(bytes);
  if (!image || !image->hasPixels()) {
    PLX_LOG_WARN("photo album: refused {} bytes that are no picture", bytes.size());
    if (error) *error = base::Error::make("KRCommonUtils", -1, "not a picture");
    return std::nullopt;
  }
  // Writes the bytes as they came. The decoded image above serves only as a check.
  auto asset = sys::PhotoLibrary::shared().saveImageData(bytes);
  if (!asset && error) *error = base::Error::make("KRCommonUtils", -2, "the album could not be written");
  return asset;
}

// Anything but a JSON object, null included, records the event without parameters.
void KRCommonUtils::recordEvent(std::string_view event, const nlohmann::json& parameters) {
  if (parameters.is_object()) {
    AnalysisManager::shareInstance().recordEvent(event, parameters, 1);
  } else {
    AnalysisManager::shareInstance().recordEvent(event, 1);
  }
}

// ---- Global configuration ------------------------------------------------------------

namespace kr_common_utils {

// The object under `key`, or nullopt when it is missing or no object.
std::optional<nlohmann::json> objectAt(const nlohmann::json& dict, std::string_view key) {
  const nlohmann::json* value = base::json::find(dict, key);
  if (!value || !value->is_object()) return std::nullopt;
  // Returns a copy, so the result stays valid after the dictionary it came from is gone.
  return *value;
}

// The value at section.entry.key, or nullopt when a level is missing or mistyped.
std::optional<nlohmann::json> valueAt(const nlohmann::json& config, std::string_view section, std::string_view entry,
                                      std::string_view key) {
  auto outer = objectAt(config, section);
  if (!outer) return std::nullopt;
  auto inner = objectAt(*outer, entry);
  if (!inner) return std::nullopt;
  const nlohmann::json* value = base::json::find(*inner, key);
  // An explicit null counts as missing, so the callers' fallbacks apply to it as well.
  if (!value || value->is_null()) return std::nullopt;
  return *value;
}

// The fallback stands in only for a missing or null value, or a missing level above it. A present
// value of another type goes through toInt64 instead.
int64_t integerAt(const nlohmann::json& config, std::string_view section, std::string_view entry,
                  std::string_view key, int64_t fallback) {
  auto value = valueAt(config, section, entry, key);
  return value ? base::json::toInt64(*value) : fallback;
}

float floatAt(const nlohmann::json& config, std::string_view section, std::string_view entry, std::string_view key) {
  auto value = valueAt(config, section, entry, key);
  return value ? static_cast<float>(base::json::toDouble(*value)) : 0.0F;
}

nlohmann::json configInUse() { return record::engineGlobalConfig(); }

// Without engine access the level is 0, so the ordinary group limit applies.
int32_t userLevelInUse() {
  auto access = record::engineAccess();
  return access ? access->userLevel() : 0;
}

constexpr int32_t kVipLevel = 5;

}  // namespace kr_common_utils

std::optional<nlohmann::json> KRCommonUtils::getLimitDict(const nlohmann::json& config) {
  return kr_common_utils::objectAt(config, "limits");
}
std::optional<nlohmann::json> KRCommonUtils::getLimitDict() { return getLimitDict(kr_common_utils::configInUse()); }

std::optional<nlohmann::json> KRCommonUtils::getClientFeatureDic(const nlohmann::json& config) {
  return kr_common_utils::objectAt(config, "client_features");
}
std::optional<nlohmann::json> KRCommonUtils::getClientFeatureDic() { return getClientFeatureDic(kr_common_utils::configInUse()); }

// Gives 0 without a limits section, 20 when the section lacks the entry for this level, and 0 when
// the entry has no max. Only a level equal to kVipLevel reads the vip entry.
int64_t KRCommonUtils::getAddedGroupMaxNum(const nlohmann::json& config, int32_t userLevel) {
  auto limits = getLimitDict(config);
  if (!limits) return 0;
  auto entry = kr_common_utils::objectAt(*limits, userLevel == kr_common_utils::kVipLevel ? "vip_group_join" : "group_join");
  if (!entry) return 20;
  const nlohmann::json* max = base::json::find(*entry, "max");
  return max ? base::json::toInt64(*max) : 0;
}
int64_t KRCommonUtils::getAddedGroupMaxNum() { return getAddedGroupMaxNum(kr_common_utils::configInUse(), kr_common_utils::userLevelInUse()); }

// The 3000 also applies when the whole limits section is missing, unlike getAddedGroupMaxNum,
// which then gives 0.
int64_t KRCommonUtils::getMaxTextLenght(const nlohmann::json& config) {
  return kr_common_utils::integerAt(config, "limits", "message", "max", 3000);
}
int64_t KRCommonUtils::getMaxTextLenght() { return getMaxTextLenght(kr_common_utils::configInUse()); }

int64_t KRCommonUtils::getMaxEmojiCount(const nlohmann::json& config) {
  return kr_common_utils::integerAt(config, "limits", "message_emoji", "max", 300);
}
int64_t KRCommonUtils::getMaxEmojiCount() { return getMaxEmojiCount(kr_common_utils::configInUse()); }

int64_t KRCommonUtils::getMaxRingPeriod(const nlohmann::json& config) {
  return kr_common_utils::integerAt(config, "limits", "ring_period", "max", 1);
}
int64_t KRCommonUtils::getMaxRingPeriod() { return getMaxRingPeriod(kr_common_utils::configInUse()); }

// This value sits directly under variables, one level higher than the paths valueAt follows, so it
// is looked up here. It is separate from the limit that getMaxRingPeriod reads.
float KRCommonUtils::getRingPeriod(const nlohmann::json& config) {
  auto variables = kr_common_utils::objectAt(config, "variables");
  if (!variables) return 0.0F;
  const nlohmann::json* value = base::json::find(*variables, "ring_period");
  return value ? static_cast<float>(base::json::toDouble(*value)) : 0.0F;
}
float KRCommonUtils::getRingPeriod() { return getRingPeriod(kr_common_utils::configInUse()); }

// Falls back to 0, so callers must be ready for a maximum of 0 when nothing is configured.
int64_t KRCommonUtils::getMaxAudioDuring(const nlohmann::json& config) {
  return kr_common_utils::integerAt(config, "limits", "audio", "max", 0);
}
int64_t KRCommonUtils::getMaxAudioDuring() { return getMaxAudioDuring(kr_common_utils::configInUse()); }

float KRCommonUtils::getOnePacketAudioDuring(const nlohmann::json& config) {
  return kr_common_utils::floatAt(config, "client_features", "audio", "record");
}
float KRCommonUtils::getOnePacketAudioDuring() { return getOnePacketAudioDuring(kr_common_utils::configInUse()); }

// Returns the value in whatever JSON type the configuration holds; callers must check the type
// before reading it.
std::optional<nlohmann::json> KRCommonUtils::getAudioType(const nlohmann::json& config) {
  return kr_common_utils::valueAt(config, "client_features", "audio", "type");
}
std::optional<nlohmann::json> KRCommonUtils::getAudioType() { return getAudioType(kr_common_utils::configInUse()); }

// Returns null for an empty key and for a key with no bytes on disk, so test the result before
// use.
std::shared_ptr<ui::Image> KRCommonUtils::getImageFromSDImageCache(std::string_view key) {
  if (key.empty()) return nullptr;
  auto bytes = ui::ImageCache::shared().dataFromDisk(key);
  return bytes ? ui::Image::fromData(*bytes) : nullptr;
}

// Hands back the stored bytes without decoding them, so having a result does not mean that they
// form a picture.
std::optional<base::Data> KRCommonUtils::getImageDataFromSDImageCache(std::string_view key) {
  return ui::ImageCache::shared().dataFromDisk(key);
}

}  // namespace parlix
