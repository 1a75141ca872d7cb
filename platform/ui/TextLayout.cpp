#include "platform/ui/TextLayout.h"

#include <cmath>

#include <pango/pangocairo.h>

#include "platform/ui/AttributedString.h"
#include "platform/ui/PangoSupport.h"
#include "platform/ui/TextFrame.h"

namespace parlix::ui {
namespace {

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

Metrics metricsFor(const Font& font) {
  std::lock_guard guard(pango::pangoLock());
  PangoLayout* layout = pango_layout_new(pango::context());
  PangoFontDescription* desc = pango::newFontDescription(font);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, "", 0);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
  g_object_unref(layout);
  double height = logical.height / double(PANGO_SCALE);
  return {baseline, height - baseline, height};
}

}  // namespace

Size TextLayout::sizeWithFont(std::string_view text, const Font& font, Size constrainedSize, LineBreakMode mode) {
  return sizeWithFont(text, font, constrainedSize, mode, 0);
}

Size TextLayout::sizeWithFont(std::string_view text, const Font& font, Size constrainedSize, LineBreakMode mode,
                              int maxLines) {
  if (text.empty()) return {0, 0};
  return frameFor(text, font, constrainedSize, mode, maxLines)->roundedSize();
}

Size TextLayout::sizeWithFont(std::string_view text, const Font& font) {
  return sizeWithFont(text, font, {kTextUnconstrained, kTextUnconstrained}, LineBreakMode::WordWrap, 1);
}

double TextLayout::lineHeight(const Font& font) { return metricsFor(font).height; }
double TextLayout::ascender(const Font& font) { return metricsFor(font).ascent; }
double TextLayout::descender(const Font& font) { return metricsFor(font).descent; }

int TextLayout::numberOfLines(std::string_view text, const Font& font, double width) {
  if (text.empty()) return 0;
  return static_cast<int>(
      frameFor(text, font, {width, kTextUnconstrained}, LineBreakMode::WordWrap, 0)->lines().size());
}

std::vector<std::string> TextLayout::displayedLines(std::string_view text, const Font& font, Size constrainedSize,
                                                    LineBreakMode mode, int maxLines) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  auto frame = frameFor(text, font, constrainedSize, mode, maxLines);
  for (size_t i = 0; i < frame->lines().size(); ++i) out.push_back(frame->displayedText(i));
  return out;
}

}  // namespace parlix::ui
