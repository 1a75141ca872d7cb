// The gift catalogue and giving gifts over loopback HTTP: the catalogue per
// chat kind with damaged records served without their damaged keys, the
// allowed counts, every refusal leaving balance, records and conversations
// untouched, and a given gift reaching the conversation in the form the
// chat's gift row reads.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>
#include <vector>

#include "Engine/Model/KRMsgItemInfo.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Sandbox.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/CurrencyRoutes.h"
#include "service/GiftRoutes.h"
#include "service/ServiceHost.h"
#include "service/GroupMemberEvents.h"
#include "service/MediaRoutes.h"
#include "service/ProfileRoutes.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace gift_routes_test {

using nlohmann::json;
using Fields = test::RouteTestFixture::Fields;

// Uids, not tokens: requests name people by these, while the signed-in caller is told by the token
// kept in ann, bob or cat. The uids and kGid are text, as the form fields and the store take them.
const std::string kAnn = "10001";
const std::string kBob = "10002";
const std::string kCat = "10003";
const std::string kGid = "500";

// One call of the context's deliver hook, with the message bytes already parsed: folderId is the
// conversation copy written to, and to is the user who owns that copy.
struct Delivered {
  std::string folderId;
  std::string to;
  wire::Meta item;
};

// Sets up three signed-in users, four gifts and one group afresh for each test, and captures
// deliveries in place of a live connection. Tests act over HTTP through send() and catalogueIds(),
// then check the reply, the balance, the tables and the captured messages. No balance is given
// here, so a test that spends must call setBalance() first.
class GiftRoutesTest : public ::testing::Test {
 protected:
  GiftRoutesTest() {
    f.context->deliver = [this](const std::string& folderId, const std::string& to, const std::string& bytes) {
      wire::Meta item;
      // A fatal assertion here leaves just the lambda: bytes that don't parse fail the test and
      // are not recorded.
      ASSERT_TRUE(item.ParseFromString(bytes));
      delivered.push_back({folderId, to, item});
    };
    registerGiftRoutes(f.server, f.context);
    registerProfileRoutes(f.server, f.context);
    // Ann and Bob have a nickname differing from their name, so a test can tell which of the two a
    // gift message shows.
    ann = f.signIn(kAnn, {{"name", "Ann"}, {"nickname", "安妮"}});
    bob = f.signIn(kBob, {{"name", "Bob"}, {"nickname", "小波"}});
    cat = f.signIn(kCat, {{"name", "Cat"}});
    // Four price cases: gift 1 is plain at 3, gift 2 is discounted from 10 to 8, gift 3 is
    // discounted to nothing, and gift 4 has no discount keys and is listed for two scenes. The
    // other three name no scene.
    putCatalogueGift(*f.store, {{"id", "1"}, {"name", "玫瑰"}, {"price", "3"}, {"discount", "0"},
                                {"origin_price", "3"}, {"images", {{"effect_meta", "pic-rose"}}}});
    putCatalogueGift(*f.store, {{"id", "2"}, {"name", "香槟"}, {"price", "8"}, {"discount", "1"},
                                {"origin_price", "10"}, {"images", {{"effect_meta", "pic-wine"}}}});
    putCatalogueGift(*f.store, {{"id", "3"}, {"name", "棒棒糖"}, {"price", "0"}, {"discount", "1"},
                                {"origin_price", "5"}, {"images", {{"effect_meta", "pic-candy"}}}});
    putCatalogueGift(*f.store, {{"id", "4"}, {"name", "火锅"}, {"price", "50"}, {"images", {{"effect_meta", "pic-pot"}}}},
                     {"group_chat", "dine_together"});
    // Ann is the owner and Bob the listed member; Cat stays outside until a test adds her. The
    // owner counts as a member too, so Ann can receive gifts and messages in the group.
    ServiceStore::Group group;
    group.gid = kGid;
    group.owner = kAnn;
    group.info = {{"name", "周末爬山群"}, {"cat1", 2}, {"cat2", 3}, {"maxMembers", 200}};
    f.store->putGroup(group, {kBob});
  }

