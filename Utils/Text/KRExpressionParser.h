#pragma once
// Turns the "[name]" expression tokens of a text into inline placeholders
// (U+FFFC with fixed metrics) and records where each picture goes. One parser
// per text: its image records are appended to by every call and never cleared.
// Main thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Text.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Geometry.h"

namespace parlix {

class KRExpressionParser {
 public:
  // A token: "[", one or more characters other than brackets, "]".
  static constexpr std::string_view kTokenPattern = R"(\[[^\[\]]+\])";
  // Picture names by table index (at least two digits).
  static constexpr std::string_view kInlineImagePattern = "expression/Expression%02d_60.png";
  static constexpr std::string_view kPickerImagePattern = "expression/Expression%02d_60@2x.png";
  static constexpr std::string_view kSmallImagePattern = "expression/Expression%02d_35.png";
  static constexpr std::string_view kDeleteKeyImage = "expression/Expression_icon_Del@2x.png";
  // Keys of an image record.
  static constexpr std::string_view kWidthKey = "width";
  static constexpr std::string_view kHeightKey = "height";
  static constexpr std::string_view kFileNameKey = "fileName";
  static constexpr std::string_view kLocationKey = "location";

  // Returns the replacement of a match of its pattern in `text`, or nothing.
  using MappingOperation =
      std::function<std::optional<ui::AttributedString>(const std::string& text, const base::text::Match& match)>;

  KRExpressionParser() = default;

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
  const nlohmann::json& imagesInfo() const { return imagesInfo_; }
  // Hands the records over, leaving none.
  nlohmann::json takeImagesInfo() { return std::exchange(imagesInfo_, nlohmann::json::array()); }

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

  ui::Size imageSize_{18, 18};
  nlohmann::json imagesInfo_ = nlohmann::json::array();
};

}  // namespace parlix
