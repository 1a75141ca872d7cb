#pragma once
// The offset grid (GCJ-02) the maps of China are drawn on. Devices report
// WGS-84; a map of China shows them, and takes positions, on its own grid.

#include "platform/geo/LocationManager.h"

namespace parlix::geo {

// A WGS-84 position moved onto the grid; positions outside China stay as they are.
Coordinate wgs84ToGcj02(Coordinate wgs84);
bool isOutOfChina(Coordinate position);

}  // namespace parlix::geo
