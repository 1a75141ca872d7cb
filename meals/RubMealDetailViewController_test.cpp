// The meal invitation detail against the local service: the working copy
// and its loading, the errors that close it, the header's parts (badges,
// tags, place, the applicants' avatar grid), the main button by state and
// role, the just-published mode and where the header's taps lead.

#include "meals/RubMealDetailViewController.h"
#include "platform/base/Clock.h"
#include "meals/RubMealManageViewController.h"

#include <gtest/gtest.h>

#include <future>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "meals/test/MealScreensTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/GridView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace rub_meal_detail_view_controller_test {

using Detail = RubMealDetailViewController;
using nlohmann::json;

// Each value is the meal's position in the vector that meals() returns, and it doubles as the
// index into ids_, so ids_[kThirty] is the fourth meal's id. Adding or moving a meal means
// changing both places together. seedMore() also builds the applicants' user ids from this number.
enum Which : size_t { kHotpot, kMyDuck, kMyRefused, kThirty, kThree, kOver };

// The fixture seeds six invitations and their applicants, then opens detail screens through the
// screen factory onto a real navigation stack. Tests read the screen's public views directly once
// open() or openLoaded() returns. open() suits states before the replies, openLoaded() those after
// them.
class RubMealDetailTest : public test::MealScreensTest {
 protected:
  // Each meal is there for a branch of the header. The hotpot has tags, a postscript, a region and
  // an invited group; the duck is the viewer's own with a single empty tag; vflag 10 gives the
  // refused badge; state 9 is an invitation that is over.
  std::vector<Meal> meals() const override {
    Meal hotpot{kHostB, "火锅走起", 1, 1};
    // The empty tag in the middle is deliberate: it is not skipped in the joined text but leaves
    // its own separator, which TagsPlaceAndPostscript checks.
    hotpot.tags = {"火锅", "", "夜宵"};
    hotpot.extraDesc = "不吃辣的别来，吃完去唱歌";
    hotpot.props = {{"poiGeo", {{"region", "东城区"}}}, {"invitedGroupId", "5001"}, {"invitedGroupName", "吃货群"}};
    Meal duck{kMeUid, "烤鸭我请", 0, 2};
    duck.tags = {""};
    duck.address = "前门大街";
    Meal refused{kMeUid, "被拒的饭局", 2, 0};
    refused.vflag = 10;
    Meal over{kHostC, "昨天的局", 2, 3};
    over.state = 9;
    return {hotpot, duck, refused, {kHostC, "三十人的局", 1, 2}, {kHostD, "三人小聚", 1, 2}, over};
  }
  // Gives three of the meals applicants: 8, 30 and 3. The others stay at zero, which the tests of
  // the host's disabled button and of the hidden avatar grid depend on.
  void seedMore(service::ServiceStore& store) override {
    service::FeedStore feeds{store};
    auto apply = [&](size_t meal, int count) {
      for (int i = 1; i <= count; ++i) {
        // Every meal gets its own block of a hundred user ids: the hotpot (0) takes 30001 to
        // 30008, kThirty (3) 30301 to 30330 and kThree (4) 30401 to 30403. A count of 100 or more
        // could run into the next meal's block and overwrite its users.
        const std::string uid = std::to_string(30000 + 100 * int(meal) + i);
        store.putUser(uid, {{"name", "报名" + std::to_string(i)}});
        feeds.addApplicant({0, ids_[meal], uid, 1, "带我一个", "", 0});
      }
    };
    apply(kHotpot, 8);
    apply(kThirty, 30);
    apply(kThree, 3);
  }

