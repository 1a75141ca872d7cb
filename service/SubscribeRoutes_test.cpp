// Union posts against a whole local service: who may post, what each
// subscriber's folder holds afterwards, and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>

#include "platform/base/Json.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/FeedStore.h"
#include "service/Gateway.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace subscribe_routes_test {

using nlohmann::json;

constexpr const char* kOwner = "30001";
constexpr const char* kAdmin = "30002";
constexpr const char* kMember = "30003";
constexpr const char* kOutsider = "30004";
constexpr const char* kUnion = "700";
// Has the same owner and members as the union and differs in "cat2", so when the owner is turned
// away here it is the union check that did it, not a missing membership.
constexpr const char* kPlainGroup = "701";
constexpr const char* kPath = "/message/send/subscribe";

// Has to spell the name exactly as deliverToSubscribers does: uid 30003 and union 700 give
// "30003-sub-G$700$1". With any difference the tests would look into a folder nobody writes to,
// and the checks for empty folders would pass for the wrong reason.
std::string folderOf(const std::string& uid, const std::string& gid = kUnion) { return uid + "-sub-G$" + gid + "$1"; }

class SubscribeRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServiceHostOptions options;
    options.gateway.privateKeyPem = test::suitePrivateKey();
    base::Error error;
    host_ = ServiceHost::start(options, &error);
    ASSERT_TRUE(host_) << error.description;
    auto& store = host_->store();
    for (const char* uid : {kOwner, kAdmin, kMember, kOutsider}) store.putAccount({std::string("u") + uid, "pw", uid});
    // The list leaves out the owner, who comes from the group's own field. The owner still has to
    // count as a member, because delivery walks the member list and the administrator's posts are
    // expected in the owner's folder.
    store.putGroup(group(kUnion, 1), {kAdmin, kMember});
    // The role belongs to a membership, so this comes after putGroup. Without it 30002 would stand
    // like 30003, and mayPost would refuse its posts.
    ASSERT_TRUE(store.setRole(kUnion, kAdmin, ServiceStore::kRoleAdmin));
    store.putGroup(group(kPlainGroup, 0), {kAdmin, kMember});
  }

  // The "cat2" value is what requestedUnion looks at: 1 makes the group a union, 0 leaves it an
  // ordinary group that the routes answer with 20704.
  static ServiceStore::Group group(const std::string& gid, int cat2) {
    ServiceStore::Group g;
    g.gid = gid;
    g.owner = kOwner;
    g.info = {{"name", "g" + gid}, {"cat1", 2}, {"cat2", cat2}};
    return g;
  }

  // Opens a new session at each call. An empty uid gives no Authorization header at all, which is
  // how the "no session" cases are made.
  httplib::Headers auth(const std::string& uid) {
    if (uid.empty()) return {};
    return {{"Authorization", "MAuth " + host_->store().openSession(uid).token}};
  }

  // A failed request or a body that does not parse comes back as a null json. Calling value() on
  // null throws, so a test that goes on with such a reply fails instead of quietly reading a
  // default.
  json post(const std::string& as, const httplib::Params& params, const std::string& path = kPath) {
    httplib::Client c("127.0.0.1", host_->apiPort());
    c.set_read_timeout(5, 0);
    auto r = c.Post(path, auth(as), params);
    EXPECT_TRUE(r);
    return r ? base::json::parse(r->body).value_or(json()) : json();
  }

  // Sends the fields as multipart parts, which a voice needs: the route takes its bytes from the
  // part named "file", not from a form field.
  json postFile(const std::string& as, const httplib::MultipartFormDataItems& items) {
    httplib::Client c("127.0.0.1", host_->apiPort());
    c.set_read_timeout(5, 0);
    auto r = c.Post(kPath, auth(as), items);
    EXPECT_TRUE(r);
    return r ? base::json::parse(r->body).value_or(json()) : json();
  }

  // Sees the folders of union 700 alone, because folderOf keeps its default group here.
  std::vector<wire::Meta> folder(const std::string& uid) { return host_->gateway().folderItems(folderOf(uid)); }

  // A new fixture object is made for each test, so no two tests share a host or its port.
  std::unique_ptr<ServiceHost> host_;
};

