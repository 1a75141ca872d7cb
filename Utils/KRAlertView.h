#pragma once
// The system alert with one or two buttons whose answers go to blocks. The
// blocks run once the alert has been dismissed (never on the click itself):
// button 1 runs okBlock, button 0 cancelBlock, any other index nothing.

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/AlertView.h"

namespace parlix {

class KRAlertView : public ui::AlertView, public ui::AlertViewDelegate {
 public:
  using Block = std::function<void()>;

  // Cancel at index 0, OK (when a title is given) at 1.
  static std::shared_ptr<KRAlertView> make(std::string title, std::string message, std::string cancelButtonTitle,
                                           Block cancelBlock, std::string okButtonTitle, Block okBlock);
  static std::shared_ptr<KRAlertView> make(std::string title, std::string message, std::string cancelButtonTitle,
                                           Block cancelBlock);
  // A plain one-button alert: no delegate and no blocks.
  static std::shared_ptr<KRAlertView> make(std::string title, std::string message, std::string cancelButtonTitle);

  KRAlertView(std::string title, std::string message, std::string cancelButtonTitle,
              std::vector<std::string> otherButtonTitles);
  std::string className() const override { return "KRAlertView"; }

  Block okBlock;
  Block cancelBlock;

  void didDismissWithButtonIndex(ui::AlertView& alert, int index) override;
};

}  // namespace parlix
