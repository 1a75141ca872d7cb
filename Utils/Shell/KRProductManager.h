#pragma once
// The store-purchase service, as far as start-up and the return to the
// foreground use it. Purchases themselves come with the gifts feature.
//
// Main thread.

#include <functional>
#include <optional>
#include <string>

#include "platform/base/Error.h"

namespace parlix {

class KRProductManager {
 public:
  using Handler = std::function<void(const std::optional<base::Error>& error)>;

  static KRProductManager& shareInstance();
  static void purgeSharedInstance();

  // Nothing to do for an account yet.
  void login() {}

  // With no ids: settles an unfinished transaction or prefetches the
  // group-fee products when payments are allowed and the internet is
  // reachable; otherwise reports an error to the handler (when there is one).
  void purchaseProductByPriceid(const std::optional<std::string>& priceId,
                                const std::optional<std::string>& productId, Handler handler);
  int purchaseRequestCount() const { return purchaseRequests_; }

  // Registers with the store's payment queue, once.
  void attachTransactionObserver();
  bool isObservingTransactions() const { return observing_; }

  void setPaymentsAllowed(bool allowed) { paymentsAllowed_ = allowed; }

 private:
  int purchaseRequests_ = 0;
  bool observing_ = false;
  bool paymentsAllowed_ = true;
};

}  // namespace parlix
