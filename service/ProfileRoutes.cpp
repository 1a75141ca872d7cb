// The album of personal photos, Weibo users and their photos, and received
// gifts. The caller is the session's user; an album is read as its owner
// shares his circle with the caller.

#include "service/ProfileRoutes.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

#include "platform/base/Json.h"
#include "platform/ui/Image.h"
#include "service/AccessRules.h"
#include "service/AuthCodes.h"
#include "service/FeedStore.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceHost.h"

namespace parlix::service {
namespace profile_routes {

using nlohmann::json;

// Serves three parts of a profile. Album photos are personal feeds marked in their props: upload
// stores a picture and a feed, while listing and deletion recognise them with isAlbumPhoto. Weibo
// users are JSON objects from WeiboUsers whose stored file ids are turned into addresses on this
// service. Gifts have their own table, one row per receipt, summed when read. The seeding
// functions fill the same stores; they may run before or after registration, as both ensure the
// gift table. Handlers refuse a call by throwing RouteError.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS received_gifts (id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL,
                                           gift TEXT NOT NULL, count INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS received_gifts_by_uid ON received_gifts (uid, id);
)sql";

constexpr std::string_view kErrorAlbumFull = "20437";
constexpr std::string_view kErrorNotAPicture = "20401";
// Album photos are personal statuses marked so in their props.
constexpr std::string_view kAlbumProp = "album";
// Sizes of a Weibo photo's addresses (0 is the picture as kept).
constexpr int kThumbnailSide = 150;
constexpr int kMiddleSide = 440;
constexpr int kWeiboAvatarSide = 180;

// Listing, counting and deletion all rest on this test. It also guarantees at least one picture,
// which statusJson needs.
bool isAlbumPhoto(const FeedStore::Feed& feed) {
  return feed.gid.empty() && !feed.pictures.empty() && feed.props.is_object() &&
         base::json::intForKey(feed.props, kAlbumProp, 0) == 1;
}

// The owner's album photos, newest first.
std::vector<FeedStore::Feed> albumOf(ServiceStore& store, const std::string& uid) {
  FeedStore feeds(store);
  FeedStore::Page page;
  page.count = 200;
  std::vector<FeedStore::Feed> out;
  // The loop is bound to a member of the returned page, which keeps that temporary alive until the
  // loop ends, so its feeds can be moved out instead of copied.
  for (auto& feed : feeds.userTimeline(uid, page, FeedStore::Scope::Personal).rows)
    if (isAlbumPhoto(feed)) out.push_back(std::move(feed));
  return out;
}

// Needs a feed with a picture: front() on an empty list is undefined. Callers pass feeds that
// satisfied isAlbumPhoto or were just uploaded with one.
json statusJson(const FeedStore::Feed& feed) {
  return {{"id", std::to_string(feed.id)},
          {"uid", feed.uid},
          {"text", feed.text},
          {"pic", feed.pictures.front()},
          {"created_at", serviceDate(feed.created)}};
}

json upload(Call& call) {
  const ApiRequest::Part* part = call.request.part("pic");
  if (!part || part->content.empty()) throw RouteError::missingParameter("pic");
  // Tested before the bytes are copied and decoded, so an oversized part costs neither.
  if (part->content.size() > kMaxPictureBytes) throw RouteError::badParameter("pic");
  base::Data bytes(part->content.begin(), part->content.end());
  // Both tests are needed: content can begin like a picture and still fail to decode.
  if (!sniffPicture(bytes) || !ui::Image::fromData(bytes)) {
    throw RouteError(std::string(kErrorNotAPicture), "图片无法识别");
  }
  FeedStore feeds(call.store());
  // Counted and added in one step, so two uploads at once cannot pass the limit.
  const int64_t id = call.store().transaction([&](SQLite::Database&) {
    // The new photo is not in the count yet, so an album that has reached the limit has no room
    // left, hence >= and not >.
    if (albumOf(call.store(), call.uid).size() >= kMaxAlbumPhotos) {
      throw RouteError(std::string(kErrorAlbumFull), "相册最多只能有20张照片");
    }
    const std::string picture = feeds.addPicture(bytes, call.uid);
    // Thrown before addFeed, so no feed is ever added that points to a picture which was not kept.
    if (picture.empty()) throw RouteError(std::string(kErrorSavingPicture), "保存图片失败", 500);
    FeedStore::Feed feed;
    feed.uid = call.uid;
    feed.text = call.optionalText("text").value_or("");
    feed.pictures = {picture};
    // This mark is what makes the feed an album photo. Without it the upload would be an ordinary
    // personal status, absent from the album and from its count.
    feed.props = {{std::string(kAlbumProp), 1}};
    return feeds.addFeed(feed);
  });
  // Read back because the reply needs the creation time, which is not set here.
  auto stored = feeds.feed(id);
  if (!stored) throw RouteError(std::string(kErrorSavingPicture), "保存图片失败", 500);
  return statusJson(*stored);
}

json userTimeline(Call& call) {
  const std::string uid = call.optionalText("uid").value_or(call.uid);
  if (uid.empty()) throw RouteError::badParameter("uid");
  if (!call.store().user(uid)) throw RouteError(std::string(kErrorNoSuchUser), "用户不存在");
  const int64_t cursor = call.integer("cursor", -1);
  const int64_t count = std::clamp<int64_t>(call.integer("count", 20), 1, 100);
  json statuses = json::array();
  // A circle hidden from the caller is not an error: the reply is an empty list with next_cursor
  // "-1", the same as for an album without photos.
  const bool hidden = circleHiddenFrom(FeedStore(call.store()), uid, call.uid);
  int64_t next = -1;
  if (!hidden) {
    int64_t last = -1;
    for (const auto& feed : albumOf(call.store(), uid)) {
      // Photos come newest first, so a page continues with ids below the cursor. Zero or a
      // negative cursor starts at the newest.
      if (cursor > 0 && feed.id >= cursor) continue;
      // Reached only when one more photo exists than fits. With count 2 and photos 9, 7 and 4, the
      // first page holds 9 and 7, and meeting 4 sets next to 7. The call with cursor 7 then skips
      // 9 and 7, returns 4 and ends with -1. Since count is at least 1, `last` is set by then.
      if (int64_t(statuses.size()) == count) {
        next = last;
        break;
      }
      statuses.push_back(statusJson(feed));
      last = feed.id;
    }
  }
  return {{"statuses", std::move(statuses)}, {"next_cursor", std::to_string(next)}};
}

json destroy(Call& call) {
  const int64_t id = call.integer("id");
  FeedStore feeds(call.store());
  auto feed = feeds.feed(id);
  // A feed that is no album photo is reported as missing, even to its author, so ordinary statuses
  // cannot be deleted through this route. Ownership is checked only after that.
  if (!feed || !isAlbumPhoto(*feed)) throw RouteError(std::string(kErrorNoSuchFeed), "图片不存在");
  if (feed->uid != call.uid) throw RouteError(std::string(kErrorNoPermission), "无权限");
  feeds.deleteFeed(id);
  return json::object();
}

// --- Weibo users ------------------------------------------------------------

std::string storedFileUrl(const Call& call, const std::string& owner, const std::string& file, int side) {
  // File "f1" of owner "42" at side 150 becomes the base URL followed by /avatar/42/f1/0/150.
  return call.context.baseUrl + "/avatar/" + owner + "/" + file + "/0/" + std::to_string(side);
}

// Returns the first key with a value, in the order given; an empty value counts as absent. The
// error names the first key, so the list must not be empty.
std::string weiboUidOf(const Call& call, std::initializer_list<std::string_view> keys) {
  for (auto key : keys)
    if (auto value = call.optionalText(key); value && !value->empty()) return *value;
  throw RouteError::missingParameter(*keys.begin());
}

// Anything but an object is treated as no user, because the callers erase and look up keys, and
// erasing by key throws on other JSON types.
json requireWeiboUser(Call& call, const std::string& wbuid) {
  auto user = WeiboUsers::get(call.store(), wbuid);
  if (!user || !user->is_object()) throw RouteError(std::string(kErrorNoSuchUser), "用户不存在");
  return *user;
}

json weiboUserShow(Call& call) {
  const std::string wbuid = weiboUidOf(call, {"wb_uid"});
  json user = requireWeiboUser(call, wbuid);
  const std::string avatar = base::json::stringForKey(user, "avatar_file");
  // The file id is read before it is erased, as the addresses below are made from it. What is not
  // erased here goes out to the caller, so a new private field in the stored object needs its own
  // erase.
  user.erase("avatar_file");
  user.erase("photo_files");
  for (auto key : {"wb_access_token", "wb_refresh_token", "password", "phone"}) user.erase(key);
  // The ids are set from the requested one, whatever the stored object held under these keys.
  user["id"] = wbuid;
  user["idstr"] = wbuid;
  user["type"] = "weibo";
  if (!avatar.empty()) {
    // An address already in the stored object wins; the kept file only fills the gap.
    if (!user.contains("avatar_large")) user["avatar_large"] = storedFileUrl(call, wbuid, avatar, kWeiboAvatarSide);
    if (!user.contains("avatar_hd")) user["avatar_hd"] = storedFileUrl(call, wbuid, avatar, 0);
  }
  return user;
}

json weiboPhotos(Call& call) {
  const std::string wbuid = weiboUidOf(call, {"weibo_uid", "wb_uid"});
  const json user = requireWeiboUser(call, wbuid);
  const int64_t count = std::clamp<int64_t>(call.integer("count", 20), 1, 50);
  json photos = json::array();
  for (const auto& file : base::json::arrayForKey(user, "photo_files")) {
    // Counts the photos built, not the files visited, so an entry with an empty id takes no place
    // in the page.
    if (int64_t(photos.size()) == count) break;
    const std::string id = base::json::toString(file);
    if (id.empty()) continue;
    photos.push_back({{"thumbnail_pic", storedFileUrl(call, wbuid, id, kThumbnailSide)},
                      {"bmiddle_pic", storedFileUrl(call, wbuid, id, kMiddleSide)},
                      {"original_pic", storedFileUrl(call, wbuid, id, 0)}});
  }
  return photos;
}

// --- Gifts ------------------------------------------------------------------

// One entry per gift (by its "id"; a gift without one stands alone), the
// counts added up, the gift as most recently received, most recent first.
json receivedGifts(Call& call) {
  const std::string uid = call.optionalText("uid").value_or(call.uid);
  if (uid.empty() || !call.store().user(uid)) throw RouteError(std::string(kErrorNoSuchUser), "用户不存在");
  const std::string kind = call.optionalText("class").value_or("receive");
  if (kind != "receive") throw RouteError::badParameter("class");
  const PageNumber number = pageNumberOf(call);
  call.store().ensureSchema(kSchema);
  json data = json::array();
  bool more = false;
  // Rows are grouped by 'g:' plus the gift's id. Invalid JSON or a missing id makes that
  // expression NULL, since || with NULL is NULL, and COALESCE falls back to 'r:' plus the row id.
  // The prefixes keep gift id 5 apart from row 5. Two receipts of gift 5 with counts 2 and 3 give
  // one entry with 5, placed by the later row.
  call.store().with([&](SQLite::Database& db) {
    // SQLite takes the bare "gift" from the row that gives MAX(id).
    SQLite::Statement s(db,
                        "SELECT gift, SUM(count), MAX(id) AS newest FROM received_gifts WHERE uid = ? "
                        "GROUP BY COALESCE(CASE WHEN json_valid(gift) THEN 'g:' || json_extract(gift, '$.id') END, "
                        "'r:' || id) "
                        "ORDER BY newest DESC LIMIT ? OFFSET ?");
    s.bind(1, uid);
    // One row more than the page holds: with a count of 20 the query may return 21, and the last
    // only sets `more`. This tells whether a next page exists without a second query.
    s.bind(2, number.count + 1);
    s.bind(3, number.offset());
    while (s.executeStep()) {
      if (int64_t(data.size()) == number.count) {
        more = true;
        break;
      }
      // A gift whose text is no JSON object is still listed, as an empty object with its count, so
      // page sizes match the rows read.
      auto gift = base::json::parse(s.getColumn(0).getString());
      data.push_back({{"gift", gift && gift->is_object() ? *gift : json::object()},
                      {"received_count", s.getColumn(1).getInt64()}});
    }
  });
  return {{"data", std::move(data)}, {"next_page", more ? number.page + 1 : -1}};
}

}  // namespace profile_routes

