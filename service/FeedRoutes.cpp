// Feeds: publishing, timelines, show and delete, comments and likes.
//
// Replies carry the feed, comment and like objects the client's records read:
// ids as text, times in the service's date format, the author under "user"
// (the stored profile) and pictures as a comma-separated "pic" of picture ids,
// which the client turns into addresses of the "/pic/" route. Lists answer
// {"<list>": [...], "next_cursor": id or -1}; the next page is asked for with
// that cursor.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/DateFormatter.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/base/Url.h"
#include "platform/geo/LocationManager.h"
#include "service/AccessRules.h"
#include "service/FeedStore.h"
#include "service/GroupFeedReply.h"
#include "service/NoticeRoutes.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace feed_routes {

using nlohmann::json;

// Feed and picture errors of the service.
constexpr std::string_view kErrorNoSuchPicture = "20406";
constexpr std::string_view kErrorNotYourPicture = "20407";
constexpr std::string_view kErrorNotInGroup = kErrorCannotPostInGroup;
constexpr std::string_view kErrorCannotDelete = "20433";
constexpr std::string_view kErrorWrongKind = "20431";
constexpr std::string_view kErrorActivityStarted = "20434";
constexpr std::string_view kEssenceKey = "group_status_type";

// A positive id from a request field; RouteError when missing or malformed.
int64_t idField(const Call& call, std::string_view key) {
  const int64_t id = call.integer(key);
  if (id <= 0) throw RouteError::badParameter(key);
  return id;
}

FeedStore::Page pageOf(const Call& call) {
  FeedStore::Page page;
  page.cursor = call.integer("cursor", -1);
  page.count = call.integer("count", 20);
  page.sinceId = std::max<int64_t>(call.integer("since_id", 0), 0);
  page.viewer = call.uid;
  return page;
}

// A date in the service's format; nothing when the text is not one.
std::optional<double> parseServiceDate(const std::string& text) {
  const base::DateFormatter format("EEE MMM d HH:mm:ss zzzz yyyy", "en_US");
  auto date = format.date(text);
  return date ? std::optional<double>(date->seconds) : std::nullopt;
}

// --- Meal invitations: the invitation's own fields are the JSON in the feed's text.
constexpr int64_t kMealOpen = 6;
constexpr int64_t kMealOver = 9;
constexpr int64_t kMealSucceeded = 10;

// The invitation's object; null when the text holds none.
json mealOf(const FeedStore::Feed& feed) {
  json meal = base::json::parse(feed.text).value_or(nullptr);
  return meal.is_object() ? meal : json();
}

// A count or code of the invitation: a number, or the leading digits of a
// text; nothing when absent or neither.
std::optional<int64_t> mealInteger(const json& meal, const char* key) {
  if (!meal.is_object() || !meal.contains(key)) return std::nullopt;
  const json& v = meal[key];
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number()) return int64_t(v.get<double>());
  if (!v.is_string()) return std::nullopt;
  const std::string& text = v.get_ref<const std::string&>();
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

std::optional<int64_t> mealStart(const json& meal) {
  if (!meal.is_object() || !meal.contains("start_time") || !meal["start_time"].is_string()) return std::nullopt;
  auto start = parseServiceDate(meal["start_time"].get<std::string>());
  return start ? std::optional<int64_t>(int64_t(*start)) : std::nullopt;
}

// The state by the service clock: from its start on, an invitation that has
// not ended is over, a success when the host accepted someone. A stored
// invitation without a state is open; a state that is no number is none.
int64_t mealState(const FeedStore& feeds, const FeedStore::Feed& feed, const json& meal) {
  if (!meal.is_object()) return 0;
  const int64_t stored = meal.contains("state") ? mealInteger(meal, "state").value_or(0) : kMealOpen;
  if (stored == kMealOver || stored == kMealSucceeded) return stored;
  if (auto start = mealStart(meal); start && *start <= ServiceStore::now()) {
    return feeds.acceptedApplicants(feed.id) > 0 ? kMealSucceeded : kMealOver;
  }
  return stored;
}

// The invitation's pictures, kept in its props beside the invitation and
// sent as "detail_pics".
constexpr std::string_view kDetailPicsKey = "detail_pics";
constexpr size_t kMaxDetailPictures = 4;

std::vector<std::string> detailPictures(const FeedStore::Feed& feed) {
  std::vector<std::string> ids;
  if (!feed.props.is_object()) return ids;
  auto it = feed.props.find(kDetailPicsKey);
  if (it == feed.props.end() || !it->is_array()) return ids;
  for (const auto& id : *it)
    if (id.is_string()) ids.push_back(id.get<std::string>());
  return ids;
}

// Builds the reply objects of one request, looking each user and group up once.
class ReplyBuilder {
 public:
  ReplyBuilder(Call& call, FeedStore& feeds) : call_(call), feeds_(feeds), rule_(feeds, call.uid) {}

  const json& user(const std::string& uid) {
    auto it = users_.find(uid);
    if (it == users_.end()) {
      it = users_.emplace(uid, visibleUser(call_.store(), uid, call_.uid)).first;
    }
    return it->second;
  }

  std::optional<json> group(const std::string& gid) {
    auto it = groups_.find(gid);
    if (it == groups_.end()) {
      std::optional<json> value;
      if (auto g = call_.store().group(gid)) {
        json info = g->info.is_object() ? g->info : json::object();
        info["id"] = g->gid;
        // The caller's role, so a client knows whether to offer managing the feed.
        auto member = call_.store().member(gid, call_.uid);
        info["role"] = member ? clientRole(member->role) : 0;
        value = std::move(info);
      }
      it = groups_.emplace(gid, std::move(value)).first;
    }
    return it->second;
  }

  // A reply carries the comment it answers (one level deep), whose "user"
  // names the answered person on the rows.
  json comment(const FeedStore::Comment& c, bool withReply = true) {
    json out = {{"id", std::to_string(c.id)},
                {"status_id", std::to_string(c.feedId)},
                {"uid", c.uid},
                {"text", c.text},
                {"created_at", serviceDate(c.created)},
                {"user", user(c.uid)}};
    if (c.replyTo > 0) {
      out["reply_id"] = std::to_string(c.replyTo);
      if (withReply) {
        if (auto answered = feeds_.comment(c.replyTo); answered && answered->feedId == c.feedId)
          out["reply"] = comment(*answered, false);
      }
    }
    return out;
  }

  json like(const FeedStore::Like& l) {
    return {{"id", std::to_string(l.id)},
            {"status_id", std::to_string(l.feedId)},
            {"uid", l.uid},
            {"created_at", serviceDate(l.created)},
            {"user", user(l.uid)}};
  }

