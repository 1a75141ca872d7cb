#pragma once
// Who may see and do what in the local service: the rules the HTTP routes
// and the gateway share, so both halves answer the same caller alike.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/FeedStore.h"
#include "platform/geo/LocationManager.h"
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
// Public groups and public unions are offered to people outside them: found
// by search and nearby, recommended at sign-up. Temporary chats, private
// groups and unions, and chat rooms never are.
bool isOfferedToStrangers(const ServiceStore::Group& group);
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

// Who may learn who is in a group and in what role. A public group's or chat
// room's members are anyone's to see; a private group's, a private union's
// and a temporary chat's only their members' (a union's members being its
// own and those of its groups), and anyone may ask about himself (`about`
// the viewer). What is not the members' business stays open to all: the
// group's name, introduction, size and owner. Every route that lists or
// tells members asks this:
//   a group record's first members ("users")   groupRecord, so every route
//                                              that asks it for them
//   the main page's member list                "/group/mainpage", then the
//                                              group's "MEMBER_R_ROLE"
//   one user's role in the group               "/groupuser/show_role"
//   how many of its members are online         "/groupuser/get_member_num_in_group"
//   a union's groups                           "/group/group_union/list"
// Routes that want the caller's own membership (the member list, member
// props, a union's member pages, the gateway's member list) ask no less.
bool mayTellMembers(const ServiceStore& store, const ServiceStore::Group& group, const std::string& viewer,
                    std::string_view about = {});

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
std::vector<std::string> unionChildGroupIds(const ServiceStore& store, const std::string& unionId);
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

// --- Feeds and meal invitations ---------------------------------------------
// Every route that reaches a feed by id or lists feeds (show, comments, likes,
// timelines, album, repost, meal routes, landing page, union forwarding,
// reports) asks these, so a feed hidden from someone is hidden on every path:
//   read a feed, its comments, likes  FeedReadRule (group, circle, review)
//   comment, like, join, apply        FeedReadRule, then mayActOnFeed
//   a user's timeline and album       circleHiddenFrom
//   the friends' timeline             circleHiddenFrom of each author, before
//                                     paging (FeedStore::friendsTimelineAuthors)
//   the meal landing page             mealReviewHides (nobody signed in)
//   notices                           noticeReaches
//   calls, conference invitations     callReaches (the gateway)

// The meal invitation a feed is, or the one a repost names as its origin
// ("repost_of"); nothing for other feeds or an origin that is gone.
std::optional<FeedStore::Feed> mealBehind(const FeedStore& feeds, const FeedStore::Feed& feed);
// An invitation whose review has not passed (under review, refused) is its
// host's alone, and so is every repost that names it. "" is nobody signed in.
bool mealReviewHides(const FeedStore& feeds, const FeedStore::Feed& feed, const std::string& viewer);
// Whether `owner` keeps his circle from `viewer`: he withholds it
// ("not_share") or black-listed the viewer. The owner's circle feeds (those
// outside groups, album photos among them, and group feeds shared to
// friends) are then neither listed to the viewer nor read.
bool circleHiddenFrom(const FeedStore& feeds, const std::string& owner, const std::string& viewer);

enum class FeedDenial { None, NoGroupAccess, Hidden };
// Whether `viewer` may read a feed, its comments and its likes: a group feed
// by the group's read rights, a circle feed (outside groups, or shared to
// friends) also by the owner's circle, and an invitation (or its repost) by
// its review. Asks the store once per
// group, and once for every author's circle, for the many feeds of one list.
class FeedReadRule {
 public:
  FeedReadRule(const FeedStore& feeds, std::string viewer);
  FeedDenial denial(const FeedStore::Feed& feed);
  bool allows(const FeedStore::Feed& feed) { return denial(feed) == FeedDenial::None; }

 private:
  const FeedStore& feeds_;
  std::string viewer_;
  std::map<std::string, bool, std::less<>> groups_;
  // Who keeps his circle from the viewer, read at the first circle feed.
  std::optional<std::set<std::string>> circleKeepers_;
};
// Whether `viewer`, who may read the feed, may also comment on it, like it,
// join it or apply to it: not when its author black-listed him.
bool mayActOnFeed(const ServiceStore& store, const FeedStore::Feed& feed, const std::string& viewer);
// Whether a notice of what `actor` did reaches `recipient`: never when the
// recipient black-listed the actor.
bool noticeReaches(const ServiceStore& store, const std::string& recipient, const std::string& actor);
// Whether a call (or a conference invitation) of `caller` reaches `callee`:
// never when the callee black-listed the caller, who is refused as by a
// busy callee.
bool callReaches(const ServiceStore& store, const std::string& callee, const std::string& caller);

