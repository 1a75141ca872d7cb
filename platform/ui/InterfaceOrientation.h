#pragma once
// The interface's orientation (the status bar's), as distinct from the
// device's: the interface follows the device only where the frontmost screen
// allows it. Values and masks are the phone's (a mask bit is 1 << value).

#include <optional>

#include "platform/ui/Device.h"

namespace parlix::ui {

enum class InterfaceOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

namespace InterfaceOrientationMask {
inline constexpr unsigned Portrait = 1u << 1;
inline constexpr unsigned PortraitUpsideDown = 1u << 2;
inline constexpr unsigned LandscapeRight = 1u << 3;
inline constexpr unsigned LandscapeLeft = 1u << 4;
inline constexpr unsigned Landscape = LandscapeLeft | LandscapeRight;
inline constexpr unsigned AllButUpsideDown = Portrait | Landscape;
inline constexpr unsigned All = Portrait | PortraitUpsideDown | Landscape;
}  // namespace InterfaceOrientationMask

constexpr unsigned maskOf(InterfaceOrientation o) { return 1u << unsigned(o); }
constexpr bool isLandscape(InterfaceOrientation o) {
  return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}
constexpr bool isPortrait(InterfaceOrientation o) { return !isLandscape(o); }

// The interface orientation that stands upright for the device held so; none
// for face up, face down and unknown. The device turned left shows the
// interface turned right, as on the phone.
constexpr std::optional<InterfaceOrientation> interfaceOrientationFor(DeviceOrientation o) {
  switch (o) {
    case DeviceOrientation::Portrait: return InterfaceOrientation::Portrait;
    case DeviceOrientation::PortraitUpsideDown: return InterfaceOrientation::PortraitUpsideDown;
    case DeviceOrientation::LandscapeLeft: return InterfaceOrientation::LandscapeRight;
    case DeviceOrientation::LandscapeRight: return InterfaceOrientation::LandscapeLeft;
    default: return std::nullopt;
  }
}

}  // namespace parlix::ui
