// The gift show on mock time: what each count draws and when, the beat, the
// 30 show's rows, the flower burst and its tab, and how a show ends (by
// itself, by a tap, or by a new show on the same view).

#include "gifts/GiftsGifShowView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Utils/Controllers/test/ShellScreenTest.h"
#include "platform/base/Dispatch.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ViewController.h"

namespace parlix {
namespace gifts_gif_show_view_test {

using ui::Rect;

// The shows place their pictures by distance from the bottom edge, so the expected frames below
// are written against these two sizes.
constexpr double kW = 320, kH = 480;

// Notes the frame each direct subview has when it is added, before any
// animation moves it.
class RecordingShow : public GiftsGifShowView {
 public:
  using GiftsGifShowView::GiftsGifShowView;
  // The count label is left out, so `added` lists only pictures and rows, in the order they came.
  void didAddSubview(ui::View* subview) override {
    if (subview != sendGiftLabel().get()) added.push_back(subview->frame());
  }
  std::vector<Rect> added;
};

// The frames of the show's subviews (the count label left out), back to front.
std::vector<Rect> drawnFrames(const GiftsGifShowView& show) {
  std::vector<Rect> frames;
  for (const auto& sub : show.subviews())
    if (sub != show.sendGiftLabel()) frames.push_back(sub->frame());
  return frames;
}

// The label object exists from construction on, so its superview, not its presence, tells whether
// it is up.
bool labelShown(const GiftsGifShowView& show) {
  return show.sendGiftLabel()->superview().get() == &show;
}

class GiftShow : public ::testing::Test {
 protected:
  // Everything the show reads is set before it starts, and the view joins the screen only
  // afterwards, as the code that uses it may do. No tap handler is attached here, because the view
  // doesn't come from initWithFrame.
  std::shared_ptr<RecordingShow> start(int count, Rect startFrame = {}) {
    auto show = ui::View::make<RecordingShow>(screen->bounds());
    show->setGiftNum(count);
    show->setGiverName("小林");
    show->setMetaImage(ui::Image::withColor(ui::Color::hex(0xE8384F), {40, 40}));
    show->setStartFrame(startFrame);
    show->showCombinationAnimation(count);
    screen->addSubview(show);
    return show;
  }
  // Moves mock time on to `at` seconds after the start.
  void until(double at) {
    // Turns a time since the start into a step from the last stop: until(1.65) and then
    // until(1.75) advances by 0.1 s. Times must not go backwards, and `elapsed` must return to 0
    // when a test starts another show.
    env.advance(at - elapsed);
    elapsed = at;
  }