  // Sets an exact balance by spending what is there and crediting the new amount, in one
  // transaction. Crediting alone would add up: 10 followed by 15 would give 25. Spending 0 has to
  // succeed, as a user may have no account yet. The fatal assertion leaves just the lambda, so
  // callers wrap this in ASSERT_NO_FATAL_FAILURE.
  void setBalance(const std::string& uid, int64_t balance) {
    f.store->transaction([&](SQLite::Database& db) {
      ASSERT_TRUE(spendCurrency(db, uid, currencyBalanceOf(*f.store, uid)));
      creditCurrency(db, uid, balance);
    });
  }
  int64_t balance(const std::string& uid) { return currencyBalanceOf(*f.store, uid); }
  // The table name is joined into the SQL because SQLite can't bind an identifier as a parameter;
  // pass literals.
  int64_t count(const std::string& table) {
    return f.store->with(
        [&](SQLite::Database& db) { return db.execAndGet("SELECT COUNT(*) FROM " + table).getInt64(); });
  }

  // Posts a gift as the token's owner. The count is text so that malformed numbers can be sent
  // too.
  test::RouteTestFixture::Reply send(const std::string& token, const std::string& to, const std::string& gift,
                                     const std::string& n, const std::string& gid = {}) {
    Fields fields = {{"to_uid", to}, {"gift_id", gift}, {"count", n}, {"scene", "common"}};
    // Without a group the field is left out altogether, which makes it a gift between two people.
    if (!gid.empty()) fields.push_back({"group_id", gid});
    return f.post("/gift/user/send", fields, token);
  }

  std::vector<std::string> catalogueIds(const std::string& scene) {
    auto reply = f.get("/gift/all", {{"scene", scene}}, ann);
    // A fatal assertion can't be used in a function returning a value, hence the plain expectation
    // and the check below before the result is read. On failure the list is empty, or holds "?"
    // for a gift without an id.
    EXPECT_TRUE(reply.ok()) << reply.body;
    std::vector<std::string> ids;
    if (reply.ok())
      for (const auto& g : reply.result()) ids.push_back(g.value("id", "?"));
    return ids;
  }

  // The client's record of a delivered item, as its receive pipeline makes it.
  static KRMsgItemInfo recordOf(const wire::Meta& item) {
    KRMsgItemInfo msg;
    // The type is the body's own "id" number, not the item's type(); a body object without one
    // gives 0.
    msg.msgType = int32_t(base::json::parse(item.content()).value_or(json()).value("id", 0));
    msg.senderUserId = item.from();
    msg.setMsgBody(item.content());
    return msg;
  }

  test::RouteTestFixture f;
  // In order of delivery and not emptied between requests, so tests that send several gifts
  // compare running totals.
  std::vector<Delivered> delivered;
  // Session tokens for the three users.
  std::string ann, bob, cat;
};

TEST_F(GiftRoutesTest, TheCatalogueOfEachChatKindHoldsItsGiftsInOrder) {
  struct Case {
    std::string scene;
    std::vector<std::string> ids;
  } cases[] = {
      {"private_chat", {"1", "2", "3"}},         {"group_chat", {"1", "2", "3", "4"}},
      {"dine_together", {"1", "2", "3", "4"}},   {"temporary_chat", {"1", "2", "3"}},
      {"group_union_chat", {"1", "2", "3"}},     {"common", {"1", "2", "3"}},
  };
  // Gift 4 may appear just in the two scenes it was listed for; comparing whole lists also fixes
  // the order, which is that of adding.
  for (const auto& c : cases) EXPECT_EQ(catalogueIds(c.scene), c.ids) << c.scene;
  EXPECT_EQ(f.get("/gift/all", {}, ann).result().size(), 3u) << "no scene reads as common";
  // A scene outside the known words is refused, unlike a missing one, which falls back to common.
  EXPECT_EQ(f.get("/gift/all", {{"scene", "vip"}}, ann).code(), kErrorBadParameter);
  EXPECT_EQ(f.get("/gift/all", {{"scene", "common"}}).code(), kErrorNotSignedIn);

  const json gifts = f.get("/gift/all", {{"scene", "private_chat"}}, ann).result();
  // Compares the whole object, so a key added to or dropped from what is served fails here; the
  // order of keys doesn't matter.
  EXPECT_EQ(gifts[1], json({{"id", "2"}, {"name", "香槟"}, {"price", "8"}, {"discount", "1"}, {"origin_price", "10"},
                            {"images", {{"effect_meta", "pic-wine"}}}}));
  // A free gift still carries its price, as the text "0".
  EXPECT_EQ(gifts[2].value("price", ""), "0");
  EXPECT_EQ(gifts[2].value("discount", ""), "1");
}

