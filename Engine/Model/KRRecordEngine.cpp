// The records reach the engine only here, so that the engine's heavy header
// stays out of the record sources.
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRRecordValues.h"

namespace parlix::record {

std::string engineBaseUrl() { return KorvaleEngine::shareInstance().baseUrl(); }

std::string engineUid() { return KorvaleEngine::shareInstance().uid(); }

Json engineGlobalConfig() { return KorvaleEngine::shareInstance().globalDefaultConfig(); }

}  // namespace parlix::record