// The "uid" field says 30001 whoever is posting. If the route believed it, the administrator's
// post would skip the owner and land in the administrator's own folder, and the first test would
// fail.
httplib::Params textPost(const std::string& gid = kUnion) {
  return {{"subscribe_id", gid}, {"subscribe_type", "union"}, {"uid", kOwner}, {"ftype", "1"},
          {"text", R"({"id":1,"text":"hi"})"}, {"padding", R"({"message_iden":"m1"})"}};
}

TEST_F(SubscribeRoutesTest, OwnerAndAdministratorsPostToEveryOtherMember) {
  struct Case {
    const char* poster;
    std::vector<std::string> reached;
  } cases[] = {
      {kOwner, {kAdmin, kMember}},
      {kAdmin, {kOwner, kMember}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.poster);
    // Both cases run on one host, so 30003 already holds the owner's item when the administrator
    // posts. Measuring growth instead of totals keeps the cases independent of their order.
    std::map<std::string, size_t> before;
    for (const char* uid : {kOwner, kAdmin, kMember, kOutsider}) before[uid] = folder(uid).size();
    json reply = post(c.poster, textPost());
    ASSERT_EQ(reply.value("apistatus", -1), 1) << reply.dump();
    const std::string messageId = base::json::stringForKey(reply["result"], "msgid");
    EXPECT_FALSE(messageId.empty());
    // The poster and the outsider are walked too, since they must gain nothing.
    for (const char* uid : {kOwner, kAdmin, kMember, kOutsider}) {
      SCOPED_TRACE(uid);
      auto items = folder(uid);
      const bool reached = std::find(c.reached.begin(), c.reached.end(), uid) != c.reached.end();
      ASSERT_EQ(items.size(), before[uid] + (reached ? 1 : 0));
      if (!reached) continue;
      const wire::Meta& item = items.back();
      EXPECT_EQ(item.index(), messageId) << "one server id for every subscriber";
      EXPECT_EQ(item.from(), "G$700$1");
      EXPECT_EQ(item.to(), uid);
      // The type is one raw byte of value 1, not the digit '1', which would be byte 49.
      EXPECT_EQ(item.type(), std::string(1, '\1'));
      EXPECT_EQ(item.content(), R"({"id":1,"text":"hi"})");
      // The "padding" text does not travel bare: the route wraps it in an ExtContent and stores
      // the serialized bytes, so they are parsed before comparing.
      wire::ExtContent ext;
      ASSERT_TRUE(ext.ParseFromString(item.contentext()));
      EXPECT_EQ(ext.content(), R"({"message_iden":"m1"})");
    }
  }
}

TEST_F(SubscribeRoutesTest, AMemberOrOutsiderIsRefusedWithAReasonToShow) {
  for (const char* poster : {kMember, kOutsider}) {
    SCOPED_TRACE(poster);
    json reply = post(poster, textPost());
    EXPECT_EQ(reply.value("apistatus", -1), 0);
    // On a json that is not const, operator[] gives null for a missing key, so a reply of another
    // shape stops at the assertion below, with its text printed.
    const json error = reply["result"]["error"];
    ASSERT_TRUE(error.is_object()) << reply.dump();
    EXPECT_EQ(error.value("uid", ""), "7100");
    EXPECT_EQ(error.value("error_content", ""), "你没有在该联盟发言的权限");
  }
  // The role is checked before an item is built or delivered, so a refused post must leave these
  // folders as empty as they started.
  for (const char* uid : {kOwner, kAdmin, kMember}) EXPECT_TRUE(folder(uid).empty()) << uid;
}

TEST_F(SubscribeRoutesTest, AVoiceIsDeliveredWholeAsTheLastPieceOfASpan) {
  const std::string audio = "#!AMR\n\x3c\x01\x02\x03";
  // The service passes this text on without reading it: the packet count of 3 has no influence,
  // and one single item is still expected.
  const std::string description = R"({"audio":{"during":"2","packetCount":"3","lastSeq":"3"}})";
  json reply = postFile(kOwner, {{"subscribe_id", kUnion, "", ""},
                                 {"subscribe_type", "union", "", ""},
                                 {"ftype", "2", "", ""},
                                 {"suffix", "amr", "", ""},
                                 {"padding", description, "", ""},
                                 {"file", audio, "file", "application/octet-stream"}});
  ASSERT_EQ(reply.value("apistatus", -1), 1) << reply.dump();
  auto items = folder(kMember);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].type(), std::string(1, '\2'));
  EXPECT_EQ(items[0].content(), audio);
  EXPECT_FALSE(items[0].spanid().empty());
  EXPECT_EQ(items[0].sequenceno(), -1);
  wire::ExtContent ext;
  ASSERT_TRUE(ext.ParseFromString(items[0].contentext()));
  EXPECT_EQ(ext.content(), description);
}

