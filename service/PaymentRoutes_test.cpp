// Paid groups and store receipts against a whole local service: a receipt
// granted once, every refusal recording nothing, applications to a paid
// group waiting for the payment, the expiry and the join-status record.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Base64.h"
#include "platform/base/Json.h"
#include "platform/sys/StoreReceipt.h"
#include "service/PaymentRoutes.h"
#include "service/RouteSupport.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "service/test/HostApiTest.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace payment_routes_test {

using nlohmann::json;

// Five accounts play fixed parts in these tests. The owner, the admin and the member belong to the
// paid group from the start, while the buyer and the other account are outside it, so a test can
// tell a granted membership from one that was there before.
constexpr const char* kOwner = "100001";
constexpr const char* kAdmin = "100002";
constexpr const char* kBuyer = "100003";
constexpr const char* kOther = "100004";
constexpr const char* kMember = "100005";  // joined before any payment
// Both groups carry the same fees, so only "needPay" tells them apart. The tests use 799 for a
// group that does not exist.
constexpr const char* kPaid = "700";
constexpr const char* kFree = "701";
constexpr const char* kMonth = "vip.month";
constexpr const char* kYear = "vip.year";
// Must equal the default bundleId of PaymentSettings, since start() does not set one. If the two
// differed, good receipts would be refused as another application's.
constexpr const char* kBundle = "com.parlix.client";
// 2026-01-31 12:00 at UTC+8.
constexpr int64_t kNow = 1769832000;

// Each test runs its own service with a new key pair. Receipts are signed here with the private
// half and checked by the service with the public half. The tests then look both at the replies
// and straight into the store, so a right reply with a wrong record still fails.
class PaymentRoutesTest : public test::HostApiTest {
 protected:
  void SetUp() override {
    keys_ = *sys::StoreReceipt::makeKeyPair();
    // The pair has to exist first: the service is given its public half when it starts and keeps
    // that setting.
    start(keys_.publicKeyPem);
  }

  // May be called again within a test to run with another key; accounts and groups are then set up
  // anew. The ASSERT below only leaves this function, so a test calling it directly wraps it in
  // ASSERT_NO_FATAL_FAILURE.
  void start(const std::string& receiptKey) {
    host_.reset();
    ServiceHostOptions options;
    options.gateway.privateKeyPem = test::suitePrivateKey();
    options.payments.receiptPublicKeyPem = receiptKey;
    // Reads now_ at every call, so a test can move the time of a running service by changing now_.
    options.payments.clock = [this] { return now_.load(); };
    base::Error error;
    host_ = ServiceHost::start(options, &error);
    ASSERT_TRUE(host_) << error.description;
    auto& store = host_->store();
    for (const char* uid : {kOwner, kAdmin, kBuyer, kOther, kMember}) signIn(uid);
    const json fees = json::array({{{"feeId", kMonth}, {"name", "月度会员"}, {"price", "6"}, {"valid", 1}},
                                   {{"feeId", kYear}, {"name", "年度会员"}, {"price", "60"}, {"valid", 12}}});
    // "props" is a JSON text inside the group's info, not a nested object, hence the dump().
    putGroup(kPaid, {{"needPay", 1}, {"props", json{{"fees", fees}}.dump()}}, {kAdmin, kMember});
    // Comes after putGroup, which makes this account a member; the list of members carries no
    // roles.
    ASSERT_TRUE(store.setRole(kPaid, kAdmin, ServiceStore::kRoleAdmin));
    // Sells the same products but is not a paid group.
    putGroup(kFree, {{"props", json{{"fees", fees}}.dump()}}, {});
  }

  // Keys in `extra` replace the defaults of the same name. The owner is not named in `members` but
  // does count towards "maxMembers".
  void putGroup(const std::string& gid, json extra, const std::vector<std::string>& members) {
    ServiceStore::Group g;
    g.gid = gid;
    g.owner = kOwner;
    g.info = {{"name", "g" + gid}, {"cat1", 2}, {"cat2", 3}, {"maxMembers", 200}};
    g.info.update(extra);
    host_->store().putGroup(g, members);
  }

  // The defaults make a receipt that is good for one month. Each argument spoils or varies one
  // property, and a null `key` means the key the service knows.
  base::Data receipt(const std::string& product, const std::string& transaction = "1000001", int64_t quantity = 1,
                     const std::string& bundle = kBundle, const std::string* key = nullptr) const {
    return *sys::StoreReceipt::sign({transaction, product, quantity, double(kNow), bundle},
                                    key ? *key : keys_.privateKeyPem);
  }
  // The client's form: Base64 broken into lines by "\r\n".
  static std::string text(const base::Data& bytes) { return base::base64::encode(bytes, true); }

