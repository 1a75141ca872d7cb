/*
 * Plays the device's store: payments are taken on any thread, decided on the main queue and
 * reported to weakly held observers. addPayment saves a purchasing transaction, and its main-queue
 * task then checks it and asks StoreStandIn for an outcome: the script first, then the confirmer,
 * otherwise it is held for resolve. settle applies the outcome, deliver reports it, and
 * finishTransaction takes the entry off the list. The list is saved to a sandbox file under the
 * queue's mutex, and the next queue loads it.
 */
#include "platform/sys/PaymentQueue.h"

#include <algorithm>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/base/Base64.h"
#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/sys/StoreReceipt.h"

namespace parlix::sys {

namespace payment_queue {

constexpr std::string_view kFileName = "StoreTransactions.json";

// The two global mutexes guard only the pointers beside them; the queue and the store each protect
// their own state with a mutex_.
std::mutex gQueueMutex;
std::shared_ptr<PaymentQueue> gQueue;
std::mutex gStoreMutex;
std::unique_ptr<StoreStandIn> gStore;

// A draw changes the engine, which all threads share, so it happens under the lock.
uint64_t randomNumber() {
  static std::mutex mutex;
  static std::mt19937_64 engine{std::random_device{}()};
  std::lock_guard lock(mutex);
  return engine();
}

std::string path() { return base::Sandbox::libraryPath() + "/" + std::string(kFileName); }

base::Error errorOf(int code, std::string description) {
  return base::Error::make(std::string(kErrorDomain), code, std::move(description));
}

// fromJson reads the same keys, so the two change together. The state is stored as its enum
// number, which ties the enum's values to files already on disk; the receipt is raw bytes and goes
// in as Base64.
nlohmann::json toJson(const PaymentTransaction& t) {
  nlohmann::json out = {{"id", t.transactionIdentifier},
                        {"product", t.payment.productIdentifier},
                        {"quantity", t.payment.quantity},
                        {"state", int(t.transactionState)},
                        {"date", t.transactionDate},
                        {"receipt", base::base64::encode(t.transactionReceipt)}};
  if (t.error) out["error"] = {{"code", t.error->code}, {"description", t.error->description}};
  return out;
}

// A broken entry is dropped (logged), never fatal: the file is ours but lives on disk.
PaymentTransactionPtr fromJson(const nlohmann::json& j) {
  if (!j.is_object()) return nullptr;
  // A missing key or a value that is not a string reads as empty text, so {"id": 5} fails the
  // identifier check below.
  auto text = [&](const char* key) { return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : ""; };
  const int state = j.value("state", -1);
  // 0 to 3 are the values of PaymentTransactionState. A state added there needs this bound raised,
  // or its entries are dropped on load.
  if (text("id").empty() || state < 0 || state > 3) return nullptr;
  auto t = std::make_shared<PaymentTransaction>();
  t->transactionIdentifier = text("id");
  t->payment.productIdentifier = text("product");
  t->payment.quantity = j.value("quantity", 1);
  t->transactionState = PaymentTransactionState(state);
  t->transactionDate = j.value("date", 0.0);
  // A receipt that does not decode becomes empty instead of costing the whole entry, so the
  // transaction can still be reported and finished.
  t->transactionReceipt = base::base64::decode(text("receipt")).value_or(base::Data());
  if (j.contains("error") && j["error"].is_object()) {
    t->error = errorOf(j["error"].value("code", kErrorUnknown), j["error"].value("description", std::string()));
  }
  return t;
}

}  // namespace payment_queue

bool PaymentQueue::canMakePayments() { return StoreStandIn::shared().canMakePayments(); }

PaymentQueue& PaymentQueue::defaultQueue() {
  std::lock_guard lock(payment_queue::gQueueMutex);
  if (!payment_queue::gQueue) {
    // The constructor is private, out of reach of make_shared. load() runs before any other thread
    // can get the queue, because gQueueMutex is still held, and so does not take mutex_.
    payment_queue::gQueue.reset(new PaymentQueue());
    payment_queue::gQueue->load();
  }
  return *payment_queue::gQueue;
}

// Tasks already posted hold their own shared pointer, so the old queue lives until the last of
// them has run. A reference from defaultQueue() does not keep it alive.
void PaymentQueue::purgeSharedInstance() {
  std::lock_guard lock(payment_queue::gQueueMutex);
  payment_queue::gQueue.reset();
}

// Keeps the low 32 bits of the draw, so the identity lies between 0 and 4294967295.
PaymentQueue::PaymentQueue() : identity_(payment_queue::randomNumber() & 0xffffffffu) {}
PaymentQueue::~PaymentQueue() = default;

void PaymentQueue::load() {
  auto text = base::file::readString(payment_queue::path());
  if (!text) return;
  const nlohmann::json list = base::json::parse(*text).value_or(nullptr);
  if (!list.is_array()) {
    PLX_LOG_WARN("store: unreadable transactions file, starting empty");
    return;
  }
  for (const auto& entry : list) {
    if (auto t = payment_queue::fromJson(entry)) transactions_.push_back(t);
  }
  // Both lists share the same transaction objects, which lets addTransactionObserver later find by
  // pointer which ones are still open.
  leftFromEarlierRun_ = transactions_;
}

// Called with mutex_ held.
void PaymentQueue::save() {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& t : transactions_) list.push_back(payment_queue::toJson(*t));
  base::Error error;
  // The whole list is written each time. A failure is logged and not returned, so callers go on
  // with the list in memory.
  if (!base::file::writeAtomically(payment_queue::path(), list.dump(), &error, 0600)) {
    PLX_LOG_ERROR("store: cannot keep transactions: {}", error.description);
  }
}