  // The feed with its newest `commentCount` comments (oldest of them first)
  // and newest `likeCount` likes.
  json feed(const FeedStore::Feed& f, int64_t commentCount = 0, int64_t likeCount = 0) {
    json out = {{"id", std::to_string(f.id)},
                {"uid", f.uid},
                {"text", f.text},
                {"created_at", serviceDate(f.created)},
                {"fflag", f.fflag},
                // The kind as the timelines' "feature" selects it.
                {"feature", f.fflag},
                {"comments_count", f.commentCount},
                {"likes_count", f.likeCount},
                {"is_liked", f.liked ? 1 : 0},
                {"istop", f.top ? 1 : 0},
                {"share", f.share ? 1 : 0},
                {"share_to_friends", f.shareToFriends},
                // The client's feed record reads the value under this name.
                {"bShareToFriends", f.shareToFriends},
                {"user", user(f.uid)}};
    if (f.props.is_object()) out["props"] = f.props;
    if (!f.poiid.empty()) out["poiid"] = f.poiid;
    if (!f.gid.empty()) {
      out["group_id"] = f.gid;
      if (auto g = group(f.gid)) out["group"] = std::move(*g);
    }
    if (!f.pictures.empty()) {
      std::string pic;
      for (const auto& id : f.pictures) pic += (pic.empty() ? "" : ",") + id;
      out["pic"] = pic;
    }
    if (f.latitude || f.longitude || !f.address.empty()) {
      json geo = {{"address", f.address}};
      if (f.latitude && f.longitude) geo["coordinates"] = json::array({*f.latitude, *f.longitude});
      out["geo"] = std::move(geo);
    }
    json comments = json::array();
    if (commentCount > 0 && f.commentCount > 0) {
      auto page = feeds_.comments(f.id, {-1, 0, commentCount});
      for (auto it = page.rows.rbegin(); it != page.rows.rend(); ++it) comments.push_back(comment(*it));
    }
    out["comments"] = std::move(comments);
    if (f.fflag == 6) {
      out["detail_pics"] = detailPictures(f);
      if (out.contains("props")) out["props"].erase(std::string(kDetailPicsKey));
      out["vflag"] = f.vflag;
      out["enrolltype"] = f.enrollType;
      // The text carries the state the clock gives, not the one stored.
      json meal = mealOf(f);
      if (meal.is_object()) {
        const int64_t state = mealState(feeds_, f, meal);
        bool changed = false;
        if (mealInteger(meal, "state") != std::optional<int64_t>(state)) {
          meal["state"] = state;
          changed = true;
        }
        // The comment count the detail shows is the stored comments'.
        if (mealInteger(meal, "status_comment_count") != std::optional<int64_t>(f.commentCount)) {
          meal["status_comment_count"] = f.commentCount;
          changed = true;
        }
        if (changed) out["text"] = meal.dump();
      }
    }
    json likes = json::array();
    if (f.fflag != 6 && likeCount > 0 && f.likeCount > 0) {
      auto rows = feeds_.likes(f.id, {-1, 0, likeCount}).rows;
      // The reader's own like is among those a row names, whenever it was
      // given: in place of the oldest of them, so the order stays newest first.
      const auto mine = [&](const FeedStore::Like& l) { return l.uid == call_.uid; };
      if (f.liked && std::none_of(rows.begin(), rows.end(), mine)) {
        if (auto own = feeds_.likeOf(f.id, call_.uid)) {
          if (int64_t(rows.size()) >= likeCount) rows.pop_back();
          rows.push_back(*own);
        }
      }
      for (const auto& l : rows) likes.push_back(like(l));
    }
    out["likes"] = std::move(likes);
    return out;
  }

  // The page's feeds the caller may read (`keep`, when given, leaves out more).
  json feedPage(const FeedStore::Slice<FeedStore::Feed>& slice,
                const std::function<bool(const FeedStore::Feed&)>& keep = {}) {
    const int64_t commentCount = std::clamp<int64_t>(call_.integer("cmt_count", 0), 0, 50);
    const int64_t likeCount = std::clamp<int64_t>(call_.integer("like_count", 0), 0, 50);
    json list = json::array();
    for (const auto& f : slice.rows) {
      if (!rule_.allows(f) || (keep && !keep(f))) continue;
      list.push_back(feed(f, commentCount, likeCount));
    }
    return {{"group_statuses", std::move(list)}, {"next_cursor", slice.nextCursor}};
  }

 private:
  Call& call_;
  FeedStore& feeds_;
  std::map<std::string, json, std::less<>> users_;
  std::map<std::string, std::optional<json>, std::less<>> groups_;
  FeedReadRule rule_;
};

RouteError noSuchFeed() { return RouteError(std::string(kErrorNoSuchFeed), "no such feed"); }

FeedStore::Feed existingFeed(const FeedStore& feeds, int64_t id, const std::string& viewer = {}) {
  auto feed = feeds.feed(id, viewer);
  if (!feed) throw noSuchFeed();
  return *feed;
}

RouteError notInGroup() { return RouteError(std::string(kErrorNotInGroup), "not a member of the group"); }
RouteError noGroupAccess() { return RouteError(std::string(kErrorNoGroupAccess), "无小组访问权限"); }

// The group named by `key` when the caller may read its feeds.
std::string readableGroup(const Call& call, std::string_view key) {
  const std::string gid = call.text(key);
  requireGroup(call, gid);
  if (!canReadGroup(call.store(), gid, call.uid)) throw noGroupAccess();
  return gid;
}

// A feed the caller may also comment on, like, join or apply to.
FeedStore::Feed actableFeed(const Call& call, const FeedStore& feeds, int64_t id) {
  auto feed = readableFeed(call, feeds, id);
  if (!mayActOnFeed(call.store(), feed, call.uid)) throw RouteError::blackListed();
  return feed;
}

// The invitation behind the feed `id` names (itself, or the one a repost of
// it names), read for the caller as any feed; nothing for other feeds.
std::optional<FeedStore::Feed> readableMeal(const Call& call, const FeedStore& feeds, int64_t id) {
  auto meal = mealBehind(feeds, readableFeed(call, feeds, id));
  if (!meal || meal->id == id) return meal;
  return readableFeed(call, feeds, meal->id);
}

RouteError noSuchMeal() { return RouteError(std::string(kErrorNoSuchFeed), "no such meal invitation"); }

constexpr std::string_view kStatusWriteLevel = "STATUS_W_ROLE";
constexpr std::string_view kActivityWriteLevel = "ACTIVITY_W_ROLE";

// Posting into a group: the group exists, the caller is a member and their
// role reaches each of the group's writing levels named.
void requireWriteRights(Call& call, const std::string& gid, std::initializer_list<std::string_view> levels) {
  auto group = call.store().group(gid);
  if (!group) throw RouteError(std::string(kErrorNoSuchFeed), "no such group");
  auto member = call.store().member(gid, call.uid);
  if (!member) throw notInGroup();
  const json settings = groupSettings(*group);
  for (auto level : levels) {
    if (!reachesWriteLevel(settings, level, clientRole(member->role))) throw mayNotPostInGroup();
  }
}

// A client's own key of one post: its retries carry the same key.
constexpr size_t kMaxPublishKey = 64;

constexpr int64_t kShippedCommentMax = 140;
// A feed's text stays within what the composer lets a person write; this
// bounds it when the configuration sets no limit.
constexpr int64_t kShippedFeedMax = 10000;



json publish(Call& call, FeedStore& feeds) {
  const std::string key = call.optionalText("publish_key").value_or("");
  if (key.size() > kMaxPublishKey) throw RouteError::badParameter("publish_key");
  FeedStore::Feed feed;
  feed.uid = call.uid;
  feed.gid = call.optionalText("group_id").value_or("");
  feed.text = call.optionalText("text").value_or("");
  checkFeedTextLength(call, feed.text);
  if (!feed.gid.empty()) requireWriteRights(call, feed.gid, {kStatusWriteLevel});
  feed.pictures = ownPictures(call, feeds);
  if (feed.text.empty() && feed.pictures.empty()) throw RouteError::missingParameter("text");
  feed.longitude = call.coordinate("longitude", 180);
  feed.latitude = call.coordinate("latitude", 90);
  feed.address = call.optionalText("address").value_or("");
  feed.poiid = call.optionalText("poiid").value_or("");
  feed.top = call.flag("istop", false);
  feed.share = call.flag("share", false);
  // 0 its group only, 1 its group and the friends, 2 composed without a group.
  feed.shareToFriends = call.integer("share_to_friends", 0);
  if (feed.shareToFriends < 0 || feed.shareToFriends > 2) throw RouteError::badParameter("share_to_friends");
  const auto added = feeds.addFeed(feed, key);
  // A repeated post stored nothing new, so nobody hears of it twice.
  if (!added.existed) postFriendsTimelineEvent(call.context, feeds, added.id);
  return ReplyBuilder(call, feeds).feed(existingFeed(feeds, added.id, call.uid));
}

// The feed's author and its group's managers may delete the feed and anyone's
// comments on it; the show reply tells the viewer so with "delete".
bool mayDeleteIn(Call& call, const FeedStore::Feed& feed) {
  if (feed.uid == call.uid) return true;
  if (feed.gid.empty()) return false;
  auto member = call.store().member(feed.gid, call.uid);
  return member && managesGroup(member->role);
}

// Pinning and the essence mark belong to the managers of the feed's group.
void requireManager(Call& call, const FeedStore::Feed& feed) {
  auto member = feed.gid.empty() ? std::nullopt : call.store().member(feed.gid, call.uid);
  if (!member || !managesGroup(member->role)) {
    throw RouteError(std::string(kErrorNotAdministrator), "没有管理权限");
  }
}

json setTop(Call& call, FeedStore& feeds, bool top) {
  const auto feed = existingFeed(feeds, idField(call, "id"));
  requireManager(call, feed);
  feeds.setTop(feed.id, top);
  return ReplyBuilder(call, feeds).feed(existingFeed(feeds, feed.id, call.uid));
}