  // Returns the whole reply, because a refusal is a success reply with result 0 while an error
  // carries a code. The group travels as "productId" and the fee's store product as "priceId".
  json validate(const std::string& as, const std::string& receiptText, const std::string& priceId = kMonth,
                const std::string& gid = kPaid, const std::string& type = "1") const {
    return post(as, "/payment/ios/validate",
                {{"productType", type}, {"productId", gid}, {"priceId", priceId}, {"receipt", receiptText}});
  }

  // Asks the store and not a route, so the check does not lean on the code under test.
  bool isMember(const std::string& uid, const std::string& gid = kPaid) const {
    return host_->store().member(gid, uid).has_value();
  }
  // With `as` empty the account asks about itself. An empty answer means either no paid time or a
  // refused question; a test that must tell them apart looks at the code as well.
  std::string expiry(const std::string& uid, const std::string& as = "") const {
    const json reply = get(as.empty() ? uid : as, "/group/pay/expired", {{"gid", kPaid}, {"uid", uid}});
    return base::json::stringForKey(base::json::dictForKey(reply, "result"), "expired");
  }

  sys::StoreReceipt::KeyPair keys_;
  // Atomic because the service may read the clock on its own threads while a test moves it.
  std::atomic<int64_t> now_{kNow};
};

TEST_F(PaymentRoutesTest, AReceiptMakesTheBuyerAMemberUntilTheFeesMonthsHaveRunOnce) {
  EXPECT_EQ(expiry(kBuyer), "");
  const std::string month = text(receipt(kMonth, "1000001"));
  EXPECT_NE(month.find("\r\n"), std::string::npos);  // as the client sends it
  EXPECT_EQ(result(validate(kBuyer, month)), 1);
  EXPECT_TRUE(isMember(kBuyer));
  // 31 January plus one month is the last day of February.
  const int64_t end = addMonths(kNow, 1);
  // 12:00 on 31 January to 12:00 on 28 February is 28 days, or 2419200 seconds.
  EXPECT_EQ(end, kNow + 28 * 86400);
  EXPECT_EQ(expiry(kBuyer), serviceDate(end));

  // The same account again: success, no second month.
  now_ += 3600;
  EXPECT_EQ(result(validate(kBuyer, month)), 1);
  // A second grant would have run on from the current end, to 28 March.
  EXPECT_EQ(expiry(kBuyer), serviceDate(end));
  // Another account with the same receipt: refused, nothing granted.
  EXPECT_EQ(result(validate(kOther, month)), 0);
  EXPECT_FALSE(isMember(kOther));
  EXPECT_EQ(expiry(kOther), "");
  // The same transaction named for another fee is not the same grant.
  EXPECT_EQ(result(validate(kBuyer, month, kYear)), 0);

  // A yearly renewal runs from the current end, not from today.
  EXPECT_EQ(result(validate(kBuyer, text(receipt(kYear, "1000002")), kYear)), 1);
  // From 28 February 2026 to 28 February 2027. Counted from today it would have ended on 31
  // January 2027, and the buyer would have lost the rest of the paid month.
  EXPECT_EQ(expiry(kBuyer), serviceDate(addMonths(end, 12)));
  // One row for each granted transaction: the repeat, the other account and the other fee added
  // none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM store_receipts"), 2);

  // A member who joined without paying renews without joining twice.
  EXPECT_EQ(result(validate(kMember, text(receipt(kMonth, "1000003")))), 1);
  // With no earlier end to build on, the month runs from the service's clock, which stands an hour
  // after kNow by now.
  EXPECT_EQ(expiry(kMember), serviceDate(addMonths(now_, 1)));
}

