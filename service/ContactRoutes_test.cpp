// The followings, phone-book, privacy and black-list routes over loopback,
// answered from a temporary store.

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include <httplib.h>

#include "platform/base/Json.h"
#include "platform/base/test/TaskEnvironment.h"
#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {


namespace contact_routes_test {

using nlohmann::json;

using test::gzip;

// Runs a real server on loopback over a temporary store, fresh for each test, and talks to it as
// user 10001 unless a test passes another token. The caller's own number is registered with "+86"
// and the other three without, so phone matching meets both spellings on the account side.
class ContactRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = ServiceStore::openTemporary();
    ASSERT_TRUE(store_);
    // Comes before the context is filled, which takes its base URL from the running server.
    ASSERT_TRUE(server_.start());
    auto context = std::make_shared<RouteContext>();
    context->store = store_;
    context->baseUrl = server_.baseUrl();
    registerContactRoutes(server_, context);
    for (const auto& [phone, uid] : {std::pair{"+8613800000001", "10001"}, std::pair{"13800000002", "10002"},
                                     std::pair{"13800000003", "10003"}, std::pair{"13800000004", "10004"}}) {
      // The phone number is the account's username, which is what phoneMatch() compares; the
      // profile is stored separately under the uid.
      store_->putAccount({phone, "pw", uid});
      store_->putUser(uid, {{"id", uid}, {"name", std::string("user") + uid}});
    }
    token_ = store_->openSession("10001").token;
  }

  // An empty token stands for the session opened in SetUp(), so a test cannot send an empty token
  // through these helpers.
  httplib::Headers auth(const std::string& token = "") const {
    return {{"Authorization", "MAuth " + (token.empty() ? token_ : token)}};
  }

  json get(const std::string& pathAndQuery, const std::string& token = "") {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(5, 0);
    auto r = c.Get(pathAndQuery.c_str(), auth(token));
    EXPECT_TRUE(r);
    // A failed connection is recorded by the expectation above and then yields a null json, as
    // does a body that does not parse, so the helper itself never dereferences a missing response.
    return r ? base::json::parse(r->body).value_or(json()) : json();
  }

  // The form goes out as written, so callers must pass text that is already URL-encoded.
  json post(const std::string& path, const std::string& form, const std::string& token = "") {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(5, 0);
    auto r = c.Post(path.c_str(), auth(token), form, "application/x-www-form-urlencoded");
    EXPECT_TRUE(r);
    return r ? base::json::parse(r->body).value_or(json()) : json();
  }

  json match(const std::string& zipped) {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(5, 0);
    // The part's name is what phoneMatch() looks up; the file name and content type are not read
    // there.
    httplib::MultipartFormDataItems items = {{"contactszip", zipped, "file", "application/octet-stream"}};
    auto r = c.Post("/contact/matchgzip", auth(), items);
    EXPECT_TRUE(r);
    return r ? base::json::parse(r->body).value_or(json()) : json();
  }

  // Indexing a const json does not create missing keys, so the reply must already have a "result".
  static std::string errorCode(const json& reply) { return base::json::stringForKey(reply["result"], "error_code"); }

  // "operate" and "id" of each change item.
  static std::vector<std::string> items(const json& reply) {
    // Turns each item into text such as "-1 10002", so that operation, user and order are compared
    // in one expectation.
    std::vector<std::string> out;
    for (const auto& i : reply["result"]["list"])
      out.push_back(std::to_string(i["operate"].get<int>()) + " " + base::json::stringForKey(i["user"], "id"));
    return out;
  }

  // Members are destroyed in reverse order: the server goes before the fixture's handle on the
  // store, and the environment last.
  base::test::TaskEnvironment env_;
  std::shared_ptr<ServiceStore> store_;
  ApiServer server_;
  std::string token_;
};