void PaymentQueue::addTransactionObserver(std::weak_ptr<PaymentTransactionObserver> observer) {
  std::vector<PaymentTransactionPtr> earlier;
  {
    std::lock_guard lock(mutex_);
    observers_.push_back(observer);
    // The flag is set even if nothing was left over. Swapping empties the list, so a second
    // observer gets none of it.
    if (!anyObserverYet_) {
      anyObserverYet_ = true;
      earlier.swap(leftFromEarlierRun_);
    }
  }
  if (earlier.empty()) return;
  // Posted, not called directly, so that the observer hears on the main queue whichever thread
  // adds it. self keeps the queue alive until then; the observer stays weak and may be gone.
  base::mainQueue().async([this, self = shared_from_this(), observer, earlier] {
    // Only those still unfinished by the time the observer hears of them.
    std::vector<PaymentTransactionPtr> open;
    {
      std::lock_guard lock(mutex_);
      for (const auto& t : earlier) {
        if (std::find(transactions_.begin(), transactions_.end(), t) != transactions_.end()) open.push_back(t);
      }
    }
    if (auto o = observer.lock(); o && !open.empty()) o->updatedTransactions(*this, open);
  });
}

void PaymentQueue::removeTransactionObserver(const std::shared_ptr<PaymentTransactionObserver>& observer) {
  std::lock_guard lock(mutex_);
  // Entries whose observer no longer exists are cleared in the same pass.
  std::erase_if(observers_, [&](const auto& weak) {
    auto o = weak.lock();
    return !o || o == observer;
  });
}

void PaymentQueue::addPayment(const Payment& payment) {
  auto t = std::make_shared<PaymentTransaction>();
  // The remainder runs from 0 to 899999999999999, so the identifier always has fifteen digits,
  // from 100000000000000 to 999999999999999.
  t->transactionIdentifier = std::to_string(payment_queue::randomNumber() % 900000000000000ull + 100000000000000ull);
  t->payment = payment;
  {
    std::lock_guard lock(mutex_);
    transactions_.push_back(t);
    // Saved before the store is asked, so a run that ends in between leaves the payment for the
    // next one.
    save();
  }
  base::mainQueue().async([this, self = shared_from_this(), t] {
    // Observers hear of the purchasing state before any result. The lock must be free here, since
    // deliver takes it.
    deliver({t});
    StoreStandIn& store = StoreStandIn::shared();
    const std::optional<Product> product = store.product(t->payment.productIdentifier);
    // These checks come before the script is read, so a refused payment uses up no outcome: with
    // Approve scripted, a payment of quantity 2 fails and Approve waits for the next valid one.
    if (!store.canMakePayments() || !product || t->payment.quantity != 1) {
      std::lock_guard lock(mutex_);
      t->transactionState = PaymentTransactionState::Failed;
      t->error = !store.canMakePayments() ? payment_queue::errorOf(kErrorPaymentNotAllowed, "payments not allowed")
                                          : payment_queue::errorOf(kErrorPaymentInvalid, "invalid payment");
      save();
    } else if (auto scripted = store.takeScriptedOutcome()) {
      settle(t, *scripted);
      return;
    } else if (auto confirmer = store.confirmer()) {
      const std::string id = t->transactionIdentifier;
      // The answer carries a weak pointer and the identifier, so an unanswered question does not
      // keep a purged queue alive. It returns through the main queue and resolve, where a second
      // answer finds nothing purchasing.
      confirmer(*product, [weak = weak_from_this(), id](PurchaseOutcome outcome) {
        base::mainQueue().async([weak, id, outcome] {
          if (auto queue = weak.lock()) queue->resolve(id, outcome);
        });
      });
      return;
    } else {
      return;  // held until resolved
    }
    deliver({t});
  });
}

