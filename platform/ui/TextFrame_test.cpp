/*
 * Checks laid-out frames against geometry worked out by hand, or against separate layouts of the
 * same fragments. Many expected numbers rest on CJK characters being 15 points wide at font size
 * 15, which puts carets at multiples of 15. The tests go from runs, attachments and hit testing
 * through paragraph style, truncation and drawing to the lines being built late, including from
 * several threads at once. Each test makes its own frames.
 */
#include "platform/ui/TextFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace parlix::ui {
namespace text_frame_test {

TextAttributes withFont(const Font& f) {
  TextAttributes a;
  a.font = f;
  return a;
}

AttributedString plain(std::string_view text, double size = 15) { return AttributedString(text, withFont(Font::systemFont(size))); }

// No wrapping and no height limit, so a line gets its natural width.
constexpr Size kFree{kTextUnconstrained, kTextUnconstrained};

TEST(TextFrameTest, RunsCarryAttributesAndPositions) {
  AttributedString s = plain("Hello ");
  TextAttributes big = withFont(Font::boldSystemFont(20));
  big.foregroundColor = Color::redColor();
  s.append("World", big);
  auto frame = TextFrame::make(s, kFree);
  ASSERT_EQ(frame->lines().size(), 1u);
  const TextLine& line = frame->lines()[0];
  ASSERT_EQ(line.runs.size(), 2u);
  // Ranges are a start and a length: "Hello " with its space is {0, 6}, and "World" is {6, 5}.
  EXPECT_EQ(line.runs[0].range, (TextRange{0, 6}));
  EXPECT_EQ(line.runs[1].range, (TextRange{6, 5}));
  EXPECT_DOUBLE_EQ(line.runs[0].x, 0);
  EXPECT_DOUBLE_EQ(line.runs[1].x, line.runs[0].width);
  // The trailing space counts towards the width in both layouts; otherwise the second run would
  // start too far left.
  EXPECT_NEAR(line.runs[0].width, TextFrame::make(plain("Hello "), kFree)->lines()[0].width, 1e-9);
  EXPECT_NEAR(line.width, line.runs[0].width + line.runs[1].width, 1e-6);
  EXPECT_EQ(*line.runs[1].attributes.foregroundColor, Color::redColor());
  // The larger font sets the line's ascent.
  EXPECT_NEAR(line.ascent, TextLayout::ascender(Font::systemFont(20)), 1e-3);
  // The frame's top is y = 0 and y grows downwards, so the first baseline lies exactly one ascent
  // below it.
  EXPECT_NEAR(line.origin.y, line.ascent, 1e-9);
  EXPECT_EQ(line.range, (TextRange{0, 11}));
}

TEST(TextFrameTest, AttachmentsTakeTheirBox) {
  double base = TextFrame::make(plain("abcd"), kFree)->lines()[0].width;
  double ab = TextFrame::make(plain("ab"), kFree)->lines()[0].width;
  struct Case {
    // The values are width, ascent, descent, payload and picture. The first box is 30 + 10 = 40
    // points tall and stretches the line; the second is 8 + 2 = 10 and stays within the font's own
    // line height.
    TextAttachment attachment;
    bool growsLine;
  } cases[] = {
      {{50, 30, 10, "big", nullptr}, true},
      {{12, 8, 2, "small", nullptr}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attachment.payload);
    AttributedString s = plain("ab");
    s.append(AttributedString::withAttachment(c.attachment, withFont(Font::systemFont(15))));
    s.append(plain("cd"));
    auto frame = TextFrame::make(s, kFree);
    const TextLine& line = frame->lines()[0];
    EXPECT_NEAR(line.width, base + c.attachment.width, 1e-6);
    double lineHeight = line.ascent + line.descent;
    if (c.growsLine) {
      EXPECT_NEAR(line.ascent, 30, 1e-6);
      EXPECT_NEAR(line.descent, 10, 1e-6);
      EXPECT_GT(lineHeight, TextLayout::lineHeight(Font::systemFont(15)));
    } else {
      EXPECT_NEAR(lineHeight, TextLayout::lineHeight(Font::systemFont(15)), 1e-6);
    }
    auto rects = frame->attachmentRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects[0].first.x(), ab, 1e-6);
    // The box hangs from the baseline: its top is one attachment ascent above the line origin. For
    // the big one that is 30 - 30 = 0, the top of the frame.
    EXPECT_NEAR(rects[0].first.y(), line.origin.y - c.attachment.ascent, 1e-6);
    EXPECT_NEAR(rects[0].first.width(), c.attachment.width, 1e-6);
    EXPECT_NEAR(rects[0].first.height(), c.attachment.ascent + c.attachment.descent, 1e-6);
    // An attachment takes up one character of the string, here the one at index 2, after "ab".
    EXPECT_EQ(rects[0].second->range, (TextRange{2, 1}));
    EXPECT_EQ(rects[0].second->attributes.attachment->payload, c.attachment.payload);
  }
  // Two attachments side by side are separate runs.
  AttributedString two = AttributedString::withAttachment({20, 15, 5, "a", nullptr});
  // Both have the same box and payload, so runs must not be joined just because their attributes
  // are equal. The second starts at x = 20, the width of the first.
  two.append(AttributedString::withAttachment({20, 15, 5, "a", nullptr}));
  auto rects = TextFrame::make(two, kFree)->attachmentRects();
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_NEAR(rects[1].first.x(), 20, 1e-6);
}

