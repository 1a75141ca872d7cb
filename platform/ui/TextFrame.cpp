/*
 * Lays out an attributed string with Pango within a width, height and line limit, cuts it with an
 * ellipsis where the paragraph style asks, then measures, hit-tests and draws the result. make()
 * builds a layout of the whole text and, if it must cut, a second one of a shortened copy; a table
 * of segments translates between indices in the drawn text and in the original. Runs are worked
 * out on the first call of lines() and kept. Pango is used under one shared lock, which has to be
 * recursive because methods holding it call others that take it.
 */
#include "platform/ui/TextFrame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "platform/base/Text.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/PangoSupport.h"

namespace parlix::ui {
namespace text_frame {

constexpr double kScale = PANGO_SCALE;
double fromPango(int v) { return v / kScale; }
// Pango measures in whole units, 1024 to one of ours, so 10.5 becomes 10752; rounding keeps small
// floating-point errors from losing a unit.
int toPango(double v) { return static_cast<int>(std::lround(v * kScale)); }

// Modes that put a mark in place of the cut text. With the others, make() just leaves out the
// lines that don't fit.
bool isTruncating(LineBreakMode mode) {
  return mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateMiddle ||
         mode == LineBreakMode::TruncateTail;
}

// Falls back to the same font that buildLayout sets as the base, so stroke widths scale with the
// glyphs really drawn.
Font fontOf(const TextAttributes& a) {
  return a.font ? *a.font : Font::systemFont(kDefaultAttributedFontSize);
}

// Clamped before the cast, because a value above 1 would wrap around in 16 bits. 0.5 becomes
// 32768.
guint16 channel(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

// Bounds are bytes, with b1 exclusive. The list takes ownership of the attribute, so the caller
// must not destroy it.
void insertAttr(PangoAttrList* list, PangoAttribute* attr, size_t b0, size_t b1) {
  attr->start_index = static_cast<guint>(b0);
  attr->end_index = static_cast<guint>(b1);
  pango_attr_list_insert(list, attr);
}

// A layout of the whole string; width < 0 means no wrapping.
PangoLayout* buildLayout(const AttributedString& s, double width, const ParagraphStyle& style) {
  // The caller must hold the Pango lock and owns the returned layout, which it releases with
  // g_object_unref.
  PangoLayout* layout = pango_layout_new(pango::context());
  const std::string& text = s.string();
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));

  PangoFontDescription* base = pango::newFontDescription(Font::systemFont(kDefaultAttributedFontSize));
  pango_layout_set_font_description(layout, base);
  pango_font_description_free(base);

