/*
 * Runs a single web page with browser buttons, an edge pan for leaving and a share flow. loadView
 * creates the web view, and viewDidLoad starts the load and attaches the rest. The load callbacks
 * all end in updateToolbarItems, which works the buttons out afresh from the web view's state. The
 * share flow reports through shareStateChange, whose isShareViewOut_ flag makes the modal browser
 * refuse to turn. isPortrait_ decides which sheet opens and is recorded from the interface
 * whenever the page appears or has turned.
 */
#include "web/NFWebViewController.h"

#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "web/KRWebAddress.h"

namespace parlix {

namespace nf_web_view_controller {

constexpr std::string_view kTitleScript = "document.title";

// The page's own gestures go on while the edge pan is recognised.
class AlongsideThePage : public ui::GestureRecognizerDelegate {
 public:
  bool shouldRecognizeSimultaneously(ui::GestureRecognizer&, ui::GestureRecognizer&) override { return true; }
};

// Makes a new item for every gap. Only a fixed space has a width of its own; flexible ones share
// the room that is left.
ui::BarButtonItemPtr space(bool flexible) {
  auto item = ui::BarButtonItem::withSystemItem(flexible ? ui::BarButtonSystemItem::FlexibleSpace
                                                         : ui::BarButtonSystemItem::FixedSpace);
  if (!flexible) item->setWidth(NFWebViewController::kFixedSpace);
  return item;
}

}  // namespace nf_web_view_controller

// Web addresses are rewritten to go through the proxy, file addresses stay as they are, and text
// that is no address becomes empty.
NFWebViewController::NFWebViewController(const std::string& address) : URL_(web_address::proxiedURL(address)) {}

NFWebViewController::~NFWebViewController() {
  if (mainWebView_) {
    mainWebView_->stopLoading();
    mainWebView_->setDelegate({});
  }
  // The indicator belongs to the whole application, so a page destroyed during a load must not
  // leave it on. Without an application there is nothing to turn off.
  if (auto app = ui::Application::existing()) app->setNetworkActivityIndicatorVisible(false);
}

void NFWebViewController::setAvailableActions(unsigned actions) {
  availableActions_ = actions;
  // Before the view is loaded the value is just stored, and viewDidLoad builds the bar from it.
  if (isViewLoaded()) updateToolbarItems();
}

bool NFWebViewController::isPad() const {
  return ui::Device::currentDevice().userInterfaceIdiom == ui::UserInterfaceIdiom::Pad;
}

void NFWebViewController::loadView() {
  mainWebView_ = std::make_shared<ui::WebView>(ui::Screen::mainScreen().bounds());
  mainWebView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  mainWebView_->setScalesPageToFit(true);
  // The web view is itself the screen's view, with no container around it.
  setView(mainWebView_);
}

void NFWebViewController::viewDidLoad() {
  namespace ns = nf_web_view_controller;
  // The delegate is set before the request, so that the start of the first load is reported too.
  mainWebView_->setDelegate(std::static_pointer_cast<ui::WebViewDelegate>(sharedAs<NFWebViewController>()));
  // A plain request: the sign-in headers stay with the app's own page.
  mainWebView_->loadRequest(ui::WebRequest::withURL(URL_));
  updateToolbarItems();

  std::weak_ptr<NFWebViewController> weak = sharedAs<NFWebViewController>();
  auto pan = std::make_shared<ui::ScreenEdgePanGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
    // A pan passes through several states; acting on Began alone closes the browser once per
    // gesture, without waiting for the finger to lift.
    if (recognizer.state() != ui::GestureRecognizerState::Began) return;
    if (auto self = weak.lock()) self->dismissBrowser();
  });
  pan->edges = ui::RectEdgeLeft;
  auto alongside = std::make_shared<ns::AlongsideThePage>();
  pan->setDelegate(alongside);
  // The local pointer ends with this method, so the member holds on to the delegate for as long as
  // the pan needs it.
  edgePanDelegate_ = alongside;
  edgePan_ = pan;
  mainWebView_->addGestureRecognizer(pan);

  KRWebShareFlow::Options options;
  options.copyTipInPortrait = false;
  options.refreshReloads = false;
  options.endEditingBeforeOpening = false;
  shareFlow_ = KRWebShareFlow::make(std::static_pointer_cast<KRWebShareHost>(sharedAs<NFWebViewController>()),
                                    options);
}

void NFWebViewController::viewWillAppear(bool animated) {
  recordOrientation();
  // On a tablet the buttons sit in the navigation bar, so the bottom bar is left alone.
  if (!isPad())
    if (auto nav = navigationController()) nav->setToolbarHidden(false, animated);
}

