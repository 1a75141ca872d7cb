// The expression label: placeholders and pictures, links and taps, and the
// heights the shared measuring label gives with the bundled font.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "Utils/Shell/test/RecordingAppDelegate.h"
#include "Utils/Controllers/test/ShellScreenTest.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Text/ExpressionLabel.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextFrame.h"
#include "platform/ui/ViewController.h"

namespace parlix {
namespace kr_expression_label_test {

// The label is driven through its public operations and what it lays out is compared with what it
// draws. Setting a text turns known tokens into placeholders and records, and a later drawing pass
// puts image views over them, so the tests set font and image size first, then the text, then
// draw. The measuring tests share one static label whose image size carries over from call to
// call. The screen tests send real taps through a window, with a recorder standing in as the app
// delegate. The constant below serves as a height without limit.
constexpr double kFloatMax = std::numeric_limits<float>::max();

// Empty until a drawing pass has run, because setting a text makes no image views. The frames come
// in subview order, which the tests pair by position with the placeholders.
std::vector<ui::Rect> pictureFrames(const KRExpressionLabel& label) {
  std::vector<ui::Rect> out;
  for (const auto& v : label.subviews()) {
    if (dynamic_cast<ui::ImageView*>(v.get())) out.push_back(v->frame());
  }
  return out;
}

// The rects are relative to the text frame, not to the label: callers add the origin that
// textFrameForBounds gives out before comparing them with picture frames.
std::vector<ui::Rect> attachmentRects(const KRExpressionLabel& label) {
  std::vector<ui::Rect> out;
  auto frame = label.textFrameForBounds(label.bounds());
  for (const auto& [rect, run] : frame->attachmentRects()) out.push_back(rect);
  return out;
}

TEST(KRExpressionLabelTest, PlaceholderSizeComesFromImageSizeOrFont) {
  struct Case {
    double fontSize;
    ui::Size imageSize;
    double width, height, ascent, descent, picture;
  };
  // A set image size gives a placeholder 2 points wider: 30 becomes 32 x 30, and above 25 points
  // the descent is 30 * 0.3 = 9. With 0 x 0 the 16-point font gives 22 x 20 and a descent of 20 *
  // 0.2 = 4. The f suffixes matter: the metrics are kept as float, and 3.8 as a double would fail
  // the exact comparison.
  for (const Case& c : {Case{16, {30, 30}, 32, 30, 21, 9, 30}, Case{16, {0, 0}, 22, 20, 16, 4, 20},
                        Case{15.5, {0, 0}, 21, 19, 15.2f, 3.8f, 19}}) {
    SCOPED_TRACE(c.fontSize);
    auto label = std::make_shared<KRExpressionLabel>(ui::Rect(0, 0, 300, 100));
    label->setFont(ui::Font::systemFont(c.fontSize));
    label->setImageSize(c.imageSize);
    // The text comes last because the placeholder gets its size when the text is set.
    label->setText("a[微笑]b");
    // The literal is split because "b" is a hex digit: written in one piece it would be read as
    // part of the escape before it.
    EXPECT_EQ(label->text(), "a\xEF\xBF\xBC" "b");
    ASSERT_EQ(label->imagesInfo().size(), 1u);
    EXPECT_EQ(label->imagesInfo()[0].size, (ui::Size{c.width, c.height}));
    EXPECT_EQ(label->imagesInfo()[0].location, 1u);
    ui::TextAttributes at = label->attributedText()->attributesAt(1);
    ASSERT_TRUE(at.attachment);
    EXPECT_EQ(at.attachment->width, c.width);
    EXPECT_DOUBLE_EQ(at.attachment->ascent, c.ascent);
    EXPECT_DOUBLE_EQ(at.attachment->descent, c.descent);

    // The picture: a square 2 points narrower than its placeholder, 1 point
    // in from its left edge, hung from the top of the run.
    label->drawTextInRect(label->bounds());
    auto placeholders = attachmentRects(*label);
    auto pictures = pictureFrames(*label);
    ASSERT_EQ(placeholders.size(), 1u);
    ASSERT_EQ(pictures.size(), 1u);
    ui::Point origin;
    // The same bounds as in attachmentRects, asked again just for the origin of the text within
    // the label.
    label->textFrameForBounds(label->bounds(), &origin);
    EXPECT_DOUBLE_EQ(pictures[0].width(), c.picture);
    EXPECT_DOUBLE_EQ(pictures[0].height(), c.picture);
    EXPECT_NEAR(pictures[0].x(), origin.x + placeholders[0].x() + 1, 1e-3);
    EXPECT_NEAR(pictures[0].y(), origin.y + placeholders[0].y(), 1e-3);
    auto* view = dynamic_cast<ui::ImageView*>(label->subviews()[0].get());
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->name(), "expression/Expression22_60.png");
  }
}

TEST(KRExpressionLabelTest, NotParsingShowsTokensLiterallyUntilTheNextText) {
  auto label = std::make_shared<KRExpressionLabel>(ui::Rect(0, 0, 300, 60));
  label->setNotParseExpression(true);
  label->setText("[微笑]");
  EXPECT_EQ(label->text(), "[微笑]");
  EXPECT_TRUE(label->imagesInfo().empty());
  label->drawTextInRect(label->bounds());
  EXPECT_TRUE(label->subviews().empty());

  label->setNotParseExpression(false);
  // Clearing the flag does not parse the text already held; the same text has to be set again.
  EXPECT_EQ(label->text(), "[微笑]");
  label->setText("[微笑]");
  EXPECT_EQ(label->text(), "\xEF\xBF\xBC");
  label->drawTextInRect(label->bounds());
  EXPECT_EQ(label->subviews().size(), 1u);
  // Each drawing pass rebuilds the pictures; a text without tokens has none.
  label->drawTextInRect(label->bounds());
  EXPECT_EQ(label->subviews().size(), 1u);
  label->setText("plain");
  label->drawTextInRect(label->bounds());
  EXPECT_TRUE(label->subviews().empty());
}

TEST(KRExpressionLabelTest, PicturesFollowTheirPlaceholdersOverSeveralLines) {
  // The width forces a wrap: three placeholders take 96 points, a fourth would need 128.
  auto label = std::make_shared<KRExpressionLabel>(ui::Rect(0, 0, 100, 200));
  label->setFont(ui::Font::systemFont(16));
  label->setImageSize({30, 30});
  label->setText("[微笑][酷][呵呵][愁][花心]");
  label->drawTextInRect(label->bounds());
  auto placeholders = attachmentRects(*label);
  auto pictures = pictureFrames(*label);
  ASSERT_EQ(placeholders.size(), 5u);
  ASSERT_EQ(pictures.size(), 5u);
  ui::Point origin;
  label->textFrameForBounds(label->bounds(), &origin);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(pictures[i].x(), origin.x + placeholders[i].x() + 1, 1e-3);
    EXPECT_NEAR(pictures[i].y(), origin.y + placeholders[i].y(), 1e-3);
  }
  // Three 32-point placeholders fit on a 100-point line.
  EXPECT_EQ(pictures[2].y(), pictures[0].y());
  EXPECT_GT(pictures[3].y(), pictures[2].y());
  // Records follow the order of the tokens, so the fifth one belongs to the last token. Its table
  // index 3 is padded to two digits in the file name.
  EXPECT_EQ(label->imagesInfo()[4].fileName(), "expression/Expression03_60.png");
}

