// Routes of the followings synchronisation, the phone-book match, the
// privacy switches and the two kinds of black lists (notifications and the
// friends' timeline). Every answer comes from the stored state; the caller is
// the session's user, never a uid field of the request.

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Json.h"
#include "service/AccessRules.h"
#include "service/Footprints.h"
#include "service/PushOutbox.h"
#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"
#include "service/UserRelations.h"

namespace parlix::service {

namespace contact_routes {

using nlohmann::json;

// The key spans all three columns, so one target can stand in both kinds of list but only once in
// each. `added` gives the lists their order.
constexpr std::string_view kSchema = R"(
CREATE TABLE IF NOT EXISTS contact_circle_blocks (
  uid TEXT NOT NULL,
  target TEXT NOT NULL,
  kind TEXT NOT NULL,
  added INTEGER NOT NULL,
  PRIMARY KEY (uid, target, kind)
);
)";

// A compressed phone book larger than this is refused.
constexpr size_t kMaxPhoneBookBytes = 4 * 1024 * 1024;

// The switches a client may send, and the profile key each is kept (and
// read back) under.
const std::map<std::string, std::string, std::less<>>& privacyKeys() {
  // Two entries differ in name: "show_geo" is kept as "geo_enabled", the key updatePrivacy() looks
  // at before it deletes a footprint, and "rec_stranger_invite_of_muc_group" as
  // "rec_stranger_activity_group_chat".
  static const std::map<std::string, std::string, std::less<>> keys = {
      {"reply_auto_add_friend", "reply_auto_add_friend"},
      {"add_friend_verify", "add_friend_verify"},
      {"forbid_stranger_follow", "forbid_stranger_follow"},
      {"rec_stranger_dm", "rec_stranger_dm"},
      {"rec_stranger_invite_of_muc_group", "rec_stranger_activity_group_chat"},
      {"allow_address_book_auto_add", "allow_address_book_auto_add"},
      {"allow_weibo_friend_auto_add", "allow_weibo_friend_auto_add"},
      {"show_weibo", "show_weibo"},
      {"show_geo", "geo_enabled"},
      {"allow_address_book_match", "allow_address_book_match"},
      {"allow_weibo_friend_match", "allow_weibo_friend_match"},
  };
  return keys;
}

// A user as a follower sees them.
json followedUser(const ServiceStore& store, const std::string& viewer, const std::string& uid) {
  // "following" is set without a look at the store, so callers pass only users the viewer follows.
  // A "mark" already in the record is dropped first, so the one sent can only be what userMark()
  // holds for this viewer.
  json user = visibleUser(store, uid, viewer);
  user["following"] = true;
  user["follow_me"] = store.isFollowing(uid, viewer);
  user.erase("mark");
  if (auto mark = userMark(store, viewer, uid)) user["mark"] = *mark;
  return user;
}

// Absent or empty text is version 0, which graphQuery() answers with the full list. The whole text
// has to be a non-negative number: "x", "12x", "-3" and a value too large for int64_t are all
// refused.
int64_t versionOf(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  if (ec != std::errc() || p != text->data() + text->size() || v < 0) throw RouteError::badParameter("start_version");
  return v;
}

// The followings since a version, one item per user in its final state
// (a user followed and unfollowed since is one removal; a following whose
// profile changed since is a change), or all of them.
json graphQuery(Call& call) {
  const int64_t classify = call.integer("classify", 1);
  if (classify != 1) return json{{"end_version", "0"}, {"list", json::array()}};
  auto& store = call.store();
  const int64_t since = versionOf(call.optionalText("start_version"));
  json list = json::array();
  int64_t end = 0;
  store.with([&](SQLite::Database&) {
    // Read before the list, so that a change arriving in between would be sent again next time
    // rather than be missed.
    end = store.followVersion(call.uid);
    if (since == 0) {
      for (const auto& target : store.followings(call.uid))
        list.push_back({{"operate", 1}, {"user", followedUser(store, call.uid, target)}});
      return;
    }
    constexpr int kAdded = 1, kChanged = 0, kRemoved = -1;
    std::vector<std::string> order;
    std::map<std::string, int> last;
    for (const auto& change : store.followChangesSince(call.uid, since)) {
      // A target enters as a plain change and keeps its place by first appearance; later entries
      // only alter its state. Unfollow A, follow B, follow A gives A then B, both added. Follow A,
      // then a profile change of A, stays added.
      auto [it, first] = last.try_emplace(change.target, kChanged);
      if (first) order.push_back(change.target);
      // A follow or unfollow in the span decides; a profile change alone is a change.
      if (!change.profileChanged) it->second = change.added ? kAdded : kRemoved;
    }
    for (const auto& target : order) {
      // The present state has the last word: a target last logged as added or changed but no
      // longer followed is sent as a removal.
      if (last[target] != kRemoved && store.isFollowing(call.uid, target)) {
        list.push_back({{"operate", last[target]}, {"user", followedUser(store, call.uid, target)}});
      } else {
        // A removal carries the id alone, not the profile.
        list.push_back({{"operate", kRemoved}, {"user", {{"id", target}}}});
      }
    }
  });
  return json{{"end_version", std::to_string(end)}, {"list", std::move(list)}};
}

// Unpacks one gzip stream chunk by chunk, with kMaxPhoneBookBytes as the bound on the unpacked
// size, so a small upload cannot grow without limit in memory. Every failure is reported as a bad
// "contactszip".
std::string gunzipBounded(const std::string& data) {
  z_stream stream{};
  // 15 is zlib's largest window; adding 16 makes it accept the gzip wrapper only, not a bare zlib
  // stream.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) throw RouteError::badParameter("contactszip");
  std::string out;
  std::string chunk(64 * 1024, '\0');
  // zlib declares the input pointer non-const, but inflate() does not write through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    rc = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk.data(), chunk.size() - stream.avail_out);
    // Checked after each chunk, so `out` passes the bound by at most 64 KiB before the loop ends.
    // It also overrides Z_STREAM_END, so a stream that finishes just past the bound is refused as
    // well.
    if (out.size() > kMaxPhoneBookBytes) rc = Z_MEM_ERROR;
    // With the input used up and room left in the chunk, inflate() has nothing more to give, yet
    // the stream has not ended. A full chunk is different: output may still be pending, so the
    // loop goes round again.
    if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) rc = Z_DATA_ERROR;  // cut short
  }
  // Comes before the throw, so zlib's state is released for refused input too.
  inflateEnd(&stream);
  if (rc != Z_STREAM_END) throw RouteError::badParameter("contactszip");
  return out;
}

