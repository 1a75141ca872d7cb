/*
 * Takes requests from the server to the routes' handlers and turns a returned value or a thrown
 * RouteError into the JSON reply. Registering a route through addRoute also puts one filter before
 * the server, which refuses bad text and callers past their share. The wrapped handler then finds
 * the caller by token, builds a Call, and catches what is thrown; handlers read parameters through
 * that Call. The helpers further down check group membership, bound texts and pages, and build the
 * records of users and groups that clients read. The quota counters are shared by the request
 * threads and found under a lock.
 */
#include "service/RouteSupport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Text.h"
#include "service/AccessRules.h"
#include "service/AuthCodes.h"
#include "service/ConfigRoutes.h"
#include "service/RateLimit.h"
#include "service/UserRelations.h"

namespace parlix::service {
namespace route_support {

// The blank at the end belongs to the prefix, so what is left after cutting it off is the bare
// token.
constexpr std::string_view kMAuthPrefix = "MAuth ";
constexpr double kQuotaWindowSeconds = 60;

// A missing entry, one that is not an integer and a negative one all give nothing, which callers
// read as no limit from this entry. Zero is a real count: a field capped at 0 may only be empty.
std::optional<size_t> countIn(const nlohmann::json& table, const std::string& key) {
  auto it = table.find(key);
  if (it == table.end() || !it->is_number_integer() || it->get<int64_t>() < 0) return std::nullopt;
  return size_t(it->get<int64_t>());
}

// The most bytes field `name` of a request to `path` may hold, by the
// service limits' "field_bytes": "<path> <name>", else "<name>", else "*".
std::optional<size_t> fieldCap(const nlohmann::json& caps, const std::string& path, const std::string& name) {
  // Goes from the narrowest key to the widest, for example "/support uid", then "uid", then "*".
  // An entry without a usable count does not end the search; the next key is tried.
  for (const std::string& key : {path + " " + name, name, std::string("*")}) {
    if (auto cap = countIn(caps, key)) return cap;
  }
  return std::nullopt;
}

// The first text field of the request (query, form, a multipart part without
// a file) that is not UTF-8 or is past its cap.
std::optional<std::string> badField(const ApiRequest& request, const nlohmann::json& caps) {
  // Names are checked as well as values, since a name goes into the refusal's text. The cap is in
  // bytes and may be reached: with a cap of 120, a value of 120 bytes passes and one of 121 does
  // not.
  auto bad = [&](const std::string& name, const std::string& value) {
    if (!base::text::isValidUtf8(name) || !base::text::isValidUtf8(value)) return true;
    auto cap = fieldCap(caps, request.path, name);
    return cap && value.size() > *cap;
  };
  // The name returned may itself be the text that is not UTF-8, so the caller has to check it
  // before writing it into a reply.
  for (const auto* pairs : {&request.queryItems, &request.formFields}) {
    for (const auto& [name, value] : *pairs)
      if (bad(name, value)) return name;
  }
  for (const auto& part : request.parts)
    if (part.fileName.empty() && bad(part.name, part.content)) return part.name;
  return std::nullopt;
}

// Calls that store what they bring count against the caller's share of the
// route: by "writes_per_minute" "<METHOD> <path>", else "*" for every POST
// and every other route that `storing` names.
class RouteQuotas {
 public:
  // Counts the call and returns nothing when it may go on, or the refusal when the share is spent.
  // A call without a limit is not counted.
  std::optional<RouteError> take(const ApiRequest& request, const ServiceStore& store, const nlohmann::json& quotas,
                                 const std::set<std::string>& storing) {
    const std::string route = request.method + " " + request.path;
    auto found = countIn(quotas, route);
    // "*" stands in only when the route has no entry at all. An entry that is there but holds no
    // usable count, such as -1, keeps "*" away and so leaves the route without a limit.
    if (!found && !quotas.contains(route) && (request.method == "POST" || storing.count(route)))
      found = countIn(quotas, "*");
    if (!found) return std::nullopt;
    const size_t limit = *found;
    // An expired or unknown token gives no uid, so such a call counts for its address. The "u" and
    // "a" put before the key keep a uid and an address with the same text apart.
    const auto uid = callerUid(request, store);
    // The limit is part of the counter's key because a counter is built with its limit. When the
    // limit of "POST /support" goes from 10 to 100, the route moves on to a new counter that
    // starts from nothing.
    RateLimit& counter = limitFor(route + "#" + std::to_string(limit), limit);
    // Anonymous callers share their address's count.
    if (counter.take(uid ? "u" + *uid : "a" + request.remoteAddress)) return std::nullopt;
    if (uid) return RouteError::callerOverLimit();
    return RouteError(std::string(kErrorAddressOverLimit), "IP请求超过上限!", 429);
  }

