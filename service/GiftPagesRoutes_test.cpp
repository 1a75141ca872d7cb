// The gift pages over loopback HTTP: the value received, the gifts received
// grouped by gift, the records received and sent, and the ranking of givers,
// all read from the gifts given; their pages, their times in the service's
// zone, the two forms of a record's "ext", and the parameters refused.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/DateFormatter.h"
#include "platform/base/Json.h"
#include "service/CurrencyRoutes.h"
#include "service/GiftRoutes.h"
#include "service/ProfileRoutes.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace gift_pages_routes_test {

using nlohmann::json;
using Fields = test::RouteTestFixture::Fields;
using Reply = test::RouteTestFixture::Reply;

// Three people who give to one another and the group they share. Ann owns it and the fixture adds
// Bob and Cat, so a gift between two of them can go through the pair's chat or the group.
const std::string kAnn = "10001";
const std::string kBob = "10002";
const std::string kCat = "10003";
const std::string kGid = "500";
// 2023-11-14 22:13:20 UTC.
constexpr int64_t kSomeTime = 1700000000;

// The paths serve twice: as the request's path and as the key by which digest() picks the shape of
// the reply.
const char* const kRank = "/gift/user/rank";
const char* const kInfo = "/gift/user/info";
const char* const kHistory = "/gift/user/history";
const char* const kGivers = "/gift/user/send_users";

// A reply's entries in a line: enough to compare order, grouping and sums.
std::string digest(const std::string& path, const Reply& reply) {
  // A refusal becomes text as well, so a table case that expected a list fails showing the code
  // instead of reading a result that isn't there.
  if (!reply.ok()) return "error " + reply.code();
  const json& result = reply.result();
  // The rank reply is one number with no "data", so it has to leave before the loop below.
  if (path == kRank) return base::json::description(result["receive_prices"]);
  std::string line;
  for (const auto& e : result["data"]) {
    if (!line.empty()) line += ", ";
    if (path == kInfo) {
      // "gift" gives its name and the summed count, as in "玫瑰x6". The count is a JSON number here,
      // so it goes through description().
      line += e["gift"].value("name", "?") + "x" + base::json::description(e["received_count"]);
    } else if (path == kHistory) {
      // These values are read as text: value() with a text default throws when the key holds a
      // number, so the digest also holds the history page to text amounts. One entry reads "小波
      // 香槟x1 8/10": nickname, gift, size, paid, before discount.
      line += e["user"].value("nickname", "?") + " " + e["gift"].value("name", "?") + "x" + e.value("size", "?") + " " +
              e.value("real_price", "?") + "/" + e.value("origin_price", "?");
    } else {
      // The remaining page is the ranking of givers, whose "prices" is a number: "Cat 88".
      line += e["user"].value("nickname", "?") + " " + base::json::description(e["prices"]);
    }
  }
  return line;
}

