#include "platform/ui/Pasteboard.h"

#include "platform/base/SharedInstance.h"

namespace parlix::ui {

namespace {
base::SharedInstance<Pasteboard>& slot() {
  static base::SharedInstance<Pasteboard> s;
  return s;
}
}  // namespace

Pasteboard& Pasteboard::generalPasteboard() { return *slot().get(); }

void Pasteboard::purgeSharedInstance() { slot().reset(); }

}  // namespace parlix::ui
