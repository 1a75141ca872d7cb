#pragma once
// What the feed routes share with other families: the newest feed of a
// group, written as the feed routes write feeds (for the group's main page),
// lists of feeds written the same way, a feed read by id under the access
// rules, and the rules for the text and pictures a post may carry.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/FeedStore.h"

namespace parlix::service {

class Call;

// The group's newest feed the caller may read; null when there is none
// among its newest page.
nlohmann::json latestGroupFeed(Call& call, const std::string& gid);

// The page of a feed list the call asks for ("cursor", "count", "since_id"),
// read for the caller.
FeedStore::Page feedPageOf(const Call& call);

// The feeds of `slice` the caller may read (and `keep` keeps, when given),
// each with the call's "cmt_count" newest comments and "like_count" newest
// likes: {"group_statuses": [...], "next_cursor": the slice's}.
nlohmann::json feedListReply(Call& call, FeedStore& feeds, const FeedStore::Slice<FeedStore::Feed>& slice,
                             const std::function<bool(const FeedStore::Feed&)>& keep = {});

// The feed `id` when the caller may read it by the access rules
// (FeedReadRule); RouteError "no such feed" for one that is not there or is
// hidden from him, "no group access" for a group feed he may not read.
FeedStore::Feed readableFeed(const Call& call, const FeedStore& feeds, int64_t id);

// Puts a link to the meal invitation `mealId` in its host's circle: feed
// lists show an invitation only as such a link, which others see once the
// invitation has passed review, and whose deletion leaves the invitation.
void shareMealInCircle(FeedStore& feeds, int64_t mealId);

// A feed's text (or one free text of an activity or meal invitation) within
// what the composer lets a person write: the configuration's "limits" →
// "feed" → "max" in UTF-16 units as the composer counts them, 10,000 when
// none is set (configuredTextLimit); RouteError "bad parameter" past it.
void checkFeedTextLength(Call& call, const std::string& text);

// The pictures of the call's "pic_id" list, in order: each one the caller
// uploaded, or already one of the feed's own (`kept`) when it is being
// changed; RouteError for an unknown picture or someone else's.
std::vector<std::string> ownPictures(const Call& call, const FeedStore& feeds,
                                     const std::vector<std::string>& kept = {});

}  // namespace parlix::service
