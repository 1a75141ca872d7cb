#pragma once
// The version file the service publishes for new builds, a JSON object
// {"version_name": text, "notes": text}, read one way for the launch check
// and the about screen.
//
// A reply that names no version (no object, no text "version_name", an
// empty one) is a failed check: it must not pass for "nothing newer".
//
// Main thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Error.h"

namespace parlix {

struct KRVersionFile {
  enum class Outcome { Failed, Newer, Current };

  Outcome outcome = Outcome::Failed;
  std::string versionName;  // empty when failed
  std::string notes;        // "" when the file has no text notes

  // The engine's reply for the version file against the installed version.
  static KRVersionFile read(const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error,
                            std::string_view installed);

  // Fetches the file through the engine and hands `done` its reading against
  // the bundle version, on the main queue.
  static void check(std::function<void(const KRVersionFile&)> done);
};

}  // namespace parlix
