#pragma once
// What the feed routes share with other families: the newest feed of a
// group, written as the feed routes write feeds (for the group's main page),
// and the rule for the pictures a post may carry.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace parlix::service {

class Call;
class FeedStore;

// Null when the group has no feed.
nlohmann::json latestGroupFeed(Call& call, const std::string& gid);

// The pictures of the call's "pic_id" list, in order: each one the caller
// uploaded, or already one of the feed's own (`kept`) when it is being
// changed; RouteError for an unknown picture or someone else's.
std::vector<std::string> ownPictures(const Call& call, const FeedStore& feeds,
                                     const std::vector<std::string>& kept = {});

}  // namespace parlix::service
