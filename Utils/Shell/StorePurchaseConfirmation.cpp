/*
 * Prepares the process-wide store from the deployment settings: signing key, catalogue, then a
 * confirmer. For each product the store asks about, the confirmer shows an alert and passes the
 * pressed button back as the purchase outcome.
 */
#include "Utils/Shell/StorePurchaseConfirmation.h"

#include <nlohmann/json.hpp>

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/sys/PaymentQueue.h"
#include "platform/ui/AlertView.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {

namespace store_purchase_confirmation {

std::string message(const sys::Product& product) {
  std::string text(StorePurchaseConfirmation::kMessageFormat);
  // Each pass fills the first "%s" still left, so the order of the list matters: title first, then
  // price. With "月度会员" and "6" the text becomes "购买“月度会员”，价格 ￥6".
  for (const std::string* value : {&product.localizedTitle, &product.price}) {
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, *value);
  }
  return text;
}

}  // namespace store_purchase_confirmation

void StorePurchaseConfirmation::install() {
  sys::StoreStandIn& store = sys::StoreStandIn::shared();
  const std::string signingKey = DeploymentSettings::text(kSigningKeySetting);
  store.setSigningKey(signingKey);
  std::vector<sys::Product> products;
  const nlohmann::json listed = DeploymentSettings::value(kProductsSetting);
  if (listed.is_array()) {
    for (const auto& entry : listed) {
      const std::string id = base::json::stringForKey(entry, "productIdentifier");
      // An entry without an identifier is dropped.
      if (id.empty()) continue;
      products.push_back({id, base::json::stringForKey(entry, "price"), base::json::stringForKey(entry, "title")});
    }
  }
  PLX_LOG_INFO("store: {} products, receipts {}", products.size(),
               signingKey.empty() ? "unsigned" : "signed");
  store.setCatalogue(std::move(products));
  store.setConfirmer([](const sys::Product& product, std::function<void(sys::PurchaseOutcome)> answer) {
    auto alert = ui::AlertView::make(std::string(kTitle), store_purchase_confirmation::message(product),
                                     std::string(kCancelTitle), {std::string(kBuyTitle)});
    alert->showWithHandler([answer](ui::AlertView& shown, int index) {
      // The alert has one button besides cancel, so any other index means approval.
      answer(index == shown.cancelButtonIndex() ? sys::PurchaseOutcome::Cancel : sys::PurchaseOutcome::Approve);
    });
  });
}

}  // namespace parlix