// Sets up a fresh world for each test: three signed-in people with money, four catalogue gifts,
// one group, and the routes writing times in Shanghai's zone. Gifts are given through the real
// route, and the pages are then read back through theirs.
class GiftPagesRoutesTest : public ::testing::Test {
 protected:
  GiftPagesRoutesTest() {
    GiftPageSettings settings;
    settings.timeZone = "Asia/Shanghai";
    // Registering makes the gift and currency tables, so it comes before the gifts and balances
    // written below.
    registerGiftRoutes(f.server, f.context, settings);
    // /gift/user/info is not among the routes registerGiftRoutes adds; it needs the profile
    // routes.
    registerProfileRoutes(f.server, f.context);
    // The password is there to be looked for later: a record that shows Ann to Bob must not
    // contain it.
    ann = f.signIn(kAnn, {{"name", "Ann"}, {"nickname", "安妮"}, {"password", "secret"}});
    bob = f.signIn(kBob, {{"name", "Bob"}, {"nickname", "小波"}, {"avatar", "av-bob"}});
    // No nickname: the pages show the name.
    cat = f.signIn(kCat, {{"name", "Cat"}});
    // The four gifts differ in how they are priced. This one costs the same before and after
    // discount, so 5 of them read 15/15.
    putCatalogueGift(*f.store, {{"id", "1"}, {"name", "玫瑰"}, {"price", "3"}, {"discount", "0"},
                                {"origin_price", "3"}, {"images", {{"effect_meta", "pic-rose"}}}});
    // Paid and original price differ, which shows whether a page mixes them up: 11 of them are 88
    // paid and 110 before discount.
    putCatalogueGift(*f.store, {{"id", "2"}, {"name", "香槟"}, {"price", "8"}, {"discount", "1"},
                                {"origin_price", "10"}, {"images", {{"effect_meta", "pic-wine"}}}});
    // Free, with a fractional original price: 5 of them are "0" paid and "12.5" before discount.
    // The gift still has a price, "0", so it can be given.
    putCatalogueGift(*f.store, {{"id", "3"}, {"name", "棒棒糖"}, {"price", "0"}, {"discount", "1"},
                                {"origin_price", "2.5"}, {"images", {{"effect_meta", "pic-candy"}}}});
    // No "origin_price", so the history page falls back on what was paid, 50/50. The scene list
    // limits where the catalogue offers it.
    putCatalogueGift(*f.store, {{"id", "4"}, {"name", "火锅"}, {"price", "50"}}, {"group_chat"});
    ServiceStore::Group group;
    group.gid = kGid;
    group.owner = kAnn;
    group.info = {{"name", "周末爬山群"}, {"cat1", 2}, {"cat2", 3}, {"maxMembers", 200}};
    f.store->putGroup(group, {kBob, kCat});
    // Sending takes the price from the giver's balance. The dearest giver here, Cat, spends 88 +
    // 50 = 138, so 100000 never runs short.
    for (const auto& uid : {kAnn, kBob, kCat}) {
      f.store->transaction([&](SQLite::Database& db) { creditCurrency(db, uid, 100000); });
    }
  }

  // The ASSERT below leaves only this helper, not the test that called it. Callers wrap the call
  // in ASSERT_NO_FATAL_FAILURE so that a gift not given ends the test there.
  void give(const std::string& token, const std::string& to, const std::string& gift, int n,
            const std::string& gid = {}) {
    Fields fields = {{"to_uid", to}, {"gift_id", gift}, {"count", std::to_string(n)}, {"scene", "common"}};
    if (!gid.empty()) fields.push_back({"group_id", gid});
    auto reply = f.post("/gift/user/send", fields, token);
    ASSERT_TRUE(reply.ok()) << reply.body;
  }

  // Moves every recorded gift to `time`, as if all were given then.
  void setGiftTimes(int64_t time) {
    // No WHERE: the rows end up with equal times, which leaves their ids to decide the order on
    // the history page.
    f.store->with([&](SQLite::Database& db) {
      SQLite::Statement s(db, "UPDATE gift_sends SET time = ?");
      s.bind(1, time);
      s.exec();
    });
  }

  std::string read(const std::string& path, const Fields& query, const std::string& token) {
    return digest(path, f.get(path, query, token));
  }

  test::RouteTestFixture f;
  // Session tokens, not uids: they say who is asking, while the uids above say who is given to or
  // asked about.
  std::string ann, bob, cat;
};

