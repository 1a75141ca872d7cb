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

void KRProductManager::purchaseProductByPriceid(const std::optional<std::string>& priceId,
                                                const std::optional<std::string>& productId, Handler handler) {
  ++purchaseRequests_;
  const bool reachable =
      net::Reachability::forInternetConnection()->currentReachabilityStatus() != net::NotReachable;
  if (!paymentsAllowed_ || !reachable) {
    if (handler) handler(base::Error{"KRProductManager", -1, "payments unavailable", nullptr});
    return;
  }
  // No store here: nothing is unfinished and there are no products to fetch.
  if (handler) handler(std::nullopt);
}

void KRProductManager::attachTransactionObserver() { observing_ = true; }

}  // namespace parlix