TEST_F(GiftRoutesTest, DamagedStoredGiftsAreServedWithoutTheDamagedKeys) {
  // Emptied so that the indexes below count just the damaged gifts.
  f.store->with([&](SQLite::Database& db) { db.exec("DELETE FROM gift_catalogue"); });
  // Each known key but the id is wrong: numbers where text belongs, text that is no number, and
  // text in place of the images object. The unknown key "unit" is kept.
  putCatalogueGift(*f.store, {{"id", "7"}, {"name", 5}, {"price", 10}, {"discount", 1}, {"origin_price", "abc"},
                              {"images", "pic"}, {"unit", "束"}});
  // A negative price is dropped while a decimal origin_price stays. The images object survives its
  // bad entry and is served empty.
  putCatalogueGift(*f.store, {{"id", "8"}, {"price", "-3"}, {"origin_price", "9.5"}, {"images", {{"effect_meta", 7}}}});
  putCatalogueGift(*f.store, {{"id", "9"}, {"price", "12x"}});
  // An id that is a number is refused outright and stores nothing, which is why five gifts, not
  // six, are expected below.
  EXPECT_FALSE(putCatalogueGift(*f.store, {{"id", 10}, {"name", "没有文本编号"}}));
  f.store->with([&](SQLite::Database& db) {
    // Written straight into the table, as these values have no "id" for putCatalogueGift to file
    // them under. One is valid JSON but an array, the other isn't JSON; both are served with just
    // the id from their row.
    db.exec("INSERT INTO gift_catalogue (id, scenes, gift) VALUES ('11', '', '[1,2]'), ('12', '', 'not json')");
  });

  const json gifts = f.get("/gift/all", {{"scene", "common"}}, ann).result();
  ASSERT_EQ(gifts.size(), 5u);
  EXPECT_EQ(gifts[0], json({{"id", "7"}, {"unit", "束"}}));
  EXPECT_EQ(gifts[1], json({{"id", "8"}, {"origin_price", "9.5"}, {"images", json::object()}}));
  EXPECT_EQ(gifts[2], json({{"id", "9"}}));
  EXPECT_EQ(gifts[3], json({{"id", "11"}}));
  EXPECT_EQ(gifts[4], json({{"id", "12"}}));

  // A gift without a price it can be sold at is not given, even for free.
  ASSERT_NO_FATAL_FAILURE(setBalance(kAnn, 1000));
  // The balance of 1000 is ample, so a refusal can't come from a lack of money.
  for (const char* id : {"7", "8", "9", "11"}) EXPECT_EQ(send(ann, kBob, id, "1").code(), kErrorNoSuchGift) << id;
  EXPECT_EQ(balance(kAnn), 1000);
  EXPECT_TRUE(delivered.empty());
}

TEST_F(GiftRoutesTest, OnlyTheFixedCountsAreGivenAndEachCostsPriceTimesCount) {
  struct Case {
    std::string n;
    bool given;
  } cases[] = {{"1", true},   {"5", true},   {"11", true},  {"30", true},  {"50", true}, {"99", true},
               {"0", false},  {"2", false},  {"7", false},  {"100", false}, {"-1", false}, {"-99", false},
               {"abc", false}, {"", false},  {"5.0", false}, {"99999999999999999999", false}};
  // Far more than the 588 that the given cases cost together: 3 × (1 + 5 + 11 + 30 + 50 + 99). No
  // case can fail for want of money.
  ASSERT_NO_FATAL_FAILURE(setBalance(kAnn, 100000));
  int64_t expected = 100000;
  size_t messages = 0;
  for (const auto& c : cases) {
    // Among the refused counts, a negative one would raise the balance if it were multiplied
    // through, and the twenty-digit one doesn't fit in 64 bits.
    auto reply = send(ann, kBob, "1", c.n);
    if (c.given) {
      ASSERT_TRUE(reply.ok()) << c.n << ": " << reply.body;
      EXPECT_EQ(reply.result(), "1") << c.n;
      expected -= 3 * std::stoll(c.n);
      // A gift between two people is delivered twice, once to each side's conversation.
      messages += 2;
    } else {
      EXPECT_FALSE(reply.ok()) << c.n;
      // Asks for some error code without fixing which.
      EXPECT_FALSE(reply.code().empty()) << c.n << ": " << reply.body;
    }
    EXPECT_EQ(balance(kAnn), expected) << c.n;
    EXPECT_EQ(delivered.size(), messages) << c.n;
  }
  // One record for each of the six allowed counts, whatever the count; the refused ones leave
  // none.
  EXPECT_EQ(count("gift_sends"), 6);
}

