/*
 * Keeps feeds with their comments, likes, meal sign-ups and pictures in SQLite tables, reached
 * through a ServiceStore that the caller owns. The constructor has to run before anything else,
 * since it creates the tables and adds columns that older data lacks. Timelines hand a WHERE
 * clause to feedPage or a list of keys to mergedFeedPage; both return a Slice whose nextCursor
 * goes back in as page.cursor for the next older page. Changes that drop pictures compare what the
 * feed named before and after, then pass the difference to releasePictures. seedFeeds fills the
 * same tables from JSON through the public methods.
 */
#include "service/FeedStore.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <set>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Base64.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"

namespace parlix::service {
namespace feed_store {

// The timelines read newest first by id within a user, a group or the whole
// table, so each has an index that ends in the id.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS feeds (id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL,
                                  gid TEXT NOT NULL DEFAULT '', text TEXT NOT NULL DEFAULT '',
                                  pics TEXT NOT NULL DEFAULT '', latitude REAL, longitude REAL,
                                  address TEXT NOT NULL DEFAULT '', poiid TEXT NOT NULL DEFAULT '',
                                  top INTEGER NOT NULL DEFAULT 0, share INTEGER NOT NULL DEFAULT 0,
                                  share_to_friends INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL,
                                  fflag INTEGER NOT NULL DEFAULT 0, props TEXT,
                                  vflag INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS feeds_by_uid ON feeds (uid, id, gid, share_to_friends);
CREATE INDEX IF NOT EXISTS feeds_by_gid ON feeds (gid, id);
CREATE TABLE IF NOT EXISTS feed_publish_keys (uid TEXT NOT NULL, key TEXT NOT NULL, feed INTEGER NOT NULL,
                                              PRIMARY KEY (uid, key));
CREATE INDEX IF NOT EXISTS feed_publish_keys_by_feed ON feed_publish_keys (feed);
CREATE TABLE IF NOT EXISTS feed_comments (id INTEGER PRIMARY KEY AUTOINCREMENT, feed INTEGER NOT NULL,
                                          uid TEXT NOT NULL, text TEXT NOT NULL,
                                          reply_to INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS feed_comments_by_feed ON feed_comments (feed, id);
CREATE TABLE IF NOT EXISTS feed_likes (id INTEGER PRIMARY KEY AUTOINCREMENT, feed INTEGER NOT NULL,
                                       uid TEXT NOT NULL, created INTEGER NOT NULL, UNIQUE (feed, uid));
CREATE INDEX IF NOT EXISTS feed_likes_by_feed ON feed_likes (feed, id);
CREATE TABLE IF NOT EXISTS meal_applicants (id INTEGER PRIMARY KEY AUTOINCREMENT, feed INTEGER NOT NULL,
                                            uid TEXT NOT NULL, enrolltype INTEGER NOT NULL DEFAULT 0,
                                            msg TEXT NOT NULL DEFAULT '', telephone TEXT NOT NULL DEFAULT '',
                                            created INTEGER NOT NULL, UNIQUE (feed, uid));
CREATE INDEX IF NOT EXISTS meal_applicants_by_feed ON meal_applicants (feed, id);
CREATE TABLE IF NOT EXISTS feed_pictures (id TEXT PRIMARY KEY, file TEXT NOT NULL, uid TEXT NOT NULL,
                                          gid TEXT NOT NULL DEFAULT '', created INTEGER NOT NULL);
)sql";

// readFeed reads these by position, from 0 for f.id to 19 for the viewer's enrolltype, so a column
// added or moved here must be moved there too. Queries using this text must name the table `f` and
// bind the viewer to ?5. The counts are computed on each read, so no stored counter has to be kept
// in step with the rows.
constexpr std::string_view kFeedColumns =
    "f.id, f.uid, f.gid, f.text, f.pics, f.latitude, f.longitude, f.address, f.poiid, f.top, f.share, "
    "f.share_to_friends, f.created, "
    "(SELECT count(*) FROM feed_comments c WHERE c.feed = f.id), "
    // A meal invitation counts its sign-ups where other feeds count likes.
    "CASE WHEN f.fflag = 6 THEN (SELECT count(*) FROM meal_applicants a WHERE a.feed = f.id) "
    "ELSE (SELECT count(*) FROM feed_likes l WHERE l.feed = f.id) END, "
    "CASE WHEN f.fflag = 6 THEN EXISTS (SELECT 1 FROM meal_applicants a WHERE a.feed = f.id AND a.uid = ?5) "
    "ELSE EXISTS (SELECT 1 FROM feed_likes v WHERE v.feed = f.id AND v.uid = ?5) END, "
    "f.fflag, f.props, f.vflag, "
    "(SELECT enrolltype FROM meal_applicants e WHERE e.feed = f.id AND e.uid = ?5)";

// The most rows one page may hold, whatever count the caller asks for.
constexpr int64_t kMaxPage = 200;

// Reverses joinIds. Empty pieces are dropped, so "a,,b," gives a and b, and an empty text gives an
// empty list. An id must not contain a comma itself, or it would come back as two.
std::vector<std::string> splitIds(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    // The last piece has no comma after it. Taking the end of the text as one puts `start` past
    // the end and finishes the loop.
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) out.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

// Builds the text kept in the `pics` column, for example "a,b". The comma is written before an id
// once there is something to separate, so none trails at the end.
std::string joinIds(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += ',';
    out += id;
  }
  return out;
}

// The picture ids a feed names: its pictures and any text in its props (an
// invitation keeps its detail pictures there).
std::vector<std::string> picturesNamedBy(const FeedStore::Feed& feed) {
  // The result can hold strings that are no picture ids at all, since props may carry any text.
  // releasePictures copes with that by skipping ids without a row in feed_pictures.
  std::vector<std::string> out = feed.pictures;
  // A std::function and not a plain lambda, because the body calls itself by name for nested
  // values.
  std::function<void(const nlohmann::json&)> collect = [&](const nlohmann::json& value) {
    if (value.is_string()) {
      out.push_back(value.get<std::string>());
    } else if (value.is_structured()) {
      // Iterating a JSON object visits its values, so keys are not collected. Numbers, booleans
      // and null match neither branch and are ignored.
      for (const auto& item : value) collect(item);
    }
  };
  collect(feed.props);
  return out;
}

// Gives the ids that an edit dropped: with a, b and c before and a and c kept, the result is b.
// `ids` is taken by value because it is filtered in place and returned.
std::vector<std::string> notIn(std::vector<std::string> ids, const std::vector<std::string>& kept) {
  std::erase_if(ids, [&](const std::string& id) { return std::find(kept.begin(), kept.end(), id) != kept.end(); });
  return ids;
}

// Turns the current row into a Feed. The statement must have selected kFeedColumns in that order
// and executeStep must have returned true.
FeedStore::Feed readFeed(SQLite::Statement& s) {
  FeedStore::Feed f;
  f.id = s.getColumn(0).getInt64();
  f.uid = s.getColumn(1).getString();
  f.gid = s.getColumn(2).getString();
  f.text = s.getColumn(3).getString();
  f.pictures = splitIds(s.getColumn(4).getString());
  // A NULL leaves the optional empty, which keeps "no place given" apart from a real coordinate of
  // 0.
  if (!s.getColumn(5).isNull()) f.latitude = s.getColumn(5).getDouble();
  if (!s.getColumn(6).isNull()) f.longitude = s.getColumn(6).getDouble();
  f.address = s.getColumn(7).getString();
  f.poiid = s.getColumn(8).getString();
  f.top = s.getColumn(9).getInt() != 0;
  f.share = s.getColumn(10).getInt() != 0;
  f.shareToFriends = s.getColumn(11).getInt64();
  f.created = s.getColumn(12).getInt64();
  f.commentCount = s.getColumn(13).getInt64();
  f.likeCount = s.getColumn(14).getInt64();
  f.liked = s.getColumn(15).getInt() != 0;
  f.fflag = s.getColumn(16).getInt64();
  if (!s.getColumn(17).isNull()) {
    // Text that does not parse as JSON becomes null props, so one damaged row does not stop a
    // whole timeline from being read.
    f.props = base::json::parse(s.getColumn(17).getString()).value_or(nullptr);
  }
  f.vflag = s.getColumn(18).getInt64();
  // The subselect gives NULL when the viewer has no sign-up row for this feed, and that is
  // reported as 0.
  f.enrollType = s.getColumn(19).isNull() ? 0 : s.getColumn(19).getInt64();
  return f;
}

// Fills the struct by position. Both the SELECT (id, feed, uid, text, reply_to, created) and the
// field order of Comment have to match this list.
FeedStore::Comment readComment(SQLite::Statement& s) {
  return {s.getColumn(0).getInt64(), s.getColumn(1).getInt64(), s.getColumn(2).getString(),
          s.getColumn(3).getString(), s.getColumn(4).getInt64(), s.getColumn(5).getInt64()};
}

// Expects id, feed, uid, created, the order used by likeOf and likes.
FeedStore::Like readLike(SQLite::Statement& s) {
  return {s.getColumn(0).getInt64(), s.getColumn(1).getInt64(), s.getColumn(2).getString(),
          s.getColumn(3).getInt64()};
}

// Expects id, feed, uid, enrolltype, msg, telephone, created, the order used by acceptApplicant
// and applicants.
FeedStore::Applicant readApplicant(SQLite::Statement& s) {
  return {s.getColumn(0).getInt64(),  s.getColumn(1).getInt64(), s.getColumn(2).getString(),
          s.getColumn(3).getInt64(),  s.getColumn(4).getString(), s.getColumn(5).getString(),
          s.getColumn(6).getInt64()};
}

// A count of 0 or less means 20 rows, 50 stays 50, and 1000 is cut to kMaxPage.
int64_t pageLimit(const FeedStore::Page& page) {
  return page.count <= 0 ? 20 : std::min(page.count, kMaxPage);
}

// Runs `sql` with ?1 the list's key, ?2 the cursor bound, ?3 the since
// bound, ?4 the row limit, ?5 the viewer and ?6 `extra` when given; reads one
// row more than the page to know whether an older page exists.
template <class T, class Key, class Read>
FeedStore::Slice<T> readPage(ServiceStore& store, const std::string& sql, const FeedStore::Page& page,
                             const Key& key, Read read, int64_t (*idOf)(const T&),
                             std::optional<int64_t> extra = std::nullopt) {
  const int64_t limit = pageLimit(page);
  auto s = store.statement(sql);
  s->bind(1, key);
  // Without a cursor the bound is the largest int64, so `id < ?2` lets the newest rows through.
  // Both bounds are exclusive: the cursor row and the since row are not returned again.
  s->bind(2, page.cursor > 0 ? page.cursor : std::numeric_limits<int64_t>::max());
  s->bind(3, page.sinceId > 0 ? page.sinceId : int64_t(0));
  s->bind(4, limit + 1);
  // SQLiteCpp throws when a parameter is bound that the statement does not have. The comment and
  // like queries have no ?5, so the viewer is bound just where the text names it.
  if (sql.find("?5") != std::string::npos) s->bind(5, page.viewer);
  if (extra) s->bind(6, *extra);
  FeedStore::Slice<T> slice;
  while (s->executeStep()) slice.rows.push_back(read(*s));
  // With a limit of 20 and 21 rows read, the 21st is dropped and nextCursor becomes the id of the
  // 20th. The next page asks for ids below that and so begins with the dropped row. When no extra
  // row came back, nextCursor is left unset.
  if (int64_t(slice.rows.size()) > limit) {
    slice.rows.resize(size_t(limit));
    slice.nextCursor = idOf(slice.rows.back());
  }
  return slice;
}

// These four give readPage the id of its row type, from which it makes the cursor.
int64_t feedIdOf(const FeedStore::Feed& f) { return f.id; }
int64_t commentIdOf(const FeedStore::Comment& c) { return c.id; }
int64_t likeIdOf(const FeedStore::Like& l) { return l.id; }
int64_t applicantIdOf(const FeedStore::Applicant& a) { return a.id; }

// Builds the full query around `where`, which uses ?1 for the key and ?6 for `extra`. The paging
// bounds are appended with AND, so a condition with OR in it has to bring its own parentheses, or
// the bounds would apply to one half of it.
FeedStore::Slice<FeedStore::Feed> feedPage(ServiceStore& store, std::string_view where, const FeedStore::Page& page,
                                           const std::string& key, std::optional<int64_t> extra = std::nullopt) {
  std::string sql = "SELECT " + std::string(kFeedColumns) + " FROM feeds f WHERE " + std::string(where) +
                    " AND f.id < ?2 AND f.id > ?3 ORDER BY f.id DESC LIMIT ?4";
  return readPage<FeedStore::Feed>(store, sql, page, key, readFeed, feedIdOf, extra);
}

// The essence mark as the clients read it: the integer under the key, so a
// mark kept as text "1" counts too; props that are not JSON count as none.
constexpr std::string_view kEssenceCondition =
    "CAST(CASE WHEN json_valid(f.props) THEN json_extract(f.props, '$.group_status_type') END AS INTEGER) = 1";

// A repost copies an activity or a meal without making its poster their
// host: the copy names its origin in props.
constexpr std::string_view kNotRepost =
    "(CASE WHEN json_valid(f.props) THEN json_extract(f.props, '$.repost_of') END) IS NULL";

// The page of the feeds whose `column` ("uid" or "gid") is one of `keys`.
// Each key's newest ids come from its (key, id) index, one cursor per key,
// merged here newest first and each stepped only as far as the page needs:
// the work grows with the page and the number of keys, never with the table,
// and does not hang on the query planner's statistics (without them SQLite
// reads every matching row and sorts them). The page's rows are then read
// by id in one statement.
FeedStore::Slice<FeedStore::Feed> mergedFeedPage(ServiceStore& store, std::string_view column,
                                                 const std::vector<std::string>& keys, std::string_view filter,
                                                 const FeedStore::Page& page) {
  const int64_t limit = pageLimit(page);
  // `column` and `filter` become part of the SQL text, so callers must pass fixed text; the keys
  // are bound as values. There is no `f` alias in this query, so a filter names the bare columns.
  const std::string idSql = "SELECT id FROM feeds WHERE " + std::string(column) + " = ?1 AND id < ?2 AND id > ?3 AND " +
                            std::string(filter) + " ORDER BY id DESC LIMIT ?4";
  return store.read([&] {
    // A statement stopped at one row, with the id of that row. It stays open while its key can
    // still add to the page.
    struct Cursor {
      ServiceStore::CachedStatement statement;
      int64_t id = 0;
    };
    std::vector<Cursor> heads;
    heads.reserve(keys.size());
    for (const auto& key : keys) {
      // The SQL is the same for all keys, yet each cursor needs a statement of its own, since
      // several stand open at different rows at once.
      auto s = store.statement(idSql);
      s->bind(1, key);
      s->bind(2, page.cursor > 0 ? page.cursor : std::numeric_limits<int64_t>::max());
      s->bind(3, page.sinceId > 0 ? page.sinceId : int64_t(0));
      // One key may supply the entire page and the extra row, so every key is allowed limit + 1
      // ids.
      s->bind(4, limit + 1);
      // A key without a feed between the bounds gets no cursor, so each entry in `heads` has a
      // valid current id.
      if (!s->executeStep()) continue;
      const int64_t id = s->getColumn(0).getInt64();
      heads.push_back({std::move(s), id});
    }
    // A heap of the cursors by their next id, the newest on top.
    std::vector<size_t> order(heads.size());
    // The heap moves indexes and not the cursors themselves, so the open statements stay where
    // they are in `heads`.
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The standard heap puts the largest element on top. Ordering by id therefore brings up the
    // newest feed.
    const auto older = [&](size_t a, size_t b) { return heads[a].id < heads[b].id; };
    std::make_heap(order.begin(), order.end(), older);
    std::vector<int64_t> ids;
    // Stops after limit + 1 ids; the extra one shows that an older page exists. With cursors
    // standing at 9 and 7, 9 is taken and its cursor steps to, say, 5, so 7 comes next.
    while (!order.empty() && int64_t(ids.size()) <= limit) {
      // pop_heap moves the top index to the back of `order` without removing it. Below, it is
      // either pushed back in with its new id or dropped when its statement has run out.
      std::pop_heap(order.begin(), order.end(), older);
      Cursor& newest = heads[order.back()];
      // A key listed twice delivers the same id from two cursors. Ids come out in descending
      // order, so equal ones are neighbours and comparing with the last is enough.
      if (ids.empty() || ids.back() != newest.id) ids.push_back(newest.id);
      if (newest.statement->executeStep()) {
        newest.id = newest.statement->getColumn(0).getInt64();
        std::push_heap(order.begin(), order.end(), older);
      } else {
        order.pop_back();
      }
    }
    // The page's ids are complete, so the open cursors are given up before the row query runs.
    // `order` and the references into `heads` must not be used after this.
    heads.clear();
    FeedStore::Slice<FeedStore::Feed> slice;
    // The same rule as in readPage: drop the extra id and let the last one kept be the cursor for
    // the next page.
    if (int64_t(ids.size()) > limit) {
      ids.resize(size_t(limit));
      slice.nextCursor = ids.back();
    }
    if (ids.empty()) return slice;
    nlohmann::json idList = nlohmann::json::array();
    for (int64_t id : ids) idList.push_back(id);
    // The ids travel as one JSON array in ?1, so the SQL text stays the same for any page size. IN
    // promises no order, so the rows are sorted again by id.
    auto s = store.statement("SELECT " + std::string(kFeedColumns) +
                             " FROM feeds f WHERE f.id IN (SELECT value FROM json_each(?1)) ORDER BY f.id DESC");
    // Bound as text such as "[9,7,5]", which json_each turns into rows. The viewer goes to ?5 as
    // kFeedColumns requires.
    s->bind(1, idList.dump());
    s->bind(5, page.viewer);
    while (s->executeStep()) slice.rows.push_back(readFeed(*s));
    return slice;
  });
}

// Reads n bytes with the most significant first: 0x01 0x02 gives 258. The caller must have checked
// that n bytes are there, and n may be at most 4 to fit the result.
uint32_t bigEndian(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace feed_store

// Tells the type from the leading bytes and not from a name or a declared type. Each branch checks
// the length before it reads a size field, and data of another kind or too short gives nullopt.
std::optional<PictureInfo> sniffPicture(const base::Data& b) {
  const size_t n = b.size();
  // In a PNG the first chunk holds the width at byte 16 and the height at byte 20, four bytes
  // each, so 24 bytes are needed.
  if (n >= 24 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
    return PictureInfo{"image/png", int(feed_store::bigEndian(&b[16], 4)), int(feed_store::bigEndian(&b[20], 4))};
  }
  if (n >= 10 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8') {
    // GIF stores its sizes with the low byte first, the other way round from PNG and JPEG: 0x40
    // 0x01 is 320.
    return PictureInfo{"image/gif", b[6] | (b[7] << 8), b[8] | (b[9] << 8)};
  }
  if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
    // Walk the markers to the first start-of-frame, which holds the size.
    size_t i = 2;
    // Four bytes are needed at each stop: 0xFF, the marker and its two-byte length.
    while (i + 4 <= n) {
      // A segment has to begin with 0xFF. Anything else means the walk is no longer on a marker,
      // and the size is given up.
      if (b[i] != 0xFF) break;
      const uint8_t marker = b[i + 1];
      // 0xFF may be repeated as padding before a marker, so the walk moves on by one byte and
      // looks again.
      if (marker == 0xFF) {
        ++i;
        continue;
      }
      // These markers stand alone with no length field, so just their own two bytes are skipped.
      if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
        i += 2;
        continue;
      }
      // The length counts its own two bytes but not the marker's two, hence the step of 2 + length
      // below. A segment of length 16 at offset 2 leads to offset 20.
      const size_t length = feed_store::bigEndian(&b[i + 2], 2);
      // C4, C8 and CC lie in the same range of codes but are not frame headers, so reading a size
      // from them would give nonsense.
      const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      // In a frame header the height is at i + 5 and the width at i + 7, so nine bytes must be
      // present. A length of 7 is the least that covers both fields.
      if (frame && i + 9 <= n && length >= 7) {
        return PictureInfo{"image/jpeg", int(feed_store::bigEndian(&b[i + 7], 2)), int(feed_store::bigEndian(&b[i + 5], 2))};
      }
      // A length below 2 does not even cover its own field, and following it would lead into the
      // middle of this segment.
      if (length < 2) break;
      i += 2 + length;
    }
    // Still known to be a JPEG, but without a size. addPicture then leaves the size out of the
    // picture's id.
    return PictureInfo{"image/jpeg", 0, 0};
  }
  return std::nullopt;
}

