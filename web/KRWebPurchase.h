#pragma once
// The one purchase road of the pages that sell through their web page's
// links: the HUD "请求中..." while the store buys, "验证中..." while the
// service confirms the receipt, the receipt dropped once the service has
// answered without an error, and the page's own success action when the
// service granted it. The pages differ only in the rules below.
//
// A purchase without a price id never reaches the store (it would only fetch
// its default products and never answer, leaving the HUD for ever): the tip
// "商品不存在" says so instead.
//
// Main thread; the road holds the page weakly and stops once it is gone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Common/KRPurchaseLink.h"

namespace parlix::ui {
class NavigationController;
class ViewController;
class ProgressHUD;
class View;
}  // namespace parlix::ui

namespace parlix {

class KRWebPurchaseHost {
 public:
  virtual ~KRWebPurchaseHost() = default;
  // The view the HUD covers and the tips show over.
  virtual std::shared_ptr<ui::View> purchaseView() = 0;
  // The page's progress HUD (shown and hidden by the road).
  virtual std::shared_ptr<ui::ProgressHUD>& purchaseHud() = 0;
  // The service granted the purchase.
  virtual void purchaseConfirmed(const KRPurchaseRequest& request) = 0;
};

struct KRWebPurchaseRules {
  // Without "productType": the tip kNoProductType and no purchase.
  bool needsProductType = true;
  // Sent instead of the link's type (the video page always sends 2).
  std::optional<int32_t> fixedProductType;
  // A failed store purchase shows the error's text, else kPayFailed.
  bool tipFromStoreError = false;
};

class KRWebPurchase {
 public:
  static constexpr std::string_view kRequesting = "请求中...";
  static constexpr std::string_view kVerifying = "验证中...";
  static constexpr std::string_view kNoProductType = "商品类型不存在";
  static constexpr std::string_view kPayFailed = "支付失败!";
  static constexpr std::string_view kReceiptRefused = "收据校验失败";
  static constexpr std::string_view kNoProduct = "商品不存在";

  static void handlePurchase(const std::shared_ptr<KRWebPurchaseHost>& host, const KRPurchaseRequest& request,
                             const KRWebPurchaseRules& rules);

  // A member link's group membership page, pushed on `nav`; nothing without
  // a group id or a navigation stack.
  static void openMemberPage(std::string_view link, const std::shared_ptr<ui::NavigationController>& nav);

  // A tab page's stack: its owner's (the group container's) when it has one, else the page's own.
  static std::shared_ptr<ui::NavigationController> hostNavigation(const std::weak_ptr<ui::ViewController>& owner,
                                                                  const ui::ViewController& page);
  // Whether the request's product was bought on this page since it loaded.
  static bool wasBought(const std::vector<std::string>& bought, const KRPurchaseRequest& request);
};

}  // namespace parlix
