// The same-moment search: holds going on together nearby find each other
// once, both holders are told with the action each can take, and an ended,
// expired, distant or foreign hold finds nobody.

#include "service/RealtimeRoutes.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/base/Log.h"
#include "platform/base/test/TaskEnvironment.h"
#include "sdk/proto/Fenro.pb.h"
#include "platform/net/IoThread.h"
#include "service/NoticeRoutes.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "service/test/RouteTestFixture.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace realtime_routes_test {

using nlohmann::json;

// One captured notice, flattened to what the tests compare; `action` is null when the body had
// none.
struct Told {
  std::string to;
  std::string type;
  std::string sourceId;
  std::string sourceName;
  json action;
};

// The client sends an action only to these operations, and only with
// their fields.
const std::map<std::string, std::set<std::string>>& allowedActions() {
  // Kept apart from the routes' own ActionKind constants, so a path or field changed there fails
  // the tests until this table agrees.
  static const std::map<std::string, std::set<std::string>> allowed = {
      {"/graph/following/add", {"uid"}}, {"/groupapply/add", {"gid"}}, {"/group/invite", {"gid", "uid"}}};
  return allowed;
}

// Runs the routes on the fixture's server and collects the notices they send. The constructor
// replaces the context's deliver with a capture, start and end make the requests, and takeTold
// hands over what has arrived since it was last called.
class Holders {
 public:
  explicit Holders(NearbySettings settings = {}) {
    f.context->deliver = [this](const std::string&, const std::string& to, const std::string& meta) {
      wire::Meta item;
      // A failed ASSERT leaves only this lambda, so the notice goes unrecorded and a test's check
      // of the number told fails as well.
      ASSERT_TRUE(item.ParseFromString(meta));
      const json content = json::parse(item.content());
      EXPECT_EQ(content["id"], kNoticeEventType);
      const json& body = content["body"];
      // Holds can start on several threads, so the list is touched under the mutex here and in
      // takeTold.
      std::lock_guard lock(mutex);
      told.push_back({to, body["type"], body["source"]["id"], body["source"]["desc"], body.value("action", json())});
    };
    registerRealtimeRoutes(f.server, f.context, settings);
  }

  // Type and position are strings so that a test can also send values the route must refuse; the
  // defaults put holders at one spot.
  test::RouteTestFixture::Reply start(const std::string& token, const std::string& id, const std::string& type,
                                      const std::string& lon = "116.4", const std::string& lat = "39.9") {
    return f.get("/recommend/realtime/start", {{"id", id}, {"type", type}, {"longitude", lon}, {"latitude", lat}},
                 token);
  }
  test::RouteTestFixture::Reply end(const std::string& token, const std::string& id, const std::string& type) {
    return f.get("/recommend/realtime/end", {{"id", id}, {"type", type}}, token);
  }
  std::vector<Told> takeTold() {
    std::lock_guard lock(mutex);
    // Empties the list as it is read, so each check sees just the notices since the one before.
    return std::exchange(told, {});
  }

  test::RouteTestFixture f;
  std::mutex mutex;
  std::vector<Told> told;
};

class RealtimeRoutesTest : public ::testing::Test {
 protected:
  // Ann creates the group and can hold in its name from the start; Bob and Cat are not in it until
  // a test adds them.
  void SetUp() override {
    ann = h.f.signIn("10001", {{"nickname", "Ann"}});
    bob = h.f.signIn("10002", {{"nickname", "Bob"}});
    cat = h.f.signIn("10003", {{"nickname", "Cat"}});
    gid = h.f.store->createGroup("10001", {{"name", "Hikers"}});
  }

  // Declared before h, so it is in place when the routes are registered and is destroyed after
  // them.
  base::test::TaskEnvironment env;
  // The tests' numbers lie on either side of these settings: holds 200 m and 600 m apart around
  // 500 m, waits of 30 s and 61 s around 60 s.
  Holders h{[] {
    NearbySettings s;
    s.holdMetres = 500;
    s.holdLifetime = 60;
    return s;
  }()};
  std::string ann, bob, cat, gid;
};