TEST_F(GiftRoutesTest, AShortBalanceGivesNothingAndAnExactOneIsSpentToZero) {
  ASSERT_NO_FATAL_FAILURE(setBalance(kAnn, 10));
  // Five roses cost 15 against a balance of 10. The gift is refused whole, not cut down to the
  // three that 10 would buy.
  auto shortReply = send(ann, kBob, "1", "5");
  EXPECT_EQ(shortReply.code(), kErrorCurrencyShort) << shortReply.body;
  EXPECT_EQ(balance(kAnn), 10);
  EXPECT_EQ(count("gift_sends"), 0);
  EXPECT_EQ(count("received_gifts"), 0);
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(send(cat, kBob, "1", "1").code(), kErrorCurrencyShort) << "no account is no money";

  ASSERT_NO_FATAL_FAILURE(setBalance(kAnn, 15));
  // Now price × count equals the balance exactly, which is enough.
  EXPECT_TRUE(send(ann, kBob, "1", "5").ok());
  EXPECT_EQ(balance(kAnn), 0);

  // A free gift needs no money, nor even an account.
  EXPECT_TRUE(send(cat, kBob, "3", "99").ok());
  EXPECT_EQ(balance(kCat), 0);
}

TEST_F(GiftRoutesTest, RefusedGiftsLeaveEverythingAsItWas) {
  f.signIn("10004", {{"name", "Dan"}});
  // The owner of the list comes first: Dan has blocked Ann, so it is Ann's gift to Dan that must
  // be refused.
  f.store->addToBlacklist("10004", kAnn);
  // A group with Bob but without Ann. Bob would be a valid receiver there, so the refusal has to
  // come from the giver's own membership.
  ServiceStore::Group other;
  other.gid = "501";
  other.owner = kCat;
  other.info = {{"name", "别的群"}};
  f.store->putGroup(other, {kBob});
  struct Case {
    const char* what;
    std::string to, gift, gid;
    std::string_view code;
  } cases[] = {
      {"unknown receiver", "99999", "1", "", kErrorNoSuchUser},
      {"empty receiver", "", "1", "", kErrorNoSuchUser},
      {"oneself", kAnn, "1", "", kErrorBadParameter},
      {"oneself in a group", kAnn, "1", kGid, kErrorBadParameter},
      {"unknown gift", kBob, "404", "", kErrorNoSuchGift},
      {"gift id as SQL", kBob, "1' OR '1'='1", "", kErrorNoSuchGift},
      {"unknown group", kBob, "1", "777", kErrorNoSuchGroup},
      {"giver not in the group", kBob, "1", "501", kErrorNotGroupMember},
      {"receiver not in the group", kCat, "1", kGid, kErrorReceiverNotMember},
      {"receiver black-listed the giver", "10004", "1", "", kErrorInBlacklist},
  };
  // With money, an allowed count and a signed-in giver, each case has one thing wrong, and its
  // code shows which check answered.
  ASSERT_NO_FATAL_FAILURE(setBalance(kAnn, 1000));
  for (const auto& c : cases) {
    auto reply = send(ann, c.to, c.gift, "1", c.gid);
    EXPECT_EQ(reply.code(), c.code) << c.what << ": " << reply.body;
    // Besides the code, a refusal carries a text in its result's "error".
    EXPECT_FALSE(base::json::stringForKey(reply.result(), "error").empty()) << c.what << ": " << reply.body;
  }
  EXPECT_EQ(balance(kAnn), 1000);
  EXPECT_EQ(count("gift_sends"), 0);
  EXPECT_EQ(count("received_gifts"), 0);
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(send({}, kBob, "1", "1").code(), kErrorNotSignedIn);
}

