// What the picture and web hosts serve for the group screens: the category
// icons the categories name, and the about and level pages.

#include <gtest/gtest.h>

#include <httplib.h>

#include <set>

#include "platform/base/Json.h"
#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace group_web_pages_test {

using nlohmann::json;

class GroupWebPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_->store = ServiceStore::openTemporary();
    ASSERT_TRUE(context_->store);
    registerUserRoutes(server_, context_);
    registerGroupFindRoutes(server_, context_);
    registerGroupWebPages(server_, context_);
    ASSERT_TRUE(server_.start());
    auto& store = *context_->store;
    store.putAccount({"u1001", "pw", "1001"});
    store.putUser("1001", {{"id", "1001"}});
    token_ = store.openSession("1001").token;
  }

  httplib::Result get(const std::string& path, bool signedIn = false) {
    httplib::Client client("127.0.0.1", server_.port());
    client.set_read_timeout(5, 0);
    httplib::Headers headers;
    if (signedIn) headers.emplace("Authorization", "MAuth " + token_);
    return client.Get(path, headers);
  }

  std::shared_ptr<RouteContext> context_ = std::make_shared<RouteContext>();
  ApiServer server_;
  std::string token_;
};

bool isPng(const std::string& body) { return body.size() > 8 && body.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0; }

TEST_F(GroupWebPagesTest, EveryCategoryIconIsServedAsAPictureAndNothingElseUnderItsFolder) {
  auto tags = get("/group/tags", true);
  ASSERT_TRUE(tags);
  const json list = base::json::parse(tags->body).value_or(json::object()).value("result", json());
  ASSERT_TRUE(list.is_array() && !list.empty()) << tags->body;
  std::set<std::string> bodies;
  for (const auto& category : list) {
    const std::string icon = base::json::stringForKey(category, "icon");
    SCOPED_TRACE(icon);
    auto served = get("/" + icon);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->get_header_value("Content-Type"), "image/png");
    EXPECT_TRUE(isPng(served->body));
    bodies.insert(served->body);
  }
  EXPECT_EQ(bodies.size(), list.size()) << "each category has its own icon";
  // Only the named paths: not another bundle picture, not a way out of the folder.
  for (const char* path : {"/group/tags/group_tag_outdoor@2x.png", "/group/tags/more.png",
                           "/group/tags/%2E%2E/%2E%2E/settings.json", "/group/tags/"}) {
    SCOPED_TRACE(path);
    auto refused = get(path);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404);
    EXPECT_FALSE(isPng(refused->body));
  }
}

TEST_F(GroupWebPagesTest, TheLevelPageShowsAGroupsLevelAndNamesOnlyOpenGroupsWithTheirTextEscaped) {
  auto& store = *context_->store;
  const std::string open =
      store.createGroup("1001", {{"name", "<b>跑团</b>&"}, {"cat1", 2}, {"level", 2}, {"maxMembers", 500}});
  const std::string closed = store.createGroup("1001", {{"name", "家人"}, {"cat1", 1}});
  ASSERT_TRUE(store.addMember(open, "2002"));

  auto shown = get("/group_level?gid=" + open);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->status, 200);
  EXPECT_NE(shown->get_header_value("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(shown->body.find("&lt;b&gt;跑团&lt;/b&gt;&amp;"), std::string::npos) << shown->body;
  EXPECT_EQ(shown->body.find("<b>跑团"), std::string::npos);
  EXPECT_NE(shown->body.find(">3级<"), std::string::npos);
  EXPECT_NE(shown->body.find(">500人<"), std::string::npos);
  EXPECT_NE(shown->body.find(">2人<"), std::string::npos) << "the owner and one member";

  auto hidden = get("/group_level?gid=" + closed);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->status, 200);
  EXPECT_EQ(hidden->body.find("家人"), std::string::npos) << "a private group's name is not on a public page";
  EXPECT_NE(hidden->body.find(">1级<"), std::string::npos);

  for (const char* missing : {"/group_level?gid=999999", "/group_level"}) {
    auto none = get(missing);
    ASSERT_TRUE(none) << missing;
    EXPECT_EQ(none->status, 404) << missing;
  }

  auto about = get("/about_group");
  ASSERT_TRUE(about);
  EXPECT_EQ(about->status, 200);
  EXPECT_NE(about->body.find("<title>了解群组</title>"), std::string::npos);
  EXPECT_NE(about->body.find("公开群组"), std::string::npos);
  EXPECT_NE(about->body.find("私密群组"), std::string::npos);
}

}  // namespace group_web_pages_test
}  // namespace parlix::service
