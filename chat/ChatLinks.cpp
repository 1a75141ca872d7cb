/*
 * Parses a tapped link, chooses a page by its host and passes the query values to the chat's own
 * methods, which open the page.
 */
#include "chat/ChatLinks.h"

#include <algorithm>
#include <map>
#include <string>

#include "chat/ChatViewController.h"
#include "platform/base/Url.h"

namespace parlix {

void ChatLinks::handleClickByUrlAction(std::string_view url) {
  auto parsed = base::Url::parse(url);
  if (!parsed || parsed->query.empty()) return;
  std::map<std::string, std::string> params;
  // emplace keeps the first value of a repeated name: gid=1&gid=2 gives 1.
  for (const auto& [name, value] : base::parseQuery(parsed->query)) params.emplace(name, value);
  if (params.empty()) return;
  auto param = [&params](const char* name) {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  };
  std::string host = parsed->host;
  // Lower-casing lets "ShowGroup" match kHostGroup; the unsigned char keeps negative values away
  // from tolower.
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  if (host == kHostImportGroup) {
    chat_.handleImportGroup(param("gid"), param("wgid"));
  } else if (host == kHostUser) {
    chat_.openProfileFor(param("uid"));
  } else if (host == kHostGroup) {
    chat_.openGroupView(param("gid"), std::nullopt, 0);
  } else if (host == kHostFeed) {
    // A missing type reads as empty and so opens the ordinary feed page.
    if (param("type") == kMealFeedType)
      chat_.openRubMealFeedView(param("feedid"));
    else
      chat_.openFeedView(param("feedid"), false);
  }
}

}  // namespace parlix
