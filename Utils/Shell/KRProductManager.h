#pragma once
// The store-purchase service, as far as start-up and the return to the
// foreground use it. Purchases themselves come with the gifts feature.
//
// Main thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Error.h"

namespace parlix {

class KRProductManager {
 public:
  using Handler = std::function<void(const std::optional<base::Error>& error)>;
  // A purchase of a product cannot be made here yet: there is no store road
  // whose receipt the service could check.
  static constexpr std::string_view kErrorDomain = "KRProductManager";
  static constexpr int kErrorUnavailable = -1;
  static constexpr int kErrorNoStore = -2;
  static constexpr std::string_view kNoStoreText = "暂时无法购买";

  static KRProductManager& shareInstance();
  static void purgeSharedInstance();

  // The message text of a purchase error.
  static std::string getErrmsgFrom(const base::Error& error);

  // Nothing to do for an account yet.
  void login() {}

  // With no ids: settles an unfinished transaction or prefetches the
  // group-fee products when payments are allowed and the internet is
  // reachable; otherwise reports an error to the handler (when there is one).
  // With a price id and a product id: buys nothing and reports an error, so
  // that nothing is ever taken as bought on the store's word alone.
  void purchaseProductByPriceid(const std::optional<std::string>& priceId,
                                const std::optional<std::string>& productId, Handler handler);
  int purchaseRequestCount() const { return purchaseRequests_; }

  // Answers the purchases that name ids in place of the above, until reset
  // with nullptr.
  using PurchaseAnswer =
      std::function<void(const std::string& priceId, const std::string& productId, Handler handler)>;
  void setPurchaseAnswerForTesting(PurchaseAnswer answer) { purchaseAnswer_ = std::move(answer); }

  // Registers with the store's payment queue, once.
  void attachTransactionObserver();
  bool isObservingTransactions() const { return observing_; }

  void setPaymentsAllowed(bool allowed) { paymentsAllowed_ = allowed; }

 private:
  int purchaseRequests_ = 0;
  bool observing_ = false;
  bool paymentsAllowed_ = true;
  PurchaseAnswer purchaseAnswer_;
};

}  // namespace parlix
