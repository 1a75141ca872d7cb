// The feed row's class operations on the real text layout: picture sizes,
// the text, likes and comments heights, the box of each kind, the lists'
// variants, the flight's picture point, comment texts and the last N.

#include "Utils/Feeds/FeedTimelineCell2.h"

#include <gtest/gtest.h>

#include <optional>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRShareLinkInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Image.h"

namespace parlix {
namespace feed_timeline_cell2_test {

using nlohmann::json;
using Cell = FeedTimelineCell2;
using test::comment;
using test::feed;
using test::like;
using test::measured;
using test::user;

// The engine scope is nested inside the view test's own set-up and tear-down. text14 and text13
// measure a string on the bundled layout at the size and width expected of the body text (14
// points in 254) and of the likes and comment lines (13 points in 238), so most sums below follow
// the layout instead of fixed numbers.
class FeedRowHeightTest : public test::UtilsViewTest {
 protected:
  void SetUp() override {
    UtilsViewTest::SetUp();
    // Built here and not as a plain member, because a member would come to life with the fixture,
    // before the base class has set up.
    engine.emplace();
  }
  void TearDown() override {
    // Ends before the base tears down, the reverse of SetUp; left alone, the optional would hold
    // the engine until the fixture's destructor, after the tear-down.
    engine.reset();
    UtilsViewTest::TearDown();
  }
  static double text14(const std::string& t) { return measured(t, 14, 254); }
  static double text13(const std::string& t) { return measured(t, 13, 238); }
  std::optional<test::FeedEngineScope> engine;
};

// The rows agree with this rule: a longer side above 150 is scaled to 150, a smaller one shrinks
// both sides by longer / 150, fractions are dropped and no side goes under 50. So 149 x 100 gives
// 149 * 149 / 150 = 148 and 100 * 149 / 150 = 99, while 1000 x 100 gives 150 x 15, raised to 50. A
// width of 0 or 0.5 counts as no size and gives the 150 square.
TEST_F(FeedRowHeightTest, SinglePictureSizes) {
  struct Case {
    ui::Size in, out;
  } cases[] = {
      {{0, 300}, {150, 150}},   {{300, 200}, {150, 100}}, {{640, 960}, {100, 150}}, {{1000, 100}, {150, 50}},
      {{120, 600}, {50, 150}},  {{150, 150}, {150, 150}}, {{100, 80}, {66, 53}},    {{60, 40}, {50, 50}},
      {{149, 100}, {148, 99}},  {{151, 100}, {150, 99}},  {{0.5, 100}, {150, 150}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.width << " x " << c.in.height);
    ui::Size s = Cell::disposePicSize(c.in);
    EXPECT_EQ(s.width, c.out.width);
    EXPECT_EQ(s.height, c.out.height);
  }
}

// A single picture is asked for at twice its shown longer side.
TEST_F(FeedRowHeightTest, SinglePictureAddressAsksForTwiceTheShownSide) {
  // 300 x 600 is shown as 75 x 150, so the address ends in 2 * 150 = 300. 40 x 30 is raised to the
  // 50 square first and asks for 100, which shows that the doubling works on the shown size and
  // not on the picture's own.
  struct Case {
    ui::Size in, shown;
    const char* suffix;
  } cases[] = {
      {{300, 600}, {75, 150}, "/pic/p1/300"},
      {{0, 400}, {150, 150}, "/pic/p1/300"},
      {{40, 30}, {50, 50}, "/pic/p1/100"},
      {{100, 50}, {66, 50}, "/pic/p1/132"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.width << " x " << c.in.height);
    EXPECT_EQ(Cell::disposePicSize(c.in), c.shown);
    const std::string url = Cell::singlePicUrl("p1", c.in);
    // Stops the test before the subtraction below: with an address shorter than the suffix the
    // unsigned difference would wrap and substr would throw. Just the tail is compared, so the
    // host in front may be anything.
    ASSERT_GE(url.size(), std::string(c.suffix).size());
    EXPECT_EQ(url.substr(url.size() - std::string(c.suffix).size()), c.suffix);
  }
  EXPECT_EQ(Cell::singlePicUrl("", {300, 600}), "") << "no picture, no address";
}

TEST_F(FeedRowHeightTest, PlainFeedsPinnedOnTheRealLayout) {
  // One line at 14 points measures more than 16 on this font, so the Part's
  // 112 is the empty text here and a line adds h + 26 above the 42 floor.
  double line = text14("今天天气不错");
  // At 16 or less, line + 26 would not pass the 42 floor; the one-line feed would then measure the
  // same as the empty one and the sums below would not hold.
  ASSERT_GT(line, 16);
  auto empty = feed({{"text", ""}});
  // 6 + 5 + 42 + 51 + 8 = 112, with the floor standing in for the text.
  EXPECT_EQ(Cell::heightOfCellForFeedInfo(*empty), 112);
  auto one = feed({{"text", "今天天气不错"}});
  EXPECT_EQ(Cell::heightOfCellForFeedInfo(*one), 6 + 5 + line + 26 + 51 + 8);
  // Pinned: the font and layout are bundled, so these do not move.
  EXPECT_EQ(line, 19);
  // 6 + 5 + 19 + 26 + 51 + 8 = 115, just 3 more than the empty feed, because 19 + 26 = 45 replaces
  // the floor of 42.
  EXPECT_EQ(Cell::heightOfCellForFeedInfo(*one), 115);
  auto two = feed({{"text", "第一行\n第二行"}});
  EXPECT_EQ(Cell::heightOfCellForFeedInfo(*two), 6 + 5 + text14("第一行\n第二行") + 26 + 51 + 8);
}

// A text up to 196 high adds 26 to its own height. Above 196 it adds 66, to 196 when folded (262)
// or to its full height when expanded, and a place adds 20 more. bExpand has no effect on a text
// that fits.
TEST_F(FeedRowHeightTest, TextHeightFoldsAbove196AndAddsThePlace) {
  auto [fits, over] = test::textsAroundHeight(196);
  double hFits = text14(fits), hOver = text14(over);
  // The two checks prove that the sample texts lie on either side of the limit; without them a
  // change of font could leave both on one side and the rows would test one branch twice.
  ASSERT_LE(hFits, 196);
  ASSERT_GT(hOver, 196);
  struct Case {
    const char* what;
    std::string text;
    bool expand, place;
    double t;
  } cases[] = {
      {"at most 196", fits, false, false, hFits + 26},
      {"above 196, folded", over, false, false, 262},
      {"above 196, expanded", over, true, false, hOver + 66},
      {"at most 196, expanding changes nothing", fits, true, false, hFits + 26},
      {"folded with a place", over, false, true, 282},
      {"empty text with a place", "", false, true, 46},
      {"empty text", "", false, false, 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json dict = {{"text", c.text}};
    if (c.place) dict["geo"] = {{"address", "五道口"}};
    auto f = feed(dict);
    f->bExpand = c.expand;
    // The floor applies to the text block alone. An empty text with a place has 26 + 20 = 46 and
    // passes it, giving 6 + 5 + 46 + 51 + 8 = 116.
    EXPECT_EQ(Cell::heightOfCellForFeedInfo(*f), 6 + 5 + std::max(42.0, c.t) + 51 + 8);
  }
}

// The expected grid has three pictures to a row, rows 75 high and 4 apart: 7 to 9 pictures make
// three rows, 3 * 75 + 2 * 4 = 233, and a tenth starts a fourth, 312.
TEST_F(FeedRowHeightTest, PictureBlockOfEveryCount) {
  // B = 11 + G(n) with pictures, 6 without; G by the block table.
  struct Case {
    int n;
    double g;
  } cases[] = {{2, 75}, {3, 75}, {4, 154}, {5, 154}, {6, 154}, {7, 233}, {8, 233}, {9, 233}, {10, 312}};
  // The same text without pictures. Subtracting it cancels the text and the fixed parts, so what
  // is left is the change in the picture term alone.
  double plain = Cell::heightOfCellForFeedInfo(*feed({{"text", "图"}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    std::string pics;
    // Builds a comma-separated list such as "640-480-p0,640-480-p1", where the id itself carries
    // the picture's width and height.
    for (int i = 0; i < c.n; ++i) pics += (i ? "," : "") + std::string("640-480-p") + std::to_string(i);
    auto f = feed({{"text", "图"}, {"pic", pics}});
    // With pictures the term is 11 + G in place of 6, so four pictures add 11 + 154 - 6 = 159.
    EXPECT_EQ(Cell::heightOfCellForFeedInfo(*f) - plain, 11 + c.g - 6);
    EXPECT_EQ(Cell::gridHeight(c.n, 0), c.g);
  }
  // One picture: its shown height; an id without a size shows 150 x 150.
  EXPECT_EQ(Cell::heightOfCellForFeedInfo(*feed({{"text", "图"}, {"pic", "640-960-p"}})) - plain, 11 + 150 - 6);
  // 300 x 200 is shown as 150 x 100, hence the 100.
  EXPECT_EQ(Cell::heightOfCellForFeedInfo(*feed({{"text", "图"}, {"pic", "300-200-p"}})) - plain, 11 + 100 - 6);
  EXPECT_EQ(Cell::heightOfCellForFeedInfo(*feed({{"text", "图"}, {"pic", "nosize"}})) - plain, 11 + 150 - 6);
  // Pictures without text or place sit 16 higher; a place keeps the room.
  double bare = Cell::heightOfCellForFeedInfo(*feed({{"text", ""}}));
  // One grid row without any text adds 11 + 75 - 16 - 6 = 64. The next check gives both feeds a
  // place, and the 16 is no longer taken off.
  EXPECT_EQ(Cell::heightOfCellForFeedInfo(*feed({{"text", ""}, {"pic", "a,b"}})) - bare, 11 + 75 - 16 - 6);
  double placed = Cell::heightOfCellForFeedInfo(*feed({{"text", ""}, {"geo", {{"address", "x"}}}}));
  EXPECT_EQ(Cell::heightOfCellForFeedInfo(*feed({{"text", ""}, {"pic", "a,b"}, {"geo", {{"address", "x"}}}})) - placed,
            11 + 75 - 6);
}

TEST_F(FeedRowHeightTest, BoxOfEachKind) {
  const json images = json::array({"img://a", "img://b"});
  // Each row's box is added to these 106. A web link without picture or description gives 47 - 16
  // + 106 = 137. The 5 or 16 taken off in the rows is the space that falls away when the kind
  // shows no text.
  double rest = 5 + 42 + 51 + 8;  // an empty shown text: T = 26, raised to 42
  struct Case {
    const char* what;
    json dict;
    double box;
  } cases[] = {
      {"train without description, content or images", {{"fflag", 4}, {"text", test::shareBody("direct_train", "", "n")}}, 11 - 5},
      {"train with a description only", {{"fflag", 4}, {"text", test::shareBody("direct_train", "说明", "n")}}, 33 - 5},
      {"train with a description and two images, no content",
       {{"fflag", 4}, {"text", test::shareBody("direct_train", "说明", "n", "", "", images)}}, 33 + 75 - 16},
      {"train with one image and no description",
       {{"fflag", 4}, {"text", test::shareBody("direct_train", "", "n", "", "", json::array({"img://a"}))}}, 11 + 150 - 16},
      {"web link without picture or description", {{"fflag", 4}, {"text", test::shareBody("link", "", "n")}}, 47 - 16},
      {"web link with a picture, no description", {{"fflag", 4}, {"text", test::shareBody("link", "", "n", "http://x/p.png")}}, 69 - 16},
      {"shared activity, no description", {{"fflag", 4}, {"text", test::shareBody("activity", "", "n")}}, 69 - 16},
      {"shared meal, no description", {{"fflag", 4}, {"text", test::shareBody("cengfan", "", "n")}}, 69 - 16},
      {"a share body that is no JSON: an empty box", {{"fflag", 4}, {"text", "{not json"}}, 47 - 16},
      {"an activity whose text is no JSON", {{"fflag", 2}, {"text", "nope"}}, 54 + 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = feed(c.dict);
    // The activity's place term: T = 26 + 20 = 46 over the 42 floor.
    EXPECT_EQ(Cell::heightOfCellForFeedInfo(*f), c.box + rest);
  }
  // Texts shown by kind: the train's content and the link's description.
  auto train = feed({{"fflag", 4}, {"text", test::shareBody("direct_train", "说明", "n", "", "正文内容", images)}});
  // The content is what gets measured as text here; the description adds to the box instead, and
  // the two images add one grid row of 75.
  EXPECT_EQ(Cell::heightOfCellForFeedInfo(*train), 31 + 75 + 5 + text14("正文内容") + 26 + 51 + 8);
  auto link = feed({{"fflag", 4}, {"text", test::shareBody("status", "看看这个", "n")}});
  EXPECT_EQ(Cell::heightOfCellForFeedInfo(*link), 47 + 5 + text14("看看这个") + 26 + 51 + 8);
  auto activity = feed({{"fflag", 2}, {"text", test::activityBody("爬山", "周六一起去", std::nullopt)}, {"pic", "a,b"}});
  // The two picture ids in the record would add a grid row of 75 on a plain feed; the sum has no
  // such term, but does have the 20 of the place line.
  EXPECT_EQ(Cell::heightOfCellForFeedInfo(*activity), 54 + 5 + text14("周六一起去") + 26 + 20 + 51 + 8)
      << "an activity's pictures do not count";
}

TEST_F(FeedRowHeightTest, LikesAndCommentsHeights) {
  auto base = feed({{"text", "x"}});
  // Height of the same feed with neither likes nor comments, subtracted below so that the added
  // block stands alone.
  double without = Cell::heightOfCellForFeedInfo(*base);
  auto liked = feed({{"text", "x"}, {"likes", {like("2", "甲"), like("3", "乙乙")}}});
  // The six spaces in front belong to the measured string, so they count towards where the names
  // wrap.
  double namesHeight = text13("      甲，乙乙");
  EXPECT_EQ(Cell::heightOfCellForFeedInfo(*liked) - without, namesHeight + 12 + 6);
  json a = user("2", "甲"), b = user("3", "乙乙");
  auto commented = feed({{"text", "x"},
                         {"comments", {comment("c1", a, "好"), comment("c2", b, "同意", {{"user", a}})}}});
  // Each comment is measured as its own line with 6 below it, and the whole block adds 8. A reply
  // is measured with both names in it.
  double c = text13("甲: 好") + 6 + text13("乙乙: 回复 甲: 同意") + 6;
  EXPECT_EQ(Cell::heightOfCellForFeedInfo(*commented) - without, c + 8);
  auto both = feed({{"text", "x"}, {"likes", {like("2", "甲")}}, {"comments", {comment("c1", a, "好")}}});
  // With both blocks the 6 that closes a likes-only row is gone: the likes keep their 12 and the
  // comments' 8 closes the row.
  EXPECT_EQ(Cell::heightOfCellForFeedInfo(*both) - without, text13("      甲") + 12 + text13("甲: 好") + 6 + 8);
  // An activity's joiners are no likes line.
  auto activity = feed({{"fflag", 2}, {"text", test::activityBody("t", "d", std::nullopt)}, {"likes", {like("2", "甲")}}});
  auto activityAlone = feed({{"fflag", 2}, {"text", test::activityBody("t", "d", std::nullopt)}});
  // Both activities have the same body, so equal heights mean that the liker in the first adds
  // nothing.
  EXPECT_EQ(Cell::heightOfCellForFeedInfo(*activity), Cell::heightOfCellForFeedInfo(*activityAlone));
}

TEST_F(FeedRowHeightTest, ListsVariantWithoutGroupLineAndSummary) {
  json a = user("2", "甲");
  auto plain = feed({{"text", "x"}});
  auto placed = feed({{"text", "x"}, {"geo", {{"address", "五道口"}}}});
  auto liked = feed({{"text", "x"}, {"likes_count", 1}, {"likes", {like("2", "甲")}}});
  auto activity = feed({{"fflag", 2}, {"text", test::activityBody("t", "d", std::nullopt)}});
  auto activityCommented = feed({{"fflag", 2}, {"text", test::activityBody("t", "d", std::nullopt)},
                                 {"comments_count", 1}, {"comments", {comment("c", a, "去")}}});
  struct Case {
    const char* what;
    std::shared_ptr<KRFeedInfo> f;
    bool groupLinks, likeHidden;
    // How much shorter the row is with the two flags than with the defaults. A plain feed loses 15
    // without its summary and 26 when the group line goes as well; a place line, or an activity's,
    // makes that 26 + 15 = 41.
    double less;
  } cases[] = {
      {"plain, group line", plain, true, false, 15},
      {"plain, no group line", plain, false, false, 26},
      {"placed, no group line", placed, false, false, 26 + 15},
      {"liked, group line", liked, true, false, 0},
      {"liked, group line, summary hidden", liked, true, true, 15},
      {"liked, no group line, summary hidden", liked, false, true, 26},
      {"activity without comments", activity, false, false, 26 + 15},
      {"activity with comments", activityCommented, true, false, 0},
      // The row keeps the "%d评" line's room for an activity with comments
      // even with the summary hidden, so the height keeps it too.
      {"activity with comments, summary hidden", activityCommented, true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both calls measure the same feed, so text, pictures and comments cancel out and just the
    // effect of the flags remains.
    EXPECT_EQ(Cell::heightOfCellForFeedInfo(*c.f) - Cell::heightOfCellForFeedInfo(*c.f, c.groupLinks, c.likeHidden),
              c.less);
  }
}

// N is 10 when the setting is missing, zero or negative, a number written as text is accepted, and
// an N above the list's length gives the whole list.
TEST_F(FeedRowHeightTest, LastNFromTheConfiguration) {
  std::vector<int> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back(i);
  struct Case {
    const char* what;
    json config;
    size_t shown;
  } cases[] = {
      {"missing", json::object(), 10},
      {"zero", {{"variables", {{"timeline_cmt_count", 0}}}}, 10},
      {"negative", {{"variables", {{"timeline_cmt_count", -2}}}}, 10},
      {"three", {{"variables", {{"timeline_cmt_count", 3}}}}, 3},
      {"three as text", {{"variables", {{"timeline_cmt_count", "3"}}}}, 3},
      {"more than there are", {{"variables", {{"timeline_cmt_count", 20}}}}, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine->engine().setGlobalDefaultConfig(c.config);
    auto shown = Cell::subarrayWithOldArray(twelve);
    // ASSERT and not EXPECT, since front() and back() below are undefined on an empty vector.
    ASSERT_EQ(shown.size(), c.shown);
    // The kept items are the end of the list in their old order: with N = 3 the first is 12 - 3 +
    // 1 = 10, so 10, 11 and 12 remain.
    EXPECT_EQ(shown.front(), static_cast<int>(12 - c.shown + 1));
    EXPECT_EQ(shown.back(), 12);
  }
  // The same N caps the likers named: with 3, the newest three, which come first.
  engine->engine().setGlobalDefaultConfig({{"variables", {{"timeline_cmt_count", 3}}}});
  json likes = json::array();
  for (int i = 1; i <= 5; ++i) likes.push_back(like(std::to_string(i), "人" + std::to_string(i)));
  auto f = feed({{"text", "x"}, {"likes", likes}});
  // Likers are cut from the front of their list, unlike the array above, which keeps its end.
  EXPECT_EQ(Cell::likeNamesText(Cell::shownLikes(*f->likes())).text, "      人1，人2，人3");
}

TEST_F(FeedRowHeightTest, CommentTextsAndTheirNameLinks) {
  json a = user("2", "甲"), b = user("3", "😀乙");
  struct Case {
    const char* what;
    json c;
    std::string text;
    // Ranges are start and length in UTF-16 units, so the emoji counts 2. In "甲: 回复 😀乙: 同意" the
    // second name starts after six units and is 2 + 1 = 3 long, hence {6, 3}; the paired id is
    // that user's.
    std::vector<std::pair<ui::TextRange, std::string>> links;
  } cases[] = {
      {"plain", comment("c", a, "好"), "甲: 好", {{{0, 1}, "2"}}},
      {"reply; the name after 5", comment("c", a, "同意", {{"user", b}}), "甲: 回复 😀乙: 同意",
       {{{0, 1}, "2"}, {{6, 3}, "3"}}},
      {"reply by a surrogate pair", comment("c", b, "嗯", {{"user", a}}), "😀乙: 回复 甲: 嗯",
       {{{0, 3}, "3"}, {{8, 1}, "2"}}},
      {"a reply that is no dictionary reads as plain", comment("c", a, "好", "oops"), "甲: 好", {{{0, 1}, "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KRFeedCommentInfo info;
    info.setCommentInfoByDic(c.c);
    // The text and the links come from two operations but must describe the same string, because
    // the ranges are offsets into it.
    EXPECT_EQ(Cell::getCommentTextByCommentInfo(info), c.text);
    EXPECT_EQ(Cell::commentText(info).links, c.links);
  }
}

TEST_F(FeedRowHeightTest, LikeNamesAndRanges) {
  auto f = feed({{"text", "x"}, {"likes", {like("2", "甲"), like("3", "乙乙"), like("4", ""), like("5", "丙")}}});
  auto names = Cell::likeNamesText(*f->likes());
  // A liker without a name adds nothing but keeps its separator.
  EXPECT_EQ(names.text, "      甲，乙乙，，丙");
  // The names start after the six spaces: 甲 at 6, 乙乙 at 8, then the two separators around the
  // nameless liker at 10 and 11, and 丙 at 12. The nameless liker gets no link.
  std::vector<std::pair<ui::TextRange, std::string>> links = {{{6, 1}, "2"}, {{8, 2}, "3"}, {{12, 1}, "5"}};
  EXPECT_EQ(names.links, links);
}

// Both conditions are needed: the feed must be a shared link (fflag 4) and its body must be of
// type direct_train. For anything else, unreadable text included, getShareFeedInfo gives null.
TEST_F(FeedRowHeightTest, ThroughTrainTest) {
  struct Case {
    const char* what;
    int fflag;
    std::string text;
    bool train;
  } cases[] = {
      {"a shared through-train post", 4, test::shareBody("direct_train", "d", "n"), true},
      {"a shared web link", 4, test::shareBody("link", "d", "n"), false},
      {"a train body on a plain feed", 0, test::shareBody("direct_train", "d", "n"), false},
      {"no JSON", 4, "[[", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = feed({{"fflag", c.fflag}, {"text", c.text}});
    EXPECT_EQ(Cell::isShareLinkTypeFeed(*f), c.train);
    auto link = Cell::getShareFeedInfo(*f);
    EXPECT_EQ(link != nullptr, c.train);
    if (link) EXPECT_EQ(link->linkType.value_or(""), "direct_train");
  }
}

TEST_F(FeedRowHeightTest, FlightPointOfTheFirstRow) {
  auto picture = ui::Image::withColor(ui::Color::rgb255(200, 80, 80), {40, 30})->pngData();
  auto [fits, over] = test::textsAroundHeight(196);
  struct Case {
    const char* what;
    std::string text;
    bool localImage, expand, newSystem;
    // Expected y from the row's top. One line gives 19 + 26 + 11 + 8 = 64 and an empty text
    // without picture 42 + 11 + 8 = 61. A picture without text sits 16 higher, at 45. Text heights
    // are cut to whole points here.
    double y;
  } cases[] = {
      {"picture without text", "", true, false, false, 42 - 5 + 8},
      {"picture without text, status bar", "", true, false, true, 42 - 5 + 8 - 20},
      {"a line of text", "今天天气不错", true, false, false, std::trunc(text14("今天天气不错")) + 26 + 11 + 8},
      {"a folded long text", over, true, false, false, 262 + 11 + 8},
      {"an expanded long text", over, true, true, false, std::trunc(text14(over)) + 66 + 11 + 8},
      {"no picture, no text", "", false, false, false, 42 + 11 + 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set on each pass, so that the row run under "7.0", which loses 20 for the status bar, does
    // not affect the rows after it.
    setSystemVersion(c.newSystem ? "7.0" : "6.1");
    auto f = feed({{"text", c.text}});
    f->feedId = std::nullopt;
    if (c.localImage) f->images = {picture};
    f->bExpand = c.expand;
    ui::Point p = Cell::pointOfFeedImageContainerViewForFeedInfo(*f);
    EXPECT_EQ(p.x, 55);
    EXPECT_EQ(p.y, c.y);
  }
}

// Measuring goes through one label shared by the process, so any setting it changes must be put
// back. The parse flag is tried both ways, because a measure that merely reset it to one fixed
// value would pass a single check.
TEST_F(FeedRowHeightTest, MeasuringLeavesTheSharedLabelAsItFoundIt) {
  auto& shared = KRExpressionLabel::shareInstance();
  shared.setNotParseExpression(false);
  shared.setDataDetectorTypes(ui::kDataDetectorLink | ui::kDataDetectorPhoneNumber);
  shared.setImageSize({30, 30});
  json a = user("2", "甲");
  auto f = feed({{"text", "看 http://example.org"}, {"likes", {like("2", "甲")}}, {"comments", {comment("c", a, "好")}}});
  Cell::heightOfCellForFeedInfo(*f, true, false);
  Cell::pointOfFeedImageContainerViewForFeedInfo(*f);
  EXPECT_FALSE(shared.notParseExpression());
  EXPECT_EQ(shared.dataDetectorTypes(), ui::kDataDetectorLink | ui::kDataDetectorPhoneNumber);
  EXPECT_EQ(shared.imageSize().width, 30);
  shared.setNotParseExpression(true);
  Cell::heightOfCellForFeedInfo(*f);
  EXPECT_TRUE(shared.notParseExpression());
  // Put back by hand: the label outlives this test and later ones would measure with these
  // settings.
  shared.setNotParseExpression(false);
  shared.setImageSize({0, 0});
}

TEST_F(FeedRowHeightTest, LocalPicturesDecodeOncePerRecord) {
  auto wide = ui::Image::withColor(ui::Color::rgb255(10, 120, 200), {300, 200})->pngData();
  auto f = feed({{"text", "发布中"}});
  f->feedId = std::nullopt;
  f->images = {wide};
  const auto& first = Cell::localImagesOf(*f);
  ASSERT_EQ(first.size(), 1u);
  // A copy of the list's entry, because it is compared again after the record has been given other
  // pictures and the list may have changed.
  auto decoded = first.front();
  ASSERT_TRUE(decoded);
  double height = Cell::heightOfCellForFeedInfo(*f);
  // The 300 x 200 picture is shown as 150 x 100, so a local picture takes its room by the same
  // size rule as a posted one.
  EXPECT_EQ(height, 11 + 100 + 5 + text14("发布中") + 26 + 51 + 8) << "the first local picture's shown size";
  EXPECT_EQ(Cell::localImagesOf(*f).front(), decoded) << "measured again without decoding again";
  // Other pictures in the same record decode anew.
  f->images = {ui::Image::withColor(ui::Color::black(), {50, 100})->pngData()};
  // A different pointer together with the new height of 100 shows that the result follows the
  // record's bytes and not just the record.
  EXPECT_NE(Cell::localImagesOf(*f).front(), decoded);
  EXPECT_EQ(Cell::localImagesOf(*f).front()->size().height, 100);
  // Bytes that are no picture: no picture and a 150 x 150 block, no throw.
  f->images = {base::Data{1, 2, 3}};
  EXPECT_FALSE(Cell::localImagesOf(*f).front());
  // The entry stays in the list as a null picture and is given the same 150 square as an id
  // without a size.
  EXPECT_EQ(Cell::heightOfCellForFeedInfo(*f), 11 + 150 + 5 + text14("发布中") + 26 + 51 + 8);
}

}  // namespace feed_timeline_cell2_test
}  // namespace parlix
