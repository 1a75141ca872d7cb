/*
 * Shows a web page whose links can start a purchase. shouldStartLoad takes purchase and member
 * links out of page loading and hands them to KRWebPurchase, and a confirmed purchase reloads the
 * page. viewWillAppear makes this object the web view's delegate, so that the links arrive here.
 */
#include "web/KRWebViewWithProductVc.h"

#include "Utils/Common/KRPurchaseLink.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

std::shared_ptr<KRWebViewWithProductVc> KRWebViewWithProductVc::makeWithAddress(std::string_view address) {
  auto page = std::make_shared<KRWebViewWithProductVc>();
  page->initWithAddress(address);
  return page;
}

bool KRWebViewWithProductVc::isKindOfClass(std::string_view name) const {
  return name == kClassName || KRCommonWebVc::isKindOfClass(name);
}

bool KRWebViewWithProductVc::shouldStartLoad(ui::WebView&, const ui::WebRequest& request, ui::WebNavigationType) {
  const std::string& link = request.url;
  if (!KRPurchaseLink::isAppLink(link)) return true;
  const std::string host = KRPurchaseLink::hostOf(link);
  if (host == KRPurchaseLink::kPurchaseHost) {
    // A purchase link that cannot be read is dropped: no purchase starts, and the page does not
    // load it either.
    if (auto purchase = KRPurchaseLink::readPurchase(link)) handlePurchase(*purchase);
    return false;
  }
  if (host == KRPurchaseLink::kMemberHost) {
    KRWebPurchase::openMemberPage(link, navigationController());
    return false;
  }
  // An app link with another host loads like an ordinary one.
  return true;
}

void KRWebViewWithProductVc::handlePurchase(const KRPurchaseRequest& request) {
  KRWebPurchase::handlePurchase(sharedAs<KRWebViewWithProductVc>(), request, kPurchaseRules);
}

void KRWebViewWithProductVc::purchaseConfirmed(const KRPurchaseRequest&) {
  if (auto web = mainWebView()) web->reload();
}

void KRWebViewWithProductVc::viewWillAppear(bool animated) {
  KRCommonWebVc::viewWillAppear(animated);
  // Set after the base class has run, so this delegate is the one that stays.
  if (auto web = mainWebView()) web->setDelegate(std::static_pointer_cast<ui::WebViewDelegate>(sharedAs<KRWebViewWithProductVc>()));
  navigationItem().setRightBarButtonItem(nullptr);
}

}  // namespace parlix
