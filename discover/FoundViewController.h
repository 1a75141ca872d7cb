#pragma once
// The discovery tab root: a list of the places to discover. For now one row,
// the meal invitations ("蹭饭"), pushed onto the main tab controller's
// stack. Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/SuperMainViewController.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class NavigationController;
}  // namespace parlix::ui

namespace parlix {

class FoundViewController : public SuperMainViewController,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "发现";
  static constexpr std::string_view kRubMealRow = "蹭饭";
  static constexpr double kRowHeight = 44;
  static constexpr double kSectionGap = 15;

  std::string className() const override { return "FoundViewController"; }
  void viewDidLoad() override;

  std::shared_ptr<ui::TableView> tableView;

  // Opens the meal invitations.
  void openRubMeal();

  int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 1; }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  std::shared_ptr<ui::NavigationController> rootNavigation() const;
};

}  // namespace parlix
