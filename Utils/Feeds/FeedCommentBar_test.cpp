// The comment bar as a person uses it on a screen-high host view: the
// placeholder, the length limit counted the service's way, sending, the
// growing field, following the keyboard and the expression panel, with what
// the owner hears of each move.

#include "Utils/Feeds/FeedCommentBar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "Utils/Views/EmoJiView.h"
#include "Utils/Views/ExpressionViewController.h"
#include "Utils/Views/KRGrowingTextView.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/base/Text.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace feed_comment_bar_test {

using Move = FeedCommentBarDelegate::Move;
using testing::ElementsAre;

// Counts pieces, not bytes or characters: repeat("[微笑]", 46) is 184 characters long.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Stands in for a feed screen and records what the bar tells it. The two switches let a test turn
// away keyboard notices or react to a send from inside the callback.
class Owner : public FeedCommentBarDelegate {
 public:
  struct Seen {
    Move move;
    double top;
    bool animated;
    double duration;
  };
  void commentBarSend(FeedCommentBar& bar) override {
    // The text is copied before the field is emptied, so the record keeps what was sent.
    sent.push_back(bar.text());
    // As the detail screen does: the field empties and closes at once.
    if (clearOnSend) {
      bar.clearText();
      bar.closeInput();
    }
  }
  void commentBarDidMove(FeedCommentBar&, Move move, double top) override {
    // The animation state is read during the call itself; afterwards it could no longer show
    // whether the bar reported from inside its animation block.
    moves.push_back({move, top, ui::View::isInsideAnimationBlock(), ui::View::currentAnimationDuration()});
  }
  bool commentBarShouldFollowKeyboard(FeedCommentBar&) override { return follow; }
  std::vector<Move> kinds() const {
    std::vector<Move> out;
    for (const auto& m : moves) out.push_back(m.move);
    return out;
  }

  std::vector<std::string> sent;
  std::vector<Seen> moves;
  bool follow = true;
  bool clearOnSend = false;
};

// Gives each test a fresh bar placed in the root view, with a recording owner and a configured
// maximum of 280, which makes a limit of 140.
class FeedCommentBarTest : public test::UtilsViewTest {
 protected:
  void SetUp() override {
    UtilsViewTest::SetUp();
    engine.emplace(nlohmann::json{{"limits", {{"comment", {{"max", 280}, {"min", 1}}}}}});
    // The configuration has to be in force by now, because make() reads the limit once and keeps
    // it in the bar.
    bar = FeedCommentBar::make(root->bounds().width());
    owner = std::make_shared<Owner>();
    bar->setDelegate(owner);
    bar->placeIn(root);
    driver.settle();
  }
  void TearDown() override {
    bar.reset();
    engine.reset();
    UtilsViewTest::TearDown();
  }

  double hostHeight() const { return root->bounds().height(); }
  double barHeight() const { return bar->toolbarContainerView->frame().height(); }
  // Equals hostHeight() while the panel is closed, and the bar's lower edge while the keyboard or
  // the panel is up.
  double panelTop() const { return bar->expressionView->frame().y(); }
  std::string text() const { return bar->text(); }
  const std::string& placeholder() const { return bar->placeHolderLabel->text(); }

  std::vector<std::string> alerts() const {
    std::vector<std::string> out;
    for (const auto& a : ui::AlertView::visibleAlerts()) out.push_back(a->message());
    return out;
  }
  // A failed ASSERT leaves this helper but not the test that called it; a test that has to stop
  // there wraps the call in ASSERT_NO_FATAL_FAILURE.
  void closeAlert() { ASSERT_TRUE(driver.tapAlertButton("确定")); }

  // A paste: the whole text in one change, as the edit menu gives it.
  void paste(const std::string& s) {
    // The bar sees one replacement holding the whole string, so a line break inside it is not the
    // lone "\n" that sends.
    bar->growingTextView->internalTextView()->insertText(s);
    driver.settle();
  }

  static std::shared_ptr<KRFeedCommentInfo> commentBy(const std::string& name) {
    auto c = std::make_shared<KRFeedCommentInfo>();
    c->setCommentInfoByDic(test::comment("c7", test::user("305", name), "说得好"));
    return c;
  }

