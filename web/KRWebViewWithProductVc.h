#pragma once
// The in-app web page that also sells through its page's links (a plug-in's
// page, a bought video's page): "parlix://purchase" buys the product on the
// common purchase road and reloads the page once the service granted it
// ("支付失败!" when the store fails), "parlix://member/<gid>" pushes the
// group's membership page; every other link loads as on the plain page.
//
// Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "web/KRCommonWebVc.h"
#include "web/KRWebPurchase.h"

namespace parlix {

class KRWebViewWithProductVc : public KRCommonWebVc, public KRWebPurchaseHost {
 public:
  static constexpr std::string_view kClassName = "KRWebViewWithProductVc";
  // How this page runs the common purchase road.
  static constexpr KRWebPurchaseRules kPurchaseRules{true, std::nullopt, false};

  static std::shared_ptr<KRWebViewWithProductVc> makeWithAddress(std::string_view address);
  std::string className() const override { return std::string(kClassName); }
  bool isKindOfClass(std::string_view name) const override;

  std::shared_ptr<ui::ProgressHUD> progressHud;

  // "+" to a space and percent escapes removed.
  static std::string decodeUrlString(std::string_view text) { return KRPurchaseLink::decodeUrlString(text); }
  void handlePurchase(const KRPurchaseRequest& request);

  // Takes the application's links; everything else loads.
  bool shouldStartLoad(ui::WebView& webView, const ui::WebRequest& request, ui::WebNavigationType type) override;
  // The page is its web view's delegate again (a screen shown over it may
  // have taken the web view), and the navigation item has no right button.
  void viewWillAppear(bool animated) override;

  // ---- Purchase road ----
  std::shared_ptr<ui::View> purchaseView() override { return view(); }
  std::shared_ptr<ui::ProgressHUD>& purchaseHud() override { return progressHud; }
  void purchaseConfirmed(const KRPurchaseRequest& request) override;
};

}  // namespace parlix
