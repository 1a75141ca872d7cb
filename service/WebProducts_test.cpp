// Products of the service's web pages against a whole local service: the
// plug-in page and the VIP video pages link them for purchase, the receipt
// grants them to a reader of the group, and a bought one shows as bought.

#include <gtest/gtest.h>

#include <httplib.h>

#include <set>
#include <string>
#include <vector>

#include "platform/base/Base64.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Url.h"
#include "platform/sys/StoreReceipt.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "service/WebProducts.h"
#include "service/test/HostApiTest.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace web_products_test {

using nlohmann::json;

// The three uids signed in by the fixture. The owner holds each group, the buyer is a member of
// the open and the paid one, and the stranger belongs to none.
constexpr const char* kOwner = "100001";
constexpr const char* kBuyer = "100002";
constexpr const char* kStranger = "100003";
constexpr const char* kOpen = "800";     // public, sells plug-in items and videos
constexpr const char* kClosed = "801";   // private, the buyer is no member
constexpr const char* kPaidGroup = "802";
// Signed into each receipt as the bundle it was bought in.
constexpr const char* kBundle = "com.parlix.client";

// Runs each test against a whole local host with three groups and three products. Tests follow one
// road: read a page, take the purchase link out of its HTML, sign a receipt for that price, post
// it to the validate route, then read the page again. The keys are made afresh for each test, and
// the host gets only the public half, so what it accepts rests on receipts signed here with the
// private half.
class WebProductsTest : public test::HostApiTest {
 protected:
  void SetUp() override {
    // Must come before the host starts, because the options below carry the public key into it.
    keys_ = *sys::StoreReceipt::makeKeyPair();
    ServiceHostOptions options;
    options.gateway.privateKeyPem = test::suitePrivateKey();
    options.payments.receiptPublicKeyPem = keys_.publicKeyPem;
    base::Error error;
    host_ = ServiceHost::start(options, &error);
    ASSERT_TRUE(host_) << error.description;
    for (const char* uid : {kOwner, kBuyer, kStranger}) signIn(uid);
    // A group's props are themselves JSON text inside the info, hence the dump() where they are
    // passed on. The same plug-in, "course", is set up in each group, so a test that gets another
    // page for another group owes it to the group's own settings or products.
    const json props = {{"plugins", json::array({{{"name", "课程"}, {"client_id", "course"}}})}};
    putGroup(kOpen, {{"cat1", 2}, {"props", props.dump()}}, {kBuyer});
    putGroup(kClosed, {{"cat1", 1}, {"props", props.dump()}}, {});
    // needPay is what sets this group apart from the open one, and no product is added for it: the
    // membership link on its plug-in page must come from the group's info.
    putGroup(kPaidGroup, {{"cat1", 2}, {"needPay", 1}, {"props", props.dump()}}, {kBuyer});
    auto& store = host_->store();
    // Values follow the field order of WebProduct: product id, type, price id, group, plug-in,
    // title, address. The first two products share the price "course.one", so a refusal of
    // secret-1 can't be put down to an unknown price.
    WebProducts::addProduct(store, {"lesson-1", 3, "course.one", kOpen, "course", "第一课", "http://v.example/1"});
    WebProducts::addProduct(store, {"secret-1", 3, "course.one", kClosed, "course", "内部课", "http://v.example/s"});
    // Type 2 with an empty plug-in id makes this a VIP video. Its address is a path on the service
    // itself, unlike the outside addresses above.
    WebProducts::addProduct(store, {"film-1", 2, "video.one", kOpen, "", "纪录片", "/mobile_video/play.html?id=film-1"});
  }

  void putGroup(const std::string& gid, json extra, const std::vector<std::string>& members) {
    ServiceStore::Group g;
    g.gid = gid;
    g.owner = kOwner;
    g.info = {{"name", "g" + gid}, {"maxMembers", 200}};
    // Merged last, so a key in extra replaces a default of the same name.
    g.info.update(extra);
    host_->store().putGroup(g, members);
  }