// Adds one row for each call and merges nothing; receivedGifts sums the rows when it reads them. A
// gift that is no object becomes an empty one, and a count below 1 is stored as 1.
void putReceivedGift(ServiceStore& store, const std::string& uid, nlohmann::json gift, const std::string& pictureId,
                     int64_t count) {
  store.ensureSchema(profile_routes::kSchema);
  if (!gift.is_object()) gift = nlohmann::json::object();
  // Creates "images" when the gift has none and leaves its other entries as they are. An empty
  // picture id changes nothing.
  if (!pictureId.empty()) gift["images"]["effect_meta"] = pictureId;
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT INTO received_gifts (uid, gift, count) VALUES (?, ?, ?)");
    s.bind(1, uid);
    s.bind(2, gift.dump());
    s.bind(3, std::max<int64_t>(1, count));
    s.exec();
  });
}

void seedProfileExtras(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir) {
  if (!world.is_object()) return;
  for (const auto& entry : base::json::arrayForKey(world, "weiboUsers")) {
    nlohmann::json user = base::json::dictForKey(entry, "user");
    // Checked before any file is stored, so an entry without an idstr leaves no files behind.
    if (base::json::stringForKey(user, "idstr").empty()) continue;
    nlohmann::json photos = nlohmann::json::array();
    for (const auto& file : base::json::arrayForKey(entry, "photoFiles")) {
      // A file that yields no id is left out; the others keep their order, which is the order
      // weiboPhotos returns them in.
      const std::string id = storeWorldFile(store, baseDir, base::json::toString(file), ServiceStore::FileKind::Avatar);
      if (!id.empty()) photos.push_back(id);
    }
    // Stored inside the user object itself, under the keys that weiboPhotos reads and
    // weiboUserShow strips from its reply.
    user["photo_files"] = std::move(photos);
    const std::string avatar = storeWorldFile(store, baseDir, base::json::stringForKey(entry, "avatarFile"),
                                              ServiceStore::FileKind::Avatar);
    if (!avatar.empty()) user["avatar_file"] = avatar;
    WeiboUsers::put(store, user);
    // What the Weibo application on the device signs in with.
    if (const std::string password = base::json::stringForKey(entry, "password"); !password.empty())
      WeiboUsers::setPassword(store, base::json::stringForKey(user, "idstr"), password);
  }
  for (const auto& entry : base::json::arrayForKey(world, "receivedGifts")) {
    const std::string uid = base::json::stringForKey(entry, "uid");
    // Gifts for unknown users are skipped, so the accounts have to be in the store before this
    // runs.
    if (uid.empty() || !store.user(uid)) continue;
    // When no picture id comes back for the image file, the gift keeps the images it came with.
    putReceivedGift(store, uid, base::json::dictForKey(entry, "gift"),
                    storeWorldFile(store, baseDir, base::json::stringForKey(entry, "imageFile"),
                                   ServiceStore::FileKind::Picture),
                    base::json::intForKey(entry, "count", 1));
  }
}

void registerProfileRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  // Runs before the routes exist, so the gift table is there for the first request even when
  // nothing was seeded.
  context->store->ensureSchema(profile_routes::kSchema);
  // The three album handlers use call.uid as owner or viewer, which is why they need a signed-in
  // caller.
  addRoute(server, context, "POST", "/statuses/upload", Access::SignedIn, profile_routes::upload);
  addRoute(server, context, "GET", "/statuses/user_timeline", Access::SignedIn, profile_routes::userTimeline);
  addRoute(server, context, "POST", "/statuses/destroy", Access::SignedIn, profile_routes::destroy);
  addRoute(server, context, "GET", "/weiboport/users/show", Access::SignedIn, profile_routes::weiboUserShow);
  addRoute(server, context, "GET", "/weiboport/photos", Access::SignedIn, profile_routes::weiboPhotos);
  addRoute(server, context, "GET", "/gift/user/info", Access::SignedIn, profile_routes::receivedGifts);
}

}  // namespace parlix::service
