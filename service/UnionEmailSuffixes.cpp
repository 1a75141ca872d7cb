/*
 * Guards the e-mail domains a union accepts: input is checked on its way into the props, and
 * addresses are compared with what was kept there. Text and JSON input take separate paths under
 * one rule: trim, skip blanks, throw a RouteError at the first invalid suffix, then hold the count
 * against the limit. Reading back does not run the pattern again, so acceptsEmailAddress depends
 * on every writer having checked first.
 */
#include "service/UnionEmailSuffixes.h"

#include <algorithm>

#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "service/AccessRules.h"
#include "service/RouteSupport.h"

namespace parlix::service {
namespace union_email_suffixes {

// The client's address pattern; a suffix is checked as the domain of "1@…".
constexpr std::string_view kAddressPattern = R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4})";

RouteError invalid(const std::string& suffix) {
  return RouteError(std::string(kErrorBadParameter), "无效的邮箱后缀：" + suffix);
}

RouteError tooMany() {
  return RouteError(std::string(kErrorBadParameter), "邮箱后缀最多能添加" + std::to_string(kMaxEmailSuffixes) + "个");
}

}  // namespace union_email_suffixes

bool isEmailSuffix(const std::string& suffix) {
  return !suffix.empty() && base::text::matches(union_email_suffixes::kAddressPattern, "1@" + suffix);
}

std::vector<std::string> checkedEmailSuffixes(const std::string& text) {
  std::vector<std::string> suffixes;
  for (const std::string& part : splitList(text)) {
    std::string suffix = base::text::trim(part);
    if (suffix.empty()) continue;
    if (!isEmailSuffix(suffix)) throw union_email_suffixes::invalid(suffix);
    suffixes.push_back(std::move(suffix));
  }
  // Counted after the loop, so blanks are free but duplicates are not: "a.com,,a.com" counts as
  // two.
  if (suffixes.size() > kMaxEmailSuffixes) throw union_email_suffixes::tooMany();
  return suffixes;
}

nlohmann::json checkedEmailSuffixes(const nlohmann::json& value) {
  if (!value.is_array()) throw RouteError::badParameter(kEmailSuffixesKey);
  nlohmann::json kept = nlohmann::json::array();
  for (const auto& entry : value) {
    if (!entry.is_string()) throw RouteError::badParameter(kEmailSuffixesKey);
    std::string suffix = base::text::trim(entry.get<std::string>());
    if (suffix.empty()) continue;
    if (!isEmailSuffix(suffix)) throw union_email_suffixes::invalid(suffix);
    kept.push_back(std::move(suffix));
  }
  if (kept.size() > kMaxEmailSuffixes) throw union_email_suffixes::tooMany();
  return kept;
}

// An absent or null value is left alone, while any other non-array throws. The checked list is
// assigned only once the call has returned, so a throw leaves the props unchanged.
void checkEmailSuffixesIn(nlohmann::json& props) {
  if (!props.is_object()) return;
  auto it = props.find(kEmailSuffixesKey);
  if (it == props.end() || it->is_null()) return;
  *it = checkedEmailSuffixes(*it);
}

std::vector<std::string> savedEmailSuffixes(const ServiceStore::Group& unionGroup) {
  const nlohmann::json props = groupProps(unionGroup);
  std::vector<std::string> suffixes;
  auto it = props.find(kEmailSuffixesKey);
  // Reading is lenient where saving is strict: a value of the wrong type counts as no suffixes,
  // and entries that are not text are passed over.
  if (it == props.end() || !it->is_array()) return suffixes;
  for (const auto& entry : *it)
    if (entry.is_string() && !entry.get<std::string>().empty()) suffixes.push_back(entry.get<std::string>());
  return suffixes;
}

bool acceptsEmailAddress(const ServiceStore::Group& unionGroup, const std::string& address) {
  const std::vector<std::string> suffixes = savedEmailSuffixes(unionGroup);
  if (suffixes.empty()) return true;
  const size_t at = address.rfind('@');
  if (at == std::string::npos) return false;
  const std::string domain = base::text::lowercase(address.substr(at + 1));
  return std::any_of(suffixes.begin(), suffixes.end(),
                     [&](const std::string& suffix) { return base::text::lowercase(suffix) == domain; });
}

}  // namespace parlix::service
