// The feed row as a person sees and uses it: every kind filled and drawn,
// the lower block ending where the class height says, the group line, the
// summary, the likes and comments, and the taps, name links, comment-line
// touches, copy menu and line pool driven through the UI driver.

#include <gtest/gtest.h>

#include <optional>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/CustomComView.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "Utils/Shell/test/RecordingAppDelegate.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLayout.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace feed_timeline_cell2_fill_test {

using nlohmann::json;
using Cell = FeedTimelineCell2;
using test::comment;
using test::feed;
using test::like;
using test::user;

// Writes each delegate callback down as a short string, in the order it arrives. Comparing the
// whole list therefore proves which callbacks came, how often and in what order. Tests that start
// a new part on the same recorder clear `calls` first.
class Recorder : public FeedTimelineCellDelegate2 {
 public:
  void feedTimelineCellClickWithCell(FeedTimelineCell2&) override { calls.push_back("click"); }
  void feedTimelineCellImageClickWithCell(FeedTimelineCell2&, int i) override {
    calls.push_back("image " + std::to_string(i));
  }
  void feedTimelineCellAvatarClickWithCell(FeedTimelineCell2&) override { calls.push_back("avatar"); }
  // The rect is kept apart from the string so a test can compare it with the button's frame.
  void feedTimelineCellLikeCommentClickWithCell(FeedTimelineCell2&, ui::Rect r) override {
    calls.push_back("like-comment");
    likeRect = r;
  }
  void feedTimelineCellShowMoreClickWithCell(FeedTimelineCell2&) override { calls.push_back("show more"); }
  void feedTimelineCellGroupClickWithCell(FeedTimelineCell2&) override { calls.push_back("group"); }
  void feedTimelineCellShareLinkClickWithCell(FeedTimelineCell2&) override { calls.push_back("share link"); }
  // The comment index goes into the string. The y goes into `replyY`, which a test compares with
  // the bottom of the touched line.
  void feedTimelineCellReplyCommentClickWithCell(FeedTimelineCell2&, int i, double y) override {
    calls.push_back("reply " + std::to_string(i));
    replyY = y;
  }
  // A null user gives "(none)", while a user without a uid gives an empty id, so the two cases
  // read differently in the list.
  void feedCommentCellCommentToClickLinkWithCell(FeedTimelineCell2&, const std::shared_ptr<KRUserInfo>& u) override {
    calls.push_back("user " + (u ? u->uid.value_or("") : std::string("(none)")));
  }
  std::vector<std::string> calls;
  ui::Rect likeRect;
  double replyY = 0;
};

// The shell's delegate with an edit menu: the one the driver sees.
class MenuAppDelegate : public test::RecordingAppDelegate {
 public:
  // Hands the cell the same menu object that the driver works with, so a copy menu opened by the
  // cell can be seen and tapped.
  std::shared_ptr<ui::MenuController> appMenu() const override { return menu; }
  // An aliasing pointer with an empty owner: it points at the shared menu but holds no reference
  // count and will not delete the singleton when the delegate dies.
  std::shared_ptr<ui::MenuController> menu{std::shared_ptr<void>(), &ui::MenuController::shared()};
};

// One cell serves a whole test and is refilled by `show`, as a list reuses its rows. Anything a
// former feed leaves behind in the cell can therefore make a later expectation fail.
class FeedRowTest : public test::UtilsViewTest {
 protected:
  void SetUp() override {
    UtilsViewTest::SetUp();
    // The "1" is the signed-in user's id: the group line test expects the "my album" text for a
    // feed whose author is "1", and the author's album for "100".
    engine.emplace(json::object(), "1");
    // The delegate is installed before the cell is made, so the cell finds it from its first use
    // on.
    KRAppDelegateInterface::install(app);
    cell = Cell::make();
    ASSERT_TRUE(cell);
    cell->setDelegate(recorder);
  }
  void TearDown() override {
    // The menu and the pasteboard are process-wide and outlive the fixture, so they are put back
    // here. Otherwise a menu left open or a copied text would show up in the next test.
    ui::MenuController::shared().setMenuVisible(false);
    // Uninstalled while `app` still exists, since the fixture's member goes away after this
    // method.
    KRAppDelegateInterface::install(nullptr);
    ui::Pasteboard::purgeSharedInstance();
    // The engine was built after the base set-up, so it is taken down before the base tear-down.
    engine.reset();
    UtilsViewTest::TearDown();
  }