  PangoAttrList* list = pango_attr_list_new();
  // Equal neighbours share one attribute: for every run it lays out, Pango
  // walks the colour attributes from the start, so a text cut into many
  // runs by its inline objects must not multiply them.
  std::optional<Font> font;
  // Each attribute has one open span: its value and the byte where it began. When a run brings
  // another value, the span is closed at that run's start and a new one opens; an empty optional
  // inserts nothing when closed.
  std::optional<std::array<guint16, 3>> color;
  std::optional<guint16> alpha;
  bool underline = false;
  size_t fontStart = 0, colorStart = 0, alphaStart = 0, underlineStart = 0;
  auto endFont = [&](size_t end) {
    if (!font) return;
    PangoFontDescription* desc = pango::newFontDescription(*font);
    insertAttr(list, pango_attr_font_desc_new(desc), fontStart, end);
    pango_font_description_free(desc);
  };
  auto endColor = [&](size_t end) {
    if (color) insertAttr(list, pango_attr_foreground_new((*color)[0], (*color)[1], (*color)[2]), colorStart, end);
  };
  auto endAlpha = [&](size_t end) {
    if (alpha) insertAttr(list, pango_attr_foreground_alpha_new(*alpha), alphaStart, end);
  };
  auto endUnderline = [&](size_t end) {
    if (underline) insertAttr(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), underlineStart, end);
  };
  base::text::Utf16Cursor cursor(text);
  for (const auto& run : s.runs()) {
    // Runs are given in UTF-16 units but Pango attributes in bytes: after a leading "é", unit 1 is
    // byte 2.
    size_t b0 = cursor.byteAtOrBefore(run.range.location), b1 = cursor.byteAtOrBefore(run.range.end());
    const TextAttributes& a = run.attributes;
    std::optional<std::array<guint16, 3>> runColor;
    std::optional<guint16> runAlpha;
    if (a.foregroundColor) {
      const Color& c = *a.foregroundColor;
      runColor = std::array<guint16, 3>{channel(c.red), channel(c.green), channel(c.blue)};
      // Pango takes an alpha of 0 as not set, which would show a fully clear colour as opaque. 1
      // out of 65535 can't be seen.
      runAlpha = std::max<guint16>(1, channel(c.alpha));
    }
    // A positive stroke draws only the outline; the fill is hidden.
    if (a.strokeWidth && *a.strokeWidth > 0) runAlpha = 1;
    const bool runUnderline = a.underline && *a.underline;
    // Unlike colour and alpha, the font is also switched at inline objects.
    if (font != a.font) {
      endFont(b0);
      font = a.font;
      fontStart = b0;
    }
    // Pango draws nothing of an inline object, so its colour may be its
    // neighbours': the colour spans the text in one piece.
    if (color != runColor && !a.attachment) {
      endColor(b0);
      color = runColor;
      colorStart = b0;
    }
    if (alpha != runAlpha && !a.attachment) {
      endAlpha(b0);
      alpha = runAlpha;
      alphaStart = b0;
    }
    if (underline != runUnderline) {
      endUnderline(b0);
      underline = runUnderline;
      underlineStart = b0;
    }
    if (a.attachment) {
      const TextAttachment& att = *a.attachment;
      // Measured from the baseline with y pointing down, so the box starts at minus the ascent:
      // ascent 12 and descent 4 give y = -12 and a height of 16, before scaling.
      PangoRectangle logical{0, -toPango(att.ascent), toPango(att.width), toPango(att.ascent + att.descent)};
      // One shape per character so that each stands on its own.
      size_t b = b0;
      while (b < b1) {
        // Moves past the UTF-8 continuation bytes, which have the form 10xxxxxx, so that a shape
        // covers a whole character. A three-byte character gets one shape of three bytes.
        size_t next = b + 1;
        while (next < b1 && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        insertAttr(list, pango_attr_shape_new(&logical, &logical), b, next);
        b = next;
      }
    }
  }
  // The last spans have no following run to close them, so they end with the text.
  endFont(text.size());
  endColor(text.size());
  endAlpha(text.size());
  endUnderline(text.size());
  pango_layout_set_attributes(layout, list);
  // The layout holds its own reference to the list.
  pango_attr_list_unref(list);

  if (width >= 0) {
    pango_layout_set_width(layout, toPango(width));
    // WORD_CHAR breaks between words and goes inside one only when it doesn't fit on a line by
    // itself.
    pango_layout_set_wrap(layout, style.lineBreakMode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR
                                                                                : PANGO_WRAP_WORD_CHAR);
  } else {
    pango_layout_set_width(layout, -1);
  }
  switch (style.alignment) {
    case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    case TextAlignment::Justified:
      pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
      pango_layout_set_justify(layout, TRUE);
      break;
    default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
  }
  if (style.lineSpacing > 0) pango_layout_set_spacing(layout, toPango(style.lineSpacing));
  return layout;
}

// Builds and frees a whole layout per call, so callers should measure as few candidates as they
// can; make() bisects for that reason.
double singleLineWidth(const AttributedString& s, const ParagraphStyle& style) {
  PangoLayout* layout = buildLayout(s, -1, style);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return fromPango(logical.width);
}

// UTF-16 indices (from the start of `s`) where the caret may stand.
std::vector<size_t> cursorStops(const AttributedString& s) {
  const std::string& text = s.string();
  int chars = static_cast<int>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
  // Pango writes one entry per position, including the one after the last character, hence one
  // more than the characters.
  std::vector<PangoLogAttr> attrs(static_cast<size_t>(chars) + 1);
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_from_string("en"),
                      attrs.data(), chars + 1);
  std::vector<size_t> stops;
  size_t unit = 0;
  const char* p = text.data();
  for (int i = 0; i <= chars; ++i) {
    // Both ends count whatever Pango says, so the result is never empty: empty text gives the
    // single stop 0. An "a", an emoji of one code point and a "b" give 0, 1, 3, 4, since the emoji
    // takes two units.
    if (attrs[static_cast<size_t>(i)].is_cursor_position || i == 0 || i == chars) stops.push_back(unit);
    if (i == chars) break;
    gunichar c = g_utf8_get_char(p);
    unit += c >= 0x10000 ? 2 : 1;
    p = g_utf8_next_char(p);
  }
  return stops;
}

}  // namespace text_frame

// How a piece of the laid-out text stands for the original.
struct Segment {
  // Ends are exclusive, and a segment may be empty.
  size_t displayStart, displayEnd;  // UTF-16, in the laid-out text
  // In a plain segment both sides have the same length, so an index maps by its offset. The mark
  // is one unit that stands for originalLength units, and an added break stands for none.
  size_t originalStart, originalLength;
  bool token;      // the truncation mark
  bool synthetic;  // a line break we added
};

