/*
 * Keeps builders by name in one process-wide map and runs the matching one on each build() call;
 * the objects made are not kept here.
 */
#include "platform/ui/InterfaceRegistry.h"

#include "platform/base/Log.h"

namespace parlix::ui {

InterfaceRegistry& InterfaceRegistry::shared() {
  static InterfaceRegistry registry;
  return registry;
}

void InterfaceRegistry::registerBuilder(std::string name, Builder builder) {
  // An empty builder removes the name, so build() never calls an empty function, which would
  // throw.
  if (!builder) {
    unregisterBuilder(name);
    return;
  }
  builders_[std::move(name)] = std::move(builder);
}

void InterfaceRegistry::unregisterBuilder(std::string_view name) {
  auto it = builders_.find(name);
  if (it != builders_.end()) builders_.erase(it);
}

bool InterfaceRegistry::has(std::string_view name) const { return builders_.find(name) != builders_.end(); }

std::shared_ptr<Responder> InterfaceRegistry::build(std::string_view name) const {
  auto it = builders_.find(name);
  if (it == builders_.end()) {
    PLX_LOG_WARN("no interface named '{}'", name);
    return nullptr;
  }
  return it->second();
}

}  // namespace parlix::ui