json destroy(Call& call, FeedStore& feeds) {
  // "istop" asks to unpin the feed, not to delete it.
  if (call.flag("istop", false)) return setTop(call, feeds, false);
  const auto feed = existingFeed(feeds, idField(call, "id"));
  if (!mayDeleteIn(call, feed)) throw RouteError(std::string(kErrorCannotDelete), "not allowed to delete the feed");
  feeds.deleteFeed(feed.id);
  json out = ReplyBuilder(call, feeds).feed(feed);
  out["delete"] = "yes";
  return out;
}

constexpr int64_t kMealKind = 6;
// The system peer of meal-invitation notices.
constexpr std::string_view kMealNoticesPeer = "7";

std::string mealTopic(const FeedStore::Feed& feed) {
  const json meal = mealOf(feed);
  return meal.is_object() && meal.contains("topic") && meal["topic"].is_string() ? meal["topic"].get<std::string>()
                                                                                  : std::string();
}

// The in-app link of an invitation's notice: the feed link marked as a meal.
std::string mealNoticeLink(int64_t feedId) { return feedNoticeLink(feedId) + "&type=cengfan"; }

// A notice body of the meal peer: the caller did `type` to the invitation.
json mealNotice(Call& call, const FeedStore::Feed& feed, std::string_view type, const std::string& desc,
                const std::string& businessId, const std::string& href) {
  return {{"type", std::string(type)},
          {"desc", desc},
          {"business_id", businessId},
          {"source", userNoticeParty(call.context, call.store(), call.uid)},
          {"object", {{"id", std::to_string(feed.id)}, {"type", "cengfan"}, {"desc", mealTopic(feed)}, {"href", href}}}};
}

// A comment on an invitation tells its host, a reply the replied comment's
// author; the link opens the detail answering this comment. Nobody hears of
// their own doing.
void postMealCommentNotice(Call& call, const FeedStore::Feed& feed, const FeedStore::Comment& comment,
                           const std::string& repliedTo) {
  const std::string to = repliedTo.empty() ? feed.uid : repliedTo;
  if (to.empty() || to == call.uid) return;
  const json source = userNoticeParty(call.context, call.store(), call.uid);
  const std::string nickname = source.is_object() && source.contains("desc") && source["desc"].is_string()
                                   ? source["desc"].get<std::string>() : std::string();
  const std::string href = mealNoticeLink(feed.id) + "&action=reply&commentid=" + std::to_string(comment.id) +
                           "&uid=" + base::percentEncode(call.uid, base::CharacterSet::alphanumerics()) +
                           "&nickname=" + base::percentEncode(nickname, base::CharacterSet::alphanumerics());
  const std::string business = "cengfan_comment_" + std::to_string(feed.id) + "_" + std::to_string(comment.id);
  postSystemNotice(call.context, to, kMealNoticesPeer, kNoticeEventType,
                   mealNotice(call, feed, repliedTo.empty() ? "cengfan_comment" : "cengfan_reply", comment.text,
                              business, href));
}

// The configuration's comment maximum, weighted as the reply bars count it.
void checkCommentLength(Call& call, const std::string& text) {
  const int64_t max = configuredTextLimit(call, "comment", kShippedCommentMax).max;
  if (textLength(text, TextMeasure::Weighted) > max)
    throw RouteError(std::string(kErrorBadParameter), "评论不能超过" + std::to_string(max) + "个字符");
}

json createComment(Call& call, FeedStore& feeds, bool reply) {
  const auto feed = actableFeed(call, feeds, idField(call, "id"));
  FeedStore::Comment comment;
  comment.feedId = feed.id;
  comment.uid = call.uid;
  comment.text = call.text("comment");
  if (base::text::trim(comment.text).empty()) throw RouteError::badParameter("comment");
  checkCommentLength(call, comment.text);
  std::string repliedTo;
  if (reply) {
    auto replied = feeds.comment(idField(call, "cid"));
    if (!replied || replied->feedId != feed.id) throw RouteError(std::string(kErrorNoSuchFeed), "no such comment");
    comment.replyTo = replied->id;
    repliedTo = replied->uid;
  }
  comment.id = feeds.addComment(comment);
  if (feed.fflag == kMealKind) {
    postMealCommentNotice(call, feed, comment, repliedTo);
  } else {
    postFeedNotice(call.context, call.store(), feed.uid, call.uid, "comment", feed.id, comment.text, comment.id,
                   repliedTo);
  }
  return ReplyBuilder(call, feeds).comment(*feeds.comment(comment.id));
}

json destroyComment(Call& call, FeedStore& feeds) {
  auto comment = feeds.comment(idField(call, "cid"));
  if (!comment) throw RouteError(std::string(kErrorNoSuchFeed), "no such comment");
  auto feed = feeds.feed(comment->feedId);
  // The comment's author, or whoever may delete the feed, may remove it.
  if (comment->uid != call.uid && !(feed && mayDeleteIn(call, *feed))) {
    throw RouteError(std::string(kErrorCannotDelete), "not allowed to delete the comment");
  }
  json out = ReplyBuilder(call, feeds).comment(*comment);
  feeds.deleteComment(comment->id);
  return out;
}

json showComments(Call& call, FeedStore& feeds) {
  const auto feed = readableFeed(call, feeds, idField(call, "id"));
  const bool newestFirst = call.integer("sort", 0) != 0;
  auto slice = feeds.comments(feed.id, pageOf(call));
  ReplyBuilder builder(call, feeds);
  json list = json::array();
  // The page runs oldest first unless asked otherwise, as a conversation reads.
  if (newestFirst) {
    for (const auto& c : slice.rows) list.push_back(builder.comment(c));
  } else {
    for (auto it = slice.rows.rbegin(); it != slice.rows.rend(); ++it) list.push_back(builder.comment(*it));
  }
  return {{"group_comments", std::move(list)}, {"next_cursor", slice.nextCursor}};
}

json likeFeed(Call& call, FeedStore& feeds) {
  const auto feed = actableFeed(call, feeds, idField(call, "id"));
  feeds.like(feed.id, call.uid);
  postFeedNotice(call.context, call.store(), feed.uid, call.uid, "like", feed.id, "");
  return ReplyBuilder(call, feeds).like(*feeds.likeOf(feed.id, call.uid));
}

json unlikeFeed(Call& call, FeedStore& feeds) {
  const auto feed = readableFeed(call, feeds, idField(call, "id"));
  auto removed = feeds.unlike(feed.id, call.uid);
  return removed ? ReplyBuilder(call, feeds).like(*removed) : json::object();
}

json likeTimeline(Call& call, FeedStore& feeds) {
  const auto feed = readableFeed(call, feeds, idField(call, "id"));
  auto slice = feeds.likes(feed.id, pageOf(call));
  ReplyBuilder builder(call, feeds);
  json list = json::array();
  for (const auto& l : slice.rows) list.push_back(builder.like(l));
  return {{"likes", std::move(list)}, {"next_cursor", slice.nextCursor}};
}

json updateEssence(Call& call, FeedStore& feeds) {
  const auto feed = existingFeed(feeds, idField(call, "feedid"));
  if (feed.gid != call.text("gid")) throw RouteError(std::string(kErrorNoSuchFeed), "no such feed in the group");
  requireManager(call, feed);
  const int64_t type = call.integer("type");
  if (type != 0 && type != 1) throw RouteError::badParameter("type");
  // Only the essence mark changes; other props stay as they are.
  json props = feed.props.is_object() ? feed.props : json::object();
  props[std::string(kEssenceKey)] = type;
  feeds.setProps(feed.id, props);
  return ReplyBuilder(call, feeds).feed(existingFeed(feeds, feed.id, call.uid));
}

// An activity's start from the JSON in its text; nothing when it has none.
std::optional<double> activityStart(const FeedStore::Feed& feed) {
  const json activity = base::json::parse(feed.text).value_or(nullptr);
  if (!activity.is_object() || !activity.contains("start_time") || !activity["start_time"].is_string()) {
    return std::nullopt;
  }
  return parseServiceDate(activity["start_time"].get<std::string>());
}