FeedStore::FeedStore(ServiceStore& store) : store_(store) {
  // Runs first, so the checks below find a feeds table. IF NOT EXISTS leaves an older table as it
  // is, without the newer columns, and they are added one group at a time.
  store_.ensureSchema(feed_store::kSchema);
  // A data folder from before feeds kept their kind and properties.
  store_.with([](SQLite::Database& db) {
    bool hasKind = false;
    // Column 1 of a table_info row is the column's name.
    SQLite::Statement columns(db, "PRAGMA table_info(feeds)");
    while (columns.executeStep()) hasKind |= columns.getColumn(1).getString() == "fflag";
    // fflag and props are added together, so looking for one of them answers for both.
    if (!hasKind) {
      db.exec("ALTER TABLE feeds ADD COLUMN fflag INTEGER NOT NULL DEFAULT 0");
      db.exec("ALTER TABLE feeds ADD COLUMN props TEXT");
    }
  });
  // ... and from before they kept a review flag.
  store_.with([](SQLite::Database& db) {
    // A check of its own, because a table can have fflag and still lack vflag.
    bool hasReview = false;
    SQLite::Statement columns(db, "PRAGMA table_info(feeds)");
    while (columns.executeStep()) hasReview |= columns.getColumn(1).getString() == "vflag";
    // Existing rows get 0, which is the state approveMeal sets, so they do not enter review. The
    // index after this names vflag and can be made just once the column exists, so it cannot move
    // into kSchema.
    if (!hasReview) db.exec("ALTER TABLE feeds ADD COLUMN vflag INTEGER NOT NULL DEFAULT 0");
    // The stand-in reviewer looks for due invitations before timeline reads:
    // only the few under review are indexed.
    db.exec("CREATE INDEX IF NOT EXISTS feeds_under_review ON feeds (created) WHERE fflag = 6 AND vflag = 1");
  });
}

