// Creating groups over HTTP: the configured bounds of names and
// introductions, the limit on owned public groups, groups made inside a
// union, and a new group announced on the creator's Weibo.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "platform/base/Json.h"
#include "service/ApiServer.h"
#include "service/ConfigRoutes.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace group_create_routes_test {

using nlohmann::json;

constexpr const char* kOwner = "1001";
constexpr const char* kOther = "1002";

class GroupCreateRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_->store = ServiceStore::openTemporary();
    ASSERT_TRUE(context_->store);
    registerGroupRoutes(server_, context_);
    ASSERT_TRUE(server_.start());
    auto& store = *context_->store;
    for (const char* uid : {kOwner, kOther}) {
      store.putAccount({std::string("u") + uid, "pw", uid});
      store.putUser(uid, {{"id", uid}, {"name", uid}});
    }
    putServiceConfig(store, {{"limits",
                              {{"group_name", {{"min", 2}, {"max", 8}}},
                               {"group_intra", {{"min", 0}, {"max", 10}}},
                               {"group_create", {{"max", 2}}},
                               {"vip_group_create", {{"max", 3}}}}}});
  }

  // The error code ("" on success) and the result.
  std::pair<std::string, json> create(const httplib::Params& params, const std::string& uid = kOwner) {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(5, 0);
    httplib::Headers headers{{"Authorization", "MAuth " + context_->store->openSession(uid).token}};
    auto r = c.Post("/group/create", headers, params);
    if (!r) return {"no reply", nullptr};
    json body = base::json::parse(r->body).value_or(nullptr);
    json result = body.value("result", json());
    if (body.value("apistatus", 0) == 1) return {"", result};
    return {result.value("error_code", std::string("?")), result};
  }

  std::string publicGroup(const std::string& name, const std::string& cat2 = "0") {
    auto [code, result] = create({{"name", name}, {"cat1", "2"}, {"cat2", cat2}});
    EXPECT_EQ(code, "") << name;
    return result.value("gid", std::string());
  }

  ServiceStore& store() { return *context_->store; }

  std::shared_ptr<RouteContext> context_ = std::make_shared<RouteContext>();
  ApiServer server_;
};

TEST_F(GroupCreateRoutesTest, NamesAndIntroductionsKeepToTheConfiguredBounds) {
  // Limits count a character outside ASCII as two.
  struct Case {
    const char* what;
    httplib::Params params;
    std::string code;
  } cases[] = {
      {"name at the minimum", {{"name", "ab"}, {"cat1", "1"}, {"cat2", "0"}}, ""},
      {"name below the minimum", {{"name", "a"}, {"cat1", "1"}, {"cat2", "0"}}, "20718"},
      {"name at the maximum in Chinese", {{"name", "一二三四"}, {"cat1", "1"}, {"cat2", "0"}}, ""},
      {"name over the maximum in Chinese", {{"name", "一二三四五"}, {"cat1", "1"}, {"cat2", "0"}}, "20718"},
      {"introduction at the maximum", {{"name", "ab"}, {"cat1", "2"}, {"cat2", "0"}, {"intra", "一二三四五"}}, ""},
      {"introduction over the maximum",
       {{"name", "ab"}, {"cat1", "2"}, {"cat2", "0"}, {"intra", "一二三四五x"}},
       "20719"},
      {"a temporary chat without a name", {{"name", ""}, {"cat1", "0"}, {"cat2", "0"}}, ""},
      {"a kind out of range", {{"name", "ab"}, {"cat1", "4"}, {"cat2", "0"}}, "?"},
  };
  for (const auto& c : cases) {
    auto [code, result] = create(c.params, kOther);
    if (c.code == "?") {
      EXPECT_NE(code, "") << c.what;
    } else {
      EXPECT_EQ(code, c.code) << c.what << ": " << result.dump();
    }
  }
}

