// People nearby from stored footprints: who is listed around the caller (the
// radius, the footprint's age, gender, "show_geo", cleared footprints, never
// the caller), nearest first; what a bad call leaves; clearing; the demo
// world's neighbours of the demo position.

#include "service/NearbyRoutes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/base/Log.h"
#include "platform/base/test/TaskEnvironment.h"
#include "service/AccessRules.h"
#include "service/Footprints.h"
#include "service/Routes.h"
#include "service/ServiceHost.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace nearby_routes_test {

using nlohmann::json;

// The middle of a position cell, so that where a user stands tells which
// cells lie between (AccessRules.h).
const geo::Coordinate kCentre = positionCellCentre({39.9961, 116.4701});
const double kLat = kCentre.latitude;
const double kLon = kCentre.longitude;
constexpr double kMetresPerDegree = 6371000.0 * std::numbers::pi / 180;

std::string text(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.7f", v);
  return buffer;
}

struct Listed {
  std::string id;
  int64_t distance;
  std::string gender;
  bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Listed& l) {
  return out << l.id << "@" << l.distance << l.gender;
}

class NearbyRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NearbySettings settings;
    settings.radiusMetres = 5000;
    settings.footprintLifetime = 3600;
    registerNearbyRoutes(f.server, f.context, settings);
    registerShellRoutes(f.server, f.context);
    me = f.signIn("10001", {{"nickname", "Me"}, {"gender", "m"}});
  }

  // A user `north` and `east` metres from the centre, their footprint
  // `minutesAgo` old.
  std::string place(const std::string& uid, json profile, double north, double east, int minutesAgo = 0) {
    const std::string token = f.signIn(uid, std::move(profile));
    const double lat = kLat + north / kMetresPerDegree;
    const double lon = kLon + east / (kMetresPerDegree * std::cos(kLat * std::numbers::pi / 180));
    putFootprint(*f.store, uid, lon, lat, ServiceStore::now() - 60 * minutesAgo);
    return token;
  }

  test::RouteTestFixture::Reply nearby(const std::string& token, test::RouteTestFixture::Fields extra = {},
                                       bool withPosition = true) {
    test::RouteTestFixture::Fields fields;
    if (withPosition) fields = {{"longitude", text(kLon)}, {"latitude", text(kLat)}};
    fields.insert(fields.end(), extra.begin(), extra.end());
    return f.get("/recommend/users/nearby", fields, token);
  }

  static std::vector<Listed> listed(const test::RouteTestFixture::Reply& reply) {
    std::vector<Listed> out;
    if (!reply.ok()) return out;
    for (const auto& u : reply.result()["users"]) {
      out.push_back({u.value("id", ""), u.value("distance", int64_t(-1)), u.value("gender", "")});
    }
    return out;
  }

  base::test::TaskEnvironment env;
  test::RouteTestFixture f;
  std::string me;
};

