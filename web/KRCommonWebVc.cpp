/*
 * Shows one web page with a title, a share or refresh button, a progress bar and a notice to tap
 * after a failed load. The given address is turned into URL_, which viewDidLoad requests, so
 * address and signed-in flag belong before the view loads. The web view's start, finish and
 * failure events then drive the network indicator, the bar, the button and the notice. The
 * progress is not measured: timed steps move the bar, and progressOn_ with canceled_ tells a step
 * whether its load still owns it.
 */
#include "web/KRCommonWebVc.h"

#include <algorithm>
#include <random>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRUIUtils.h"
#include "platform/base/Log.h"
#include "platform/base/Url.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "web/KRWebAddress.h"

namespace parlix {

namespace kr_common_web_vc {

bool startsWith(std::string_view text, std::string_view prefix) {
  // An empty prefix matches nothing. Otherwise an empty setting would match each address and
  // didFailLoad would never show its notice.
  return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}

std::function<uint32_t()> systemRandom() {
  // The generator sits behind a shared pointer, so copies of the returned function go on with one
  // sequence instead of each repeating it.
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [engine] { return uint32_t((*engine)()); };
}

}  // namespace kr_common_web_vc

KRCommonWebVc::KRCommonWebVc() : random_(kr_common_web_vc::systemRandom()) {}

KRCommonWebVc::~KRCommonWebVc() {
  if (mainWebView_) {
    // The delegate goes first, so that stopping the load reports nothing to a page being
    // destroyed.
    mainWebView_->setDelegate({});
    mainWebView_->stopLoading();
  }
  // existing() may give no application, and then there is no indicator to switch off.
  if (auto app = ui::Application::existing()) app->setNetworkActivityIndicatorVisible(false);
}

bool KRCommonWebVc::isKindOfClass(std::string_view name) const {
  return name == kClassName || KRSuperViewController::isKindOfClass(name);
}

// ---- Creation ----

void KRCommonWebVc::initWithAddress(std::string_view address) {
  // Relative addresses are refused like unreadable ones. An accepted address is passed on in the
  // parsed URL's own spelling.
  auto url = base::Url::parse(address);
  if (!url || !url->isAbsolute()) {
    // Not an address: the page stays blank.
    address_.clear();
    URL_.clear();
    availableActions_ = kDefaultActions;
    return;
  }
  initWithURL(url->string());
}

void KRCommonWebVc::initWithURL(const std::string& url) {
  address_ = url;
  // chooseURL reads address_, so that has to be set first.
  chooseURL();
  availableActions_ = kDefaultActions;
}

void KRCommonWebVc::setSignedInPage(bool signedIn) {
  signedInPage_ = signedIn;
  // The flag may be set before or after the address, as the choice is made again here. This does
  // not load anything: a page already shown keeps its content until URL_ is next requested.
  if (!address_.empty()) chooseURL();
}

void KRCommonWebVc::chooseURL() {
  // The address is used directly only if the flag is set and the address itself qualifies; in the
  // other cases it goes through proxiedURL.
  URL_ = signedInPage_ && web_address::isSignedInPage(address_) ? address_ : web_address::proxiedURL(address_);
}

std::shared_ptr<KRCommonWebVc> KRCommonWebVc::makeWithAddress(std::string_view address) {
  auto page = std::make_shared<KRCommonWebVc>();
  page->initWithAddress(address);
  return page;
}

bool KRCommonWebVc::isPortrait() const {
  return ui::isPortrait(ui::Application::shared().statusBarOrientation());
}

// ---- Lifecycle ----

void KRCommonWebVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto v = view();
  // The web view and its delegate must be in place before loadURL, which returns silently without
  // a web view and whose load events would otherwise go unheard.
  mainWebView_ = std::make_shared<ui::WebView>(webViewFrame());
  mainWebView_->setDelegate(std::static_pointer_cast<KRCommonWebVc>(self()));
  mainWebView_->setScalesPageToFit(true);
  mainWebView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  loadURL(URL_);
  v->insertSubview(mainWebView_, 0);
  // A strip along the left edge over the page, so the edge pan starts there
  // rather than in the page.
  auto edge = std::make_shared<ui::View>(ui::Rect(0, 0, 10, v->bounds().height()));
  edge->setBackgroundColor(ui::Color::clear());
  edge->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
  v->insertSubview(edge, 1);
  // A share button stays disabled until the first load has finished or failed.
  updateToolbarItems(false);
  setDisablePan(true);
  setUseEdgePan(true);
}

