#include "service/AuthCodes.h"

#include <cctype>
#include <random>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "platform/base/Clock.h"
#include "platform/base/Digest.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "service/PasswordHash.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"
#include "service/SignInThrottle.h"

namespace parlix::service {
namespace auth_codes {

// A phone number in a log line: its last four digits only.
std::string logTail(const std::string& phone) {
  // Four characters or fewer are masked whole, since their tail would be the entire number: "1234"
  // gives "****", "12345" gives "****2345".
  return phone.size() <= 4 ? std::string("****") : "****" + phone.substr(phone.size() - 4);
}

// One row per phone: its live code and the window its codes and wrong tries
// are counted in.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS phone_codes (phone TEXT PRIMARY KEY, code TEXT NOT NULL, "
    "expires REAL NOT NULL, tries INTEGER NOT NULL DEFAULT 0, issued REAL NOT NULL, "
    "window_start REAL NOT NULL, window_codes INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS sms_inbox (id INTEGER PRIMARY KEY AUTOINCREMENT, phone TEXT NOT NULL, "
    "text TEXT NOT NULL, sent REAL NOT NULL);"
    // The wrong tries at a phone's codes from each address, over its window.
    "CREATE TABLE IF NOT EXISTS phone_code_misses (phone TEXT NOT NULL, address TEXT NOT NULL, "
    "misses INTEGER NOT NULL, PRIMARY KEY (phone, address));";
// A grant's uid is the account that took its token (NULL until one did).
// Tokens kept before they carried an expiry are dropped, not kept for ever.
constexpr std::string_view kWeiboSchema =
    "CREATE TABLE IF NOT EXISTS weibo_users (wbuid TEXT PRIMARY KEY, user TEXT NOT NULL);"
    "DROP TABLE IF EXISTS weibo_tokens;"
    "CREATE TABLE IF NOT EXISTS weibo_grants (token TEXT PRIMARY KEY, wbuid TEXT NOT NULL, "
    "expires REAL NOT NULL, uid TEXT);"
    "CREATE TABLE IF NOT EXISTS weibo_passwords (wbuid TEXT PRIMARY KEY, hash TEXT NOT NULL);"
    // Application sessions kept before they carried an expiry are dropped too.
    "DROP TABLE IF EXISTS weibo_app_sessions;"
    "CREATE TABLE IF NOT EXISTS weibo_sso_sessions (digest TEXT PRIMARY KEY, wbuid TEXT NOT NULL, "
    "expires REAL NOT NULL);";
constexpr std::string_view kDefaultRegionCode = "+86";
// A row's presence is the whole flag, so there is no value column to keep in step.
constexpr std::string_view kUntoldSchema = "CREATE TABLE IF NOT EXISTS untold_passwords (uid TEXT PRIMARY KEY);";

// Draws each digit on its own and keeps the code as text, so leading zeros survive: 0, 4, 2, 0, 0,
// 7 gives "042007", where a number would shrink to 42007.
std::string randomCode() {
  std::random_device device;
  std::uniform_int_distribution<int> digit(0, 9);
  std::string code;
  for (int i = 0; i < AuthCodes::kDigits; ++i) code += char('0' + digit(device));
  return code;
}

// What a grant row says once it is known to be live; `taker` is empty while no account has taken
// the token.
struct LiveGrant {
  std::string wbuid;
  std::optional<std::string> taker;
};

// The grant of a token that is neither past its expiry nor revoked.
std::optional<LiveGrant> liveGrant(ServiceStore& store, const std::string& accessToken) {
  if (accessToken.empty()) return std::nullopt;
  store.ensureSchema(kWeiboSchema);
  return store.with([&](SQLite::Database& db) -> std::optional<LiveGrant> {
    // A revoked token is simply a missing row. The comparison is strict, so a token dies at the
    // very second of its expiry, in line with the purge in grantToken(), which deletes at `expires
    // <= now`.
    SQLite::Statement s(db, "SELECT wbuid, uid FROM weibo_grants WHERE token = ? AND expires > ?");
    s.bind(1, accessToken);
    s.bind(2, base::Clock::now());
    if (!s.executeStep()) return std::nullopt;
    LiveGrant grant{s.getColumn(0).getString(), std::nullopt};
    // NULL has to stay an empty optional. Read as text it would count as a taker, and
    // accountForSignIn() would refuse a token that nobody took yet.
    if (!s.getColumn(1).isNull()) grant.taker = s.getColumn(1).getString();
    return grant;
  });
}

// Of the rows of `table` that `rows` picks (?1 being `key`), keeps the
// first `kept` in `order` and deletes the rest. The table, the condition
// and the order are the caller's constants.
void keepNewest(SQLite::Database& db, std::string_view table, std::string_view rows, std::string_view order,
                const std::string& key, int kept) {
  // The condition is pasted into both the outer DELETE and the inner SELECT, so it may join terms
  // with AND only: a bare OR would bind looser than the added "AND rowid NOT IN" and delete rows
  // meant to stay.
  const std::string picked = std::string(table) + " WHERE " + std::string(rows);
  SQLite::Statement s(db, "DELETE FROM " + picked + " AND rowid NOT IN (SELECT rowid FROM " + picked +
                              " ORDER BY " + std::string(order) + " LIMIT ?2)");
  // ?1 stands in both copies of the condition and is bound once. With 7 rows picked and `kept` at
  // 5, the last 2 in the order go; with 5 or fewer, none do.
  s.bind(1, key);
  s.bind(2, kept);
  s.exec();
}

}  // namespace auth_codes

bool AuthCodes::isPhoneNumber(const std::string& phone) {
  // A leading "+" is not counted as a digit, so "+12345" has 5 and passes, while "+" alone and the
  // empty string have 0 and fail the range check below.
  size_t start = !phone.empty() && phone.front() == '+' ? 1 : 0;
  const size_t digits = phone.size() - start;
  if (digits < 5 || digits > 20) return false;
  for (size_t i = start; i < phone.size(); ++i) {
    // The cast matters: isdigit() is undefined for negative values, which bytes outside ASCII
    // become where char is signed.
    if (!std::isdigit(static_cast<unsigned char>(phone[i]))) return false;
  }
  return true;
}

// Clears out old rows, decides whether the phone may have a code now, then writes the code and its
// message, all in one transaction. A refusal returns before the row is replaced, so the code sent
// earlier stays usable.
std::optional<std::string> AuthCodes::issue(ServiceStore& store, const std::string& phone) {
  store.ensureSchema(auth_codes::kSchema);
  const double now = base::Clock::now();
  auto code = store.transaction([&](SQLite::Database& db) -> std::optional<std::string> {
    // Rows whose window is over are forgotten.
    SQLite::Statement purge(db, "DELETE FROM phone_codes WHERE window_start <= ? AND expires <= ?");
    // Both conditions are needed, as a code can outlive its window. One issued 3590 s into the
    // window expires at 4190 s, so its row must stay after the window ends at 3600 s.
    purge.bind(1, now - kWindowSeconds);
    purge.bind(2, now);
    purge.exec();
    // Has to follow the purge above: misses are kept exactly as long as their phone has a row, and
    // this covers every phone, not just the one asking.
    db.exec("DELETE FROM phone_code_misses WHERE phone NOT IN (SELECT phone FROM phone_codes)");
    SQLite::Statement purgeInbox(db, "DELETE FROM sms_inbox WHERE sent <= ?");
    purgeInbox.bind(1, now - kInboxKeptSeconds);
    purgeInbox.exec();
    SQLite::Statement s(db, "SELECT issued, window_start, window_codes, tries FROM phone_codes WHERE phone = ?");
    s.bind(1, phone);
    // Values for a phone without a row: a window that opens now, with no codes and no wrong tries.
    double windowStart = now;
    int windowCodes = 0;
    int tries = 0;
    if (s.executeStep()) {
      const double issued = s.getColumn(0).getDouble();
      windowCodes = s.getColumn(2).getInt();
      // `windowCodes` includes the last code sent, so 1 means only the first went out and the
      // short wait applies. With the first code at 0 s, the next may come at 15 s, then 75 s, 135
      // s and 195 s; a sixth is refused until the window ends at 3600 s. The wait is checked
      // before the window, so it also holds across a window's end.
      if (now - issued < (windowCodes <= 1 ? kFirstWaitSeconds : kWaitSeconds)) return std::nullopt;
      if (now - s.getColumn(1).getDouble() < kWindowSeconds) {
        if (windowCodes >= kMaxCodesPerWindow) return std::nullopt;
        // The window is fixed, not sliding: its start is carried from code to code, and so are the
        // wrong tries, or asking for a new code would hand out fresh guesses.
        windowStart = s.getColumn(1).getDouble();
        tries = s.getColumn(3).getInt();
      } else {
        // Reached when the window is over but the last code has not expired, as for a code issued
        // at 3590 s and a request at 3660 s. The purge left that row alone, so the phone's misses
        // must be deleted here for the new window to start clean.
        windowCodes = 0;
        SQLite::Statement fresh(db, "DELETE FROM phone_code_misses WHERE phone = ?");
        fresh.bind(1, phone);
        fresh.exec();
      }
    }
    std::string fresh = auth_codes::randomCode();
    // The phone is the primary key, so this replaces the row and the earlier code stops working at
    // once.
    SQLite::Statement put(db,
                          "INSERT OR REPLACE INTO phone_codes (phone, code, expires, tries, issued, window_start, "
                          "window_codes) VALUES (?, ?, ?, ?, ?, ?, ?)");
    put.bind(1, phone);
    put.bind(2, fresh);
    put.bind(3, now + kLifetimeSeconds);
    put.bind(4, tries);
    put.bind(5, now);
    put.bind(6, windowStart);
    // Counts the code being written, which is what the wait and the limit above rely on next time.
    put.bind(7, windowCodes + 1);
    put.exec();
    SQLite::Statement sms(db, "INSERT INTO sms_inbox (phone, text, sent) VALUES (?, ?, ?)");
    sms.bind(1, phone);
    // The text promises ten minutes in words, so it has to change together with kLifetimeSeconds
    // (600 s).
    sms.bind(2, "【Fenro】验证码 " + fresh + "，10分钟内有效。");
    sms.bind(3, now);
    sms.exec();
    return fresh;
  });
  if (!code) {
    PLX_LOG_INFO("service: no new verification code for {} yet", auth_codes::logTail(phone));
    return std::nullopt;
  }
  // The local service sends no SMS: the message waits in the inbox.
  PLX_LOG_INFO("service: a verification code for {} is in the SMS inbox", auth_codes::logTail(phone));
  return code;
}

std::string AuthCodes::issueForRoute(ServiceStore& store, const std::string& phone) {
  auto code = issue(store, phone);
  if (!code) throw RouteError::callerOverLimit();
  return *code;
}

// Checks the limits before it compares the code, so an address that is out of tries is refused
// even with the right one. Such refusals, like those for a missing, spent or expired code, raise
// no counter, and the caller gets the same false for each.
bool AuthCodes::consume(ServiceStore& store, const std::string& phone, const std::string& code,
                        const std::string& address) {
  store.ensureSchema(auth_codes::kSchema);
  return store.transaction([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT code, expires, tries FROM phone_codes WHERE phone = ?");
    s.bind(1, phone);
    if (!s.executeStep()) return false;
    const std::string live = s.getColumn(0).getString();
    const double expires = s.getColumn(1).getDouble();
    const int tries = s.getColumn(2).getInt();
    // The columns were copied into locals above because they can't be read after the reset, which
    // ends the read before the updates below write to the same table.
    s.reset();
    SQLite::Statement own(db, "SELECT misses FROM phone_code_misses WHERE phone = ? AND address = ?");
    own.bind(1, phone);
    own.bind(2, address);
    const int misses = own.executeStep() ? own.getColumn(0).getInt() : 0;
    own.reset();
    // A spent code stays dead, but its row keeps the window's count. An
    // address that used up its tries is done for the window; the phone's
    // tries from everywhere hold only an address that missed too.
    if (expires < base::Clock::now() || live.empty() || misses >= kMaxWrongTries) return false;
    // With 20 wrong tries in all, an address with no miss still gets its guess. If that is wrong,
    // it has 1 miss against a total of 21 and is refused from then on.
    if (misses > 0 && tries >= kMaxWrongTriesOverall) return false;
    // An empty code counts as a wrong try like any other.
    if (code.empty() || code != live) {
      SQLite::Statement miss(db, "UPDATE phone_codes SET tries = tries + 1 WHERE phone = ?");
      miss.bind(1, phone);
      miss.exec();
      // The first miss from an address inserts its row with 1 and later ones add to it. It shares
      // the transaction with the phone's total, so the two counts move together.
      SQLite::Statement mine(db,
                             "INSERT INTO phone_code_misses (phone, address, misses) VALUES (?, ?, 1) "
                             "ON CONFLICT (phone, address) DO UPDATE SET misses = misses + 1");
      mine.bind(1, phone);
      mine.bind(2, address);
      mine.exec();
      return false;
    }
    // A match resets neither count: an address with 3 misses still has only 2 tries left for the
    // rest of the window.
    SQLite::Statement used(db, "UPDATE phone_codes SET code = '' WHERE phone = ?");
    used.bind(1, phone);
    used.exec();
    return true;
  });
}

// Reads the code without using it up, and ignores the try limits: a code shown here may still be
// refused by consume() for an address that has run out. The expiry test agrees with consume(),
// which accepts a code up to and including its last moment.
std::optional<std::string> AuthCodes::liveCodeForTesting(ServiceStore& store, const std::string& phone) {
  store.ensureSchema(auth_codes::kSchema);
  return store.with([&](SQLite::Database& db) -> std::optional<std::string> {
    SQLite::Statement s(db, "SELECT code FROM phone_codes WHERE phone = ? AND code != '' AND expires >= ?");
    s.bind(1, phone);
    s.bind(2, base::Clock::now());
    if (!s.executeStep()) return std::nullopt;
    return s.getColumn(0).getString();
  });
}

// The id grows with each insert, so it orders messages even when their times are equal. Old
// messages disappear only when issue() next runs, for whichever phone.
std::vector<std::string> AuthCodes::inbox(ServiceStore& store, const std::string& phone) {
  store.ensureSchema(auth_codes::kSchema);
  return store.with([&](SQLite::Database& db) {
    std::vector<std::string> texts;
    SQLite::Statement s(db, "SELECT text FROM sms_inbox WHERE phone = ? ORDER BY id");
    s.bind(1, phone);
    while (s.executeStep()) texts.push_back(s.getColumn(0).getString());
    return texts;
  });
}

std::optional<ServiceStore::Account> AuthCodes::accountForSignInName(const ServiceStore& store,
                                                                     const std::string& name) {
  if (auto account = store.accountByUsername(name)) return account;
  // Tried only after the exact name found no account. "+8612345" is looked up as "12345"; the size
  // check keeps a bare "+86" from becoming a lookup of an empty name.
  if (name.starts_with(auth_codes::kDefaultRegionCode) && name.size() > auth_codes::kDefaultRegionCode.size()) {
    return store.accountByUsername(name.substr(auth_codes::kDefaultRegionCode.size()));
  }
  return std::nullopt;
}

void WeiboUsers::put(ServiceStore& store, const nlohmann::json& user, const base::Data& avatar) {
  store.ensureSchema(auth_codes::kWeiboSchema);
  // Works on a copy, so that the avatar's file id can be added without touching the caller's JSON.
  nlohmann::json stored = user;
  std::string wbuid = base::json::stringForKey(user, "idstr");
  if (wbuid.empty()) wbuid = base::json::toString(user.value("id", nlohmann::json()));
  // The file is stored first, so the row can name it. The whole JSON is replaced below, so storing
  // a user again without a picture drops the earlier "avatar_file" unless the given JSON carries
  // it.
  if (!avatar.empty()) stored["avatar_file"] = store.storeFile(avatar, "image/png", ServiceStore::FileKind::Avatar);
  store.with([&](SQLite::Database& db) {
    // REPLACE deletes the old row and inserts a new one, so a user stored again moves to the end
    // of the rowid order that deviceUser() and uidForName() go by.
    SQLite::Statement s(db, "INSERT OR REPLACE INTO weibo_users (wbuid, user) VALUES (?, ?)");
    s.bind(1, wbuid);
    s.bind(2, stored.dump());
    s.exec();
  });
}

std::optional<nlohmann::json> WeiboUsers::get(ServiceStore& store, const std::string& weiboUid) {
  store.ensureSchema(auth_codes::kWeiboSchema);
  auto text = store.with([&](SQLite::Database& db) -> std::optional<std::string> {
    SQLite::Statement s(db, "SELECT user FROM weibo_users WHERE wbuid = ?");
    s.bind(1, weiboUid);
    if (!s.executeStep()) return std::nullopt;
    return s.getColumn(0).getString();
  });
  // A user who isn't stored and one whose JSON doesn't parse look the same to the caller.
  if (!text) return std::nullopt;
  auto user = base::json::parse(*text);
  if (!user) return std::nullopt;
  return user;
}

void WeiboUsers::setPassword(ServiceStore& store, const std::string& weiboUid, const std::string& password) {
  store.ensureSchema(auth_codes::kWeiboSchema);
  store.with([&](SQLite::Database& db) {
    // Only the password changes: grants and application sessions opened under the earlier one go
    // on until they expire or are revoked.
    SQLite::Statement s(db, "INSERT OR REPLACE INTO weibo_passwords (wbuid, hash) VALUES (?, ?)");
    s.bind(1, weiboUid);
    s.bind(2, hashPassword(password));
    s.exec();
  });
}

bool WeiboUsers::checkPassword(ServiceStore& store, const std::string& weiboUid, const std::string& password) {
  // Refused before any lookup, so an empty password can't match whatever hash is stored.
  if (password.empty()) return false;
  store.ensureSchema(auth_codes::kWeiboSchema);
  const auto hash = store.with([&](SQLite::Database& db) -> std::optional<std::string> {
    SQLite::Statement s(db, "SELECT hash FROM weibo_passwords WHERE wbuid = ?");
    s.bind(1, weiboUid);
    if (!s.executeStep()) return std::nullopt;
    return s.getColumn(0).getString();
  });
  // The comparison runs after the store's callback has returned. A user without a password and a
  // wrong password give the same false.
  return hash && passwordMatches(password, *hash);
}

// An id wins over a name: if one user has the id "42" and another is called "42", the first is
// returned. Among users sharing a name, the lowest rowid decides, so the answer doesn't vary
// between calls.
std::optional<std::string> WeiboUsers::uidForName(ServiceStore& store, const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (get(store, name)) return name;
  store.ensureSchema(auth_codes::kWeiboSchema);
  return store.with([&](SQLite::Database& db) -> std::optional<std::string> {
    SQLite::Statement s(db,
                        "SELECT wbuid FROM weibo_users WHERE json_extract(user, '$.name') = ?1 "
                        "OR json_extract(user, '$.screen_name') = ?1 ORDER BY rowid LIMIT 1");
    s.bind(1, name);
    if (!s.executeStep()) return std::nullopt;
    return s.getColumn(0).getString();
  });
}

WeiboUsers::Proof WeiboUsers::provePassword(ServiceStore& store, SignInThrottle& throttle,
                                            const std::string& weiboUid, const std::string& password,
                                            const std::string& address) {
  // The prefix keeps these counts apart from other keys in the same throttle. The key is built
  // from whatever name was given, so guesses at unknown users are slowed as well.
  const std::string key = "weibo-sso:" + weiboUid;
  // Comes before the password check, so a blocked try neither costs a hash nor is recorded as
  // another failure.
  if (throttle.check(key, address) != SignInThrottle::Verdict::Allowed) return Proof::TooManyTries;
  if (!checkPassword(store, weiboUid, password)) {
    throttle.failed(key, address);
    return Proof::Refused;
  }
  throttle.succeeded(key, address);
  return Proof::Proven;
}

void WeiboUsers::grantToken(ServiceStore& store, const std::string& accessToken, const std::string& weiboUid,
                            double lifetime) {
  store.ensureSchema(auth_codes::kWeiboSchema);
  const double now = base::Clock::now();
  store.with([&](SQLite::Database& db) {
    // Sweeps expired grants of all Weibo users, not only this one.
    SQLite::Statement purge(db, "DELETE FROM weibo_grants WHERE expires <= ?");
    purge.bind(1, now);
    purge.exec();
    // Granting a token that already exists starts its lifetime over and clears its taker.
    SQLite::Statement s(db, "INSERT OR REPLACE INTO weibo_grants (token, wbuid, expires, uid) VALUES (?, ?, ?, NULL)");
    s.bind(1, accessToken);
    s.bind(2, weiboUid);
    s.bind(3, now + lifetime);
    s.exec();
    // Runs after the insert so that the new grant counts. Rank goes by expiry, not age: a sixth
    // untaken grant pushes out the one that ends soonest, which can be the new one if its lifetime
    // is short. Grants an account took are left out of this count.
    auth_codes::keepNewest(db, "weibo_grants", "wbuid = ?1 AND uid IS NULL", "expires DESC, rowid DESC", weiboUid,
                           kGrantsKept);
  });
}

// Answers for taken and untaken tokens alike; callers that care who took it use liveToken().
std::optional<std::string> WeiboUsers::uidForToken(ServiceStore& store, const std::string& accessToken) {
  auto grant = auth_codes::liveGrant(store, accessToken);
  if (!grant) return std::nullopt;
  return grant->wbuid;
}

std::optional<WeiboUsers::LiveToken> WeiboUsers::liveToken(ServiceStore& store, const std::string& accessToken) {
  auto grant = auth_codes::liveGrant(store, accessToken);
  if (!grant) return std::nullopt;
  return LiveToken{grant->wbuid, grant->taker};
}

// Checks neither expiry nor an earlier taker, so the caller settles both first, as
// accountForSignIn() does. An unknown token changes no row.
void WeiboUsers::takeToken(ServiceStore& store, const std::string& accessToken, const std::string& uid) {
  store.ensureSchema(auth_codes::kWeiboSchema);
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "UPDATE weibo_grants SET uid = ? WHERE token = ?");
    s.bind(1, uid);
    s.bind(2, accessToken);
    s.exec();
    // Taking moves the grant from the Weibo user's untaken group into the account's own, which is
    // trimmed separately: with a sixth, the one that expires first goes.
    auth_codes::keepNewest(db, "weibo_grants", "uid = ?1", "expires DESC, rowid DESC", uid, kGrantsKept);
  });
}

