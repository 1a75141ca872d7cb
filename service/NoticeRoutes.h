#pragma once
// System notices: a notice body from one of the service's system peers ("1"
// to "7") put into a user's conversation with that peer, as the channel
// delivers chat items. What users do posts them (following, group
// applications, likes and comments); the notice actions the client sends
// back are ordinary API operations.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace parlix::service {

struct RouteContext;

inline constexpr std::string_view kGroupNoticesPeer = "2";
inline constexpr std::string_view kMyMessagesPeer = "3";
inline constexpr std::string_view kNewFriendsNoticePeer = "4";
// The system conversations' peers ("1" to "7"), in whose conversations
// with a user only the service writes.
bool isSystemNoticePeer(std::string_view peer);
// Item types of notice bodies.
inline constexpr int kNoticeEventType = 50001;
inline constexpr int kNewFriendNoticeType = 50002;

// A notice item's content: {"id": type, "body": body}, with the body's
// business key and source also beside it.
nlohmann::json systemNoticeContent(int type, nlohmann::json body);

// Delivers `body` from `peer` to `toUid`. The business key and "ext1" (the
// source's id) are written where the client's receive pipeline and its lists
// read them. Nothing happens without a delivery channel, nor when the body's
// source is a user `toUid` black-listed (noticeReaches).
void postSystemNotice(RouteContext& context, const std::string& toUid, std::string_view peer, int type,
                      nlohmann::json body);

class ServiceStore;

// A user as a notice's "source" or "object": id, type "user", the name
// ("desc"), and the avatar address ("img") the client reads the picture id
// back from when the user has one.
nlohmann::json userNoticeParty(const RouteContext& context, const ServiceStore& store, const std::string& uid);
// The same party in a notice written before the service has an address (the
// seeded world): the avatar as a stored picture, "img://pic/<id>".
nlohmann::json userNoticeParty(const ServiceStore& store, const std::string& uid);

// The notice in `followed`'s new-friends list that `source` (a user party)
// follows them: keyed by the follower, its action follows back and counts as
// done once the two follow each other.
nlohmann::json newFanNoticeBody(const ServiceStore& store, nlohmann::json source, const std::string& followed);
// The notice of a follow that waits for `followed`'s consent: the asker's
// message (or a line saying who asks) and an action that approves, by
// following back.
nlohmann::json followRequestNoticeBody(const ServiceStore& store, nlohmann::json source, const std::string& followed,
                                       const std::string& msg);

// To every administrator of the group: `applicant` asks to join; the accept
// action approves the application.
void postGroupApplicationNotice(RouteContext& context, ServiceStore& store, const std::string& gid,
                                const std::string& applicant, const std::string& message);
// To the union's owner: `applicant` asks, for the group `gid`, that it join
// the union. Approving is the owner's business elsewhere, so it carries no
// action.
void postUnionApplicationNotice(RouteContext& context, ServiceStore& store, const std::string& unionId,
                                const std::string& gid, const std::string& applicant);
// To `invitee`: `inviter` invites them into the group; the accept action
// joins through the invitation.
void postGroupInvitationNotice(RouteContext& context, ServiceStore& store, const std::string& gid,
                               const std::string& inviter, const std::string& invitee);
// The link of a like or comment notice: the client's in-app feed link with
// "feedid" and, for a comment, "commentid".
inline constexpr std::string_view kFeedNoticeLink = "fenro://showfeed?feedid=";
std::string feedNoticeLink(int64_t feedId, int64_t commentId = 0);

// To the feed's author: `actor` liked ("like") or commented on ("comment") it.
// A comment names its id; a reply also names the author of the comment it
// answers (`repliedTo`), who hears of it too, and carries "ext" {"type":
// "reply", "reply_to": {"id", "nickname"}}. Nobody hears of their own doing.
void postFeedNotice(RouteContext& context, ServiceStore& store, const std::string& author, const std::string& actor,
                    std::string_view kind, int64_t feedId, const std::string& text, int64_t commentId = 0,
                    const std::string& repliedTo = {});

// To each of `joiners` but the sender: the group notice of an activity, its
// text `message` (or a reminder of the activity's topic when empty). The
// notices' count.
size_t postActivityNotice(RouteContext& context, ServiceStore& store, const std::string& sender, int64_t feedId,
                          const std::string& topic, const std::string& message,
                          const std::vector<std::string>& joiners);

class FeedStore;
inline constexpr std::string_view kFriendsTimelineUnreadEvent = "friends_timeline_unread_event";
// A new feed in friends' timelines: to each user whose friends' timeline
// shows it, besides its author, an event that only sets the client's mark of
// unread friends' feeds. Feeds kept inside their group tell nobody.
void postFriendsTimelineEvent(RouteContext& context, const FeedStore& feeds, int64_t feedId);

}  // namespace parlix::service
