/*
 * Runs a web page in which some links are commands to the app. shouldStartLoad sorts them:
 * purchase and member links go to KRWebPurchase, service links go to KRMsgLinkerHandler, and
 * ordinary ones load in the web view. loadUrl has to be set before viewDidLoad for the first load
 * to start there; reloadWebView repeats it after a member payment, or on an appearance once a
 * noted outage is over. hasnoNetWork ties the offline note to that reload, and purchasedVideos
 * lets a confirmed product open its video page directly.
 */
#include "web/KRPluginViewController.h"


#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRPurchaseLink.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/KRProductManager.h"
#include "platform/base/Log.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "web/KRWebAddress.h"

namespace parlix {

std::shared_ptr<KRPluginViewController> KRPluginViewController::make() {
  return std::shared_ptr<KRPluginViewController>(new KRPluginViewController());
}

KRPluginViewController::~KRPluginViewController() {
  // webview is shared, so it may outlive this screen; clearing the delegate ends its callbacks
  // here.
  if (webview) webview->setDelegate({});
}

std::shared_ptr<ui::NavigationController> KRPluginViewController::hostNavigation() const {
  return KRWebPurchase::hostNavigation(owner_, *this);
}

bool KRPluginViewController::hasNotNetWork() {
  return net::Reachability::forInternetConnection()->currentReachabilityStatus() == net::NotReachable;
}

// ---- Loading ----

void KRPluginViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto root = view();
  root->setBackgroundColor(ui::Color::hex(0xFFFFFF));
  webview = std::make_shared<ui::WebView>(root->bounds());
  webview->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  root->addSubview(webview);

  networkNoteView = std::make_shared<ui::View>(ui::Rect(0, 0, root->bounds().width(), kNoteHeight));
  networkNoteView->setTag(kNoteTag);
  networkNoteView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  networkNoteView->setBackgroundColor(ui::Color::hex(0xFFF6D9));
  auto note = std::make_shared<ui::Label>(ui::Rect(12, 0, root->bounds().width() - 24, kNoteHeight));
  note->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  note->setFont(ui::Font::systemFont(13));
  note->setTextColor(ui::Color::hex(0x8A6D3B));
  note->setTextAlignment(ui::TextAlignment::Center);
  note->setText(std::string(kNoNetworkText));
  networkNoteView->addSubview(note);

  auto self = sharedAs<KRPluginViewController>();
  // This screen owns the web view, so the way back is weak; a strong pointer would form a cycle
  // that keeps both alive. It is set before the first load so that the load's callbacks arrive.
  webview->setDelegate(std::weak_ptr<ui::WebViewDelegate>(self));
  webview->setScalesPageToFit(true);
  // The starting inset is taken once, even if the view is loaded again, because
  // titleButtonFrameChanged adds the title height to it.
  if (!insetKept_) {
    originalInset = webview->scrollView()->contentInset();
    insetKept_ = true;
  }
  if (!loadUrl.empty()) webview->loadRequest(pageRequest());
  // The list of bought products starts empty with each view load, but survives reloadWebView.
  purchasedVideos.clear();
  std::weak_ptr<KRPluginViewController> weak = self;
  auto& center = base::NotificationCenter::defaultCenter();
  // The callback holds the screen weakly, so a pending observation does not keep it alive.
  // viewDidUnload drops the observation, and loading the view again makes a new one.
  paySuccess_ = base::ScopedObservation(
      center, center.addObserver(std::string(KRProductManager::kMemberPaySuccessNotification), nullptr,
                                 [weak](const base::Notification&) {
                                   if (auto page = weak.lock()) page->reloadWebView();
                                 }));
}

void KRPluginViewController::viewDidUnload() {
  paySuccess_.reset();
  KRSuperViewController::viewDidUnload();
}

// The service's own plug-in page learns who asks (what they bought) from the
// engine's header fields; no other page or route gets them.
ui::WebRequest KRPluginViewController::pageRequest() const {
  ui::WebRequest request = ui::WebRequest::withURL(loadUrl);
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !web_address::isSignedInPage(loadUrl)) return request;
  const nlohmann::json fields = engine->getHttpRequestCommonHeader();
  // Only string values become headers: from {"a":"x","b":3} just "a" is set.
  for (const auto& [name, value] : fields.items())
    if (value.is_string()) request.headers.set(name, value.get<std::string>());
  return request;
}

void KRPluginViewController::reloadWebView() {
  // The request is built afresh from loadUrl, so this returns to the starting page, not the one
  // browsed to, and carries the engine's current header fields.
  if (webview && !loadUrl.empty()) webview->loadRequest(pageRequest());
}

void KRPluginViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  auto root = view();
  ui::Rect frame = root->frame();
  double available = frame.height();
  if (delFrameHeight > 0) available = ui::Screen::mainScreen().bounds().height() - frame.y();
  // Zero means not measured yet. The full height is taken on the first appearance and kept, so
  // later ones subtract from the same base: on a screen 568 high with y 64 and delFrameHeight 50,
  // it is 504 and the view gets 454 each time.
  if (originalFrameHeight == 0) originalFrameHeight = available;
  root->setFrame(ui::Rect(frame.x(), frame.y(), frame.width(), originalFrameHeight - delFrameHeight));
  // The flag says the note was raised earlier; with the network back, the page is loaded again
  // because its last load may have failed.
  if (hasnoNetWork && !hasNotNetWork()) {
    removeNetworkNote();
    reloadWebView();
  }
}