TEST(KRExpressionLabelTest, SetUpLinkLookLeadingAndFactories) {
  // The bool as third argument picks the overload without an alignment; it can't turn into a
  // TextAlignment, which is a scoped enum.
  auto label = KRExpressionLabel::expressionLabelWithText("看 www.example.com 吧", 15, true);
  EXPECT_FALSE(label->isUserInteractionEnabled());
  EXPECT_EQ(label->frame(), ui::Rect());
  EXPECT_EQ(label->textAlignment(), ui::TextAlignment::Left);
  EXPECT_EQ(label->font(), ui::Font::boldSystemFont(15));
  EXPECT_EQ(label->leading(), 15 * 0.25);
  EXPECT_EQ(label->numberOfLines(), 0);
  ASSERT_EQ(label->links().size(), 1u);
  EXPECT_EQ(label->links()[0].value, "http://www.example.com");
  ui::TextAttributes link = label->attributedText()->attributesAt(label->links()[0].range.location);
  EXPECT_EQ(link.foregroundColor, ui::Color::rgba(98.0 / 255, 123.0 / 255, 173.0 / 255, 1));
  EXPECT_EQ(link.strokeWidth, -3);
  EXPECT_EQ(link.paragraphStyle->lineBreakMode, ui::LineBreakMode::WordWrap);
  // The leading of the text survives the link look.
  EXPECT_EQ(link.paragraphStyle->lineSpacing, 15 * 0.25);
  // While pressed, a link keeps its colour but loses the stroke.
  EXPECT_FALSE(label->activeLinkAttributes().strokeWidth);
  EXPECT_EQ(label->activeLinkAttributes().foregroundColor, link.foregroundColor);

  auto centred = KRExpressionLabel::expressionLabelWithText("x", 12, ui::TextAlignment::Center);
  EXPECT_EQ(centred->textAlignment(), ui::TextAlignment::Center);
  EXPECT_EQ(centred->font(), ui::Font::systemFont(12));
  // Without a setFont call the leading is still kInitialLeading; the quarter of the point size
  // comes in with the first font set.
  EXPECT_EQ(std::make_shared<KRExpressionLabel>()->leading(), 3);
}