  // A feed with nothing but its id, as when the opener knows no more. What the header shows
  // afterwards must therefore have come from the service.
  static std::shared_ptr<KRFeedInfo> idOnly(int64_t id) {
    auto feed = std::make_shared<KRFeedInfo>();
    feed->feedId = std::to_string(id);
    return feed;
  }
  // Goes through the factory and casts the result back, so a screen that is not registered, or
  // registered as another class, fails here. Settling does not wait for the service: the
  // invitation may still be on its way when this returns, and callers that need it must wait
  // themselves.
  std::shared_ptr<Detail> open(std::shared_ptr<KRFeedInfo> feed, bool justPublished = false) {
    KRScreenFactories::RubMealDetailArgs args;
    args.feedInfo = std::move(feed);
    args.isRubMeal = justPublished;
    auto screen = std::dynamic_pointer_cast<Detail>(KRScreenFactories::make(KRScreenFactories::kRubMealDetail, args));
    EXPECT_TRUE(screen);
    if (!screen) return nullptr;
    nav->pushViewController(screen, false);
    driver.settle();
    return screen;
  }
  // Opened with the id alone, once the invitation and its applicants came.
  std::shared_ptr<Detail> openLoaded(Which meal, size_t applicants = 0, bool justPublished = false) {
    auto screen = open(idOnly(ids_[meal]), justPublished);
    if (!screen) return nullptr;
    // A just-published screen counts as loaded once its title has text; otherwise the sign is the
    // more button, which stays disabled until the invitation has come.
    if (!waitTicking([&] {
          const bool invitation = justPublished ? !screen->titleTopicLabel->text().empty()
                                                : screen->moreButton && screen->moreButton->isEnabled();
          // The applicant count must match exactly, so callers pass the number the screen will
          // hold rather than the number seeded: 21 for kThirty, not 30. Checking isLoading() as
          // well covers the comments, whose reply may be the last to arrive.
          return invitation && screen->feedLikes.size() == applicants && !screen->isLoading();
        })) {
      ADD_FAILURE() << "meal " << int(meal) << " never loaded with " << applicants << " applicants";
      return nullptr;
    }
    driver.settle();
    return screen;
  }
  std::string topKind() const { return nav->topViewController() ? nav->topViewController()->className() : ""; }
};

TEST_F(RubMealDetailTest, OpenedWithAnIdAloneShowsAnEmptyHeaderUntilTheInvitationComes) {
  auto screen = open(idOnly(ids_[kHotpot]));
  ASSERT_TRUE(screen);
  standAt(kMyLatitude, kMyLongitude);  // the screen asked for a fix
  EXPECT_EQ(screen->title(), Detail::kTitle);
  // Nothing of an invitation yet: no gender, credit or counts of an empty record.
  EXPECT_EQ(screen->titleTopicLabel->text(), "");
  EXPECT_FALSE(driver.isShowing("约男士"));
  EXPECT_FALSE(driver.isShowing("信誉0"));
  EXPECT_FALSE(driver.isShowing("0人报名 · 0条评论"));
  EXPECT_TRUE(screen->applyStateImgView->isHidden());
  EXPECT_FALSE(screen->bottomButton->isEnabled()) << "nothing to apply to yet";
  ASSERT_TRUE(screen->moreButton);
  EXPECT_FALSE(screen->moreButton->isHidden());
  EXPECT_FALSE(screen->moreButton->isEnabled()) << "no reply yet";

  // Waits for the invitation alone. The counts checked below come from the feed, so they do not
  // need the applicants' list to have arrived.
  ASSERT_TRUE(waitTicking([&] { return screen->moreButton->isEnabled(); }));
  driver.settle();
  EXPECT_EQ(screen->titleTopicLabel->text(), "火锅走起");
  EXPECT_EQ(screen->feedInfo->userId, kHostB);
  EXPECT_EQ(screen->countsLabel->text(), "8人报名 · 0条评论");
  EXPECT_TRUE(driver.isShowing("老板娘"));
  EXPECT_TRUE(driver.isShowing("约女士"));
  EXPECT_NEAR(screen->userLatitude, kMyLatitude, 0.01) << "the fix is kept; nothing shows it";
  EXPECT_NEAR(screen->userLongitude, kMyLongitude, 0.01);

  // Outside a navigation stack the more button is not offered at all.
  auto alone = std::dynamic_pointer_cast<Detail>(
      KRScreenFactories::make(KRScreenFactories::kRubMealDetail, KRScreenFactories::RubMealDetailArgs{idOnly(ids_[0])}));
  // Asking for the view loads it without pushing the screen, so it has no navigation controller
  // when its title bar is set up.
  alone->view();
  ASSERT_TRUE(alone->moreButton);
  EXPECT_TRUE(alone->moreButton->isHidden());
}

