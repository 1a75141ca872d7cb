#include "Utils/Common/KRScreenFactories.h"

#include <map>

namespace parlix {

namespace {

using ErasedFactory = std::function<ui::ViewControllerPtr(const std::any& args)>;

std::map<std::string, ErasedFactory, std::less<>>& factories() {
  static std::map<std::string, ErasedFactory, std::less<>> instance;
  return instance;
}

}  // namespace

void KRScreenFactories::registerErased(std::string_view kind, ErasedFactory factory) {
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

ui::ViewControllerPtr KRScreenFactories::makeErased(std::string_view kind, std::any args,
                                                    const KRScreenArgsEdits* edits) {
  if (edits) edits->apply(kind, args);
  auto it = factories().find(kind);
  if (it != factories().end()) {
    // Copied: a factory may register another while it runs.
    ErasedFactory factory = it->second;
    if (ui::ViewControllerPtr screen = factory(args)) return screen;
  }
  return std::make_shared<KRPlaceholderScreen>(std::string(kind), std::move(args));
}

void KRScreenFactories::resetForTesting() { factories().clear(); }

}  // namespace parlix