 private:
  // The lock covers finding and creating the counter, not counting in it. The reference stays good
  // after the lock is released, since each counter has its own place on the heap and none is
  // removed.
  RateLimit& limitFor(const std::string& key, size_t limit) {
    std::lock_guard lock(mutex_);
    auto& counter = counters_[key];
    if (!counter) counter = std::make_unique<RateLimit>(limit, kQuotaWindowSeconds);
    return *counter;
  }

  std::mutex mutex_;
  // Keyed by method, path and limit, as in "POST /support#10".
  std::map<std::string, std::unique_ptr<RateLimit>> counters_;  // under mutex_
};

// Every request the service answers passes here first, once for all routes.
ApiServer::Filter requestBounds(const std::shared_ptr<RouteContext>& context) {
  // Held by a shared pointer so that copies of the filter function count together. The context is
  // held weakly, so the filter in the server does not keep it alive.
  auto quotas = std::make_shared<RouteQuotas>();
  std::weak_ptr<RouteContext> weak = context;
  return [weak, quotas](const ApiRequest& request) -> std::optional<ApiReply> {
    auto context = weak.lock();
    if (!context) return std::nullopt;
    // Read for every request, so limits changed in the store hold from the next one on without a
    // restart.
    const nlohmann::json limits = serviceLimits(*context->store);
    // Comes before the quota, so a request refused for its text does not use up any of the
    // caller's share. A name that is not UTF-8 is replaced by "?" in the reply.
    if (auto name = badField(request, base::json::dictForKey(limits, "field_bytes")))
      return errorReply(RouteError::badParameter(base::text::isValidUtf8(*name) ? *name : "?"));
    if (auto refused = quotas->take(request, *context->store, base::json::dictForKey(limits, "writes_per_minute"),
                                    context->storingRoutes))
      return errorReply(*refused);
    return std::nullopt;
  };
}

}  // namespace route_support

// Unlike the errors made below, this one also sets its shown text, so errorReply passes the
// sentence on as text to show.
RouteError RouteError::blackListed() {
  RouteError error(std::string(kErrorInBlacklist), "对方已将你加入黑名单");
  error.shown_ = error.what();
  return error;
}

RouteError RouteError::badParameter(std::string_view name) {
  return RouteError(std::string(kErrorBadParameter), "bad parameter: " + std::string(name));
}

// Kept apart from a bad parameter by its code: this one means that the field was not sent at all,
// while an empty or unreadable value counts as bad.
RouteError RouteError::missingParameter(std::string_view name) {
  return RouteError(std::string(kErrorMissingParameter), "missing parameter: " + std::string(name));
}

ApiReply noSuchPicture() { return errorReply(RouteError(std::string(kErrorUnknownPath), "no such file", 404)); }

ApiReply bundlePicture(std::string_view picture) {
  const std::string file = base::Sandbox::pathForResource(std::string(picture) + "@2x", "png");
  if (auto bytes = file.empty() ? std::nullopt : base::file::readData(file))
    return ApiReply{200, std::string(bytes->begin(), bytes->end()), "image/png"};
  PLX_LOG_WARN("picture {} is not in the bundle", picture);
  return noSuchPicture();
}

RouteError RouteError::notSignedIn() { return RouteError(std::string(kErrorNotSignedIn), "auth failed", 401); }
RouteError RouteError::callerOverLimit() {
  return RouteError(std::string(kErrorCallerOverLimit), "用户请求超过上限!", 429);
}

RouteError noSuchGroup() { return RouteError(std::string(kErrorNoSuchGroup), "该群组已被群主解散"); }
RouteError notMember() { return RouteError(std::string(kErrorNotGroupMember), "不是群成员"); }
RouteError notAdministrator() { return RouteError(std::string(kErrorNotAdministrator), "没有管理权限"); }
RouteError notOwner() { return RouteError(std::string(kErrorNotOwner), "不是群主"); }
RouteError mayNotPostInGroup() { return RouteError(std::string(kErrorCannotPostInGroup), "不能在该小组发表feed"); }

// Throws when there is no such group, so callers can use the result without a check. What they get
// is their own copy.
ServiceStore::Group requireGroup(const Call& call, const std::string& gid) {
  auto group = call.store().group(gid);
  if (!group) throw noSuchGroup();
  return *group;
}

// The group is checked first, so a caller whose group is gone is told that and not that he is no
// member of it.
void requireMembership(const Call& call, const std::string& gid) {
  requireGroup(call, gid);
  if (!call.store().member(gid, call.uid)) throw notMember();
}

void requireInviter(const Call& call, const std::string& gid) {
  const ServiceStore::Group group = requireGroup(call, gid);
  auto inviter = call.store().member(gid, call.uid);
  if (!inviter) throw notMember();
  // The stored role is turned into the client's scale of 1 to 4 before it is compared with the
  // group's INVITE_ROLE setting. Passing the stored value directly would compare two different
  // scales.
  if (!reachesWriteLevel(groupSettings(group), "INVITE_ROLE", clientRole(inviter->role))) throw notAdministrator();
}

// The title is escaped here in both places, but the body goes in as it is, because it carries
// markup. Callers must escape any user's text they put into it.
ApiReply webPage(int status, std::string_view title, const std::string& body) {
  std::string html = "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
  html += escapeHtml(title);
  html += "</title><style>body{font-family:sans-serif;margin:16px;color:#333;line-height:1.6}"
          "h1{font-size:20px;color:#06CD26}h2{font-size:16px;margin-top:20px}"
          "table{border-collapse:collapse}td{padding:4px 12px 4px 0}</style></head><body><h1>";
  html += escapeHtml(title);
  html += "</h1>" + body + "</body></html>";
  return ApiReply{status, std::move(html), "text/html; charset=utf-8"};
}

// These routes answer in a shape of their own, with a numeric error_code and the path asked for,
// and not in the envelope that errorReply writes.
ApiReply weiboFailure(int status, std::string_view error, int code, const std::string& request) {
  nlohmann::json body = {{"error", error}, {"error_code", code}, {"request", request}};
  return ApiReply{status, body.dump(), "application/json"};
}

// Does not go through addRoute: the caller is found by the access_token parameter and handed on as
// a uid. Nothing a handler throws is caught here, so a handler should return its failures as
// replies.
void addWeiboApiRoute(ApiServer& server, const std::shared_ptr<RouteContext>& context, const std::string& method,
                      const std::string& path, WeiboApiHandler handler) {
  std::weak_ptr<RouteContext> weak = context;
  server.setHandler(method, path, [weak, path, handler = std::move(handler)](const ApiRequest& request) -> ApiReply {
    auto context = weak.lock();
    if (!context || !context->store) return weiboFailure(503, "service unavailable", 10001, path);
    const auto weiboUid = weiboUserActingWith(*context->store, request.param("access_token").value_or(""));
    if (!weiboUid) return weiboFailure(403, "invalid_access_token", 21332, path);
    return handler(request, *context, *weiboUid);
  });
}

// Returns false, with nothing written, both for an unknown user and for one without a linked
// account, as an unknown user is read as an empty profile.
bool postToLinkedWeibo(ServiceStore& store, const std::string& uid, nlohmann::json post) {
  auto profile = store.user(uid).value_or(nlohmann::json::object());
  if (base::json::stringForKey(profile, "wb_uid").empty()) return false;
  // Anything but an array under this key is replaced by a new list, since push_back on another
  // kind of JSON value would throw.
  nlohmann::json posts =
      profile.contains("wb_posts") && profile["wb_posts"].is_array() ? profile["wb_posts"] : nlohmann::json::array();
  posts.push_back(std::move(post));
  store.updateUser(uid, {{"wb_posts", posts}});
  return true;
}

// The header wins: the "token" field is looked at only if the header is empty and the caller of
// this function allows it. "MAuth abc" is looked up as "abc", and a token without the prefix as it
// stands.
std::optional<std::string> callerUid(const ApiRequest& request, const ServiceStore& store, TokenFrom from) {
  std::string token = request.header("Authorization");
  // A page's field carries the client's authorisation as it has it, prefix and all.
  if (token.empty() && from == TokenFrom::HeaderOrField) token = request.param("token").value_or("");
  if (token.starts_with(route_support::kMAuthPrefix)) token = token.substr(route_support::kMAuthPrefix.size());
  auto session = store.sessionByToken(token);
  // An expired session counts as none, so its holder is anonymous on an open route and refused on
  // one that needs signing in.
  if (!session || session->expired) return std::nullopt;
  return session->uid;
}

// A field that was sent empty is returned as an empty string and does not throw; a handler that
// needs some text has to check for that itself.
std::string Call::text(std::string_view key) const {
  auto value = request.param(key);
  if (!value) throw RouteError::missingParameter(key);
  return *value;
}

std::optional<std::string> Call::optionalText(std::string_view key) const { return request.param(key); }

int64_t Call::integer(std::string_view key) const {
  auto value = request.param(key);
  if (!value) throw RouteError::missingParameter(key);
  int64_t n = 0;
  const char* end = value->data() + value->size();
  // Unlike std::stoll, from_chars takes no leading blank or plus sign and does not throw. For
  // "12a" it reads 12 and stops at the "a", and comparing the end is what refuses the rest.
  auto [p, ec] = std::from_chars(value->data(), end, n);
  // A number too large for 64 bits arrives here as an error in `ec` and is refused like any other
  // bad text.
  if (value->empty() || ec != std::errc() || p != end) throw RouteError::badParameter(key);
  return n;
}

// The fallback is for a field that was not sent. One sent empty or as text is still refused, so a
// client's mistake does not pass as the default.
int64_t Call::integer(std::string_view key, int64_t fallback) const {
  return request.param(key) ? integer(key) : fallback;
}

// Exactly four spellings are taken; "True" or "yes" is a bad parameter and does not fall back.
bool Call::flag(std::string_view key, bool fallback) const {
  auto value = request.param(key);
  if (!value) return fallback;
  if (*value == "1" || *value == "true") return true;
  if (*value == "0" || *value == "false") return false;
  throw RouteError::badParameter(key);
}

std::optional<double> Call::coordinate(std::string_view key, double limit) const {
  auto value = request.param(key);
  if (!value) return std::nullopt;
  double v = 0;
  const char* end = value->data() + value->size();
  auto [p, ec] = std::from_chars(value->data(), end, v);
  // The check for finite values is needed because from_chars also reads "nan" and "inf", and NaN
  // would pass both comparisons. The limit itself is allowed: with 90, both 90 and -90 are taken.
  if (value->empty() || ec != std::errc() || p != end || !std::isfinite(v) || v < -limit || v > limit) {
    throw RouteError::badParameter(key);
  }
  return v;
}

// The text must match what RouteQuotas::take builds from a request, for example "GET
// /delHistoryMessage", or the route goes uncounted. Call this while registering routes and not
// while requests are being served, as the filter reads the set without a lock.
void storesWhatItBrings(RouteContext& context, std::string_view method, std::string_view path) {
  context.storingRoutes.insert(std::string(method) + " " + std::string(path));
}

void requireAddressQuota(RateLimit& limit, const Call& call) {
  if (!limit.take(call.request.remoteAddress)) {
    throw RouteError(std::string(kErrorAddressOverLimit), "IP请求超过上限!", 429);
  }
}

// An anonymous caller has an empty uid, and all such callers would share one count. This suits
// routes that need signing in; requireAddressQuota serves the others.
void requireCallerQuota(RateLimit& limit, const Call& call) {
  if (!limit.take(call.uid)) throw RouteError::callerOverLimit();
}

// The weighted measure counts a Chinese character as two units and a Latin letter as one, so "字a"
// is 3.
int64_t textLength(std::string_view text, TextMeasure measure) {
  return measure == TextMeasure::Weighted ? base::text::weightedLength16(text) : int64_t(base::text::length16(text));
}

// A maximum that is missing, zero or negative gives way to the shipped one, so a gap in the
// configuration cannot forbid all text. With 30 shipped, an entry with max 70 gives 0 to 70, and
// no entry gives 0 to 30.
TextLimit textLimitIn(const nlohmann::json& config, std::string_view entry, int64_t shipped) {
  const nlohmann::json bounds = base::json::dictForKey(base::json::dictForKey(config, "limits"), entry);
  const int64_t max = base::json::int64ForKey(bounds, "max", 0);
  return {std::max<int64_t>(0, base::json::int64ForKey(bounds, "min", 0)), max > 0 ? max : shipped};
}

TextLimit configuredTextLimit(const Call& call, std::string_view entry, int64_t shipped) {
  return textLimitIn(serviceConfig(call.store()), entry, shipped);
}

// `key` is the request field named in the refusal, `limit` the configuration entry that bounds it.
// Only the maximum is enforced: fifteen Chinese characters and a letter make 31 units and are
// refused at 30.
void requireConfiguredLength(const Call& call, std::string_view key, const std::string& text, std::string_view limit,
                             int64_t shipped) {
  if (textLength(text, TextMeasure::Weighted) > configuredTextLimit(call, limit, shipped).max)
    throw RouteError::badParameter(key);
}

geo::Coordinate requireReachablePosition(const Call& call, geo::Coordinate claimed) {
  // An empty answer means that the claim is refused. It is sent under the bad-parameter code, but
  // with a sentence for the user instead of a field's name.
  auto at = claimPosition(call.store(), call.uid, claimed, ServiceStore::now());
  if (!at) throw RouteError(std::string(kErrorBadParameter), "位置变化过快，请稍后再试");
  return *at;
}

// The filter and the wrapped handlers both answer through this, so a refusal has the same shape
// wherever it was made.
ApiReply errorReply(const RouteError& error) {
  return ApiReply{error.httpStatus(), base::json::write(ApiServer::failure(error.what(), error.code(), error.shownText())),
                  "application/json"};
}

void guardRequests(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  // Only the first registration installs the filter. Setting it again would bring a new
  // RouteQuotas and forget the counts so far.
  if (!server.hasFilter()) server.setFilter(route_support::requestBounds(context));
}

void addRoute(ApiServer& server, const std::shared_ptr<RouteContext>& context, std::string_view method,
              std::string_view path, Access access, RouteHandler handler) {
  // An owned copy, because the handler outlives this call and the views it is made from need not.
  std::string name = std::string(method) + " " + std::string(path);
  guardRequests(server, context);
  // The handler holds the context by a shared pointer, unlike the filter, so the context lives at
  // least as long as the server keeps the route.
  server.setHandler(method, path,
                    [context, access, name, handler = std::move(handler)](const ApiRequest& request) -> ApiReply {
                      try {
                        auto uid = callerUid(request, *context->store);
                        // Checked before the handler runs, so the handler of a signed-in route can
                        // rely on call.uid. On other routes it is empty for anonymous callers.
                        if (access == Access::SignedIn && !uid) throw RouteError::notSignedIn();
                        Call call(request, *context, uid.value_or(""));
                        return ApiReply{200, base::json::write(ApiServer::success(handler(call))),
                                        "application/json"};
                      } catch (const RouteError& e) {
                        // Must stay ahead of the std::exception handler, so that a refusal keeps
                        // its own code and status and is not answered as a system error.
                        return errorReply(e);
                      } catch (const std::exception& e) {
                        // What went wrong goes to the log with the route's name; the caller is
                        // told no more than "system error".
                        PLX_LOG_WARN("service route {} failed: {}", name, e.what());
                        return errorReply(RouteError(std::string(kErrorSystem), "system error", 500));
                      }
                    });
}

// --- Records ------------------------------------------------------------------

int clientRole(int role) {
  // A role not listed here reads as 1, an ordinary member. 0 is not given out: groupRecord uses it
  // for a viewer who is not in the group.
  switch (role) {
    case ServiceStore::kRoleOwner:
      return 4;
    case ServiceStore::kRoleAdmin:
      return 3;
    case ServiceStore::kRoleVip:
      return 2;
    default:
      return 1;
  }
}

std::optional<int> storeRole(int64_t role) {
  // The way back from clientRole, except that the owner's 4 gives nothing, as does any unknown
  // number. A role sent by a client therefore cannot make an owner through this.
  switch (role) {
    case 1:
      return ServiceStore::kRoleMember;
    case 2:
      return ServiceStore::kRoleVip;
    case 3:
      return ServiceStore::kRoleAdmin;
    default:
      return std::nullopt;
  }
}

// Always in UTC, and with nothing shared: request threads write dates at once.
std::string serviceDate(int64_t seconds) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = std::time_t(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[64];
  // The names come from the tables above and do not change with the locale. 0 seconds gives "Thu
  // Jan 01 00:00:00 +0000 1970".
  std::snprintf(buffer, sizeof buffer, "%s %s %02d %02d:%02d:%02d +0000 %04d", kDays[tm.tm_wday % 7],
                kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
  return buffer;
}

std::optional<nlohmann::json> userRecord(const ServiceStore& store, const std::string& uid, const std::string& viewer) {
  auto profile = store.user(uid);
  if (!profile) return std::nullopt;
  // The profile is cut down to what this viewer may see before anything is added, so the counts
  // and flags set below are not filtered by it.
  nlohmann::json record = visibleProfile(std::move(*profile), uid, viewer);
  const auto followings = store.followings(uid);
  const auto followers = store.followers(uid);
  size_t both = 0;
  // Counts those whom the user follows and who follow back, with one lookup for each, so the cost
  // grows with the number of followings.
  for (const auto& f : followings)
    if (store.isFollowing(f, uid)) ++both;
  record["friends_count"] = followings.size();
  record["followers_count"] = followers.size();
  record["bi_followers_count"] = both;
  // Remarks are each viewer's own; none is kept in the profile.
  record.erase("mark");
  // The relation fields are left out entirely for an anonymous viewer and for one looking at
  // himself.
  if (!viewer.empty() && viewer != uid) {
    record["following"] = store.isFollowing(viewer, uid);
    // A request waiting for the viewer's consent reads as a follow of him,
    // so his client offers to accept it by following back.
    record["follow_me"] = store.isFollowing(uid, viewer) || hasFollowRequest(store, uid, viewer);
    if (auto mark = userMark(store, viewer, uid)) record["mark"] = *mark;
  }
  return record;
}

std::optional<nlohmann::json> groupRecord(const ServiceStore& store, const std::string& gid, const std::string& viewer,
                                          size_t users) {
  // `users` is the most members to list. With 0 the record has no "users" key, which differs from
  // an empty list.
  auto group = store.group(gid);
  if (!group) return std::nullopt;
  nlohmann::json record = group->info;
  // Props are kept as the text they were saved as; clients read an object.
  if (auto props = base::json::parse(base::json::stringForKey(record, "props")); props && props->is_object())
    record["props"] = std::move(*props);
  const auto members = store.members(gid);
  // Set after the saved info has been copied, so these values win over anything saved under the
  // same names.
  record["gid"] = gid;
  record["creatorId"] = group->owner;
  record["members"] = members.size();
  // A group made without a limit has the service's default one.
  if (!record.contains("maxMembers")) record["maxMembers"] = maxMembersOf(*group);
  record["creadate"] = serviceDate(group->created);
  auto own = store.member(gid, viewer);
  // 0 tells the client that the viewer is not in the group; members get 1 to 4.
  record["role"] = own ? clientRole(own->role) : 0;
  if (users > 0) {
    nlohmann::json list = nlohmann::json::array();
    // Who is in the group only for whom may know; the owner for everyone.
    const bool told = mayTellMembers(store, *group, viewer);
    // The owner comes first: the client takes the first as the creator.
    for (const auto& m : members) {
      // The bound counts the members listed, not those looked at. A viewer who may not know the
      // members gets the owner alone, while "members" above still gives the full number.
      if (list.size() >= users) break;
      if (!told && m.uid != group->owner) continue;
      auto user = userRecord(store, m.uid, viewer);
      // A member whose user record is missing is still listed, with his id, role and date of
      // joining.
      if (!user) user = nlohmann::json{{"id", m.uid}};
      (*user)["role"] = clientRole(m.role);
      (*user)["jointime"] = serviceDate(m.joined);
      list.push_back(std::move(*user));
    }
    record["users"] = std::move(list);
  }
  return record;
}

// The cursor is the last id of the page before. With items a, b, c, d, cursor b and count 1 the
// page is c and the next cursor c; with count 2 it is c, d and there is no next cursor.
Page pageAfter(const std::vector<std::string>& items, const std::string& cursor, int64_t count) {
  size_t from = 0;
  // An empty cursor and "0" both mean the start. So does one that is not in the list, since `from`
  // then stays 0.
  if (!cursor.empty() && cursor != "0") {
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] == cursor) {
        from = i + 1;
        break;
      }
    }
  }
  Page page;
  // A count of zero or less means everything that is left.
  const size_t limit = count > 0 ? size_t(count) : items.size();
  for (size_t i = from; i < items.size() && page.ids.size() < limit; ++i) page.ids.push_back(items[i]);
  // The next cursor is set only when something remains after this page, so a last page that is
  // exactly full does not lead to an empty one.
  if (!page.ids.empty() && from + page.ids.size() < items.size()) page.nextCursor = page.ids.back();
  return page;
}

