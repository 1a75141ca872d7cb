// Expressions in the publisher's description: the shared panel under the
// keyboard's bar, typed at the caret and deleted a whole expression at once.

#include "Utils/Feeds/FeedComposerSupport.h"
#include "meals/MealExpressionInput.h"
#include "meals/RubMealPublicViewController.h"
#include "platform/ui/ScrollView.h"

namespace parlix {
namespace rub_meal_public_expressions {

constexpr double kTextMaxHeight = 120;

}  // namespace rub_meal_public_expressions

namespace rme = rub_meal_public_expressions;

void RubMealPublicViewController::setUpExpressionPanel() {
  // The hooks are kept by an object this screen owns, so a strong pointer in them would keep the
  // screen alive for good.
  std::weak_ptr<RubMealPublicViewController> weak = sharedAs<RubMealPublicViewController>();
  MealExpressionInput::Hooks hooks;
  // The bar rides on the keyboard only for the description; the date panel goes.
  hooks.keyboardShowing = [weak] {
    auto s = weak.lock();
    if (s && s->floatView && s->floatView->superview()) s->hideDatePanel();
  };
  hooks.duringShow = [weak] {
    auto s = weak.lock();
    if (!s) return;
    const ui::Rect input = s->inputContainerView->frame();
    // How far the description's lower edge would lie below the keyboard's top. With an edge at
    // 400, a keyboard 216 high and a scroll view of 504, that is 112. Zero or less means it is
    // already visible, and nothing scrolls.
    const double offset =
        input.maxY() + s->expressionInput->keyboardBounds.height() - s->mainScrollView->frame().height();
    if (offset > 0) s->mainScrollView->setContentOffset({0, offset});
  };
  auto self = sharedAs<RubMealPublicViewController>();
  expressionInput = MealExpressionInput::make(view(), growingTextView->internalTextView(),
                                              std::static_pointer_cast<ExpressionViewControllerDelegate>(self),
                                              std::static_pointer_cast<IEmoJiViewDelegate>(self), std::move(hooks));
}

void RubMealPublicViewController::growingTextViewDidBeginEditing(KRGrowingTextView&) {
  if (expressionInput) expressionInput->boxBeganEditing();
}

void RubMealPublicViewController::selectExpressionText(const std::string& text) {
  FeedComposerSupport::insertExpression(*growingTextView, text, rme::kTextMaxHeight);
  // Called by hand so that text from the panel goes through the same handling as typed text.
  growingTextViewDidChange(*growingTextView);
}

void RubMealPublicViewController::deleteBtnClick() {
  FeedComposerSupport::deleteBackward(*growingTextView);
  growingTextViewDidChange(*growingTextView);
}

void RubMealPublicViewController::selectedFacialView(const std::string& text) {
  // The panel reports its delete key as a text like any other, so it must be caught before
  // inserting.
  if (text == EmoJiView::kDeleteText) return deleteBtnClick();
  selectExpressionText(text);
}

void RubMealPublicViewController::doforEndEdit() {
  // Taken once before anything is dismissed, so the scroll reset and the closing go by the same
  // answer. When nothing is being edited, the user's scroll position is left alone.
  const bool open = expressionInput && expressionInput->isOpen();
  if (titleText->isFirstResponder() || growingTextView->isFirstResponder() || open)
    mainScrollView->setContentOffset({0, 0});
  titleText->resignFirstResponder();
  growingTextView->resignFirstResponder();
  if (open) expressionInput->close();
}

}  // namespace parlix
