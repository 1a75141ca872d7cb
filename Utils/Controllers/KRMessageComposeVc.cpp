/*
 * Shows the recipients and body held by the social::MessageComposer member and reports how the
 * message ended. The labels are filled once, in viewDidLoad, so the header's setters have to run
 * before the view loads to be seen. The bar buttons call cancel or send on the composer, and its
 * finish handler leads to finished(), which tells the delegate or, without one, dismisses the
 * screen.
 */
#include "Utils/Controllers/KRMessageComposeVc.h"

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace kr_message_compose_vc {

// Puts the separator only between items: "1" and "2" give "1、2", and an empty list gives an empty
// string, which leaves the prefix alone on the recipients line.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += "、";
    out += item;
  }
  return out;
}

}  // namespace kr_message_compose_vc

KRMessageComposeVc::KRMessageComposeVc() {
  // The composer is a member: it never outlives this screen.
  composer_.setFinishHandler([this](social::MessageComposeResult result) { finished(result); });
}

void KRMessageComposeVc::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  setLeftButtonWithTitle(std::string(kCancelTitle), [this](ui::Control&) { composer_.cancel(); });
  setRightButtonWithTitle(std::string(kSendTitle), [this](ui::Control&) { composer_.send(); });
}

void KRMessageComposeVc::viewDidLoad() {
  KRBaseSuperViewController::viewDidLoad();
  auto root = view();
  const ui::Rect b = root->bounds();
  const double top = titleNavBar ? titleNavBar->frame().height() : 0;
  constexpr double kMargin = 12;
  recipientsLabel = std::make_shared<ui::Label>(ui::Rect(kMargin, top + 8, b.width() - 2 * kMargin, 30));
  recipientsLabel->setFont(ui::Font::systemFont(15));
  recipientsLabel->setTextColor(ui::Color::rgb255(90, 90, 90));
  recipientsLabel->setText(std::string(kRecipientsPrefix) + kr_message_compose_vc::joined(composer_.recipients));
  root->addSubview(recipientsLabel);

  auto line = std::make_shared<ui::View>(ui::Rect(0, top + 44, b.width(), 0.5));
  line->setBackgroundColor(ui::Color::rgb255(210, 210, 210));
  root->addSubview(line);

  bodyLabel = std::make_shared<ui::Label>(ui::Rect(kMargin, top + 56, b.width() - 2 * kMargin, 0));
  bodyLabel->setFont(ui::Font::systemFont(15));
  bodyLabel->setNumberOfLines(0);
  bodyLabel->setText(composer_.body);
  // Measured after font, line count and text are set, since the height depends on all three; the
  // frame then keeps the width and takes the measured height.
  const ui::Size fit = bodyLabel->sizeThatFits({b.width() - 2 * kMargin, b.height()});
  bodyLabel->setFrame(ui::Rect(kMargin, top + 56, b.width() - 2 * kMargin, fit.height));
  root->addSubview(bodyLabel);
}

void KRMessageComposeVc::finished(social::MessageComposeResult result) {
  // The delegate usually dismisses this screen, which may release it.
  auto keep = self();
  // Locking also covers a delegate that has been destroyed in the meantime: it is treated like
  // none, and the screen closes itself instead of staying open.
  if (auto delegate = delegate_.lock()) {
    delegate->messageComposeViewControllerDidFinishWithResult(*this, result);
  } else {
    dismissViewController(true);
  }
}

}  // namespace parlix
