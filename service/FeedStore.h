#pragma once
// Feeds, their comments and likes, and the pictures uploaded for them, kept
// in the service's database beside the users, follows and groups of
// ServiceStore. The feed routes build their replies from these rows.
//
// Feed, comment and like ids are the tables' integer row ids: they grow with
// every insert, so "newer" is "higher id" and the paging cursors of the
// routes are ids. A picture id is "<width>-<height>-<file id>" when the
// picture's size is known from its bytes (the client reads the size of a
// feed's first picture from its id), else the file id alone.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Data.h"

namespace parlix::service {

class ServiceStore;

class FeedStore {
 public:
  // The kind (`fflag`) of a meal invitation.
  static constexpr int64_t kMealKind = 6;
  // A repost names its origin in its props under this key: {"id", "uid"}.
  static constexpr std::string_view kRepostOfKey = "repost_of";

  // Creates the tables when missing.
  explicit FeedStore(ServiceStore& store);
  ServiceStore& store() const { return store_; }

  struct Feed {
    int64_t id = 0;
    std::string uid;
    std::string gid;  // empty for a feed outside groups
    std::string text;
    std::vector<std::string> pictures;  // picture ids, in order
    std::optional<double> latitude, longitude;
    std::string address;
    std::string poiid;
    bool top = false;
    bool share = false;
    int64_t shareToFriends = 0;
    int64_t fflag = 0;  // the feed's kind: 2 activity, 4 shared link, 6 meal invitation
    nlohmann::json props;  // null when none
    int64_t created = 0;
    int64_t commentCount = 0;
    int64_t likeCount = 0;
    bool liked = false;  // by the viewer the feed was read for
    // Review of a meal invitation: 0 reviewed, 1 under review, 10 refused.
    int64_t vflag = 0;
    // The viewer's application to a meal invitation ("enrolltype"), 0 for none.
    int64_t enrollType = 0;
  };
  struct Comment {
    int64_t id = 0;
    int64_t feedId = 0;
    std::string uid;
    std::string text;
    int64_t replyTo = 0;  // the comment this one answers, 0 for none
    int64_t created = 0;
  };
  struct Like {
    int64_t id = 0;
    int64_t feedId = 0;
    std::string uid;
    int64_t created = 0;
  };
  // One application to a meal invitation.
  struct Applicant {
    int64_t id = 0;
    int64_t feedId = 0;
    std::string uid;
    int64_t enrollType = 0;
    std::string msg;
    std::string telephone;
    int64_t created = 0;
  };

  // One page of a list that runs from newest to oldest. `cursor` > 0 asks
  // for rows older than it (its id excluded); 0 or below for the newest.
  // `sinceId` > 0 keeps only rows newer than it. Feeds read for `viewer`
  // tell whether the viewer likes them.
  struct Page {
    int64_t cursor = -1;
    int64_t sinceId = 0;
    int64_t count = 20;
    std::string viewer;
  };
  template <class T>
  struct Slice {
    std::vector<T> rows;  // newest first
    int64_t nextCursor = -1;  // -1 when nothing older is left
  };

