/*
 * Lays out a picker row in two parts: a round check button at the left and a container holding
 * avatar, name and role icon. Because the content sits in its own container, resizeContentViewSize
 * can move it all at once when a picker hides the button. It reads the button's visibility and the
 * cell's width when called, so call it again after either changes.
 */
#include "Utils/Contacts/SelectContactCell.h"

#include <algorithm>

#include "Utils/KRRoundImageView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace parlix {

SelectContactCell::SelectContactCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {
  auto content = contentView();
  selectBtn = std::make_shared<ui::Button>(ui::Rect(12, 19, 22, 22));
  // Half of the 22-point side, which turns the square button into a circle.
  selectBtn->layer().cornerRadius = 11;
  selectBtn->layer().borderWidth = 1;
  selectBtn->layer().borderColor = ui::Color::rgb255(199, 199, 204);
  content->addSubview(selectBtn);
  contentViewContainer = std::make_shared<ui::View>(ui::Rect(46, 0, 274, kRowHeight));
  // Touches on the avatar and name are not taken by the container, so they reach the row behind
  // it.
  contentViewContainer->setUserInteractionEnabled(false);
  content->addSubview(contentViewContainer);
  roundAvatar = std::make_shared<KRRoundImageView>(ui::Rect(0, 8, 45, 45));
  contentViewContainer->addSubview(roundAvatar);
  contactName = std::make_shared<ui::Label>(ui::Rect(55, 0, 180, kRowHeight));
  contactName->setFont(ui::Font::systemFont(15));
  contactName->setTextColor(ui::Color::rgb255(51, 51, 51));
  contentViewContainer->addSubview(contactName);
  roleImageView = std::make_shared<ui::ImageView>(ui::Rect(240, 22, 18, 18));
  roleImageView->setHidden(true);
  contentViewContainer->addSubview(roleImageView);
}

std::shared_ptr<SelectContactCell> SelectContactCell::dequeue(ui::TableView& table) {
  // The cast gives null both when the table has no cell to reuse and when the cell is of another
  // type; either way a new one is made.
  auto cell = std::dynamic_pointer_cast<SelectContactCell>(table.dequeueReusableCell(std::string(kReuseIdentifier)));
  return cell ? cell : std::make_shared<SelectContactCell>();
}

void SelectContactCell::setChosen(bool chosen) {
  // A null image removes the mark and leaves the empty bordered circle.
  selectBtn->setImage(chosen ? ui::Image::named(kChosenImage) : nullptr);
}

void SelectContactCell::resizeContentViewSize() {
  const ui::Rect button = selectBtn->frame();
  // With the button at x 12 and 22 wide, the container starts at 2 * 12 + 22 = 46, as in the
  // constructor, or at 12 when the button is hidden. In a 320-point cell that leaves a width of
  // 274 or 308.
  const double left = selectBtn->isHidden() ? button.x() : 2 * button.x() + button.width();
  const ui::Rect old = contentViewContainer->frame();
  contentViewContainer->setFrame(ui::Rect(left, old.y(), std::max(0.0, bounds().width() - left), old.height()));
}

}  // namespace parlix
