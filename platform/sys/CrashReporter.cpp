/*
 * Holds the process's crash reporter in a shared slot; the first key given to a reporter stays,
 * and later starts return early without replacing it or logging again.
 */
#include "platform/sys/CrashReporter.h"

#include "platform/base/Log.h"
#include "platform/base/SharedInstance.h"

namespace parlix::sys {

namespace crash_reporter {
base::SharedInstance<CrashReporter>& slot() {
  static auto& s = base::SharedInstance<CrashReporter>::forProcess();
  return s;
}
}  // namespace crash_reporter

CrashReporter& CrashReporter::shared() { return *crash_reporter::slot().get(); }

void CrashReporter::purgeSharedInstance() { crash_reporter::slot().reset(); }

void CrashReporter::startWithAPIKey(const std::string& apiKey) {
  if (apiKey_) return;
  apiKey_ = apiKey;
  PLX_LOG_INFO("crash reporter started");
}

}  // namespace parlix::sys
