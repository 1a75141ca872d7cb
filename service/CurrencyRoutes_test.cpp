// The currency against a whole local service: the package catalogue, the
// balance, receipts credited once from the catalogue's amount, every refusal
// crediting nothing, and the spending helper the gift routes use.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Base64.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/sys/StoreReceipt.h"
#include "service/CurrencyRoutes.h"
#include "service/RouteSupport.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "service/test/HostApiTest.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace currency_routes_test {

using nlohmann::json;

constexpr const char* kBuyer = "100001";
constexpr const char* kOther = "100002";
constexpr const char* kSmall = "coins.60";
constexpr const char* kLarge = "coins.680";
// In the fixture's catalogue but not on sale, so it must be neither listed nor credited.
constexpr const char* kWithdrawn = "coins.300";
constexpr const char* kBundle = "com.parlix.client";
// Used both as the service's clock and as the time inside the signed receipts, so results don't
// depend on when the tests run.
constexpr int64_t kNow = 1769832000;

// Runs a whole service host whose receipt key belongs to a pair made by the test, which lets the
// tests sign receipts the service accepts as well as ones it must refuse. Requests go over HTTP;
// the spending and threading tests also use the host's store directly.
class CurrencyRoutesTest : public test::HostApiTest {
 protected:
  void SetUp() override {
    keys_ = *sys::StoreReceipt::makeKeyPair();
    // Four entries of which two are sellable: one is marked as not on sale, and the one with "num"
    // 0 is dropped while seeding, so its id is unknown to the service.
    const json packages = json::array({{{"id", kSmall}, {"num", 60}, {"fee", 6}},
                                       {{"id", kWithdrawn}, {"num", 300}, {"fee", 30}, {"onSale", false}},
                                       {{"id", kLarge}, {"num", 680}, {"fee", 68}},
                                       {{"id", "coins.none"}, {"num", 0}, {"fee", 1}}});
    start(keys_.publicKeyPem, {{"currencyPackages", packages}});
  }

  // Also called by tests that need another key or world; the running host is dropped before its
  // replacement starts. A failed ASSERT leaves only this function, so those tests wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void start(const std::string& receiptKey, json world) {
    host_.reset();
    ServiceHostOptions options;
    options.gateway.privateKeyPem = test::suitePrivateKey();
    options.payments.receiptPublicKeyPem = receiptKey;
    options.payments.clock = [] { return kNow; };
    options.world = std::move(world);
    base::Error error;
    host_ = ServiceHost::start(options, &error);
    ASSERT_TRUE(host_) << error.description;
    // Both accounts need a session on each new host before they can call its routes.
    for (const char* uid : {kBuyer, kOther}) signIn(uid);
  }

  // Signs a receipt that is valid by default. Each argument spoils or varies one aspect: the
  // product, the transaction, the application or, when a key is passed, the signer. A null key
  // means the fixture's own.
  base::Data receipt(const std::string& product, const std::string& transaction = "5000001",
                     const std::string& bundle = kBundle, const std::string* key = nullptr) const {
    return *sys::StoreReceipt::sign({transaction, product, 1, double(kNow), bundle}, key ? *key : keys_.privateKeyPem);
  }
  // The second argument asks for broken lines, so the text holds CRLF as the client's does.
  static std::string text(const base::Data& bytes) { return base::base64::encode(bytes, true); }

  json validate(const std::string& as, const std::string& receiptText, const std::string& priceId) const {
    return post(as, "/payment/currency/ios/validate", {{"price_id", priceId}, {"receipt", receiptText}});
  }

  // The balance as the client reads it: text of an integer.
  std::string balance(const std::string& uid) const {
    const json reply = get(uid, "/currency/account/get");
    const json result = base::json::dictForKey(reply, "result");
    const json* value = base::json::find(result, "balance");
    // A balance sent as a number gives a text that matches no expected value and shows the whole
    // reply, so a change of type fails the comparison visibly.
    return value && value->is_string() ? value->get<std::string>() : "(not text) " + reply.dump();
  }

  sys::StoreReceipt::KeyPair keys_;
};

