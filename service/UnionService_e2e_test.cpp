// Unions and nearby groups under the real engine and SDK against the local
// service with the demo world: the requests as the engine sends them, the
// replies read into the client's group records, and the refusals as the
// client tells a failed reply.

#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/RouteSupport.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix {
namespace union_service_e2e_test {

using nlohmann::json;

// The demo position on the GCJ-02 grid, as fixes reach the engine.
constexpr double kLat = 39.996126;
constexpr double kLon = 116.470148;
// The demo world's public union, owned by the signed-in 20001, and its groups.
constexpr const char* kPublicUnion = "300010";
// The order of these two matters: the tests compare the union's group list as kRiders, then
// kStreams.
constexpr const char* kRiders = "300011";
constexpr const char* kStreams = "300012";
// The private union (owner 20004) and a free group 20001 owns.
constexpr const char* kPrivateUnion = "300020";
constexpr const char* kFreeGroup = "300001";

// Reads a reply's list through the client's own setGroupInfoByDic, so the tests judge what the
// client would hold and not the raw JSON. A reply that is no array gives no records, so a test
// expecting some fails on its comparison instead of on an exception.
std::vector<std::shared_ptr<KRGroupInfo>> recordsOf(const json& list) {
  std::vector<std::shared_ptr<KRGroupInfo>> records;
  if (!list.is_array()) return records;
  for (const auto& dict : list) {
    auto record = std::make_shared<KRGroupInfo>();
    record->setGroupInfoByDic(dict);
    records.push_back(record);
  }
  return records;
}

// A record without an id gives an empty text instead of being dropped, so it still shows up in a
// comparison.
std::vector<std::string> idsOf(const std::vector<std::shared_ptr<KRGroupInfo>>& records) {
  std::vector<std::string> ids;
  for (const auto& r : records) ids.push_back(r->groupId().value_or(""));
  return ids;
}

// Gives each test a service loaded with the demo world and a client signed in as 20001. The steps
// of SetUp depend on their order: the world fills the options, the service starts from them, and
// only then can the client sign in.
class UnionServiceTest : public test::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    service::ServiceHostOptions options;
    base::Error error;
    ASSERT_TRUE(service::ServiceHost::readWorld(PARLIX_SERVICE_DEMO_WORLD, options, &error)) << error.description;
    startService(std::move(options));
    // A fatal failure inside startService returns from that function alone, so it is asked for
    // here, before a client is started against a service that is not running.
    if (HasFatalFailure()) return;
    startClient();
    signIn("13800000001", "demo-pass-1", "20001");
  }

  // The error code of a reply the client counts as failed; "" when it did not fail.
  std::string refusal(const std::function<bool(int32_t)>& operation) {
    test::Delivered d;
    // The block is registered under the tag before the operation runs, so the reply cannot arrive
    // ahead of its listener.
    const int32_t tag = engine_->getConnectTag();
    engine_->addOnAppServiceBlock(
        [&d](int32_t, const std::optional<json>& reply, const std::optional<base::Error>&) {
          ++d.calls;
          d.reply = reply;
        },
        tag);
    EXPECT_TRUE(operation(tag));
    EXPECT_TRUE(waitFor([&] { return d.calls == 1; }));
    // The client's own function decides whether the reply failed. A failed reply without an
    // error_code gives "?", so it cannot be mistaken for success, which gives an empty text.
    if (!KorvaleEngine::getErrorMsgWithReponseDic(d.reply)) return "";
    return d.result().value("error_code", std::string("?"));
  }

  // Asks the service anew on each call, so calls before and after a request show what it changed.
  std::vector<std::string> unionGroups(const std::string& unionId) {
    auto listed = call([&](int32_t t) { return engine_->unionGroupListWithUnionId(unionId, t, nullptr); });
    return idsOf(recordsOf(listed.result()));
  }

  // The notices a user was sent from the group-notice peer.
  std::vector<json> groupNoticesOf(const std::string& uid) {
    std::vector<json> out;
    for (const auto& item : host_->store().folderItems(uid + "-conv-2")) {
      wire::Meta meta;
      if (!meta.ParseFromString(item.bytes)) continue;
      // With exceptions off, text that does not parse gives a discarded value, which is_object()
      // turns away. An object without a body still counts as a notice, with null in its place.
      auto content = json::parse(meta.content(), nullptr, false);
      if (content.is_object()) out.push_back(content.value("body", json()));
    }
    return out;
  }
};