TEST_F(RubMealDetailTest, AnUnknownInvitationShowsItsErrorAndGoesBackAfterTheTip) {
  // The tip comes somewhere between the push and the end of the wait (the
  // push settles its animations on the mock clock): the way back is due 1.5 s
  // after it, so not before 1.5 s after the push, and by 1.5 s after the wait.
  const double pushedAt = base::Clock::uptime();
  auto screen = open(idOnly(987654));
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitClockStill([&] { return !screen->isLoading(); }));
  const double sawAt = base::Clock::uptime();
  ASSERT_TRUE(driver.isShowing("不存在"));
  ASSERT_EQ(nav->topViewController(), screen) << "the tip shows first";
  EXPECT_FALSE(screen->moreButton->isEnabled());
  // Pins the early bound. If the push was at 10.0 and the error was seen at 10.3, the clock moves
  // 1.1 to 11.4, where the screen must still be on top. If the wait already took 1.4 s or longer,
  // this check is skipped because the way back may be due.
  if (sawAt < pushedAt + 1.4) {
    env_.advance(pushedAt + 1.4 - sawAt);
    EXPECT_EQ(nav->topViewController(), screen);
  }
  // Moves to 1.6 s after the error was seen, however far the step above has already gone. With
  // 10.3 as that moment and the clock at 11.4, this advances the remaining 0.5 s to 11.9, past the
  // latest time the way back can be due.
  env_.advance(sawAt + 1.6 - base::Clock::uptime());
  driver.settle();
  EXPECT_NE(nav->topViewController(), screen);
}

// An avatar takes a 35-point step, 28 for itself and 7 for the gap. Three applicants give 3 × 35 =
// 105, while a full row drops its last gap: 7 × 35 - 7 = 238. Height is 28 plus 35 for each
// further row, so 8 applicants give 63 and 21 give 98.
TEST_F(RubMealDetailTest, TheAvatarGridGrowsWithTheApplicantsUpToThreeRows) {
  struct Case {
    Which meal;
    size_t applicants;  // requested at most 21
    bool shown;
    double width, height;
  } cases[] = {
      {kMyDuck, 0, false, 0, 28},
      {kThree, 3, true, 105, 28},
      {kHotpot, 8, true, 238, 63},
      {kThirty, 21, true, 238, 98},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.meal));
    auto screen = openLoaded(c.meal, c.applicants);
    ASSERT_TRUE(screen);
    auto& grid = *screen->likesAvatarGridView;
    EXPECT_EQ(!grid.isHidden(), c.shown);
    EXPECT_EQ(!screen->applicantTipLabel->isHidden(), c.shown);
    EXPECT_EQ(grid.frame().width(), c.width);
    EXPECT_EQ(grid.frame().height(), c.height);
    EXPECT_EQ(screen->numberOfItemsInGridView(grid), int(c.applicants));
    if (c.shown) {
      // The label follows the feed's own count and not the number of avatars, since the
      // applicants' list stops at 21 while the count may be higher.
      EXPECT_EQ(screen->applicantTipLabel->text(),
                std::to_string(screen->feedInfo->likeCount) + "人 报名");
      EXPECT_EQ(grid.itemSize(), (ui::Size{28, 28}));
    }
    nav->popToRootViewController(false);
    driver.settle();
  }
  EXPECT_EQ(Detail::avatarGridSize(30), (ui::Size{238, 98}));
  EXPECT_EQ(Detail::avatarGridSize(6), (ui::Size{210, 28})) << "six fit in a row without the overflow width";
  EXPECT_EQ(Detail::avatarGridSize(7), (ui::Size{238, 28}));
}

