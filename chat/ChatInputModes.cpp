/*
 * Switches the input bar between keyboard, voice, face panel and grid by reading the chat's three
 * mode flags and the text view's focus, then setting the flags for the new mode. These flags and
 * draftTextMsg belong to the chat, so each action must save or restore the text in step with them.
 * Replacing the text goes through putInputText, which also tells the chat about the change.
 */
#include "chat/ChatInputModes.h"

#include "chat/ChatViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextView.h"

namespace parlix {

namespace chat_input_modes {
constexpr ui::Color kInputTextColor = ui::Color::black();
constexpr ui::Color kInputTextAwayColor = ui::Color::gray();
}  // namespace chat_input_modes

void ChatInputModes::putInputText(const std::string& text) {
  ChatViewController& c = chat_;
  c.growingTextView->setText(text);
  c.textViewDidChange(*c.growingTextView);
}

void ChatInputModes::restoreDraft() {
  ChatViewController& c = chat_;
  // The flag has to be up before the text is set, since textViewDidChange runs inside putInputText
  // and would otherwise take the restore for typing.
  c.bLoadDraft = true;
  putInputText(c.draftTextMsg);
  c.bLoadDraft = false;
}

void ChatInputModes::talkAction() {
  ChatViewController& c = chat_;
  if (!c.growingTextView) return;
  c.showMoreFunctions_ = false;
  c.setShowExpression(false);
  if (c.showTalk_) {
    c.setShowTalk(false);
    restoreDraft();
    c.growingTextView->becomeFirstResponder();
  } else {
    // Voice mode first: clearing the input then leaves the kept text alone.
    c.setShowTalk(true);
    // Copied before putInputText empties the input; the other way round the kept text would be
    // lost.
    c.draftTextMsg = c.growingTextView->text();
    if (c.growingTextView->isFirstResponder()) c.growingTextView->resignFirstResponder();
    putInputText("");
  }
  c.reLayoutViews();
}

void ChatInputModes::moreFunctionAction() {
  ChatViewController& c = chat_;
  if (!c.growingTextView) return;
  if (c.growingTextView->isFirstResponder()) {
    c.growingTextView->resignFirstResponder();
    c.showMoreFunctions_ = true;
    c.draftTextMsg = c.growingTextView->text();
  } else if (!c.showTalk_ && !c.showExpression_ && c.showMoreFunctions_) {
    // The open grid closes back to the keyboard.
    c.draftTextMsg = c.growingTextView->text();
    c.showMoreFunctions_ = false;
    c.growingTextView->becomeFirstResponder();
    c.setShowTalk(false);
    c.setShowExpression(false);
    c.reLayoutViews();
    return;
  } else {
    // The flags are read before the calls below reset them. With neither set, the text is still in
    // the input and nothing needs to move.
    if (c.showExpression_)
      c.draftTextMsg = c.growingTextView->text();
    else if (c.showTalk_)
      restoreDraft();
    c.showMoreFunctions_ = true;
  }
  c.setShowTalk(false);
  c.setShowExpression(false);
  c.reLayoutViews();
}

void ChatInputModes::showExpressionAction() {
  ChatViewController& c = chat_;
  if (!c.growingTextView) return;
  c.showMoreFunctions_ = false;
  c.setShowTalk(false);
  if (c.showExpression_) {
    // The keyboard's own layout takes over from the panel.
    c.setShowExpression(false);
    c.growingTextView->becomeFirstResponder();
    return;
  }
  if (c.growingTextView->isFirstResponder()) {
    c.growingTextView->resignFirstResponder();
    c.draftTextMsg = c.growingTextView->text();
  } else if (!c.growingTextView->text().empty()) {
    c.draftTextMsg = c.growingTextView->text();
  } else {
    // Voice mode is already off by now, so the empty input stands for it: after typing "abc" and
    // pressing talk, then face, "abc" comes back from the draft here.
    restoreDraft();
  }
  c.setShowExpression(true);
  c.reLayoutViews();
}

void ChatInputModes::voiceModeEnded() {
  ChatViewController& c = chat_;
  // Outside voice mode the input holds the current text, and a restore would overwrite it with an
  // older draft.
  if (!c.showTalk_) return;
  c.setShowTalk(false);
  if (c.growingTextView) restoreDraft();
}

void ChatInputModes::faceTabChosen(int panelIndex) { setSenderBtnVisible(tabTypesIntoInput(panelIndex)); }

void ChatInputModes::setGrowingTextViewColor(bool normal) {
  ChatViewController& c = chat_;
  if (c.growingTextView) c.growingTextView->setTextColor(normal ? chat_input_modes::kInputTextColor : chat_input_modes::kInputTextAwayColor);
}

void ChatInputModes::setSenderBtnVisible(bool visible) {
  ChatViewController& c = chat_;
  // Done before the null check, so the text colour follows the tab even when the send button or
  // the panel does not exist.
  setGrowingTextViewColor(visible);
  if (!c.faceSenderBtn || !c.expressionView) return;
  const double screenWidth = c.expressionView->bounds().width();
  auto button = c.faceSenderBtn;
  auto strip = c.faceScrollView;
  auto move = [=] {
    const ui::Rect b = button->frame();
    button->setFrame({visible ? screenWidth - kSendButtonRightInset : screenWidth, b.y(), b.width(), b.height()});
    if (!strip) return;
    const ui::Rect s = strip->frame();
    // Worked out from the panel's width and not from the strip's current one, so repeated calls do
    // not add up. On a 320-point panel, a strip at x 0 beside a 61-point button is 259 wide, and
    // 320 once the button is away.
    const double width = screenWidth - s.x() - (visible ? b.width() : 0);
    strip->setFrame({s.x(), s.y(), width, s.height()});
  };
  // Only a panel on screen shows the move.
  if (c.showExpression_)
    ui::View::animate(kSendButtonMoveDuration, move);
  else
    move();
}

}  // namespace parlix
