/*
 * Keeps the installed delegate and two screenshot flags in function-local statics, created on
 * first use and shared by the whole process. The flag accessors return references, so callers read
 * and write the stored values directly.
 */
#include "Utils/Shell/KRAppDelegateInterface.h"

namespace parlix {
namespace kr_app_delegate_interface {
std::shared_ptr<KRAppDelegateInterface>& slot() {
  static std::shared_ptr<KRAppDelegateInterface> delegate;
  return delegate;
}
}  // namespace kr_app_delegate_interface

KRAppDelegateInterface* KRAppDelegateInterface::shared() { return kr_app_delegate_interface::slot().get(); }

// Replaces and releases this slot's hold on any earlier delegate; pointers taken from shared() do
// not keep it alive.
void KRAppDelegateInterface::install(std::shared_ptr<KRAppDelegateInterface> delegate) {
  kr_app_delegate_interface::slot() = std::move(delegate);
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
