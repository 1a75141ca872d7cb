/*
 * Shows a system alert with one text field and passes the typed text, or a cancel, to a delegate.
 * A factory creates the object, loads the length and group limits for its type, and only then
 * builds the alert, since the build depends on those limits. Text in limited fields is checked
 * both before an edit, through the field delegate, and after it, through a change notification,
 * with a flag passing between the two. A button press ends the observation, clears the field and
 * calls the delegate.
 */
#include "Utils/KRInputAlert.h"

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/KRDictionaryAccessors.h"
#include "Engine/Model/EngineAccess.h"
#include "Utils/KRTextFormat.h"
#include "Utils/KRTipView.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Text.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/NamedActions.h"
#include "platform/ui/Pasteboard.h"

namespace parlix {

namespace kr_input_alert {

// A static inside the function is built on first use, so a provider can be set even while other
// globals are still being initialised.
KRInputAlert::GroupCountProvider& groupCountProvider() {
  static KRInputAlert::GroupCountProvider provider;
  return provider;
}

}  // namespace kr_input_alert

void KRInputAlert::setNormalPublicGroupsProvider(GroupCountProvider provider) {
  kr_input_alert::groupCountProvider() = std::move(provider);
}

int KRInputAlert::getNormalPublicGroups() {
  auto& provider = kr_input_alert::groupCountProvider();
  // Without a provider the group count is 0.
  return provider ? provider() : 0;
}

std::shared_ptr<KRInputAlert> KRInputAlert::initAlertWith(std::string title, int type,
                                                          std::weak_ptr<KRInputAlertDelegate> delegate) {
  std::shared_ptr<KRInputAlert> alert(new KRInputAlert());
  alert->inputType_ = type;
  alert->delegate = std::move(delegate);
  // Needs inputType_ to be set already, and must run before build, which uses the placeholder and
  // the limit. The message below also reads values loaded here.
  alert->initGlobalConfigureOfAddFriendLimit();
  std::string message;
  if (type == kJoinPublicGroup) {
    message = KRTextFormat::withNumbers(kJoinGroupMessageFormat, {alert->maxAddGroupCount_, getNormalPublicGroups()});
  } else if (type >= kAddFriend) {
    message = alert->defaultAddMessage_;
  }
  alert->build(title, message);
  return alert;
}

std::shared_ptr<KRInputAlert> KRInputAlert::initAlertWith(std::string title, std::string message,
                                                          std::weak_ptr<KRInputAlertDelegate> delegate) {
  std::shared_ptr<KRInputAlert> alert(new KRInputAlert());
  alert->inputType_ = kAddFriend;
  alert->delegate = std::move(delegate);
  alert->initGlobalConfigureOfAddFriendLimit();
  // An empty message falls back to the default, which may have just come from the limits
  // dictionary.
  if (message.empty()) message = alert->defaultAddMessage_;
  alert->build(title, message);
  return alert;
}

KRInputAlert::~KRInputAlert() { stopObservingText(); }

void KRInputAlert::initGlobalConfigureOfAddFriendLimit() {
  // Links and email addresses take only a placeholder and a maximum of -1, and skip the configured
  // limits altogether.
  if (inputType_ == kLink || inputType_ == kEmail) {
    defaultPlaceholder_ = std::string(inputType_ == kLink ? kLinkPlaceholder : kEmailPlaceholder);
    maxAddMessageLenght_ = -1;
    return;
  }
  defaultAddMessage_ = std::string(kDefaultAddMessage);
  maxAddMessageLenght_ = kDefaultLimit;
  auto limits = KRCommonUtils::getLimitDict();
  // The built-in message and length set above stay in force when no limits are available.
  if (!limits) return;
  if (auto add = dictionaryObjectForKey(*limits, "add_friend_message")) {
    if (auto description = stringObjectForKey(*add, "description")) defaultAddMessage_ = *description;
    // The configured maximum is halved before being compared with getHanziTextNum, so a max of 60
    // allows for 30.
    maxAddMessageLenght_ = intValueForKey(*add, "max") / 2;
  }
  auto access = record::engineAccess();
  bool vip = access && access->userLevel() == kVipLevel;
  if (auto join = dictionaryObjectForKey(*limits, vip ? "vip_group_join" : "group_join")) {
    maxAddGroupCount_ = intValueForKey(*join, "max");
  }
}

void KRInputAlert::build(const std::string& title, const std::string& message) {
  // shared_from_this needs a shared_ptr that already owns the object, so this cannot run in the
  // constructor.
  alert_ = ui::AlertView::make(title, message, std::string(kCancelTitle), {std::string(kSubmitTitle)},
                               std::static_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
  alert_->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
  inputTextField_ = alert_->textFieldAtIndex(0);
  auto& field = *inputTextField_;
  field.setFont(ui::Font::systemFont(15));
  field.keyboardType = inputType_ == kEmail ? ui::KeyboardType::EmailAddress : ui::KeyboardType::Default;
  field.returnKeyType = ui::ReturnKeyType::Done;
  if (!defaultPlaceholder_.empty()) field.setPlaceholder(defaultPlaceholder_);

  // The field stores this action, so capturing the field strongly would keep it alive through
  // itself.
  std::weak_ptr<ui::TextField> weakField = inputTextField_;
  field.actions().set("paste:", [weakField] {
    auto f = weakField.lock();
    auto& text = ui::Pasteboard::generalPasteboard().string();
    if (f && text) f->insertText(*text);
  });

  // Fields without a limit need neither the delegate nor the observer. Their return key is enabled
  // only once there is text.
  if (!hasLimit()) {
    field.enablesReturnKeyAutomatically = true;
    return;
  }
  field.setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(shared_from_this()));
  if (KRCommonUtils::isUpperSDK()) {
    // Held weakly so that the observation does not keep the alert alive; the destructor can then
    // run and remove it.
    std::weak_ptr<KRInputAlert> weak = weak_from_this();
    textObservation_ = base::NotificationCenter::defaultCenter().addObserver(
        this, std::string(ui::kTextFieldTextDidChangeNotification), inputTextField_.get(),
        [weak](const base::Notification&) {
          if (auto self = weak.lock()) self->textDidChange();
        });
  }
}

void KRInputAlert::stopObservingText() {
  // Zero means nothing is observed, so the destructor's call does nothing after a button press has
  // already stopped it.
  if (textObservation_ == 0) return;
  base::NotificationCenter::defaultCenter().removeObserver(textObservation_);
  textObservation_ = 0;
}

void KRInputAlert::show(bool offerPaste) {
  alert_->show();
  if (!offerPaste) return;
  std::weak_ptr<KRInputAlert> weak = weak_from_this();
  base::MainQueue::shared().after(kPasteMenuDelay, [weak] {
    auto self = weak.lock();
    // The alert may have been released or dismissed during the delay, so both are checked before
    // the menu appears.
    if (!self || !self->alert_->isVisible()) return;
    if (!ui::Pasteboard::generalPasteboard().hasStrings()) return;
    auto field = self->inputTextField_;
    ui::Rect f = field->frame();
    double y = KRCommonUtils::isUpperSDK() ? f.y() : f.y() - f.height();
    auto& menu = ui::MenuController::shared();
    menu.setTargetRect(ui::Rect(f.x(), y, 10, f.height()), field);
    menu.setMenuVisible(true, false);
  });
}

void KRInputAlert::hide() { alert_->dismissWithClickedButtonIndex(0, false); }

void KRInputAlert::showLimitNotice() {
  auto parent = inputTextField_->superview();
  // Prefers the view two levels above the field for the notice and falls back to the direct
  // parent.
  auto grandparent = parent ? parent->superview() : nullptr;
  KRTipView::showCommonTip(KRTextFormat::withNumbers(kLimitNoticeFormat, {maxAddMessageLenght_}),
                           grandparent ? grandparent : parent);
}

bool KRInputAlert::shouldChangeCharactersInRange(ui::TextField& field, ui::TextRange16 range,
                                                 const std::string& replacement) {
  if (!hasLimit()) return true;
  // Marks the edit as handled here; the next textDidChange clears the mark and skips its own
  // check, so one edit does not raise the notice twice.
  isInFieldDelegate_ = true;
  // The Done key arrives as a newline: it closes the keyboard and is kept out of the text.
  if (replacement == "\n") {
    field.resignFirstResponder();
    return false;
  }
  if (replacement.empty()) return true;  // only deletes
  // Measures the text as it would be after the edit, so replacing a selection counts only the
  // result. With a maximum of 30, a result of 29 passes, while 30 or more shows the notice and
  // goes through the cut.
  std::string edited = ui::textedit::replace(field.text(), range, replacement);
  if (KRCommonUtils::getHanziTextNum(edited) >= maxAddMessageLenght_) {
    showLimitNotice();
    field.setText(KRCommonUtils::getHanziTextWithText(edited, maxAddMessageLenght_));
    // The field already holds the cut text; returning true would insert the replacement a second
    // time.
    return false;
  }
  return true;
}

void KRInputAlert::textDidChange() {
  if (isInFieldDelegate_) {
    isInFieldDelegate_ = false;
    return;
  }
  auto& field = *inputTextField_;
  // Marked text is still being composed by an input method, and cutting it would disturb the
  // composition. The length is checked on a later change, when no text is marked.
  if (field.markedTextRange().found()) return;
  if (KRCommonUtils::getHanziTextNum(field.text()) >= maxAddMessageLenght_) {
    showLimitNotice();
    field.setText(KRCommonUtils::getHanziTextWithText(field.text(), maxAddMessageLenght_));
  }
}

void KRInputAlert::clickedButtonAtIndex(ui::AlertView&, int index) {
  // The delegate may drop its last reference to the alert during the callback; this one keeps the
  // object alive until the method returns.
  auto keep = shared_from_this();
  if (KRCommonUtils::isUpperSDK() && hasLimit()) stopObservingText();
  inputTextField_->resignFirstResponder();
  auto d = delegate.lock();
  if (index == 1) {
    // The text must be read before the field is cleared. Submitting blank input passes an empty
    // string, whereas cancelling passes nullopt, so the delegate can tell them apart.
    std::string text = base::text::trim(inputTextField_->text());
    inputTextField_->setText("");
    if (d) d->inputAlert(*this, true, text);
  } else if (index == 0) {
    inputTextField_->setText("");
    if (d) d->inputAlert(*this, false, std::nullopt);
  }
}

}  // namespace parlix
