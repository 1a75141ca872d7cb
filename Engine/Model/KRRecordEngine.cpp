// The records reach the engine only here, through the narrow access the
// engine installs; the engine's own header stays out of the record sources.
#include "Engine/Model/EngineAccess.h"
#include "Engine/Model/KRRecordValues.h"

namespace parlix::record {

std::string engineBaseUrl() {
  auto access = engineAccess();
  return access ? access->baseUrl() : std::string();
}

std::string engineUid() {
  auto access = engineAccess();
  return access ? access->uid() : std::string();
}

Json engineGlobalConfig() {
  auto access = engineAccess();
  return access ? access->globalConfig() : Json::object();
}

}  // namespace parlix::record
