// Groups and their members: create, show, list, update, delete; invitations
// and applications; joining and quitting; member lists, roles and removal.
// The gateway reads the same members, so a group made here is one the
// channel delivers to.

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <regex>
#include <set>

#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "service/AccessRules.h"
#include "service/ConfigRoutes.h"
#include "service/FeedStore.h"
#include "service/NoticeRoutes.h"
#include "service/GroupFeedReply.h"
#include "service/GroupGags.h"
#include "service/UnionEmailSuffixes.h"
#include "service/UnionMembers.h"
#include "service/GroupMemberEvents.h"
#include "service/PaymentRoutes.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace group_routes {

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS group_invitations (gid TEXT NOT NULL, uid TEXT NOT NULL, inviter TEXT NOT NULL,
                                              time INTEGER NOT NULL, PRIMARY KEY (gid, uid));
CREATE TABLE IF NOT EXISTS group_applications (gid TEXT NOT NULL, uid TEXT NOT NULL, msg TEXT NOT NULL,
                                               time INTEGER NOT NULL, PRIMARY KEY (gid, uid));
)sql";

constexpr int kCatPublicGroup = 2;
// A group's name and introduction when the configuration sets no bound:
// the shipped configuration's.
constexpr int64_t kShippedGroupNameMax = 20;
constexpr int64_t kShippedGroupIntroMax = 500;
constexpr int kCatChatRoom = 3;
// The answer to a member entering a chat room again.
constexpr std::string_view kErrorInChatRoom = "20703";
// Members a "/group/show" of show type 3 lists when no count is given.
constexpr int64_t kShownMembers = 4;
// Members a group's main page lists.
constexpr size_t kMainPageMembers = 8;
constexpr std::string_view kErrorBlacklisted = "20708";
constexpr std::string_view kErrorJoinLimit = "20712";
constexpr std::string_view kErrorCreateLimit = "20713";
constexpr std::string_view kErrorNameBounds = "20718";
constexpr std::string_view kErrorIntroBounds = "20719";
// The group picture kind "/group/update_avatar" takes.
constexpr int64_t kGroupCoverType = 2;
constexpr size_t kMaxAlbumPictures = 8;
// Groups one user may join (the configuration's "group_join").
constexpr size_t kJoinLimit = 20;

// Fields of "/group/create" and "/group/update_basic" kept as they come.
constexpr const char* kTextFields[] = {"name", "intra", "props", "address", "poiid"};

RouteError groupFull() {
  return RouteError(std::string(kErrorGroupFull), "抱歉，这个群组已经到达人数上限了，暂时只能围观");
}

void refuse(GroupDenial denial) {
  switch (denial) {
    case GroupDenial::None:
      return;
    case GroupDenial::NoSuchGroup:
      throw noSuchGroup();
    case GroupDenial::NotMember:
    case GroupDenial::NoSuchMember:
      throw notMember();
    case GroupDenial::NotAdministrator:
      throw notAdministrator();
    case GroupDenial::GroupFull:
      throw groupFull();
  }
}

ServiceStore::Member requireMember(Call& call, const std::string& gid) {
  auto member = call.store().member(gid, call.uid);
  if (!member) throw notMember();
  return *member;
}

ServiceStore::Member requireAdministrator(Call& call, const std::string& gid) {
  requireGroup(call, gid);
  ServiceStore::Member member = requireMember(call, gid);
  if (!managesGroup(member.role)) throw notAdministrator();
  return member;
}

nlohmann::json recordOf(Call& call, const std::string& gid, size_t users = 0) {
  auto record = groupRecord(call.store(), gid, call.uid, users);
  if (!record) throw noSuchGroup();
  return *record;
}

// The group info a create or update carries; props keep the keys the
// service owns as `storedProps` has them.
nlohmann::json infoFrom(Call& call, bool creating, const nlohmann::json& storedProps) {
  nlohmann::json info = nlohmann::json::object();
  for (const char* key : kTextFields) {
    if (auto value = call.optionalText(key)) info[key] = *value;
  }
  if (auto props = base::json::parse(base::json::stringForKey(info, "props")); props && props->is_object()) {
    // E-mail suffixes pass the same check however they come.
    if (props->contains(kEmailSuffixesKey)) checkEmailSuffixesIn(*props);
    info["props"] = base::json::write(withServiceOwnedProps(std::move(*props), storedProps));
  }
  const int64_t cat1 = call.integer("cat1", 0);
  // A temporary group chat (category 0) is made without a name: its members name it.
  if (auto name = call.optionalText("name"); name && name->empty() && !(creating && cat1 == 0)) {
    throw RouteError::badParameter("name");
  }
  const int64_t cat2 = creating ? call.integer("cat2") : call.integer("cat2", 0);
  if (cat1 < 0 || cat1 > 3) throw RouteError::badParameter("cat1");
  if (cat1 > 0) info["cat1"] = cat1;
  if (creating || cat2 > 0) info["cat2"] = cat2;
  auto lon = call.coordinate("longitude", 180);
  auto lat = call.coordinate("latitude", 90);
  if (lon || lat) {
    nlohmann::json geo = nlohmann::json::object();
    if (lon) geo["longitude"] = *lon;
    if (lat) geo["latitude"] = *lat;
    if (auto address = call.optionalText("address")) geo["address"] = *address;
    info["geo"] = geo;
  }
  return info;
}

