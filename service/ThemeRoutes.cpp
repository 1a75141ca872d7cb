// Banners and topics from the store. A topic's groups are written as the
// group routes write them and its feeds as the feed routes do, each for the
// caller: feeds of groups the caller may not read are left out.

#include "service/ThemeRoutes.h"

#include <algorithm>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "service/AccessRules.h"
#include "service/ApiServer.h"
#include "service/FeedStore.h"
#include "service/GroupFeedReply.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"

namespace parlix::service {
namespace theme_routes {

using nlohmann::json;

// Keeps banners and topics as JSON bodies in two tables and answers the theme routes from them.
// seedThemes fills the tables: it drops unusable picture names, turns feed keys into feed ids and
// numbers the rows in the world's order. The route handlers read a body back, shape it into the
// client's fields and look up groups and feeds afresh for the caller, so access is decided per
// request and not at seeding. Pictures go through a separate prefix handler without a session,
// which checks the requested name against the stored bodies.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS theme_topics (id TEXT PRIMARY KEY, position INTEGER NOT NULL,"
    " past INTEGER NOT NULL, body TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS theme_banners (ads_id TEXT NOT NULL, position INTEGER NOT NULL,"
    " body TEXT NOT NULL, PRIMARY KEY (ads_id, position));";

constexpr std::string_view kErrorNoSuchTopic = "20901";
// The address builder and the picture handler share this prefix and the suffix below. Changing
// them in one place only would hand out addresses that the handler refuses.
constexpr std::string_view kPicturePrefix = "/adstheme/pic/";
constexpr std::string_view kPictureSuffix = ".png";
// A feed outside groups is written with the friend circle's group id.
constexpr std::string_view kCircleGroupId = "0";

// Run by both seedThemes and registerThemeRoutes, so either may come first; IF NOT EXISTS makes
// the second run harmless.
void ensureSchema(ServiceStore& store) { store.ensureSchema(kSchema); }

// Names that go into a path as they are: no separators, dots or escapes.
bool isPictureName(std::string_view name) {
  // The ranges are spelled out, so the locale has no say and bytes outside ASCII fail. "topic_801"
  // passes; "topic_801@2x" and "../secret" don't, nor does an empty name or one over 64
  // characters.
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
         });
}

// Filters the name at seeding. A bad name is stored as "", the same as no picture, and the reply
// builders then leave the picture field out.
std::string pictureOf(const json& entry) {
  std::string name = base::json::stringForKey(entry, "picture");
  if (name.empty() || isPictureName(name)) return name;
  PLX_LOG_WARN("theme picture with a name that is not a plain name left out");
  return {};
}

std::string pictureAddress(const Call& call, const std::string& name) {
  return call.context.baseUrl + std::string(kPicturePrefix) + name + std::string(kPictureSuffix);
}

// A body that doesn't parse, or isn't an object, reads as {}, so one bad row gives blank fields
// and doesn't fail the whole list.
json storedBody(SQLite::Statement& s, int column) {
  auto parsed = base::json::parse(s.getColumn(column).getString());
  return parsed && parsed->is_object() ? *parsed : json::object();
}

// A stored topic: its body with "id" and "past".
json topicRow(SQLite::Statement& s) {
  // Relies on the column order id, past, body, which the three topic queries must keep. The
  // columns are written last, so they win over an "id" or "past" inside the body.
  json topic = storedBody(s, 2);
  topic["id"] = s.getColumn(0).getString();
  topic["past"] = s.getColumn(1).getInt() != 0;
  return topic;
}

std::optional<json> topicById(ServiceStore& store, const std::string& id) {
  return store.with([&](SQLite::Database& db) -> std::optional<json> {
    SQLite::Statement s(db, "SELECT id, past, body FROM theme_topics WHERE id = ?");
    s.bind(1, id);
    if (!s.executeStep()) return std::nullopt;
    return topicRow(s);
  });
}

std::optional<json> currentTopic(ServiceStore& store) {
  return store.with([&](SQLite::Database& db) -> std::optional<json> {
    // The lowest position that is not past wins. With a past topic at 0 and current ones at 1 and
    // 3, the topic at 1 is given.
    SQLite::Statement s(db, "SELECT id, past, body FROM theme_topics WHERE past = 0 ORDER BY position LIMIT 1");
    if (!s.executeStep()) return std::nullopt;
    return topicRow(s);
  });
}

