// Finding groups and places: the group categories and hot tags, recommended
// and nearby public groups, search by tag and by keyword, and the places
// around a position that a new public group may take. Distances are
// measured from the places groups keep in their "geo".

#include "service/GroupFindRoutes.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/geo/LocationManager.h"
#include "service/AccessRules.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace group_find_routes {

constexpr int64_t kPageSize = 20;
// The search radius of a keyword place search.
constexpr double kPlaceSearchRange = 20000;

struct Category {
  const char* name;
  const char* icon;     // its path on the picture host
  const char* picture;  // the bundle picture served there
  std::vector<const char*> children;
};

// The categories a group may be filed under, with the tags that find them.
const std::vector<Category>& categories() {
  static const std::vector<Category> all = {
      {"户外", "group/tags/outdoor.png", "group_tag_outdoor", {"爬山", "徒步", "骑行"}},
      {"运动", "group/tags/sport.png", "group_tag_sport", {"跑步", "羽毛球", "篮球"}},
      {"美食", "group/tags/food.png", "group_tag_food", {"火锅", "咖啡"}},
      {"摄影", "group/tags/photo.png", "group_tag_photo", {"街拍", "风光"}},
      {"读书", "group/tags/reading.png", "group_tag_reading", {"小说", "历史"}},
      {"亲子", "group/tags/family.png", "group_tag_family", {"早教", "遛娃"}},
  };
  return all;
}

constexpr std::string_view kCategoryIconPrefix = "/group/tags/";
constexpr std::string_view kPlaceIconPrefix = "/poi/icon/";

// The icons of the places' categories.
struct PlaceIcon {
  const char* category;
  const char* picture;
};
constexpr PlaceIcon kPlaceIcons[] = {
    {"小区", "poi_icon_home"}, {"商务写字楼", "poi_icon_office"}, {"学校", "poi_icon_school"}, {"公园", "poi_icon_park"}};


constexpr const char* kHotTags[] = {"爬山", "跑步", "咖啡", "摄影", "骑行", "读书"};

// The places the place picker offers. Positions are GCJ-02; a position kept
// as text is read when it is a plain number, and a place without a usable
// position is left out of every answer.
constexpr std::string_view kPlaceSchema =
    "CREATE TABLE IF NOT EXISTS places (poiid TEXT PRIMARY KEY, title TEXT, address TEXT, category TEXT,"
    " lat, lon);";
// Without a keyword the list reaches this far unless the call says otherwise.
constexpr double kPlaceListRange = 50000;

struct Place {
  std::string poiid;
  std::string title;
  std::string address;
  std::string category;
  double lat = 0;
  double lon = 0;
};

// The well-known places every fresh table starts with; the demo world adds
// its neighbourhood.
constexpr const char* kBasePlaces = R"([
  {"poiid": "P1001", "title": "望京花园", "address": "北京市朝阳区望京西路", "category": "小区", "lat": 39.9960, "lon": 116.4700},
  {"poiid": "P1002", "title": "方恒国际中心", "address": "北京市朝阳区阜通东大街6号", "category": "商务写字楼", "lat": 39.9890, "lon": 116.4810},
  {"poiid": "P1003", "title": "北京中学", "address": "北京市朝阳区望京北路", "category": "学校", "lat": 40.0030, "lon": 116.4760},
  {"poiid": "P1004", "title": "奥林匹克森林公园", "address": "北京市朝阳区科荟路", "category": "公园", "lat": 40.0170, "lon": 116.3900},
  {"poiid": "P1005", "title": "国贸大厦", "address": "北京市朝阳区建国门外大街1号", "category": "商务写字楼", "lat": 39.9087, "lon": 116.4597},
  {"poiid": "P1006", "title": "清华大学", "address": "北京市海淀区双清路30号", "category": "学校", "lat": 40.0000, "lon": 116.3260},
  {"poiid": "P1007", "title": "回龙观小区", "address": "北京市昌平区回龙观", "category": "小区", "lat": 40.0700, "lon": 116.3300},
  {"poiid": "P1008", "title": "香山公园", "address": "北京市海淀区买卖街40号", "category": "公园", "lat": 39.9920, "lon": 116.1880}
])";