bool PaymentQueue::resolve(const std::string& transactionIdentifier, PurchaseOutcome outcome) {
  PaymentTransactionPtr t;
  {
    std::lock_guard lock(mutex_);
    for (const auto& one : transactions_) {
      // A decided transaction does not match, so resolving it again gives false.
      if (one->transactionIdentifier == transactionIdentifier &&
          one->transactionState == PaymentTransactionState::Purchasing) {
        t = one;
      }
    }
  }
  if (!t) return false;
  if (base::isMainThread()) {
    settle(t, outcome);
  } else {
    // From another thread, true means that the outcome was queued, not yet applied; settle looks
    // at the state again when it runs.
    base::mainQueue().async([this, self = shared_from_this(), t, outcome] { settle(t, outcome); });
  }
  return true;
}

// Main queue.
void PaymentQueue::settle(const PaymentTransactionPtr& t, PurchaseOutcome outcome) {
  if (outcome == PurchaseOutcome::Hold) return;
  {
    std::lock_guard lock(mutex_);
    // Two threads may both find the transaction purchasing and queue an outcome. The first to run
    // decides; the second stops here without a report.
    if (t->transactionState != PaymentTransactionState::Purchasing) return;
    switch (outcome) {
      case PurchaseOutcome::Approve:
      case PurchaseOutcome::Restore:
        t->transactionState =
            outcome == PurchaseOutcome::Approve ? PaymentTransactionState::Purchased : PaymentTransactionState::Restored;
        // The date must be set before the receipt is made, because receiptFor copies it into the
        // signed statement.
        t->transactionDate = base::Clock::now();
        t->transactionReceipt = StoreStandIn::shared().receiptFor(*t);
        break;
      case PurchaseOutcome::Cancel:
        t->transactionState = PaymentTransactionState::Failed;
        t->error = payment_queue::errorOf(kErrorPaymentCancelled, "payment cancelled");
        break;
      case PurchaseOutcome::Fail:
      case PurchaseOutcome::Hold:
        t->transactionState = PaymentTransactionState::Failed;
        t->error = payment_queue::errorOf(kErrorUnknown, "payment failed");
        break;
    }
    save();
  }
  // Reported after the lock is released: an observer may call finishTransaction from its callback,
  // and that takes the same mutex, which is not recursive.
  deliver({t});
}

void PaymentQueue::finishTransaction(const PaymentTransactionPtr& transaction) {
  if (!transaction) return;
  {
    std::lock_guard lock(mutex_);
    // Matched by pointer, so callers pass the object the queue gave them; a copy with the same
    // identifier is not found. A second finish finds nothing and reports nothing.
    auto it = std::find(transactions_.begin(), transactions_.end(), transaction);
    // A purchasing one cannot be finished (the store would refuse it too).
    if (it == transactions_.end() || transaction->transactionState == PaymentTransactionState::Purchasing) return;
    transactions_.erase(it);
    save();
  }
  base::mainQueue().async([this, self = shared_from_this(), transaction] {
    std::vector<std::shared_ptr<PaymentTransactionObserver>> live;
    {
      std::lock_guard lock(mutex_);
      for (const auto& weak : observers_)
        if (auto o = weak.lock()) live.push_back(o);
    }
    for (const auto& o : live) o->removedTransactions(*this, {transaction});
  });
}

// The list is a copy, so a caller may finish transactions while looping over it; the transactions
// themselves are shared with the queue.
std::vector<PaymentTransactionPtr> PaymentQueue::transactions() const {
  std::lock_guard lock(mutex_);
  return transactions_;
}

// Main queue.
void PaymentQueue::deliver(const std::vector<PaymentTransactionPtr>& transactions) {
  // Strong pointers are collected under the lock and called without it, so observers stay alive
  // during the report and may add or remove observers or call the queue.
  std::vector<std::shared_ptr<PaymentTransactionObserver>> live;
  {
    std::lock_guard lock(mutex_);
    for (const auto& weak : observers_)
      if (auto o = weak.lock()) live.push_back(o);
  }
  for (const auto& o : live) o->updatedTransactions(*this, transactions);
}

