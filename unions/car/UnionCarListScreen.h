#pragma once
// What the through-train's row screens share: a title, one section of rows
// under a clear header, and, on the screens that ask the quota, the quota
// notice as the table's footer. A tap goes to rowTapped and the row's
// selection is then cleared.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix {

namespace ui {
class Label;
}  // namespace ui
class KRGroupInfo;

class UnionCarListScreen : public KRSuperViewController,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate {
 public:
  // The union; handed on to every screen opened from here.
  std::shared_ptr<KRGroupInfo> unionGroupInfo;
  void setUnionGroupInfo(std::shared_ptr<KRGroupInfo> info) { unionGroupInfo = std::move(info); }

  std::shared_ptr<ui::TableView> tableView;
  // The quota notice (the table's footer); null where no quota is asked.
  std::shared_ptr<ui::Label> noticeLabel;

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return int(rowTexts().size()); }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
  double tableViewHeightForHeaderInSection(ui::TableView&, int) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView&, int) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

 protected:
  UnionCarListScreen() = default;
  virtual std::string_view screenTitle() const = 0;
  virtual std::vector<std::string_view> rowTexts() const = 0;
  virtual bool showsNotice() const { return true; }
  virtual void rowTapped(int row) = 0;
  // Shows `text` as the notice, sized to its lines.
  void setNotice(const std::string& text);
  // Pushes `screen` on this screen's stack, animated.
  void push(const std::shared_ptr<ui::ViewController>& screen);
};

}  // namespace parlix