// Segments follow the display text in order, without gaps. The display pointer may aim at this
// object's own truncated member, so an Impl must stay where it was created.
struct TextFrame::Impl {
  PangoLayout* layout = nullptr;
  // The laid-out text: the frame's own text, or the truncated form of it.
  const AttributedString* display = nullptr;
  AttributedString truncated;
  std::vector<Segment> segments;
  // The layout may hold more lines than this, so loops over lines have to stop here.
  size_t shownLines = 0;
  bool wholeText = false;
  double lineSpacing = 0;

  ~Impl() {
    // The last owner may let go of the frame on another thread, so releasing the layout needs the
    // lock too.
    std::lock_guard guard(pango::pangoLock());
    if (layout) g_object_unref(layout);
  }

  const Segment* segmentAt(size_t d) const {
    for (const auto& s : segments) {
      if (d >= s.displayStart && d < s.displayEnd) return &s;
    }
    return nullptr;
  }
  // An index on the mark or on an added break maps to where its original text starts; one past the
  // display text maps to the end of the last segment.
  size_t toOriginal(size_t d) const {
    if (const Segment* s = segmentAt(d)) {
      return (s->token || s->synthetic) ? s->originalStart : s->originalStart + (d - s->displayStart);
    }
    if (segments.empty()) return d;
    const Segment& last = segments.back();
    return last.originalStart + last.originalLength;
  }
  // Joins what each touched segment stands for, and touching the mark brings in all it hides. If
  // "Hello world" is drawn as "Hello" and the mark, display units 3 to 6 give 3 to 5 plus 5 to 11,
  // so the result is {3, 8}.
  TextRange toOriginal(size_t d0, size_t d1) const {
    if (d1 <= d0) return {toOriginal(d0), 0};
    size_t lo = SIZE_MAX, hi = 0;
    for (const auto& s : segments) {
      size_t a = std::max(d0, s.displayStart), b = std::min(d1, s.displayEnd);
      if (a >= b || s.synthetic) continue;
      size_t o0 = s.token ? s.originalStart : s.originalStart + (a - s.displayStart);
      size_t o1 = s.token ? s.originalStart + s.originalLength : s.originalStart + (b - s.displayStart);
      lo = std::min(lo, o0);
      hi = std::max(hi, o1);
    }
    // The range touched nothing of the original, for example just an added break, so it becomes an
    // empty range at that place.
    if (lo == SIZE_MAX) return {toOriginal(d0), 0};
    return {lo, hi - lo};
  }
  // The reverse way: an index in hidden text lands on the mark's start. In "Hello world" cut after
  // "Hello", 8 gives 5, while 11, the end, lies in no segment and gives the display length, 6.
  size_t toDisplay(size_t o) const {
    for (const auto& s : segments) {
      if (s.synthetic) continue;
      size_t len = s.token ? s.originalLength : s.displayEnd - s.displayStart;
      if (o >= s.originalStart && o < s.originalStart + len) {
        return s.token ? s.displayStart : s.displayStart + (o - s.originalStart);
      }
    }
    return display->length();
  }
};

// Copies the text, so later changes to the caller's string don't reach the frame. The overload
// below shares the string instead, which must then stay unchanged while the frame lives.
std::shared_ptr<TextFrame> TextFrame::make(const AttributedString& text, Size constrained, int maxLines) {
  return make(std::make_shared<const AttributedString>(text), constrained, maxLines);
}