// --- Feeds ----------------------------------------------------------------------

int64_t FeedStore::addFeed(Feed feed) {
  // A creation time of 0 stands for "now"; a time that is set is kept as given.
  if (feed.created == 0) feed.created = ServiceStore::now();
  return store_.with([&](SQLite::Database& db) {
    SQLite::Statement s(db,
                        "INSERT INTO feeds (uid, gid, text, pics, latitude, longitude, address, poiid, top, share, "
                        "share_to_friends, created, fflag, props, vflag) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, feed.uid);
    s.bind(2, feed.gid);
    s.bind(3, feed.text);
    s.bind(4, feed_store::joinIds(feed.pictures));
    // A parameter left unbound is stored as NULL, and readFeed turns that back into an empty
    // optional. The same holds for null props below.
    if (feed.latitude) s.bind(5, *feed.latitude);
    if (feed.longitude) s.bind(6, *feed.longitude);
    s.bind(7, feed.address);
    s.bind(8, feed.poiid);
    s.bind(9, feed.top ? 1 : 0);
    s.bind(10, feed.share ? 1 : 0);
    s.bind(11, feed.shareToFriends);
    s.bind(12, feed.created);
    s.bind(13, feed.fflag);
    if (!feed.props.is_null()) s.bind(14, feed.props.dump());
    s.bind(15, feed.vflag);
    s.exec();
    // Has to be read before another insert on this connection, which would replace the value.
    return db.getLastInsertRowid();
  });
}

// Publishes at most once per author and key, so a client can repeat a request whose answer it
// lost. The second value tells whether the feed was already there. An empty key turns this off,
// and each call then adds a feed.
FeedStore::Added FeedStore::addFeed(Feed feed, const std::string& key) {
  if (key.empty()) return {addFeed(std::move(feed)), false};
  return store_.transaction([&](SQLite::Database& db) -> Added {
    SQLite::Statement known(db, "SELECT feed FROM feed_publish_keys WHERE uid = ? AND key = ?");
    known.bind(1, feed.uid);
    known.bind(2, key);
    // A known key returns the first feed's id and drops the new content, even if it differs.
    if (known.executeStep()) return {known.getColumn(0).getInt64(), true};
    // Copied before the move below, after which feed.uid can no longer be relied on.
    const std::string uid = feed.uid;
    // The feed and its key are written in one transaction, so a feed is not kept without the key
    // that would stop its repetition.
    const int64_t id = addFeed(std::move(feed));
    SQLite::Statement remember(db, "INSERT INTO feed_publish_keys (uid, key, feed) VALUES (?, ?, ?)");
    remember.bind(1, uid);
    remember.bind(2, key);
    remember.bind(3, id);
    remember.exec();
    return {id, false};
  });
}

// The viewer decides `liked` and `enrollType` but does not restrict what is found: the feed is
// returned whether or not he may see it, so callers have to check that themselves.
std::optional<FeedStore::Feed> FeedStore::feed(int64_t id, const std::string& viewer) const {
  auto s = store_.statement("SELECT " + std::string(feed_store::kFeedColumns) + " FROM feeds f WHERE f.id = ?1");
  s->bind(1, id);
  s->bind(5, viewer);
  if (!s->executeStep()) return std::nullopt;
  return feed_store::readFeed(*s);
}

bool FeedStore::deleteFeed(int64_t id) {
  // Read before the rows go, since afterwards nothing tells which pictures the feed named.
  const auto before = feed(id);
  const bool deleted = store_.transaction([&](SQLite::Database& db) {
    // The schema declares no foreign keys, so the rows that hang on a feed are deleted by hand. A
    // new table that refers to a feed needs its own line here.
    for (const char* sql : {"DELETE FROM feed_comments WHERE feed = ?", "DELETE FROM feed_likes WHERE feed = ?",
                            "DELETE FROM feed_publish_keys WHERE feed = ?", "DELETE FROM meal_applicants WHERE feed = ?"}) {
      SQLite::Statement s(db, sql);
      s.bind(1, id);
      s.exec();
    }
    SQLite::Statement s(db, "DELETE FROM feeds WHERE id = ?");
    s.bind(1, id);
    return s.exec() > 0;
  });
  // Comes after the delete, because releasePictures keeps a picture whose file is still in use,
  // and the feed's own row would count as a use.
  if (deleted && before) releasePictures(feed_store::picturesNamedBy(*before));
  return deleted;
}

// Returns whether the feed exists, not whether the mark changed: SQLite counts a matched row as
// changed even when the value was the same.
bool FeedStore::setTop(int64_t id, bool top) {
  return store_.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "UPDATE feeds SET top = ? WHERE id = ?");
    s.bind(1, top ? 1 : 0);
    s.bind(2, id);
    return s.exec() > 0;
  });
}

