#pragma once
// Who may see and do what in the local service: the rules the HTTP routes
// and the gateway share, so both halves answer the same caller alike.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/ServiceStore.h"

namespace parlix::service {

// --- Users -------------------------------------------------------------------

// The profile of `uid` as `viewer` may see it: never the account's secrets
// (bound tokens, password); the phone and the private switches only for the
// user themselves; the gender as "m"/"f" also where stored as "1"/"2".
// Every user object the service sends is made here.
nlohmann::json visibleProfile(nlohmann::json profile, const std::string& uid, const std::string& viewer);
// The stored profile of `uid` through visibleProfile; {"id": uid} for a user
// without one.
nlohmann::json visibleUser(const ServiceStore& store, const std::string& uid, const std::string& viewer);

// --- Groups ------------------------------------------------------------------

// Temporary chats and private groups are read by their members only; public
// groups and chat rooms by anyone signed in.
bool isOpenGroup(const ServiceStore::Group& group);
bool canReadGroup(const ServiceStore& store, const std::string& gid, const std::string& uid);
// Administrators and the owner manage a group; a VIP or a member does not.
bool managesGroup(int storeRole);
size_t maxMembersOf(const ServiceStore::Group& group);
// The group's settings ("INVITE_ROLE", "APPLY_ROLE", ...); a group stored
// without any reads as its kind's defaults (a public group admits at once,
// others want an application), so what a client is shown matches what
// "/groupapply/add" does.
nlohmann::json groupSettings(const ServiceStore::Group& group);
// A permission level of the settings; absent reads 0. Compared unsigned, so a
// negative level admits nobody.
uint32_t levelOf(const nlohmann::json& settings, std::string_view key);
// Whether a member of the client role `clientRole` may write what the
// settings' writing level `key` guards ("STATUS_W_ROLE", "ACTIVITY_W_ROLE"):
// an absent or 0 level counts as 1, so an ordinary member writes by default.
bool reachesWriteLevel(const nlohmann::json& settings, std::string_view key, int clientRole);
// Whether a caller of the client role `clientRole` (1 member ... 4 owner, 0
// outside the group) may read the whole member list: from the settings'
// "MEMBER_R_ROLE" up.
bool mayReadMembers(const nlohmann::json& settings, int clientRole);

// --- Unions ------------------------------------------------------------------

// A union is a group of groups ("cat2" 1); its member groups name it as
// "parentId" in their props.
bool isUnion(const ServiceStore::Group& group);
// The group's "props": kept as JSON text, or as an object by older data; an
// empty object when missing or not an object.
nlohmann::json groupProps(const ServiceStore::Group& group);
// The union `group` belongs to; empty for none.
std::string unionParentOf(const ServiceStore::Group& group);
// The groups naming `unionId` as their union, oldest first.
std::vector<std::string> unionChildGroupIds(ServiceStore& store, const std::string& unionId);
// The client role a member of the union needs to make a group inside it:
// "GROUP_CREATE_ROLE", or when missing or 0, 3 for a private union and 1 for
// a public one, as the union page decides whether to offer it.
int unionCreateLevel(const ServiceStore::Group& unionGroup);
// The client role needed to take groups out of the union: "GROUP_REMOVE_ROLE",
// 1 when missing or 0; above every role (5) for a private union.
int unionRemoveLevel(const ServiceStore::Group& unionGroup);
// The client role needed to send through the union's through-train:
// "WRITE_TO_GROUP" as set (0 included), 3 when missing.
int64_t unionWriteLevel(const ServiceStore::Group& unionGroup);
// A union holds at most this many groups.
inline constexpr size_t kMaxUnionGroups = 100;
// How many groups name the union as their parent.
size_t unionGroupCount(ServiceStore& store, const std::string& unionId);

enum class GroupDenial { None, NoSuchGroup, NotMember, NotAdministrator, NoSuchMember, GroupFull };
// Whether `actor` may add `adding` new members to the group.
GroupDenial mayAddMembers(const ServiceStore& store, const std::string& gid, const std::string& actor,
                          size_t adding);
// Whether `actor` may take `target` out of the group: anyone but the owner
// leaves; a manager removes only those ranked below them.
GroupDenial mayRemoveMember(const ServiceStore& store, const std::string& gid, const std::string& actor,
                            const std::string& target);

}  // namespace parlix::service
