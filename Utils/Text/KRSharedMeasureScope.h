#pragma once
// Measures texts on the shared expression label and puts its settings back
// when the scope ends, so one row's measuring never changes another's.
// Pictures are sized from the font, as on the rows' own labels.

#include <limits>
#include <string>

#include "Utils/Text/KRExpressionLabel.h"
#include "platform/ui/Font.h"

namespace parlix {

class KRSharedMeasureScope {
 public:
  KRSharedMeasureScope()
      : label_(KRExpressionLabel::shareInstance()),
        notParse_(label_.notParseExpression()),
        detectors_(label_.dataDetectorTypes()),
        imageSize_(label_.imageSize()) {
    label_.setImageSize({0, 0});
  }
  ~KRSharedMeasureScope() {
    label_.setNotParseExpression(notParse_);
    label_.setDataDetectorTypes(detectors_);
    label_.setImageSize(imageSize_);
  }
  KRSharedMeasureScope(const KRSharedMeasureScope&) = delete;
  KRSharedMeasureScope& operator=(const KRSharedMeasureScope&) = delete;

  // The fitting height of `text` in the system font of `fontSize` within `width`.
  double height(const std::string& text, double fontSize, double width) {
    label_.setFont(ui::Font::systemFont(fontSize));
    label_.setText(text);
    return fit(width);
  }
  KRExpressionLabel& label() { return label_; }
  // The fitting height of what the label holds now.
  double fit(double width) { return label_.sizeThatFits({width, std::numeric_limits<float>::max()}).height; }

 private:
  KRExpressionLabel& label_;
  bool notParse_;
  unsigned detectors_;
  ui::Size imageSize_;
};

}  // namespace parlix