TEST_F(ContactRoutesTest, FollowingsFromTheStartAndSinceAVersion) {
  store_->follow("10001", "10002");
  store_->follow("10001", "10003");
  store_->follow("10003", "10001");
  auto full = get("/common/graph/query?classify=1&start_version=0");
  EXPECT_EQ(full["apistatus"], 1);
  // The later follow comes first, in the order followings() returns.
  EXPECT_EQ(items(full), (std::vector<std::string>{"1 10003", "1 10002"}));
  const std::string version = full["result"]["end_version"];
  EXPECT_EQ(version, std::to_string(store_->followVersion("10001")));
  const json& three = full["result"]["list"][0]["user"];
  EXPECT_EQ(three["name"], "user10003");
  EXPECT_EQ(three["following"], true);
  // Only 10003 was made to follow back, so the two items differ in "follow_me".
  EXPECT_EQ(three["follow_me"], true);
  EXPECT_EQ(full["result"]["list"][1]["user"]["follow_me"], false);

  // Each user once, in its final state.
  store_->unfollow("10001", "10003");
  // Together with the unfollow above, this makes six changes to three users. First appearances run
  // 10003, 10004, 10002, which is the order expected below, and the last change of each decides
  // its operation: added, added, removed.
  store_->follow("10001", "10004");
  store_->follow("10001", "10003");
  store_->unfollow("10001", "10002");
  store_->follow("10001", "10002");
  store_->unfollow("10001", "10002");
  auto delta = get("/common/graph/query?classify=1&start_version=" + version);
  EXPECT_EQ(items(delta), (std::vector<std::string>{"1 10003", "1 10004", "-1 10002"}));
  const std::string next = delta["result"]["end_version"];
  // A client that is up to date gets no items and the same version back, so asking again changes
  // nothing.
  EXPECT_EQ(items(get("/common/graph/query?classify=1&start_version=" + next)), std::vector<std::string>{});
  EXPECT_EQ(get("/common/graph/query?classify=1&start_version=" + next)["result"]["end_version"], next);

  // Another follower's log is not this caller's.
  EXPECT_EQ(items(get("/common/graph/query?classify=1&start_version=0", store_->openSession("10003").token)),
            std::vector<std::string>{"1 10001"});
}

// A following's profile change since the version is a change item with the
// new record, unless a follow or unfollow in the same span says more.
TEST_F(ContactRoutesTest, AFollowingsProfileChangeSinceAVersionIsAChangeItem) {
  // All three are followed before the version is taken, so the spans below start after those
  // follows and contain only what each case does.
  store_->follow("10001", "10002");
  store_->follow("10001", "10003");
  store_->follow("10001", "10004");
  const std::string version = get("/common/graph/query?classify=1&start_version=0")["result"]["end_version"];
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    std::vector<std::string> items;
  };
  // The cases share one store and build on each other: the unfollow of 10003 in the fourth is what
  // makes the follow in the fifth a real addition. Reordering them changes the expected items.
  const std::vector<Case> cases = {
      {"nothing", [] {}, {}},
      {"a rename", [&] { store_->logProfileChange("10002"); }, {"0 10002"}},
      {"two renames", [&] { store_->logProfileChange("10002"); store_->logProfileChange("10002"); }, {"0 10002"}},
      {"a rename, then an unfollow", [&] { store_->logProfileChange("10003"); store_->unfollow("10001", "10003"); },
       {"-1 10003"}},
      {"a follow, then a rename", [&] { store_->follow("10001", "10003"); store_->logProfileChange("10003"); },
       {"1 10003"}},
      {"a user not followed renames", [&] { store_->logProfileChange("10001"); }, {}},
  };
  std::string since = version;
  for (const auto& c : cases) {
    c.meanwhile();
    json delta = get("/common/graph/query?classify=1&start_version=" + since);
    EXPECT_EQ(items(delta), c.items) << c.what;
    // Each case starts where the last one ended, so its items cannot include earlier changes.
    since = delta["result"]["end_version"];
  }
  // The change item carries the record as it is now.
  store_->updateUser("10004", {{"nickname", "阿杰"}, {"name", "阿杰"}});
  // The log entry is what puts 10004 into the span. The item's record is read from the store when
  // the query runs, so it shows the name set just above.
  store_->logProfileChange("10004");
  json delta = get("/common/graph/query?classify=1&start_version=" + since);
  ASSERT_EQ(items(delta), std::vector<std::string>{"0 10004"});
  EXPECT_EQ(delta["result"]["list"][0]["user"]["nickname"], "阿杰");
  EXPECT_EQ(delta["result"]["list"][0]["user"]["following"], true);
}

