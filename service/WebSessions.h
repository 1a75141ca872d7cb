#pragma once
// Web-client sessions of the local service. A web client asks for a code and
// shows it as a QR picture; a signed-in phone scans it and signs the web
// client in as its own user; the user ends every web session of theirs from
// the phone. Kept in the store, so the gateway and the HTTP API see the same
// sessions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parlix::service {

class ServiceStore;

struct WebSessions {
  // What the web client shows as its QR picture: this prefix and the code.
  static constexpr std::string_view kQrPrefix = "PXQR-login://";
  // A code not used within this time can no longer sign in.
  static constexpr double kCodeLifetimeSeconds = 300;

  enum class State { Waiting, SignedIn, SignedOut };
  struct Session {
    std::string code;
    State state = State::Waiting;
    std::string uid;  // empty while waiting
  };

  // A new waiting session; the code is also written to the service's log for
  // a person trying the client. Nothing while `maxWaiting` codes wait, from
  // all addresses together: each is a stored row.
  static std::optional<std::string> issue(ServiceStore& store, int64_t maxWaiting);
  // Signs the waiting session of `code` in as `uid`; false for an unknown,
  // used or expired code.
  static bool signIn(ServiceStore& store, const std::string& code, const std::string& uid);
  // Ends every signed-in web session of the user; how many were ended.
  static int signOutAll(ServiceStore& store, const std::string& uid);
  static std::optional<Session> find(ServiceStore& store, const std::string& code);
  static std::string_view stateName(State state);
};

}  // namespace parlix::service
