#pragma once
// A group plug-in's web page as a tab of the group container. The page sells
// through its links: "parlix://purchase" buys (a video bought on this page
// opens at once the second time), "parlix://member/<gid>" opens the group's
// membership page, other "parlix" links are ignored and "fenro" links go to
// the in-app link handler; anything else loads. While the network is down a
// note lies over the page, 39 points below the web view's top. The page
// reloads when a membership was bought anywhere in the application.
//
// Main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/KRGroupMainVCDelegate.h"
#include "Utils/Controllers/KRHostedScreen.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Geometry.h"
#include "platform/web/WebView.h"
#include "web/KRWebPurchase.h"

namespace parlix::ui {
class Label;
class NavigationController;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;

class KRPluginViewController : public KRSuperViewController,
                               public KRHostedScreen,
                               public KRGroupMainVCDelegate,
                               public ui::WebViewDelegate,
                               public KRWebPurchaseHost {
 public:
  static constexpr std::string_view kScreenName = "KRPluginViewController";
  static constexpr std::string_view kNoNetworkText = "网络连接不可用，请检查网络设置";
  static constexpr double kNoteOffset = 39;
  static constexpr double kNoteHeight = 36;
  static constexpr int kNoteTag = 39001;
  // How the plug-in page runs the common purchase road.
  static constexpr KRWebPurchaseRules kPurchaseRules{true, std::nullopt, true};

  static std::shared_ptr<KRPluginViewController> make();
  ~KRPluginViewController() override;
  std::string className() const override { return std::string(kScreenName); }
  bool isHasNormalTitle() const override { return false; }

  std::string loadUrl;
  std::shared_ptr<KRGroupInfo> ginfo;
  int32_t pluginIndex = 0;
  std::shared_ptr<ui::WebView> webview;
  std::shared_ptr<ui::View> networkNoteView;
  bool hasnoNetWork = false;
  std::shared_ptr<ui::ProgressHUD> progressHud;
  std::vector<std::string> purchasedVideos;
  double originalFrameHeight = 0;
  double delFrameHeight = 0;
  ui::EdgeInsets originalInset;

  void setLoadUrl(std::string url) { loadUrl = std::move(url); }
  void setGinfo(std::shared_ptr<KRGroupInfo> group) { ginfo = std::move(group); }
  void setPluginIndex(int32_t index) { pluginIndex = index; }

  void reloadWebView();
  void refreshAction(ui::Control* sender) { reloadWebView(); }
  // True when the internet cannot be reached.
  static bool hasNotNetWork();
  void handlePurchase(const KRPurchaseRequest& request);
  // Presents the bought video's page over the owner's navigation.
  void openVideoPage(const std::string& address);

  // ---- Hosting ----
  std::shared_ptr<ui::ViewController> ownerViewController() const override { return owner_.lock(); }
  void setOwnerViewController(const std::shared_ptr<ui::ViewController>& owner) override { owner_ = owner; }
  // The owner's navigation controller when it has one, else this page's.
  std::shared_ptr<ui::NavigationController> hostNavigation() const;
  void switchViewToShow(bool shown) override;
  void refreshGroupInfo(const std::shared_ptr<KRGroupInfo>&) override {}
  void setSubViewTableViewDelHeight(double height) override { delFrameHeight = height; }
  void titleButtonFrameChanged(double height) override;

  // ---- Web view ----
  bool shouldStartLoad(ui::WebView& webView, const ui::WebRequest& request, ui::WebNavigationType type) override;
  void didStartLoad(ui::WebView& webView) override;
  void didFinishLoad(ui::WebView& webView) override;
  void didFailLoad(ui::WebView& webView, int errorCode, const std::string& description) override;

  // ---- Purchase road ----
  std::shared_ptr<ui::View> purchaseView() override;
  std::shared_ptr<ui::ProgressHUD>& purchaseHud() override { return progressHud; }
  void purchaseConfirmed(const KRPurchaseRequest& request) override;

  void viewDidLoad() override;
  void viewDidUnload() override;
  void viewWillAppear(bool animated) override;

 private:
  KRPluginViewController() = default;
  // Shows or removes the network note as the network is now.
  void testNetwork();
  void showNetworkNote();
  void removeNetworkNote();
  ui::WebRequest pageRequest() const;

  std::weak_ptr<ui::ViewController> owner_;
  base::ScopedObservation paySuccess_;
  bool insetKept_ = false;
};

}  // namespace parlix
