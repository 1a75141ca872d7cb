#pragma once
// Registers the feeds feature's screens with the screen factories; the
// application delegate calls it once at launch.
namespace parlix {
void installFeedsScreens();
}  // namespace parlix