  // Fills the row as a list does and shows it at the list's height.
  double show(const std::shared_ptr<KRFeedInfo>& f, bool groupLine = true, bool summaryHidden = false) {
    // A feed being published hides this button. Since the cell is reused, it is shown again before
    // each fill so that the hiding does not carry over to the next feed.
    cell->likeAndCommentsBtn->setHidden(false);
    cell->groupContainerView->setHidden(!groupLine);
    // The group line and summary flags are set before `setFeedInfo`, because filling the row lays
    // it out by them. The same two values go into the class height below, and both sides must
    // agree for the heights to match.
    cell->isLikeAndCommentsLabelHidden = summaryHidden;
    double height = Cell::heightOfCellForFeedInfo(*f, groupLine, summaryHidden);
    // The width of 320 is fixed for all rows; the height is the class's own answer, so a row that
    // fills more than it promised shows up in `filledEnd`.
    cell->setFrame(ui::Rect(0, 20, 320, height));
    cell->setFeedInfo(f);
    // Added on the first call and left in place afterwards, so later calls refill a row that is
    // already on screen.
    if (!cell->superview()) root->addSubview(cell);
    driver.settle();
    return height;
  }
  // Where the filled row ends: the lower block, then the area's padding.
  double filledEnd() const {
    // This is zero when the row has neither likes nor comments to show, and then the area's own
    // padding drops out of the sum.
    double area = cell->commentContainerView->frame().height();
    // With the block ending at 200, a row with an area of 40 ends at 200 + 8 + 6 = 214, and a row
    // with an empty area at 208.
    return cell->likeAndCommentContainerView->frame().maxY() + 8 + (area > 0 ? 6 : 0);
  }
  // Taps the link of `label` with this range, as a finger would.
  bool tapLink(const std::shared_ptr<ui::View>& view, ui::TextRange range) {
    // Finds the link by trying points instead of computing its place, so the tap lands where the
    // label itself reports the link. Returns false, without tapping, for a view that is not an
    // attributed label or when no point hits a link with exactly this range.
    auto label = std::dynamic_pointer_cast<ui::AttributedLabel>(view);
    if (!label) return false;
    ui::Rect b = label->bounds();
    // The points lie 2 apart, starting at 1, which is fine enough to hit a single character. The
    // scan runs row by row and stops at the first hit, so one call makes one tap.
    for (double y = 1; y < b.height(); y += 2) {
      for (double x = 1; x < b.width(); x += 2) {
        auto link = label->linkAtPoint({x, y});
        if (link && link->range == range) {
          // Converting to a null view gives window coordinates, which the driver's taps use.
          driver.tapAt(label->convertPointTo({x, y}, nullptr));
          return true;
        }
      }
    }
    return false;
  }
  // Collects the comment lines in subview order, which the tests read as comment order: index 0 is
  // the first comment shown. Other views in the container are passed over by the cast.
  std::vector<std::shared_ptr<CustomComView>> shownLines() const {
    std::vector<std::shared_ptr<CustomComView>> out;
    for (const auto& v : cell->commentContainerView->subviews())
      if (auto line = std::dynamic_pointer_cast<CustomComView>(v)) out.push_back(line);
    return out;
  }

  // Optional so that the engine can be built in `SetUp` and dropped in `TearDown`, inside the base
  // fixture's own life, and not along with the members.
  std::optional<test::FeedEngineScope> engine;
  std::shared_ptr<MenuAppDelegate> app = std::make_shared<MenuAppDelegate>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<Cell> cell;
};

// A point on the line away from the names.
ui::Point rightOf(const ui::View& view) {
  // A touch on a name would go to its link, so the point is moved 60 to the right of the centre.
  // This relies on the short comment texts used by the tests.
  ui::Point c = uitest::UIDriver::screenCenterOf(view);
  return {c.x + 60, c.y};
}

// Builds the comma-separated picture list: 2 gives "640-480-p0,640-480-p1", and 0 gives an empty
// string. The 640 by 480 shape matters to the single-picture case, whose block keeps that ratio.
std::string picIds(int n) {
  std::string ids;
  for (int i = 0; i < n; ++i) ids += (i ? "," : "") + std::string("640-480-p") + std::to_string(i);
  return ids;
}

// Both counts agree with the lengths of the lists. The second comment carries a "user", which
// makes it a reply, so its line names two people.
json someLikesAndComments() {
  json a = user("2", "小明"), b = user("3", "阿花");
  return {{"likes_count", 2}, {"comments_count", 2},
          {"likes", {like("2", "小明"), like("3", "阿花")}},
          {"comments", {comment("c1", a, "好看！"), comment("c2", b, "一起去吧", {{"user", a}})}}};
}

// `make` is a function and not a ready feed, so each showing starts from a fresh object. State
// kept on the feed, such as `bExpand` or its decoded pictures, cannot pass from one variant to the
// next.
struct Kind {
  std::string name;
  std::function<std::shared_ptr<KRFeedInfo>()> make;
  // The height gives more room than the row fills (blank space, nothing cut).
  bool roomier = false;
};