// A column holding a number, or a number as text; none for anything else.
std::optional<double> lenientNumber(const SQLite::Column& column) {
  if (column.isInteger() || column.isFloat()) return column.getDouble();
  if (!column.isText()) return std::nullopt;
  const std::string text = base::text::trim(column.getString());
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The places whose title or address holds `q` (all for an empty one) in
// `category` (all for an empty one). The keyword is matched as plain text.
std::vector<Place> placesMatching(ServiceStore& store, const std::string& q, const std::string& category) {
  std::vector<Place> found;
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db,
                        "SELECT poiid, title, address, category, lat, lon FROM places"
                        " WHERE (?1 = '' OR instr(ifnull(title, ''), ?1) > 0 OR instr(ifnull(address, ''), ?1) > 0)"
                        " AND (?2 = '' OR category = ?2) ORDER BY poiid");
    s.bind(1, q);
    s.bind(2, category);
    while (s.executeStep()) {
      const auto lat = lenientNumber(s.getColumn(4));
      const auto lon = lenientNumber(s.getColumn(5));
      if (!lat || !lon || std::abs(*lat) > 90 || std::abs(*lon) > 180) {
        PLX_LOG_WARN("place {} without a usable position left out", s.getColumn(0).getString());
        continue;
      }
      found.push_back({s.getColumn(0).getString(), s.getColumn(1).getString(), s.getColumn(2).getString(),
                       s.getColumn(3).getString(), *lat, *lon});
    }
  });
  return found;
}

// The caller's position; none when a coordinate is missing or both are 0.
std::optional<std::pair<double, double>> positionOf(Call& call) {
  auto lat = call.coordinate("latitude", 90);
  auto lon = call.coordinate("longitude", 180);
  if (!lat || !lon || (*lat == 0 && *lon == 0)) return std::nullopt;
  return std::make_pair(*lat, *lon);
}

std::vector<ServiceStore::Group> allGroups(Call& call) {
  std::vector<std::string> gids;
  call.store().with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT gid FROM groups ORDER BY CAST(gid AS INTEGER)");
    while (s.executeStep()) gids.push_back(s.getColumn(0).getString());
  });
  std::vector<ServiceStore::Group> groups;
  for (const auto& gid : gids)
    if (auto group = call.store().group(gid)) groups.push_back(std::move(*group));
  return groups;
}

std::optional<double> distanceTo(const ServiceStore::Group& group, const std::optional<std::pair<double, double>>& at) {
  if (!at) return std::nullopt;
  const nlohmann::json where = base::json::dictForKey(group.info, "geo");
  if (!where.contains("latitude") || !where.contains("longitude")) return std::nullopt;
  return geo::distanceMetres({at->first, at->second},
                             {base::json::doubleForKey(where, "latitude"), base::json::doubleForKey(where, "longitude")});
}

nlohmann::json recordWithDistance(Call& call, const ServiceStore::Group& group, std::optional<double> metres) {
  nlohmann::json record = groupRecord(call.store(), group.gid, call.uid).value_or(nlohmann::json::object());
  if (metres) record["distance"] = std::round(*metres);
  return record;
}

// The tags a group is found by: its own "tags", and its category's name and children.
std::vector<std::string> tagsOf(const ServiceStore::Group& group) {
  std::vector<std::string> tags;
  if (group.info.contains("tags") && group.info["tags"].is_array())
    for (const auto& tag : group.info["tags"])
      if (tag.is_string()) tags.push_back(tag.get<std::string>());
  const std::string category = base::json::stringForKey(group.info, "category");
  for (const auto& c : categories()) {
    if (category != c.name) continue;
    tags.push_back(c.name);
    for (const char* child : c.children) tags.push_back(child);
  }
  return tags;
}

// Nearest first when a position is known; groups without a place after those with one.
void sortByDistance(std::vector<std::pair<ServiceStore::Group, std::optional<double>>>& found) {
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.second.has_value() != b.second.has_value()) return a.second.has_value();
    return a.second && *a.second < *b.second;
  });
}

