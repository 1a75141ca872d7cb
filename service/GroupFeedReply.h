#pragma once
// What the feed routes share with other families: the newest feed of a
// group, written as the feed routes write feeds (for the group's main page),
// lists of feeds written the same way, and the rule for the pictures a post
// may carry.

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/FeedStore.h"

namespace parlix::service {

class Call;

// Null when the group has no feed.
nlohmann::json latestGroupFeed(Call& call, const std::string& gid);

// The page of a feed list the call asks for ("cursor", "count", "since_id"),
// read for the caller.
FeedStore::Page feedPageOf(const Call& call);

// The feeds of `slice` the caller may read (and `keep` keeps, when given),
// each with the call's "cmt_count" newest comments and "like_count" newest
// likes: {"group_statuses": [...], "next_cursor": the slice's}.
nlohmann::json feedListReply(Call& call, FeedStore& feeds, const FeedStore::Slice<FeedStore::Feed>& slice,
                             const std::function<bool(const FeedStore::Feed&)>& keep = {});

// The pictures of the call's "pic_id" list, in order: each one the caller
// uploaded, or already one of the feed's own (`kept`) when it is being
// changed; RouteError for an unknown picture or someone else's.
std::vector<std::string> ownPictures(const Call& call, const FeedStore& feeds,
                                     const std::vector<std::string>& kept = {});

}  // namespace parlix::service
