#include "Utils/Text/KRExpressionParser.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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
  // A text's placeholders share one size: the last one made serves the next.
  thread_local std::optional<std::pair<ui::Size, ui::AttributedString>> last;
  if (!last || last->first != size) last.emplace(size, ui::AttributedString::withAttachment(placeholderMetrics(size)));
  return last->second;
}

namespace kr_expression_parser {

// Every known expression's inline picture name, made once.
const std::string& inlineImageName(int index) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (int i = 0; i <= utils::KRUIUtils::expressionTotalCount(); ++i)
      out.push_back(KRExpressionParser::imageName(KRExpressionParser::kInlineImagePattern, i));
    return out;
  }();
  return names.at(static_cast<size_t>(index));
}

}  // namespace kr_expression_parser

std::string KRExpressionParser::imageName(std::string_view pattern, int index) {
  std::string p(pattern);
  char buf[96];
  std::snprintf(buf, sizeof buf, p.c_str(), index);
  return buf;
}

bool KRExpressionParser::recordToken(const base::text::Match& match, size_t& shift) {
  if (match.range.length == 0) return false;
  int index = utils::KRUIUtils::getExpressionIndexByMeans(match.text);
  if (index == 0) return false;
  nlohmann::json record(nlohmann::json::value_t::object);
  auto& fields = record.get_ref<nlohmann::json::object_t&>();
  fields.emplace(kWidthKey, imageSize_.width);
  fields.emplace(kHeightKey, imageSize_.height);
  fields.emplace(kFileNameKey, kr_expression_parser::inlineImageName(index));
  fields.emplace(kLocationKey, static_cast<int64_t>(match.range.location - shift));
  imagesInfo_.push_back(std::move(record));
  shift += match.range.length - 1;
  return true;
}

std::vector<std::pair<std::string, KRExpressionParser::MappingOperation>> KRExpressionParser::tagMappings() {
  auto shift = std::make_shared<size_t>(0);
  MappingOperation map = [this, shift](const std::string&,
                                       const base::text::Match& match) -> std::optional<ui::AttributedString> {
    if (!recordToken(match, *shift)) return std::nullopt;
    return placeholder(imageSize_);
  };
  return {{std::string(kTokenPattern), std::move(map)}};
}

void KRExpressionParser::processMarkupInAttributedString(ui::AttributedString& target) {
  // Matches are found on the text as it stands; every token then gives way to
  // the same placeholder in one walk over the text, with no text made per token.
  size_t shift = 0;
  std::vector<ui::TextRange> ranges;
  for (const base::text::Match& match : base::text::allMatches(kTokenPattern, target.string()))
    if (recordToken(match, shift)) ranges.push_back({match.range.location, match.range.length});
  if (!ranges.empty()) target.replaceCharacters(ranges, placeholder(imageSize_));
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