TEST_F(CurrencyRoutesTest, ProductfeesListsThePackagesOnSaleInCatalogueOrder) {
  const json reply = get(kBuyer, "/payment/currency/productfees", {{"payment_type", "1"}});
  ASSERT_TRUE(ok(reply)) << reply.dump();
  // The withdrawn package lay between these two in the catalogue, so this shows both the filter
  // and the order.
  const json expected = json::array({{{"id", kSmall}, {"num", 60}, {"fee", 6}}, {{"id", kLarge}, {"num", 680}, {"fee", 68}}});
  EXPECT_EQ(reply["result"], expected);

  // A wrong payment type and an absent one are reported with different codes.
  EXPECT_EQ(code(get(kBuyer, "/payment/currency/productfees", {{"payment_type", "2"}})),
            std::string(kErrorBadParameter));
  EXPECT_EQ(code(get(kBuyer, "/payment/currency/productfees")), std::string(kErrorMissingParameter));
  // Only for signed-in callers, like the balance.
  EXPECT_EQ(code(read(client().Get("/payment/currency/productfees", {{"payment_type", "1"}}, httplib::Headers{}))),
            std::string(kErrorNotSignedIn));
  EXPECT_EQ(code(read(client().Get("/currency/account/get"))), std::string(kErrorNotSignedIn));
}

TEST_F(CurrencyRoutesTest, TheDemoWorldSellsItsPackages) {
  ServiceHostOptions options;
  base::Error error;
  ASSERT_TRUE(ServiceHost::readWorld(PARLIX_SERVICE_DEMO_WORLD, options, &error)) << error.description;
  ASSERT_NO_FATAL_FAILURE(start(keys_.publicKeyPem, options.world));
  const json packages = get(kBuyer, "/payment/currency/productfees", {{"payment_type", "1"}})["result"];
  // Equal sizes mean that no demo entry was skipped, withdrawn or replaced by a later one with the
  // same id.
  ASSERT_EQ(packages.size(), base::json::arrayForKey(options.world, "currencyPackages").size());
  // The demo device's store sells each of them at the listed price.
  const auto settings =
      base::json::parse(base::file::readString(std::string(PARLIX_SOURCE_DIR) + "/resources/settings.json").value_or(""));
  ASSERT_TRUE(settings);
  std::map<std::string, std::string> storePrices;
  for (const auto& product : base::json::arrayForKey(base::json::dictForKey(*settings, "store"), "products")) {
    storePrices[base::json::stringForKey(product, "productIdentifier")] = base::json::stringForKey(product, "price");
  }
  // A package missing from the store's products looks up an empty price and so fails the
  // comparison. The store's price must be written as a plain whole number, since it's compared
  // with the text of the integer fee.
  for (const auto& p : packages) {
    SCOPED_TRACE(p.dump());
    EXPECT_GT(p.value("num", 0), 0);
    EXPECT_EQ(storePrices[base::json::stringForKey(p, "id")], std::to_string(p.value("fee", 0)));
  }
}

