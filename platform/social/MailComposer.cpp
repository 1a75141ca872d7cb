/*
 * Keeps one process-wide device record that the static calls read and script, while each composer
 * holds its own mail and finishes at most once. A send reads the scripted result, records a copy
 * of the mail only for Sent, then goes through finish, which cancel uses too.
 */
#include "platform/social/MailComposer.h"

namespace parlix::social {

namespace mail_composer {

struct Device {
  bool canSendMail = true;
  MailComposeResult sendResult = MailComposeResult::Sent;
  std::vector<Mail> sent;
};

Device& device() {
  static Device d;
  return d;
}

}  // namespace mail_composer

bool MailComposer::canSendMail() { return mail_composer::device().canSendMail; }
void MailComposer::setCanSendMail(bool can) { mail_composer::device().canSendMail = can; }
void MailComposer::setSendResult(MailComposeResult result) { mail_composer::device().sendResult = result; }
const std::vector<Mail>& MailComposer::sentMails() { return mail_composer::device().sent; }
void MailComposer::resetForTesting() { mail_composer::device() = mail_composer::Device(); }

void MailComposer::send() {
  if (finished_) return;
  const MailComposeResult result = mail_composer::device().sendResult;
  if (result == MailComposeResult::Sent) mail_composer::device().sent.push_back(mail_);
  finish(result);
}

void MailComposer::finish(MailComposeResult result) {
  if (finished_) return;
  // Set before the handler runs, so a handler that calls send or cancel again returns early.
  finished_ = true;
  // The handler may release this composer.
  auto handler = std::move(handler_);
  if (handler) handler(result);
}

}  // namespace parlix::social
