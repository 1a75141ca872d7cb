#pragma once
// Registers the groups feature's screens with the screen factories; the
// application delegate calls it once at launch.
namespace parlix {
void installGroupsScreens();
}  // namespace parlix
