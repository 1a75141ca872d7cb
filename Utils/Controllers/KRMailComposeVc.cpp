/*
 * Shows the mail held by the social::MailComposer member and turns its outcome into a delegate
 * call or a dismissal. The setters in the header only fill the composer; viewDidLoad copies
 * subject, attachment names and body into labels, so they must be set before the view loads to be
 * seen. Both bar buttons act on the composer, and its finish handler leads to finished().
 */
#include "Utils/Controllers/KRMailComposeVc.h"

#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace kr_mail_compose_vc {

// The separator goes in front of a name once there is text before it, so "a.txt" and "b.txt" give
// "a.txt、b.txt", one name stands alone and no attachments give an empty string.
std::string attachmentNames(const social::Mail& mail) {
  std::string out;
  for (const auto& attachment : mail.attachments) {
    if (!out.empty()) out += "、";
    out += attachment.fileName;
  }
  return out;
}

}  // namespace kr_mail_compose_vc

KRMailComposeVc::KRMailComposeVc() {
  // The composer is a member: it never outlives this screen.
  composer_.setFinishHandler([this](social::MailComposeResult result) { finished(result); });
}

bool KRMailComposeVc::addLogAttachment(const std::string& path, std::string mimeType, std::string fileName) {
  auto text = base::file::readString(path);
  if (!text) {
    PLX_LOG_WARN("log file to mail cannot be read");
    return false;
  }
  // Redaction has to happen here, while the log is still text: addAttachmentData passes its bytes
  // to the composer unchanged.
  addAttachmentData(base::dataFromString(base::redactSecrets(*text)), std::move(mimeType), std::move(fileName));
  return true;
}

void KRMailComposeVc::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  setLeftButtonWithTitle(std::string(kCancelTitle), [this](ui::Control&) { composer_.cancel(); });
  setRightButtonWithTitle(std::string(kSendTitle), [this](ui::Control&) { composer_.send(); });
}

void KRMailComposeVc::viewDidLoad() {
  KRBaseSuperViewController::viewDidLoad();
  auto root = view();
  const ui::Rect b = root->bounds();
  const double top = titleNavBar ? titleNavBar->frame().height() : 0;
  constexpr double kMargin = 12;
  const double width = b.width() - 2 * kMargin;
  // Adds one line of text with a hairline 36 points below its top. The subject starts at top + 8,
  // so its hairline lies at top + 44 and leaves 8 points before the attachments at top + 52;
  // theirs lies at top + 88, above the body at top + 100.
  auto row = [&](double y, std::string text) {
    auto label = std::make_shared<ui::Label>(ui::Rect(kMargin, y, width, 30));
    label->setFont(ui::Font::systemFont(15));
    label->setTextColor(ui::Color::rgb255(90, 90, 90));
    label->setText(std::move(text));
    root->addSubview(label);
    auto line = std::make_shared<ui::View>(ui::Rect(0, y + 36, b.width(), 0.5));
    line->setBackgroundColor(ui::Color::rgb255(210, 210, 210));
    root->addSubview(line);
    return label;
  };
  subjectLabel = row(top + 8, std::string(kSubjectPrefix) + composer_.mail().subject);
  attachmentsLabel =
      row(top + 52, std::string(kAttachmentPrefix) + kr_mail_compose_vc::attachmentNames(composer_.mail()));

  bodyLabel = std::make_shared<ui::Label>(ui::Rect(kMargin, top + 100, width, 0));
  bodyLabel->setFont(ui::Font::systemFont(15));
  bodyLabel->setNumberOfLines(0);
  bodyLabel->setText(composer_.mail().body);
  // The label starts with height 0 because its height is known only once font, line count and text
  // are set; measuring earlier would size it for something else.
  const ui::Size fit = bodyLabel->sizeThatFits({width, b.height()});
  bodyLabel->setFrame(ui::Rect(kMargin, top + 100, width, fit.height));
  root->addSubview(bodyLabel);
}

void KRMailComposeVc::finished(social::MailComposeResult result) {
  // The delegate usually dismisses this screen, which may release it.
  auto keep = self();
  // The delegate is held weakly, so one that has already been destroyed counts as none and the
  // screen closes itself.
  if (auto delegate = delegate_.lock()) {
    delegate->mailComposeControllerDidFinishWithResult(*this, result);
  } else {
    dismissViewController(true);
  }
}

}  // namespace parlix
