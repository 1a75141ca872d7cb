#pragma once
// A member's own settings in a group (nickname, push mode, whether members'
// nicknames show): the routes keep them, and the gateway folds away the
// groups a member shielded, from the start of the service on.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/ServiceStore.h"

namespace parlix::service {

// The push mode that folds a group away in the member's unread list.
inline constexpr std::string_view kRemindShielded = "shielded";
// The push mode that alerts once per group while the member is away.
inline constexpr std::string_view kRemindUndisturb = "undisturb";

// Creates the table (once per store; later calls do nothing harmful).
void ensureGroupMemberPropsSchema(ServiceStore& store);

// (uid, group id) of every member whose push mode for the group is shielded.
std::vector<std::pair<std::string, std::string>> shieldedGroupMembers(ServiceStore& store);
// The member's push mode for the group; nothing when never set.
std::optional<std::string> groupRemindOf(ServiceStore& store, const std::string& gid, const std::string& uid);

}  // namespace parlix::service
