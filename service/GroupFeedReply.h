#pragma once
// The newest feed of a group, written as the feed routes write feeds; for the
// group's main page.

#include <string>

#include <nlohmann/json.hpp>

namespace parlix::service {

class Call;

// Null when the group has no feed.
nlohmann::json latestGroupFeed(Call& call, const std::string& gid);

}  // namespace parlix::service
