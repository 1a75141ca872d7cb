#pragma once
// Registers the profile feature's screens with the screen factories; the
// application delegate calls it once at launch.
namespace parlix {
void installProfileScreens();
}  // namespace parlix