  void shot(const std::string& name) { uitest::keepScreenshot(driver, "feed_comment_bar_" + name); }

  // Optional, so that a test can end this configuration and start another in the middle of its
  // run.
  std::optional<test::FeedEngineScope> engine;
  std::shared_ptr<FeedCommentBar> bar;
  std::shared_ptr<Owner> owner;
};

// ---- Views and placeholder ---------------------------------------------------------------------

TEST_F(FeedCommentBarTest, TheBarSitsAtTheBottomWithItsFieldSetForOneToThreeLines) {
  // Adding the bar's height to its top has to give the host's height, so the bar ends exactly at
  // the bottom edge.
  EXPECT_DOUBLE_EQ(bar->barTop(), hostHeight() - barHeight());
  EXPECT_DOUBLE_EQ(panelTop(), hostHeight()) << "the panel waits just below the visible area";
  EXPECT_EQ(bar->maxReplyTextLength, 140);
  auto field = bar->growingTextView;
  EXPECT_DOUBLE_EQ(field->minHeight(), field->heightForLines(1));
  EXPECT_DOUBLE_EQ(field->maxHeight(), field->heightForLines(3));
  EXPECT_EQ(field->internalTextView()->returnKeyType, ui::ReturnKeyType::Send);
  EXPECT_EQ(field->internalTextView()->font().pointSize, 15);
  EXPECT_FALSE(bar->placeHolderLabel->isHidden());
  EXPECT_EQ(placeholder(), "评论");
  EXPECT_TRUE(bar->inputViewBgImageView->image());
  EXPECT_TRUE(bar->toolbarBgImageView->image());
  EXPECT_FALSE(bar->expressionViewController) << "the panel's pages are made on first use";
  EXPECT_FALSE(bar->emoJiView);
  // The dump marks pictures that could not be loaded, so this one check covers the pictures in the
  // view tree.
  EXPECT_THAT(driver.dump(), testing::Not(testing::HasSubstr(uitest::UIDriver::kMissingPictureMark)));
  shot("empty");
}

TEST_F(FeedCommentBarTest, ThePlaceholderNamesTheRepliedAuthorOnlyWhileTheFieldIsEmpty) {
  bar->setReplyCommentInfo(commentBy("阿华"));
  EXPECT_EQ(placeholder(), "回复 阿华:");
  EXPECT_FALSE(bar->placeHolderLabel->isHidden());
  shot("replying");

  bar->beginEditing();
  driver.settle();
  // The change hides the label through refreshPlaceholder(), and the deletion after it brings the
  // author's name back, because the reply stays set.
  driver.typeText("好");
  EXPECT_TRUE(bar->placeHolderLabel->isHidden());
  driver.deleteBackward();
  EXPECT_FALSE(bar->placeHolderLabel->isHidden());
  EXPECT_EQ(placeholder(), "回复 阿华:");

  // Editing ends with text: hidden; the reply dropped on an empty field: the plain word.
  driver.typeText("嗯");
  // The end of editing refreshes the placeholder as well, and that must not bring it back over the
  // text.
  bar->closeInput();
  driver.settle();
  EXPECT_TRUE(bar->placeHolderLabel->isHidden());
  bar->clearText();
  bar->setReplyCommentInfo(nullptr);
  EXPECT_FALSE(bar->placeHolderLabel->isHidden());
  EXPECT_EQ(placeholder(), "评论");

  // A comment without an author still gives a placeholder.
  auto bare = std::make_shared<KRFeedCommentInfo>();
  // Without user info the name is empty, and the format is still filled in.
  bar->setReplyCommentInfo(bare);
  EXPECT_EQ(placeholder(), "回复 :");
}

// ---- Length limit ------------------------------------------------------------------------------

