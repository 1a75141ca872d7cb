#pragma once
// The voice resource bundle: the folder "audioRes.bundle" inside the bundle
// the first caller names (the application bundle when none). The first
// call fixes it for the process, also when several threads make it at once.
//
// Any thread.

#include <optional>
#include <string>

namespace parlix {

class NSBundleH {
 public:
  static constexpr const char* kVoiceBundleName = "audioRes";
  static constexpr const char* kVoiceBundleExtension = "bundle";

  // The voice bundle's folder, nothing when the first call found none; later
  // calls answer the same whatever bundle they pass.
  static std::optional<std::string> asdkBundleAt(const std::optional<std::string>& bundle);
  static void resetForTesting();
};

}  // namespace parlix
