// The meal invitation row: its height for each kind of postscript, the badge
// and title by author and review flag, the payment picture and ended mark by
// state, the goal, place and distance texts, the author's line, and feeds
// that are no invitation. Most tables run on one cell, reused from row to
// row as the list reuses it, so that nothing of a previous row may linger.

#include "meals/RubMealViewCell.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace rub_meal_view_cell_test {

using nlohmann::json;
using Cell = RubMealViewCell;

constexpr const char* kMe = "100851";
constexpr const char* kOther = "100852";
// Where the viewer stands, and a place one degree of latitude north of it.
constexpr double kViewerLat = 39.9, kViewerLon = 116.4;

// The day is fixed at 3 February, which falls under Aquarius, so a test can expect one
// constellation whatever age it asks for.
json host(const std::string& uid, const std::string& name, const std::string& gender, int age) {
  const int year = base::Calendar::components(base::Date::now()).year - age;
  return {{"id", uid}, {"name", name}, {"gender", gender}, {"birthday", std::to_string(year) + "-02-03"}};
}

// A meal feed of another user at a place near the viewer; `fields` replace
// the feed's own entries.
std::shared_ptr<KRFeedInfo> meal(json invitation, json fields = json::object()) {
  // A default title, so that cases which test something else need not name one.
  if (!invitation.contains("topic")) invitation["topic"] = "周五一起吃火锅";
  // The invitation goes in as a dumped string, since the cell parses it from the feed's text.
  json dict = {{"fflag", 6},
               {"uid", kOther},
               {"user", host(kOther, "老板娘", "f", 28)},
               {"text", invitation.dump()},
               {"geo", {{"address", "三里屯"}, {"latitude", 39.93}, {"longitude", 116.45}}}};
  // update replaces whole top-level entries and does not merge inside them. A "geo" with only an
  // address therefore drops the default latitude and longitude, and a "text" replaces the
  // invitation altogether.
  dict.update(fields);
  return test::feed(dict);
}

// The postscript's height as the row measures it: the shared label, 13
// points, 208 wide.
double sharedFit(const std::string& text) {
  // Sets the values again as plain numbers instead of calling the cell's own code, so a changed
  // font size or width in the cell makes the height test fail.
  auto& label = KRExpressionLabel::shareInstance();
  label.setImageSize({0, 0});
  label.setFont(ui::Font::systemFont(13));
  label.setText(text);
  return label.sizeThatFits({208, std::numeric_limits<float>::max()}).height;
}

std::string imageName(const std::shared_ptr<ui::ImageView>& view) {
  // A missing view and a missing image both give an empty name, which lets a table write "" for no
  // picture.
  return view && view->image() ? view->image()->name() : std::string();
}

class RubMealViewCellTest : public test::UtilsViewTest {
 protected:
  // The signed-in user has to be in place before a feed is shown, because the own badge compares
  // the feed's author with that user's id.
  void SetUp() override {
    UtilsViewTest::SetUp();
    engine.emplace(json::object(), kMe);
    auto me = std::make_shared<KRUserInfo>();
    me->uid = kMe;
    engine->engine().setUserInfo(me);
    cell = Cell::make();
  }
  // Releases in the reverse order of SetUp, so the cell is gone before the engine it asks for the
  // signed-in user.
  void TearDown() override {
    cell.reset();
    engine.reset();
    UtilsViewTest::TearDown();
  }

  void show(const std::shared_ptr<KRFeedInfo>& feed, double lat = kViewerLat, double lon = kViewerLon) {
    // The position goes first: setFeedInfo computes the distance at once from the position stored
    // by then.
    cell->setUserCurrentLocation(lat, lon);
    cell->setFeedInfo(feed);
  }

  base::test::ScopedSandbox sandbox;
  std::optional<test::FeedEngineScope> engine;
  std::shared_ptr<Cell> cell;
};