TEST_F(FeedCommentBarTest, TypingPastTheLimitIsCutBackWithTheAlert) {
  // 280 from the configuration makes 140: a Chinese character counts 1, two Latin letters 1.
  struct Case {
    const char* name;
    std::string typed;
    std::string kept;
  } cases[] = {
      {"140 Chinese fit", repeat("好", 140), repeat("好", 140)},
      {"280 Latin fit", repeat("a", 280), repeat("a", 280)},
      {"a 141st Chinese goes", repeat("好", 141), repeat("好", 140)},
      {"a 281st Latin goes", repeat("a", 281), repeat("a", 280)},
      {"mixed at the limit", repeat("好", 139) + "ab", repeat("好", 139) + "ab"},
      {"mixed past it", repeat("好", 139) + "abc", repeat("好", 139) + "ab"},
  };
  // The mixed cases sit on the edge: 139 Chinese characters and "ab" count 139 + 1 = 140 and fit.
  // With "abc" the count passes 140, so the last letter goes.
  bar->beginEditing();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty field, so its count owes nothing to the text kept by the case
    // before.
    bar->clearText();
    driver.typeText(c.typed);
    EXPECT_EQ(text(), c.kept);
    if (c.kept == c.typed) {
      EXPECT_TRUE(alerts().empty());
    } else {
      // Exactly one alert: putting the cut text into the field runs the change handler again, and
      // that second pass finds nothing to cut.
      EXPECT_THAT(alerts(), ElementsAre("回复文字不可以超过140个字符,已截断"));
      closeAlert();
    }
  }
}

// The cut stops at the first piece that does not fit. After 139 characters an emoji would reach
// 141, so it goes whole, and the "x" behind it is not moved up although it would fit. After 138
// the emoji reaches exactly 140 and stays. The thumb with a skin tone goes as one piece, although
// the thumb alone would end at 139.
TEST_F(FeedCommentBarTest, APasteOverTheLimitIsCutOnACharacterBoundary) {
  struct Case {
    const char* name;
    std::string pasted;
    std::string kept;
  } cases[] = {
      // An emoji counts 2 and is never split.
      {"emoji crossing the limit", repeat("好", 139) + "😀x", repeat("好", 139)},
      {"emoji ending at the limit", repeat("好", 138) + "😀x", repeat("好", 138) + "😀"},
      {"skin tone kept whole", repeat("好", 137) + "👍🏽", repeat("好", 137)},
      {"expressions cut inside one", repeat("[微笑]", 50), repeat("[微笑]", 46) + "[微"},
  };
  // In the last case "[微笑]" counts 3, two characters and two brackets at a half each. 46 of them
  // make 138, "[微" brings that to 139.5, and "笑" would pass 140. Markup gets no special care in
  // the cut, unlike emoji.
  bar->beginEditing();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bar->clearText();
    paste(c.pasted);
    EXPECT_EQ(text(), c.kept);
    // A cut in the middle of a character's bytes would show here, even where the count still
    // looked right.
    EXPECT_TRUE(base::text::isValidUtf8(text()));
    EXPECT_LE(KRCommonUtils::getHanziTextNum(text()), 140);
    EXPECT_THAT(alerts(), ElementsAre("回复文字不可以超过140个字符,已截断"));
    closeAlert();
  }
}

// Follows a text that passes the limit by way of a composition, through the two different alerts:
// one for a refused change, one for a cut.
TEST_F(FeedCommentBarTest, ACompositionIsNotCutAndAnOverlongTextTakesOnlyDeletions) {
  bar->beginEditing();
  driver.typeText(repeat("好", 140));
  // The marked letters bring the count to 141, which typed text could not keep.
  ASSERT_TRUE(driver.setMarkedText("ni"));
  EXPECT_EQ(text(), repeat("好", 140) + "ni") << "nothing is cut while composing";
  EXPECT_TRUE(alerts().empty());

  // Past the limit, taking text away still works...
  driver.deleteBackward();
  // A deletion reaches the bar as an empty replacement, which the limit check lets through.
  EXPECT_EQ(text(), repeat("好", 140));
  EXPECT_TRUE(alerts().empty());

  // ...while more text, and a line break for sending, are refused.
  ASSERT_TRUE(driver.setMarkedText("ni"));
  driver.typeText("你");
  // The refused character leaves the composition as it was; nothing is cut, so the alert comes
  // without "已截断".
  EXPECT_EQ(text(), repeat("好", 140) + "ni");
  EXPECT_THAT(alerts(), ElementsAre("回复文字不可以超过140个字符"));
  ASSERT_NO_FATAL_FAILURE(closeAlert());
  // The length is checked before the line break is recognised, so return shows the alert and the
  // owner hears nothing.
  driver.pressReturn();
  EXPECT_TRUE(owner->sent.empty());
  EXPECT_THAT(alerts(), ElementsAre("回复文字不可以超过140个字符"));
  ASSERT_NO_FATAL_FAILURE(closeAlert());

  // A composition committed past the limit is cut then.
  ASSERT_TRUE(driver.setMarkedText("ma"));
  EXPECT_TRUE(alerts().empty());
  // Ending the composition is a change without marked text, so the length check that was put off
  // takes place now.
  ASSERT_TRUE(driver.unmarkText());
  EXPECT_EQ(text(), repeat("好", 140));
  EXPECT_THAT(alerts(), ElementsAre("回复文字不可以超过140个字符,已截断"));
}