TEST_F(GroupCreateRoutesTest, OwnedPublicGroupsStopAtTheLimitAndOnlyOrdinaryOnesCount) {
  publicGroup("一号");
  // A union (cat2 1), a private group and someone else's group do not count.
  publicGroup("联盟", "1");
  ASSERT_EQ(create({{"name", "私密"}, {"cat1", "1"}, {"cat2", "0"}}).first, "");
  ASSERT_EQ(create({{"name", "别人"}, {"cat1", "2"}, {"cat2", "0"}}, kOther).first, "");
  // A group the owner only joined does not count either.
  const std::string joined = create({{"name", "加入"}, {"cat1", "2"}, {"cat2", "0"}}, kOther).second.value("gid", "");
  ASSERT_TRUE(store().addMember(joined, kOwner));
  publicGroup("二号");

  EXPECT_EQ(create({{"name", "三号"}, {"cat1", "2"}, {"cat2", "0"}}).first, "20713");
  // Private groups are not limited.
  EXPECT_EQ(create({{"name", "私密二"}, {"cat1", "1"}, {"cat2", "0"}}).first, "");

  // Level 5 reads the VIP limit.
  ASSERT_TRUE(store().updateUser(kOwner, {{"level", 5}}));
  EXPECT_EQ(create({{"name", "三号"}, {"cat1", "2"}, {"cat2", "0"}}).first, "");
  EXPECT_EQ(create({{"name", "四号"}, {"cat1", "2"}, {"cat2", "0"}}).first, "20713");
}

TEST_F(GroupCreateRoutesTest, AGroupInsideAUnionNamesItsParentAndNeedsItsMembership) {
  const std::string unionId = publicGroup("联盟", "1");
  auto [code, result] = create({{"name", "分群"}, {"cat1", "1"}, {"cat2", "0"}, {"id", unionId}});
  ASSERT_EQ(code, "") << result.dump();
  auto child = store().group(result.value("gid", ""));
  ASSERT_TRUE(child);
  auto props = base::json::parse(base::json::stringForKey(child->info, "props"));
  ASSERT_TRUE(props);
  EXPECT_EQ(base::json::stringForKey(*props, "parentId"), unionId);

  EXPECT_NE(create({{"name", "外人"}, {"cat1", "1"}, {"cat2", "0"}, {"id", unionId}}, kOther).first, "");
  EXPECT_NE(create({{"name", "无盟"}, {"cat1", "1"}, {"cat2", "0"}, {"id", "999999"}}).first, "");
}

// The creation level of a union: "GROUP_CREATE_ROLE", else 3 for a private
// union and 1 for a public one, compared with the caller's role in the union.
TEST_F(GroupCreateRoutesTest, AGroupInsideAUnionNeedsTheUnionsCreationLevel) {
  const std::string admin = "1003", vip = "1004", member = "1005";
  for (const std::string& uid : {admin, vip, member}) store().putAccount({"u" + uid, "pw", uid});
  struct Case {
    const char* what;
    int cat1;
    json settings;  // null: none stored
    std::string as;
    std::string error;
  };
  const std::string notAdmin(kErrorNotAdministrator);
  const Case cases[] = {
      {"public union, a member by default", 2, nullptr, member, ""},
      {"public union, a VIP by default", 2, nullptr, vip, ""},
      {"public union, an outsider", 2, nullptr, kOther, std::string(kErrorNotGroupMember)},
      {"private union, a member below the default 3", 1, nullptr, member, notAdmin},
      {"private union, a VIP below the default 3", 1, nullptr, vip, notAdmin},
      {"private union, an administrator", 1, nullptr, admin, ""},
      {"private union, its owner", 1, nullptr, kOwner, ""},
      {"a level of 0 reads as the default", 1, json{{"GROUP_CREATE_ROLE", 0}}, member, notAdmin},
      {"a set level beats the private default", 1, json{{"GROUP_CREATE_ROLE", 1}}, member, ""},
      {"the owner only", 2, json{{"GROUP_CREATE_ROLE", 4}}, admin, notAdmin},
      {"the owner only, by the owner", 2, json{{"GROUP_CREATE_ROLE", 4}}, kOwner, ""},
  };
  for (const auto& c : cases) {
    json info = {{"name", "盟"}, {"cat1", c.cat1}, {"cat2", 1}};
    if (!c.settings.is_null()) info["settings"] = c.settings.dump();
    const std::string unionId = store().createGroup(kOwner, info);
    store().addMember(unionId, admin, ServiceStore::kRoleAdmin);
    store().addMember(unionId, vip, ServiceStore::kRoleVip);
    store().addMember(unionId, member);
    auto [code, result] = create({{"name", "分群"}, {"cat1", "2"}, {"cat2", "3"}, {"id", unionId}}, c.as);
    EXPECT_EQ(code, c.error) << c.what << ": " << result.dump();
    const std::string child = result.value("gid", std::string());
    EXPECT_EQ(!child.empty(), c.error.empty()) << c.what << ": a refused group is not made";
  }
  // Only a union takes groups.
  const std::string plain = publicGroup("普通群");
  EXPECT_EQ(create({{"name", "分群"}, {"cat1", "2"}, {"cat2", "3"}, {"id", plain}}).first,
            std::string(kErrorBadParameter));
}