// A page of search results: {"result": [...], "nextCursor": next page or -1}.
nlohmann::json searchPage(Call& call, const std::function<bool(const ServiceStore::Group&)>& matches) {
  const int64_t page = std::max<int64_t>(1, call.integer("page", 1));
  const int64_t count = std::clamp<int64_t>(call.integer("count", kPageSize), 1, 100);
  const auto at = positionOf(call);
  std::vector<std::pair<ServiceStore::Group, std::optional<double>>> found;
  for (auto& group : allGroups(call))
    if (isOfferedToStrangers(group) && matches(group)) found.emplace_back(group, distanceTo(group, at));
  sortByDistance(found);
  nlohmann::json results = nlohmann::json::array();
  const size_t from = size_t((page - 1) * count);
  for (size_t i = from; i < found.size() && i < from + size_t(count); ++i)
    results.push_back(recordWithDistance(call, found[i].first, found[i].second));
  const bool more = from + size_t(count) < found.size();
  return {{"result", std::move(results)}, {"nextCursor", more ? page + 1 : int64_t(-1)}};
}

// ---- Categories with their groups ----

constexpr int64_t kCategoryPageSize = 5;
// Groups shown under one category.
constexpr size_t kGroupsPerCategory = 20;

// A page of categories, each with its public groups (type 0) or its public
// unions (type 1) in the order they were made; categories with none are left out. The first page is asked with
// -1: {"tags": [...], "nextCursor": next page or -1}.
nlohmann::json categoryPage(Call& call) {
  const int64_t type = call.integer("type", 0);
  if (type != 0 && type != 1) throw RouteError::badParameter("type");
  const int64_t page = std::max<int64_t>(1, call.integer("page", -1));
  const int64_t count = std::clamp<int64_t>(call.integer("count", kCategoryPageSize), 1, 50);
  const auto groups = allGroups(call);
  nlohmann::json filled = nlohmann::json::array();
  for (const auto& c : categories()) {
    nlohmann::json found = nlohmann::json::array();
    for (const auto& group : groups) {
      // Private unions stay out like private groups.
      if (!isOfferedToStrangers(group) || (type == 1) != isUnion(group)) continue;
      // Filed under the category, or tagged with one of its children.
      const auto tags = tagsOf(group);
      const bool filed = std::any_of(tags.begin(), tags.end(), [&](const std::string& tag) {
        return tag == c.name || std::find(c.children.begin(), c.children.end(), tag) != c.children.end();
      });
      if (!filed) continue;
      found.push_back(recordWithDistance(call, group, std::nullopt));
      if (found.size() == kGroupsPerCategory) break;
    }
    if (found.empty()) continue;
    nlohmann::json children = nlohmann::json::array();
    for (const char* child : c.children) children.push_back({{"name", child}});
    filled.push_back({{"name", c.name}, {"icon", c.icon}, {"child", std::move(children)}, {"group", std::move(found)}});
  }
  nlohmann::json tags = nlohmann::json::array();
  const size_t from = size_t((page - 1) * count);
  for (size_t i = from; i < filled.size() && i < from + size_t(count); ++i) tags.push_back(filled[i]);
  const bool more = from + size_t(count) < filled.size();
  return {{"tags", std::move(tags)}, {"nextCursor", more ? page + 1 : int64_t(-1)}};
}

}  // namespace group_find_routes

nlohmann::json searchGroupsByKey(Call& call, const std::string& key, GroupKind kind) {
  const std::string wanted = base::text::lowercase(base::text::trim(key));
  return group_find_routes::searchPage(call, [&](const ServiceStore::Group& group) {
    if (wanted.empty()) return false;
    if (kind == GroupKind::Unions && !isUnion(group)) return false;
    for (const char* field : {"name", "intra"}) {
      if (base::text::lowercase(base::json::stringForKey(group.info, field)).find(wanted) != std::string::npos)
        return true;
    }
    return group.gid == wanted;
  });
}

void registerGroupFindRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  // The categories' icons, drawn with the bundle's pictures; only the paths
  // the categories name are served.
  server.setPrefixHandler("GET", group_find_routes::kCategoryIconPrefix, [](const ApiRequest& request) {
    for (const auto& c : group_find_routes::categories()) {
      if (request.path == "/" + std::string(c.icon)) return bundlePicture(c.picture);
    }
    return noSuchPicture();
  });
  // The place categories' icons, at "/poi/icon/<category>.png".
  server.setPrefixHandler("GET", group_find_routes::kPlaceIconPrefix, [](const ApiRequest& request) {
    for (const auto& icon : group_find_routes::kPlaceIcons) {
      if (request.path == std::string(group_find_routes::kPlaceIconPrefix) + icon.category + ".png") return bundlePicture(icon.picture);
    }
    return noSuchPicture();
  });
  addRoute(server, context, "GET", "/group/tags", Access::SignedIn, [](Call&) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& c : group_find_routes::categories()) {
      nlohmann::json children = nlohmann::json::array();
      for (const char* child : c.children) children.push_back({{"name", child}});
      list.push_back({{"name", c.name}, {"icon", c.icon}, {"child", std::move(children)}});
    }
    return list;
  });

  addRoute(server, context, "GET", "/group/hot/tags", Access::SignedIn, [](Call&) {
    nlohmann::json tags = nlohmann::json::array();
    for (const char* tag : group_find_routes::kHotTags) tags.push_back(tag);
    return tags;
  });

  // Public groups, nearest first when a position is sent, most members otherwise.
  addRoute(server, context, "GET", "/group/recommend/group", Access::SignedIn, [](Call& call) {
    const int64_t count = std::clamp<int64_t>(call.integer("count", 50), 1, 100);
    const auto at = group_find_routes::positionOf(call);
    std::vector<std::pair<ServiceStore::Group, std::optional<double>>> found;
    for (auto& group : group_find_routes::allGroups(call))
      if (isOfferedToStrangers(group) && !isUnion(group))
        found.emplace_back(group, group_find_routes::distanceTo(group, at));
    std::stable_sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
      return call.store().members(a.first.gid).size() > call.store().members(b.first.gid).size();
    });
    if (at) group_find_routes::sortByDistance(found);
    nlohmann::json groups = nlohmann::json::array();
    for (size_t i = 0; i < found.size() && i < size_t(count); ++i)
      groups.push_back(group_find_routes::recordWithDistance(call, found[i].first, found[i].second));
    return nlohmann::json{{"groups", std::move(groups)}};
  });

  // Public groups with a place, nearest first, a page of groups at a time,
  // arranged in distance bands; an empty list past the last page.
  addRoute(server, context, "GET", "/recommend/groups/group_nearby", Access::SignedIn, [](Call& call) {
    const auto at = group_find_routes::positionOf(call);
    if (!at) throw RouteError::badParameter("latitude");
    const int64_t page = std::max<int64_t>(1, call.integer("page", 1));
    const int64_t count = std::clamp<int64_t>(call.integer("count", group_find_routes::kPageSize), 1, 100);
    std::vector<std::pair<ServiceStore::Group, std::optional<double>>> found;
    for (auto& group : group_find_routes::allGroups(call)) {
      auto metres = group_find_routes::distanceTo(group, at);
      if (isOfferedToStrangers(group) && metres) found.emplace_back(group, metres);
    }
    group_find_routes::sortByDistance(found);
    nlohmann::json bands = nlohmann::json::array();
    const size_t from = size_t((page - 1) * count);
    for (size_t i = from; i < found.size() && i < from + size_t(count); ++i) {
      const double metres = *found[i].second;
      const DistanceBand& band = distanceBandOf(metres);
      if (bands.empty() || bands.back()["title"] != band.title)
        bands.push_back({{"title", band.title}, {"distance", band.within}, {"groups", nlohmann::json::array()}});
      bands.back()["groups"].push_back(group_find_routes::recordWithDistance(call, found[i].first, metres));
    }
    return bands;
  });

  // Groups found by tag; "cat2" 0 leaves unions out and 1 lists unions only.
  // Nearest first when a position is sent.
  addRoute(server, context, "GET", "/search/group/by_tag", Access::SignedIn, [](Call& call) {
    const std::string tag = base::text::trim(call.text("tag"));
    const auto cat2 = call.optionalText("cat2");
    if (cat2 && *cat2 != "0" && *cat2 != "1") throw RouteError::badParameter("cat2");
    return group_find_routes::searchPage(call, [&](const ServiceStore::Group& group) {
      if (cat2 && (*cat2 == "1") != isUnion(group)) return false;
      const auto tags = group_find_routes::tagsOf(group);
      return !tag.empty() && std::find(tags.begin(), tags.end(), tag) != tags.end();
    });
  });

  addRoute(server, context, "GET", "/search/group/alltags", Access::SignedIn,
           [](Call& call) { return group_find_routes::categoryPage(call); });

  // Places around a position: all of them by distance, or those whose title
  // or address holds "q" within "range"; "wb_category" keeps one category.
  context->store->ensureSchema(group_find_routes::kPlaceSchema);
  bool noPlaces = false;
  context->store->with([&](SQLite::Database& db) {
    noPlaces = db.execAndGet("SELECT COUNT(*) FROM places").getInt64() == 0;
  });
  if (noPlaces)
    seedPlaces(*context->store, nlohmann::json{{"places", base::json::parse(group_find_routes::kBasePlaces).value_or(nlohmann::json::array())}}, "");
  addRoute(server, context, "GET", "/recommend/pois/nearby", Access::SignedIn, [](Call& call) {
    const auto at = group_find_routes::positionOf(call);
    if (!at) throw RouteError::badParameter("latitude");
    const std::string q = base::text::trim(call.optionalText("q").value_or(""));
    const double range = double(call.integer(
        "range", int64_t(q.empty() ? group_find_routes::kPlaceListRange : group_find_routes::kPlaceSearchRange)));
    const std::string category = call.optionalText("wb_category").value_or("");
    const int64_t page = std::max<int64_t>(1, call.integer("page", 1));
    const int64_t count = std::clamp<int64_t>(call.integer("count", group_find_routes::kPageSize), 1, 100);
    std::vector<std::pair<group_find_routes::Place, double>> found;
    for (auto& place : group_find_routes::placesMatching(call.store(), q, category)) {
      const double metres = geo::distanceMetres({at->first, at->second}, {place.lat, place.lon});
      if (metres > range) continue;
      found.emplace_back(std::move(place), metres);
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    nlohmann::json pois = nlohmann::json::array();
    const size_t from = size_t((page - 1) * count);
    for (size_t i = from; i < found.size() && i < from + size_t(count); ++i) {
      const group_find_routes::Place& p = found[i].first;
      pois.push_back({{"poiid", p.poiid},
                      {"title", p.title},
                      {"address", p.address},
                      {"category", p.category},
                      {"lat", p.lat},
                      {"lon", p.lon},
                      {"distance", int64_t(std::llround(found[i].second))}});
    }
    return nlohmann::json{{"pois", std::move(pois)}};
  });
}