bool FeedStore::setProps(int64_t id, const nlohmann::json& props) {
  const auto before = feed(id);
  const bool changed = store_.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "UPDATE feeds SET props = ? WHERE id = ?");
    // Null props leave the parameter unbound, which clears the column to NULL.
    if (!props.is_null()) s.bind(1, props.dump());
    s.bind(2, id);
    return s.exec() > 0;
  });
  if (changed && before) {
    // The feed as it now stands, with the old picture list and the new props. A picture that moved
    // out of props but is still in the list is thereby counted as named and not released.
    Feed after = *before;
    after.props = props;
    releasePictures(feed_store::notIn(feed_store::picturesNamedBy(*before), feed_store::picturesNamedBy(after)));
  }
  return changed;
}

// Replaces text, pictures, coordinates and address of the feed with feed.id. Group, kind, props
// and flags in the argument are ignored. The new values replace the old ones outright, so a
// missing latitude or longitude clears the stored one.
bool FeedStore::updateContent(const Feed& feed) {
  const auto before = this->feed(feed.id);
  const bool changed = store_.with([&](SQLite::Database& db) {
    SQLite::Statement s(db,
                        "UPDATE feeds SET text = ?, pics = ?, latitude = ?, longitude = ?, address = ? WHERE id = ?");
    s.bind(1, feed.text);
    s.bind(2, feed_store::joinIds(feed.pictures));
    if (feed.latitude) s.bind(3, *feed.latitude);
    if (feed.longitude) s.bind(4, *feed.longitude);
    s.bind(5, feed.address);
    s.bind(6, feed.id);
    return s.exec() > 0;
  });
  // Props are not written here, so comparing the two picture lists is enough.
  if (changed && before) releasePictures(feed_store::notIn(before->pictures, feed.pictures));
  return changed;
}

FeedStore::Slice<FeedStore::Feed> FeedStore::friendsTimeline(const std::string& uid, const Page& page) const {
  // Hidden authors are left out before paging, so a page stays full.
  return store_.read([&] {
    // A group's feed appears here just when it was also shared to friends, and meal invitations
    // are left out. The condition stands without `f.` because mergedFeedPage selects the ids
    // without an alias.
    return feed_store::mergedFeedPage(store_, "uid", friendsTimelineAuthors(uid),
                                      "(gid = '' OR share_to_friends != 0) AND fflag != 6", page);
  });
}

