#pragma once
// The device's store (the in-app purchase stand-in): products, payments and
// their transactions, observers, and a receipt signed for every bought one.
//
//   ProductsRequest    asks the catalogue for a set of product identifiers
//   PaymentQueue       takes payments, reports transactions to observers,
//                      finishes them
//   StoreStandIn       what the store does: the catalogue, the payments
//                      switch, scripted outcomes or the person's answer, the
//                      signing key
//
// Every answer reaches delegates and observers on the main queue; the calls
// themselves are thread-safe. Transactions not finished are kept in the
// sandbox ("Library/StoreTransactions.json") and handed to the first
// observer of the next run.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Data.h"
#include "platform/base/Error.h"

namespace parlix::sys {

struct Product {
  std::string productIdentifier;
  // The price as the store shows it ("6.00").
  std::string price;
  std::string localizedTitle;
};

struct Payment {
  std::string productIdentifier;
  int quantity = 1;
};

enum class PaymentTransactionState { Purchasing = 0, Purchased = 1, Failed = 2, Restored = 3 };

// One payment's life. Changed only on the main queue.
struct PaymentTransaction {
  std::string transactionIdentifier;
  Payment payment;
  PaymentTransactionState transactionState = PaymentTransactionState::Purchasing;
  // Seconds since 1970, set when bought or restored.
  double transactionDate = 0;
  // The signed receipt of a bought or restored transaction (StoreReceipt);
  // empty otherwise or when the store has no signing key.
  base::Data transactionReceipt;
  // Set for a failed one: domain kErrorDomain, a code below.
  std::optional<base::Error> error;
};
using PaymentTransactionPtr = std::shared_ptr<PaymentTransaction>;

// What becomes of a payment.
enum class PurchaseOutcome {
  Approve,  // purchased
  Cancel,   // failed, kErrorPaymentCancelled
  Fail,     // failed, kErrorUnknown
  Hold,     // stays purchasing until PaymentQueue::resolve
  Restore,  // restored
};

inline constexpr std::string_view kErrorDomain = "parlix.store";
inline constexpr int kErrorUnknown = 0;
inline constexpr int kErrorPaymentCancelled = 2;
inline constexpr int kErrorPaymentInvalid = 3;
inline constexpr int kErrorPaymentNotAllowed = 4;

class PaymentQueue;

class PaymentTransactionObserver {
 public:
  virtual ~PaymentTransactionObserver() = default;
  virtual void updatedTransactions(PaymentQueue& queue, const std::vector<PaymentTransactionPtr>& transactions) {}
  virtual void removedTransactions(PaymentQueue& queue, const std::vector<PaymentTransactionPtr>& transactions) {}
};

class PaymentQueue : public std::enable_shared_from_this<PaymentQueue> {
 public:
  // Whether the device allows payments (StoreStandIn's switch).
  static bool canMakePayments();
  // One queue per run.
  static PaymentQueue& defaultQueue();
  // A new run: drops the queue (observers, transactions in memory); the
  // sandbox file stays for the next queue.
  static void purgeSharedInstance();

  // Differs from run to run (callers record which queue they attached to).
  uint64_t identity() const { return identity_; }

  // Observers are held weakly. The first one added in a run is told of the
  // transactions an earlier run left unfinished.
  void addTransactionObserver(std::weak_ptr<PaymentTransactionObserver> observer);
  void removeTransactionObserver(const std::shared_ptr<PaymentTransactionObserver>& observer);

  // A new transaction, reported as purchasing and then as the store decides
  // (StoreStandIn). Quantity other than 1, or an identifier not in the
  // catalogue, fails with kErrorPaymentInvalid.
  void addPayment(const Payment& payment);
  // Takes a transaction that is no longer purchasing off the queue for good.
  void finishTransaction(const PaymentTransactionPtr& transaction);
  // Unfinished transactions, oldest first.
  std::vector<PaymentTransactionPtr> transactions() const;

  // Decides a held (purchasing) transaction; false when there is none of
  // that identifier or it is not purchasing. Hold leaves it as it is.
  bool resolve(const std::string& transactionIdentifier, PurchaseOutcome outcome);

  ~PaymentQueue();

 private:
  PaymentQueue();
  void load();
  void save();
  void settle(const PaymentTransactionPtr& transaction, PurchaseOutcome outcome);
  void deliver(const std::vector<PaymentTransactionPtr>& transactions);

  uint64_t identity_;
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<PaymentTransactionObserver>> observers_;
  std::vector<PaymentTransactionPtr> transactions_;
  std::vector<PaymentTransactionPtr> leftFromEarlierRun_;
  bool anyObserverYet_ = false;
};

class StoreStandIn {
 public:
  // Asked, on the main queue, about a payment no script decides; `answer`
  // may be called later, once, from any thread.
  using Confirmer = std::function<void(const Product& product, std::function<void(PurchaseOutcome)> answer)>;

  static StoreStandIn& shared();
  // Back to defaults: payments allowed, empty catalogue, no script,
  // confirmer or key.
  static void purgeSharedInstance();

  bool canMakePayments() const;
  void setCanMakePayments(bool allowed);

  std::vector<Product> catalogue() const;
  void setCatalogue(std::vector<Product> products);
  std::optional<Product> product(const std::string& identifier) const;

  // Every products request fails with this error until cleared (nullopt).
  void setProductsRequestError(std::optional<base::Error> error);
  std::optional<base::Error> productsRequestError() const;

  // Outcomes of the next payments, in order; a payment past the script asks
  // the confirmer, or is held when there is none.
  void scriptPurchases(std::vector<PurchaseOutcome> outcomes);
  std::optional<PurchaseOutcome> takeScriptedOutcome();
  void setConfirmer(Confirmer confirmer);
  Confirmer confirmer() const;

  // The private half (PEM) that signs receipts; without one receipts are
  // left empty.
  void setSigningKey(std::string privateKeyPem);
  // The application's identifier written into receipts.
  void setBundleIdentifier(std::string bundleIdentifier);
  // The signed receipt of a transaction bought now; empty without a key.
  base::Data receiptFor(const PaymentTransaction& transaction) const;

 private:
  mutable std::mutex mutex_;
  bool canMakePayments_ = true;
  std::vector<Product> catalogue_;
  std::optional<base::Error> productsRequestError_;
  std::vector<PurchaseOutcome> script_;
  Confirmer confirmer_;
  std::string signingKey_;
  std::string bundleIdentifier_;
};

}  // namespace parlix::sys
