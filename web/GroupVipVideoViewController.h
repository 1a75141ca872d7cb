#pragma once
// A tab page for a VIP group's video pages on the VIP video host: it opens
// the login page (with the signed-in session, only when that host is one of
// the service's own) and sells through the page's links: every "parlix" link
// is read as a purchase (always product type 2); the start and login pages
// load; any other link goes to the in-app link handler. Nothing in the
// application makes this page.
//
// Main thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/KRGroupMainVCDelegate.h"
#include "Utils/Controllers/KRHostedScreen.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/web/WebView.h"
#include "web/KRWebPurchase.h"

namespace parlix::ui {
class NavigationController;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;

class GroupVipVideoViewController : public KRSuperViewController,
                                    public KRHostedScreen,
                                    public KRGroupMainVCDelegate,
                                    public ui::WebViewDelegate,
                                    public KRWebPurchaseHost {
 public:
  static constexpr std::string_view kScreenName = "GroupVipVideoViewController";
  // The VIP video host ("host" or "host:port") and its port when the host names none.
  static constexpr std::string_view kVideoHostSetting = "web.videoHost";
  static constexpr std::string_view kVideoPortSetting = "web.videoPort";
  static constexpr int kDefaultVideoPort = 8090;
  static constexpr std::string_view kHomePath = "/mobile_video/index.html";
  static constexpr std::string_view kLoginPath = "/mobile_video/login.html";
  static constexpr KRWebPurchaseRules kPurchaseRules{false, 2, true};

  static std::shared_ptr<GroupVipVideoViewController> make();
  ~GroupVipVideoViewController() override;
  std::string className() const override { return std::string(kScreenName); }
  bool isHasNormalTitle() const override { return false; }

  std::shared_ptr<KRGroupInfo> curGroupInfo;
  std::shared_ptr<ui::WebView> videoPage;
  std::shared_ptr<ui::ProgressHUD> progressHud;
  std::vector<std::string> purchasedVideos;
  std::string videoHomeUrl;
  std::string loginPageUrl;

  // "http://<video host>:<port>" from the settings; "" without a host.
  static std::string videoOrigin();
  // "+" to a space and percent escapes removed.
  static std::string decodeUrlString(std::string_view text) { return KRPurchaseLink::decodeUrlString(text); }
  void handlePurchase(const KRPurchaseRequest& request);
  // Hands the address to the in-app link handler.
  void openVideoPage(const std::string& address);

  // ---- Hosting ----
  std::shared_ptr<ui::ViewController> ownerViewController() const override { return owner_.lock(); }
  void setOwnerViewController(const std::shared_ptr<ui::ViewController>& owner) override { owner_ = owner; }
  std::shared_ptr<ui::NavigationController> hostNavigation() const;
  void switchViewToShow(bool) override {}
  void refreshGroupInfo(const std::shared_ptr<KRGroupInfo>&) override {}

  // ---- Web view ----
  bool shouldStartLoad(ui::WebView& webView, const ui::WebRequest& request, ui::WebNavigationType type) override;

  // ---- Purchase road ----
  std::shared_ptr<ui::View> purchaseView() override;
  std::shared_ptr<ui::ProgressHUD>& purchaseHud() override { return progressHud; }
  void purchaseConfirmed(const KRPurchaseRequest& request) override;

  void viewDidLoad() override;

 private:
  GroupVipVideoViewController() = default;
  void handToLinkHandler(const std::string& link);

  std::weak_ptr<ui::ViewController> owner_;
};

}  // namespace parlix