std::vector<json> pastTopics(ServiceStore& store) {
  return store.with([&](SQLite::Database& db) {
    std::vector<json> topics;
    SQLite::Statement s(db, "SELECT id, past, body FROM theme_topics WHERE past != 0 ORDER BY position");
    while (s.executeStep()) topics.push_back(topicRow(s));
    return topics;
  });
}

std::vector<json> banners(ServiceStore& store, const std::string& adsId) {
  return store.with([&](SQLite::Database& db) {
    std::vector<json> list;
    // An id without rows gives an empty list, not an error.
    SQLite::Statement s(db, "SELECT body FROM theme_banners WHERE ads_id = ? ORDER BY position");
    s.bind(1, adsId);
    while (s.executeStep()) list.push_back(storedBody(s, 0));
    return list;
  });
}

// Only the pictures stored banners and topics name are served.
bool pictureInUse(ServiceStore& store, const std::string& name) {
  // Reads the stored bodies on each call and stops at the first match. It compares the parsed
  // "picture" field, so a name that merely appears in a title or link doesn't count.
  return store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT body FROM theme_topics UNION ALL SELECT body FROM theme_banners");
    while (s.executeStep()) {
      if (base::json::stringForKey(storedBody(s, 0), "picture") == name) return true;
    }
    return false;
  });
}

// The topic the call names, or the current one when it names none.
json requireTopic(const Call& call) {
  // A missing id and an empty one both mean the current topic. The error is thrown for an unknown
  // id and also when no topic is current.
  const std::string id = call.optionalText("id").value_or("");
  auto topic = id.empty() ? currentTopic(call.store()) : topicById(call.store(), id);
  if (!topic) throw RouteError(std::string(kErrorNoSuchTopic), "专题不存在");
  return *topic;
}

// Keeps non-empty strings and drops the rest, so a gid written as a number is lost. Seeding and
// reading both go through here and agree on what a group is.
std::vector<std::string> moduleGroups(const json& module) {
  std::vector<std::string> gids;
  for (const auto& gid : base::json::arrayForKey(module, "groups"))
    if (gid.is_string() && !gid.get_ref<const std::string&>().empty()) gids.push_back(gid.get<std::string>());
  return gids;
}

json bannerReply(const Call& call, const json& banner) {
  json out = {{"id", base::json::int64ForKey(banner, "id")},
              {"title", base::json::stringForKey(banner, "title")},
              {"group", base::json::stringForKey(banner, "group")},
              {"order", base::json::int64ForKey(banner, "order")},
              {"pid", base::json::int64ForKey(banner, "pid")},
              {"type", base::json::int64ForKey(banner, "type")}};
  // The stored bare name becomes a full address under "advpic". An empty picture or link leaves
  // its field out instead of sending "".
  if (const std::string picture = base::json::stringForKey(banner, "picture"); !picture.empty())
    out["advpic"] = pictureAddress(call, picture);
  if (const std::string link = base::json::stringForKey(banner, "link"); !link.empty()) out["link"] = link;
  return out;
}

// The fields every form of a topic carries: the past-topics list reads only these.
json topicSummary(const Call& call, const json& topic) {
  json out = {{"id", base::json::stringForKey(topic, "id")},
              {"themename", base::json::stringForKey(topic, "themename")}};
  if (const std::string picture = base::json::stringForKey(topic, "picture"); !picture.empty())
    out["themepic"] = pictureAddress(call, picture);
  if (const std::string link = base::json::stringForKey(topic, "link"); !link.empty()) out["link"] = link;
  return out;
}