void KRCommonWebVc::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // The bounds or the title bar may have changed since the frame was last worked out.
  if (mainWebView_) mainWebView_->setFrame(webViewFrame());
}

void KRCommonWebVc::viewDidDisappear(bool animated) {
  KRSuperViewController::viewDidDisappear(animated);
  // The indicator belongs to the whole application, so leaving in the middle of a load must not
  // leave it on.
  ui::Application::shared().setNetworkActivityIndicatorVisible(false);
}

void KRCommonWebVc::viewDidUnload() {
  KRSuperViewController::viewDidUnload();
  if (mainWebView_) mainWebView_->setDelegate({});
  mainWebView_.reset();
}

double KRCommonWebVc::titleBarHeight() const { return titleNavBar ? titleNavBar->frame().height() : 0; }

ui::Rect KRCommonWebVc::webViewFrame() const {
  // Before the view is loaded the screen's bounds stand in for its own.
  auto v = viewIfLoaded();
  ui::Rect b = v ? v->bounds() : ui::Screen::mainScreen().bounds();
  double width = b.width(), height = b.height();
  // The bounds may not have turned yet.
  if (!isPortrait() && width < height) std::swap(width, height);
  // In landscape with bounds still 320 by 568, the swap gives 568 by 320; a bar of 44, say, then
  // leaves a page of 568 by 276 starting at y 44.
  const double bar = titleBarHeight();
  height -= bar;
  if (!KRCommonUtils::isUpperSDK()) height += 20;
  return ui::Rect(b.x(), bar, width, height);
}

// ---- Loading and the right button ----

void KRCommonWebVc::loadURL(const std::string& url) {
  // There is no web view before viewDidLoad or after viewDidUnload.
  if (!mainWebView_) return;
  ui::WebRequest request = ui::WebRequest::withURL(url);
  // The common headers may include the session header. It stays only when the page is flagged as
  // signed in, the address is exactly URL_ and that address qualifies; if one of these fails, it
  // is erased.
  nlohmann::json headers = KorvaleEngine::shareInstance().getHttpRequestCommonHeader();
  if (headers.is_object()) {
    // The session acts as the person who taps: only for the signed-in page the app opened.
    if (!signedInPage_ || url != URL_ || !web_address::isSignedInPage(url)) headers.erase(std::string(kSessionHeader));
    // Header values that are not strings are left out, and if the engine gives no JSON object the
    // request goes without these headers.
    for (const auto& [name, value] : headers.items())
      if (value.is_string()) request.headers.set(name, value.get<std::string>());
  }
  mainWebView_->loadRequest(std::move(request));
}

void KRCommonWebVc::updateToolbarItems(bool enabled) {
  // The argument matters only for the share button. A page without actions gets a refresh button
  // that is enabled even during a load, so it can always be tried again.
  if (availableActions_ != 0) {
    setRightButtonWithTitle(std::string(kShareTitle), action(&KRCommonWebVc::actionButtonClicked));
    if (titleNavBarRightBtn) titleNavBarRightBtn->setEnabled(enabled);
  } else {
    setRightButtonWithTitle(std::string(kRefreshTitle), action(&KRCommonWebVc::reloadClicked));
    if (titleNavBarRightBtn) titleNavBarRightBtn->setEnabled(true);
  }
}

void KRCommonWebVc::reloadClicked(ui::Control*) {
  if (!mainWebView_) return;
  mainWebView_->stopLoading();
  mainWebView_->reload();
}

