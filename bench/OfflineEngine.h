#pragma once
// The shared engine for benches whose data comes from the bench itself: no
// host answers and the engine sends nothing.

#include "Engine/KorvaleEngine.h"
#include "testing/LocalHosts.h"

namespace parlix::bench {

inline void useOfflineEngine() {
  test::pointHostsAtAClosedPort();
  KorvaleEngine::Options options = KorvaleEngine::Options::offline();
  options.internetReachable = [] { return false; };
  options.shortRequestSender = [](const KorvaleEngine::ShortRequest&, base::Error*) { return false; };
  KorvaleEngine::setSharedInstanceForTesting(KorvaleEngine::make(options));
}

}  // namespace parlix::bench
