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

  static constexpr std::string_view kNewVersionTitle = "%@版本已上线";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kUpdateNow = "立刻更新";
  // The alert about a newer version: its name and notes, and the button that
  // opens the store's page where the device has an application for it.
  void announce() const;
};

}  // namespace parlix
