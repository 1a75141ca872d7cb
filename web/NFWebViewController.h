#pragma once
// The modal browser's page screen: the page fills the screen under the
// system navigation bar, with browser buttons (back, forward, refresh or
// stop, share) in the bottom tool bar on a phone and in a small bar as the
// right item on a tablet. It shares the page through KRWebShareFlow; while a
// share sheet is out the tool bar hides, the right button is disabled and
// the browser does not rotate. Pages load without the sign-in headers.
//
// Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"
#include "web/KRWebShareFlow.h"

namespace parlix::ui {
class GestureRecognizer;
class Toolbar;
}  // namespace parlix::ui

namespace parlix {

class NFWebViewController : public ui::ViewController, public ui::WebViewDelegate, public KRWebShareHost {
 public:
  static constexpr std::string_view kBackPicture = "NFWebViewController.bundle/iPhone/back";
  static constexpr std::string_view kForwardPicture = "NFWebViewController.bundle/iPhone/forward";
  static constexpr double kArrowWidth = 18;
  static constexpr double kFixedSpace = 5;
  static constexpr double kPadBarWidthWithActions = 250;
  static constexpr double kPadBarWidth = 200;
  static constexpr double kPadBarHeight = 44;
  static constexpr unsigned kDefaultActions = 11;

  // The address, through the redirect proxy when it is a web address.
  explicit NFWebViewController(const std::string& address);
  ~NFWebViewController() override;
  std::string className() const override { return "NFWebViewController"; }

  const std::string& URL() const { return URL_; }
  unsigned availableActions() const { return availableActions_; }
  void setAvailableActions(unsigned actions);
  std::shared_ptr<ui::WebView> mainWebView() const { return mainWebView_; }
  bool isPortrait() const { return isPortrait_; }
  void setIsPortrait(bool portrait) { isPortrait_ = portrait; }
  // isPortrait from the status bar's orientation as it stands.
  void recordOrientation();
  bool isShareViewOut() const { return isShareViewOut_; }
  std::shared_ptr<KRWebShareFlow> shareFlow() const { return shareFlow_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidUnload() override;
  void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;

  // ---- Tool bar ----
  ui::BarButtonItemPtr backBarButtonItem();
  ui::BarButtonItemPtr forwardBarButtonItem();
  ui::BarButtonItemPtr refreshBarButtonItem();
  ui::BarButtonItemPtr stopBarButtonItem();
  ui::BarButtonItemPtr actionBarButtonItem();
  void updateToolbarItems();
  // The tablet's bar (the right item's view); null on a phone.
  std::shared_ptr<ui::Toolbar> padToolbar() const { return padToolbar_; }
  void goBackClicked();
  void goForwardClicked();
  void reloadClicked();
  void stopClicked();
  void actionButtonClicked() { tapAtRightShareBtn(); }

  // ---- Sharing ----
  void tapAtRightShareBtn();
  // false: a sheet is out (tool bar hidden, right button off); true: back.
  void shareStateChange(bool back);

  // ---- Web view ----
  void didStartLoad(ui::WebView& webView) override;
  void didFinishLoad(ui::WebView& webView) override;
  void didFailLoad(ui::WebView& webView, int errorCode, const std::string& description) override;

  // ---- Share host ----
  std::shared_ptr<ui::ViewController> shareHostController() override { return self(); }
  std::shared_ptr<ui::View> shareSheetHolder() override;
  std::string sharePageAddress() override;
  std::string sharePageTitle() override;
  std::string sharePanelTitle() override { return title(); }
  std::string sharePanelSubtitle() override { return URL_; }
  void shareSheetChanged(bool open) override { shareStateChange(!open); }

 private:
  bool isPad() const;
  // The browser leaves at once.
  void dismissBrowser();

  std::string URL_;
  unsigned availableActions_ = kDefaultActions;
  std::shared_ptr<ui::WebView> mainWebView_;
  ui::BarButtonItemPtr back_, forward_, refresh_, stop_, action_;
  std::shared_ptr<ui::Toolbar> padToolbar_;
  std::shared_ptr<ui::GestureRecognizer> edgePan_;
  std::shared_ptr<void> edgePanDelegate_;
  std::shared_ptr<KRWebShareFlow> shareFlow_;
  bool isPortrait_ = true;
  bool isShareViewOut_ = false;
};

}  // namespace parlix
