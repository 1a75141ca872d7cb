/*
 * Shows a two-row table where the one string theSelectedGende decides which row is ticked, so the
 * ticks need no state of their own. A tap stores "m" for row 0 or "f" for row 1, redraws the table
 * from that value, hands it to the completion block and then schedules the close. The table is
 * created in viewDidLoad, with this object as both data source and delegate.
 */
#include "profile/ChooseGenderViewController.h"

#include "Utils/Views/KRProfileCell.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

ChooseGenderViewController::ChooseGenderViewController(std::string gender, ChooseComplete complete)
    : theSelectedGende(std::move(gender)), completeBlock_(std::move(complete)) {}

void ChooseGenderViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto self = sharedAs<ChooseGenderViewController>();
  auto root = view();
  root->setBackgroundColor(kBackgroundColor);
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  const ui::Rect b = root->bounds();
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top + 14, b.width(), b.height() - top - 14));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setBackgroundColor(ui::Color::clear());
  tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  root->addSubview(tableView);
}

int ChooseGenderViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return 2; }

double ChooseGenderViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return kRowHeight;
}

ui::TableViewCellPtr ChooseGenderViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                 const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KRProfileCell>(table.dequeueReusableCell(std::string(KRProfileCell::kReuseIdentifier)));
  if (!cell) cell = KRProfileCell::make();
  const bool male = indexPath.row == 0;
  cell->rightArrow->setHidden(true);
  cell->textLabel1->setHidden(true);
  cell->nameLabel->setText(std::string(male ? kMaleTitle : kFemaleTitle));
  // Cells are reused for either row, so both line settings are written on each pass instead of
  // relying on what the cell had before.
  cell->topline->setHidden(!male);
  cell->setbottomLineWithType(male ? KRProfileCell::kInsetLine : KRProfileCell::kFullWidthLine);
  // The tick view is looked up by tag because a reused cell already has one; adding another each
  // time would stack image views in the cell.
  auto mark = std::dynamic_pointer_cast<ui::ImageView>(cell->contentView()->viewWithTag(kMarkTag));
  if (!mark) {
    mark = std::make_shared<ui::ImageView>(ui::Rect(280, 8, 22, 22));
    mark->setTag(kMarkTag);
    cell->contentView()->addSubview(mark);
  }
  // Anything other than "m" counts as "女".
  const bool chosen = male == (theSelectedGende == kMale);
  // With "f" stored, row 0 compares true with false and gets the unchosen picture, while row 1
  // compares false with false and gets the chosen one.
  mark->setImage(ui::Image::named(std::string(chosen ? kChosenPicture : kUnchosenPicture)));
  return cell;
}

void ChooseGenderViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                   const ui::IndexPath& indexPath) {
  theSelectedGende = std::string(indexPath.row == 0 ? kMale : kFemale);
  table.deselectRowAtIndexPath(indexPath, true);
  // The reload has to follow the assignment above, since the cells work out their ticks from
  // theSelectedGende.
  table.reloadData();
  didChooseGender();
}

void ChooseGenderViewController::didChooseGender() {
  if (completeBlock_) completeBlock_(theSelectedGende);
  // The screen may be closed by other means during the delay, so the timer holds it weakly and
  // does nothing once it has gone.
  std::weak_ptr<ChooseGenderViewController> weak = sharedAs<ChooseGenderViewController>();
  base::MainQueue::shared().after(kCloseDelay, [weak] {
    if (auto s = weak.lock()) s->backAction(nullptr);
  });
}

}  // namespace parlix