nlohmann::json chatItemExtension(const ServiceStore& store, const std::string& from, const std::string& to,
                                 const std::string& index) {
  // An unknown sender still gets a card, holding nothing but his id. The name stands in when there
  // is no nickname, and keys without a value are left out.
  const auto profile = store.user(from).value_or(nlohmann::json::object());
  nlohmann::json card = {{"id", from}};
  std::string nickname = base::json::stringForKey(profile, "nickname");
  if (nickname.empty()) nickname = base::json::stringForKey(profile, "name");
  if (!nickname.empty()) card["nickname"] = nickname;
  if (auto avatar = base::json::stringForKey(profile, "avatar"); !avatar.empty()) card["avatar"] = avatar;
  // Joined as sender, receiver and index, for example "10001_10002_7".
  return {{"uinfo", std::move(card)}, {"message_iden", from + "_" + to + "_" + index}};
}

PageNumber pageNumberOf(const Call& call, int64_t defaultCount) {
  PageNumber number;
  number.page = call.integer("page", 1);
  if (number.page < 1 || number.page > kMaxPageNumber) throw RouteError::badParameter("page");
  // The default passes through the same check as a value sent, so defaultCount must itself lie
  // between 1 and kMaxPageCount, or every call without a count is refused.
  number.count = call.integer("count", defaultCount);
  if (number.count < 1 || number.count > kMaxPageCount) throw RouteError::badParameter("count");
  return number;
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  size_t begin = 0;
  // The last piece has no comma after it and ends at the text's size, which moves `begin` past the
  // size and ends the loop. An empty text makes one round and adds nothing.
  while (begin <= text.size()) {
    size_t end = text.find(',', begin);
    if (end == std::string::npos) end = text.size();
    // Empty pieces are dropped, so "a,,b," gives a and b. Blanks are kept: "a, b" gives "a" and "
    // b".
    if (end > begin) out.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return out;
}

}  // namespace parlix::service
