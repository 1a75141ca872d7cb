/*
 * Turns the configuration's limits into checks on text length and on public group counts. A field
 * asks admitsEdit before a change and cutAfterChange after it, and check judges the final text;
 * all three count trimmed text with the same counter, so their results agree.
 */
#include "groups/create/GroupCreateRules.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRGroupInfo.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"

namespace parlix {

namespace group_create_rules {
constexpr int32_t kCatPublic = 2;
constexpr int32_t kRoleOwner = 4;
constexpr std::string_view kVipLevel = "5";
}  // namespace group_create_rules

std::string trimmedGroupText(std::string_view text) { return base::text::trim(text); }

GroupTextBounds GroupTextBounds::fromConfig(const nlohmann::json& config, std::string_view key) {
  const nlohmann::json limits = base::json::dictForKey(config, "limits");
  const nlohmann::json entry = base::json::dictForKey(limits, std::string(key));
  // Integer division drops a remainder, so a configured 5 becomes 2.
  return {base::json::int64ForKey(entry, "min", 0) / 2, base::json::int64ForKey(entry, "max", 0) / 2};
}

GroupTextBounds::Check GroupTextBounds::check(const std::string& trimmed, bool emptyFails) const {
  if (emptyFails && trimmed.empty()) return Check::Empty;
  // Unsigned as the counters are: a text exactly at a limit passes.
  const auto count = uint64_t(KRCommonUtils::getHanziTextNum(trimmed));
  // With bounds 2 and 10, counts 2 and 10 pass, 1 is too short and 11 too long. A missing entry
  // leaves max at 0, so text counting above 0 is too long.
  if (count < uint64_t(min)) return Check::TooShort;
  if (count > uint64_t(max)) return Check::TooLong;
  return Check::Passes;
}

int64_t GroupTextBounds::remaining(const std::string& trimmed) const {
  return std::max<int64_t>(0, max - KRCommonUtils::getHanziTextNum(trimmed));
}

bool GroupTextBounds::admitsEdit(const std::string& current, ui::TextRange16 range,
                                 const std::string& replacement) const {
  if (replacement.empty() && range.length > 0) return true;
  const std::string edited = trimmedGroupText(ui::textedit::replace(current, range, replacement));
  if (KRCommonUtils::getHanziTextNum(edited) <= max) return true;
  // With max 10, a paste of 5 onto a count of 8 is admitted and later cut to 10; at a count of 10
  // it is refused.
  return KRCommonUtils::getHanziTextNum(trimmedGroupText(current)) < max;
}

std::optional<std::string> GroupTextBounds::cutAfterChange(const std::string& trimmed, bool composing) const {
  // Cutting in the middle of a composition would disturb the marked text, so the cut waits for a
  // later call.
  if (composing || KRCommonUtils::getHanziTextNum(trimmed) <= max) return std::nullopt;
  return cut(trimmed);
}

std::string GroupTextBounds::cut(const std::string& trimmed) const {
  return KRCommonUtils::getHanziTextWithText(trimmed, max);
}

int64_t publicGroupLimit(const nlohmann::json& config, const std::optional<std::string>& userLevel) {
  const nlohmann::json limits = base::json::dictForKey(config, "limits");
  // An absent level does not equal the VIP level, so it takes the ordinary limit.
  const char* key = userLevel == group_create_rules::kVipLevel ? "vip_group_create" : "group_create";
  return base::json::int64ForKey(base::json::dictForKey(limits, key), "max", 0);
}

int64_t ownedPublicGroups(const std::vector<std::shared_ptr<KRGroupInfo>>& groups) {
  int64_t owned = 0;
  for (const auto& group : groups) {
    if (group && group->cat1() == group_create_rules::kCatPublic && group->role() == group_create_rules::kRoleOwner && group->cat2 == 0) ++owned;
  }
  return owned;
}

}  // namespace parlix