// --- Stored files -------------------------------------------------------------
// Files are kept by id (ServiceStore::storeFile, with the kind they are for)
// and reached only through these rules:
//   "/pic/<id>/<size>"          pictures and avatars (and files older than kinds)
//   "/files/<id>"               pictures (and files older than kinds)
//   "/avatar/<owner>/<id>/..."  avatars, covers, group avatars, Weibo photos
//                               (and files older than kinds)
//   "/limitpic/<id>/<size>"     whisper media, to the parties of their
//                               conversation only (isWhisperMediaParty)
//   image host paths, plug-ins  through their own tables, never by file id
// Anything else answers as an unknown id does. A file goes when the last row
// naming it does (ServiceStore::releaseFile): deleting a feed or album photo,
// replacing an avatar, a cover, a group's avatar or a feed's pictures.

// --- Positions, phone search and union keys ----------------------------------
// Where others may find a user, and how exactly: people nearby, the radar and
// the phone search answer from these rules alone.

// Whether the user lets others find them by phone number: "allow_address_book_match",
// on unless switched off. The phone-book match and the phone search both ask it.
bool matchableByPhone(const ServiceStore& store, const std::string& uid);

// The fastest a person travels (an airliner), in metres a second.
inline constexpr double kMaxTravelMetresPerSecond = 280;
// How far two fixes of someone standing still may lie apart.
inline constexpr double kFixJitterMetres = 100;
// Where the service takes `uid` to be when they claim `claimed` at `now`
// (service seconds): the claim, when a person could have travelled there
// since their last accepted claim (any place for the first), which it then
// becomes; the last accepted claim, unmoved, when the claim lies within a
// fix's jitter of it; nothing for a jump. A claim older than a person needs
// to reach any place on earth refuses nothing and is forgotten. Kept apart
// from the footprint: a radar hold or a cleared footprint lists no one.
std::optional<geo::Coordinate> claimPosition(ServiceStore& store, const std::string& uid, geo::Coordinate claimed,
                                             int64_t now);

// The side of the square cells (in metres) positions are reduced to before a
// distance between two users is measured: however many answers a caller
// collects, from wherever, they tell the cell at most.
inline constexpr double kPositionCellMetres = 250;
geo::Coordinate positionCellCentre(geo::Coordinate at);
// The distance between the cells of two users' positions, in metres.
double cellDistanceMetres(geo::Coordinate a, geo::Coordinate b);

// Bands of distance a list tells instead of metres: name and outer distance
// in metres (0: the last band, unbounded).
struct DistanceBand {
  const char* title;
  double within;
};
inline constexpr DistanceBand kDistanceBands[] = {
    {"1公里以内", 1000}, {"5公里以内", 5000}, {"20公里以内", 20000}, {"更远的群组", 0}};
const DistanceBand& distanceBandOf(double metres);
// The distance told of a user `metres` (between the centres of the two
// position cells) away, in whole metres: the cells already bound what any
// number of answers reveals, and two people in one cell are told 0.
int64_t toldDistanceMetres(double metres);

// Props keys only the service writes: union membership ("parentId": joining
// goes through the union's application), a paid group's fees and the links of
// chat rooms. `sent` without them, carrying those of `stored` instead, so a
// client's props neither set nor clear them.
nlohmann::json withServiceOwnedProps(nlohmann::json sent, const nlohmann::json& stored);

// --- Weibo's open API ----------------------------------------------------------

// The Weibo user a caller of Weibo's open API acts as with `accessToken`: a
// token Weibo issued, not past its expiry nor revoked, that an account took
// and that account still bound to the token's Weibo user. Nothing otherwise.
// Every "/2/" route asks it (addWeiboApiRoute, RouteSupport.h); a Weibo user
// is bound only on its own token or its password.
std::optional<std::string> weiboUserActingWith(ServiceStore& store, const std::string& accessToken);

}  // namespace parlix::service