  // A receipt stands for one store transaction: the same transaction string means the same
  // purchase handed in again, while a new string is a new purchase. The signed bytes go out as
  // base64 text because they travel in a form field.
  std::string receipt(const std::string& price, const std::string& transaction) const {
    return base::base64::encode(*sys::StoreReceipt::sign({transaction, price, 1, 1769832000.0, kBundle},
                                                         keys_.privateKeyPem),
                                true);
  }
  json validate(const std::string& as, const std::string& type, const std::string& product, const std::string& price,
                const std::string& transaction) const {
    // The price goes both into the form and into the signed receipt, so the two agree in each
    // test. A refusal for "another price" therefore comes from the product lookup and not from a
    // form that contradicts its receipt.
    return post(as, "/payment/ios/validate",
                {{"productType", type}, {"productId", product}, {"priceId", price},
                 {"receipt", receipt(price, transaction)}});
  }
  // A page as the client's web view asks for it: the session as a field.
  httplib::Result page(const std::string& path, httplib::Params query, const std::string& as = "") const {
    // An empty uid sends no token at all, which is how the tests ask without a session. A uid that
    // was never signed in makes at() throw.
    if (!as.empty()) query.emplace("token", tokens_.at(as));
    return client().Get(path, query, httplib::Headers{});
  }
  std::string pluginPage(const std::string& gid, const std::string& as) const {
    // A failed connection yields an empty page, which holds no links. Tests that expect an absence
    // also look for text that must be present, so that an empty page can't pass for a good one.
    auto r = page("/app/plugin/load", {{"target_id", gid}, {"client_id", "course"}}, as);
    return r ? r->body : "";
  }

  // The purchase links of a page, their data read back.
  static std::vector<json> purchases(const std::string& html) {
    // Read from the HTML as text: each link runs from the prefix to the quote closing its href.
    // Searching again from at + 1 moves past the current hit, and a link that stands twice in the
    // page is counted twice.
    std::vector<json> found;
    const std::string prefix = "parlix://purchase?data=";
    for (size_t at = html.find(prefix); at != std::string::npos; at = html.find(prefix, at + 1)) {
      const size_t end = html.find('"', at);
      const std::string encoded = html.substr(at + prefix.size(), end - at - prefix.size());
      // A raw quote in the data would end the attribute early, and a raw ampersand or space would
      // break the link, so the text is checked before decoding.
      EXPECT_EQ(encoded.find_first_of("{}\" &"), std::string::npos) << "percent-encoded in the page";
      // Data that doesn't parse is kept as a null entry, so the count still equals the number of
      // links.
      found.push_back(base::json::parse(base::percentDecode(encoded)).value_or(json()));
    }
    return found;
  }

  sys::StoreReceipt::KeyPair keys_;
};

// Follows lesson-1 from offered to bought, then checks that the grant belongs to one uid and one
// transaction.
TEST_F(WebProductsTest, APluginItemIsBoughtOnceAndThenShownAsBought) {
  const std::string before = pluginPage(kOpen, kBuyer);
  ASSERT_EQ(purchases(before).size(), 1u) << before;
  // The link's JSON spells its keys "priceID" and "productID", while the validate form uses
  // "priceId" and "productId". The type is a number here and a string in the form.
  EXPECT_EQ(purchases(before)[0], (json{{"productType", 3}, {"priceID", "course.one"}, {"productID", "lesson-1"},
                                        {"videoUrl", "http://v.example/1"}}));
  EXPECT_EQ(before.find("已购买"), std::string::npos);
  // Counterpart of the paid group's test below, whose page must hold this link.
  EXPECT_EQ(before.find("parlix://member/"), std::string::npos) << "no membership in a free group";

  EXPECT_EQ(result(validate(kBuyer, "3", "lesson-1", "course.one", "2000001")), 1);
  const std::string after = pluginPage(kOpen, kBuyer);
  EXPECT_TRUE(purchases(after).empty()) << after;
  // The bought video's outside address through the service's own proxy.
  EXPECT_NE(after.find("已购买 <a href=\"/proxy/redirect?url=http%3A%2F%2Fv.example%2F1&amp;client_id=course\">"),
            std::string::npos)
      << after;
  // Bought by the buyer only; the same receipt again grants nothing to another.
  EXPECT_EQ(purchases(pluginPage(kOpen, kStranger)).size(), 1u);
  // The receipt is genuine and the stranger may read this public group. It is refused because
  // transaction 2000001 was already redeemed by the buyer.
  EXPECT_EQ(result(validate(kStranger, "3", "lesson-1", "course.one", "2000001")), 0);
  // The first redeemer may send a receipt again and gets the same answer, so a client can repeat a
  // request whose reply it lost. The row count below shows that the repeat stores nothing new.
  EXPECT_EQ(result(validate(kBuyer, "3", "lesson-1", "course.one", "2000001")), 1) << "the same grant again";
  EXPECT_EQ(count("SELECT COUNT(*) FROM store_receipts"), 1);
}