TEST(TextFrameTest, HitTestingAndOffsets) {
  // Four CJK characters, 15 points each.
  auto frame = TextFrame::make(plain("你好世界"), kFree);
  // The caret goes to the nearer edge of the character hit. The second character spans 15 to 30
  // with its middle at 22.5, so x = 16 gives index 1 and x = 25 gives 2. Points left or right of
  // the text clamp to 0 and 4.
  struct Case {
    double x;
    size_t index;
  } cases[] = {{-5, 0}, {3, 0}, {16, 1}, {25, 2}, {44, 3}, {59, 4}, {500, 4}};
  for (const auto& c : cases) EXPECT_EQ(frame->characterIndexForPosition({c.x, 8}), c.index) << c.x;
  // Index 4 is the caret after the last character, so the loop includes it.
  for (size_t i = 0; i <= 4; ++i) EXPECT_NEAR(frame->offsetForCharacterIndex(0, i), 15.0 * i, 1e-6);

  // Second line of a wrapped frame.
  auto wrapped = TextFrame::make(plain("你好世界你好世界"), {61, kTextUnconstrained});
  ASSERT_EQ(wrapped->lines().size(), 2u);
  EXPECT_EQ(wrapped->lines()[1].range, (TextRange{4, 4}));
  // The result counts from the start of the string, not of the line: the line begins at 4, and x =
  // 16 is nearest to the caret one character in, giving 5.
  EXPECT_EQ(wrapped->characterIndexForPosition({16, wrapped->lines()[1].origin.y}), 5u);
  // The index passed in is also a string index: 6 is two characters into this line, so 2 * 15 =
  // 30.
  EXPECT_NEAR(wrapped->offsetForCharacterIndex(1, 6), 30, 1e-6);
}

TEST(TextFrameTest, ParagraphStyleSpacingAndAlignment) {
  ParagraphStyle style;
  style.lineSpacing = 5;
  style.alignment = TextAlignment::Center;
  TextAttributes a = withFont(Font::systemFont(15));
  a.paragraphStyle = style;
  auto frame = TextFrame::make(AttributedString("你好\n世界世界", a), {100, kTextUnconstrained});
  ASSERT_EQ(frame->lines().size(), 2u);
  double lh = TextLayout::lineHeight(Font::systemFont(15));
  EXPECT_NEAR(frame->lines()[1].origin.y - frame->lines()[0].origin.y, lh + 5, 1e-6);
  EXPECT_NEAR(frame->lines()[0].leading, 5, 1e-9);
  EXPECT_NEAR(frame->lines()[0].origin.x, (100 - 30) / 2.0, 1e-6);
  EXPECT_NEAR(frame->lines()[1].origin.x, (100 - 60) / 2.0, 1e-6);
  // Spacing is counted between the lines but not after the last one, hence 5 and not 10.
  EXPECT_NEAR(frame->size().height, 2 * lh + 5, 1e-6);
  // The width is that of the widest line, 4 * 15 = 60, not the 100 points offered.
  EXPECT_EQ(frame->roundedSize(), (Size{60, std::ceil(2 * lh + 5)}));
}

TEST(TextFrameTest, TruncationTokenStandsForTheCutText) {
  ParagraphStyle style;
  style.lineBreakMode = LineBreakMode::TruncateTail;
  TextAttributes a = withFont(Font::systemFont(15));
  a.paragraphStyle = style;
  // Ten characters, six fit in 100 points; with the mark five.
  AttributedString s("一二三四五六七八九十", a);
  auto frame = TextFrame::make(s, {100, 20});
  ASSERT_EQ(frame->lines().size(), 1u);
  EXPECT_TRUE(frame->isTruncated());
  EXPECT_EQ(frame->displayedText(0), "一二三四五…");
  const TextLine& line = frame->lines()[0];
  ASSERT_EQ(line.runs.size(), 2u);
  EXPECT_FALSE(line.runs[0].isTruncationToken);
  EXPECT_EQ(line.runs[0].range, (TextRange{0, 5}));
  EXPECT_TRUE(line.runs[1].isTruncationToken);
  EXPECT_EQ(line.runs[1].range, (TextRange{5, 5}));
  // The mark follows the five characters kept: 5 * 15 = 75.
  EXPECT_NEAR(line.runs[1].x, 75, 1e-6);
  // The hidden characters count as visible here, because the mark's range covers them.
  EXPECT_EQ(frame->visibleRange(), (TextRange{0, 10}));
  // A tap on the mark lands after the hidden text.
  EXPECT_EQ(frame->characterIndexForPosition({89, 8}), 10u);

  // Ten characters need 150 points, so at 200 nothing is cut and no mark appears.
  auto untruncated = TextFrame::make(s, {200, 20});
  EXPECT_FALSE(untruncated->isTruncated());
  EXPECT_EQ(untruncated->displayedText(0), s.string());
}