json topicReply(Call& call, FeedStore& feeds, const json& topic) {
  // Starts from the summary, so the full topic and the past-topics list can't differ in their
  // shared fields.
  json out = topicSummary(call, topic);
  const std::string id = out["id"];
  json modules = json::array();
  for (const auto& module : base::json::arrayForKey(topic, "modules")) {
    json groupInfo = json::array();
    json group = json::array();
    for (const auto& gid : moduleGroups(module)) {
      // The record is built for the caller, and a gid that yields none is skipped in both arrays.
      // That keeps "groupInfo" and "group" parallel: index i names the same group in each.
      auto record = groupRecord(call.store(), gid, call.uid);
      if (!record) continue;
      groupInfo.push_back(std::move(*record));
      group.push_back(gid);
    }
    modules.push_back({{"id", base::json::stringForKey(module, "id")},
                       {"pid", id},
                       {"type", base::json::stringForKey(module, "type")},
                       {"modulename", base::json::stringForKey(module, "modulename")},
                       {"groupInfo", std::move(groupInfo)},
                       {"group", std::move(group)}});
  }
  out["moduleInfo"] = std::move(modules);

  const json& dynamic = base::json::dictForKey(topic, "dynamic");
  // Filled by hand from the topic's own feed list, in the topic's order, so there is no paging
  // here and just the "group_statuses" part of the reply is used.
  FeedStore::Slice<FeedStore::Feed> chosen;
  for (const auto& feedId : base::json::arrayForKey(dynamic, "feeds")) {
    // Asked with the caller's uid, so a feed this lookup withholds from the caller drops out
    // silently and the rest move up.
    if (auto feed = feeds.feed(base::json::toInt64(feedId), call.uid)) chosen.rows.push_back(std::move(*feed));
  }
  // A circle feed its author keeps from the caller stays out, as on his page.
  json list = feedListReply(call, feeds, chosen)["group_statuses"];
  for (auto& feed : list)
    if (!feed.contains("group_id")) feed["group_id"] = std::string(kCircleGroupId);
  out["Dynamic"] = {{"modulename", base::json::stringForKey(dynamic, "modulename")}, {"feedData", std::move(list)}};
  return out;
}

json topicTimeline(Call& call, FeedStore& feeds) {
  const json topic = requireTopic(call);
  std::vector<std::string> gids;
  for (const auto& module : base::json::arrayForKey(topic, "modules")) {
    // The vector returned here lives for the whole loop, so a kept gid can be moved out of it. A
    // group named by two modules is taken once, at its first place.
    for (auto& gid : moduleGroups(module)) {
      // Unreadable groups are left out before paging, so a page stays full.
      if (std::find(gids.begin(), gids.end(), gid) == gids.end() && canReadGroup(call.store(), gid, call.uid))
        gids.push_back(std::move(gid));
    }
  }
  // With no readable group the answer is an empty last page, -1 being the cursor that ends paging,
  // and the feed store isn't asked.
  if (gids.empty()) return {{"group_statuses", json::array()}, {"next_cursor", -1}};
  return feedListReply(call, feeds, feeds.groupsTimeline(gids, feedPageOf(call)));
}

}  // namespace theme_routes

// Needs the feeds stored beforehand, since feedKeys must already map their keys to ids. Seeding
// again overwrites rows with the same key and leaves other rows as they are.
void seedThemes(ServiceStore& store, const nlohmann::json& world, const std::map<std::string, int64_t>& feedKeys) {
  using nlohmann::json;
  theme_routes::ensureSchema(store);
  store.with([&](SQLite::Database& db) {
    // Advances for stored topics only, so a skipped entry leaves no gap in the positions.
    int64_t position = 0;
    for (const auto& entry : base::json::arrayForKey(world, "topics")) {
      const std::string id = base::json::stringForKey(entry, "id");
      // An empty id could not be asked for, because requireTopic reads it as the current topic.
      if (id.empty()) {
        PLX_LOG_WARN("demo topic without id skipped");
        continue;
      }
      json modules = json::array();
      for (const auto& module : base::json::arrayForKey(entry, "modules")) {
        modules.push_back({{"id", base::json::stringForKey(module, "id")},
                           {"type", base::json::stringForKey(module, "type")},
                           {"modulename", base::json::stringForKey(module, "modulename")},
                           {"groups", theme_routes::moduleGroups(module)}});
      }
      const json& dynamic = base::json::dictForKey(entry, "dynamic");
      json feeds = json::array();
      for (const auto& key : base::json::arrayForKey(dynamic, "feeds")) {
        // A key that isn't a string is sent down the same path as an unknown one, which spares
        // get<std::string> from throwing on it.
        auto found = key.is_string() ? feedKeys.find(key.get<std::string>()) : feedKeys.end();
        if (found == feedKeys.end()) {
          PLX_LOG_WARN("demo topic {} names a feed without a known key", id);
          continue;
        }
        feeds.push_back(found->second);
      }
      // Leaves out "id" and "past", which live in their own columns and are put back by topicRow.
      const json body = {{"themename", base::json::stringForKey(entry, "themename")},
                         {"picture", theme_routes::pictureOf(entry)},
                         {"link", base::json::stringForKey(entry, "link")},
                         {"modules", std::move(modules)},
                         {"dynamic", {{"modulename", base::json::stringForKey(dynamic, "modulename")},
                                      {"feeds", std::move(feeds)}}}};
      SQLite::Statement s(db, "INSERT OR REPLACE INTO theme_topics (id, position, past, body) VALUES (?, ?, ?, ?)");
      s.bind(1, id);
      s.bind(2, position++);
      // A topic that doesn't say "past" counts as current.
      s.bind(3, base::json::boolForKey(entry, "past", false) ? 1 : 0);
      s.bind(4, body.dump());
      s.exec();
    }
    for (const auto& ads : base::json::arrayForKey(world, "ads")) {
      const std::string adsId = base::json::stringForKey(ads, "id");
      if (adsId.empty()) continue;
      // Restarts for each list because the primary key is (ads_id, position). Entries that aren't
      // objects are skipped before it advances.
      int64_t index = 0;
      for (const auto& banner : base::json::arrayForKey(ads, "banners")) {
        if (!banner.is_object()) continue;
        // A banner without "order" gets its place counted from 1: the third stored banner has
        // index 2 and so order 3. The reply's sequence follows the position column, while "order"
        // is just a field passed on.
        json body = {{"id", base::json::int64ForKey(banner, "id")},
                     {"title", base::json::stringForKey(banner, "title")},
                     {"picture", theme_routes::pictureOf(banner)},
                     {"link", base::json::stringForKey(banner, "link")},
                     {"group", base::json::stringForKey(banner, "group")},
                     {"order", base::json::int64ForKey(banner, "order", index + 1)},
                     {"type", base::json::int64ForKey(banner, "type")},
                     {"pid", base::json::int64ForKey(banner, "pid")}};
        SQLite::Statement s(db, "INSERT OR REPLACE INTO theme_banners (ads_id, position, body) VALUES (?, ?, ?)");
        s.bind(1, adsId);
        s.bind(2, index++);
        s.bind(3, body.dump());
        s.exec();
      }
    }
  });
}

void registerThemeRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  // Made here too, so the routes work on a store that was never seeded.
  theme_routes::ensureSchema(*context->store);
  // Shared by the topic and timeline handlers, whose captured pointers keep it alive after this
  // function returns.
  auto feeds = std::make_shared<FeedStore>(*context->store);

  // A call without an id looks for the list "", which seeding refuses to store, so it gets an
  // empty "info".
  addRoute(server, context, "GET", "/adstheme/ads", Access::SignedIn, [](Call& call) {
    nlohmann::json info = nlohmann::json::array();
    for (const auto& banner : theme_routes::banners(call.store(), call.optionalText("id").value_or("")))
      info.push_back(theme_routes::bannerReply(call, banner));
    return nlohmann::json{{"info", std::move(info)}};
  });
  addRoute(server, context, "GET", "/adstheme/theme", Access::SignedIn, [feeds](Call& call) {
    return theme_routes::topicReply(call, *feeds, theme_routes::requireTopic(call));
  });
  addRoute(server, context, "GET", "/adstheme/theme/timeline", Access::SignedIn,
           [feeds](Call& call) { return theme_routes::topicTimeline(call, *feeds); });
  // Answers with a bare array, not an object, and with summaries that carry no modules or feeds.
  addRoute(server, context, "GET", "/adstheme/themehistory", Access::SignedIn, [](Call& call) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& topic : theme_routes::pastTopics(call.store()))
      list.push_back(theme_routes::topicSummary(call, topic));
    return list;
  });

  // The image downloader asks without a session; only pictures a stored
  // banner or topic names are served.
  std::weak_ptr<RouteContext> weak = context;
  server.setPrefixHandler("GET", theme_routes::kPicturePrefix, [weak](const ApiRequest& request) {
    // The handler holds a weak pointer so that it doesn't keep the context alive. Once the context
    // is gone, requests are answered as for an unknown picture.
    auto ctx = weak.lock();
    std::string_view name = request.path;
    if (!ctx || !name.starts_with(theme_routes::kPicturePrefix) || !name.ends_with(theme_routes::kPictureSuffix))
      return noSuchPicture();
    // Both cuts are in range: the prefix ends in "/" and the suffix starts with ".", so they can't
    // overlap in a path that passed both tests. The shortest such path leaves an empty name, which
    // isPictureName refuses.
    name.remove_prefix(theme_routes::kPicturePrefix.size());
    name.remove_suffix(theme_routes::kPictureSuffix.size());
    // The character check runs first, so a malformed name costs no read of the store and can't
    // reach bundlePicture as part of a path.
    if (!theme_routes::isPictureName(name) || !theme_routes::pictureInUse(*ctx->store, std::string(name)))
      return noSuchPicture();
    return bundlePicture(name);
  });
}

}  // namespace parlix::service
