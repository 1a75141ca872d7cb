// The attributed label: link and phone detection, the text pipeline, inline
// objects measured by the real layout, and links under a point.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AttributedLabel.h"
#include "platform/ui/TextFrame.h"
#include "platform/ui/TextLayout.h"

namespace parlix::ui {
namespace attributed_label_test {

// Checks that a frame laid out while measuring is found again by a different label. The row's own
// frame slots start empty, so a match can only come from the frames shared per thread.
TEST(AttributedLabelTest, RowsMeasuredThenShownAreLaidOutOnce) {
  // A list's heights come from one measuring label; each row's own label
  // then lays the same text out at its fitted height, in the list's order.
  constexpr double kWidth = 200;
  // Kept under the roughly 800 laid-out texts that the shared frame budget is meant to hold. With
  // many more rows the first ones could be dropped before the second loop asks for them.
  constexpr int kRows = 600;
  AttributedLabel measuring;
  measuring.setNumberOfLines(0);
  std::vector<std::string> texts;
  std::vector<std::shared_ptr<const AttributedString>> measured;
  std::vector<Size> fitted;
  for (int i = 0; i < kRows; ++i) {
    // The row number appears twice, so no two texts are equal and a row can't be served by another
    // row's frame. Row 3, for instance, ends in "see you 21".
    texts.push_back("第" + std::to_string(i) + "行 今天一起去爬山吧 风景不错 see you " + std::to_string(i * 7));
    measuring.setText(texts.back());
    fitted.push_back(measuring.sizeThatFits({kWidth, kTextUnconstrained}));
    // Holding the snapshot keeps its address taken for the whole test, which makes the pointer
    // comparison below meaningful. Each setText() makes a new string, so earlier snapshots stay as
    // they were.
    measured.push_back(measuring.attributedText());
  }
  int laidOutAgain = 0;
  for (int i = 0; i < kRows; ++i) {
    // The row is only as tall as its text, while measuring had unconstrained height. Reuse
    // therefore has to work across different heights, not just for an identical size.
    AttributedLabel row(Rect(0, 0, kWidth, fitted[size_t(i)].height));
    row.setNumberOfLines(0);
    row.setText(texts[size_t(i)]);
    auto frame = row.textFrameForBounds(row.bounds());
    ASSERT_TRUE(frame);
    // The measured frame, not one made from the row's own text.
    if (&frame->attributedString() != measured[size_t(i)].get()) ++laidOutAgain;
    EXPECT_EQ(frame->roundedSize(), fitted[size_t(i)]);
  }
  EXPECT_EQ(laidOutAgain, 0);
}

// Expected ranges count UTF-16 units, not bytes: "看 " takes 4 bytes but 2 units, so the address
// after it starts at 2.
TEST(AttributedLabelTest, DetectsAddressesAndPhoneNumbers) {
  using K = TextLink::Kind;
  struct Case {
    std::string text;
    std::vector<TextLink> links;
  };
  const unsigned both = kDataDetectorLink | kDataDetectorPhoneNumber;
  const std::vector<Case> cases = {
      {"看 http://a.com/x?y=1 吧", {{K::URL, {2, 18}, "http://a.com/x?y=1"}}},
      {"去www.example.com.", {{K::URL, {1, 15}, "http://www.example.com"}}},
      {"example.cn/path, ok", {{K::URL, {0, 15}, "http://example.cn/path"}}},
      {"HTTPS://B.ORG", {{K::URL, {0, 13}, "HTTPS://B.ORG"}}},
      {"(see https://a.io/b)", {{K::URL, {5, 14}, "https://a.io/b"}}},
      {"电话13800138000谢谢", {{K::PhoneNumber, {2, 11}, "13800138000"}}},
      {"+86 138-0013-8000", {{K::PhoneNumber, {0, 17}, "+86 138-0013-8000"}}},
      {"code 123456 and 2026", {}},
      {"no link here. file.txt", {}},
      {"http://a.com/13800138000", {{K::URL, {0, 24}, "http://a.com/13800138000"}}},
      {"[微笑]http://a.com", {{K::URL, {4, 12}, "http://a.com"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AttributedLabel::detectLinks(c.text, both), c.links);
  }
  // Each detector bit works alone: a kind that was not asked for is not reported, even when the
  // text is nothing else.
  EXPECT_TRUE(AttributedLabel::detectLinks("13800138000", kDataDetectorLink).empty());
  EXPECT_TRUE(AttributedLabel::detectLinks("http://a.com", kDataDetectorPhoneNumber).empty());
}

// Records what passed through the hook.
class HookedLabel : public AttributedLabel {
 public:
  using AttributedLabel::AttributedLabel;
  // Stores the input before changing it and returns something longer. A test can then check
  // separately what reached the hook ("hi") and that its result is what gets shown ("hi!").
  AttributedString getExternalAttributedString(const AttributedString& text) override {
    seen.push_back(text);
    AttributedString out = text;
    out.append("!");
    return out;
  }
  std::vector<AttributedString> seen;
};

TEST(AttributedLabelTest, EveryTextPassesTheHookPlainTextsStyledByTheLabel) {
  // Font, colour, alignment and leading have to be set before the text, because setText() copies
  // their current values into the string's attributes.
  auto label = std::make_shared<HookedLabel>(Rect(0, 0, 200, 40));
  label->setFont(Font::systemFont(14));
  label->setTextColor(Color::rgba(0, 0, 1));
  label->setTextAlignment(TextAlignment::Center);
  label->setLeading(5);
  label->setText("hi");
  ASSERT_EQ(label->seen.size(), 1u);
  TextAttributes a = label->seen[0].attributesAt(0);
  EXPECT_EQ(a.font, Font::systemFont(14));
  EXPECT_EQ(a.foregroundColor, Color::rgba(0, 0, 1));
  EXPECT_EQ(a.paragraphStyle->alignment, TextAlignment::Center);
  EXPECT_EQ(a.paragraphStyle->lineSpacing, 5);
  EXPECT_EQ(label->text(), "hi!");

  // Text that is already attributed reaches the hook without the label's font or colour added, so
  // the recorded input equals a bare "raw".
  label->setAttributedText(std::make_shared<AttributedString>("raw"));
  ASSERT_EQ(label->seen.size(), 2u);
  EXPECT_EQ(label->seen[1], AttributedString("raw"));
  EXPECT_EQ(label->text(), "raw!");
  // A null text returns before the hook is called: there is nothing to pass through it, and the
  // label shows an empty string.
  label->setAttributedText(nullptr);
  EXPECT_EQ(label->text(), "");
  EXPECT_TRUE(label->isUserInteractionEnabled());
}

// Frames are compared by pointer, so equality here means the same layout object was returned, not
// merely an equal one.
TEST(AttributedLabelTest, KeepsItsLaidOutFrameUntilTextSizeOrLinesChange) {
  auto label = std::make_shared<AttributedLabel>(Rect(0, 0, 200, 60));
  label->setFont(Font::systemFont(14));
  label->setText("hello there world");
  auto first = label->textFrameForBounds(label->bounds());
  ASSERT_TRUE(first);
  EXPECT_EQ(label->textFrameForBounds(label->bounds()), first);
  const Size fit = label->sizeThatFits({200, 1000});
  EXPECT_EQ(label->sizeThatFits({200, 1000}), fit);

  struct Case {
    const char* name;
    std::function<void(AttributedLabel&)> change;
  };
  // The line count is flipped between 1 and 0 from whatever it currently is, so this case is a
  // real change for any starting value.
  const Case cases[] = {
      {"text", [](AttributedLabel& l) { l.setText("hi"); }},
      {"width", [](AttributedLabel& l) { l.setFrame({0, 0, 60, 60}); }},
      {"lines", [](AttributedLabel& l) { l.setNumberOfLines(l.numberOfLines() == 1 ? 0 : 1); }},
  };
  // The changes add up on one label: the width case already works on "hi", and the line case on
  // "hi" at width 60.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeping the old frame alive stops a new one from being allocated at its address, which would
    // make the inequality below fail by chance.
    auto before = label->textFrameForBounds(label->bounds());
    c.change(*label);
    auto after = label->textFrameForBounds(label->bounds());
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    // What a fresh layout of the same text in the same room gives.
    auto fresh = TextFrame::make(*label->attributedText(), label->bounds().size, label->numberOfLines());
    ASSERT_EQ(after->lines().size(), fresh->lines().size());
    for (size_t i = 0; i < fresh->lines().size(); ++i) EXPECT_EQ(after->displayedText(i), fresh->displayedText(i));
    // Fitting has a frame slot of its own, so it is checked for stale results separately from the
    // bounds.
    EXPECT_EQ(label->sizeThatFits({label->bounds().width(), 1000}),
              TextFrame::make(*label->attributedText(), {label->bounds().width(), 1000}, label->numberOfLines())
                  ->roundedSize());
  }
}

// Lines as shown and the extent: what tells two layouts apart.
void expectLaidOutAs(const TextFrame& frame, const AttributedString& text, Size room, int lines) {
  // Made directly with TextFrame::make(), past both the label's slots and the shared frames, so
  // the reference can't be the very frame under test.
  auto fresh = TextFrame::make(text, room, lines);
  EXPECT_EQ(frame.attributedString(), text);
  EXPECT_EQ(frame.size(), fresh->size());
  // A failed ASSERT only leaves this helper. Callers wrap it in ASSERT_NO_FATAL_FAILURE so the
  // test stops too.
  ASSERT_EQ(frame.lines().size(), fresh->lines().size());
  for (size_t i = 0; i < fresh->lines().size(); ++i) EXPECT_EQ(frame.displayedText(i), fresh->displayedText(i));
}

// Labels showing the same text in the same room share one layout; a change
// of any property the text is laid out or drawn with gives the changed one.
TEST(AttributedLabelTest, LabelsShareALayoutUntilAPropertyChanges) {
  const char* kText = "one two three four five six seven eight nine ten";
  // Each call makes a separate label with its own copy of the text. Two of them can share a frame
  // only because texts are matched by content.
  auto styled = [&](const Rect& frame) {
    auto l = std::make_shared<AttributedLabel>(frame);
    l->setNumberOfLines(0);
    l->setFont(Font::systemFont(14));
    l->setTextColor(Color::rgb255(136, 136, 136));
    l->setLeading(3);
    l->setText(kText);
    return l;
  };
  struct Case {
    const char* name;
    std::function<void(AttributedLabel&)> change;
  };
  // Font, weight, colour and leading are written into the string when it is set, so those cases
  // set the text again. Width and line count are read when a frame is asked for and need no new
  // text.
  const Case cases[] = {
      {"text", [](AttributedLabel& l) { l.setText("one two three four five six seven eight nine eleven"); }},
      {"font", [&](AttributedLabel& l) { l.setFont(Font::systemFont(15)); l.setText(kText); }},
      {"bold", [&](AttributedLabel& l) { l.setFont(Font::boldSystemFont(14)); l.setText(kText); }},
      {"colour", [&](AttributedLabel& l) { l.setTextColor(Color::black()); l.setText(kText); }},
      {"leading", [&](AttributedLabel& l) { l.setLeading(8); l.setText(kText); }},
      {"width", [](AttributedLabel& l) { l.setFrame({0, 0, 90, 200}); }},
      {"lines", [](AttributedLabel& l) { l.setNumberOfLines(2); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = styled({0, 0, 120, 200});
    auto b = styled({0, 0, 120, 200});
    auto shared = a->textFrameForBounds(a->bounds());
    ASSERT_TRUE(shared);
    // Neither label can see the other's slots, so the equal pointer shows that the second one was
    // served from the shared frames.
    EXPECT_EQ(b->textFrameForBounds(b->bounds()), shared);
    EXPECT_EQ(b->sizeThatFits({120, 1000}), a->sizeThatFits({120, 1000}));

    c.change(*b);
    auto changed = b->textFrameForBounds(b->bounds());
    ASSERT_TRUE(changed);
    EXPECT_NE(changed, shared);
    ASSERT_NO_FATAL_FAILURE(expectLaidOutAs(*changed, *b->attributedText(), {b->bounds().width(), b->bounds().height()},
                                            b->numberOfLines()));
    EXPECT_EQ(b->sizeThatFits({b->bounds().width(), 1000}),
              TextFrame::make(*b->attributedText(), {b->bounds().width(), 1000}, b->numberOfLines())->roundedSize());
    // The first label keeps its own.
    EXPECT_EQ(a->textFrameForBounds(a->bounds()), shared);
  }
}

// The fitting layout stands in for the drawn one only where the text shows
// whole in the bounds; fitting after drawing likewise.
TEST(AttributedLabelTest, FitAndBoundsShareOnlyAWholeText) {
  const char* kText = "one two three four five six seven eight nine ten";
  struct Case {
    const char* name;
    Rect bounds;
    bool fitFirst;
  };
  // At height 18 the frame can't hold the whole text, so neither order may reuse the other's
  // layout. At 200 it can. In the last case the bounds are 80 wide and the fitting room 120, and
  // differing widths rule out sharing.
  const Case cases[] = {
      {"room for all, fitted first", {0, 0, 120, 200}, true},
      {"room for all, drawn first", {0, 0, 120, 200}, false},
      {"one line's room, fitted first", {0, 0, 120, 18}, true},
      {"one line's room, drawn first", {0, 0, 120, 18}, false},
      {"narrower, fitted first", {0, 0, 80, 200}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = std::make_shared<AttributedLabel>(c.bounds);
    l->setNumberOfLines(0);
    l->setFont(Font::systemFont(14));
    l->setText(kText);
    const Size fitRoom{120, 1000};
    Size fit;
    if (c.fitFirst) fit = l->sizeThatFits(fitRoom);
    auto drawn = l->textFrameForBounds(l->bounds());
    if (!c.fitFirst) fit = l->sizeThatFits(fitRoom);
    ASSERT_TRUE(drawn);
    ASSERT_NO_FATAL_FAILURE(expectLaidOutAs(*drawn, *l->attributedText(), l->bounds().size, 0));
    EXPECT_EQ(fit, TextFrame::make(*l->attributedText(), fitRoom, 0)->roundedSize());
    // The text needs more than one line at width 120. A height of 18 or less would mean that the
    // cut-off frame from the bounds had been used for fitting.
    EXPECT_GT(fit.height, 18);
  }
}

TEST(AttributedLabelTest, LinksTakeTheLinkLookAndAreFoundUnderAPoint) {
  // Detector types and link attributes are set before the text, since both are applied while it is
  // being set. The address then covers units 4 to 15, and unit 3 is the space before it.
  auto label = std::make_shared<AttributedLabel>(Rect(0, 0, 300, 40));
  label->setDataDetectorTypes(kDataDetectorLink);
  TextAttributes look;
  look.foregroundColor = Color::rgba(1, 0, 0);
  look.underline = true;
  label->setLinkAttributes(look);
  label->setFont(Font::systemFont(16));
  label->setText("abc http://a.com def");
  ASSERT_EQ(label->links().size(), 1u);
  EXPECT_EQ(label->attributedText()->attributesAt(4).foregroundColor, Color::rgba(1, 0, 0));
  EXPECT_EQ(label->attributedText()->attributesAt(3).foregroundColor, Color::black());

  Point origin;
  auto frame = label->textFrameForBounds(label->bounds(), &origin);
  double y = origin.y + frame->lines()[0].origin.y - 2;
  // Two points right of the character's leading edge and just above the baseline, so the point
  // falls inside the character and not on the border between two.
  auto at = [&](size_t i) { return Point{origin.x + frame->offsetForCharacterIndex(0, i) + 2, y}; };
  EXPECT_EQ(label->characterIndexAtPoint(at(5)), 5u);
  EXPECT_EQ(label->linkAtPoint(at(6))->value, "http://a.com");
  EXPECT_FALSE(label->linkAtPoint(at(1)));
  EXPECT_FALSE(label->linkAtPoint({origin.x + 2, origin.y - 5}));  // above the text

  // A hand-made link on the first word. The text shown before is shared,
  // not copied: it must stay as it was, and the label lays out the new one.
  auto shownBefore = label->attributedText();
  // The value need not occur in the text: "555" is attached to "abc". The shown string is shared,
  // so the label copies it before colouring the range.
  label->addLinkToPhoneNumber("555", {0, 3});
  EXPECT_EQ(label->linkAtPoint(at(1))->kind, TextLink::Kind::PhoneNumber);
  EXPECT_EQ(shownBefore->attributesAt(1).foregroundColor, Color::black());
  EXPECT_EQ(label->attributedText()->attributesAt(1).foregroundColor, Color::rgba(1, 0, 0));
  EXPECT_NE(label->textFrameForBounds(label->bounds()), frame);
  // A new text drops them.
  label->setText("plain");
  // Old links are cleared before detection runs on the new text, and "plain" holds no address to
  // add.
  EXPECT_TRUE(label->links().empty());
}

TEST(AttributedLabelTest, InlineObjectsSizeTheLinesThroughTheLayout) {
  auto label = std::make_shared<AttributedLabel>();
  label->setNumberOfLines(0);
  label->setFont(Font::systemFont(16));
  label->setText("ab");
  Size plain = label->sizeThatFits({300, kTextUnconstrained});
  EXPECT_EQ(plain.height, 19);

  // The object is 32 wide and, as the rectangle checked below shows, 21 + 9 = 30 tall. That
  // exceeds the plain line's 19, so the line grows to 30 and widens by exactly 32.
  TextAttachment box{32, 21, 9, "", nullptr};
  AttributedString text = label->attributedStringFromPlainText("ab");
  text.append(AttributedString::withAttachment(box));
  label->setAttributedText(std::make_shared<AttributedString>(text));
  Size withBox = label->sizeThatFits({300, kTextUnconstrained});
  EXPECT_EQ(withBox.height, 30);
  EXPECT_EQ(withBox.width, plain.width + 32);
  // The bounds have the fitted height, so the whole text shows and the object's rectangle is not
  // affected by truncation or vertical centring.
  auto frame = label->textFrameForBounds(Rect(0, 0, 300, 30));
  auto rects = frame->attachmentRects();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].first.size, (Size{32, 30}));
  EXPECT_EQ(rects[0].first.y(), 0);  // the tallest thing on the line sets its top
}

}  // namespace
}  // namespace parlix::ui