// Without a usable maximum the limit is the shipped one's half: a limit of
// 0 would cut every character typed.
TEST_F(FeedCommentBarTest, WithoutAUsableConfiguredMaximumTheShippedOneHolds) {
  const struct {
    const char* what;
    nlohmann::json config;
    int32_t limit;
  } cases[] = {
      {"no limits", nlohmann::json::object(), 70},
      {"no comment limits", {{"limits", {{"status", {{"max", 300}}}}}}, 70},
      {"a maximum of 0", {{"limits", {{"comment", {{"max", 0}}}}}}, 70},
      {"a negative maximum", {{"limits", {{"comment", {{"max", -20}}}}}}, 70},
      {"a maximum as words", {{"limits", {{"comment", {{"max", "many"}}}}}}, 70},
      {"a maximum of 280", {{"limits", {{"comment", {{"max", 280}}}}}}, 140},
  };
  // Five cases fall back to 140 / 2 = 70. The maximum for "status" is not borrowed, and words in
  // place of a number count as no maximum.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine.reset();
    engine.emplace(c.config);
    EXPECT_EQ(FeedCommentBar::configuredReplyTextLength(), c.limit);
  }
  bar->maxReplyTextLength = FeedCommentBar::configuredReplyTextLength();
  bar->beginEditing();
  driver.typeText("a");
  EXPECT_EQ(text(), "a");
  EXPECT_TRUE(alerts().empty());
}

// ---- Sending -----------------------------------------------------------------------------------

TEST_F(FeedCommentBarTest, ALineBreakTheReturnKeyAndTheSendButtonEachSendOnce) {
  bar->beginEditing();
  driver.typeText("晚上好");
  driver.pressReturn();
  EXPECT_THAT(owner->sent, ElementsAre("晚上好"));
  // The bar refuses the line break after sending and leaves the text alone; emptying the field is
  // up to the owner.
  EXPECT_EQ(text(), "晚上好") << "the line break is not kept";
  driver.typeText("\n");
  EXPECT_EQ(owner->sent.size(), 2u);
  // The button calls sendAction() directly, without the field's change check, and is expected to
  // give the same single send.
  ASSERT_TRUE(driver.tap(bar->emotionSendBtn));
  EXPECT_EQ(owner->sent.size(), 3u);
  // A pasted text with line breaks is text, not a send.
  paste("a\nb");
  // The pasted replacement is "a\nb" as a whole, so the comparison with a lone line break fails
  // and the text goes in.
  EXPECT_EQ(text(), "晚上好a\nb");
  EXPECT_EQ(owner->sent.size(), 3u);
  EXPECT_TRUE(alerts().empty());

  // An owner that empties and closes the field while the line break is asked about.
  owner->clearOnSend = true;
  // The owner empties the field while the bar is still answering whether the line break may go in.
  // The answer has to be no, or the emptied field would end up holding the break.
  driver.pressReturn();
  EXPECT_EQ(owner->sent.back(), "晚上好a\nb");
  EXPECT_EQ(text(), "");
  EXPECT_FALSE(bar->isEditing());
  EXPECT_EQ(placeholder(), "评论");
  EXPECT_FALSE(bar->placeHolderLabel->isHidden());
  // Closing from inside the send callback still brings the bar all the way down.
  EXPECT_DOUBLE_EQ(bar->barTop(), hostHeight() - barHeight());
}

