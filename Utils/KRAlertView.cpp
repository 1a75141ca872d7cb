#include "Utils/KRAlertView.h"

namespace parlix {

KRAlertView::KRAlertView(std::string title, std::string message, std::string cancelButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : ui::AlertView(std::move(title), std::move(message), {}, std::move(cancelButtonTitle),
                    std::move(otherButtonTitles)) {}

std::shared_ptr<KRAlertView> KRAlertView::make(std::string title, std::string message, std::string cancelButtonTitle,
                                               Block cancelBlock, std::string okButtonTitle, Block okBlock) {
  std::vector<std::string> others;
  if (!okButtonTitle.empty()) others.push_back(std::move(okButtonTitle));
  auto alert = std::make_shared<KRAlertView>(std::move(title), std::move(message), std::move(cancelButtonTitle),
                                             std::move(others));
  alert->cancelBlock = std::move(cancelBlock);
  alert->okBlock = std::move(okBlock);
  alert->setDelegate(std::static_pointer_cast<ui::AlertViewDelegate>(alert));
  return alert;
}

std::shared_ptr<KRAlertView> KRAlertView::make(std::string title, std::string message, std::string cancelButtonTitle,
                                               Block cancelBlock) {
  return make(std::move(title), std::move(message), std::move(cancelButtonTitle), std::move(cancelBlock), "",
              nullptr);
}

std::shared_ptr<KRAlertView> KRAlertView::make(std::string title, std::string message,
                                               std::string cancelButtonTitle) {
  return std::make_shared<KRAlertView>(std::move(title), std::move(message), std::move(cancelButtonTitle),
                                       std::vector<std::string>{});
}

void KRAlertView::didDismissWithButtonIndex(ui::AlertView&, int index) {
  if (index == 1) {
    if (okBlock) okBlock();
  } else if (index == 0) {
    if (cancelBlock) cancelBlock();
  }
}

}  // namespace parlix
