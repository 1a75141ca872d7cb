#pragma once
// The rules the creation steps share: how long a name or description may be,
// which edits the fields admit, and how many public groups a user may own.
// Text is counted as KRCommonUtils counts it (a Chinese character 1, two
// other characters 1); the configuration counts a Chinese character as 2, so
// its limits are halved.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/TextInput.h"

namespace parlix {

class KRGroupInfo;

struct GroupTextBounds {
  int64_t min = 0;
  int64_t max = 0;

  // "limits" → `key` → "min"/"max", halved; a missing key reads 0.
  static GroupTextBounds fromConfig(const nlohmann::json& config, std::string_view key);

  enum class Check { Passes, Empty, TooShort, TooLong };
  // The checks of a next tap, on the trimmed text; `emptyFails` for a name.
  Check check(const std::string& trimmed, bool emptyFails) const;
  // What the counter shows: max minus the count, never below 0.
  int64_t remaining(const std::string& trimmed) const;
  // Whether a field admits replacing `range` of `current` by `replacement`:
  // a deletion always; else unless the trimmed result counts more than max,
  // and even then while the current trimmed text is still below max (the
  // change handler cuts what went past).
  bool admitsEdit(const std::string& current, ui::TextRange16 range, const std::string& replacement) const;
  // After a change: the text to put in the field when the trimmed text went
  // past max; nothing while a composition is marked.
  std::optional<std::string> cutAfterChange(const std::string& trimmed, bool composing) const;
  // The trimmed text cut to max.
  std::string cut(const std::string& trimmed) const;
};

// Trimmed of white space and line breaks at both ends.
std::string trimmedGroupText(std::string_view text);

// The public groups one user may own: "vip_group_create" for level 5, else
// "group_create"; a missing key reads 0.
int64_t publicGroupLimit(const nlohmann::json& config, const std::optional<std::string>& userLevel);
// Ordinary public groups the user owns (cat1 2, role 4, cat2 0).
int64_t ownedPublicGroups(const std::vector<std::shared_ptr<KRGroupInfo>>& groups);

}  // namespace parlix
