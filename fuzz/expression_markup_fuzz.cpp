// Expression markup in texts from outside (messages, feeds, comments): the
// parser on plain and attributed text, the splitter and the expression count.
// Nothing may crash; every picture record sits on a U+FFFC placeholder inside
// the text, one record a placeholder; the split pieces join back to the text
// (its UTF-8 reading).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Text/ExpressionLabel.h"
#include "Utils/Text/KRExpressionParser.h"
#include "platform/base/Text.h"
#include "platform/ui/AttributedString.h"

namespace {

using namespace parlix;

constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";

void checkAt(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "expression_markup_fuzz: check at line %d failed\n", line);
  std::abort();
}
#define check(ok) checkAt((ok), __LINE__)

void checkRecords(const KRExpressionParser& parser, const ui::AttributedString& out) {
  size_t placeholders = 0;
  for (size_t i = 0; i < out.length(); ++i)
    if (out.attributesAt(i).attachment) ++placeholders;
  check(placeholders == parser.imagesInfo().size());
  for (const auto& record : parser.imagesInfo()) {
    const size_t at = record.location;
    check(at < out.length());
    check(base::text::substr16(out.string(), static_cast<size_t>(at), 1) == kObjectReplacement);
    check(static_cast<bool>(out.attributesAt(static_cast<size_t>(at)).attachment));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::string joined;
  for (const auto& piece : ExpressionLabel::splitText(text)) {
    check(!piece.empty());
    joined += piece;
  }
  // Bytes that are no UTF-8 read as U+FFFD, as everywhere else in the text code.
  check(joined == (base::text::isValidUtf8(text) ? text : base::text::fromUtf16(base::text::toUtf16(text))));
  check(KRCommonUtils::emojiCountInText(text) >= 0);

  // The attachment attribute marks only the parser's placeholders; an input
  // U+FFFC stays plain text.
  KRExpressionParser plain;
  checkRecords(plain, plain.attributedStringByProcessingMarkupInString(text));

  KRExpressionParser attributed;
  const ui::AttributedString input(text);
  checkRecords(attributed, attributed.attributedStringByProcessingMarkupInAttributedString(input));
  check(input.string() == ui::AttributedString(text).string());

  // The parser's pieces cover the text and its expressions are the
  // pattern's matches of known names.
  std::string covered;
  std::vector<std::pair<size_t, size_t>> expressions, matched;
  size_t next16 = 0;
  for (const auto& token : KRExpressionParser::tokens(input.string())) {
    check(token.range.location == next16 && !token.text.empty());
    next16 = token.range.end();
    covered += token.text;
    if (token.kind == ExpressionToken::Kind::Expression) expressions.emplace_back(token.range.location, token.range.length);
  }
  check(covered == input.string() && next16 == input.length());
  for (const auto& m : base::text::allMatches(KRExpressionParser::kTokenPattern, input.string()))
    if (utils::KRUIUtils::getExpressionIndexByMeans(m.text) != 0) matched.emplace_back(m.range.location, m.range.length);
  check(expressions == matched);

  // Replacing every token at once agrees with replacing them one at a time
  // from the back, cuts inside surrogate pairs included.
  std::vector<std::pair<ui::TextRange, ui::AttributedString>> edits;
  for (const auto& m : base::text::allMatches(KRExpressionParser::kTokenPattern, input.string())) {
    if (edits.size() % 2 == 0) {
      edits.push_back({{m.range.location, m.range.length}, KRExpressionParser::placeholder({18, 18})});
    } else {
      // One unit from the middle: inside a pair when the token holds one there.
      edits.push_back({{m.range.location + m.range.length / 2, 1}, ui::AttributedString("x")});
    }
  }
  ui::AttributedString once = input;
  once.replaceCharacters(edits);
  ui::AttributedString stepwise = input;
  for (auto e = edits.rbegin(); e != edits.rend(); ++e) stepwise.replaceCharacters(e->first, e->second);
  check(once == stepwise);
  return 0;
}
