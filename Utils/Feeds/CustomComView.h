#pragma once
// One comment line of a feed row: the comment text with its name links. It
// tells its delegate when a touch begins on it, when that touch is over
// (0.25 s after the finger lifts, at once when cancelled) and when a long
// press begins.

#include <memory>

#include "Utils/Text/KRExpressionLabel.h"
#include "platform/ui/View.h"

namespace parlix::ui {
class GestureRecognizer;
}

namespace parlix {

class ICustomComViewDelegate;

class CustomComView : public ui::View, public ui::AttributedLabelDelegate, public KRExpressLabelDelegate {
 public:
  static constexpr double kTouchEndDelay = 0.25;
  static constexpr double kFontSize = 13;

  // Builds the line with its text label; the label's delegates are the line
  // until its owner takes the link taps.
  static std::shared_ptr<CustomComView> make(const ui::Rect& frame);
  explicit CustomComView(const ui::Rect& frame);
  std::string className() const override { return "CustomComView"; }

  // Not retained.
  std::shared_ptr<ICustomComViewDelegate> comDelegate() const { return comDelegate_.lock(); }
  void setComDelegate(std::weak_ptr<ICustomComViewDelegate> d) { comDelegate_ = std::move(d); }
  const std::shared_ptr<KRExpressionLabel>& textLabel() const { return textLabel_; }
  void setTextLabel(std::shared_ptr<KRExpressionLabel> label) { textLabel_ = std::move(label); }

  void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesEndDelay();
  void commentLongPressAction(ui::GestureRecognizer& recognizer);

 private:
  void build();

  std::weak_ptr<ICustomComViewDelegate> comDelegate_;
  std::shared_ptr<KRExpressionLabel> textLabel_;
};

}  // namespace parlix