std::vector<Kind> everyKind() {
  // Read once and captured by value, so the activity times of all kinds are offsets from the same
  // moment.
  auto now = base::Date::now();
  // Merges the likes and comments into the feed's dictionary; keys already there would be
  // overwritten. With `social` false the row has no likes or comments, which covers the empty
  // lower area.
  auto with = [](json dict, bool social = true) {
    if (social) dict.update(someLikesAndComments());
    return dict;
  };
  // The group line cases show what `cat1` selects: 1 reads as a private group and 2 as a public
  // one.
  auto groupOf = [](int cat1, const std::string& name) { return json{{"gid", "g1"}, {"name", name}, {"cat1", cat1}}; };
  std::vector<Kind> kinds;
  kinds.push_back({"plain-text", [=] { return feed(with({{"text", "周末去爬山，天气很好。"}, {"group", groupOf(2, "户外")}, {"group_id", "g1"}})); }});
  kinds.push_back({"plain-bare", [=] { return feed(with({{"text", "只有一句话"}}, false)); }});
  // The counts cover each shape of the grid: a single picture, one row of two or three, the
  // two-by-two block of four, a second row, three full rows, and a tenth picture that opens a
  // fourth row.
  for (int n : {1, 2, 3, 4, 5, 9, 10}) {
    kinds.push_back({"plain-" + std::to_string(n) + "-pictures", [=] {
                       return feed(with({{"text", "照片"}, {"pic", picIds(n)}, {"group", groupOf(1, "家人")}, {"group_id", "g1"}}));
                     }});
  }
  kinds.push_back({"plain-pictures-no-text", [=] { return feed(with({{"text", ""}, {"pic", picIds(2)}}, false)); }});
  kinds.push_back({"plain-place", [=] { return feed(with({{"text", "在这里"}, {"geo", {{"address", "五道口"}}}})); }});
  // This kind and the next use the same text and differ only in `bExpand`, so the height is
  // checked for both states of one feed.
  kinds.push_back({"plain-long-folded", [=] { return feed(with({{"text", test::lines(14)}})); }});
  kinds.push_back({"plain-long-expanded", [=] {
                     auto f = feed(with({{"text", test::lines(14)}}));
                     f->bExpand = true;
                     return f;
                   }});
  const json images = json::array({"img://a", "img://b"});
  kinds.push_back({"train", [=] { return feed(with({{"fflag", 4}, {"text", test::shareBody("direct_train", "联盟直通车", "n", "", "今晚一起聚餐", images)}})); }});
  kinds.push_back({"train-one-image", [=] { return feed(with({{"fflag", 4}, {"text", test::shareBody("direct_train", "联盟直通车", "n", "", "看图", json::array({"img://a"}))}})); }});
  // The trailing `true` marks this kind as `roomier`: its height may exceed the filled end, so the
  // height test accepts "at most" here where the other kinds must match exactly.
  kinds.push_back({"train-description-only", [=] { return feed(with({{"fflag", 4}, {"text", test::shareBody("direct_train", "联盟直通车", "n")}})); }, true});
  kinds.push_back({"link-status", [=] { return feed(with({{"fflag", 4}, {"text", test::shareBody("status", "看看这条", "一条动态")}})); }});
  kinds.push_back({"link-web", [=] { return feed(with({{"fflag", 4}, {"text", test::shareBody("link", "好文章", "如何做一碗面", "img://pic1")}})); }});
  kinds.push_back({"link-web-no-image", [=] { return feed(with({{"fflag", 4}, {"text", test::shareBody("link", "", "如何做一碗面")}})); }});
  kinds.push_back({"link-activity", [=] {
                     return feed(with({{"fflag", 4}, {"text", test::shareBody("activity", "一起来", "登山", "", "", nullptr,
                                                                              {{"geo", {{"address", "香山"}}}, {"start_time", test::usDate(now.addingTimeInterval(86400))}})}}));
                   }});
  kinds.push_back({"link-meal", [=] { return feed(with({{"fflag", 4}, {"text", test::shareBody("cengfan", "蹭饭", "火锅", "", "", nullptr, {{"geo", {{"address", "三里屯"}}}})}})); }});
  kinds.push_back({"link-unknown-type", [=] { return feed(with({{"fflag", 4}, {"text", test::shareBody("poll", "投票", "选一个")}})); }});
  // The text is cut off after a brace and cannot be parsed. The row still has to be laid out, and
  // its height must still agree with the class's.
  kinds.push_back({"link-no-json", [=] { return feed(with({{"fflag", 4}, {"text", "{broken"}}, false)); }});
  struct State { const char* name; double offset; };
  // Offsets in seconds from `now`: an hour ahead, ten minutes ago and three hours ago, which give
  // the open, started and finished states of an activity.
  for (State s : {State{"open", 3600}, State{"started", -600}, State{"over", -3 * 3600}}) {
    kinds.push_back({std::string("activity-") + s.name, [=] {
                       auto dict = with({{"fflag", 2}, {"text", test::activityBody("周末登山", "上午九点集合", now.addingTimeInterval(s.offset))},
                                         {"geo", {{"address", "香山公园"}}}});
                       // Set after `with`, which has already put 2 there. An activity shows this
                       // count as its members, so the row is drawn with nobody joined yet while
                       // the list of likes stays filled.
                       dict["likes_count"] = 0;
                       return feed(dict);
                     }});
  }
  // "nope" is not JSON, so this covers an activity whose body gives no name and no time.
  kinds.push_back({"activity-no-json", [=] { return feed(with({{"fflag", 2}, {"text", "nope"}}, false)); }});
  kinds.push_back({"publishing", [=] {
                     auto f = feed(with({{"text", "刚刚拍的"}}, false));
                     // A missing feed id is what marks the feed as still being published; its
                     // pictures then come from the local image data below instead of from ids.
                     f->feedId = std::nullopt;
                     f->images = {ui::Image::withColor(ui::Color::rgb255(230, 120, 60), {300, 200})->pngData(),
                                  ui::Image::withColor(ui::Color::rgb255(60, 160, 230), {200, 200})->pngData()};
                     return f;
                   }});
  return kinds;
}

