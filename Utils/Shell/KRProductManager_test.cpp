// The store-purchase service on the store stand-in, in mock time: the order
// of its refusals, the receipt cached per pair before the caller hears of a
// purchase, failed payments finished first, the products it fetches, the
// account's cache files, and the transactions reported before sign-in.

#include "Utils/Shell/KRProductManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "data/test/SignedInDataTest.h"
#include "platform/base/Base64.h"
#include "platform/base/PropertyList.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/sys/PaymentQueue.h"
#include "platform/sys/StoreReceipt.h"

namespace parlix {
namespace kr_product_manager_test {

using sys::PurchaseOutcome;

constexpr const char* kMonth = "vip.month";
constexpr const char* kYear = "vip.year";
// The group fees the deployment names for the start-up fetch.
constexpr const char* kFeeYear = "com.parlix.vip.year";
constexpr const char* kFeeMonth = "com.parlix.vip.month";

struct Answer {
  int calls = 0;
  bool success = false;
  std::optional<base::Error> error;
};

class KRProductManagerTest : public test::SignedInDataTest {
 protected:
  void SetUp() override {
    SignedInDataTest::SetUp();
    base::UserDefaults::purgeSharedInstance();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    sys::PaymentQueue::purgeSharedInstance();
    sys::StoreStandIn::purgeSharedInstance();
    keys_ = *sys::StoreReceipt::makeKeyPair();
    store().setCatalogue({{kMonth, "6.00", "月度会员"},
                          {kYear, "60.00", "年度会员"},
                          {kFeeYear, "60", "年度会员"},
                          {kFeeMonth, "6", "月度会员"}});
    store().setSigningKey(keys_.privateKeyPem);
    KRProductManager::purgeSharedInstance();
  }
  void TearDown() override {
    env_.runUntilIdle();
    KRProductManager::purgeSharedInstance();
    sys::PaymentQueue::purgeSharedInstance();
    sys::StoreStandIn::purgeSharedInstance();
    net::Reachability::setTestStatus(std::nullopt);
    base::UserDefaults::purgeSharedInstance();
    SignedInDataTest::TearDown();
  }

  sys::StoreStandIn& store() { return sys::StoreStandIn::shared(); }
  sys::PaymentQueue& queue() { return sys::PaymentQueue::defaultQueue(); }
  KRProductManager& manager() { return KRProductManager::shareInstance(); }

  KRProductManager::Handler recordInto(Answer& answer) {
    return [&answer](bool success, const std::optional<base::Error>& error) {
      ++answer.calls;
      answer.success = success;
      answer.error = error;
    };
  }
  Answer buy(const std::optional<std::string>& priceId, const std::optional<std::string>& productId) {
    Answer answer;
    manager().purchaseProductByPriceid(priceId, productId, recordInto(answer));
    env_.runUntilIdle();
    return answer;
  }

  std::string accountFile(std::string_view name) {
    return engine_->getCurrentAccoutDocDirectory() + "/" + std::string(name);
  }
  // The cache file's dictionary as written, empty when there is none.
  base::PlistValue::Dictionary fileOf(std::string_view name) {
    auto value = base::PropertyList::readFile(accountFile(name));
    return value && value->asDictionary() ? *value->asDictionary() : base::PlistValue::Dictionary{};
  }

