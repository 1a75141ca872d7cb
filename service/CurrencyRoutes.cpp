/*
 * Sells currency packages and keeps a balance for each user in the service's SQLite store. The
 * world file fills the catalogue, the routes list what is on sale and turn a verified store
 * receipt into a credit, and other code spends through the same balance table. Crediting and
 * spending take an open database rather than the store, so that they commit or roll back together
 * with whatever the caller does in that transaction. The tables must exist before either is
 * called; registering the routes, seeding and reading a balance each make sure of that.
 */
#include "service/CurrencyRoutes.h"

#include <optional>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "service/ReceiptCheck.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"

namespace parlix::service {

namespace currency_routes {

// A package taken off sale keeps its row with on_sale 0. A user without a balance row counts as
// having 0, so accounts need no setup.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS currency_packages (price_id TEXT PRIMARY KEY, num INTEGER NOT NULL, fee INTEGER NOT NULL,
                                              position INTEGER NOT NULL, on_sale INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS currency_balances (uid TEXT PRIMARY KEY, balance INTEGER NOT NULL);
)sql";

// Keeps a mistyped catalogue from crediting absurd amounts.
constexpr int64_t kMaxPackageNum = 1'000'000'000;

// The currency a package on sale adds; nothing for a price id not on sale.
std::optional<int64_t> numOnSale(SQLite::Database& db, const std::string& priceId) {
  // An unknown price id and a withdrawn package both yield no row, so callers treat them alike.
  SQLite::Statement s(db, "SELECT num FROM currency_packages WHERE price_id = ? AND on_sale = 1");
  s.bind(1, priceId);
  if (!s.executeStep()) return std::nullopt;
  return s.getColumn(0).getInt64();
}

}  // namespace currency_routes

void ensureCurrencySchema(ServiceStore& store) { store.ensureSchema(currency_routes::kSchema); }

// Writes the whole list in one transaction. Packages already stored but absent from the list stay
// as they are, because nothing is deleted here.
void seedCurrencyPackages(ServiceStore& store, const nlohmann::json& world, const std::string& /*baseDir*/) {
  ensureCurrencySchema(store);
  int64_t position = 0;
  store.transaction([&](SQLite::Database& db) {
    for (const auto& entry : base::json::arrayForKey(world, "currencyPackages")) {
      const std::string id = base::json::stringForKey(entry, "id");
      const int64_t num = base::json::int64ForKey(entry, "num");
      // Skipped entries don't advance the position, so the valid ones are numbered 0, 1, 2 without
      // gaps. The warning lets the rest of the catalogue load.
      if (id.empty() || num < 1 || num > currency_routes::kMaxPackageNum) {
        PLX_LOG_WARN("currency: package {} skipped", id);
        continue;
      }
      // When an id appears twice, the later entry replaces the earlier one and takes the later
      // position.
      SQLite::Statement s(db,
                          "INSERT OR REPLACE INTO currency_packages (price_id, num, fee, position, on_sale) "
                          "VALUES (?, ?, ?, ?, ?)");
      s.bind(1, id);
      s.bind(2, num);
      s.bind(3, base::json::int64ForKey(entry, "fee"));
      s.bind(4, position++);
      s.bind(5, base::json::boolForKey(entry, "onSale", true) ? 1 : 0);
      s.exec();
    }
  });
}

int64_t currencyBalanceOf(ServiceStore& store, const std::string& uid) {
  ensureCurrencySchema(store);
  return store.with([&](SQLite::Database& db) -> int64_t {
    SQLite::Statement s(db, "SELECT balance FROM currency_balances WHERE uid = ?");
    s.bind(1, uid);
    return s.executeStep() ? s.getColumn(0).getInt64() : 0;
  });
}

