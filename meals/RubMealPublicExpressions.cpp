// Expressions in the publisher's description: the shared panel under the
// keyboard's bar, typed at the caret and deleted a whole expression at once.

#include <nlohmann/json.hpp>

#include "Utils/Feeds/FeedComposerSupport.h"
#include "Utils/Views/KRExpressionPanel.h"
#include "meals/RubMealPublicViewController.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ScrollView.h"

namespace parlix {
namespace rub_meal_public_expressions {

constexpr double kTextMaxHeight = 120;
constexpr double kToolbarCover = 42;

}  // namespace rub_meal_public_expressions

namespace rme = rub_meal_public_expressions;

void RubMealPublicViewController::setUpExpressionPanel() {
  auto v = view();
  std::weak_ptr<RubMealPublicViewController> weak = sharedAs<RubMealPublicViewController>();
  expressionPanel = KRExpressionPanel::make(v->bounds().width());
  expressionPanel->placeBelow(*v);
  auto on = [weak](void (RubMealPublicViewController::*method)()) {
    return [weak, method] {
      if (auto s = weak.lock()) ((*s).*method)();
    };
  };
  expressionPanel->iconButton->addAction(on(&RubMealPublicViewController::expressionIconClick),
                                         ui::ControlEvent::TouchUpInside);
  expressionPanel->face1Button->addAction(on(&RubMealPublicViewController::face1Change), ui::ControlEvent::TouchUpInside);
  expressionPanel->face2Button->addAction(on(&RubMealPublicViewController::face2Change), ui::ControlEvent::TouchUpInside);

  auto& center = base::NotificationCenter::defaultCenter();
  observations_.emplace_back(center, center.addObserver(this, std::string(ui::kKeyboardWillShowNotification), nullptr,
                                                        [weak](const base::Notification& n) {
                                                          if (auto s = weak.lock()) s->keyboardWillShow(n);
                                                        }));
  observations_.emplace_back(center, center.addObserver(this, std::string(ui::kKeyboardWillHideNotification), nullptr,
                                                        [weak](const base::Notification& n) {
                                                          if (auto s = weak.lock()) s->keyboardWillHide(n);
                                                        }));
}

// The bar rides on the keyboard only for the description; the date panel goes.
void RubMealPublicViewController::keyboardWillShow(const base::Notification& note) {
  auto v = view();
  if (floatView && floatView->superview()) hideDatePanel();
  if (!growingTextView->isFirstResponder()) return;
  const ui::Rect end = v->convertRectFrom(
      ui::Keyboard::rectFromUserInfo(note.userInfo.value(std::string(ui::kKeyboardFrameEndUserInfoKey), nlohmann::json())),
      nullptr);
  const double covered = end.height() + rme::kToolbarCover;
  const double duration =
      base::json::doubleForKey(note.userInfo, std::string(ui::kKeyboardAnimationDurationUserInfoKey), 0.25);
  std::weak_ptr<RubMealPublicViewController> weak = sharedAs<RubMealPublicViewController>();
  expressionPanel->followKeyboard(*v, covered, duration, [weak, covered] {
    auto s = weak.lock();
    if (!s) return;
    const ui::Rect input = s->inputContainerView->frame();
    const double offset = input.maxY() + covered - s->mainScrollView->frame().height();
    if (offset > 0) s->mainScrollView->setContentOffset({0, offset});
  });
}

void RubMealPublicViewController::keyboardWillHide(const base::Notification& note) {
  expressionPanel->keyboardGone(
      *view(), base::json::doubleForKey(note.userInfo, std::string(ui::kKeyboardAnimationDurationUserInfoKey), 0.25));
}

void RubMealPublicViewController::expressionIconClick() {
  expressionViewController = expressionPanel->expressions(
      expressionViewController,
      std::static_pointer_cast<ExpressionViewControllerDelegate>(sharedAs<RubMealPublicViewController>()));
  if (expressionPanel->isOpen()) {
    expressionPanel->icon->setHighlighted(false);
    growingTextView->becomeFirstResponder();
    return;
  }
  growingTextView->resignFirstResponder();
  expressionPanel->slideUp(*view());
}

void RubMealPublicViewController::face1Change() {
  expressionPanel->showExpressions(expressionViewController, emoJiView);
}

void RubMealPublicViewController::face2Change() {
  emoJiView = expressionPanel->showEmoji(expressionViewController, emoJiView,
                                         std::static_pointer_cast<IEmoJiViewDelegate>(sharedAs<RubMealPublicViewController>()));
}

void RubMealPublicViewController::selectExpressionText(const std::string& text) {
  FeedComposerSupport::insertExpression(*growingTextView, text, rme::kTextMaxHeight);
  growingTextViewDidChange(*growingTextView);
}

void RubMealPublicViewController::deleteBtnClick() {
  FeedComposerSupport::deleteBackward(*growingTextView);
  growingTextViewDidChange(*growingTextView);
}

void RubMealPublicViewController::selectedFacialView(const std::string& text) {
  if (text == EmoJiView::kDeleteText) return deleteBtnClick();
  selectExpressionText(text);
}

void RubMealPublicViewController::doforEndEdit() {
  const bool open = expressionPanel && expressionPanel->isOpen();
  if (titleText->isFirstResponder() || growingTextView->isFirstResponder() || open)
    mainScrollView->setContentOffset({0, 0});
  titleText->resignFirstResponder();
  growingTextView->resignFirstResponder();
  if (open) expressionPanel->slideDown(*view());
}

}  // namespace parlix
