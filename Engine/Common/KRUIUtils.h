#pragma once
// The few UI utilities the engine and the shared records need. The screens sit
// above the engine, so what needs them (the current page names, the table of
// server error texts) is installed by the UI layer as a provider; until then
// those operations give nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Date.h"

namespace parlix {
namespace base {
class DateFormatter;
struct DateComponents;
}  // namespace base

class KRUIUtils {
 public:
  static constexpr std::string_view kImageScheme = "img://";

  // --- Installed by the UI layer ----------------------------------------------------
  struct PageNames {
    std::optional<std::string> page;     // the screen on top
    std::optional<std::string> prePage;  // the screen below it
  };
  using PageProvider = std::function<PageNames()>;
  static void setCurrentPageProvider(PageProvider provider);
  // The page names of the top screen and the one below it; both nullopt
  // until a provider is installed. Either out-parameter may be null.
  static void getCurrentPage(std::optional<std::string>* page, std::optional<std::string>* prePage);

  using ErrorMessageProvider = std::function<std::optional<std::string>(std::string_view code)>;
  static void setLocalErrorMsgProvider(ErrorMessageProvider provider);
  // The user text for a server error code; nullopt without a table or entry.
  static std::optional<std::string> getLocalErrorMsgWithErrCode(std::string_view errorCode);

  // --- Pictures ------------------------------------------------------------------------
  // "img://<path>" becomes "<baseUrl>/<path>/<size>"; any other text is taken
  // as an address. nullopt for nullopt or a text that is no address.
  static std::optional<std::string> getImageUrlFromImageStr(
      const std::optional<std::string>& imageStr, int32_t size);

  // --- Dates -----------------------------------------------------------------------------
  // Current year minus the date's year (month and day not considered).
  static int32_t getAgeByDate(base::Date date);
  static std::string getConstellationWithDate(base::Date date);
  // The star sign; "" for a month outside 1..12.
  static std::string getConstellationWithMonth(int month, int day);
  // "EEE MMM d HH:mm:ss zzzz yyyy" in "en_US".
  static base::DateFormatter dateFormatterOFUS();
  static std::optional<base::DateComponents> dateComponentsFromDate(
      const std::optional<base::Date>& date);
};

}  // namespace parlix