// Ann receives 5×3 + 11×8 + 1×8 + 1×3 = 114, Bob 5×0 + 1×50 = 50 and Cat 11×3 = 33. The cases
// below read these same seven gifts from different sides.
TEST_F(GiftPagesRoutesTest, EachPageAddsGroupsAndOrdersTheGiftsGiven) {
  ASSERT_NO_FATAL_FAILURE(give(bob, kAnn, "1", 5));
  ASSERT_NO_FATAL_FAILURE(give(cat, kAnn, "2", 11, kGid));
  ASSERT_NO_FATAL_FAILURE(give(bob, kAnn, "2", 1));
  // A rose again, after the wine: it makes the rose Ann's latest gift, so the grouped page must
  // list it before the wine although roses also came first.
  ASSERT_NO_FATAL_FAILURE(give(bob, kAnn, "1", 1));
  ASSERT_NO_FATAL_FAILURE(give(ann, kBob, "3", 5));
  ASSERT_NO_FATAL_FAILURE(give(cat, kBob, "4", 1, kGid));
  ASSERT_NO_FATAL_FAILURE(give(ann, kCat, "1", 11));
  // Dan is a known user who neither gives nor receives, so his pages are empty or 0 rather than
  // refused as for a stranger.
  const std::string dan = f.signIn("10004", {{"name", "Dan"}});

  // Grouping adds roses 5 + 1 = 6 and wine 11 + 1 = 12 for Ann. Her givers are Cat with 88 and Bob
  // with 15 + 8 + 3 = 26.
  const struct {
    const char* what;
    const char* path;
    Fields query;
    std::string token;
    std::string expected;
  } cases[] = {
      {"Ann's value: price x count as paid", kRank, {}, ann, "114"},
      {"Bob's, asked by Ann", kRank, {{"uid", kBob}}, ann, "50"},
      {"Ann's, asked by Cat", kRank, {{"uid", kAnn}}, cat, "114"},
      {"nothing received is 0", kRank, {{"uid", "10004"}}, ann, "0"},
      {"nothing received, nothing listed", kInfo, {{"uid", "10004"}}, ann, ""},
      {"Ann's gifts by gift, latest first", kInfo, {{"class", "receive"}}, ann, "玫瑰x6, 香槟x12"},
      {"Bob's, asked by Cat", kInfo, {{"uid", kBob}}, cat, "火锅x1, 棒棒糖x5"},
      {"Ann received, newest first", kHistory, {{"class", "receive"}}, ann,
       "小波 玫瑰x1 3/3, 小波 香槟x1 8/10, Cat 香槟x11 88/110, 小波 玫瑰x5 15/15"},
      {"no class reads as received", kHistory, {}, bob, "Cat 火锅x1 50/50, 安妮 棒棒糖x5 0/12.5"},
      {"Ann sent", kHistory, {{"class", "send"}}, ann, "Cat 玫瑰x11 33/33, 小波 棒棒糖x5 0/12.5"},
      {"Ann's givers, most given first", kGivers, {}, ann, "Cat 88, 小波 26"},
      {"Bob's: a free gift still ranks", kGivers, {}, bob, "Cat 50, 安妮 0"},
      {"Cat's", kGivers, {}, cat, "安妮 33"},
      {"Dan's: nobody", kGivers, {}, dan, ""},
      {"Dan's records: none", kHistory, {{"class", "send"}}, dan, ""},
  };
  // EXPECT rather than ASSERT, so one wrong page doesn't hide the cases after it.
  for (const auto& c : cases) EXPECT_EQ(read(c.path, c.query, c.token), c.expected) << c.what;
}

TEST_F(GiftPagesRoutesTest, RecordsCarryTheOtherPersonTheGiftAndWhereItWasGiven) {
  ASSERT_NO_FATAL_FAILURE(give(bob, kAnn, "2", 5));
  ASSERT_NO_FATAL_FAILURE(give(cat, kAnn, "1", 1, kGid));
  // Both gifts now share a second, so the order below rests on the row ids alone.
  setGiftTimes(kSomeTime);

  auto reply = f.get(kHistory, {{"class", "receive"}}, ann);
  ASSERT_TRUE(reply.ok()) << reply.body;
  const json& data = reply.result()["data"];
  ASSERT_EQ(data.size(), 2u);
  // The same second: the later gift first.
  const json& group = data[0];
  const json& pair = data[1];
  // Compared whole: the served gift must equal the catalogue's, so a known key dropped as having
  // the wrong type would show here.
  EXPECT_EQ(pair["gift"], json({{"id", "2"}, {"name", "香槟"}, {"price", "8"}, {"discount", "1"},
                                {"origin_price", "10"}, {"images", {{"effect_meta", "pic-wine"}}}}));
  EXPECT_EQ(pair["user"].value("id", ""), kBob);
  EXPECT_EQ(pair["user"].value("avatar", ""), "av-bob");
  EXPECT_EQ(pair.value("size", ""), "5");
  // A pair's gift has its "ext" as an object, a group's as JSON text.
  EXPECT_EQ(pair["ext"], json({{"scene", std::string(kGiftScenePair)}}));
  // Checked before get<std::string>(), which throws on an object.
  ASSERT_TRUE(group["ext"].is_string()) << group.dump();
  // Text that doesn't parse becomes null and fails the comparison, instead of reading an empty
  // optional.
  EXPECT_EQ(base::json::parse(group["ext"].get<std::string>()).value_or(json()),
            json({{"scene", std::string(kGiftSceneGroup)}, {"gname", "周末爬山群"}}));

  // Ann as the others see her: no secrets.
  auto sent = f.get(kHistory, {{"class", "send"}}, bob);
  ASSERT_TRUE(sent.ok()) << sent.body;
  ASSERT_EQ(sent.result()["data"].size(), 1u);
  // In a sent record "user" is the receiver, so Bob's list shows Ann.
  const json& annAsSeen = sent.result()["data"][0]["user"];
  EXPECT_EQ(annAsSeen.value("nickname", ""), "安妮");
  EXPECT_FALSE(annAsSeen.contains("password")) << annAsSeen.dump();

  // The group gone: the record stays, without a name.
  f.store->deleteGroup(kGid);
  // "ext" is built when the page is read, not when the gift is given, so deleting the group
  // changes a record made before.
  auto later = f.get(kHistory, {{"class", "receive"}}, ann);
  ASSERT_TRUE(later.ok()) << later.body;
  EXPECT_EQ(base::json::parse(later.result()["data"][0].value("ext", "")).value_or(json()),
            json({{"scene", std::string(kGiftSceneGroup)}}));
}

