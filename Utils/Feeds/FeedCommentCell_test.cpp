// The comment row: its height and layout on the real text measure for plain
// comments, answers and activity feeds, the answered name's link, what each
// tap and press tells the list, and a few comments as a person sees them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedCommentCell.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "Utils/Shell/test/RecordingAppDelegate.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/base/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace feed_comment_cell_test {

using nlohmann::json;

// The model is filled from a dictionary through `setCommentInfoByDic`, as `commentsOf` does for a
// page, so the rows under test hold what parsing gives them and not hand-set fields.
std::shared_ptr<KRFeedCommentInfo> commentOf(const json& dict) {
  auto c = std::make_shared<KRFeedCommentInfo>();
  c->setCommentInfoByDic(dict);
  return c;
}

std::shared_ptr<KRFeedCommentInfo> plain(const std::string& text, const std::string& name = "小林") {
  return commentOf(test::comment("c1", test::user("201", name), text));
}

// The fourth argument becomes the answered comment, of which only the user is given. The author is
// 201 and the answered user 305, so a test can tell which of the two a tap reported.
std::shared_ptr<KRFeedCommentInfo> answer(const std::string& text, const std::string& answered = "阿华") {
  return commentOf(test::comment("c2", test::user("201", "小林"), text, {{"user", test::user("305", answered)}}));
}

// Overrides just the two click messages and leaves the name tap and the long press at the
// delegate's defaults. It stands for a list that does not take the optional messages.
class Recorder : public FeedCommentCellDelegate {
 public:
  void feedCommentCellActionBtnClickWithCell(FeedCommentCell&) override { ++actions; }
  void feedCommentCellAvatarClickWithCell(FeedCommentCell&) override { ++avatars; }
  int actions = 0, avatars = 0;
};

// Adds the optional messages to the counts of `Recorder`, so one object shows both what was sent
// and what was not.
class FullRecorder : public Recorder {
 public:
  void feedCommentCellCommentToClickWithCell(FeedCommentCell&, const std::shared_ptr<KRUserInfo>& user) override {
    // A null user is written as "(null)" and a user without an id as "", so either shows up as a
    // readable mismatch in the test instead of a crash.
    answered.push_back(user ? user->uid.value_or("") : "(null)");
  }
  void feedCommentCellCommentLongPressWithCell(FeedCommentCell&) override { ++presses; }
  std::vector<std::string> answered;
  int presses = 0;
};

// Gives each test an engine, a recording application delegate and a root view to put rows in. The
// engine and the delegate go up after the base fixture and come down before it, in reverse order.
class FeedCommentCellTest : public test::UtilsViewTest {
 protected:
  void SetUp() override {
    UtilsViewTest::SetUp();
    engine.emplace();
    KRAppDelegateInterface::install(app);
  }
  void TearDown() override {
    // The delegate is registered for the whole process, so it is taken out here; otherwise the
    // next test could still find this one's.
    KRAppDelegateInterface::install(nullptr);
    engine.reset();
    UtilsViewTest::TearDown();
  }
  // A row filled and shown as the list does, at the height it asked for.
  std::shared_ptr<FeedCommentCell> show(const std::shared_ptr<KRFeedCommentInfo>& c, bool activity = false,
                                        double y = 20) {
    auto cell = FeedCommentCell::make();
    EXPECT_TRUE(cell);
    if (!cell) return nullptr;
    // The height must be asked with the same `activity` flag the cell is given below, because the
    // flag changes the text width and with it the number of lines.
    cell->setFrame(ui::Rect(0, y, 320, FeedCommentCell::heightForCommentInfo(*c, activity)));
    cell->setIsActivityFeed(activity);
    cell->setCommentInfo(c);
    root->addSubview(cell);
    driver.settle();
    return cell;
  }
  // A point of the text label over the character at `index`, in the label.
  std::optional<ui::Point> pointOfCharacter(const KRExpressionLabel& label, size_t index) {
    // Tries points 2 apart, row by row from (1, 1), and returns the first one the label maps to
    // `index`. A character that no grid point hits gives no value, which `tapCharacter` turns into
    // a failure.
    const ui::Rect b = label.bounds();
    for (double y = 1; y < b.height(); y += 2)
      for (double x = 1; x < b.width(); x += 2)
        if (label.characterIndexAtPoint({x, y}) == index) return ui::Point{x, y};
    return std::nullopt;
  }
  void tapCharacter(const std::shared_ptr<FeedCommentCell>& cell, size_t index) {
    auto at = pointOfCharacter(*cell->commentTextLabel, index);
    // A fatal assertion leaves only this helper, so callers wrap it in `ASSERT_NO_FATAL_FAILURE`
    // to stop the test as well.
    ASSERT_TRUE(at) << index;
    driver.tapAt(cell->commentTextLabel->convertPointTo(*at, nullptr));
    driver.settle();
  }

