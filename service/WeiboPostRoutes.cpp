/*
 * Takes Weibo status posts on three routes, stores them and answers each with the new status in
 * Weibo's form. The routes share one handler and differ only in their body limit and in a reader,
 * which checks the request and fills in a Post or returns a Failure. The handler then stores the
 * picture file if there is one, inserts the row and builds the reply from the same values.
 * Refusals come before either write, so a refused request leaves neither file nor row.
 */
#include "service/WeiboPostRoutes.h"

#include <functional>
#include <optional>
#include <string_view>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "platform/base/Clock.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Json.h"
#include "platform/base/Url.h"
#include "service/ApiServer.h"
#include "service/AuthCodes.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"

namespace parlix::service {
namespace weibo_post_routes {

using nlohmann::json;

// An empty pic_file or url stands for "none", as neither may be NULL. AUTOINCREMENT never hands
// out an id twice, and ids grow, so ordering by id gives the order of posting.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS weibo_posts (id INTEGER PRIMARY KEY AUTOINCREMENT, wb_uid TEXT NOT NULL,"
    " text TEXT NOT NULL, pic_file TEXT NOT NULL, pic_size INTEGER NOT NULL, url TEXT NOT NULL,"
    " created REAL NOT NULL);";

constexpr int kMissingParameter = 10016;
constexpr int kBadParameter = 10008;
constexpr int kEmptyStatus = 20008;
constexpr int kStatusTooLong = 20012;
constexpr int kPictureTooLarge = 20006;
// Bodies beyond these are refused before they are read; within them the
// route's own bounds answer in Weibo's form.
constexpr size_t kFormBodyLimit = 16 * 1024;
// The extra 64 KiB leaves room for the multipart framing and the status text. A picture of exactly
// the allowed size still fits, and one slightly over it reaches the reader and gets Weibo's own
// error.
constexpr size_t kUploadBodyLimit = WeiboPosts::kMaxPictureBytes + 64 * 1024;
// Weibo writes its times in Beijing time.
constexpr int kWeiboZoneSeconds = 8 * 3600;

// A refusal in the making: the HTTP status, then the text and number that go into Weibo's error
// body. The text is held by pointer, so it has to outlive the struct, as string literals do.
struct Failure {
  int status;
  const char* error;
  int code;
};

ApiReply failure(const Failure& f, const std::string& path) { return weiboFailure(f.status, f.error, f.code, path); }

// True for empty text too, since nothing is found in it. Only these four characters count as white
// space.
bool isBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// At most one of picture and url is set: the upload route fills the bytes, the address route the
// url, and the plain route neither.
struct Post {
  std::string text;
  std::string pictureBytes;  // empty without a picture
  std::string url;
};

// What one of the three routes takes from its request; a failure when it
// refuses. Sizes are checked before the text is looked at any further.
using Reader = std::function<std::optional<Failure>(const ApiRequest&, Post&)>;

// The query is consulted only when the form gives no status. The text is stored as sent, with
// surrounding white space kept.
std::optional<Failure> readStatus(const ApiRequest& request, Post& post) {
  auto status = request.formValue("status");
  if (!status) status = request.queryValue("status");
  const std::string text = status.value_or("");
  // Counts bytes, not characters: at three UTF-8 bytes for a common Chinese character, 2000 bytes
  // hold 666 of them.
  if (text.size() > WeiboPosts::kMaxStatusBytes) return Failure{400, "text too long", kStatusTooLong};
  if (isBlank(text)) return Failure{400, "content is null", kEmptyStatus};
  post.text = text;
  return std::nullopt;
}

json statusReply(ServiceStore& store, const std::string& baseUrl, int64_t id, const std::string& wbUid,
                 const Post& post, const std::string& picFile, base::Date created) {
  // An author without a stored profile still gets a user object, holding just the uid under both
  // id names.
  json user = WeiboUsers::get(store, wbUid).value_or(json{{"id", wbUid}, {"idstr", wbUid}});
  const std::string avatar = base::json::stringForKey(user, "avatar_file");
  // The stored file name is internal to the service; clients get a full address in its place, or
  // no avatar field at all.
  user.erase("avatar_file");
  if (!avatar.empty()) user["avatar_large"] = baseUrl + "/avatar/weibo/" + avatar + "/0/180";
  json reply = {{"id", id},
                {"idstr", std::to_string(id)},
                {"mid", std::to_string(id)},
                {"text", post.text},
                {"created_at",
                 base::DateFormatter("EEE MMM dd HH:mm:ss Z yyyy", "en_US", kWeiboZoneSeconds).string(created)},
                {"user", user}};
  // A stored picture wins over a given address. One address serves all three sizes, and a post
  // with neither has none of the three fields.
  const std::string picture = !picFile.empty() ? baseUrl + "/files/" + picFile : post.url;
  if (!picture.empty()) {
    reply["thumbnail_pic"] = picture;
    reply["bmiddle_pic"] = picture;
    reply["original_pic"] = picture;
  }
  return reply;
}

// The path is captured by value because the handler outlives this call and repeats the path in its
// error replies.
void addPostRoute(ApiServer& server, const std::shared_ptr<RouteContext>& context, const std::string& path,
                  size_t bodyLimit, Reader read) {
  server.setBodyLimit("POST", path, bodyLimit);
  // The post is the token's Weibo user's.
  addWeiboApiRoute(
      server, context, "POST", path,
      [path, read = std::move(read)](const ApiRequest& request, RouteContext& context,
                                     const std::string& author) -> ApiReply {
        ServiceStore& store = *context.store;
        Post post;
        if (auto refused = read(request, post)) return failure(*refused, path);

        std::string picFile;
        // The file goes in before the row because the row needs its id. An empty pictureBytes can
        // only mean a route without pictures, as the upload reader refuses an empty part.
        if (!post.pictureBytes.empty()) {
          picFile = store.storeFile(base::Data(post.pictureBytes.begin(), post.pictureBytes.end()), "image/jpeg",
                                    ServiceStore::FileKind::Picture);
        }
        // Read once, so the row and the reply carry the same moment.
        const base::Date created(base::Clock::now());
        store.ensureSchema(kSchema);
        const int64_t id = store.with([&](SQLite::Database& db) {
          SQLite::Statement s(db,
                              "INSERT INTO weibo_posts (wb_uid, text, pic_file, pic_size, url, created)"
                              " VALUES (?, ?, ?, ?, ?, ?)");
          s.bind(1, author);
          s.bind(2, post.text);
          s.bind(3, picFile);
          s.bind(4, static_cast<int64_t>(post.pictureBytes.size()));
          s.bind(5, post.url);
          s.bind(6, created.seconds);
          s.exec();
          // Asked for within the same store call as the insert, because it reports the
          // connection's latest insert, whichever that was.
          return db.getLastInsertRowid();
        });
        return ApiReply{200, statusReply(store, context.baseUrl, id, author, post, picFile, created).dump(),
                        "application/json"};
      });
}

}  // namespace weibo_post_routes

void registerWeiboPostRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  namespace r = weibo_post_routes;
  r::addPostRoute(server, context, "/2/statuses/update.json", r::kFormBodyLimit, r::readStatus);

