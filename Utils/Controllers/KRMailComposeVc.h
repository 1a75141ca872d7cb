#pragma once
// The mail composer a screen presents modally: subject, body and the names
// of the attachments over the device's composer, "取消" and "发送" in the
// bar. The delegate hears once how it finished and dismisses it; without a
// delegate the composer dismisses itself.
//
// A log file leaves the device only through addLogAttachment, which runs
// its text through the log's redaction again: a file written by an older
// build, or a line written before a key became secret, may still hold one.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRBaseSuperViewController.h"
#include "platform/social/MailComposer.h"

namespace parlix::ui {
class Label;
}

namespace parlix {

class KRMailComposeVc;

class KRMailComposeDelegate {
 public:
  virtual ~KRMailComposeDelegate() = default;
  virtual void mailComposeControllerDidFinishWithResult(KRMailComposeVc& controller,
                                                        social::MailComposeResult result) = 0;
};

class KRMailComposeVc : public KRBaseSuperViewController {
 public:
  static constexpr std::string_view kTitle = "新邮件";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kSendTitle = "发送";
  static constexpr std::string_view kSubjectPrefix = "主题：";
  static constexpr std::string_view kAttachmentPrefix = "附件：";

  static bool canSendMail() { return social::MailComposer::canSendMail(); }

  KRMailComposeVc();

  std::string className() const override { return "KRMailComposeVc"; }
  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;

  void setSubject(std::string subject) { composer_.setSubject(std::move(subject)); }
  void setMessageBody(std::string body, bool isHTML) { composer_.setMessageBody(std::move(body), isHTML); }
  void addAttachmentData(base::Data data, std::string mimeType, std::string fileName) {
    composer_.addAttachmentData(std::move(data), std::move(mimeType), std::move(fileName));
  }
  // Attaches the log file at `path` with its secrets redacted; false (nothing
  // attached) when it cannot be read.
  bool addLogAttachment(const std::string& path, std::string mimeType, std::string fileName);
  const social::Mail& mail() const { return composer_.mail(); }
  void setMailComposeDelegate(std::weak_ptr<KRMailComposeDelegate> delegate) { delegate_ = std::move(delegate); }
  social::MailComposer& composer() { return composer_; }

  std::shared_ptr<ui::Label> subjectLabel;
  std::shared_ptr<ui::Label> bodyLabel;
  std::shared_ptr<ui::Label> attachmentsLabel;

 private:
  void finished(social::MailComposeResult result);

  social::MailComposer composer_;
  std::weak_ptr<KRMailComposeDelegate> delegate_;
};

}  // namespace parlix
