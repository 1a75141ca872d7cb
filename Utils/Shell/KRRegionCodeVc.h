#pragma once
// The country or region calling-code picker. The list comes from the service,
// grouped by the first letter of each name (the first pinyin letter of a
// Chinese name) with an index beside it, and can be searched by name or
// code. A choice is handed to the owner as "<name> +<code>" and the picker
// leaves.
//
// Main thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/base/Error.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix {
namespace ui {
class ProgressHUD;
}
class KRSearchBar;

class KRRegionCodeVcDelegate {
 public:
  virtual ~KRRegionCodeVcDelegate() = default;
  virtual void chooseRegionCodeFor(const std::string& codePhone) = 0;
};

class KRRegionCodeVc : public KRSuperViewController,
                       public ui::TableViewDataSource,
                       public ui::TableViewDelegate,
                       public ui::SearchBarDelegate {
 public:
  static constexpr std::string_view kTitle = "选择国家和地区";
  static constexpr std::string_view kLoading = "正在获取信息";
  static constexpr std::string_view kCellIdentifier = "CellIdentifier";
  static constexpr std::string_view kHeaderImage = "1.3.0_neargroup_newheadbg@2x.png";
  // The table index's search symbol: it scrolls to the search bar.
  static constexpr std::string_view kIndexSearch = "{search}";
  static constexpr int kNameLabelTag = 123;
  static constexpr int kCodeLabelTag = 124;
  static constexpr double kRowHeight = 43;
  static constexpr double kHeaderHeight = 24;
  static constexpr double kMaskAlpha = 0.5;
  static constexpr double kSlideDuration = 0.3;
  static constexpr double kKeyboardBackDelay = 0.1;

  std::string className() const override { return "KRRegionCodeVc"; }

  // The section letters "A" to "Z" that have entries, in order.
  std::vector<std::string> letters;
  bool isSearchBarEdit = false;
  std::weak_ptr<KRRegionCodeVcDelegate> regionCodeDelegate;
  std::shared_ptr<ui::ProgressHUD> hud;
  // The entries {"name", "code"} in the service's order.
  nlohmann::json regionCodeData = nlohmann::json::array();
  std::vector<nlohmann::json> searchedCode;
  // Entries by key: an upper-case letter, or "#" (reached only by search).
  std::map<std::string, std::vector<nlohmann::json>> allKeys;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<KRSearchBar> searchBar;
  std::shared_ptr<ui::View> searchMaskVew;

  // "<name> +<code>" of an entry.
  static std::string regionText(const nlohmann::json& entry);
  // The key an entry is grouped under.
  static std::string keyOfName(const std::string& name);

  void viewDidLoad() override;

  void regionCodesReplied(const std::optional<nlohmann::json>& reply);
  void organizaDataSource();
  void sortDataSource();
  void doSearchAction();
  void cancelSearch();
  void tableViewEnabled();
  bool isSearching() const;

  // Table.
  int numberOfSectionsInTableView(ui::TableView& table) override;
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView& table) override;
  int tableViewSectionForSectionIndexTitle(ui::TableView& table, const std::string& title, int index) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;

  // Search bar.
  bool searchBarShouldBeginEditing(ui::SearchBar& bar) override;
  void textDidBeginEditing(ui::SearchBar& bar) override;
  void textDidChange(ui::SearchBar& bar, const std::string& text) override;
  void searchButtonClicked(ui::SearchBar& bar) override;
  void cancelButtonClicked(ui::SearchBar& bar) override;

 private:
  const std::vector<nlohmann::json>* rowsOf(int section) const;
  void changeSearchFieldSize();
};

}  // namespace parlix