// The table checks the pure function first, without a screen; three loaded screens then show that
// the header passes it the right state and role. The rows for states 8 and 0 expect the default
// value, whose set is false, so the button gets no title for them.
TEST_F(RubMealDetailTest, TheMainButtonFollowsStateAndRole) {
  struct Case {
    int state;
    bool host, liked;
    int likeCount, type;
    Detail::BottomButtonState want;
  };
  // Both helpers fill in set as true, which keeps a disabled button with a title distinct from the
  // empty state {}.
  const auto on = [](std::string_view t) { return Detail::BottomButtonState{true, true, t}; };
  const auto off = [](std::string_view t) { return Detail::BottomButtonState{true, false, t}; };
  const Case cases[] = {
      {6, true, false, 0, 0, off(Detail::kEnterChat)},
      {6, true, false, 2, 0, on(Detail::kEnterChat)},
      {6, false, true, 2, 1, on(Detail::kEnterChat)},
      {6, false, false, 2, 0, on(Detail::kApply)},
      {7, true, false, 0, 0, on(Detail::kEnterChat)},
      {7, false, true, 3, 1, on(Detail::kEnterChat)},
      {7, false, false, 3, 2, on(Detail::kEnterChat)},
      {7, false, true, 3, 3, off(Detail::kSignUpClosed)},
      {7, false, false, 3, 0, off(Detail::kSignUpClosed)},
      {9, true, false, 1, 0, off(Detail::kMealOver)},
      {9, false, true, 1, 1, off(Detail::kMealOver)},
      {10, false, false, 1, 2, off(Detail::kMealSucceeded)},
      {10, true, false, 1, 0, off(Detail::kMealSucceeded)},
      {11, true, false, 0, 0, on(Detail::kEnterChat)},
      {11, false, true, 1, 1, on(Detail::kEnterChat)},
      {11, false, false, 1, 0, off(Detail::kSignUpClosed)},
      {8, false, false, 1, 0, {}},
      {0, true, false, 0, 0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Detail::bottomButtonStateFor(c.state, c.host, c.liked, c.likeCount, c.type), c.want)
        << "state " << c.state << (c.host ? " host" : " guest") << " liked " << c.liked << " count " << c.likeCount
        << " type " << c.type;
  }

  // On screen: the host without applicants, a stranger, an invitation that is over.
  auto duck = openLoaded(kMyDuck);
  ASSERT_TRUE(duck);
  EXPECT_FALSE(duck->bottomButton->isEnabled());
  EXPECT_EQ(duck->bottomButton->currentTitle(), Detail::kEnterChat);
  nav->popToRootViewController(false);
  auto hotpot = openLoaded(kHotpot, 8);
  ASSERT_TRUE(hotpot);
  EXPECT_TRUE(hotpot->bottomButton->isEnabled());
  EXPECT_EQ(hotpot->bottomButton->currentTitle(), Detail::kApply);
  nav->popToRootViewController(false);
  auto over = openLoaded(kOver);
  ASSERT_TRUE(over);
  EXPECT_FALSE(over->bottomButton->isEnabled());
  EXPECT_EQ(over->bottomButton->currentTitle(), Detail::kMealOver);
  EXPECT_EQ(over->stateLabel->isHidden(), false);
  EXPECT_EQ(over->stateLabel->text(), " | 已结束");
  EXPECT_EQ(over->goalLabel->text(), "") << "goal 3 names nobody";
}

