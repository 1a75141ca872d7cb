// In-app links tapped in a chat open the page their host names.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "chat/test/ChatScreenTest.h"

namespace parlix::test {
namespace chat_links_test {

// Pages opened from a link are placeholder screens that record their arguments, so the test can
// see which page was chosen and what it was given. The fixture shares its name with the class
// under test, which works because it sits in a namespace of its own.
class ChatLinks : public ChatScreenTest {
 protected:
  void TearDown() override {
    KRScreenFactories::resetForTesting();
    ChatScreenTest::TearDown();
  }
  std::shared_ptr<KRPlaceholderScreen> topPage() {
    // The cast gives null when the top screen is no placeholder, for instance when the chat itself
    // is still on top.
    return std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  }
};

TEST_F(ChatLinks, EachHostOpensItsPageWithTheQueryParameters) {
  struct Case {
    const char* url;
    const char* page;  // the pushed screen's class; null: nothing opens
    std::function<void(KRPlaceholderScreen&)> check;
  };
  using F = KRScreenFactories;
  // The mixed-case ShowGroup covers the lower-casing of the host. Of the links that open nothing,
  // two have no query, one has an unknown host and one is not a usable link.
  const Case cases[] = {
      {"parlix://showuser?uid=20007", "PersonalProfileViewController",
       [](KRPlaceholderScreen& p) { EXPECT_EQ(p.args(F::kProfile)->uid, "20007"); }},
      {"parlix://ShowGroup?gid=901", "GroupHomePageViewController",
       [](KRPlaceholderScreen& p) { EXPECT_EQ(p.args(F::kGroupHome)->groupInfo->groupId(), "901"); }},
      {"parlix://groupconven?gid=5&wgid=77", "KRConvenVc",
       [](KRPlaceholderScreen& p) {
         EXPECT_EQ(p.args(F::kConven)->groupId, "5");
         EXPECT_EQ(p.args(F::kConven)->importGroupId, "77");
       }},
      {"parlix://showfeed?feedid=9&type=cengfan", "RubMealDetailViewController",
       [](KRPlaceholderScreen& p) { EXPECT_EQ(p.args(F::kRubMealDetail)->feedInfo->feedId, "9"); }},
      {"parlix://showfeed?feedid=9&type=activity", "FeedDetailViewController",
       [](KRPlaceholderScreen& p) {
         EXPECT_EQ(p.args(F::kFeedDetail)->feedInfo->feedId, "9");
         EXPECT_FALSE(p.args(F::kFeedDetail)->bShowGroupEntry);
       }},
      {"parlix://showfeed?feedid=9", "FeedDetailViewController",
       [](KRPlaceholderScreen& p) { EXPECT_EQ(p.args(F::kFeedDetail)->feedInfo->feedId, "9"); }},
      {"parlix://showuser", nullptr, nullptr},
      {"parlix://showfeed?", nullptr, nullptr},
      {"parlix://elsewhere?uid=20007", nullptr, nullptr},
      {"%%not a link", nullptr, nullptr},
  };
  open("20002", "Peer");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    chat->handleClickByUrlAction(c.url);
    driver.settle();
    if (!c.page) {
      // The chat still being on top shows that nothing was pushed.
      EXPECT_EQ(nav->topViewController(), chat);
      continue;
    }
    auto page = topPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->className(), c.page);
    c.check(*page);
    // One chat serves all the cases, so each opened page is popped to keep the next case's check
    // of the top screen meaningful.
    nav->popToViewController(chat, false);
    driver.settle();
  }
}

}  // namespace chat_links_test
}  // namespace parlix::test
