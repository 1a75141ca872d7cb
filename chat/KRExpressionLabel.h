#pragma once
// The label of every text that may hold expression markup: links and phone
// numbers detected, "[name]" tokens drawn as inline pictures, taps that hit
// no link told to its owner, and the shared measuring instance that row and
// bubble heights come from.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ui/Geometry.h"
#include "platform/ui/Label.h"

namespace parlix {

class KRExpressionLabel;

class KRExpressLabelDelegate {
 public:
  virtual ~KRExpressLabelDelegate() = default;
  virtual void lableTouchEnd(KRExpressionLabel& label) {}
};

class KRExpressionLabel : public ui::Label {
 public:
  KRExpressionLabel();
  explicit KRExpressionLabel(const ui::Rect& frame);
  std::string className() const override { return "KRExpressionLabel"; }

  bool notParseExpression() const { return notParseExpression_; }
  void setNotParseExpression(bool v) { notParseExpression_ = v; }
  KRExpressLabelDelegate* labeldelegate() const { return labeldelegate_; }
  void setLabeldelegate(KRExpressLabelDelegate* d) { labeldelegate_ = d; }
  ui::Size imageSize() const { return imageSize_; }
  void setImageSize(ui::Size s) { imageSize_ = s; }
  const nlohmann::json& imagesInfo() const { return imagesInfo_; }
  void setImagesInfo(nlohmann::json info) { imagesInfo_ = std::move(info); }

  ui::Size sizeThatFits(ui::Size size) const override;

  // The one shared measuring label.
  static KRExpressionLabel& shareInstance();
  static std::shared_ptr<KRExpressionLabel> expressionLabelWithText(const std::string& text, double fontSize,
                                                                    ui::TextAlignment alignment = ui::TextAlignment::Left,
                                                                    bool isBold = false);
  static double heihtOfKRExpressionLabelWithText(const std::string& text, double fontSize, double width);
  static double heihtOfKRExpressionLabelWithText(const std::string& text, double fontSize, double width,
                                                 ui::Size imageSize);
  static double heihtOfKRExpressionLabelWithTextHasMinHeight(const std::string& text, double fontSize, double width);
  static double heihtOfKRExpressionLabelWithText(const std::string& text, double fontSize, double width,
                                                 double maxHeight);

 private:
  bool notParseExpression_ = false;
  KRExpressLabelDelegate* labeldelegate_ = nullptr;
  ui::Size imageSize_{0, 0};
  nlohmann::json imagesInfo_ = nlohmann::json::array();
};

using KRExpressionLabelPtr = std::shared_ptr<KRExpressionLabel>;

}  // namespace parlix