// ---- Moving with the field, the keyboard and the panel --------------------------------------------

TEST_F(FeedCommentBarTest, TheBarFollowsTheKeyboardInItsAnimationAndTellsTheOwner) {
  // Taken before the keyboard comes up, as the position the bar has to return to.
  const double bottomTop = hostHeight() - barHeight();
  bar->beginEditing();
  driver.settle();
  ASSERT_TRUE(ui::Keyboard::isVisible());
  const double aboveKeyboard = hostHeight() - (barHeight() + ui::Keyboard::kHeight);
  EXPECT_DOUBLE_EQ(bar->barTop(), aboveKeyboard);
  // The panel travels along under the bar, so the two stay joined while the keyboard is up.
  EXPECT_DOUBLE_EQ(panelTop(), aboveKeyboard + barHeight());
  // One keyboard appearance gives one report; a second would make an owner fit its list twice.
  ASSERT_EQ(owner->moves.size(), 1u);
  EXPECT_EQ(owner->moves[0].move, Move::kKeyboardShow);
  EXPECT_DOUBLE_EQ(owner->moves[0].top, aboveKeyboard);
  EXPECT_TRUE(owner->moves[0].animated) << "the owner's list moves in the same animation";
  EXPECT_DOUBLE_EQ(owner->moves[0].duration, ui::Keyboard::kAnimationDuration);

  bar->closeInput();
  driver.settle();
  EXPECT_FALSE(ui::Keyboard::isVisible());
  EXPECT_DOUBLE_EQ(bar->barTop(), bottomTop);
  EXPECT_DOUBLE_EQ(panelTop(), hostHeight());
  ASSERT_EQ(owner->moves.size(), 2u);
  // The panel was never open, so closeInput() merely drops focus and the keyboard's hide notice
  // moves the bar. That is why the report is not kPanelClose.
  EXPECT_EQ(owner->moves[1].move, Move::kKeyboardHide);
  EXPECT_DOUBLE_EQ(owner->moves[1].top, bottomTop);
  EXPECT_TRUE(owner->moves[1].animated);

  // An owner whose screen is not on top: the keyboard is someone else's.
  owner->follow = false;
  // The field still takes focus and the keyboard still comes; the bar simply does not react to it.
  bar->beginEditing();
  driver.settle();
  EXPECT_DOUBLE_EQ(bar->barTop(), bottomTop);
  EXPECT_EQ(owner->moves.size(), 2u);
}

// Watches the bar's lower edge through growth, the cap at three lines and shrinking. A height
// change without the matching shift of the top would push the bar over the keyboard or leave a
// gap.
TEST_F(FeedCommentBarTest, TheGrowingFieldLiftsTheBarTopAndKeepsItsBottom) {
  bar->beginEditing();
  driver.settle();
  const double bottom = bar->toolbarContainerView->frame().maxY();
  const double field = bar->growingTextView->frame().height();
  const double height = barHeight();
  paste("一\n二");
  const double grown = bar->growingTextView->frame().height() - field;
  ASSERT_GT(grown, 0);
  // The bar gains exactly what the field gained, so the margins around the field stay the same.
  EXPECT_DOUBLE_EQ(barHeight(), height + grown);
  EXPECT_DOUBLE_EQ(bar->toolbarContainerView->frame().maxY(), bottom);
  EXPECT_EQ(owner->kinds().back(), Move::kFieldGrow);
  EXPECT_DOUBLE_EQ(owner->moves.back().top, bar->barTop());

  // Three lines at most; shrinking gives the room back.
  paste("\n三\n四\n五");
  // Five lines are in the field, but its height stops at that of three.
  EXPECT_DOUBLE_EQ(bar->growingTextView->frame().height(), bar->growingTextView->maxHeight());
  EXPECT_DOUBLE_EQ(bar->toolbarContainerView->frame().maxY(), bottom);
  shot("three_lines");
  bar->clearText();
  // Emptying takes the same path in the other direction: the height change is negative and the top
  // moves down.
  EXPECT_DOUBLE_EQ(barHeight(), height);
  EXPECT_DOUBLE_EQ(bar->toolbarContainerView->frame().maxY(), bottom);
}