TEST_F(UnionServiceTest, TheUnionPageReadsItsGroupsAndTheOwnersRole) {
  auto listed = call([&](int32_t t) { return engine_->unionGroupListWithUnionId(kPublicUnion, t, nullptr); });
  const auto groups = recordsOf(listed.result());
  EXPECT_EQ(idsOf(groups), (std::vector<std::string>{kRiders, kStreams}));
  for (const auto& g : groups) {
    EXPECT_EQ(g->groupInUnionId().value_or(""), kPublicUnion) << g->groupId().value_or("");
    EXPECT_FALSE(g->isGroupUnion());
    EXPECT_FALSE(g->name().value_or("").empty());
    EXPECT_FALSE(g->address.value_or("").empty()) << "the demo groups have places";
  }
  auto role = call([&](int32_t t) { return engine_->groupuserShowRoleWithGroupId(kPublicUnion, "20001", t, nullptr); });
  // 20001 owns the public union, and 4 is the role the owner is expected to read.
  EXPECT_EQ(role.result().value("role", 0), 4);

  // The union's own record, as the member-group page shows it first.
  auto shown = call([&](int32_t t) { return engine_->groupGetShowWithGroupId(std::string(kPublicUnion), 2, t, nullptr); });
  // recordsOf takes a list, so the single record is wrapped in one. Unlike its groups, the union
  // names no union it belongs to.
  auto union_ = recordsOf(json::array({shown.result()}));
  ASSERT_EQ(union_.size(), 1u);
  EXPECT_TRUE(union_[0]->isGroupUnion());
  EXPECT_EQ(union_[0]->cat1(), 2) << "a public union";
  EXPECT_EQ(union_[0]->groupInUnionId(), std::nullopt);
}

TEST_F(UnionServiceTest, NearbyBandsReadAsPlacesAndUnionsAreFoundByTagAndKeyword) {
  auto nearby = call([&](int32_t t) {
    return engine_->groupGetNewNearbyWithlon(float(kLon), float(kLat), 0, 0, 1, 20, t, nullptr);
  });
  // Each top-level record is a distance band: its address holds the band's label and its
  // groupInfos the groups within it, so the group ids are read one level down.
  const auto bands = recordsOf(nearby.result());
  ASSERT_GE(bands.size(), 2u) << nearby.result().dump();
  EXPECT_EQ(bands[0]->address.value_or(""), "1公里以内");
  std::vector<std::string> firstBand;
  for (const auto& g : bands[0]->groupInfos) firstBand.push_back(g->groupId().value_or(""));
  for (const char* gid : {kRiders, "300022"})
    EXPECT_NE(std::find(firstBand.begin(), firstBand.end(), gid), firstBand.end()) << gid;

  // Unions only, with and without a position; the private union never.
  for (float at : {float(kLon), KorvaleEngine::kNoCoordinate}) {
    // The second turn passes kNoCoordinate for both axes, so the position is either complete or
    // absent. Both turns expect the same two unions in the same order.
    auto byTag = call([&](int32_t t) {
      return engine_->searchGroupWithTag("骑行", 1, 20, at, at == KorvaleEngine::kNoCoordinate ? at : float(kLat), 1, t);
    });
    const auto unions = recordsOf(byTag.result()["result"]);
    // The union with a place first; the category's other union has none.
    EXPECT_EQ(idsOf(unions), (std::vector<std::string>{kPublicUnion, "300211"})) << byTag.result().dump();
    for (const auto& u : unions) EXPECT_TRUE(u->isGroupUnion());
    // Both unions fit in the page of 20, so no page follows and the cursor is -1.
    EXPECT_EQ(byTag.result().value("nextCursor", int64_t(0)), -1);
  }
  // The keyword search is checked by rule and not against a fixed list: something is found, only
  // unions are, the public one is among them and the private one is not. The emptiness check comes
  // first because the loop would pass on an empty list.
  auto byKey = call([&](int32_t t) { return engine_->searchDataWithType("union_group", "联盟", 1, 20, std::nullopt, t); });
  const auto found = recordsOf(byKey.result()["result"]);
  ASSERT_FALSE(found.empty());
  for (const auto& u : found) EXPECT_TRUE(u->isGroupUnion()) << u->groupId().value_or("");
  const auto ids = idsOf(found);
  EXPECT_NE(std::find(ids.begin(), ids.end(), kPublicUnion), ids.end());
  EXPECT_EQ(std::find(ids.begin(), ids.end(), kPrivateUnion), ids.end());
}

