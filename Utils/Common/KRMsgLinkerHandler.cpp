/*
 * Turns the text of a link into the screen it names. handleDealWithHref parses it and branches on
 * the scheme: application links carry an id in the path, service links carry arguments in the
 * query, and web links are compared with landing addresses built from deployment settings. A
 * recognised link comes back as a view controller for the caller to show, made through
 * KRScreenFactories. Other web links are pushed on the given navigation controller instead, so a
 * null result can mean either nothing to show or a page already pushed.
 */
#include "Utils/Common/KRMsgLinkerHandler.h"

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/KRDictionaryAccessors.h"
#include "Engine/Common/URLHelper.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Services/EngineServices.h"
#include "Utils/Common/KRScreenFactories.h"
#include "platform/base/Text.h"
#include "platform/base/Url.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {

namespace kr_msg_linker_handler {

std::function<std::optional<std::string>()>& mauthProvider() {
  static std::function<std::optional<std::string>()> provider;
  return provider;
}

std::optional<std::string> currentMAuth() {
  // Once a provider is set its answer is final: a nullopt from it is returned as it is, without
  // asking the SDK.
  if (mauthProvider()) return mauthProvider()();
  const auto& sdk = KorvaleEngine::shareInstance().ruZoduInstance();
  if (!sdk) return std::nullopt;
  return sdk->yondaGetMAuth();
}

// The host exactly as written (the parser lower-cases it).
std::string rawHost(std::string_view text) {
  size_t start = text.find("://");
  if (start == std::string_view::npos) return {};
  std::string_view rest = text.substr(start + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  // A host in square brackets contains colons of its own, so the port cut is left out for it.
  if (authority.empty() || authority.front() != '[') {
    size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) authority = authority.substr(0, colon);
  }
  return std::string(authority);
}

// The path as the phone reports it: decoded, without a trailing "/".
std::string decodedPath(const base::Url& url) {
  // Decoding comes before trimming, so an escaped slash at the end goes too: "/a%20b%2F" gives "/a
  // b". A lone "/" is kept.
  std::string path = base::percentDecode(url.path);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Works on the decoded path, so "/a%2Fb" gives "b", and the root path gives an empty text.
std::string lastPathComponent(const base::Url& url) {
  std::string path = decodedPath(url);
  size_t slash = path.rfind('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  return last;
}

// Whether the address made of prefix + id names exactly the link's path.
bool samePath(const std::string& address, const base::Url& link) {
  // Comparing whole paths rejects folders between prefix and id: with prefix path "/g/", a link to
  // "/g/a/12" has "12" as its last component, but "/g/12" is not "/g/a/12".
  std::optional<base::Url> made = base::Url::parse(address);
  return made && decodedPath(*made) == decodedPath(link);
}

std::shared_ptr<KRGroupInfo> groupRecord(const std::string& groupId) {
  // A record the manager already has is preferred; otherwise a new one is made with only the id
  // set, so callers get a record, not null, even for an unknown group.
  if (auto manager = EngineServices::groupsManager()) {
    if (auto group = manager->getGroupInfoByGid(groupId)) return group;
  }
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupId(groupId);
  return group;
}

std::optional<std::string> param(const nlohmann::json& params, std::string_view key) {
  return stringObjectForKey(params, key);
}

std::string paramText(const nlohmann::json& params, std::string_view key) {
  return param(params, key).value_or("");
}

// A text's boolean reading as the phone does it: after blanks, signs and
// leading zeros, "Y", "y", "T", "t" or a digit 1-9 reads as true.
bool boolValue(const std::optional<std::string>& text) {
  // " +007" loses the blank, the sign and both zeros and is true by its 7; "0" and "" run out of
  // characters and are false, as is "--1", since one sign at most is skipped.
  if (!text) return false;
  size_t i = 0;
  while (i < text->size() && ((*text)[i] == ' ' || (*text)[i] == '\t' || (*text)[i] == '\n')) ++i;
  if (i < text->size() && ((*text)[i] == '+' || (*text)[i] == '-')) ++i;
  while (i < text->size() && (*text)[i] == '0') ++i;
  if (i >= text->size()) return false;
  char c = (*text)[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Characters a link may hold as they are; everything else is escaped.
const base::CharacterSet& linkAllowed() {
  static const base::CharacterSet set =
      base::CharacterSet::alphanumerics().adding("-._~:/?#[]@!$&'()*+,;=");
  return set;
}

ui::ViewControllerPtr showFeed(const nlohmann::json& params, const KRScreenArgsEdits* edits) {
  auto feed = std::make_shared<KRFeedInfo>();
  feed->feedId = param(params, "feedid");
  bool rubMeal = param(params, "type") == std::optional<std::string>("cengfan");
  std::shared_ptr<KRFeedCommentInfo> comment;
  if (param(params, "action") == std::optional<std::string>("reply")) {
    // Only a reply fills comment; bCommit is later derived from its being non-null, so the
    // selected comment and the flag agree on both screens.
    comment = std::make_shared<KRFeedCommentInfo>();
    comment->commentId = param(params, "commentid");
    auto user = std::make_shared<KRUserInfo>();
    user->uid = param(params, "uid");
    if (auto nickname = param(params, "nickname")) {
      user->setNickName(base::percentDecode(*nickname));
    } else {
      user->setNickName(std::nullopt);
    }
    comment->userInfo = user;
  }
  if (rubMeal) {
    KRScreenFactories::RubMealDetailArgs screen;
    screen.feedInfo = feed;
    screen.selCommentInfo = comment;
    screen.bCommit = comment != nullptr;
    return KRScreenFactories::make(KRScreenFactories::kRubMealDetail, screen, edits);
  }
  KRScreenFactories::FeedDetailArgs screen;
  screen.feedInfo = feed;
  screen.bShowGroupEntry = true;
  screen.selCommentInfo = comment;
  screen.bCommit = comment != nullptr;
  return KRScreenFactories::make(KRScreenFactories::kFeedDetail, screen, edits);
}

ui::ViewControllerPtr handleServiceLink(const base::Url& url, const ui::NavigationControllerPtr& navigation,
                                        const KRScreenArgsEdits* edits);

// Takes the id from the last path component and the kind from the host, matched in exact letter
// case through rawHost: "Group" is not "group" and yields null. The query plays no part.
ui::ViewControllerPtr handleAppLink(const base::Url& url, const std::string& text, const KRScreenArgsEdits* edits) {
  std::string id = lastPathComponent(url);
  if (id.empty() || id == "/") return nullptr;
  std::string host = rawHost(text);
  if (host == "user") return KRMsgLinkerHandler::getUserProfileVcBy(id, edits);
  if (host == "group") return KRMsgLinkerHandler::getGroupVcBy(id, edits);
  if (host == "feed") return KRMsgLinkerHandler::getFeedVcBy(id, edits);
  return nullptr;
}

ui::ViewControllerPtr handleServiceLink(const base::Url& url, const ui::NavigationControllerPtr& navigation,
                                        const KRScreenArgsEdits* edits) {
  // Here letter case is ignored, unlike in handleAppLink. A host not listed below ends in null.
  std::string host = base::text::lowercase(url.host);
  nlohmann::json params = KRCommonUtils::getParamDictFrom(url.query);
  if (host == "groupconven") {
    KRScreenFactories::ConvenArgs screen;
    screen.groupId = param(params, "wgid");
    screen.importGroupId = param(params, "gid");
    return KRScreenFactories::make(KRScreenFactories::kConven, screen, edits);
  }
  if (host == "showuser") return KRMsgLinkerHandler::getUserProfileVcBy(paramText(params, "uid"), edits);
  if (host == "showgroup") return KRMsgLinkerHandler::getGroupVcBy(paramText(params, "gid"), edits);
  if (host == "showfeed") return showFeed(params, edits);
  if (host == "groupuser_manage") {
    KRScreenFactories::GroupArgs screen;
    screen.groupInfo = groupRecord(paramText(params, "gid"));
    return KRScreenFactories::make(KRScreenFactories::kGroupMembersMan, screen, edits);
  }
  if (host == "vipmemberpage") {
    KRScreenFactories::GroupArgs screen;
    screen.groupInfo = groupRecord(paramText(params, "gid"));
    return KRScreenFactories::make(KRScreenFactories::kGroupVIP, screen, edits);
  }
  if (host == "show_category_group") {
    return KRScreenFactories::make(KRScreenFactories::kGroupSort, KRScreenFactories::GroupSortArgs{.bUnion = false}, edits);
  }
  // The navigation goes along because the inner link may be a web address, which handleWebLink can
  // push itself while this call returns null.
  if (host == "openwebview") {
    // The value is shorter than this link, so nesting ends.
    return KRMsgLinkerHandler::handleDealWithHref(paramText(params, "url"), navigation, edits);
  }
  if (host == "open_group_topic") {
    KRScreenFactories::ThemeArgs screen;
    screen.themeid = param(params, "tid");
    screen.bHistory = boolValue(param(params, "bHistory"));
    return KRScreenFactories::make(KRScreenFactories::kTheme, screen, edits);
  }
  if (host == "open_my_currency") return KRScreenFactories::make(KRScreenFactories::kMyCurrency, {}, edits);
  return nullptr;
}

void openWebPage(const base::Url& url, const std::string& text, const ui::NavigationControllerPtr& navigation,
                 const KRScreenArgsEdits* edits) {
  if (!navigation) return;
  std::string address = text;
  std::string domain = base::text::lowercase(DeploymentSettings::text(KRMsgLinkerHandler::kWebDomainSetting));
  // The token is added only when the host lies under the configured domain, so an address on
  // another host is opened without it.
  if (KRMsgLinkerHandler::isServiceWebHost(url.host, domain)) {
    std::optional<std::string> auth = currentMAuth();
    if (auth && !auth->empty()) {
      nlohmann::json params = nlohmann::json::object();
      if (!url.query.empty()) {
        params = KRCommonUtils::getParamDictFrom(url.query);
        // The query is cut off because its parameters go to getURL in params; with the token
        // assigned by key, a value the link already had under that name is replaced, not repeated.
        address = address.substr(0, address.find('?'));
      }
      params[std::string(KRMsgLinkerHandler::kAuthTokenParameter)] = *auth;
      address = URLHelper::getURL(address, params);
    }
  }
  KRScreenFactories::CommonWebArgs screen;
  screen.address = address;
  screen.availableActions = KRMsgLinkerHandler::kAllWebActions;
  navigation->pushViewController(KRScreenFactories::make(KRScreenFactories::kCommonWeb, screen, edits), true);
}

ui::ViewControllerPtr handleWebLink(std::string_view href, const base::Url& url, const std::string& text,
                                    const ui::NavigationControllerPtr& navigation, const KRScreenArgsEdits* edits) {
  std::string webHost = DeploymentSettings::text(KRMsgLinkerHandler::kWebHostSetting);
  std::string landingHost = DeploymentSettings::text(KRMsgLinkerHandler::kLandingHostSetting);
  std::string codeHost = DeploymentSettings::text(KRMsgLinkerHandler::kCodeHostSetting);
  std::string last = lastPathComponent(url);
  size_t lastLength = base::text::length16(last);
  // A host missing from the settings gives an empty prefix, which startsWith refuses; an empty
  // prefix would otherwise match every link.
  auto prefix = [](const std::string& host, std::string_view path) {
    return host.empty() ? std::string() : "http://" + host + std::string(path);
  };
  auto startsWith = [&](const std::string& p) { return !p.empty() && base::text::hasPrefix(href, p); };

  std::string groupLanding = prefix(webHost, KRMsgLinkerHandler::kGroupLandingPath);
  std::string codeGroup = prefix(codeHost, KRMsgLinkerHandler::kCodeGroupPath);
  std::string codeUser = prefix(codeHost, KRMsgLinkerHandler::kCodeUserPath);
  std::string feedLanding = prefix(webHost, KRMsgLinkerHandler::kFeedLandingPath);
  std::string mealLanding = prefix(landingHost, KRMsgLinkerHandler::kRubMealLandingPath);

  if (startsWith(groupLanding)) {
    // Six UTF-16 units before the id are dropped, and at least one must remain: "abcdef12" has 8
    // and gives "12".
    if (lastLength > 6) {
      std::string id = base::text::substr16(last, 6);
      if (samePath(groupLanding + id, url)) return KRMsgLinkerHandler::getGroupVcBy(id, edits);
    }
  } else if (startsWith(codeGroup)) {
    if (samePath(codeGroup + last, url)) return KRMsgLinkerHandler::getGroupVcBy(last, edits);
  } else if (startsWith(codeUser)) {
    if (samePath(codeUser + last, url)) return KRMsgLinkerHandler::getUserProfileVcBy(last, edits);
  } else if (startsWith(feedLanding)) {
    // Five units are dropped here and eight in the next branch: "abcde77" gives "77".
    if (lastLength >= 5) return KRMsgLinkerHandler::getFeedVcBy(base::text::substr16(last, 5), edits);
  } else if (startsWith(mealLanding)) {
    if (lastLength >= 8) {
      auto feed = std::make_shared<KRFeedInfo>();
      feed->feedId = base::text::substr16(last, 8);
      KRScreenFactories::RubMealDetailArgs screen;
      screen.feedInfo = feed;
      return KRScreenFactories::make(KRScreenFactories::kRubMealDetail, screen, edits);
    }
  }
  // Reached by the links for which no branch above returned; the null tells the caller there is no
  // screen left to show.
  openWebPage(url, text, navigation, edits);
  return nullptr;
}

}  // namespace kr_msg_linker_handler

ui::ViewControllerPtr KRMsgLinkerHandler::handleDealWithHref(std::string_view href,
                                                             const ui::NavigationControllerPtr& navigation,
                                                             const KRScreenArgsEdits* edits) {
  std::string text(href);
  std::optional<base::Url> url = base::Url::parse(text);
  // A text that does not parse gets one more try with the characters outside linkAllowed escaped,
  // such as a space as "%20"; invalid UTF-8 is refused first.
  if (!url) {
    if (!base::text::isValidUtf8(href)) return nullptr;
    // From here text holds the escaped form, used for the host and the page address, while href
    // stays as given and is what the landing prefixes are matched against.
    text = base::percentEncode(href, kr_msg_linker_handler::linkAllowed());
    url = base::Url::parse(text);
    if (!url) return nullptr;
  }
  std::string scheme = base::text::lowercase(url->scheme);
  if (scheme == kAppScheme) return kr_msg_linker_handler::handleAppLink(*url, text, edits);
  if (scheme == kServiceScheme) return kr_msg_linker_handler::handleServiceLink(*url, navigation, edits);
  // A prefix test on the scheme, so https is taken as well as http; the two exact comparisons come
  // first.
  if (base::text::hasPrefix(scheme, "http")) return kr_msg_linker_handler::handleWebLink(href, *url, text, navigation, edits);
  return nullptr;
}

ui::ViewControllerPtr KRMsgLinkerHandler::getUserProfileVcBy(const std::string& uid, const KRScreenArgsEdits* edits) {
  KRScreenFactories::ProfileArgs screen;
  screen.uid = uid;
  return KRScreenFactories::make(KRScreenFactories::kProfile, screen, edits);
}

ui::ViewControllerPtr KRMsgLinkerHandler::getGroupVcBy(const std::string& groupId, const KRScreenArgsEdits* edits) {
  KRScreenFactories::GroupHomeArgs screen;
  screen.groupInfo = kr_msg_linker_handler::groupRecord(groupId);
  return KRScreenFactories::make(KRScreenFactories::kGroupHome, screen, edits);
}

ui::ViewControllerPtr KRMsgLinkerHandler::getFeedVcBy(const std::string& feedId, const KRScreenArgsEdits* edits) {
  // The feed carries only its id, and bShowGroupEntry is set as in showFeed.
  auto feed = std::make_shared<KRFeedInfo>();
  feed->feedId = feedId;
  KRScreenFactories::FeedDetailArgs screen;
  screen.feedInfo = feed;
  screen.bShowGroupEntry = true;
  return KRScreenFactories::make(KRScreenFactories::kFeedDetail, screen, edits);
}

// Host setting and path are the ones handleWebLink builds its group prefix from, so a change to
// one side must be carried to the other.
std::string KRMsgLinkerHandler::groupLandingLink(std::string_view gid) {
  return "http://" + DeploymentSettings::text(kWebHostSetting) + std::string(kGroupLandingPath) +
         base::percentEncode(gid, base::CharacterSet::urlFormValueAllowed());
}

std::string KRMsgLinkerHandler::rubMealLandingLink(std::string_view id) {
  return "http://" + DeploymentSettings::text(kLandingHostSetting) + std::string(kRubMealLandingPath) +
         base::percentEncode(id, base::CharacterSet::urlFormValueAllowed());
}

bool KRMsgLinkerHandler::isServiceWebHost(std::string_view host, std::string_view domain) {
  // An empty domain would leave "." as the suffix and match a host written with a final dot.
  if (domain.empty()) return false;
  std::string h = base::text::lowercase(host);
  std::string suffix = "." + base::text::lowercase(domain);
  return h.size() > suffix.size() && base::text::hasSuffix(h, suffix);
}

void KRMsgLinkerHandler::setMAuthProviderForTesting(std::function<std::optional<std::string>()> provider) {
  // An empty function removes the override, and currentMAuth asks the SDK again.
  kr_msg_linker_handler::mauthProvider() = std::move(provider);
}

}  // namespace parlix
