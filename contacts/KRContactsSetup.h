#pragma once
// Registers the contacts feature's screens with the screen factories; the
// application delegate calls it once at launch.
namespace parlix {
void installContactsScreens();
}  // namespace parlix
