/*
 * Decides whether a receipt's text proves a purchase, and keeps a table of the transactions
 * already granted. verify touches no database: it decodes the text, checks the signature and
 * compares the signed fields with what is expected. Its statement then goes to redeem, which looks
 * the transaction up and records it if it is new. The table must exist by then, so ensureSchema
 * has to run first.
 */
#include "service/ReceiptCheck.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Base64.h"
#include "platform/base/Log.h"
#include "service/ServiceStore.h"

namespace parlix::service {

namespace receipt_check {

// One row per store transaction ever granted: what it bought and for whom.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS store_receipts (transaction_id TEXT PRIMARY KEY, uid TEXT NOT NULL,
                                           product_type INTEGER NOT NULL, product_id TEXT NOT NULL,
                                           price_id TEXT NOT NULL, time INTEGER NOT NULL);
)sql";

// Checks characters only: '=' passes at any position, and an empty text passes too, which is why
// verify tests for emptiness itself.
bool isBase64Text(std::string_view text) {
  for (char c : text) {
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                          c == '/' || c == '=';
    if (!alphabet && c != '\r' && c != '\n') return false;
  }
  return true;
}

}  // namespace receipt_check

void ReceiptCheck::ensureSchema(ServiceStore& store) { store.ensureSchema(receipt_check::kSchema); }

std::optional<sys::StoreReceiptStatement> ReceiptCheck::verify(const PaymentSettings& settings,
                                                              std::string_view base64Text, const std::string& priceId) {
  // Gives every refusal the same empty result; the reason goes to the log and not to the caller.
  auto refuse = [](const char* why) -> std::optional<sys::StoreReceiptStatement> {
    PLX_LOG_INFO("receipt refused: {}", why);
    return std::nullopt;
  };
  // Line breaks count towards the size: 4096 characters pass and 4097 do not.
  if (base64Text.size() > kMaxTextSize) return refuse("too long");
  // Only the alphabet and line breaks: the shared decoder would also skip spaces and tabs.
  if (base64Text.empty() || !receipt_check::isBase64Text(base64Text)) return refuse("not Base64");
  const std::optional<base::Data> bytes = base::base64::decode(base64Text);
  if (!bytes) return refuse("not Base64");
  if (settings.receiptPublicKeyPem.empty()) return refuse("no store key configured");
  sys::StoreReceipt::Refusal why{};
  auto statement = sys::StoreReceipt::verify(*bytes, settings.receiptPublicKeyPem, &why);
  // Refusals other than BadSignature are all logged as "unsigned".
  if (!statement) return refuse(why == sys::StoreReceipt::Refusal::BadSignature ? "bad signature" : "unsigned");
  // The fields are compared only once the signature has been verified, since before that they are
  // just what the sender wrote.
  if (statement->bundleId != settings.bundleId) return refuse("another application");
  if (statement->productIdentifier != priceId) return refuse("another product");
  // The recorded row has no quantity, so one transaction stands for one unit.
  if (statement->quantity != 1) return refuse("quantity");
  return statement;
}

// The lookup and the insert must share the caller's transaction with the grant: if the grant rolls
// back, the row goes too and the receipt can be redeemed again.
ReceiptCheck::Redemption ReceiptCheck::redeem(SQLite::Database& db, const sys::StoreReceiptStatement& statement,
                                              const std::string& uid, int64_t productType,
                                              const std::string& productId, const std::string& priceId,
                                              int64_t time) {
  SQLite::Statement find(db, "SELECT uid, product_type, product_id, price_id FROM store_receipts WHERE transaction_id = ?");
  find.bind(1, statement.transactionId);
  if (find.executeStep()) {
    // All four values must agree. The same user repeating a purchase gets Again; another user, or
    // the same one with another price id, gets Refused. Time is not compared.
    const bool same = find.getColumn(0).getString() == uid && find.getColumn(1).getInt64() == productType &&
                      find.getColumn(2).getString() == productId && find.getColumn(3).getString() == priceId;
    return same ? Redemption::Again : Redemption::Refused;
  }
  // A plain INSERT, so a transaction id that is already present throws on the primary key and does
  // not overwrite the first owner's row.
  SQLite::Statement add(db,
                        "INSERT INTO store_receipts (transaction_id, uid, product_type, product_id, price_id, time) "
                        "VALUES (?, ?, ?, ?, ?, ?)");
  add.bind(1, statement.transactionId);
  add.bind(2, uid);
  add.bind(3, productType);
  add.bind(4, productId);
  add.bind(5, priceId);
  add.bind(6, time);
  add.exec();
  return Redemption::Fresh;
}

}  // namespace parlix::service
