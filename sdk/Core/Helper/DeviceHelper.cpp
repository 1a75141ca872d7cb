/*
 * Hands out the header's fixed device constants as owned strings.
 */
#include "sdk/Core/Helper/DeviceHelper.h"

namespace parlix {

std::string DeviceHelper::systemVersion() { return std::string(kSystemVersion); }

std::string DeviceHelper::deviceModel() { return std::string(kDeviceModel); }

}  // namespace parlix
