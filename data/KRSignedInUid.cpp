/*
 * Reads the uid from the shared engine on each call and keeps no copy.
 */
#include "data/KRSignedInUid.h"

#include "Engine/KorvaleEngine.h"

namespace parlix {

std::string signedInUid() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->uid() : std::string();
}

}  // namespace parlix
