#pragma once
// Registers the purchase pages' screen kinds with the screen factories: the
// group container's plug-in page. The application delegate calls it once at
// launch.
namespace parlix {
void installWebPurchaseScreens();
}  // namespace parlix
