#pragma once
// The expression bar and panel of one text box on a meals screen: the bar
// rides on the keyboard while the box edits, the icon swaps the keyboard for
// the panel and back, the two tabs switch between the built-in expressions
// and the emoji. The screen keeps the text and answers the panels' delegates.
// Main thread.

#include <functional>
#include <memory>
#include <vector>

#include "Utils/Views/EmoJiView.h"
#include "Utils/Views/ExpressionViewController.h"
#include "Utils/Views/KRExpressionPanel.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Geometry.h"

namespace parlix {

namespace ui {
class Responder;
class View;
}  // namespace ui

class MealExpressionInput : public std::enable_shared_from_this<MealExpressionInput> {
 public:
  struct Hooks {
    std::function<bool()> iconAllowed;   // null: always
    std::function<void()> keyboardShowing;  // before the bar moves; null for nothing
    std::function<void()> duringShow;       // inside the bar's animation; null for nothing
    std::function<void()> duringSlideUp;    // inside the panel's animation; null for nothing
  };

  // Placed below `host`'s bottom and observing the keyboard until released;
  // `box` is the text input that takes the expressions.
  static std::shared_ptr<MealExpressionInput> make(const std::shared_ptr<ui::View>& host,
                                                   std::weak_ptr<ui::Responder> box,
                                                   std::weak_ptr<ExpressionViewControllerDelegate> expressionDelegate,
                                                   std::weak_ptr<IEmoJiViewDelegate> emojiDelegate, Hooks hooks);

  std::shared_ptr<KRExpressionPanel> panel;
  std::shared_ptr<ExpressionViewController> expressionViewController;
  std::shared_ptr<EmoJiView> emoJiView;
  // The keyboard's frame in the host, raised and grown by the bar.
  ui::Rect keyboardBounds;

  bool isOpen() const;
  void expressionIconClick();
  void face1Change();
  void face2Change();
  // A shown panel slides down.
  void close();
  // Another field edits: the bar leaves with the panel.
  void hideBar();
  // The box edits: the plain icon, and the bar back on a keyboard that
  // stayed up for another field (switching fields announces nothing).
  void boxBeganEditing();

 private:
  void keyboardWillShow(const base::Notification& note);
  void keyboardWillHide(const base::Notification& note);

  bool boxEditing() const;
  void focusBox(bool take);

  std::weak_ptr<ui::View> host_;
  std::weak_ptr<ui::Responder> box_;
  std::weak_ptr<ExpressionViewControllerDelegate> expressionDelegate_;
  std::weak_ptr<IEmoJiViewDelegate> emojiDelegate_;
  Hooks hooks_;
  std::vector<base::ScopedObservation> observations_;
};

}  // namespace parlix
