#pragma once
// What people nearby and the radar's same-moment search take as near and as
// recent; ServiceHostOptions carries them to both families of routes.

#include <cstddef>
#include <cstdint>

namespace parlix::service {

struct NearbySettings {
  // Footprints within this distance of the caller are listed; a "range" the
  // client asks narrows it, never widens it.
  double radiusMetres = 5000;
  // A footprint not refreshed for this long is no longer listed.
  int64_t footprintLifetime = 24 * 3600;
  // Users one list holds at most, the nearest.
  size_t listedUsers = 100;
  // Radar holds within this distance of each other match.
  double holdMetres = 1000;
  // A hold that was never ended (the client went away) stops matching after
  // this; a hold lasts as long as the button is held, seconds at most.
  int64_t holdLifetime = 120;
};

}  // namespace parlix::service
