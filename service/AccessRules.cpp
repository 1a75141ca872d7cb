#include "service/AccessRules.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "platform/base/Json.h"
#include "service/AuthCodes.h"

namespace parlix::service {
namespace access_rules {

// Kept in the profile for the service's own use; never sent.
constexpr std::string_view kSecretKeys[] = {"wb_access_token", "wb_refresh_token", "password"};
// Only the user themselves sees these: the phone, and the switches that say
// how others may find or add them.
constexpr std::string_view kOwnKeys[] = {"phone",
                                         "allow_address_book_match",
                                         "allow_weibo_friend_match",
                                         "allow_address_book_auto_add",
                                         "allow_weibo_friend_auto_add",
                                         "reply_auto_add_friend"};

// The Weibo account's fields of a profile, which "show_weibo" off hides from others.
constexpr std::string_view kWeiboPrefix = "wb_";

// On unless switched off (stored as a flag, older profiles as text).
bool showsWeibo(const nlohmann::json& profile) {
  auto it = profile.find("show_weibo");
  if (it == profile.end() || it->is_null()) return true;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_string()) return *it != "0" && *it != "false";
  return base::json::toInt(*it) != 0;
}

constexpr int64_t kCatPublicGroup = 2;
constexpr int64_t kCatChatRoom = 3;
constexpr size_t kDefaultMaxMembers = 500;

constexpr int kCatPrivateGroup = 1;
constexpr int kCat2Union = 1;

// The last accepted claim of each user's position (claimPosition).
constexpr std::string_view kClaimSchema =
    "CREATE TABLE IF NOT EXISTS claimed_positions (uid TEXT PRIMARY KEY, longitude REAL NOT NULL,"
    " latitude REAL NOT NULL, at INTEGER NOT NULL);";
// Half the earth's circumference: from anywhere a person reaches any place
// within the time this takes at the fastest.
constexpr double kFarthestMetres = std::numbers::pi * geo::kEarthRadiusMetres;
constexpr double kMetresPerDegree = geo::kEarthRadiusMetres * std::numbers::pi / 180;

constexpr std::string_view kServiceOwnedProps[] = {"parentId", "fees", "chat_room_id", "related_object_id",
                                                   "related_object_type", "related_avatar"};

}  // namespace access_rules

nlohmann::json visibleProfile(nlohmann::json profile, const std::string& uid, const std::string& viewer) {
  if (!profile.is_object()) profile = nlohmann::json::object();
  for (auto key : access_rules::kSecretKeys) profile.erase(std::string(key));
  if (viewer != uid) {
    for (auto key : access_rules::kOwnKeys) profile.erase(std::string(key));
    if (!access_rules::showsWeibo(profile)) {
      for (auto it = profile.begin(); it != profile.end();) {
        it = it.key().starts_with(access_rules::kWeiboPrefix) ? profile.erase(it) : std::next(it);
      }
    }
  }
  // Older profiles store the gender as "1"/"2"; clients read "m"/"f".
  if (auto it = profile.find("gender"); it != profile.end() && it->is_string()) {
    if (*it == "1") *it = "m";
    else if (*it == "2") *it = "f";
  }
  profile["id"] = uid;
  return profile;
}

nlohmann::json visibleUser(const ServiceStore& store, const std::string& uid, const std::string& viewer) {
  return visibleProfile(store.user(uid).value_or(nlohmann::json::object()), uid, viewer);
}

bool isOpenGroup(const ServiceStore::Group& group) {
  const int64_t cat1 = base::json::intForKey(group.info, "cat1", 0);
  return cat1 == access_rules::kCatPublicGroup || cat1 == access_rules::kCatChatRoom;
}

bool isOfferedToStrangers(const ServiceStore::Group& group) {
  return base::json::intForKey(group.info, "cat1", 0) == access_rules::kCatPublicGroup;
}

bool canReadGroup(const ServiceStore& store, const std::string& gid, const std::string& uid) {
  auto group = store.group(gid);
  if (!group) return false;
  return isOpenGroup(*group) || (!uid.empty() && store.member(gid, uid).has_value());
}

bool managesGroup(int storeRole) { return storeRole >= ServiceStore::kRoleAdmin; }

size_t maxMembersOf(const ServiceStore::Group& group) {
  const int64_t max = base::json::intForKey(group.info, "maxMembers", 0);
  return max > 0 ? size_t(max) : access_rules::kDefaultMaxMembers;
}

