#pragma once
// The label of every text that may hold expression markup: links and phone
// numbers detected, "[name]" tokens drawn as inline pictures, taps that hit
// no link told to its owner, and the shared measuring instance that row and
// bubble heights come from. Main thread only, the shared instance included.
#include <memory>
#include <string>
#include <vector>

#include "Utils/Text/KRExpressionParser.h"
#include "platform/ui/AttributedLabel.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Label.h"

namespace parlix {

class KRExpressionLabel;

class KRExpressLabelDelegate {
 public:
  virtual ~KRExpressLabelDelegate() = default;
  virtual void lableTouchEnd(KRExpressionLabel& label) {}
};

class KRExpressionLabel : public ui::AttributedLabel {
 public:
  // The link look: 98/123/173, a negative stroke that fills and outlines.
  static constexpr double kLinkRed = 98, kLinkGreen = 123, kLinkBlue = 173;
  static constexpr double kLinkStrokeWidth = -3;
  static constexpr double kInitialLeading = 3;
  static constexpr double kLeadingPerPoint = 0.25;
  // Placeholders are this much wider than the pictures drawn on them.
  static constexpr double kPlaceholderExtraWidth = 2;
  // The image size the measuring operations use.
  static constexpr double kMeasuringImageSide = 30;
  static constexpr double kMinHeight = 30;
  static constexpr double kMinHeightWithMax = 25;
  static constexpr double kFittingExtraHeight = 2;

  KRExpressionLabel();
  explicit KRExpressionLabel(const ui::Rect& frame);
  std::string className() const override { return "KRExpressionLabel"; }

  bool notParseExpression() const { return notParseExpression_; }
  // Takes effect with the next text.
  void setNotParseExpression(bool v) { notParseExpression_ = v; }
  // Not retained.
  KRExpressLabelDelegate* labeldelegate() const { return labeldelegate_; }
  void setLabeldelegate(KRExpressLabelDelegate* d) { labeldelegate_ = d; }
  // 0 x 0: pictures sized from the font.
  ui::Size imageSize() const { return imageSize_; }
  void setImageSize(ui::Size s) { imageSize_ = s; }
  const std::vector<ExpressionImage>& imagesInfo() const { return imagesInfo_; }
  void setImagesInfo(std::vector<ExpressionImage> info) { imagesInfo_ = std::move(info); }

  // Also sets the leading to a quarter of the point size.
  void setFont(const ui::Font& font) override;
  void setAttributedText(std::shared_ptr<const ui::AttributedString> text) override;
  using ui::AttributedLabel::setAttributedText;
  // Known tokens become placeholders sized from imageSize (or the font), and
  // their records replace imagesInfo; unchanged with notParseExpression.
  ui::AttributedString getExternalAttributedString(const ui::AttributedString& text) override;
  // The size of the placeholders the next text gets.
  ui::Size placeholderSize() const;

  // Rebuilds the pictures over the placeholders of the current text in
  // these bounds (image views, the only subviews of the label).
  void drawTextInRect(const ui::Rect& rect);
  void draw(ui::GraphicsContext& ctx, const ui::Rect& rect) override;
  bool hasCustomDrawing() const override { return true; }
  void layoutSubviews() override;

  // The base's fitting size, 2 points taller, never more than `size`.
  ui::Size sizeThatFits(ui::Size size) const override;
  // Taps that hit no link go to the label delegate.
  void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;

  // The one shared measuring label.
  static KRExpressionLabel& shareInstance();
  // Zero frame, no user interaction, clear background, black text.
  static std::shared_ptr<KRExpressionLabel> expressionLabelWithText(const std::string& text, double fontSize,
                                                                    ui::TextAlignment alignment = ui::TextAlignment::Left,
                                                                    bool isBold = false);
  static std::shared_ptr<KRExpressionLabel> expressionLabelWithText(const std::string& text, double fontSize,
                                                                    bool isBold);
  // With 30 x 30 pictures; the shared label keeps that image size.
  static double heihtOfKRExpressionLabelWithText(const std::string& text, double fontSize, double width);
  // The shared label keeps the given image size.
  static double heihtOfKRExpressionLabelWithText(const std::string& text, double fontSize, double width,
                                                 ui::Size imageSize);
  // At least 30; the shared label's image size goes back to 0 x 0.
  static double heihtOfKRExpressionLabelWithTextHasMinHeight(const std::string& text, double fontSize, double width);
  // At least 25 and at most maxHeight; the image size goes back to 0 x 0.
  static double heihtOfKRExpressionLabelWithText(const std::string& text, double fontSize, double width,
                                                 double maxHeight);

 private:
  void commonInit();

  bool notParseExpression_ = false;
  KRExpressLabelDelegate* labeldelegate_ = nullptr;
  ui::Size imageSize_{0, 0};
  std::vector<ExpressionImage> imagesInfo_;
};

using KRExpressionLabelPtr = std::shared_ptr<KRExpressionLabel>;

}  // namespace parlix