TEST_F(RubMealViewCellTest, MadeFromItsInterfaceWithEveryView) {
  EXPECT_EQ(cell->reuseIdentifier(), "RubMealViewCell");
  EXPECT_EQ(cell->frame().width(), 320);
  for (const auto& view : std::vector<std::shared_ptr<ui::View>>{
           cell->avatarButton, cell->egoButton, cell->titleLabel, cell->userNameLabel, cell->genderContainerView,
           cell->genderImgView, cell->ageLabel, cell->astroLabel, cell->scoreImgView, cell->scoreLabel,
           cell->payTypeLabel, cell->egoLabel, cell->distanceView, cell->distanceLabel, cell->timeLabel,
           cell->inviteLabel, cell->applyNumImgView, cell->applyNumLabel, cell->rubMealStateImageView,
           cell->rubMealStateLabel, cell->applyStateImgView, cell->activityStateLabel, cell->rubMealPostscriptView,
           cell->rubMealPostscriptLabel}) {
    // Stops the test at a null view before the next line dereferences it.
    ASSERT_TRUE(view);
    // Asks for a descendant and not a direct subview, since the age, the distance text and the
    // postscript text lie inside containers.
    EXPECT_TRUE(view->isDescendantOf(cell->contentView().get())) << view->className();
  }
}

TEST_F(RubMealViewCellTest, AvatarAndPlaceTakeTheirTapsOverTheRow) {
  show(meal({{"extraDesc", "附言"}}));
  // The cell gets the height its feed asks for, as in a list, so the taps are tried on a row with
  // a postscript below.
  cell->setFrame(ui::Rect(0, 0, 320, Cell::heightOfCellForFeedInfo(cell->feedInfo())));
  root->addSubview(cell);
  int avatar = 0, place = 0;
  // The handlers count, so a tap that reaches the wrong button or fires twice shows in the totals
  // below.
  cell->avatarButton->addAction([&] { ++avatar; }, ui::ControlEvent::TouchUpInside);
  cell->egoButton->addAction([&] { ++place; }, ui::ControlEvent::TouchUpInside);
  driver.settle();
  ASSERT_TRUE(driver.tap(cell->avatarButton));
  ASSERT_TRUE(driver.tap(cell->egoButton));
  EXPECT_EQ(avatar, 1);
  EXPECT_EQ(place, 1);
}

