#include "service/AuthCodes.h"

#include <cctype>
#include <random>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "service/ServiceStore.h"

namespace parlix::service {
namespace {

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS auth_codes (phone TEXT PRIMARY KEY, code TEXT NOT NULL, "
    "expires REAL NOT NULL, tries INTEGER NOT NULL DEFAULT 0);";

std::string randomCode() {
  std::random_device device;
  std::uniform_int_distribution<int> digit(0, 9);
  std::string code;
  for (int i = 0; i < AuthCodes::kDigits; ++i) code += char('0' + digit(device));
  return code;
}

}  // namespace

bool AuthCodes::isPhoneNumber(const std::string& phone) {
  size_t start = !phone.empty() && phone.front() == '+' ? 1 : 0;
  const size_t digits = phone.size() - start;
  if (digits < 5 || digits > 20) return false;
  for (size_t i = start; i < phone.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(phone[i]))) return false;
  }
  return true;
}

std::string AuthCodes::issue(ServiceStore& store, const std::string& phone) {
  store.ensureSchema(kSchema);
  std::string code = randomCode();
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT OR REPLACE INTO auth_codes (phone, code, expires, tries) VALUES (?, ?, ?, 0)");
    s.bind(1, phone);
    s.bind(2, code);
    s.bind(3, base::Clock::now() + kLifetimeSeconds);
    s.exec();
  });
  // The local service sends no SMS: the person reads the code here.
  PLX_LOG_INFO("service: verification code for {} is {}", phone, code);
  return code;
}

bool AuthCodes::consume(ServiceStore& store, const std::string& phone, const std::string& code) {
  store.ensureSchema(kSchema);
  return store.transaction([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT code, expires, tries FROM auth_codes WHERE phone = ?");
    s.bind(1, phone);
    if (!s.executeStep()) return false;
    const std::string live = s.getColumn(0).getString();
    const double expires = s.getColumn(1).getDouble();
    const int tries = s.getColumn(2).getInt();
    s.reset();
    if (expires < base::Clock::now() || tries >= kMaxWrongTries) {
      SQLite::Statement drop(db, "DELETE FROM auth_codes WHERE phone = ?");
      drop.bind(1, phone);
      drop.exec();
      return false;
    }
    if (code.empty() || code != live) {
      SQLite::Statement miss(db, "UPDATE auth_codes SET tries = tries + 1 WHERE phone = ?");
      miss.bind(1, phone);
      miss.exec();
      return false;
    }
    SQLite::Statement used(db, "DELETE FROM auth_codes WHERE phone = ?");
    used.bind(1, phone);
    used.exec();
    return true;
  });
}

std::optional<std::string> AuthCodes::liveCodeForTesting(ServiceStore& store, const std::string& phone) {
  store.ensureSchema(kSchema);
  return store.with([&](SQLite::Database& db) -> std::optional<std::string> {
    SQLite::Statement s(db, "SELECT code FROM auth_codes WHERE phone = ? AND expires >= ? AND tries < ?");
    s.bind(1, phone);
    s.bind(2, base::Clock::now());
    s.bind(3, kMaxWrongTries);
    if (!s.executeStep()) return std::nullopt;
    return s.getColumn(0).getString();
  });
}

}  // namespace parlix::service