TEST_F(GiftPagesRoutesTest, TheSendTimeIsWrittenInTheZoneOfTheSettings) {
  ASSERT_NO_FATAL_FAILURE(give(bob, kAnn, "1", 1));
  setGiftTimes(kSomeTime);
  // A second service on the same store, its records in another zone.
  test::RouteTestFixture other;
  // The store is swapped before registering, since registration makes its tables in the context's
  // store. Sharing it also lets Ann's token and her gift be found through the second service.
  other.context->store = f.store;
  GiftPageSettings newYork;
  newYork.timeZone = "America/New_York";
  registerGiftRoutes(other.server, other.context, newYork);

  // One instant, 22:13:20 UTC on the 14th, written twice: eight hours ahead it is already 06:13:20
  // on the 15th, five hours behind it is 17:13:20 on the 14th.
  const struct {
    const char* zone;
    test::RouteTestFixture* service;
    std::string time;
  } cases[] = {
      {"Asia/Shanghai", &f, "2023-11-15 06-13-20"},
      {"America/New_York", &other, "2023-11-14 17-13-20"},
  };
  for (const auto& c : cases) {
    auto reply = c.service->get(kHistory, {{"class", "receive"}}, ann);
    ASSERT_TRUE(reply.ok()) << c.zone << ": " << reply.body;
    EXPECT_EQ(reply.result()["data"][0].value("send_time", ""), c.time) << c.zone;
  }

  // Without a zone the machine's own: that of a client beside the service.
  const std::string machineZone = base::defaultTimeZoneId();
  base::setDefaultTimeZone("Asia/Tokyo");
  test::RouteTestFixture local;
  local.context->store = f.store;
  registerGiftRoutes(local.server, local.context, GiftPageSettings{});
  // Asked while Tokyo is still the default: history() makes its formatter on each request, not at
  // registration. Nine hours ahead of UTC gives 07:13:20.
  auto reply = local.get(kHistory, {{"class", "receive"}}, ann);
  // Put back before the ASSERT, which may leave the test early and would let Tokyo leak into later
  // tests.
  base::setDefaultTimeZone(machineZone);
  ASSERT_TRUE(reply.ok()) << reply.body;
  EXPECT_EQ(reply.result()["data"][0].value("send_time", ""), "2023-11-15 07-13-20");
}

