#include "Utils/Shell/KRRegionCodeVc.h"

#include <iterator>

#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {

void KRRegionCodeVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto v = view();
  const ui::Rect b = v->bounds();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(sharedAs<KRRegionCodeVc>());
  tableView->setDelegate(sharedAs<KRRegionCodeVc>());
  v->addSubview(tableView);
}

int KRRegionCodeVc::tableViewNumberOfRowsInSection(ui::TableView&, int) { return int(std::size(kRegions)); }

ui::TableViewCellPtr KRRegionCodeVc::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& indexPath) {
  static const std::string kCellId = "region";
  auto cell = table.dequeueReusableCell(kCellId);
  if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellId);
  cell->textLabel()->setText(std::string(kRegions[indexPath.row]));
  return cell;
}

void KRRegionCodeVc::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  auto keep = sharedAs<KRRegionCodeVc>();
  if (auto d = regionCodeDelegate.lock()) d->chooseRegionCodeFor(std::string(kRegions[indexPath.row]));
  dismissViewController(true);
}

}  // namespace parlix
