#pragma once
// Stateless helpers used all over the client: group chat ids, text lengths as
// the service counts them, version comparison, query texts, server dates,
// picture addresses and small device and file queries.
//
// Every operation may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Data.h"
#include "platform/base/Date.h"
#include "platform/sys/PhotoLibrary.h"

namespace parlix {
namespace ui {
class Image;
}  // namespace ui
namespace base {
class DateFormatter;
struct Error;
}

class KRCommonUtils {
 public:
  // The service's date form: "EEE MMM d HH:mm:ss zzzz yyyy" in "en_US".
  static constexpr std::string_view kUSDateFormat = "EEE MMM d HH:mm:ss zzzz yyyy";
  static constexpr std::string_view kUSDateLocale = "en_US";
  static constexpr std::string_view kClientChannel = "AppStore";
  static constexpr std::string_view kGroupChatIdPrefix = "G";

  // What the engine needs to know of the device; the UI layer installs a
  // provider because the engine may not reach the screen itself.
  struct DeviceInfo {
    double mainScreenHeight = 0;  // points; 0 while unknown
    int systemMajorVersion = 7;
  };
  static void setDeviceInfoProvider(std::function<DeviceInfo()> provider);
  static DeviceInfo deviceInfo();

  // --- Group chat ids ---------------------------------------------------------
  // "G" followed by the group id.
  static std::string GroupChatIdFromGroupId(std::string_view groupId);
  // Drops one leading "G"; any other text comes back unchanged.
  static std::string GroupIdFromGroupChatId(std::string_view chatId);

  // --- Text as the service counts it --------------------------------------------
  // Sum of UTF-16 unit weights: a unit above 127 weighs 2, any other 1.
  static int64_t getDistinctAsciiTextNum(std::string_view text);
  // Half of that sum, rounded up: a Chinese character counts 1, ASCII one half.
  static int64_t getHanziTextNum(std::string_view text);
  // The longest beginning whose getHanziTextNum is at most maxLength, never
  // splitting a composed character sequence.
  static std::string getHanziTextWithText(std::string_view text, int64_t maxLength);
  // Number of expressions: "[..]" tokens plus emoji (composed sequences longer
  // than one UTF-16 unit) in the rest of the text.
  static int64_t emojiCountInText(std::string_view text);
  // Pieces of a text, in order: every "[" ... "]" run of at most seven UTF-16
  // units, brackets included (a later "[" replaces an open one, so "[a[b]"
  // gives "[a", "[b]"), and the plain runs in between; "" gives no piece. The
  // one splitter of expression markup: the expression labels and the count
  // above both use it.
  static std::vector<std::string> splitExpressionText(std::string_view text);
  // A piece is taken for a token when it begins with "[" and ends with "]".
  static bool isExpressionToken(std::string_view piece);
  // The text contains the search, or the capital letters of the text (the
  // initials of pinyin syllables) do; case is ignored.
  static bool searchPinYin(std::string_view pinyin, std::string_view searchContent);
  static bool isValidateEmail(std::string_view text);

  // --- Versions, ids and queries -------------------------------------------------
  // Dotted versions compared component by component: 1.10 > 1.9, 1.0 == 1.
  static bool isVersionGreaterThanVersion(std::string_view version, std::string_view other);
  static bool isVersion(std::string_view version, std::string_view other) {
    return isVersionGreaterThanVersion(version, other);
  }
  // The text cut at every `separator`, empty pieces kept ("a,,b" -> a, "", b).
  static std::vector<std::string> componentsSeparatedBy(std::string_view text, char separator);
  // The decimal texts of the array's items joined with ","; non-arrays give "".
  static std::string stringSplitWithCommaForIds(const nlohmann::json& ids);
  // Query text to dictionary: pieces "name=value" only, "+" then %-escapes
  // decoded in the value, later names replace earlier ones.
  static nlohmann::json getParamDictFrom(std::string_view query);
  // Percent-escapes for a file name: everything not allowed in a URL, and also
  // ".", ":" and "/". Empty gives "".
  static std::string fileNameEncodedString(std::string_view text);
  // The text cut before the first "?app", or unchanged.
  static std::string removeAppNameWithUrl(std::string_view url);

  // --- Random texts ----------------------------------------------------------------
  static std::string getRandomStringForLength(int length);
  static std::string genPwd();

  // --- Constants ---------------------------------------------------------------------
  // "remind", "undisturb", "shielded".
  static const std::vector<std::string>& groupMsgRemindTypes();
  static std::string clientChannel() { return std::string(kClientChannel); }

  // --- Server dates -----------------------------------------------------------------
  static base::DateFormatter dateFormatterOFUS();
  // The date of a server date text; nullopt for a non-text value or text that
  // does not parse.
  static std::optional<base::Date> dateFromUSDateString(std::string_view text);
  static std::optional<base::Date> dateFromUSDateString(const char* text) {
    return dateFromUSDateString(std::string_view(text));
  }
  static std::optional<base::Date> dateFromUSDateString(const std::string& text) {
    return dateFromUSDateString(std::string_view(text));
  }
  static std::optional<base::Date> dateFromUSDateString(const nlohmann::json& value);

