#pragma once
// The discovery tab's banners and the editorial topics: "/adstheme/ads" (a
// banner list by its id), "/adstheme/theme" (one topic with its modules'
// groups and its own feeds), "/adstheme/theme/timeline" (the feeds of the
// topic's groups, paged) and "/adstheme/themehistory" (the past topics), with
// the topics' pictures under "/adstheme/pic/".

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace parlix::service {

class ApiServer;
class ServiceStore;
struct RouteContext;

void registerThemeRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context);

// Puts the world's banner lists and topics into the store:
//   "ads": [{"id": "app_lb_1", "banners": [{"id", "title", "picture", "link",
//            "order", "type", "pid", "group"}, ...]}, ...]
//   "topics": [{"id", "themename", "picture", "link" (optional), "past": bool,
//               "modules": [{"id", "type", "modulename", "groups": [gid, ...]}],
//               "dynamic": {"modulename", "feeds": [feed key, ...]}}, ...]
// A "picture" is the name of a bundle picture (letters, digits and "_");
// feeds are named by the "key" of their world entries (`feedKeys`, as
// seedFeeds answers them) and an unknown key is skipped. Topics keep the
// world's order: the current topic is the first one that is not past, and
// the past ones are listed in that order.
void seedThemes(ServiceStore& store, const nlohmann::json& world, const std::map<std::string, int64_t>& feedKeys);

}  // namespace parlix::service
