#pragma once
// A place of the service's nearby-places reply as a map annotation, shared
// by the place pickers of the nearby and group features.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/map/MapAnnotation.h"

namespace parlix {

class KRMapPlaceMark1 : public map::Annotation {
 public:
  // "title", "address", "poiid", "lat" and "lon" of a place record.
  static std::shared_ptr<KRMapPlaceMark1> fromPlace(const nlohmann::json& place, std::string addressType);

  geo::Coordinate coordinate() const override { return coordinate_; }
  std::string title() const override { return title_; }
  std::string subtitle() const override { return subtitle_; }
  const std::string& addressPoiid() const { return addressPoiid_; }
  const std::string& addressType() const { return addressType_; }

 private:
  geo::Coordinate coordinate_;
  std::string title_;
  std::string subtitle_;
  std::string addressPoiid_;
  std::string addressType_;
};

}  // namespace parlix
