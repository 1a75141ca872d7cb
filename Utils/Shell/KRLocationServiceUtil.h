#pragma once
// The shared location service: every request queues a failure block and a
// success block and starts the device updating; the next fix goes to the
// waiting success blocks, the next error (or a fix without a position) to
// the waiting failure blocks, and either ends the wait of every request
// then. Fixes are handed on on the GCJ-02 grid the maps of China use.
//
// Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Error.h"
#include "platform/geo/LocationManager.h"

namespace parlix {

class KRLocationServiceUtil : public geo::LocationManagerDelegate {
 public:
  // The text may be missing (an error the user can do nothing about).
  using Failure = std::function<void(const std::optional<std::string>& text)>;
  using Success = std::function<void(const geo::Location& location)>;

  static constexpr std::string_view kNoValidLocation = "未获取到有效位置";
  static constexpr std::string_view kStartFailed = "启动定位服务失败";

  // Location services are on and the application is not denied.
  static bool isLocationServiceOpen();
  static KRLocationServiceUtil& shareInstance();
  static void purgeSharedInstance();

  // Queues the blocks and starts updating. Either block may be null. With
  // location services off, the failure block hears so at once, the waiting
  // requests fail too and nothing is queued.
  void getUserCurrentLocation(Failure failure, Success success);
  void stopUpdatingUserLocation();
  // Serve one list and empty both; nothing happens while the served list is empty.
  void notifyAllCallBack(const std::optional<std::string>& text);
  void notifyAllSucessCallBack(const geo::Location& location);

  size_t waitingFailureCountForTesting() const { return callbackArray.size(); }
  size_t waitingSuccessCountForTesting() const { return sucessCallbackArray.size(); }

  void didUpdateLocations(geo::LocationManager& manager, const std::vector<geo::Location>& locations) override;
  void didFailWithError(geo::LocationManager& manager, const base::Error& error) override;

  // Datum conversions; each copies everything but the coordinate.
  // WGS-84 to GCJ-02; positions outside China are unchanged.
  static geo::Location locationMarsFromEarth(const geo::Location& earth);
  // GCJ-02 to BD-09 and back (no China test).
  static geo::Location locationBearPawFromMars(const geo::Location& mars);
  static geo::Location locationMarsFromBearPaw(const geo::Location& bearPaw);
  static geo::Coordinate wgs84ToGcj02(const geo::Coordinate& wgs84);
  static bool isOutOfChina(const geo::Coordinate& position);

 private:
  std::vector<Failure> callbackArray;
  std::vector<Success> sucessCallbackArray;
};

}  // namespace parlix
