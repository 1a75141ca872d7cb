#pragma once
// How the service's HTTP API routes are written. Each family of operations
// lives in its own file with one `register…Routes(ApiServer&, const
// std::shared_ptr<RouteContext>&)` that adds its routes with addRoute().
//
// A route's handler reads its fields through Call (which throws RouteError
// for a missing or malformed field), works on the store and returns the
// "result" of the success envelope. A RouteError becomes the service's error
// envelope; any other exception is a system error (10001), logged without the
// request's fields.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Data.h"
#include "platform/base/HtmlText.h"
#include "platform/geo/LocationManager.h"
#include "service/ApiServer.h"
#include "service/ServiceStore.h"
#include "service/SignInThrottle.h"

namespace parlix::service {

// Codes of the service's error envelope.
inline constexpr std::string_view kErrorSystem = "10001";
inline constexpr std::string_view kErrorUnknownPath = "10010";
inline constexpr std::string_view kErrorBadParameter = "10014";
inline constexpr std::string_view kErrorMissingParameter = "10016";
inline constexpr std::string_view kErrorNotSignedIn = "21301";
inline constexpr std::string_view kErrorNoSuchUser = "20201";
inline constexpr std::string_view kErrorAddressOverLimit = "10033";
inline constexpr std::string_view kErrorCallerOverLimit = "10034";

class RateLimit;

struct RouteContext {
  std::shared_ptr<ServiceStore> store;
  // "http://127.0.0.1:<port>" of the HTTP API, for addresses of stored files.
  std::string baseUrl;
  // Sends a notice to a user over the channel; the host wires it to the
  // gateway. May be empty (tests without a gateway).
  std::function<void(const std::string& toUid, const nlohmann::json& notice)> notify;
  // Puts a chat item into a folder of `toUid` as the channel delivers one
  // (kept, and pushed as unread). The host wires it to the gateway; may be
  // empty.
  std::function<void(const std::string& folderId, const std::string& toUid, const std::string& metaBytes)> deliver;
  // Keeps a file on the channel, in slices of `pieceSize`, for `readers`
  // (uids, or "G$<gid>" for a group's members) and answers its new file id,
  // empty when it was not kept. The host wires it to the gateway; may be empty.
  std::function<std::string(const base::Data& bytes, int pieceSize, const std::vector<std::string>& readers)>
      putChannelFile;
  // The password in a credential text the client made with the gateway's
  // public key; nothing when it does not decrypt. May be empty.
  std::function<std::optional<std::string>(const std::string& credential)> decryptCredential;
  // Whether a user is connected to the gateway now. May be empty (nobody is).
  std::function<bool(const std::string& uid)> isOnline;
  // Marks a user's folder of a group shielded (or not) in the gateway's
  // unread lists. May be empty.
  std::function<void(const std::string& uid, const std::string& gid, bool shielded)> shieldGroup;
  // Wrong passwords typed by signed-in callers count here; the host shares
  // the gateway's, so they add up with wrong sign-ins.
  std::shared_ptr<SignInThrottle> signInThrottle = std::make_shared<SignInThrottle>();
  // Routes other than POST that store what they bring, "<METHOD> <path>"
  // (storesWhatItBrings). Filled while the routes are registered, read only
  // once requests come.
  std::set<std::string> storingRoutes;
};

class RouteError : public std::runtime_error {
 public:
  RouteError(std::string code, const std::string& message, int httpStatus = 400)
      : std::runtime_error(message), code_(std::move(code)), status_(httpStatus) {}
  const std::string& code() const { return code_; }
  int httpStatus() const { return status_; }
  // The client's text ("error_zh_CN"); empty for none.
  const std::string& shownText() const { return shown_; }

  // Refused because the other side black-listed the caller: the text goes out
  // as "error_zh_CN" too, which the client shows before its own text of the
  // code, so he reads why.
  static RouteError blackListed();
  static RouteError badParameter(std::string_view name);
  static RouteError missingParameter(std::string_view name);
  static RouteError notSignedIn();
  // A caller (a user) who asked more often than the route allows.
  static RouteError callerOverLimit();

