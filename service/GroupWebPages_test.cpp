// The web pages the group screens open: about groups and a group's level.

#include <gtest/gtest.h>

#include <httplib.h>

#include "platform/base/Json.h"
#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace group_web_pages_test {

using nlohmann::json;

// Fetches the group pages over real HTTP: each test gets its own temporary store and its own
// server on the loopback address, and reads pages with an httplib client. SetUp opens the store
// before it registers the handlers and starts the server, because the level page reads the store
// through the shared context on every request. The tests then look for fragments of text in the
// returned HTML.
class GroupWebPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_->store = ServiceStore::openTemporary();
    ASSERT_TRUE(context_->store);
    registerGroupWebPages(server_, context_);
    ASSERT_TRUE(server_.start());
  }
  // The pages are public: no session.
  httplib::Result get(const std::string& path) {
    // The port is asked of the running server, so this works only after SetUp has started it.
    httplib::Client client("127.0.0.1", server_.port());
    // With this limit a server that stops answering fails the test after five seconds without
    // data.
    client.set_read_timeout(5, 0);
    return client.Get(path);
  }

  std::shared_ptr<RouteContext> context_ = std::make_shared<RouteContext>();
  ApiServer server_;
};

TEST_F(GroupWebPagesTest, TheLevelPageShowsAGroupsLevelAndNamesOnlyOpenGroupsWithTheirTextEscaped) {
  auto& store = *context_->store;
  // The groups differ in cat1: the checks below expect the name for 2 and no name for 1. The
  // stored level 2 should be shown as 3.
  const std::string open =
      store.createGroup("1001", {{"name", "<b>跑团</b>&"}, {"cat1", 2}, {"level", 2}, {"maxMembers", 500}});
  const std::string closed = store.createGroup("1001", {{"name", "家人"}, {"cat1", 1}});
  ASSERT_TRUE(store.addMember(open, "2002"));

  auto shown = get("/group_level?gid=" + open);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->status, 200);
  EXPECT_NE(shown->get_header_value("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(shown->body.find("&lt;b&gt;跑团&lt;/b&gt;&amp;"), std::string::npos) << shown->body;
  // Finding the escaped name does not rule out a raw copy elsewhere in the page, so that is
  // checked separately.
  EXPECT_EQ(shown->body.find("<b>跑团"), std::string::npos);
  EXPECT_NE(shown->body.find(">3级<"), std::string::npos);
  EXPECT_NE(shown->body.find(">500人<"), std::string::npos);
  EXPECT_NE(shown->body.find(">2人<"), std::string::npos) << "the owner and one member";

  auto hidden = get("/group_level?gid=" + closed);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->status, 200);
  EXPECT_EQ(hidden->body.find("家人"), std::string::npos) << "a private group's name is not on a public page";
  // This group was created without a level, so the default 0 is shown as 1.
  EXPECT_NE(hidden->body.find(">1级<"), std::string::npos);

  // The first path reaches the store with an unknown id; the second has no gid and is answered
  // before any lookup.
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

TEST_F(GroupWebPagesTest, TheUnionPageIsServedAtTheAddressTheClientsOpen) {
  auto about = get("/about_group_union/");
  ASSERT_TRUE(about);
  EXPECT_EQ(about->status, 200);
  EXPECT_NE(about->get_header_value("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(about->body.find("<title>了解联盟</title>"), std::string::npos);
  EXPECT_NE(about->body.find("什么是联盟"), std::string::npos);
  auto groups = get("/about_group");
  ASSERT_TRUE(groups);
  EXPECT_EQ(groups->body.find("什么是联盟"), std::string::npos) << "each page keeps its own text";
}

}  // namespace group_web_pages_test
}  // namespace parlix::service
