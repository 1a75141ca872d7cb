#pragma once
// A date written in the long date style of the device's locale (the short
// style is KRUIUtils::shortDateStyleText). Same locale rules as KRUIUtils.

#include <string>

#include "platform/base/Date.h"

namespace parlix::utils {

std::string longDateStyleText(base::Date date);

}  // namespace parlix::utils
