#pragma once
// Installs the nearby feature's screens in the screen factories.

namespace parlix {

void installNearbyScreens();

}  // namespace parlix