  // --- Feeds ------------------------------------------------------------------
  // The new feed's id; `feed.id`, counts and `created` (when 0) are filled in.
  int64_t addFeed(Feed feed);
  // The same, once per author and key: a key the author already used answers
  // that feed's id and stores nothing, so a post repeated after a lost answer
  // is not stored twice. An empty key always adds.
  struct Added {
    int64_t id = 0;
    bool existed = false;
  };
  Added addFeed(Feed feed, const std::string& key);
  std::optional<Feed> feed(int64_t id, const std::string& viewer = {}) const;
  bool deleteFeed(int64_t id);
  // False for an unknown feed.
  bool setTop(int64_t id, bool top);
  bool setProps(int64_t id, const nlohmann::json& props);
  // Replaces what the author wrote: text, pictures and place. False for an
  // unknown feed.
  bool updateContent(const Feed& feed);
  // The feeds of `uid` and of the users `uid` follows that are outside groups
  // or shared to friends, leaving out authors hidden from `uid` (see
  // friendsTimelineAuthors) and meal invitations, which reach it as links.
  Slice<Feed> friendsTimeline(const std::string& uid, const Page& page) const;
  // Whether a feed goes to friends' timelines at all.
  static bool reachesFriends(const Feed& feed) { return feed.gid.empty() || feed.shareToFriends != 0; }
  // Whose feeds the friends' timeline of `reader` holds: the reader and whom
  // he follows, less the authors he shields, those not sharing with him and
  // those who black-listed him. Sorted.
  std::vector<std::string> friendsTimelineAuthors(const std::string& reader) const;
  // The others who keep their circle from `viewer`: those who withhold it
  // ("not_share") and those who black-listed him (circleHiddenFrom of
  // AccessRules.h for every owner at once).
  std::set<std::string> circleKeptFrom(const std::string& viewer) const;
  // The other users whose friends' timeline holds `author`'s feeds: his
  // followers, by the same rule.
  std::vector<std::string> friendsTimelineReaders(const std::string& author) const;
  // Whether `owner` keeps his circle feeds from `viewer` ("not_share"). The
  // routes ask circleHiddenFrom (AccessRules.h), which adds the black list.
  bool withholdsCircleFrom(const std::string& owner, const std::string& viewer) const;
  // The feeds `uid` posted: all of them, those outside groups (or shared to
  // friends), or those in groups; never a meal invitation itself, which they
  // show as its link.
  enum class Scope { All, Personal, Groups };
  Slice<Feed> userTimeline(const std::string& uid, const Page& page, Scope scope = Scope::All) const;
  // The feeds of one group; only those of that kind (`fflag`) when given.
  Slice<Feed> groupTimeline(const std::string& gid, const Page& page, std::optional<int64_t> kind = std::nullopt) const;
  // The group's essence feeds: those whose props mark "group_status_type" 1.
  Slice<Feed> groupEssence(const std::string& gid, const Page& page) const;
  // Feeds of every group `uid` belongs to.
  Slice<Feed> groupsCollection(const std::string& uid, const Page& page) const;
  // Feeds of the groups `gids`, merged newest first.
  Slice<Feed> groupsTimeline(const std::vector<std::string>& gids, const Page& page) const;
  // Group activities `uid` created, or joined (liked), newest first.
  Slice<Feed> activitiesCreatedBy(const std::string& uid, const Page& page) const;
  Slice<Feed> activitiesJoinedBy(const std::string& uid, const Page& page) const;
  // The meal invitations `uid` hosts that are not cancelled.
  Slice<Feed> mealsHostedBy(const std::string& uid, const Page& page) const;
  // A meal invitation (`feed.fflag` becomes 6) with its chat room, a group of
  // cat1 3 owned by the host and named after `roomName`, whose id goes into
  // the feed's props as "chat_room_id": both stored or neither.
  int64_t addMeal(Feed feed, const std::string& roomName);
  // Every meal invitation that may be listed: not cancelled, not a repost,
  // outside groups; read for `viewer`, who sees only those the access rules
  // let him read (FeedReadRule: the review, the host's circle).
  std::vector<Feed> listableMeals(const std::string& viewer) const;
  // How many meal invitations `uid` created at or after `since`, cancelled
  // ones included: the daily limit counts what was published.
  int64_t mealsCreatedSince(const std::string& uid, int64_t since) const;
  // The texts of every stored meal invitation, for counting their tags.
  std::vector<std::string> mealTexts() const;
  // Ends the review of a meal invitation (vflag 0) so others can list it.
  // False when there is no meal invitation with that id.
  bool approveMeal(int64_t id);
  // Ends the review of every meal invitation under review (vflag 1) created
  // at or before `createdBy`; refused ones (vflag 10) stay refused. How many
  // were approved.
  int64_t approveMealsCreatedBy(int64_t createdBy);