TEST_F(SubscribeRoutesTest, BadPosts) {
  // Makes a valid post with some fields changed: a value replaces the field, nullopt removes it.
  // The erase is needed because httplib::Params is a multimap, where emplace alone would leave two
  // "ftype" entries.
  auto with = [](std::initializer_list<std::pair<std::string, std::optional<std::string>>> changes) {
    httplib::Params params = textPost();
    for (const auto& [key, value] : changes) {
      params.erase(key);
      if (value) params.emplace(key, *value);
    }
    return params;
  };
  // Each case spoils one thing in a post that would otherwise succeed, so the code shows which
  // check answered. "7$0" fails on its '$' before the store is asked and gives 10014, while "799"
  // is well formed, reaches the lookup and gives 20704. The last case sends an ordinary form,
  // which has no "file" part.
  struct Case {
    const char* what;
    std::string as;
    httplib::Params params;
    std::string code;
  } cases[] = {
      {"no session", "", textPost(), "21301"},
      {"unknown union", kOwner, textPost("799"), "20704"},
      {"a group that is not a union", kOwner, textPost(kPlainGroup), "20704"},
      {"a malformed id", kOwner, textPost("7$0"), "10014"},
      {"public accounts", kOwner, with({{"subscribe_type", "public"}}), "10014"},
      {"a picture", kOwner, with({{"ftype", "4"}}), "10014"},
      {"no text", kOwner, with({{"text", std::nullopt}}), "10016"},
      {"a voice without its file", kOwner, with({{"ftype", "2"}}), "10016"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json reply = post(c.as, c.params);
    EXPECT_EQ(reply.value("apistatus", -1), 0);
    EXPECT_EQ(base::json::stringForKey(reply["result"], "error_code"), c.code) << reply.dump();
  }
  // The owner is left out because it is the poster in every case with a session, and a poster's
  // own folder is skipped anyway.
  for (const char* uid : {kAdmin, kMember}) EXPECT_TRUE(folder(uid).empty()) << uid;
}


// A feed forwarded to the union: the posters of the union send it to every
// other member as a shared-feed card; a feed the poster may not read, or a
// poster who may not post, sends nothing.
TEST_F(SubscribeRoutesTest, UnionRepostSendsAReadableFeedAsACardFromThoseWhoMayPost) {
  auto& store = host_->store();
  // With a "name" and no "nickname" given, the card's "userName" has to come from feedCard's
  // fallback.
  store.putUser(kMember, {{"name", "Mia"}});
  const std::string closed = "702";
  // Belongs to 30003 and has no further members, so the union's owner may post to the union but
  // may not read this group's feeds.
  store.putGroup({closed, kMember, {{"name", "Closed"}, {"cat1", 1}}, 0}, {});
  FeedStore feeds(store);
  // Posted in the union itself, so both posters may read it. Its author is a subscriber like the
  // others and gets the card too.
  const std::string feed = std::to_string(feeds.addFeed({.uid = kMember, .gid = kUnion, .text = "今晚直播"}));
  const std::string closedFeed = std::to_string(feeds.addFeed({.uid = kMember, .gid = closed, .text = "内部"}));
  auto repost = [](const std::string& gid, const std::string& feedId) {
    return httplib::Params{{"subscribe_id", gid}, {"subscribe_type", "union"}, {"uid", kOwner}, {"feed_id", feedId}};
  };
  // The order of the checks shows in the codes. "abc" ends with 10014 before the role or the feed
  // is looked at; "424242" is a valid number and fails later, at the feed, with 20430. A plain
  // member gets 20702 even for a feed that exists, because the role is checked before the feed is
  // read.
  struct Case {
    const char* what;
    std::string as;
    httplib::Params params;
    std::string code;                  // "" when sent
    std::vector<std::string> reached;  // when sent
  } cases[] = {
      {"the owner", kOwner, repost(kUnion, feed), "", {kAdmin, kMember}},
      {"an administrator", kAdmin, repost(kUnion, feed), "", {kOwner, kMember}},
      {"a member", kMember, repost(kUnion, feed), "20702", {}},
      {"an outsider", kOutsider, repost(kUnion, feed), "20702", {}},
      {"a feed of a closed group", kOwner, repost(kUnion, closedFeed), "20710", {}},
      {"an unknown feed", kOwner, repost(kUnion, "424242"), "20430", {}},
      {"a feed id that is no number", kOwner, repost(kUnion, "abc"), "10014", {}},
      {"a group that is not a union", kOwner, repost(kPlainGroup, feed), "20704", {}},
      {"no session", "", repost(kUnion, feed), "21301", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, size_t> before;
    for (const char* uid : {kOwner, kAdmin, kMember, kOutsider}) before[uid] = folder(uid).size();
    json reply = post(c.as, c.params, "/message/send/repost");
    if (!c.code.empty()) {
      EXPECT_EQ(base::json::stringForKey(reply["result"], "error_code"), c.code) << reply.dump();
    } else {
      EXPECT_EQ(reply.value("apistatus", -1), 1) << reply.dump();
    }
    // A refused case has an empty "reached" list, so all four folders must keep their counts.
    for (const char* uid : {kOwner, kAdmin, kMember, kOutsider}) {
      SCOPED_TRACE(uid);
      auto items = folder(uid);
      const bool reached = std::find(c.reached.begin(), c.reached.end(), uid) != c.reached.end();
      ASSERT_EQ(items.size(), before[uid] + (reached ? 1 : 0));
      if (!reached) continue;
      EXPECT_EQ(items.back().from(), "G$700$1");
      // The item carries the notice as JSON text. The type and data come from feedCard and sit
      // under "body", beside the id 50003.
      json content = base::json::parse(items.back().content()).value_or(json());
      EXPECT_EQ(content.value("id", 0), 50003);
      EXPECT_EQ(content["body"]["type"], "share_feed");
      const json card = content["body"]["data"]["share_content"];
      EXPECT_EQ(card.value("feedId", ""), feed);
      // An ordinary feed puts its own text here; the "topic" of a parsed text is used for fflag 2
      // and 6.
      EXPECT_EQ(card.value("desc", ""), "今晚直播");
      EXPECT_EQ(card.value("userName", ""), "Mia");
    }
  }
}

// Posts arrive on the API's threads and deliver through the gateway's lock:
// concurrent posters lose nothing and share no ids.
TEST_F(SubscribeRoutesTest, ConcurrentPostsReachEverySubscriberOnce) {
  constexpr int kPosts = 10;
  // The tokens are made before the threads start and handed over by value, so the threads touch
  // nothing but the HTTP API.
  const std::string ownerToken = host_->store().openSession(kOwner).token;
  const std::string adminToken = host_->store().openSession(kAdmin).token;
  auto poster = [this](std::string token) {
    httplib::Client c("127.0.0.1", host_->apiPort());
    c.set_read_timeout(5, 0);
    int accepted = 0;
    for (int i = 0; i < kPosts; ++i) {
      auto r = c.Post(kPath, {{"Authorization", "MAuth " + token}}, textPost());
      // The result is tested first because a failed request holds no response. If value() throws
      // on a body that is not JSON, std::async keeps the exception and get() rethrows it in the
      // test.
      if (r && base::json::parse(r->body).value_or(json()).value("apistatus", -1) == 1) ++accepted;
    }
    return accepted;
  };
  auto first = std::async(std::launch::async, poster, ownerToken);
  auto second = std::async(std::launch::async, poster, adminToken);
  // Bounded: a stuck delivery fails here instead of hanging the suite.
  ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(first.get(), kPosts);
  EXPECT_EQ(second.get(), kPosts);

  // A set merges equal ids, so its size next to the folder's size tells a lost item from a shared
  // id: 30003 must have 20 items and also 20 different ids.
  auto ids = [this](const std::string& uid) {
    std::set<std::string> out;
    for (const auto& item : folder(uid)) out.insert(item.index());
    return out;
  };
  EXPECT_EQ(folder(kMember).size(), size_t(2 * kPosts));
  EXPECT_EQ(ids(kMember).size(), size_t(2 * kPosts));
  EXPECT_EQ(ids(kOwner).size(), size_t(kPosts)) << "the administrator's posts";
  EXPECT_EQ(ids(kAdmin).size(), size_t(kPosts)) << "the owner's posts";
}

}  // namespace
}  // namespace parlix::service