// ---- Network note ----

void KRPluginViewController::showNetworkNote() {
  // Set before the check for views, so the outage is remembered even when the note cannot be
  // drawn, and viewWillAppear can still act on it.
  hasnoNetWork = true;
  if (!webview || !networkNoteView) return;
  const ui::Rect page = webview->frame();
  networkNoteView->setFrame(ui::Rect(page.x(), page.y() + kNoteOffset, page.width(), kNoteHeight));
  view()->insertSubviewAbove(networkNoteView, webview);
}

void KRPluginViewController::removeNetworkNote() {
  hasnoNetWork = false;
  // The note only leaves the view tree; networkNoteView keeps it for the next outage.
  if (networkNoteView) networkNoteView->removeFromSuperview();
}

void KRPluginViewController::testNetwork() {
  if (hasNotNetWork()) {
    // While the note is up, further links followed offline do not insert it again.
    if (!hasnoNetWork) showNetworkNote();
  } else {
    // This clears the flag too, so the next viewWillAppear does not reload because of this outage.
    removeNetworkNote();
  }
}

// ---- Links ----

bool KRPluginViewController::shouldStartLoad(ui::WebView&, const ui::WebRequest& request, ui::WebNavigationType) {
  // The check only updates the note; it does not decide whether the link may load.
  testNetwork();
  const std::string& link = request.url;
  if (KRPurchaseLink::isAppLink(link)) {
    const std::string host = KRPurchaseLink::hostOf(link);
    if (host == KRPurchaseLink::kPurchaseHost) {
      if (auto purchase = KRPurchaseLink::readPurchase(link)) handlePurchase(*purchase);
    } else if (host == KRPurchaseLink::kMemberHost) {
      KRWebPurchase::openMemberPage(link, hostNavigation());
    }
    // An app link never loads as a page, even when its host is neither of the two or its purchase
    // cannot be read.
    return false;
  }
  if (KRPurchaseLink::isServiceLink(link)) {
    // The handler pushes only web pages itself; the screen it makes is shown here.
    auto nav = hostNavigation();
    if (auto screen = KRMsgLinkerHandler::handleDealWithHref(link, nav); screen && nav)
      nav->pushViewController(screen, true);
    return false;
  }
  return true;
}

void KRPluginViewController::didStartLoad(ui::WebView&) {
  ui::Application::shared().setNetworkActivityIndicatorVisible(true);
}

void KRPluginViewController::didFinishLoad(ui::WebView&) {
  ui::Application::shared().setNetworkActivityIndicatorVisible(false);
}

void KRPluginViewController::didFailLoad(ui::WebView&, int, const std::string&) {
  ui::Application::shared().setNetworkActivityIndicatorVisible(false);
}

// ---- Purchases ----

void KRPluginViewController::handlePurchase(const KRPurchaseRequest& request) {
  // purchaseConfirmed fills this list, so a product confirmed since the view loaded goes straight
  // to its video page.
  if (KRWebPurchase::wasBought(purchasedVideos, request)) {
    openVideoPage(request.videoUrl.value_or(""));
    return;
  }
  KRWebPurchase::handlePurchase(sharedAs<KRPluginViewController>(), request, kPurchaseRules);
}

std::shared_ptr<ui::View> KRPluginViewController::purchaseView() { return view(); }

void KRPluginViewController::purchaseConfirmed(const KRPurchaseRequest& request) {
  openVideoPage(request.videoUrl.value_or(""));
  // A request without a product ID still opens its page but leaves nothing to recognise it by next
  // time.
  if (request.productID) purchasedVideos.push_back(*request.productID);
}

void KRPluginViewController::openVideoPage(const std::string& address) {
  auto nav = hostNavigation();
  if (!nav) return;
  KRScreenFactories::CommonWebArgs args;
  args.address = address;
  if (auto page = KRScreenFactories::make(KRScreenFactories::kWebViewWithProduct, args))
    nav->presentViewController(page, true);
}

// ---- Group tab ----

void KRPluginViewController::switchViewToShow(bool shown) {
  // Scroll-to-top follows the tab's visibility, so a hidden page does not compete for that
  // gesture. Hiding it also ends editing in the key window, which puts away a keyboard left open.
  if (webview) webview->scrollView()->setScrollsToTop(shown);
  if (!shown)
    if (auto window = ui::Application::shared().keyWindow()) window->endEditing(true);
}

void KRPluginViewController::titleButtonFrameChanged(double height) {
  if (!webview) return;
  auto scroll = webview->scrollView();
  ui::EdgeInsets inset = scroll->contentInset();
  const double oldTop = inset.top;
  // Counted from the original inset, not the current one, so repeated calls do not add up: with an
  // original top of 0, heights 40 and then 80 give 80, not 120.
  inset.top = height + originalInset.top;
  scroll->setContentInset(inset);
  ui::EdgeInsets indicators = scroll->scrollIndicatorInsets();
  indicators.top = inset.top;
  scroll->setScrollIndicatorInsets(indicators);
  const ui::Point offset = scroll->contentOffset();
  // A page resting at its top moves with the title: when the inset grows from 40 to 80, offset -40
  // becomes -80, so the first line stays visible below it. A page scrolled down to 200 stays where
  // the reader left it.
  if (offset.y <= -oldTop || offset.y <= -inset.top) scroll->setContentOffset({offset.x, -inset.top});
}

}  // namespace parlix