TEST_F(RubMealViewCellTest, HeightFollowsThePostscript) {
  const std::string shortText = "带上好心情";
  std::string longText;
  // Eight times 17 characters make 136. At 13 points about 16 full-width characters fit into 208,
  // so the text needs around nine lines, well over the limit of 39.
  for (int i = 0; i < 8; ++i) longText += "吃完饭一起去看电影，然后散步回家。";
  const double shortFit = sharedFit(shortText);
  // These two make sure that the texts fall on either side of the limit with the font in use;
  // otherwise the table would test the same branch twice.
  ASSERT_LE(shortFit, 39);
  ASSERT_GT(sharedFit(longText), 39);

  struct Case {
    const char* name;
    std::shared_ptr<KRFeedInfo> feed;
    double height;
    double postscript;  // 0: hidden
  };
  // The expected heights follow 210 + fit + 10 for a postscript that fits and a fixed 252 for one
  // that does not. The last two rows come after the long postscript, so the view has to shrink
  // from 32 back to 0. The array in the last row is valid JSON but no object.
  const Case cases[] = {
      {"no postscript", meal(json::object()), 210, 0},
      {"an empty postscript", meal({{"extraDesc", ""}}), 210, 0},
      {"a short postscript", meal({{"extraDesc", shortText}}), 210 + shortFit + 10, shortFit},
      {"a long postscript", meal({{"extraDesc", longText}}), 252, 32},
      {"no meal", meal({{"extraDesc", longText}}, {{"fflag", 0}}), 210, 0},
      {"a text that is no object", meal(json::object(), {{"text", "[\"extraDesc\"]"}}), 210, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Another measurement in between must not change the row's.
    KRExpressionLabel::heihtOfKRExpressionLabelWithText("[微笑]别的文字", 17, 100);
    // Height and filling are separate calculations, so each is checked for the same feed: the
    // row's total here, the postscript's own height below.
    EXPECT_DOUBLE_EQ(Cell::heightOfCellForFeedInfo(c.feed), c.height);
    show(c.feed);
    EXPECT_EQ(cell->rubMealPostscriptView->isHidden(), c.postscript == 0);
    EXPECT_DOUBLE_EQ(cell->rubMealPostscriptView->frame().height(), c.postscript);
    if (c.postscript > 0) {
      // The text and the view around it must agree, or the outer view would clip the text or leave
      // a gap.
      EXPECT_DOUBLE_EQ(cell->rubMealPostscriptLabel->frame().height(), c.postscript);
      EXPECT_EQ(cell->rubMealPostscriptLabel->font().pointSize, 13);
    }
  }
  EXPECT_DOUBLE_EQ(Cell::heightOfCellForFeedInfo(nullptr), 210);
}

TEST_F(RubMealViewCellTest, BadgeByAuthorAndReviewFlag) {
  struct Case {
    const char* uid;
    int vflag;
    const char* badge;  // nullptr: hidden
  };
  // The flag 5 stands for any value without a text of its own: the viewer's meal still shows the
  // own badge, another user's shows none. Hidden cases follow shown ones, so a badge left over
  // from the row before would be noticed.
  const Case cases[] = {
      {kMe, 0, "我发起"},    {kOther, 0, nullptr},  {kMe, 1, "审核中"},    {kMe, 10, "未通过"},
      {kOther, 1, "审核中"}, {kOther, 10, "未通过"}, {kOther, 5, nullptr}, {kMe, 5, "我发起"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uid) + " vflag " + std::to_string(c.vflag));
    show(meal(json::object(), {{"uid", c.uid}, {"vflag", c.vflag}}));
    const ui::Rect badge = cell->rubMealStateImageView->frame();
    const ui::Rect title = cell->titleLabel->frame();
    EXPECT_EQ(cell->titleLabel->text(), "周五一起吃火锅");
    EXPECT_EQ(cell->rubMealStateImageView->isHidden(), c.badge == nullptr);
    EXPECT_EQ(cell->rubMealStateLabel->isHidden(), c.badge == nullptr);
    if (c.badge) {
      EXPECT_EQ(cell->rubMealStateLabel->text(), c.badge);
      EXPECT_EQ(imageName(cell->rubMealStateImageView), "s_n_rubmeal_state_bg.png");
      // The title's place is checked against the badge's frame, which stays the same when the
      // badge is hidden.
      EXPECT_DOUBLE_EQ(title.minX(), badge.maxX() + 3);
      EXPECT_DOUBLE_EQ(title.width(), 187);
    } else {
      EXPECT_DOUBLE_EQ(title.minX(), badge.minX());
      EXPECT_DOUBLE_EQ(title.width(), 222);
    }
    // With the badge the title ends at 130 + 187 = 317, without it at 87 + 222 = 309, both inside
    // the row.
    EXPECT_LE(title.maxX(), 320);
  }
}

