#pragma once
// The screens of another feature that a test's flow passes through. Features
// never include each other, so their tests register those screens here.

#include "chat/KRChatSetup.h"
#include "feeds/KRFeedsSetup.h"
#include "profile/KRProfileSetup.h"
#include "unions/KRUnionsSetup.h"

namespace parlix::test {

inline void installChatScreensForFlow() { installChatScreens(); }
inline void installFeedsScreensForFlow() { installFeedsScreens(); }
inline void installProfileScreensForFlow() { installProfileScreens(); }
inline void installUnionsScreensForFlow() { installUnionsScreens(); }

}  // namespace parlix::test
