#include "discover/FoundViewController.h"

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {

namespace found_view_controller {
constexpr std::string_view kCellId = "FoundCell";
}  // namespace found_view_controller

void FoundViewController::viewDidLoad() {
  SuperMainViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto root = view();
  root->setBackgroundColor(kBackgroundColor);
  const ui::Rect b = root->bounds();
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, b.width(), b.height()));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setBackgroundColor(ui::Color::clear());
  auto self = sharedAs<FoundViewController>();
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  tableView->setTableHeaderView(std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), kSectionGap)));
  tableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), 0)));
  root->addSubview(tableView);
  setContentInsetForScrollView(tableView);
  if (titleNavBar) root->bringSubviewToFront(titleNavBar);
}

ui::TableViewCellPtr FoundViewController::tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath&) {
  auto cell = table.dequeueReusableCell(std::string(found_view_controller::kCellId));
  if (!cell) {
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, std::string(found_view_controller::kCellId));
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    cell->setBackgroundColor(ui::Color::whiteColor());
    cell->textLabel()->setFont(ui::Font::systemFont(16));
  }
  cell->textLabel()->setText(std::string(kRubMealRow));
  return cell;
}

void FoundViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  openRubMeal();
}

std::shared_ptr<ui::NavigationController> FoundViewController::rootNavigation() const {
  auto* app = KRAppDelegateInterface::shared();
  auto tabs = app ? app->mainTabViewController() : nullptr;
  if (auto nav = tabs ? tabs->navigationController() : nullptr) return nav;
  return navigationController();
}

void FoundViewController::openRubMeal() {
  auto nav = rootNavigation();
  if (!nav) return;
  auto screen = KRScreenFactories::make(KRScreenFactories::kRubMealMain, KRScreenFactories::NoArgs{});
  screen->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(screen, true);
}

}  // namespace parlix
