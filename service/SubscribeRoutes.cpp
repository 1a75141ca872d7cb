// Union (subscription) messages: a union's owner or administrators post to
// its subscribers, the union's other members, or forward a feed to them. Each subscriber gets the item
// in the folder "<uid>-sub-G$<union id>$1" from the sender "G$<union id>$1",
// through the gateway, under one server message id. The poster is known by
// the session token, never by the "uid" field.

#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/AccessRules.h"
#include "service/FeedStore.h"
#include "service/GroupFeedReply.h"
#include "service/NoticeRoutes.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace subscribe_routes {

constexpr std::string_view kPath = "/message/send/subscribe";
constexpr std::string_view kUnionKind = "union";
constexpr int64_t kItemText = 1;
constexpr int64_t kItemVoice = 2;
constexpr int64_t kItemStructured = 17;
constexpr int64_t kUnionCat2 = 1;
// The last piece of a voice span: a union voice comes whole in it.
constexpr int32_t kFinalVoicePiece = -1;
// The service's notice account speaks for the union when it refuses a post.
constexpr std::string_view kRefusalSender = "7100";
constexpr std::string_view kRefusalText = "你没有在该联盟发言的权限";

std::string unionPeer(const std::string& gid) { return "G$" + gid + "$1"; }

RouteError noSuchUnion() { return RouteError(std::string(kErrorNoSuchGroup), "该联盟不存在"); }

// {"apistatus": 0, "result": {"error": {"uid", "error_content"}, "error_code"}}:
// the client shows "error_content" in the union's conversation.
ApiReply refusal() {
  nlohmann::json result = {
      {"error", {{"uid", std::string(kRefusalSender)}, {"error_content", std::string(kRefusalText)}}},
      {"error_code", std::string(kErrorNoPermission)}};
  return ApiReply{200, nlohmann::json{{"apistatus", 0}, {"result", result}}.dump(), "application/json"};
}

bool mayPost(ServiceStore& store, const std::string& gid, const std::string& uid) {
  auto member = store.member(gid, uid);
  return member && member->role >= ServiceStore::kRoleAdmin;
}

// Puts `item` into each subscriber's folder of the union (every member but
// the poster); how many it reached.
size_t deliverToSubscribers(Call& call, const std::string& gid, wire::Meta item) {
  std::vector<std::string> subscribers;
  for (const auto& member : call.store().members(gid))
    if (member.uid != call.uid) subscribers.push_back(member.uid);
  // Outside any store lock: the gateway takes its own and then the store's.
  if (!call.context.deliver) {
    PLX_LOG_WARN("union post {} kept by nobody: no gateway", item.index());
    return subscribers.size();
  }
  for (const auto& uid : subscribers) {
    item.set_to(uid);
    call.context.deliver(uid + "-sub-" + unionPeer(gid), uid, item.SerializeAsString());
  }
  return subscribers.size();
}

// The union "subscribe_id" names ("subscribe_type" "union"); RouteError when
// malformed or not a union.
std::string requestedUnion(Call& call) {
  const std::string gid = call.text("subscribe_id");
  if (gid.empty() || gid.find('$') != std::string::npos) throw RouteError::badParameter("subscribe_id");
  if (call.text("subscribe_type") != kUnionKind) throw RouteError::badParameter("subscribe_type");
  auto group = call.store().group(gid);
  if (!group || base::json::int64ForKey(group->info, "cat2") != kUnionCat2) throw noSuchUnion();
  return gid;
}

// A new item from the union under a fresh server message id.
wire::Meta unionItem(Call& call, const std::string& gid, int64_t type, std::string content) {
  wire::Meta item;
  item.set_index(std::to_string(call.store().nextCounter("message", 100001)));
  item.set_type(std::string(1, char(type)));
  item.set_from(unionPeer(gid));
  item.set_time(int32_t(base::Clock::now()));
  item.set_content(std::move(content));
  return item;
}