StoreStandIn& StoreStandIn::shared() {
  std::lock_guard lock(payment_queue::gStoreMutex);
  if (!payment_queue::gStore) payment_queue::gStore = std::make_unique<StoreStandIn>();
  return *payment_queue::gStore;
}

void StoreStandIn::purgeSharedInstance() {
  std::lock_guard lock(payment_queue::gStoreMutex);
  // Destroys the store, so callers fetch shared() again instead of keeping a reference across a
  // purge.
  payment_queue::gStore.reset();
}

bool StoreStandIn::canMakePayments() const {
  std::lock_guard lock(mutex_);
  return canMakePayments_;
}

void StoreStandIn::setCanMakePayments(bool allowed) {
  std::lock_guard lock(mutex_);
  canMakePayments_ = allowed;
}

std::vector<Product> StoreStandIn::catalogue() const {
  std::lock_guard lock(mutex_);
  return catalogue_;
}

void StoreStandIn::setCatalogue(std::vector<Product> products) {
  std::lock_guard lock(mutex_);
  catalogue_ = std::move(products);
}

// The first match wins if the catalogue lists an identifier twice.
std::optional<Product> StoreStandIn::product(const std::string& identifier) const {
  std::lock_guard lock(mutex_);
  for (const auto& p : catalogue_)
    if (p.productIdentifier == identifier) return p;
  return std::nullopt;
}

void StoreStandIn::setProductsRequestError(std::optional<base::Error> error) {
  std::lock_guard lock(mutex_);
  productsRequestError_ = std::move(error);
}

std::optional<base::Error> StoreStandIn::productsRequestError() const {
  std::lock_guard lock(mutex_);
  return productsRequestError_;
}

void StoreStandIn::scriptPurchases(std::vector<PurchaseOutcome> outcomes) {
  std::lock_guard lock(mutex_);
  // Adds behind outcomes not yet taken: scripting Hold and later Approve gives Hold to the next
  // valid payment and Approve to the one after.
  script_.insert(script_.end(), outcomes.begin(), outcomes.end());
}

std::optional<PurchaseOutcome> StoreStandIn::takeScriptedOutcome() {
  std::lock_guard lock(mutex_);
  if (script_.empty()) return std::nullopt;
  const PurchaseOutcome next = script_.front();
  script_.erase(script_.begin());
  return next;
}

void StoreStandIn::setConfirmer(Confirmer confirmer) {
  std::lock_guard lock(mutex_);
  confirmer_ = std::move(confirmer);
}

// Returns a copy, so the confirmer runs without the store's lock and may use the store itself.
StoreStandIn::Confirmer StoreStandIn::confirmer() const {
  std::lock_guard lock(mutex_);
  return confirmer_;
}

void StoreStandIn::setSigningKey(std::string privateKeyPem) {
  std::lock_guard lock(mutex_);
  signingKey_ = std::move(privateKeyPem);
}

void StoreStandIn::setBundleIdentifier(std::string bundleIdentifier) {
  std::lock_guard lock(mutex_);
  bundleIdentifier_ = std::move(bundleIdentifier);
}

// Key and bundle are copied under the lock and the signing happens outside it. settle calls this
// with the queue's mutex held, so nothing here may call back into the queue.
base::Data StoreStandIn::receiptFor(const PaymentTransaction& transaction) const {
  std::string key, bundle;
  {
    std::lock_guard lock(mutex_);
    key = signingKey_;
    // Without an identifier of its own, the store signs for the sandbox's bundle.
    bundle = bundleIdentifier_.empty() ? std::string(base::Sandbox::kBundleIdentifier) : bundleIdentifier_;
  }
  if (key.empty()) {
    PLX_LOG_WARN("store: no signing key, the receipt of {} is empty", transaction.transactionIdentifier);
    return {};
  }
  auto receipt = StoreReceipt::sign({transaction.transactionIdentifier, transaction.payment.productIdentifier,
                                     transaction.payment.quantity, transaction.transactionDate, bundle},
                                    key);
  if (!receipt) {
    PLX_LOG_ERROR("store: the signing key is not an Ed25519 private key");
    return {};
  }
  return *receipt;
}

}  // namespace parlix::sys
