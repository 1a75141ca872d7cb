// People nearby, the radar and greeting replies under the real engine and SDK
// against the local service with the demo world: the requests as the engine
// sends them are taken, and the replies read into the client's records.

#include <gtest/gtest.h>

#include <filesystem>

#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "platform/base/FileUtil.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix {
namespace nearby_service_e2e_test {

using nlohmann::json;

// The demo position (README's "--location") on the GCJ-02 grid, as fixes reach the engine.
constexpr double kLat = 39.996126;
constexpr double kLon = 116.470148;

class NearbyServiceTest : public test::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    service::ServiceHostOptions options;
    base::Error error;
    ASSERT_TRUE(service::ServiceHost::readWorld(PARLIX_SERVICE_DEMO_WORLD, options, &error)) << error.description;
    startService(std::move(options));
    if (HasFatalFailure()) return;
    startClient();
    signIn("13800000001", "demo-pass-1", "20001");
  }

  // The items of a user's conversation with a system peer, as bodies.
  std::vector<json> bodiesIn(const std::string& uid, const std::string& peer) {
    std::vector<json> out;
    for (const auto& item : host_->store().folderItems(uid + "-conv-" + peer)) {
      wire::Meta meta;
      if (!meta.ParseFromString(item.bytes)) continue;
      auto content = json::parse(meta.content(), nullptr, false);
      if (content.is_object()) out.push_back(content.value("body", json()));
    }
    return out;
  }
};

TEST_F(NearbyServiceTest, TheEngineListsWomenNearbyAndClearsItsFootprint) {
  auto listed = call([&](int32_t t) {
    return engine_->peopleGetNewNearbyWithuid("20001", float(kLon), float(kLat), 0, "f", 0, t, nullptr);
  });
  std::vector<std::shared_ptr<KRUserInfo>> users;
  for (const auto& u : listed.result().value("users", json::array())) {
    auto user = std::make_shared<KRUserInfo>();
    user->setUserInfoByJsonDic(u);
    users.push_back(user);
  }
  ASSERT_GE(users.size(), 4u);
  float last = 0;
  for (const auto& user : users) {
    EXPECT_NE(user->uid.value_or(""), "20001");
    EXPECT_EQ(user->gender.value_or(""), "f");
    EXPECT_GE(user->distance, last);
    EXPECT_LE(user->distance, 5000);
    last = user->distance;
  }
  EXPECT_EQ(call([&](int32_t t) { return engine_->getUserNearbyFootprintWithtag(t, nullptr); }).result()["footprint"],
            true);

  auto cleared = call([&](int32_t t) { return engine_->deleteLocationWithtag(t, nullptr); });
  EXPECT_EQ(cleared.result(), true);
  EXPECT_EQ(call([&](int32_t t) { return engine_->getUserNearbyFootprintWithtag(t, nullptr); }).result()["footprint"],
            false);
}

TEST_F(NearbyServiceTest, TheEnginesHoldAndAReplyReachTheOtherPerson) {
  // The engine holds the radar as the demo account; a neighbour holds too.
  ASSERT_TRUE(engine_->getSameTimeUserOrGroupWithType(0, "20001", kLon, kLat));
  ASSERT_TRUE(waitFor([&] {
    return host_->store().with([](SQLite::Database& db) {
      return db.execAndGet("SELECT count(*) FROM realtime_holds WHERE uid = '20001'").getInt() == 1;
    });
  }));
  const std::string token = host_->store().openSession("20004").token;
  httplib::Client c("127.0.0.1", host_->apiPort());
  auto res = c.Get("/recommend/realtime/start?type=0&id=20004&longitude=116.4702&latitude=39.9962",
                   {{"Authorization", "MAuth " + token}});
  ASSERT_TRUE(res && res->status == 200);
  auto told = bodiesIn("20001", "3");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].value("type", ""), "realtime_recommend_user");
  EXPECT_EQ(told[0]["source"].value("id", ""), "20004");
  EXPECT_EQ(told[0]["action"]["parameters"][0].value("value", ""), "20004");
  ASSERT_TRUE(engine_->endGetSameTimeUserOrGroupWithType(0, "20001"));

  call([&](int32_t t) { return engine_->addReplyGreetToUid("20004", "你好", 1, t, nullptr); });
  auto greetings = bodiesIn("20004", "6");
  ASSERT_EQ(greetings.size(), 1u);
  EXPECT_EQ(greetings[0].value("desc", ""), "你好");
  EXPECT_EQ(greetings[0]["source"].value("id", ""), "20001");
  EXPECT_EQ(greetings[0]["object"].value("id", ""), "20004");
}

}  // namespace nearby_service_e2e_test
}  // namespace parlix
