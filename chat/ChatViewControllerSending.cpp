// Sending what is typed: the send button of the expression panel and the
// return key both end here.
#include <random>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "chat/ChatCloudBurst.h"
#include "chat/ChatComposedSender.h"
#include "chat/ChatGroupActivity.h"
#include "chat/ChatShareLink.h"
#include "chat/ChatTextSender.h"
#include "chat/ChatViewController.h"
#include "data/KRMsgManager.h"
#include "platform/base/Text.h"
#include "platform/ui/TextView.h"

namespace parlix {

// Runs its checks in a fixed order: empty text, length, number of expressions, then the two typed
// switches. Text that gets past them is handed to KRMsgManager, and just that path reaches the
// clearing at the end; an early return skips it.
void ChatViewController::doSendText() {
  if (!growingTextView) return;
  const std::string text = growingTextView->text();
  if (base::text::trim(text).empty()) return;
  if (!ChatTextSender::checkTextMessageLenght(text)) {
    showAlertWithMsg(ChatTextSender::tooLongAlert());
    // Nothing is sent here. The box keeps the part that fits, and the user has to press send
    // again; the shorter text may need another input height, hence the fit.
    growingTextView->setText(ChatTextSender::cutToLengthLimit(text));
    fitInputHeight();
    return;
  }
  if (!ChatTextSender::checkTextMessageEmojiCount(text)) {
    showAlertWithMsg(ChatTextSender::tooManyExpressionsAlert());
    return;
  }
  if (ChatTextSender::isCallModuleSwitch(text)) {
    auto& voice = VoicemediaManager::shareInstance();
    voice.setMediaSwitchOn(!voice.mediaSwitchOn());
    // The grid offers a call exactly while the module is on: a call entry
    // left over from before would reach a module that is gone.
    if (moreFunctionViews) initMoreFunctionScrollview();
    if (growingTextView->isFirstResponder()) growingTextView->resignFirstResponder();
    utils::KRUIUtils::showCommonTipWithHook(
        voice.mediaSwitchOn() ? ChatTextSender::kCallModuleOnTip : ChatTextSender::kCallModuleOffTip, view());
    return;
  }
  // The answer depends on the peer as well as on the text. Without an engine there is nothing to
  // switch, and the text falls through and is sent like other text.
  if (ChatTextSender::isDebugSwitch(text, peerId)) {
    auto engine = KorvaleEngine::shareInstancePtr();
    if (engine) {
      engine->setDebugMode(!engine->debugMode());
      if (growingTextView->isFirstResponder()) growingTextView->resignFirstResponder();
      utils::KRUIUtils::showCommonTipWithHook(
          engine->debugMode() ? ChatTextSender::kDebugOnTip : ChatTextSender::kDebugOffTip, view());
      return;
    }
  }
  const auto ext = ChatTextSender::extensionFor(isGroupChat(), bTempGroup, groupInfo);
  // Sent as typed: leading and trailing spaces are part of the message.
  KRMsgManager::shareInstance().sendTextMsgWithBody(text, ext.dump(), conversation(), KRMsgType::kText);
  // Length is counted in UTF-16 units: a matching text of 100 units refreshes the cloud control,
  // one of 101 is sent without it.
  if (checkTextIfExpression(text) && base::text::length16(text) <= 100) refreshCloudControl();
  // The screen's draft and the conversation's draft are emptied together with the box, so that
  // text already sent does not remain as a draft.
  draftTextMsg.clear();
  conversation()->draft = std::string();
  textRange = {0, 0};
  growingTextView->setText("");
  fitInputHeight();
  textRange = {0, 0};
  setSendBtnState(false);
  reLayoutViews();
}

ChatComposedSender& ChatViewController::composedSender() {
  if (!composedSender_) composedSender_ = std::make_shared<ChatComposedSender>(sharedAs<ChatViewController>());
  return *composedSender_;
}

void ChatViewController::selectedDaubEmojiName(const std::string& name, const std::optional<std::string>& packageUrl) {
  composedSender().selectedDaubEmojiName(name, packageUrl);
}

void ChatViewController::selectPositon() { composedSender().selectPositon(); }

void ChatViewController::selectCard() { composedSender().selectCard(); }

void ChatViewController::selectDiyEmojiUrl(const std::string& url) { composedSender().selectDiyEmojiUrl(url); }

void ChatViewController::inputAlertClickedButton(int index, const std::string& text) {
  if (!shareLink_) shareLink_ = std::make_shared<ChatShareLink>(sharedAs<ChatViewController>());
  shareLink_->inputAlertClickedButton(index, text);
}

ChatCloudBurst& ChatViewController::cloudBurst() {
  if (!cloudBurst_) {
    // A lambda's captures are const when it is called, and std::function copies them. Behind a
    // shared pointer the generator can advance, and copies of the callback continue one sequence
    // instead of repeating it.
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    cloudBurst_ = std::make_shared<ChatCloudBurst>(sharedAs<ChatViewController>(), [engine] { return (*engine)(); });
  }
  return *cloudBurst_;
}

// Goes through cloudBurst(), so the first check of a text also creates the helper.
bool ChatViewController::checkTextIfExpression(const std::string& text) {
  return cloudBurst().checkTextIfExpression(text, cloudExpressions());
}

void ChatViewController::refreshCloudControl() { cloudBurst().refreshCloudControl(); }

void ChatViewController::closeImageAnimation() {
  // Closing does not create the helper: if none was made, no animation was started through it.
  if (cloudBurst_) cloudBurst_->closeImageAnimation();
}

void ChatViewController::createActivity() {
  if (!groupActivity_) groupActivity_ = std::make_shared<ChatGroupActivity>(sharedAs<ChatViewController>());
  groupActivity_->createActivity();
}

}  // namespace parlix