std::shared_ptr<TextFrame> TextFrame::make(std::shared_ptr<const AttributedString> shared, Size constrained,
                                           int maxLines) {
  std::lock_guard guard(pango::pangoLock());
  std::shared_ptr<TextFrame> frame(new TextFrame());
  // A null pointer is laid out as empty text, so text_ can be dereferenced without a check
  // elsewhere.
  if (!shared) shared = std::make_shared<const AttributedString>();
  frame->text_ = std::move(shared);
  const AttributedString& text = *frame->text_;
  frame->impl_ = std::make_unique<Impl>();
  Impl& impl = *frame->impl_;

  ParagraphStyle style;
  if (!text.empty()) {
    // The first character's paragraph style governs the whole text; styles of later paragraphs are
    // not read.
    if (auto ps = text.attributesAt(0).paragraphStyle) style = *ps;
  }
  // An unconstrained width means no wrapping, and so no ellipsis either, as truncation below
  // requires width >= 0.
  double width = constrained.width >= kTextUnconstrained ? -1 : std::max(0.0, constrained.width);

  PangoLayout* layout = text_frame::buildLayout(text, width, style);
  int count = pango_layout_get_line_count(layout);
  // Lines whose bottom fits in the height; always at least one.
  size_t allowed = 0;
  {
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      if (allowed > 0 && text_frame::fromPango(logical.y + logical.height) > constrained.height + 1e-6) break;
      ++allowed;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
  }
  // Zero or a negative maxLines sets no limit.
  if (maxLines > 0) allowed = std::min(allowed, static_cast<size_t>(maxLines));
  allowed = std::min(allowed, static_cast<size_t>(count));

  bool truncate = text_frame::isTruncating(style.lineBreakMode) && allowed < static_cast<size_t>(count) && width >= 0;
  if (!truncate) {
    // False when lines were left out without a mark, as with word wrapping or clipping.
    impl.wholeText = allowed == static_cast<size_t>(count);
    impl.layout = layout;
    // Points into text_, which the frame owns for as long as it owns the Impl.
    impl.display = frame->text_.get();
    impl.segments.push_back({0, text.length(), 0, text.length(), false, false});
  } else {
    // The line belongs to the layout, so its values are read before the layout is released below.
    PangoLayoutLine* last = pango_layout_get_line_readonly(layout, static_cast<int>(allowed - 1));
    size_t lastStart = text.index16(static_cast<size_t>(last->start_index));
    bool paragraphStart = last->is_paragraph_start;
    g_object_unref(layout);

    // The last line shows its paragraph's remaining text, cut to fit.
    const std::string& s = text.string();
    size_t lastStartByte = text.byteOffset(lastStart);
    // The cut is limited to the current paragraph. The piece holds no line break, which lets it be
    // measured as a single line.
    size_t paraEndByte = s.find_first_of("\r\n", lastStartByte);
    if (paraEndByte == std::string::npos) paraEndByte = s.size();
    size_t paraEnd = text.index16(paraEndByte);
    AttributedString piece = text.substring({lastStart, paraEnd - lastStart});

    std::vector<size_t> stops = text_frame::cursorStops(piece);
    // Stops are the borders of clusters, so n of them enclose n - 1. Cutting only there keeps an
    // accent or a joined emoji in one piece.
    size_t clusters = stops.size() - 1;
    TextAttributes tokenAttrs = text.attributesAt(lastStart);
    // The mark copies the style of the line's first character. If that is an inline object, its
    // box would replace the ellipsis unless it is removed here.
    tokenAttrs.attachment.reset();
    AttributedString token(kEllipsis, tokenAttrs);

    // Builds the line with the given number of clusters kept, and reports where the hidden part
    // begins and ends in units of the piece.
    auto build = [&](size_t kept, size_t* headLen, size_t* tailStart) {
      size_t head = 0, tail = clusters;
      switch (style.lineBreakMode) {
        case LineBreakMode::TruncateHead: tail = clusters - kept; break;
        case LineBreakMode::TruncateMiddle:
          // The odd cluster goes to the head. Keeping 5 of 10 gives head = 3 and tail = 10 - 2 =
          // 8, so clusters 3 to 7 are hidden.
          head = (kept + 1) / 2;
          tail = clusters - kept / 2;
          break;
        default: head = kept; break;
      }
      *headLen = stops[head];
      *tailStart = stops[tail];
      AttributedString line = piece.substring({0, *headLen});
      line.append(token);
      line.append(piece.substring({*tailStart, piece.length() - *tailStart}));
      return line;
    };
    size_t lo = 0, hi = clusters, headLen = 0, tailStart = 0;
    // Largest number of kept clusters that still fits.
    while (lo < hi) {
      // Rounded up so that the search ends: with lo = 4 and hi = 5, rounding down would try 4
      // again forever. If not even one cluster fits, lo stays 0 and the mark stands alone.
      size_t mid = (lo + hi + 1) / 2;
      size_t h, t;
      if (text_frame::singleLineWidth(build(mid, &h, &t), style) <= width + 1e-6) lo = mid;
      else hi = mid - 1;
    }
    // Built once more for the final count, because the last candidate measured may have been one
    // that was too wide.
    AttributedString line = build(lo, &headLen, &tailStart);

    AttributedString display = text.substring({0, lastStart});
    size_t d = lastStart;
    // Ahead of the last line both texts agree unit for unit. This segment is empty when the cut
    // falls on the first line.
    impl.segments.push_back({0, lastStart, 0, lastStart, false, false});
    // The line began by wrapping, not after a paragraph break. Shortened, it could wrap elsewhere
    // or join the line above, so an explicit break holds it in place.
    if (!paragraphStart) {
      TextAttributes breakAttrs = lastStart > 0 ? text.attributesAt(lastStart - 1) : TextAttributes();
      // The break takes its style from the character before it, but an inline object must not be
      // repeated.
      breakAttrs.attachment.reset();
      display.append(AttributedString("\n", breakAttrs));
      impl.segments.push_back({d, d + 1, lastStart, 0, false, true});
      d += 1;
    }
    display.append(line);
    // With lastStart at 20, an added break and 7 units kept at the head, display 20 is the break,
    // 21 to 28 stand for original 20 to 27, and the mark sits at 28.
    impl.segments.push_back({d, d + headLen, lastStart, headLen, false, false});
    d += headLen;
    // The mark stands for everything cut, to the end of the text for a tail cut.
    size_t cutEnd = tailStart < piece.length() ? lastStart + tailStart : text.length();
    // The mark is counted as one UTF-16 unit, so kEllipsis has to be a single-unit character; a
    // longer one would shift every index after it.
    impl.segments.push_back({d, d + 1, lastStart + headLen, cutEnd - (lastStart + headLen), true, false});
    d += 1;
    size_t tailLen = piece.length() - tailStart;
    // Empty for a tail cut, in which case segmentAt never returns it.
    impl.segments.push_back({d, d + tailLen, lastStart + tailStart, tailLen, false, false});

    // Moved to its final place before the pointer to it is taken, because display must stay valid
    // for the frame's lifetime.
    impl.truncated = std::move(display);
    impl.display = &impl.truncated;
    impl.layout = text_frame::buildLayout(impl.truncated, width, style);
    count = pango_layout_get_line_count(impl.layout);
    // The new layout may have fewer lines than the first, and the loops below rely on shownLines
    // not exceeding them.
    allowed = std::min(allowed, static_cast<size_t>(count));
  }
  impl.shownLines = allowed;
  impl.lineSpacing = style.lineSpacing;

  // The extent needs only the lines' boxes; their runs wait for lines().
  double maxWidth = 0, bottom = 0;
  PangoLayoutIter* iter = pango_layout_get_iter(impl.layout);
  for (size_t i = 0; i < allowed; ++i) {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    maxWidth = std::max(maxWidth, text_frame::fromPango(logical.width));
    bottom = text_frame::fromPango(logical.y + logical.height);
    pango_layout_iter_next_line(iter);
  }
  pango_layout_iter_free(iter);
  // Clipped text may run past the width, but the reported size doesn't.
  if (style.lineBreakMode == LineBreakMode::Clip && width >= 0) maxWidth = std::min(maxWidth, width);
  frame->size_ = {maxWidth, bottom};
  return frame;
}

