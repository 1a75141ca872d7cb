#include "Utils/Text/KRExpressionParser.h"

#include <cstdio>
#include <memory>

#include "Utils/Common/KRUIUtils.h"

namespace parlix {

ui::TextAttachment KRExpressionParser::placeholderMetrics(ui::Size size) {
  double h = size.height;
  double k = h > 25 ? 0.3 : 0.2;
  ui::TextAttachment a;
  a.width = size.width;
  // Formed in double, kept as float, as the layout engine takes them.
  a.ascent = static_cast<float>(h - h * k);
  a.descent = static_cast<float>(h * k);
  a.payload = nlohmann::json{{std::string(kWidthKey), size.width}, {std::string(kHeightKey), size.height}}.dump();
  return a;
}

ui::AttributedString KRExpressionParser::placeholder(ui::Size size) {
  return ui::AttributedString::withAttachment(placeholderMetrics(size));
}

std::string KRExpressionParser::imageName(std::string_view pattern, int index) {
  std::string p(pattern);
  char buf[96];
  std::snprintf(buf, sizeof buf, p.c_str(), index);
  return buf;
}

std::vector<std::pair<std::string, KRExpressionParser::MappingOperation>> KRExpressionParser::tagMappings() {
  auto shift = std::make_shared<size_t>(0);
  MappingOperation map = [this, shift](const std::string& text,
                                       const base::text::Match& match) -> std::optional<ui::AttributedString> {
    if (match.range.length == 0) return std::nullopt;
    int index = utils::KRUIUtils::getExpressionIndexByMeans(base::text::substr16(text, match.range.location, match.range.length));
    if (index == 0) return std::nullopt;
    ui::AttributedString replacement = placeholder(imageSize_);
    imagesInfo_.push_back({{std::string(kWidthKey), imageSize_.width},
                           {std::string(kHeightKey), imageSize_.height},
                           {std::string(kFileNameKey), imageName(kInlineImagePattern, index)},
                           {std::string(kLocationKey), static_cast<int64_t>(match.range.location - *shift)}});
    *shift += match.range.length - 1;
    return replacement;
  };
  return {{std::string(kTokenPattern), std::move(map)}};
}

void KRExpressionParser::processMarkupInAttributedString(ui::AttributedString& target) {
  for (auto& [pattern, map] : tagMappings()) {
    // Matches are found on an unchanging copy; the result is assembled from
    // its pieces and the replacements, so the text is walked once.
    const ui::AttributedString copy = target;
    const std::string& chars = copy.string();
    ui::AttributedString out;
    size_t done = 0;
    bool changed = false;
    for (const base::text::Match& match : base::text::allMatches(pattern, chars)) {
      std::optional<ui::AttributedString> replacement = map(chars, match);
      if (!replacement) continue;
      out.append(copy.substring({done, match.range.location - done}));
      out.append(*replacement);
      done = match.range.end();
      changed = true;
    }
    if (!changed) continue;
    out.append(copy.substring({done, copy.length() - done}));
    target = std::move(out);
  }
}

ui::AttributedString KRExpressionParser::attributedStringByProcessingMarkupInString(std::string_view text) {
  ui::AttributedString s(text);
  processMarkupInAttributedString(s);
  return s;
}

ui::AttributedString KRExpressionParser::attributedStringByProcessingMarkupInAttributedString(
    const ui::AttributedString& text) {
  ui::AttributedString s = text;
  processMarkupInAttributedString(s);
  return s;
}

}  // namespace parlix