TEST_F(RubMealDetailTest, TheReviewBadgeTellsTheHostAndStrangersApart) {
  // A stranger's copy of an invitation under review, as an opener hands it over.
  auto reviewing = std::make_shared<KRFeedInfo>();
  // The record carries the hotpot's real id, so the fetch on opening finds the service's copy. The
  // invitation itself travels as JSON text inside "text", hence the dump(). vflag 1 is what brings
  // up the review badge.
  reviewing->setFeedInfoByDic({{"id", std::to_string(ids_[kHotpot])},
                               {"uid", kHostB},
                               {"user", {{"id", kHostB}, {"name", "老板娘"}}},
                               {"fflag", 6},
                               {"vflag", 1},
                               {"text", json({{"topic", "审核中的局"}, {"state", 6}}).dump()}});
  struct Case {
    std::function<std::shared_ptr<Detail>()> open;
    bool badge;
    std::string text;
    double titleWidth;
    // The service's copy, fetched on opening, replaces the one handed over:
    // it is held at the service while the handed-over copy is looked at.
    bool holdFetch = false;
  } cases[] = {
      {[&] { return open(reviewing); }, true, "审核中", 215, true},
      {[&] { return openLoaded(kMyDuck); }, true, "我发起", 215},
      {[&] { return openLoaded(kMyRefused); }, true, "未通过", 215},
      {[&] { return openLoaded(kHotpot, 8); }, false, "", 250},
  };
  auto& api = host_->api();
  const auto realFetch = api.handlerFor("GET", "/cengfan/fetchbyid");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // Every case gets a fresh promise, as a promise yields its future once and can be fulfilled
    // once. If an assertion leaves the test early, destroying the promise also makes the future
    // ready, so a held request does not wait out its limit.
    auto released = std::make_shared<std::promise<void>>();
    if (cases[i].holdFetch)
      api.setHandler("GET", "/cengfan/fetchbyid",
                     [realFetch, gate = released->get_future().share()](const service::ApiRequest& r) {
                       // Holds the reply until the handed-over copy has been checked. The
                       // ten-second limit keeps a request from hanging forever should nobody
                       // release it.
                       gate.wait_for(std::chrono::seconds(10));
                       return realFetch(r);
                     });
    auto screen = cases[i].open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(!screen->badgeLabel->isHidden(), cases[i].badge);
    EXPECT_EQ(!screen->badgeImageView->isHidden(), cases[i].badge);
    if (cases[i].badge) {
      EXPECT_EQ(screen->badgeLabel->text(), cases[i].text);
      EXPECT_EQ(screen->titleTopicLabel->frame().x(), screen->badgeImageView->frame().maxX() + 3);
    } else {
      EXPECT_EQ(screen->titleTopicLabel->frame().x(), screen->badgeImageView->frame().x());
    }
    EXPECT_EQ(screen->titleTopicLabel->frame().width(), cases[i].titleWidth);
    if (cases[i].holdFetch) {
      // From here the service's copy replaces the one handed over. Releasing before the checks
      // above would let the badge vanish while they are still reading it.
      released->set_value();
      EXPECT_TRUE(waitTicking([&] { return screen->badgeLabel->isHidden(); })) << "the service's copy is not under review";
      api.setHandler("GET", "/cengfan/fetchbyid", realFetch);
    }
    nav->popToRootViewController(false);
    driver.settle();
  }
}

TEST_F(RubMealDetailTest, TagsPlaceAndPostscript) {
  // The second tag is empty but still adds its four blanks, and the third adds four more, giving
  // eight between the two words. In the next case the text is still empty when the second tag
  // comes, so no blanks are put before it.
  EXPECT_EQ(Detail::tagsText({"火锅", "", "夜宵"}), "火锅        夜宵");
  EXPECT_EQ(Detail::tagsText({"", "夜宵"}), "夜宵") << "no blanks before the first text";
  EXPECT_EQ(Detail::tagsText({""}), "");
  EXPECT_EQ(Detail::placeText("前门大街", std::string()), "前门大街");
  EXPECT_EQ(Detail::placeText("前门大街", std::nullopt), "前门大街");

  auto hotpot = openLoaded(kHotpot, 8);
  ASSERT_TRUE(hotpot);
  EXPECT_FALSE(hotpot->tagsView->isHidden());
  EXPECT_EQ(hotpot->tagsLabel->text(), "火锅        夜宵");
  EXPECT_EQ(hotpot->placeLabel->text(), "王府井大街1号 东城区");
  EXPECT_FALSE(hotpot->extraDescView->isHidden());
  EXPECT_EQ(hotpot->extraDescLabel->text(), "不吃辣的别来，吃完去唱歌");
  EXPECT_GE(hotpot->rubMealContentView->frame().maxY(), hotpot->extraDescView->frame().maxY() + 14);
  EXPECT_TRUE(hotpot->rubMealJoinView->isHidden()) << "only the host manages applicants";
  uitest::keepScreenshot(driver, "meal_detail_stranger");
  nav->popToRootViewController(false);

  auto duck = openLoaded(kMyDuck);
  ASSERT_TRUE(duck);
  EXPECT_TRUE(duck->tagsView->isHidden()) << "a single empty tag";
  EXPECT_TRUE(duck->extraDescView->isHidden());
  EXPECT_EQ(duck->placeLabel->text(), "前门大街");
  EXPECT_FALSE(duck->rubMealJoinView->isHidden());
  EXPECT_LT(duck->tagsView->frame().y(), duck->rubMealContentView->frame().maxY() + 1);
}