// A number as the phone book and the accounts may write it: its digits,
// without the mainland calling code.
std::string canonicalPhone(std::string_view number) {
  std::string digits;
  for (char c : number)
    if (c >= '0' && c <= '9') digits.push_back(c);
  // Both conditions are needed: "+86 138 0000 0002" has 13 digits and becomes 13800000002, while
  // an 11-digit number that happens to begin with 86 keeps all its digits.
  if (digits.size() == 13 && digits.starts_with("86")) digits.erase(0, 2);
  return digits;
}

// The accounts registered under the sent numbers, the caller and those who
// switched matching off left out.
json phoneMatch(Call& call) {
  const auto* part = call.request.part("contactszip");
  if (!part) throw RouteError::missingParameter("contactszip");
  auto body = base::json::parse(gunzipBounded(part->content));
  if (!body || !body->is_object()) throw RouteError::badParameter("contactszip");
  // Indexes the matchable accounts by canonical number first, so both sides of the comparison are
  // in the same form and each contact costs one lookup.
  std::map<std::string, std::string> accountByPhone;
  for (const auto& account : call.store().accounts()) {
    std::string phone = canonicalPhone(account.username);
    // An account name without digits has an empty canonical number; if kept, it would match any
    // contact whose "tel" has no digits.
    if (phone.empty() || account.uid == call.uid || !matchableByPhone(call.store(), account.uid)) continue;
    accountByPhone.emplace(phone, account.uid);
  }
  json ids = json::array();
  std::set<std::string> found;
  for (const auto& contact : base::json::arrayForKey(*body, "contacts")) {
    std::string tel = base::json::stringForKey(contact, "tel");
    auto it = accountByPhone.find(canonicalPhone(tel));
    // Each account is answered once, for the first contact that reaches it. "13800000003" followed
    // by "8613800000003" gives one entry.
    if (it == accountByPhone.end() || !found.insert(it->second).second) continue;
    // "id" is the number exactly as it was sent, not its canonical form.
    ids.push_back({{"uid", it->second}, {"id", tel}});
  }
  return json{{"ids", std::move(ids)}};
}

