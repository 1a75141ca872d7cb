// The rules the gift pages share: the reply check, the picture and avatar
// addresses (only plain ids reach a URL), the received-gift item and the
// steps of a paged list against the engine on mock time.

#include "gifts/GiftPageRules.h"

#include <gtest/gtest.h>

#include "Utils/Common/KRImageLoader.h"
#include "gifts/ReceivedGiftItem.h"
#include "gifts/test/GiftPageTest.h"
#include "platform/base/Json.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace parlix {
namespace gift_page_rules_test {

using nlohmann::json;

// Adds a plain screen on the navigation stack, whose view takes the tips and indicators that the
// tests read back.
class GiftPageRulesTest : public test::GiftPageTest {
 protected:
  void SetUp() override {
    GiftPageTest::SetUp();
    screen = std::make_shared<ui::ViewController>();
    showInNavigation(screen);
  }
  std::shared_ptr<ui::ViewController> screen;
};

TEST_F(GiftPageRulesTest, ReplyCheckGivesTheResultOrTipsTheError) {
  struct Case {
    const char* what;
    std::optional<json> reply;
    std::optional<json> result;  // nothing: refused
    const char* tip;
  };
  // The four ways through the check. A missing reply and an error reply both give nothing back but
  // differ in the tip, while a good reply without "result" still counts as good and gives an empty
  // object.
  const Case cases[] = {
      {"no reply", std::nullopt, std::nullopt, "请检查网络连接是否正常"},
      {"error reply", failed("余额不足"), std::nullopt, "余额不足"},
      {"good reply", ok({{"receive_prices", "12"}}), json{{"receive_prices", "12"}}, ""},
      {"good reply without result", json{{"apistatus", 1}}, json::object(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes away the tip of the case before, so that the texts read below belong to this case
    // alone.
    for (const auto& sub : screen->view()->subviews())
      if (std::dynamic_pointer_cast<ui::ProgressHUD>(sub)) sub->removeFromSuperview();
    EXPECT_EQ(GiftPageRules::checkReply(c.reply, screen->view()), c.result);
    // hudTexts ends each text with "|", and a case with no tip expects no text at all.
    EXPECT_EQ(hudTexts(screen->view()), c.tip[0] ? std::string(c.tip) + "|" : "");
  }
}

// The base address is an argument here, so this test needs no engine and no fixture.
TEST(GiftPageRulesAddressTest, AvatarAddressTakesOnlyPlainIds) {
  struct Case {
    const char* uid;
    const char* avatar;
    std::optional<std::string> address;
  };
  // One good pair, then each kind of refusal: an empty id, a step up the folders, a slash, and the
  // characters that start a query, a fragment or an escape. Either id alone is enough to refuse
  // the address.
  const Case cases[] = {
      {"20002", "av9", "http://pics/avatar/20002/av9/0/140"},
      {"20002", "", std::nullopt},
      {"", "av9", std::nullopt},
      {"..", "av9", std::nullopt},
      {"20002", "../../x", std::nullopt},
      {"20002", "a/b", std::nullopt},
      {"2?x=1", "av9", std::nullopt},
      {"20002", "av9#frag", std::nullopt},
      {"20002", "a%2F..%2Fb", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uid) + " " + c.avatar);
    const auto address = GiftPageRules::avatarAddress("http://pics", c.uid, c.avatar);
    EXPECT_EQ(address, c.address);
  }
}

TEST_F(GiftPageRulesTest, PicturesLoadOnlyFromPlainIdsAndKeepThePlaceholderOtherwise) {
  const std::string base = engine_->baseUrl();
  EXPECT_EQ(GiftPageRules::giftPictureAddress(received(1)["gift"]), base + "/pic/meta1/0");
  // The service may send the id as a number; 77 ends up in the address as the text "77".
  EXPECT_EQ(GiftPageRules::giftPictureAddress(json{{"images", {{"effect_meta", 77}}}}), base + "/pic/77/0");
  EXPECT_EQ(GiftPageRules::giftPictureAddress(json{{"images", {{"effect_meta", "../x"}}}}), std::nullopt);
  EXPECT_EQ(GiftPageRules::giftPictureAddress(json{{"images", {{"effect_meta", "m?size=9"}}}}), std::nullopt);
  // A gift without "images" is no error, it just has no address.
  EXPECT_EQ(GiftPageRules::giftPictureAddress(json{{"name", "x"}}), std::nullopt);

  struct Case {
    const char* what;
    json user;
    bool loads;
  };
  // The first case sends the user's id as a number, the others as text, so both forms go through
  // the same lookup.
  const Case cases[] = {
      {"plain ids", json{{"id", 20002}, {"avatar", "av9"}}, true},
      {"path in the avatar id", json{{"id", "20002"}, {"avatar", "../../etc"}}, false},
      {"path in the uid", json{{"id", "../20002"}, {"avatar", "av9"}}, false},
      {"no avatar", json{{"id", "20002"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new view for each case, so a load started by an earlier case cannot make isLoading true
    // here.
    auto view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 42, 42});
    GiftPageRules::loadAvatar(view, c.user);
    EXPECT_EQ(KRImageLoader::shared().isLoading(*view), c.loads);
    // Holds for the case that loads too: the placeholder stands until the picture arrives.
    EXPECT_EQ(view->image(), ui::Image::named(GiftPageRules::kAvatarPlaceholder));
  }
  auto picture = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 40, 40});
  GiftPageRules::loadGiftPicture(picture, json{{"images", {{"effect_meta", "a/b"}}}});
  EXPECT_FALSE(KRImageLoader::shared().isLoading(*picture));
  EXPECT_EQ(picture->image(), ui::Image::named(GiftPageRules::kGiftPlaceholder));
}

TEST_F(GiftPageRulesTest, ReceivedGiftItemFillsItsViewsByTagAndRefillsThem) {
  auto item = ReceivedGiftItem::make("GIFTID");
  EXPECT_EQ(item->frame(), (ui::Rect{0, 0, 63, 90}));
  EXPECT_EQ(item->viewWithTag(101)->frame(), (ui::Rect{10, 10, 40, 40}));
  EXPECT_EQ(item->viewWithTag(102)->frame(), (ui::Rect{0, 60, 60, 14}));
  EXPECT_EQ(item->viewWithTag(103)->frame(), (ui::Rect{0, 81, 60, 14}));
  // The arguments are the gift's number and the entry's count, so 3 and 7 can be told apart in the
  // two labels.
  item->fill(received(3, 7));
  EXPECT_EQ(item->nameLabel()->text(), "礼物3");
  // The count of the entry, not of the gift.
  EXPECT_EQ(item->countLabel()->text(), "7");
  EXPECT_EQ(item->countLabel()->textColor(), ui::Color::hex(0x808080));
  EXPECT_TRUE(KRImageLoader::shared().isLoading(*item->pictureView()));
  // Refilled with an entry without a usable picture: no earlier load lands.
  const size_t views = item->subviews().size();
  // This entry has neither a picture nor a count. Filling must clear what the earlier entry left:
  // the load stops and the count becomes empty text, without a second set of views.
  item->fill(json{{"gift", {{"name", "玫瑰"}}}});
  EXPECT_EQ(item->subviews().size(), views);
  EXPECT_EQ(item->nameLabel()->text(), "玫瑰");
  EXPECT_EQ(item->countLabel()->text(), "");
  EXPECT_FALSE(KRImageLoader::shared().isLoading(*item->pictureView()));

  auto listItem = ReceivedGiftItem::make("", ReceivedGiftItem::Style::List);
  EXPECT_EQ(listItem->nameLabel()->textColor(), ui::Color::hex(0x222222));
  EXPECT_EQ(listItem->countLabel()->backgroundColor(), ui::Color::clear());
}

// Runs the paging state alone, without engine or screen, so each case is plain arithmetic on the
// page number and the footer flag.
TEST(GiftPagingTest, StepsOfAPagedList) {
  // Each step: what happened, then the page a load-more would ask for and whether it is on.
  enum Step { FirstFails, FirstLoads, More0, More19, More20 };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int32_t morePage;
    bool loadMoreOn;
  };
  // Traced for the short second page: the first page sets 2, then 19 entries step it to 3, and
  // since 19 is not above 19 load-more goes off. In the last case the failed first page sets 1,
  // and 20 entries through the footer step it to 2 with load-more still on.
  const Case cases[] = {
      {"failed first page asks page 1 again", {FirstFails}, 1, true},
      {"an empty first page keeps load-more on", {FirstLoads}, 2, true},
      {"a short second page ends the list", {FirstLoads, More19}, 3, false},
      {"a full page keeps it on", {FirstLoads, More20}, 3, true},
      {"an empty page after a full one ends it", {FirstLoads, More20, More0}, 4, false},
      {"first page then a failed-first retry from the footer", {FirstFails, More20}, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GiftPaging paging;
    // The start value is 0; each first-page outcome replaces it, with 1 after a failure and 2
    // after a success.
    EXPECT_EQ(paging.nextPage, 0);
    for (Step s : c.steps) {
      switch (s) {
        case FirstFails: paging.firstPageFailed(); break;
        case FirstLoads: paging.firstPageLoaded(); break;
        case More0: paging.moreLoaded(0); break;
        case More19: paging.moreLoaded(19); break;
        case More20: paging.moreLoaded(20); break;
      }
    }
    EXPECT_EQ(paging.morePage(), c.morePage);
    EXPECT_EQ(paging.loadMoreOn, c.loadMoreOn);
  }
  GiftPaging far;
  // The 1 is made 64 bits wide before the shift, since shifting a 32-bit int by 32 is undefined.
  // Only the low half goes into the request, so 4294967301 asks for page 5.
  far.nextPage = (int64_t{1} << 32) + 5;
  EXPECT_EQ(far.morePage(), 5);
}

// A list over a table, its pages answered as the engine answers them.
TEST_F(GiftPageRulesTest, PagedListAsksPagesAndStopsAfterAShortOne) {
  auto table = std::make_shared<ui::TableView>(ui::Rect{0, 0, 320, 400});
  screen->view()->addSubview(table);
  // Must be made as a shared_ptr, because the list hands out pointers to itself to its footer and
  // its reply callbacks.
  auto list = std::make_shared<GiftPagedList>(
      screen, [](KorvaleEngine& engine, int32_t page, int32_t count, int32_t tag) {
        return engine.getGiftInfoWithUid(std::string("20002"), "receive", page, count, tag);
      });
  int loaded = 0, firsts = 0, moreReplies = 0;
  list->onLoaded = [&] { ++loaded; };
  list->onFirstPage = [&] { ++firsts; };
  list->onMoreReply = [&] { ++moreReplies; };
  list->attach(table);

  list->loadFirstPage();
  EXPECT_EQ(hudTexts(screen->view()), "请求中...|");
  auto first = requestsTo("/gift/user/info");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(params(first[0])["page"], "1");
  EXPECT_EQ(params(first[0])["count"], "20");
  // No reply at all: the page is set to 1, nothing is appended, so onLoaded stays silent and the
  // footer stays on for the retry.
  ASSERT_NO_FATAL_FAILURE(answer(first[0], std::nullopt));
  env_.advance(3);
  driver.settle();
  EXPECT_EQ(list->paging().nextPage, 1);
  EXPECT_EQ(loaded, 0);
  EXPECT_TRUE(list->footer()->isShown());

  // The footer retries page 1; a failure there keeps the page.
  list->loadMore();
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/info", failed("忙")));
  EXPECT_EQ(params(requestsTo("/gift/user/info").back())["page"], "1");
  // A refused load-more does not step the page, yet onMoreReply still runs.
  EXPECT_EQ(list->paging().nextPage, 1);
  EXPECT_EQ(moreReplies, 1);

  list->loadMore();
  EXPECT_EQ(params(requestsTo("/gift/user/info").back())["page"], "1");
  // Page 1 arrives through load-more this time. Its 20 entries step the page from 1 to 2, the same
  // value a good first page would have set.
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/info", ok({{"data", receivedPage(1, 20)}})));
  EXPECT_EQ(list->entries().size(), 20u);
  EXPECT_TRUE(list->footer()->isShown());

  list->loadMore();
  EXPECT_EQ(params(requestsTo("/gift/user/info").back())["page"], "2");
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/info", ok({{"data", receivedPage(21, 3)}})));
  EXPECT_EQ(list->entries().size(), 23u);
  // Index 22 is the 23rd entry: the second page was put after the first and the order kept.
  EXPECT_EQ(base::json::stringForKey(list->entries()[22]["gift"], "name"), "礼物23");
  EXPECT_FALSE(list->footer()->isShown());
  // Two load-mores brought entries, so onLoaded ran twice. onFirstPage never ran, because the one
  // first-page reply failed, and onMoreReply counts the refused reply as well, which makes three.
  EXPECT_EQ(loaded, 2);
  EXPECT_EQ(firsts, 0);
  EXPECT_EQ(moreReplies, 3);
}

TEST_F(GiftPageRulesTest, FirstPageReplyKeepsTheScreenAndLoadMoreDoesNothingOnceItIsGone) {
  // This screen is kept off the navigation stack, so the test's own pointer and the pending reply
  // are what decide how long it lives.
  auto own = std::make_shared<ui::ViewController>();
  own->view();
  auto list = std::make_shared<GiftPagedList>(own, [](KorvaleEngine& engine, int32_t page, int32_t count,
                                                      int32_t tag) {
    return engine.getGivingGiftForMeGiverListWithPage(page, count, tag);
  });
  std::weak_ptr<ui::ViewController> weak = own;
  list->loadFirstPage();
  own.reset();
  // The pending reply callback still holds the screen after the test let go of it.
  EXPECT_FALSE(weak.expired());
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/send_users", ok({{"data", json::array()}})));
  // Once the reply has run its callback is released, and the screen with it; the list itself
  // points to the screen weakly.
  EXPECT_TRUE(weak.expired());
  // An empty page 1 is still a successful first page, so the next page is 2.
  EXPECT_EQ(list->paging().nextPage, 2);
  const size_t sent = requestsTo("/gift/user/send_users").size();
  // The screen is gone, so loadMore returns before it builds a request and the count of requests
  // stays the same.
  list->loadMore();
  EXPECT_EQ(requestsTo("/gift/user/send_users").size(), sent);
}

}  // namespace gift_page_rules_test
}  // namespace parlix
