#pragma once
// Registers the web pages with the screen factories: the in-app page, the
// page that sells through its links, the network help page and the group
// container's plug-in page. The application delegate calls it once at launch.
namespace parlix {
void installWebScreens();
}  // namespace parlix