// An activity's start as the client sends it ("yyyyMMddHHmmssZ", or the
// service's own date text), in the service's date text; nothing when it is
// neither.
std::optional<std::string> activityStartText(const std::string& sent) {
  const base::DateFormatter clientForm("yyyyMMddHHmmssZ", "en_US");
  if (sent.size() == 19) {
    if (auto date = clientForm.date(sent)) return serviceDate(int64_t(date->seconds));
  }
  if (parseServiceDate(sent)) return sent;
  return std::nullopt;
}

// A new activity in a group, or a change to the one "id" names: its text is
// the activity's JSON (topic, description, start and place), its likes the
// members who join. Posting needs the group's writing levels of feeds and of
// activities; a change is for the activity's author and the group's managers,
// while they are members of the group. Everything is checked before anything
// is stored.
json publishActivity(Call& call, FeedStore& feeds) {
  const std::string gid = call.optionalText("group_id").value_or(call.optionalText("gid").value_or(""));
  if (gid.empty()) throw RouteError::missingParameter("group_id");
  std::optional<FeedStore::Feed> changed;
  if (call.optionalText("id")) {
    changed = existingFeed(feeds, idField(call, "id"));
    if (changed->fflag != 2 || changed->gid != gid) throw RouteError(std::string(kErrorWrongKind), "not an activity of the group");
    if (!call.store().member(gid, call.uid)) throw notInGroup();
    if (!mayDeleteIn(call, *changed)) throw RouteError(std::string(kErrorNotAdministrator), "没有管理权限");
  } else {
    requireWriteRights(call, gid, {kStatusWriteLevel, kActivityWriteLevel});
  }
  const std::string topic = call.text("topic");
  if (topic.empty()) throw RouteError::badParameter("topic");
  json activity = {{"topic", topic}, {"description", call.optionalText("description").value_or("")}};
  for (const auto& field : activity) checkFeedTextLength(call, field.get<std::string>());
  if (auto sent = call.optionalText("start_time")) {
    auto start = activityStartText(*sent);
    if (!start) throw RouteError(std::string(kErrorBadParameter), "bad parameter: start_time (yyyyMMddHHmmssZ)");
    activity["start_time"] = *start;
  }
  FeedStore::Feed feed = changed.value_or(FeedStore::Feed{});
  feed.uid = changed ? changed->uid : call.uid;
  feed.gid = gid;
  feed.fflag = 2;
  feed.pictures = ownPictures(call, feeds, changed ? changed->pictures : std::vector<std::string>{});
  feed.longitude = call.coordinate("longitude", 180);
  feed.latitude = call.coordinate("latitude", 90);
  feed.address = call.optionalText("address").value_or("");
  if (!feed.address.empty()) activity["address"] = feed.address;
  feed.text = activity.dump();
  int64_t id = feed.id;
  if (changed) {
    feeds.updateContent(feed);
  } else {
    feed.top = call.flag("istop", false);
    id = feeds.addFeed(feed);
  }
  return ReplyBuilder(call, feeds).feed(existingFeed(feeds, id, call.uid));
}

// Joining an activity is liking it: the joined members are its likes, and
// leaving is the like's removal. Joining again answers the same like.
json joinActivity(Call& call, FeedStore& feeds) {
  const auto feed = actableFeed(call, feeds, idField(call, "id"));
  if (feed.fflag != 2) throw RouteError(std::string(kErrorWrongKind), "not an activity");
  if (!feeds.likeOf(feed.id, call.uid)) {
    if (auto start = activityStart(feed); start && *start <= double(ServiceStore::now())) {
      throw RouteError(std::string(kErrorActivityStarted), "活动已经开始，不能再报名");
    }
    feeds.like(feed.id, call.uid);
    postFeedNotice(call.context, call.store(), feed.uid, call.uid, "like", feed.id, "");
  }
  return ReplyBuilder(call, feeds).like(*feeds.likeOf(feed.id, call.uid));
}

// The applicants of a meal invitation. A telephone number is shown only to
// the invitation's host, and only for the applicants he accepted. The client
// shows "jointime" as it comes, so it goes out as the date people read.
json mealApplicants(Call& call, FeedStore& feeds) {
  const base::DateFormatter shown("yyyy-MM-dd HH:mm", "en_US");
  const auto meal = readableMeal(call, feeds, idField(call, "id"));
  if (!meal) throw RouteError(std::string(kErrorWrongKind), "not a meal invitation");
  const FeedStore::Feed& feed = *meal;
  auto slice = feeds.applicants(feed.id, pageOf(call));
  ReplyBuilder builder(call, feeds);
  json users = json::array();
  for (const auto& a : slice.rows) {
    json entry = {{"id", std::to_string(a.id)},
                  {"user", builder.user(a.uid)},
                  {"enrolltype", a.enrollType},
                  {"msg", a.msg},
                  {"jointime", shown.string(base::Date(double(a.created)))}};
    // The host calls those he accepted; nobody else reads a number.
    if (call.uid == feed.uid && a.enrollType == 2) entry["telephone"] = a.telephone;
    users.push_back(std::move(entry));
  }
  // The client reads this list's cursor as "nextCursor"; the family's own
  // name is kept beside it.
  return {{"users", std::move(users)}, {"nextCursor", slice.nextCursor}, {"next_cursor", slice.nextCursor}};
}

// Sharing a feed on: "gid" "0" puts it in the caller's friend circle, a
// group id into that group (a member allowed to post there). The copy keeps
// the feed's kind, text and pictures and names its origin in props; the
// caller's words become its first comment. A meal invitation is never copied
// (the copy would be a second meal hosted by the reposter): it is shared as a
// link to the invitation, whose host stays its host.
constexpr std::string_view kFriendCircle = "0";
constexpr int64_t kShareLinkKind = 4;
constexpr std::string_view kMealLinkType = "cengfan";

// The text of a feed sharing `meal`: its topic, start and place, a link that
// opens it and its host with the avatar as a stored-picture reference.
json mealLinkText(const ServiceStore& store, const FeedStore::Feed& meal) {
  json ext = json::object();
  if (!meal.address.empty()) ext["geo"] = {{"address", meal.address}};
  const std::string start = base::json::stringForKey(mealOf(meal), "start_time");
  if (!start.empty()) ext["start_time"] = start;
  json source = userNoticeParty(store, meal.uid);
  source.erase("img");
  const std::string avatar = base::json::stringForKey(store.user(meal.uid).value_or(json::object()), "avatar");
  if (!avatar.empty()) source["img"] = "img://avatar/" + meal.uid + "/" + avatar + "/0";
  return {{"type", "share"},
          {"data",
           {{"desc", ""},
            {"object",
             {{"type", std::string(kMealLinkType)},
              {"id", std::to_string(meal.id)},
              {"desc", mealTopic(meal)},
              {"href", mealNoticeLink(meal.id)},
              {"ext", std::move(ext)}}},
            {"source", std::move(source)}}}};
}

// A feed of `poster` sharing `meal` as a link, in `gid` or (empty) his circle.
FeedStore::Feed mealShare(const ServiceStore& store, const FeedStore::Feed& meal, const std::string& poster,
                          const std::string& gid) {
  FeedStore::Feed share;
  share.uid = poster;
  share.gid = gid;
  share.shareToFriends = gid.empty() ? 2 : 0;
  share.text = mealLinkText(store, meal).dump();
  share.fflag = kShareLinkKind;
  share.props = {{std::string(FeedStore::kRepostOfKey), {{"id", std::to_string(meal.id)}, {"uid", meal.uid}}}};
  return share;
}

