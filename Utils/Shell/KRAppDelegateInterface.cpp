#include "Utils/Shell/KRAppDelegateInterface.h"

namespace parlix {
namespace {
std::shared_ptr<KRAppDelegateInterface>& slot() {
  static std::shared_ptr<KRAppDelegateInterface> delegate;
  return delegate;
}
}  // namespace

KRAppDelegateInterface* KRAppDelegateInterface::shared() { return slot().get(); }

void KRAppDelegateInterface::install(std::shared_ptr<KRAppDelegateInterface> delegate) {
  slot() = std::move(delegate);
}

int& KRAppDelegateInterface::screenshotWatchState() {
  static int state = 0;
  return state;
}

bool& KRAppDelegateInterface::screenshotSuspected() {
  static bool suspected = false;
  return suspected;
}

}  // namespace parlix
