#pragma once
// The device's mobile phone calls (the telephony stand-in): whether one is
// in progress, and a notification when that changes. Scripted by tests and
// the device view; thread-safe.

#include <string_view>

namespace parlix::sys {

class CallCenter {
 public:
  // Posted with {"inProgress": bool} when a phone call starts or ends.
  static constexpr std::string_view kCallStateNotification = "CallCenterCallStateChanged";

  static CallCenter& shared();

  bool hasCallInProgress() const;
  // A phone call starts (true) or ends (false).
  void setCallInProgress(bool inProgress);
};

}  // namespace parlix::sys