void NFWebViewController::recordOrientation() {
  // Reads the interface and not the device: with a turn refused, a phone held upright may still
  // show a landscape page, and the sheet must fit what is shown.
  isPortrait_ = ui::isPortrait(ui::Application::shared().statusBarOrientation());
}

void NFWebViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
  ui::ViewController::didRotateFromInterfaceOrientation(from);
  // By now the status bar has its new orientation; reading it before the turn would record the old
  // one.
  recordOrientation();
}

void NFWebViewController::viewWillDisappear(bool animated) {
  // The bottom bar belongs to the navigation controller, so it would stay for the next screen if
  // this page did not hide it.
  if (!isPad())
    if (auto nav = navigationController()) nav->setToolbarHidden(true, animated);
}

void NFWebViewController::viewDidUnload() {
  if (mainWebView_) mainWebView_->setDelegate({});
  // With the web view gone updateToolbarItems returns early. The dropped buttons are made again by
  // their getters when next needed.
  mainWebView_.reset();
  back_.reset();
  forward_.reset();
  refresh_.reset();
  stop_.reset();
  action_.reset();
}

void NFWebViewController::dismissBrowser() {
  // The navigation controller is what was presented, so it does the dismissing if there is one.
  if (auto nav = navigationController()) nav->dismissViewController(false);
  else dismissViewController(false);
}

// ---- Tool bar ---------------------------------------------------------------------------------------

ui::BarButtonItemPtr NFWebViewController::backBarButtonItem() {
  // Made once and kept, so later updates change the same item. The page owns the item, hence the
  // weak capture in its action.
  if (!back_) {
    back_ = ui::BarButtonItem::withImage(ui::Image::named(kBackPicture));
    back_->setWidth(kArrowWidth);
    std::weak_ptr<NFWebViewController> weak = sharedAs<NFWebViewController>();
    back_->setAction([weak](ui::BarButtonItem&) {
      if (auto self = weak.lock()) self->goBackClicked();
    });
  }
  return back_;
}

ui::BarButtonItemPtr NFWebViewController::forwardBarButtonItem() {
  if (!forward_) {
    forward_ = ui::BarButtonItem::withImage(ui::Image::named(kForwardPicture));
    forward_->setWidth(kArrowWidth);
    std::weak_ptr<NFWebViewController> weak = sharedAs<NFWebViewController>();
    forward_->setAction([weak](ui::BarButtonItem&) {
      if (auto self = weak.lock()) self->goForwardClicked();
    });
  }
  return forward_;
}

ui::BarButtonItemPtr NFWebViewController::refreshBarButtonItem() {
  if (!refresh_) {
    std::weak_ptr<NFWebViewController> weak = sharedAs<NFWebViewController>();
    refresh_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Refresh, [weak](ui::BarButtonItem&) {
      if (auto self = weak.lock()) self->reloadClicked();
    });
  }
  return refresh_;
}

ui::BarButtonItemPtr NFWebViewController::stopBarButtonItem() {
  // Stop and refresh are two separate items that take turns in one slot, since the system kind is
  // given when an item is made.
  if (!stop_) {
    std::weak_ptr<NFWebViewController> weak = sharedAs<NFWebViewController>();
    stop_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Stop, [weak](ui::BarButtonItem&) {
      if (auto self = weak.lock()) self->stopClicked();
    });
  }
  return stop_;
}

ui::BarButtonItemPtr NFWebViewController::actionBarButtonItem() {
  if (!action_) {
    std::weak_ptr<NFWebViewController> weak = sharedAs<NFWebViewController>();
    action_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Action, [weak](ui::BarButtonItem&) {
      if (auto self = weak.lock()) self->actionButtonClicked();
    });
  }
  return action_;
}