TEST_F(RealtimeRoutesTest, HoldsAtTheSameMomentNearbyTellBothHolders) {
  ASSERT_TRUE(h.start(ann, gid, "1").ok());
  EXPECT_TRUE(h.takeTold().empty()) << "nobody else holds yet";
  // 200 m away.
  ASSERT_TRUE(h.start(bob, "10002", "0", "116.4", "39.9018").ok());
  // The route tells the one whose start made the match first and the earlier holder second, so
  // index 0 is Bob's notice and index 1 is Ann's.
  const auto first = h.takeTold();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].to, "10002");
  EXPECT_EQ(first[0].type, "realtime_recommend_group");
  EXPECT_EQ(first[0].sourceId, gid);
  EXPECT_EQ(first[0].sourceName, "Hikers");
  EXPECT_EQ(first[1].to, "10001");
  EXPECT_EQ(first[1].type, "realtime_recommend_user");
  EXPECT_EQ(first[1].sourceId, "10002");
  EXPECT_EQ(first[1].sourceName, "Bob");

  // Letting go takes a hold out: Cat finds only Bob, then nobody.
  ASSERT_TRUE(h.end(ann, gid, "1").ok());
  // Ann's row is gone, so the one hold left for Cat to match is Bob's, 200 m away.
  ASSERT_TRUE(h.start(cat, "10003", "0").ok());
  const auto second = h.takeTold();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].sourceId, "10002");
  EXPECT_EQ(second[1].to, "10002");
  EXPECT_EQ(second[1].sourceId, "10003");
  ASSERT_TRUE(h.end(bob, "10002", "0").ok());
  ASSERT_TRUE(h.end(cat, "10003", "0").ok());
  ASSERT_TRUE(h.start(cat, "10003", "0").ok());
  EXPECT_TRUE(h.takeTold().empty());

  // Beyond the distance setting (600 m; about 110 km, once a person could
  // have travelled there) is not nearby.
  env.advance(600);
  ASSERT_TRUE(h.start(cat, "10003", "0").ok());
  // 0.0054 degrees of latitude, at about 111 km a degree, is 600 m from Cat and so past the 500 m
  // setting.
  ASSERT_TRUE(h.start(bob, "10002", "0", "116.4", "39.9054").ok());
  ASSERT_TRUE(h.start(ann, "10001", "0", "116.4", "40.9").ok());
  EXPECT_TRUE(h.takeTold().empty());
}