TEST_F(GiftRoutesTest, AGiftInAPairReachesBothSidesAsTheChatsGiftRowReadsIt) {
  ASSERT_NO_FATAL_FAILURE(setBalance(kAnn, 100));
  auto reply = send(ann, kBob, "2", "5");
  ASSERT_TRUE(reply.ok()) << reply.body;
  // 100 - 5 × 8: the discounted price is charged, not the origin_price of 10, which would leave
  // 50.
  EXPECT_EQ(balance(kAnn), 60);

  ASSERT_EQ(delivered.size(), 2u);
  std::vector<std::string> bobs;
  for (const auto& d : delivered)
    if (d.to == kBob) bobs.push_back(d.folderId);
  EXPECT_EQ(bobs, std::vector<std::string>{kBob + "-conv-" + kAnn}) << "exactly one message for the receiver";
  // The receiver's copy is delivered first and the giver's second.
  EXPECT_EQ(delivered[1].folderId, kAnn + "-conv-" + kBob);
  EXPECT_EQ(delivered[0].item.SerializeAsString(), delivered[1].item.SerializeAsString()) << "one message, two copies";

  const wire::Meta& item = delivered[0].item;
  EXPECT_EQ(item.from(), kAnn);
  EXPECT_EQ(item.to(), kBob);
  EXPECT_EQ(item.type(), std::string(1, '\x11'));
  // Read through the client's own message class, so the body is checked by what the chat row gets
  // from it and not by its raw keys.
  KRMsgItemInfo msg = recordOf(item);
  EXPECT_EQ(msg.msgType, KRMsgType::kCustomBody);
  EXPECT_TRUE(KRMsgItemInfo::isKnownMsgWhisperType(msg.msgDic()));
  EXPECT_TRUE(msg.isGiftMsg());
  EXPECT_EQ(msg.composeGiftMsgReceiverID(), kBob);
  // The nickname is shown, not the name "Bob".
  EXPECT_EQ(msg.composeGiftMsgReceiverName(), "小波");
  EXPECT_EQ(msg.composeGiftMsgCount(), 5);
  // The path is built from the gift's "effect_meta" picture id.
  EXPECT_EQ(msg.composeGiftImageUrl(), "/pic/pic-wine/0");
  EXPECT_EQ(msg.composeGiftMsgDesc(), "送给@小波 香槟 x5");
  wire::ExtContent ext;
  ASSERT_TRUE(ext.ParseFromString(item.contentext()));
  // The extension names the giver in "uinfo", apart from the body, which describes the receiver.
  EXPECT_EQ(base::json::parse(ext.content()).value_or(json())["uinfo"].value("id", ""), kAnn);

  // Kept for the gift pages: who, to whom, what, how many, and at what price.
  f.store->with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT giver, receiver, gift_id, count, price, gid, time FROM gift_sends");
    ASSERT_TRUE(s.executeStep());
    EXPECT_EQ(s.getColumn(0).getString(), kAnn);
    EXPECT_EQ(s.getColumn(1).getString(), kBob);
    EXPECT_EQ(s.getColumn(2).getString(), "2");
    EXPECT_EQ(s.getColumn(3).getInt64(), 5);
    // The price of one gift, 8, not the 40 paid; the total is price × count.
    EXPECT_EQ(s.getColumn(4).getInt64(), 8);
    // An empty gid marks a gift given outside a group.
    EXPECT_EQ(s.getColumn(5).getString(), "");
    EXPECT_GT(s.getColumn(6).getInt64(), 0);
    EXPECT_FALSE(s.executeStep());
  });
  // Served by the profile routes the fixture registers, so this checks that they see what the gift
  // route recorded.
  auto received = f.get("/gift/user/info", {{"uid", kBob}}, bob);
  ASSERT_TRUE(received.ok()) << received.body;
  ASSERT_EQ(received.result()["data"].size(), 1u);
  EXPECT_EQ(received.result()["data"][0]["gift"].value("name", ""), "香槟");
  EXPECT_EQ(received.result()["data"][0]["received_count"], 5);
}

TEST_F(GiftRoutesTest, AGiftInAGroupReachesEveryMembersGroupFolderOnce) {
  // Cat is neither giver nor receiver, and shows that the message goes to the rest of the group
  // too.
  f.store->addMember(kGid, kCat);
  ASSERT_NO_FATAL_FAILURE(setBalance(kBob, 50));
  auto reply = send(bob, kAnn, "4", "1", kGid);
  ASSERT_TRUE(reply.ok()) << reply.body;
  EXPECT_EQ(balance(kBob), 0);

  std::vector<std::string> folders;
  for (const auto& d : delivered) folders.push_back(d.folderId);
  // Sorted so that the order of delivery doesn't matter. The expected list is in uid order and
  // must itself stay sorted if users or folder names change. A second copy to one member would
  // make the list longer and fail.
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{groupFolderOfMember(kAnn, kGid), groupFolderOfMember(kBob, kGid),
                                               groupFolderOfMember(kCat, kGid)}));
  const wire::Meta& item = delivered[0].item;
  EXPECT_EQ(item.from(), kBob);
  // Addressed to the group; the receiver is found in the body alone.
  EXPECT_EQ(item.to(), kGid);
  KRMsgItemInfo msg = recordOf(item);
  // A group gift travels as an event body, where a gift between two people is a custom body.
  EXPECT_EQ(msg.msgType, KRMsgType::kEventBody);
  EXPECT_TRUE(msg.isGiftMsg());
  EXPECT_FALSE(msg.bodyDesc().value_or("").empty()) << "a member's event without a sentence is not shown";
  EXPECT_EQ(msg.composeGiftMsgReceiverID(), kAnn);
  EXPECT_EQ(msg.composeGiftMsgReceiverName(), "安妮");
  EXPECT_EQ(msg.composeGiftMsgCount(), 1);
  EXPECT_EQ(msg.composeGiftImageUrl(), "/pic/pic-pot/0");
  EXPECT_EQ(msg.targetDes(), "周末爬山群");
  f.store->with([&](SQLite::Database& db) {
    EXPECT_EQ(db.execAndGet("SELECT gid FROM gift_sends").getString(), kGid);
  });
}