TEST_F(GiftPagesRoutesTest, FortyFiveOfAnythingPageAsTwentyTwentyAndFive) {
  // 45 gifts to Ann, each a gift of its own from a giver of his own, each
  // given a second later and worth one more than the one before.
  f.store->transaction([&](SQLite::Database& db) {
    // Gift i costs i and is given i seconds after kSomeTime, so newest first and most given first
    // are the same order, 45 down to 1, and one expectation serves the three lists. Rows are
    // written directly: these givers have no money and send no message.
    for (int i = 1; i <= 45; ++i) {
      const std::string giver = std::to_string(20000 + i);
      f.store->putUser(giver, {{"nickname", "giver" + std::to_string(i)}});
      SQLite::Statement s(db,
                          "INSERT INTO gift_sends (giver, receiver, gift_id, count, price, gid, time) "
                          "VALUES (?, ?, ?, 1, ?, '', ?)");
      s.bind(1, giver);
      s.bind(2, kAnn);
      s.bind(3, "g" + std::to_string(i));
      s.bind(4, i);
      s.bind(5, kSomeTime + i);
      s.exec();
      // The info page lists received gifts kept apart from gift_sends. recordGift() writes both; a
      // row inserted by hand needs this second step.
      putReceivedGift(*f.store, kAnn, {{"id", "g" + std::to_string(i)}, {"name", "gift" + std::to_string(i)}}, {}, 1);
    }
  });
  const struct {
    const char* path;
    const char* key;  // what tells the entries apart
  } lists[] = {{kInfo, "gift"}, {kHistory, "user"}, {kGivers, "user"}};
  for (const auto& list : lists) {
    SCOPED_TRACE(list.path);
    std::vector<size_t> sizes;
    std::vector<std::string> names;
    // One page more than there is data: the fourth must be an empty list, not an error.
    for (int page = 1; page <= 4; ++page) {
      auto reply = f.get(list.path, {{"page", std::to_string(page)}, {"count", "20"}}, ann);
      ASSERT_TRUE(reply.ok()) << reply.body;
      sizes.push_back(reply.result()["data"].size());
      for (const auto& e : reply.result()["data"]) {
        // Gifts are told apart by "name", people by "nickname".
        names.push_back(e[list.key].value(std::string(list.key) == "gift" ? "name" : "nickname", "?"));
      }
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{20, 20, 5, 0}));
    // ASSERT, since the loop below takes the length as given.
    ASSERT_EQ(names.size(), 45u);
    // Newest (and, for the givers, most given) first, each once.
    const std::string prefix = std::string(list.key) == "gift" ? "gift" : "giver";
    // Exact names in exact order also show that no entry is repeated or skipped where one page
    // ends and the next begins: names[0] ends in 45, names[44] in 1.
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], prefix + std::to_string(45 - i)) << i;
  }
  // 1 + 2 + … + 45 = 1035: the value covers the whole history, not a page of it.
  EXPECT_EQ(read(kRank, {}, ann), std::to_string(45 * 46 / 2));
  // 100 is accepted here and 101 is refused in the next test, which pins the limit from both
  // sides.
  EXPECT_EQ(f.get(kHistory, {{"count", "100"}}, ann).result()["data"].size(), 45u);
}

TEST_F(GiftPagesRoutesTest, BadParametersAndStrangersAreRefused) {
  ASSERT_NO_FATAL_FAILURE(give(bob, kAnn, "1", 1));
  const std::string bad(kErrorBadParameter), noUser(kErrorNoSuchUser), signIn(kErrorNotSignedIn);
  // Each case is tried on the paths it names. "send" is refused for the info page alone, as the
  // history page takes it; "uid" is tried on the two pages that read it.
  const struct {
    const char* what;
    std::vector<const char*> paths;
    Fields query;
    std::string code;
  } cases[] = {
      {"page 0", {kInfo, kHistory, kGivers}, {{"page", "0"}}, bad},
      {"a negative page", {kInfo, kHistory, kGivers}, {{"page", "-1"}}, bad},
      {"a page past any list", {kInfo, kHistory, kGivers}, {{"page", "1000001"}}, bad},
      {"a page beyond 64 bits", {kInfo, kHistory, kGivers}, {{"page", "99999999999999999999"}}, bad},
      {"a page not a number", {kInfo, kHistory, kGivers}, {{"page", "1 OR 1=1"}}, bad},
      {"count 0", {kInfo, kHistory, kGivers}, {{"count", "0"}}, bad},
      {"a count too large", {kInfo, kHistory, kGivers}, {{"count", "101"}}, bad},
      {"a count not a number", {kInfo, kHistory, kGivers}, {{"count", "20;"}}, bad},
      {"a class not kept", {kInfo}, {{"class", "send"}}, bad},
      {"an unknown class", {kHistory}, {{"class", "receive' OR '1'='1"}}, bad},
      {"an empty class", {kHistory}, {{"class", ""}}, bad},
      {"an unknown user", {kRank, kInfo}, {{"uid", "99999"}}, noUser},
      {"an empty uid", {kRank, kInfo}, {{"uid", ""}}, noUser},
      {"a uid as SQL", {kRank, kInfo}, {{"uid", "10001' OR '1'='1"}}, noUser},
  };
  for (const auto& c : cases) {
    for (const char* path : c.paths) {
      auto reply = f.get(path, c.query, ann);
      EXPECT_EQ(reply.code(), c.code) << c.what << " " << path << ": " << reply.body;
    }
  }
  // The uid is a real one, so the refusal can only come from the missing or unknown token.
  for (const char* path : {kRank, kInfo, kHistory, kGivers}) {
    EXPECT_EQ(f.get(path, {{"uid", kAnn}}).code(), signIn) << path;
    EXPECT_EQ(f.get(path, {{"uid", kAnn}}, "not-a-token").code(), signIn) << path;
  }
  // Nothing above changed what was recorded.
  EXPECT_EQ(read(kRank, {}, ann), "3");
}