void KRCommonWebVc::actionButtonClicked(ui::Control*) { openShareSheet(); }

// ---- Sharing ----

std::shared_ptr<KRWebShareFlow> KRCommonWebVc::shareFlow() {
  // Made on first use, because sharedAs needs the page to be owned by a shared pointer already,
  // which is not so in the constructor.
  if (!shareFlow_)
    shareFlow_ = KRWebShareFlow::make(std::static_pointer_cast<KRWebShareHost>(sharedAs<KRCommonWebVc>()), {});
  return shareFlow_;
}

void KRCommonWebVc::openShareSheet() { shareFlow()->openSheet(isPortrait()); }

void KRCommonWebVc::hideShareSheet() {
  // Nothing to hide if sharing was never opened; going through shareFlow() would create the flow
  // for no purpose.
  if (shareFlow_) shareFlow_->hideSheets();
}

std::string KRCommonWebVc::sharePageAddress() {
  return mainWebView_ ? web_address::pageAddress(mainWebView_->currentURL()) : std::string();
}

std::string KRCommonWebVc::sharePageTitle() {
  return mainWebView_ ? mainWebView_->stringByEvaluatingJavaScript(std::string(kTitleScript)) : std::string();
}

void KRCommonWebVc::shareEndEditing() {
  if (mainWebView_) mainWebView_->endEditing(true);
}

// ---- Back and close ----

void KRCommonWebVc::backAction(ui::Control* sender) {
  // With no web history to step back through, the button leaves the screen like that of any other
  // page.
  if (!mainWebView_ || !mainWebView_->canGoBack()) {
    KRSuperViewController::backAction(sender);
    return;
  }
  mainWebView_->goBack();
  // The bar is rearranged on the first step back only; hasSetTitilLabel_ remembers it.
  if (!hasSetTitilLabel_) moveBarButtonsForBackNavigation();
}

void KRCommonWebVc::moveBarButtonsForBackNavigation() {
  // Leaving early keeps hasSetTitilLabel_ false, so the next step back tries again.
  auto bar = standardBar();
  if (!bar) return;
  auto title = bar->viewWithTag(kTitleLabelTag);
  if (!title) return;
  if (auto left = bar->viewWithTag(kLeftButtonTag)) left->removeFromSuperview();
  // Both buttons are made through the bar's right-button call and then moved to the left; only x
  // changes, the size and y the bar gave them are kept.
  auto back = bar->setRightButtonWithTitle(std::string(kBackTitle), action(&KRCommonWebVc::backAction));
  ui::Rect f = back->frame();
  back->setFrame(ui::Rect(kButtonsLeft, f.y(), f.width(), f.height()));
  back->setAutoresizingMask(ui::Autoresizing::FlexibleRightMargin);
  auto close = bar->setRightButtonWithTitle(std::string(kCloseTitle), action(&KRCommonWebVc::closeButtonClicked));
  f = close->frame();
  // Placed after the real width of the back button, so a longer title there pushes this one along.
  close->setFrame(ui::Rect(kButtonsLeft + back->frame().width() + kCloseGap, f.y(), f.width(), f.height()));
  close->setAutoresizingMask(ui::Autoresizing::FlexibleRightMargin);
  const ui::Rect t = title->frame();
  // The title moves right of the close button and is narrowed to fit what is left of the bar.
  title->setFrame(ui::Rect(close->frame().maxX() + kTitleGap, t.y(), kNarrowTitleWidth, t.height()));
  hasSetTitilLabel_ = true;
}

// Calls the base version on purpose of closing: the override above would step back in the web
// history instead of leaving the screen.
void KRCommonWebVc::closeButtonClicked(ui::Control* sender) { KRSuperViewController::backAction(sender); }

// ---- Load events ----

void KRCommonWebVc::didStartLoad(ui::WebView&) {
  ui::Application::shared().setNetworkActivityIndicatorVisible(true);
  startPercentagePressed();
}

