/*
 * Sorts the requested identifiers into known products and unknown ones when start() runs, then
 * hands that captured result to the delegate later on the main queue.
 */
#include "platform/sys/ProductsRequest.h"

#include "platform/base/Dispatch.h"

namespace parlix::sys {

std::shared_ptr<ProductsRequest> ProductsRequest::make(std::set<std::string> productIdentifiers) {
  // The private constructor rules out make_shared; start() needs shared ownership for
  // shared_from_this().
  return std::shared_ptr<ProductsRequest>(new ProductsRequest(std::move(productIdentifiers)));
}

void ProductsRequest::start() {
  StoreStandIn& store = StoreStandIn::shared();
  std::optional<base::Error> failure = store.productsRequestError();
  ProductsResponse response;
  if (!failure) {
    for (const Product& product : store.catalogue()) {
      if (identifiers_.count(product.productIdentifier)) response.products.push_back(product);
    }
    for (const std::string& id : identifiers_) {
      if (!store.product(id)) response.invalidProductIdentifiers.push_back(id);
    }
  }
  base::mainQueue().async([self = shared_from_this(), failure, response] {
    // Cancellation and the delegate's lifetime are checked at delivery, so both still count after
    // start() has returned.
    if (self->cancelled_) return;
    auto delegate = self->delegate_.lock();
    if (!delegate) return;
    if (failure)
      delegate->didFailWithError(*self, *failure);
    else
      delegate->didReceiveResponse(*self, response);
  });
}

void ProductsRequest::cancel() { cancelled_ = true; }

}  // namespace parlix::sys
