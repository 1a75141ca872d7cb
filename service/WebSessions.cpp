/*
 * Keeps web sign-in codes as rows of one table, where a row moves from waiting to signed in to
 * signed out and never back. A code is issued as a waiting row, a phone's confirmation binds it to
 * a uid, and the web client learns of it by looking the code up. Each move is an UPDATE that names
 * the state it leaves, so the stored row alone decides whether it happens. Each method that
 * touches the store ensures the schema first, so none relies on another having run.
 */
#include "service/WebSessions.h"

#include <openssl/rand.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "service/ServiceStore.h"

namespace parlix::service {
namespace web_sessions {

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS web_sessions (code TEXT PRIMARY KEY, state INTEGER NOT NULL, "
    "uid TEXT NOT NULL DEFAULT '', expires REAL NOT NULL);";

// The code signs a session in: drawn from the OS random source.
std::string randomCode() {
  unsigned char bytes[12];
  // Throws rather than hand out a code that could be predicted.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string code;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xa7 becomes "a7".
    code += kHex[b >> 4];
    code += kHex[b & 15];
  }
  return code;
}

}  // namespace web_sessions

std::optional<std::string> WebSessions::issue(ServiceStore& store, int64_t maxWaiting) {
  store.ensureSchema(web_sessions::kSchema);
  std::string code = web_sessions::randomCode();
  // Purge, count and insert share one transaction, so the count still holds when the row goes in.
  const bool issued = store.transaction([&](SQLite::Database& db) {
    // Codes nobody scanned in time are forgotten.
    SQLite::Statement purge(db, "DELETE FROM web_sessions WHERE state = ? AND expires <= ?");
    purge.bind(1, int(State::Waiting));
    purge.bind(2, base::Clock::now());
    purge.exec();
    SQLite::Statement waiting(db, "SELECT COUNT(*) FROM web_sessions WHERE state = ?");
    waiting.bind(1, int(State::Waiting));
    // With a bound of 2, the third code is refused while two wait; a bound of 0 refuses each one.
    if (waiting.executeStep() && waiting.getColumn(0).getInt64() >= maxWaiting) return false;
    SQLite::Statement s(db, "INSERT INTO web_sessions (code, state, expires) VALUES (?, ?, ?)");
    s.bind(1, code);
    s.bind(2, int(State::Waiting));
    s.bind(3, base::Clock::now() + kCodeLifetimeSeconds);
    s.exec();
    return true;
  });
  if (!issued) {
    PLX_LOG_WARN("service: {} web sign-in codes wait already; no new one", maxWaiting);
    return std::nullopt;
  }
  PLX_LOG_INFO("service: web client waits with the QR text {}{}", kQrPrefix, code);
  return code;
}

bool WebSessions::signIn(ServiceStore& store, const std::string& code, const std::string& uid) {
  store.ensureSchema(web_sessions::kSchema);
  return store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "UPDATE web_sessions SET state = ?, uid = ? WHERE code = ? AND state = ? AND expires > ?");
    s.bind(1, int(State::SignedIn));
    s.bind(2, uid);
    s.bind(3, code);
    s.bind(4, int(State::Waiting));
    s.bind(5, base::Clock::now());
    // One changed row means the code was waiting and in time. An unknown, expired or used code
    // matches none and gives false.
    return s.exec() == 1;
  });
}

int WebSessions::signOutAll(ServiceStore& store, const std::string& uid) {
  store.ensureSchema(web_sessions::kSchema);
  return store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "UPDATE web_sessions SET state = ? WHERE uid = ? AND state = ?");
    s.bind(1, int(State::SignedOut));
    s.bind(2, uid);
    s.bind(3, int(State::SignedIn));
    // The number of sessions ended, 0 when the uid had none.
    return s.exec();
  });
}

std::optional<WebSessions::Session> WebSessions::find(ServiceStore& store, const std::string& code) {
  store.ensureSchema(web_sessions::kSchema);
  return store.with([&](SQLite::Database& db) -> std::optional<Session> {
    SQLite::Statement s(db, "SELECT state, uid FROM web_sessions WHERE code = ?");
    s.bind(1, code);
    if (!s.executeStep()) return std::nullopt;
    return Session{code, State(s.getColumn(0).getInt()), s.getColumn(1).getString()};
  });
}

std::string_view WebSessions::stateName(State state) {
  switch (state) {
    case State::Waiting: return "waiting";
    case State::SignedIn: return "signed_in";
    case State::SignedOut: return "signed_out";
  }
  // Reached when a stored number matches none of the states, since find casts it unchecked.
  return "waiting";
}

}  // namespace parlix::service
