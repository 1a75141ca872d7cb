#pragma once
// The marks the place screens put on their maps: a "Pin_Ios7" picture whose
// point is the coordinate, with a callout; the loading mark's callout spins
// while the address of its place is looked up. Main thread.

#include <string_view>

#include "platform/map/AnnotationView.h"
#include "platform/map/MapAnnotation.h"

namespace parlix::map {
class MapView;
}

namespace parlix {

// A mark of the place screens; with the indicator it is the loading mark.
class MapChooseAnnotationView : public map::PointAnnotation {
 public:
  using map::PointAnnotation::PointAnnotation;
  bool isShowIndicator = false;
};

namespace place_marks {

inline constexpr std::string_view kPinIdentifier = "PinIdentifier";
inline constexpr std::string_view kPinPicture = "Pin_Ios7";
inline constexpr std::string_view kOldPinPicture = "Pin.png";
inline constexpr ui::Size kPinSize{24, 32};
// The loading mark's accessory: the spinner in a box beside the blank texts.
inline constexpr ui::Size kAccessorySize{50, 30};

// The view for a mark, reused under kPinIdentifier; null for the user's own
// location (the map's dot).
map::AnnotationViewPtr markView(map::MapView& map, const map::AnnotationPtr& annotation);

// Selects a mark the screen placed. Showing its callout may pan the map;
// that move is the screen's own too and is counted in ownMoves, which the
// screen's region callbacks pass by (the did-change comes later).
void selectOwnMark(map::MapView& map, const map::AnnotationPtr& mark, int& ownMoves);
// Centres the map on a mark the screen placed, as its own move. The first
// mark after the screen's own fix (stage 1) also zooms to span and makes the
// stage 2.
void centreOnOwnMark(map::MapView& map, geo::Coordinate at, int& stage, int& ownMoves, double span);

}  // namespace place_marks
}  // namespace parlix