TEST_F(GroupCreateRoutesTest, AUnionTakesAHundredGroupsAndNoMore) {
  const std::string unionId = publicGroup("联盟", "1");
  for (int i = 0; i < 99; ++i) {
    store().createGroup(kOther, {{"name", "g" + std::to_string(i)}, {"cat1", 2}, {"cat2", 3},
                                 {"props", json{{"parentId", unionId}}.dump()}});
  }
  EXPECT_EQ(create({{"name", "第一百"}, {"cat1", "2"}, {"cat2", "3"}, {"id", unionId}}).first, "") << "the 100th";
  auto [code, result] = create({{"name", "百零一"}, {"cat1", "2"}, {"cat2", "3"}, {"id", unionId}});
  EXPECT_EQ(code, std::string(kErrorUnionFull));
  EXPECT_EQ(result.value("gid", std::string()), "");
  // A group made without a union is not held back by a full one.
  EXPECT_EQ(create({{"name", "自由群"}, {"cat1", "1"}, {"cat2", "3"}}).first, "");
}

// Creations racing on real threads for a union's last places: no more groups
// are made than there is room for.
TEST_F(GroupCreateRoutesTest, CreationsAtOnceNeverPassTheUnionsLimit) {
  const std::string unionId = publicGroup("联盟", "1");
  for (int i = 0; i < 95; ++i) {
    store().createGroup(kOther, {{"name", "g" + std::to_string(i)}, {"cat1", 2}, {"cat2", 3},
                                 {"props", json{{"parentId", unionId}}.dump()}});
  }
  std::atomic<int> made{0}, full{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 5; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2; ++i) {
        const std::string code =
            create({{"name", "t" + std::to_string(t * 2 + i)}, {"cat1", "2"}, {"cat2", "3"}, {"id", unionId}}).first;
        if (code.empty()) ++made;
        else if (code == kErrorUnionFull) ++full;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(made.load(), 5);
  EXPECT_EQ(full.load(), 5);
  int64_t inUnion = 0;
  store().with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT COUNT(*) FROM groups WHERE json_extract(json_extract(info, '$.props'), '$.parentId') = ?");
    s.bind(1, unionId);
    if (s.executeStep()) inUnion = s.getColumn(0).getInt64();
  });
  EXPECT_EQ(inUnion, 100);
}

TEST_F(GroupCreateRoutesTest, ASharedGroupIsAnnouncedOnALinkedWeiboAndWithoutOneStillMade) {
  auto& store = *context_->store;
  ASSERT_TRUE(store.updateUser(kOwner, {{"wb_uid", "5501001"}}));
  struct Case {
    const char* what;
    const char* name;
    const char* uid;
    bool share;
    size_t posts;
  } cases[] = {
      {"linked, not shared", "一组", kOwner, false, 0},
      {"linked and shared", "二组", kOwner, true, 1},
      {"shared without Weibo", "三组", kOther, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    httplib::Params params{{"name", c.name}, {"cat1", "1"}, {"cat2", "0"}};
    if (c.share) params.emplace("share", "1");
    auto [code, result] = create(params, c.uid);
    ASSERT_EQ(code, "");
    const json posts = store.user(c.uid).value_or(json::object()).value("wb_posts", json::array());
    ASSERT_EQ(posts.size(), c.posts);
    if (c.posts) EXPECT_EQ(base::json::stringForKey(posts.back(), "group"), result.value("gid", ""));
  }
}

}  // namespace group_create_routes_test
}  // namespace parlix::service
