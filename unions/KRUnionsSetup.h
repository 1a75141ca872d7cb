#pragma once
// Registers the unions feature's screens with the screen factories; the
// application delegate calls it once at launch.
namespace parlix {
void installUnionsScreens();
}  // namespace parlix