// A demo account signing in finds every gift page filled.
TEST_F(GiftPagesRoutesTest, TheDemoWorldGivesGiftsBetweenItsAccounts) {
  ServiceHostOptions options;
  base::Error error;
  ASSERT_TRUE(ServiceHost::readWorld(PARLIX_SERVICE_DEMO_WORLD, options, &error)) << error.description;
  // A store of its own, so the people and gifts of the fixture don't mix with the demo world's.
  test::RouteTestFixture demo;
  ASSERT_TRUE(ServiceHost::seed(*demo.store, options.world, options.worldBaseDir));
  registerGiftRoutes(demo.server, demo.context);
  registerProfileRoutes(demo.server, demo.context);
  // The session is opened on the store directly, so the test needs no sign-in request.
  const std::string lin = demo.store->openSession("20001").token;

  EXPECT_GT(base::json::toInt64(demo.get(kRank, {}, lin).result()["receive_prices"]), 0);
  // Gathered over both directions, as the text of "size"; repeats fall together in the set.
  std::set<std::string> counts;
  bool objectExt = false, textExt = false;
  for (const char* kind : {"receive", "send"}) {
    auto reply = demo.get(kHistory, {{"class", kind}}, lin);
    ASSERT_TRUE(reply.ok()) << reply.body;
    EXPECT_FALSE(reply.result()["data"].empty()) << kind;
    for (const auto& e : reply.result()["data"]) {
      counts.insert(e.value("size", ""));
      // Or-ed over both directions: one pair gift and one group gift anywhere in the two lists are
      // enough.
      objectExt |= e["ext"].is_object();
      textExt |= e["ext"].is_string();
      EXPECT_FALSE(e["gift"]["images"].value("effect_meta", "").empty()) << e.dump();
      EXPECT_FALSE(e["user"].value("nickname", "").empty()) << e.dump();
    }
  }
  // An exact set: a demo gift given in another number, such as 30, must be added here too.
  EXPECT_EQ(counts, (std::set<std::string>{"1", "5", "11"}));
  EXPECT_TRUE(objectExt && textExt) << "gifts in the pair chat and in a group";
  auto givers = demo.get(kGivers, {}, lin);
  ASSERT_TRUE(givers.ok()) << givers.body;
  EXPECT_GE(givers.result()["data"].size(), 2u);
  // The gifts given join the world's earlier received gifts on the profile's strip.
  auto info = demo.get(kInfo, {{"uid", "20001"}, {"class", "receive"}}, lin);
  ASSERT_TRUE(info.ok()) << info.body;
  EXPECT_GT(info.result()["data"].size(), 2u);
  // Each gift once, the world's earlier ones counted in with the same gifts given since.
  std::map<std::string, int64_t> received;
  for (const auto& e : info.result()["data"]) {
    const std::string name = e["gift"].value("name", "");
    EXPECT_FALSE(received.contains(name)) << name << " listed twice: " << info.body;
    received[name] = base::json::toInt64(e["received_count"]);
  }
  // 19 in all. operator[] yields 0 for a name not listed, so a missing gift fails as a plain
  // mismatch.
  EXPECT_EQ(received["玫瑰"], 3 + 11 + 5);
  EXPECT_EQ(received["咖啡"], 1 + 1);
}

}  // namespace gift_pages_routes_test
}  // namespace parlix::service