// Guards the contract a list depends on: it asks the class for a height before any cell is filled,
// and the filled cell must end exactly there. A change to the layout has to be made in both places
// or this fails.
TEST_F(FeedRowTest, EveryKindEndsWhereTheClassHeightSays) {
  struct Variant {
    bool groupLine, summaryHidden;
  } variants[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  // All kinds and variants run through the same cell, so each fill also has to undo what the kind
  // before it showed.
  for (const auto& kind : everyKind()) {
    for (const auto& v : variants) {
      SCOPED_TRACE(kind.name + (v.groupLine ? " with" : " without") + " the group line" +
                   (v.summaryHidden ? ", summary hidden" : ""));
      double height = show(kind.make(), v.groupLine, v.summaryHidden);
      // The comparison is exact, with no tolerance: the class height and the layout must reach the
      // same number, rounding included.
      if (kind.roomier) EXPECT_LE(filledEnd(), height);
      else EXPECT_EQ(filledEnd(), height);
      // Nothing of the row hangs below the height.
      EXPECT_LE(cell->likeAndCommentContainerView->frame().maxY(), height);
    }
  }
}

// Makes pictures for a person to look at and checks nothing about them. Each picture is named
// after its kind, so two kinds must not share a name.
TEST_F(FeedRowTest, EveryKindDrawn) {
  for (const auto& kind : everyKind()) {
    SCOPED_TRACE(kind.name);
    show(kind.make());
    uitest::keepScreenshot(driver, "feed-row-" + kind.name);
  }
}

TEST_F(FeedRowTest, GroupLineTextsAndWidths) {
  // Must be wider than the 80-point cap for the capped cases to mean anything; the uncapped chat
  // room case below proves that it is.
  auto wide = std::string("一个名字非常非常长的群组");
  struct Case {
    const char* what;
    json group;
    int shareToFriends;
    std::string author, type, name, tip;
    bool capped;
  } cases[] = {
      {"private group", {{"gid", "g"}, {"name", "家人"}, {"cat1", 1}}, 0, "100", "来自私密群", "家人", "仅群成员可见", false},
      {"public group", {{"gid", "g"}, {"name", "户外"}, {"cat1", 2}}, 1, "100", "来自公开群", "户外", "所有人可见", false},
      {"union", {{"gid", "g"}, {"name", "联盟"}, {"cat1", 2}, {"cat2", 1}}, 0, "100", "来自联盟", "联盟", "所有人可见", false},
      {"friends' side of a group", {{"gid", "g"}, {"name", "户外"}, {"cat1", 2}}, 2, "100", "来自", "作者的相册", "仅好友可见", false},
      {"my own album", {{"gid", "g"}, {"name", "户外"}, {"cat1", 1}}, 2, "1", "来自", "我的相册", "仅好友可见", false},
      {"a wide private name is capped", {{"gid", "g"}, {"name", wide}, {"cat1", 1}}, 0, "100", "来自私密群", wide, "仅群成员可见", true},
      {"a wide public name is capped", {{"gid", "g"}, {"name", wide}, {"cat1", 2}}, 0, "100", "来自公开群", wide, "所有人可见", true},
      {"a wide temporary chat name is capped", {{"gid", "g"}, {"name", wide}, {"cat1", 0}}, 0, "100", "来自", wide, "仅好友可见", true},
      {"a chat room is not capped", {{"gid", "g"}, {"name", wide}, {"cat1", 3}}, 0, "100", "来自", wide, "仅好友可见", false},
  };
  // With `bShareToFriends` at 2 the group's own name gives way to an album: the author's, or "my
  // album" when the author is the signed-in user. The tip then says friends only, even for a
  // public group.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    show(feed({{"text", "x"}, {"group", c.group}, {"group_id", "g"}, {"bShareToFriends", c.shareToFriends},
               {"uid", c.author}, {"user", user(c.author, "作者")}}));
    EXPECT_EQ(cell->groupTypeLabel->text(), c.type);
    EXPECT_EQ(cell->groupNameLabel->text(), c.name);
    EXPECT_EQ(cell->groupTypeTipLabel->text(), c.tip);
    double nameWidth = cell->groupNameLabel->frame().width();
    // Capped at 80, and further where the tip would reach the like/comment button.
    if (c.capped) {
      EXPECT_LE(nameWidth, 80);
      // The lower bound makes sure the name is not squeezed to almost nothing when the tip needs
      // the room.
      EXPECT_GT(nameWidth, 40);
    } else {
      // The 1000 in effect lifts the limit for the wide name that is not capped; short names still
      // have to stay within 80.
      EXPECT_LE(nameWidth, c.name == wide ? 1000 : 80);
    }
    if (c.name == wide && !c.capped) EXPECT_GT(nameWidth, 80);
    ui::Rect type = cell->groupTypeLabel->frame(), line = cell->groupContainerView->frame();
    EXPECT_EQ(cell->groupNameLabel->frame().x(), type.maxX() + 5);
    // The 15 takes in the 5-point gap between type and name, checked above, and leaves 10 over. A
    // type of 60 and a name of 30 would give a line of 105.
    EXPECT_EQ(line.width(), type.width() + nameWidth + 15);
    EXPECT_EQ(cell->groupTypeTipLabel->frame().x(), line.maxX() + 8);
    EXPECT_EQ(cell->groupTypeTipLabel->frame().y(), line.y());
    // Both frames are turned into window coordinates first, since frames in different parent views
    // cannot be compared directly.
    const ui::Rect tip = cell->groupTypeTipLabel->convertRectTo(cell->groupTypeTipLabel->bounds(), nullptr);
    const ui::Rect button = cell->likeAndCommentsBtn->convertRectTo(cell->likeAndCommentsBtn->bounds(), nullptr);
    EXPECT_LT(tip.maxX(), button.x()) << "the tip runs into the like/comment button";
    // Compares the label with the measured width of its text, so a tip that escapes the button by
    // being cut short also fails.
    EXPECT_GE(tip.width(), ui::TextLayout::sizeWithFont(c.tip, cell->groupTypeTipLabel->font()).width) << "the tip is whole";
    if (std::string(c.what) == "a wide public name is capped") uitest::keepScreenshot(driver, "feed-row-wide-public-group");
  }
}

TEST_F(FeedRowTest, AlbumTextsCountNamesLikeTheServiceDoes) {
  // A Chinese character counts as two and a Latin letter as one, with a limit of ten. Six Chinese
  // characters make 12 and are cut to five plus dots; eleven letters are cut to ten; five Chinese
  // characters make exactly 10 and stay whole.
  struct Case {
    std::string nick, album;
  } cases[] = {
      {"六个汉字名字", "六个汉字名...的相册"},
      {"abcdefghijk", "abcdefghij...的相册"},
      {"abcde", "abcde的相册"},
      {"五个汉字名", "五个汉字名的相册"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nick);
    // No group of its own: the album stands in for the group's name.
    show(feed({{"text", "x"}, {"group_id", "0"}, {"uid", "100"}, {"user", user("100", c.nick)}}));
    EXPECT_EQ(cell->groupNameLabel->text(), c.album);
  }
}

