#pragma once
// Raw baselines' texts: an expression text parsed once into its plain text
// and the placeholders' metrics, laid out later with Pango shape attributes
// and no label.

#include <pango/pangocairo.h>

#include <string>
#include <utility>
#include <vector>

#include "Utils/Text/KRExpressionParser.h"
#include "platform/base/Text.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Geometry.h"

namespace parlix::bench {

struct ShapedText {
  std::string utf8;
  std::vector<std::pair<size_t, ui::TextAttachment>> shapes;  // byte index, metrics
};

inline ShapedText shapeText(const std::string& markup, ui::Size placeholder) {
  KRExpressionParser parser;
  parser.setImageSize(placeholder);
  ui::AttributedString parsed = parser.attributedStringByProcessingMarkupInString(markup);
  ShapedText out{parsed.string(), {}};
  for (size_t i = 0; i < parsed.length(); ++i) {
    auto at = parsed.attributesAt(i);
    if (at.attachment) out.shapes.emplace_back(base::text::rangeToUtf8(out.utf8, i, 1).offset, *at.attachment);
  }
  return out;
}

// The placeholders as shape attributes of `layout` (each stands for a
// three-byte character).
inline void setShapes(PangoLayout* layout, const std::vector<std::pair<size_t, ui::TextAttachment>>& shapes) {
  if (shapes.empty()) return;
  PangoAttrList* attrs = pango_attr_list_new();
  for (const auto& [at, a] : shapes) {
    PangoRectangle r{0, int(-a.ascent * PANGO_SCALE), int(a.width * PANGO_SCALE),
                     int((a.ascent + a.descent) * PANGO_SCALE)};
    PangoAttribute* shape = pango_attr_shape_new(&r, &r);
    shape->start_index = guint(at);
    shape->end_index = guint(at + 3);
    pango_attr_list_insert(attrs, shape);
  }
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
}

}  // namespace parlix::bench