bool isDecimalId(const std::string& text) {
  return !text.empty() && text.size() <= 20 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

json repost(Call& call, FeedStore& feeds) {
  const std::string target = call.text("gid");
  if (!isDecimalId(target)) throw RouteError::badParameter("gid");
  const auto original = readableFeed(call, feeds, idField(call, "id"));
  const bool toCircle = target == kFriendCircle;
  if (!toCircle) requireWriteRights(call, target, {kStatusWriteLevel});
  // What a closed group keeps to its members leaves it only by its author's hand.
  if (!original.gid.empty() && original.gid != target && original.uid != call.uid) {
    auto group = call.store().group(original.gid);
    if (!group || !isOpenGroup(*group)) throw noGroupAccess();
  }
  FeedStore::Feed copy;
  copy.uid = call.uid;
  copy.gid = toCircle ? std::string() : target;
  copy.shareToFriends = toCircle ? 2 : 0;
  if (auto meal = mealBehind(feeds, original)) {
    copy = mealShare(call.store(), *meal, call.uid, copy.gid);
  } else {
    copy.text = original.text;
    copy.pictures = original.pictures;
    copy.fflag = original.fflag;
    copy.props = {{std::string(FeedStore::kRepostOfKey), {{"id", std::to_string(original.id)}, {"uid", original.uid}}}};
  }
  copy.longitude = call.coordinate("longitude", 180);
  copy.latitude = call.coordinate("latitude", 90);
  copy.address = call.optionalText("address").value_or("");
  copy.poiid = call.optionalText("poiid").value_or("");
  const std::string words = call.optionalText("text").value_or("");
  const int64_t id = call.store().transaction([&](SQLite::Database&) {
    const int64_t added = feeds.addFeed(copy);
    if (!words.empty()) feeds.addComment({0, added, call.uid, words, 0, 0});
    return added;
  });
  postFriendsTimelineEvent(call.context, feeds, id);
  return ReplyBuilder(call, feeds).feed(existingFeed(feeds, id, call.uid), 1);
}

// The group notice of an activity to those who joined it: from its author or
// the group's managers, and only before it starts.
json sendActivityNotice(Call& call, FeedStore& feeds) {
  const auto feed = readableFeed(call, feeds, idField(call, "id"));
  if (feed.fflag != 2 || feed.gid.empty()) throw RouteError(std::string(kErrorWrongKind), "not an activity");
  if (!mayDeleteIn(call, feed)) throw RouteError(std::string(kErrorNotAdministrator), "没有管理权限");
  if (auto start = activityStart(feed); start && *start <= double(ServiceStore::now())) {
    throw RouteError(std::string(kErrorActivityStarted), "活动已开始，不能发送群通知");
  }
  const json activity = base::json::parse(feed.text).value_or(nullptr);
  const std::string topic = activity.is_object() ? activity.value("topic", std::string()) : std::string();
  std::vector<std::string> joiners;
  FeedStore::Page page;
  page.count = 200;
  do {
    auto slice = feeds.likes(feed.id, page);
    for (const auto& like : slice.rows) joiners.push_back(like.uid);
    page.cursor = slice.nextCursor;
  } while (page.cursor > 0);
  const size_t sent = postActivityNotice(call.context, call.store(), call.uid, feed.id, topic,
                                         call.optionalText("msg").value_or(""), joiners);
  return {{"id", std::to_string(feed.id)}, {"count", sent}};
}

// The caller's own meal invitations, newest first; the list's cursor goes
// as "nextCursor", as the meal lists read it.
json myMeals(Call& call, FeedStore& feeds) {
  auto slice = feeds.mealsHostedBy(call.uid, pageOf(call));
  json page = ReplyBuilder(call, feeds).feedPage(slice);
  return {{"CengfanActivity", std::move(page["group_statuses"])},
          {"nextCursor", slice.nextCursor},
          {"next_cursor", slice.nextCursor}};
}

// Only the host calls a meal off. The meal stays stored, marked cancelled
// with the host's reason, and leaves the host's list; everyone who applied
// hears of it once, with the reason, on the meal notices.
constexpr size_t kMaxCancelReason = 200;

json cancelMeal(Call& call, FeedStore& feeds) {
  const auto feed = existingFeed(feeds, idField(call, "id"));
  if (feed.fflag != 6) throw RouteError(std::string(kErrorWrongKind), "not a meal invitation");
  if (feed.uid != call.uid) throw RouteError(std::string(kErrorCannotDelete), "only the host cancels the meal");
  const std::string reason = call.optionalText("msg").value_or("");
  if (reason.size() > kMaxCancelReason) throw RouteError::badParameter("msg");
  // Once called off it stays as it was called off: the first reason stands.
  if (base::json::intForKey(feed.props, "cancelled", 0) == 1)
    return ReplyBuilder(call, feeds).feed(existingFeed(feeds, feed.id, call.uid));
  json props = feed.props.is_object() ? feed.props : json::object();
  props["cancelled"] = 1;
  props["cancel_msg"] = reason;
  props["cancelled_at"] = serviceDate(ServiceStore::now());
  feeds.setProps(feed.id, props);
  {
    const std::string topic = mealTopic(feed);
    const std::string desc = "取消了饭局" + (topic.empty() ? std::string() : "「" + topic + "」") +
                             (reason.empty() ? std::string() : "：" + reason);
    FeedStore::Page page;
    page.count = 200;
    do {
      auto slice = feeds.applicants(feed.id, page);
      for (const auto& applicant : slice.rows) {
        if (applicant.uid == call.uid) continue;
        postSystemNotice(call.context, applicant.uid, kMealNoticesPeer, kNoticeEventType,
                         mealNotice(call, feed, "cengfan_cancel", desc,
                                    "cengfan_cancel_" + std::to_string(feed.id) + "_" + applicant.uid,
                                    mealNoticeLink(feed.id)));
      }
      page.cursor = slice.nextCursor;
    } while (page.cursor > 0);
  }
  return ReplyBuilder(call, feeds).feed(existingFeed(feeds, feed.id, call.uid));
}

// --- Nearby meal invitations --------------------------------------------------

constexpr int64_t kServiceZone = 8 * 3600;
constexpr int64_t kDay = 24 * 3600;

// The first second of the service zone's day that holds `seconds`.
int64_t dayStart(int64_t seconds) {
  const int64_t local = seconds + kServiceZone;
  return local - ((local % kDay) + kDay) % kDay - kServiceZone;
}

// "gender_sel": the host's gender as profiles store it, "m"/"1" or "f"/"2".
std::pair<std::string, std::string> mealGenderFilter(const Call& call) {
  const std::string gender = call.optionalText("gender_sel").value_or("all");
  if (gender == "m") return {"m", "1"};
  if (gender == "f") return {"f", "2"};
  if (gender == "all" || gender.empty()) return {};
  throw RouteError::badParameter("gender_sel");
}

// A filter code: -1 (or none) any, else one of `0 .. last`.
int64_t mealChoice(const Call& call, std::string_view key, int64_t last) {
  const int64_t value = call.integer(key, -1);
  if (value < -1 || value > last) throw RouteError::badParameter(key);
  return value;
}

// Others' reviewed invitations and the caller's own, filtered by the host's
// gender, who pays and when, nearest the caller's position first (without a
// position, newest first; invitations without a place last). "page" counts
// from 1 and "nextCursor" names the next page.
json nearbyMeals(Call& call, FeedStore& feeds) {
  const auto [gender, storedGender] = mealGenderFilter(call);
  const int64_t expense = mealChoice(call, "expense_sel", 2);
  const int64_t time = mealChoice(call, "time_sel", 1);
  const int64_t page = std::max<int64_t>(call.integer("page", 1), 1);
  const int64_t count = std::clamp<int64_t>(call.integer("count", 20), 1, 100);
  const auto latitude = call.coordinate("latitude", 90);
  const auto longitude = call.coordinate("longitude", 180);
  const bool located = latitude && longitude && !(*latitude == 0 && *longitude == 0);
  const int64_t now = ServiceStore::now();
  const int64_t today = dayStart(now);

  ReplyBuilder builder(call, feeds);
  struct Row {
    FeedStore::Feed feed;
    double metres;
  };
  std::vector<Row> rows;
  FeedReadRule rule(feeds, call.uid);
  for (auto& f : feeds.listableMeals(call.uid)) {
    if (!rule.allows(f)) continue;
    const json meal = mealOf(f);
    if (!gender.empty()) {
      const std::string hostGender = base::json::stringForKey(builder.user(f.uid), "gender");
      if (hostGender != gender && hostGender != storedGender) continue;
    }
    if (expense >= 0 && mealInteger(meal, "expense") != std::optional<int64_t>(expense)) continue;
    if (time >= 0) {
      const auto start = mealStart(meal);
      const int64_t end = today + (time == 0 ? kDay : 7 * kDay);
      if (!start || *start < today || *start >= end) continue;
    }
    double metres = std::numeric_limits<double>::infinity();
    if (located && f.latitude && f.longitude) {
      metres = geo::distanceMetres({*latitude, *longitude}, {*f.latitude, *f.longitude});
    }
    rows.push_back({std::move(f), metres});
  }
  // Rows arrive newest first; equal distances keep that order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.metres < b.metres; });

  const int64_t total = int64_t(rows.size());
  const int64_t first = (page - 1) * count;
  json list = json::array();
  for (int64_t i = first; i < total && i < first + count; ++i) list.push_back(builder.feed(rows[size_t(i)].feed));
  const int64_t next = first + count < total ? page + 1 : -1;
  return {{"CengfanActivity", std::move(list)}, {"nextCursor", next}, {"count", total}};
}

// One invitation by id (a repost of it answers the invitation); a deleted
// or unknown one, another kind, or one hidden from the caller is "no such
// feed".
json showMeal(Call& call, FeedStore& feeds) {
  const auto feed = readableMeal(call, feeds, call.integer("id", 0));
  if (!feed) throw noSuchMeal();
  return ReplyBuilder(call, feeds).feed(*feed);
}

// Replaces the invitation's pictures: only its host, only pictures this
// service keeps (those already on it, or the host's own uploads), each once,
// at most four; "null" clears them. Anything wrong stores nothing.
json updateMealPictures(Call& call, FeedStore& feeds) {
  const auto feed = existingFeed(feeds, idField(call, "id"));
  if (feed.fflag != 6) throw RouteError(std::string(kErrorWrongKind), "not a meal invitation");
  if (feed.uid != call.uid) throw RouteError(std::string(kErrorCannotDelete), "only the host changes the pictures");
  const auto given = call.optionalText("pic_id");
  if (!given) throw RouteError::missingParameter("pic_id");
  std::vector<std::string> ids;
  if (*given != "null") {
    // An empty entry ("a,,c") is a lost upload, not a picture.
    size_t begin = 0;
    while (true) {
      const size_t end = given->find(',', begin);
      ids.push_back(given->substr(begin, end == std::string::npos ? std::string::npos : end - begin));
      if (end == std::string::npos) break;
      begin = end + 1;
    }
  }
  if (ids.size() > kMaxDetailPictures) throw RouteError::badParameter("pic_id");
  const auto kept = detailPictures(feed);
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string& id = ids[i];
    if (id.empty() || std::find(ids.begin(), ids.begin() + long(i), id) != ids.begin() + long(i))
      throw RouteError::badParameter("pic_id");
    if (std::find(kept.begin(), kept.end(), id) != kept.end()) continue;
    auto owner = feeds.pictureOwner(id);
    if (!owner) throw RouteError(std::string(kErrorNoSuchPicture), "no such picture");
    if (*owner != call.uid) throw RouteError(std::string(kErrorNotYourPicture), "not your picture");
  }
  json props = feed.props.is_object() ? feed.props : json::object();
  props[std::string(kDetailPicsKey)] = ids;
  feeds.setProps(feed.id, props);
  return ReplyBuilder(call, feeds).feed(existingFeed(feeds, feed.id, call.uid));
}

