// The unread group feed counts and the system account records as a client
// asks for them over HTTP.

#include <gtest/gtest.h>

#include <httplib.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Json.h"
#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace group_list_routes_test {

using nlohmann::json;

class GroupListRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_->store = ServiceStore::openTemporary();
    ASSERT_TRUE(context_->store);
    registerGroupListRoutes(server_, context_);
    ASSERT_TRUE(server_.start());
    auto& store = *context_->store;
    for (const char* uid : {"1001", "1002"}) store.putAccount({std::string("u") + uid, "pw", uid});
    token_ = store.openSession("1001").token;
    g1_ = store.createGroup("1001", {{"name", "One"}});
    g2_ = store.createGroup("1002", {{"name", "Two"}});
    g3_ = store.createGroup("1002", {{"name", "Three"}});
    ASSERT_TRUE(store.addMember(g3_, "1001"));
  }

  void setUnread(const std::string& uid, const std::string& gid, int count) {
    context_->store->with([&](SQLite::Database& db) {
      SQLite::Statement q(db, "INSERT OR REPLACE INTO group_feed_unread (uid, gid, count) VALUES (?, ?, ?)");
      q.bind(1, uid);
      q.bind(2, gid);
      q.bind(3, count);
      q.exec();
    });
  }

  // The reply's JSON and HTTP status.
  std::pair<json, int> get(const std::string& pathAndQuery, const std::string& token) {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(5, 0);
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "MAuth " + token);
    auto r = c.Get(pathAndQuery, headers);
    if (!r) return {nullptr, 0};
    return {base::json::parse(r->body).value_or(nullptr), r->status};
  }

  std::shared_ptr<RouteContext> context_ = std::make_shared<RouteContext>();
  ApiServer server_;
  std::string token_;
  std::string g1_, g2_, g3_;
};

TEST_F(GroupListRoutesTest, UnreadFeedsCountOnlyTheCallersGroups) {
  setUnread("1001", g1_, 2);
  setUnread("1001", g2_, 5);  // not a member of g2
  setUnread("1001", g3_, 1);
  setUnread("1002", g3_, 7);  // someone else's count
  const std::string gids = g1_ + "," + g2_ + "," + g3_;

  auto [total, status] = get("/groups/statuses/get_unread_feeds_num?gids=" + gids + "&collection=true", token_);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(total, (json{{"apistatus", 1}, {"result", json::array({{{"unread_count", 3}}})}}));

  auto [each, s2] = get("/groups/statuses/get_unread_feeds_num?gids=" + gids + "&collection=false", token_);
  EXPECT_EQ(each["result"], json::array({{{"gid", g1_}, {"unread_count", 2}},
                                         {{"gid", g2_}, {"unread_count", 0}},
                                         {{"gid", g3_}, {"unread_count", 1}}}));

  auto [none, s3] = get("/groups/statuses/get_unread_feeds_num?gids=&collection=true", token_);
  EXPECT_EQ(none["result"], json::array({{{"unread_count", 0}}}));
}

TEST_F(GroupListRoutesTest, UnreadFeedsNeedASessionAndTheGroupList) {
  struct Case {
    const char* name;
    std::string query;
    std::string token;
    int status;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"no session", "?gids=1", "", 401, std::string(kErrorNotSignedIn)},
      {"unknown token", "?gids=1", "nope", 401, std::string(kErrorNotSignedIn)},
      {"a uid parameter is no session", "?gids=1&uid=1001", "", 401, std::string(kErrorNotSignedIn)},
      {"no gids", "?collection=true", token_, 400, std::string(kErrorMissingParameter)},
      {"bad collection", "?gids=1&collection=maybe", token_, 400, std::string(kErrorBadParameter)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [reply, status] = get("/groups/statuses/get_unread_feeds_num" + c.query, c.token);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(reply["apistatus"], 0);
    EXPECT_EQ(reply["result"]["error_code"], c.code);
  }
}

TEST_F(GroupListRoutesTest, SystemAccountRecords) {
  auto [known, status] = get("/common/system_user/show?id=4", "");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(known["result"]["id"], "4");
  EXPECT_EQ(known["result"]["desc"], "新的朋友");
  EXPECT_TRUE(known["result"].contains("img"));

  auto [unknown, s2] = get("/common/system_user/show?id=12345", token_);
  EXPECT_EQ(unknown["result"]["error_code"], std::string(kErrorNoSuchUser));
  auto [missing, s3] = get("/common/system_user/show", token_);
  EXPECT_EQ(missing["result"]["error_code"], std::string(kErrorMissingParameter));
}

}  // namespace
}  // namespace parlix::service
