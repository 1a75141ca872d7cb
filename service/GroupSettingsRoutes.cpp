// A group's permission settings and a union's groups: reading the settings,
// their managers changing them, a union's group list and a group leaving its
// union.

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Json.h"
#include "service/AccessRules.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace group_settings_routes {

constexpr int64_t kCat2Union = 1;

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

bool isUnion(const ServiceStore::Group& group) {
  return base::json::intForKey(group.info, "cat2", 0) == kCat2Union;
}

std::string parentOf(const ServiceStore::Group& group) {
  auto props = base::json::parse(base::json::stringForKey(group.info, "props"));
  return props && props->is_object() ? base::json::stringForKey(*props, "parentId") : std::string();
}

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

std::vector<std::string> allGroupIds(Call& call) {
  return call.store().with([](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT gid FROM groups ORDER BY created, rowid");
    std::vector<std::string> out;
    while (s.executeStep()) out.push_back(s.getColumn(0).getString());
    return out;
  });
}

}  // namespace group_settings_routes

void registerGroupSettingsRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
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
    if (!group_settings_routes::isUnion(requireGroup(call, gid))) throw RouteError::badParameter("gid");
    return group_settings_routes::updateSettings(call, gid, group_settings_routes::kUnionKeys);
  });

  // The groups of a union, as the caller sees them; also asked by one who has
  // just left, so membership is not required.
  addRoute(server, context, "GET", "/group/group_union/list", Access::SignedIn, [](Call& call) {
    const std::string unionId = call.text("id");
    if (!group_settings_routes::isUnion(requireGroup(call, unionId))) throw RouteError::badParameter("id");
    nlohmann::json groups = nlohmann::json::array();
    for (const auto& gid : group_settings_routes::allGroupIds(call)) {
      auto group = call.store().group(gid);
      if (!group || group_settings_routes::parentOf(*group) != unionId) continue;
      if (auto record = groupRecord(call.store(), gid, call.uid)) groups.push_back(std::move(*record));
    }
    return groups;
  });

  // A group leaves its union: asked by the group's owner or by a manager of
  // the union.
  addRoute(server, context, "POST", "/group/group_union/quit", Access::SignedIn, [](Call& call) {
    const std::string unionId = call.text("id");
    const std::string gid = call.text("gid");
    ServiceStore::Group group = requireGroup(call, gid);
    if (!group_settings_routes::isUnion(requireGroup(call, unionId)) || group_settings_routes::parentOf(group) != unionId) throw RouteError::badParameter("gid");
    auto unionRole = call.store().member(unionId, call.uid);
    if (group.owner != call.uid && !(unionRole && managesGroup(unionRole->role))) throw notAdministrator();
    auto props = base::json::parse(base::json::stringForKey(group.info, "props")).value_or(nlohmann::json::object());
    props.erase("parentId");
    call.store().updateGroup(gid, {{"props", base::json::write(props)}});
    return nlohmann::json::object();
  });
}

}  // namespace parlix::service
