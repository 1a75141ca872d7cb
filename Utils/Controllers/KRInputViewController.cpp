/*
 * Edits one text under a length limit and hands over a cleaned copy. The opener's fields are read
 * in viewDidLoad, so they must be set before the view loads. While typing, shouldChangeTextInRange
 * cuts an edit that reaches the limit before it lands, and textViewDidChange cuts what got past it
 * and refreshes the counter. Both leave the text alone while an input method composes.
 * confirmAction cleans the text, checks the minimum, tells the delegate and closes the screen.
 */
#include "Utils/Controllers/KRInputViewController.h"

#include <algorithm>

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "platform/base/Text.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace parlix {

namespace kr_input_view_controller {

// Marked text is still provisional, so counting or cutting it would act on letters the input
// method is about to replace.
bool composing(const ui::TextView& tv) { return tv.markedTextRange().found(); }

// Blanks and line breaks off both ends, and no line break left inside.
std::string cleaned(std::string_view text) {
  // Trimming comes first, so only breaks between words are left for the loop. Those are dropped
  // without a blank in their place: "a\nb" becomes "ab".
  std::string trimmed = base::text::trim(text);
  std::string out;
  out.reserve(trimmed.size());
  for (size_t i = 0; i < trimmed.size(); ++i) {
    char c = trimmed[i];
    // Comparing single bytes is enough here, since in UTF-8 these two values never occur inside a
    // longer character.
    if (c == '\n' || c == '\r') continue;
    // U+2028 and U+2029 break lines too.
    if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < trimmed.size() &&
        static_cast<unsigned char>(trimmed[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(trimmed[i + 2]) == 0xA8 || static_cast<unsigned char>(trimmed[i + 2]) == 0xA9)) {
      // Skips two bytes, and the loop's own step skips the third of the sequence.
      i += 2;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace kr_input_view_controller

void KRInputViewController::setTitleText(std::string text) {
  // The copy is kept so that viewDidLoad can set the title again over the default one.
  titleText_ = std::move(text);
  setTitle(titleText_);
}

void KRInputViewController::loadView() {
  auto v = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
  v->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  setView(v);
  inputView = std::make_shared<ui::View>(ui::Rect(10, 54, 300, kDefaultTextViewHeight));
  inputView->setBackgroundColor(ui::Color::whiteColor());
  inputView->layer().cornerRadius = 4;
  v->addSubview(inputView);
  inputTextView = std::make_shared<ui::TextView>(ui::Rect(0, 0, 300, kDefaultTextViewHeight - 10));
  inputTextView->setFont(ui::Font::systemFont(16));
  inputTextView->setBackgroundColor(ui::Color::clear());
  inputView->addSubview(inputTextView);
  remainNumLabel = std::make_shared<ui::Label>(ui::Rect(240, kDefaultTextViewHeight - 22, 54, 18));
  remainNumLabel->setFont(ui::Font::systemFont(13));
  remainNumLabel->setTextColor(ui::Color::gray());
  remainNumLabel->setTextAlignment(ui::TextAlignment::Right);
  remainNumLabel->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin);
  inputView->addSubview(remainNumLabel);
}

void KRInputViewController::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kDefaultTitle));
  setRightButtonWithTitle(std::string(kSaveTitle), action(&KRInputViewController::confirmAction));
}

void KRInputViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  if (!titleText_.empty()) setTitle(titleText_);
  if (titleNavBarRightBtn) {
    titleNavBarRightBtn->setTitle(std::string(toolRightType == kFinishType ? kFinishTitle : kSaveTitle));
  }
  // Zero means unset, and the default must be in place before the counter is worked out below.
  if (maxTextLength == 0) maxTextLength = kDefaultMaxTextLength;
  remainTextNum_ = maxTextLength;
  // The old text goes in uncut, so the counter can start below zero: 12 Chinese characters under a
  // limit of 8 show -4.
  if (!oldText.empty()) inputTextView->setText(oldText);
  if (maxTextViewHight == 0) maxTextViewHight = kDefaultTextViewHeight;
  ui::Rect f = inputView->frame();
  f.size.height = maxTextViewHight;
  inputView->setFrame(f);
  ui::Rect tf = inputTextView->frame();
  tf.size.height = maxTextViewHight - 10;
  inputTextView->setFrame(tf);
  inputTextView->setDelegate(std::static_pointer_cast<KRInputViewController>(self()));
  updateRemainNumLabel();
}

void KRInputViewController::updateRemainNumLabel() {
  if (!inputTextView) return;
  // "abc" weighs 3, which is 1.5 rounded up to 2, so a limit of 40 leaves 38.
  remainTextNum_ = maxTextLength - KRCommonUtils::getHanziTextNum(inputTextView->text());
  if (remainNumLabel) remainNumLabel->setText(std::to_string(remainTextNum_));
}

// Builds the text as it would be after the edit and measures that. Once it reaches the limit, the
// method writes the cut result itself and answers false, because answering true would insert the
// replacement a second time.
bool KRInputViewController::shouldChangeTextInRange(ui::TextView& tv, ui::TextRange16 range,
                                                    const std::string& replacement) {
  // Deletions pass at any length, so a text over the limit can still be shortened.
  if (replacement.empty()) return true;
  std::string edited = ui::textedit::replace(tv.text(), range, replacement);
  if (KRCommonUtils::getHanziTextNum(edited) >= maxTextLength && !kr_input_view_controller::composing(tv)) {
    remainTextNum_ = 0;
    tv.setText(KRCommonUtils::getHanziTextWithText(edited, maxTextLength));
    updateRemainNumLabel();
    return false;
  }
  tv.scrollRangeToVisible(ui::TextRange16{range.location, base::text::length16(replacement)});
  return true;
}

void KRInputViewController::textViewDidChange(ui::TextView& tv) {
  // The counter keeps its last value until the composition ends.
  if (kr_input_view_controller::composing(tv)) return;
  if (KRCommonUtils::getHanziTextNum(tv.text()) > maxTextLength) {
    // Catches text that shouldChangeTextInRange let through while it was being composed.
    tv.setText(KRCommonUtils::getHanziTextWithText(tv.text(), maxTextLength));
  }
  updateRemainNumLabel();
}

void KRInputViewController::confirmAction(ui::Control*) {
  if (!inputTextView) return;
  // The minimum counts what will be saved, so blanks alone never pass as a text.
  std::string text = kr_input_view_controller::cleaned(inputTextView->text());
  // A text of exactly the minimum passes, and a minimum of 0 accepts an empty one.
  if (KRCommonUtils::getHanziTextNum(text) < minTextLength) {
    std::string message = KRTextFormat::withNumbers(kTooShortFormat, {minTextLength});
    if (auto& alert = KRShellHooks::shared().showAlert) {
      alert(std::string(kAlertTitle), message, std::string(kAlertButton));
    }
    // The screen stays open with the text as typed, before cleaning.
    return;
  }
  // The field is brought in line with what the delegate receives.
  inputTextView->setText(text);
  // The delegate is held weakly; if it is gone, the screen still closes.
  if (auto d = delegate.lock()) d->inputViewControllerWithText(text);
  backAction(nullptr);
}

}  // namespace parlix