void KRCommonWebVc::didFinishLoad(ui::WebView& webView) {
  ui::Application::shared().setNetworkActivityIndicatorVisible(false);
  removeLoadNotice();
  // The title is read from the document itself, which is why it waits for the load to finish.
  setTitle(webView.stringByEvaluatingJavaScript(std::string(kTitleScript)));
  updateToolbarItems(true);
  finishPressed();
}

void KRCommonWebVc::didFailLoad(ui::WebView& webView, int errorCode, const std::string& description) {
  // These three steps come before the returns below, so a cancelled load also ends its indicator
  // and bar.
  ui::Application::shared().setNetworkActivityIndicatorVisible(false);
  updateToolbarItems(true);
  finishPressed();
  // A load given up for a newer one (or stopped) failed at nothing the user
  // must act on; the newer load reports for itself.
  if (errorCode == ui::kWebErrorCancelled) return;
  if (availableActions_ == 0) return;
  // The web view may have no current address when its very first load fails; the requested one is
  // then used for the prefix test.
  std::string address = webView.currentURL();
  if (address.empty()) address = webView.request().url;
  if (kr_common_web_vc::startsWith(address, mobileWeiboPrefix())) return;
  PLX_LOG_INFO("web page failed to load: {} ({})", errorCode, description);
  showReloadNotice(true, errorCode == ui::kWebErrorNotConnectedToInternet);
}

std::string KRCommonWebVc::mobileWeiboPrefix() const { return DeploymentSettings::text(kMobileWeiboPrefixSetting); }

// ---- The reload notice ----

std::shared_ptr<ui::View> KRCommonWebVc::reloadNotice() const {
  auto v = viewIfLoaded();
  return v ? v->viewWithTag(kReloadNoticeTag) : nullptr;
}

void KRCommonWebVc::showReloadNotice(bool show, bool noNetwork) {
  auto v = viewIfLoaded();
  if (!v) return;
  auto panel = v->viewWithTag(kReloadNoticeTag);
  if (!show) {
    if (panel) panel->removeFromSuperview();
    return;
  }
  // Remembered because a notice already on screen is reused, and the alert at the end is meant for
  // a new one only.
  const bool isNew = !panel;
  if (isNew) {
    const double bar = titleBarHeight();
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    panel = std::make_shared<ui::View>(ui::Rect(v->frame().x(), bar, screen.width(), screen.height() - bar));
    panel->setTag(kReloadNoticeTag);
    panel->setBackgroundColor(ui::Color::whiteColor());

    // For a view of 320 by 568 and a bar of 44 the text lands at x 20 and y (568 - 40 - 44 + 140)
    // / 2 = 312.
    auto text = std::make_shared<ui::Label>(ui::Rect((v->frame().width() - 280) / 2,
                                                     (v->frame().height() - 40 - bar + 140) / 2, 280, 40));
    text->setTag(kNoticeTextTag);
    text->setNumberOfLines(2);
    text->setTextAlignment(ui::TextAlignment::Center);
    text->setFont(ui::Font::systemFont(14));
    text->setTextColor(ui::Color::lightGray());
    text->setBackgroundColor(ui::Color::whiteColor());
    panel->addSubview(text);

    const ui::Rect p = panel->frame();
    // With the same sizes the panel is 524 high and starts at 44, so the picture is at x 100 and y
    // (524 - 44 - 120) / 2 - 15 = 165. It ends at 285, above the text.
    const ui::Rect pictureFrame((p.width() - 120) / 2, (p.height() - p.y() - 120) / 2 - 15, 120, 120);
    auto picture = std::make_shared<ui::ImageView>(pictureFrame);
    picture->setTag(kNoticePictureTag);
    panel->addSubview(picture);

    auto spinner = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
    // The spinner is 30 wide, leaving 11 before the picture, and 45 down centres it on the
    // picture's height of 120.
    spinner->setFrame(ui::Rect(pictureFrame.x() - 41, pictureFrame.y() + 45, 30, 30));
    spinner->setTag(kNoticeIndicatorTag);
    panel->addSubview(spinner);

    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    // The panel hangs in this page's own view, so a strong capture in its gesture would keep the
    // page alive in a cycle.
    std::weak_ptr<KRCommonWebVc> weak = std::static_pointer_cast<KRCommonWebVc>(self());
    tap->addTarget(weak, [weak](ui::GestureRecognizer& g) {
      if (g.state() != ui::GestureRecognizerState::Recognized) return;
      if (auto self = weak.lock()) self->tapPageToReload();
    });
    panel->addGestureRecognizer(tap);
    v->addSubview(panel);
  }
  // A reused panel may still be spinning from a retry and may show the other cause, so spinner,
  // picture and text are set each time.
  if (auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicator>(panel->viewWithTag(kNoticeIndicatorTag)))
    spinner->stopAnimating();
  if (auto picture = std::dynamic_pointer_cast<ui::ImageView>(panel->viewWithTag(kNoticePictureTag)))
    picture->setImage(ui::Image::named(std::string(noNetwork ? kNoNetworkPicture : kLoadFailPicture)));
  if (auto text = std::dynamic_pointer_cast<ui::Label>(panel->viewWithTag(kNoticeTextTag)))
    text->setText(std::string(noNetwork ? kNoNetworkText : kLoadFailText));
  // Repeated offline failures under the same notice raise the alert once.
  if (noNetwork && isNew) utils::KRUIUtils::showAlertWithMsg(kNoNetworkAlert);
}

