// Users and relations: records, name search, following with the new-fan
// event, followers and followings by cursor, and the black list.

#include <SQLiteCpp/SQLiteCpp.h>

#include <regex>

#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "platform/base/PhoneNumber.h"
#include "platform/base/Text.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/AccessRules.h"
#include "service/NoticeRoutes.h"
#include "service/RateLimit.h"
#include "service/GroupFindRoutes.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/UnionMembers.h"
#include "service/UserRelations.h"

namespace parlix::service {
namespace user_routes {

// A friend request's or reply's text when the configuration sets no limit.
constexpr int64_t kShippedFriendTextMax = 60;

// Members of the union the filter names ("gid:<digits>", nothing else) whose
// name holds `key`, in the search's own reply shape.
nlohmann::json searchUnionMembers(Call& call, const std::string& key) {
  static const std::regex kFilter(R"(^gid:(\d{1,19})$)");
  std::smatch m;
  const std::string filter = call.optionalText("filter").value_or("");
  if (!std::regex_match(filter, m, kFilter)) throw RouteError::badParameter("filter");
  if (key.empty()) throw RouteError::badParameter("key");
  nlohmann::json page = unionMemberPage(call, m[1].str(), key, call.integer("page", 1), call.integer("count", 20));
  return nlohmann::json{{"result", std::move(page["users"])}, {"nextCursor", page["next_cursor"]}};
}

// Remarks are typed in a field of at most 15 characters; a little room for
// older clients.
constexpr size_t kMaxMarkLength = 30;

// Searches for a user one caller may make: as fast as a person types, never a
// scanner's loop through numbers.
constexpr size_t kUserSearchesPerMinute = 10;
constexpr size_t kUserSearchesPerDay = 100;

// The new-friends conversation every user has with the service.
constexpr std::string_view kNewFriendsPeer = "4";
constexpr int kNewFriendsEventType = 50002;

nlohmann::json recordOf(Call& call, const std::string& uid) {
  auto record = userRecord(call.store(), uid, call.uid);
  if (!record) throw RouteError(std::string(kErrorNoSuchUser), "用户不存在");
  return *record;
}

void requireUser(Call& call, const std::string& uid) {
  if (!call.store().user(uid)) throw RouteError(std::string(kErrorNoSuchUser), "用户不存在");
}

// {"users": [...], "nextCursor": <last uid given, -1 at the end>}.
nlohmann::json userPage(Call& call, const std::vector<std::string>& uids) {
  const std::string cursor = std::to_string(call.integer("cursor", 0));
  Page page = pageAfter(uids, cursor, call.integer("count", 20));
  nlohmann::json users = nlohmann::json::array();
  for (const auto& uid : page.ids) {
    if (auto record = userRecord(call.store(), uid, call.uid)) users.push_back(std::move(*record));
  }
  nlohmann::json next = -1;
  if (page.nextCursor != "0") {
    next = base::json::toInt64(nlohmann::json(page.nextCursor));
    if (next == 0) next = page.nextCursor;
  }
  return {{"users", std::move(users)}, {"nextCursor", next}};
}

// The new-fan event in the followed user's new-friends conversation: the
// follower is its source, with the avatar address the client reads the
// picture id back from. A request that waits for consent says so and
// carries the follower's message.
void tellNewFan(Call& call, const std::string& follower, const std::string& followed, bool request = false,
                const std::string& msg = {}) {
  if (!call.context.deliver) return;
  nlohmann::json source = userNoticeParty(call.context, call.store(), follower);
  nlohmann::json body = request ? followRequestNoticeBody(call.store(), std::move(source), followed, msg)
                                : newFanNoticeBody(call.store(), std::move(source), followed);
  postSystemNotice(call.context, followed, kNewFriendsPeer, kNewFriendsEventType, std::move(body));
}

// Whether a follow of `target` by the caller waits for the target's consent:
// asked for, or the target verifies new followers; never when the target
// already follows the caller or asked to.
bool needsConsent(Call& call, const std::string& target, bool forced) {
  auto& store = call.store();
  if (store.isFollowing(target, call.uid) || hasFollowRequest(store, target, call.uid)) return false;
  if (forced) return true;
  return base::json::boolForKey(store.user(target).value_or(nlohmann::json::object()), "add_friend_verify");
}

// Greetings and replies to them: peer "6" (people nearby) with items of
// type 50004, peer "4" (new friends) with items of type 50002.
constexpr std::string_view kGreetingsPeer = "6";
constexpr int kGreetingType = 50004;
constexpr int kGreetingSource = 1;
constexpr std::string_view kDefaultGreeting = "和你打了个招呼";

// The greeting shape the panel and the greetings list read: who wrote it
// ("source", its id also the item's "ext1"), to whom ("object"), the text.
void sendGreeting(Call& call, const std::string& to, std::string_view peer, int type, const std::string& text) {
  nlohmann::json body = {{"type", "greet"},
                         {"desc", text},
                         {"source", userNoticeParty(call.context, call.store(), call.uid)},
                         {"object", userNoticeParty(call.context, call.store(), to)}};
  postSystemNotice(call.context, to, peer, type, std::move(body));
}

}  // namespace user_routes

void registerUserRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  addRoute(server, context, "GET", "/users/show", Access::SignedIn, [](Call& call) {
    call.integer("show_type", 0);
    return user_routes::recordOf(call, call.text("uid"));
  });

