#pragma once
// The expression panel of a text composer: a tool bar 42 points high with the
// expression button, riding on the keyboard, and the panel with two tabs, the
// built-in expressions and the emoji, each made on first use. Both wait just
// below the host view's bottom; the panel slides up in 0.2 s with the bar on
// top of it. The composer keeps the text and answers the panel's delegates.
// Main thread.

#include <functional>
#include <memory>
#include <string_view>

#include "Utils/Views/EmoJiView.h"
#include "Utils/Views/ExpressionViewController.h"

namespace parlix {

namespace ui {
class Button;
class ImageView;
class View;
}  // namespace ui

class KRExpressionPanel {
 public:
  static constexpr double kToolbarHeight = 42;
  static constexpr double kPanelHeight = 216;
  static constexpr double kTabHeight = 36;
  static constexpr double kEmojiHeight = 165;
  static constexpr double kSlideDuration = 0.2;
  static constexpr std::string_view kFaceTab1 = "15_chat_face_di1@2x.png";
  static constexpr std::string_view kFaceTab2 = "15_chat_face_di2@2x.png";

  static std::shared_ptr<KRExpressionPanel> make(double width);

  std::shared_ptr<ui::View> toolbar;
  // Highlighted while the panel is open (it then shows the keyboard's icon).
  std::shared_ptr<ui::ImageView> icon;
  std::shared_ptr<ui::Button> iconButton;
  std::shared_ptr<ui::View> panel;
  std::shared_ptr<ui::ImageView> tabBackground;
  std::shared_ptr<ui::Button> face1Button;
  std::shared_ptr<ui::Button> face2Button;

  bool isOpen() const;
  // Adds both to `host`, just below its bottom.
  void placeBelow(ui::View& host);
  // The built-in expressions, made on first use with `delegate`.
  std::shared_ptr<ExpressionViewController> expressions(
      const std::shared_ptr<ExpressionViewController>& made, const std::shared_ptr<ExpressionViewControllerDelegate>& delegate);
  // Shows a tab; the emoji are made on first use with `delegate` (returned).
  void showExpressions(const std::shared_ptr<ExpressionViewController>& expressions,
                       const std::shared_ptr<EmoJiView>& emoji);
  std::shared_ptr<EmoJiView> showEmoji(const std::shared_ptr<ExpressionViewController>& expressions,
                                       std::shared_ptr<EmoJiView> emoji,
                                       const std::shared_ptr<IEmoJiViewDelegate>& delegate);
  // Slides the panel up from the host's bottom, the bar above it; `during`
  // runs inside the same animation.
  void slideUp(ui::View& host, std::function<void()> during = nullptr);
  // Slides both below the host's bottom and shows the plain button.
  void slideDown(ui::View& host);
  // The keyboard (with the bar's 42 points) covers `coveredHeight` of the
  // host: the bar rides on it and the panel waits below.
  void followKeyboard(ui::View& host, double coveredHeight, double duration, std::function<void()> during = nullptr);
  // The keyboard goes: the bar leaves too, unless the panel is open.
  void keyboardGone(ui::View& host, double duration);
};

}  // namespace parlix