// The caller must bring a live token of this same Weibo user, since neither this method nor
// takeToken() verifies it. When the user isn't stored or has no name, "wb_name" is passed as JSON
// null.
void WeiboUsers::bind(ServiceStore& store, const std::string& uid, const std::string& weiboUid,
                      const std::string& accessToken, const std::string& refreshToken) {
  const auto weiboUser = get(store, weiboUid);
  const std::string name = weiboUser ? base::json::stringForKey(*weiboUser, "name") : std::string();
  store.updateUser(uid, {{"wb_access_token", accessToken},
                         {"wb_refresh_token", refreshToken},
                         {"wb_uid", weiboUid},
                         {"wb_name", name.empty() ? nlohmann::json() : nlohmann::json(name)}});
  takeToken(store, accessToken, uid);
}

void WeiboUsers::revokeTokens(ServiceStore& store, const std::string& weiboUid, const std::string& uid) {
  store.ensureSchema(auth_codes::kWeiboSchema);
  // Tokens go only where this account took them, so untaken grants and those of other accounts
  // stay. Sessions carry no account, so all of the Weibo user's end. Both deletes share one
  // transaction, and exec() returns the number of rows each removed. The account's own "wb_"
  // fields are not changed here.
  const auto [revoked, sessions] = store.transaction([&](SQLite::Database& db) {
    SQLite::Statement s(db, "DELETE FROM weibo_grants WHERE wbuid = ? AND uid = ?");
    s.bind(1, weiboUid);
    s.bind(2, uid);
    const int tokens = s.exec();
    SQLite::Statement ended(db, "DELETE FROM weibo_sso_sessions WHERE wbuid = ?");
    ended.bind(1, weiboUid);
    return std::pair{tokens, ended.exec()};
  });
  PLX_LOG_INFO("service: account {} unbound its Weibo user, {} token(s) and {} Weibo session(s) revoked", uid,
               revoked, sessions);
}