ApiReply post(Call& call) {
  const std::string gid = requestedUnion(call);
  const int64_t ftype = call.integer("ftype");
  if (!mayPost(call.store(), gid, call.uid)) return refusal();

  std::string content;
  if (ftype == kItemText || ftype == kItemStructured) {
    content = call.text("text");
  } else if (ftype == kItemVoice) {
    const ApiRequest::Part* file = call.request.part("file");
    if (!file || file->content.empty()) throw RouteError::missingParameter("file");
    content = file->content;
  } else {
    throw RouteError::badParameter("ftype");
  }

  wire::Meta item = unionItem(call, gid, ftype, std::move(content));
  const std::string messageId = item.index();
  const auto now = item.time();
  if (auto padding = call.optionalText("padding")) {
    wire::ExtContent ext;
    ext.set_content(*padding);
    item.set_contentext(ext.SerializeAsString());
  }
  if (ftype == kItemVoice) {
    item.set_spanid("sub" + messageId);
    item.set_sequenceno(kFinalVoicePiece);
  }

  const size_t count = deliverToSubscribers(call, gid, item);
  nlohmann::json result = {{"msgid", messageId}, {"time", now}, {"count", count}};
  return ApiReply{200, ApiServer::success(result).dump(), "application/json"};
}

// A feed forwarded to the union's subscribers as a shared-feed card, by the
// same people who may post there. The feed must be one the poster may read.
constexpr int kCustomBodyType = 50003;

nlohmann::json feedCard(Call& call, const FeedStore::Feed& feed) {
  nlohmann::json content = {{"feedId", std::to_string(feed.id)}};
  if (auto author = call.store().user(feed.uid)) {
    std::string name = base::json::stringForKey(*author, "nickname");
    if (name.empty()) name = base::json::stringForKey(*author, "name");
    if (!name.empty()) content["userName"] = name;
  }
  if (!feed.gid.empty()) {
    if (auto group = call.store().group(feed.gid)) {
      const std::string name = base::json::stringForKey(group->info, "name");
      if (!name.empty()) content["groupName"] = name;
    }
  }
  std::string kind;
  std::string desc = feed.text;
  if (feed.fflag == 2 || feed.fflag == 6) {
    kind = feed.fflag == 2 ? "activity" : "cengfan";
    auto parsed = base::json::parse(feed.text);
    desc = parsed && parsed->is_object() ? base::json::stringForKey(*parsed, "topic") : std::string();
  }
  content["desc"] = desc;
  if (!feed.pictures.empty()) content["pic"] = call.context.baseUrl + "/pic/" + feed.pictures.front() + "/600";
  return {{"type", "share_feed"}, {"data", {{"desc", kind}, {"share_content", std::move(content)}}}};
}

nlohmann::json repost(Call& call) {
  const std::string gid = requestedUnion(call);
  const int64_t feedId = call.integer("feed_id");
  if (feedId <= 0) throw RouteError::badParameter("feed_id");
  if (!mayPost(call.store(), gid, call.uid)) {
    throw RouteError(std::string(kErrorNoPermission), std::string(kRefusalText));
  }
  const FeedStore::Feed feed = readableFeed(call, FeedStore(call.store()), feedId);

  const wire::Meta item =
      unionItem(call, gid, kItemStructured, systemNoticeContent(kCustomBodyType, feedCard(call, feed)).dump());
  const size_t count = deliverToSubscribers(call, gid, item);
  return {{"msgid", item.index()}, {"time", item.time()}, {"count", count}};
}

}  // namespace subscribe_routes

void registerSubscribeRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  addRoute(server, context, "POST", "/message/send/repost", Access::SignedIn, subscribe_routes::repost);
  server.setHandler("POST", subscribe_routes::kPath, [context](const ApiRequest& request) {
    try {
      auto uid = callerUid(request, *context->store);
      if (!uid) throw RouteError::notSignedIn();
      Call call(request, *context, *uid);
      return subscribe_routes::post(call);
    } catch (const RouteError& e) {
      return errorReply(e);
    } catch (const std::exception& e) {
      PLX_LOG_WARN("service route POST {} failed: {}", subscribe_routes::kPath, e.what());
      return errorReply(RouteError(std::string(kErrorSystem), "system error", 500));
    }
  });
}

}  // namespace parlix::service
