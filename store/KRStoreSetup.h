#pragma once
// Registers the store feature's screens with the screen factories; the
// application delegate calls it once at launch.
namespace parlix {
void installStoreScreens();
}  // namespace parlix