// The first credit inserts the row and later ones add to it: 60 and then 680 leave 740. Zero or
// less is ignored, so this can't lower a balance.
void creditCurrency(SQLite::Database& db, const std::string& uid, int64_t amount) {
  if (amount <= 0) return;
  SQLite::Statement s(db,
                      "INSERT INTO currency_balances (uid, balance) VALUES (?, ?) "
                      "ON CONFLICT (uid) DO UPDATE SET balance = balance + excluded.balance");
  s.bind(1, uid);
  s.bind(2, amount);
  s.exec();
}

bool spendCurrency(SQLite::Database& db, const std::string& uid, int64_t amount) {
  if (amount < 0) return false;
  if (amount == 0) return true;
  // The check and the deduction are one statement, so the balance can't change between them. With
  // 100 held, asking for 101 matches no row, nothing is written and the changed-row count is 0. A
  // user without a row ends the same way.
  SQLite::Statement s(db, "UPDATE currency_balances SET balance = balance - ? WHERE uid = ? AND balance >= ?");
  s.bind(1, amount);
  s.bind(2, uid);
  s.bind(3, amount);
  return s.exec() == 1;
}

void registerCurrencyRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context, PaymentSettings settings) {
  ensureCurrencySchema(*context->store);
  ReceiptCheck::ensureSchema(*context->store);
  // The receipt handler keeps a share of the settings, since it runs long after this function has
  // returned.
  auto shared = std::make_shared<const PaymentSettings>(std::move(settings));

  addRoute(server, context, "GET", "/payment/currency/productfees", Access::SignedIn, [](Call& call) {
    if (call.integer("payment_type") != kPaymentTypeCurrencyPackages) throw RouteError::badParameter("payment_type");
    return call.store().with([](SQLite::Database& db) {
      nlohmann::json packages = nlohmann::json::array();
      SQLite::Statement s(db, "SELECT price_id, num, fee FROM currency_packages WHERE on_sale = 1 ORDER BY position");
      while (s.executeStep()) {
        packages.push_back({{"id", s.getColumn(0).getString()},
                            {"num", s.getColumn(1).getInt64()},
                            {"fee", s.getColumn(2).getInt64()}});
      }
      return packages;
    });
  });

  addRoute(server, context, "GET", "/currency/account/get", Access::SignedIn, [](Call& call) {
    return nlohmann::json{{"balance", std::to_string(currencyBalanceOf(call.store(), call.uid))}};
  });

  // An error only when nothing could be decided, so the client keeps the
  // receipt for a retry; "result" 0 makes it drop the receipt.
  addRoute(server, context, "POST", "/payment/currency/ios/validate", Access::SignedIn, [shared](Call& call) {
    const std::string priceId = call.text("price_id");
    const std::string receipt = call.text("receipt");
    // Verification needs no database, so it's done before the transaction opens. A receipt that
    // fails it is refused without touching the store.
    const auto statement = ReceiptCheck::verify(*shared, receipt, priceId);
    if (!statement) return nlohmann::json(0);
    const int64_t time = shared->clock ? shared->clock() : ServiceStore::now();
    // The sale check, the redemption and the credit share one transaction, so a receipt can't be
    // marked as used without its currency being added. The sale check comes first so that a price
    // not on sale leaves no redemption behind.
    const bool credited = call.store().transaction([&](SQLite::Database& db) {
      const std::optional<int64_t> num = currency_routes::numOnSale(db, priceId);
      if (!num) {
        PLX_LOG_INFO("receipt refused: {} is not a currency package on sale", priceId);
        return false;
      }
      // The buyer is the product: a receipt redeemed by one account is refused to every other.
      const auto outcome = ReceiptCheck::redeem(db, *statement, call.uid, kProductTypeCurrency, call.uid, priceId, time);
      // Only a first redemption adds currency. A repeat by the same account skips the credit but
      // still answers 1, which lets a client that lost the first reply drop its receipt.
      if (outcome == ReceiptCheck::Redemption::Fresh) creditCurrency(db, call.uid, *num);
      return outcome != ReceiptCheck::Redemption::Refused;
    });
    return nlohmann::json(credited ? 1 : 0);
  });
}

}  // namespace parlix::service