// Each row runs after the rows above it, on the same buyer's balance.
TEST_F(CurrencyRoutesTest, AReceiptCreditsThePackageOnceAndRefusalsCreditNothing) {
  // A second, unrelated pair: its signatures are well formed but don't match the key the service
  // was given.
  const auto foreign = *sys::StoreReceipt::makeKeyPair();
  const std::string small = text(receipt(kSmall, "5000001"));
  EXPECT_NE(small.find("\r\n"), std::string::npos);  // as the client sends it
  base::Data changed = receipt(kLarge, "5000002");
  // Flips one bit after signing, so the signature no longer fits the content.
  changed[10] ^= 0x20;
  const base::Data good = receipt(kLarge, "5000003");
  // The signature is the tail of the receipt, so cutting it off leaves the statement intact. The
  // same receipt is sent whole further down and credited, which shows that the refusal didn't use
  // it up.
  const base::Data unsignedOnly(good.begin(), good.end() - sys::StoreReceipt::kSignatureSize);
  struct Case {
    const char* name;
    const char* as;
    std::string receipt;
    std::string priceId;
    int result;  // -1: an error reply, the receipt kept for a retry
    const char* buyerBalance;
    const char* otherBalance;
  };
  // The refused receipts mostly carry transaction ids of their own, so a refusal can't be blamed
  // on an earlier redemption. The receipt for the small package sent with the large one's price id
  // matters most: accepting it would give 680 for the price of 60. The buyer goes from 60 to 740
  // with the second package, and the other account gets 680 from its own receipt.
  const Case cases[] = {
      {"fresh receipt", kBuyer, small, kSmall, 1, "60", "0"},
      {"same account again", kBuyer, small, kSmall, 1, "60", "0"},
      {"another account", kOther, small, kSmall, 0, "60", "0"},
      {"changed byte", kBuyer, text(changed), kLarge, 0, "60", "0"},
      {"foreign key", kBuyer, text(receipt(kLarge, "5000004", kBundle, &foreign.privateKeyPem)), kLarge, 0, "60", "0"},
      {"another application", kBuyer, text(receipt(kLarge, "5000005", "com.other.app")), kLarge, 0, "60", "0"},
      {"statement without signature", kBuyer, text(unsignedOnly), kLarge, 0, "60", "0"},
      {"price not on sale", kBuyer, text(receipt(kWithdrawn, "5000006")), kWithdrawn, 0, "60", "0"},
      {"price unknown", kBuyer, text(receipt("coins.none", "5000007")), "coins.none", 0, "60", "0"},
      {"receipt of another package", kBuyer, text(receipt(kSmall, "5000008")), kLarge, 0, "60", "0"},
      {"not Base64", kBuyer, "****", kLarge, 0, "60", "0"},
      {"too long", kBuyer, std::string(5000, 'A'), kLarge, 0, "60", "0"},
      {"no receipt", kBuyer, "", kLarge, 0, "60", "0"},
      {"second package", kBuyer, text(good), kLarge, 1, "740", "0"},
      {"another account's own receipt", kOther, text(receipt(kLarge, "5000009")), kLarge, 1, "740", "680"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json reply = validate(c.as, c.receipt, c.priceId);
    EXPECT_EQ(result(reply), c.result) << reply.dump();
    // Both balances are checked after each row, so a credit that reached the wrong account would
    // show at once.
    EXPECT_EQ(balance(kBuyer), c.buyerBalance);
    EXPECT_EQ(balance(kOther), c.otherBalance);
  }
  // One row for each credited transaction: 5000001, 5000003 and 5000009. Neither the repeat nor
  // the refusals added one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM store_receipts"), 3);
  // A missing field is an error, not a refusal.
  EXPECT_EQ(code(post(kBuyer, "/payment/currency/ios/validate", {{"receipt", small}})),
            std::string(kErrorMissingParameter));
}

TEST_F(CurrencyRoutesTest, WithoutAStoreKeyEveryReceiptIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start("", {{"currencyPackages", json::array({{{"id", kSmall}, {"num", 60}, {"fee", 6}}})}}));
  EXPECT_EQ(result(validate(kBuyer, text(receipt(kSmall)), kSmall)), 0);
  EXPECT_EQ(balance(kBuyer), "0");
}

// The client may not name an amount to add: only a receipt credits.
TEST_F(CurrencyRoutesTest, RechargingByAmountIsNotServed) {
  auto r = client().Post("/currency/recharge/buy", auth(kBuyer),
                         httplib::Params{{"uid", kBuyer}, {"order_id", "o1"}, {"amount", "100000"}});
  ASSERT_TRUE(r);
  // No such route exists, which is stronger than a refusal: there is no handler that could read
  // the amount.
  EXPECT_EQ(r->status, 404) << r->body;
  EXPECT_EQ(balance(kBuyer), "0");
}