TEST_F(RealtimeRoutesTest, APairIsToldOnceWhileBothHoldAndAnOpenHoldExpires) {
  ASSERT_TRUE(h.start(ann, "10001", "0").ok());
  ASSERT_TRUE(h.start(bob, "10002", "0").ok());
  EXPECT_EQ(h.takeTold().size(), 2u);
  // Starting again without letting go (a repeated request) tells nobody again.
  ASSERT_TRUE(h.start(ann, "10001", "0").ok());
  // Both hold rows are replaced, but the pair is still in realtime_matches, so INSERT OR IGNORE
  // adds no row and no notice goes out.
  ASSERT_TRUE(h.start(bob, "10002", "0").ok());
  EXPECT_TRUE(h.takeTold().empty());
  // A new hold after letting go is a new search.
  ASSERT_TRUE(h.end(ann, "10001", "0").ok());
  // Ann's end deleted her party's pairs along with her hold, so meeting Bob's open hold counts as
  // a first match again.
  ASSERT_TRUE(h.start(ann, "10001", "0").ok());
  EXPECT_EQ(h.takeTold().size(), 2u);
  // Two members holding for the same group are one party: Cat finds it once.
  ASSERT_TRUE(h.f.store->addMember(gid, "10002"));
  ASSERT_TRUE(h.start(ann, gid, "1").ok());
  ASSERT_TRUE(h.start(bob, gid, "1").ok());
  // Discards four notices: Ann's group hold matched Bob's own hold, and Bob's group hold matched
  // Ann's own. The two group holds share a party and do not match each other.
  h.takeTold();
  // Four holds are open, but two of them are the same party. Ann's group hold is the earlier in
  // the query's order, so it records the pair with Cat, and Bob's then adds nothing.
  ASSERT_TRUE(h.start(cat, "10003", "0").ok());
  // A multiset, because Ann's two identical notices must both count: three matches, each told both
  // ways, make six.
  std::multiset<std::string> sources;
  for (const auto& t : h.takeTold()) sources.insert(t.to + "<-" + t.sourceId);
  // Ann hears of Cat twice: as herself and as the holder for the group.
  EXPECT_EQ(sources, (std::multiset<std::string>{"10003<-10001", "10003<-10002", "10003<-" + gid, "10001<-10003",
                                                  "10002<-10003", "10001<-10003"}));

  // Holds never ended stop matching after the lifetime.
  ASSERT_TRUE(h.end(ann, "10001", "0").ok());
  ASSERT_TRUE(h.end(bob, "10002", "0").ok());
  ASSERT_TRUE(h.end(ann, gid, "1").ok());
  ASSERT_TRUE(h.end(bob, gid, "1").ok());
  ASSERT_TRUE(h.end(cat, "10003", "0").ok());
  ASSERT_TRUE(h.start(ann, "10001", "0").ok());
  // A hold is deleted when its time is less than now minus 60, so Ann's goes at 61 s; at exactly
  // 60 s it would still match.
  env.advance(61);
  ASSERT_TRUE(h.start(bob, "10002", "0").ok());
  EXPECT_TRUE(h.takeTold().empty());
  env.advance(30);
  ASSERT_TRUE(h.start(cat, "10003", "0").ok());
  EXPECT_EQ(h.takeTold().size(), 2u) << "Bob's hold is still open";
}

