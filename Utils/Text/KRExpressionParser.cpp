#include "Utils/Text/KRExpressionParser.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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
  a.payload = nlohmann::json{{"width", size.width}, {"height", size.height}}.dump();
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

// UTF-16 units of well-formed UTF-8: one per code point, two from four bytes up.
size_t units16(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 + (c >= 0xF0) : 0;
  return n;
}

}  // namespace kr_expression_parser

const std::string& ExpressionImage::fileName() const { return kr_expression_parser::inlineImageName(index); }

std::vector<ExpressionToken> KRExpressionParser::tokens(std::string_view utf8) {
  // A token is "[", one or more characters other than brackets, "]"; the
  // leftmost one wins and the search goes on after it. Brackets are ASCII, so
  // no byte of a longer character is one: the bytes are searched directly.
  std::vector<ExpressionToken> out;
  const std::string_view s = utf8.substr(0, kMaxParsedBytes);
  size_t plainFrom = 0, plainFrom16 = 0;  // where the current plain piece starts
  size_t at = 0, at16 = 0;                // searched up to here
  auto advance = [&](size_t to) {
    at16 += kr_expression_parser::units16(s.substr(at, to - at));
    at = to;
  };
  while (at < s.size()) {
    const void* found = std::memchr(s.data() + at, '[', s.size() - at);
    if (!found) break;
    advance(static_cast<const char*>(found) - s.data());
    const size_t open = at, open16 = at16;
    size_t close = open + 1;
    while (close < s.size() && s[close] != '[' && s[close] != ']') ++close;
    if (close == s.size()) break;
    if (s[close] == '[' || close == open + 1) {
      // No token starts here: the next one may start at that bracket.
      advance(s[close] == '[' ? close : close + 1);
      continue;
    }
    advance(close + 1);
    const std::string_view token = s.substr(open, close + 1 - open);
    const int index = utils::KRUIUtils::getExpressionIndexByMeans(token);
    if (index == 0) continue;
    if (open > plainFrom)
      out.push_back({ExpressionToken::Kind::Text, utf8.substr(plainFrom, open - plainFrom),
                     {plainFrom16, open16 - plainFrom16}, 0});
    out.push_back({ExpressionToken::Kind::Expression, token, {open16, at16 - open16}, index});
    plainFrom = at;
    plainFrom16 = at16;
  }
  if (plainFrom < utf8.size())
    out.push_back({ExpressionToken::Kind::Text, utf8.substr(plainFrom),
                   {plainFrom16, kr_expression_parser::units16(utf8.substr(plainFrom))}, 0});
  return out;
}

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
  imagesInfo_.push_back({imageSize_, index, match.range.location - shift});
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

std::vector<ui::TextRange> KRExpressionParser::recordTokens(const std::string& text) {
  // The text is read as it stands: an attributed string holds well-formed
  // UTF-8 only.
  std::vector<ui::TextRange> ranges;
  size_t shift = 0;
  for (const ExpressionToken& token : tokens(text)) {
    if (token.kind != ExpressionToken::Kind::Expression) continue;
    imagesInfo_.push_back({imageSize_, token.index, token.range.location - shift});
    shift += token.range.length - 1;
    ranges.push_back(token.range);
  }
  return ranges;
}

// Every token gives way to the same placeholder in one walk over the text,
// with no text made per token.
void KRExpressionParser::processMarkupInAttributedString(ui::AttributedString& target) {
  const auto ranges = recordTokens(target.string());
  if (!ranges.empty()) target.replaceCharacters(ranges, placeholder(imageSize_));
}

ui::AttributedString KRExpressionParser::attributedStringByProcessingMarkupInString(std::string_view text) {
  ui::AttributedString s(text);
  processMarkupInAttributedString(s);
  return s;
}

ui::AttributedString KRExpressionParser::attributedStringByProcessingMarkupInAttributedString(
    const ui::AttributedString& text) {
  const auto ranges = recordTokens(text.string());
  return ranges.empty() ? text : text.replacingCharacters(ranges, placeholder(imageSize_));
}

}  // namespace parlix
