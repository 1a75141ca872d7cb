/*
 * Answers the static calls from a single function-local device shared by every composer, and lets
 * each composer report one result. A send takes the scripted result and, for Sent, copies the
 * recipients and body into the shared record before finish calls the handler, so the handler
 * already finds its message in sentMessages.
 */
#include "platform/social/MessageComposer.h"

namespace parlix::social {

namespace message_composer {

struct Device {
  bool canSendText = true;
  MessageComposeResult sendResult = MessageComposeResult::Sent;
  std::vector<TextMessage> sent;
};

Device& device() {
  static Device d;
  return d;
}

}  // namespace message_composer

bool MessageComposer::canSendText() { return message_composer::device().canSendText; }
void MessageComposer::setCanSendText(bool can) { message_composer::device().canSendText = can; }
void MessageComposer::setSendResult(MessageComposeResult result) { message_composer::device().sendResult = result; }
const std::vector<TextMessage>& MessageComposer::sentMessages() { return message_composer::device().sent; }
// Assigns over the same object, so a reference from sentMessages stays valid but its old elements
// are gone.
void MessageComposer::resetForTesting() { message_composer::device() = message_composer::Device(); }

void MessageComposer::send() {
  if (finished_) return;
  const MessageComposeResult result = message_composer::device().sendResult;
  if (result == MessageComposeResult::Sent) message_composer::device().sent.push_back({recipients, body});
  finish(result);
}

void MessageComposer::finish(MessageComposeResult result) {
  if (finished_) return;
  finished_ = true;
  // The handler may release this composer.
  auto handler = std::move(handler_);
  if (handler) handler(result);
}

}  // namespace parlix::social