  sys::StoreReceipt::KeyPair keys_;
};

TEST_F(KRProductManagerTest, RefusalsComeInTheirOrderBeforeAnyPayment) {
  struct Case {
    const char* name;
    bool paymentsAllowed;
    bool reachable;
    bool requestFails;
    std::string priceId;
    bool receiptCached;
    int code;
    std::string_view msg;
  };
  const Case cases[] = {
      {"payments not allowed", false, true, false, kMonth, false, 100, KRProductManager::kNotAllowedText},
      // Payments are asked about first, the network next, a cached receipt after both.
      {"not allowed and offline", false, false, false, kMonth, true, 100, KRProductManager::kNotAllowedText},
      {"offline", true, false, false, kMonth, true, 104, KRProductManager::kNotReachableText},
      {"the products request fails", true, true, true, kMonth, false, 101, KRProductManager::kRequestFailedText},
      {"a price the store does not sell", true, true, false, "vip.unknown", false, 102,
       KRProductManager::kNoProductText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KRProductManager::purgeSharedInstance();
    manager().login();
    store().setCanMakePayments(c.paymentsAllowed);
    net::Reachability::setTestStatus(c.reachable ? net::ReachableViaWiFi : net::NotReachable);
    store().setProductsRequestError(c.requestFails ? std::optional(base::Error::make("store", 5, "down"))
                                                   : std::nullopt);
    if (c.receiptCached) manager().cachedReceipts["g7;" + c.priceId] = {1, 2, 3};
    const Answer answer = buy(c.priceId, std::string("g7"));
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.success);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->domain, KRProductManager::kErrorDomain);
    EXPECT_EQ(answer.error->code, c.code);
    EXPECT_EQ(KRProductManager::getErrmsgFrom(answer.error).value_or(""), c.msg);
    EXPECT_TRUE(queue().transactions().empty());
    // A failed products request ends the purchase; an empty answer leaves the flag to the next purchase.
    if (c.requestFails) EXPECT_FALSE(manager().bProcessPurchase);
    EXPECT_FALSE(manager().transationHandler) << "the slot is emptied after the call";
  }
  EXPECT_FALSE(KRProductManager::getErrmsgFrom(std::nullopt));
}

TEST_F(KRProductManagerTest, ABoughtReceiptIsOnDiskBeforeTheHandlerAndServedUntilDropped) {
  manager().login();
  bool checkedInHandler = false;
  store().scriptPurchases({PurchaseOutcome::Approve});
  manager().purchaseProductByPriceid(std::string(kMonth), std::string("g7"),
                                     [&](bool success, const std::optional<base::Error>& error) {
                                       EXPECT_TRUE(success);
                                       EXPECT_FALSE(error);
                                       EXPECT_EQ(fileOf(KRProductManager::kReceiptsFile).count("g7;vip.month"), 1u);
                                       // The store still holds it: finished only after the caller has the receipt.
                                       EXPECT_EQ(queue().transactions().size(), 1u);
                                       checkedInHandler = true;
                                     });
  // The product pair is on disk as soon as the purchase starts.
  EXPECT_EQ(fileOf(KRProductManager::kProductsFile).at(kMonth), base::PlistValue("g7"));
  env_.runUntilIdle();
  ASSERT_TRUE(checkedInHandler);
  EXPECT_TRUE(queue().transactions().empty());
  EXPECT_FALSE(manager().bAttached()) << "detached after every finished transaction";

  // The receipt comes back as Base64 in 64-character CR LF lines, the store's signed bytes.
  const auto text = manager().getEncodeTransactionReceiptByKey(std::string("g7"), std::string(kMonth));
  ASSERT_TRUE(text);
  ASSERT_GT(text->size(), 64u);
  EXPECT_EQ(text->substr(64, 2), "\r\n");
  EXPECT_NE(text->substr(text->size() - 2), "\r\n");
  const auto bytes = base::base64::decode(*text);
  ASSERT_TRUE(bytes);
  const auto statement = sys::StoreReceipt::verify(*bytes, keys_.publicKeyPem);
  ASSERT_TRUE(statement);
  EXPECT_EQ(statement->productIdentifier, kMonth);
  EXPECT_FALSE(manager().getEncodeTransactionReceiptByKey(std::string("g8"), std::string(kMonth)));

  // Bought again before the service confirmed: the cached receipt answers, nothing is paid.
  const Answer again = buy(std::string(kMonth), std::string("g7"));
  EXPECT_EQ(again.calls, 1);
  EXPECT_TRUE(again.success);
  EXPECT_TRUE(queue().transactions().empty());

  manager().finishProductTranscation(std::nullopt, std::string(kMonth));
  EXPECT_TRUE(manager().getEncodeTransactionReceiptByKey(std::string("g7"), std::string(kMonth)));
  manager().finishProductTranscation(std::string("g7"), std::string(kMonth));
  EXPECT_FALSE(manager().getEncodeTransactionReceiptByKey(std::string("g7"), std::string(kMonth)));
  EXPECT_TRUE(fileOf(KRProductManager::kReceiptsFile).empty());
}

TEST_F(KRProductManagerTest, AFailedPaymentIsFinishedBeforeTheHandlerHearsOfIt) {
  for (PurchaseOutcome outcome : {PurchaseOutcome::Cancel, PurchaseOutcome::Fail}) {
    SCOPED_TRACE(int(outcome));
    KRProductManager::purgeSharedInstance();
    manager().login();
    store().scriptPurchases({outcome});
    Answer answer;
    manager().purchaseProductByPriceid(std::string(kYear), std::string("g9"),
                                       [&](bool success, const std::optional<base::Error>& error) {
                                         EXPECT_TRUE(queue().transactions().empty());
                                         recordInto(answer)(success, error);
                                       });
    env_.runUntilIdle();
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.success);
    ASSERT_TRUE(answer.error);
    // Whatever the store's own code, the caller gets 103.
    EXPECT_EQ(answer.error->code, KRProductManager::kErrorPurchaseFailed);
    EXPECT_EQ(KRProductManager::getErrmsgFrom(answer.error).value_or(""), KRProductManager::kPurchaseFailedText);
    EXPECT_TRUE(manager().cachedReceipts.empty());
    EXPECT_FALSE(manager().bProcessPurchase);
  }
}

