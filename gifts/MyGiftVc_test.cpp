// The my-gifts page on mock time, used as a person uses it: what it asks for
// when it opens, the head's value, the rows and grids the replies give, a
// refresh with a failing request and where each tap leads.

#include "gifts/MyGiftVc.h"

#include <gtest/gtest.h>

#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "gifts/GiftPageRules.h"
#include "gifts/ReceivedGiftItem.h"
#include "gifts/test/GiftPageTest.h"
#include "platform/base/Json.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextLayout.h"
#include "testing/ui/ScrollDriver.h"

namespace parlix {
namespace my_gift_vc_test {

using nlohmann::json;

// One entry as the givers' reply carries it: giver(5) has the id "30005", the avatar "gav5" and
// the price "500". The page reads just the "user" part.
json giver(int i) {
  return {{"user", {{"id", std::to_string(30000 + i)}, {"avatar", "gav" + std::to_string(i)},
                    {"nickname", "送礼人" + std::to_string(i)}}},
          {"prices", std::to_string(100 * i)}};
}
// Counts from 1, so the grid's item 4 is giver 5.
json givers(int n) {
  json out = json::array();
  for (int i = 1; i <= n; ++i) out.push_back(giver(i));
  return out;
}

class MyGiftVcTest : public test::GiftPageTest {
 protected:
  // Makes a fresh page on each call, so a test that opens several times starts from the initial
  // frames and a counter of zero. The user is set before the page shows, as an opener would do it.
  void open() {
    page = MyGiftVc::make();
    page->setUserInfo(engine_->userInfo());
    showInNavigation(page);
  }
  // The three replies of an opening or a refresh, in the order they were asked for.
  void answerAll(const std::optional<json>& gifts, const std::optional<json>& value,
                 const std::optional<json>& giverReply) {
    // A fatal failure inside a helper ends only that helper, so the wrapper is needed to stop here
    // as well. The last call has nothing after it to protect, and callers wrap answerAll in turn.
    ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/info", gifts));
    ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/rank", value));
    answerLast("/gift/user/send_users", giverReply);
  }
  // Keeps the order of sending and cuts off whatever stands before "/gift/", so the comparisons do
  // not depend on the host. Requests for other paths are left out.
  std::vector<std::string> giftPaths() const {
    std::vector<std::string> out;
    for (const auto& r : sent_)
      if (r.url.find("/gift/") != std::string::npos) out.push_back(r.url.substr(r.url.find("/gift/")));
    return out;
  }
  // Laid out first, so that the cells match the latest reload before one is asked for.
  std::shared_ptr<ui::TableViewCell> row(int i) {
    page->tableView->layoutIfNeeded();
    return page->tableView->cellForRowAtIndexPath({0, i});
  }
  // Measures the way getMyGiftValue does, with the label's own font, so the expected frames hold
  // for whatever font metrics the test runs with.
  double valueWidth() {
    const std::string& text = page->numPayLabel->text();
    return text.empty() ? 0 : ui::TextLayout::sizeWithFont(text, page->numPayLabel->font()).width;
  }
  std::string topKind() { return nav->topViewController()->className(); }

