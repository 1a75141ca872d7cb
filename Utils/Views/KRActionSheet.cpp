/*
 * Builds an action sheet that answers its own taps through a small adapter. A tap goes from the
 * base sheet to SelfDelegate, then to actionSheetClickedButtonAtIndex and on to the block.
 */
#include "Utils/Views/KRActionSheet.h"

namespace parlix {

// Points back with a raw pointer because the sheet holds this object by shared_ptr; a shared_ptr
// here would form a cycle and neither would be freed.
class KRActionSheet::SelfDelegate : public ui::ActionSheetDelegate {
 public:
  explicit SelfDelegate(KRActionSheet* sheet) : sheet_(sheet) {}
  void clickedButtonAtIndex(ui::ActionSheet&, int index) override { sheet_->actionSheetClickedButtonAtIndex(index); }

 private:
  KRActionSheet* sheet_;  // the sheet owns this delegate
};

KRActionSheet::KRActionSheet() : selfDelegate_(std::make_shared<SelfDelegate>(this)) { setDelegate(selfDelegate_); }

std::shared_ptr<KRActionSheet> KRActionSheet::make(std::string title, ClickBlock actionBlock) {
  auto sheet = std::make_shared<KRActionSheet>();
  sheet->setTitle(std::move(title));
  sheet->clickBlock = std::move(actionBlock);
  return sheet;
}

std::shared_ptr<KRActionSheet> KRActionSheet::make(std::string title, ClickBlock actionBlock,
                                                   std::string cancelButtonTitle, std::string destructiveButtonTitle,
                                                   std::vector<std::string> otherButtonTitles) {
  auto sheet = make(std::move(title), std::move(actionBlock));
  for (auto& t : otherButtonTitles) sheet->addButtonWithTitle(std::move(t));
  if (!destructiveButtonTitle.empty()) {
    // The returned index marks the button, so it holds for any number of other titles.
    sheet->setDestructiveButtonIndex(sheet->addButtonWithTitle(std::move(destructiveButtonTitle)));
  }
  if (!cancelButtonTitle.empty()) sheet->setCancelButtonIndex(sheet->addButtonWithTitle(std::move(cancelButtonTitle)));
  return sheet;
}

void KRActionSheet::actionSheetClickedButtonAtIndex(int index) {
  // Calling an empty std::function would throw, so a sheet without a block ignores taps.
  if (clickBlock) clickBlock(index);
}

}  // namespace parlix