// "x" fails to parse and "-3" parses but is negative; versionOf() refuses both with the same code.
// The third case fails on its token, before the query is looked at.
TEST_F(ContactRoutesTest, GraphQueryRefusals) {
  struct {
    const char* query;
    std::string token;
    const char* code;
  } const cases[] = {
      {"/common/graph/query?classify=1&start_version=x", "", "10014"},
      {"/common/graph/query?classify=1&start_version=-3", "", "10014"},
      {"/common/graph/query?classify=1", "no-such-token", "21301"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // The empty token of the first two cases means the caller's own session, so those get past
    // sign-in and fail on the version alone.
    auto reply = get(c.query, c.token);
    EXPECT_EQ(reply["apistatus"], 0);
    EXPECT_EQ(errorCode(reply), c.code);
  }
  // Other classifications have no followings.
  EXPECT_EQ(get("/common/graph/query?classify=2")["result"], (json{{"end_version", "0"}, {"list", json::array()}}));
}

TEST_F(ContactRoutesTest, PhoneMatchFindsTheAccountsOfTheSentNumbers) {
  // The first number reduces to 13800000002. The second and third both reduce to 13800000003, so
  // only the second is answered. The fourth is the caller's own, left out although it is
  // registered, and the fifth belongs to nobody.
  json body = {{"contacts", json::array({{{"tel", "+86 138 0000 0002"}, {"mark", "Two"}},
                                         {{"tel", "13800000003"}, {"mark", "null"}},
                                         {{"tel", "8613800000003"}, {"mark", "again"}},
                                         {{"tel", "13800000001"}, {"mark", "me"}},
                                         {{"tel", "19900000000"}, {"mark", "nobody"}}})}};
  auto reply = match(gzip(body.dump()));
  EXPECT_EQ(reply["apistatus"], 1);
  // The order is that of the sent contacts, and each "id" repeats the number as sent, with its
  // spaces and "+86".
  EXPECT_EQ(reply["result"]["ids"], json::array({{{"uid", "10002"}, {"id", "+86 138 0000 0002"}},
                                                 {{"uid", "10003"}, {"id", "13800000003"}}}));
  // Not gzip, or not the phone book: refused, not a crash.
  EXPECT_EQ(errorCode(match("plain text")), "10014");
  // Unpacks correctly but is not complete JSON, so this refusal comes from the parser and not from
  // gunzipBounded().
  EXPECT_EQ(errorCode(match(gzip("[1,2"))), "10014");
  // Five MiB of spaces compress to a few KiB, so this is refused for its unpacked size, which
  // passes the 4 MiB bound.
  EXPECT_EQ(errorCode(match(gzip(std::string(5 * 1024 * 1024, ' ')))), "10014");
}

TEST_F(ContactRoutesTest, PrivacySwitchesAreKeptUnderTheKeysTheyAreReadBy) {
  // Sends the two switches whose stored key differs from the sent one, and both spellings of true:
  // "true" and "1".
  auto reply = post("/users/update/privacy", "show_geo=true&rec_stranger_invite_of_muc_group=1");
  EXPECT_EQ(reply["apistatus"], 1);
  EXPECT_EQ(reply["result"]["geo_enabled"], true);
  EXPECT_EQ(reply["result"]["rec_stranger_activity_group_chat"], true);
  EXPECT_FALSE(reply["result"].contains("show_geo"));
  reply = post("/users/update/privacy", "allow_address_book_match=false");
  EXPECT_EQ(reply["result"]["allow_address_book_match"], false);
  // The second request did not mention the position, so the value from the first must still be
  // there: an update changes only the switches it carries.
  EXPECT_EQ(reply["result"]["geo_enabled"], true);
  EXPECT_EQ((*store_->user("10001"))["allow_address_book_match"], false);

  // A known switch with an unreadable value is a bad parameter, while a form with no known switch
  // at all is a missing one, hence the two codes.
  EXPECT_EQ(errorCode(post("/users/update/privacy", "show_geo=maybe")), "10014");
  EXPECT_EQ(errorCode(post("/users/update/privacy", "unknown=true")), "10016");
  // The caller is the session's user, whatever uid the form names.
  post("/users/update/privacy", "show_weibo=true&uid=10002");
  // Looks at the user named in the form: the switch must not have landed there.
  EXPECT_FALSE(store_->user("10002")->contains("show_weibo"));
}

TEST_F(ContactRoutesTest, NotificationBlackListHoldsConversationPeerIds) {
  // "reciver_id" names another user here, yet the entry must land in the caller's list, as the
  // reads below show.
  EXPECT_EQ(get("/push/ios/offlinenotice/blackmember/add?type=group&reciver_id=10002&sender_id=77")["apistatus"], 1);
  get("/push/ios/offlinenotice/blackmember/add?type=single&reciver_id=10001&sender_id=10003");
  get("/push/ios/offlinenotice/blackmember/add?type=single&sender_id=10003");
  // 10003 was added twice above but is listed once, and comes before "G77" because the list is
  // sorted as text. The differing "reciver_id" does not change whose list is read.
  EXPECT_EQ(get("/push/ios/offlinenotice/blackmember/get?reciver_id=10002")["result"], json::array({"10003", "G77"}));
  EXPECT_EQ(get("/push/ios/offlinenotice/blackmember/get", store_->openSession("10002").token)["result"],
            json::array());
  get("/push/ios/offlinenotice/blackmember/del?type=group&sender_id=77");
  EXPECT_EQ(get("/push/ios/offlinenotice/blackmember/get")["result"], json::array({"10003"}));
  EXPECT_EQ(errorCode(get("/push/ios/offlinenotice/blackmember/add?type=other&sender_id=1")), "10014");
}

// Follows both kinds of list through adding, paging and deleting. Entries come back as strings
// that hold JSON, so each one is parsed again before its fields are checked.
TEST_F(ContactRoutesTest, FriendCircleListsAsJsonTexts) {
  post("/groups/statuses/friends_timeline_blacklist/add", "uid=10002&type=not_share");
  // Moves the time on between the two adds, so that the order checked below follows from when each
  // was added.
  env_.advance(1);
  post("/groups/statuses/friends_timeline_blacklist/add", "uid=10003&type=not_share");
  post("/groups/statuses/friends_timeline_blacklist/add", "uid=10004&type=shield");
  // The type is valid here and the user unknown; in the next line the user exists and the type is
  // wrong. Each refusal thus has a single cause.
  EXPECT_EQ(errorCode(post("/groups/statuses/friends_timeline_blacklist/add", "uid=99999&type=shield")), "20201");
  EXPECT_EQ(errorCode(post("/groups/statuses/friends_timeline_blacklist/add", "uid=10002&type=x")), "10014");

  // Page -1 asks for the whole list, where `count` only has to be at least 1. "uid" is sent as
  // well but is not read for this list.
  auto all = get("/groups/statuses/friends_timeline_blacklist?uid=10001&page=-1&count=2147483647&type=not_share");
  ASSERT_EQ(all["result"].size(), 2u);
  auto first = base::json::parse(all["result"][0].get<std::string>());
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["id"], "10002");
  EXPECT_EQ((*first)["name"], "user10002");
  // With one entry a page, page 2 starts at offset 1, which is the second one added.
  auto pageTwo = get("/groups/statuses/friends_timeline_blacklist?page=2&count=1&type=not_share");
  ASSERT_EQ(pageTwo["result"].size(), 1u);
  EXPECT_EQ((*base::json::parse(pageTwo["result"][0].get<std::string>()))["id"], "10003");
  // 10004 was added as "shield" and is counted in that list alone.
  EXPECT_EQ(get("/groups/statuses/friends_timeline_blacklist?page=-1&count=9&type=shield")["result"].size(), 1u);

  post("/groups/statuses/friends_timeline_blacklist/delete", "uid=10002&type=not_share");
  EXPECT_EQ(get("/groups/statuses/friends_timeline_blacklist?page=-1&count=9&type=not_share")["result"].size(), 1u);
}