TEST_F(RealtimeRoutesTest, EachSideIsOfferedTheActionItCanTake) {
  const std::string dan = h.f.signIn("10004", {{"nickname", "Dan"}});
  const std::string dansGroup = h.f.store->createGroup("10004", {{"name", "Runners"}});
  // Sets up the rows that expect status 3: Ann follows Bob, though Bob does not follow Ann, and
  // Cat belongs to Ann's group.
  ASSERT_TRUE(h.f.store->follow("10001", "10002"));
  ASSERT_TRUE(h.f.store->addMember(gid, "10003"));

  struct Side {
    std::string token, id, type;
  };
  const struct {
    const char* what;
    Side one, other;
    // What `one` is offered: path, values of its fields, status.
    std::string path;
    std::map<std::string, std::string> fields;
    int status;
  } cases[] = {
      {"a user finds a user to follow", {bob, "10002", "0"}, {ann, "10001", "0"}, "/graph/following/add",
       {{"uid", "10001"}}, 1},
      {"one already followed", {ann, "10001", "0"}, {bob, "10002", "0"}, "/graph/following/add",
       {{"uid", "10002"}}, 3},
      {"a user finds a group to join", {dan, "10004", "0"}, {ann, gid, "1"}, "/groupapply/add", {{"gid", gid}}, 1},
      {"a member finds their group", {cat, "10003", "0"}, {ann, gid, "1"}, "/groupapply/add", {{"gid", gid}}, 3},
      {"a group holder finds a user to invite", {ann, gid, "1"}, {bob, "10002", "0"}, "/group/invite",
       {{"gid", gid}, {"uid", "10002"}}, 1},
      {"a group holder finds a member", {ann, gid, "1"}, {cat, "10003", "0"}, "/group/invite",
       {{"gid", gid}, {"uid", "10003"}}, 3},
  };
  // Ann starts seven holds in this test without the clock being advanced, and the route's quota is
  // ten a minute, so added cases that use her can run into it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // `other` goes first and finds nobody, so it is the start of `one` that makes the match and
    // told[0] is the notice to `one`.
    ASSERT_TRUE(h.start(c.other.token, c.other.id, c.other.type).ok());
    ASSERT_TRUE(h.start(c.one.token, c.one.id, c.one.type).ok());
    const auto told = h.takeTold();
    ASSERT_EQ(told.size(), 2u);
    for (const auto& t : told) {
      // Every action is an "api:" link to an allowed operation with only its fields.
      const std::string href = t.action.value("href", "");
      ASSERT_EQ(href.rfind("api://", 0), 0u) << href;
      const std::string path = href.substr(5);
      ASSERT_TRUE(allowedActions().count(path)) << path;
      std::set<std::string> names;
      for (const auto& p : t.action["parameters"]) names.insert(p.value("name", ""));
      // Equality fails on a missing field as well as on an extra one, and the loop applies it to
      // both sides' actions.
      EXPECT_EQ(names, allowedActions().at(path));
      EXPECT_FALSE(t.action.value("label", "").empty());
      EXPECT_FALSE(t.action.value("lable_after_processed", "").empty());
    }
    const Told& mine = told[0];
    // A group's id is not a user's, so when `one` holds for the group its notice is addressed to
    // Ann, who holds for it.
    ASSERT_EQ(mine.to, c.one.id == gid ? "10001" : c.one.id);
    EXPECT_EQ(mine.action.value("href", ""), "api:/" + c.path);
    std::map<std::string, std::string> fields;
    for (const auto& p : mine.action["parameters"]) fields[p.value("name", "")] = p.value("value", "");
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(mine.action.value("status", 0), c.status);
    // Ending both clears the recorded pair. The first two cases use the same pair, Ann and Bob, so
    // without this the second would tell nobody.
    ASSERT_TRUE(h.end(c.one.token, c.one.id, c.one.type).ok());
    ASSERT_TRUE(h.end(c.other.token, c.other.id, c.other.type).ok());
  }
  // Two groups have nothing to offer each other: no match.
  ASSERT_TRUE(h.start(ann, gid, "1").ok());
  // canMatch turns down two group holds before their distance is measured, so standing on the same
  // spot does not help.
  ASSERT_TRUE(h.start(dan, dansGroup, "1").ok());
  EXPECT_TRUE(h.takeTold().empty());
}

TEST_F(RealtimeRoutesTest, AHoldIsInTheCallersOwnNameOrAGroupOfTheirs) {
  // `code` is what start must answer, and is empty where the hold is accepted.
  const struct {
    const char* what;
    std::string id;
    std::string type;
    const char* lon;
    std::string code;
  } cases[] = {
      {"own name", "10002", "0", "116.4", ""},
      {"someone else's name", "10001", "0", "116.4", "10014"},
      {"a group Bob is not in", gid, "1", "116.4", "20706"},
      {"a group that does not exist", "999", "1", "116.4", "20704"},
      {"a kind of hold there is not", gid, "2", "116.4", "10014"},
      {"a kind that is no number", "10002", "user", "116.4", "10014"},
      {"a position out of range", "10002", "0", "181", "10014"},
  };
  base::Log::addCaptureSink();
  base::Log::clearCaptured();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(h.start(bob, c.id, c.type, c.lon).code(), c.code);
    // End reads no position, so the row with longitude 181 is refused by start alone. Its end
    // succeeds even though there is no hold to delete.
    const bool endRefused = !c.code.empty() && std::string(c.lon) == "116.4";
    EXPECT_EQ(h.end(bob, c.id, c.type).ok(), !endRefused);
  }
  EXPECT_EQ(h.start("", "10002", "0").status, 401);
  // Positions never reach the logs, taken or refused.
  for (const auto& line : base::Log::capturedLines()) EXPECT_EQ(line.find("116.4"), std::string::npos) << line;
  base::Log::removeCaptureSink();
  // Longitude is given and latitude is not: an absent parameter has its own code, different from
  // the 10014 of a bad value.
  EXPECT_EQ(h.f.get("/recommend/realtime/start", {{"id", "10002"}, {"type", "0"}, {"longitude", "116.4"}}, bob).code(),
            "10016");
  // A refused hold never matches: Ann's hold in her group finds nobody.
  ASSERT_TRUE(h.start(ann, gid, "1").ok());
  EXPECT_TRUE(h.takeTold().empty());
}

