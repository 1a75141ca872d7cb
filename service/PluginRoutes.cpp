// A group's installed plug-ins: the list a group's pages show and the small
// page each plug-in opens, with the plug-in's products as purchase links (a
// bought one links its video) and, in a paid group, the membership link.
// What a group installed is its props' "plugins".

#include <string>

#include "platform/base/Json.h"
#include "service/AccessRules.h"
#include "service/ApiServer.h"
#include "service/PaymentRoutes.h"
#include "service/PluginRoutes.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"
#include "service/WebProducts.h"

namespace parlix::service {

namespace plugin_routes {

using nlohmann::json;

// Serves two routes from one source, the plug-in items in a group's props: one returns a page of
// them as JSON, the other builds an HTML page for a single one. Both load the group first and then
// ask canReadGroup, so a refused caller learns nothing about its plug-ins. The list goes through
// addRoute and throws its failure as a RouteError; the page uses a plain handler that looks up the
// caller itself and returns each failure as a reply.
constexpr int64_t kMaxCount = 50;

// Goes through toDict because props may be stored as JSON text, as the tests do with props.dump().
// Props of another shape count as no plug-ins. Items that are no objects are dropped here, so
// callers can read keys from each item, and paging counts only the kept ones.
json installedPlugins(const ServiceStore::Group& group) {
  const json props = base::json::toDict(group.info.value("props", json()), nullptr);
  if (!props.is_object() || !props.contains("plugins") || !props["plugins"].is_array()) return json::array();
  json plugins = json::array();
  for (const auto& item : props["plugins"])
    if (item.is_object()) plugins.push_back(item);
  return plugins;
}

// The refusal is JSON although the page itself is HTML. ApiServer::failure takes the message
// before the code, the reverse of this function's order; both are string views, so a mix-up would
// still compile.
ApiReply htmlFailure(int status, std::string_view code, std::string_view message) {
  return {status, base::json::write(ApiServer::failure(message, code)), "application/json"};
}

}  // namespace plugin_routes

void registerPluginRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  WebProducts::ensureSchema(*context->store);
  addRoute(server, context, "GET", "/app/plugin/list", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("target_id");
    const ServiceStore::Group group = requireGroup(call, gid);
    if (!canReadGroup(call.store(), gid, call.uid))
      throw RouteError(std::string(kErrorNotGroupMember), "你不是该群组成员");
    // The cursor is a page number starting at 1, not an item id; zero and negative values mean the
    // first page.
    const int64_t cursor = std::max<int64_t>(1, call.integer("cursor", 1));
    const int64_t count = std::clamp<int64_t>(call.integer("count", 20), 1, plugin_routes::kMaxCount);
    const nlohmann::json plugins = plugin_routes::installedPlugins(group);
    nlohmann::json page = nlohmann::json::array();
    // Cursor 2 with count 1 starts at index (2 - 1) * 1 = 1 and returns the second item alone. A
    // start past the last item gives an empty array, not an error.
    for (size_t i = size_t((cursor - 1) * count); i < plugins.size() && page.size() < size_t(count); ++i)
      page.push_back(plugins[i]);
    return page;
  });

  // Opened by the client's web view, which carries the session as a field or
  // not at all; the page is only for a plug-in the group installed.
  std::weak_ptr<RouteContext> weak = context;
  // The handler holds the context weakly, so a registered route does not keep it alive. Each
  // request locks it for its own duration and answers 503 once it is gone.
  server.setHandler("GET", "/app/plugin/load", [weak](const ApiRequest& request) -> ApiReply {
    auto ctx = weak.lock();
    if (!ctx) return plugin_routes::htmlFailure(503, kErrorSystem, "service stopping");
    const std::string gid = request.param("target_id").value_or("");
    const std::string clientId = request.param("client_id").value_or("");
    if (gid.empty() || clientId.empty()) return plugin_routes::htmlFailure(400, kErrorMissingParameter, "missing parameter");
    const auto group = ctx->store->group(gid);
    if (!group) return plugin_routes::htmlFailure(404, kErrorNoSuchGroup, "no such group");
    // No caller is not yet a refusal: the uid is then empty and canReadGroup decides, which lets a
    // public group's page open without a session.
    const std::string uid = callerUid(request, *ctx->store, TokenFrom::HeaderOrField).value_or("");
    if (!canReadGroup(*ctx->store, gid, uid)) return plugin_routes::htmlFailure(403, kErrorNotGroupMember, "not a member");
    for (const auto& plugin : plugin_routes::installedPlugins(*group)) {
      // The first item with this client_id is the one shown, since the loop returns from within; a
      // later duplicate is not reached.
      if (base::json::stringForKey(plugin, "client_id") != clientId) continue;
      std::string name = base::json::stringForKey(plugin, "display_name");
      if (name.empty()) name = base::json::stringForKey(plugin, "name");
      const std::string groupName = base::json::stringForKey(group->info, "name");
      // Both names are data from the group's record and are escaped, so a display name such as
      // "<b>x</b>" shows as text instead of becoming markup.
      std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + escapeHtml(name) +
                         "</title></head><body><h1>" + escapeHtml(name) + "</h1><p>" + escapeHtml(groupName) +
                         "</p>";
      // The result of itemHtml is appended as markup, unlike the names above, which are escaped
      // here. The uid may be empty at this point.
      for (const auto& product : WebProducts::ofPlugin(*ctx->store, gid, clientId))
        page += WebProducts::itemHtml(product, WebProducts::isBought(*ctx->store, uid, product));
      if (isPaidGroup(*group))
        page += "<p class=\"member\"><a href=\"" + escapeHtml(WebProducts::memberHref(gid)) + "\">开通会员</a></p>";
      page += "</body></html>";
      return {200, std::move(page), "text/html; charset=utf-8"};
    }
    // A plug-in that is not installed shares the error code of a missing group; only the message
    // tells them apart.
    return plugin_routes::htmlFailure(404, kErrorNoSuchGroup, "no such plug-in");
  });
}

}  // namespace parlix::service
