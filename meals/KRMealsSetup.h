#pragma once
// Registers the meal invitation screens with the screen factories; the
// application delegate calls it once at launch.
namespace parlix {
void installMealsScreens();
}  // namespace parlix