  addRoute(server, context, "GET", "/users/show_batch", Access::SignedIn, [](Call& call) {
    nlohmann::json users = nlohmann::json::array();
    for (const auto& uid : splitList(call.text("uids"))) {
      if (auto record = userRecord(call.store(), uid, call.uid)) users.push_back(std::move(*record));
    }
    return nlohmann::json{{"users", std::move(users)}};
  });

  // Users whose name holds the key (any letter case), a page at a time.
  addRoute(server, context, "GET", "/users/search_uid", Access::SignedIn, [](Call& call) {
    const std::string key = call.text("key");
    const int64_t page = std::max<int64_t>(1, call.integer("page", 1));
    const int64_t count = std::clamp<int64_t>(call.integer("count", 20), 1, 100);
    if (key.empty()) throw RouteError::badParameter("key");
    std::vector<std::string> found;
    for (const auto& uid : call.store().userIds()) {
      auto profile = call.store().user(uid);
      if (!profile) continue;
      for (const char* field : {"nickname", "name"}) {
        const std::string name = base::json::stringForKey(*profile, field);
        if (!name.empty() && base::text::containsCaseInsensitive(name, key)) {
          found.push_back(uid);
          break;
        }
      }
    }
    nlohmann::json users = nlohmann::json::array();
    const size_t from = size_t((page - 1) * count);
    for (size_t i = from; i < found.size() && i < from + size_t(count); ++i) {
      users.push_back(user_routes::recordOf(call, found[i]));
    }
    const bool more = from + size_t(count) < found.size();
    return nlohmann::json{{"users", std::move(users)}, {"nextCursor", more ? page + 1 : -1}};
  });

  // Users found by account id or phone number (however the number is
  // written), a page at a time; "page" is the cursor of the last reply.
  // Type "group" finds public groups, "union_group" public unions.
  // A number finds only those who let others find them by it.
  auto perMinute = std::make_shared<RateLimit>(user_routes::kUserSearchesPerMinute, 60);
  auto perDay = std::make_shared<RateLimit>(user_routes::kUserSearchesPerDay, 24 * 3600);
  addRoute(server, context, "GET", "/search/data", Access::SignedIn, [perMinute, perDay](Call& call) {
    const std::string type = call.text("type");
    const std::string key = base::text::trim(call.text("key"));
    if (type == "group") return searchGroupsByKey(call, key);
    if (type == "union_group") return searchGroupsByKey(call, key, GroupKind::Unions);
    if (type == "union_user") return user_routes::searchUnionMembers(call, key);
    const int64_t page = std::max<int64_t>(1, call.integer("page", 1));
    const int64_t count = std::clamp<int64_t>(call.integer("count", 20), 1, 100);
    std::vector<std::string> found;
    if (type == "user" && !key.empty()) {
      requireCallerQuota(*perMinute, call);
      requireCallerQuota(*perDay, call);
      for (const auto& uid : call.store().userIds()) {
        auto profile = call.store().user(uid);
        if (!profile) continue;
        if (uid == key || (base::phone::sameNumber(base::json::stringForKey(*profile, "phone"), key) &&
                           matchableByPhone(call.store(), uid)))
          found.push_back(uid);
      }
    }
    nlohmann::json users = nlohmann::json::array();
    const size_t from = size_t((page - 1) * count);
    for (size_t i = from; i < found.size() && i < from + size_t(count); ++i) users.push_back(user_routes::recordOf(call, found[i]));
    const bool more = from + size_t(count) < found.size();
    return nlohmann::json{{"result", std::move(users)}, {"nextCursor", more ? page + 1 : int64_t(-1)}};
  });

