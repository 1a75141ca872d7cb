#pragma once
// The SDK's strings table "YondaSDK": error texts by key, read once from the
// bundle resource "YondaSDK.strings.json" (a flat JSON object of texts). A
// key the table lacks, or a missing or unreadable table, gives the caller's
// default text.

#include <string>
#include <string_view>

namespace parlix {

class YondaStrings {
 public:
  static constexpr std::string_view kResourceName = "YondaSDK.strings";
  static constexpr std::string_view kResourceExtension = "json";

  // The table's text for `key`, else `defaultText`.
  static std::string text(std::string_view key, std::string_view defaultText);
  // Forgets the loaded table; the next lookup reads the bundle again (tests
  // that switch bundles).
  static void reset();
};

}  // namespace parlix
