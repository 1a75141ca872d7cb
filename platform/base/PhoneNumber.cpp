/*
 * Turns written phone numbers into E.164 text through libphonenumber, and compares two numbers by
 * that text.
 */
#include "platform/base/PhoneNumber.h"

#include <phonenumbers/phonenumberutil.h>

namespace parlix::base::phone {

std::optional<std::string> normalized(std::string_view text, std::string_view region) {
  if (text.empty()) return std::nullopt;
  using i18n::phonenumbers::PhoneNumberUtil;
  const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
  i18n::phonenumbers::PhoneNumber number;
  if (util.Parse(std::string(text), std::string(region), &number) != PhoneNumberUtil::NO_PARSING_ERROR) {
    return std::nullopt;
  }
  // Parsing alone lets through digit strings of an impossible length.
  if (!util.IsPossibleNumber(number)) return std::nullopt;
  std::string out;
  util.Format(number, PhoneNumberUtil::E164, &out);
  return out;
}

bool sameNumber(std::string_view a, std::string_view b, std::string_view region) {
  auto x = normalized(a, region);
  // Testing x first keeps two unreadable texts from counting as the same number, since two empty
  // optionals compare equal.
  return x && x == normalized(b, region);
}

}  // namespace parlix::base::phone
