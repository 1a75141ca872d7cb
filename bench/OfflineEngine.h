#pragma once
// The shared engine for benches whose data comes from the bench itself: no
// host answers and the engine sends nothing.

#include <functional>
#include <memory>
#include <string>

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

// As useOfflineEngine, but every short request is taken and answered by the
// bench: `answer` gives the reply's text, which reaches the caller through the
// engine on the main queue, as a service's reply does. A bench of a screen
// that asks the service on its normal path measures that path, not its
// failure (an error shown, a warning logged per request).
inline void useAnsweringEngine(std::function<std::string(const KorvaleEngine::ShortRequest&)> answer) {
  test::pointHostsAtAClosedPort();
  KorvaleEngine::Options options = KorvaleEngine::Options::offline();
  options.internetReachable = [] { return true; };
  auto engine = std::make_shared<std::weak_ptr<KorvaleEngine>>();
  options.shortRequestSender = [engine, answer = std::move(answer)](const KorvaleEngine::ShortRequest& request,
                                                                     base::Error*) {
    auto e = engine->lock();
    if (!e) return false;
    e->onShortResponse(nullptr, answer(request), request.tag, std::nullopt);
    return true;
  };
  auto made = KorvaleEngine::make(options);
  *engine = made;
  KorvaleEngine::setSharedInstanceForTesting(made);
}

}  // namespace parlix::bench
