#pragma once
// The service's own currency: a balance per user, bought in the store as
// packages and spent on gifts.
//   "/payment/currency/productfees"   the packages on sale (payment type 1):
//                                     [{"id" (store product), "num" (currency),
//                                       "fee" (yuan)}], in catalogue order
//   "/currency/account/get"           the caller's {"balance"} as decimal text
//   "/payment/currency/ios/validate"  a store receipt for a package: "result"
//                                     1 when credited (or already credited to
//                                     this caller), 0 when refused
// The amount credited always comes from the catalogue, never from the
// request; no route lets a client name an amount to add.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "service/PaymentSettings.h"

namespace SQLite {
class Database;
}

namespace parlix::service {

class ApiServer;
class ServiceStore;
struct RouteContext;

// The only payment type that lists currency packages.
inline constexpr int64_t kPaymentTypeCurrencyPackages = 1;
// How currency redemptions are recorded among store receipts (their product
// id is the buyer's uid); never a product type a client sends.
inline constexpr int64_t kProductTypeCurrency = -1;

// Creates the currency tables; registerCurrencyRoutes() does it at start.
void ensureCurrencySchema(ServiceStore& store);

// The world file's "currencyPackages": [{"id", "num", "fee", "onSale"
// (default true)}], kept in that order. Entries without an id or with a
// "num" below 1 are skipped.
void seedCurrencyPackages(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir);

// `uid`'s balance; 0 for an account that never had currency.
int64_t currencyBalanceOf(ServiceStore& store, const std::string& uid);
// Adds `amount` (> 0) to `uid`'s balance. Call inside the caller's
// transaction, with the schema made.
void creditCurrency(SQLite::Database& db, const std::string& uid, int64_t amount);
// Takes `amount` from `uid`'s balance when the balance holds it; false (and
// nothing taken) when it does not or `amount` is negative. 0 always succeeds.
// Call inside the caller's transaction, with the schema made.
[[nodiscard]] bool spendCurrency(SQLite::Database& db, const std::string& uid, int64_t amount);

void registerCurrencyRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context,
                            PaymentSettings settings = {});

}  // namespace parlix::service
