/*
 * Hosts the video site in a web view and decides for each link whether the page may follow it. The
 * addresses are built from the settings when the view loads, and the link filter later compares
 * against those same strings, so they must be final before the first request. Purchase links leave
 * the web view: a product already bought opens its video at once, any other goes through
 * KRWebPurchase, and the confirmation opens the video and records the product.
 */
#include "web/GroupVipVideoViewController.h"


#include <nlohmann/json.hpp>

#include "Engine/Common/URLHelper.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRPurchaseLink.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Network/Request/HttpRequest.h"

namespace parlix {

std::shared_ptr<GroupVipVideoViewController> GroupVipVideoViewController::make() {
  return std::shared_ptr<GroupVipVideoViewController>(new GroupVipVideoViewController());
}

GroupVipVideoViewController::~GroupVipVideoViewController() {
  // The web view is shared and may outlive this page, so it is detached first. It is null if the
  // view never loaded.
  if (videoPage) videoPage->setDelegate({});
}

std::shared_ptr<ui::NavigationController> GroupVipVideoViewController::hostNavigation() const {
  return KRWebPurchase::hostNavigation(owner_, *this);
}

std::string GroupVipVideoViewController::videoOrigin() {
  const std::string host = DeploymentSettings::text(kVideoHostSetting);
  if (host.empty()) return "";
  if (host.find(':') != std::string::npos) return "http://" + host;
  const nlohmann::json port = DeploymentSettings::value(kVideoPortSetting);
  const int number = port.is_number_integer() ? port.get<int>() : kDefaultVideoPort;
  return "http://" + host + ":" + std::to_string(number);
}

void GroupVipVideoViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto root = view();
  videoPage = std::make_shared<ui::WebView>(root->bounds());
  videoPage->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  root->addSubview(videoPage);
  videoPage->setDelegate(std::weak_ptr<ui::WebViewDelegate>(sharedAs<GroupVipVideoViewController>()));

  const std::string origin = videoOrigin();
  // With no host the origin is empty and both members are bare paths; the check before loadRequest
  // then keeps the web view from loading anything.
  videoHomeUrl = origin + std::string(kHomePath);
  loginPageUrl = origin + std::string(kLoginPath);
  auto engine = KorvaleEngine::shareInstancePtr();
  const std::string auth = engine ? engine->currentMAuth().value_or("") : "";
  // The session goes only to the service's own hosts.
  if (!auth.empty() && !origin.empty() && HttpRequest::isServiceHost(loginPageUrl)) {
    const std::string gid = curGroupInfo ? curGroupInfo->groupId().value_or("") : "";
    // The result is stored back into loginPageUrl because shouldStartLoad compares whole strings:
    // were the query added only to the request, the filter would turn the page's own first load
    // away.
    loginPageUrl = URLHelper::getURL(loginPageUrl, {{"token", auth}, {"uid", engine->uid()}, {"gid", gid}});
  }
  if (!origin.empty()) videoPage->loadRequest(ui::WebRequest::withURL(loginPageUrl));
  // Purchases are remembered per loaded view; loading the view again starts with none.
  purchasedVideos.clear();
}

bool GroupVipVideoViewController::shouldStartLoad(ui::WebView&, const ui::WebRequest& request,
                                                  ui::WebNavigationType) {
  const std::string& link = request.url;
  // App links are tested first and refused to the web view even when no purchase can be read from
  // them.
  if (KRPurchaseLink::isAppLink(link)) {
    if (auto purchase = KRPurchaseLink::readPurchase(link)) handlePurchase(*purchase);
    return false;
  }
  // The match is exact, so the login address with a different query or a fragment counts as any
  // other link and goes to the link handler.
  if (!link.empty() && (link == videoHomeUrl || link == loginPageUrl)) return true;
  handToLinkHandler(link);
  return false;
}

void GroupVipVideoViewController::handToLinkHandler(const std::string& link) {
  // Without a navigation controller the handler is still called, but a screen it returns is
  // dropped.
  auto nav = hostNavigation();
  // The handler pushes web pages itself; any other screen it makes is shown here.
  if (auto screen = KRMsgLinkerHandler::handleDealWithHref(link, nav); screen && nav)
    nav->pushViewController(screen, true);
}

void GroupVipVideoViewController::handlePurchase(const KRPurchaseRequest& request) {
  if (KRWebPurchase::wasBought(purchasedVideos, request)) {
    openVideoPage(request.videoUrl.value_or(""));
    return;
  }
  KRWebPurchase::handlePurchase(sharedAs<GroupVipVideoViewController>(), request, kPurchaseRules);
}

void GroupVipVideoViewController::openVideoPage(const std::string& address) { handToLinkHandler(address); }

std::shared_ptr<ui::View> GroupVipVideoViewController::purchaseView() { return view(); }

void GroupVipVideoViewController::purchaseConfirmed(const KRPurchaseRequest& request) {
  openVideoPage(request.videoUrl.value_or(""));
  // A request without a product ID opens its video but leaves nothing in the list.
  if (request.productID) purchasedVideos.push_back(*request.productID);
}

}  // namespace parlix
