/*
 * Defines the one Date function that needs Clock, which keeps Clock.h out of Date.h.
 */
#include "platform/base/Date.h"

#include "platform/base/Clock.h"

namespace parlix::base {

Date Date::now() { return Date(Clock::now()); }

}  // namespace parlix::base
