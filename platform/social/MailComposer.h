#pragma once
// The device's mail composer as a scriptable stand-in. A screen asks whether
// the device can send mail, fills subject, body and attachments, and hears
// once how the composer finished. Sending goes nowhere: a sent mail is
// recorded, and what the next send gives (sent or failed) is scripted.
//
// Main thread.

#include <functional>
#include <string>
#include <vector>

#include "platform/base/Data.h"

namespace parlix::social {

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

struct MailAttachment {
  base::Data data;
  std::string mimeType;
  std::string fileName;
};

struct Mail {
  std::vector<std::string> toRecipients;
  std::string subject;
  std::string body;
  bool isHTML = false;
  std::vector<MailAttachment> attachments;
};

class MailComposer {
 public:
  using FinishHandler = std::function<void(MailComposeResult)>;

  // Whether this device has a mail account set up (a device setting; on by default).
  static bool canSendMail();
  static void setCanSendMail(bool can);
  // What the next sends give: Sent unless a test scripts Failed.
  static void setSendResult(MailComposeResult result);
  // Every mail sent, oldest first.
  static const std::vector<Mail>& sentMails();
  static void resetForTesting();

  void setToRecipients(std::vector<std::string> recipients) { mail_.toRecipients = std::move(recipients); }
  void setSubject(std::string subject) { mail_.subject = std::move(subject); }
  void setMessageBody(std::string body, bool isHTML) {
    mail_.body = std::move(body);
    mail_.isHTML = isHTML;
  }
  void addAttachmentData(base::Data data, std::string mimeType, std::string fileName) {
    mail_.attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
  }
  const Mail& mail() const { return mail_; }

  void setFinishHandler(FinishHandler handler) { handler_ = std::move(handler); }
  // The user's send button: records the mail when the send succeeds.
  void send();
  void cancel() { finish(MailComposeResult::Cancelled); }
  // Tells the handler once; a composer that has finished ignores the rest.
  void finish(MailComposeResult result);
  bool isFinished() const { return finished_; }

 private:
  Mail mail_;
  FinishHandler handler_;
  bool finished_ = false;
};

}  // namespace parlix::social