nlohmann::json groupSettings(const ServiceStore::Group& group) {
  auto parsed = base::json::parse(base::json::stringForKey(group.info, "settings"));
  if (parsed && parsed->is_object()) return *parsed;
  if (group.info.contains("settings") && group.info["settings"].is_object()) return group.info["settings"];
  const bool open = base::json::intForKey(group.info, "cat1", 0) == access_rules::kCatPublicGroup;
  return nlohmann::json{{"APPLY_ROLE", open ? 0 : 1}};
}

uint32_t levelOf(const nlohmann::json& settings, std::string_view key) {
  return uint32_t(base::json::intForKey(settings, std::string(key), 0));
}

bool reachesWriteLevel(const nlohmann::json& settings, std::string_view key, int clientRole) {
  return uint32_t(clientRole) >= std::max<uint32_t>(levelOf(settings, key), 1);
}

bool mayReadMembers(const nlohmann::json& settings, int clientRole) {
  return uint32_t(clientRole) >= levelOf(settings, "MEMBER_R_ROLE");
}

bool mayTellMembers(const ServiceStore& store, const ServiceStore::Group& group, const std::string& viewer,
                    std::string_view about) {
  if (isOpenGroup(group)) return true;
  if (viewer.empty()) return false;
  if (about == viewer || store.member(group.gid, viewer)) return true;
  if (!isUnion(group)) return false;
  const auto children = unionChildGroupIds(store, group.gid);
  return std::any_of(children.begin(), children.end(),
                     [&](const std::string& child) { return store.member(child, viewer).has_value(); });
}

bool isUnion(const ServiceStore::Group& group) {
  return base::json::intForKey(group.info, "cat2", 0) == access_rules::kCat2Union;
}

nlohmann::json groupProps(const ServiceStore::Group& group) {
  const auto it = group.info.find("props");
  if (it == group.info.end()) return nlohmann::json::object();
  if (it->is_object()) return *it;
  auto parsed = it->is_string() ? base::json::parse(it->get<std::string>()) : std::nullopt;
  return parsed && parsed->is_object() ? *parsed : nlohmann::json::object();
}

std::string unionParentOf(const ServiceStore::Group& group) {
  return base::json::stringForKey(groupProps(group), "parentId");
}

std::vector<std::string> unionChildGroupIds(const ServiceStore& store, const std::string& unionId) {
  // json_extract reads props kept as text and as an object alike.
  return store.with([&](const SQLite::Database& db) {
    SQLite::Statement s(db,
                        "SELECT gid FROM groups WHERE CAST(json_extract(json_extract(info, '$.props'), "
                        "'$.parentId') AS TEXT) = ? ORDER BY created, rowid");
    s.bind(1, unionId);
    std::vector<std::string> ids;
    while (s.executeStep()) ids.push_back(s.getColumn(0).getString());
    return ids;
  });
}

int unionCreateLevel(const ServiceStore::Group& unionGroup) {
  const int level = base::json::intForKey(groupSettings(unionGroup), "GROUP_CREATE_ROLE", 0);
  if (level > 0) return level;
  return base::json::intForKey(unionGroup.info, "cat1", 0) == access_rules::kCatPrivateGroup ? 3 : 1;
}

int unionRemoveLevel(const ServiceStore::Group& unionGroup) {
  if (base::json::intForKey(unionGroup.info, "cat1", 0) == access_rules::kCatPrivateGroup) return 5;
  const int level = base::json::intForKey(groupSettings(unionGroup), "GROUP_REMOVE_ROLE", 0);
  return level > 0 ? level : 1;
}

int64_t unionWriteLevel(const ServiceStore::Group& unionGroup) {
  const nlohmann::json settings = groupSettings(unionGroup);
  const nlohmann::json* level = base::json::find(settings, "WRITE_TO_GROUP");
  return level && !level->is_null() ? base::json::toInt64(*level) : 3;
}

size_t unionGroupCount(ServiceStore& store, const std::string& unionId) {
  return store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db,
                        "SELECT COUNT(*) FROM groups WHERE CAST(json_extract(json_extract(info, '$.props'), "
                        "'$.parentId') AS TEXT) = ?");
    s.bind(1, unionId);
    return s.executeStep() ? size_t(s.getColumn(0).getInt64()) : size_t(0);
  });
}

