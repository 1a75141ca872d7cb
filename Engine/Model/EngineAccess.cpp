/*
 * Keeps the process-wide slot through which the records reach the engine, with installs and
 * conditional removals taking turns under one mutex.
 */
#include "Engine/Model/EngineAccess.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/base/SharedInstance.h"

namespace parlix::record {
namespace engine_access {

base::SharedInstance<EngineAccess>& slot() {
  static auto& instance = base::SharedInstance<EngineAccess>::forProcess();
  return instance;
}

// Serialises a conditional removal against installs.
std::mutex& uninstallMutex() {
  static std::mutex m;
  return m;
}

}  // namespace engine_access

std::shared_ptr<EngineAccess> engineAccess() { return engine_access::slot().peek(); }

std::shared_ptr<EngineAccess> installEngineAccess(std::shared_ptr<EngineAccess> access) {
  std::lock_guard lock(engine_access::uninstallMutex());
  return engine_access::slot().set(std::move(access));
}

void uninstallEngineAccess(const EngineAccess* access) {
  // Declared outside the locked block so that the access is released after the mutex; a destructor
  // that calls back into these functions would otherwise deadlock.
  std::shared_ptr<EngineAccess> removed;
  {
    std::lock_guard lock(engine_access::uninstallMutex());
    if (engine_access::slot().peek().get() == access) removed = engine_access::slot().reset();
  }
}

}  // namespace parlix::record
