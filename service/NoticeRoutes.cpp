// System notices posted by what users do, and the operation that posts any
// notice body of a system peer to a user (for kinds no feature produces yet).

#include "service/NoticeRoutes.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/AccessRules.h"
#include "service/FeedStore.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"

namespace parlix::service {
namespace notice_routes {

// Turns what users do into system notices and delivers them as items in the receiver's
// conversation with a system peer. The posting functions read names and pictures from
// ServiceStore, build a JSON body whose "source" is the acting user, and pass it to
// postSystemNotice. That is the one place here that applies the black list, wraps the body through
// systemNoticeContent and calls context.deliver. The new fan and follow request bodies are only
// returned, for the caller to post. A body's "business_id" identifies the event, so its parts
// decide which notices share a key.
constexpr char kItemStructuredBody = 17;

// A user as a notice's party, with their picture, named by the uid when they
// have no name.
nlohmann::json userParty(const RouteContext& context, const ServiceStore& store, const std::string& uid) {
  // This overload gives the picture a full address under context.baseUrl. The fallback below means
  // "desc" holds some text for a non-empty uid, which the notice texts and the "reply_to" nickname
  // rely on.
  nlohmann::json party = userNoticeParty(context, store, uid);
  if (base::json::stringForKey(party, "desc").empty()) party["desc"] = uid;
  return party;
}

// A user as a notice's party; `picture` makes the "img" address of a stored
// avatar.
nlohmann::json userPartyWith(const ServiceStore& store, const std::string& uid,
                             const std::function<std::string(const std::string&)>& picture) {
  // An unknown user gives an empty object rather than an error, so the party then has an empty
  // "desc" and no "img".
  auto profile = store.user(uid).value_or(nlohmann::json::object());
  std::string name = base::json::stringForKey(profile, "nickname");
  if (name.empty()) name = base::json::stringForKey(profile, "name");
  const std::string avatar = base::json::stringForKey(profile, "avatar");
  // The link a tap on the notice's user follows: the user's profile.
  nlohmann::json party = {{"id", uid}, {"type", "user"}, {"desc", name}, {"href", "parlix://user/" + uid}};
  if (!avatar.empty()) party["img"] = picture(avatar);
  return party;
}

}  // namespace notice_routes

// The picture becomes a web address: avatar "a1" of user 10001 gives baseUrl +
// "/avatar/10001/a1/0/180".
nlohmann::json userNoticeParty(const RouteContext& context, const ServiceStore& store, const std::string& uid) {
  constexpr int kAvatarSize = 180;
  return notice_routes::userPartyWith(store, uid, [&](const std::string& avatar) {
    return context.baseUrl + "/avatar/" + uid + "/" + avatar + "/0/" + std::to_string(kAvatarSize);
  });
}

nlohmann::json userNoticeParty(const ServiceStore& store, const std::string& uid) {
  return notice_routes::userPartyWith(store, uid, [](const std::string& avatar) { return "img://pic/" + avatar; });
}

// `source` is a party as userNoticeParty makes it: its "id" is taken as the follower and its
// "desc" as the name shown. Both are copied out first because `source` is moved into the body at
// the end. The key holds only the follower, so following again yields the same "business_id" for
// that receiver.
nlohmann::json newFanNoticeBody(const ServiceStore& store, nlohmann::json source, const std::string& followed) {
  const std::string follower = base::json::stringForKey(source, "id");
  const std::string name = base::json::stringForKey(source, "desc");
  // The button lets the followed user follow back, so "uid" is the follower. "status" is already
  // true when the followed user follows them, which is the reverse of the follow being announced.
  nlohmann::json action = {{"id", "add"},
                           {"label", "加为好友"},
                           {"lable_after_processed", "已添加"},
                           {"status", store.isFollowing(followed, follower)},
                           {"href", "api://graph/following/add"},
                           {"parameters", nlohmann::json::array({{{"name", "uid"}, {"value", follower}}})}};
  return {{"type", "new_friend_event"},
          {"desc", name + " 关注了你"},
          {"business_id", "new_fan_" + follower},
          {"source", std::move(source)},
          {"object", {{"id", followed}, {"type", "user"}}},
          {"action", std::move(action)}};
}

nlohmann::json followRequestNoticeBody(const ServiceStore& store, nlohmann::json source, const std::string& followed,
                                       const std::string& msg) {
  // Read before the move on the next line, which leaves `source` without its name.
  const std::string name = base::json::stringForKey(source, "desc");
  // Starting from the new fan body keeps its "new_fan_" key and its action's address and
  // parameters. A request and a later new fan notice from the same person therefore share one
  // "business_id", and approving adds the requester.
  nlohmann::json body = newFanNoticeBody(store, std::move(source), followed);
  // Nobody follows yet: the text must not say so, and the button approves.
  body["verify"] = true;
  // A message from the requester replaces the standard sentence entirely, without their name; it
  // is also kept apart in "msg" so that it can be told from the standard text.
  body["desc"] = msg.empty() ? name + " 请求加你为好友" : msg;
  if (!msg.empty()) body["msg"] = msg;
  body["action"]["label"] = "通过验证";
  return body;
}

// Wraps a body as {"id": type, "body": body}, with copies of "business_id" and "source" beside it
// when the body has them. The copies must be taken before the body is moved in. A body that is no
// object is wrapped without them.
nlohmann::json systemNoticeContent(int type, nlohmann::json body) {
  nlohmann::json content = {{"id", type}};
  // The receive pipeline reads the key and the source beside the body.
  if (body.is_object() && body.contains("business_id")) content["business_id"] = body["business_id"];
  if (body.is_object() && body.contains("source")) content["source"] = body["source"];
  content["body"] = std::move(body);
  return content;
}

// Exactly one character from '1' to '7': "3" passes, while "", "0", "8" and "12" do not.
bool isSystemNoticePeer(std::string_view peer) { return peer.size() == 1 && peer[0] >= '1' && peer[0] <= '7'; }

// The body is taken by value, so a caller can post one body to many receivers, and each receiver
// gets their own black list check.
void postSystemNotice(RouteContext& context, const std::string& toUid, std::string_view peer, int type,
                      nlohmann::json body) {
  if (!context.deliver) return;
  // Nothing a black-listed user does reaches the one who black-listed him.
  const nlohmann::json* source = base::json::find(body, "source");
  // The check needs a store and a source of type "user"; a notice without such a source goes on
  // unchecked. `source` points into `body`, so it must not be used after the move below.
  if (context.store && source && base::json::stringForKey(*source, "type") == "user" &&
      !noticeReaches(*context.store, toUid, base::json::stringForKey(*source, "id"))) {
    return;
  }
  const nlohmann::json content = systemNoticeContent(type, std::move(body));
  wire::Meta item;
  // The type is a string of one byte with the value 17, not the text "17".
  item.set_type(std::string(1, notice_routes::kItemStructuredBody));
  item.set_from(std::string(peer));
  item.set_to(toUid);
  item.set_time(int32_t(base::Clock::now()));
  // dump() throws on text that is not valid UTF-8, in which case nothing is delivered.
  item.set_content(content.dump());
  // A notice without a state arrives read; a new one counts on its badge.
  wire::ExtContent ext;
  // The state is JSON inside a serialised ExtContent message, which in turn is a field of the
  // item.
  ext.set_content(nlohmann::json{{"stat", "unread"}}.dump());
  item.set_contentext(ext.SerializeAsString());
  // The folder belongs to the receiver: uid 20001 and peer "3" give "20001-conv-3".
  context.deliver(toUid + "-conv-" + std::string(peer), toUid, item.SerializeAsString());
}

void postGroupApplicationNotice(RouteContext& context, ServiceStore& store, const std::string& gid,
                                const std::string& applicant, const std::string& message) {
  auto group = store.group(gid);
  // A group that is not found is named by its id, so the text still names something.
  const std::string groupName = group ? base::json::stringForKey(group->info, "name") : gid;
  nlohmann::json source = notice_routes::userParty(context, store, applicant);
  const std::string desc = source["desc"].get<std::string>() + " 申请加入 " + groupName +
                           (message.empty() ? std::string() : "：" + message);
  nlohmann::json action = {
      {"id", "accept"},
      {"label", "同意"},
      {"lable_after_processed", "已同意"},
      {"status", false},
      {"href", "api://groupapply/approve"},
      {"parameters", nlohmann::json::array({{{"name", "gid"}, {"value", gid}},
                                            {{"name", "uid"}, {"value", applicant}},
                                            {{"name", "status"}, {"value", "1"}}})}};
  // Keyed by group and applicant, so applying again gives the same "business_id" even with another
  // message.
  nlohmann::json body = {{"type", "group_apply"},
                         {"desc", desc},
                         {"business_id", "group_apply_" + gid + "_" + applicant},
                         {"source", source},
                         {"object", {{"id", gid}, {"type", "group"}, {"desc", groupName}, {"href", "parlix://group/" + gid}}},
                         {"action", std::move(action)}};
  // Roles are compared by order: members at kRoleAdmin or above are told. The body is copied for
  // each of them, so it must not be moved inside the loop.
  for (const auto& member : store.members(gid)) {
    if (member.role < ServiceStore::kRoleAdmin) continue;
    postSystemNotice(context, member.uid, kGroupNoticesPeer, kNoticeEventType, body);
  }
}

// Told to the union's owner alone, and without an action, so the notice has no button data. The
// key names the union and the group but not the applicant: two people applying for the same group
// share it.
void postUnionApplicationNotice(RouteContext& context, ServiceStore& store, const std::string& unionId,
                                const std::string& gid, const std::string& applicant) {
  auto unionGroup = store.group(unionId);
  if (!unionGroup) return;
  auto group = store.group(gid);
  const std::string unionName = base::json::stringForKey(unionGroup->info, "name");
  const std::string groupName = group ? base::json::stringForKey(group->info, "name") : gid;
  nlohmann::json source = notice_routes::userParty(context, store, applicant);
  nlohmann::json body = {
      {"type", "group_union_apply"},
      {"desc", source["desc"].get<std::string>() + " 申请群组 " + groupName + " 加入联盟 " + unionName},
      {"business_id", "group_union_apply_" + unionId + "_" + gid},
      {"source", source},
      {"object", {{"id", unionId}, {"type", "group"}, {"desc", unionName}, {"href", "parlix://group/" + unionId}}}};
  postSystemNotice(context, unionGroup->owner, kGroupNoticesPeer, kNoticeEventType, body);
}

// The inviter is the source, so an invitee who black-listed the inviter is not told. The key
// leaves the inviter out: invitations to one group from two people have the same "business_id" for
// the invitee.
void postGroupInvitationNotice(RouteContext& context, ServiceStore& store, const std::string& gid,
                               const std::string& inviter, const std::string& invitee) {
  auto group = store.group(gid);
  const std::string groupName = group ? base::json::stringForKey(group->info, "name") : gid;
  nlohmann::json source = notice_routes::userParty(context, store, inviter);
  nlohmann::json action = {
      {"id", "accept"},
      {"label", "同意"},
      {"lable_after_processed", "已同意"},
      {"status", false},
      {"href", "api://group/accept"},
      {"parameters", nlohmann::json::array({{{"name", "gid"}, {"value", gid}}, {{"name", "status"}, {"value", "1"}}})}};
  nlohmann::json body = {{"type", "group_invite"},
                         {"desc", source["desc"].get<std::string>() + " 邀请你加入 " + groupName},
                         {"business_id", "group_invite_" + gid + "_" + invitee},
                         {"source", source},
                         {"object", {{"id", gid}, {"type", "group"}, {"desc", groupName}, {"href", "parlix://group/" + gid}}},
                         {"action", std::move(action)}};
  postSystemNotice(context, invitee, kGroupNoticesPeer, kNoticeEventType, std::move(body));
}

// The comment is appended with "&", so kFeedNoticeLink has to end inside a query, right where the
// feed's id goes. Feed 42 with comment 7 adds "42&commentid=7"; an id of 0 or less adds only "42".
std::string feedNoticeLink(int64_t feedId, int64_t commentId) {
  std::string link = std::string(kFeedNoticeLink) + std::to_string(feedId);
  if (commentId > 0) link += "&commentid=" + std::to_string(commentId);
  return link;
}

void postFeedNotice(RouteContext& context, ServiceStore& store, const std::string& author, const std::string& actor,
                    std::string_view kind, int64_t feedId, const std::string& text, int64_t commentId,
                    const std::string& repliedTo) {
  nlohmann::json source = notice_routes::userParty(context, store, actor);
  const bool like = kind == "like";
  // A comment's own id keys its notice; a like is one per person and feed.
  std::string key = std::string(kind) + "_" + std::to_string(feedId) + "_" + actor;
  // Actor 10001 on feed 42: a like gives "like_42_10001", so liking again repeats the key, and
  // comment 7 adds "_7". Any other kind without a comment id gets the time in milliseconds, so
  // that separate events keep separate keys.
  if (commentId > 0) {
    key += "_" + std::to_string(commentId);
  } else if (!like) {
    key += "_" + std::to_string(int64_t(base::Clock::now() * 1000));
  }
  nlohmann::json body = {
      {"type", std::string(kind)},
      {"desc", like ? std::string("赞了你的动态") : text},
      {"business_id", key},
      {"source", source},
      {"object", {{"id", std::to_string(feedId)}, {"type", "status"}, {"desc", "动态"},
                  {"href", feedNoticeLink(feedId, commentId)}}}};
  if (!repliedTo.empty()) {
    const nlohmann::json answered = notice_routes::userParty(context, store, repliedTo);
    body["ext"] = {{"type", "reply"}, {"reply_to", {{"id", repliedTo}, {"nickname", answered["desc"]}}}};
  }
  // The feed's author hears of it, and so does the person a reply answers.
  std::vector<std::string> receivers;
  // An empty uid, the actor and repeats are skipped. If B answers A under A's own feed, A is told
  // once; if A comments on their own feed without answering anybody, nobody is told.
  for (const std::string& uid : {author, repliedTo}) {
    if (uid.empty() || uid == actor || std::find(receivers.begin(), receivers.end(), uid) != receivers.end()) continue;
    receivers.push_back(uid);
  }
  for (const auto& uid : receivers) postSystemNotice(context, uid, kMyMessagesPeer, kNoticeEventType, body);
}

// Posts one body to the joiners, all with the same key because the time is read once before the
// loop. The sender is left out even when they joined. The result counts the joiners handed to
// postSystemNotice, which may still hold a notice back.
size_t postActivityNotice(RouteContext& context, ServiceStore& store, const std::string& sender, int64_t feedId,
                          const std::string& topic, const std::string& message,
                          const std::vector<std::string>& joiners) {
  const std::string desc = message.empty() ? "你报名的活动「" + topic + "」有新通知" : message;
  const nlohmann::json body = {
      {"type", "activity_notice"},
      {"desc", desc},
      // Each sending is its own notice; a repeated one is not folded into the last.
      {"business_id", "activity_notice_" + std::to_string(feedId) + "_" +
                          std::to_string(int64_t(base::Clock::now() * 1000))},
      {"source", notice_routes::userParty(context, store, sender)},
      {"object", {{"id", std::to_string(feedId)}, {"type", "status"}, {"desc", topic},
                  {"href", feedNoticeLink(feedId)}}}};
  size_t sent = 0;
  for (const auto& uid : joiners) {
    if (uid == sender) continue;
    postSystemNotice(context, uid, kGroupNoticesPeer, kNoticeEventType, body);
    ++sent;
  }
  return sent;
}

// Tells the readers of the author's friends timeline that a feed has appeared. The store is
// required because the author's party is read from it. A feed that is gone or does not reach
// friends posts nothing.
void postFriendsTimelineEvent(RouteContext& context, const FeedStore& feeds, int64_t feedId) {
  if (!context.deliver || !context.store) return;
  const auto feed = feeds.feed(feedId);
  if (!feed || !FeedStore::reachesFriends(*feed)) return;
  // This event has no "desc" and no "business_id", so systemNoticeContent copies only the source
  // beside the body.
  const nlohmann::json body = {{"type", std::string(kFriendsTimelineUnreadEvent)},
                               {"source", notice_routes::userParty(context, *context.store, feed->uid)},
                               {"object", {{"id", std::to_string(feed->id)}, {"type", "status"}}}};
  for (const auto& uid : feeds.friendsTimelineReaders(feed->uid)) {
    postSystemNotice(context, uid, kMyMessagesPeer, kNoticeEventType, body);
  }
}

void registerNoticeRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  // Posts a notice body of a system peer to a user. Only the signed-in user's
  // own conversations can be written, so nobody posts into another's lists.
  addRoute(server, context, "POST", "/notice/post", Access::SignedIn, [](Call& call) {
    const std::string peer = call.text("peer");
    if (!isSystemNoticePeer(peer)) throw RouteError::badParameter("peer");
    // "to" may be left out and then means the caller; naming anybody else is refused.
    const std::string to = call.optionalText("to").value_or(call.uid);
    if (to != call.uid) throw RouteError::badParameter("to");
    // "body" arrives as JSON text and must parse to an object: "[]" or "3" is refused like broken
    // JSON.
    auto body = base::json::parse(call.text("body"));
    if (!body || !body->is_object()) throw RouteError::badParameter("body");
    const int type = int(call.integer("type", kNoticeEventType));
    postSystemNotice(call.context, to, peer, type, *body);
    return nlohmann::json::object();
  });
}

}  // namespace parlix::service