  std::optional<test::FeedEngineScope> engine;
  std::shared_ptr<test::RecordingAppDelegate> app = std::make_shared<test::RecordingAppDelegate>();
};

TEST_F(FeedCommentCellTest, HeightAndLayoutFollowTheTextAndTheFeedKind) {
  const std::string longText(40, 'x');
  const std::string chinese = "今天的徒步路线很漂亮，下次还想一起去，记得带够水和干粮，山顶风大多穿一件外套。";
  struct Case {
    const char* what;
    std::shared_ptr<KRFeedCommentInfo> comment;
    bool activity;
    std::string shown;
  } cases[] = {
      {"one short line", plain("好"), false, "好"},
      {"empty text", plain(""), false, ""},
      {"long text", plain(chinese), false, chinese},
      {"long text in an activity", plain(chinese), true, chinese},
      {"a long word", plain(longText + longText), false, longText + longText},
      {"expressions", plain("[微笑][微笑]赞[强]"), false, "[微笑][微笑]赞[强]"},
      {"an answer", answer(chinese), false, "回复 阿华:" + chinese},
      {"an answer in an activity", answer("收到"), true, "回复 阿华:收到"},
      {"an answer to a name with a format mark", answer("好", "%@君"), false, "回复 %@君:好"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An activity row's avatar starts at 16 instead of 55, which is 39 points further left, and
    // its text is 39 points wider: 217 + 39 = 256. The right edge of the text is therefore the
    // same in both kinds.
    const double width = c.activity ? 256 : 217;
    // The name has to go in literally: "%@君" must give "回复 %@君:好", with the mark not taken as a
    // place to fill in.
    EXPECT_EQ(FeedCommentCell::getCommentTextByCommentInfo(*c.comment), c.shown);
    const double measured = test::measured(c.shown, 12, width);
    const double height = FeedCommentCell::heightForCommentInfo(*c.comment, c.activity);
    // The row adds 20 points to the text and is at least 34 high, so the minimum applies up to a
    // text height of 14. A text 30 high gives a row of 50, one 10 high gives 34.
    EXPECT_DOUBLE_EQ(height, std::max(measured + 20, 34.0));
    if (measured < 14) EXPECT_EQ(height, 34);

    auto cell = show(c.comment, c.activity);
    ASSERT_TRUE(cell);
    const double avatarX = c.activity ? 16 : 55;
    EXPECT_EQ(cell->userAvatarView->frame().x(), avatarX);
    EXPECT_EQ(cell->userNameLabel->frame().x(), avatarX + cell->userAvatarView->frame().width() + 8);
    EXPECT_EQ(cell->commentTextLabel->frame().x(), cell->userNameLabel->frame().x());
    EXPECT_EQ(cell->commentTextLabel->frame().width(), width);
    // Expressions are shown as pictures in the label's own text.
    if (c.shown.find("[微笑]") == std::string::npos) EXPECT_EQ(cell->commentTextLabel->text(), c.shown);
    EXPECT_EQ(cell->commentTextLabel->font().pointSize, 12);
    // The text fits the room the row's height leaves it.
    EXPECT_GE(cell->commentTextLabel->frame().height() + 0.5, measured);
    EXPECT_LE(cell->commentTextLabel->frame().maxY(), cell->bounds().height());
    // Every case is shown at the same y, so the row is removed before the next one would cover it.
    cell->removeFromSuperview();
  }
}

TEST_F(FeedCommentCellTest, AMeasureLeavesTheSharedLabelAsItWas) {
  auto& shared = KRExpressionLabel::shareInstance();
  // Heights are measured on one label shared by the process, so its picture size is state that can
  // leak between callers. A size of 30 stands for what another caller left there.
  shared.setImageSize({30, 30});
  const double first = FeedCommentCell::heightForCommentInfo(*plain("[微笑][微笑][微笑]"), false);
  EXPECT_EQ(shared.imageSize().width, 30) << "another row's measuring setting is put back";
  // A different leftover size is set before the second measure. Equal heights then show that the
  // measure sets its own picture size and does not use the one it finds.
  shared.setImageSize({0, 0});
  EXPECT_EQ(FeedCommentCell::heightForCommentInfo(*plain("[微笑][微笑][微笑]"), false), first)
      << "the height does not depend on what was measured before";
}

TEST_F(FeedCommentCellTest, TheNameIsCutToTheRoomBeforeTheTime) {
  auto comment = [](const std::string& name, double minutesAgo) {
    auto c = plain("好", name);
    // The interval is in seconds and negative for the past: 90 minutes ago is -5400.
    c->crateAt = base::Date::now().addingTimeInterval(-60 * minutesAgo);
    return c;
  };
  struct Case {
    const char* what;
    std::string name;
    bool activity;
  } cases[] = {
      {"short name", "林", false},
      {"long name", "一个非常非常非常非常非常非常非常非常长的名字", false},
      {"long name in an activity", "一个非常非常非常非常非常非常非常非常长的名字", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto cell = show(comment(c.name, 90), c.activity);
    ASSERT_TRUE(cell);
    const std::string time = cell->timeLabel->text();
    EXPECT_EQ(time, utils::KRUIUtils::dateDiscriptionFromNow(cell->commentInfo()->crateAt, true));
    ASSERT_FALSE(time.empty());
    const double timeWidth = ui::TextLayout::sizeWithFont(time, cell->timeLabel->font()).width;
    const double nameX = cell->userNameLabel->frame().x();
    // The room is what the row has left after the name's start, the time's width, 13 points and a
    // gap of 5. With a time 40 wide and a name starting at 90 it is 320 - 143 - 5 = 172.
    const double room = 320 - (timeWidth + nameX + 13) - 5;
    const double own = ui::TextLayout::sizeWithFont(c.name, cell->userNameLabel->font()).width;
    EXPECT_DOUBLE_EQ(cell->userNameLabel->frame().width(), std::min(own, room));
    // Only the frame is cut; the label keeps the full name as its text.
    EXPECT_EQ(cell->userNameLabel->text(), c.name);
    // A short name keeps its own width. A cut one must still leave the gap, the time and the 13
    // points inside 320, where the tiny allowance absorbs floating-point rounding.
    if (own < room) EXPECT_LT(cell->userNameLabel->frame().width(), room);
    else EXPECT_LE(cell->userNameLabel->frame().maxX() + 5 + 13 + timeWidth, 320.0 + 1e-9);
    cell->removeFromSuperview();
  }
}

TEST_F(FeedCommentCellTest, TheAnsweredNameIsALinkThatReportsThatUser) {
  auto recorder = std::make_shared<FullRecorder>();
  auto cell = show(answer("几点集合？ 详见 http://example.org/plan", "阿华"));
  ASSERT_TRUE(cell);
  cell->setDelegate(recorder);
  // The link covers the two characters of the name, after "回复 ".
  std::vector<ui::TextRange> userLinks;
  // The label also links the web address in the text, so the name's link is picked out by where it
  // starts: "回复 " takes positions 0 to 2.
  for (const auto& link : cell->commentTextLabel->links())
    if (link.range.location == 3) userLinks.push_back(link.range);
  ASSERT_EQ(userLinks.size(), 1u);
  EXPECT_EQ(userLinks[0], (ui::TextRange{3, 2}));

  // Position 4 is the second character of the name, so this also shows that the link reaches to
  // the name's end.
  ASSERT_NO_FATAL_FAILURE(tapCharacter(cell, 4));
  EXPECT_EQ(recorder->answered, std::vector<std::string>{"305"});
  // The word before the name and the text are no link.
  ASSERT_NO_FATAL_FAILURE(tapCharacter(cell, 1));
  // Position 5 is the colon and 6 the first character of the comment, so 7 lies inside plain text.
  ASSERT_NO_FATAL_FAILURE(tapCharacter(cell, 7));
  EXPECT_EQ(recorder->answered.size(), 1u);
  EXPECT_EQ(recorder->actions, 0) << "a tap on the text is the text's";
  EXPECT_TRUE(app->links.empty());

  // Any other link goes to the application.
  const std::string text = cell->commentTextLabel->text();
  // `find` counts bytes while the label counts UTF-16 units, so the text before the address is
  // measured again. Here it is 37 bytes of UTF-8 but 15 units, and `at + 3` is the "p" of "http".
  const size_t at = base::text::length16(text.substr(0, text.find("http")));
  ASSERT_NO_FATAL_FAILURE(tapCharacter(cell, at + 3));
  ASSERT_EQ(app->links.size(), 1u);
  EXPECT_NE(app->links[0].find("example.org/plan"), std::string::npos);
  EXPECT_EQ(recorder->answered.size(), 1u);

  // A list that does not answer the name's message is not told.
  auto plainRecorder = std::make_shared<Recorder>();
  cell->setDelegate(plainRecorder);
  ASSERT_NO_FATAL_FAILURE(tapCharacter(cell, 3));
  // The count is still 1 from the address tapped earlier; a 2 would mean that the unhandled name
  // tap had fallen through to the application.
  EXPECT_EQ(app->links.size(), 1u) << "the name is not passed on as a web link";
  EXPECT_EQ(plainRecorder->actions, 0);
}

TEST_F(FeedCommentCellTest, ButtonsAndTheLongPressReachTheList) {
  auto full = std::make_shared<FullRecorder>();
  auto cell = show(plain("长按我"));
  ASSERT_TRUE(cell);
  cell->setDelegate(full);
  ASSERT_TRUE(driver.tap(cell->userAvatarView));
  EXPECT_EQ(full->avatars, 1);
  // The action button lies over the comment icon only; the rest of the row
  // is left to the list's own tap.
  driver.tapAt(cell->convertPointTo({315, cell->bounds().height() - 3}, nullptr));
  driver.settle();
  EXPECT_EQ(full->actions, 0) << "right of the time";
  ASSERT_TRUE(driver.tap(cell->actionButton));
  EXPECT_EQ(full->actions, 1);
  ASSERT_TRUE(driver.longPress(cell));
  driver.settle();
  EXPECT_EQ(full->presses, 1);
  // The count stays at the 1 from the button tap above, so the press did not also count as a
  // click.
  EXPECT_EQ(full->actions, 1) << "a long press is no tap";

  // The avatar shows the placeholder until the commenter's picture arrives.
  auto image = cell->userAvatarView->imageForState(ui::ControlState::Normal);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->name(), ui::Image::named(FeedCommentCell::kAvatarPlaceholder)->name());

  // Without the optional message the press is not sent, and nothing breaks.
  auto required = std::make_shared<Recorder>();
  cell->setDelegate(required);
  ASSERT_TRUE(driver.longPress(cell));
  driver.settle();
  EXPECT_EQ(required->actions, 0);
  // A list that went away is not told.
  required.reset();
  // The recorder went with the test's reference, so no counter is left to read; the tap only has
  // to go through without it.
  ASSERT_TRUE(driver.tap(cell->userAvatarView));
}

TEST_F(FeedCommentCellTest, AFewCommentsAsAPersonSeesThem) {
  ASSERT_TRUE(ui::InterfaceRegistry::shared().has(FeedCommentCell::kInterfaceName));
  auto timed = [](std::shared_ptr<KRFeedCommentInfo> c, double minutesAgo) {
    c->crateAt = base::Date::now().addingTimeInterval(-60 * minutesAgo);
    return c;
  };
  // Ages are in minutes: `60 * 26` is 26 hours and `60 * 24 * 3` is three days, so the rows show
  // times from minutes to days old.
  const std::pair<std::shared_ptr<KRFeedCommentInfo>, bool> rows[] = {
      {timed(plain("这条路线真不错！"), 5), false},
      {timed(answer("周六早上八点，地铁站B口集合", "阿华"), 30), false},
      {timed(plain("今天的徒步路线很漂亮，下次还想一起去，记得带够水和干粮，山顶风大，多穿一件外套。", "山里的风"), 90),
       false},
      {timed(plain("[微笑][强] 收到，一定准时", "小王"), 60 * 26), false},
      {timed(answer("活动里的评论更宽一些", "林"), 60 * 24 * 3), true},
  };
  double y = 20;
  bool first = true;
  for (const auto& [comment, activity] : rows) {
    auto cell = show(comment, activity, y);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "FeedCommentCell");
    // The icon is switched from outside the cell, as its owner would do it; here only the first
    // row shows it.
    cell->commentIconView->setHidden(!first);
    first = false;
    // The next row starts where this one ends, so a wrong height would show in the picture as a
    // gap or an overlap.
    y += cell->frame().height();
  }
  driver.settle();
  const std::string screen = driver.dump();
  // The row with expressions is looked up by its name, "小王", since its codes are drawn as
  // pictures. A failure prints the whole dump.
  for (const char* text : {"这条路线真不错！", "回复 阿华:周六早上八点，地铁站B口集合", "山里的风", "小王"})
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  uitest::keepScreenshot(driver, "feed-comment-rows");
}

}  // namespace feed_comment_cell_test
}  // namespace parlix