TEST_F(CurrencyRoutesTest, SpendingTakesOnlyWhatTheBalanceHoldsInsideTheCallersTransaction) {
  ServiceStore& store = host_->store();
  // The rows below share this starting balance of 100 and run in order: the refused ones leave it
  // alone, then 30 takes it to 70 and 70 takes it to 0.
  store.transaction([&](SQLite::Database& db) { creditCurrency(db, kBuyer, 100); });
  struct Case {
    const char* name;
    int64_t amount;
    bool spent;
    int64_t after;
  };
  const Case cases[] = {
      {"more than the balance", 101, false, 100},
      {"a negative amount would credit", -50, false, 100},
      {"nothing", 0, true, 100},
      {"part", 30, true, 70},
      {"all that is left", 70, true, 0},
      {"anything from nothing", 1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool spent = store.transaction([&](SQLite::Database& db) { return spendCurrency(db, kBuyer, c.amount); });
    EXPECT_EQ(spent, c.spent);
    EXPECT_EQ(currencyBalanceOf(store, kBuyer), c.after);
  }
  // This account has no balance row, so an UPDATE would change nothing and look like a failure.
  // Spending 0 must succeed before it gets that far.
  EXPECT_TRUE(store.transaction([&](SQLite::Database& db) { return spendCurrency(db, kOther, 0); }));
  EXPECT_EQ(currencyBalanceOf(store, kOther), 0);

  // A caller whose later step fails takes nothing.
  store.transaction([&](SQLite::Database& db) { creditCurrency(db, kBuyer, 40); });
  // Fails after the deduction has been made inside the transaction, as a gift route might when a
  // later step goes wrong.
  auto spendThenFail = [&](SQLite::Database& db) {
    if (spendCurrency(db, kBuyer, 40)) throw std::runtime_error("the gift could not be given");
  };
  // The exception passes through transaction() and the deduction is rolled back, so the 40 are
  // still there both in the store and over HTTP.
  EXPECT_THROW(store.transaction(spendThenFail), std::runtime_error);
  EXPECT_EQ(currencyBalanceOf(store, kBuyer), 40);
  EXPECT_EQ(balance(kBuyer), "40");
}

// The client retries a receipt when a reply is lost, so one may arrive twice
// at once; two accounts may also race for one receipt.
TEST_F(CurrencyRoutesTest, OneReceiptSentTwiceAtOnceOnRealThreadsIsCreditedOnce) {
  ServiceStore& store = host_->store();
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // The round is part of the transaction id, so each round races for a receipt not redeemed
    // before.
    const std::string r = text(receipt(kSmall, "60000" + std::to_string(round)));
    // Which account wins varies from run to run, so the test follows the sum of both balances.
    const int64_t before = currencyBalanceOf(store, kBuyer) + currencyBalanceOf(store, kOther);
    std::atomic<int> buyerSucceeded{0};
    std::atomic<int> otherSucceeded{0};
    std::vector<std::thread> threads;
    // Two requests from the buyer race one from the other account. Each thread copies its uid
    // because the loop variable is gone or changed by the time it's used; comparing pointers is
    // enough, as the copies hold the same addresses as the constants.
    for (const char* uid : {kBuyer, kBuyer, kOther}) {
      threads.emplace_back([&, uid] {
        (uid == kBuyer ? buyerSucceeded : otherSucceeded) += result(validate(uid, r, kSmall)) == 1;
      });
    }
    // The counters and balances are final only after the join.
    for (auto& t : threads) t.join();
    // Whoever redeemed first owns the receipt: both of the buyer's requests
    // succeed, or the other account's one does.
    const bool buyerOwns = buyerSucceeded == 2 && otherSucceeded == 0;
    const bool otherOwns = buyerSucceeded == 0 && otherSucceeded == 1;
    EXPECT_TRUE(buyerOwns || otherOwns) << buyerSucceeded << " " << otherSucceeded;
    // Two requests may succeed, yet the sum grows by a single package.
    EXPECT_EQ(currencyBalanceOf(store, kBuyer) + currencyBalanceOf(store, kOther), before + 60);
  }
  // One redemption for each of the five rounds, however many requests were answered with success.
  EXPECT_EQ(count("SELECT COUNT(*) FROM store_receipts"), 5);
}

}  // namespace currency_routes_test
}  // namespace parlix::service