namespace feed_store {

// The blocks' table belongs to the contact routes; a service without them
// hides nobody by them.
bool hasCircleBlocks(const ServiceStore& store) {
  // SQLite refuses to prepare a statement that names a missing table, so callers have to ask this
  // before they use the blocks' table in their SQL.
  auto s = store.statement("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'contact_circle_blocks'");
  return s->executeStep();
}

}  // namespace feed_store

std::vector<std::string> FeedStore::friendsTimelineAuthors(const std::string& reader) const {
  // The reader and whom he follows, less those he shields, those who withhold
  // their circle from him ("not_share") and those who black-listed him: one
  // query, sorted.
  constexpr std::string_view kFollowed = "SELECT ?1 UNION SELECT target FROM follows WHERE uid = ?1 ";
  // SQLite works through a chain of UNION and EXCEPT from left to right, so each EXCEPT takes from
  // the set built so far. 'shield' is looked up by the reader as owner, 'not_share' by the reader
  // as target. If r follows a and b, and b has a 'not_share' row for r, the result is a and r.
  constexpr std::string_view kBlocked =
      "EXCEPT SELECT target FROM contact_circle_blocks WHERE uid = ?1 AND kind = 'shield' "
      "EXCEPT SELECT uid FROM contact_circle_blocks WHERE target = ?1 AND kind = 'not_share' ";
  // `uid != ?1` keeps the reader in his own timeline. The final ORDER BY sorts the whole chain,
  // and friendsTimelineReaders depends on that order for its binary search.
  constexpr std::string_view kBlackListers = "EXCEPT SELECT uid FROM blacklist WHERE target = ?1 AND uid != ?1 ORDER BY 1";
  return store_.with([&](const SQLite::Database&) {
    auto s = store_.statement(std::string(kFollowed) +
                              (feed_store::hasCircleBlocks(store_) ? std::string(kBlocked) : std::string()) +
                              std::string(kBlackListers));
    s->bind(1, reader);
    std::vector<std::string> authors;
    while (s->executeStep()) authors.push_back(s->getColumn(0).getString());
    return authors;
  });
}

// The owners whose circle is closed to the viewer, by 'not_share' or by their blacklist. Shields
// are not considered, as those are the viewer's own choice about what he reads.
std::set<std::string> FeedStore::circleKeptFrom(const std::string& viewer) const {
  return store_.with([&](const SQLite::Database&) {
    auto s = store_.statement(feed_store::hasCircleBlocks(store_)
                                  ? "SELECT uid FROM contact_circle_blocks WHERE target = ?1 AND kind = 'not_share' "
                                    "UNION SELECT uid FROM blacklist WHERE target = ?1"
                                  : "SELECT uid FROM blacklist WHERE target = ?1");
    s->bind(1, viewer);
    std::set<std::string> owners;
    while (s->executeStep()) owners.insert(s->getColumn(0).getString());
    // Nobody is kept from his own circle, whatever rows name him on both sides.
    owners.erase(viewer);
    return owners;
  });
}

// Answers for one pair and looks at 'not_share' alone. Unlike circleKeptFrom it does not count a
// blacklist entry, so the two can differ for the same people.
bool FeedStore::withholdsCircleFrom(const std::string& owner, const std::string& viewer) const {
  if (owner == viewer) return false;
  return store_.with([&](const SQLite::Database&) {
    if (!feed_store::hasCircleBlocks(store_)) return false;
    auto s = store_.statement(
        "SELECT 1 FROM contact_circle_blocks WHERE uid = ?1 AND target = ?2 AND kind = 'not_share'");
    s->bind(1, owner);
    s->bind(2, viewer);
    return s->executeStep();
  });
}

// Finds the readers by building each follower's author list and looking for the author in it.
// Timeline and reader list thus follow the same rules, at the price of one query per follower. The
// author himself is not among the results.
std::vector<std::string> FeedStore::friendsTimelineReaders(const std::string& author) const {
  std::vector<std::string> readers;
  for (const auto& follower : store_.followers(author)) {
    if (follower == author) continue;
    const auto authors = friendsTimelineAuthors(follower);
    if (std::binary_search(authors.begin(), authors.end(), author)) readers.push_back(follower);
  }
  return readers;
}

FeedStore::Slice<FeedStore::Feed> FeedStore::userTimeline(const std::string& uid, const Page& page,
                                                          Scope scope) const {
  // A meal invitation is listed by the meal lists; a person's feeds show it
  // as the link his circle got (shareMealInCircle).
  switch (scope) {
    // The inner parentheses are needed: without them AND would bind tighter than OR, and feeds of
    // other people that were shared to friends would match.
    case Scope::Personal:
      return feed_store::feedPage(store_, "f.uid = ?1 AND (f.gid = '' OR f.share_to_friends != 0) AND f.fflag != 6",
                                  page, uid);
    case Scope::Groups:
      return feed_store::feedPage(store_, "f.uid = ?1 AND f.gid != ''", page, uid);
    // Leaves the switch for the query below, which takes personal and group feeds together.
    case Scope::All:
      break;
  }
  return feed_store::feedPage(store_, "f.uid = ?1 AND f.fflag != 6", page, uid);
}

FeedStore::Slice<FeedStore::Feed> FeedStore::groupTimeline(const std::string& gid, const Page& page,
                                                           std::optional<int64_t> kind) const {
  // The kind goes to ?6 as `extra`. It has to stay out of the second query, which has no such
  // parameter to bind.
  if (kind) return feed_store::feedPage(store_, "f.gid = ?1 AND f.fflag = ?6", page, gid, kind);
  return feed_store::feedPage(store_, "f.gid = ?1", page, gid);
}

// The mark is tested in the SQL and not on rows already read, so pages stay full and the cursor
// stays right.
FeedStore::Slice<FeedStore::Feed> FeedStore::groupEssence(const std::string& gid, const Page& page) const {
  return feed_store::feedPage(store_, "f.gid = ?1 AND " + std::string(feed_store::kEssenceCondition), page, gid);
}

FeedStore::Slice<FeedStore::Feed> FeedStore::groupsCollection(const std::string& uid, const Page& page) const {
  return groupsTimeline(store_.groupsOf(uid), page);
}

FeedStore::Slice<FeedStore::Feed> FeedStore::groupsTimeline(const std::vector<std::string>& gids,
                                                             const Page& page) const {
  // "1" is a condition that holds for each row, since mergedFeedPage expects a filter. An empty
  // list of groups gives an empty slice, and a group listed twice does not repeat its feeds.
  return feed_store::mergedFeedPage(store_, "gid", gids, "1", page);
}

FeedStore::Slice<FeedStore::Feed> FeedStore::activitiesCreatedBy(const std::string& uid, const Page& page) const {
  return feed_store::feedPage(
      store_, "f.uid = ?1 AND f.fflag = 2 AND f.gid != '' AND " + std::string(feed_store::kNotRepost), page, uid);
}

FeedStore::Slice<FeedStore::Feed> FeedStore::activitiesJoinedBy(const std::string& uid, const Page& page) const {
  // Joining an activity is recorded as a like on its feed. The user is matched through feed_likes
  // here and not through f.uid, so an activity's own poster finds it in this list just when he has
  // liked it.
  return feed_store::feedPage(
      store_, "f.fflag = 2 AND f.gid != '' AND EXISTS (SELECT 1 FROM feed_likes j WHERE j.feed = f.id AND j.uid = ?1)",
      page, uid);
}