// A name or introduction within the configuration's "limits", weighted as
// the editors count it.
void checkTextBounds(Call& call, const nlohmann::json& info) {
  auto check = [&](const char* field, std::string_view entry, int64_t shipped, std::string_view code,
                   const char* message) {
    if (!info.contains(field) || !info[field].is_string()) return;
    const int64_t length = textLength(info[field].get_ref<const std::string&>(), TextMeasure::Weighted);
    const TextLimit limit = configuredTextLimit(call, entry, shipped);
    if (length < limit.min || length > limit.max) throw RouteError(std::string(code), message);
  };
  check("name", "group_name", kShippedGroupNameMax, kErrorNameBounds, "小组名称越界");
  check("intra", "group_intra", kShippedGroupIntroMax, kErrorIntroBounds, "小组简介越界");
}

// Ordinary public groups `uid` owns; unions and private groups do not count.
size_t ownedPublicGroupsOf(Call& call, const std::string& uid) {
  size_t owned = 0;
  for (const std::string& gid : call.store().groupsOf(uid)) {
    auto group = call.store().group(gid);
    if (!group || group->owner != uid) continue;
    if (base::json::intForKey(group->info, "cat1", 0) == kCatPublicGroup &&
        base::json::intForKey(group->info, "cat2", 0) == 0)
      ++owned;
  }
  return owned;
}

// The public groups one user may own: "vip_group_create" for level 5, else
// "group_create"; no entry sets no limit.
std::optional<int64_t> publicGroupLimitOf(Call& call) {
  const nlohmann::json limits = base::json::dictForKey(serviceConfig(call.store()), "limits");
  const nlohmann::json profile = call.store().user(call.uid).value_or(nlohmann::json::object());
  const bool vip = base::json::intForKey(profile, "level", 0) == 5;
  const nlohmann::json entry = base::json::dictForKey(limits, vip ? "vip_group_create" : "group_create");
  if (!entry.contains("max")) return std::nullopt;
  return base::json::int64ForKey(entry, "max", 0);
}

// Mail the service would send, kept where tests and the demo can read it.
void queueMail(Call& call, const std::string& recipient, const std::string& subject, const std::string& body) {
  call.store().with([&](SQLite::Database& db) {
    db.exec("CREATE TABLE IF NOT EXISTS mail_outbox (recipient TEXT NOT NULL, subject TEXT NOT NULL, "
            "body TEXT NOT NULL, created INTEGER NOT NULL)");
    SQLite::Statement s(db, "INSERT INTO mail_outbox (recipient, subject, body, created) VALUES (?, ?, ?, ?)");
    s.bind(1, recipient);
    s.bind(2, subject);
    s.bind(3, body);
    s.bind(4, ServiceStore::now());
    s.exec();
  });
}

bool isBlacklisted(const ServiceStore::Group& group, const std::string& uid) {
  const auto* list = group.info.contains("blacklist") ? &group.info["blacklist"] : nullptr;
  if (!list || !list->is_array()) return false;
  for (const auto& entry : *list)
    if (base::json::description(entry) == uid) return true;
  return false;
}

bool isInvited(Call& call, const std::string& gid) {
  return call.store().with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT 1 FROM group_invitations WHERE gid = ? AND uid = ?");
    s.bind(1, gid);
    s.bind(2, call.uid);
    return s.executeStep();
  });
}

// The private and public groups `uid` is in (temporary chats and chat rooms
// do not count against the join limit).
size_t joinedGroupsOf(Call& call, const std::string& uid) {
  size_t count = 0;
  for (const auto& gid : call.store().groupsOf(uid)) {
    auto group = call.store().group(gid);
    const int64_t cat1 = group ? base::json::intForKey(group->info, "cat1", 0) : 0;
    if (cat1 == 1 || cat1 == kCatPublicGroup) ++count;
  }
  return count;
}

// Only a JPEG or PNG picture is kept: anything else would be served back to
// every visitor of the group as its picture.
bool isPicture(std::string_view bytes) {
  static constexpr unsigned char kJpeg[] = {0xFF, 0xD8, 0xFF};
  static constexpr unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto startsWith = [&](const unsigned char* head, size_t n) {
    return bytes.size() > n && std::equal(head, head + n, reinterpret_cast<const unsigned char*>(bytes.data()));
  };
  return startsWith(kJpeg, sizeof kJpeg) || startsWith(kPng, sizeof kPng);
}

void join(Call& call, const std::string& gid, const std::string& uid) {
  ServiceStore::Group group = requireGroup(call, gid);
  if (call.store().member(gid, uid)) throw RouteError(std::string(kErrorAlreadyMember), "你已经在小组之中");
  if (call.store().members(gid).size() >= maxMembersOf(group)) throw groupFull();
  if (call.store().addMember(gid, uid)) announceGroupMemberChange(call.context, gid, uid, call.uid, true);
}