// Goes through the known switches rather than the sent fields, so unknown fields are ignored, and
// a request with nothing but unknown ones counts as missing its parameter.
json updatePrivacy(Call& call) {
  json patch = json::object();
  for (const auto& [sent, kept] : privacyKeys()) {
    auto value = call.optionalText(sent);
    if (!value) continue;
    // Values are read before the transaction opens, so a malformed one refuses the request with
    // nothing changed.
    patch[kept] = call.flag(sent, false);
  }
  if (patch.empty()) throw RouteError::missingParameter("privacy");
  // One transaction, so that the hidden position and the removal of the footprint take effect
  // together.
  call.store().transaction([&](SQLite::Database&) {
    if (!call.store().updateUser(call.uid, patch)) throw RouteError(std::string(kErrorNoSuchUser), "no such user");
    // A hidden position is not kept either: nearby lists stop finding the user.
    if (patch.value("geo_enabled", true) == false) deleteFootprint(call.store(), call.uid);
  });
  return visibleUser(call.store(), call.uid, call.uid);
}

// The conversation peer id of a black-list entry: "G" and the group id for a group.
std::string apnPeer(Call& call) {
  // Groups and users share one column, and the "G" keeps them apart: group 77 is stored as "G77",
  // user 10003 as "10003". Only a single peer is looked up among the users.
  const std::string type = call.text("type");
  const std::string sender = call.text("sender_id");
  if (sender.empty()) throw RouteError::badParameter("sender_id");
  if (type == "group") return "G" + sender;
  if (type == "single") {
    if (!call.store().user(sender)) throw RouteError(std::string(kErrorNoSuchUser), "no such user");
    return sender;
  }
  throw RouteError(std::string(kErrorBadParameter), "bad parameter: type must be single or group");
}

// Safe to repeat: adding a peer already listed and deleting one that is not both succeed and
// answer an empty object.
json changeApnBlock(Call& call, bool add) {
  const std::string peer = apnPeer(call);
  call.store().with([&](SQLite::Database& db) {
    SQLite::Statement s(db, add ? "INSERT OR IGNORE INTO contact_apn_blocks (uid, peer) VALUES (?, ?)"
                                : "DELETE FROM contact_apn_blocks WHERE uid = ? AND peer = ?");
    s.bind(1, call.uid);
    s.bind(2, peer);
    s.exec();
  });
  return json::object();
}

json apnBlocks(Call& call) {
  json peers = json::array();
  call.store().with([&](SQLite::Database& db) {
    // Sorted as text, so plain user ids come before the group entries with their "G".
    SQLite::Statement s(db, "SELECT peer FROM contact_apn_blocks WHERE uid = ? ORDER BY peer");
    s.bind(1, call.uid);
    while (s.executeStep()) peers.push_back(s.getColumn(0).getString());
  });
  return peers;
}

std::string circleKind(Call& call) {
  const std::string type = call.text("type");
  if (type != "not_share" && type != "shield") {
    throw RouteError(std::string(kErrorBadParameter), "bad parameter: type must be not_share or shield");
  }
  return type;
}

// Unlike elsewhere in these routes, "uid" here names the user being listed, not the caller. The
// checks on it run for removal as well, so removing an id unknown to the store is refused, while
// removing a known user who is not listed succeeds.
json changeCircleBlock(Call& call, bool add) {
  const std::string kind = circleKind(call);
  const std::string target = call.text("uid");
  if (target.empty() || target == call.uid) throw RouteError::badParameter("uid");
  if (!call.store().user(target)) throw RouteError(std::string(kErrorNoSuchUser), "no such user");
  call.store().with([&](SQLite::Database& db) {
    SQLite::Statement s(db, add ? "INSERT OR IGNORE INTO contact_circle_blocks (uid, target, kind, added) "
                                  "VALUES (?, ?, ?, ?)"
                                : "DELETE FROM contact_circle_blocks WHERE uid = ? AND target = ? AND kind = ?");
    s.bind(1, call.uid);
    s.bind(2, target);
    s.bind(3, kind);
    // The DELETE has only three placeholders, and binding a fourth would throw.
    if (add) s.bind(4, static_cast<int64_t>(ServiceStore::now()));
    s.exec();
  });
  return json::object();
}