void NFWebViewController::updateToolbarItems() {
  namespace ns = nf_web_view_controller;
  // There is no state to show before loadView or after viewDidUnload.
  if (!mainWebView_) return;
  const bool loading = mainWebView_->isLoading();
  // These getter calls also create the items, so they must come before the lists below, which use
  // back_, forward_ and action_ directly.
  backBarButtonItem()->setEnabled(mainWebView_->canGoBack());
  forwardBarButtonItem()->setEnabled(mainWebView_->canGoForward());
  actionBarButtonItem()->setEnabled(!loading);
  // One slot serves both: stop during a load, refresh otherwise.
  auto refreshOrStop = loading ? stopBarButtonItem() : refreshBarButtonItem();
  const bool actions = availableActions_ != 0;

  std::vector<ui::BarButtonItemPtr> items;
  if (isPad()) {
    if (actions) {
      items = {ns::space(false), refreshOrStop, ns::space(true), back_, ns::space(true),
               forward_,         ns::space(true), action_,        ns::space(false)};
    } else {
      items = {ns::space(false), refreshOrStop, ns::space(true), back_, ns::space(true), forward_, ns::space(false)};
    }
    // The tool bar is a custom view inside the navigation bar, so its width is set here to suit
    // the number of buttons.
    const double width = actions ? kPadBarWidthWithActions : kPadBarWidth;
    if (!padToolbar_) padToolbar_ = std::make_shared<ui::Toolbar>();
    padToolbar_->setFrame(ui::Rect(0, 0, width, kPadBarHeight));
    if (auto nav = navigationController()) padToolbar_->setBackgroundColor(nav->navigationBar()->barTintColor());
    padToolbar_->setItems(items);
    padToolbar_->layoutIfNeeded();
    // Each update wraps the same tool bar in a new item, replacing whatever was on the right, "分享"
    // included.
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withCustomView(padToolbar_));
    return;
  }
  if (actions) {
    items = {ns::space(false), back_,           ns::space(true), forward_,        ns::space(true),
             refreshOrStop,    ns::space(true), action_,         ns::space(false)};
  } else {
    items = {ns::space(true), back_, ns::space(true), forward_, ns::space(true), refreshOrStop, ns::space(true)};
  }
  // Gives the bottom bar the navigation bar's colour; outside a navigation controller the items
  // are still set.
  if (auto nav = navigationController()) nav->toolbar()->setBackgroundColor(nav->navigationBar()->barTintColor());
  setToolbarItems(items);
}

void NFWebViewController::goBackClicked() {
  if (mainWebView_) mainWebView_->goBack();
  // The position in the history has changed, so the arrows are updated now and again when the load
  // reports.
  updateToolbarItems();
}

void NFWebViewController::goForwardClicked() {
  if (mainWebView_) mainWebView_->goForward();
  updateToolbarItems();
}

void NFWebViewController::reloadClicked() {
  // No update is needed here, because didStartLoad switches the bar to stop.
  if (mainWebView_) mainWebView_->reload();
}

void NFWebViewController::stopClicked() {
  if (mainWebView_) mainWebView_->stopLoading();
  // Loading is over, so refresh comes back and sharing is enabled again.
  updateToolbarItems();
}

// ---- Sharing ----------------------------------------------------------------------------------------

void NFWebViewController::tapAtRightShareBtn() {
  // The flow exists only once the view has loaded; until then a tap does nothing.
  if (shareFlow_) shareFlow_->openSheet(isPortrait_);
}

void NFWebViewController::shareStateChange(bool back) {
  auto nav = navigationController();
  // `back` is false when a sheet opens and true when it has gone. Opening therefore hides the
  // bottom bar, sets isShareViewOut_ and disables the right item; closing undoes all three.
  if (nav && !isPad()) nav->setToolbarHidden(!back, true);
  isShareViewOut_ = !back;
  if (auto right = navigationItem().rightBarButtonItem()) {
    right->setEnabled(back);
    // On a tablet the right item wraps a tool bar whose buttons take touches themselves, so
    // disabling the item would not stop them.
    if (auto view = right->customView()) view->setUserInteractionEnabled(back);
  }
  if (nav) nav->updateBars();
}

std::shared_ptr<ui::View> NFWebViewController::shareSheetHolder() {
  // Over the navigation bar too.
  auto nav = navigationController();
  return nav ? nav->view() : nullptr;
}

std::string NFWebViewController::sharePageAddress() {
  // Starts from the page reached now, not from URL_, so following a link changes the result.
  return mainWebView_ ? web_address::pageAddress(mainWebView_->currentURL()) : "";
}

std::string NFWebViewController::sharePageTitle() {
  return mainWebView_ ? mainWebView_->stringByEvaluatingJavaScript(std::string(nf_web_view_controller::kTitleScript))
                      : "";
}

// ---- Web view ---------------------------------------------------------------------------------------

void NFWebViewController::didStartLoad(ui::WebView&) {
  ui::Application::shared().setNetworkActivityIndicatorVisible(true);
  updateToolbarItems();
}

void NFWebViewController::didFinishLoad(ui::WebView& webView) {
  ui::Application::shared().setNetworkActivityIndicatorVisible(false);
  // The title is read only after the load has finished; until then the bar keeps the previous one.
  navigationItem().setTitle(webView.stringByEvaluatingJavaScript(std::string(nf_web_view_controller::kTitleScript)));
  updateToolbarItems();
}

void NFWebViewController::didFailLoad(ui::WebView&, int, const std::string&) {
  // A failed load leaves the title as it was and gives back refresh and sharing.
  ui::Application::shared().setNetworkActivityIndicatorVisible(false);
  updateToolbarItems();
}

}  // namespace parlix
