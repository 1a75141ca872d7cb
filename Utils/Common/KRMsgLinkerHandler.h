#pragma once
// Turns a link into the screen that shows its target: "parlix://<host>/<id>"
// links of the application, "fenro://<host>?<parameters>" links of the
// service, and web links (landing and QR-card pages of the service open the
// native screen; any other page opens the in-app web page).
//
// The service's hosts are deployment settings ("web" in settings.json). The
// signed-in user's authorisation goes only to pages on a subdomain of the web
// domain (the host ends with "." + domain), never to the bare domain or to a
// host that merely contains the domain's text.
//
// Screens are made through KRScreenFactories. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

namespace parlix {

class KRScreenArgsEdits;

class KRMsgLinkerHandler {
 public:
  static constexpr std::string_view kAppScheme = "parlix";
  static constexpr std::string_view kServiceScheme = "fenro";
  static constexpr std::string_view kAuthTokenParameter = "mauth_token";
  // Every page action of the in-app web page.
  static constexpr int32_t kAllWebActions = 15;

  static constexpr std::string_view kGroupLandingPath = "/landing/group_";
  static constexpr std::string_view kFeedLandingPath = "/landing/item_";
  static constexpr std::string_view kRubMealLandingPath = "/landing/cengfan_";
  static constexpr std::string_view kCodeGroupPath = "/group/";
  static constexpr std::string_view kCodeUserPath = "/user/";

  // Deployment settings ("web" in settings.json).
  static constexpr std::string_view kWebHostSetting = "web.host";
  static constexpr std::string_view kLandingHostSetting = "web.landingHost";
  static constexpr std::string_view kCodeHostSetting = "web.codeHost";
  static constexpr std::string_view kWebDomainSetting = "web.domain";

  // The screen for the link, which the caller pushes; null when the link names
  // nothing known. A web page is pushed here onto `navigation` (nothing
  // happens without one) and null is answered. `edits` (may be null) add the
  // caller's arguments to the screen the link names before it is made.
  static ui::ViewControllerPtr handleDealWithHref(std::string_view href,
                                                  const ui::NavigationControllerPtr& navigation,
                                                  const KRScreenArgsEdits* edits = nullptr);

  static ui::ViewControllerPtr getUserProfileVcBy(const std::string& uid, const KRScreenArgsEdits* edits = nullptr);
  // The joined group's record, else a new record holding only the id.
  static ui::ViewControllerPtr getGroupVcBy(const std::string& groupId, const KRScreenArgsEdits* edits = nullptr);
  static ui::ViewControllerPtr getFeedVcBy(const std::string& feedId, const KRScreenArgsEdits* edits = nullptr);

  // The group's landing page on the web host; the id is encoded, as ids come
  // from the service.
  static std::string groupLandingLink(std::string_view gid);
  // A meal invitation's landing page on the landing host; the id is encoded
  // too, as it may come from the invitation's own text.
  static std::string rubMealLandingLink(std::string_view id);

  // True when a page on `host` may receive the signed-in authorisation: the
  // host is a subdomain of `domain` on a label boundary.
  static bool isServiceWebHost(std::string_view host, std::string_view domain);

  // Where the signed-in authorisation comes from; null restores the engine's
  // SDK instance.
  static void setMAuthProviderForTesting(std::function<std::optional<std::string>()> provider);
};

}  // namespace parlix