// Walks through one full exchange: keyboard to panel, edits from both pages, and back to the
// keyboard, with the cursor kept throughout.
TEST_F(FeedCommentBarTest, ThePanelTakesTheKeyboardsPlaceAndGivesItBack) {
  bar->beginEditing();
  driver.settle();
  driver.typeText("ab");
  // Puts the cursor between "a" and "b", so an insertion that lost the position would show at one
  // of the ends.
  bar->growingTextView->setSelectedRange({1, 0});

  ASSERT_TRUE(driver.tap(bar->expressionBtn));
  EXPECT_TRUE(bar->isExpressionOpen());
  EXPECT_FALSE(bar->isEditing());
  EXPECT_FALSE(ui::Keyboard::isVisible());
  const double open = hostHeight() - FeedCommentBar::kPanelHeight;
  EXPECT_DOUBLE_EQ(panelTop(), open);
  EXPECT_DOUBLE_EQ(bar->barTop(), open - barHeight()) << "the keyboard's will-hide does not take the bar down";
  // No kKeyboardHide stands between the two: the button is already marked as selected when the
  // keyboard goes, and the hide notice is ignored.
  EXPECT_THAT(owner->kinds(), ElementsAre(Move::kKeyboardShow, Move::kPanelOpen));
  EXPECT_DOUBLE_EQ(owner->moves.back().duration, FeedCommentBar::kPanelAnimation);
  EXPECT_EQ(bar->expressionBtn->imageForState(ui::ControlState::Normal),
            ui::Image::named(FeedCommentBar::kKeyboardPicture));
  ASSERT_TRUE(bar->expressionViewController);
  EXPECT_FALSE(bar->expressionViewController->view()->isHidden());

  // A face from the page goes in where the cursor was; the delete key takes it whole.
  auto page = bar->expressionViewController->scrollView->subviews().at(0);
  // The first button of the page is picked by its tag, so the test does not depend on the order of
  // the subviews.
  std::shared_ptr<ui::Button> first;
  for (const auto& v : page->subviews())
    if (auto b = std::dynamic_pointer_cast<ui::Button>(v); b && b->tag() == 1) first = b;
  ASSERT_TRUE(first);
  driver.tapAt(uitest::UIDriver::screenCenterOf(*first));
  env.advance(0.2);
  // The name between the brackets is left open, because what counts is one whole markup between
  // the two letters.
  ASSERT_THAT(text(), testing::MatchesRegex("a\\[.+\\]b"));
  shot("panel_expressions");
  bar->deleteBtnClick();
  // One press removes the entire markup, not just its closing bracket.
  EXPECT_EQ(text(), "ab");
  // The cursor is back where it was before the face went in, ready for the next insertion.
  EXPECT_EQ(bar->textRange().location, 1u);

  // The emoji page, and its 删除 key.
  ASSERT_TRUE(driver.tap(bar->face2Button));
  ASSERT_TRUE(bar->emoJiView);
  EXPECT_EQ(bar->emoJiView->frame(), ui::Rect(0, 0, FeedCommentBar::kEmojiWidth, FeedCommentBar::kEmojiHeight));
  EXPECT_FALSE(bar->emoJiView->isHidden());
  EXPECT_TRUE(bar->expressionViewController->view()->isHidden());
  EXPECT_EQ(bar->chatbgImageView->image(), ui::Image::named(FeedCommentBar::kFacePage2Indicator));
  auto emoji = std::dynamic_pointer_cast<ui::Button>(bar->emoJiView->viewWithTag(EmoJiView::kFirstTag));
  ASSERT_TRUE(emoji);
  ASSERT_TRUE(driver.tap(emoji));
  // The field has had no focus since the panel opened, so this position can come only from the
  // cursor the bar kept.
  EXPECT_EQ(text(), "a" + EmoJiView::table().front().first + "b");
  env.advance(0.1);
  shot("panel_emoji");
  ASSERT_TRUE(driver.tap(std::dynamic_pointer_cast<ui::Button>(bar->emoJiView->viewWithTag(EmoJiView::kDeleteTag))));
  // The page hands over its delete key as the word "删除"; were it treated as an emoji, the word
  // would stand in the text.
  EXPECT_EQ(text(), "ab");
  ASSERT_TRUE(driver.tap(bar->face1Button));
  EXPECT_FALSE(bar->expressionViewController->view()->isHidden());
  EXPECT_TRUE(bar->emoJiView->isHidden());
  EXPECT_EQ(bar->chatbgImageView->image(), ui::Image::named(FeedCommentBar::kFacePage1Indicator));

  // Closing brings the keyboard back, which carries the bar; the panel slides away.
  ASSERT_TRUE(driver.tap(bar->expressionBtn));
  EXPECT_FALSE(bar->isExpressionOpen());
  EXPECT_TRUE(bar->isEditing());
  EXPECT_DOUBLE_EQ(bar->barTop(), hostHeight() - (barHeight() + ui::Keyboard::kHeight));
  EXPECT_DOUBLE_EQ(panelTop(), hostHeight());
  // The panel's own closing animation makes no report while the field has focus, so the owner
  // hears about the keyboard alone.
  EXPECT_EQ(owner->kinds().back(), Move::kKeyboardShow);
  EXPECT_EQ(bar->expressionBtn->imageForState(ui::ControlState::Normal),
            ui::Image::named(FeedCommentBar::kFacePicture));
}

