#pragma once
// The one check of a store receipt that every validate route makes: the
// Base64 text as the client sends it (CR LF lines allowed), signed with the
// store's key, for this application, one unit of the price id the caller
// names. Redeeming records the transaction so it is granted once.

#include <optional>
#include <string>
#include <string_view>

#include "platform/sys/StoreReceipt.h"
#include "service/PaymentSettings.h"

namespace SQLite {
class Database;
}

namespace parlix::service {

class ServiceStore;

class ReceiptCheck {
 public:
  // Longer texts are refused before decoding.
  static constexpr size_t kMaxTextSize = 4096;

  enum class Redemption {
    Fresh,    // first time: grant it
    Again,    // the same caller and product again: success, nothing more
    Refused,  // redeemed by someone else or for something else
  };

  // The statement of a good receipt for `priceId`, else nothing (the reason
  // is logged, never the receipt).
  static std::optional<sys::StoreReceiptStatement> verify(const PaymentSettings& settings, std::string_view base64Text,
                                                          const std::string& priceId);

  // Records the transaction for (uid, productType, productId, priceId) unless
  // it was recorded before. Call inside the store transaction that grants.
  static Redemption redeem(SQLite::Database& db, const sys::StoreReceiptStatement& statement, const std::string& uid,
                           int64_t productType, const std::string& productId, const std::string& priceId,
                           int64_t time);

  static void ensureSchema(ServiceStore& store);
};

}  // namespace parlix::service