// Each receipt here is properly signed, so the refusals come from the product or the group. A
// product that isn't found answers 0, while a group the caller may not read gives an error reply
// with a code.
TEST_F(WebProductsTest, OnlyAProductOnSaleUnderItsIdsToAReaderOfItsGroupIsGranted) {
  struct Case {
    const char* what;
    const char* as;
    const char* type;
    const char* product;
    const char* price;
    // A plain refusal has no error code, hence the empty string beside each 0 below.
    int result;        // -1: an error reply
    const char* code;
  } cases[] = {
      {"another price", kBuyer, "3", "lesson-1", "course.two", 0, ""},
      {"another type", kBuyer, "4", "lesson-1", "course.one", 0, ""},
      {"no such product", kBuyer, "3", "lesson-9", "course.one", 0, ""},
      {"a private group's item to a non-member", kBuyer, "3", "secret-1", "course.one", -1, "20706"},
  };
  // Counted up so that each case brings a fresh transaction. A reused one could be refused for
  // that reason and hide what the case is about.
  int transaction = 3000000;
  for (const auto& c : cases) {
    const json reply = validate(c.as, c.type, c.product, c.price, std::to_string(++transaction));
    EXPECT_EQ(result(reply), c.result) << c.what << reply.dump();
    EXPECT_EQ(code(reply), c.code) << c.what;
  }
  // A refused receipt must leave no row, or its transaction would be used up without the buyer
  // having got anything.
  EXPECT_EQ(count("SELECT COUNT(*) FROM store_receipts"), 0);
}

TEST_F(WebProductsTest, APaidGroupsPluginPageLinksItsMembership) {
  const std::string html = pluginPage(kPaidGroup, kBuyer);
  EXPECT_NE(html.find("<a href=\"parlix://member/802\">"), std::string::npos) << html;
}

TEST_F(WebProductsTest, VideoPagesListTheGroupsVideosAndPlayOnlyForTheBuyer) {
  // The start page opens without a session.
  auto start = page("/mobile_video/index.html", {});
  ASSERT_TRUE(start);
  EXPECT_EQ(start->status, 200);

  auto login = page("/mobile_video/login.html", {{"uid", kBuyer}, {"gid", kOpen}}, kBuyer);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);
  ASSERT_EQ(purchases(login->body).size(), 1u) << login->body;
  EXPECT_EQ(purchases(login->body)[0]["productID"], "film-1");
  // The buyer is a member of the group and signed in, yet may not play before paying: reading the
  // group and owning the video are separate conditions.
  EXPECT_EQ(page("/mobile_video/play.html", {{"id", "film-1"}}, kBuyer)->status, 403);

  EXPECT_EQ(result(validate(kBuyer, "2", "film-1", "video.one", "4000001")), 1);
  // Fetched again, since the page is built from what the caller owns at the time of the request.
  login = page("/mobile_video/login.html", {{"uid", kBuyer}, {"gid", kOpen}}, kBuyer);
  EXPECT_NE(login->body.find("已购买"), std::string::npos) << login->body;
  // The client's authorisation as a field, with its prefix.
  auto prefixed = client().Get("/mobile_video/login.html",
                               {{"uid", kBuyer}, {"gid", kOpen}, {"token", "MAuth " + tokens_.at(kBuyer)}},
                               httplib::Headers{});
  ASSERT_TRUE(prefixed);
  EXPECT_EQ(prefixed->status, 200);
  auto play = page("/mobile_video/play.html", {{"id", "film-1"}}, kBuyer);
  EXPECT_EQ(play->status, 200);
  EXPECT_NE(play->body.find("正在播放：纪录片"), std::string::npos);

  // These run after the purchase, so film-1 is owned by the buyer and the stranger's 403 shows
  // that the grant doesn't open the video to others. The plug-in item gives 404 and not 403,
  // because the play page serves VIP videos and lesson-1 is of type 3.
  struct Case {
    const char* what;
    std::string path;
    httplib::Params query;
    const char* as;
    int status;
  } cases[] = {
      {"login without a session", "/mobile_video/login.html", {{"uid", kBuyer}, {"gid", kOpen}}, "", 401},
      {"login naming another uid", "/mobile_video/login.html", {{"uid", kBuyer}, {"gid", kOpen}}, kStranger, 401},
      {"login to no group", "/mobile_video/login.html", {{"uid", kBuyer}, {"gid", "899"}}, kBuyer, 404},
      {"login to a private group of others", "/mobile_video/login.html", {{"uid", kBuyer}, {"gid", kClosed}}, kBuyer, 403},
      {"play for someone who did not buy", "/mobile_video/play.html", {{"id", "film-1"}}, kStranger, 403},
      {"play without a session", "/mobile_video/play.html", {{"id", "film-1"}}, "", 403},
      {"play a plug-in item", "/mobile_video/play.html", {{"id", "lesson-1"}}, kBuyer, 404},
      {"play nothing", "/mobile_video/play.html", {}, kBuyer, 404},
  };
  for (const auto& c : cases) {
    auto reply = page(c.path, c.query, c.as);
    ASSERT_TRUE(reply) << c.what;
    EXPECT_EQ(reply->status, c.status) << c.what;
  }
}

