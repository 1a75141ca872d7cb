#pragma once
// Phone numbers as people write them: "+86 138 0000 0001", "138-0000-0001"
// and "13800000001" are one number. Read through libphonenumber; a number
// without a country code is read in the given region.

#include <optional>
#include <string>
#include <string_view>

namespace parlix::base::phone {

inline constexpr std::string_view kDefaultRegion = "CN";

// The number in E.164 form ("+8613800000001"); nullopt when the text is no
// phone number.
std::optional<std::string> normalized(std::string_view text, std::string_view region = kDefaultRegion);
// True when both texts are the same valid number.
bool sameNumber(std::string_view a, std::string_view b, std::string_view region = kDefaultRegion);

}  // namespace parlix::base::phone