TEST_F(RubMealDetailTest, JustPublishedShowsTheSharePanelAndDoneGoesBack) {
  // Loaded with no applicants and in just-published mode, so openLoaded() waits for the title text
  // instead of the more button.
  auto screen = openLoaded(kMyDuck, 0, true);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->title(), Detail::kShareTitle);
  EXPECT_TRUE(driver.isShowing("取消"));
  EXPECT_TRUE(driver.isShowing("完成"));
  EXPECT_TRUE(screen->applicantAreaView->isHidden());
  EXPECT_FALSE(screen->rubMealShareView->isHidden());
  EXPECT_FALSE(screen->bottomBar->superview()) << "no bottom bar";
  EXPECT_EQ(screen->tableView->frame().height(), screen->view()->bounds().height());
  EXPECT_TRUE(screen->bottomButton->isEnabled());
  EXPECT_EQ(screen->bottomButton->currentTitle(), Detail::kDoneTitle);
  uitest::keepScreenshot(driver, "meal_detail_just_published");
  ASSERT_TRUE(driver.tap("完成"));
  driver.settle();
  EXPECT_NE(nav->topViewController(), screen);
}

TEST_F(RubMealDetailTest, HeaderTapsOpenTheirScreens) {
  struct Case {
    Which meal;
    size_t applicants;
    // Takes the control from the screen only when called, because the views do not exist until the
    // screen has been opened.
    std::function<std::shared_ptr<ui::View>(Detail&)> control;
    std::string kind;
  } cases[] = {
      {kHotpot, 8, [](Detail& s) { return s.userAvatarButton; }, "PersonalProfileViewController"},
      {kHotpot, 8, [](Detail& s) { return s.placeButton; }, "MapChooseVcViewController"},
      {kHotpot, 8, [](Detail& s) { return s.invitedGroupButton; }, "GroupHomePageViewController"},
      {kHotpot, 8, [](Detail& s) { return s.likesAvatarGridView; }, "FeedLikeMembersViewController"},
      {kMyDuck, 0, [](Detail& s) { return s.rubMealJoinButton; }, "RubMealManageViewController"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto screen = openLoaded(c.meal, c.applicants);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(driver.tap(c.control(*screen))) << driver.lastMiss();
    driver.settle();
    EXPECT_EQ(topKind(), c.kind);
    // Checks as well that the manage page received the feed. The duck is used because the viewer
    // hosts it, and the button that leads there is hidden from strangers.
    if (c.kind == "RubMealManageViewController") {
      auto page = std::dynamic_pointer_cast<RubMealManageViewController>(nav->topViewController());
      ASSERT_TRUE(page && page->feedInfo);
      EXPECT_EQ(page->feedInfo->feedId, std::to_string(ids_[kMyDuck]));
    }
    nav->popToRootViewController(false);
    driver.settle();
  }
}

TEST_F(RubMealDetailTest, RepliesAfterTheScreenWentAreDropped) {
  std::weak_ptr<Detail> weak;
  {
    // The inner block matters: this local pointer has to be gone before the replies arrive, or the
    // screen would stay alive through the test itself.
    auto screen = open(idOnly(ids_[kHotpot]));
    ASSERT_TRUE(screen);
    weak = screen;
    nav->popToRootViewController(false);
    driver.settle();
  }
  // The replies still come; nobody holds the screen for them.
  for (int i = 0; i < 30; ++i) {
    // Thirty steps of 0.02 s give late replies 0.6 s of clock time to be delivered. A callback
    // still holding the screen strongly afterwards would keep the weak pointer from expiring.
    env_.advance(0.02);
    env_.runUntilIdle();
  }
  EXPECT_TRUE(weak.expired());
}

}  // namespace rub_meal_detail_view_controller_test
}  // namespace parlix
