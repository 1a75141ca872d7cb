#pragma once
// Raw baselines' texts: an expression text parsed once into its plain text
// and the placeholders' metrics, laid out later with Pango shape attributes
// and no label; the rows' texts of a list measured that way.

#include <pango/pangocairo.h>

#include <cmath>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Utils/Common/KRUIUtils.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "Utils/Text/KRExpressionParser.h"
#include "platform/base/Text.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/PangoSupport.h"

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

// One text of a row for a baseline: its characters and placeholders, and
// the font size and width the row lays it out in.
struct RawText {
  std::string utf8;
  double fontSize = 0;
  double width = 0;
  std::vector<std::pair<size_t, ui::TextAttachment>> shapes;  // byte index, metrics
};

// With `parse`, the expressions of `s` become placeholders as large as the
// expression label draws them at that size; otherwise the text stays as is.
inline RawText rawText(const std::string& s, double fontSize, double width, bool parse) {
  RawText out{s, fontSize, width, {}};
  if (!parse) return out;
  const double side = std::floor(fontSize + 4);
  auto shaped = shapeText(s, {side + KRExpressionLabel::kPlaceholderExtraWidth, side});
  out.utf8 = std::move(shaped.utf8);
  out.shapes = std::move(shaped.shapes);
  return out;
}

// Every expression token ("[name]" of a known name), for the raw scan.
class ExpressionNames {
 public:
  ExpressionNames() {
    for (int i = 1; i <= utils::KRUIUtils::expressionTotalCount(); ++i)
      tokens_.push_back(*utils::KRUIUtils::getExpressionMeansByIndex(i));
    for (const auto& t : tokens_) set_.insert(t);
  }
  bool known(std::string_view token) const { return set_.count(token) != 0; }

 private:
  std::vector<std::string> tokens_;
  std::unordered_set<std::string_view> set_;
};

// The floor of finding a text's expressions: one pass over its bytes, each
// bracketed name looked up, the text copied once with a placeholder (U+FFFC)
// of `metrics` for each known token.
inline RawText rawScan(std::string_view s, const ExpressionNames& names, double fontSize, double width,
                       const ui::TextAttachment& metrics) {
  RawText out{{}, fontSize, width, {}};
  out.utf8.reserve(s.size());
  size_t copied = 0, at = 0;
  for (size_t open; (open = s.find('[', at)) != std::string_view::npos;) {
    const size_t close = s.find_first_of("[]", open + 1);
    if (close == std::string_view::npos) break;
    at = close;
    if (s[close] == '[') continue;
    at = close + 1;
    if (close == open + 1 || !names.known(s.substr(open, close + 1 - open))) continue;
    out.utf8.append(s.substr(copied, open - copied));
    out.shapes.emplace_back(out.utf8.size(), metrics);
    out.utf8 += "\xEF\xBF\xBC";
    copied = close + 1;
  }
  out.utf8.append(s.substr(copied));
  return out;
}

// The summed heights of `texts`, each laid out by Pango alone with the
// label's leading and wrapping, no label involved.
inline double rawHeights(const std::vector<RawText>& texts) {
  std::lock_guard guard(ui::pango::pangoLock());
  std::vector<std::pair<double, PangoFontDescription*>> fonts;
  auto fontOf = [&fonts](double size) {
    for (const auto& [s, f] : fonts)
      if (s == size) return f;
    fonts.emplace_back(size, ui::pango::newFontDescription(ui::Font::systemFont(size)));
    return fonts.back().second;
  };
  double total = 0;
  for (const auto& t : texts) {
    PangoLayout* layout = pango_layout_new(ui::pango::context());
    pango_layout_set_font_description(layout, fontOf(t.fontSize));
    pango_layout_set_text(layout, t.utf8.data(), int(t.utf8.size()));
    setShapes(layout, t.shapes);
    pango_layout_set_spacing(layout, int(t.fontSize * KRExpressionLabel::kLeadingPerPoint * PANGO_SCALE));
    pango_layout_set_width(layout, int(t.width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    total += double(h) / PANGO_SCALE;
    g_object_unref(layout);
  }
  for (const auto& [s, f] : fonts) pango_font_description_free(f);
  return total;
}

}  // namespace parlix::bench