void KRCommonWebVc::tapPageToReload() {
  // The creation address, not the page that failed.
  loadURL(URL_);
  auto panel = reloadNotice();
  if (!panel) return;
  // The notice stays up during the retry. A finished load removes it; another failure that shows
  // the notice stops the spinner again.
  if (auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicator>(panel->viewWithTag(kNoticeIndicatorTag)))
    spinner->startAnimating();
}

// ---- The progress bar ----

std::shared_ptr<ui::View> KRCommonWebVc::progressBar() const {
  return titleNavBar ? titleNavBar->viewWithTag(kProgressBarTag) : nullptr;
}

std::shared_ptr<ui::View> KRCommonWebVc::setupSGProgressSubview() {
  if (!titleNavBar) return nullptr;
  // The bar lies along the bottom edge of the title bar.
  const double y = titleNavBar->frame().height() - kProgressBarHeight;
  if (auto bar = progressBar()) {
    // The width of an existing bar is kept, so a new load moves on from where the bar stands.
    ui::Rect f = bar->frame();
    bar->setFrame(ui::Rect(f.x(), y, f.width(), f.height()));
    // A bar still fading from the last load shows again (and stays).
    bar->setAlpha(1);
    return bar;
  }
  auto bar = std::make_shared<ui::View>(ui::Rect(0, y, 0, kProgressBarHeight));
  bar->setTag(kProgressBarTag);
  bar->setBackgroundColor(kProgressTint);
  titleNavBar->addSubview(bar);
  return bar;
}

void KRCommonWebVc::setSGProgressPercentage(double percentage) {
  percentage = std::clamp(percentage, 0.0, 100.0);
  // After a finish or cancel no late step may resize the bar.
  if (canceled_ || !titleNavBar) return;
  auto bar = setupSGProgressSubview();
  // 30 percent of a title bar 320 wide is 96.
  const double width = titleNavBar->frame().width() * percentage / 100;
  ui::View::animate(kShowDuration, 0, 0, [bar, width] {
    ui::Rect f = bar->frame();
    bar->setFrame(ui::Rect(f.x(), f.y(), width, f.height()));
  });
}

void KRCommonWebVc::startPercentagePressed() {
  canceled_ = false;
  // The new number outdates steps still waiting from an earlier load: they compare theirs with it
  // and stop.
  progressOn_ = (progressOn_ + 1) % kGenerations;
  runPercentageLoop();
}