// Holders starting at once on the server's threads: every pair is still
// told exactly once each way.
TEST(RealtimeRoutesThreadsTest, HoldsStartingTogetherAreEachToldOfEveryOtherOnce) {
  Holders h;
  constexpr int kHolders = 8;
  std::vector<std::string> tokens;
  for (int i = 0; i < kHolders; ++i) tokens.push_back(h.f.signIn(std::to_string(10001 + i)));
  std::vector<std::thread> threads;
  std::atomic<int> refused = 0;
  for (int i = 0; i < kHolders; ++i) {
    // `i` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      if (!h.start(tokens[size_t(i)], std::to_string(10001 + i), "0").ok()) ++refused;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(refused, 0);
  std::map<std::string, int> pairs;
  for (const auto& t : h.takeTold()) ++pairs[t.to + "<-" + t.sourceId];
  // Eight holders form 28 pairs, each told both ways, which makes 56 keys. The size shows that
  // none is missing, and the counts below that none is repeated.
  EXPECT_EQ(pairs.size(), size_t(kHolders * (kHolders - 1)));
  for (const auto& [pair, count] : pairs) EXPECT_EQ(count, 1) << pair;
}

// The whole service on its own threads: matches of holds started at once go
// through the gateway into each holder's folder, once, with their actions.
TEST(RealtimeRoutesThreadsTest, MatchesReachTheHoldersFoldersThroughTheGateway) {
  // No capture stands in for delivery here: the notices are read back from the store after the
  // host has handled them.
  ServiceHostOptions options;
  options.gateway.privateKeyPem = test::suitePrivateKey();
  base::Error error;
  auto host = ServiceHost::start(options, &error);
  ASSERT_TRUE(host) << error.description;
  ServiceStore& store = host->store();
  const std::vector<std::string> uids = {"10001", "10002", "10003"};
  std::vector<std::string> tokens;
  for (const auto& uid : uids) {
    store.putUser(uid, {{"nickname", "holder " + uid}});
    tokens.push_back(store.openSession(uid).token);
  }
  std::vector<std::thread> threads;
  std::atomic<int> refused = 0;
  for (size_t i = 0; i < uids.size(); ++i) {
    threads.emplace_back([&, i] {
      // Each thread has a client of its own, so the starts go over separate connections and can
      // overlap.
      httplib::Client c("127.0.0.1", host->apiPort());
      auto res = c.Get("/recommend/realtime/start?type=0&longitude=116.47&latitude=39.99&id=" + uids[i],
                       {{"Authorization", "MAuth " + tokens[i]}});
      // The result is empty when the request itself failed, so it is tested before the status is
      // read.
      if (!res || res->status != 200) ++refused;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(refused, 0);
  for (const auto& uid : uids) {
    SCOPED_TRACE(uid);
    std::multiset<std::string> found;
    for (const auto& item : store.folderItems(uid + "-conv-3")) {
      wire::Meta meta;
      ASSERT_TRUE(meta.ParseFromString(item.bytes));
      const json body = json::parse(meta.content())["body"];
      EXPECT_EQ(body.value("type", ""), "realtime_recommend_user");
      EXPECT_EQ(body["action"].value("href", ""), "api://graph/following/add");
      found.insert(body["source"].value("id", ""));
    }
    std::multiset<std::string> others;
    for (const auto& other : uids)
      if (other != uid) others.insert(other);
    // Each holder must have the other two exactly once; as these are multisets, a repeated notice
    // fails the comparison just as a missing one does.
    EXPECT_EQ(found, others);
  }
  host->stop();
  host.reset();
  net::IoThread::runSync([] {});
}

}  // namespace realtime_routes_test
}  // namespace parlix::service