  std::shared_ptr<MyGiftVc> page;
};

TEST_F(MyGiftVcTest, OpensWithItsBarAndAsksForGiftsValueAndGiversInThatOrder) {
  open();
  EXPECT_EQ(page->title(), "我的礼物");
  EXPECT_TRUE(driver.find("礼物记录"));
  EXPECT_EQ(page->headImageView->layer().cornerRadius, 35);
  EXPECT_TRUE(page->headImageView->clipsToBounds());
  // A load in progress shows that the page took the signed-in branch and did not settle for the
  // placeholder.
  EXPECT_TRUE(KRImageLoader::shared().isLoading(*page->headImageView));
  EXPECT_EQ(page->tableView->tableHeaderView(), page->headView);

  const auto paths = giftPaths();
  ASSERT_EQ(paths.size(), 3u);
  // Comparing a prefix leaves the query out: "/gift/user/info" is 15 characters long and
  // "/gift/user/send_users" is 21.
  EXPECT_EQ(paths[0].substr(0, 15), "/gift/user/info");
  EXPECT_EQ(paths[1].substr(0, 15), "/gift/user/rank");
  EXPECT_EQ(paths[2].substr(0, 21), "/gift/user/send_users");
  auto info = params(requestsTo("/gift/user/info")[0]);
  EXPECT_EQ(info, (std::map<std::string, std::string>{{"class", "receive"}, {"page", "1"}, {"count", "8"}}));
  // The page passes no uid for its own value, and the parameter must then be absent, not empty.
  EXPECT_EQ(params(requestsTo("/gift/user/rank")[0]).count("uid"), 0u);
  auto send = params(requestsTo("/gift/user/send_users")[0]);
  EXPECT_EQ(send["page"], "1");
  EXPECT_EQ(send["count"], "5");

  EXPECT_EQ(page->giftListGridView->itemSpacing(), 13);
  EXPECT_EQ(page->giftListGridView->itemInsets(), (ui::EdgeInsets{9, 16, 0, 0}));
  EXPECT_EQ(page->giverGridView->frame(), (ui::Rect{0, 44, 282, 42}));
  EXPECT_EQ(page->giverGridView->itemSpacing(), 12);
  EXPECT_EQ(page->giverGridView->itemInsets(), (ui::EdgeInsets{0, 15, 0, 0}));
}

TEST_F(MyGiftVcTest, NothingReceivedShowsOneRowAndTheEmptyTextUntilGiftsCome) {
  open();
  ASSERT_NO_FATAL_FAILURE(
      answerAll(ok({{"data", json::array()}}), ok({{"receive_prices", "0"}}), ok({{"data", givers(2)}})));
  // No givers row even though givers came.
  EXPECT_EQ(page->tableView->numberOfRowsInSection(0), 1);
  EXPECT_EQ(page->giftListGridView->numberOfItems(), 0);
  EXPECT_EQ(page->noReGiftLabel->superview(), page->tableView);
  EXPECT_EQ(page->noReGiftLabel->frame(), (ui::Rect{88, 140, 144, 104}));
  // Having the table as superview is not enough; the text must also be visible to the user.
  EXPECT_TRUE(driver.isShowing(MyGiftVc::kNoGiftText));
  screenshot("my_gifts_nothing_received");

  // A refresh that brings gifts takes the text away and shows the givers row.
  uitest::ScrollDriver scroll(driver);
  // The pull sends three new requests, and the answers below belong to those.
  ASSERT_TRUE(scroll.pullToRefresh(page->tableView));
  ASSERT_NO_FATAL_FAILURE(
      answerAll(ok({{"data", receivedPage(1, 3)}}), ok({{"receive_prices", "30"}}), ok({{"data", givers(2)}})));
  EXPECT_EQ(page->noReGiftLabel->superview(), nullptr);
  EXPECT_EQ(page->tableView->numberOfRowsInSection(0), 2);
  // And one that brings none again shows it again over one row.
  ASSERT_TRUE(scroll.pullToRefresh(page->tableView));
  // Going back to an empty list exercises the path where the label was removed and has to be added
  // again.
  ASSERT_NO_FATAL_FAILURE(
      answerAll(ok({{"data", json::array()}}), ok({{"receive_prices", "30"}}), ok({{"data", givers(2)}})));
  EXPECT_EQ(page->noReGiftLabel->superview(), page->tableView);
  EXPECT_EQ(page->tableView->numberOfRowsInSection(0), 1);
}

// Needs no page, since the frame is computed by a static function from its arguments alone.
TEST(MyGiftVcHeadTest, ValuePairIsRecentredOnceItPasses190Points) {
  const ui::Rect kept = MyGiftVc::kHeadBackFrame;
  struct Case {
    double w;
    ui::Rect frame;
  };
  // 55 gives exactly 190 and must still keep the frame; 55.5 gives 190.5, the first case past the
  // limit, with a left edge of 64.75.
  const Case cases[] = {{0, kept}, {55, kept}, {55.5, {(320 - 190.5) / 2, 0, 190.5, 139}}, {100, {42.5, 0, 235, 139}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    EXPECT_EQ(MyGiftVc::headBackFrameForValueWidth(c.w, kept), c.frame);
  }
}

TEST_F(MyGiftVcTest, ValueSetsTheLabelsAndWidensTheHeadOnlyForAWideValue) {
  struct Case {
    const char* name;
    json value;
    bool wide;
  };
  // The service may send the value as a string or as a number, and both must give plain text: the
  // number 9 shows as "9".
  const Case cases[] = {
      {"narrow", "88", false},
      {"number", 9, false},
      {"wide", "123456789", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page for each case means that the frame kept for a narrow value is kHeadBackFrame,
    // which the comparison further down relies on.
    open();
    ASSERT_NO_FATAL_FAILURE(
        answerAll(ok({{"data", receivedPage(1, 8)}}), ok({{"receive_prices", c.value}}), ok({{"data", givers(5)}})));
    const double w = valueWidth();
    EXPECT_EQ(page->numPayLabel->text(), base::json::toString(c.value));
    EXPECT_EQ(page->numPayLabel->frame(), (ui::Rect{93, 68, w, 40}));
    EXPECT_EQ(page->fenrobiTitleLabel->frame(), (ui::Rect{93 + w, 87, 42, 21}));
    // The currency's name shows whole in its 42 points.
    EXPECT_LE(ui::TextLayout::sizeWithFont(page->fenrobiTitleLabel->text(), page->fenrobiTitleLabel->font()).width, 42);
    // Checks the case itself: should a font change make "123456789" narrower than 55 points, this
    // fails instead of quietly testing the narrow path twice.
    EXPECT_EQ(135 + w > 190, c.wide);
    EXPECT_EQ(page->headBackView->frame(), MyGiftVc::headBackFrameForValueWidth(w, MyGiftVc::kHeadBackFrame));
    screenshot(std::string("my_gifts_value_") + c.name);
  }
  // A reply without a value leaves the label empty and zero wide.
  open();
  // The reply succeeds but has no "receive_prices", so the width is 0 and the currency's name
  // moves back to 93.
  ASSERT_NO_FATAL_FAILURE(answerAll(ok({{"data", receivedPage(1, 2)}}), ok(json::object()), ok({{"data", givers(1)}})));
  EXPECT_EQ(page->numPayLabel->text(), "");
  EXPECT_EQ(page->fenrobiTitleLabel->frame(), (ui::Rect{93, 87, 42, 21}));
}

TEST_F(MyGiftVcTest, GiftsAndGiversFillTwoRowsAndTheirGrids) {
  open();
  ASSERT_NO_FATAL_FAILURE(
      answerAll(ok({{"data", receivedPage(1, 8)}}), ok({{"receive_prices", "520"}}), ok({{"data", givers(5)}})));
  ASSERT_EQ(page->tableView->numberOfRowsInSection(0), 2);
  // The rectangles come from the table, so this covers the height callback and not just the
  // constants.
  EXPECT_EQ(page->tableView->rectForRowAtIndexPath({0, 0}).height(), 225);
  EXPECT_EQ(page->tableView->rectForRowAtIndexPath({0, 1}).height(), 139);
  EXPECT_EQ(row(0)->reuseIdentifier(), "GIFTID_table");
  EXPECT_EQ(row(1)->reuseIdentifier(), "GIVERID_table");
  EXPECT_TRUE(driver.findIn(row(1), "送给我礼物的人"));
  EXPECT_EQ(page->noReGiftLabel->superview(), nullptr);

  page->giftListGridView->layoutIfNeeded();
  EXPECT_EQ(page->giftListGridView->numberOfItems(), 8);
  // The last of the eight items: index 7 carries the name numbered 8, which shows that the list is
  // filled in order up to its end.
  auto item = std::dynamic_pointer_cast<ReceivedGiftItem>(page->giftListGridView->cellForItemAtIndex(7));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->reuseIdentifier(), "GIFTID");
  EXPECT_EQ(item->nameLabel()->text(), "礼物8");
  EXPECT_EQ(item->countLabel()->text(), "2");

  page->giverGridView->layoutIfNeeded();
  EXPECT_EQ(page->giverGridView->numberOfItems(), 5);
  auto giverItem = page->giverGridView->cellForItemAtIndex(4);
  ASSERT_TRUE(giverItem);
  EXPECT_EQ(giverItem->reuseIdentifier(), "GIVERID");
  // The number of kGiverAvatarTag, by which the page itself finds the picture.
  auto avatar = std::dynamic_pointer_cast<ui::ImageView>(giverItem->viewWithTag(101));
  ASSERT_TRUE(avatar);
  EXPECT_EQ(avatar->frame(), (ui::Rect{0, 0, 42, 42}));
  EXPECT_EQ(avatar->layer().cornerRadius, 4);
  EXPECT_EQ(avatar->layer().borderWidth, 0.5);
  EXPECT_EQ(avatar->layer().borderColor, ui::Color::hex(0xb3b3b3));
  // The load was started from the giver's "user" entry, so the item was filled and not merely
  // built.
  EXPECT_TRUE(KRImageLoader::shared().isLoading(*avatar));
  screenshot("my_gifts_full");
}

TEST_F(MyGiftVcTest, RefreshSpinnerStopsAtTheThirdReplyEvenWhenOneFails) {
  open();
  ASSERT_NO_FATAL_FAILURE(
      answerAll(ok({{"data", receivedPage(1, 4)}}), ok({{"receive_prices", "40"}}), ok({{"data", givers(3)}})));
  uitest::ScrollDriver scroll(driver);
  ASSERT_TRUE(scroll.pullToRefresh(page->tableView));
  ASSERT_TRUE(page->refreshControl->isLoading());
  // The opening had brought the counter to 3; the pull must have put it back before any new reply
  // comes.
  EXPECT_EQ(page->apiResponseCount(), 0);
  EXPECT_EQ(requestsTo("/gift/user/info").size(), 2u);

  // The replies come in another order than they were asked for, givers first, because the spinner
  // may depend only on their number.
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/send_users", ok({{"data", givers(1)}})));
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/rank", failed("服务器开小差了")));
  // Two of three are in, one of them failed, so the control must still be loading.
  EXPECT_TRUE(page->refreshControl->isLoading());
  EXPECT_NE(hudTexts(page->view()).find("服务器开小差了"), std::string::npos);
  // The failed value changed nothing.
  EXPECT_EQ(page->numPayLabel->text(), "40");
  screenshot("my_gifts_refresh_failing");
  // No reply body at all for the gifts. It still counts as the third and stops the spinner.
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/info", std::nullopt));
  EXPECT_FALSE(page->refreshControl->isLoading());
  EXPECT_EQ(page->apiResponseCount(), 3);
  // The four gifts of the opening survive the failed request, while the givers went from three to
  // one because their reply was good.
  EXPECT_EQ(page->giftArray.size(), 4u);
  EXPECT_EQ(page->giverArray.size(), 1u);
}

TEST_F(MyGiftVcTest, TapsOpenTheWholeListsTheRecordsAndTheProfile) {
  open();
  ASSERT_NO_FATAL_FAILURE(
      answerAll(ok({{"data", receivedPage(1, 8)}}), ok({{"receive_prices", "520"}}), ok({{"data", givers(5)}})));
  using F = KRScreenFactories;
  // The target is a function so that the view is looked up just before its tap, after the earlier
  // cases have pushed and popped their screens.
  struct Case {
    const char* what;
    std::function<ui::ViewPtr()> target;
    std::string kind;
  };
  const Case cases[] = {
      {"records button", [&] { return driver.find("礼物记录"); }, "MyGiftRecord"},
      {"an item of the gift grid",
       [&] {
         page->giftListGridView->layoutIfNeeded();
         // Tapping a single item must open the whole list, through the recognizer on the grid
         // around it.
         return std::static_pointer_cast<ui::View>(page->giftListGridView->cellForItemAtIndex(2));
       },
       std::string(F::kGiftList.name)},
      {"an avatar of the givers",
       [&] {
         page->giverGridView->layoutIfNeeded();
         return std::static_pointer_cast<ui::View>(page->giverGridView->cellForItemAtIndex(1));
       },
       "GiverListVc"},
      {"the givers row's title", [&] { return driver.find(MyGiftVc::kGiversTitle); }, "GiverListVc"},
      {"the head", [&] { return std::static_pointer_cast<ui::View>(page->headBKImageVew); },
       std::string(F::kProfile.name)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto target = c.target();
    ASSERT_TRUE(target);
    ASSERT_TRUE(driver.tap(target)) << driver.lastMiss();
    // Moves the mock clock past the push before the top screen is read.
    env_.advance(1);
    driver.settle();
    ASSERT_EQ(topKind(), c.kind);
    // The records and the ranking are this folder's own screens; the others
    // open by their kinds (placeholders here, with what they were given).
    auto screen = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
    // The cast gives null for a real screen, so this checks that exactly the two kinds named here
    // are real and the others are placeholders.
    ASSERT_EQ(screen == nullptr, c.kind == "MyGiftRecord" || c.kind == "GiverListVc");
    // The arguments are compared only where the placeholder holds that kind; for the other cases
    // the pointer is null and the line does nothing.
    if (auto* args = screen ? screen->args(F::kGiftList) : nullptr) EXPECT_EQ(args->uid, std::optional<std::string>(kUid));
    if (auto* args = screen ? screen->args(F::kProfile) : nullptr) EXPECT_EQ(args->userInfo, page->userInfo());
    // Back to the page without animation, so that the next case taps on the same page again.
    nav->popViewController(false);
    driver.settle();
    ASSERT_EQ(nav->topViewController(), page);
  }
}

// Pushed over another screen: back leaves once the replies are in, and once
// the failure tips (which cover the page while they show) have gone.
TEST_F(MyGiftVcTest, BackLeavesThePageAfterGoodAndFailedReplies) {
  struct Case {
    const char* what;
    std::optional<json> reply;
  };
  // The second case gives none of the three requests a reply, so the page is left with failure
  // tips and no contents.
  const Case cases[] = {{"nothing received", ok({{"data", json::array()}})}, {"no replies", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The page needs a screen beneath it, or there would be nothing to go back to.
    auto root = std::make_shared<ui::ViewController>();
    showInNavigation(root);
    page = MyGiftVc::make();
    nav->pushViewController(page, false);
    driver.settle();
    ASSERT_NO_FATAL_FAILURE(answerAll(c.reply, c.reply, c.reply));
    // Waits one second longer than a tip is shown; before that it would cover the back button and
    // the tap would miss.
    env_.advance(utils::KRUIUtils::errorMsgShowDelayTime() + 1);
    driver.settle();
    ASSERT_TRUE(driver.tap("返回")) << driver.lastMiss();
    env_.advance(1);
    driver.settle();
    EXPECT_EQ(nav->topViewController(), root);
  }
}

}  // namespace my_gift_vc_test
}  // namespace parlix