FeedStore::Slice<FeedStore::Feed> FeedStore::mealsHostedBy(const std::string& uid, const Page& page) const {
  // Props without `cancelled`, or props that are not JSON, give NULL. NOT NULL is again NULL and
  // would drop the meal, so coalesce turns it into 0 first.
  return feed_store::feedPage(store_,
                              "f.uid = ?1 AND f.fflag = 6 AND " + std::string(feed_store::kNotRepost) +
                                  " AND NOT coalesce(CASE WHEN json_valid(f.props) THEN "
                                  "json_extract(f.props, '$.cancelled') END, 0)",
                              page, uid);
}

// --- Comments -------------------------------------------------------------------

int64_t FeedStore::addComment(Comment comment) {
  // The feed and the comment replied to are stored by the ids given, without a look at whether
  // they exist; that is left to the caller.
  if (comment.created == 0) comment.created = ServiceStore::now();
  return store_.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT INTO feed_comments (feed, uid, text, reply_to, created) VALUES (?, ?, ?, ?, ?)");
    s.bind(1, comment.feedId);
    s.bind(2, comment.uid);
    s.bind(3, comment.text);
    s.bind(4, comment.replyTo);
    s.bind(5, comment.created);
    s.exec();
    return db.getLastInsertRowid();
  });
}

std::optional<FeedStore::Comment> FeedStore::comment(int64_t id) const {
  auto s = store_.statement("SELECT id, feed, uid, text, reply_to, created FROM feed_comments WHERE id = ?");
  s->bind(1, id);
  if (!s->executeStep()) return std::nullopt;
  return feed_store::readComment(*s);
}

// Replies to the comment stay and keep its id in reply_to, so a reader of comments can meet an id
// that no longer leads anywhere.
bool FeedStore::deleteComment(int64_t id) {
  return store_.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "DELETE FROM feed_comments WHERE id = ?");
    s.bind(1, id);
    return s.exec() > 0;
  });
}

FeedStore::Slice<FeedStore::Comment> FeedStore::comments(int64_t feedId, const Page& page) const {
  return feed_store::readPage<Comment>(
      store_,
      "SELECT id, feed, uid, text, reply_to, created FROM feed_comments WHERE feed = ?1 AND id < ?2 AND id > ?3 "
      "ORDER BY id DESC LIMIT ?4",
      page, feedId, feed_store::readComment, feed_store::commentIdOf);
}

// --- Likes ----------------------------------------------------------------------

std::optional<int64_t> FeedStore::like(int64_t feedId, const std::string& uid) {
  return store_.with([&](SQLite::Database& db) -> std::optional<int64_t> {
    // The table allows one like per feed and user. IGNORE turns a second one into an insert of no
    // rows instead of an error.
    SQLite::Statement s(db, "INSERT OR IGNORE INTO feed_likes (feed, uid, created) VALUES (?, ?, ?)");
    s.bind(1, feedId);
    s.bind(2, uid);
    s.bind(3, ServiceStore::now());
    // Must be checked before the row id is read: an ignored insert leaves the id of some earlier
    // insert in place. An empty result tells the caller that the like was already there.
    if (s.exec() == 0) return std::nullopt;
    return db.getLastInsertRowid();
  });
}

std::optional<FeedStore::Like> FeedStore::likeOf(int64_t feedId, const std::string& uid) const {
  auto s = store_.statement("SELECT id, feed, uid, created FROM feed_likes WHERE feed = ? AND uid = ?");
  s->bind(1, feedId);
  s->bind(2, uid);
  if (!s->executeStep()) return std::nullopt;
  return feed_store::readLike(*s);
}

std::optional<FeedStore::Like> FeedStore::unlike(int64_t feedId, const std::string& uid) {
  return store_.transaction([&](SQLite::Database& db) -> std::optional<Like> {
    // Looked up and deleted within one transaction. The row is returned as it was, because its id
    // and time cannot be read once it is gone.
    auto existing = likeOf(feedId, uid);
    if (!existing) return std::nullopt;
    SQLite::Statement s(db, "DELETE FROM feed_likes WHERE id = ?");
    s.bind(1, existing->id);
    s.exec();
    return existing;
  });
}

FeedStore::Slice<FeedStore::Like> FeedStore::likes(int64_t feedId, const Page& page) const {
  return feed_store::readPage<Like>(
      store_,
      "SELECT id, feed, uid, created FROM feed_likes WHERE feed = ?1 AND id < ?2 AND id > ?3 ORDER BY id DESC "
      "LIMIT ?4",
      page, feedId, feed_store::readLike, feed_store::likeIdOf);
}

int64_t FeedStore::addMeal(Feed feed, const std::string& roomName) {
  // Set here whatever the caller passed, as the meal queries find their rows by this value.
  feed.fflag = 6;
  // The room comes first because the feed carries its id in props. Both belong to one transaction,
  // so that they are made together.
  return store_.transaction([&](SQLite::Database&) {
    const std::string room = store_.createGroup(feed.uid, {{"name", roomName}, {"cat1", 3}});
    // Props of another JSON kind, such as an array, are replaced, since a named key can be set
    // just on an object or null.
    if (!feed.props.is_object()) feed.props = nlohmann::json::object();
    feed.props["chat_room_id"] = room;
    return addFeed(std::move(feed));
  });
}

// Returns the full list without paging, newest first. Meals still under review are included with
// their vflag, so the caller has to decide who may see them. Group meals, reposts and cancelled
// ones are left out.
std::vector<FeedStore::Feed> FeedStore::listableMeals(const std::string& viewer) const {
  return store_.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT " + std::string(feed_store::kFeedColumns) +
                                " FROM feeds f WHERE f.fflag = 6 AND f.gid = '' AND " +
                                std::string(feed_store::kNotRepost) +
                                " AND NOT coalesce(CASE WHEN json_valid(f.props) THEN "
                                "json_extract(f.props, '$.cancelled') END, 0) ORDER BY f.id DESC");
    // ?5 is the one parameter in this query; it keeps its number because kFeedColumns names it so.
    s.bind(5, viewer);
    std::vector<Feed> rows;
    while (s.executeStep()) rows.push_back(feed_store::readFeed(s));
    return rows;
  });
}

// The bound is inclusive. Cancelled meals and reposts count too, so cancelling does not lower the
// number.
int64_t FeedStore::mealsCreatedSince(const std::string& uid, int64_t since) const {
  return store_.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT count(*) FROM feeds WHERE fflag = 6 AND uid = ? AND created >= ?");
    s.bind(1, uid);
    s.bind(2, since);
    return s.executeStep() ? s.getColumn(0).getInt64() : int64_t(0);
  });
}

// The raw texts of all meals, oldest first, cancelled ones and those under review included.
std::vector<std::string> FeedStore::mealTexts() const {
  return store_.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT text FROM feeds WHERE fflag = 6 ORDER BY id");
    std::vector<std::string> texts;
    while (s.executeStep()) texts.push_back(s.getColumn(0).getString());
    return texts;
  });
}

// The test on fflag leaves other kinds of feed untouched and returns false for them. Approving a
// meal twice returns true both times.
bool FeedStore::approveMeal(int64_t id) {
  return store_.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "UPDATE feeds SET vflag = 0 WHERE id = ? AND fflag = 6");
    s.bind(1, id);
    return s.exec() > 0;
  });
}

