/*
 * Grants group memberships and web products in exchange for purchase receipts, and answers when a
 * membership runs out. A receipt first has to match something on sale, is then verified, and is
 * redeemed inside a store transaction; for a membership the same transaction also extends the
 * expiry and adds the member. The expiry route reads the rows that this writes. A separate route
 * records shares of a join status.
 */
#include "service/PaymentRoutes.h"

#include <ctime>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "service/AccessRules.h"
#include "service/GroupMemberEvents.h"
#include "service/ReceiptCheck.h"
#include "service/RouteSupport.h"
#include "service/WebProducts.h"

namespace parlix::service {

namespace payment_routes {

// The key (gid, uid) allows one expiry per user and group, so a renewal replaces the row. Shares
// have only a running number as key, so the same user may appear many times.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS paid_memberships (gid TEXT NOT NULL, uid TEXT NOT NULL, expires INTEGER NOT NULL,
                                             PRIMARY KEY (gid, uid));
CREATE TABLE IF NOT EXISTS join_status_shares (seq INTEGER PRIMARY KEY AUTOINCREMENT, gid TEXT NOT NULL,
                                               uid TEXT NOT NULL, time INTEGER NOT NULL);
)sql";

// Added before a time is split into calendar fields and taken off afterwards, so that days and
// months begin at midnight UTC+8.
constexpr int64_t kServiceZone = 8 * 3600;

// Works on an open database so that it can run inside a transaction. No row gives nullopt; an
// expiry already past is returned like any other.
std::optional<int64_t> expiryOf(SQLite::Database& db, const std::string& gid, const std::string& uid) {
  SQLite::Statement s(db, "SELECT expires FROM paid_memberships WHERE gid = ? AND uid = ?");
  s.bind(1, gid);
  s.bind(2, uid);
  if (!s.executeStep()) return std::nullopt;
  return s.getColumn(0).getInt64();
}

// A product of a web page: on sale under exactly these ids, to someone who
// may read its group. Redeeming the receipt is the grant.
nlohmann::json grantWebProduct(Call& call, const PaymentSettings& settings, int64_t productType,
                               const std::string& productId, const std::string& priceId, const std::string& receipt,
                               int64_t time) {
  const auto product = WebProducts::find(call.store(), productType, productId, priceId);
  if (!product) {
    PLX_LOG_INFO("receipt refused: product type {} is not on sale under {}", productType, priceId);
    return nlohmann::json(0);
  }
  requireGroup(call, product->gid);
  if (!canReadGroup(call.store(), product->gid, call.uid))
    throw RouteError(std::string(kErrorNotGroupMember), "你不是该群组成员");
  // Nothing is recorded before this point, so a product that isn't on sale, a caller without
  // access or a receipt that fails to verify leaves the receipt unredeemed.
  const auto statement = ReceiptCheck::verify(settings, receipt, priceId);
  if (!statement) return nlohmann::json(0);
  const auto redemption = call.store().transaction([&](SQLite::Database& db) {
    return ReceiptCheck::redeem(db, *statement, call.uid, productType, productId, priceId, time);
  });
  // A receipt that this caller already redeemed for this product counts as granted too, so a
  // repeated request gets 1 again.
  return nlohmann::json(redemption == ReceiptCheck::Redemption::Refused ? 0 : 1);
}

}  // namespace payment_routes

bool isPaidGroup(const ServiceStore::Group& group) { return base::json::intForKey(group.info, "needPay", 0) == 1; }

// The fees sit in "props", which is itself JSON text inside the group's info and has to be parsed
// first. A group that isn't paid, an empty id, unreadable props or an unknown id give nullopt;
// otherwise the first fee with that id is returned.
std::optional<nlohmann::json> paidGroupFee(const ServiceStore::Group& group, const std::string& feeId) {
  if (!isPaidGroup(group) || feeId.empty()) return std::nullopt;
  auto props = base::json::parse(base::json::stringForKey(group.info, "props"));
  if (!props || !props->is_object()) return std::nullopt;
  const nlohmann::json fees = base::json::arrayForKey(*props, "fees");
  for (const auto& fee : fees) {
    if (fee.is_object() && base::json::stringForKey(fee, "feeId") == feeId) return fee;
  }
  return std::nullopt;
}

// Calendar months, keeping the time of day in the service's zone. For 30 November plus 3 months,
// tm_mon 10 gives a total of 13: one year on, month 1, so the end of February. The total must not
// be negative, as `month` indexes kDays.
int64_t addMonths(int64_t seconds, int64_t months) {
  const time_t local = time_t(seconds + payment_routes::kServiceZone);
  std::tm tm{};
  gmtime_r(&local, &tm);
  const int64_t total = int64_t(tm.tm_mon) + months;
  const int year = tm.tm_year + 1900 + int(total / 12);
  const int month = int(total % 12);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = kDays[month] + (month == 1 && leap ? 1 : 0);
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  // Without this limit timegm would carry the surplus days over: 31 January plus one month would
  // land in March instead of on the last day of February.
  tm.tm_mday = std::min(tm.tm_mday, last);
  return int64_t(timegm(&tm)) - payment_routes::kServiceZone;
}

void registerPaymentRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context, PaymentSettings settings) {
  context->store->ensureSchema(payment_routes::kSchema);
  ReceiptCheck::ensureSchema(*context->store);
  WebProducts::ensureSchema(*context->store);
  auto shared = std::make_shared<const PaymentSettings>(std::move(settings));
  // The settings' clock, when set, replaces the store's time, so expiries can be computed for a
  // chosen moment. Both lambdas share one constant copy of the settings.
  auto now = [shared] { return shared->clock ? shared->clock() : ServiceStore::now(); };

  // "result" 1 when the receipt is granted (or was, to this caller for this
  // product), 0 when it is refused; an error only when nothing could be
  // decided, so the client keeps the receipt for a retry.
  addRoute(server, context, "POST", "/payment/ios/validate", Access::SignedIn, [shared, now](Call& call) {
    const int64_t productType = call.integer("productType");
    const std::string productId = call.text("productId");
    const std::string priceId = call.text("priceId");
    const std::string receipt = call.text("receipt");
    // For a membership, "productId" is the group's id and "priceId" one of its fees. Other product
    // types are looked up among the web products.
    if (productType != kProductTypeGroupMembership) return payment_routes::grantWebProduct(call, *shared, productType,
                                                                                        productId, priceId, receipt, now());
    const ServiceStore::Group group = requireGroup(call, productId);
    const std::optional<nlohmann::json> fee = paidGroupFee(group, priceId);
    if (!fee) {
      PLX_LOG_INFO("receipt refused: {} is not on sale in group {}", priceId, productId);
      return nlohmann::json(0);
    }
    const auto statement = ReceiptCheck::verify(*shared, receipt, priceId);
    if (!statement) return nlohmann::json(0);
    // A fee without "valid", or with zero or less, counts as one month, which also keeps addMonths
    // within its range.
    const int64_t months = std::max<int64_t>(1, base::json::int64ForKey(*fee, "valid", 1));
    const int64_t time = now();
    bool joined = false;
    const ReceiptCheck::Redemption redemption = call.store().transaction([&](SQLite::Database& db) {
      const bool member = call.store().member(productId, call.uid).has_value();
      // Checked before anything is recorded: a full group keeps the receipt unredeemed.
      if (!member && call.store().members(productId).size() >= maxMembersOf(group)) {
        throw RouteError(std::string(kErrorGroupFull), "抱歉，这个群组已经到达人数上限了，暂时只能围观");
      }
      const auto outcome =
          ReceiptCheck::redeem(db, *statement, call.uid, productType, productId, priceId, time);
      // Only a receipt redeemed for the first time goes on to add time. Sending it again returns
      // here, so one purchase can't extend the membership twice.
      if (outcome != ReceiptCheck::Redemption::Fresh) return outcome;
      // Renewing early loses nothing: with ten days left, the new months are counted from the old
      // expiry. A lapsed or first membership counts from now.
      const int64_t from = std::max(time, payment_routes::expiryOf(db, productId, call.uid).value_or(0));
      SQLite::Statement s(db, "INSERT OR REPLACE INTO paid_memberships (gid, uid, expires) VALUES (?, ?, ?)");
      s.bind(1, productId);
      s.bind(2, call.uid);
      s.bind(3, addMonths(from, months));
      s.exec();
      // Payment admits the user directly, so an application still waiting for approval is removed.
      SQLite::Statement waiting(db, "DELETE FROM group_applications WHERE gid = ? AND uid = ?");
      waiting.bind(1, productId);
      waiting.bind(2, call.uid);
      waiting.exec();
      if (!member) joined = call.store().addMember(productId, call.uid);
      return outcome;
    });
    // Announced after the transaction has returned, and only if a member was really added; a
    // renewal tells nobody.
    if (joined) announceGroupMemberChange(call.context, productId, call.uid, call.uid, true);
    return nlohmann::json(redemption == ReceiptCheck::Redemption::Refused ? 0 : 1);
  });

  // Asked by the member about themselves, or by an administrator.
  addRoute(server, context, "GET", "/group/pay/expired", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    // Without "uid" callers ask about themselves, which needs no role in the group.
    const std::string uid = call.optionalText("uid").value_or(call.uid);
    requireGroup(call, gid);
    if (uid != call.uid) {
      auto asker = call.store().member(gid, call.uid);
      if (!asker || asker->role < ServiceStore::kRoleAdmin) {
        throw RouteError(std::string(kErrorNotAdministrator), "无权限");
      }
    }
    const auto expires =
        call.store().with([&](SQLite::Database& db) { return payment_routes::expiryOf(db, gid, uid); });
    nlohmann::json result = nlohmann::json::object();
    // With no paid membership on record the reply is an empty object rather than an error. A date
    // in the past is still reported.
    if (expires) result["expired"] = serviceDate(*expires);
    return result;
  });

  // Only members may record a share. Each request adds a row of its own, with no check for earlier
  // ones.
  addRoute(server, context, "POST", "/groupuser/join_group/statuses/update", Access::SignedIn, [now](Call& call) {
    const std::string gid = call.text("gid");
    requireMembership(call, gid);
    call.store().with([&](SQLite::Database& db) {
      SQLite::Statement s(db, "INSERT INTO join_status_shares (gid, uid, time) VALUES (?, ?, ?)");
      s.bind(1, gid);
      s.bind(2, call.uid);
      s.bind(3, now());
      s.exec();
    });
    return nlohmann::json::object();
  });
}

}  // namespace parlix::service