GroupDenial mayAddMembers(const ServiceStore& store, const std::string& gid, const std::string& actor,
                          size_t adding) {
  auto group = store.group(gid);
  if (!group) return GroupDenial::NoSuchGroup;
  auto self = store.member(gid, actor);
  if (!self) return GroupDenial::NotMember;
  if (!managesGroup(self->role)) return GroupDenial::NotAdministrator;
  if (store.members(gid).size() + adding > maxMembersOf(*group)) return GroupDenial::GroupFull;
  return GroupDenial::None;
}

GroupDenial mayRemoveMember(const ServiceStore& store, const std::string& gid, const std::string& actor,
                            const std::string& target) {
  if (!store.group(gid)) return GroupDenial::NoSuchGroup;
  auto self = store.member(gid, actor);
  if (!self) return GroupDenial::NotMember;
  if (actor == target) return GroupDenial::None;
  if (!managesGroup(self->role)) return GroupDenial::NotAdministrator;
  auto other = store.member(gid, target);
  if (!other) return GroupDenial::NoSuchMember;
  if (other->role >= self->role) return GroupDenial::NotAdministrator;
  return GroupDenial::None;
}

// --- Feeds and meal invitations ---------------------------------------------

namespace access_rules {

// The id a repost names as its origin; 0 for a feed that is no repost.
int64_t repostOrigin(const FeedStore::Feed& feed) {
  const nlohmann::json* of = base::json::find(feed.props, FeedStore::kRepostOfKey);
  return of && of->is_object() ? base::json::int64ForKey(*of, "id", 0) : 0;
}

}  // namespace access_rules

std::optional<FeedStore::Feed> mealBehind(const FeedStore& feeds, const FeedStore::Feed& feed) {
  const int64_t origin = access_rules::repostOrigin(feed);
  if (origin == 0) return feed.fflag == FeedStore::kMealKind ? std::optional(feed) : std::nullopt;
  auto meal = feeds.feed(origin);
  if (!meal || meal->fflag != FeedStore::kMealKind || access_rules::repostOrigin(*meal) != 0) return std::nullopt;
  return meal;
}

bool mealReviewHides(const FeedStore& feeds, const FeedStore::Feed& feed, const std::string& viewer) {
  // Other feeds are not looked into.
  if (feed.fflag != FeedStore::kMealKind && access_rules::repostOrigin(feed) == 0) return false;
  auto meal = mealBehind(feeds, feed);
  return meal && meal->vflag != 0 && meal->uid != viewer;
}

bool circleHiddenFrom(const FeedStore& feeds, const std::string& owner, const std::string& viewer) {
  if (owner == viewer) return false;
  return feeds.withholdsCircleFrom(owner, viewer) || feeds.store().isBlacklisted(owner, viewer);
}

FeedReadRule::FeedReadRule(const FeedStore& feeds, std::string viewer) : feeds_(feeds), viewer_(std::move(viewer)) {}

FeedDenial FeedReadRule::denial(const FeedStore::Feed& feed) {
  if (!feed.gid.empty()) {
    auto it = groups_.find(feed.gid);
    if (it == groups_.end()) it = groups_.emplace(feed.gid, canReadGroup(feeds_.store(), feed.gid, viewer_)).first;
    if (!it->second) return FeedDenial::NoGroupAccess;
  }
  // A group feed shared to friends is in the owner's circle as well.
  if (FeedStore::reachesFriends(feed)) {
    if (!circleKeepers_) circleKeepers_ = feeds_.circleKeptFrom(viewer_);
    if (feed.uid != viewer_ && circleKeepers_->count(feed.uid) > 0) return FeedDenial::Hidden;
  }
  return mealReviewHides(feeds_, feed, viewer_) ? FeedDenial::Hidden : FeedDenial::None;
}

bool mayActOnFeed(const ServiceStore& store, const FeedStore::Feed& feed, const std::string& viewer) {
  return feed.uid == viewer || !store.isBlacklisted(feed.uid, viewer);
}

bool noticeReaches(const ServiceStore& store, const std::string& recipient, const std::string& actor) {
  return actor.empty() || recipient == actor || !store.isBlacklisted(recipient, actor);
}

bool callReaches(const ServiceStore& store, const std::string& callee, const std::string& caller) {
  // Only signed-in users call: the rule of notices, without its "nobody".
  return !caller.empty() && noticeReaches(store, callee, caller);
}

