#pragma once
// Registers the share feature's screens with the screen factories; the
// application delegate calls it once at launch.
namespace parlix {
void installShareScreens();
}  // namespace parlix