TEST_F(RubMealViewCellTest, PaymentPictureAndEndedMarkByExpenseAndState) {
  struct Case {
    int expense;
    int state;
    const char* picture;  // "": hidden
    bool ended;
  };
  // Of the states used here 9 and 10 are over, while 6, 7 and 11 are not. The last row has no
  // picture for its expense but is over, which shows that the ended mark does not depend on the
  // payment picture.
  const Case cases[] = {
      {0, 6, "s_n_rubmeal_expense_0.png", false},   {1, 6, "s_n_rubmeal_expense_1.png", false},
      {2, 7, "s_n_rubmeal_expense_2.png", false},   {1, 11, "s_n_rubmeal_expense_1.png", false},
      {0, 9, "s_n_rubmeal_expense_0_d.png", true},  {1, 10, "s_n_rubmeal_expense_1_d.png", true},
      {2, 9, "s_n_rubmeal_expense_2_d.png", true},  {3, 6, "", false},
      {-1, 10, "", true},
  };
  // Three hours ahead in all cases, also in those that are over, so the mark has to come from the
  // state and not from the start time.
  const base::Date start = base::Date::now().addingTimeInterval(3 * 3600);
  for (const auto& c : cases) {
    SCOPED_TRACE("expense " + std::to_string(c.expense) + " state " + std::to_string(c.state));
    show(meal({{"expense", c.expense}, {"state", c.state}, {"start_time", test::usDate(start)}}));
    EXPECT_EQ(cell->applyStateImgView->isHidden(), std::string(c.picture).empty());
    EXPECT_EQ(imageName(cell->applyStateImgView), c.picture);
    EXPECT_EQ(cell->activityStateLabel->isHidden(), !c.ended);
    EXPECT_EQ(cell->timeLabel->text(), utils::KRUIUtils::dateRubMealDiscriptionFromNow(start));
    // Measured with far more width than the label has, as the cell does it, so the number is the
    // length of the text on one line.
    const double timeWidth = cell->timeLabel->sizeThatFits({1000, 18}).width;
    EXPECT_DOUBLE_EQ(cell->activityStateLabel->frame().minX(), cell->timeLabel->frame().minX() + timeWidth);
    if (c.ended) {
      EXPECT_EQ(cell->activityStateLabel->text(), " | 已结束");
      EXPECT_EQ(cell->activityStateLabel->textColor(), ui::Color::rgb255(156, 156, 156));
    }
  }
}

TEST_F(RubMealViewCellTest, GoalTextsAndAnUnknownGoalKeepsTheLast) {
  // The order matters: goal 7 has no text, so the label still holds the text of goal 2 from the
  // case before it.
  const std::pair<int, const char*> cases[] = {{0, "约男士"}, {1, "约女士"}, {2, "不限男女"}, {7, "不限男女"}};
  for (const auto& [goal, text] : cases) {
    SCOPED_TRACE(goal);
    show(meal({{"goal", goal}}));
    EXPECT_EQ(cell->inviteLabel->text(), text);
    EXPECT_DOUBLE_EQ(cell->inviteLabel->frame().width(), cell->inviteLabel->sizeThatFits({1000, 18}).width);
  }
}

