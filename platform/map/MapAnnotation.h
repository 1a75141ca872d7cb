#pragma once
// What the map shows at a coordinate: a title and subtitle for its callout.
// Screens subclass Annotation for their own records; PointAnnotation is the
// plain one. The user's location is an annotation the map owns.

#include <memory>
#include <string>

#include "platform/geo/LocationManager.h"

namespace parlix::map {

class Annotation {
 public:
  virtual ~Annotation() = default;
  virtual geo::Coordinate coordinate() const = 0;
  virtual std::string title() const { return {}; }
  virtual std::string subtitle() const { return {}; }
};
using AnnotationPtr = std::shared_ptr<Annotation>;

class PointAnnotation : public Annotation {
 public:
  PointAnnotation() = default;
  PointAnnotation(geo::Coordinate c, std::string title, std::string subtitle = {})
      : coordinate_(c), title_(std::move(title)), subtitle_(std::move(subtitle)) {}
  geo::Coordinate coordinate() const override { return coordinate_; }
  void setCoordinate(geo::Coordinate c) { coordinate_ = c; }
  std::string title() const override { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  std::string subtitle() const override { return subtitle_; }
  void setSubtitle(std::string s) { subtitle_ = std::move(s); }

 private:
  geo::Coordinate coordinate_;
  std::string title_;
  std::string subtitle_;
};

class UserLocation : public Annotation {
 public:
  inline static constexpr std::string_view kTitle = "当前位置";
  geo::Coordinate coordinate() const override { return coordinate_; }
  std::string title() const override { return std::string(kTitle); }
  // True once a fix has arrived.
  bool hasLocation() const { return hasLocation_; }

 private:
  friend class MapView;
  geo::Coordinate coordinate_;
  bool hasLocation_ = false;
};
using UserLocationPtr = std::shared_ptr<UserLocation>;

}  // namespace parlix::map