// Each caller changes and reads only his own lists, and every change is
// answered with "apistatus" 1, as the client counts success.
TEST_F(ContactRoutesTest, FriendCircleListsBelongToTheirCaller) {
  const std::string other = store_->openSession("10002").token;
  // Sorted before comparing, since these checks are about whose list holds which users and not
  // about the order of entries.
  auto ids = [&](const std::string& type, const std::string& token) {
    std::vector<std::string> out;
    const json reply = get("/groups/statuses/friends_timeline_blacklist?page=-1&count=9&type=" + type, token);
    for (const auto& entry : reply["result"])
      out.push_back(base::json::stringForKey(*base::json::parse(entry.get<std::string>()), "id"));
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Change {
    const char* path;
    const char* form;
    std::string token;
  };
  // Run in order, each under its own session. The last one asks, as 10002, to remove an entry that
  // only 10001 has: the DELETE is bound to the session's user, so it touches no row and still
  // succeeds.
  const Change changes[] = {
      {"/groups/statuses/friends_timeline_blacklist/add", "uid=10003&type=not_share", token_},
      {"/groups/statuses/friends_timeline_blacklist/add", "uid=10004&type=shield", other},
      {"/groups/statuses/friends_timeline_blacklist/add", "uid=10003&type=shield", other},
      // Someone else's entry is not his to remove; nor is an absent one an error.
      {"/groups/statuses/friends_timeline_blacklist/delete", "uid=10003&type=not_share", other},
  };
  for (const auto& c : changes) EXPECT_EQ(post(c.path, c.form, c.token)["apistatus"], 1) << c.path << " " << c.form;
  // The entry survived the other user's attempt to remove it.
  EXPECT_EQ(ids("not_share", token_), std::vector<std::string>{"10003"});
  EXPECT_TRUE(ids("shield", token_).empty());
  EXPECT_TRUE(ids("not_share", other).empty());
  // Both adds made under the second session are here, and the check of the first user's "shield"
  // list above shows that they did not reach it.
  EXPECT_EQ(ids("shield", other), (std::vector<std::string>{"10003", "10004"}));
}

}  // namespace
}  // namespace parlix::service