  r::addPostRoute(server, context, "/2/statuses/upload.json", r::kUploadBodyLimit,
                  [](const ApiRequest& request, r::Post& post) -> std::optional<r::Failure> {
                    const auto* pic = request.part("pic");
                    // The size comes before the status, so an oversized picture with a blank
                    // status answers 20006, not 20008.
                    if (pic && pic->content.size() > WeiboPosts::kMaxPictureBytes) {
                      return r::Failure{400, "image size too large", r::kPictureTooLarge};
                    }
                    if (auto refused = r::readStatus(request, post)) return refused;
                    // A missing picture is reported last: a request with neither status nor
                    // picture answers 20008, not 10016.
                    if (!pic || pic->content.empty()) {
                      return r::Failure{400, "miss required parameter (pic)", r::kMissingParameter};
                    }
                    post.pictureBytes = pic->content;
                    return std::nullopt;
                  });

  r::addPostRoute(server, context, "/2/statuses/upload_url_text.json", r::kFormBodyLimit,
                  [](const ApiRequest& request, r::Post& post) -> std::optional<r::Failure> {
                    // Unlike the status, the address is taken from the form alone.
                    const std::string url = request.formValue("url").value_or("");
                    if (url.size() > WeiboPosts::kMaxUrlBytes) return r::Failure{400, "url too long", r::kBadParameter};
                    if (auto refused = r::readStatus(request, post)) return refused;
                    if (url.empty()) return r::Failure{400, "miss required parameter (url)", r::kMissingParameter};
                    auto parsed = base::Url::parse(url);
                    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || parsed->host.empty()) {
                      return r::Failure{400, "url is not a picture address", r::kBadParameter};
                    }
                    post.url = url;
                    return std::nullopt;
                  });
}

// Ensures the schema itself, so asking before the first post gives an empty list instead of an
// error about a missing table. Here created_at is the stored number of seconds, not the formatted
// text of the route's reply.
std::vector<nlohmann::json> WeiboPosts::all(ServiceStore& store) {
  store.ensureSchema(weibo_post_routes::kSchema);
  return store.with([](SQLite::Database& db) {
    std::vector<nlohmann::json> out;
    SQLite::Statement s(db, "SELECT id, wb_uid, text, pic_file, pic_size, url, created FROM weibo_posts ORDER BY id");
    while (s.executeStep()) {
      // Columns are read by position, so this list and the SELECT above have to change together.
      out.push_back({{"id", s.getColumn(0).getInt64()},
                     {"wb_uid", s.getColumn(1).getString()},
                     {"text", s.getColumn(2).getString()},
                     {"pic_file", s.getColumn(3).getString()},
                     {"pic_size", s.getColumn(4).getInt64()},
                     {"url", s.getColumn(5).getString()},
                     {"created_at", s.getColumn(6).getDouble()}});
    }
    return out;
  });
}

}  // namespace parlix::service
