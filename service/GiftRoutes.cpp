// The gift catalogue and giving a gift. A gift is paid, recorded and its
// messages numbered in one transaction; the messages go out after it, since
// the gateway takes its own lock before the store's.

#include "service/GiftRoutes.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "platform/base/Clock.h"
#include "platform/base/Date.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/ApiServer.h"
#include "service/CurrencyRoutes.h"
#include "service/GroupMemberEvents.h"
#include "service/NoticeRoutes.h"
#include "service/ProfileRoutes.h"
#include "service/RouteSupport.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"

namespace parlix::service {
namespace gift_routes {

using nlohmann::json;

// gift_sends keeps the price of one gift as paid, so a later change in the catalogue leaves past
// totals alone; gid is '' for a gift in a pair's chat. The ids rise in the order of recording,
// which the pages use to break ties, and the two indexes serve the lookups by receiver and by
// giver. IF NOT EXISTS lets the seeding functions and the registration each apply the schema.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS gift_catalogue (position INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE,
                                           scenes TEXT NOT NULL, gift TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS gift_sends (id INTEGER PRIMARY KEY AUTOINCREMENT, giver TEXT NOT NULL,
                                       receiver TEXT NOT NULL, gift_id TEXT NOT NULL, count INTEGER NOT NULL,
                                       price INTEGER NOT NULL, gid TEXT NOT NULL, time INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS gift_sends_by_receiver ON gift_sends (receiver, id);
CREATE INDEX IF NOT EXISTS gift_sends_by_giver ON gift_sends (giver, id);
)sql";

// A structured item: its content is {"id": <message type>, "body": {...}}.
constexpr char kItemStructuredBody = 17;
// The "id" in the message's content: this one in a pair's chat, the next in a group. giftItem()
// shapes the body differently for the two.
constexpr int kSingleGiftType = 50003;
constexpr int kGroupGiftType = 50001;
// Nine digits keep price × 99 far inside 64 bits.
constexpr size_t kMaxPriceDigits = 9;

// Empty text is not a number. Without maxLength the length is unlimited. The lambda takes unsigned
// char because std::isdigit is undefined for negative values, which the bytes of UTF-8 text can be
// as plain char.
bool isDigits(const std::string& text, size_t maxLength = std::string::npos) {
  return !text.empty() && text.size() <= maxLength &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// "12" or "12.5": the text of a non-negative number.
bool isDecimalText(const std::string& text) {
  // Both sides of the first dot must be digits, so "12." and ".5" are refused, and so is "1.2.3",
  // whose second part still holds a dot.
  const size_t dot = text.find('.');
  if (dot == std::string::npos) return isDigits(text);
  return isDigits(text.substr(0, dot)) && isDigits(text.substr(dot + 1));
}

// False for a missing key as well as for another type, so callers can go on to get<std::string>()
// without a throw.
bool isText(const json& gift, std::string_view key) {
  auto it = gift.find(key);
  return it != gift.end() && it->is_string();
}

// The gift as the client reads it: each known key only when it has its type.
json servedGift(const std::string& id, const json& stored) {
  // Starts from the stored record and takes away what has the wrong type; keys not checked here
  // pass through as stored. A record that is no object leaves just the "id".
  json gift = stored.is_object() ? stored : json::object();
  // The row's id wins over whatever the stored JSON says.
  gift["id"] = id;
  for (std::string_view key : {"name", "discount"}) {
    if (!isText(gift, key)) gift.erase(std::string(key));
  }
  // The type is tested first, since get() throws on other types. "3.5", "-1" or a ten-digit price
  // is dropped, and a gift without "price" can't be given: send() refuses it. What stays is at
  // most 999999999, and 99 of those are 98999999901.
  if (!isText(gift, "price") || !isDigits(gift["price"].get<std::string>(), kMaxPriceDigits)) gift.erase("price");
  // Unlike the price this may have a fraction, as it is for show and never charged. Its length is
  // not limited here; timesCount() sets its own limits.
  if (!isText(gift, "origin_price") || !isDecimalText(gift["origin_price"].get<std::string>()))
    gift.erase("origin_price");
  // Images of another type go altogether; in an images object just a wrong "effect_meta" goes and
  // the other entries stay.
  if (auto images = gift.find("images"); images != gift.end()) {
    if (!images->is_object()) {
      gift.erase(images);
    } else if (!isText(*images, "effect_meta")) {
      images->erase("effect_meta");
    }
  }
  return gift;
}

// A gift stored without scenes is offered everywhere. Otherwise an entry has to match as a whole:
// in "common,group_chat" the scene "group" finds nothing.
bool offeredIn(const std::string& scenes, const std::string& scene) {
  if (scenes.empty()) return true;
  const std::vector<std::string> list = splitList(scenes);
  return std::find(list.begin(), list.end(), scene) != list.end();
}

// Lists the gifts of one scene in the order they were first put in the catalogue. No scene means
// "common"; an unknown one is refused rather than answered with an empty list.
json catalogue(Call& call) {
  const std::string scene = call.optionalText("scene").value_or("common");
  if (std::find(std::begin(kGiftScenes), std::end(kGiftScenes), scene) == std::end(kGiftScenes))
    throw RouteError::badParameter("scene");
  json result = json::array();
  call.store().with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT id, scenes, gift FROM gift_catalogue ORDER BY position");
    while (s.executeStep()) {
      // Filtered here rather than in the SQL, because the scenes are one comma-joined text.
      if (!offeredIn(s.getColumn(1).getString(), scene)) continue;
      const std::string id = s.getColumn(0).getString();
      auto stored = base::json::parse(s.getColumn(2).getString());
      // A broken record is logged but still listed, with nothing except its "id", so one bad row
      // doesn't spoil the whole catalogue.
      if (!stored || !stored->is_object()) PLX_LOG_WARN("gift {}: stored record is not an object", id);
      result.push_back(servedGift(id, stored.value_or(json::object())));
    }
  });
  return result;
}

// The catalogue gift as served; nothing for an unknown id.
std::optional<json> catalogueGift(SQLite::Database& db, const std::string& id) {
  // Takes the open database instead of the store, so send() can read the price inside the
  // transaction that charges it.
  SQLite::Statement s(db, "SELECT gift FROM gift_catalogue WHERE id = ?");
  s.bind(1, id);
  if (!s.executeStep()) return std::nullopt;
  return servedGift(id, base::json::parse(s.getColumn(0).getString()).value_or(json::object()));
}

// send() fills this by position, so a field moved or added in the middle would silently shift the
// values there.
struct GivenGift {
  std::string giver;
  std::string receiver;
  json gift;  // as served, with its "id"
  int64_t count = 1;
  int64_t price = 0;  // of one, as paid
  std::string gid;    // empty in a pair's chat
  int64_t time = 0;
};

// Keeps a given gift for the gift pages. Call inside the caller's transaction.
void recordGift(ServiceStore& store, SQLite::Database& db, const GivenGift& given) {
  // Writes two records: the row behind the value, history and givers pages, and the receiver's
  // received gift, which adds up by gift. In one transaction they can't drift apart. Nothing is
  // charged here; paying is the caller's part.
  SQLite::Statement s(db,
                      "INSERT INTO gift_sends (giver, receiver, gift_id, count, price, gid, time) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?)");
  s.bind(1, given.giver);
  s.bind(2, given.receiver);
  s.bind(3, base::json::stringForKey(given.gift, "id"));
  s.bind(4, given.count);
  s.bind(5, given.price);
  s.bind(6, given.gid);
  s.bind(7, given.time);
  s.exec();
  // The receiver's gift page lists it with the gift's picture.
  putReceivedGift(store, given.receiver, given.gift, {}, given.count);
}

// One copy of the message: the folder it goes to and the person whose folder that is.
struct Delivery {
  std::string folderId;
  std::string uid;
};

// The gift message as the chat's gift row reads it: in a pair's conversation
// a custom body whose object is the receiver, in a group an event body
// naming the receiver in its extension.
wire::Meta giftItem(Call& call, const std::string& to, const std::optional<std::string>& gid, const json& gift,
                    int64_t count, const std::string& index) {
  // Giver and receiver are described by the same helper, so both chats name them alike. `gid`
  // decides the shape: unset for a pair, set for a group.
  const json receiver = userNoticeParty(call.context, call.store(), to);
  // The part both shapes share. The picture is repeated in the message, so the row can be drawn
  // without asking for the catalogue.
  json ext = {{"count", count},
              {"gift_id", gift["id"]},
              {"gift_name", base::json::stringForKey(gift, "name")},
              {"gift_images", {{"effect_meta", base::json::stringForKey(base::json::dictForKey(gift, "images"), "effect_meta")}}}};
  const json source = userNoticeParty(call.context, call.store(), call.uid);
  json content;
  // A group event already has the group as its target, so the receiver moves into the extension as
  // "to_uid" and "to_name". In a pair's chat he is the "object" of the body instead.
  if (gid) {
    ext["to_uid"] = to;
    ext["to_name"] = receiver.value("desc", "");
    const auto group = call.store().group(*gid);
    // The group's id stands in for its name when the group can't be found.
    const std::string groupName = group ? base::json::stringForKey(group->info, "name") : *gid;
    // A member's event body is shown only with a sentence of its own.
    json data = {{"type", kGiftGroupKind},
                 {"desc", "在群里送出礼物"},
                 {"source", source},
                 {"target", {{"id", *gid}, {"type", "group"}, {"desc", groupName}}},
                 {"ext", std::move(ext)}};
    content = {{"id", kGroupGiftType}, {"body", {{"data", std::move(data)}}}};
  } else {
    json data = {{"desc", "送了你一份礼物"}, {"source", source}, {"object", receiver}, {"ext", std::move(ext)}};
    // Here the kind sits beside "data"; in the group's body above it sits inside "data". A reader
    // of one shape won't find the kind in the other.
    content = {{"id", kSingleGiftType}, {"body", {{"type", kGiftSingleKind}, {"data", std::move(data)}}}};
  }
  wire::Meta item;
  item.set_index(index);
  item.set_type(std::string(1, kItemStructuredBody));
  item.set_from(call.uid);
  // The item is addressed to the chat, so a group gift names the group here and the receiver just
  // in its extension.
  item.set_to(gid.value_or(to));
  item.set_time(int32_t(base::Clock::now()));
  item.set_content(content.dump());
  wire::ExtContent itemExt;
  // The extension is JSON text inside a protobuf message, which is itself serialized into the
  // item's field.
  itemExt.set_content(chatItemExtension(call.store(), call.uid, gid.value_or(to), index).dump());
  item.set_contentext(itemExt.SerializeAsString());
  return item;
}

// Runs in three stages: refusals that need no gift, then price, payment, record and message in one
// transaction, then delivery. A refusal in the first stage comes before anything is charged or
// written.
json send(Call& call) {
  const std::string to = call.text("to_uid");
  const std::string giftId = call.text("gift_id");
  const int64_t count = call.integer("count");
  std::optional<std::string> gid = call.optionalText("group_id");
  // An empty "group_id" counts as none, so the gift goes to the pair's chat.
  if (gid && gid->empty()) gid.reset();

  // Besides keeping to the counts on offer, this bounds price × count: no accepted count is above
  // 99.
  if (std::find(std::begin(kGiftCounts), std::end(kGiftCounts), count) == std::end(kGiftCounts))
    throw RouteError(std::string(kErrorBadParameter), "礼物数量只能是1、5、11、30、50或99");
  if (to == call.uid) throw RouteError(std::string(kErrorBadParameter), "不能给自己送礼物");
  if (to.empty() || !call.store().user(to)) throw RouteError(std::string(kErrorNoSuchUser), "用户不存在");
  // In a group both giver and receiver have to be members, and the blacklist is not asked; it
  // counts for a pair's chat alone.
  if (gid) {
    requireMembership(call, *gid);
    if (!call.store().member(*gid, to)) throw RouteError(std::string(kErrorReceiverNotMember), "对方不是群成员");
  } else if (call.store().isBlacklisted(to, call.uid)) {
    throw RouteError::blackListed();
  }

  // Filled inside the transaction and used after it, so they are declared out here.
  std::vector<Delivery> deliveries;
  std::string bytes;
  call.store().transaction([&](SQLite::Database& db) {
    const std::optional<json> gift = catalogueGift(db, giftId);
    // A gift whose stored price was unreadable has lost its "price" in servedGift(), and is
    // answered like one that doesn't exist.
    if (!gift || !gift->contains("price")) throw RouteError(std::string(kErrorNoSuchGift), "礼物不存在");
    const int64_t price = base::json::toInt64((*gift)["price"]);
    // Paying comes before recording, so a short balance ends the request with no gift written. 11
    // gifts at 8 take 88. The price is the one just read in this transaction, and the same value
    // goes into the record.
    if (!spendCurrency(db, call.uid, price * count)) throw RouteError(std::string(kErrorCurrencyShort), "Fenro币余额不足");
    recordGift(call.store(), db, {call.uid, to, *gift, count, price, gid.value_or(""), ServiceStore::now()});

    // One number for the message, whoever receives it: the copies below carry identical bytes and
    // so the same index.
    const std::string index = std::to_string(call.store().nextCounter("message", 100001));
    bytes = giftItem(call, to, gid, *gift, count, index).SerializeAsString();
    if (gid) {
      // Goes to every member, the giver among them, each in his own folder for this group.
      for (const auto& m : call.store().members(*gid)) deliveries.push_back({groupFolderOfMember(m.uid, *gid), m.uid});
    } else {
      // The two sides of a pair have a folder each, named owner first: for a gift from 10002 to
      // 10001 these are "10001-conv-10002" for the receiver and "10002-conv-10001" for the giver.
      deliveries.push_back({to + "-conv-" + call.uid, to});
      deliveries.push_back({call.uid + "-conv-" + to, call.uid});
    }
  });
  // By now the gift is paid and recorded, so the lack of a gateway costs the message and not the
  // gift: the caller still gets "1".
  if (!call.context.deliver) {
    PLX_LOG_WARN("gift from {} kept without a message: no gateway", call.uid);
  } else {
    for (const auto& d : deliveries) call.context.deliver(d.folderId, d.uid, bytes);
  }
  return "1";
}

// --- The gift pages ----------------------------------------------------------

// `uid` given, else the caller; kErrorNoSuchUser for one not kept.
std::string knownUser(const Call& call, std::optional<std::string> uid) {
  // Only an absent uid means the caller. An empty one is kept as given and refused on the next
  // line.
  const std::string id = uid.value_or(call.uid);
  if (id.empty() || !call.store().user(id)) throw RouteError(std::string(kErrorNoSuchUser), "用户不存在");
  return id;
}

// The user as the caller sees him, with the "id" and "nickname" the pages
// read; only the "id" of one no longer kept.
json pageUser(const Call& call, const std::string& uid) {
  // Read with the caller's uid as the viewer, so the record is the one he may see. For a user no
  // longer kept it starts empty, and an old gift still gets its entry.
  json user = userRecord(call.store(), uid, call.uid).value_or(json::object());
  user["id"] = uid;
  // The pages show the nickname, so a user without one gets his name there: Cat, who has just a
  // name, appears as "Cat". With neither, the record stays as it is.
  if (base::json::stringForKey(user, "nickname").empty()) {
    if (auto name = base::json::stringForKey(user, "name"); !name.empty()) user["nickname"] = name;
  }
  return user;
}

// Anyone signed in may ask for another user's value, so the uid is checked first: a stranger is an
// error, while a known user without gifts gets 0.
json receivedValue(Call& call) {
  const std::string uid = knownUser(call, call.optionalText("uid"));
  const int64_t total = call.store().with([&](SQLite::Database& db) {
    // SUM over no rows is NULL, which COALESCE turns into 0. The sum takes the prices as paid, so
    // free gifts add nothing.
    SQLite::Statement s(db, "SELECT COALESCE(SUM(price * count), 0) FROM gift_sends WHERE receiver = ?");
    s.bind(1, uid);
    return s.executeStep() ? s.getColumn(0).getInt64() : int64_t(0);
  });
  return {{"receive_prices", total}};
}

// "12" or "9.5" times `count`, exactly, as text; nothing for other text.
std::optional<std::string> timesCount(const std::string& decimal, int64_t count) {
  // 9 digits before the dot and 6 after make at most 15, and 99 times that stays below 10^17, well
  // inside 64 bits.
  constexpr size_t kMaxFractionDigits = 6;
  const size_t dot = decimal.find('.');
  // Without a dot this takes the whole text, since substr() cuts a length of npos to what is
  // there.
  const std::string whole = decimal.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : decimal.substr(dot + 1);
  // "12." is refused too: with a dot present, the fraction must have at least one digit. The
  // caller then shows what was paid.
  if (!isDigits(whole, kMaxPriceDigits) || (dot != std::string::npos && !isDigits(fraction, kMaxFractionDigits)))
    return std::nullopt;
  // Counts in the smallest unit instead of floating point: "2.5" × 5 becomes 25 × 5 = 125, and the
  // dot goes back in one place from the end, giving "12.5".
  int64_t scaled = std::stoll(whole + fraction) * count;
  std::string text = std::to_string(scaled);
  if (fraction.empty()) return text;
  // Pads so that a digit is left before the dot: "0.05" × 1 gives "5", which becomes "005" and
  // then "0.05".
  if (text.size() <= fraction.size()) text.insert(0, fraction.size() + 1 - text.size(), '0');
  // The dot goes in before the zeros come off, as it is what stops the trimming: "2.5" × 4 gives
  // "10.0", then "10." and at last "10".
  text.insert(text.size() - fraction.size(), ".");
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// A history row with the other person in `other`: the giver when listing received gifts, the
// receiver when listing sent ones. `gift` is filled in a second step and stays empty for a gift no
// longer in the catalogue.
struct SendRow {
  std::string other;
  std::string giftId;
  int64_t count = 0;
  int64_t price = 0;
  std::string gid;
  int64_t time = 0;
  std::optional<json> gift;
};

// Group gifts carry their "ext" as JSON text, pair gifts as an object: the
// client reads both.
json recordExt(const Call& call, const std::string& gid) {
  if (gid.empty()) return {{"scene", kGiftScenePair}};
  json ext = {{"scene", kGiftSceneGroup}};
  // The name is looked up at reading time, so it is the group's present one. A deleted or nameless
  // group leaves just the scene.
  if (auto group = call.store().group(gid)) {
    if (auto name = base::json::stringForKey(group->info, "name"); !name.empty()) ext["gname"] = name;
  }
  // dump() makes this a JSON string value, not an object, in the record.
  return ext.dump();
}

json history(Call& call, const GiftPageSettings& settings) {
  const std::string kind = call.optionalText("class").value_or("receive");
  // After this check `kind` is one of two words, and it merely picks between two fixed queries;
  // the caller's text never becomes part of the SQL.
  if (kind != "receive" && kind != "send") throw RouteError::badParameter("class");
  const PageNumber number = pageNumberOf(call);
  std::vector<SendRow> rows;
  call.store().with([&](SQLite::Database& db) {
    // Both queries put the other person in the first column, so one loop reads either. Time comes
    // before id because seeded gifts may be dated back, and their ids then don't follow their
    // times.
    SQLite::Statement s(db, kind == "receive"
                                ? "SELECT giver, gift_id, count, price, gid, time FROM gift_sends WHERE receiver = ? "
                                  "ORDER BY time DESC, id DESC LIMIT ? OFFSET ?"
                                : "SELECT receiver, gift_id, count, price, gid, time FROM gift_sends WHERE giver = ? "
                                  "ORDER BY time DESC, id DESC LIMIT ? OFFSET ?");
    s.bind(1, call.uid);
    s.bind(2, number.count);
    // Pages count from 1: page 3 of 20 skips 40 rows. A page past the end gives an empty list.
    s.bind(3, number.offset());
    while (s.executeStep()) {
      rows.push_back({s.getColumn(0).getString(), s.getColumn(1).getString(), s.getColumn(2).getInt64(),
                      s.getColumn(3).getInt64(), s.getColumn(4).getString(), s.getColumn(5).getInt64(), {}});
    }
    // The gift's name, picture and original price come from the catalogue as it is now; count and
    // price paid come from the row.
    for (auto& row : rows) row.gift = catalogueGift(db, row.giftId);
  });
  // Made per request and shared by its rows. With an empty zone it follows the machine's zone at
  // the time of the request.
  const base::DateFormatter format(kGiftSendTimePattern, "en_US", settings.timeZone);
  json data = json::array();
  for (const auto& row : rows) {
    // A gift taken out of the catalogue still has its entry, with just the id.
    const json gift = row.gift.value_or(json{{"id", row.giftId}});
    const std::string paid = std::to_string(row.price * row.count);
    // A gift no longer listed, or listed without a readable price before
    // its discount, was worth what was paid.
    const std::string origin = base::json::stringForKey(gift, "origin_price");
    // The amounts go out as text, already multiplied: 11 wines at 8, formerly 10, read "11", "88"
    // and "110".
    data.push_back({{"gift", gift},
                    {"user", pageUser(call, row.other)},
                    {"size", std::to_string(row.count)},
                    {"real_price", paid},
                    {"origin_price", timesCount(origin, row.count).value_or(paid)},
                    {"send_time", format.string(base::Date(row.time))},
                    {"ext", recordExt(call, row.gid)}});
  }
  return {{"data", std::move(data)}};
}

// Ranks by what was paid, so a giver of free gifts alone is still listed, with 0. Totals are
// formed over all gifts to the caller before the page is cut, so a giver appears once and his
// total doesn't depend on the page.
json givers(Call& call) {
  const PageNumber number = pageNumberOf(call);
  std::vector<std::pair<std::string, int64_t>> ranked;
  call.store().with([&](SQLite::Database& db) {
    // Equal totals: the more recent giver first.
    SQLite::Statement s(db,
                        "SELECT giver, SUM(price * count) AS total, MAX(id) AS latest FROM gift_sends "
                        "WHERE receiver = ? GROUP BY giver ORDER BY total DESC, latest DESC LIMIT ? OFFSET ?");
    s.bind(1, call.uid);
    s.bind(2, number.count);
    s.bind(3, number.offset());
    while (s.executeStep()) ranked.emplace_back(s.getColumn(0).getString(), s.getColumn(1).getInt64());
  });
  json data = json::array();
  // Users are looked up after the query has ended, and just for the givers on this page. "prices"
  // is a number here, unlike the amounts in the history.
  for (const auto& [giver, total] : ranked) data.push_back({{"user", pageUser(call, giver)}, {"prices", total}});
  return {{"data", std::move(data)}};
}

}  // namespace gift_routes

// Adds a gift or replaces the one with the same id. False means the "id" was missing, empty or not
// text, and nothing was written.
bool putCatalogueGift(ServiceStore& store, const nlohmann::json& gift, const std::vector<std::string>& scenes) {
  const std::string id = base::json::stringForKey(gift, "id");
  if (id.empty() || !gift_routes::isText(gift, "id")) return false;
  std::string joined;
  // {"common", "group_chat"} becomes "common,group_chat", so a scene name can't hold a comma. No
  // scenes gives empty text, which offeredIn() reads as everywhere.
  for (const auto& scene : scenes) joined += (joined.empty() ? "" : ",") + scene;
  // Applied here too, so gifts can be put in before the routes are registered.
  store.ensureSchema(gift_routes::kSchema);
  store.with([&](SQLite::Database& db) {
    // An update leaves `position` alone, so a changed gift keeps its place in the catalogue
    // instead of moving to the end.
    SQLite::Statement s(db,
                        "INSERT INTO gift_catalogue (id, scenes, gift) VALUES (?, ?, ?) "
                        "ON CONFLICT(id) DO UPDATE SET scenes = excluded.scenes, gift = excluded.gift");
    s.bind(1, id);
    s.bind(2, joined);
    s.bind(3, gift.dump());
    s.exec();
  });
  return true;
}

// Fills the catalogue from the world, then the gifts given. Seeding again updates the catalogue's
// gifts by id.
void seedGifts(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir) {
  if (!world.is_object()) return;
  for (const auto& entry : base::json::arrayForKey(world, "gifts")) {
    nlohmann::json gift = base::json::dictForKey(entry, "gift");
    const std::string picture = storeWorldFile(store, baseDir, base::json::stringForKey(entry, "imageFile"),
                                                 ServiceStore::FileKind::Picture);
    // Without a stored picture the gift keeps the images the world gave it. With one, a missing or
    // wrongly typed "images" is first made an object, because writing a key into text or a number
    // would throw.
    if (!picture.empty()) {
      if (!gift["images"].is_object()) gift["images"] = nlohmann::json::object();
      gift["images"]["effect_meta"] = picture;
    }
    std::vector<std::string> scenes;
    for (const auto& scene : base::json::arrayForKey(entry, "scenes")) scenes.push_back(base::json::toString(scene));
    if (!putCatalogueGift(store, gift, scenes)) PLX_LOG_WARN("world gift without an id left out");
  }
  // Last, because a given gift is looked up in the catalogue for its price.
  seedGiftSends(store, world);
}

// Records gifts as if given earlier: nobody is charged and no message goes out. Each call adds the
// rows anew, as they have no key to recognise them by.
void seedGiftSends(ServiceStore& store, const nlohmann::json& world) {
  if (!world.is_object()) return;
  store.ensureSchema(gift_routes::kSchema);
  for (const auto& entry : base::json::arrayForKey(world, "giftSends")) {
    gift_routes::GivenGift given;
    given.giver = base::json::stringForKey(entry, "from");
    given.receiver = base::json::stringForKey(entry, "to");
    given.gid = base::json::stringForKey(entry, "group");
    // Without a count it is one gift; a count not on offer is refused below, as in send().
    given.count = base::json::intForKey(entry, "count", 1);
    // "ago" counts back from now, so the demo stays recent whenever it is seeded. A negative value
    // is read as 0, which keeps gifts out of the future.
    given.time = ServiceStore::now() - std::max<int64_t>(0, base::json::intForKey(entry, "ago", 0));
    const std::string giftId = base::json::stringForKey(entry, "gift");
    // Much the same rules as send(): two different known users, a count on offer, and for a group
    // both as members. The blacklist is not asked. The groups and users must therefore be in the
    // store before this runs.
    const bool known = !given.giver.empty() && given.giver != given.receiver && store.user(given.giver) &&
                       !given.receiver.empty() && store.user(given.receiver) &&
                       std::find(std::begin(kGiftCounts), std::end(kGiftCounts), given.count) != std::end(kGiftCounts) &&
                       (given.gid.empty() || (store.member(given.gid, given.giver) && store.member(given.gid, given.receiver)));
    if (!known) {
      PLX_LOG_WARN("world gift {} from {} to {} left out", giftId, given.giver, given.receiver);
      continue;
    }
    // A transaction per gift: the return inside leaves this gift out and the loop goes on with the
    // next.
    store.transaction([&](SQLite::Database& db) {
      auto gift = gift_routes::catalogueGift(db, giftId);
      if (!gift || !gift->contains("price")) {
        PLX_LOG_WARN("world gift {} is not in the catalogue", giftId);
        return;
      }
      given.gift = *gift;
      // The world names no price; the catalogue's price at seeding is taken as the one paid.
      given.price = base::json::toInt64((*gift)["price"]);
      gift_routes::recordGift(store, db, given);
    });
  }
}

// The tables are made before the routes are added, so no request meets a store without them. The
// routes need a signed-in caller, which is why the handlers can take call.uid as the giver or
// receiver.
void registerGiftRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context, GiftPageSettings settings) {
  context->store->ensureSchema(gift_routes::kSchema);
  ensureCurrencySchema(*context->store);
  addRoute(server, context, "GET", "/gift/all", Access::SignedIn, gift_routes::catalogue);
  addRoute(server, context, "POST", "/gift/user/send", Access::SignedIn, gift_routes::send);
  addRoute(server, context, "GET", "/gift/user/rank", Access::SignedIn, gift_routes::receivedValue);
  // The settings move into the handler, which keeps them for as long as the route exists; the
  // other handlers need none.
  addRoute(server, context, "GET", "/gift/user/history", Access::SignedIn,
           [settings = std::move(settings)](Call& call) { return gift_routes::history(call, settings); });
  addRoute(server, context, "GET", "/gift/user/send_users", Access::SignedIn, gift_routes::givers);
}

}  // namespace parlix::service
