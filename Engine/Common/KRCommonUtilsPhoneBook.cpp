/*
 * Flattens the device's address book into contact rows, one per phone number, with cleaned-up
 * names and numbers. The full listing is the dated one called without a date and without an id
 * list, so both share the same rules.
 */
#include "Engine/Common/KRCommonUtils.h"

#include "platform/social/AddressBook.h"

namespace parlix {

namespace kr_common_utils_phone_book {

// A missing name part gives "", so the caller can join last and first name without testing either.
std::string withoutBlanks(const std::optional<std::string>& text) {
  std::string out;
  if (!text) return out;
  for (char c : *text)
    if (c != ' ') out.push_back(c);
  return out;
}

}  // namespace kr_common_utils_phone_book

std::string KRCommonUtils::phoneNumberDigits(std::string_view number) {
  std::string out;
  for (char c : number)
    if ((c >= '0' && c <= '9') || c == '+') out.push_back(c);
  return out;
}

std::optional<std::vector<KRCommonUtils::PbPhoneContact>> KRCommonUtils::getPbPhoneContactsAffterDate(
    const std::optional<base::Date>& date, std::vector<int32_t>* ids) {
  auto people = social::AddressBook::shared().copyAllPeople();
  if (!people) return std::nullopt;
  std::vector<PbPhoneContact> contacts;
  for (const auto& person : *people) {
    // Collected before the date test, so unchanged persons and those without a number are listed
    // too.
    if (ids) ids->push_back(person.recordId);
    // Strictly later: with the date 200, a person changed at 200 is left out.
    if (date && !(person.modificationDate > *date)) continue;
    const std::string name = kr_common_utils_phone_book::withoutBlanks(person.lastName) + kr_common_utils_phone_book::withoutBlanks(person.firstName);
    for (const auto& number : person.phoneNumbers)
      contacts.push_back({name, phoneNumberDigits(number), person.recordId});
  }
  return contacts;
}

std::optional<std::vector<KRCommonUtils::PbPhoneContact>> KRCommonUtils::getAllPbPhoneContacts() {
  return getPbPhoneContactsAffterDate(std::nullopt, nullptr);
}

}  // namespace parlix