// The demo's paid group sells its plug-in's video at a price the demo
// device's store knows, links its membership, and the video's address is a
// page the service's proxy serves: the whole road works in the demo.
TEST_F(WebProductsTest, TheDemoPaidGroupsPluginSellsAVideoTheDemoStoreKnows) {
  ServiceHostOptions options;
  base::Error error;
  // Fills the options from the demo world's file. The test's own keys are set after it, so they
  // hold whatever the world brings.
  ASSERT_TRUE(ServiceHost::readWorld(PARLIX_SERVICE_DEMO_WORLD, options, &error)) << error.description;
  options.gateway.privateKeyPem = test::suitePrivateKey();
  options.payments.receiptPublicKeyPem = keys_.publicKeyPem;
  // The fixture's host goes before the new one starts, and its tokens with it, as they belong to
  // sessions in the old store.
  host_.reset();
  tokens_.clear();
  host_ = ServiceHost::start(options, &error);
  ASSERT_TRUE(host_) << error.description;
  // Opened straight in the store, without a sign-in over HTTP, and kept under the uid so that
  // page() finds it.
  tokens_["20003"] = host_->store().openSession("20003").token;

  auto r = page("/app/plugin/load", {{"target_id", "300030"}, {"client_id", "booklist"}}, "20003");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const auto links = purchases(r->body);
  ASSERT_EQ(links.size(), 1u) << r->body;
  EXPECT_NE(r->body.find("<a href=\"parlix://member/300030\">"), std::string::npos) << r->body;

  // A missing file reads as an empty string, which doesn't parse, so the assertion stops the test
  // there.
  const auto settings =
      base::json::parse(base::file::readString(std::string(PARLIX_SOURCE_DIR) + "/resources/settings.json").value_or(""));
  ASSERT_TRUE(settings);
  std::set<std::string> onSale;
  for (const auto& product : base::json::arrayForKey(base::json::dictForKey(*settings, "store"), "products"))
    onSale.insert(base::json::stringForKey(product, "productIdentifier"));
  // Ties two files together: the price in the demo world must be among the products in
  // settings.json. Changing one without the other fails here.
  EXPECT_TRUE(onSale.contains(links[0].value("priceID", ""))) << links[0];

  // Asked without a session. The address is taken from the link itself, so the page and the proxy
  // are tested on the same value.
  auto video = page("/proxy/redirect", {{"url", links[0].value("videoUrl", "")}, {"client_id", "parlix"}});
  ASSERT_TRUE(video);
  EXPECT_EQ(video->status, 200) << links[0];

  EXPECT_EQ(result(validate("20003", "3", links[0].value("productID", ""), links[0].value("priceID", ""), "6000001")),
            1);
  r = page("/app/plugin/load", {{"target_id", "300030"}, {"client_id", "booklist"}}, "20003");
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find("已购买"), std::string::npos) << r->body;
}

// Each case spoils one field of a good entry and leaves the others, so a skipped entry can be put
// down to that field.
TEST_F(WebProductsTest, WorldProductsWithoutTheirIdsOrSellingAMembershipAreSkipped) {
  const json good = {{"productId", "w-1"}, {"productType", 3}, {"priceId", "p.one"}, {"gid", kOpen},
                     {"clientId", "course"}, {"title", "t"}, {"videoUrl", "http://v.example/w"}};
  struct Case {
    const char* what;
    const char* key;
    json value;
  } cases[] = {
      {"no product id", "productId", ""},
      {"no price id", "priceId", nullptr},
      {"no group", "gid", ""},
      {"a membership", "productType", 1},
      {"no type", "productType", 0},
  };
  json world = {{"webProducts", json::array({good})}};
  int n = 0;
  for (const auto& c : cases) {
    json entry = good;
    // Gives each bad entry an id of its own. Left as "w-1", a wrongly accepted entry would clash
    // with the good one and not show up in the count. The case about the product id overwrites it
    // again just below.
    entry["productId"] = "w-bad-" + std::to_string(++n);
    // A null value stands for a missing key, any other replaces the value, so both absent and
    // empty ids are covered.
    if (c.value.is_null()) entry.erase(c.key);
    else entry[c.key] = c.value;
    world["webProducts"].push_back(entry);
  }
  // Taken before seeding because the fixture has already added its own products.
  const int64_t before = count("SELECT COUNT(*) FROM web_products");
  seedWebProducts(host_->store(), world, "");
  ASSERT_TRUE(WebProducts::byId(host_->store(), "w-1"));
  EXPECT_EQ(WebProducts::byId(host_->store(), "w-1")->clientId, "course");
  EXPECT_EQ(count("SELECT COUNT(*) FROM web_products"), before + 1) << "only the good entry";
}

}  // namespace web_products_test
}  // namespace parlix::service