// The demo world's gifts, with their pictures served where the client asks.
TEST_F(GiftRoutesTest, TheDemoWorldSeedsGiftsWhosePicturesAreServed) {
  f.store->with([&](SQLite::Database& db) { db.exec("DELETE FROM gift_catalogue"); });
  // Registered just in this test, the one that fetches pictures from "/pic/".
  registerMediaRoutes(f.server, f.context);
  auto world = base::json::parse(base::file::readString(PARLIX_SERVICE_DEMO_WORLD).value_or(""));
  ASSERT_TRUE(world);
  const std::string worldFile = PARLIX_SERVICE_DEMO_WORLD;
  // Picture files are named relative to the world file, so its directory is passed along.
  seedGifts(*f.store, *world, worldFile.substr(0, worldFile.rfind('/')));

  const json gifts = f.get("/gift/all", {{"scene", "private_chat"}}, ann).result();
  ASSERT_GE(gifts.size(), 3u);
  bool free = false, discounted = false;
  for (const auto& gift : gifts) {
    SCOPED_TRACE(gift.dump());
    ASSERT_TRUE(gift.contains("price"));
    const bool onOffer = gift.value("discount", "") == "1";
    free |= onOffer && gift["price"] == "0";
    discounted |= onOffer && gift["price"] != "0";
    const std::string picture = gift["images"].value("effect_meta", "");
    ASSERT_FALSE(picture.empty());
    auto bytes = f.client().Get("/pic/" + picture + "/0");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->status, 200);
    // The opening bytes of a PNG file. The hex escape ends before "P", which is no hex digit.
    EXPECT_TRUE(bytes->body.starts_with("\x89PNG"));
    // The gift's own drawing from the bundle, not a person's picture.
    std::string file;
    // Finds the world's entry for this gift by id. With no match the name stays empty and the
    // prefix check below fails.
    for (const auto& entry : (*world)["gifts"])
      if (entry["gift"].value("id", "") == gift.value("id", "")) file = entry.value("imageFile", "");
    ASSERT_TRUE(file.starts_with(kWorldBundlePrefix)) << file;
    // The served bytes must equal the bundle's file. If that can't be read, "?" stands in, which
    // can't equal a PNG.
    EXPECT_EQ(bytes->body, base::file::readString(base::Sandbox::generatedBundlePath() + "/" +
                                                  file.substr(kWorldBundlePrefix.size()))
                               .value_or("?"));
    for (int n = 1; n <= 6; ++n)
      EXPECT_NE(bytes->body, base::file::readString(worldFile.substr(0, worldFile.rfind('/')) + "/demo/avatar-" +
                                                    std::to_string(n) + ".png")
                                 .value_or("?"));
  }
  // The demo world must offer at least one free gift and one reduced but still paid for.
  EXPECT_TRUE(free);
  EXPECT_TRUE(discounted);
}

// A bundle picture a world names is a plain file of the generated bundle.
TEST_F(GiftRoutesTest, AWorldBundlePictureMustBeAPlainFileName) {
  // A step to the parent directory, an empty name, a subdirectory, ".." alone and a missing file
  // are each refused with an empty id.
  for (const char* name : {"bundle:../x.png", "bundle:", "bundle:a/b.png", "bundle:..", "bundle:no-such-picture.png"})
    EXPECT_EQ(storeWorldFile(*f.store, "/", name, ServiceStore::FileKind::Picture), "") << name;
  // The counterpart: a plain name that exists in the bundle is stored and gets an id.
  EXPECT_NE(storeWorldFile(*f.store, "/", "bundle:gift_rose@2x.png", ServiceStore::FileKind::Picture), "");
}

}  // namespace gift_routes_test
}  // namespace parlix::service
