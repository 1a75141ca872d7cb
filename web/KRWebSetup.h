#pragma once
// Registers the web pages with the screen factories; the application
// delegate calls it once at launch.
namespace parlix {
void installWebScreens();
}  // namespace parlix