std::optional<nlohmann::json> WeiboUsers::deviceUser(ServiceStore& store) {
  store.ensureSchema(auth_codes::kWeiboSchema);
  auto text = store.with([&](SQLite::Database& db) -> std::optional<std::string> {
    SQLite::Statement s(db, "SELECT user FROM weibo_users ORDER BY rowid LIMIT 1");
    if (!s.executeStep()) return std::nullopt;
    return s.getColumn(0).getString();
  });
  if (!text) return std::nullopt;
  // Text that doesn't parse becomes JSON null, so the one is_object() check turns away both that
  // and valid JSON of another kind.
  auto user = base::json::parse(*text).value_or(nullptr);
  if (!user.is_object()) return std::nullopt;
  return user;
}

// Does not check a password itself; the caller proves it first, for instance with provePassword().
// The returned secret can't be read back from the store later.
std::string WeiboUsers::openApplicationSession(ServiceStore& store, const std::string& weiboUid) {
  store.ensureSchema(auth_codes::kWeiboSchema);
  std::string secret = ServiceStore::newSecret();
  const double now = base::Clock::now();
  store.with([&](SQLite::Database& db) {
    SQLite::Statement purge(db, "DELETE FROM weibo_sso_sessions WHERE expires <= ?");
    purge.bind(1, now);
    purge.exec();
    SQLite::Statement s(db, "INSERT OR REPLACE INTO weibo_sso_sessions (digest, wbuid, expires) VALUES (?, ?, ?)");
    s.bind(1, base::sha256Hex(secret));
    s.bind(2, weiboUid);
    s.bind(3, now + kApplicationSessionLifetime);
    s.exec();
    // All sessions get the same lifetime, so insertion order is enough to find the oldest; opening
    // a sixth ends the first.
    auth_codes::keepNewest(db, "weibo_sso_sessions", "wbuid = ?1", "rowid DESC", weiboUid, kSessionsKept);
  });
  return secret;
}

