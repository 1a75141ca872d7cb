#pragma once
// A question to the store about some product identifiers (PaymentQueue.h):
// the products of the catalogue among them, and the identifiers it does not
// know. The answer or the failure reaches the delegate on the main queue.

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/sys/PaymentQueue.h"

namespace parlix::sys {

class ProductsRequest;

struct ProductsResponse {
  // In the catalogue's order.
  std::vector<Product> products;
  std::vector<std::string> invalidProductIdentifiers;
};

class ProductsRequestDelegate {
 public:
  virtual ~ProductsRequestDelegate() = default;
  virtual void didReceiveResponse(ProductsRequest& request, const ProductsResponse& response) {}
  virtual void didFailWithError(ProductsRequest& request, const base::Error& error) {}
};

class ProductsRequest : public std::enable_shared_from_this<ProductsRequest> {
 public:
  static std::shared_ptr<ProductsRequest> make(std::set<std::string> productIdentifiers);

  const std::set<std::string>& productIdentifiers() const { return identifiers_; }
  void setDelegate(std::weak_ptr<ProductsRequestDelegate> delegate) { delegate_ = std::move(delegate); }

  // Answers once, later; the request keeps itself alive until then.
  void start();
  // No answer after this.
  void cancel();

 private:
  explicit ProductsRequest(std::set<std::string> identifiers) : identifiers_(std::move(identifiers)) {}
  std::set<std::string> identifiers_;
  std::weak_ptr<ProductsRequestDelegate> delegate_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace parlix::sys