TEST_F(NearbyRoutesTest, ListsUsersAroundTheCallerNearestFirstAsAsked) {
  // Cells of 250 m: Hal shares the caller's, Ann is one north, Bob three
  // east, Ivy twelve, Cat eighteen south, Dan twenty-two west.
  place("10002", {{"nickname", "Ann"}, {"gender", "f"}}, 300, 0);
  place("10003", {{"nickname", "Bob"}, {"gender", "1"}}, 0, 700, 30);  // an older record's "1"
  place("10004", {{"nickname", "Cat"}, {"gender", "2"}}, -4500, 0, 59);
  place("10005", {{"nickname", "Dan"}, {"gender", "m"}}, 0, -5600);              // beyond the radius
  place("10006", {{"nickname", "Eve"}, {"gender", "f"}}, 200, 0, 61);            // too old
  place("10007", {{"nickname", "Fay"}, {"gender", "f"}, {"geo_enabled", false}}, 300, 0);  // hides
  const std::string gus = place("10008", {{"nickname", "Gus"}, {"gender", "m"}}, 400, 0);
  place("10009", {{"nickname", "Hal"}, {"gender", "m"}, {"geo_enabled", true}, {"phone", "13800000009"}}, 0, -50);
  place("10010", {{"nickname", "Ivy"}}, 0, 3000);  // no gender: only in "all"
  ASSERT_TRUE(f.post("/recommend/users/nearby/delete", {}, gus).ok());

  // Distances are told in whole metres between the cells' centres: Hal, in
  // the caller's cell, at 0.
  const Listed hal{"10009", 0, "m"}, ann{"10002", 261, "f"}, bob{"10003", 750, "m"}, ivy{"10010", 3000, ""},
      cat{"10004", 4501, "f"};
  const struct {
    const char* what;
    test::RouteTestFixture::Fields fields;
    std::vector<Listed> expected;
  } cases[] = {
      {"everyone", {}, {hal, ann, bob, ivy, cat}},
      {"everyone, said so", {{"gender", "all"}}, {hal, ann, bob, ivy, cat}},
      {"men", {{"gender", "m"}}, {hal, bob}},
      {"women", {{"gender", "f"}}, {ann, cat}},
      {"a narrower range", {{"range", "500"}}, {hal, ann}},
      {"a wider range than the service lists", {{"range", "100000"}}, {hal, ann, bob, ivy, cat}},
      {"someone else's uid is not read", {{"uid", "10002"}, {"gender", "f"}}, {ann, cat}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = nearby(me, c.fields);
    ASSERT_TRUE(reply.ok()) << reply.body;
    EXPECT_EQ(listed(reply), c.expected);
    EXPECT_EQ(reply.result().value("lastupdate", int64_t(0)), ServiceStore::now());
  }
  // Records are as others see them: no phone number.
  const json first = nearby(me).result()["users"][0];
  EXPECT_EQ(first.value("nickname", ""), "Hal");
  EXPECT_FALSE(first.contains("phone"));

  // Asking stored the caller's footprint: Ann now finds the caller, and
  // never herself.
  auto seen = listed(nearby(f.store->openSession("10002").token, {{"range", "150"}}));
  std::vector<std::string> ids;
  for (const auto& l : seen) ids.push_back(l.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"10001", "10009"}));
}

TEST_F(NearbyRoutesTest, ABadCallIsRefusedAndLeavesTheStoredFootprint) {
  place("10002", {{"nickname", "Ann"}}, 100, 0);
  putFootprint(*f.store, "10001", 116.0, 39.0, ServiceStore::now());
  base::Log::addCaptureSink();
  base::Log::clearCaptured();
  const struct {
    const char* what;
    test::RouteTestFixture::Fields fields;
    std::string code;
  } cases[] = {
      {"longitude only", {{"longitude", "116.4701"}}, "10016"},
      {"latitude only", {{"latitude", "39.9961"}}, "10016"},
      {"longitude out of range", {{"longitude", "181"}, {"latitude", "39.9961"}}, "10014"},
      {"latitude not a number", {{"longitude", "116.4701"}, {"latitude", "39.99x"}}, "10014"},
      {"no position given (0/0)", {{"longitude", "0"}, {"latitude", "0"}}, "10014"},
      {"an unknown gender", {{"longitude", "116.4701"}, {"latitude", "39.9961"}, {"gender", "x"}}, "10014"},
      {"a negative range", {{"longitude", "116.4701"}, {"latitude", "39.9961"}, {"range", "-1"}}, "10014"},
      {"a range that is no number", {{"longitude", "116.4701"}, {"latitude", "39.9961"}, {"range", "far"}}, "10014"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = f.get("/recommend/users/nearby", c.fields, me);
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(reply.code(), c.code) << reply.body;
    auto stored = footprintOf(*f.store, "10001");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->latitude, 39.0);
  }
  EXPECT_EQ(nearby("").status, 401);
  for (const auto& line : base::Log::capturedLines()) {
    EXPECT_EQ(line.find("116.47"), std::string::npos) << line;
    EXPECT_EQ(line.find("39.99"), std::string::npos) << line;
  }
  base::Log::removeCaptureSink();

  // Without a position the stored footprint is the centre: far from Ann.
  auto reply = nearby(me, {}, false);
  ASSERT_TRUE(reply.ok()) << reply.body;
  EXPECT_TRUE(listed(reply).empty());
  // With none stored, a position is needed.
  ASSERT_TRUE(f.post("/recommend/users/nearby/delete", {}, me).ok());
  EXPECT_EQ(nearby(me, {}, false).code(), "10016");
}

