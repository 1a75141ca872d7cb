// The store-purchase service on real queues: the person answers the store
// from another thread, the manager hears of it on the main thread only, and
// the receipt it kept is accepted by the local service over HTTP.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/KorvaleEngine.h"
#include "Utils/Shell/KRProductManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/sys/PaymentQueue.h"
#include "platform/sys/StoreReceipt.h"
#include "service/ServiceStore.h"
#include "testing/RealTimeLocalService.h"

namespace parlix {
namespace kr_product_manager_threads_e2e_test {

using nlohmann::json;

// Runs one continuous purchase story in real time: cancel, buy, validate and drop the receipt,
// then replace a purchase that is still waiting. The main thread starts each purchase and turns
// its loop with runMainUntil until the captured results show the awaited change, while spawned
// threads deliver the store's answers. One mutex guards the thread list, the scripted answers and
// the pending answer callbacks. Later steps depend on earlier ones, since a receipt left in the
// manager's cache would answer a new purchase of the same pair.
constexpr const char* kOwner = "43001";
constexpr const char* kBuyer = "43002";
constexpr const char* kGid = "930";
constexpr const char* kMonth = "vip.month";
constexpr const char* kYear = "vip.year";
// The service is given no group with this id, so the purchase made for it is followed no further
// than the receipt cache.
constexpr const char* kOtherGid = "931";

TEST(KRProductManagerThreadsTest, AnAnswerFromAnotherThreadReachesTheCallerOnTheMainThread) {
  test::RealTimeLocalService local;
  const auto keys = *sys::StoreReceipt::makeKeyPair();
  service::ServiceHostOptions options;
  json accounts = json::array();
  for (const char* uid : {kOwner, kBuyer})
    accounts.push_back({{"username", std::string("u") + uid}, {"password", "pw"}, {"uid", uid}});
  options.world = {{"accounts", accounts}};
  // The service gets the public half of the pair whose private half signs the store's receipts
  // below; with unrelated keys the validation step could not succeed.
  options.payments.receiptPublicKeyPem = keys.publicKeyPem;
  local.start(std::move(options));
  ASSERT_TRUE(local.host);
  // The feeId matches the price id sold by the store and sent with the receipt, which ties the
  // payment to this group's fee.
  const json fees = json::array({{{"feeId", kMonth}, {"name", "月度会员"}, {"price", "6"}, {"valid", 1}}});
  local.host->store().putGroup(
      {kGid, kOwner, {{"name", "会员群"}, {"cat1", 2}, {"needPay", 1}, {"props", json{{"fees", fees}}.dump()}}, 0}, {});
  local.signIn(std::string("u") + kBuyer, "pw", kBuyer);

  // A purchase is refused with 104 when the network is unreachable, so the status is fixed instead
  // of being read from the machine.
  net::Reachability::setTestStatus(net::ReachableViaWiFi);
  base::UserDefaults::purgeSharedInstance();
  sys::PaymentQueue::purgeSharedInstance();
  sys::StoreStandIn::purgeSharedInstance();
  auto& store = sys::StoreStandIn::shared();
  store.setCatalogue({{kMonth, "6.00", "月度会员"}, {kYear, "60.00", "年度会员"}});
  store.setSigningKey(keys.privateKeyPem);
  std::mutex mutex;
  std::vector<std::thread> people;
  std::vector<sys::PurchaseOutcome> answers = {sys::PurchaseOutcome::Cancel, sys::PurchaseOutcome::Approve};
  // Each request takes the next scripted outcome, Cancel and then Approve, and hands it over on a
  // new thread. A third request would find the list empty, so this confirmer is replaced before
  // further purchases.
  store.setConfirmer([&](const sys::Product&, std::function<void(sys::PurchaseOutcome)> answer) {
    std::lock_guard lock(mutex);
    const sys::PurchaseOutcome outcome = answers.front();
    answers.erase(answers.begin());
    people.emplace_back([answer, outcome] { answer(outcome); });
  });
  // The manager attaches to the payment queue when it is made, so it is recreated after the queue
  // has been purged; an older one would not count as attached to the new queue.
  KRProductManager::purgeSharedInstance();
  auto& manager = KRProductManager::shareInstance();
  manager.login();

  struct Heard {
    int calls = 0;
    bool success = false;
    bool onMain = true;
    std::optional<base::Error> error;
  };
  auto buy = [&] {
    Heard heard;
    manager.purchaseProductByPriceid(std::string(kMonth), std::string(kGid),
                                     [&](bool success, const std::optional<base::Error>& error) {
                                       // The flag is accumulated, so a single call off the main
                                       // thread leaves it false even if a later call is on it.
                                       heard.onMain = heard.onMain && base::isMainThread();
                                       ++heard.calls;
                                       heard.success = success;
                                       heard.error = error;
                                     });
    // The handler writes to a local by reference, so the loop has to run until it has been called
    // before this function returns.
    EXPECT_TRUE(local.runMainUntil([&] { return heard.calls > 0; }, 10));
    return heard;
  };

  const Heard cancelled = buy();
  EXPECT_EQ(cancelled.calls, 1);
  EXPECT_TRUE(cancelled.onMain);
  ASSERT_TRUE(cancelled.error);
  EXPECT_EQ(cancelled.error->code, KRProductManager::kErrorPurchaseFailed);

  const Heard bought = buy();
  EXPECT_EQ(bought.calls, 1);
  EXPECT_TRUE(bought.onMain);
  EXPECT_TRUE(bought.success);
  const auto receipt = manager.getEncodeTransactionReceiptByKey(std::string(kGid), std::string(kMonth));
  ASSERT_TRUE(receipt);

  // The kept receipt, as the membership page sends it.
  std::optional<json> reply;
  bool answered = false;
  // The reply block is registered under this tag and the request below carries the same one.
  const int32_t tag = local.engine->getConnectTag();
  local.engine->addOnAppServiceBlock(
      [&](int32_t, const std::optional<json>& r, const std::optional<base::Error>&) {
        reply = r;
        answered = true;
      },
      tag);
  ASSERT_TRUE(local.engine->validateProductReceipt(tag, 1u, kGid, kMonth, *receipt));
  ASSERT_TRUE(local.runMainUntil([&] { return answered; }, 10));
  ASSERT_TRUE(reply);
  // A reply without a result reads as -1 and fails the check instead of passing unnoticed.
  EXPECT_EQ(reply->value("result", -1), 1) << reply->dump();
  EXPECT_TRUE(local.host->store().member(kGid, kBuyer).has_value());
  // Dropping the receipt also matters further down: the same pair is bought again, and a cached
  // receipt would answer at once without asking the store, so the second alert would never appear.
  manager.finishProductTranscation(std::string(kGid), std::string(kMonth));
  EXPECT_FALSE(manager.getEncodeTransactionReceiptByKey(std::string(kGid), std::string(kMonth)));
  EXPECT_TRUE(sys::PaymentQueue::defaultQueue().transactions().empty());

  // A purchase replaced while the person still looks at the store's alert:
  // its screen hears at once; the person's later yes is kept for its own
  // pair and does not answer the purchase that replaced it.
  std::vector<std::function<void(sys::PurchaseOutcome)>> asked;
  // Answers are now held back instead of given, which keeps each payment open until the test picks
  // its index: 0 for the year purchase, 1 for the month purchase.
  store.setConfirmer([&](const sys::Product&, std::function<void(sys::PurchaseOutcome)> answer) {
    std::lock_guard lock(mutex);
    asked.push_back(std::move(answer));
  });
  auto askedCount = [&] {
    std::lock_guard lock(mutex);
    return asked.size();
  };
  auto answerFromAnotherThread = [&](size_t index, sys::PurchaseOutcome outcome) {
    std::lock_guard lock(mutex);
    // The callback is copied into the thread while the lock is held, so the thread never reads the
    // vector, which may grow meanwhile.
    people.emplace_back([answer = asked[index], outcome] { answer(outcome); });
  };
  Heard replaced;
  manager.purchaseProductByPriceid(std::string(kYear), std::string(kOtherGid),
                                   [&](bool success, const std::optional<base::Error>& error) {
                                     replaced.onMain = replaced.onMain && base::isMainThread();
                                     ++replaced.calls;
                                     replaced.success = success;
                                     replaced.error = error;
                                   });
  // Waiting for the alert ensures a payment exists before the replacement; replaced during the
  // product fetch, the first purchase would buy nothing.
  ASSERT_TRUE(local.runMainUntil([&] { return askedCount() == 1; }, 10));
  Heard replacing;
  manager.purchaseProductByPriceid(std::string(kMonth), std::string(kGid),
                                   [&](bool success, const std::optional<base::Error>&) {
                                     ++replacing.calls;
                                     replacing.success = success;
                                   });
  // Checked without turning the loop in between: the replaced handler is called from within the
  // second purchase call.
  EXPECT_EQ(replaced.calls, 1);
  ASSERT_TRUE(replaced.error);
  EXPECT_EQ(replaced.error->code, KRProductManager::kErrorPurchaseFailed);
  ASSERT_TRUE(local.runMainUntil([&] { return askedCount() == 2; }, 10));
  answerFromAnotherThread(0, sys::PurchaseOutcome::Approve);
  // The late approval has no handler left to signal it, so the wait watches for the receipt under
  // the pair 931 and vip.year.
  EXPECT_TRUE(local.runMainUntil(
      [&] { return manager.getEncodeTransactionReceiptByKey(std::string(kOtherGid), std::string(kYear)).has_value(); },
      10));
  // The other pair's receipt has been filed by now, yet the waiting purchase must still be
  // unanswered.
  EXPECT_EQ(replacing.calls, 0);
  answerFromAnotherThread(1, sys::PurchaseOutcome::Approve);
  EXPECT_TRUE(local.runMainUntil([&] { return replacing.calls > 0; }, 10));
  // Neither approval may reach the replaced handler again after its one failure.
  EXPECT_EQ(replaced.calls, 1);
  EXPECT_TRUE(replaced.onMain);
  EXPECT_EQ(replacing.calls, 1);
  EXPECT_TRUE(replacing.success);
  EXPECT_TRUE(manager.getEncodeTransactionReceiptByKey(std::string(kGid), std::string(kMonth)));
  EXPECT_TRUE(sys::PaymentQueue::defaultQueue().transactions().empty());

  {
    std::lock_guard lock(mutex);
    // Destroying a thread that is still joinable terminates the program, so all are joined before
    // the vector goes out of scope.
    for (auto& person : people) person.join();
  }
  // Gives work the joined threads may have left for the main thread a chance to run while the
  // singletons still exist.
  local.runMainUntil(nullptr, 0.1);
  KRProductManager::purgeSharedInstance();
  sys::PaymentQueue::purgeSharedInstance();
  sys::StoreStandIn::purgeSharedInstance();
  net::Reachability::setTestStatus(std::nullopt);
  base::UserDefaults::purgeSharedInstance();
}

}  // namespace kr_product_manager_threads_e2e_test
}  // namespace parlix
