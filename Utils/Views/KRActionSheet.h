#pragma once
// An action sheet that reports the tapped button's index to a block. The
// other titles come first, then the destructive one, the cancel one last.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ActionSheet.h"

namespace parlix {

class KRActionSheet : public ui::ActionSheet {
 public:
  using ClickBlock = std::function<void(int buttonIndex)>;

  KRActionSheet();
  std::string className() const override { return "KRActionSheet"; }

  // Empty destructive or cancel titles add no button.
  static std::shared_ptr<KRActionSheet> make(std::string title, ClickBlock actionBlock, std::string cancelButtonTitle,
                                             std::string destructiveButtonTitle,
                                             std::vector<std::string> otherButtonTitles);
  // No buttons: callers add theirs and set the cancel index.
  static std::shared_ptr<KRActionSheet> make(std::string title, ClickBlock actionBlock);

  ClickBlock clickBlock;
  // Told with every tapped index, the cancel button's included.
  void actionSheetClickedButtonAtIndex(int index);

 private:
  class SelfDelegate;
  std::shared_ptr<SelfDelegate> selfDelegate_;
};

}  // namespace parlix
