#pragma once
// Turns the "[name]" expression tokens of a text into inline placeholders
// (U+FFFC with fixed metrics) and records where each picture goes. One parser
// per text: its image records are appended to by every call and never cleared.
// Main thread (tokens() on any thread).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/Text.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Geometry.h"

namespace parlix {

// A piece of a text: a run of plain text (unknown names and stray brackets
// included), or a known expression token, brackets included.
struct ExpressionToken {
  enum class Kind { Text, Expression };
  Kind kind = Kind::Text;
  std::string_view text;  // into the parsed text
  ui::TextRange range;    // UTF-16 units of the parsed text
  int index = 0;          // an expression's table index
  bool operator==(const ExpressionToken&) const = default;
};

// Where a picture goes: its placeholder's UTF-16 index in the finished text.
struct ExpressionImage {
  ui::Size size;
  int index = 0;
  size_t location = 0;
  // The inline picture of the index.
  const std::string& fileName() const;
  bool operator==(const ExpressionImage&) const = default;
};

class KRExpressionParser {
 public:
  // A token: "[", one or more characters other than brackets, "]".
  static constexpr std::string_view kTokenPattern = R"(\[[^\[\]]+\])";
  // Picture names by table index (at least two digits).
  static constexpr std::string_view kInlineImagePattern = "expression/Expression%02d_60.png";
  static constexpr std::string_view kPickerImagePattern = "expression/Expression%02d_60@2x.png";
  static constexpr std::string_view kSmallImagePattern = "expression/Expression%02d_35.png";
  static constexpr std::string_view kDeleteKeyImage = "expression/Expression_icon_Del@2x.png";
  // Longest text read: past it the rest stays plain (a label shows a few
  // thousand characters at most).
  static constexpr size_t kMaxParsedBytes = 1 << 20;

  // Returns the replacement of a match of its pattern in `text`, or nothing.
  using MappingOperation =
      std::function<std::optional<ui::AttributedString>(const std::string& text, const base::text::Match& match)>;

  KRExpressionParser() = default;

  // The pieces of well-formed UTF-8 in order, covering it (up to
  // kMaxParsedBytes; one Text piece holds the rest); empty for an empty text.
  // The pieces point into `utf8`.
  static std::vector<ExpressionToken> tokens(std::string_view utf8);

  ui::AttributedString attributedStringByProcessingMarkupInString(std::string_view text);
  // The argument is left untouched.
  ui::AttributedString attributedStringByProcessingMarkupInAttributedString(const ui::AttributedString& text);
  // Replaces the known tokens in place, in one pass over the text.
  void processMarkupInAttributedString(ui::AttributedString& text);
  // Pattern to mapping operation; built afresh on every call, each
  // operation keeping a running shift of its own.
  std::vector<std::pair<std::string, MappingOperation>> tagMappings();

  ui::Size imageSize() const { return imageSize_; }
  void setImageSize(ui::Size size) { imageSize_ = size; }
  const std::vector<ExpressionImage>& imagesInfo() const { return imagesInfo_; }
  // Hands the records over, leaving none.
  std::vector<ExpressionImage> takeImagesInfo() { return std::exchange(imagesInfo_, {}); }

  // The placeholder of a picture of `size`: width as given; ascent and
  // descent split the height 70/30 above 25 points, else 80/20.
  static ui::TextAttachment placeholderMetrics(ui::Size size);
  static ui::AttributedString placeholder(ui::Size size);
  // The file name of an index by one of the patterns above.
  static std::string imageName(std::string_view pattern, int index);

 private:
  // Records the picture of a known token, `shift` being the units the tokens
  // before it gave up; false for anything else.
  bool recordToken(const base::text::Match& match, size_t& shift);
  // Records the pictures of the known tokens of `text`; their ranges.
  std::vector<ui::TextRange> recordTokens(const std::string& text);

  ui::Size imageSize_{18, 18};
  std::vector<ExpressionImage> imagesInfo_;
};

}  // namespace parlix