constexpr std::string_view kErrorAlreadyApplied = "20435";
constexpr std::string_view kErrorHostApplies = "20436";
constexpr std::string_view kErrorMealNotOpen = "20438";
constexpr size_t kMaxApplicationText = 200;

// Applying: once per user, never by the host, only while the invitation is
// open by the clock. The application is stored with the caller's phone,
// which only the host reads back for accepted applicants.
json joinMeal(Call& call, FeedStore& feeds) {
  const auto feed = readableMeal(call, feeds, call.integer("id", 0));
  if (!feed) throw noSuchMeal();
  if (feed->uid == call.uid) throw RouteError(std::string(kErrorHostApplies), "不能报名自己的饭局");
  if (!mayActOnFeed(call.store(), *feed, call.uid)) throw RouteError::blackListed();
  if (feed->liked) throw RouteError(std::string(kErrorAlreadyApplied), "已经报过名了");
  const json meal = mealOf(*feed);
  if (feed->vflag != 0 || mealState(feeds, *feed, meal) != kMealOpen ||
      base::json::intForKey(feed->props, "cancelled", 0) == 1) {
    throw RouteError(std::string(kErrorMealNotOpen), "报名已结束");
  }
  const std::string msg = call.optionalText("msg").value_or("");
  if (msg.size() > kMaxApplicationText) throw RouteError::badParameter("msg");
  FeedStore::Applicant applicant;
  applicant.feedId = feed->id;
  applicant.uid = call.uid;
  applicant.enrollType = 1;
  applicant.msg = msg;
  if (auto profile = call.store().user(call.uid)) applicant.telephone = base::json::stringForKey(*profile, "phone");
  // A second request racing the first finds the row and stores nothing.
  if (!feeds.addApplicant(applicant)) throw RouteError(std::string(kErrorAlreadyApplied), "已经报过名了");

  const std::string topic = mealTopic(*feed);
  postSystemNotice(call.context, feed->uid, kMealNoticesPeer, kNoticeEventType,
                   mealNotice(call, *feed, "cengfan_join",
                              "报名了你的饭局" + (topic.empty() ? std::string() : "「" + topic + "」"),
                              "cengfan_join_" + std::to_string(feed->id) + "_" + call.uid, mealNoticeLink(feed->id)));
  return ReplyBuilder(call, feeds).feed(existingFeed(feeds, feed->id, call.uid));
}

constexpr std::string_view kErrorOnlyHostAgrees = "20439";
constexpr std::string_view kErrorNeverApplied = "20440";

// The host accepts an applicant: the application turns to enrolltype 2 and
// the reply carries the applicant's phone. Only the host may; the applicant
// hears of it once, and accepting again changes nothing.
json agreeMeal(Call& call, FeedStore& feeds) {
  const auto feed = readableMeal(call, feeds, call.integer("id", 0));
  if (!feed) throw noSuchMeal();
  if (feed->uid != call.uid) throw RouteError(std::string(kErrorOnlyHostAgrees), "只有发起人可以同意报名");
  const std::string uid = call.optionalText("uid").value_or("");
  if (uid.empty()) throw RouteError::badParameter("uid");
  auto before = feeds.acceptApplicant(feed->id, uid);
  if (!before) throw RouteError(std::string(kErrorNeverApplied), "该用户没有报名");

  if (before->enrollType != 2) {
    const json meal = mealOf(*feed);
    const std::string topic = meal.is_object() && meal.contains("topic") && meal["topic"].is_string()
                                  ? meal["topic"].get<std::string>() : std::string();
    const json body = {
        {"type", "cengfan_agree"},
        {"desc", "同意了你的报名" + (topic.empty() ? std::string() : "「" + topic + "」")},
        {"business_id", "cengfan_agree_" + std::to_string(feed->id) + "_" + uid},
        {"source", userNoticeParty(call.context, call.store(), call.uid)},
        {"object", {{"id", std::to_string(feed->id)}, {"type", "cengfan"}, {"desc", topic},
                    {"href", feedNoticeLink(feed->id) + "&type=cengfan"}}}};
    postSystemNotice(call.context, uid, kMealNoticesPeer, kNoticeEventType, body);
  }
  return {{"id", std::to_string(feed->id)}, {"uid", uid}, {"enrolltype", 2}, {"telephone", before->telephone}};
}

// --- Publishing meal invitations ---------------------------------------------

constexpr std::string_view kErrorMealDailyLimit = "20441";
constexpr std::string_view kMealDailyLimitText = "每天发布蹭饭次数不能超过1个";
constexpr size_t kMaxMealPictures = 9;
constexpr size_t kMaxMealTags = 5;
constexpr int64_t kUnderReview = 1;
// Offered when the stored invitations carry too few tags of their own.
const std::vector<std::string> kSeededMealTags = {"火锅", "烧烤", "川菜", "日料", "西餐", "小龙虾", "粤菜", "自助餐"};

// The client's send form "yyyyMMddHHmmssZ" ("20261217193000+0800") as
// seconds since 1970; nothing for any other text or an impossible date.
std::optional<int64_t> parseSendDate(const std::string& text) {
  if (text.size() != 19 || (text[14] != '+' && text[14] != '-')) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != 14 && (text[i] < '0' || text[i] > '9')) return std::nullopt;
  auto num = [&](size_t at, size_t len) { return int64_t(std::stoll(text.substr(at, len))); };
  const int64_t y = num(0, 4), mo = num(4, 2), d = num(6, 2), h = num(8, 2), mi = num(10, 2), sec = num(12, 2);
  const int64_t zh = num(15, 2), zm = num(17, 2);
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 || sec > 59 || zh > 14 || zm > 59)
    return std::nullopt;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo == 2 && d == 29 && !leap) return std::nullopt;
  const int64_t zone = (text[14] == '-' ? -1 : 1) * (zh * 3600 + zm * 60);
  return base::Calendar::daysFromCivil(y, int(mo), int(d)) * 86400 + h * 3600 + mi * 60 + sec - zone;
}

