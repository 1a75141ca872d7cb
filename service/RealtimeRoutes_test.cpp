// The same-moment search: holds going on together nearby find each other,
// both holders are told, and an ended, distant or foreign hold finds nobody.

#include "service/RealtimeRoutes.h"

#include <gtest/gtest.h>

#include <mutex>

#include "sdk/proto/Fenro.pb.h"
#include "service/NoticeRoutes.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace realtime_routes_test {

using nlohmann::json;

struct Told {
  std::string to;
  std::string type;
  std::string sourceId;
  std::string sourceName;
};

class RealtimeRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.context->deliver = [this](const std::string&, const std::string& to, const std::string& meta) {
      wire::Meta item;
      ASSERT_TRUE(item.ParseFromString(meta));
      const json content = json::parse(item.content());
      EXPECT_EQ(content["id"], kNoticeEventType);
      const json& body = content["body"];
      std::lock_guard lock(mutex);
      told.push_back({to, body["type"], body["source"]["id"], body["source"]["desc"]});
    };
    registerRealtimeRoutes(f.server, f.context);
    ann = f.signIn("10001", {{"nickname", "Ann"}});
    bob = f.signIn("10002", {{"nickname", "Bob"}});
    cat = f.signIn("10003", {{"nickname", "Cat"}});
    gid = f.store->createGroup("10001", {{"name", "Hikers"}});
  }

  test::RouteTestFixture::Reply start(const std::string& token, const std::string& id, int type,
                                      const std::string& lon = "116.4", const std::string& lat = "39.9") {
    return f.get("/recommend/realtime/start", {{"id", id}, {"type", std::to_string(type)}, {"longitude", lon},
                                               {"latitude", lat}},
                 token);
  }
  test::RouteTestFixture::Reply end(const std::string& token, const std::string& id, int type) {
    return f.get("/recommend/realtime/end", {{"id", id}, {"type", std::to_string(type)}}, token);
  }
  std::vector<Told> takeTold() {
    std::lock_guard lock(mutex);
    return std::exchange(told, {});
  }

  test::RouteTestFixture f;
  std::mutex mutex;
  std::vector<Told> told;
  std::string ann, bob, cat, gid;
};

TEST_F(RealtimeRoutesTest, HoldsAtTheSameMomentNearbyTellBothHolders) {
  ASSERT_TRUE(start(ann, gid, 1).ok());
  EXPECT_TRUE(takeTold().empty()) << "nobody else holds yet";
  // 300 m away.
  ASSERT_TRUE(start(bob, "10002", 0, "116.4", "39.9027").ok());
  const auto first = takeTold();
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
  ASSERT_TRUE(end(ann, gid, 1).ok());
  ASSERT_TRUE(start(cat, "10003", 0).ok());
  const auto second = takeTold();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].sourceId, "10002");
  EXPECT_EQ(second[1].to, "10002");
  EXPECT_EQ(second[1].sourceId, "10003");
  ASSERT_TRUE(end(bob, "10002", 0).ok());
  ASSERT_TRUE(end(cat, "10003", 0).ok());
  ASSERT_TRUE(start(cat, "10003", 0).ok());
  EXPECT_TRUE(takeTold().empty());

  // Far away (about 110 km) is not nearby.
  ASSERT_TRUE(start(bob, "10002", 0, "116.4", "40.9").ok());
  EXPECT_TRUE(takeTold().empty());
}

TEST_F(RealtimeRoutesTest, AHoldIsInTheCallersOwnNameOrAGroupOfTheirs) {
  const struct {
    const char* what;
    std::string id;
    int type;
    const char* lon;
    bool ok;
  } cases[] = {
      {"own name", "10002", 0, "116.4", true},
      {"someone else's name", "10001", 0, "116.4", false},
      {"a group Bob is not in", gid, 1, "116.4", false},
      {"a group that does not exist", "999", 1, "116.4", false},
      {"a position out of range", "10002", 0, "181", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(start(bob, c.id, c.type, c.lon).ok(), c.ok);
    EXPECT_EQ(end(bob, c.id, c.type).ok(), c.ok || std::string(c.lon) != "116.4");
  }
  EXPECT_EQ(start("", "10002", 0).status, 401);
  // A refused hold never matches: Ann's hold in her group finds nobody.
  ASSERT_TRUE(start(ann, gid, 1).ok());
  EXPECT_TRUE(takeTold().empty());
}

}  // namespace realtime_routes_test
}  // namespace parlix::service
