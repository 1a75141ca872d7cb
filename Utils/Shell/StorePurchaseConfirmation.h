#pragma once
// Sets the device's store up from the deployment settings and lets a person
// answer a payment with an alert, as the phone's store asks before it
// charges:
//
//   "store.receiptSigningKeyPem"  the private half of the receipts' key (the
//                                 service holds the public half); empty:
//                                 receipts stay empty and are refused
//   "store.products"              the catalogue: [{"productIdentifier",
//                                 "price", "title"}]
//
// Main thread.

#include <string_view>

namespace parlix {

class StorePurchaseConfirmation {
 public:
  static constexpr std::string_view kSigningKeySetting = "store.receiptSigningKeyPem";
  static constexpr std::string_view kProductsSetting = "store.products";
  static constexpr std::string_view kTitle = "确认购买";
  // The product's title and price.
  static constexpr std::string_view kMessageFormat = "购买“%s”，价格 ￥%s";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kBuyTitle = "购买";

  // Reads the settings into the store and installs the alert as its
  // confirmer (replacing any other).
  static void install();
};

}  // namespace parlix