const std::vector<TextLine>& TextFrame::lines() const {
  // Guarded by the Pango lock the building needs anyway: a second lock could
  // deadlock against a caller that already holds it.
  std::lock_guard guard(pango::pangoLock());
  // Once built, lines_ is left unchanged, so the returned reference can be used after the lock is
  // released.
  if (!linesBuilt_) {
    buildLines();
    linesBuilt_ = true;
  }
  return lines_;
}

// Appends to lines_, so it must run just once, with the Pango lock held; lines() sees to both.
void TextFrame::buildLines() const {
  const Impl& impl = *impl_;
  const size_t allowed = impl.shownLines;

  // Geometry of the shown lines.
  const AttributedString& display = *impl.display;
  // Pango speaks in bytes and every glyph asks for its unit index: the
  // index16() of each byte offset, counted once for the whole text.
  const std::string& bytes = display.string();
  // One entry more than the bytes, for the offset at the end of the text.
  std::vector<size_t> unitAtByte(bytes.size() + 1, 0);
  for (size_t b = 0; b < bytes.size(); ++b) {
    auto c = static_cast<unsigned char>(bytes[b]);
    // A lead byte adds the units of its whole character, two from 0xF0 up, and continuation bytes
    // add none. For "é!" the table is 0, 1, 1, 2, so byte 2, where "!" starts, is unit 1.
    unitAtByte[b + 1] = unitAtByte[b] + ((c & 0xC0) == 0x80 ? 0 : c >= 0xF0 ? 2 : 1);
  }
  auto index16At = [&](int byte) {
    return unitAtByte[std::min(static_cast<size_t>(std::max(byte, 0)), bytes.size())];
  };
  const auto& displayRuns = display.runs();
  PangoLayoutIter* iter = pango_layout_get_iter(impl.layout);
  for (size_t i = 0; i < allowed; ++i) {
    PangoLayoutLine* pl = pango_layout_iter_get_line_readonly(iter);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    int baseline = pango_layout_iter_get_baseline(iter);
    TextLine line;
    // The origin lies on the baseline, not at the top of the line.
    line.origin = {text_frame::fromPango(logical.x), text_frame::fromPango(baseline)};
    line.width = text_frame::fromPango(logical.width);
    line.ascent = text_frame::fromPango(baseline - logical.y);
    line.descent = text_frame::fromPango(logical.y + logical.height - baseline);
    // Spacing lies between lines, so the last one shown has none.
    line.leading = i + 1 < allowed ? impl.lineSpacing : 0;
    size_t d0 = index16At(pl->start_index);
    size_t d1 = index16At(pl->start_index + pl->length);
    line.range = impl.toOriginal(d0, d1);

    // Run positions count from the line's origin, so a user of them has to add line.origin.x.
    double x = 0;
    for (GSList* l = pl->runs; l; l = l->next) {
      auto* run = static_cast<PangoGlyphItem*>(l->data);
      size_t r0 = index16At(run->item->offset);
      size_t r1 = index16At(run->item->offset + run->item->length);
      // Cut the item where attributes or segments change, and around each attachment.
      std::vector<size_t> cuts{r0, r1};
      // Finds the first attribute run that ends after the item's start by binary search, as the
      // runs are in text order.
      auto ar = std::upper_bound(displayRuns.begin(), displayRuns.end(), r0,
                                 [](size_t at, const AttributedString::Run& r) { return at < r.range.end(); });
      for (; ar != displayRuns.end() && ar->range.location < r1; ++ar) {
        for (size_t c : {ar->range.location, ar->range.end()}) {
          // Only points strictly inside count; the item's ends are in the list already, and
          // repeats are removed below.
          if (c > r0 && c < r1) cuts.push_back(c);
        }
        // Gives each unit of an attachment run a piece of its own. For an item from 4 to 7 fully
        // covered by one, c takes 5 and 6, and the cuts become 4, 5, 6, 7.
        if (ar->attributes.attachment && r1 > r0 + 1) {
          for (size_t c = std::max(ar->range.location, r0 + 1); c <= std::min(ar->range.end(), r1 - 1); ++c) cuts.push_back(c);
        }
      }
      // A piece must not span the mark and ordinary text, or toOriginal would assign the whole
      // hidden range to the ordinary glyphs too.
      for (const auto& sg : impl.segments) {
        for (size_t c : {sg.displayStart, sg.displayEnd}) {
          if (c > r0 && c < r1) cuts.push_back(c);
        }
      }
      std::sort(cuts.begin(), cuts.end());
      cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
      std::vector<double> widths(cuts.size() - 1, 0);
      for (int g = 0; g < run->glyphs->num_glyphs; ++g) {
        // Cluster offsets count bytes from the item's start, hence the item's own offset is added.
        size_t at = index16At(run->item->offset + run->glyphs->log_clusters[g]);
        // Finds the piece holding the glyph's first unit: with cuts 4, 6, 9 a glyph at 7 gives k =
        // 2, so piece 1. A ligature across a cut gives its whole width to the piece where it
        // starts.
        size_t k = static_cast<size_t>(std::upper_bound(cuts.begin(), cuts.end(), at) - cuts.begin());
        k = std::clamp<size_t>(k, 1, widths.size()) - 1;
        widths[k] += text_frame::fromPango(run->glyphs->glyphs[g].geometry.width);
      }
      for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        TextRun tr;
        tr.range = impl.toOriginal(cuts[k], cuts[k + 1]);
        tr.x = x;
        tr.width = widths[k];
        // Since each attribute boundary is a cut, the attributes at a piece's start hold for all
        // of it.
        tr.attributes = display.attributesAt(cuts[k]);
        const Segment* sg = impl.segmentAt(cuts[k]);
        tr.isTruncationToken = sg && sg->token;
        if (tr.isTruncationToken) line.truncated = true;
        x += tr.width;
        line.runs.push_back(std::move(tr));
      }
    }
    lines_.push_back(std::move(line));
    pango_layout_iter_next_line(iter);
  }
  pango_layout_iter_free(iter);
}