// Approves the meals under review that were created at `createdBy` or earlier and returns how many
// there were. With 1000, a meal from 1000 is approved and one from 1001 waits.
int64_t FeedStore::approveMealsCreatedBy(int64_t createdBy) {
  return store_.with([&](SQLite::Database& db) {
    // A read that finds nothing due writes nothing (and takes no write lock).
    {
      // Uses the same condition as the feeds_under_review index, which holds just the rows in
      // question. The block around it closes this statement before the update begins.
      auto due = store_.statement("SELECT EXISTS (SELECT 1 FROM feeds WHERE fflag = 6 AND vflag = 1 AND created <= ?)");
      due->bind(1, createdBy);
      if (!due->executeStep() || due->getColumn(0).getInt() == 0) return int64_t(0);
    }
    SQLite::Statement s(db, "UPDATE feeds SET vflag = 0 WHERE fflag = 6 AND vflag = 1 AND created <= ?");
    s.bind(1, createdBy);
    return int64_t(s.exec());
  });
}

// --- Meal applicants ---------------------------------------------------------------

std::optional<int64_t> FeedStore::addApplicant(Applicant applicant) {
  if (applicant.created == 0) applicant.created = ServiceStore::now();
  return store_.with([&](SQLite::Database& db) -> std::optional<int64_t> {
    SQLite::Statement s(db,
                        "INSERT OR IGNORE INTO meal_applicants (feed, uid, enrolltype, msg, telephone, created) "
                        "VALUES (?, ?, ?, ?, ?, ?)");
    s.bind(1, applicant.feedId);
    s.bind(2, applicant.uid);
    s.bind(3, applicant.enrollType);
    s.bind(4, applicant.msg);
    s.bind(5, applicant.telephone);
    s.bind(6, applicant.created);
    // One sign-up per feed and user: a second attempt returns nothing and leaves the first row's
    // message, telephone and enrolltype unchanged.
    if (s.exec() == 0) return std::nullopt;
    return db.getLastInsertRowid();
  });
}

int64_t FeedStore::acceptedApplicants(int64_t feedId) const {
  return store_.with([&](SQLite::Database& db) {
    // An enrolltype of 2 is what acceptApplicant writes. count(*) yields one row even for an
    // unknown feed, so the step's result needs no check.
    SQLite::Statement s(db, "SELECT count(*) FROM meal_applicants WHERE feed = ? AND enrolltype = 2");
    s.bind(1, feedId);
    s.executeStep();
    return s.getColumn(0).getInt64();
  });
}

std::optional<FeedStore::Applicant> FeedStore::acceptApplicant(int64_t feedId, const std::string& uid) {
  // Read and change under one lock: of two agreements at once, one finds the row accepted.
  return store_.transaction([&](SQLite::Database& db) -> std::optional<Applicant> {
    SQLite::Statement read(db,
                           "SELECT id, feed, uid, enrolltype, msg, telephone, created FROM meal_applicants "
                           "WHERE feed = ? AND uid = ?");
    read.bind(1, feedId);
    read.bind(2, uid);
    if (!read.executeStep()) return std::nullopt;
    // Kept from before the update and returned as it was. An enrollType of 2 in the result
    // therefore tells the caller that the applicant had been accepted earlier; nothing is returned
    // when there was no sign-up.
    Applicant before = feed_store::readApplicant(read);
    SQLite::Statement accept(db, "UPDATE meal_applicants SET enrolltype = 2 WHERE id = ?");
    accept.bind(1, before.id);
    accept.exec();
    return before;
  });
}

FeedStore::Slice<FeedStore::Applicant> FeedStore::applicants(int64_t feedId, const Page& page) const {
  return feed_store::readPage<Applicant>(
      store_,
      "SELECT id, feed, uid, enrolltype, msg, telephone, created FROM meal_applicants WHERE feed = ?1 AND id < ?2 "
      "AND id > ?3 ORDER BY id DESC LIMIT ?4",
      page, feedId, feed_store::readApplicant, feed_store::applicantIdOf);
}

// --- Pictures -------------------------------------------------------------------

std::string FeedStore::addPicture(const base::Data& bytes, const std::string& uid, const std::string& gid) {
  auto info = sniffPicture(bytes);
  // Bytes of an unknown kind are stored as well, with an empty content type.
  std::string file = store_.storeFile(bytes, info ? info->contentType : std::string(), ServiceStore::FileKind::Picture);
  // An empty name means that the file was not stored. The empty id passes this on, and callers
  // must not put it into a feed.
  if (file.empty()) return {};
  std::string id = file;
  if (info && info->width > 0 && info->height > 0) {
    // The size is made part of the id, so a picture of 640 by 480 gets "640-480-" before the
    // file's name. The id is therefore not always the file's name, and pictureFile has to be asked
    // for it.
    id = std::to_string(info->width) + "-" + std::to_string(info->height) + "-" + file;
  }
  store_.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT INTO feed_pictures (id, file, uid, gid, created) VALUES (?, ?, ?, ?, ?)");
    s.bind(1, id);
    s.bind(2, file);
    s.bind(3, uid);
    s.bind(4, gid);
    s.bind(5, ServiceStore::now());
    s.exec();
  });
  return id;
}

// Looks the file up by the full id, size prefix included. An id that addPicture did not hand out
// gives nullopt.
std::optional<std::string> FeedStore::pictureFile(const std::string& pictureId) const {
  return store_.with([&](SQLite::Database& db) -> std::optional<std::string> {
    SQLite::Statement s(db, "SELECT file FROM feed_pictures WHERE id = ?");
    s.bind(1, pictureId);
    if (!s.executeStep()) return std::nullopt;
    return s.getColumn(0).getString();
  });
}

// Takes each id on its own in a transaction of its own. An id that appears twice finds no row the
// second time and is skipped.
void FeedStore::releasePictures(const std::vector<std::string>& pictureIds) {
  for (const auto& id : pictureIds) {
    // The lookup and the deletes in one step: nothing can name the file between them.
    store_.transaction([&](SQLite::Database& db) {
      const auto file = pictureFile(id);
      // The return leaves just this callback, so the loop goes on with the next id. It covers both
      // texts that are no picture ids and pictures whose file is still in use elsewhere.
      if (!file || store_.fileNamed(*file, {"feed_pictures"})) return;
      SQLite::Statement s(db, "DELETE FROM feed_pictures WHERE id = ?");
      s.bind(1, id);
      s.exec();
      store_.releaseFile(*file);
    });
  }
}

std::optional<std::string> FeedStore::pictureOwner(const std::string& pictureId) const {
  return store_.with([&](SQLite::Database& db) -> std::optional<std::string> {
    SQLite::Statement s(db, "SELECT uid FROM feed_pictures WHERE id = ?");
    s.bind(1, pictureId);
    if (!s.executeStep()) return std::nullopt;
    return s.getColumn(0).getString();
  });
}

// --- Demo feeds -----------------------------------------------------------------

namespace feed_store {

// A picture in the demo data is either a string of base64 or an object that names a file in
// pictureDir. Without a directory the second form is unavailable and gives nullopt.
std::optional<base::Data> seedPictureBytes(const nlohmann::json& picture, const std::string& pictureDir) {
  if (picture.is_string()) return base::base64::decode(picture.get<std::string>());
  // The order of the tests matters: reading a key of a const JSON object requires that the key
  // exists, so `contains` has to come before the brackets.
  if (!picture.is_object() || !picture.contains("file") || !picture["file"].is_string() || pictureDir.empty()) {
    return std::nullopt;
  }
  auto path = base::file::appendPathComponent(pictureDir, picture["file"].get<std::string>());
  if (!path) return std::nullopt;
  return base::file::readData(*path);
}

// Whole numbers are accepted as text, so a uid written as 1001 equals one written as "1001". A
// missing key, another type or a value that is no object gives an empty string.
std::string textOf(const nlohmann::json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) return {};
  const auto& v = object[key];
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  return {};
}

}  // namespace feed_store

