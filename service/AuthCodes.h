#pragma once
// SMS verification codes of the local service: one random code per phone
// number, valid for a few minutes and a few wrong tries, kept in the store.
// No SMS leaves the machine: the code is written to the service's log for
// the person trying the client.

#include <optional>
#include <string>

namespace parlix::service {

class ServiceStore;

struct AuthCodes {
  static constexpr double kLifetimeSeconds = 600;
  static constexpr int kMaxWrongTries = 5;
  static constexpr int kDigits = 6;

  // A new code for the phone, replacing an earlier one.
  static std::string issue(ServiceStore& store, const std::string& phone);
  // Whether the code is the phone's live one; a match uses it up, a miss
  // uses up one try.
  static bool consume(ServiceStore& store, const std::string& phone, const std::string& code);
  // The phone's live code (tests stand in for the person reading the log).
  static std::optional<std::string> liveCodeForTesting(ServiceStore& store, const std::string& phone);
  // "+" and digits, or digits only, as a phone number is sent.
  static bool isPhoneNumber(const std::string& phone);
};

}  // namespace parlix::service