  // --- Picture addresses -----------------------------------------------------------
  // "<baseUrl>/pic/<id>/<size>"; nullopt for an empty id.
  // The picture the image cache holds on disk under the key (an address
  // text), or nothing; an empty key gives nothing.
  static std::shared_ptr<ui::Image> getImageFromSDImageCache(std::string_view key);
  // The stored bytes of that picture, or nothing.
  static std::optional<base::Data> getImageDataFromSDImageCache(std::string_view key);
  static std::optional<std::string> getPicUrlWithPicId(std::string_view picId, int32_t picSize);

  // --- Device and files ---------------------------------------------------------------
  // Free bytes of the file system holding the sandbox; -1 when it cannot be
  // queried.
  static int64_t freeDiskSpaceInBytes();
  static uint64_t getDirectorySizeForPath(const std::string& path);
  static bool isUpperSDK();
  static bool isIphone5();
  static bool isIphone4();

  // --- Global configuration ------------------------------------------------------------
  // Lookups in the configuration in use (KorvaleEngine::globalDefaultConfig of
  // the installed engine); each has an overload over a given configuration.
  // A missing or mistyped level gives the lookup's default.
  // "limits" when it is an object.
  static std::optional<nlohmann::json> getLimitDict();
  static std::optional<nlohmann::json> getLimitDict(const nlohmann::json& config);
  // "client_features" when it is an object.
  static std::optional<nlohmann::json> getClientFeatureDic();
  static std::optional<nlohmann::json> getClientFeatureDic(const nlohmann::json& config);
  // Groups the user may join: "group_join"."max" ("vip_group_join" for a user
  // of level 5); 0 without "limits", 20 without the entry.
  static int64_t getAddedGroupMaxNum();
  static int64_t getAddedGroupMaxNum(const nlohmann::json& config, int32_t userLevel);
  // "limits"."message"."max"; 3000.
  static int64_t getMaxTextLenght();
  static int64_t getMaxTextLenght(const nlohmann::json& config);
  // "limits"."message_emoji"."max"; 300.
  static int64_t getMaxEmojiCount();
  static int64_t getMaxEmojiCount(const nlohmann::json& config);
  // "limits"."ring_period"."max"; 1.
  static int64_t getMaxRingPeriod();
  static int64_t getMaxRingPeriod(const nlohmann::json& config);
  // "variables"."ring_period" in seconds; 0.
  static float getRingPeriod();
  static float getRingPeriod(const nlohmann::json& config);
  // "limits"."audio"."max" in seconds; 0.
  static int64_t getMaxAudioDuring();
  static int64_t getMaxAudioDuring(const nlohmann::json& config);
  // "client_features"."audio"."record": seconds of one recorded packet; 0.
  static float getOnePacketAudioDuring();
  static float getOnePacketAudioDuring(const nlohmann::json& config);
  // "client_features"."audio"."type" as stored; nullopt when missing.
  static std::optional<nlohmann::json> getAudioType();
  static std::optional<nlohmann::json> getAudioType(const nlohmann::json& config);

  // --- Phone book ------------------------------------------------------------------------
  // One phone number of a phone-book person: the data layer makes its
  // PbUserInfo records from these.
  struct PbPhoneContact {
    // Last name then first name without a separator (or the one that
    // exists), blanks removed.
    std::string name;
    // The number reduced to its digits and "+".
    std::string phoneNUm;
    int32_t recordId = 0;
  };
  // One entry per phone number of every person changed after `date` (every
  // person without a date). `ids`, when given, receives the record ids of all
  // persons. Nothing when the phone book cannot be read (access denied).
  static std::optional<std::vector<PbPhoneContact>> getPbPhoneContactsAffterDate(
      const std::optional<base::Date>& date, std::vector<int32_t>* ids);
  static std::optional<std::vector<PbPhoneContact>> getAllPbPhoneContacts();
  // The digits and "+" of a phone number, in order.
  static std::string phoneNumberDigits(std::string_view number);

  // --- Photo album --------------------------------------------------------------------
  // The picker source a photo came from: 1 the camera.
  static constexpr int kPickerSourceCamera = 1;
  // All bytes of a photo-library asset; nothing for no asset or a failed read.
  static std::optional<base::Data> getOriginalImageDataFromAsset(const std::optional<sys::PhotoAsset>& asset);
  // Saves a camera photo (its encoded bytes) to the album on the global queue
  // when the user's auto-save setting is on; other sources save nothing. The
  // outcome is not reported.
  static void saveImageToAlbum(int pickerSourceType, const base::Data& image);
  // Writes encoded picture bytes unchanged to the saved-photos album under a
  // name the library makes; bytes that do not decode as a picture are refused
  // (nothing, and `error` says why).
  [[nodiscard]] static std::optional<sys::PhotoAsset> writeImageDataToSavedPhotosAlbum(const base::Data& bytes,
                                                                                       base::Error* error);
  // Whether the auto-save setting is on; the data layer installs it (off
  // while none is installed).
  static void setAlbumAutoSaveProvider(std::function<bool()> provider);

  // --- Analytics -----------------------------------------------------------------------
  // One event with its parameters and a count of 1.
  static void recordEvent(std::string_view event, const nlohmann::json& parameters);
};

}  // namespace parlix
