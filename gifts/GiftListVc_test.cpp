// The received-gifts grid on mock time: its title for the signed-in user and
// for another, the pages a person scrolls through, and when the grid goes
// back to its top.

#include "gifts/GiftListVc.h"

#include <gtest/gtest.h>

#include "gifts/GiftPageRules.h"
#include "gifts/ReceivedGiftItem.h"
#include "gifts/test/GiftPageTest.h"
#include "platform/ui/Color.h"
#include "platform/ui/Label.h"
#include "platform/ui/PullToRefreshView.h"
#include "testing/ui/ScrollDriver.h"

namespace parlix {
namespace gift_list_vc_test {

using nlohmann::json;

class GiftListVcTest : public test::GiftPageTest {
 protected:
  // The uid goes in before the page is shown, because showing it sends the first request, which
  // the tests read straight after this call. A second call replaces the page, so one test can go
  // through several users.
  void open(const std::string& uid) {
    page = GiftListVc::make();
    page->setUid(uid);
    showInNavigation(page);
  }
  // The grid fills the whole view, behind the title bar, so its top rests at a negative offset: a
  // bar 64 high would give -64.
  double top() const { return -page->titleNavBar->frame().height(); }
  // Needs at least one request already sent, since it takes the last of them.
  std::string lastPage() { return params(requestsTo("/gift/user/info").back())["page"]; }
  // Scrolls to the end of the grid, as a person does to see more.
  void scrollToEnd() {
    uitest::ScrollDriver scroll(driver);
    // Stops as soon as the footer starts loading. The limit of 20 steps, 6000 points in all, ends
    // the loop when the footer is off and loading never starts.
    for (int i = 0; i < 20 && !page->list()->footer()->isLoading(); ++i)
      scroll.scrollBy(page->gridView, ui::Point{0, 300});
  }

  std::shared_ptr<GiftListVc> page;
};

TEST_F(GiftListVcTest, TitleSaysWhoseGiftsTheyAre) {
  struct Case {
    const char* uid;
    const char* title;
  };
  const Case cases[] = {{kUid, "我收到的礼物"}, {"20002", "ta收到的礼物"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    open(c.uid);
    EXPECT_EQ(page->title(), c.title);
    EXPECT_EQ(hudTexts(page->view()), "请求中...|");
    // The uid reaches the service exactly as the opener set it, for the signed-in user too.
    auto first = params(requestsTo("/gift/user/info").back());
    EXPECT_EQ(first, (std::map<std::string, std::string>{
                         {"uid", c.uid}, {"class", "receive"}, {"page", "1"}, {"count", "20"}}));
    ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/info", ok({{"data", receivedPage(1, 7)}})));
    env_.advance(1);
    driver.settle();
    EXPECT_EQ(page->gridView->frame(), page->view()->bounds());
    EXPECT_EQ(page->gridView->contentOffset().y, top());
    // Wrapping kUid in a string compares the text; two bare char pointers would compare addresses.
    screenshot(std::string("gift_list_") + (c.uid == std::string(kUid) ? "mine" : "other"));
  }
}

TEST_F(GiftListVcTest, TwentyGiftsThenAnEmptySecondPageEndTheListAtTheTop) {
  open("20002");
  EXPECT_EQ(page->gridView->itemSpacing(), 13);
  EXPECT_EQ(page->gridView->itemInsets(), (ui::EdgeInsets{9, 16, 0, 0}));
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/info", ok({{"data", receivedPage(1, 20)}})));
  env_.advance(1);
  driver.settle();
  EXPECT_EQ(page->gridView->numberOfItems(), 20);
  page->gridView->layoutIfNeeded();
  auto item = std::dynamic_pointer_cast<ReceivedGiftItem>(page->gridView->cellForItemAtIndex(0));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->reuseIdentifier(), "");
  EXPECT_EQ(item->nameLabel()->text(), "礼物1");
  EXPECT_EQ(item->nameLabel()->textColor(), ui::Color::hex(0x222222));
  screenshot("gift_list_twenty");

  scrollToEnd();
  ASSERT_TRUE(page->list()->footer()->isLoading());
  EXPECT_EQ(lastPage(), "2");
  screenshot("gift_list_page_2_loading");
  // An empty page adds 0 entries, which is not above 19, so load-more goes off and the footer
  // hides.
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/info", ok({{"data", json::array()}})));
  EXPECT_FALSE(page->list()->footer()->isShown());
  EXPECT_EQ(page->gridView->contentOffset().y, top());
  // No more asking once the list ended.
  const size_t asked = requestsTo("/gift/user/info").size();
  // With the footer hidden nothing starts loading, so this runs all 20 steps and still must not
  // cause a request.
  scrollToEnd();
  EXPECT_EQ(requestsTo("/gift/user/info").size(), asked);
}

TEST_F(GiftListVcTest, LongListStaysWhereItIsWhenItEnds) {
  open("20002");
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/info", ok({{"data", receivedPage(1, 20)}})));
  scrollToEnd();
  // The arguments are the first gift's number and how many follow: gifts 21 to 40. A full page
  // leaves the footer on.
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/info", ok({{"data", receivedPage(21, 20)}})));
  EXPECT_TRUE(page->list()->footer()->isShown());
  EXPECT_EQ(page->gridView->numberOfItems(), 40);
  scrollToEnd();
  EXPECT_EQ(lastPage(), "3");
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/info", ok({{"data", receivedPage(41, 2)}})));
  EXPECT_FALSE(page->list()->footer()->isShown());
  // The top is a negative offset, so a positive one shows that the grid was not sent back when the
  // third page, with 2 gifts, ended the list.
  EXPECT_GT(page->gridView->contentOffset().y, 0);
  screenshot("gift_list_end_of_long_list");
}

TEST_F(GiftListVcTest, FailedFirstPageTipsAndTheFooterAsksForPageOneAgain) {
  open(kUid);
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/info", std::nullopt));
  // The indicator is hidden with animation and may still be listed beside the tip, so the text is
  // searched for rather than compared whole.
  EXPECT_NE(hudTexts(page->view()).find("请检查网络连接是否正常"), std::string::npos);
  EXPECT_EQ(page->gridView->numberOfItems(), 0);
  env_.advance(3);
  driver.settle();
  page->list()->footer()->triggerLoading();
  EXPECT_EQ(lastPage(), "1");
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/info", failed("稍后再试")));
  EXPECT_NE(hudTexts(page->view()).find("稍后再试"), std::string::npos);
  // A refused load-more changes neither the page nor the footer, so the next try asks for page 1
  // once more.
  EXPECT_TRUE(page->list()->footer()->isShown());
  // No gifts at all: the grid stays empty, shows no text and returns to its top.
  page->list()->footer()->triggerLoading();
  EXPECT_EQ(lastPage(), "1");
  // This empty page 1 arrives through load-more, so it ends the list; an empty reply to
  // loadFirstPage would leave the footer on.
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/info", ok({{"data", json::array()}})));
  EXPECT_FALSE(page->list()->footer()->isShown());
  EXPECT_EQ(page->gridView->contentOffset().y, top());
}

}  // namespace gift_list_vc_test
}  // namespace parlix