// Refuses unless the caller may take every one of `uids` out of the group:
// the caller leaving, or an administrator removing those below them (only
// the owner removes administrators).
void checkRemovals(Call& call, const std::string& gid, const std::vector<std::string>& uids) {
  ServiceStore::Group group = requireGroup(call, gid);
  for (const auto& uid : uids) {
    if (uid == call.uid && uid == group.owner) {
      throw RouteError(std::string(kErrorOwnerCannotQuit), "创建者不可以退出群");
    }
    refuse(mayRemoveMember(call.store(), gid, call.uid, uid));
  }
}

// Takes `uids` out of the group, all or none; a member removed by someone
// else is told so.
void removeFromGroup(Call& call, const std::string& gid, const std::vector<std::string>& uids) {
  checkRemovals(call, gid, uids);
  std::vector<std::string> removed;
  call.store().transaction([&](SQLite::Database&) {
    for (const auto& uid : uids)
      if (call.store().removeMember(gid, uid)) removed.push_back(uid);
  });
  const std::string name = base::json::stringForKey(requireGroup(call, gid).info, "name");
  for (const auto& uid : removed) {
    announceGroupMemberChange(call.context, gid, uid, call.uid, false);
    if (uid == call.uid) continue;
    postSystemNotice(call.context, uid, kGroupNoticesPeer, kNewFriendNoticeType,
                     {{"type", "kicked_out_group"},
                      {"desc", "你已被移出群组「" + name + "」"},
                      {"object", {{"id", uid}, {"type", "user"}}},
                      {"target", {{"id", gid}, {"type", "group"}, {"desc", name}}}});
  }
}

// Gives every one of `uids` the role, all or none; only the owner does. A
// union's member list also offers the members of its groups, so appointing
// one of them a manager gives them their union row in the same transaction.
void setRoles(Call& call, const std::string& gid, const std::vector<std::string>& uids, int64_t role) {
  ServiceStore::Group group = requireGroup(call, gid);
  if (group.owner != call.uid) throw RouteError(std::string(kErrorNotOwner), "不是群主");
  auto kept = storeRole(role);
  if (!kept) throw RouteError::badParameter("role");
  if (uids.empty()) throw RouteError::badParameter("uids");
  const bool appointsInUnion = isUnion(group) && *kept == ServiceStore::kRoleAdmin;
  std::vector<std::string> children;
  if (appointsInUnion) children = unionChildGroupIds(call.store(), gid);
  std::set<std::string> joining;
  for (const auto& uid : uids) {
    if (uid == group.owner) throw notMember();
    if (call.store().member(gid, uid)) continue;
    const bool inAGroup = std::any_of(children.begin(), children.end(),
                                      [&](const std::string& child) { return call.store().member(child, uid).has_value(); });
    if (!inAGroup) throw notMember();
    joining.insert(uid);
  }
  call.store().transaction([&](SQLite::Database&) {
    for (const auto& uid : uids) {
      if (joining.erase(uid)) {
        call.store().addMember(gid, uid, *kept);
      } else {
        call.store().setRole(gid, uid, *kept);
      }
    }
  });
}

bool takeRow(Call& call, const char* table, const std::string& gid, const std::string& uid) {
  return call.store().with([&](SQLite::Database& db) {
    SQLite::Statement s(db, std::string("DELETE FROM ") + table + " WHERE gid = ? AND uid = ?");
    s.bind(1, gid);
    s.bind(2, uid);
    return s.exec() > 0;
  });
}

}  // namespace group_routes

nlohmann::json unionMemberPage(Call& call, const std::string& unionGid, const std::string& key, int64_t page,
                               int64_t count) {
  ServiceStore::Group group = requireGroup(call, unionGid);
  if (base::json::intForKey(group.info, "cat2", 0) != 1) throw RouteError::badParameter("gid");
  const ServiceStore::Member caller = group_routes::requireMember(call, unionGid);
  // Each found member with its role in the union (1 for a child group's member).
  std::vector<std::pair<std::string, int>> found;
  if (mayReadMembers(groupSettings(group), clientRole(caller.role))) {
    std::set<std::string> seen;
    auto consider = [&](const std::string& uid) {
      if (!seen.insert(uid).second) return;
      const auto inUnion = call.store().member(unionGid, uid);
      // The union's own managers are listed apart.
      if (inUnion && managesGroup(inUnion->role)) return;
      if (!key.empty()) {
        auto profile = call.store().user(uid).value_or(nlohmann::json::object());
        const std::string name = base::json::stringForKey(profile, "nickname").empty()
                                     ? base::json::stringForKey(profile, "name")
                                     : base::json::stringForKey(profile, "nickname");
        if (!base::text::containsCaseInsensitive(name, key)) return;
      }
      found.emplace_back(uid, inUnion ? clientRole(inUnion->role) : 1);
    };
    for (const auto& member : call.store().members(unionGid)) consider(member.uid);
    for (const auto& child : unionChildGroupIds(call.store(), unionGid))
      for (const auto& member : call.store().members(child)) consider(member.uid);
  }
  page = std::max<int64_t>(1, page);
  count = std::clamp<int64_t>(count, 1, 100);
  nlohmann::json users = nlohmann::json::array();
  const size_t from = size_t((page - 1) * count);
  for (size_t i = from; i < found.size() && i < from + size_t(count); ++i) {
    const auto& [uid, role] = found[i];
    auto record = userRecord(call.store(), uid, call.uid).value_or(nlohmann::json{{"id", uid}});
    record["role"] = role;
    users.push_back(std::move(record));
  }
  const bool more = from + size_t(count) < found.size();
  return nlohmann::json{{"users", std::move(users)}, {"next_cursor", more ? page + 1 : int64_t(-1)}};
}

void registerGroupRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  context->store->ensureSchema(group_routes::kSchema);
  ensureGroupGagSchema(*context->store);

  addRoute(server, context, "POST", "/group/create", Access::SignedIn, [](Call& call) {
    call.text("name");
    nlohmann::json info = group_routes::infoFrom(call, true, nlohmann::json::object());
    // Temporary chats (category 0) are named by their members, so only real groups are bounded.
    if (base::json::intForKey(info, "cat1", 0) > 0) group_routes::checkTextBounds(call, info);
    if (base::json::intForKey(info, "cat1", 0) == group_routes::kCatPublicGroup && base::json::intForKey(info, "cat2", 0) == 0) {
      const auto limit = group_routes::publicGroupLimitOf(call);
      if (limit && int64_t(group_routes::ownedPublicGroupsOf(call, call.uid)) >= *limit)
        throw RouteError(std::string(group_routes::kErrorCreateLimit), "您创建的公开群组已达上限");
    }
    // A group made inside a union names the union as its parent; only a member
    // of the union whose role reaches its creation level may, while the union
    // has room.
    auto unionId = call.optionalText("id");
    if (unionId && unionId->empty()) unionId.reset();
    if (unionId) {
      const ServiceStore::Group unionGroup = requireGroup(call, *unionId);
      if (!isUnion(unionGroup)) throw RouteError::badParameter("id");
      const ServiceStore::Member member = group_routes::requireMember(call, *unionId);
      if (clientRole(member.role) < unionCreateLevel(unionGroup)) throw notAdministrator();
      auto props = base::json::parse(base::json::stringForKey(info, "props"));
      nlohmann::json merged = props && props->is_object() ? *props : nlohmann::json::object();
      merged["parentId"] = *unionId;
      info["props"] = base::json::write(merged);
    }
    if (auto poiid = call.optionalText("poiid"); poiid && info.contains("geo")) info["geo"]["poiid"] = *poiid;
    if (!info.contains("maxMembers")) info["maxMembers"] = maxMembersOf(ServiceStore::Group{});
    // Counted in one transaction with the insert, so two creations at once
    // cannot both take a union's last place.
    const std::string gid = call.store().transaction([&](SQLite::Database&) {
      if (unionId && unionGroupCount(call.store(), *unionId) >= kMaxUnionGroups)
        throw RouteError(std::string(kErrorUnionFull), "联盟内的群组已达上限");
      return call.store().createGroup(call.uid, std::move(info));
    });
    // Announced on the creator's Weibo when asked; a user without one is not refused.
    if (call.optionalText("share") == "1") {
      postToLinkedWeibo(call.store(), call.uid,
                        {{"group", gid}, {"text", "我创建了群组「" + call.text("name") + "」，快来加入吧"}});
    }
    return group_routes::recordOf(call, gid, size_t(group_routes::kShownMembers));
  });

  addRoute(server, context, "POST", "/group/del", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    if (requireGroup(call, gid).owner != call.uid) throw RouteError(std::string(kErrorNotOwner), "不是群主");
    call.store().deleteGroup(gid);
    return nlohmann::json::object();
  });

  addRoute(server, context, "POST", "/group/update_type", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    const int64_t cat1 = call.integer("cat1");
    if (cat1 < 1 || cat1 > 3) throw RouteError::badParameter("cat1");
    group_routes::requireAdministrator(call, gid);
    call.store().updateGroup(gid, {{"cat1", cat1}});
    return group_routes::recordOf(call, gid);
  });

  addRoute(server, context, "POST", "/group/update_basic", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    const auto stored = call.store().group(gid);
    nlohmann::json info = group_routes::infoFrom(call, false, stored ? groupProps(*stored) : nlohmann::json::object());
    ServiceStore::Member member = group_routes::requireAdministrator(call, gid);
    group_routes::checkTextBounds(call, info);
    if (auto poiid = call.optionalText("poiid"); poiid && info.contains("geo")) info["geo"]["poiid"] = *poiid;
    // Making a group private (or public) is the owner's decision alone.
    const int64_t storedCat1 = base::json::intForKey(requireGroup(call, gid).info, "cat1", 0);
    if (info.contains("cat1") && info["cat1"] != storedCat1 && member.role != ServiceStore::kRoleOwner) {
      throw RouteError(std::string(kErrorNotOwner), "不是群主");
    }
    const nlohmann::json before = requireGroup(call, gid).info;
    call.store().updateGroup(gid, info);
    nlohmann::json record = group_routes::recordOf(call, gid);
    // Members' open chats follow a new name or introduction.
    auto changed = [&](const char* key) {
      return info.contains(key) && base::json::stringForKey(before, key) != base::json::stringForKey(info, key);
    };
    if (changed("name") || changed("intra"))
      announceGroupPropertyChange(call.context, gid, call.uid, kChangedBasicInformation, record);
    return record;
  });

  addRoute(server, context, "POST", "/group/update_props", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    const std::string props = call.text("props");
    auto parsed = base::json::parse(props);
    if (!parsed || !parsed->is_object()) throw RouteError::badParameter("props");
    group_routes::requireAdministrator(call, gid);
    checkEmailSuffixesIn(*parsed);
    // The album shows pictures this service keeps, never an address or an
    // id someone made up, and no more than a group album holds.
    if (auto album = parsed->find("album"); album != parsed->end()) {
      if (!album->is_array()) throw RouteError::badParameter("props");
      FeedStore pictures(call.store());
      nlohmann::json kept = nlohmann::json::array();
      for (const auto& id : *album) {
        if (id.is_string() && kept.size() < group_routes::kMaxAlbumPictures && pictures.pictureFile(id.get<std::string>()))
          kept.push_back(id);
      }
      *album = std::move(kept);
    }
    // Each screen saves its own keys: the others' stay as they were, and
    // those the service owns are never a client's to change.
    nlohmann::json merged = groupProps(requireGroup(call, gid));
    merged.merge_patch(withServiceOwnedProps(std::move(*parsed), merged));
    // Each save adds its keys to the others': what they make up together is
    // held to the service limits' "group_props_bytes".
    const std::string stored = base::json::write(merged);
    const int64_t cap = base::json::int64ForKey(serviceLimits(call.store()), "group_props_bytes", -1);
    if (cap >= 0 && int64_t(stored.size()) > cap) throw RouteError::badParameter("props");
    call.store().updateGroup(gid, {{"props", stored}});
    return group_routes::recordOf(call, gid);
  });

  // A new group picture, from its managers only.
  addRoute(server, context, "POST", "/group/update_avatar", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    if (call.integer("type", group_routes::kGroupCoverType) != group_routes::kGroupCoverType) throw RouteError::badParameter("type");
    group_routes::requireAdministrator(call, gid);
    const ApiRequest::Part* picture = call.request.part("pic");
    if (!picture || picture->content.empty()) throw RouteError::missingParameter("pic");
    if (picture->content.size() > kMaxPictureBytes || !group_routes::isPicture(picture->content)) {
      throw RouteError::badParameter("pic");
    }
    const std::string id = call.store().storeFile(base::Data(picture->content.begin(), picture->content.end()),
                                                  picture->contentType, ServiceStore::FileKind::Avatar);
    if (id.empty()) throw RouteError(std::string(kErrorSavingPicture), "保存图片失败", 500);
    const auto before = call.store().group(gid);
    call.store().updateGroup(gid, {{"avatar", id}});
    // The old avatar goes unless something else still shows it.
    if (before) call.store().releaseFile(base::json::stringForKey(before->info, "avatar"));
    return group_routes::recordOf(call, gid);
  });

  addRoute(server, context, "GET", "/group/show", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    const int64_t showType = call.integer("showtype", 0);
    const int64_t count = call.integer("count", group_routes::kShownMembers);
    if (count < 0) throw RouteError::badParameter("count");
    requireGroup(call, gid);
    // The members only to whom the member list is open.
    const bool listed = showType == 3 && call.store().member(gid, call.uid);
    return group_routes::recordOf(call, gid, listed ? size_t(count) : 0);
  });

  addRoute(server, context, "GET", "/group/show_batch", Access::SignedIn, [](Call& call) {
    call.integer("showtype", 0);
    nlohmann::json groups = nlohmann::json::array();
    for (const auto& gid : splitList(call.text("gids"))) {
      if (auto record = groupRecord(call.store(), gid, call.uid)) groups.push_back(std::move(*record));
    }
    return nlohmann::json{{"groups", std::move(groups)}};
  });

  // The caller's groups (or another user's, with "uid") of the kinds "cat1"
  // names; all kinds without it. Another user's list holds only the groups
  // the caller may read: never his temporary chats or private groups.
  addRoute(server, context, "GET", "/group/list", Access::SignedIn, [](Call& call) {
    call.integer("showtype", 0);
    std::string uid = call.optionalText("uid").value_or(call.uid);
    if (uid.empty()) uid = call.uid;
    const bool own = uid == call.uid;
    if (!own && !call.store().user(uid)) throw RouteError(std::string(kErrorNoSuchUser), "用户不存在");
    std::vector<int64_t> kinds;
    if (auto cat1 = call.optionalText("cat1")) {
      for (const auto& kind : splitList(*cat1)) {
        try {
          kinds.push_back(std::stoll(kind));
        } catch (const std::exception&) {
          throw RouteError::badParameter("cat1");
        }
      }
    }
    nlohmann::json groups = nlohmann::json::array();
    for (const auto& gid : call.store().groupsOf(uid)) {
      if (!own) {
        auto group = call.store().group(gid);
        if (!group || !isOpenGroup(*group) || !canReadGroup(call.store(), gid, call.uid)) continue;
      }
      auto record = groupRecord(call.store(), gid, call.uid);
      if (!record) continue;
      const int64_t cat1 = base::json::intForKey(*record, "cat1", 0);
      if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), cat1) == kinds.end()) continue;
      groups.push_back(std::move(*record));
    }
    return nlohmann::json{{"groups", std::move(groups)}};
  });

  // Members invite from the group's "INVITE_ROLE" up (absent or 0 reads as
  // any member); the invitee hears of it in the group notices.
  addRoute(server, context, "POST", "/group/invite", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    const std::string uid = call.text("uid");
    requireInviter(call, gid);
    if (!call.store().user(uid)) throw RouteError(std::string(kErrorNoSuchUser), "用户不存在");
    if (call.store().member(gid, uid)) throw RouteError(std::string(kErrorAlreadyMember), "你已经在小组之中");
    call.store().with([&](SQLite::Database& db) {
      SQLite::Statement s(db,
                          "INSERT OR REPLACE INTO group_invitations (gid, uid, inviter, time) VALUES (?, ?, ?, ?)");
      s.bind(1, gid);
      s.bind(2, uid);
      s.bind(3, call.uid);
      s.bind(4, ServiceStore::now());
      s.exec();
    });
    postGroupInvitationNotice(call.context, call.store(), gid, call.uid, uid);
    return nlohmann::json::object();
  });

  // Status 1 accepts the invitation (the caller joins), anything else turns
  // it down.
  addRoute(server, context, "POST", "/group/accept", Access::SignedIn, [](Call& call) {
    const std::string gid = std::to_string(call.integer("gid"));
    const int64_t status = call.integer("status");
    requireGroup(call, gid);
    if (!group_routes::takeRow(call, "group_invitations", gid, call.uid)) throw RouteError(std::string(kErrorNoPermission), "无权限");
    if (status == 1) group_routes::join(call, gid, call.uid);
    return group_routes::recordOf(call, gid);
  });

  // A chat room is entered at once. Otherwise an invited user joins at once,
  // a black-listed one is refused, and the group's "APPLY_ROLE" decides
  // between joining and waiting for an administrator.
  auto applyTo = [](Call& call, const std::string& gid) -> nlohmann::json {
    ServiceStore::Group group = requireGroup(call, gid);
    const int64_t cat1 = base::json::intForKey(group.info, "cat1", 0);
    // A member entering again is told so; only then does this code mean "already in".
    if (cat1 == group_routes::kCatChatRoom) {
      if (call.store().member(gid, call.uid)) throw RouteError(std::string(group_routes::kErrorInChatRoom), "你已经在聊天室中");
      group_routes::join(call, gid, call.uid);
      return group_routes::recordOf(call, gid);
    }
    if (call.store().member(gid, call.uid)) throw RouteError(std::string(kErrorAlreadyMember), "你已经在小组之中");
    if (group_routes::isBlacklisted(group, call.uid)) throw RouteError(std::string(group_routes::kErrorBlacklisted), "你已被该群组拉黑");
    if (group_routes::joinedGroupsOf(call, call.uid) >= group_routes::kJoinLimit) {
      throw RouteError(std::string(group_routes::kErrorJoinLimit), "您已加入20个群组，到达加入群组上限");
    }
    // A paid group is joined only by paying: the application waits for the
    // receipt, and asking again is answered as waiting.
    if (isPaidGroup(group)) {
      const bool inserted = call.store().with([&](SQLite::Database& db) {
        SQLite::Statement s(db, "INSERT OR IGNORE INTO group_applications (gid, uid, msg, time) VALUES (?, ?, ?, ?)");
        s.bind(1, gid);
        s.bind(2, call.uid);
        s.bind(3, call.optionalText("msg").value_or(""));
        s.bind(4, ServiceStore::now());
        return s.exec() > 0;
      });
      if (!inserted) throw RouteError(std::string(kErrorPaidApplicationWaiting), "你的申请正在等待付费");
      return group_routes::recordOf(call, gid);
    }
    if (group_routes::isInvited(call, gid)) {
      group_routes::takeRow(call, "group_invitations", gid, call.uid);
      group_routes::join(call, gid, call.uid);
      return group_routes::recordOf(call, gid);
    }
    const nlohmann::json settings = groupSettings(group);
    // A union that verifies by e-mail or by its managers always waits.
    const std::string approval = base::json::stringForKey(settings, "APPROVE_MODEL");
    const bool unionApproval =
        base::json::intForKey(group.info, "cat2", 0) == 1 && (approval == "email" || approval == "user");
    if (!unionApproval && !base::json::boolForKey(settings, "APPLY_ROLE", false)) {
      group_routes::join(call, gid, call.uid);
      return group_routes::recordOf(call, gid);
    }
    if (unionApproval && approval == "email") {
      // The address is checked here too: the mail goes only to an address.
      const std::string address = call.optionalText("msg").value_or("");
      static const std::regex kAddress(R"(^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}$)");
      if (!std::regex_match(address, kAddress)) throw RouteError::badParameter("msg");
      // A union that keeps suffixes takes addresses of those domains only.
      if (!acceptsEmailAddress(group, address)) {
        std::string listed;
        for (const auto& suffix : savedEmailSuffixes(group)) listed += (listed.empty() ? "@" : "、@") + suffix;
        throw RouteError(std::string(kErrorBadParameter), "该联盟只接受以下邮箱：" + listed);
      }
      group_routes::queueMail(call, address, "加入" + base::json::stringForKey(group.info, "name") + "的验证",
                "gid=" + gid + "&uid=" + call.uid);
    }
    call.store().with([&](SQLite::Database& db) {
      SQLite::Statement s(db, "INSERT OR REPLACE INTO group_applications (gid, uid, msg, time) VALUES (?, ?, ?, ?)");
      s.bind(1, gid);
      s.bind(2, call.uid);
      s.bind(3, call.optionalText("msg").value_or(""));
      s.bind(4, ServiceStore::now());
      s.exec();
    });
    postGroupApplicationNotice(call.context, call.store(), gid, call.uid, call.optionalText("msg").value_or(""));
    return group_routes::recordOf(call, gid);
  };
  addRoute(server, context, "POST", "/groupapply/add", Access::SignedIn, [applyTo](Call& call) {
    const std::string gid = call.text("gid");
    if (gid.find(',') == std::string::npos) return applyTo(call, gid);
    // Several groups at once (the sign-up recommendations): each on its own,
    // a refused one does not stop the others.
    for (const auto& one : splitList(gid)) {
      try {
        applyTo(call, one);
      } catch (const RouteError&) {
      }
    }
    return nlohmann::json::object();
  });

  // The group's page: its record (with the owner and the settings in force),
  // and what the caller may read of its members and feeds.
  addRoute(server, context, "GET", "/group/mainpage", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    ServiceStore::Group group = requireGroup(call, gid);
    const nlohmann::json settings = groupSettings(group);
    nlohmann::json info = group_routes::recordOf(call, gid, group_routes::kMainPageMembers);
    const uint32_t role = uint32_t(base::json::intForKey(info, "role", 0));
    nlohmann::json members = info["users"];
    if (info["users"].is_array() && info["users"].size() > 1) info["users"] = nlohmann::json::array({members[0]});
    info["settings"] = base::json::write(settings);
    // A group stored without a size has the size every new group gets.
    if (!info.contains("maxMembers")) info["maxMembers"] = maxMembersOf(group);
    info.erase("blacklist");
    nlohmann::json result = {{"groupinfo", info}};
    // The member list only for those who may know the members and whom the
    // group lets read them.
    const bool listed = mayTellMembers(call.store(), group, call.uid) && mayReadMembers(settings, int(role));
    result["members"] = listed ? members : nlohmann::json::array();
    if (group.info.contains("components") && group.info["components"].is_array())
      result["components"] = group.info["components"];
    result["authinfo"] = base::json::stringForKey(group.info, "authinfo");
    const nlohmann::json props = groupProps(group);
    const std::string parent = base::json::stringForKey(props, "parentId");
    if (!parent.empty()) {
      if (auto parentGroup = call.store().group(parent))
        result["parentinfo"] = {{"gid", parent}, {"name", base::json::stringForKey(parentGroup->info, "name")}};
    }
    if (props.contains("plugins") && props["plugins"].is_array()) result["plugins"] = props["plugins"];
    // The latest feed only for those the group lets read its feeds.
    if (role >= levelOf(settings, "STATUS_R_ROLE")) {
      nlohmann::json latest = latestGroupFeed(call, gid);
      if (latest.is_object()) result["statuses"] = std::move(latest);
    }
    if (base::json::intForKey(group.info, "cat2", 0) == 1) result["childgroups"] = unionGroupCount(call.store(), gid);
    return result;
  });

  // Whether `uid` is on the group's black list; asked only about oneself or by a manager.
  addRoute(server, context, "GET", "/groupuser/is_in_blacklist", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    const std::string uid = call.text("uid");
    ServiceStore::Group group = requireGroup(call, gid);
    if (uid != call.uid) group_routes::requireAdministrator(call, gid);
    return nlohmann::json(group_routes::isBlacklisted(group, uid));
  });

  addRoute(server, context, "POST", "/groupapply/approve", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    const std::string uid = call.text("uid");
    const bool approve = call.flag("status", false);
    group_routes::requireAdministrator(call, gid);
    // An application to a paid group waits for its payment, not for a manager.
    if (approve && isPaidGroup(requireGroup(call, gid))) throw RouteError(std::string(kErrorNoPermission), "付费群组需付费加入");
    if (!group_routes::takeRow(call, "group_applications", gid, uid)) throw RouteError(std::string(kErrorNoPermission), "无权限");
    if (approve) group_routes::join(call, gid, uid);
    return nlohmann::json::object();
  });

  addRoute(server, context, "POST", "/groupuser/add", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    const auto uids = splitList(call.text("uids"));
    if (uids.empty()) throw RouteError::badParameter("uids");
    std::vector<std::string> fresh;
    for (const auto& uid : uids) {
      if (!call.store().user(uid)) throw RouteError(std::string(kErrorNoSuchUser), "用户不存在");
      if (!call.store().member(gid, uid) && std::find(fresh.begin(), fresh.end(), uid) == fresh.end()) {
        fresh.push_back(uid);
      }
    }
    group_routes::refuse(mayAddMembers(call.store(), gid, call.uid, fresh.size()));
    for (const auto& uid : fresh) group_routes::join(call, gid, uid);
    return group_routes::recordOf(call, gid);
  });

  addRoute(server, context, "POST", "/groupuser/del", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    group_routes::removeFromGroup(call, gid, {call.text("uid")});
    return nlohmann::json::object();
  });

  addRoute(server, context, "POST", "/groupuser/del_batch", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    group_routes::removeFromGroup(call, gid, splitList(call.text("uids")));
    return nlohmann::json::object();
  });

  // The members (as the client's member records), owner first; "role" keeps
  // only that role, "count" the first so many.
  addRoute(server, context, "GET", "/groupuser/list", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    const int64_t role = call.integer("role", 0);
    const int64_t count = call.integer("count", 0);
    ServiceStore::Group group = requireGroup(call, gid);
    const ServiceStore::Member caller = group_routes::requireMember(call, gid);
    // Below the group's "MEMBER_R_ROLE" only the owner and administrators are listed.
    const bool ordinaryShown = mayReadMembers(groupSettings(group), clientRole(caller.role));
    const auto spoke = lastGroupSpeeches(call.store(), gid);
    nlohmann::json roles = nlohmann::json::array();
    for (const auto& member : call.store().members(gid)) {
      if (count > 0 && int64_t(roles.size()) >= count) break;
      const int shown = clientRole(member.role);
      if (!ordinaryShown && !managesGroup(member.role)) continue;
      if (role > 0 && shown != role) continue;
      auto record = userRecord(call.store(), member.uid, call.uid).value_or(nlohmann::json{{"id", member.uid}});
      record["role"] = shown;
      record["jointime"] = serviceDate(member.joined);
      if (auto when = spoke.find(member.uid); when != spoke.end()) record["activetime"] = serviceDate(when->second);
      roles.push_back(std::move(record));
    }
    return nlohmann::json{{"roles", std::move(roles)}};
  });

  addRoute(server, context, "GET", "/groupuser/group_union/list", Access::SignedIn, [](Call& call) {
    return unionMemberPage(call, call.text("gid"), {}, call.integer("page", 1), call.integer("count", 20));
  });

  // The owners of the union's groups, for the union's members only.
  addRoute(server, context, "GET", "/group/group_union/child_group_creator", Access::SignedIn, [](Call& call) {
    const std::string unionGid = call.text("gid");
    const ServiceStore::Group group = requireGroup(call, unionGid);
    if (base::json::intForKey(group.info, "cat2", 0) != 1) throw RouteError::badParameter("gid");
    group_routes::requireMember(call, unionGid);
    std::set<std::string> seen;
    nlohmann::json roles = nlohmann::json::array();
    for (const auto& child : unionChildGroupIds(call.store(), unionGid)) {
      const auto owner = requireGroup(call, child).owner;
      if (owner.empty() || !seen.insert(owner).second) continue;
      auto record = userRecord(call.store(), owner, call.uid).value_or(nlohmann::json{{"id", owner}});
      const auto inUnion = call.store().member(unionGid, owner);
      record["role"] = inUnion ? clientRole(inUnion->role) : 1;
      roles.push_back(std::move(record));
    }
    return nlohmann::json{{"roles", std::move(roles)}};
  });

  // Anyone's role to whom may know the members; one's own to anyone.
  addRoute(server, context, "GET", "/groupuser/show_role", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    const std::string uid = call.text("uid");
    if (!mayTellMembers(call.store(), requireGroup(call, gid), call.uid, uid)) throw notMember();
    auto member = call.store().member(gid, uid);
    return nlohmann::json{{"gid", gid}, {"uid", uid}, {"role", member ? clientRole(member->role) : 0}};
  });

  addRoute(server, context, "POST", "/groupuser/set_role", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    group_routes::setRoles(call, gid, {call.text("uid")}, call.integer("role"));
    return nlohmann::json::object();
  });

  // Mutes the members, all or none: a manager mutes only lower roles.
  addRoute(server, context, "POST", "/groupuser/set_gag", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    const auto uids = splitList(call.text("uids"));
    if (uids.empty()) throw RouteError::badParameter("uids");
    for (const auto& uid : uids) group_routes::refuse(mayGagMember(call.store(), gid, call.uid, uid));
    gagMembers(call.store(), gid, uids);
    return nlohmann::json::object();
  });

  addRoute(server, context, "POST", "/groupuser/set_role_batch", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    const int64_t role = call.integer("role");
    group_routes::setRoles(call, gid, splitList(call.text("uids")), role);
    return true;
  });

  // ---- The caller's applications still waiting ----------------------------------------------
  // Newest first, as the caller's group records. A person's applications are
  // their own: "uid" may only name the caller.
  addRoute(server, context, "GET", "/groupapply/list_by_uid", Access::SignedIn, [](Call& call) {
    if (auto uid = call.optionalText("uid"); uid && !uid->empty() && *uid != call.uid)
      throw RouteError(std::string(kErrorNoPermission), "无权限");
    std::vector<std::string> gids;
    call.store().with([&](SQLite::Database& db) {
      SQLite::Statement s(db, "SELECT gid FROM group_applications WHERE uid = ? ORDER BY time DESC, rowid DESC");
      s.bind(1, call.uid);
      while (s.executeStep()) gids.push_back(s.getColumn(0).getString());
    });
    nlohmann::json groups = nlohmann::json::array();
    for (const auto& gid : gids) {
      // Joined meanwhile (an invitation) or gone: no longer waiting.
      if (call.store().member(gid, call.uid)) continue;
      if (auto record = groupRecord(call.store(), gid, call.uid)) groups.push_back(std::move(*record));
    }
    return groups;
  });
}

}  // namespace parlix::service
