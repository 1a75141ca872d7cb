/*
 * Measures text with inline pictures and builds labels to show it. The height functions all go
 * through one shared label, which keeps the image size, font and text of the last call, so each
 * measurement sets all three before it asks for a size. Two of them put the image size back to
 * zero and hold the result within limits. Labels meant for display are new objects and leave the
 * shared one alone.
 */
#include "chat/KRExpressionLabel.h"

#include <algorithm>
#include <limits>

#include "platform/ui/Font.h"

namespace parlix {

KRExpressionLabel::KRExpressionLabel() : KRExpressionLabel(ui::Rect{}) {}

KRExpressionLabel::KRExpressionLabel(const ui::Rect& frame) : ui::Label(frame) { setNumberOfLines(0); }

ui::Size KRExpressionLabel::sizeThatFits(ui::Size size) const {
  ui::Size fit = ui::Label::sizeThatFits(size);
  // Two points are added to the base label's height, then both sides are capped at the offered
  // size: a fit of 18 gives 20, or 18 if only 18 is offered.
  return {std::min(fit.width, size.width), std::min(fit.height + 2, size.height)};
}

KRExpressionLabel& KRExpressionLabel::shareInstance() {
  static auto* label = new KRExpressionLabel();
  return *label;
}

std::shared_ptr<KRExpressionLabel> KRExpressionLabel::expressionLabelWithText(const std::string& text, double fontSize,
                                                                             ui::TextAlignment alignment,
                                                                             bool isBold) {
  auto label = std::make_shared<KRExpressionLabel>();
  label->setTextAlignment(alignment);
  label->setFont(isBold ? ui::Font::boldSystemFont(fontSize) : ui::Font::systemFont(fontSize));
  label->setText(text);
  return label;
}

double KRExpressionLabel::heihtOfKRExpressionLabelWithText(const std::string& text, double fontSize, double width) {
  return heihtOfKRExpressionLabelWithText(text, fontSize, width, ui::Size{30, 30});
}

double KRExpressionLabel::heihtOfKRExpressionLabelWithText(const std::string& text, double fontSize, double width,
                                                           ui::Size imageSize) {
  auto& label = shareInstance();
  label.setImageSize(imageSize);
  label.setFont(ui::Font::systemFont(fontSize));
  label.setText(text);
  return label.sizeThatFits({width, std::numeric_limits<double>::max()}).height;
}

double KRExpressionLabel::heihtOfKRExpressionLabelWithTextHasMinHeight(const std::string& text, double fontSize,
                                                                       double width) {
  double h = heihtOfKRExpressionLabelWithText(text, fontSize, width, ui::Size{30, 30});
  shareInstance().setImageSize({0, 0});
  return std::max(30.0, h);
}

double KRExpressionLabel::heihtOfKRExpressionLabelWithText(const std::string& text, double fontSize, double width,
                                                           double maxHeight) {
  double h = heihtOfKRExpressionLabelWithText(text, fontSize, width, ui::Size{30, 30});
  shareInstance().setImageSize({0, 0});
  // The floor comes before the cap, so maxHeight wins: with a maxHeight of 20, a measured 18
  // becomes 25 and then 20.
  return std::min(std::max(25.0, h), maxHeight);
}

}  // namespace parlix