// An owner on an older system takes the bar down itself, in its own animation.
TEST_F(FeedCommentBarTest, TheOwnerMayTakeTheBarDownInItsOwnAnimation) {
  bar->beginEditing();
  driver.settle();
  // Makes sure the bar really is raised, so the checks after the move cannot pass by accident.
  ASSERT_LT(bar->barTop(), hostHeight() - barHeight());
  bar->moveToBottom(0.4);
  EXPECT_DOUBLE_EQ(bar->barTop(), hostHeight() - barHeight());
  EXPECT_DOUBLE_EQ(panelTop(), hostHeight());
  ASSERT_FALSE(owner->moves.empty());
  // The report is the same as for a hiding keyboard, so an owner needs no separate case for a move
  // it asked for itself.
  EXPECT_EQ(owner->moves.back().move, Move::kKeyboardHide);
  EXPECT_TRUE(owner->moves.back().animated);
  EXPECT_DOUBLE_EQ(owner->moves.back().duration, 0.4);
}

// Here the panel opens without a keyboard before it, so closing it cannot rely on a hide notice to
// bring the bar down.
TEST_F(FeedCommentBarTest, ClosingTheInputWithThePanelOpenTakesTheBarDown) {
  ASSERT_TRUE(driver.tap(bar->expressionBtn));
  ASSERT_TRUE(bar->isExpressionOpen());
  bar->closeInput();
  driver.settle();
  EXPECT_FALSE(bar->isExpressionOpen());
  EXPECT_DOUBLE_EQ(bar->barTop(), hostHeight() - barHeight());
  EXPECT_DOUBLE_EQ(panelTop(), hostHeight());
  // Dropping focus that the field did not have adds no kKeyboardHide after the panel's own report.
  EXPECT_THAT(owner->kinds(), ElementsAre(Move::kPanelOpen, Move::kPanelClose));

  // Tapping the field while the panel is open: the keyboard takes over.
  ASSERT_TRUE(driver.tap(bar->expressionBtn));
  ASSERT_TRUE(driver.tap(bar->growingTextView->internalTextView()));
  // The start of editing switches the button back before the keyboard is up, so the bar no longer
  // counts the panel as open.
  EXPECT_FALSE(bar->isExpressionOpen());
  EXPECT_TRUE(bar->isEditing());
  EXPECT_DOUBLE_EQ(bar->barTop(), hostHeight() - (barHeight() + ui::Keyboard::kHeight));
  // This time the keyboard is up and the panel closed, so the bar comes down through the hide
  // notice; a selected flag left over from the panel would have kept it raised.
  bar->closeInput();
  driver.settle();
  EXPECT_DOUBLE_EQ(bar->barTop(), hostHeight() - barHeight());
  EXPECT_DOUBLE_EQ(panelTop(), hostHeight());
}

}  // namespace feed_comment_bar_test
}  // namespace parlix
