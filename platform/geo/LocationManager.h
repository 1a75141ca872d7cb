#pragma once
// The device's position. There is no receiver here: fixes and failures are
// injected (by tests, or by the client's own setting), and the service switch
// and the application's permission are plain settings.
//
// Two ways to listen: a one-shot request (waits for the next fix or failure,
// delivered on the main queue to every request waiting then), and the
// phone's own form, a delegate told of every fix list and error while the
// manager is updating (between start and stop). Starts and stops are counted
// so tests can see that a user of the manager leaves it idle.
//
// Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/Date.h"
#include "platform/base/Error.h"

namespace parlix::geo {

struct Coordinate {
  double latitude = 0;
  double longitude = 0;
  bool operator==(const Coordinate&) const = default;
};

// A fix as the device reports it. Negative accuracies, course and speed
// mean "not known", as on the phone.
struct Location {
  Coordinate coordinate;
  double altitude = 0;
  double horizontalAccuracy = 0;
  double verticalAccuracy = -1;
  double course = -1;
  double speed = -1;
  base::Date timestamp;
  bool operator==(const Location&) const = default;
};

// The mean earth radius the great-circle distance uses.
inline constexpr double kEarthRadiusMetres = 6371000;
// Great-circle (haversine) distance in metres on a sphere of the mean radius.
double distanceMetres(Coordinate from, Coordinate to);

// "LAT,LON" in decimal degrees, each within its range; nothing for any other text.
std::optional<Coordinate> parseCoordinate(std::string_view text);

enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

class LocationManager;

// Error codes of the location domain the delegate may get.
inline constexpr std::string_view kLocationErrorDomain = "kCLErrorDomain";
inline constexpr int kLocationErrorUnknown = 0;
inline constexpr int kLocationErrorDenied = 1;

class LocationManagerDelegate {
 public:
  virtual ~LocationManagerDelegate() = default;
  // The newest fix is last on the phone; the list may be empty.
  virtual void didUpdateLocations(LocationManager&, const std::vector<Location>&) {}
  virtual void didFailWithError(LocationManager&, const base::Error&) {}
};

class LocationManager {
 public:
  using Handler = std::function<void(const std::optional<Coordinate>& fix, const std::optional<base::Error>& error)>;

  static LocationManager& shared();
  static void purgeSharedInstance();

  bool locationServicesEnabled() const { return servicesEnabled_; }
  void setLocationServicesEnabled(bool enabled) { servicesEnabled_ = enabled; }
  AuthorizationStatus authorizationStatus() const { return authorization_; }
  void setAuthorizationStatus(AuthorizationStatus status) { authorization_ = status; }

  void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) { delegate_ = std::move(delegate); }
  void startUpdatingLocation();
  void stopUpdatingLocation();
  bool isUpdatingLocation() const { return updating_; }
  int startCountForTesting() const { return starts_; }
  int stopCountForTesting() const { return stops_; }

  // Waits for the next fix or failure.
  void requestLocation(Handler handler);
  // One-shot requests still waiting, plus one while the manager is updating.
  size_t pendingRequestCount() const { return pending_.size() + (updating_ ? 1 : 0); }

  // A fix (or failure) arrives: every waiting request is answered, and the
  // delegate told while updating, on the main queue. Nobody listening: dropped.
  void injectFix(Coordinate fix);
  // One report carrying several fixes (one-shot requests get the first).
  void injectFixes(std::vector<Location> fixes);
  void injectFailure(base::Error error);
  // An update that carries no position, as devices sometimes report.
  void injectEmptyUpdate();

  // The device's own position for a running client: every start of updating
  // is answered with it at once, every request after kStandingFixInterval.
  // Without one, each is answered the same way with the "denied" error, as a
  // phone that may not locate itself does, so no one waits for a fix that
  // never comes. (Never called: nothing answers by itself; tests inject.)
  static constexpr double kStandingFixInterval = 1.0;
  void setDevicePosition(std::optional<Coordinate> fix);

 private:
  void deliver(std::vector<Location> fixes, const std::optional<base::Error>& error);
  void tellDelegate(std::vector<Location> fixes, const std::optional<base::Error>& error);

  bool servicesEnabled_ = true;
  AuthorizationStatus authorization_ = AuthorizationStatus::Authorized;
  std::vector<Handler> pending_;
  std::weak_ptr<LocationManagerDelegate> delegate_;
  bool updating_ = false;
  int starts_ = 0;
  int stops_ = 0;
  std::optional<Coordinate> standingFix_;
  std::optional<base::Error> standingFailure_;
  // Expires with the manager, so a queued report finds it gone.
  std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

}  // namespace parlix::geo