 private:
  std::string code_;
  int status_;
  std::string shown_;
};

// The caller's uid from "Authorization: MAuth <token>", when the gateway
// issued that token and it has not expired. Only the history host's
// protocol sends the token as a "token" field: a token in a URL ends up in
// logs and histories.
enum class TokenFrom { Header, HeaderOrField };
std::optional<std::string> callerUid(const ApiRequest& request, const ServiceStore& store,
                                     TokenFrom from = TokenFrom::Header);

class Call {
 public:
  Call(const ApiRequest& request, RouteContext& context, std::string uid)
      : request(request), context(context), uid(std::move(uid)) {}

  const ApiRequest& request;
  RouteContext& context;
  // The signed-in caller; empty on an open route called without a session.
  const std::string uid;

  ServiceStore& store() const { return *context.store; }

  // A required text field (query, else form); RouteError when missing.
  std::string text(std::string_view key) const;
  std::optional<std::string> optionalText(std::string_view key) const;
  // A decimal field; RouteError when missing or malformed.
  int64_t integer(std::string_view key) const;
  // `fallback` when missing; RouteError when malformed.
  int64_t integer(std::string_view key, int64_t fallback) const;
  // "1"/"true" and "0"/"false"; `fallback` when missing; RouteError otherwise.
  bool flag(std::string_view key, bool fallback) const;
  // A finite decimal within [-limit, limit] ("nan", "inf" and trailing text
  // refused); nothing when missing, RouteError when malformed or out of range.
  std::optional<double> coordinate(std::string_view key, double limit) const;
};

enum class Access { Open, SignedIn };
using RouteHandler = std::function<nlohmann::json(Call&)>;

void addRoute(ApiServer& server, const std::shared_ptr<RouteContext>& context, std::string_view method,
              std::string_view path, Access access, RouteHandler handler);
// Every request the server answers is first held to the service limits
// (serviceLimits, ConfigRoutes.h): each text field (query, form, a multipart
// part without a file) must be UTF-8 and within its "field_bytes", else a
// bad parameter; a call past the caller's "writes_per_minute" for its route
// ("*": every POST and every route storesWhatItBrings marks) is refused, a
// signed-in caller by uid, anyone else by
// address. addRoute sets it; a route file that serves a page with
// setHandler alone calls it itself.
void guardRequests(ApiServer& server, const std::shared_ptr<RouteContext>& context);

// Marks a GET route that stores what it brings (a mark, a footprint, a
// row): it counts against the caller's "*" share of "writes_per_minute" as
// every POST does, unless the limits name it. Called while registering.
void storesWhatItBrings(RouteContext& context, std::string_view method, std::string_view path);

// Refuses (kErrorAddressOverLimit) a caller whose address has used up its
// share of `limit`: for the open routes that add rows before any sign-in.
void requireAddressQuota(RateLimit& limit, const Call& call);
// Refuses (RouteError::callerOverLimit) a signed-in caller who has used up
// their share of `limit`.
void requireCallerQuota(RateLimit& limit, const Call& call);
// --- Configured text limits ---------------------------------------------------
// How a field's length is counted, as the client that limits it counts it:
// Weighted for names, comments and messages (a UTF-16 unit above 127
// counting two, base::text::weightedLength16), Characters (UTF-16 units)
// for a feed's text, which the composer cuts by characters.
enum class TextMeasure { Weighted, Characters };
int64_t textLength(std::string_view text, TextMeasure measure);

// A text field's bounds, read from the configuration's "limits" → `entry`
// one way for every route. The clients read a "max" that is not there as
// 0, and 0 as no usable bound: a "max" that is missing, 0 or below (or the
// entry, or "limits", missing or not an object) is `shipped`, the route's
// own bound, so no field is ever unbounded and none refuses every text. A
// "min" missing or below 0 is 0.
struct TextLimit {
  int64_t min = 0;
  int64_t max = 0;
  bool operator==(const TextLimit&) const = default;
};
TextLimit textLimitIn(const nlohmann::json& config, std::string_view entry, int64_t shipped);
// textLimitIn of the stored configuration.
TextLimit configuredTextLimit(const Call& call, std::string_view entry, int64_t shipped);
// `text` of field `key` within configuredTextLimit(`limit`, `shipped`)'s
// max, weighted; a bad parameter past it.
void requireConfiguredLength(const Call& call, std::string_view key, const std::string& text, std::string_view limit,
                             int64_t shipped);
// Where the caller is taken to be when a call of theirs claims `claimed`
// (claimPosition, AccessRules.h); a jump is refused as a bad parameter.
geo::Coordinate requireReachablePosition(const Call& call, geo::Coordinate claimed);

// The group routes' refusals.
RouteError noSuchGroup();
RouteError notMember();
RouteError notAdministrator();
RouteError notOwner();
// A member whose role is below the group's writing level for what they post.
RouteError mayNotPostInGroup();
// The stored group; noSuchGroup() when there is none.
ServiceStore::Group requireGroup(const Call& call, const std::string& gid);
// The group exists and the caller belongs to it; RouteError otherwise.
void requireMembership(const Call& call, const std::string& gid);
// The caller may invite into the group: a member from the group's
// "INVITE_ROLE" up (absent or 0 reads as any member); RouteError otherwise.
void requireInviter(const Call& call, const std::string& gid);

// The JSON reply of a route's error.
ApiReply errorReply(const RouteError& error);

// The 404 of a picture path the service does not serve.
ApiReply noSuchPicture();
// A picture of the bundle, drawn at build time ("<name>@2x.png"), as the
// picture host serves it; noSuchPicture() when the bundle has none. Callers
// name only pictures they chose, never one from the request.
ApiReply bundlePicture(std::string_view picture);

// Text from the store goes into a page as text, never as markup.
inline std::string escapeHtml(std::string_view text) { return base::html::escape(text); }
// A small public web page: `title` (escaped) as title and heading, then
// `body`, which the caller built with escapeHtml.
ApiReply webPage(int status, std::string_view title, const std::string& body);

// The Weibo open API's error reply: {"error", "error_code", "request"}.
ApiReply weiboFailure(int status, std::string_view error, int code, const std::string& request);

// A route of Weibo's open API, answered in Weibo's own form (no envelope).
// The request's "access_token" must let it act as a Weibo user
// (weiboUserActingWith, AccessRules.h), else Weibo's invalid-token error answers
// before the handler runs; the handler gets that Weibo user.
using WeiboApiHandler =
    std::function<ApiReply(const ApiRequest& request, RouteContext& context, const std::string& weiboUid)>;
void addWeiboApiRoute(ApiServer& server, const std::shared_ptr<RouteContext>& context, const std::string& method,
                      const std::string& path, WeiboApiHandler handler);

// Posts `post` on the user's linked Weibo account (kept with the profile as
// "wb_posts"); false when the user has linked none.
bool postToLinkedWeibo(ServiceStore& store, const std::string& uid, nlohmann::json post);

// --- Records as the client's parsers read them ---------------------------------

inline constexpr std::string_view kErrorWrongPassword = "20103";
inline constexpr std::string_view kErrorBadAuthCode = "20105";
inline constexpr std::string_view kErrorPhoneTaken = "20107";
inline constexpr std::string_view kErrorSavingPicture = "20203";
inline constexpr std::string_view kErrorCredential = "20206";
inline constexpr std::string_view kErrorInBlacklist = "20306";
inline constexpr std::string_view kErrorAlreadyFollowing = "20307";
// The caller has no Weibo account bound.
inline constexpr std::string_view kErrorNoWeibo = "20504";
// The Weibo token was not issued by Weibo (or no longer is).
inline constexpr std::string_view kErrorWeiboToken = "20505";
// The Weibo account is bound to another account.
inline constexpr std::string_view kErrorWeiboTaken = "20506";
// Unbinding would leave the account without a way to sign in.
inline constexpr std::string_view kErrorLastSignIn = "20109";
inline constexpr std::string_view kErrorNoSuchFeed = "20430";
// The caller may not read the group's feeds.
inline constexpr std::string_view kErrorNoGroupAccess = "20710";
// Not allowed to post feeds into the group.
inline constexpr std::string_view kErrorCannotPostInGroup = "20432";
inline constexpr std::string_view kErrorNoPermission = "20702";
inline constexpr std::string_view kErrorNotAdministrator = "20703";
// The largest picture an upload may carry.
inline constexpr size_t kMaxPictureBytes = 4 * 1024 * 1024;
inline constexpr std::string_view kErrorNoSuchGroup = "20704";
inline constexpr std::string_view kErrorNotOwner = "20705";
inline constexpr std::string_view kErrorNotGroupMember = "20706";
inline constexpr std::string_view kErrorAlreadyMember = "20709";
inline constexpr std::string_view kErrorGroupFull = "20711";
inline constexpr std::string_view kErrorOwnerCannotQuit = "20714";
// A union already holds as many groups as it may.
inline constexpr std::string_view kErrorUnionFull = "20740";
// The group already belongs to a union.
inline constexpr std::string_view kErrorAlreadyInUnion = "20741";
// The group's application to the union is still waiting.
inline constexpr std::string_view kErrorUnionApplicationPending = "20742";
// A target of the union's through-train is not one of its groups.
inline constexpr std::string_view kErrorNotUnionGroup = "20743";
// The union has sent as many through-train items of a kind as a day allows.
inline constexpr std::string_view kErrorUnionDailyLimit = "20744";

// Member roles as the client reads them: 1 member, 2 VIP, 3 administrator, 4 owner.
int clientRole(int storeRole);
// The store's role for a client role; nothing for one the store does not keep.
std::optional<int> storeRole(int64_t clientRole);

// A date as the service writes it: "Tue May 31 17:46:55 +0000 2011".
std::string serviceDate(int64_t secondsSince1970);

// The user's record as `viewer` sees it: the stored profile as
// visibleProfile leaves it (AccessRules.h) with the follow
// counts and the viewer's relations. Nothing for an unknown user.
std::optional<nlohmann::json> userRecord(const ServiceStore& store, const std::string& uid, const std::string& viewer);

// The group's record as `viewer` sees it: the stored info with "gid",
// "creatorId", "members" (the count), "creadate", the viewer's "role" (0 when
// not a member) and, when `users` > 0, the first members as "users" (only
// the owner to a viewer mayTellMembers refuses).
std::optional<nlohmann::json> groupRecord(const ServiceStore& store, const std::string& gid, const std::string& viewer,
                                          size_t users = 0);

// A page of `items` after the one whose id is `cursor` (0 or an unknown id:
// from the start), at most `count` long; "next_cursor" is the last id given
// ("0" at the end) and "previous_cursor" the cursor asked with.
struct Page {
  std::vector<std::string> ids;
  std::string nextCursor = "0";
};
Page pageAfter(const std::vector<std::string>& items, const std::string& cursor, int64_t count);

// A numbered page of a list: "page" counts from 1, "count" entries a page
// (`defaultCount` when absent). Either out of range is a bad parameter.
struct PageNumber {
  int64_t page = 1;
  int64_t count = 20;
  int64_t offset() const { return (page - 1) * count; }
};
inline constexpr int64_t kMaxPageCount = 100;
// Far past any list, and (page - 1) × count stays far inside 64 bits.
inline constexpr int64_t kMaxPageNumber = 1000000;
PageNumber pageNumberOf(const Call& call, int64_t defaultCount = 20);

// The extension a chat item from `from` to `to` carries for its receivers:
// the sender's card ("uinfo": id, nickname, avatar) and the item's identity
// ("message_iden"), as a client's own send leaves them.
nlohmann::json chatItemExtension(const ServiceStore& store, const std::string& from, const std::string& to,
                                 const std::string& index);

// The uids of a list field ("1,2,3"), without empty entries.
std::vector<std::string> splitList(const std::string& text);

}  // namespace parlix::service