// Defined here, where Impl is complete, because destroying the pointer to it needs the full type.
TextFrame::~TextFrame() = default;

namespace text_frame {

// A heap block's bookkeeping and rounding, as glibc's allocator adds it.
constexpr size_t kBlockOverhead = 16;

// A string's heap block (none for a short one held inside it).
size_t heapBytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 + kBlockOverhead : 0; }

// Adds up what a plain sizeof would miss: the string's heap block, the array of runs and what the
// runs' attributes hold.
size_t textBytes(const AttributedString& text) {
  size_t n = sizeof(AttributedString) + heapBytes(text.string()) + kBlockOverhead +
             text.runs().capacity() * sizeof(AttributedString::Run);
  for (const auto& run : text.runs()) {
    if (run.attributes.font) n += heapBytes(run.attributes.font->name);
    n += run.attributes.custom.size() * 96;
  }
  return n;
}

// A layout's own blocks: the object, its copy of the text, a log attribute a
// character, per line a line and its list node, per run an item, its
// analysis, a glyph string with a glyph and a cluster a glyph, a glyph item
// and its list node.
size_t layoutBytes(PangoLayout* layout, size_t* lineCount, size_t* runCount) {
  size_t n = 512 + std::strlen(pango_layout_get_text(layout)) + 1 + kBlockOverhead;
  n += size_t(pango_layout_get_character_count(layout) + 1) * sizeof(PangoLogAttr) + kBlockOverhead;
  for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
    // Both counts are added to what the caller passes in, so they must start at zero.
    ++*lineCount;
    n += 64 + 2 * kBlockOverhead;
    for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r; r = r->next) {
      ++*runCount;
      auto* run = static_cast<PangoGlyphItem*>(r->data);
      n += sizeof(PangoGlyphItem) + sizeof(PangoItem) + 64 + sizeof(PangoGlyphString) + 16 + 6 * kBlockOverhead;
      // Each glyph has its glyph info and one integer in the cluster table.
      if (run->glyphs) n += size_t(run->glyphs->num_glyphs) * (sizeof(PangoGlyphInfo) + sizeof(gint));
    }
  }
  return n;
}

}  // namespace text_frame