TEST_F(FeedRowTest, SummaryLineAndItsRoom) {
  json a = user("2", "甲");
  // Builds an activity with the given comment count; the list holds one comment if the count is
  // not zero, and is left out otherwise.
  auto activity = [&](int comments) {
    json dict = {{"fflag", 2}, {"text", test::activityBody("t", "d", std::nullopt)}, {"comments_count", comments}};
    if (comments) dict["comments"] = {comment("c", a, "去")};
    return feed(dict);
  };
  // `areaY` is 78 when the summary line keeps its room and 63 when the area moves up by 15. An
  // empty summary alone does not move it: without a group line, a place or an activity the room
  // stays.
  struct Case {
    const char* what;
    std::shared_ptr<KRFeedInfo> f;
    bool groupLine, hidden;
    std::string text;  // "" hidden
    double areaY;
  } cases[] = {
      {"likes and comments", feed({{"text", "x"}, {"likes_count", 3}, {"comments_count", 2}}), true, false, "3赞 · 2评论", 78},
      {"nothing yet, group line", feed({{"text", "x"}}), true, false, "", 63},
      {"nothing yet, no group line, no place", feed({{"text", "x"}}), false, false, "", 78},
      {"hidden by the list, group line", feed({{"text", "x"}, {"likes_count", 3}}), true, true, "", 63},
      {"hidden by the list, place", feed({{"text", "x"}, {"likes_count", 3}, {"geo", {{"address", "p"}}}}), false, true, "", 63},
      {"activity with comments keeps its line though hidden", activity(1), true, true, "1评", 78},
      {"activity without comments", activity(0), false, false, "", 63},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    show(c.f, c.groupLine, c.hidden);
    EXPECT_EQ(cell->likeAndCommentsLabel->isHidden(), c.text.empty());
    // The text is left unchecked when the label is hidden, since a reused cell may still hold an
    // old one.
    if (!c.text.empty()) EXPECT_EQ(cell->likeAndCommentsLabel->text(), c.text);
    EXPECT_EQ(cell->commentContainerView->frame().y(), c.areaY);
    // The button moves with the area: 46 below the block's top when the area is at 78, and 31 when
    // it is at 63.
    EXPECT_EQ(cell->likeAndCommentsBtn->frame().y(),
              cell->likeAndCommentContainerView->frame().y() + 46 - (c.areaY == 63 ? 15 : 0));
  }
}

