/*
 * Gives the notice rows their common behaviour: stopping picture loads on reuse, building the
 * action button with its indicator, and laying out the row about a person. The make functions
 * create and place the views but leave adding them to the content view to their caller. They have
 * to run before the state setters, which use the button and the indicator directly.
 */
#include "Utils/Views/KRNoticeCell.h"

#include "Utils/Common/KRImageLoader.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

void KRNoticeCell::prepareForReuse() {
  ui::TableViewCell::prepareForReuse();
  auto& loader = KRImageLoader::shared();
  // Null entries are skipped, so a subclass may list a view it has not created.
  for (auto* view : loadingImageViews()) {
    if (view) loader.cancel(*view);
  }
}

void KRNoticeActionCell::makeActionViews(double buttonY) {
  actionBtn = std::make_shared<ui::Button>(ui::Rect(246, buttonY, 64, 28));
  actionBtn->setFont(ui::Font::systemFont(13));
  actionIndicator = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
  // The indicator ends at 236, 10 pt before the button, and the 4 pt offset centres its 20 pt
  // height on the button's 28.
  actionIndicator->setFrame(ui::Rect(216, buttonY + 4, 20, 20));
  actionIndicator->setHidesWhenStopped(true);
}

void KRNoticeActionCell::setBShowAction(bool v) {
  bShowAction_ = v;
  actionBtn->setHidden(!v);
}

void KRNoticeActionCell::showActionIndicator(bool v) {
  actionBtn->setEnabled(!v);
  if (v) {
    actionIndicator->setHidden(false);
    actionIndicator->startAnimating();
  } else {
    actionIndicator->stopAnimating();
    actionIndicator->setHidden(true);
  }
}

void KRPersonNoticeCell::makePersonViews(double height, double actionY) {
  setFrame(ui::Rect(0, 0, 320, height));
  contentView()->setFrame(ui::Rect(0, 0, 320, height));
  recBtnbg = std::make_shared<ui::Button>(ui::Rect(10, 10, 50, 50));
  nameLabel = std::make_shared<ui::Label>(ui::Rect(68, 10, 160, 20));
  nameLabel->setFont(ui::Font::boldSystemFont(15));
  nameLabel->setAdjustsFontSizeToFitWidth(true);
  nameLabel->setMinimumFontSize(11);
  desLabel = std::make_shared<ui::Label>(ui::Rect(68, 32, 160, 18));
  desLabel->setFont(ui::Font::systemFont(14));
  makeActionViews(actionY);
}

void KRPersonNoticeCell::setBShowDealingAction(bool v) {
  bShowDealingAction_ = v;
  showActionIndicator(v);
}

}  // namespace parlix