TEST_F(KRProductManagerTest, FetchedProductsAreBoughtWithoutAskingTheStoreAgain) {
  manager().login();
  store().scriptPurchases({PurchaseOutcome::Approve, PurchaseOutcome::Approve});
  EXPECT_TRUE(buy(std::string(kMonth), std::string("g7")).success);
  ASSERT_EQ(manager().products.size(), 1u);
  // A second products request would now fail with 101.
  store().setProductsRequestError(base::Error::make("store", 5, "down"));
  const Answer second = buy(std::string(kMonth), std::string("g8"));
  EXPECT_TRUE(second.success);
  EXPECT_TRUE(manager().getEncodeTransactionReceiptByKey(std::string("g8"), std::string(kMonth)));
  EXPECT_EQ(manager().products.size(), 1u);
}

TEST_F(KRProductManagerTest, WithoutAPriceIdOnlyTheGroupFeesAreFetchedAndTheHandlerWaits) {
  manager().login();
  Answer waiting;
  manager().purchaseProductByPriceid(std::nullopt, std::nullopt, recordInto(waiting));
  env_.runUntilIdle();
  EXPECT_EQ(waiting.calls, 0);
  EXPECT_TRUE(manager().transationHandler);
  std::vector<std::string> fetched;
  for (const auto& p : manager().products) fetched.push_back(p.productIdentifier);
  std::sort(fetched.begin(), fetched.end());
  EXPECT_EQ(fetched, (std::vector<std::string>{kFeeMonth, kFeeYear}));
  EXPECT_TRUE(queue().transactions().empty());
  EXPECT_TRUE(fileOf(KRProductManager::kProductsFile).empty());

  // A purchase without a handler keeps the one in the slot, which hears of it.
  store().scriptPurchases({PurchaseOutcome::Approve});
  manager().purchaseProductByPriceid(std::string(kFeeMonth), std::string("g5"), nullptr);
  env_.runUntilIdle();
  EXPECT_EQ(waiting.calls, 1);
  EXPECT_TRUE(waiting.success);
  EXPECT_TRUE(manager().getEncodeTransactionReceiptByKey(std::string("g5"), std::string(kFeeMonth)));
}

