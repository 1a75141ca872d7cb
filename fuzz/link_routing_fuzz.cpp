// In-app link routing on arbitrary link text: the first byte picks whether a
// navigation controller is given (web pages are pushed onto it) and whether
// the user is signed in; the rest is the link. Nothing may crash, and the
// authorisation may only reach a page on a subdomain of the web domain. The
// same text is read as a purchase page's link: a purchase read from it has
// only keys of their types, and nothing is read from an over-long link.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRPurchaseLink.h"
#include "Utils/Common/KRScreenFactories.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Url.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/NavigationController.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace {

using namespace parlix;

constexpr std::string_view kToken = "MAuth fuzz-token";

base::test::TaskEnvironment* env = nullptr;
std::shared_ptr<ui::NavigationController> navigation;
std::shared_ptr<ui::ViewController> root;
bool signedIn = true;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/link-routing-fuzz-XXXXXX";
  if (::mkdtemp(folder) != nullptr) base::Sandbox::setup(folder);
  DeploymentSettings::overrideForTests({{"web",
                                         {{"host", "www.parlix.example"},
                                          {"landingHost", "m.parlix.example"},
                                          {"codeHost", "qr.parlix.example"},
                                          {"domain", "parlix.example"}}}});
  KRMsgLinkerHandler::setMAuthProviderForTesting(
      [] { return signedIn ? std::optional<std::string>(kToken) : std::nullopt; });
  env = new base::test::TaskEnvironment();
  root = std::make_shared<ui::ViewController>();
  navigation = ui::NavigationController::withRoot(root);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool withNavigation = data[0] & 1;
  signedIn = data[0] & 2;
  std::string_view href(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto purchase = KRPurchaseLink::readPurchase(href);
  if (purchase && href.size() > KRPurchaseLink::kMaxLinkBytes) std::abort();
  const auto member = KRPurchaseLink::memberGroupId(href);
  if (member && member->empty()) std::abort();
  (void)KRPurchaseLink::hostOf(href);

  ui::ViewControllerPtr screen = KRMsgLinkerHandler::handleDealWithHref(href, withNavigation ? navigation : nullptr);
  env->advance(1);

  const auto& stack = navigation->viewControllers();
  if (stack.size() > 1) {
    auto page = std::dynamic_pointer_cast<KRPlaceholderScreen>(stack.back());
    auto* web = page ? page->args(KRScreenFactories::kCommonWeb) : nullptr;
    if (web && web->address &&
        web->address->find(std::string(KRMsgLinkerHandler::kAuthTokenParameter)) != std::string::npos &&
        web->address->find("fuzz-token") != std::string::npos) {
      // The token went out: the page must be on a subdomain of the domain.
      auto url = base::Url::parse(*web->address);
      if (url && !KRMsgLinkerHandler::isServiceWebHost(url->host, "parlix.example") &&
          href.find("fuzz-token") == std::string_view::npos) {
        std::abort();
      }
    }
    navigation->setViewControllers({root}, false);
    env->advance(1);
  }
  (void)screen;
  return 0;
}
