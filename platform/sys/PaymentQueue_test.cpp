#include "platform/sys/PaymentQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/sys/ProductsRequest.h"
#include "platform/sys/StoreReceipt.h"

namespace parlix::sys {
namespace payment_queue_test {

using State = PaymentTransactionState;

// Every report as (transaction id, state), in order, and on which thread.
struct Recorder : PaymentTransactionObserver {
  std::mutex mutex;
  // The state is copied at the time of the report, because the transaction object is shared and
  // changes afterwards.
  std::vector<std::pair<std::string, State>> seen;
  // Grows with each report, so front() is the first one reported and back() the latest; a
  // transaction appears once for each time it was reported.
  std::vector<PaymentTransactionPtr> last;
  std::atomic<int> offMain{0};
  void updatedTransactions(PaymentQueue&, const std::vector<PaymentTransactionPtr>& ts) override {
    if (!base::isMainThread()) ++offMain;
    std::lock_guard lock(mutex);
    for (const auto& t : ts) {
      seen.emplace_back(t->transactionIdentifier, t->transactionState);
      last.push_back(t);
    }
  }
  std::vector<State> states() {
    std::lock_guard lock(mutex);
    std::vector<State> out;
    for (const auto& s : seen) out.push_back(s.second);
    return out;
  }
};

struct RequestRecorder : ProductsRequestDelegate {
  std::optional<ProductsResponse> response;
  std::optional<base::Error> error;
  // Counted so that a missing answer and a repeated one both show.
  int answers = 0;
  void didReceiveResponse(ProductsRequest&, const ProductsResponse& r) override {
    response = r;
    ++answers;
  }
  void didFailWithError(ProductsRequest&, const base::Error& e) override {
    error = e;
    ++answers;
  }
};

class PaymentQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both are process-wide and may hold what an earlier test left. Later calls build fresh ones,
    // the queue from this test's sandbox.
    PaymentQueue::purgeSharedInstance();
    StoreStandIn::purgeSharedInstance();
    keys_ = *StoreReceipt::makeKeyPair();
    store().setCatalogue({{"vip.month", "6.00", "月度会员"}, {"vip.year", "60.00", "年度会员"}});
    store().setSigningKey(keys_.privateKeyPem);
  }
  void TearDown() override {
    // Waiting tasks run before the purge: a payment's task asks StoreStandIn::shared(), which
    // after a purge would be a new, empty store.
    env_.runUntilIdle();
    PaymentQueue::purgeSharedInstance();
    StoreStandIn::purgeSharedInstance();
  }
  // Looked up on each use, like queue() below, because a purge destroys the object behind an
  // earlier reference.
  StoreStandIn& store() { return StoreStandIn::shared(); }
  PaymentQueue& queue() { return PaymentQueue::defaultQueue(); }
  // The queue keeps only a weak pointer, so the caller must hold the result for as long as it
  // wants reports.
  std::shared_ptr<Recorder> observe() {
    auto r = std::make_shared<Recorder>();
    queue().addTransactionObserver(r);
    return r;
  }

  base::test::ScopedSandbox sandbox_;
  base::test::TaskEnvironment env_;
  StoreReceipt::KeyPair keys_;
};

TEST_F(PaymentQueueTest, ProductsRequestsAnswerLaterOnTheMainQueue) {
  auto delegate = std::make_shared<RequestRecorder>();
  auto request = ProductsRequest::make({"vip.year", "nope", "vip.month"});
  request->setDelegate(delegate);
  request->start();
  // start() only schedules the answer; nothing may arrive before the main queue runs.
  EXPECT_EQ(delegate->answers, 0);
  env_.runUntilIdle();
  ASSERT_TRUE(delegate->response);
  ASSERT_EQ(delegate->response->products.size(), 2u);
  // The request named vip.year first, yet vip.month comes back first: the answer does not follow
  // the request's order.
  EXPECT_EQ(delegate->response->products[0].productIdentifier, "vip.month");
  EXPECT_EQ(delegate->response->products[1].price, "60.00");
  EXPECT_EQ(delegate->response->invalidProductIdentifiers, std::vector<std::string>{"nope"});

  store().setProductsRequestError(base::Error::make("net", -1, "offline"));
  auto failing = std::make_shared<RequestRecorder>();
  auto second = ProductsRequest::make({"vip.month"});
  second->setDelegate(failing);
  second->start();
  auto cancelled = std::make_shared<RequestRecorder>();
  auto third = ProductsRequest::make({"vip.month"});
  third->setDelegate(cancelled);
  third->start();
  // Cancelled while its answer is still waiting, so the delegate must hear nothing, not even the
  // error set above.
  third->cancel();
  env_.runUntilIdle();
  ASSERT_TRUE(failing->error);
  EXPECT_EQ(failing->error->description, "offline");
  EXPECT_FALSE(failing->response);
  EXPECT_EQ(cancelled->answers, 0);
}