// The tags stored with an invitation ("tags" is JSON text of a list).
std::vector<std::string> mealTags(const json& meal) {
  std::vector<std::string> tags;
  if (!meal.is_object() || !meal.contains("tags") || !meal["tags"].is_string()) return tags;
  const json list = base::json::parse(meal["tags"].get<std::string>()).value_or(nullptr);
  if (!list.is_array()) return tags;
  for (const auto& t : list)
    if (t.is_string() && !t.get<std::string>().empty()) tags.push_back(t.get<std::string>());
  return tags;
}

// The tags most used by stored invitations, most used first (ties by first
// use), filled up with the seeded ones; "count" of them, 5 by default.
json mealTagList(Call& call, FeedStore& feeds) {
  const int64_t count = std::clamp<int64_t>(call.integer("count", 5), 1, 50);
  std::vector<std::pair<std::string, int64_t>> counted;
  for (const auto& text : feeds.mealTexts()) {
    const json meal = base::json::parse(text).value_or(nullptr);
    std::vector<std::string> seen;
    for (const auto& tag : mealTags(meal)) {
      if (std::find(seen.begin(), seen.end(), tag) != seen.end()) continue;
      seen.push_back(tag);
      auto it = std::find_if(counted.begin(), counted.end(), [&](const auto& c) { return c.first == tag; });
      if (it == counted.end()) {
        counted.emplace_back(tag, 1);
      } else {
        ++it->second;
      }
    }
  }
  std::stable_sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  json out = json::array();
  auto listed = [&](const std::string& tag) { return std::find(out.begin(), out.end(), json(tag)) != out.end(); };
  for (const auto& [tag, n] : counted) {
    if (int64_t(out.size()) >= count) break;
    out.push_back(tag);
  }
  for (const auto& tag : kSeededMealTags) {
    if (int64_t(out.size()) >= count) break;
    if (!listed(tag)) out.push_back(tag);
  }
  return out;
}

// A new invitation of the caller: checked whole before anything is stored,
// one a day by the service's day, under review until approved, made with
// its chat room. The text carries the fields the list and detail read.
json createMeal(Call& call, FeedStore& feeds) {
  const std::string topic = base::text::trim(call.optionalText("topic").value_or(""));
  if (topic.empty()) throw RouteError::missingParameter("topic");
  const std::string desc = call.optionalText("desc").value_or("");
  for (const auto& text : {topic, desc}) checkFeedTextLength(call, text);
  const int64_t goal = call.integer("goal", 2);
  if (goal < 0 || goal > 2) throw RouteError::badParameter("goal");
  const int64_t expense = call.integer("expense", 0);
  if (expense < 0 || expense > 2) throw RouteError::badParameter("expense");
  const auto start = parseSendDate(call.optionalText("start_time").value_or(""));
  if (!start) throw RouteError(std::string(kErrorBadParameter), "start_time 应为 yyyyMMddHHmmssZ");
  const auto latitude = call.coordinate("latitude", 90);
  const auto longitude = call.coordinate("longitude", 180);
  const auto pictureIds = splitList(call.optionalText("pic_id").value_or(""));
  if (pictureIds.size() > kMaxMealPictures) throw RouteError(std::string(kErrorBadParameter), "最多9张图片");
  std::vector<std::string> tags;
  for (const auto& tag : splitList(call.optionalText("tags").value_or(""))) {
    const std::string t = base::text::trim(tag);
    if (!t.empty()) tags.push_back(t);
  }
  if (tags.size() > kMaxMealTags) throw RouteError(std::string(kErrorBadParameter), "最多5个标签");

  FeedStore::Feed feed;
  feed.uid = call.uid;
  feed.pictures = ownPictures(call, feeds);
  // The detail shows the invitation's pictures from its props.
  if (!feed.pictures.empty()) feed.props = {{std::string(kDetailPicsKey), feed.pictures}};
  feed.latitude = latitude;
  feed.longitude = longitude;
  feed.address = call.optionalText("address").value_or("");
  feed.poiid = call.optionalText("poiId").value_or("");
  feed.vflag = kUnderReview;
  json meal = {{"topic", topic},
               {"goal", goal},
               {"expense", expense},
               {"start_time", serviceDate(*start)},
               {"state", kMealOpen},
               {"status_comment_count", 0},
               {"extraDesc", desc},
               {"tags", json(tags).dump()}};
  if (auto title = call.optionalText("poiTitle")) meal["poiTitle"] = *title;
  if (!feed.address.empty()) meal["address"] = feed.address;
  if (auto gid = call.optionalText("invitedGroupId")) {
    meal["invitedGroupId"] = *gid;
    meal["invitedGroupName"] = call.optionalText("invitedGroupName").value_or("");
  }
  feed.text = meal.dump();

  // The count and the insert in one transaction: two sends at once cannot both pass.
  const int64_t id = call.store().transaction([&](SQLite::Database&) {
    if (feeds.mealsCreatedSince(call.uid, dayStart(ServiceStore::now())) > 0)
      throw RouteError(std::string(kErrorMealDailyLimit), std::string(kMealDailyLimitText));
    const int64_t meal = feeds.addMeal(feed, topic);
    shareMealInCircle(feeds, meal);
    return meal;
  });
  return ReplyBuilder(call, feeds).feed(existingFeed(feeds, id, call.uid));
}

// A user's feeds as the caller may see them: an owner who keeps his circle
// from the caller ("not_share", or his black list) shows him only his group
// feeds, which follow the groups' own read rights.
json userFeeds(Call& call, FeedStore& feeds, const std::string& uid, FeedStore::Scope scope) {
  if (scope != FeedStore::Scope::Groups && circleHiddenFrom(feeds, uid, call.uid)) {
    if (scope == FeedStore::Scope::Personal) return {{"group_statuses", json::array()}, {"next_cursor", -1}};
    scope = FeedStore::Scope::Groups;
  }
  return ReplyBuilder(call, feeds).feedPage(feeds.userTimeline(uid, pageOf(call), scope));
}

// Runs a read-only route in one read transaction: the database's locks are
// taken once for its many small queries instead of once per query.
template <class F>
json readTransaction(ServiceStore& store, F&& fn) {
  return store.read([&]() -> json { return fn(); });
}

// The stand-in reviewer: invitations under review long enough are approved
// before a meal list or one invitation is read, so what is due shows at once.
void approveDueMeals(const MealReviewSettings& review, FeedStore& feeds) {
  if (!review.approveAfter) return;
  const int64_t now = review.clock ? review.clock() : ServiceStore::now();
  feeds.approveMealsCreatedBy(now - *review.approveAfter);
}

}  // namespace feed_routes

void shareMealInCircle(FeedStore& feeds, int64_t mealId) {
  const auto meal = feeds.feed(mealId);
  if (!meal || meal->fflag != FeedStore::kMealKind) return;
  feeds.addFeed(feed_routes::mealShare(feeds.store(), *meal, meal->uid, {}));
}

// The configuration's feed maximum, in characters as the composer cuts.
void checkFeedTextLength(Call& call, const std::string& text) {
  const int64_t max = configuredTextLimit(call, "feed", feed_routes::kShippedFeedMax).max;
  if (textLength(text, TextMeasure::Characters) > max) {
    throw RouteError(std::string(kErrorBadParameter), "动态不能超过" + std::to_string(max) + "个字");
  }
}

FeedStore::Feed readableFeed(const Call& call, const FeedStore& feeds, int64_t id) {
  auto feed = feed_routes::existingFeed(feeds, id, call.uid);
  switch (FeedReadRule(feeds, call.uid).denial(feed)) {
    case FeedDenial::NoGroupAccess: throw feed_routes::noGroupAccess();
    // Answered as a feed that is not there, so a hidden one cannot be told apart.
    case FeedDenial::Hidden: throw feed_routes::noSuchFeed();
    case FeedDenial::None: break;
  }
  return feed;
}

