#include "Utils/Shell/KRProductManager.h"

#include "platform/base/SharedInstance.h"
#include "platform/net/Reachability.h"

namespace parlix {

namespace kr_product_manager {
base::SharedInstance<KRProductManager>& slot() {
  static auto& s = base::SharedInstance<KRProductManager>::forProcess();
  return s;
}
}  // namespace kr_product_manager

KRProductManager& KRProductManager::shareInstance() { return *kr_product_manager::slot().get(); }
void KRProductManager::purgeSharedInstance() { kr_product_manager::slot().reset(); }

std::string KRProductManager::getErrmsgFrom(const base::Error& error) { return error.description; }

void KRProductManager::purchaseProductByPriceid(const std::optional<std::string>& priceId,
                                                const std::optional<std::string>& productId, Handler handler) {
  ++purchaseRequests_;
  if (priceId && productId) {
    if (purchaseAnswer_) {
      purchaseAnswer_(*priceId, *productId, std::move(handler));
      return;
    }
    // Nothing may be recorded as bought before the service has seen a receipt.
    if (handler) handler(base::Error{std::string(kErrorDomain), kErrorNoStore, std::string(kNoStoreText), nullptr});
    return;
  }
  const bool reachable =
      net::Reachability::forInternetConnection()->currentReachabilityStatus() != net::NotReachable;
  if (!paymentsAllowed_ || !reachable) {
    if (handler) handler(base::Error{std::string(kErrorDomain), kErrorUnavailable, "payments unavailable", nullptr});
    return;
  }
  // No store here: nothing is unfinished and there are no products to fetch.
  if (handler) handler(std::nullopt);
}

void KRProductManager::attachTransactionObserver() { observing_ = true; }

}  // namespace parlix
