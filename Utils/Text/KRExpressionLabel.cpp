/*
 * Shows text whose expression markup is replaced by placeholders, with picture views laid over
 * them. Processing the text leaves the placeholder records in imagesInfo_, and drawTextInRect, run
 * on layout and on drawing, matches those records to the laid-out runs. Image size and font must
 * be set before the text, because the placeholders are sized while it is processed. The static
 * height methods all work on one shared label and change its state, so calls to them must not
 * overlap.
 */
#include "Utils/Text/KRExpressionLabel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Text/KRExpressionParser.h"
#include "platform/base/SharedInstance.h"
#include "platform/ui/Application.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextFrame.h"

namespace parlix {
namespace kr_expression_label {

// Chosen links and phone numbers go to the application delegate installed
// at the time of the tap.
class AppDelegateLinks : public ui::AttributedLabelDelegate {
 public:
  void attributedLabelDidSelectLinkWithURL(ui::AttributedLabel&, const std::string& url) override {
    if (auto* app = KRAppDelegateInterface::shared()) app->attributedLabelDidSelectLink(url);
  }
  void attributedLabelDidSelectLinkWithPhoneNumber(ui::AttributedLabel&, const std::string& number) override {
    if (auto* app = KRAppDelegateInterface::shared()) app->attributedLabelDidSelectPhoneNumber(number);
  }
};

AppDelegateLinks& appDelegateLinks() {
  // A single object that lives as long as the process, so the plain pointer each label is given
  // does not dangle while labels are in use.
  static AppDelegateLinks links;
  return links;
}

ui::Color linkColor() {
  return ui::Color::rgba(KRExpressionLabel::kLinkRed / 255, KRExpressionLabel::kLinkGreen / 255,
                         KRExpressionLabel::kLinkBlue / 255, 1);
}

base::SharedInstance<KRExpressionLabel>& measuringSlot() {
  static auto& slot = base::SharedInstance<KRExpressionLabel>::forProcess();
  return slot;
}

}  // namespace kr_expression_label

KRExpressionLabel::KRExpressionLabel() : KRExpressionLabel(ui::Rect{}) {}

KRExpressionLabel::KRExpressionLabel(const ui::Rect& frame) : ui::AttributedLabel(frame) { commonInit(); }

void KRExpressionLabel::commonInit() {
  setNumberOfLines(0);
  ui::ParagraphStyle wrap;
  wrap.lineBreakMode = ui::LineBreakMode::WordWrap;
  ui::TextAttributes link;
  link.foregroundColor = kr_expression_label::linkColor();
  link.strokeWidth = kLinkStrokeWidth;
  link.paragraphStyle = wrap;
  setLinkAttributes(link);
  ui::TextAttributes active;
  active.foregroundColor = kr_expression_label::linkColor();
  active.paragraphStyle = wrap;
  setActiveLinkAttributes(active);
  unsigned types = ui::kDataDetectorLink;
  // Asked of the application only when one runs: a label alone never makes one.
  auto app = ui::Application::existing();
  // Phone numbers are detected just where the application can open a tel address; with no
  // application running, links alone are.
  if (app && app->canOpenURL("tel:0")) types |= ui::kDataDetectorPhoneNumber;
  setDataDetectorTypes(types);
  setDelegate(&kr_expression_label::appDelegateLinks());
  setLeading(kInitialLeading);
}

void KRExpressionLabel::setFont(const ui::Font& font) {
  ui::AttributedLabel::setFont(font);
  // The leading follows the font size, so setting a font overwrites the leading set before it,
  // including the one from construction.
  setLeading(font.pointSize * kLeadingPerPoint);
}

void KRExpressionLabel::setAttributedText(std::shared_ptr<const ui::AttributedString> text) {
  ui::AttributedLabel::setAttributedText(std::move(text));
  // Layout is what rebuilds the picture views, so a new text needs a pass even when the frame
  // stays the same.
  setNeedsLayout();
}

ui::Size KRExpressionLabel::placeholderSize() const {
  // A height of 0 means that no image size was chosen. The side then comes from the font: 15
  // points give floor(15 + 4) = 19, plus the extra width.
  if (imageSize_.height != 0) return {imageSize_.width + kPlaceholderExtraWidth, imageSize_.height};
  double s = std::floor(font().pointSize + 4);
  return {s + kPlaceholderExtraWidth, s};
}

ui::AttributedString KRExpressionLabel::getExternalAttributedString(const ui::AttributedString& text) {
  // The old picture records stay in place on this path, which is why drawTextInRect tests the same
  // flag before it looks at them.
  if (notParseExpression_) return ui::AttributedLabel::getExternalAttributedString(text);
  KRExpressionParser parser;
  parser.setImageSize(placeholderSize());
  ui::AttributedString processed = parser.attributedStringByProcessingMarkupInAttributedString(text);
  imagesInfo_ = parser.takeImagesInfo();
  return processed;
}

void KRExpressionLabel::drawTextInRect(const ui::Rect& rect) {
  // Goes through a copy because removal changes the list being read. Every subview is removed, so
  // a view added to this label from outside does not survive the next layout or drawing.
  for (const auto& v : std::vector<ui::ViewPtr>(subviews())) v->removeFromSuperview();
  if (notParseExpression_ || imagesInfo_.empty()) return;
  ui::Point origin;
  auto frame = textFrameForBounds(rect, &origin);
  if (!frame) return;

  auto locationOf = [&](size_t i) { return imagesInfo_[i].location; };
  size_t record = 0;
  // k is the text position of the placeholder being looked for. The search moves forward through
  // records and runs together, so the records must be in ascending order of position.
  size_t k = locationOf(0);
  ui::TextRange visible = frame->visibleRange();
  if (k < visible.location) {
    while (record < imagesInfo_.size() && locationOf(record) < visible.location) ++record;
    if (record == imagesInfo_.size()) return;
    k = locationOf(record);
  }
  const auto& lines = frame->lines();
  for (size_t li = 0; li < lines.size() && record < imagesInfo_.size(); ++li) {
    const ui::TextLine& line = lines[li];
    for (const ui::TextRun& run : line.runs) {
      if (record >= imagesInfo_.size()) break;
      // A run takes at most one picture, so each placeholder has to be a run of its own.
      if (k < run.range.location || k >= run.range.end()) continue;
      double ascent = run.attributes.attachment ? run.attributes.attachment->ascent : line.ascent;
      double x0 = frame->offsetForCharacterIndex(li, k);
      // Leaves one point free on each side: a run 21 wide gets a 19-point square, starting at x0 +
      // 1. The top is found by going up from the line's origin by the ascent.
      double side = run.width - 2;
      auto picture = std::make_shared<ui::ImageView>(ui::Image::named(imagesInfo_[record].fileName()));
      picture->setFrame(ui::Rect(origin.x + line.origin.x + x0 + 1, origin.y + line.origin.y - ascent, side, side));
      addSubview(picture);
      if (++record < imagesInfo_.size()) k = locationOf(record);
    }
  }
}

// Uses the whole bounds whatever part is asked for, because drawTextInRect removes all the
// pictures before it places them again.
void KRExpressionLabel::draw(ui::GraphicsContext&, const ui::Rect& rect) { drawTextInRect(bounds()); }

void KRExpressionLabel::layoutSubviews() {
  ui::AttributedLabel::layoutSubviews();
  drawTextInRect(bounds());
}

ui::Size KRExpressionLabel::sizeThatFits(ui::Size size) const {
  ui::Size fit = ui::AttributedLabel::sizeThatFits(size);
  // The extra height is added before the limit is applied, so the result does not exceed the size
  // offered.
  return {std::min(fit.width, size.width), std::min(fit.height + kFittingExtraHeight, size.height)};
}

void KRExpressionLabel::touchesEnded(const ui::TouchSet& touches, const ui::Event* event) {
  // Read before the base class handles the touch, since that may clear the active link. The
  // delegate is told just about touches that did not end on a link.
  bool linkPressed = activeLink().has_value();
  // Holds the label through the base call, where a link handler could drop the last reference to
  // it; labeldelegate_ is still read afterwards.
  auto keep = weak_from_this().lock();
  ui::AttributedLabel::touchesEnded(touches, event);
  if (!linkPressed && labeldelegate_) labeldelegate_->lableTouchEnd(*this);
}

KRExpressionLabel& KRExpressionLabel::shareInstance() { return *kr_expression_label::measuringSlot().get(); }

std::shared_ptr<KRExpressionLabel> KRExpressionLabel::expressionLabelWithText(const std::string& text, double fontSize,
                                                                             ui::TextAlignment alignment,
                                                                             bool isBold) {
  auto label = std::make_shared<KRExpressionLabel>();
  label->setUserInteractionEnabled(false);
  label->setBackgroundColor(ui::Color::clear());
  label->setTextColor(ui::Color::black());
  label->setTextAlignment(alignment);
  label->setFont(isBold ? ui::Font::boldSystemFont(fontSize) : ui::Font::systemFont(fontSize));
  // Comes last, so that the text is processed with the final font and its placeholders get the
  // matching size.
  label->setText(text);
  return label;
}

std::shared_ptr<KRExpressionLabel> KRExpressionLabel::expressionLabelWithText(const std::string& text, double fontSize,
                                                                             bool isBold) {
  return expressionLabelWithText(text, fontSize, ui::TextAlignment::Left, isBold);
}

double KRExpressionLabel::heihtOfKRExpressionLabelWithText(const std::string& text, double fontSize, double width) {
  // The explicit ui::Size selects the image size overload rather than the one that takes a maximum
  // height.
  return heihtOfKRExpressionLabelWithText(text, fontSize, width, ui::Size{kMeasuringImageSide, kMeasuringImageSide});
}

double KRExpressionLabel::heihtOfKRExpressionLabelWithText(const std::string& text, double fontSize, double width,
                                                           ui::Size imageSize) {
  auto& label = shareInstance();
  label.setImageSize(imageSize);
  label.setFont(ui::Font::systemFont(fontSize));
  label.setText(text);
  // A practically unlimited height keeps sizeThatFits from cutting the result.
  return label.sizeThatFits({width, std::numeric_limits<float>::max()}).height;
}

double KRExpressionLabel::heihtOfKRExpressionLabelWithTextHasMinHeight(const std::string& text, double fontSize,
                                                                       double width) {
  double h = heihtOfKRExpressionLabelWithText(text, fontSize, width);
  // Puts the shared label back to placeholders sized from the font, once the height has been
  // taken.
  shareInstance().setImageSize({0, 0});
  return std::max(kMinHeight, h);
}

double KRExpressionLabel::heihtOfKRExpressionLabelWithText(const std::string& text, double fontSize, double width,
                                                           double maxHeight) {
  double h = heihtOfKRExpressionLabelWithText(text, fontSize, width);
  shareInstance().setImageSize({0, 0});
  // The maximum is applied last, so it wins even when it is smaller than the minimum height.
  return std::min(std::max(kMinHeightWithMax, h), maxHeight);
}

}  // namespace parlix
