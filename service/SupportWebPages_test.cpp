// The terms and feedback pages: served to anyone, each visit kept with its
// query, and what the feedback page echoes escaped.

#include <gtest/gtest.h>

#include <httplib.h>

#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/SupportWebPages.h"

namespace parlix::service {
namespace support_web_pages_test {

using nlohmann::json;

// Runs the terms and feedback pages on a server of their own and checks both the HTML they return
// and the rows they keep. SetUp opens a temporary store first, because registering the pages
// creates their tables in it, and starts the server last. Requests travel over real HTTP, while
// the results are read directly from the store. No other routes are registered here, so the
// refusals in the last test cannot depend on them.
class SupportWebPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_->store = ServiceStore::openTemporary();
    ASSERT_TRUE(context_->store);
    registerSupportWebPages(server_, context_);
    ASSERT_TRUE(server_.start());
  }
  httplib::Result get(const std::string& path) {
    httplib::Client client("127.0.0.1", server_.port());
    client.set_read_timeout(5, 0);
    return client.Get(path);
  }

  httplib::Result post(const httplib::Params& form) {
    httplib::Client client("127.0.0.1", server_.port());
    client.set_read_timeout(5, 0);
    return client.Post("/support", form);
  }

  // Declared before the server, so it is destroyed after it.
  std::shared_ptr<RouteContext> context_ = std::make_shared<RouteContext>();
  ApiServer server_;
};

TEST_F(SupportWebPagesTest, TheFeedbackPageKeepsItsQueryAndShowsItEscaped) {
  auto page = get("/support?uid=1001&px_device=%3Cscript%3Ex%3C%2Fscript%3E&px_network=wifi&telephone=138&other=1");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(page->body.find("<title>意见反馈</title>"), std::string::npos) << page->body;
  EXPECT_NE(page->body.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos) << page->body;
  // Searches the whole page, so this also requires that the page has no plain script tag of its
  // own.
  EXPECT_EQ(page->body.find("<script>"), std::string::npos);
  EXPECT_NE(page->body.find("class=\"telephone\">138<"), std::string::npos);
  EXPECT_EQ(page->body.find("other"), std::string::npos) << "only the details it knows are listed";

  auto plain = get("/support");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);

  const auto visits = webPageVisits(*context_->store, "/support");
  ASSERT_EQ(visits.size(), 2u);
  // The visit holds the decoded text as it was sent, since escaping happens when the page is
  // written. "other" is kept here although the page leaves it out.
  EXPECT_EQ(visits[0].query, (json{{"uid", "1001"},
                                   {"px_device", "<script>x</script>"},
                                   {"px_network", "wifi"},
                                   {"telephone", "138"},
                                   {"other", "1"}}));
  EXPECT_EQ(visits[1].query, json::object());
  EXPECT_TRUE(webPageVisits(*context_->store, "/terms").empty()) << "each page keeps its own visits";
}

TEST_F(SupportWebPagesTest, TheTermsPageIsPublicAndKeepsItsVisits) {
  auto page = get("/terms?from=about");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>服务条款</title>"), std::string::npos) << page->body;
  const auto visits = webPageVisits(*context_->store, "/terms");
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0].query, (json{{"from", "about"}}));
}

// The page's form sends the text back with the details as hidden fields;
// what it keeps is the text as sent, trimmed, and only the details it knows.
TEST_F(SupportWebPagesTest, TheFeedbackFormIsKeptWithItsDetailsAndAnEmptyOrLongOneAskedAgain) {
  // The version decodes to 2"> and would close both the attribute and the tag if it were echoed as
  // it is.
  auto page = get("/support?uid=1001&px_version=2%22%3E");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("<form method=\"post\" action=\"/support\">"), std::string::npos) << page->body;
  EXPECT_NE(page->body.find("<textarea name=\"content\""), std::string::npos);
  EXPECT_NE(page->body.find("name=\"px_version\" value=\"2&quot;&gt;\""), std::string::npos) << "escaped in the field";

  // The blank text trims to nothing and the long one is a single byte over the limit, 4001. All
  // three go to the same store, so exactly one entry may remain afterwards.
  struct Case {
    const char* name;
    std::string content;
    const char* shown;
  } cases[] = {
      {"blank", "  \n ", "请填写反馈内容"},
      {"too long", std::string(kMaxFeedbackBytes + 1, 'x'), "反馈内容太长了"},
      {"sent", "  图片发不出去 <b>急</b> ", "感谢你的反馈"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = post({{"content", c.content}, {"uid", "1001"}, {"px_version", "2.0"}, {"other", "x"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_NE(reply->body.find(c.shown), std::string::npos) << reply->body;
  }
  const auto received = feedbackReceived(*context_->store);
  ASSERT_EQ(received.size(), 1u);
  // The outer blanks are gone but the <b> tags are still there: the text is stored raw, not
  // escaped.
  EXPECT_EQ(received[0].content, "图片发不出去 <b>急</b>");
  EXPECT_EQ(received[0].details, (json{{"uid", "1001"}, {"px_version", "2.0"}}));
}

// The pages are held to the service limits even on a server that serves
// nothing else: a broken text or an oversized detail keeps nothing.
TEST_F(SupportWebPagesTest, ThePagesAloneRefuseBrokenTextAndOversizedDetails) {
  // The byte C3 opens a two-byte UTF-8 sequence, and 28, a "(", cannot continue it.
  auto broken = get("/terms?pad=%C3%28");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 400);
  // The content alone would be accepted, so the refusal must come from the 33 digits in
  // "telephone".
  auto oversized = post({{"content", "help"}, {"telephone", std::string(33, '1')}});
  ASSERT_TRUE(oversized);
  EXPECT_EQ(oversized->status, 400);
  // The terms handler records a visit before it builds the page, so an empty list shows that the
  // request was stopped before the handler ran.
  EXPECT_TRUE(webPageVisits(*context_->store, "/terms").empty());
  EXPECT_TRUE(feedbackReceived(*context_->store).empty());
}

}  // namespace support_web_pages_test
}  // namespace parlix::service