TEST_F(FeedRowTest, ActivityBox) {
  auto now = base::Date::now();
  // The member text follows the likes count but starts at one: 0 joined reads "1人", while 4 and 7
  // are shown as they are. The offsets place the change from started to finished somewhere between
  // ten minutes and three hours after the start.
  struct Case {
    double offset;
    int joined;
    std::string state, members;
    ui::Color colour;
  } cases[] = {
      {3600, 0, "|报名中", "1人", ui::Color::rgb255(255, 43, 81)},
      {-600, 4, "|已开始", "4人", ui::Color::rgb255(4, 178, 0)},
      {-3 * 3600, 7, "|已结束", "7人", ui::Color::rgb255(156, 156, 156)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    auto start = now.addingTimeInterval(c.offset);
    show(feed({{"fflag", 2}, {"text", test::activityBody("周末登山", "集合", start)}, {"likes_count", c.joined}}));
    EXPECT_FALSE(cell->activityContainerView->isHidden());
    EXPECT_EQ(cell->activityNameLabel->text(), "周末登山");
    // The expected date goes through the same helper as the label, so this checks the prefix and
    // that the right start time is used, not the date format.
    EXPECT_EQ(cell->activityTimeLabel->text(), "活动时间：" + utils::KRUIUtils::dateDiscriptionFromDate(start));
    EXPECT_EQ(cell->activityStateLabel->text(), c.state);
    EXPECT_EQ(cell->activityStateLabel->textColor(), c.colour);
    EXPECT_EQ(cell->activityMemberNumLabel->text(), c.members);
    EXPECT_FALSE(cell->activityMemberNumView->isHidden());
    EXPECT_EQ(cell->feedGeoAddressView->frame().x(), 60);
  }
}

TEST_F(FeedRowTest, LinkTipsAndBoxes) {
  // The box is 36 high with a name alone and 58 when a description line is added below it.
  struct Case {
    std::string type, tip;
    bool image, desc;
    double boxHeight;
  } cases[] = {
      {"status", "分享了一个动态", false, false, 36},
      {"link", "分享了一个链接", false, false, 36},
      {"activity", "分享了一个活动", true, true, 58},
      {"cengfan", "分享了一个蹭饭", true, true, 58},
      // An unknown kind shows an empty tip, not the last row's.
      {"poll", "", false, false, 36},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Every case carries an address, yet just the activity and the meal show it; the other types
    // must leave it out although it is there.
    show(feed({{"fflag", 4}, {"text", test::shareBody(c.type, "说明", "名字", "", "", nullptr, {{"geo", {{"address", "香山"}}}})}}));
    EXPECT_FALSE(cell->linkTipLabel->isHidden());
    EXPECT_EQ(cell->linkTipLabel->text(), c.tip);
    EXPECT_FALSE(cell->linkContainerView->isHidden());
    EXPECT_EQ(cell->linkContainerView->frame().height(), c.boxHeight);
    EXPECT_EQ(cell->linkImageView->isHidden(), !c.image);
    EXPECT_EQ(cell->linkDescLabel->isHidden(), !c.desc);
    // The image takes 50 points, so the name starts at 61 beside it and at 11 when there is none.
    EXPECT_EQ(cell->linkNameLabel->frame().x(), c.image ? 61 : 11);
    EXPECT_EQ(cell->linkNameLabel->text(), "名字");
    if (c.desc) EXPECT_EQ(cell->linkDescLabel->text(), "香山");
    EXPECT_EQ(cell->linkTipLabel->frame().x(), cell->userNameLabel->frame().maxX() + 10);
  }
  // Shown right after the link rows on the same cell, so the tip and the box that were visible a
  // moment ago must be hidden again.
  show(feed({{"fflag", 4}, {"text", test::shareBody("direct_train", "说明", "名字", "", "正文")}}));
  EXPECT_TRUE(cell->linkTipLabel->isHidden());
  EXPECT_FALSE(cell->linkTitleLabel->isHidden());
  EXPECT_EQ(cell->linkTitleLabel->text(), "说明");
  EXPECT_EQ(cell->feedTextLabel->text(), "正文");
  EXPECT_TRUE(cell->linkContainerView->isHidden());
}

TEST_F(FeedRowTest, PictureBlocks) {
  // Tiles are 75 wide and high with 4 between them, so three across make 3 × 75 + 2 × 4 = 233.
  // Four pictures sit two by two at 154, and ten need four rows, 4 × 75 + 3 × 4 = 312. A single
  // picture is 150 wide and keeps its shape: 150 × 480 / 640 = 112.5, which becomes 112.
  struct Case {
    int n;
    double w, h, spacing;
  } cases[] = {{1, 150, 112, 0}, {2, 154, 75, 4}, {3, 233, 75, 4}, {4, 154, 154, 4},
               {5, 233, 154, 4}, {9, 233, 233, 4}, {10, 233, 312, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    show(feed({{"text", "照片"}, {"pic", picIds(c.n)}}));
    ui::Rect block = cell->feedImageContainerView->frame();
    EXPECT_FALSE(cell->feedImageContainerView->isHidden());
    EXPECT_EQ(block.width(), c.w);
    EXPECT_EQ(block.height(), c.h);
    EXPECT_EQ(block.x(), 55);
    EXPECT_EQ(block.y(), cell->feedInfoContainerView->frame().maxY() + 5);
    EXPECT_EQ(cell->imageGridView->itemSpacing(), c.spacing);
    EXPECT_EQ(cell->imageGridView->numberOfItems(), c.n);
    // The last tile ends at the block's corner.
    ui::Rect last = cell->imageGridView->rectForItemAtIndex(c.n - 1);
    // The width is just an upper bound because the last row may be part full: the tenth picture
    // stands alone in the first column and ends at 75, not 233. The height must match exactly.
    EXPECT_LE(last.maxX(), c.w);
    EXPECT_EQ(last.maxY(), c.h);
  }
  auto sending = feed({{"text", "照片"}, {"pic", picIds(2)}});
  // Set on the feed before it is shown, since the cell reads it while filling.
  sending->isAnimationSending = true;
  show(sending);
  EXPECT_TRUE(cell->feedImageContainerView->isHidden()) << "the flight shows the pictures";
}

// The grid only lays the pictures out: a finger dragging over them moves the list around the row.
TEST_F(FeedRowTest, DraggingOverThePicturesScrollsTheList) {
  // The row is placed by hand here and not through `show`, because it must sit inside a scroll
  // view and not directly in the root. The content is far taller than the view so that there is
  // room to scroll.
  auto list = std::make_shared<ui::ScrollView>(root->bounds());
  list->setContentSize({320, 2000});
  root->addSubview(list);
  auto f = feed({{"text", "照片"}, {"pic", picIds(3)}});
  const double height = Cell::heightOfCellForFeedInfo(*f);
  cell->setFrame(ui::Rect(0, 100, 320, height));
  cell->setFeedInfo(f);
  list->addSubview(cell);
  driver.settle();
  auto tile = cell->imageGridView->cellForItemAtIndex(1);
  ASSERT_TRUE(tile);
  // A tap still opens the picture.
  ASSERT_TRUE(driver.tap(tile));
  EXPECT_EQ(recorder->calls, std::vector<std::string>{"image 1"});
  const ui::Point from = uitest::UIDriver::screenCenterOf(*tile);
  // The drag starts on a tile and goes up by 150. The expected offset is just over 100, which
  // leaves room for the distance spent before a touch counts as a drag.
  driver.drag(from, {from.x, from.y - 150});
  driver.settle();
  EXPECT_GT(list->contentOffset().y, 100);
  EXPECT_EQ(cell->imageGridView->contentOffset().y, 0) << "the grid itself stays put";
}

TEST_F(FeedRowTest, TextFoldsAt196) {
  // Yields two texts on either side of the limit: one that still fits into 196 and one that goes
  // over it.
  auto [fits, over] = test::textsAroundHeight(196);
  show(feed({{"text", fits}}));
  EXPECT_TRUE(cell->showMoreButton->isHidden());
  EXPECT_EQ(cell->feedTextLabel->frame().height(), test::measured(fits, 14, 254));
  // The feed is kept in a variable because the same object is expanded and shown again below.
  auto f = feed({{"text", over}});
  show(f);
  ASSERT_TRUE(driver.isShowing("显示更多"));
  EXPECT_EQ(cell->feedTextLabel->frame().height(), 196);
  uitest::keepScreenshot(driver, "feed-row-folded");
  ASSERT_TRUE(driver.tap("显示更多"));
  EXPECT_EQ(recorder->calls, std::vector<std::string>{"show more"});
  // The list answers by expanding and reloading the row.
  f->bExpand = true;
  // Showing again also asks for the height again, which now has to allow for the full text instead
  // of the folded 196.
  show(f);
  EXPECT_TRUE(driver.isShowing("收起"));
  EXPECT_EQ(cell->feedTextLabel->frame().height(), test::measured(over, 14, 254));
}

TEST_F(FeedRowTest, TapsReachTheDelegate) {
  auto f = feed({{"text", "x"}, {"pic", picIds(5)}, {"group", {{"gid", "g"}, {"name", "户外"}, {"cat1", 2}}}, {"group_id", "g"}});
  show(f);
  ASSERT_TRUE(driver.tap(cell->userAvatarBtn));
  ASSERT_TRUE(driver.tap(cell->groupContainerButton));
  ASSERT_TRUE(driver.tap(cell->likeAndCommentsBtn));
  auto tile = cell->imageGridView->cellForItemAtIndex(2);
  ASSERT_TRUE(tile);
  ASSERT_TRUE(driver.tap(tile));
  // The second row of five holds two tiles: the third place is empty.
  driver.tapAt(cell->imageGridView->convertPointTo({195, 115}, nullptr));
  // The last tap, at (195, 115), falls in the third column (158 to 233) and the second row (79 to
  // 154), where five pictures leave a gap. It counts as a tap on the row and gives "click", not an
  // image index.
  EXPECT_EQ(recorder->calls,
            (std::vector<std::string>{"avatar", "group", "like-comment", "image 2", "click"}));
  EXPECT_EQ(recorder->likeRect, cell->likeAndCommentsBtn->frame()) << "the button in the cell's coordinates";

  // A through-train picture opens the feed, not the photo browser.
  recorder->calls.clear();
  show(feed({{"fflag", 4}, {"text", test::shareBody("direct_train", "d", "n", "", "c", json::array({"img://a"}))}}));
  EXPECT_EQ(cell->feedImageContainerView->frame().size.width, 150);
  EXPECT_EQ(cell->feedImageContainerView->frame().size.height, 150);
  ASSERT_TRUE(driver.tap(cell->imageGridView->cellForItemAtIndex(0)));
  EXPECT_EQ(recorder->calls, std::vector<std::string>{"click"});

  // The link box highlights while pressed and clears 0.15 s after the tap.
  recorder->calls.clear();
  show(feed({{"fflag", 4}, {"text", test::shareBody("link", "d", "n")}}));
  // The press is split into down and up so that the colour can be checked while the finger is
  // still on the box.
  auto finger = driver.touchDown(uitest::UIDriver::screenCenterOf(*cell->shareLinkButton));
  EXPECT_EQ(cell->shareLinkButton->backgroundColor(), ui::Color::rgb255(241, 241, 241, 0.3));
  driver.touchUp(finger, uitest::UIDriver::screenCenterOf(*cell->shareLinkButton));
  EXPECT_EQ(recorder->calls, std::vector<std::string>{"share link"});
  // The test clock is moved past the 0.15 s delay; without this the highlight would still be
  // there.
  env.advance(0.2);
  EXPECT_EQ(cell->shareLinkButton->backgroundColor(), ui::Color::clear());

  // A feed being published has no like/comment button; a group tap needs an author.
  auto publishing = feed({{"text", "x"}});
  publishing->feedId = std::nullopt;
  show(publishing);
  EXPECT_TRUE(cell->likeAndCommentsBtn->isHidden());
  recorder->calls.clear();
  auto authorless = feed({{"text", "x"}, {"group", {{"gid", "g"}, {"name", "户外"}, {"cat1", 2}}}});
  // The author is removed after the feed is built, so the group is there but there is nobody to
  // open it for.
  authorless->userInfo = nullptr;
  show(authorless);
  // Called directly instead of tapped, so the check reaches the action itself and does not depend
  // on the button being shown.
  cell->groupClickAction();
  EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(FeedRowTest, NameLinksOfLikesAndComments) {
  json a = user("2", "甲"), b = user("3", "乙乙");
  show(feed({{"text", "x"}, {"likes", {like("2", "甲"), like("3", "乙乙")}},
             {"comments", {comment("c1", a, "看 http://example.org/p"), comment("c2", b, "好", {{"user", a}})}}}));
  EXPECT_EQ(cell->likeNamesLabel->text(), "      甲，乙乙");
  // The names follow six spaces that leave room for the heart icon. 甲 is therefore at 6 with
  // length 1, the comma at 7, and 乙乙 at 8 with length 2.
  ASSERT_TRUE(tapLink(cell->likeNamesLabel, {6, 1}));
  ASSERT_TRUE(tapLink(cell->likeNamesLabel, {8, 2}));
  // Comment texts are tagged by their place in the list, base plus index, so they can be found
  // without knowing the view tree.
  auto first = driver.findByTag(Cell::kCommentTextTagBase);
  auto second = driver.findByTag(Cell::kCommentTextTagBase + 1);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(tapLink(first, {0, 1}));
  ASSERT_TRUE(tapLink(second, {0, 2}));
  // In a reply the second name is a link too. It starts after the two characters of 乙乙 and the
  // five characters that join the names.
  ASSERT_TRUE(tapLink(second, {2 + 5, 1}));
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"user 2", "user 3", "user 2", "user 3", "user 2"}));
  // Any other link in a comment goes to the application's handler.
  ASSERT_TRUE(tapLink(first, {5, 20}));
  // The tapped range {5, 20} skips the name, the colon, a space, 看 and another space, five
  // characters in all, and covers the twenty of the address.
  EXPECT_EQ(app->links, std::vector<std::string>{"http://example.org/p"});
}