TEST_F(PaymentQueueTest, EachOutcomeEndsThePaymentAsScripted) {
  struct Case {
    const char* name;
    std::string product;
    bool allowed;
    std::vector<PurchaseOutcome> script;
    State end;
    int errorCode;  // -1: none
    bool receipt;
  };
  const Case cases[] = {
      {"approved", "vip.month", true, {PurchaseOutcome::Approve}, State::Purchased, -1, true},
      {"restored", "vip.year", true, {PurchaseOutcome::Restore}, State::Restored, -1, true},
      {"cancelled", "vip.month", true, {PurchaseOutcome::Cancel}, State::Failed, kErrorPaymentCancelled, false},
      {"failed", "vip.month", true, {PurchaseOutcome::Fail}, State::Failed, kErrorUnknown, false},
      {"unknown product", "vip.week", true, {PurchaseOutcome::Approve}, State::Failed, kErrorPaymentInvalid, false},
      {"payments off", "vip.month", false, {PurchaseOutcome::Approve}, State::Failed, kErrorPaymentNotAllowed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new queue. The case before finished its transaction, so the file holds none
    // and the new recorder hears only of its own payment.
    PaymentQueue::purgeSharedInstance();
    store().setCanMakePayments(c.allowed);
    store().scriptPurchases(c.script);
    auto recorder = observe();
    queue().addPayment({c.product, 1});
    env_.runUntilIdle();
    store().takeScriptedOutcome();  // an unused outcome does not leak into the next case
    // Exactly two reports: purchasing, then the end state. A further report would fail the
    // comparison.
    ASSERT_EQ(recorder->states(), (std::vector<State>{State::Purchasing, c.end}));
    const PaymentTransactionPtr t = recorder->last.back();
    EXPECT_EQ(t->payment.productIdentifier, c.product);
    // -1 can stand for no error because the codes in use start at 0, which is kErrorUnknown.
    EXPECT_EQ(t->error ? t->error->code : -1, c.errorCode);
    EXPECT_EQ(recorder->seen[0].first, recorder->seen[1].first);
    if (c.receipt) {
      auto statement = StoreReceipt::verify(t->transactionReceipt, keys_.publicKeyPem);
      ASSERT_TRUE(statement);
      EXPECT_EQ(statement->transactionId, t->transactionIdentifier);
      EXPECT_EQ(statement->productIdentifier, c.product);
      EXPECT_EQ(statement->quantity, 1);
      EXPECT_EQ(statement->bundleId, base::Sandbox::kBundleIdentifier);
      // The date inside the signed statement must equal the transaction's own, so both come from
      // one reading of the clock.
      EXPECT_DOUBLE_EQ(statement->purchaseDate, t->transactionDate);
    } else {
      EXPECT_TRUE(t->transactionReceipt.empty());
    }
    queue().finishTransaction(t);
    EXPECT_TRUE(queue().transactions().empty());
  }
}

TEST_F(PaymentQueueTest, AHeldPaymentWaitsForItsAnswerAndQuantityOtherThanOneFails) {
  store().scriptPurchases({PurchaseOutcome::Hold, PurchaseOutcome::Approve});
  auto recorder = observe();
  queue().addPayment({"vip.month", 1});
  queue().addPayment({"vip.month", 2});
  env_.runUntilIdle();
  // The first payment reports purchasing and takes Hold; the second reports purchasing and fails
  // for its quantity. That gives three reports, with the held transaction first.
  ASSERT_EQ(recorder->states(), (std::vector<State>{State::Purchasing, State::Purchasing, State::Failed}));
  EXPECT_EQ(recorder->last.back()->error->code, kErrorPaymentInvalid);
  const PaymentTransactionPtr held = recorder->last.front();
  // Not finishable while purchasing; unknown ids are not resolved.
  queue().finishTransaction(held);
  // The held one could not be finished and the failed one has not been, so both are still on the
  // queue.
  EXPECT_EQ(queue().transactions().size(), 2u);
  EXPECT_FALSE(queue().resolve("no-such-id", PurchaseOutcome::Approve));
  EXPECT_TRUE(queue().resolve(held->transactionIdentifier, PurchaseOutcome::Approve));
  env_.runUntilIdle();
  EXPECT_EQ(held->transactionState, State::Purchased);
  EXPECT_FALSE(held->transactionReceipt.empty());
  // Decided once.
  EXPECT_FALSE(queue().resolve(held->transactionIdentifier, PurchaseOutcome::Cancel));
  // The scripted approval was not used up by the failed quantity-2 payment.
  EXPECT_EQ(store().takeScriptedOutcome(), PurchaseOutcome::Approve);
}

TEST_F(PaymentQueueTest, UnscriptedPaymentsAskThePerson) {
  std::vector<std::string> asked;
  std::function<void(PurchaseOutcome)> answer;
  // Keeps the answer instead of calling it, so the test can look at the payment while the question
  // is open.
  store().setConfirmer([&](const Product& product, std::function<void(PurchaseOutcome)> a) {
    asked.push_back(product.localizedTitle);
    answer = std::move(a);
  });
  auto recorder = observe();
  queue().addPayment({"vip.year", 1});
  env_.runUntilIdle();
  EXPECT_EQ(asked, std::vector<std::string>{"年度会员"});
  EXPECT_EQ(recorder->states(), std::vector<State>{State::Purchasing});
  // The answer only posts to the main queue, so the new state shows after the next run.
  answer(PurchaseOutcome::Cancel);
  env_.runUntilIdle();
  EXPECT_EQ(recorder->states(), (std::vector<State>{State::Purchasing, State::Failed}));
  EXPECT_EQ(recorder->last.back()->error->code, kErrorPaymentCancelled);
}

TEST_F(PaymentQueueTest, UnfinishedTransactionsGoToTheNextRunsFirstObserver) {
  // In order, the three payments become purchased, purchasing and purchased.
  store().scriptPurchases({PurchaseOutcome::Approve, PurchaseOutcome::Hold, PurchaseOutcome::Approve});
  auto recorder = observe();
  for (int i = 0; i < 3; ++i) queue().addPayment({"vip.month", 1});
  env_.runUntilIdle();
  const uint64_t firstRun = queue().identity();
  std::vector<PaymentTransactionPtr> bought;
  for (const auto& t : queue().transactions())
    if (t->transactionState == State::Purchased) bought.push_back(t);
  ASSERT_EQ(bought.size(), 2u);
  // bought[1] is the third payment. The first, purchased, and the second, still held, are left for
  // the next run.
  queue().finishTransaction(bought[1]);
  env_.runUntilIdle();
  const base::Data receipt = bought[0]->transactionReceipt;

  PaymentQueue::purgeSharedInstance();  // the application ends
  EXPECT_NE(queue().identity(), firstRun);
  auto first = observe();
  auto second = observe();
  env_.runUntilIdle();
  // Both leftovers reach the first observer, oldest first. The second was added before the queue
  // ran and still gets none, because the first add had already claimed them.
  ASSERT_EQ(first->last.size(), 2u);
  EXPECT_TRUE(second->last.empty());
  EXPECT_EQ(first->last[0]->transactionIdentifier, bought[0]->transactionIdentifier);
  EXPECT_EQ(first->last[0]->transactionState, State::Purchased);
  // The receipt has been through Base64 and the file, and must come back byte for byte.
  EXPECT_EQ(first->last[0]->transactionReceipt, receipt);
  EXPECT_EQ(first->last[1]->transactionState, State::Purchasing);
  // The held one can still be decided in the new run.
  EXPECT_TRUE(queue().resolve(first->last[1]->transactionIdentifier, PurchaseOutcome::Approve));
  env_.runUntilIdle();
  // Loops over the copy that transactions() returns, since each finish removes an entry from the
  // queue's own list.
  for (const auto& t : queue().transactions()) queue().finishTransaction(t);
  env_.runUntilIdle();

  PaymentQueue::purgeSharedInstance();
  auto third = observe();
  env_.runUntilIdle();
  EXPECT_TRUE(third->last.empty());
  EXPECT_TRUE(queue().transactions().empty());
}

TEST_F(PaymentQueueTest, ABrokenTransactionsFileStartsEmpty) {
  ASSERT_TRUE(base::file::writeAtomically(base::Sandbox::libraryPath() + "/StoreTransactions.json",
                                          std::string(R"([{"id": 5}, "x", {"id": "7", "state": 9}, {"id": "8", "state": 1, "receipt": "%%"}])")));
  auto recorder = observe();
  env_.runUntilIdle();
  // The numeric id, the bare string and the state 9 outside 0 to 3 are each dropped. Entry "8"
  // stays, with an empty receipt because "%%" does not decode.
  ASSERT_EQ(queue().transactions().size(), 1u);
  EXPECT_EQ(queue().transactions()[0]->transactionIdentifier, "8");
  EXPECT_TRUE(queue().transactions()[0]->transactionReceipt.empty());
}

// Payments and answers from other threads reach observers on the main thread only.
TEST(PaymentQueueThreadsTest, PaymentsFromOtherThreadsAreReportedOnTheMainThread) {
  base::test::ScopedSandbox sandbox;
  PaymentQueue::purgeSharedInstance();
  StoreStandIn::purgeSharedInstance();
  auto keys = StoreReceipt::makeKeyPair();
  StoreStandIn::shared().setCatalogue({{"vip.month", "6.00", "月度会员"}});
  StoreStandIn::shared().setSigningKey(keys->privateKeyPem);
  // The person answers from another thread.
  std::vector<std::thread> answerers;
  std::mutex answerersMutex;
  StoreStandIn::shared().setConfirmer([&](const Product&, std::function<void(PurchaseOutcome)> answer) {
    std::lock_guard lock(answerersMutex);
    // The thread gets its own copy of the answer, as the parameter is gone once the confirmer
    // returns.
    answerers.emplace_back([answer] { answer(PurchaseOutcome::Approve); });
  });
  auto recorder = std::make_shared<Recorder>();
  // Registered before the buyers start, so that no report is missed.
  PaymentQueue::defaultQueue().addTransactionObserver(recorder);
  constexpr int kThreads = 4, kEach = 5;
  std::vector<std::thread> buyers;
  for (int i = 0; i < kThreads; ++i) {
    buyers.emplace_back([] {
      for (int j = 0; j < kEach; ++j) PaymentQueue::defaultQueue().addPayment({"vip.month", 1});
    });
  }
  auto purchased = [&] {
    int n = 0;
    for (State s : recorder->states()) n += s == State::Purchased;
    return n;
  };
  // Runs the main queue here until all 4 * 5 = 20 payments are purchased; buyers and answerers
  // only post to it.
  EXPECT_TRUE(base::MainQueue::shared().runFor(20, [&] { return purchased() == kThreads * kEach; }));
  for (auto& t : buyers) t.join();
  {
    std::lock_guard lock(answerersMutex);
    // Joining under the lock cannot block, because the answering threads never take this mutex.
    // With all 20 purchased, each of them has been started.
    for (auto& t : answerers) t.join();
  }
  EXPECT_EQ(recorder->offMain.load(), 0);
  EXPECT_EQ(PaymentQueue::defaultQueue().transactions().size(), size_t(kThreads * kEach));
  // A set drops duplicates, so a size of 20 shows that no two payments share an identifier.
  std::set<std::string> ids;
  for (const auto& t : PaymentQueue::defaultQueue().transactions()) {
    ids.insert(t->transactionIdentifier);
    EXPECT_TRUE(StoreReceipt::verify(t->transactionReceipt, keys->publicKeyPem));
  }
  EXPECT_EQ(ids.size(), size_t(kThreads * kEach));
  base::MainQueue::shared().runFor(0.1);
  PaymentQueue::purgeSharedInstance();
  StoreStandIn::purgeSharedInstance();
}

}  // namespace payment_queue_test
}  // namespace parlix::sys