bool matchableByPhone(const ServiceStore& store, const std::string& uid) {
  auto profile = store.user(uid);
  if (!profile) return true;
  auto it = profile->find("allow_address_book_match");
  if (it == profile->end() || it->is_null()) return true;
  if (it->is_boolean()) return it->get<bool>();
  return base::json::toInt(*it) != 0;
}

std::optional<geo::Coordinate> claimPosition(ServiceStore& store, const std::string& uid, geo::Coordinate claimed,
                                             int64_t now) {
  using namespace access_rules;
  store.ensureSchema(kClaimSchema);
  return store.transaction([&](SQLite::Database& db) -> std::optional<geo::Coordinate> {
    SQLite::Statement forget(db, "DELETE FROM claimed_positions WHERE at < ?");
    forget.bind(1, now - int64_t(std::ceil(kFarthestMetres / kMaxTravelMetresPerSecond)));
    forget.exec();
    SQLite::Statement last(db, "SELECT longitude, latitude, at FROM claimed_positions WHERE uid = ?");
    last.bind(1, uid);
    if (last.executeStep()) {
      const geo::Coordinate from{last.getColumn(1).getDouble(), last.getColumn(0).getDouble()};
      const int64_t since = std::max<int64_t>(0, now - last.getColumn(2).getInt64());
      const double metres = geo::distanceMetres(from, claimed);
      if (metres > kMaxTravelMetresPerSecond * double(since)) {
        // Within a fix's jitter the claim stands where it was, so that small
        // steps in quick succession never add up to a walk.
        if (metres <= kFixJitterMetres) return from;
        return std::nullopt;
      }
    }
    last.reset();
    SQLite::Statement put(db,
                          "INSERT OR REPLACE INTO claimed_positions (uid, longitude, latitude, at) VALUES (?, ?, ?, ?)");
    put.bind(1, uid);
    put.bind(2, claimed.longitude);
    put.bind(3, claimed.latitude);
    put.bind(4, now);
    put.exec();
    return claimed;
  });
}

geo::Coordinate positionCellCentre(geo::Coordinate at) {
  using namespace access_rules;
  // Rows of equal height from the south pole; each row split into whole
  // cells of about the same width, which tile it exactly.
  const double rows = std::floor(180 * kMetresPerDegree / kPositionCellMetres);
  const double latStep = 180 / rows;
  const double row = std::clamp(std::floor((at.latitude + 90) / latStep), 0.0, rows - 1);
  const double latitude = -90 + (row + 0.5) * latStep;
  const double width = kMetresPerDegree * std::cos(latitude * std::numbers::pi / 180);
  const double columns = std::max(1.0, std::floor(360 * width / kPositionCellMetres));
  const double lonStep = 360 / columns;
  const double column = std::clamp(std::floor((at.longitude + 180) / lonStep), 0.0, columns - 1);
  return {latitude, -180 + (column + 0.5) * lonStep};
}

double cellDistanceMetres(geo::Coordinate a, geo::Coordinate b) {
  return geo::distanceMetres(positionCellCentre(a), positionCellCentre(b));
}

const DistanceBand& distanceBandOf(double metres) {
  for (const DistanceBand& band : kDistanceBands)
    if (band.within > 0 && metres <= band.within) return band;
  return kDistanceBands[std::size(kDistanceBands) - 1];
}

int64_t toldDistanceMetres(double metres) {
  if (!(metres > 0)) return 0;
  return std::llround(metres);
}

nlohmann::json withServiceOwnedProps(nlohmann::json sent, const nlohmann::json& stored) {
  if (!sent.is_object()) return sent;
  for (auto key : access_rules::kServiceOwnedProps) {
    const std::string name(key);
    sent.erase(name);
    if (stored.is_object() && stored.contains(name)) sent[name] = stored[name];
  }
  return sent;
}

std::optional<std::string> weiboUserActingWith(ServiceStore& store, const std::string& accessToken) {
  const auto token = WeiboUsers::liveToken(store, accessToken);
  if (!token || !token->taker) return std::nullopt;
  const auto taker = store.user(*token->taker);
  if (!taker || base::json::stringForKey(*taker, "wb_uid") != token->weiboUid) return std::nullopt;
  return token->weiboUid;
}

}  // namespace parlix::service
