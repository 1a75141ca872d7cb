#pragma once
// What the receipt check needs: the public half of the store's signing key
// and the application whose receipts count. ServiceHostOptions carries them
// to the payment routes.

#include <cstdint>
#include <functional>
#include <string>

namespace parlix::service {

struct PaymentSettings {
  // PEM; empty: every receipt is refused.
  std::string receiptPublicKeyPem;
  std::string bundleId = "com.parlix.client";
  // Seconds since 1970 by the service's clock; the platform clock when empty.
  std::function<int64_t()> clock;
};

}  // namespace parlix::service
