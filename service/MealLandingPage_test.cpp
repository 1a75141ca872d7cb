// The landing page of a shared meal invitation: what it shows, escaped, and
// the plain not-found page for any id that names no live invitation.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include "service/ApiServer.h"
#include "service/FeedStore.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace meal_landing_page_test {

using nlohmann::json;
using testing::HasSubstr;
using testing::Not;

// Serves the landing route from a real ApiServer over a temporary store and reads the pages back
// through loopback HTTP. SetUp puts the store into the context before the server starts, because
// the route's handler dereferences it on each request. Invitations go straight into FeedStore
// through meal(), not through the publishing route, and the id it returns becomes the last part of
// the path given to get(). One test checks a page that is shown, the other checks that each dead
// or malformed id ends in the same 404 page.
class MealLandingPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_->store = ServiceStore::openTemporary();
    ASSERT_TRUE(context_->store);
    registerMealLandingPage(server_, context_);
    ASSERT_TRUE(server_.start());
  }
  // The page is public: no session.
  httplib::Result get(const std::string& path) {
    httplib::Client client("127.0.0.1", server_.port());
    // Five seconds, so a handler that never answers fails the test instead of hanging it.
    client.set_read_timeout(5, 0);
    return client.Get(path);
  }
  int64_t meal(const std::string& host, const json& text, const std::string& address) {
    FeedStore::Feed feed;
    feed.uid = host;
    feed.text = text.dump();
    feed.address = address;
    return FeedStore(*context_->store).addMeal(feed, "饭局");
  }

  std::shared_ptr<RouteContext> context_ = std::make_shared<RouteContext>();
  // Declared after context_, so it is destroyed first.
  ApiServer server_;
};

TEST_F(MealLandingPageTest, TheInvitationsTopicTimePlaceAndHostShowEscaped) {
  auto& store = *context_->store;
  store.putUser("1001", {{"name", "<b>老板娘</b>"}});
  const std::string start = serviceDate(1700000000);
  const int64_t id = meal("1001", {{"topic", "<script>alert(\"x\")</script>&火锅"}, {"start_time", start}},
                          "王府井 \"1号\" <楼>");
  auto page = get("/landing/cengfan_" + std::to_string(id));
  // A Result without a response is false, and the lines below dereference it.
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->get_header_value("Content-Type"), HasSubstr("text/html"));
  // Exactly one pass of escaping is expected: a second one would turn &lt; into &amp;lt; and fail
  // here.
  EXPECT_THAT(page->body, HasSubstr("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;火锅"));
  EXPECT_THAT(page->body, HasSubstr(start));
  EXPECT_THAT(page->body, HasSubstr("王府井 &quot;1号&quot; &lt;楼&gt;"));
  EXPECT_THAT(page->body, HasSubstr("&lt;b&gt;老板娘&lt;/b&gt;"));
  EXPECT_THAT(page->body, Not(HasSubstr("<script>")));
  // The tag has to be closed to match, so a <body> in the page's own markup does not count.
  EXPECT_THAT(page->body, Not(HasSubstr("<b>")));
}

TEST_F(MealLandingPageTest, AnyIdThatNamesNoLiveInvitationIsNotFound) {
  auto& store = *context_->store;
  store.putUser("1001", {{"name", "老板娘"}});
  FeedStore feeds(store);
  const int64_t deleted = meal("1001", {{"topic", "删掉的"}}, "");
  ASSERT_TRUE(feeds.deleteFeed(deleted));
  FeedStore::Feed plain;
  plain.uid = "1001";
  plain.text = "不是饭局";
  // The id exists and is all digits, so only the handler's check of fflag can turn it away.
  const int64_t post = feeds.addFeed(plain);
  const int64_t cancelled = meal("1001", {{"topic", "取消的"}}, "");
  auto stored = feeds.feed(cancelled);
  ASSERT_TRUE(stored);
  // Indexing a JSON value that is neither an object nor null by key throws, hence the fallback to
  // an empty object.
  json props = stored->props.is_object() ? stored->props : json::object();
  props["cancelled"] = 1;
  ASSERT_TRUE(feeds.setProps(cancelled, props));

  // The malformed ids stop in mealId: an empty one, one with characters other than digits, and one
  // beyond its limit of 18 digits, which keeps std::stoll in range. The last path lacks the meal
  // prefix but still reaches this handler, which is registered for all of "/landing/".
  const std::string paths[] = {"/landing/cengfan_999999",
                               "/landing/cengfan_" + std::to_string(deleted),
                               "/landing/cengfan_" + std::to_string(post),
                               "/landing/cengfan_" + std::to_string(cancelled),
                               "/landing/cengfan_",
                               "/landing/cengfan_1%20OR%201",
                               "/landing/cengfan_99999999999999999999999",
                               "/landing/group_1"};
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    auto page = get(path);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 404);
    // The text tells the handler's own page from some other 404 of the server.
    EXPECT_THAT(page->body, HasSubstr("没有找到这个饭局"));
  }
}

}  // namespace meal_landing_page_test
}  // namespace parlix::service