// The run ended after the store charged and before the transaction was
// reported: the next run files its receipt once the account's products are in.
TEST_F(KRProductManagerTest, TransactionsReportedBeforeLoginWaitForTheAccountsProducts) {
  struct Case {
    const char* name;
    const char* priceId;
    bool productKnown;
    std::string key;
  };
  const Case cases[] = {
      {"a product the account bought", kMonth, true, "g7;vip.month"},
      {"a price the account never named", kYear, false, "(null);vip.year"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manager().login();
    store().scriptPurchases({PurchaseOutcome::Hold});
    manager().purchaseProductByPriceid(std::string(c.priceId), std::string("g7"), nullptr);
    env_.runUntilIdle();
    ASSERT_EQ(queue().transactions().size(), 1u);
    if (!c.productKnown) {
      ASSERT_TRUE(base::PropertyList::writeFile(base::PlistValue(base::PlistValue::Dictionary{}),
                                                accountFile(KRProductManager::kProductsFile), base::PlistFormat::Xml));
    }
    // The run ends; the store charges with no one listening.
    KRProductManager::purgeSharedInstance();
    ASSERT_TRUE(queue().resolve(queue().transactions()[0]->transactionIdentifier, PurchaseOutcome::Approve));
    env_.runUntilIdle();
    ASSERT_EQ(queue().transactions().size(), 1u);
    ASSERT_EQ(queue().transactions()[0]->transactionState, sys::PaymentTransactionState::Purchased);

    // The next run: the manager is made at start-up, the account signs in later.
    sys::PaymentQueue::purgeSharedInstance();
    ASSERT_TRUE(manager().bAttached());
    env_.runUntilIdle();
    EXPECT_TRUE(manager().cachedReceipts.empty()) << "filed before the account's products were known";
    EXPECT_EQ(queue().transactions().size(), 1u);
    manager().login();
    EXPECT_EQ(manager().cachedReceipts.count(c.key), 1u);
    EXPECT_EQ(fileOf(KRProductManager::kReceiptsFile).count(c.key), 1u);
    EXPECT_TRUE(queue().transactions().empty());
    manager().finishProductTranscation(std::string(c.key.substr(0, c.key.find(';'))), std::string(c.priceId));
    KRProductManager::purgeSharedInstance();
  }
}

// The screen of a replaced purchase hears back at once, so its progress HUD
// goes; what it started buys nothing for the purchase that replaced it.
TEST_F(KRProductManagerTest, AReplacedPurchaseHearsOnceThatItFailed) {
  struct Case {
    const char* name;
    bool paymentAdded;
  };
  const Case cases[] = {
      {"while its product is being fetched", false},
      {"while its payment waits for the person", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KRProductManager::purgeSharedInstance();
    sys::PaymentQueue::purgeSharedInstance();
    manager().login();
    Answer first;
    manager().purchaseProductByPriceid(std::string(kYear), std::string("g9"), recordInto(first));
    if (c.paymentAdded) {
      store().scriptPurchases({PurchaseOutcome::Hold});
      env_.runUntilIdle();
      ASSERT_EQ(queue().transactions().size(), 1u);
    }
    EXPECT_EQ(first.calls, 0);

    Answer second;
    store().scriptPurchases({PurchaseOutcome::Approve});
    manager().purchaseProductByPriceid(std::string(kMonth), std::string("g7"), recordInto(second));
    EXPECT_EQ(first.calls, 1) << "answered when replaced";
    EXPECT_FALSE(first.success);
    ASSERT_TRUE(first.error);
    EXPECT_EQ(first.error->code, KRProductManager::kErrorPurchaseFailed);
    env_.runUntilIdle();
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_TRUE(second.success);
    EXPECT_TRUE(manager().getEncodeTransactionReceiptByKey(std::string("g7"), std::string(kMonth)));
    // Only a payment already made stays in the store; a fetch still under way buys nothing.
    EXPECT_EQ(queue().transactions().size(), c.paymentAdded ? 1u : 0u);
    EXPECT_FALSE(manager().getEncodeTransactionReceiptByKey(std::string("g9"), std::string(kYear)));
    for (const auto& t : queue().transactions()) queue().resolve(t->transactionIdentifier, PurchaseOutcome::Cancel);
    env_.runUntilIdle();
  }
}

// A transaction the purchase under way did not make (left by an earlier run
// or by a replaced purchase) is kept for its own pair and finished; the
// caller waiting goes on waiting for its own, even when both are of one price
// id (the same fee bought for another group).
TEST_F(KRProductManagerTest, AnotherProductsTransactionIsKeptForItsOwnPairAndAnswersNobody) {
  struct Case {
    const char* name;
    bool fromEarlierRun;
    // The other one settles before the caller's purchase starts (else while it waits).
    bool settledBefore;
    const char* myPrice;
    PurchaseOutcome otherOutcome;
    bool receiptKept;
  };
  const Case cases[] = {
      {"paid in an earlier run", true, true, kMonth, PurchaseOutcome::Approve, true},
      {"paid for a replaced purchase", false, false, kMonth, PurchaseOutcome::Approve, true},
      {"a replaced purchase that failed", false, false, kMonth, PurchaseOutcome::Cancel, false},
      {"paid for a replaced purchase of the same price", false, false, kYear, PurchaseOutcome::Approve, true},
      {"a replaced purchase of the same price that failed", false, false, kYear, PurchaseOutcome::Cancel, false},
      {"left waiting by an earlier run, same price, paid now", true, false, kYear, PurchaseOutcome::Approve, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KRProductManager::purgeSharedInstance();
    sys::PaymentQueue::purgeSharedInstance();
    manager().login();
    store().scriptPurchases({PurchaseOutcome::Hold});
    manager().purchaseProductByPriceid(std::string(kYear), std::string("g9"), nullptr);
    env_.runUntilIdle();
    ASSERT_EQ(queue().transactions().size(), 1u);
    const std::string other = queue().transactions()[0]->transactionIdentifier;
    if (c.fromEarlierRun) {
      // The run ends (the store may settle with no one listening); the next run signs in.
      KRProductManager::purgeSharedInstance();
      if (c.settledBefore) ASSERT_TRUE(queue().resolve(other, c.otherOutcome));
      env_.runUntilIdle();
      sys::PaymentQueue::purgeSharedInstance();
      manager().login();
      env_.runUntilIdle();
    }

    Answer mine;
    store().scriptPurchases({PurchaseOutcome::Hold});
    manager().purchaseProductByPriceid(std::string(c.myPrice), std::string("g7"), recordInto(mine));
    env_.runUntilIdle();
    if (!c.settledBefore) ASSERT_TRUE(queue().resolve(other, c.otherOutcome));
    env_.runUntilIdle();
    const std::string myKey = std::string("g7;") + c.myPrice;
    EXPECT_EQ(mine.calls, 0) << "another product's transaction answered the caller";
    EXPECT_EQ(manager().cachedReceipts.count("g9;vip.year"), c.receiptKept ? 1u : 0u);
    EXPECT_EQ(fileOf(KRProductManager::kReceiptsFile).count("g9;vip.year"), c.receiptKept ? 1u : 0u);
    EXPECT_EQ(manager().cachedReceipts.count(myKey), 0u);
    EXPECT_EQ(manager().cachedReceipts.count("g7;vip.year"), 0u);
    ASSERT_EQ(queue().transactions().size(), 1u) << "the other one is finished, the caller's still open";
    EXPECT_NE(queue().transactions()[0]->transactionIdentifier, other);
    EXPECT_TRUE(manager().bAttached()) << "still listening for the caller's transaction";
    EXPECT_TRUE(manager().bProcessPurchase);

    ASSERT_TRUE(queue().resolve(queue().transactions()[0]->transactionIdentifier, PurchaseOutcome::Approve));
    env_.runUntilIdle();
    EXPECT_EQ(mine.calls, 1);
    EXPECT_TRUE(mine.success);
    ASSERT_EQ(manager().cachedReceipts.count(myKey), 1u);
    if (c.receiptKept) {
      EXPECT_NE(manager().cachedReceipts[myKey], manager().cachedReceipts["g9;vip.year"])
          << "each purchase keeps its own transaction's receipt";
      // Bought again by its own caller, the kept receipt answers without a payment.
      const Answer later = buy(std::string(kYear), std::string("g9"));
      EXPECT_TRUE(later.success);
      EXPECT_TRUE(queue().transactions().empty());
    }
    manager().finishProductTranscation(std::string("g9"), std::string(kYear));
    manager().finishProductTranscation(std::string("g7"), std::string(c.myPrice));
  }
}

TEST_F(KRProductManagerTest, LoginKeepsTheTablesWhenTheAccountHasNoFiles) {
  manager().login();
  manager().cachedReceipts["g1;vip.month"] = {9};
  manager().cachedProducts[kMonth] = "g1";
  engine_->setUid("10002");
  manager().login();
  EXPECT_EQ(manager().cachedReceipts.count("g1;vip.month"), 1u);
  EXPECT_EQ(manager().cachedProducts[kMonth], "g1");
  EXPECT_EQ(KRProductManager::composedProudctID(std::nullopt, std::string("p")), "(null);p");
}

TEST_F(KRProductManagerTest, TheAttachedMarkerBelongsToThisRunsQueue) {
  auto marker = [] {
    auto stored = base::UserDefaults::standard().objectForKey(KRProductManager::kTransactionMarkerKey);
    return stored ? stored->asUInt64().value_or(0) : 0;
  };
  EXPECT_TRUE(manager().bAttached()) << "made attached";
  EXPECT_EQ(marker(), queue().identity());
  manager().detachTransactionObserver();
  EXPECT_FALSE(manager().bAttached());
  EXPECT_EQ(marker(), KRProductManager::kDetachedMarker);
  manager().attachTransactionObserver();
  EXPECT_TRUE(manager().bAttached());

  // A new run's queue: the marker stored by the earlier one does not count.
  const uint64_t earlier = marker();
  sys::PaymentQueue::purgeSharedInstance();
  EXPECT_FALSE(manager().bAttached());
  EXPECT_EQ(marker(), earlier);
  manager().attachTransactionObserver();
  EXPECT_TRUE(manager().bAttached());

  // Attached again, the manager still hears of a purchase (and only once).
  manager().login();
  store().scriptPurchases({PurchaseOutcome::Approve});
  testing::internal::CaptureStdout();
  EXPECT_TRUE(buy(std::string(kMonth), std::string("g7")).success);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("receive transCount:1\nreceive transState:0\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("receive transCount:1\nreceive transState:1\n"), std::string::npos) << printed;
}

}  // namespace kr_product_manager_test
}  // namespace parlix