TEST_F(RubMealViewCellTest, DistanceTexts) {
  // The pairs sit around the change of format at 100 km. 99,940 m rounds down to 99.9, 99,950 m
  // still has a decimal and rounds up to 100.0, and 100,000 m is the first without one. From there
  // the fraction is cut, so 150,900 m and 150,999 m read the same.
  const std::pair<double, const char*> texts[] = {
      {0, "0.0km"},          {1234, "1.2km"},      {99940, "99.9km"},    {99950, "100.0km"},
      {100000, "100km"},     {150900, "150km"},    {150999, "150km"},    {1234567, "1234km"},
  };
  for (const auto& [metres, text] : texts) EXPECT_EQ(Cell::distanceText(metres), text) << metres;

  struct Case {
    const char* name;
    double viewerLat, viewerLon;
    json geo;
    const char* distance;  // nullptr: hidden
  };
  // A degree of latitude is about 111 km, which is the first distance; the place on the equator
  // lies 39.9 degrees south on the same meridian, about 39.9 × 111.2 = 4,436 km. For the near
  // place 0.03 degrees north are about 3.3 km and 0.05 degrees east about 4.3 km, together 5.4 km.
  const Case cases[] = {
      {"a degree north", kViewerLat, kViewerLon,
       {{"address", "北边"}, {"latitude", kViewerLat + 1}, {"longitude", kViewerLon}}, "111km"},
      {"nearby", kViewerLat, kViewerLon, {{"address", "三里屯"}, {"latitude", 39.93}, {"longitude", 116.45}}, "5.4km"},
      {"viewer unknown", 0, 0, {{"address", "三里屯"}, {"latitude", 39.93}, {"longitude", 116.45}}, nullptr},
      {"viewer latitude 0", 0, kViewerLon, {{"address", "三里屯"}, {"latitude", 39.93}, {"longitude", 116.45}},
       nullptr},
      {"viewer longitude 0", kViewerLat, 0, {{"address", "三里屯"}, {"latitude", 39.93}, {"longitude", 116.45}},
       nullptr},
      // Not the distance to 0°, 0° (about 11,000 km).
      {"invitation at 0, 0", kViewerLat, kViewerLon, {{"address", "某地"}, {"latitude", 0}, {"longitude", 0}},
       nullptr},
      {"invitation without a position", kViewerLat, kViewerLon, {{"address", "某地"}}, nullptr},
      {"on the equator", kViewerLat, kViewerLon, {{"address", "赤道"}, {"latitude", 0}, {"longitude", 116.4}},
       "4436km"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show(meal(json::object(), {{"geo", c.geo}}), c.viewerLat, c.viewerLon);
    EXPECT_EQ(cell->distanceView->isHidden(), c.distance == nullptr);
    // A hidden distance is not compared, because the cell leaves the old text in the label when it
    // hides the view.
    if (c.distance) EXPECT_EQ(cell->distanceLabel->text(), c.distance);
  }
}

TEST_F(RubMealViewCellTest, PlaceWithTheRegionOfItsPoi) {
  struct Case {
    const char* name;
    json props;
    const char* place;
  };
  // The region is found whether poiGeo is an object or a JSON text, and also when props as a whole
  // is a JSON text. An empty region and a missing one both leave the bare address, without a space
  // after it.
  const Case cases[] = {
      {"region in an object", {{"poiGeo", {{"region", "朝阳区"}}}}, "三里屯 朝阳区"},
      {"region in a JSON text", {{"poiGeo", json{{"region", "朝阳区"}}.dump()}}, "三里屯 朝阳区"},
      {"props as a JSON text", json(json{{"poiGeo", {{"region", "东城区"}}}}.dump()), "三里屯 东城区"},
      {"empty region", {{"poiGeo", {{"region", ""}}}}, "三里屯"},
      {"no poi", {{"chat_room_id", "9"}}, "三里屯"},
      {"no props", nullptr, "三里屯"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json fields = json::object();
    // A null in the table means leaving the entry out, so this case has no "props" key rather than
    // one with a null value.
    if (!c.props.is_null()) fields["props"] = c.props;
    show(meal(json::object(), fields));
    EXPECT_EQ(cell->egoLabel->text(), c.place);
  }
}

TEST_F(RubMealViewCellTest, AuthorCreditAndCounts) {
  // The score and the comment count belong to the invitation's text, while the sign-ups are the
  // feed's own likes_count; the counts line joins numbers from both.
  show(meal({{"user_score", 95}, {"status_comment_count", 5}},
            {{"likes_count", 3}, {"user", host(kOther, "大刘", "m", 30)}}));
  EXPECT_EQ(cell->userNameLabel->text(), "大刘");
  EXPECT_EQ(cell->ageLabel->text(), "30");
  EXPECT_FALSE(cell->ageLabel->adjustsFontSizeToFitWidth());
  // Follows from the birthday that host() sets, 3 February.
  EXPECT_EQ(cell->astroLabel->text(), "水瓶座");
  EXPECT_EQ(imageName(cell->genderImgView), "s_n_profile_men");
  EXPECT_DOUBLE_EQ(cell->avatarButton->layer().cornerRadius, 5);
  EXPECT_TRUE(cell->avatarButton->clipsToBounds());
  EXPECT_EQ(cell->applyNumLabel->text(), "3人报名 · 5条评论");
  EXPECT_DOUBLE_EQ(cell->applyNumImgView->frame().minX(), 87);
  // The icon ends at 87 + 14 = 101, so the text is expected at 106.
  EXPECT_DOUBLE_EQ(cell->applyNumLabel->frame().minX(), cell->applyNumImgView->frame().maxX() + 5);

  EXPECT_EQ(cell->scoreLabel->text(), "信誉95");
  EXPECT_EQ(cell->scoreLabel->textColor(), ui::Color::rgb255(255, 173, 14));
  // The credit's background and the constellation after it both follow from this width, so the
  // three checks below form a chain: text, picture 8 wider, next text 6 further on.
  const double textWidth = cell->scoreLabel->sizeThatFits({1000, 17}).width;
  EXPECT_DOUBLE_EQ(cell->scoreLabel->frame().width(), textWidth);
  EXPECT_DOUBLE_EQ(cell->scoreImgView->frame().width(), textWidth + 8);
  EXPECT_DOUBLE_EQ(cell->astroLabel->frame().minX(), cell->scoreImgView->frame().maxX() + 6);
  ASSERT_TRUE(cell->scoreImgView->image());
  EXPECT_EQ(cell->scoreImgView->image()->name(), "s_n_rubmeal_mark_credit.png");

  // A hundred years and more shrink to fit; the next, younger author's age
  // is drawn at full size again.
  show(meal(json::object(), {{"user", host(kOther, "老寿星", "f", 100)}}));
  EXPECT_EQ(cell->ageLabel->text(), "100");
  EXPECT_EQ(imageName(cell->genderImgView), "s_n_profile_women");
  EXPECT_TRUE(cell->ageLabel->adjustsFontSizeToFitWidth());
  EXPECT_DOUBLE_EQ(cell->ageLabel->minimumFontSize(), 8);
  // displayFont is the font after shrinking, while font keeps the size that was set, so comparing
  // the two shows whether the label shrank.
  const double shrunk = cell->ageLabel->displayFont().pointSize;
  EXPECT_LT(shrunk, cell->ageLabel->font().pointSize);
  EXPECT_GE(shrunk, 8);
  show(meal(json::object(), {{"user", host(kOther, "小美", "f", 22)}}));
  EXPECT_DOUBLE_EQ(cell->ageLabel->displayFont().pointSize, cell->ageLabel->font().pointSize);
}

TEST_F(RubMealViewCellTest, AFeedThatIsNoInvitationFillsOnlyTheAuthor) {
  struct Case {
    const char* name;
    std::shared_ptr<KRFeedInfo> feed;
  };
  // The feeds fail in different ways: the text is no JSON, JSON of another type, missing or cut
  // off, or the feed is of another kind. The last one carries a valid invitation and the viewer's
  // own id, so a badge and a postscript would appear if the kind were not tested.
  const Case cases[] = {
      {"text not JSON", meal(json::object(), {{"text", "不是JSON"}})},
      {"text an array", meal(json::object(), {{"text", "[1,2]"}})},
      {"text a number", meal(json::object(), {{"text", "42"}})},
      {"no text", meal(json::object(), {{"text", nullptr}})},
      {"broken object", meal(json::object(), {{"text", "{\"topic\":\"半截"}})},
      {"a plain feed", meal({{"extraDesc", "附言"}}, {{"fflag", 0}, {"uid", kMe}})},
  };
  // Fills what the cases expect to be cleared: the own badge, the ended mark through state 9, the
  // distance and a postscript.
  const auto full = meal({{"extraDesc", "附言"}, {"state", 9}}, {{"uid", kMe}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Shown again before each case, so that each starts from a full cell and not from one the case
    // before has already emptied.
    show(full);
    // Makes sure there was something to clear; otherwise the hidden postscript below would prove
    // nothing.
    ASSERT_FALSE(cell->rubMealPostscriptView->isHidden());
    show(c.feed);
    // The author comes from the feed's user and not from the invitation, so the name and age are
    // expected here as well.
    EXPECT_EQ(cell->userNameLabel->text(), "老板娘");
    EXPECT_EQ(cell->ageLabel->text(), "28");
    EXPECT_EQ(cell->titleLabel->text(), "");
    EXPECT_TRUE(cell->rubMealStateImageView->isHidden());
    EXPECT_TRUE(cell->applyStateImgView->isHidden());
    EXPECT_TRUE(cell->activityStateLabel->isHidden());
    EXPECT_TRUE(cell->distanceView->isHidden());
    EXPECT_TRUE(cell->rubMealPostscriptView->isHidden());
    EXPECT_EQ(cell->applyNumLabel->text(), "");
    EXPECT_DOUBLE_EQ(Cell::heightOfCellForFeedInfo(c.feed), 210);
  }
  // Without a feed the author's part is emptied too.
  cell->setFeedInfo(nullptr);
  EXPECT_EQ(cell->userNameLabel->text(), "");
}

TEST_F(RubMealViewCellTest, ThreeRowsAsTheListShowsThem) {
  const base::Date now = base::Date::now();
  // Between them the three rows cover the main looks: the viewer's own meal under review with a
  // short postscript, a meal that is over by an author of 100 without one, and a distant meal
  // whose long postscript is clipped.
  const std::vector<std::shared_ptr<KRFeedInfo>> rows = {
      meal({{"topic", "周末[微笑]一起吃烤鸭"}, {"extraDesc", "不见不散，带上好胃口！"}, {"expense", 0}, {"goal", 1},
            {"state", 6}, {"user_score", 100}, {"start_time", test::usDate(now.addingTimeInterval(26 * 3600))}},
           {{"uid", kMe}, {"vflag", 1}, {"user", host(kMe, "阿明", "m", 26)}, {"likes_count", 2},
            {"props", {{"poiGeo", {{"region", "东城区"}}}}},
            {"geo", {{"address", "全聚德", }, {"latitude", 39.91}, {"longitude", 116.41}}}}),
      meal({{"topic", "AA 火锅局"}, {"expense", 1}, {"goal", 2}, {"state", 9}, {"user_score", 80},
            {"status_comment_count", 12}, {"start_time", test::usDate(now.addingTimeInterval(-3 * 86400))}},
           {{"likes_count", 6}, {"user", host(kOther, "老板娘", "f", 100)}}),
      meal({{"topic", "远方的海鲜大餐"}, {"expense", 2}, {"goal", 0}, {"state", 6}, {"user_score", 60},
            {"extraDesc", "路远，但值得：新鲜的螃蟹、皮皮虾和扇贝，吃完还可以去海边散步看日落，回程一起拼车。"}, {"start_time", test::usDate(now.addingTimeInterval(7200))}},
           {{"uid", "100853"}, {"user", host("100853", "大刘", "m", 33)},
            {"geo", {{"address", "天津港"}, {"latitude", 39.0}, {"longitude", 117.7}}}}),
  };
  auto stack = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 0));
  root->addSubview(stack);
  double y = 0;
  std::vector<std::shared_ptr<Cell>> cells;
  for (const auto& feed : rows) {
    // A cell of its own for each row, unlike the other tests, because all three have to be visible
    // at once.
    auto row = Cell::make();
    row->setUserCurrentLocation(kViewerLat, kViewerLon);
    row->setFeedInfo(feed);
    const double h = Cell::heightOfCellForFeedInfo(feed);
    row->setFrame(ui::Rect(0, y, 320, h));
    stack->addSubview(row);
    cells.push_back(row);
    // Each row starts where the one before ends, so a wrong height would show as an overlap or a
    // gap in the picture.
    y += h;
  }
  // The total height is known after the loop, so the stack is made with height 0 and gets its size
  // here, before it is drawn.
  stack->setFrame(ui::Rect(0, 0, 320, y));
  driver.settle();
  // The feed is the viewer's own, yet vflag 1 puts the review text in place of the own badge.
  EXPECT_EQ(cells[0]->rubMealStateLabel->text(), "审核中");
  EXPECT_FALSE(cells[1]->activityStateLabel->isHidden());
  // 0.9 degrees of latitude are about 100 km and 1.3 degrees of longitude about 112 km here,
  // together just under 150; the fraction is cut, not rounded.
  EXPECT_EQ(cells[2]->distanceLabel->text(), "149km");
  EXPECT_DOUBLE_EQ(cells[2]->rubMealPostscriptView->frame().height(), 32);
  uitest::keepScreenshot("meal-cells", [&](const std::string& path) { return ui::Renderer::writePNG(*stack, path); });
}

}  // namespace rub_meal_view_cell_test
}  // namespace parlix