TEST(KRExpressionLabelTest, ALabelMadeWithoutAnApplicationMakesNone) {
  // An application left over from an earlier test would make the check below fail for the wrong
  // reason, so it is dropped first.
  ui::Application::purgeSharedInstance();
  auto label = KRExpressionLabel::expressionLabelWithText("call 13800000000", 15, true);
  EXPECT_FALSE(ui::Application::existing());
  EXPECT_TRUE(label->links().empty()) << "no phone numbers without an application that dials";
}

TEST(KRExpressionLabelTest, SizeThatFitsAddsTwoWithinTheGivenSize) {
  auto label = std::make_shared<KRExpressionLabel>();
  label->setFont(ui::Font::systemFont(16));
  label->setText("你好，世界");
  // The qualified call goes past the override to get the base's own size, the reference for the
  // extra 2 points.
  ui::Size base = label->ui::AttributedLabel::sizeThatFits({200, kFloatMax});
  EXPECT_EQ(label->sizeThatFits({200, kFloatMax}), (ui::Size{base.width, base.height + 2}));
  EXPECT_LE(label->sizeThatFits({30, 10}).width, 30);
  EXPECT_EQ(label->sizeThatFits({10, kFloatMax}).width, 10);
  EXPECT_EQ(label->sizeThatFits({200, 10}).height, 10);
  // This limit falls between the base height and the height with the extra, so one of the 2 added
  // points is cut off.
  EXPECT_EQ(label->sizeThatFits({200, base.height + 1}).height, base.height + 1);
}

