// A group's permission settings and a union's groups: reading the settings,
// their managers changing them, a union's group list, a group leaving its
// union or taken out of it, a group applying to join one, and the e-mail
// suffixes a union admits by.

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

#include "platform/base/Json.h"
#include "service/AccessRules.h"
#include "service/NoticeRoutes.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/UnionEmailSuffixes.h"

namespace parlix::service {
namespace group_settings_routes {

enum class ValueKind { Level, YesNo, Approval };

// A setting as a request names it and as the group keeps it; `ownerOnly`
// settings are beyond the administrators.
struct SettingKey {
  const char* request;
  const char* stored;
  ValueKind kind;
  bool ownerOnly;
};

constexpr SettingKey kGroupKeys[] = {
    {"invite", "INVITE_ROLE", ValueKind::Level, false},
    {"apply", "APPLY_ROLE", ValueKind::YesNo, false},
    {"chat", "CHAT_ROLE", ValueKind::Level, false},
    {"statuswrite", "STATUS_W_ROLE", ValueKind::Level, true},
    {"statuscommit", "STATUS_COMMENT_ROLE", ValueKind::Level, false},
    {"activitypost", "ACTIVITY_W_ROLE", ValueKind::Level, true},
    {"member", "MEMBER_R_ROLE", ValueKind::Level, false},
    {"statusread", "STATUS_R_ROLE", ValueKind::Level, false},
    {"approve_model", "APPROVE_MODEL", ValueKind::Approval, false},
};

constexpr SettingKey kUnionKeys[] = {
    {"group_create", "GROUP_CREATE_ROLE", ValueKind::Level, false},
    {"group_remove", "GROUP_REMOVE_ROLE", ValueKind::Level, true},
};

// Permission levels: 0 everyone … 4 the owner only.
constexpr int64_t kHighestLevel = 4;

nlohmann::json storedValue(Call& call, const SettingKey& key, const std::string& text) {
  switch (key.kind) {
    case ValueKind::YesNo:
      if (text != "yes" && text != "no") throw RouteError::badParameter(key.request);
      return text;
    case ValueKind::Approval:
      if (text != "user" && text != "email") throw RouteError::badParameter(key.request);
      return text;
    case ValueKind::Level: {
      const int64_t level = call.integer(key.request);
      if (level < 0 || level > kHighestLevel) throw RouteError::badParameter(key.request);
      return level;
    }
  }
  return nullptr;
}

// Writes the settings of `keys` the request carries; only the group's managers
// do, and only its owner for the owner-only ones. The settings in force
// afterwards are the reply.
template <size_t N>
nlohmann::json updateSettings(Call& call, const std::string& gid, const SettingKey (&keys)[N]) {
  ServiceStore::Group group = requireGroup(call, gid);
  auto member = call.store().member(gid, call.uid);
  if (!member) throw notMember();
  nlohmann::json settings = groupSettings(group);
  bool any = false;
  for (const SettingKey& key : keys) {
    auto text = call.optionalText(key.request);
    if (!text) continue;
    if (!managesGroup(member->role)) throw notAdministrator();
    if (key.ownerOnly && member->role != ServiceStore::kRoleOwner) throw notOwner();
    settings[key.stored] = storedValue(call, key, *text);
    any = true;
  }
  if (!any) throw RouteError::missingParameter(keys[0].request);
  call.store().updateGroup(gid, {{"settings", base::json::write(settings)}});
  return settings;
}

constexpr std::string_view kUnionApplicationSchema =
    "CREATE TABLE IF NOT EXISTS union_applications (union_id TEXT NOT NULL, gid TEXT NOT NULL, uid TEXT NOT NULL,"
    " time INTEGER NOT NULL, PRIMARY KEY (union_id, gid));";
// Groups named in one removal at most: a union never holds more.
constexpr size_t kMaxRemovedAtOnce = kMaxUnionGroups;

// A "uid" the request names must be the caller: the service acts for the
// token's user only.
void requireCallerNamed(Call& call) {
  if (auto uid = call.optionalText("uid"); uid && *uid != call.uid) throw RouteError::badParameter("uid");
}

// Takes the group out of its union, keeping its other props (as text or, in
// older data, as an object).
void leaveUnion(Call& call, const ServiceStore::Group& group) {
  nlohmann::json props = groupProps(group);
  props.erase("parentId");
  call.store().updateGroup(group.gid, {{"props", base::json::write(props)}});
}

// The caller's client role in the group (0 outside it).
int roleIn(Call& call, const std::string& gid) {
  auto member = call.store().member(gid, call.uid);
  return member ? clientRole(member->role) : 0;
}

}  // namespace group_settings_routes

void registerGroupSettingsRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  context->store->ensureSchema(group_settings_routes::kUnionApplicationSchema);
  // The settings are read by whoever may read the group.
  addRoute(server, context, "GET", "/group/settings", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    ServiceStore::Group group = requireGroup(call, gid);
    if (!canReadGroup(call.store(), gid, call.uid)) throw notMember();
    return groupSettings(group);
  });

  addRoute(server, context, "POST", "/group/update_settings", Access::SignedIn, [](Call& call) {
    return group_settings_routes::updateSettings(call, call.text("gid"), group_settings_routes::kGroupKeys);
  });

  addRoute(server, context, "POST", "/group/group_union/update_settings", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    if (!isUnion(requireGroup(call, gid))) throw RouteError::badParameter("gid");
    return group_settings_routes::updateSettings(call, gid, group_settings_routes::kUnionKeys);
  });

  // The groups of a union, as the caller sees them: a public union's to
  // anyone (one who has just left asks too), a private one's to its members.
  addRoute(server, context, "GET", "/group/group_union/list", Access::SignedIn, [](Call& call) {
    const std::string unionId = call.text("id");
    const ServiceStore::Group unionGroup = requireGroup(call, unionId);
    if (!isUnion(unionGroup)) throw RouteError::badParameter("id");
    if (!mayTellMembers(call.store(), unionGroup, call.uid)) throw notMember();
    nlohmann::json groups = nlohmann::json::array();
    for (const auto& gid : unionChildGroupIds(call.store(), unionId))
      if (auto record = groupRecord(call.store(), gid, call.uid)) groups.push_back(std::move(*record));
    return groups;
  });

  // A group leaves its union: asked by the group's owner or by a manager of
  // the union.
  addRoute(server, context, "POST", "/group/group_union/quit", Access::SignedIn, [](Call& call) {
    group_settings_routes::requireCallerNamed(call);
    const std::string unionId = call.text("id");
    const std::string gid = call.text("gid");
    ServiceStore::Group group = requireGroup(call, gid);
    if (!isUnion(requireGroup(call, unionId)) || unionParentOf(group) != unionId) throw RouteError::badParameter("gid");
    auto unionRole = call.store().member(unionId, call.uid);
    if (group.owner != call.uid && !(unionRole && managesGroup(unionRole->role))) throw notAdministrator();
    group_settings_routes::leaveUnion(call, group);
    return nlohmann::json::object();
  });

  // The e-mail suffixes of a union, saved whole by its owner or a manager: up
  // to five, each a valid domain; an empty list clears them. The union's
  // record in force afterwards is the reply.
  addRoute(server, context, "POST", "/group/add_email_suffixs", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    const ServiceStore::Group unionGroup = requireGroup(call, gid);
    if (!isUnion(unionGroup)) throw RouteError::badParameter("gid");
    auto member = call.store().member(gid, call.uid);
    if (!member) throw notMember();
    if (!managesGroup(member->role)) throw notAdministrator();
    const std::vector<std::string> suffixes = checkedEmailSuffixes(call.optionalText("suffixs").value_or(""));
    nlohmann::json props = groupProps(unionGroup);
    if (suffixes.empty())
      props.erase(kEmailSuffixesKey);
    else
      props[kEmailSuffixesKey] = suffixes;
    call.store().updateGroup(gid, {{"props", base::json::write(props)}});
    auto record = groupRecord(call.store(), gid, call.uid);
    if (!record) throw noSuchGroup();
    return *record;
  });

  // Groups taken out of the union by a member whose role reaches its removal
  // level: every named group must be in the union, or none is taken.
  addRoute(server, context, "POST", "/group/group_union/delete", Access::SignedIn, [](Call& call) {
    group_settings_routes::requireCallerNamed(call);
    const std::string unionId = call.text("id");
    const ServiceStore::Group unionGroup = requireGroup(call, unionId);
    if (!isUnion(unionGroup)) throw RouteError::badParameter("id");
    if (group_settings_routes::roleIn(call, unionId) < unionRemoveLevel(unionGroup)) throw notAdministrator();
    std::vector<std::string> gids = splitList(call.text("gids"));
    std::sort(gids.begin(), gids.end());
    gids.erase(std::unique(gids.begin(), gids.end()), gids.end());
    if (gids.empty() || gids.size() > group_settings_routes::kMaxRemovedAtOnce) throw RouteError::badParameter("gids");
    // Checked and taken in one transaction: a refusal leaves every group in place.
    call.store().transaction([&](SQLite::Database&) {
      std::vector<ServiceStore::Group> groups;
      for (const auto& gid : gids) {
        auto group = call.store().group(gid);
        if (!group || unionParentOf(*group) != unionId) throw RouteError::badParameter("gids");
        groups.push_back(std::move(*group));
      }
      for (const auto& group : groups) group_settings_routes::leaveUnion(call, group);
    });
    return nlohmann::json::object();
  });

  // A group applies to join a union, asked by its owner or an administrator;
  // the union's owner is told. A group already in a union, an application to
  // a full union, or one to this union still waiting is refused.
  addRoute(server, context, "POST", "/groupapply/group_union/add", Access::SignedIn, [](Call& call) {
    group_settings_routes::requireCallerNamed(call);
    const std::string unionId = call.text("id");
    const std::string gid = call.text("gid");
    const ServiceStore::Group unionGroup = requireGroup(call, unionId);
    if (!isUnion(unionGroup)) throw RouteError::badParameter("id");
    const ServiceStore::Group group = requireGroup(call, gid);
    if (isUnion(group) || gid == unionId) throw RouteError::badParameter("gid");
    auto member = call.store().member(gid, call.uid);
    if (!member) throw notMember();
    if (!managesGroup(member->role)) throw notAdministrator();
    if (!unionParentOf(group).empty()) throw RouteError(std::string(kErrorAlreadyInUnion), "该群组已加入联盟");
    // A full union could not take the group when it answers.
    if (unionGroupCount(call.store(), unionId) >= kMaxUnionGroups)
      throw RouteError(std::string(kErrorUnionFull), "联盟内的群组已达上限");
    const bool added = call.store().with([&](SQLite::Database& db) {
      SQLite::Statement s(db,
                          "INSERT OR IGNORE INTO union_applications (union_id, gid, uid, time) VALUES (?, ?, ?, ?)");
      s.bind(1, unionId);
      s.bind(2, gid);
      s.bind(3, call.uid);
      s.bind(4, ServiceStore::now());
      return s.exec() > 0;
    });
    if (!added) throw RouteError(std::string(kErrorUnionApplicationPending), "申请正在审核中");
    postUnionApplicationNotice(call.context, call.store(), unionId, gid, call.uid);
    return nlohmann::json::object();
  });
}

}  // namespace parlix::service