// An estimate. The text is counted in full even when other owners share it, so adding up several
// frames can count one string more than once.
size_t TextFrame::approximateBytes() const {
  std::lock_guard guard(pango::pangoLock());
  size_t lineCount = 0, runCount = 0;
  size_t n = sizeof(TextFrame) + sizeof(Impl) + 2 * text_frame::kBlockOverhead + text_frame::textBytes(*text_);
  if (impl_->display != text_.get()) n += text_frame::textBytes(impl_->truncated);
  n += impl_->segments.capacity() * sizeof(Segment);
  if (impl_->layout) n += text_frame::layoutBytes(impl_->layout, &lineCount, &runCount);
  // Our lines: a line each, a run each (attributes copied in).
  n += lineCount * sizeof(TextLine) + runCount * sizeof(TextRun) + (lineCount ? text_frame::kBlockOverhead : 0);
  return n;
}

// The small subtraction keeps floating-point noise from adding a whole unit: 20.0000000001 stays
// 20.
Size TextFrame::roundedSize() const { return {std::ceil(size_.width - 1e-9), std::ceil(size_.height - 1e-9)}; }

bool TextFrame::showsWholeText() const { return impl_->wholeText; }

// Text hidden behind the mark counts as part of the range, because the mark's line covers it:
// "Hello world" cut after "Hello" still gives {0, 11}.
TextRange TextFrame::visibleRange() const {
  const auto& all = lines();
  if (all.empty()) return {0, 0};
  size_t start = all.front().range.location, end = start;
  for (const auto& l : all) end = std::max(end, l.range.end());
  return {start, end - start};
}

// True only if a mark was drawn. Lines left out without one show up in showsWholeText() instead.
bool TextFrame::isTruncated() const {
  const auto& all = lines();
  return std::any_of(all.begin(), all.end(), [](const TextLine& l) { return l.truncated; });
}

std::string TextFrame::displayedText(size_t lineIndex) const {
  std::lock_guard guard(pango::pangoLock());
  if (lineIndex >= impl_->shownLines) return {};
  PangoLayoutLine* pl = pango_layout_get_line_readonly(impl_->layout, static_cast<int>(lineIndex));
  // Pango's line bounds are bytes, as are the string's positions, so no conversion is needed here.
  return impl_->display->string().substr(static_cast<size_t>(pl->start_index), static_cast<size_t>(pl->length));
}

size_t TextFrame::characterIndexForPosition(Point point) const {
  std::lock_guard guard(pango::pangoLock());
  const auto& all = lines();
  if (all.empty()) return 0;
  const TextLine& lastLine = all.back();
  // The layout can hold lines below the last one shown, so the point is kept just above that
  // line's bottom edge; on the edge itself it could hit the next line.
  double maxY = lastLine.origin.y + lastLine.descent - 0.01;
  double y = std::clamp(point.y, 0.0, std::max(0.0, maxY));
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(impl_->layout, text_frame::toPango(point.x), text_frame::toPango(y), &index, &trailing);
  const std::string& s = impl_->display->string();
  size_t byte = static_cast<size_t>(index);
  // Pango names the character hit and, for its trailing half, how many characters to step over to
  // reach the caret position after it.
  for (int i = 0; i < trailing && byte < s.size(); ++i) {
    byte = static_cast<size_t>(g_utf8_next_char(s.data() + byte) - s.data());
  }
  size_t d = impl_->display->index16(byte);
  // The caret after a truncation mark stands after the text it hides.
  if (d > 0) {
    const Segment* prev = impl_->segmentAt(d - 1);
    // With "Hello world" cut after "Hello", a hit behind the mark has d = 6, and the unit before
    // it is the mark, so the answer is 5 + 6 = 11 and not a place inside the hidden text.
    if (prev && prev->token) return prev->originalStart + prev->originalLength;
  }
  return impl_->toOriginal(d);
}

