#pragma once
// The country or region calling-code picker: a list of regions; a choice is
// handed to the owner as "<name> +<code>" and the picker leaves.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix {

class KRRegionCodeVcDelegate {
 public:
  virtual ~KRRegionCodeVcDelegate() = default;
  virtual void chooseRegionCodeFor(const std::string& codePhone) = 0;
};

class KRRegionCodeVc : public KRSuperViewController,
                       public ui::TableViewDataSource,
                       public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "选择国家和地区";
  // Each region as the owner receives it.
  static constexpr std::string_view kRegions[] = {
      "中国 +86",   "中国香港 +852", "中国澳门 +853", "中国台湾 +886", "美国 +1",
      "加拿大 +1",  "日本 +81",      "韩国 +82",      "新加坡 +65",    "马来西亚 +60",
      "英国 +44",   "法国 +33",      "德国 +49",      "澳大利亚 +61",  "新西兰 +64"};

  std::string className() const override { return "KRRegionCodeVc"; }

  std::weak_ptr<KRRegionCodeVcDelegate> regionCodeDelegate;
  std::shared_ptr<ui::TableView> tableView;

  void viewDidLoad() override;

  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                      const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
};

}  // namespace parlix