TEST(KRExpressionLabelTest, MeasuredHeightsOfTheBundledFont) {
  const std::string longChinese = "今天天气很好，我们一起去公园散步吧，顺便买点水果回来。";
  struct Case {
    std::string text;
    double fontSize, width;
    double plain, withMin, withMax;  // the three operations; maxHeight 1000
  };
  // The heights include the 2 points sizeThatFits adds. One line at 16 points is 19 tall, giving
  // 21; two lines with a break give 19 + 4 + 19 + 2 = 44. Starting with "a" rather than a
  // placeholder brings the leading back: 30 + 4 + 30 + 2 = 66. The empty text measures just the
  // added 2, which the minimums lift to 30 and 25.
  const std::vector<Case> cases = {
      {"你好", 16, 200, 21, 30, 25},
      {"Hello, world", 16, 200, 21, 30, 25},
      {"你好", 11, 200, 15, 30, 25},
      // A 30-point placeholder makes the line 30 tall.
      {"你好[微笑]世界", 16, 200, 32, 32, 32},
      {"你好[微笑]世界", 11, 200, 32, 32, 32},
      // Three lines of 16 points with 4 points of leading between them.
      {longChinese, 16, 200, 67, 67, 67},
      {longChinese, 11, 200, 31, 31, 31},
      {"第一行\n第二行", 16, 200, 44, 44, 44},
      // Six 32-point placeholders a line. The first character is a
      // placeholder, which carries no paragraph style: no leading.
      {"[微笑][微笑][微笑][微笑][微笑][微笑][微笑]", 16, 200, 62, 62, 62},
      {"a[微笑][微笑][微笑][微笑][微笑][微笑]", 16, 200, 66, 66, 66},
      {"", 16, 200, 2, 30, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " @" + std::to_string(c.fontSize));
    // The three operations run in turn on the same shared label. The second resets the image size
    // to 0 x 0, so the third has to set its own again to reach the same 32 for a line with a
    // picture.
    EXPECT_EQ(KRExpressionLabel::heihtOfKRExpressionLabelWithText(c.text, c.fontSize, c.width), c.plain);
    EXPECT_EQ(KRExpressionLabel::heihtOfKRExpressionLabelWithTextHasMinHeight(c.text, c.fontSize, c.width), c.withMin);
    EXPECT_EQ(KRExpressionLabel::heihtOfKRExpressionLabelWithText(c.text, c.fontSize, c.width, 1000.0), c.withMax);
  }
  // The maximum caps, the minimum of 25 does not lift above it.
  EXPECT_EQ(KRExpressionLabel::heihtOfKRExpressionLabelWithText(longChinese, 16, 200, 40.0), 40);
  // With a higher maximum this text gives 25, as in the table, so the maximum has to be applied
  // after the minimum.
  EXPECT_EQ(KRExpressionLabel::heihtOfKRExpressionLabelWithText("你好", 16, 200, 20.0), 20);
}

TEST(KRExpressionLabelTest, MeasuringOperationsLeaveTheirImageSizeOnTheSharedLabel) {
  auto& shared = KRExpressionLabel::shareInstance();
  EXPECT_EQ(&shared, &KRExpressionLabel::shareInstance());
  // Sets the text anew on each call, since the placeholder takes the image size the shared label
  // holds at that moment. The width tells which size was left: 32 for 30 x 30, 42 for 40 x 40, 22
  // when it comes from the 16-point font.
  auto placeholderWidth = [&] {
    // A caller measuring on the shared label without setting an image size.
    shared.setFont(ui::Font::systemFont(16));
    shared.setText("[微笑]");
    return shared.imagesInfo()[0].size.width;
  };
  KRExpressionLabel::heihtOfKRExpressionLabelWithText("x", 16, 200);
  EXPECT_EQ(shared.imageSize(), (ui::Size{30, 30}));
  EXPECT_EQ(placeholderWidth(), 32);
  // A ui::Size as fourth argument is an image size; a plain number there is a maximum height.
  KRExpressionLabel::heihtOfKRExpressionLabelWithText("x", 16, 200, ui::Size{40, 40});
  EXPECT_EQ(placeholderWidth(), 42);
  KRExpressionLabel::heihtOfKRExpressionLabelWithTextHasMinHeight("x", 16, 200);
  EXPECT_EQ(shared.imageSize(), (ui::Size{0, 0}));
  EXPECT_EQ(placeholderWidth(), 22);
  // Puts 30 x 30 back first. Without this the size would still be 0 x 0 from above, and the reset
  // by the next call would not show.
  KRExpressionLabel::heihtOfKRExpressionLabelWithText("x", 16, 200);
  KRExpressionLabel::heihtOfKRExpressionLabelWithText("x", 16, 200, 100.0);
  EXPECT_EQ(placeholderWidth(), 22);
}

