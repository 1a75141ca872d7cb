/*
 * Turns picture references into addresses, derives ages and star signs from dates, and asks
 * installed callbacks for page names and error texts. The callbacks live in one process-wide
 * Providers object: the setters replace them under its mutex, and the getters copy one out under
 * the same mutex and call the copy afterwards. The date functions keep no state of their own and
 * work on the fields base::Calendar gives for a date.
 */
#include "Engine/Common/KRUIUtils.h"

#include <array>
#include <mutex>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRRecordValues.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Text.h"
#include "platform/base/Url.h"

namespace parlix {

namespace krui_utils {

// The one mutex guards both callbacks; neither may be read or replaced without holding it.
struct Providers {
  std::mutex mutex;
  KRUIUtils::PageProvider pages;
  KRUIUtils::ErrorMessageProvider errorMessages;
};

// Built on first use, which C++ makes thread-safe, so a provider can be installed even during
// static initialization.
Providers& providers() {
  static Providers instance;
  return instance;
}

}  // namespace krui_utils

void KRUIUtils::setCurrentPageProvider(PageProvider provider) {
  std::lock_guard<std::mutex> lock(krui_utils::providers().mutex);
  krui_utils::providers().pages = std::move(provider);
}

void KRUIUtils::getCurrentPage(std::optional<std::string>* page,
                               std::optional<std::string>* prePage) {
  PageProvider provider;
  {
    std::lock_guard<std::mutex> lock(krui_utils::providers().mutex);
    // Copying lets the call below run unlocked: a provider that calls back into a setter would
    // otherwise block on this non-recursive mutex. The copy also survives a replacement made
    // meanwhile.
    provider = krui_utils::providers().pages;
  }
  PageNames names;
  if (provider) names = provider();
  if (page != nullptr) *page = std::move(names.page);
  if (prePage != nullptr) *prePage = std::move(names.prePage);
}

void KRUIUtils::setLocalErrorMsgProvider(ErrorMessageProvider provider) {
  std::lock_guard<std::mutex> lock(krui_utils::providers().mutex);
  krui_utils::providers().errorMessages = std::move(provider);
}

std::optional<std::string> KRUIUtils::getLocalErrorMsgWithErrCode(std::string_view errorCode) {
  ErrorMessageProvider provider;
  {
    std::lock_guard<std::mutex> lock(krui_utils::providers().mutex);
    provider = krui_utils::providers().errorMessages;
  }
  // Calling an empty std::function would throw, so the absent table is handled first.
  if (!provider) return std::nullopt;
  return provider(errorCode);
}

std::optional<std::string> KRUIUtils::getImageUrlFromImageStr(
    const std::optional<std::string>& imageStr, int32_t size) {
  if (!imageStr) return std::nullopt;
  std::string address;
  if (base::text::hasPrefix(*imageStr, kImageScheme)) {
    address = record::engineBaseUrl() + "/" +
              imageStr->substr(kImageScheme.size()) + "/" + std::to_string(size);
  } else {
    address = *imageStr;
  }
  if (!base::Url::parse(address)) return std::nullopt;
  return address;
}

int32_t KRUIUtils::getAgeByDate(base::Date date) {
  return base::Calendar::components(base::Date::now()).year -
         base::Calendar::components(date).year;
}

std::string KRUIUtils::getConstellationWithDate(base::Date date) {
  base::DateComponents components = base::Calendar::components(date);
  return getConstellationWithMonth(components.month, components.day);
}

std::string KRUIUtils::getConstellationWithMonth(int month, int day) {
  // For each month, the last day that still belongs to the sign begun in the month before.
  static constexpr std::array<int, 12> kLastDays = {20, 18, 20, 20, 20, 21,
                                                    22, 22, 22, 22, 21, 21};
  static constexpr std::array<std::string_view, 13> kSigns = {
      "魔羯座", "水瓶座", "双鱼座", "白羊座", "金牛座", "双子座", "巨蟹座",
      "狮子座", "处女座", "天秤座", "天蝎座", "射手座", "魔羯座"};
  if (month < 1 || month > 12) return {};
  // Up to the cut-off day the index is month - 1, after it month: 20 January gives 0, 21 January
  // gives 1. 22 December gives 12, which is why the first sign is repeated at the end of kSigns.
  // The day itself is not range-checked.
  size_t index = static_cast<size_t>(month) - (day <= kLastDays[month - 1] ? 1 : 0);
  return std::string(kSigns[index]);
}

base::DateFormatter KRUIUtils::dateFormatterOFUS() { return KRCommonUtils::dateFormatterOFUS(); }

std::optional<base::DateComponents> KRUIUtils::dateComponentsFromDate(
    const std::optional<base::Date>& date) {
  if (!date) return std::nullopt;
  return base::Calendar::components(*date);
}

}  // namespace parlix
