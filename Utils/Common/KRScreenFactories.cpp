#include "Utils/Common/KRScreenFactories.h"

#include <map>

namespace parlix {

namespace {

std::map<std::string, KRScreenFactories::Factory, std::less<>>& factories() {
  static std::map<std::string, KRScreenFactories::Factory, std::less<>> instance;
  return instance;
}

}  // namespace

void KRScreenFactories::registerFactory(std::string_view kind, Factory factory) {
  auto it = factories().find(kind);
  if (!factory) {
    if (it != factories().end()) factories().erase(it);
    return;
  }
  if (it != factories().end()) {
    it->second = std::move(factory);
  } else {
    factories().emplace(std::string(kind), std::move(factory));
  }
}

bool KRScreenFactories::hasFactory(std::string_view kind) {
  return factories().find(kind) != factories().end();
}

ui::ViewControllerPtr KRScreenFactories::make(std::string_view kind, const KRScreenParams& params) {
  auto it = factories().find(kind);
  if (it != factories().end()) {
    // Copied: a factory may register another while it runs.
    Factory factory = it->second;
    if (ui::ViewControllerPtr screen = factory(params)) return screen;
  }
  return std::make_shared<KRPlaceholderScreen>(std::string(kind), params);
}

void KRScreenFactories::resetForTesting() { factories().clear(); }

}  // namespace parlix
