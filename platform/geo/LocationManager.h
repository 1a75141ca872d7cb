#pragma once
// The device's position. A request waits for the next fix (or failure), which
// is delivered on the main queue to every request waiting then. There is no
// receiver here: fixes and failures are injected (by tests, or by whatever
// feeds the device view), and the service switch and the application's
// permission are plain settings.
//
// Main thread.

#include <functional>
#include <optional>
#include <vector>

#include "platform/base/Error.h"

namespace parlix::geo {

struct Coordinate {
  double latitude = 0;
  double longitude = 0;
};

enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

class LocationManager {
 public:
  using Handler = std::function<void(const std::optional<Coordinate>& fix, const std::optional<base::Error>& error)>;

  static LocationManager& shared();
  static void purgeSharedInstance();

  bool locationServicesEnabled() const { return servicesEnabled_; }
  void setLocationServicesEnabled(bool enabled) { servicesEnabled_ = enabled; }
  AuthorizationStatus authorizationStatus() const { return authorization_; }
  void setAuthorizationStatus(AuthorizationStatus status) { authorization_ = status; }

  // Waits for the next fix or failure.
  void requestLocation(Handler handler);
  size_t pendingRequestCount() const { return pending_.size(); }

  // A fix (or failure) arrives: every waiting request is answered on the main queue.
  void injectFix(Coordinate fix);
  void injectFailure(base::Error error);
  // An update that carries no position (neither fix nor error), as devices
  // sometimes report.
  void injectEmptyUpdate();

 private:
  void deliver(const std::optional<Coordinate>& fix, const std::optional<base::Error>& error);

  bool servicesEnabled_ = true;
  AuthorizationStatus authorization_ = AuthorizationStatus::Authorized;
  std::vector<Handler> pending_;
};

}  // namespace parlix::geo