  addRoute(server, context, "POST", "/graph/following/add", Access::SignedIn, [](Call& call) {
    const std::string target = call.text("uid");
    call.integer("source", 0);
    const bool forced = call.integer("force_verify", 0) == 1;
    if (target.find(',') != std::string::npos) {
      // Several users at once (the sign-up recommendations): whoever can be
      // followed is, the others are left out.
      for (const auto& one : splitList(target)) {
        if (one == call.uid || !call.store().user(one) || call.store().isBlacklisted(one, call.uid)) continue;
        if (call.store().follow(call.uid, one)) user_routes::tellNewFan(call, call.uid, one);
      }
      return nlohmann::json::object();
    }
    if (target == call.uid) throw RouteError::badParameter("uid");
    user_routes::requireUser(call, target);
    if (call.store().isBlacklisted(target, call.uid)) {
      throw RouteError(std::string(kErrorInBlacklist), "你在用户黑名单中，添加失败");
    }
    auto& store = call.store();
    const std::string msg = base::text::trim(call.optionalText("msg").value_or(""));
    requireConfiguredLength(call, "msg", msg, "add_friend_message", user_routes::kShippedFriendTextMax);
    // Decided and kept in one step: a request and its acceptance may cross.
    const bool pending = store.transaction([&](SQLite::Database&) {
      if (user_routes::needsConsent(call, target, forced)) {
        if (store.isFollowing(call.uid, target)) {
          throw RouteError(std::string(kErrorAlreadyFollowing), "已经添加关注，操作失败");
        }
        putFollowRequest(store, call.uid, target, msg);
        return true;
      }
      // Following back someone who asked accepts the request: both follow.
      const bool accepting = removeFollowRequest(store, target, call.uid);
      removeFollowRequest(store, call.uid, target);
      if (accepting) store.follow(target, call.uid);
      if (!store.follow(call.uid, target) && !accepting) {
        throw RouteError(std::string(kErrorAlreadyFollowing), "已经添加关注，操作失败");
      }
      return false;
    });
    user_routes::tellNewFan(call, call.uid, target, pending, msg);
    // A follow from people nearby carries its greeting to the greetings
    // conversation.
    if (call.optionalText("source_type").value_or("") == "near_user") {
      if (!msg.empty()) user_routes::sendGreeting(call, target, user_routes::kGreetingsPeer, user_routes::kGreetingType, msg);
    }
    if (call.flag("need_user", false)) return user_routes::recordOf(call, target);
    // Without the record the asker still learns that nobody follows yet.
    if (pending) return nlohmann::json{{"following", false}};
    return nlohmann::json::object();
  });

  // A reply to a greeting (source 1) or to a friend request (source 0),
  // delivered to the person in the conversation it answers. An empty text
  // is the plain greeting.
  addRoute(server, context, "POST", "/graph/following/add_reply", Access::SignedIn, [](Call& call) {
    const std::string target = call.text("uid");
    const int64_t source = call.integer("source", user_routes::kGreetingSource);
    if (source != 0 && source != user_routes::kGreetingSource) throw RouteError::badParameter("source");
    if (target == call.uid) throw RouteError::badParameter("uid");
    user_routes::requireUser(call, target);
    if (call.store().isBlacklisted(target, call.uid)) {
      throw RouteError(std::string(kErrorInBlacklist), "你在用户黑名单中，回复失败");
    }
    std::string text = base::text::trim(call.optionalText("msg").value_or(""));
    requireConfiguredLength(call, "msg", text, "add_friend_reply", user_routes::kShippedFriendTextMax);
    if (text.empty()) text = user_routes::kDefaultGreeting;
    if (source == user_routes::kGreetingSource) {
      user_routes::sendGreeting(call, target, user_routes::kGreetingsPeer, user_routes::kGreetingType, text);
    } else {
      user_routes::sendGreeting(call, target, kNewFriendsNoticePeer, kNewFriendNoticeType, text);
    }
    return nlohmann::json::object();
  });

