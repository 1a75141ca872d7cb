#pragma once
// One web page inside the app, under the app's title bar: a thin progress
// bar along the bar's bottom edge while a load runs, the page's title once it
// is loaded, a right button that shares the page (or reloads it when the
// opener allows no actions), a reload notice over a page that failed, and a
// left button that steps back through the page's history before it leaves
// (with "关闭" beside it for leaving at once).
//
// Web addresses are reached through the service's redirect proxy. The
// session goes only to a page the opener marks as signed in, when it is one
// of the service's own signed-in pages: that page is loaded directly (a
// proxy's redirect would leave the session behind) and only the loads this
// screen starts itself carry it. Links, redirects and every other page go
// without it.
//
// Subclasses (the purchase pages) answer shouldStartLoad to take links of
// their own, and reach the page through mainWebView().
//
// Main thread. The progress bar runs on a main-queue timer, so it follows
// mock time in tests.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Color.h"
#include "platform/web/WebView.h"
#include "web/KRWebShareFlow.h"

namespace parlix {

class KRCommonWebVc : public KRSuperViewController, public ui::WebViewDelegate, public KRWebShareHost {
 public:
  static constexpr std::string_view kClassName = "KRCommonWebVc";

  // Views found again by tag.
  static constexpr int kReloadNoticeTag = 111;
  static constexpr int kNoticeIndicatorTag = 112;
  static constexpr int kNoticePictureTag = 113;
  static constexpr int kNoticeTextTag = 114;
  static constexpr int kProgressBarTag = 222122323;

  // Page actions the opener allows: 1 open in the browser, 2 mail the link,
  // 4 copy the link, 8 open in another browser. This screen only tells none
  // from some.
  static constexpr uint32_t kDefaultActions = 11;

  static constexpr std::string_view kShareTitle = "分享";
  static constexpr std::string_view kRefreshTitle = "刷新";
  static constexpr std::string_view kBackTitle = "返回";
  static constexpr std::string_view kCloseTitle = "关闭";
  static constexpr std::string_view kNoNetworkAlert = "网络未连接";
  static constexpr std::string_view kNoNetworkText = "当前网络不可用，请检查你的网络设置,\n轻触屏幕刷新";
  static constexpr std::string_view kLoadFailText = "页面加载失败,请稍后再试,\n轻触屏幕刷新";
  static constexpr std::string_view kNoNetworkPicture = "s_web_nonetwork@2x.png";
  static constexpr std::string_view kLoadFailPicture = "s_web_loadfail@2x.png";
  static constexpr std::string_view kTitleScript = "document.title";
  // The common header field that carries the session.
  static constexpr std::string_view kSessionHeader = "Authorization";
  // The mobile Weibo site's address prefix: its failed pages show no notice.
  static constexpr std::string_view kMobileWeiboPrefixSetting = "weibo.mobileSiteUrl";

  // The title bar after the first back step inside the page.
  static constexpr double kButtonsLeft = 10;
  static constexpr double kCloseGap = 23;
  static constexpr double kTitleGap = 9;
  static constexpr double kNarrowTitleWidth = 156;

  // The progress bar.
  static constexpr double kProgressBarHeight = 2.5;
  static constexpr ui::Color kProgressTint = ui::Color::rgba(0.2, 0.6, 1.0);
  static constexpr double kClimbInterval = 0.1;
  static constexpr double kClimbStep = 3;
  static constexpr double kClimbUntil = 75;
  static constexpr double kCreepInterval = 0.15;
  static constexpr double kWaitAt = 90;
  static constexpr double kShowDuration = 0.1;
  static constexpr double kFinishDuration = 0.5;
  static constexpr int kGenerations = 5;

  KRCommonWebVc();
  ~KRCommonWebVc() override;
  std::string className() const override { return std::string(kClassName); }
  bool isKindOfClass(std::string_view name) const override;

  // ---- Creation (before the view loads) ----
  // The address as a URL; one that does not parse leaves the page blank.
  void initWithAddress(std::string_view address);
  // http and https addresses go through the service's redirect proxy (but
  // a signed-in page, setSignedInPage); any other scheme is kept. Sets the
  // default actions.
  void initWithURL(const std::string& url);
  static std::shared_ptr<KRCommonWebVc> makeWithAddress(std::string_view address);
  // The opener's word that it made the address itself for one of the
  // service's signed-in pages (a group's plug-in page); never for an address
  // from a message, a feed or a page. Before the view loads.
  void setSignedInPage(bool signedIn);
  bool isSignedInPage() const { return signedInPage_; }

