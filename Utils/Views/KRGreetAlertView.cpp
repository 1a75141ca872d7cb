/*
 * Runs a one-line prompt whose text is held to a limit. The initWithType functions fix the title,
 * message and limit, show builds the alert with this object as delegate, and a button tap ends in
 * the callback. An edit can meet two checks: the field delegate judges it before it lands, and the
 * change notification, observed only where isUpperSDK holds, catches text that came another way.
 * handedOffText_ links the two, so an allowed edit is not checked twice. Sending checks once more.
 */
#include "Utils/Views/KRGreetAlertView.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/KRDictionaryAccessors.h"
#include "Engine/Model/KRRecordValues.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRTextFormat.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Text.h"
#include "platform/ui/Font.h"

namespace parlix {

namespace kr_greet_alert_view {

// A number, or a text that is an integer and nothing else ("30", " 30 ").
std::optional<int64_t> numericValue(const nlohmann::json& value) {
  // A JSON true or false is neither a number nor a string, so it gives nothing.
  if (value.is_number()) return base::json::toInt64(value);
  if (!value.is_string()) return std::nullopt;
  const std::string text = base::text::trim(value.get<std::string>());
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  // strtoll stops at the first character it cannot use: "30abc" leaves `end` at the "a" and "lots"
  // does not move it, so both are refused. A value too large comes back as the largest long long,
  // which limitForType caps.
  if (end == text.c_str() || *end != '\0') return std::nullopt;
  return n;
}

}  // namespace kr_greet_alert_view

std::shared_ptr<KRGreetAlertView> KRGreetAlertView::initWithType(int type, std::optional<std::string> title,
                                                                 std::optional<std::string> message,
                                                                 CallBack block) {
  // The constructor is private, so make_shared cannot reach it.
  std::shared_ptr<KRGreetAlertView> alert(new KRGreetAlertView());
  alert->type_ = type;
  alert->callBackBlock = std::move(block);
  if (title) {
    alert->title_ = std::move(*title);
  } else {
    // Only a missing title takes a default; an empty one is kept as it is.
    alert->title_ = std::string(type == kReply ? kReplyTitle : type == kGreeting ? kGreetingTitle : kVerifyTitle);
  }
  alert->message_ = std::move(message);
  // Read once, here: a later change of configuration does not reach an existing object.
  alert->maxAddMessageLenght_ = limitForType(type, record::engineGlobalConfig());
  return alert;
}

std::shared_ptr<KRGreetAlertView> KRGreetAlertView::initWithType(int type, std::optional<std::string> message,
                                                                 CallBack block) {
  // The single text of this overload is the message, not the title.
  return initWithType(type, std::nullopt, std::move(message), std::move(block));
}

std::shared_ptr<KRGreetAlertView> KRGreetAlertView::initWithType(int type, CallBack block) {
  return initWithType(type, std::nullopt, std::nullopt, std::move(block));
}

// Does not close an alert that still shows; it cuts the links through which the alert, the field
// and the notification centre reach this object.
KRGreetAlertView::~KRGreetAlertView() {
  stopObservingText();
  if (textFiled_) textFiled_->setDelegate({});
  if (alertView_) alertView_->setDelegate({});
}

int KRGreetAlertView::limitForType(int type, const nlohmann::json& config) {
  auto limits = KRCommonUtils::getLimitDict(config);
  if (!limits) return kDefaultLimit;
  auto entry = dictionaryObjectForKey(*limits, type == kReply ? kReplyLimitEntry : kMessageLimitEntry);
  if (!entry) return kDefaultLimit;
  const nlohmann::json* max = base::json::find(*entry, "max");
  auto value = max ? kr_greet_alert_view::numericValue(*max) : std::nullopt;
  if (!value) return kDefaultLimit;
  const int64_t limit = *value / 2;
  // A "max" of 1 halves to 0 and a negative one stays below 1, so both fall back to 20.
  if (limit < 1) return kDefaultLimit;
  // The cap keeps the cast to int in range.
  return int(std::min<int64_t>(limit, 1'000'000));
}

void KRGreetAlertView::stopObservingText() {
  // Zero means nothing is observed, which makes repeated calls harmless.
  if (textObservation_ == 0) return;
  base::NotificationCenter::defaultCenter().removeObserver(textObservation_);
  textObservation_ = 0;
}

void KRGreetAlertView::dropAlert() {
  stopObservingText();
  if (textFiled_) textFiled_->setDelegate({});
  if (alertView_) alertView_->setDelegate({});
  textFiled_.reset();
  alertView_.reset();
  // Otherwise a text handed off in this field could excuse the first change in the next one.
  handedOffText_.reset();
}

void KRGreetAlertView::show() {
  if (alertView_) {
    // dropAlert clears the member, so this copy keeps the alert alive until it is dismissed.
    auto old = alertView_;
    dropAlert();
    // Detached first, so taking it away tells nobody.
    if (old->isVisible()) old->dismissWithClickedButtonIndex(0, false);
  }
  alertView_ = ui::AlertView::make(title_, message_.value_or(""), std::string(kCancelTitle), {std::string(kSendTitle)},
                                   std::static_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
  alertView_->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
  // Asked for after the style is set, because that style is what gives the alert its text field.
  textFiled_ = alertView_->textFieldAtIndex(0);
  textFiled_->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(shared_from_this()));
  textFiled_->setFont(ui::Font::systemFont(kFieldFontSize));
  if (KRCommonUtils::isUpperSDK()) {
    // Weak, so the observation does not keep this object alive.
    std::weak_ptr<KRGreetAlertView> weak = weak_from_this();
    textObservation_ = base::NotificationCenter::defaultCenter().addObserver(
        this, std::string(ui::kTextFieldTextDidChangeNotification), textFiled_.get(),
        [weak](const base::Notification& n) {
          if (auto self = weak.lock()) self->addPersonTextFieldDidChange(n);
        });
  }
  alertView_->show();
}

void KRGreetAlertView::hide() {
  if (!alertView_) return;
  // Holds this object until the end, even if dismissing releases the owner's reference.
  auto keep = shared_from_this();
  auto alert = alertView_;
  stopObservingText();
  alert->setDelegate({});
  alert->dismissWithClickedButtonIndex(0, false);
  dropAlert();
}

bool KRGreetAlertView::reachesLimit(const std::string& text) const {
  // Reaching the limit is enough: at exactly 20 of 20 units the notice shows, while the cut leaves
  // the text whole.
  return KRCommonUtils::getHanziTextNum(text) >= maxAddMessageLenght_;
}

void KRGreetAlertView::showMaxInputLenghtNotice() {
  if (!textFiled_) return;
  auto parent = textFiled_->superview();
  auto grandparent = parent ? parent->superview() : nullptr;
  utils::KRUIUtils::showCommonTip(KRTextFormat::withNumbers(kLimitNoticeFormat, {maxAddMessageLenght_}),
                           grandparent ? grandparent : parent);
}

bool KRGreetAlertView::shouldChangeCharactersInRange(ui::TextField& field, ui::TextRange16 range,
                                                     const std::string& replacement) {
  // A change refused here posts no notification, so nothing may stay handed
  // off from it: the next change without a keystroke would go unchecked.
  handedOffText_.reset();
  std::string edited = ui::textedit::replace(field.text(), range, replacement);
  // Removing characters only shortens the text, so it passes even at the limit.
  const bool deletion = replacement.empty() && range.length > 0;
  if (replacement != "\n" && !deletion && reachesLimit(edited)) {
    showMaxInputLenghtNotice();
    // The cut text is written here and the change refused, so the field does not apply it again.
    // The 20th character therefore still appears, while a 21st is dropped.
    field.setText(KRCommonUtils::getHanziTextWithText(edited, maxAddMessageLenght_));
    return false;
  }
  handedOffText_ = std::move(edited);
  return true;
}

void KRGreetAlertView::addPersonTextFieldDidChange(const base::Notification& notification) {
  if (!textFiled_ || notification.sender != textFiled_.get()) return;
  auto& field = *textFiled_;
  // Checked once: the notification of a change the delegate allowed.
  auto handedOff = std::exchange(handedOffText_, std::nullopt);
  // The exchange has already cleared the hand-off, so it excuses one notification at most, and
  // only if the field holds exactly the allowed text.
  if (handedOff && *handedOff == field.text()) return;
  // A composition is checked when it is chosen, not while it is typed.
  if (field.markedTextRange().found()) return;
  if (reachesLimit(field.text())) {
    showMaxInputLenghtNotice();
    field.setText(KRCommonUtils::getHanziTextWithText(field.text(), maxAddMessageLenght_));
  }
}

void KRGreetAlertView::clickedButtonAtIndex(ui::AlertView&, int index) {
  // The owner may drop this object from inside its callback.
  auto keep = shared_from_this();
  if (!textFiled_) return;
  std::optional<std::string> text;
  if (index != 0) {
    // Trimmed before counting, so outer spaces use up none of the limit, and again after a cut,
    // which may end on a space.
    text = base::text::trim(textFiled_->text());
    // A composition still open when sending skipped the check.
    if (reachesLimit(*text)) text = base::text::trim(KRCommonUtils::getHanziTextWithText(*text, maxAddMessageLenght_));
  }
  if (callBackBlock) callBackBlock(text, index == 0);
}

}  // namespace parlix