  addRoute(server, context, "POST", "/graph/following/delete", Access::SignedIn, [](Call& call) {
    const std::string target = call.text("uid");
    user_routes::requireUser(call, target);
    // Unfollowing also withdraws a request still waiting.
    call.store().transaction([&](SQLite::Database&) {
      removeFollowRequest(call.store(), call.uid, target);
      call.store().unfollow(call.uid, target);
    });
    return nlohmann::json::object();
  });

  // The caller's remark for a user, shown to the caller alone; an empty one
  // clears it. Only remarks of users ("type" 0) are kept.
  addRoute(server, context, "POST", "/mark/add", Access::SignedIn, [](Call& call) {
    const std::string target = call.text("uid");
    if (call.integer("type", 0) != 0) throw RouteError::badParameter("type");
    if (target.empty() || target == call.uid) throw RouteError::badParameter("uid");
    user_routes::requireUser(call, target);
    const std::string mark = base::text::trim(call.text("mark"));
    if (base::text::length16(mark) > user_routes::kMaxMarkLength) throw RouteError::badParameter("mark");
    setUserMark(call.store(), call.uid, target, mark);
    return user_routes::recordOf(call, target);
  });

  addRoute(server, context, "GET", "/graph/followings", Access::SignedIn,
           [](Call& call) { return user_routes::userPage(call, call.store().followings(call.uid)); });
  addRoute(server, context, "GET", "/graph/fans", Access::SignedIn,
           [](Call& call) { return user_routes::userPage(call, call.store().followers(call.uid)); });
  addRoute(server, context, "GET", "/graph/bothfriends", Access::SignedIn, [](Call& call) {
    std::vector<std::string> both;
    for (const auto& uid : call.store().followings(call.uid))
      if (call.store().isFollowing(uid, call.uid)) both.push_back(uid);
    return user_routes::userPage(call, both);
  });

  addRoute(server, context, "GET", "/graph/friends/check", Access::SignedIn, [](Call& call) {
    const std::string other = call.text("touid");
    user_routes::requireUser(call, other);
    return nlohmann::json{{"following", call.store().isFollowing(call.uid, other)},
                          {"follow_me", call.store().isFollowing(other, call.uid)}};
  });

  addRoute(server, context, "GET", "/graph/isblacklist", Access::SignedIn, [](Call& call) {
    return nlohmann::json{{"isblacklist", call.store().isBlacklisted(call.uid, call.text("uid"))}};
  });

  // Putting someone on the black list also ends the following both ways.
  addRoute(server, context, "POST", "/graph/blacklist/add", Access::SignedIn, [](Call& call) {
    const std::string target = call.text("uid");
    if (target == call.uid) throw RouteError::badParameter("uid");
    user_routes::requireUser(call, target);
    call.store().transaction([&](SQLite::Database&) {
      call.store().addToBlacklist(call.uid, target);
      call.store().unfollow(target, call.uid);
      call.store().unfollow(call.uid, target);
      removeFollowRequest(call.store(), target, call.uid);
      removeFollowRequest(call.store(), call.uid, target);
    });
    return nlohmann::json::object();
  });

  addRoute(server, context, "POST", "/graph/blacklist/delete", Access::SignedIn, [](Call& call) {
    const std::string target = call.text("uid");
    user_routes::requireUser(call, target);
    call.store().removeFromBlacklist(call.uid, target);
    return nlohmann::json::object();
  });

  addRoute(server, context, "GET", "/graph/blacklist", Access::SignedIn,
           [](Call& call) { return user_routes::userPage(call, call.store().blacklist(call.uid)); });
}

}  // namespace parlix::service