  // --- Comments ---------------------------------------------------------------
  int64_t addComment(Comment comment);
  std::optional<Comment> comment(int64_t id) const;
  bool deleteComment(int64_t id);
  Slice<Comment> comments(int64_t feedId, const Page& page) const;

  // --- Likes ------------------------------------------------------------------
  // The like's id; nothing when `uid` already likes the feed.
  std::optional<int64_t> like(int64_t feedId, const std::string& uid);
  // The removed like; nothing when there was none.
  std::optional<Like> unlike(int64_t feedId, const std::string& uid);
  std::optional<Like> likeOf(int64_t feedId, const std::string& uid) const;
  Slice<Like> likes(int64_t feedId, const Page& page) const;

  // --- Meal applicants -------------------------------------------------------
  // The application's id; nothing when `uid` already applied.
  std::optional<int64_t> addApplicant(Applicant applicant);
  Slice<Applicant> applicants(int64_t feedId, const Page& page) const;
  // How many applicants the host accepted (enrolltype 2).
  int64_t acceptedApplicants(int64_t feedId) const;
  // Marks `uid`'s application accepted (enrolltype 2). The application as it
  // was before, or nothing when `uid` never applied.
  std::optional<Applicant> acceptApplicant(int64_t feedId, const std::string& uid);

  // --- Pictures ---------------------------------------------------------------
  // Stores the bytes as a file and returns the picture id; empty when the
  // bytes could not be kept.
  std::string addPicture(const base::Data& bytes, const std::string& uid, const std::string& gid = {});
  // The stored file of a picture id; nothing for an unknown or malformed id.
  std::optional<std::string> pictureFile(const std::string& pictureId) const;
  // The uploader of a picture; nothing for an unknown one.
  std::optional<std::string> pictureOwner(const std::string& pictureId) const;
  // Forgets each of the pictures no row names any more (another feed, a
  // repost, an album, a message), and its file unless something names that.
  // Deleting a feed and replacing its pictures or props call it.
  void releasePictures(const std::vector<std::string>& pictureIds);

 private:
  ServiceStore& store_;
};

// The picture's content type and size from its first bytes: JPEG, PNG and GIF.
struct PictureInfo {
  std::string contentType;
  int width = 0;
  int height = 0;
};
std::optional<PictureInfo> sniffPicture(const base::Data& bytes);

// Seeds demo feeds from a JSON array; each entry:
//   {"uid": "...", "text": "...", "group": "gid" (optional),
//    "pictures": [picture, ...] (optional),
//    "comments": [{"uid", "text", "replyTo": index (optional)}, ...],
//    "likes": ["uid", ...], "fflag": kind (optional), "props": {...} (optional),
//    "top": true (optional), "key": "name" (optional),
//    "shareToFriends": n (optional: a group feed also in friends' timelines),
//    "activity": {...} (optional: the text is this object, its
//        "startsInHours" turned into a "start_time" that many hours from now),
//    "applicants": [{"uid", "msg", "enrolltype", "telephone"}, ...] (optional),
//    "meal": {...} (optional: a meal invitation made with its chat room; the
//        text is this object, "startsInHours" as for an activity),
//    "vflag": review flag (optional),
//    "place": {"latitude", "longitude", "address"} (optional)}
// A picture is either base64 text of its bytes or {"file": "name.jpg"}, a
// plain file name inside `pictureDir`. A reply's "replyTo" is the index of an
// earlier comment of the same entry. Entries without "uid" are skipped;
// feeds are added in array order, so the last entry is the newest. Answers
// the ids of the entries that have a "key". `onMeal` is called with each
// meal invitation's id once it is stored, before the next entry.
std::map<std::string, int64_t> seedFeeds(ServiceStore& store, const nlohmann::json& feeds,
                                         const std::string& pictureDir = {},
                                         const std::function<void(int64_t)>& onMeal = {});

}  // namespace parlix::service
