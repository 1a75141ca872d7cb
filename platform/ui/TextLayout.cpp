/*
 * Answers size, line count and displayed line questions by building a TextFrame from the text and
 * one set of attributes, and reads font metrics straight from a Pango layout. Sizes of short texts
 * are remembered per thread, keyed by everything passed to the layout. Empty text is answered
 * before a frame is built.
 */
#include "platform/ui/TextLayout.h"

#include <cmath>
#include <functional>
#include <string>
#include <unordered_map>

#include <pango/pangocairo.h>

#include "platform/ui/AttributedString.h"
#include "platform/ui/PangoSupport.h"
#include "platform/ui/TextFrame.h"

namespace parlix::ui {
namespace text_layout {

std::shared_ptr<TextFrame> frameFor(std::string_view text, const Font& font, Size constrained, LineBreakMode mode,
                                    int maxLines) {
  TextAttributes attrs;
  attrs.font = font;
  ParagraphStyle style;
  style.lineBreakMode = mode;
  attrs.paragraphStyle = style;
  return TextFrame::make(AttributedString(text, attrs), constrained, maxLines);
}

struct Metrics {
  double ascent, descent, height;
};

// An empty layout still has one line, whose logical height and baseline are the font's metrics.
// The lock covers the use of the shared Pango context. Descent is the height minus the baseline,
// so ascent and descent add up to the line height.
Metrics metricsFor(const Font& font) {
  std::lock_guard guard(pango::pangoLock());
  PangoLayout* layout = pango_layout_new(pango::context());
  PangoFontDescription* desc = pango::newFontDescription(font);
  pango_layout_set_font_description(layout, desc);
  // The layout keeps its own copy of the description, so ours can be freed at once.
  pango_font_description_free(desc);
  pango_layout_set_text(layout, "", 0);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
  g_object_unref(layout);
  double height = logical.height / double(PANGO_SCALE);
  return {baseline, height - baseline, height};
}

}  // namespace text_layout

Size TextLayout::sizeWithFont(std::string_view text, const Font& font, Size constrainedSize, LineBreakMode mode) {
  return sizeWithFont(text, font, constrainedSize, mode, 0);
}

namespace text_layout {

// Screens measure the same short texts again and again (badges, counts,
// times, titles), each time through a whole layout: their sizes are kept.
struct MeasuredText {
  std::string text;
  Font font;
  double width, height;
  LineBreakMode mode;
  int maxLines;
  // Whatever changes the measured size must be a field here, or two different requests would share
  // one result.
  bool operator==(const MeasuredText&) const = default;
};

// Equal keys must hash equally, so this may mix fewer fields than the comparison uses, but not one
// that the comparison ignores.
struct MeasuredTextHash {
  size_t operator()(const MeasuredText& m) const {
    size_t h = std::hash<std::string>()(m.text);
    auto mix = [&](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>()(m.font.name));
    mix(std::hash<double>()(m.font.pointSize));
    mix(m.font.bold);
    mix(std::hash<double>()(m.width));
    mix(std::hash<double>()(m.height));
    mix(static_cast<size_t>(m.mode));
    mix(static_cast<size_t>(m.maxLines));
    return h;
  }
};

// Counted in UTF-8 bytes: 16 CJK characters of 3 bytes each just fit, a 17th makes the text bypass
// the cache.
constexpr size_t kMeasuredTextMaxBytes = 48;
constexpr size_t kMeasuredTextsKept = 512;

}  // namespace text_layout

Size TextLayout::sizeWithFont(std::string_view text, const Font& font, Size constrainedSize, LineBreakMode mode,
                              int maxLines) {
  if (text.empty()) return {0, 0};
  if (text.size() > text_layout::kMeasuredTextMaxBytes) return text_layout::frameFor(text, font, constrainedSize, mode, maxLines)->roundedSize();
  // One map per thread, so lookups need no lock.
  thread_local std::unordered_map<text_layout::MeasuredText, Size, text_layout::MeasuredTextHash> measured;
  text_layout::MeasuredText key{std::string(text), font, constrainedSize.width, constrainedSize.height, mode, maxLines};
  if (auto it = measured.find(key); it != measured.end()) return it->second;
  const Size size = text_layout::frameFor(text, font, constrainedSize, mode, maxLines)->roundedSize();
  // A full map is emptied before the insert, which keeps it at 512 entries at most without
  // tracking their age. The result is already held in a local, so clearing cannot touch it.
  if (measured.size() >= text_layout::kMeasuredTextsKept) measured.clear();
  measured.emplace(std::move(key), size);
  return size;
}

// The limit of one line matters for text with line breaks, which would otherwise measure taller.
Size TextLayout::sizeWithFont(std::string_view text, const Font& font) {
  return sizeWithFont(text, font, {kTextUnconstrained, kTextUnconstrained}, LineBreakMode::WordWrap, 1);
}

double TextLayout::lineHeight(const Font& font) { return text_layout::metricsFor(font).height; }
double TextLayout::ascender(const Font& font) { return text_layout::metricsFor(font).ascent; }
double TextLayout::descender(const Font& font) { return text_layout::metricsFor(font).descent; }

// Neither height nor line count is limited here, so the frame holds the whole wrapped text.
int TextLayout::numberOfLines(std::string_view text, const Font& font, double width) {
  if (text.empty()) return 0;
  return static_cast<int>(
      text_layout::frameFor(text, font, {width, kTextUnconstrained}, LineBreakMode::WordWrap, 0)->lines().size());
}

std::vector<std::string> TextLayout::displayedLines(std::string_view text, const Font& font, Size constrainedSize,
                                                    LineBreakMode mode, int maxLines) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  auto frame = text_layout::frameFor(text, font, constrainedSize, mode, maxLines);
  for (size_t i = 0; i < frame->lines().size(); ++i) out.push_back(frame->displayedText(i));
  return out;
}

}  // namespace parlix::ui