  // Declared first so that it is destroyed last, after the screen and the shows in it.
  base::test::TaskEnvironment env;
  ui::ViewPtr screen = ui::View::make(Rect{0, 0, kW, kH});
  double elapsed = 0;
};

// What must be drawn at one time after the start, in subview order from back to front.
struct Moment {
  double at;
  std::vector<Rect> frames;
};

struct ShowCase {
  const char* name;
  int count;
  std::vector<Rect> added;  // where the first pictures start
  std::vector<Moment> moments;
  double labelFrom;  // when the count label is up (0: never)
  Rect labelFrame;
  double endsAt;
};

std::vector<Rect> elevenInARow() {
  std::vector<Rect> row;
  for (int i = 0; i < 11; ++i) row.push_back({15.0 + 25 * i, kH - 329, 25, 25});
  return row;
}

TEST_F(GiftShow, EachCountDrawsItsFramesAndEndsOnTime) {
  // A frame reads as its target as soon as its animation starts, so all eleven count as gathered
  // at 0.6 s, though the movement runs from 0.5 to 1.3 s.
  const std::vector<Rect> gathered(11, Rect{140, kH - 329, 25, 25});
  const double flowerX = (kW - 228) / 2;
  // The times are sums of the steps. Count 5: 0.8 flight + 0.5 growth + 0.4 beat puts the label up
  // at 1.7 and the end 2.0 later, at 3.7. Count 11 has a 0.5 pause and a 0.8 gathering first:
  // label at 2.2, end at 4.2. Count 30: sixth tick at 3.0 + 1.5 turn = 4.5, end at 5.5. Counts 50
  // and 99: tab at 1.3 + 2.5 = 3.8.
  const std::vector<ShowCase> cases = {
      {"1 flies from the default start",
       1,
       {{179, kH - 187, 41, 41}},
       {{0.5, {{133, kH - 317, 55, 55}}}, {1.5, {{133, kH - 317, 55, 55}}}},
       0,
       {},
       3.8},
      {"5 grows, then beats",
       5,
       {{104, kH - 365, 114, 114}},
       {{0.5, {{83, kH - 417, 155, 155}}}, {1.5, {{83, kH - 417, 155, 155}}}},
       1.7,
       {83, kH - 417, 155, 155},
       3.7},
      {"11 gather and the sixth beats",
       11,
       elevenInARow(),
       {{0.4, elevenInARow()}, {0.6, gathered}, {1.4, {{75, kH - 394, 155, 155}}}},
       2.2,
       {75, kH - 394, 155, 155},
       4.2},
      {"30 drops five rows, lowest first",
       30,
       {},
       {{0.4, {}},
        {0.6, {{68, kH - 271, 186, 31}}},
        {2.6,
         {{68, kH - 271, 186, 31},
          {68, kH - 302, 186, 31},
          {68, kH - 333, 186, 31},
          {68, kH - 364, 186, 31},
          {68, kH - 395, 186, 31}}}},
       4.5,
       {84, kH - 394, 154, 154},
       5.5},
      {"50 bursts, the big picture comes up behind",
       50,
       {{flowerX, kH - 450, 228, 228}},
       {{0.8, {{flowerX, kH - 450, 228, 228}}},
        {1.0, {{(kW - 180) / 2, kH - 426, 180, 180}, {flowerX, kH - 450, 228, 228}}}},
       0,
       {},
       3.8},
      {"99 as 50", 99, {{flowerX, kH - 450, 228, 228}}, {{1.0, {{(kW - 180) / 2, kH - 426, 180, 180}, {flowerX, kH - 450, 228, 228}}}}, 0, {}, 3.8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    elapsed = 0;
    auto show = start(c.count);
    EXPECT_TRUE(show->isShow());
    if (!c.added.empty()) {
      // Only the first pictures are compared, since the flower shows add the big one later; the
      // size check keeps the range below within `added`.
      ASSERT_GE(show->added.size(), c.added.size());
      EXPECT_EQ(std::vector<Rect>(show->added.begin(), show->added.begin() + c.added.size()), c.added);
    }
    for (const auto& m : c.moments) {
      until(m.at);
      EXPECT_EQ(drawnFrames(*show), m.frames) << "at " << m.at;
    }
    if (c.labelFrom > 0) {
      // Looking 0.05 s before and after pins the moment down without landing on the very instant a
      // step is due.
      until(c.labelFrom - 0.05);
      EXPECT_FALSE(labelShown(*show));
      until(c.labelFrom + 0.05);
      ASSERT_TRUE(labelShown(*show));
      EXPECT_EQ(show->sendGiftLabel()->frame(), c.labelFrame);
      EXPECT_EQ(show->sendGiftLabel()->text(), "X" + std::to_string(c.count));
    }
    until(c.endsAt - 0.05);
    EXPECT_TRUE(show->isShow());
    EXPECT_EQ(show->superview(), screen);
    EXPECT_EQ(labelShown(*show), c.labelFrom > 0) << "the count label stays to the end, and only for 5, 11, 30";
    until(c.endsAt + 0.05);
    EXPECT_FALSE(show->isShow());
    EXPECT_FALSE(show->superview());
    EXPECT_TRUE(show->subviews().empty());
  }
}

// The given frame is 45 by 45 but the picture must be 41 by 41: only the origin counts.
TEST_F(GiftShow, ASingleGiftStartsAtTheGivenFrameAndShowsNoCount) {
  auto show = start(1, Rect{40, 300, 45, 45});
  ASSERT_EQ(show->added.size(), 1u);
  EXPECT_EQ(show->added[0], (Rect{40, 300, 41, 41}));
  // Just before the end at 3.8 s. Later the label would be gone in any case, and its absence would
  // prove nothing.
  until(3.7);
  EXPECT_FALSE(labelShown(*show));
  EXPECT_EQ(show->anEndFrame(), (Rect{133, kH - 317, 55, 55}));
}

TEST_F(GiftShow, TheBeatScalesTheFinalPictureAboutItsCentre) {
  auto show = start(5);
  // The flight ends at 0.8 s and the growth at 1.3 s, so this looks during the growth and the next
  // stop just after the beat has begun.
  until(0.85);
  auto picture = std::dynamic_pointer_cast<ui::ImageView>(show->subviews().at(0));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->image(), show->metaImage());
  const ui::LayerAnimation* beat = picture->layer().animationForKey(GiftsGifShowView::kBeatKey);
  EXPECT_FALSE(beat) << "the beat starts once the picture has its final size";
  until(1.35);
  beat = picture->layer().animationForKey(GiftsGifShowView::kBeatKey);
  ASSERT_TRUE(beat);
  EXPECT_EQ(beat->keyPath, "transform.scale");
  EXPECT_EQ(beat->fromValue, 1.0);
  EXPECT_EQ(beat->toValue, 0.9);
  EXPECT_DOUBLE_EQ(beat->duration, 0.2);
  EXPECT_TRUE(beat->autoreverses);
  EXPECT_DOUBLE_EQ(beat->repeatCount, 2);
}

TEST_F(GiftShow, TheCountLabelIsYellowWithABrownShadow) {
  auto show = start(11);
  // The label comes up at 2.2 s: 0.5 pause, 0.8 gathering, 0.5 growth and 0.4 of the beat.
  until(2.3);
  auto label = show->sendGiftLabel();
  ASSERT_TRUE(labelShown(*show));
  EXPECT_EQ(label->text(), "X11");
  EXPECT_EQ(label->font(), ui::Font::systemFont(30));
  EXPECT_EQ(label->textColor(), ui::Color::hex(0xFFEC43));
  EXPECT_EQ(label->shadowColor(), ui::Color::hex(0x8C3400));
  EXPECT_EQ(label->shadowOffset(), (ui::Size{0, 1}));
  EXPECT_EQ(label->textAlignment(), ui::TextAlignment::Center);
  EXPECT_EQ(show->viewWithTag(GiftsGifShowView::kElevenBeatingTag), show->subviews().at(0))
      << "the sixth of the eleven is the one that stays";
}

TEST_F(GiftShow, ThirtyRowsTurnAwayWhileTheBigPictureComesUp) {
  auto show = start(30);
  // The first tick comes at 0.5 s, so exactly one row has dropped.
  until(0.6);
  ASSERT_EQ(show->subviews().size(), 1u);
  auto row = show->subviews()[0];
  ASSERT_EQ(row->subviews().size(), 6u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(row->subviews()[i]->tag(), GiftsGifShowView::kFirstPictureTag + i);
    EXPECT_EQ(row->subviews()[i]->frame(), (Rect{31.0 * i, 0, 31, 31}));
  }
  EXPECT_EQ(show->added.at(0), (Rect{68, 0, 186, 31})) << "a row starts at the top";
  EXPECT_EQ(show->threeMark(), 1);
  // The row dropped at 0.5 s lands at 1.0 s and its jolt lasts 0.2 s, so the animation can be seen
  // only in this short window.
  until(1.05);
  const ui::LayerAnimation* jolt = row->layer().animationForKey(GiftsGifShowView::kRowJoltKey);
  ASSERT_TRUE(jolt) << "the first row jolts as it lands";
  EXPECT_EQ(jolt->keyPath, "transform.translation.y");
  EXPECT_EQ(jolt->fromValue, 1);
  EXPECT_EQ(jolt->toValue, -1);
  EXPECT_FALSE(jolt->autoreverses);

  // All five rows have dropped by 2.5 s, and the tick at 3.0 s that ends the dropping is still to
  // come.
  until(2.9);
  EXPECT_EQ(show->threeMark(), 5);
  EXPECT_EQ(show->threeImageViewArray().size(), 30u);
  EXPECT_TRUE(show->hasTimer30());
  until(3.05);
  EXPECT_EQ(show->threeMark(), 0);
  EXPECT_FALSE(show->hasTimer30()) << "the sixth tick stops the timer";
  // Five rows and the big picture; the count label joins only at 4.5 s.
  ASSERT_EQ(show->subviews().size(), 6u);
  auto big = show->subviews().back();
  EXPECT_EQ(big->frame(), (Rect{84, kH - 394, 154, 154}));
  // The fade runs until 4.5 s, but alpha and transform already read as their final values.
  EXPECT_EQ(big->alpha(), 1);
  EXPECT_EQ(show->anEndFrame(), big->frame());
  const ui::Transform turned = GiftsGifShowView::turnAwayTransform().affine();
  for (const auto& picture : show->threeImageViewArray()) {
    EXPECT_EQ(picture->alpha(), 0);
    EXPECT_EQ(picture->transform(), turned);
  }
  // The quarter turn gives m13 = -1, and multiplied by m34 = -0.002 that makes m14 = 0.002;
  // without the perspective it would be 0.
  EXPECT_NEAR(GiftsGifShowView::turnAwayTransform().m14, 0.002, 1e-12) << "seen in perspective";
  until(10);
  EXPECT_EQ(show->subviews().size(), 0u) << "no row drops after the timer stopped";
}

TEST_F(GiftShow, TheFlowerBurstPlaysThirteenFramesThenShowsTheTab) {
  auto show = start(99);
  ASSERT_EQ(show->setAnimationArray().size(), 13u);
  for (int i = 0; i < 13; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(show->setAnimationArray()[i], ui::Image::named("gift_flower_" + std::to_string(i + 1)));
    EXPECT_FALSE(show->setAnimationArray()[i]->isPlaceholder());
  }
  until(0.05);
  auto flower = std::dynamic_pointer_cast<ui::ImageView>(show->subviews().at(0));
  ASSERT_TRUE(flower);
  EXPECT_TRUE(flower->isAnimating());
  EXPECT_DOUBLE_EQ(flower->animationDuration, 1.3);
  EXPECT_EQ(flower->animationRepeatCount, 0);
  // Thirteen frames share 1.3 s, so 0.65 s falls in the middle of the seventh, index 6.
  until(0.65);
  EXPECT_EQ(flower->animationFrameIndex(), 6u) << "a frame every 0.1 s";

  // The big picture arrives at 0.9 s and grows until 1.2 s; its beat may start only then, which
  // the stops at 0.95 and 1.25 s tell apart.
  until(0.95);
  ASSERT_EQ(show->subviews().size(), 2u);
  EXPECT_EQ(show->subviews()[1], flower) << "the flower stays in front of the big picture";
  auto big = show->subviews()[0];
  EXPECT_EQ(big->alpha(), 1);
  EXPECT_FALSE(big->layer().animationForKey(GiftsGifShowView::kBigBeatKey));
  until(1.25);
  const ui::LayerAnimation* beat = big->layer().animationForKey(GiftsGifShowView::kBigBeatKey);
  ASSERT_TRUE(beat);
  EXPECT_EQ(beat->keyPath, "transform.scale");
  EXPECT_DOUBLE_EQ(beat->duration, 0.1);
  EXPECT_TRUE(beat->autoreverses);
  EXPECT_TRUE(flower->subviews().empty());

  // The burst stops and the tab appears at 1.3 s. The flower view stays, because the tab hangs on
  // it.
  until(1.35);
  EXPECT_FALSE(flower->isAnimating());
  EXPECT_FALSE(flower->currentImage()) << "the stopped burst shows no picture";
  ASSERT_EQ(flower->subviews().size(), 1u);
  auto tab = std::dynamic_pointer_cast<ui::ImageView>(flower->subviews()[0]);
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->frame(), (Rect{27, 176, 174, 52}));
  EXPECT_EQ(tab->image(), ui::Image::named("gift_num_tab"));
  ASSERT_EQ(tab->subviews().size(), 2u);
  auto count = std::dynamic_pointer_cast<ui::Label>(tab->subviews()[0]);
  auto giver = std::dynamic_pointer_cast<ui::Label>(tab->subviews()[1]);
  ASSERT_TRUE(count && giver);
  EXPECT_EQ(count->text(), "99");
  EXPECT_EQ(count->frame(), (Rect{125, 9, 50, 33}));
  EXPECT_EQ(count->font(), ui::Font::boldSystemFont(33));
  EXPECT_EQ(count->textColor(), ui::Color::whiteColor());
  EXPECT_EQ(giver->text(), "小林");
  EXPECT_EQ(giver->frame(), (Rect{5, 17, 100, 17}));
  EXPECT_EQ(giver->font(), ui::Font::systemFont(17));
  EXPECT_FALSE(labelShown(*show)) << "the tab carries the count instead";
}

TEST_F(GiftShow, AnyOtherCountDrawsNothingAndStaysUntilEnded) {
  auto show = start(3);
  // Far beyond the longest show (5.5 s), so no end of its own can still be pending.
  until(60);
  EXPECT_TRUE(show->isShow());
  EXPECT_EQ(show->superview(), screen);
  EXPECT_TRUE(show->subviews().empty());
  show->testLeave();
  EXPECT_FALSE(show->isShow());
  EXPECT_FALSE(show->superview());
}

TEST_F(GiftShow, AThirtyShowEndedAfterItsThirdRowLeavesNoRowsForTheNext) {
  auto show = start(30);
  // Ticks at 0.5, 1.0 and 1.5 s have dropped three rows.
  until(1.6);
  EXPECT_EQ(show->threeMark(), 3);
  show->testLeave();
  EXPECT_EQ(show->threeMark(), 0);
  EXPECT_TRUE(show->threeImageViewArray().empty());
  // A timer still running would have ticked at 2.0 and 2.5 s.
  until(2.6);
  EXPECT_TRUE(show->subviews().empty()) << "the ended show's timer drops no more rows";

  // testLeave took the view off the screen, so the test puts it back before the second show.
  screen->addSubview(show);
  show->showCombinationAnimation(30);
  // The second show starts at 2.6 s and drops its first row at 3.1 s.
  until(3.15);
  EXPECT_EQ(drawnFrames(*show), (std::vector<Rect>{{68, kH - 271, 186, 31}})) << "the lowest row again";
  EXPECT_EQ(show->threeMark(), 1);
}

// The gift panel starts a new show on the view it holds without ending the
// running one; the old show's steps must not reach the new one.
TEST_F(GiftShow, ANewShowOnARunningViewEndsTheRunningOneFirst) {
  struct Case {
    const char* name;
    int first;
    double restartAt;  // while the first still runs
    int second;
    double secondLength;
  };
  // Each restart falls where a leftover step would show: the first show's own end would come at
  // 3.7 s, well before 2.0 + 5.5 = 7.5; its next tick at 1.5 s; the flower's end at 3.8 s, before
  // 1.0 + 3.8 = 4.8.
  const Case cases[] = {
      {"the old end would cut the new show", 5, 2.0, 30, 5.5},
      {"the old timer would keep dropping rows", 30, 1.1, 30, 5.5},
      {"the old flower end would cut a single gift", 99, 1.0, 1, 3.8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    elapsed = 0;
    auto show = start(c.first);
    until(c.restartAt);
    show->setGiftNum(c.second);
    show->showCombinationAnimation(c.second);
    EXPECT_EQ(show->superview(), screen) << "the caller's view stays where it is";
    EXPECT_TRUE(show->isShow());
    // A 30 show draws nothing before its first tick, so whatever is there now would be left from
    // the old one. A single gift draws its picture at once.
    if (c.second == 30) {
      EXPECT_TRUE(show->subviews().empty()) << "nothing of the old show is left";
      until(c.restartAt + 0.6);
      EXPECT_EQ(drawnFrames(*show), (std::vector<Rect>{{68, kH - 271, 186, 31}}));
      // Only the new row's six pictures; the two rows dropped before the restart would add twelve
      // more.
      EXPECT_EQ(show->threeImageViewArray().size(), 6u);
    } else {
      EXPECT_EQ(show->subviews().size(), 1u) << "only the new picture";
    }
    until(c.restartAt + c.secondLength - 0.05);
    EXPECT_TRUE(show->isShow()) << "cut short by the old show";
    EXPECT_EQ(show->superview(), screen);
    until(c.restartAt + c.secondLength + 0.05);
    EXPECT_FALSE(show->isShow());
    EXPECT_FALSE(show->superview());
  }
}

// The show over a chat-sized screen in a window, as a person sees and taps it.
class GiftShowOnScreen : public test::ShellScreenTest {
 protected:
  void SetUp() override {
    auto root = std::make_shared<ui::ViewController>();
    root->view()->setBackgroundColor(ui::Color::hex(0xEDEDED));
    showInNavigation(root);
    chat = root->view();
    // Otherwise the driver could let animations run out around a tap, and these tests need to act
    // in the middle of a show.
    driver.setSettlesAnimations(false);
  }
  // Made through initWithFrame, which attaches the tap handler that these tests rely on.
  std::shared_ptr<GiftsGifShowView> start(int count) {
    auto show = GiftsGifShowView::initWithFrame(chat->bounds());
    show->setGiftNum(count);
    show->setGiverName("小林");
    show->setMetaImage(ui::Image::named("s_n_chat_btn_gift"));
    show->showCombinationAnimation(count);
    chat->addSubview(show);
    return show;
  }
  ui::ViewPtr chat;
};

TEST_F(GiftShowOnScreen, ATapDuringAnyShowRemovesEverythingAndNoLaterStepRuns) {
  struct Case {
    int count;
    double tapAt;
  };
  // The taps cover the different stages: 1 in flight and in its beat, 5 growing and with its
  // label, 11 in the pause and growing, 30 dropping rows and turning away, 50 in the burst, 99
  // with the big picture rising and with the tab, and 3 with nothing drawn.
  const Case cases[] = {{1, 0.5}, {1, 1.6}, {5, 1.0}, {5, 2.0}, {11, 0.3}, {11, 1.5}, {30, 1.2},
                        {30, 3.4}, {50, 0.5}, {99, 1.1}, {99, 2.0}, {3, 5.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " tapped at " << c.tapAt);
    auto show = start(c.count);
    env.advance(c.tapAt);
    ASSERT_TRUE(show->isShow());
    driver.tapAt(driver.screenCenterOf(*show));
    EXPECT_FALSE(show->isShow());
    EXPECT_FALSE(show->superview());
    EXPECT_TRUE(show->subviews().empty());
    EXPECT_FALSE(show->hasTimer30());
    // Put back as a caller might: still nothing of the ended show may appear.
    chat->addSubview(show);
    // Longer than the longest show, so a step that had escaped cancelling would have run by now.
    env.advance(10);
    EXPECT_TRUE(show->subviews().empty());
    EXPECT_FALSE(show->sendGiftLabel()->superview());
    EXPECT_EQ(show->superview(), chat) << "no delayed end of the tapped show";
    // Otherwise this view would stay on the screen beneath the next case's show.
    show->removeFromSuperview();
  }
}

TEST_F(GiftShowOnScreen, EachShowAtATellingMoment) {
  struct Shot {
    const char* name;
    int count;
    double at;
  };
  // Each time falls inside the stage it is named after: the eleven still stand in a row until 0.5
  // s, the fifth row has dropped by 2.5 s, and the tab is up from 1.3 s.
  const Shot shots[] = {{"gift_show_1_flown", 1, 1.0},      {"gift_show_5_count", 5, 2.0},
                        {"gift_show_11_row", 11, 0.3},      {"gift_show_11_count", 11, 2.5},
                        {"gift_show_30_rows", 30, 2.7},     {"gift_show_30_count", 30, 4.8},
                        {"gift_show_50_burst", 50, 0.65},   {"gift_show_99_tab", 99, 1.6}};
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    auto show = start(s.count);
    env.advance(s.at);
    ASSERT_TRUE(show->isShow());
    screenshot(s.name);
    // Clears the screen, so that the next picture doesn't contain this show.
    show->testLeave();
  }
}

}  // namespace gifts_gif_show_view_test
}  // namespace parlix