TEST_F(FeedRowTest, CommentLineTouchAsksForAReply) {
  json a = user("2", "甲");
  show(feed({{"text", "x"}, {"comments", {comment("c1", a, "第一条"), comment("c2", a, "第二条")}}}));
  auto lines = shownLines();
  ASSERT_EQ(lines.size(), 2u);
  auto line = lines[1];
  auto finger = driver.touchDown(rightOf(*line));
  EXPECT_EQ(line->backgroundColor(), ui::Color::rgb255(241, 241, 241));
  // The reply is asked for as soon as the finger goes down, not when it is lifted.
  ASSERT_EQ(recorder->calls, std::vector<std::string>{"reply 1"});
  // Each frame is relative to its parent, so the three offsets are added up to give the line's
  // bottom in the cell's own coordinates, which is what the delegate receives.
  double bottom = cell->likeAndCommentContainerView->frame().y() + cell->commentContainerView->frame().y() +
                  line->frame().maxY();
  EXPECT_EQ(recorder->replyY, bottom);
  driver.touchUp(finger, rightOf(*line));
  EXPECT_EQ(line->backgroundColor(), ui::Color::rgb255(241, 241, 241)) << "cleared a moment later";
  env.advance(0.3);
  EXPECT_EQ(line->backgroundColor(), ui::Color::clear());
  // A cancelled touch clears at once.
  auto again = driver.touchDown(rightOf(*lines[0]));
  EXPECT_EQ(recorder->calls.back(), "reply 0");
  // The cancel is sent to the line directly, while the driver's finger is still down. The lift
  // that follows ends that touch, and the last advance lets any delayed clearing run while the
  // cell is still alive.
  lines[0]->touchesCancelled({}, nullptr);
  EXPECT_EQ(lines[0]->backgroundColor(), ui::Color::clear());
  driver.touchUp(again, rightOf(*lines[0]));
  env.advance(0.3);
}