TEST_F(NearbyRoutesTest, ClearingOrAgeingTheFootprintTakesTheCallerOffTheList) {
  const std::string ann = place("10002", {{"nickname", "Ann"}}, 100, 0);
  auto footprint = [&] { return f.get("/recommend/users/nearby/footprint", {}, me).result(); };
  auto annSees = [&] { return listed(nearby(ann)).size(); };
  EXPECT_EQ(footprint(), (json{{"footprint", false}, {"leftMin", 0}}));
  ASSERT_TRUE(nearby(me).ok());
  EXPECT_EQ(footprint(), (json{{"footprint", true}, {"leftMin", 60}})) << "listed for the whole lifetime";
  env.advance(119);
  EXPECT_EQ(footprint()["leftMin"], 58) << "whole minutes left";
  EXPECT_EQ(annSees(), 1u);

  auto cleared = f.post("/recommend/users/nearby/delete", {}, me);
  ASSERT_TRUE(cleared.ok()) << cleared.body;
  EXPECT_EQ(cleared.result(), true);
  EXPECT_EQ(annSees(), 0u);
  EXPECT_EQ(footprint()["footprint"], false);
  EXPECT_EQ(f.post("/recommend/users/nearby/delete", {}, me).result(), true) << "nothing stored is cleared too";

  // The location report writes the same footprint, and its deletion clears it.
  ASSERT_TRUE(f.post("/recommend/location/add", {{"longitude", text(kLon)}, {"latitude", text(kLat)}}, me).ok());
  EXPECT_EQ(annSees(), 1u);
  ASSERT_TRUE(f.post("/recommend/location/delete", {}, me).ok());
  EXPECT_EQ(annSees(), 0u);

  // A footprint not refreshed within the lifetime is no longer listed.
  ASSERT_TRUE(nearby(me).ok());
  env.advance(3600);
  EXPECT_EQ(footprint(), (json{{"footprint", true}, {"leftMin", 0}}));
  ASSERT_TRUE(nearby(ann).ok());  // Ann's own is refreshed
  EXPECT_EQ(annSees(), 1u);
  env.advance(1);
  EXPECT_EQ(footprint()["footprint"], false);
  EXPECT_EQ(annSees(), 0u);
}

TEST(NearbyDemoWorldTest, TheDemoAccountFindsNeighboursAroundTheDemoPosition) {
  ServiceHostOptions options;
  base::Error error;
  ASSERT_TRUE(ServiceHost::readWorld(PARLIX_SERVICE_DEMO_WORLD, options, &error)) << error.description;
  test::RouteTestFixture f;
  ASSERT_TRUE(ServiceHost::seed(*f.store, options.world, options.worldBaseDir));
  registerNearbyRoutes(f.server, f.context);
  // The demo position (README's "--location") as the client sends it, on the GCJ-02 grid.
  auto reply = f.get("/recommend/users/nearby", {{"longitude", "116.470148"}, {"latitude", "39.996126"}},
                     f.store->openSession("20001").token);
  ASSERT_TRUE(reply.ok()) << reply.body;
  const json& users = reply.result()["users"];
  ASSERT_GE(users.size(), 10u);
  int64_t last = -1;
  bool men = false, women = false;
  for (const auto& u : users) {
    EXPECT_NE(u.value("id", ""), "20001");
    EXPECT_FALSE(u.value("nickname", "").empty());
    EXPECT_GE(u.value("distance", int64_t(-1)), last);
    last = u.value("distance", int64_t(-1));
    men |= u.value("gender", "") == "m";
    women |= u.value("gender", "") == "f";
  }
  EXPECT_LE(last, 5000);
  EXPECT_TRUE(men && women) << "the filter has someone to show either way";
}

}  // namespace nearby_routes_test
}  // namespace parlix::service
