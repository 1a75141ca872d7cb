#pragma once
// The shared location service: asks the device for the next position fix and
// hands it (or the failure) to every block queued since, on the main thread.
//
// Main thread.

#include <functional>
#include <memory>
#include <optional>

#include "platform/base/Error.h"
#include "platform/geo/LocationManager.h"

namespace parlix {

class KRLocationServiceUtil {
 public:
  using Failure = std::function<void(const base::Error& error)>;
  // The location is missing when the device reported an update without one.
  using Success = std::function<void(const std::optional<geo::Coordinate>& location)>;

  // Location services are on and the application is not denied.
  static bool isLocationServiceOpen();
  static KRLocationServiceUtil& shareInstance();
  static void purgeSharedInstance();

  // Queues the blocks and asks for the next fix. Either block may be null.
  // The fix is handed on on the GCJ-02 grid the maps of China use.
  void getUserCurrentLocation(Failure failure, Success success);

  // A WGS-84 position on the GCJ-02 grid; positions outside China are unchanged.
  static geo::Coordinate wgs84ToGcj02(const geo::Coordinate& wgs84);
  static bool isOutOfChina(const geo::Coordinate& position);

 private:
  struct Waiter {
    Failure failure;
    Success success;
  };
  void deliver(const std::optional<geo::Coordinate>& fix, const std::optional<base::Error>& error);

  std::vector<Waiter> waiters_;
};

}  // namespace parlix
