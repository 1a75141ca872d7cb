#pragma once
// Registers the discovery feature's screens (the topic page) with the screen
// factories; the application delegate calls it once at launch.
namespace parlix {
void installDiscoverScreens();
}  // namespace parlix