TEST_F(PaymentRoutesTest, RefusedReceiptsRecordNothing) {
  const auto foreign = *sys::StoreReceipt::makeKeyPair();
  base::Data changed = receipt(kMonth);
  // Flips one bit in the statement, ahead of the signature that closes the data, so the signature
  // no longer fits.
  changed[10] ^= 0x20;
  const base::Data good = receipt(kMonth);
  // The signature is the last kSignatureSize bytes; cutting them off leaves the bare statement.
  const base::Data unsignedOnly(good.begin(), good.end() - sys::StoreReceipt::kSignatureSize);
  struct Case {
    const char* name;
    std::string receipt;
    std::string priceId;
    std::string gid;
    std::string type;
    int result;        // -1: an error reply
    const char* code;  // of an error reply
  };
  // Each case departs from a good purchase in a single respect where it can. For the price not on
  // sale, for example, receipt and request agree on "vip.week", so only the group's fees can
  // refuse it.
  const Case cases[] = {
      {"not Base64", "****", kMonth, kPaid, "1", 0, ""},
      {"Base64 with spaces", "UE gx", kMonth, kPaid, "1", 0, ""},
      {"too long", std::string(5000, 'A'), kMonth, kPaid, "1", 0, ""},
      {"unsigned text", base::base64::encode(std::string("a receipt, honestly, of a purchase of one month of vip")),
       kMonth, kPaid, "1", 0, ""},
      {"statement without signature", text(unsignedOnly), kMonth, kPaid, "1", 0, ""},
      {"changed byte", text(changed), kMonth, kPaid, "1", 0, ""},
      {"foreign key", text(receipt(kMonth, "1000001", 1, kBundle, &foreign.privateKeyPem)), kMonth, kPaid, "1", 0, ""},
      {"another application", text(receipt(kMonth, "1000001", 1, "com.other.app")), kMonth, kPaid, "1", 0, ""},
      {"receipt of another product", text(receipt(kYear)), kMonth, kPaid, "1", 0, ""},
      {"two units", text(receipt(kMonth, "1000001", 2)), kMonth, kPaid, "1", 0, ""},
      {"price not on sale", text(receipt("vip.week")), "vip.week", kPaid, "1", 0, ""},
      {"group not paid", text(receipt(kMonth)), kMonth, kFree, "1", 0, ""},
      {"no such group", text(receipt(kMonth)), kMonth, "799", "1", -1, "20704"},
      {"another product type, not on sale", text(receipt(kMonth)), kMonth, kPaid, "2", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json reply = validate(kBuyer, c.receipt, c.priceId, c.gid, c.type);
    EXPECT_EQ(result(reply), c.result) << reply.dump();
    EXPECT_EQ(code(reply), c.code);
  }
  // Checked once after the loop: all cases ran against the same service, so a trace left by any of
  // them would show here.
  EXPECT_FALSE(isMember(kBuyer));
  EXPECT_FALSE(isMember(kBuyer, kFree));
  EXPECT_EQ(expiry(kBuyer), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM store_receipts"), 0);
  // A missing field is an error, not a refusal.
  EXPECT_EQ(code(post(kBuyer, "/payment/ios/validate", {{"productType", "1"}, {"productId", kPaid}, {"priceId", kMonth}})),
            std::string(kErrorMissingParameter));
  // The good receipt still counts after all of that.
  EXPECT_EQ(result(validate(kBuyer, text(good))), 1);
}

TEST_F(PaymentRoutesTest, WithoutAStoreKeyEveryReceiptIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  // The receipt is signed with the fixture's key and is otherwise good; only the missing public
  // key stands against it.
  EXPECT_EQ(result(validate(kBuyer, text(receipt(kMonth)))), 0);
  EXPECT_FALSE(isMember(kBuyer));
}

TEST_F(PaymentRoutesTest, AFullGroupKeepsTheReceiptForLater) {
  host_->store().updateGroup(kPaid, {{"maxMembers", 3}});  // owner, admin, member
  const std::string month = text(receipt(kMonth));
  const json full = validate(kBuyer, month);
  // A full group is an error with its own code, unlike a refused receipt, which answers result 0.
  EXPECT_EQ(code(full), std::string(kErrorGroupFull));
  // Had the transaction been recorded here, the purchase would count as used although nobody
  // joined.
  EXPECT_EQ(count("SELECT COUNT(*) FROM store_receipts"), 0);
  host_->store().updateGroup(kPaid, {{"maxMembers", 4}});
  EXPECT_EQ(result(validate(kBuyer, month)), 1);
  EXPECT_TRUE(isMember(kBuyer));
}

TEST_F(PaymentRoutesTest, APaidGroupIsJoinedOnlyByPaying) {
  // The free group is joined at once; the paid one waits, and asking again says so.
  EXPECT_TRUE(ok(post(kBuyer, "/groupapply/add", {{"gid", kFree}})));
  EXPECT_TRUE(isMember(kBuyer, kFree));
  EXPECT_TRUE(ok(post(kBuyer, "/groupapply/add", {{"gid", kPaid}})));
  // The application was accepted, but it only waits.
  EXPECT_FALSE(isMember(kBuyer));
  EXPECT_EQ(code(post(kBuyer, "/groupapply/add", {{"gid", kPaid}})), std::string(kErrorPaidApplicationWaiting));
  // A manager cannot let the application in unpaid.
  EXPECT_EQ(code(post(kAdmin, "/groupapply/approve", {{"gid", kPaid}, {"uid", kBuyer}, {"status", "1"}})),
            std::string(kErrorNoPermission));
  EXPECT_FALSE(isMember(kBuyer));
  // An invitation does not let anyone in unpaid either.
  EXPECT_TRUE(ok(post(kMember, "/group/invite", {{"gid", kPaid}, {"uid", kOther}})));
  EXPECT_TRUE(ok(post(kOther, "/groupapply/add", {{"gid", kPaid}})));
  // The invited account's application succeeds and waits for payment like the buyer's.
  EXPECT_FALSE(isMember(kOther));

  EXPECT_EQ(result(validate(kBuyer, text(receipt(kMonth)))), 1);
  EXPECT_TRUE(isMember(kBuyer));
  // Paying also removes the waiting application. The query spells out the values of kPaid and
  // kBuyer and has to change with them.
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_applications WHERE gid = '700' AND uid = '100003'"), 0);
  // A member applying is told they are in.
  EXPECT_EQ(code(post(kBuyer, "/groupapply/add", {{"gid", kPaid}})), std::string(kErrorAlreadyMember));
}

TEST_F(PaymentRoutesTest, ExpiryAndJoinStatusAreForMembersAndManagers) {
  EXPECT_EQ(result(validate(kBuyer, text(receipt(kMonth)))), 1);
  const std::string end = serviceDate(addMonths(kNow, 1));
  struct Case {
    const char* asker;
    std::string expired;
    std::string code;
  };
  // The question is about the buyer each time and only the asker changes. The plain member is
  // refused although they belong to the group.
  const Case cases[] = {
      {kBuyer, end, ""},
      {kAdmin, end, ""},
      {kOwner, end, ""},
      {kMember, "", std::string(kErrorNotAdministrator)},
      {kOther, "", std::string(kErrorNotAdministrator)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asker);
    const json reply = get(c.asker, "/group/pay/expired", {{"gid", kPaid}, {"uid", kBuyer}});
    EXPECT_EQ(code(reply), c.code);
    EXPECT_EQ(base::json::stringForKey(base::json::dictForKey(reply, "result"), "expired"), c.expired);
  }
  EXPECT_EQ(code(get(kBuyer, "/group/pay/expired", {{"gid", "799"}, {"uid", kBuyer}})), "20704");

  EXPECT_TRUE(ok(post(kBuyer, "/groupuser/join_group/statuses/update", {{"gid", kPaid}})));
  EXPECT_FALSE(ok(post(kOther, "/groupuser/join_group/statuses/update", {{"gid", kPaid}})));
  EXPECT_EQ(count("SELECT COUNT(*) FROM join_status_shares WHERE gid = '700' AND uid = '100003'"), 1);
  // The total shows that the refused account left no row either.
  EXPECT_EQ(count("SELECT COUNT(*) FROM join_status_shares"), 1);
}

// Needs no service, as addMonths depends on its arguments alone. The three-month case ends on 30
// April, 89 days on: months are added in one step from the 31st. Going month by month through 28
// February would end on 28 April.
TEST(PaymentMonthsTest, MonthsMoveByTheServiceCalendar) {
  struct Case {
    const char* name;
    int64_t from;
    int64_t months;
    int64_t to;
  };
  // All at 12:00 UTC+8 (04:00 UTC) unless noted.
  const Case cases[] = {
      {"31 Jan 2026 to 28 Feb", 1769832000, 1, 1772251200},
      {"31 Jan 2028 to 29 Feb (leap)", 1832904000, 1, 1835409600},
      {"15 Dec 2026 to 15 Jan 2027", 1797307200, 1, 1799985600},
      {"a year from 29 Feb 2028", 1835409600, 12, 1866945600},
      // 1 Mar 00:30 at UTC+8 is still 28 Feb in UTC: the service's calendar counts.
      {"1 Mar 2026 00:30 (UTC+8) to 1 Apr", 1772296200, 1, 1774974600},
      {"three months", 1769832000, 3, 1777521600},
  };
  for (const auto& c : cases) EXPECT_EQ(addMonths(c.from, c.months), c.to) << c.name;
}

// Two accounts redeeming one receipt at the same moment: one grant at most.
TEST_F(PaymentRoutesTest, OneReceiptRacedByTwoAccountsOnRealThreadsIsGrantedOnce) {
  // Every round uses a new transaction, 200000 to 200004. An account that won before merely
  // renews, so both can win again.
  for (int round = 0; round < 5; ++round) {
    const std::string r = text(receipt(kMonth, "20000" + std::to_string(round)));
    std::atomic<int> granted{0};
    std::vector<std::thread> threads;
    for (const char* uid : {kBuyer, kOther}) {
      // `uid` is copied because the loop variable changes while the thread runs; the rest is
      // captured by reference and outlives the join below.
      threads.emplace_back([&, uid] { granted += result(validate(uid, r)) == 1; });
    }
    for (auto& t : threads) t.join();
    // Exactly one: the receipt must not be granted twice, nor be lost to both.
    EXPECT_EQ(granted.load(), 1) << "round " << round;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM store_receipts"), 5);
}

}  // namespace payment_routes_test
}  // namespace parlix::service