TEST_F(UnionServiceTest, TheOwnerCreatesAndRemovesGroupsAndOnlyForHimself) {
  auto made = call([&](int32_t t) {
    return engine_->groupCreateWithName("盟内新群", 2, 3, std::nullopt, std::nullopt, float(kLon), float(kLat), "望京",
                                        std::nullopt, false, std::string(kPublicUnion), t, nullptr);
  });
  // The new group's id is known only from the reply. No application comes between: the list below
  // already shows the group, after the two from the demo world.
  const std::string child = made.result().value("gid", std::string());
  ASSERT_FALSE(child.empty());
  EXPECT_EQ(unionGroups(kPublicUnion), (std::vector<std::string>{kRiders, kStreams, child}));

  // Acting for another user, or on a group of no union, takes nothing out.
  EXPECT_EQ(refusal([&](int32_t t) {
              return engine_->unionGroupKickWithUnionId(kPublicUnion, "20002", {kRiders}, t, nullptr);
            }),
            std::string(service::kErrorBadParameter));
  // kRiders does belong to the union, but kFreeGroup does not, and that refuses the whole request.
  // The unchanged list below shows that kRiders was not taken out on the way.
  EXPECT_EQ(refusal([&](int32_t t) {
              return engine_->unionGroupKickWithUnionId(kPublicUnion, "20001", {kRiders, kFreeGroup}, t, nullptr);
            }),
            std::string(service::kErrorBadParameter));
  EXPECT_EQ(unionGroups(kPublicUnion), (std::vector<std::string>{kRiders, kStreams, child}));

  // With the owner's own id and two groups that are both in the union, one request removes both
  // and leaves kRiders.
  call([&](int32_t t) { return engine_->unionGroupKickWithUnionId(kPublicUnion, "20001", {kStreams, child}, t, nullptr); });
  EXPECT_EQ(unionGroups(kPublicUnion), std::vector<std::string>{kRiders});
}

TEST_F(UnionServiceTest, AnApplicationReachesTheUnionsOwnerOnce) {
  // 20001 offers the free group to a union owned by 20004, so the notice is looked up under a user
  // other than the one signed in.
  call([&](int32_t t) {
    return engine_->unionGroupApplyAddWitGroupId(std::string(kFreeGroup), std::string("20001"),
                                                 std::string(kPrivateUnion), t, nullptr);
  });
  auto notices = groupNoticesOf("20004");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].value("type", ""), "group_union_apply");
  // The source is the user who applied and the object is the union applied to; this check does not
  // cover the group offered.
  EXPECT_EQ(notices[0]["source"].value("id", ""), "20001");
  EXPECT_EQ(notices[0]["object"].value("id", ""), kPrivateUnion);

  // Nothing has answered the first application, so the same request again is refused, with a code
  // of its own and not the general one for a bad parameter.
  EXPECT_EQ(refusal([&](int32_t t) {
              return engine_->unionGroupApplyAddWitGroupId(std::string(kFreeGroup), std::string("20001"),
                                                           std::string(kPrivateUnion), t, nullptr);
            }),
            std::string(service::kErrorUnionApplicationPending));
  // A group already in a union, or another user named, is refused.
  EXPECT_EQ(refusal([&](int32_t t) {
              return engine_->unionGroupApplyAddWitGroupId(std::string(kRiders), std::string("20001"),
                                                           std::string(kPrivateUnion), t, nullptr);
            }),
            std::string(service::kErrorNotGroupMember));
  EXPECT_EQ(refusal([&](int32_t t) {
              return engine_->unionGroupApplyAddWitGroupId(std::string(kFreeGroup), std::string("20002"),
                                                           std::string(kPublicUnion), t, nullptr);
            }),
            std::string(service::kErrorBadParameter));
  // Still the one from the first application: neither the repeat nor the try with kRiders sent
  // 20004 another. The last refusal named the public union, whose owner is 20001, so this count
  // says nothing about it.
  EXPECT_EQ(groupNoticesOf("20004").size(), 1u);
}

}  // namespace union_service_e2e_test
}  // namespace parlix