// The list as the client reads it: each user as JSON text. Page -1 (or any
// page below 1) is the whole list.
json circleBlocks(Call& call) {
  const std::string kind = circleKind(call);
  const int64_t page = call.integer("page", 1);
  const int64_t count = call.integer("count", 20);
  // Applies even when the whole list is asked for and `count` is not otherwise used.
  if (count < 1) throw RouteError::badParameter("count");
  std::vector<std::string> targets;
  call.store().with([&](SQLite::Database& db) {
    // `target` breaks ties between entries added at the same time, so that consecutive pages
    // neither repeat nor skip one.
    SQLite::Statement s(db, "SELECT target FROM contact_circle_blocks WHERE uid = ? AND kind = ? ORDER BY added, target");
    s.bind(1, call.uid);
    s.bind(2, kind);
    while (s.executeStep()) targets.push_back(s.getColumn(0).getString());
  });
  size_t from = 0;
  size_t to = targets.size();
  if (page >= 1) {
    // Page 2 with count 1 gives offset 1, so `from` is 1 and `to` is 2. Capping both at the list
    // size makes a page beyond it empty: for two entries, page 4 with count 1 has both ends at 2.
    const uint64_t offset = static_cast<uint64_t>(page - 1) * static_cast<uint64_t>(count);
    from = std::min<uint64_t>(offset, targets.size());
    to = std::min<uint64_t>(from + static_cast<uint64_t>(count), targets.size());
  }
  json list = json::array();
  for (size_t i = from; i < to; ++i) {
    list.push_back(visibleUser(call.store(), targets[i], call.uid).dump());
  }
  return list;
}

}  // namespace contact_routes

void registerContactRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  // The tables have to exist before a request can reach the handlers, which run their statements
  // without creating anything.
  context->store->ensureSchema(contact_routes::kSchema);
  ensurePushSchema(*context->store);
  ensureFootprintSchema(*context->store);
  addRoute(server, context, "GET", "/common/graph/query", Access::SignedIn, contact_routes::graphQuery);
  addRoute(server, context, "POST", "/contact/matchgzip", Access::SignedIn, contact_routes::phoneMatch);
  addRoute(server, context, "POST", "/users/update/privacy", Access::SignedIn, contact_routes::updatePrivacy);
  // The GET forms of these two write to the store, unlike the other GET routes registered here.
  storesWhatItBrings(*context, "GET", "/push/ios/offlinenotice/blackmember/add");
  storesWhatItBrings(*context, "GET", "/push/ios/offlinenotice/blackmember/del");
  for (std::string_view method : {"GET", "POST"}) {
    addRoute(server, context, method, "/push/ios/offlinenotice/blackmember/add", Access::SignedIn,
             [](Call& call) { return contact_routes::changeApnBlock(call, true); });
    addRoute(server, context, method, "/push/ios/offlinenotice/blackmember/del", Access::SignedIn,
             [](Call& call) { return contact_routes::changeApnBlock(call, false); });
    addRoute(server, context, method, "/push/ios/offlinenotice/blackmember/get", Access::SignedIn, contact_routes::apnBlocks);
  }
  addRoute(server, context, "GET", "/groups/statuses/friends_timeline_blacklist", Access::SignedIn, contact_routes::circleBlocks);
  addRoute(server, context, "POST", "/groups/statuses/friends_timeline_blacklist/add", Access::SignedIn,
           [](Call& call) { return contact_routes::changeCircleBlock(call, true); });
  addRoute(server, context, "POST", "/groups/statuses/friends_timeline_blacklist/delete", Access::SignedIn,
           [](Call& call) { return contact_routes::changeCircleBlock(call, false); });
}

}  // namespace parlix::service