using LinkRecorder = test::RecordingAppDelegate;

class TouchEnds : public KRExpressLabelDelegate {
 public:
  void lableTouchEnd(KRExpressionLabel&) override { ++count; }
  int count = 0;
};

class KRExpressionLabelScreenTest : public test::ShellScreenTest {
 protected:
  void SetUp() override {
    recorder = std::make_shared<LinkRecorder>();
    KRAppDelegateInterface::install(recorder);
    // Done before the label gets its text: phone numbers become links when the application can
    // open them, and the tests count on the number being one.
    ui::Application::shared().registerURLScheme("tel");
    auto root = std::make_shared<ui::ViewController>();
    showInNavigation(root);
    label = std::make_shared<KRExpressionLabel>(ui::Rect(10, 80, 300, 120));
    label->setFont(ui::Font::systemFont(16));
    label->setText("打开 http://example.com/a 或拨 13800138000 [微笑][酷]好的");
    label->setLabeldelegate(&ends);
    root->view()->addSubview(label);
    driver.settle();
  }
  // Both registrations reach beyond the fixture, so they are taken back for the tests that follow.
  void TearDown() override {
    KRAppDelegateInterface::install(nullptr);
    ui::Application::shared().unregisterURLScheme("tel");
  }
  // The middle of a link's first character, in the window.
  ui::Point pointOf(size_t index) {
    ui::Point origin;
    auto frame = label->textFrameForBounds(label->bounds(), &origin);
    // Moves on while a line ends at or before the index: if the first line ends at 10, index 10
    // belongs to the second. The last line takes whatever lies beyond. The text must have at least
    // one line.
    size_t li = 0;
    while (li + 1 < frame->lines().size() && frame->lines()[li].range.end() <= index) ++li;
    const ui::TextLine& line = frame->lines()[li];
    double x = frame->offsetForCharacterIndex(li, index) + 3;
    // 3 points right of the character's left edge and 3 above the line's origin, so that the tap
    // lands on the glyph and not on a border.
    ui::Point local{origin.x + line.origin.x + x, origin.y + line.origin.y - 3};
    return label->convertPoint(local, nullptr);
  }

  std::shared_ptr<LinkRecorder> recorder;
  // The label holds a plain pointer to this, so it is a fixture member; a local in SetUp would be
  // gone by the first tap.
  TouchEnds ends;
  std::shared_ptr<KRExpressionLabel> label;
};

TEST_F(KRExpressionLabelScreenTest, LinksGoToTheAppDelegateOtherTapsToTheLabelDelegate) {
  ASSERT_EQ(label->links().size(), 2u);
  EXPECT_EQ(label->links()[1].kind, ui::TextLink::Kind::PhoneNumber);

  // Two characters into the link, clear of its edge.
  driver.tapAt(pointOf(label->links()[0].range.location + 2));
  EXPECT_THAT(recorder->links, ::testing::ElementsAre("http://example.com/a"));
  EXPECT_EQ(ends.count, 0);

  driver.tapAt(pointOf(label->links()[1].range.location + 1));
  EXPECT_THAT(recorder->phones, ::testing::ElementsAre("13800138000"));
  EXPECT_EQ(ends.count, 0);

  // Index 0 is ordinary text before the first link, so the tap goes to the label delegate and
  // leaves the recorded links as they were.
  driver.tapAt(pointOf(0));
  EXPECT_EQ(ends.count, 1);
  EXPECT_EQ(recorder->links.size(), 1u);
  EXPECT_FALSE(label->activeLink());

  // Pictures are laid over the placeholders once the screen is drawn.
  screenshot("expression_label");
  EXPECT_EQ(pictureFrames(*label).size(), 2u);
}

}  // namespace
}  // namespace parlix
