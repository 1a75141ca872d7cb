/*
 * Carries a purchase from a page's link to that page's success action. handlePurchase checks the
 * request, shows the HUD and gives the store a callback; storeAnswered then sends the cached
 * receipt to the service, and receiptAnswered finishes the transaction and calls purchaseConfirmed
 * on a grant. Both callbacks hold the host weakly, carry their own copy of the request and hide
 * the HUD before they judge the outcome. The other public functions serve the pages around that
 * road and keep no state.
 */
#include "web/KRWebPurchase.h"

#include <algorithm>
#include <string>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Shell/KRProductManager.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ViewController.h"

namespace parlix {

namespace kr_web_purchase {

void hideHud(KRWebPurchaseHost& host) {
  // A reference to the host's own slot, so the reset below empties the page's pointer as well.
  auto& hud = host.purchaseHud();
  if (hud) hud->hide(false);
  hud.reset();
}

void showHud(KRWebPurchaseHost& host, std::string_view text) {
  // The old HUD goes first, as overwriting the slot would lose the pointer needed to hide it.
  hideHud(host);
  host.purchaseHud() = utils::KRUIUtils::showProcessHud(text, host.purchaseView());
}

void tip(KRWebPurchaseHost& host, std::string_view text) { utils::KRUIUtils::showWarningTip(text, host.purchaseView()); }

bool granted(const nlohmann::json& reply) {
  const nlohmann::json* result = base::json::find(reply, "result");
  if (!result) return false;
  // The result may be a boolean or a number: true and 1 grant, while false, 0 and a missing key do
  // not.
  if (result->is_boolean()) return result->get<bool>();
  return base::json::intForKey(reply, "result") != 0;
}

void receiptAnswered(const std::weak_ptr<KRWebPurchaseHost>& weak, const KRPurchaseRequest& request,
                     const KREngineReply& reply) {
  auto host = weak.lock();
  if (!host) return;
  hideHud(*host);
  if (auto error = KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
    // The receipt stays cached for the next attempt.
    tip(*host, *error);
    return;
  }
  // Finished before the grant is looked at, so a refusal drops the receipt too; only the error
  // branch above keeps it.
  KRProductManager::shareInstance().finishProductTranscation(request.productID, request.priceID);
  if (granted(*reply)) host->purchaseConfirmed(request);
  else tip(*host, KRWebPurchase::kReceiptRefused);
}

void storeAnswered(const std::weak_ptr<KRWebPurchaseHost>& weak, const KRPurchaseRequest& request, int32_t type,
                   bool tipFromStoreError, bool success, const std::optional<base::Error>& error) {
  auto host = weak.lock();
  if (!host) return;
  hideHud(*host);
  if (!success) {
    std::string text(KRWebPurchase::kPayFailed);
    // Falls back to kPayFailed when the error yields no text.
    if (tipFromStoreError) text = KRProductManager::getErrmsgFrom(error).value_or(text);
    tip(*host, text);
    return;
  }
  const auto receipt = KRProductManager::shareInstance().getEncodeTransactionReceiptByKey(request.productID,
                                                                                           request.priceID);
  auto engine = KorvaleEngine::shareInstancePtr();
  // A paid purchase with no cached receipt or no engine cannot be confirmed, so the road ends here
  // with the same tip as a refusal.
  if (!receipt || !engine) {
    tip(*host, KRWebPurchase::kReceiptRefused);
    return;
  }
  showHud(*host, KRWebPurchase::kVerifying);
  sendEngineRequest(
      *engine, [weak, request](const KREngineReply& reply) { receiptAnswered(weak, request, reply); },
      [&](int32_t tag, base::Error*) {
        return engine->validateProductReceipt(tag, uint32_t(type), request.productID.value_or(""),
                                              request.priceID.value_or(""), *receipt);
      },
      "web page receipt");
}

}  // namespace kr_web_purchase

void KRWebPurchase::handlePurchase(const std::shared_ptr<KRWebPurchaseHost>& host, const KRPurchaseRequest& request,
                                   const KRWebPurchaseRules& rules) {
  if (!host) return;
  if (rules.needsProductType && !request.productType) {
    kr_web_purchase::tip(*host, kNoProductType);
    return;
  }
  if (!request.priceID || request.priceID->empty()) {
    kr_web_purchase::tip(*host, kNoProduct);
    return;
  }
  // The fixed type wins over the link's: fixed 2 with a link's 3 sends 2. With no fixed type the
  // link's 3 is sent, and with neither it is 0.
  const int32_t type = rules.fixedProductType.value_or(request.productType.value_or(0));
  kr_web_purchase::showHud(*host, kRequesting);
  std::weak_ptr<KRWebPurchaseHost> weak = host;
  const bool tipFromStoreError = rules.tipFromStoreError;
  KRProductManager::shareInstance().purchaseProductByPriceid(
      request.priceID, request.productID,
      [weak, request, type, tipFromStoreError](bool success, const std::optional<base::Error>& error) {
        kr_web_purchase::storeAnswered(weak, request, type, tipFromStoreError, success, error);
      });
}

void KRWebPurchase::openMemberPage(std::string_view link, const std::shared_ptr<ui::NavigationController>& nav) {
  const auto gid = KRPurchaseLink::memberGroupId(link);
  if (!gid || !nav) return;
  KRScreenFactories::GroupArgs args;
  args.groupInfo = std::make_shared<KRGroupInfo>();
  // The new group object carries nothing but the id read from the link.
  args.groupInfo->setGroupId(*gid);
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGroupVIP, args), true);
}

std::shared_ptr<ui::NavigationController> KRWebPurchase::hostNavigation(const std::weak_ptr<ui::ViewController>& owner,
                                                                        const ui::ViewController& page) {
  if (auto o = owner.lock())
    if (auto nav = o->navigationController()) return nav;
  return page.navigationController();
}

bool KRWebPurchase::wasBought(const std::vector<std::string>& bought, const KRPurchaseRequest& request) {
  // A request without a product id never counts as bought, so it goes to the store.
  return request.productID && std::find(bought.begin(), bought.end(), *request.productID) != bought.end();
}

}  // namespace parlix