std::optional<std::string> WeiboUsers::uidForApplicationSession(ServiceStore& store, const std::string& secret) {
  if (secret.empty()) return std::nullopt;
  store.ensureSchema(auth_codes::kWeiboSchema);
  return store.with([&](SQLite::Database& db) -> std::optional<std::string> {
    SQLite::Statement s(db, "SELECT wbuid FROM weibo_sso_sessions WHERE digest = ? AND expires > ?");
    // The lookup hashes the secret just as openApplicationSession() did, so both must use the same
    // digest. A successful lookup doesn't extend the session: it ends a fixed time after it was
    // opened.
    s.bind(1, base::sha256Hex(secret));
    s.bind(2, base::Clock::now());
    if (!s.executeStep()) return std::nullopt;
    return s.getColumn(0).getString();
  });
}

// Only the access token is recorded. The refresh token is handed out but not stored here, so no
// lookup in these methods recognises it.
WeiboUsers::Grant WeiboUsers::issueToken(ServiceStore& store, const std::string& weiboUid) {
  Grant grant{ServiceStore::newSecret(), ServiceStore::newSecret()};
  grantToken(store, grant.accessToken, weiboUid);
  return grant;
}

// Finds the account by the "wb_uid" in its profile, as the grant row knows only who took the
// token. If none is bound, it makes a profile and an account; either way the token ends up taken
// by the account returned.
std::optional<std::string> WeiboUsers::accountForSignIn(ServiceStore& store, const std::string& accessToken) {
  const auto grant = auth_codes::liveGrant(store, accessToken);
  if (!grant) return std::nullopt;
  const std::string& wbuid = grant->wbuid;
  // Stays empty when no profile carries this Weibo uid. The check after the loop then refuses a
  // token with any taker, rather than making a second account; with account A bound, it lets
  // through a token that is untaken or A's, and refuses B's.
  std::optional<std::string> bound;
  for (const auto& account : store.accounts()) {
    auto profile = store.user(account.uid);
    if (profile && base::json::stringForKey(*profile, "wb_uid") == wbuid) {
      bound = account.uid;
      break;
    }
  }
  // A token one account took signs in nobody else.
  if (grant->taker && grant->taker != bound) return std::nullopt;
  if (bound) {
    // Keeps the profile's token current, as each sign-on may bring a new one; taking it is what
    // ties a fresh grant to this account.
    store.updateUser(*bound, {{"wb_access_token", accessToken}});
    takeToken(store, accessToken, *bound);
    return bound;
  }
  // An unknown Weibo user becomes an empty object, so the account is still made, just without a
  // name or picture.
  const nlohmann::json wbUser = get(store, wbuid).value_or(nlohmann::json::object());
  const std::string name = base::json::stringForKey(wbUser, "name");
  const std::string uid = store.nextUserId();
  nlohmann::json profile = {{"id", uid},
                            {"wb_uid", wbuid},
                            {"wb_access_token", accessToken},
                            {"created_at", int64_t(base::Clock::now())}};
  if (!name.empty()) {
    profile["wb_name"] = name;
    profile["name"] = name;
    profile["nickname"] = name;
  }
  // The Weibo picture is the new account's until the person picks another.
  if (const std::string avatar = base::json::stringForKey(wbUser, "avatar_file"); !avatar.empty())
    profile["avatar"] = avatar;
  // The profile goes in before the account that points at it, so that once the account is listed,
  // the scan above finds its "wb_uid" on the next sign-in instead of making another account.
  store.putUser(uid, profile);
  // A password nobody is told: the account signs in through Weibo.
  store.putAccount({"weibo:" + wbuid, ServiceStore::newSecret(), uid});
  // Records that the password just stored is a random one, so isUntold() answers true until
  // clear() is called.
  UntoldPasswords::mark(store, uid);
  takeToken(store, accessToken, uid);
  PLX_LOG_INFO("a Weibo user signed in for the first time: account {}", uid);
  return uid;
}

void UntoldPasswords::mark(ServiceStore& store, const std::string& uid) {
  store.ensureSchema(auth_codes::kUntoldSchema);
  store.with([&](SQLite::Database& db) {
    // IGNORE makes marking an account twice harmless.
    SQLite::Statement s(db, "INSERT OR IGNORE INTO untold_passwords (uid) VALUES (?)");
    s.bind(1, uid);
    s.exec();
  });
}

// Deleting a row that isn't there does nothing, so this can be called for any account, marked or
// not.
void UntoldPasswords::clear(ServiceStore& store, const std::string& uid) {
  store.ensureSchema(auth_codes::kUntoldSchema);
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "DELETE FROM untold_passwords WHERE uid = ?");
    s.bind(1, uid);
    s.exec();
  });
}

// True exactly when a row exists, so an unknown uid answers false, the same as an account with a
// password of its own.
bool UntoldPasswords::isUntold(ServiceStore& store, const std::string& uid) {
  store.ensureSchema(auth_codes::kUntoldSchema);
  return store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT 1 FROM untold_passwords WHERE uid = ?");
    s.bind(1, uid);
    return s.executeStep();
  });
}

}  // namespace parlix::service