// The result counts from the line's left edge, without line.origin.x.
double TextFrame::offsetForCharacterIndex(size_t lineIndex, size_t index16) const {
  std::lock_guard guard(pango::pangoLock());
  if (lineIndex >= impl_->shownLines) return 0;
  PangoLayoutLine* pl = pango_layout_get_line_readonly(impl_->layout, static_cast<int>(lineIndex));
  size_t d = impl_->toDisplay(index16);
  size_t byte = impl_->display->byteOffset(d);
  // An index that belongs to another line is moved to the nearer end of this one.
  byte = std::clamp(byte, static_cast<size_t>(pl->start_index), static_cast<size_t>(pl->start_index + pl->length));
  int x = 0;
  pango_layout_line_index_to_x(pl, static_cast<int>(byte), FALSE, &x);
  return text_frame::fromPango(x);
}

// Rectangles are relative to the frame. The run pointers lead into lines_ and are valid only as
// long as the frame lives.
std::vector<std::pair<Rect, const TextRun*>> TextFrame::attachmentRects() const {
  std::vector<std::pair<Rect, const TextRun*>> out;
  for (const auto& line : lines()) {
    for (const auto& run : line.runs) {
      if (!run.attributes.attachment || run.isTruncationToken) continue;
      const TextAttachment& a = *run.attributes.attachment;
      out.push_back({Rect(line.origin.x + run.x, line.origin.y - a.ascent, run.width, a.ascent + a.descent), &run});
    }
  }
  return out;
}

// Text is drawn under the lock, attachments after it is released, so that the caller's drawer
// doesn't run with Pango locked. The attachments therefore lie on top of the text.
void TextFrame::draw(GraphicsContext& context, Point origin, const AttachmentDrawer& drawer) const {
  cairo_t* cr = context.cairo();
  if (!cr) return;
  {
    std::lock_guard guard(pango::pangoLock());
    cairo_save(cr);
    bool group = context.alpha() < 1;
    // Fill and outlines overlap, and fading each by itself would let one show through the other.
    // They are drawn into a group that is blended once as a whole.
    if (group) cairo_push_group(cr);
    cairo_translate(cr, origin.x, origin.y);
    for (size_t i = 0; i < impl_->shownLines; ++i) {
      const TextLine& line = lines()[i];
      PangoLayoutLine* pl = pango_layout_get_line_readonly(impl_->layout, static_cast<int>(i));
      // The colour for text without a foreground attribute; Pango substitutes its own for the
      // other runs.
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_move_to(cr, line.origin.x, line.origin.y);
      pango_cairo_show_layout_line(cr, pl);
      // Outlines, where asked, over the run's box.
      for (const auto& run : line.runs) {
        const TextAttributes& a = run.attributes;
        if (!a.strokeWidth || *a.strokeWidth == 0) continue;
        Color c = a.strokeColor ? *a.strokeColor : (a.foregroundColor ? *a.foregroundColor : Color::black());
        cairo_save(cr);
        // The path taken below covers the whole line, so clipping to this run's box confines the
        // stroke to the run that asked for it.
        cairo_rectangle(cr, line.origin.x + run.x, line.origin.y - line.ascent, run.width, line.ascent + line.descent);
        cairo_clip(cr);
        cairo_new_path(cr);
        cairo_move_to(cr, line.origin.x, line.origin.y);
        pango_cairo_layout_line_path(cr, pl);
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
        cairo_set_line_width(cr, std::abs(*a.strokeWidth) / 100.0 * text_frame::fontOf(a).pointSize);
        cairo_stroke(cr);
        cairo_restore(cr);
      }
    }
    if (group) {
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, context.alpha());
    }
    cairo_restore(cr);
  }
  for (const auto& [rect, run] : attachmentRects()) {
    // The translation ended with cairo_restore, so the origin is added by hand.
    Rect r = rect.offsetBy(origin.x, origin.y);
    const TextAttachment& a = *run->attributes.attachment;
    // A drawer takes precedence over the attachment's own image; with neither, the reserved space
    // stays blank.
    if (drawer) drawer(context, a, r);
    else if (a.image) context.drawImage(*a.image, r);
  }
}

}  // namespace parlix::ui