std::vector<std::string> ownPictures(const Call& call, const FeedStore& feeds,
                                     const std::vector<std::string>& kept) {
  std::vector<std::string> pictures;
  for (const auto& id : splitList(call.optionalText("pic_id").value_or(""))) {
    if (std::find(kept.begin(), kept.end(), id) != kept.end()) {
      pictures.push_back(id);
      continue;
    }
    auto owner = feeds.pictureOwner(id);
    if (!owner) throw RouteError(std::string(feed_routes::kErrorNoSuchPicture), "no such picture");
    if (*owner != call.uid) throw RouteError(std::string(feed_routes::kErrorNotYourPicture), "not your picture");
    pictures.push_back(id);
  }
  return pictures;
}

FeedStore::Page feedPageOf(const Call& call) { return feed_routes::pageOf(call); }

nlohmann::json feedListReply(Call& call, FeedStore& feeds, const FeedStore::Slice<FeedStore::Feed>& slice,
                             const std::function<bool(const FeedStore::Feed&)>& keep) {
  return feed_routes::ReplyBuilder(call, feeds).feedPage(slice, keep);
}

nlohmann::json latestGroupFeed(Call& call, const std::string& gid) {
  FeedStore feeds(call.store());
  FeedStore::Page page;
  page.viewer = call.uid;
  // The newest the caller may read: one hidden from him is passed over.
  FeedReadRule rule(feeds, call.uid);
  for (const auto& feed : feeds.groupTimeline(gid, page).rows) {
    if (rule.allows(feed)) return feed_routes::ReplyBuilder(call, feeds).feed(feed);
  }
  return nlohmann::json();
}

void registerFeedRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context, MealReviewSettings review) {
  auto feeds = std::make_shared<FeedStore>(*context->store);
  auto add = [&](std::string_view method, std::string_view path, std::function<nlohmann::json(Call&, FeedStore&)> fn) {
    const bool read = method == "GET";
    addRoute(server, context, method, path, Access::SignedIn, [feeds, read, fn = std::move(fn)](Call& call) {
      return read ? feed_routes::readTransaction(call.store(), [&] { return fn(call, *feeds); }) : fn(call, *feeds);
    });
  };
  // What reads invitations, or the circle links to them, first lets the
  // stand-in reviewer approve what is due.
  auto reviewed = [review = std::make_shared<const MealReviewSettings>(std::move(review))](
                      nlohmann::json (*fn)(Call&, FeedStore&)) {
    return [review, fn](Call& call, FeedStore& feeds) {
      feed_routes::approveDueMeals(*review, feeds);
      return fn(call, feeds);
    };
  };

  add("POST", "/groups/statuses/update", feed_routes::publish);
  add("POST", "/groups/statuses/update/activity", feed_routes::publishActivity);
  add("POST", "/groups/statuses/destroy", feed_routes::destroy);
  add("POST", "/groups/statuses/set_top",
      [](Call& call, FeedStore& feeds) { return feed_routes::setTop(call, feeds, true); });
  add("POST", "/groups/statuses/update_group_essence", feed_routes::updateEssence);
  add("GET", "/groups/statuses/show", [](Call& call, FeedStore& feeds) {
    const auto feed = readableFeed(call, feeds, feed_routes::idField(call, "id"));
    nlohmann::json out = feed_routes::ReplyBuilder(call, feeds).feed(feed, call.integer("cmt_count", 0),
                                                                      call.integer("like_count", 0));
    if (feed_routes::mayDeleteIn(call, feed)) out["delete"] = "yes";
    return out;
  });

  // "feature" 0 (or none) lists every feed of the group; another value only
  // the feeds of that kind (2 its activities).
  add("GET", "/groups/statuses/timeline", [](Call& call, FeedStore& feeds) {
    const std::string gid = feed_routes::readableGroup(call, "group_id");
    const int64_t feature = call.integer("feature", 0);
    if (feature < 0) throw RouteError::badParameter("feature");
    auto slice = feeds.groupTimeline(gid, feed_routes::pageOf(call),
                                     feature > 0 ? std::optional<int64_t>(feature) : std::nullopt);
    return feed_routes::ReplyBuilder(call, feeds).feedPage(slice);
  });
  // The feeds the group's managers marked as essence, newest first.
  add("GET", "/groups/statuses/group_essence_timeline", [](Call& call, FeedStore& feeds) {
    const std::string gid = feed_routes::readableGroup(call, "gid");
    return feed_routes::ReplyBuilder(call, feeds).feedPage(feeds.groupEssence(gid, feed_routes::pageOf(call)));
  });
  add("GET", "/groups/statuses/friends_timeline", reviewed(+[](Call& call, FeedStore& feeds) {
    return feed_routes::ReplyBuilder(call, feeds).feedPage(feeds.friendsTimeline(call.uid, feed_routes::pageOf(call)));
  }));
  add("GET", "/groups/statuses/get_group_feeds_collection", [](Call& call, FeedStore& feeds) {
    return feed_routes::ReplyBuilder(call, feeds).feedPage(feeds.groupsCollection(call.uid, feed_routes::pageOf(call)));
  });
  add("GET", "/groups/statuses/user_timeline", reviewed(+[](Call& call, FeedStore& feeds) {
    const std::string uid = call.optionalText("uid").value_or(call.uid);
    auto scope = FeedStore::Scope::All;
    if (auto type = call.optionalText("status_type")) {
      if (*type == "group_status") {
        scope = FeedStore::Scope::Groups;
      } else if (*type == "personal_status") {
        scope = FeedStore::Scope::Personal;
      } else {
        throw RouteError::badParameter("status_type");
      }
    }
    return feed_routes::userFeeds(call, feeds, uid, scope);
  }));
  // The activities a user created or joined, from the groups the caller may read.
  add("GET", "/groups/statuses/activity/user_create", [](Call& call, FeedStore& feeds) {
    const std::string uid = call.optionalText("uid").value_or(call.uid);
    return feed_routes::ReplyBuilder(call, feeds).feedPage(feeds.activitiesCreatedBy(uid, feed_routes::pageOf(call)));
  });
  add("GET", "/groups/statuses/activity/user_join", [](Call& call, FeedStore& feeds) {
    const std::string uid = call.optionalText("uid").value_or(call.uid);
    return feed_routes::ReplyBuilder(call, feeds).feedPage(feeds.activitiesJoinedBy(uid, feed_routes::pageOf(call)));
  });
  add("POST", "/groups/statuses/activity/send_notice", feed_routes::sendActivityNotice);
  add("POST", "/groups/statuses/repost", feed_routes::repost);
  add("GET", "/groups/statuses/profile_timeline", reviewed(+[](Call& call, FeedStore& feeds) {
    const std::string uid = call.optionalText("uid").value_or(call.uid);
    return feed_routes::userFeeds(call, feeds, uid, FeedStore::Scope::All);
  }));

  add("POST", "/groups/comments/create", [](Call& call, FeedStore& feeds) { return feed_routes::createComment(call, feeds, false); });
  add("POST", "/groups/comments/reply", [](Call& call, FeedStore& feeds) { return feed_routes::createComment(call, feeds, true); });
  add("POST", "/groups/comments/destroy", feed_routes::destroyComment);
  add("GET", "/groups/comments/show", feed_routes::showComments);

  add("POST", "/groups/like/create", feed_routes::likeFeed);
  add("POST", "/groups/like/destroy", feed_routes::unlikeFeed);
  add("GET", "/groups/like/timeline", feed_routes::likeTimeline);
  add("POST", "/groups/like/activity/join", feed_routes::joinActivity);
  add("GET", "/cengfan/joinusers", feed_routes::mealApplicants);
  add("GET", "/cengfan/mycengfan", reviewed(feed_routes::myMeals));
  add("POST", "/cengfan/cancel", feed_routes::cancelMeal);
  add("GET", "/recommend/cengfan", reviewed(feed_routes::nearbyMeals));
  add("GET", "/cengfan/fetchbyid", reviewed(feed_routes::showMeal));
  add("POST", "/cengfan/join", reviewed(feed_routes::joinMeal));
  add("POST", "/cengfan/agree", feed_routes::agreeMeal);
  add("POST", "/cengfan/update", feed_routes::updateMealPictures);
  add("GET", "/cengfan/gettags", feed_routes::mealTagList);
  add("POST", "/cengfan/create", feed_routes::createMeal);
}

}  // namespace parlix::service