void KRCommonWebVc::runPercentageLoop() {
  const int generation = progressOn_;
  std::weak_ptr<KRCommonWebVc> weak = std::static_pointer_cast<KRCommonWebVc>(self());
  // The first step is delayed too, so nothing is drawn at the start event itself. The weak pointer
  // lets the page go while a step is waiting.
  base::mainQueue().after(kClimbInterval, [weak, generation] {
    if (auto self = weak.lock()) self->percentageStep(generation, 0);
  });
}

// One step of the climb, run when its interval is over: 3 % every 0.1 s up
// to 78 %, then 0 to 2 % every 0.15 s until at least 90 % shows.
void KRCommonWebVc::percentageStep(int generation, double percentage) {
  if (canceled_) {
    progressOn_ = 0;
    return;
  }
  if (progressOn_ != generation) return;  // a newer load owns the bar
  double next;
  // The limit is tested before the step is added, so the bar can pass kClimbUntil by up to one
  // step.
  if (percentage <= kClimbUntil) {
    percentage += kClimbStep;
    setSGProgressPercentage(percentage);
    next = percentage;
  } else {
    setSGProgressPercentage(percentage);
    // No further step is scheduled here; the bar waits until the load finishes, fails or is
    // replaced.
    if (percentage >= kWaitAt) return;
    // The remainder is 0, 1 or 2, so from 84 the next step shows 84, 85 or 86 and may stand still.
    next = percentage + double(random_() % 3);
  }
  const double interval = next <= kClimbUntil ? kClimbInterval : kCreepInterval;
  std::weak_ptr<KRCommonWebVc> weak = std::static_pointer_cast<KRCommonWebVc>(self());
  base::mainQueue().after(interval, [weak, generation, next] {
    if (auto self = weak.lock()) self->percentageStep(generation, next);
  });
}

void KRCommonWebVc::finishPressed() {
  if (!titleNavBar) return;
  // Creates the bar if no step has drawn it yet, so a very quick load still shows the closing
  // sweep.
  auto bar = setupSGProgressSubview();
  // Set so that a step still waiting ends itself instead of pulling the full bar back.
  canceled_ = true;
  const double width = titleNavBar->frame().width();
  // Widening and fading run side by side for the same time. If a new load begins meanwhile,
  // setupSGProgressSubview sets alpha back to 1, and the completion below then leaves the bar in
  // place.
  ui::View::animate(kFinishDuration, [bar, width] {
    ui::Rect f = bar->frame();
    bar->setFrame(ui::Rect(f.x(), f.y(), width, f.height()));
  });
  ui::View::animate(
      kFinishDuration, [bar] { bar->setAlpha(0); },
      [bar](bool) {
        // Unless a newer load took the bar over meanwhile.
        if (bar->alpha() == 0) bar->removeFromSuperview();
      });
}

void KRCommonWebVc::cancelPressed() {
  canceled_ = true;
  // Unlike finishPressed this takes the bar away at once, with no sweep or fade.
  if (auto bar = progressBar()) bar->removeFromSuperview();
}

// ---- Turning ----

bool KRCommonWebVc::shouldAutorotateToInterfaceOrientation(ui::DeviceOrientation o) const {
  // A tablet turns every way, other devices every way but upside down.
  if (ui::Device::currentDevice().userInterfaceIdiom == ui::UserInterfaceIdiom::Pad) return true;
  return o != ui::DeviceOrientation::PortraitUpsideDown;
}

void KRCommonWebVc::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) {
  KRSuperViewController::willRotateToInterfaceOrientation(orientation, duration);
  // The share sheet is opened for one orientation, so it is closed before the turn rather than
  // laid out again.
  hideShareSheet();
}

void KRCommonWebVc::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
  KRSuperViewController::didRotateFromInterfaceOrientation(from);
  updateToolbarItems(true);
}

}  // namespace parlix
