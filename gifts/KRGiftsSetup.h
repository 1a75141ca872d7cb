#pragma once
// Registers the gifts feature's pages with the screen factories; the
// application delegate calls it once at launch.
namespace parlix {
void installGiftsScreens();
}  // namespace parlix