TEST(TextFrameTest, DrawingCallsTheAttachmentDrawer) {
  AttributedString s = plain("ab");
  s.append(AttributedString::withAttachment({20, 15, 5, "face", nullptr}));
  auto frame = TextFrame::make(s, kFree);
  auto ctx = GraphicsContext::makeBitmap({60, 30}, 1);
  std::vector<std::pair<std::string, Rect>> drawn;
  frame->draw(*ctx, {10, 5}, [&](GraphicsContext& c, const TextAttachment& a, const Rect& r) {
    drawn.emplace_back(a.payload, r);
    c.setFillColor(Color::blueColor());
    c.fillRect(r);
  });
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].first, "face");
  Rect r = drawn[0].second;
  // The drawer gets its box already moved by the drawing origin, so it can paint straight into the
  // context.
  EXPECT_NEAR(r.x(), 10 + frame->attachmentRects()[0].first.x(), 1e-9);
  EXPECT_EQ(ctx->pixelAt(static_cast<int>(r.midX()), static_cast<int>(r.midY())), Color::blueColor());
  // Attachments with a picture draw it when no drawer is given.
  AttributedString pic = AttributedString::withAttachment({10, 10, 0, "red", Image::withColor(Color::redColor(), {10, 10})});
  auto ctx2 = GraphicsContext::makeBitmap({20, 20}, 1);
  TextFrame::make(pic, kFree)->draw(*ctx2, {0, 0});
  // The picture is 10 points wide with an ascent of 10 and no descent, so it covers 0 to 10 both
  // ways and (5, 5) is its middle.
  EXPECT_EQ(ctx2->pixelAt(5, 5), Color::redColor());
}

// The size is worked out when the frame is made; the lines' runs only when
// first asked for. Both must tell the same extent.
TEST(TextFrameTest, SizeAgreesWithTheLinesBuiltLater) {
  ParagraphStyle tail;
  tail.lineBreakMode = LineBreakMode::TruncateTail;
  ParagraphStyle spaced;
  spaced.lineSpacing = 6;
  struct Case {
    const char* name;
    std::optional<ParagraphStyle> style;
    Size room;
    int maxLines;
  };
  // The cases end a frame in different ways: by the end of the text, by a line limit, by lack of
  // height, and by a tail mark.
  const Case cases[] = {
      {"one line", std::nullopt, kFree, 0},
      {"wrapped", std::nullopt, {90, kTextUnconstrained}, 0},
      {"spaced", spaced, {90, kTextUnconstrained}, 0},
      {"two lines of many", std::nullopt, {90, kTextUnconstrained}, 2},
      {"short room", std::nullopt, {90, 30}, 0},
      {"tail cut", tail, {90, kTextUnconstrained}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextAttributes a = withFont(Font::systemFont(15));
    a.paragraphStyle = c.style;
    auto frame = TextFrame::make(AttributedString("the quick brown fox jumps over the lazy dog again", a), c.room,
                                 c.maxLines);
    // Read before lines() is first called, so this is the size worked out when the frame was made.
    const Size size = frame->size();
    ASSERT_FALSE(frame->lines().empty());
    double widest = 0;
    for (const auto& line : frame->lines()) widest = std::max(widest, line.width);
    const TextLine& last = frame->lines().back();
    EXPECT_NEAR(size.width, widest, 1e-9);
    // The last line has no leading, so the frame ends at its descent.
    EXPECT_NEAR(size.height, last.origin.y + last.descent, 1e-6);
  }
}

// Several threads asking for a new frame's lines at once, some of them from
// inside the Pango lock (as hit testing does), get one and the same lines.
TEST(TextFrameTest, LinesAskedFromManyThreadsAtOnceAreBuiltOnce) {
  constexpr int kThreads = 6;
  // A frame builds its lines once, so every round needs a new one to give the threads another
  // chance to collide.
  for (int round = 0; round < 20; ++round) {
    auto frame = TextFrame::make(plain("many threads ask for the lines of this text at once"), {120, kTextUnconstrained});
    // Holds each thread until all six have arrived, so that their first calls overlap.
    std::latch start(kThreads);
    // Sized up front: each thread writes only its own element, so no lock is needed.
    std::vector<const std::vector<TextLine>*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value because the loop goes on changing it; the rest is captured by
      // reference and outlives the threads, which are joined within the round.
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        // Odd threads come in through hit testing and even ones through visibleRange(), so the
        // first build can start from either path.
        if (t % 2) frame->characterIndexForPosition({5, 5});
        else frame->visibleRange();
        seen[static_cast<size_t>(t)] = &frame->lines();
      });
    }
    for (auto& th : threads) th.join();
    for (const auto* lines : seen) EXPECT_EQ(lines, &frame->lines());
    EXPECT_GT(frame->lines().size(), 1u);
    // The line ranges together cover the whole string, spaces at the wraps included.
    EXPECT_EQ(frame->visibleRange().length, frame->attributedString().length());
  }
}

}  // namespace
}  // namespace parlix::ui