std::map<std::string, int64_t> seedFeeds(ServiceStore& store, const nlohmann::json& feeds,
                                         const std::string& pictureDir, const std::function<void(int64_t)>& onMeal) {
  // Maps the `key` of an entry to the id its feed received. Entries without a key are still added,
  // and of two with the same key the later one stays in the map.
  std::map<std::string, int64_t> keyed;
  if (!feeds.is_array()) return keyed;
  FeedStore feedStore(store);
  for (const auto& entry : feeds) {
    FeedStore::Feed feed;
    feed.uid = feed_store::textOf(entry, "uid");
    // This also weeds out entries that are no objects, as textOf gives them an empty uid. The
    // lookups below rely on having an object.
    if (feed.uid.empty()) {
      PLX_LOG_WARN("demo feed without uid skipped");
      continue;
    }
    feed.gid = feed_store::textOf(entry, "group");
    feed.text = feed_store::textOf(entry, "text");
    if (entry.contains("fflag") && entry["fflag"].is_number_integer()) feed.fflag = entry["fflag"].get<int64_t>();
    if (entry.contains("props") && entry["props"].is_object()) feed.props = entry["props"];
    feed.top = entry.value("top", false) == true;
    if (entry.contains("shareToFriends") && entry["shareToFriends"].is_number_integer()) {
      feed.shareToFriends = entry["shareToFriends"].get<int64_t>();
    }
    if (entry.contains("activity") && entry["activity"].is_object()) {
      // A demo activity always lies ahead of the day the world is made.
      nlohmann::json activity = entry["activity"];
      if (activity.contains("startsInHours") && activity["startsInHours"].is_number()) {
        const auto hours = activity["startsInHours"].get<double>();
        // The demo data gives an offset in hours, and the stored text gets a date instead: 1.5
        // hours becomes now plus 5400 seconds.
        activity["start_time"] = serviceDate(ServiceStore::now() + int64_t(hours * 3600));
        activity.erase("startsInHours");
      }
      // The activity takes the place of any `text` in the entry. It does not set the kind, so the
      // entry has to bring its own `fflag`.
      feed.text = activity.dump();
    }
    std::string roomName;
    if (entry.contains("meal") && entry["meal"].is_object()) {
      // Overrides an `fflag` given in the entry, so a `meal` object is enough to make an
      // invitation.
      feed.fflag = 6;
      nlohmann::json invitation = entry["meal"];
      if (invitation.contains("startsInHours") && invitation["startsInHours"].is_number()) {
        const auto hours = invitation["startsInHours"].get<double>();
        invitation["start_time"] = serviceDate(ServiceStore::now() + int64_t(hours * 3600));
        invitation.erase("startsInHours");
      }
      feed.text = invitation.dump();
    }
    // Every meal invitation comes with its chat room, named after its topic.
    const bool meal = feed.fflag == 6;
    if (meal) {
      // The topic is taken from the finished text, so it is found both for a `meal` object and for
      // an entry that gave the invitation as JSON text with its own `fflag`. Text that is not JSON
      // leaves the room name empty.
      const nlohmann::json invitation = base::json::parse(feed.text).value_or(nullptr);
      if (invitation.is_object() && invitation.contains("topic") && invitation["topic"].is_string()) {
        roomName = invitation["topic"].get<std::string>();
      }
    }
    if (entry.contains("vflag") && entry["vflag"].is_number_integer()) feed.vflag = entry["vflag"].get<int64_t>();
    if (entry.contains("place") && entry["place"].is_object()) {
      const auto& place = entry["place"];
      if (place.contains("latitude") && place["latitude"].is_number()) feed.latitude = place["latitude"].get<double>();
      if (place.contains("longitude") && place["longitude"].is_number()) feed.longitude = place["longitude"].get<double>();
      feed.address = feed_store::textOf(place, "address");
    }
    if (entry.contains("pictures") && entry["pictures"].is_array()) {
      for (const auto& picture : entry["pictures"]) {
        // Pictures are stored before the feed, whose row lists their ids. One that cannot be read
        // is left out and the rest of the feed is still made.
        auto bytes = feed_store::seedPictureBytes(picture, pictureDir);
        if (!bytes || bytes->empty()) {
          PLX_LOG_WARN("demo feed picture unreadable, skipped");
          continue;
        }
        std::string id = feedStore.addPicture(*bytes, feed.uid, feed.gid);
        if (!id.empty()) feed.pictures.push_back(id);
      }
    }
    // The feed has to exist before its comments, likes and applicants, which are stored under its
    // id. A meal without a topic gets the fixed room name.
    const int64_t feedId = meal ? feedStore.addMeal(feed, roomName.empty() ? "蹭饭聊天" : roomName) : feedStore.addFeed(feed);
    // Called before the comments, likes and applicants of this meal are added, so the callback
    // does not find them yet.
    if (meal && onMeal) onMeal(feedId);
    if (auto key = feed_store::textOf(entry, "key"); !key.empty()) keyed[key] = feedId;
    if (entry.contains("comments") && entry["comments"].is_array()) {
      // Has one id for each comment in the JSON, so that `replyTo` can give a position in that
      // list: 0 means the first comment.
      std::vector<int64_t> added;
      for (const auto& c : entry["comments"]) {
        FeedStore::Comment comment;
        comment.feedId = feedId;
        comment.uid = feed_store::textOf(c, "uid");
        comment.text = feed_store::textOf(c, "text");
        if (c.is_object() && c.contains("replyTo") && c["replyTo"].is_number_integer()) {
          const auto index = c["replyTo"].get<int64_t>();
          // A reply can point just to a comment listed before it. Other positions leave the
          // comment without a reply target.
          if (index >= 0 && size_t(index) < added.size()) comment.replyTo = added[size_t(index)];
        }
        // A comment without a uid is not stored, but its place is filled with 0. Otherwise the
        // positions of the comments after it would shift and replies would go to the wrong one.
        added.push_back(comment.uid.empty() ? 0 : feedStore.addComment(comment));
      }
    }
    if (entry.contains("likes") && entry["likes"].is_array()) {
      for (const auto& uid : entry["likes"]) {
        // A user listed twice counts once, since `like` ignores the second insert.
        if (uid.is_string()) feedStore.like(feedId, uid.get<std::string>());
      }
    }
    if (entry.contains("applicants") && entry["applicants"].is_array()) {
      for (const auto& a : entry["applicants"]) {
        FeedStore::Applicant applicant;
        applicant.feedId = feedId;
        applicant.uid = feed_store::textOf(a, "uid");
        applicant.msg = feed_store::textOf(a, "msg");
        applicant.telephone = feed_store::textOf(a, "telephone");
        if (a.is_object() && a.contains("enrolltype") && a["enrolltype"].is_number_integer()) {
          // Lets demo data begin with people already accepted, by giving the value that
          // acceptedApplicants counts.
          applicant.enrollType = a["enrolltype"].get<int64_t>();
        }
        if (!applicant.uid.empty()) feedStore.addApplicant(applicant);
      }
    }
  }
  return keyed;
}

}  // namespace parlix::service
