#pragma once
// What the shared records read of the engine: the picture host, the signed-in
// uid and the global configuration. The engine installs itself here when it
// becomes the shared one; tests install a fake. With nothing installed the
// records read an empty host, an empty uid and an empty configuration, and
// no engine is made on their behalf (one would set up the SDK and the
// network).

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace parlix::record {

class EngineAccess {
 public:
  virtual ~EngineAccess() = default;
  // The picture host ("http://img...").
  virtual std::string baseUrl() const = 0;
  virtual std::string uid() const = 0;
  // The configuration in use (stored, fetched or bundled).
  virtual nlohmann::json globalConfig() const = 0;
  // The signed-in user's level (0 when unknown).
  virtual int32_t userLevel() const = 0;
};

// The installed access, or null.
std::shared_ptr<EngineAccess> engineAccess();
// Installs `access` (null removes it) and hands back the one it replaced.
std::shared_ptr<EngineAccess> installEngineAccess(std::shared_ptr<EngineAccess> access);
// Removes `access` when it is the installed one (an engine going away must not
// remove its successor).
void uninstallEngineAccess(const EngineAccess* access);

}  // namespace parlix::record