  // Loaded when the view loads and on every tap on the reload notice; "" for none.
  const std::string& URL() const { return URL_; }
  uint32_t availableActions() const { return availableActions_; }
  void setAvailableActions(uint32_t actions) { availableActions_ = actions; }
  std::shared_ptr<ui::WebView> mainWebView() const { return mainWebView_; }
  bool hasSetTitilLabel() const { return hasSetTitilLabel_; }
  // The status bar stands portrait (or upside down).
  bool isPortrait() const;

  // ---- Loading and the right button ----
  // Loads `url` with the app's common header fields; "Authorization" only
  // when `url` is this signed-in page's own address.
  void loadURL(const std::string& url);
  // The right button, made on the first call: "分享" enabled as asked, or
  // "刷新" (always enabled) when no actions are allowed.
  void updateToolbarItems(bool enabled);
  void reloadClicked(ui::Control* sender);
  // Opens the share sheet.
  virtual void actionButtonClicked(ui::Control* sender);

  // ---- Sharing ----
  // Made on first use.
  std::shared_ptr<KRWebShareFlow> shareFlow();
  std::shared_ptr<ui::ViewController> shareHostController() override { return self(); }
  // The web view's current address.
  std::string sharePageAddress() override;
  std::string sharePageTitle() override;
  // The navigation item's title: the document's title goes only to the title bar.
  std::string sharePanelTitle() override { return navigationItem().title(); }
  std::string sharePanelSubtitle() override { return sharePageAddress(); }
  void shareReloadPage() override { reloadClicked(nullptr); }
  void shareEndEditing() override;

  // ---- Back and close ----
  // Steps back inside the page while it can, else leaves.
  void backAction(ui::Control* sender) override;
  void closeButtonClicked(ui::Control* sender);

  // ---- The reload notice ----
  void showReloadNotice(bool show, bool noNetwork);
  void removeLoadNotice() { showReloadNotice(false, false); }
  void tapPageToReload();
  std::shared_ptr<ui::View> reloadNotice() const;

  // ---- The progress bar ----
  void startPercentagePressed();
  void finishPressed();
  void cancelPressed();
  void setSGProgressPercentage(double percentage);
  std::shared_ptr<ui::View> progressBar() const;
  int progressOn() const { return progressOn_; }
  bool isProgressCanceled() const { return canceled_; }
  // The creep's random source (0, 1 or 2 is taken modulo 3).
  void setRandomSourceForTesting(std::function<uint32_t()> random) { random_ = std::move(random); }

  // ---- Web view delegate ----
  void didStartLoad(ui::WebView& webView) override;
  void didFinishLoad(ui::WebView& webView) override;
  void didFailLoad(ui::WebView& webView, int errorCode, const std::string& description) override;

  // ---- Turning ----
  // Every orientation on a tablet, all but upside down on a phone; whether it
  // turns at all is the navigation stack's answer.
  bool shouldAutorotateToInterfaceOrientation(ui::DeviceOrientation o) const;
  void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
  void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;

  // ---- Lifecycle ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void viewDidUnload() override;

 protected:
  // Opens the sheet for the status bar's orientation over the page.
  virtual void openShareSheet();
  // Closes both sheets (before a turn).
  virtual void hideShareSheet();
  double titleBarHeight() const;
  // Where the page sits: under the title bar, over the rest of the screen.
  ui::Rect webViewFrame() const;

 private:
  void runPercentageLoop();
  void percentageStep(int generation, double percentage);
  std::shared_ptr<ui::View> setupSGProgressSubview();
  void moveBarButtonsForBackNavigation();
  std::string mobileWeiboPrefix() const;

  // URL_ for address_: the page itself when it is signed in, else the proxy's address.
  void chooseURL();

  std::string address_;
  std::string URL_;
  bool signedInPage_ = false;
  uint32_t availableActions_ = kDefaultActions;
  std::shared_ptr<ui::WebView> mainWebView_;
  bool hasSetTitilLabel_ = false;
  bool canceled_ = false;
  int progressOn_ = 0;
  std::function<uint32_t()> random_;
  std::shared_ptr<KRWebShareFlow> shareFlow_;
};

}  // namespace parlix