void seedPlaces(ServiceStore& store, const nlohmann::json& world, const std::string&) {
  store.ensureSchema(group_find_routes::kPlaceSchema);
  store.with([&](SQLite::Database& db) {
    SQLite::Statement put(db,
                          "INSERT OR REPLACE INTO places (poiid, title, address, category, lat, lon)"
                          " VALUES (?, ?, ?, ?, ?, ?)");
    for (const auto& entry : base::json::arrayForKey(world, "places")) {
      const std::string poiid = base::json::stringForKey(entry, "poiid");
      if (poiid.empty()) {
        PLX_LOG_WARN("demo place without poiid skipped");
        continue;
      }
      put.bind(1, poiid);
      put.bind(2, base::json::stringForKey(entry, "title"));
      put.bind(3, base::json::stringForKey(entry, "address"));
      put.bind(4, base::json::stringForKey(entry, "category"));
      // Positions go in as given, numbers or text, as older data holds them.
      for (int column : {5, 6}) {
        const auto& value = entry.value(column == 5 ? "lat" : "lon", nlohmann::json());
        if (value.is_number()) put.bind(column, value.get<double>());
        else if (value.is_string()) put.bind(column, value.get<std::string>());
        else put.bind(column);
      }
      put.exec();
      put.reset();
    }
  });
}

}  // namespace parlix::service