TEST_F(FeedRowTest, LongPressCopiesTheCommentText) {
  json a = user("2", "甲");
  show(feed({{"text", "x"}, {"comments", {comment("c1", a, "复制我"), comment("c2", a, "别的")}}}));
  auto line = shownLines().front();
  ASSERT_TRUE(driver.longPress(line));
  ASSERT_TRUE(app->menu->isMenuVisible());
  EXPECT_EQ(app->menu->visibleItems(), (std::vector<ui::MenuItem>{{"复制", "copyReplyTextAction:"}}));
  EXPECT_EQ(app->menu->arrowDirection, ui::MenuArrowDirection::Down);
  // The menu points 10 below the top of the pressed line, again added up through the nested frames
  // into the cell's coordinates.
  EXPECT_EQ(app->menu->targetRect().y(), cell->likeAndCommentContainerView->frame().y() +
                                             cell->commentContainerView->frame().y() + line->frame().y() + 10);
  EXPECT_TRUE(cell->canPerformAction(Cell::kCopyAction, app->menu.get()));
  EXPECT_FALSE(cell->canPerformAction(Cell::kCopyAction, nullptr)) << "only the application's menu";
  ASSERT_TRUE(driver.tapMenuItem("复制"));
  EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), std::optional<std::string>("复制我"));
  // The copied text is meant to last beyond the app's run, which is why `TearDown` has to purge
  // the pasteboard.
  EXPECT_TRUE(ui::Pasteboard::generalPasteboard().isPersistent());
  // The comment remembered for the menu is let go once it has been copied, so a later copy cannot
  // pick up an old one.
  EXPECT_FALSE(cell->commentInfoForTesting());
}

TEST_F(FeedRowTest, CommentLinesComeFromAPoolOfAtMostTen) {
  json a = user("2", "甲");
  auto withComments = [&](int n) {
    json list = json::array();
    for (int i = 1; i <= n; ++i) list.push_back(comment("c" + std::to_string(i), a, "评论" + std::to_string(i)));
    return feed({{"text", "x"}, {"comments", list}, {"comments_count", n}});
  };
  show(withComments(12));
  auto lines = shownLines();
  ASSERT_EQ(lines.size(), 10u) << "the last ten";
  // Of twelve comments the last ten are shown, so the first line is number 12 − 10 + 1 = 3.
  EXPECT_EQ(lines.front()->textLabel()->text(), "甲: 评论3");
  EXPECT_EQ(lines.back()->textLabel()->text(), "甲: 评论12");
  EXPECT_EQ(cell->commentPoolSizeForTesting(), 0u);
  show(withComments(2));
  lines = shownLines();
  ASSERT_EQ(lines.size(), 2u) << "no stale line stays";
  EXPECT_EQ(lines[0]->textLabel()->text(), "甲: 评论1");
  // A reused line must be given the tag of its new place, or lookups by tag would find the wrong
  // comment.
  EXPECT_EQ(lines[1]->textLabel()->tag(), Cell::kCommentTextTagBase + 1);
  // Ten lines were made for the first fill and two are in use now, so eight wait in the pool.
  EXPECT_EQ(cell->commentPoolSizeForTesting(), 8u);
  // The lines came back from the pool: no new ones were made.
  show(withComments(12));
  // Ten lines are needed and the eight waiting ones plus the two already shown are enough, which
  // leaves the pool empty.
  EXPECT_EQ(cell->commentPoolSizeForTesting(), 0u);
  show(withComments(0));
  EXPECT_EQ(cell->commentPoolSizeForTesting(), 10u);
  // The pool is already full with ten at this point, so each of these eleven lines has to be
  // turned away.
  for (int i = 0; i < 11; ++i) cell->queueReusableCell(CustomComView::make(ui::Rect(0, 0, 10, 10)));
  EXPECT_EQ(cell->commentPoolSizeForTesting(), 10u) << "never more than ten";
  EXPECT_TRUE(shownLines().empty());
  EXPECT_TRUE(cell->likebgImageView->isHidden());
}

TEST_F(FeedRowTest, LikesLine) {
  show(feed({{"text", "x"}, {"likes", {like("2", "甲"), like("3", "乙乙")}}}));
  EXPECT_FALSE(cell->likeContainerView->isHidden());
  double h = cell->likeNamesLabel->frame().height();
  // The expected height is measured from the same string, leading spaces included, because they
  // can change where the names wrap.
  EXPECT_EQ(h, test::measured("      甲，乙乙", 13, 238));
  EXPECT_EQ(cell->likeContainerView->frame().height(), h + 12);
  EXPECT_EQ(cell->likeIconImageView->frame().y(), 7);
  EXPECT_TRUE(cell->likeSpaceImageView->isHidden()) << "no comments below";
  EXPECT_EQ(cell->likeNamesLabel->tag(), Cell::kLikeNamesTag);
  // An activity names no likers.
  show(feed({{"fflag", 2}, {"text", test::activityBody("t", "d", std::nullopt)}, {"likes", {like("2", "甲")}}}));
  // The feed does carry one like, so the line is hidden because of the kind of feed and not for
  // want of names.
  EXPECT_TRUE(cell->likeContainerView->isHidden());
}

TEST_F(FeedRowTest, PublishingFeedShowsItsLocalPictures) {
  auto f = feed({{"text", "刚刚拍的"}});
  f->feedId = std::nullopt;
  // A picture of 300 by 200 is scaled to the single-picture width of 150, which gives the height
  // of 100 expected below.
  f->images = {ui::Image::withColor(ui::Color::rgb255(230, 120, 60), {300, 200})->pngData()};
  show(f);
  // Taken after `show`, so this is the image kept from working out the height; the tile is
  // compared with it below.
  auto decoded = Cell::localImagesOf(*f).front();
  EXPECT_EQ(cell->feedImageContainerView->frame().size.width, 150);
  EXPECT_EQ(cell->feedImageContainerView->frame().size.height, 100);
  auto tile = cell->imageGridView->cellForItemAtIndex(0);
  ASSERT_TRUE(tile);
  auto picture = std::dynamic_pointer_cast<ui::ImageView>(tile->subviews().front());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->image(), decoded) << "the picture decoded for the height, not decoded again";
  show(f);
  // Showing the same feed again must hand back the same image: the decoded pictures stay with the
  // feed instead of being made afresh for each fill.
  EXPECT_EQ(Cell::localImagesOf(*f).front(), decoded);
}

}  // namespace feed_timeline_cell2_fill_test
}  // namespace parlix
