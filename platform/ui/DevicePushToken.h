#pragma once
// The device's push service as the application stand-in asks it.

#include <optional>

#include "platform/base/Data.h"

namespace parlix::ui {

// The token the device's push service hands this install. Once set, every
// registration for remote notifications is answered with it on the main
// queue, never inside the call, as the system does. Unset (the default, and
// again after Application::purgeSharedInstance), registrations get no answer
// until a test delivers one.
void setDevicePushToken(std::optional<base::Data> token);

}  // namespace parlix::ui
