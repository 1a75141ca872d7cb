#pragma once
// The past topics: one row per topic of the service with its picture and
// name, from the stored reply at once and then from the service (whichever
// comes later replaces the list). A tap opens that topic as a past topic:
// through its link when it has one, else directly. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "discover/ThemeViewCell.h"
#include "platform/ui/TableView.h"

namespace parlix {

class KRThemeItem;

class ThemeHistoryViewController : public KRSuperViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "往期专题";
  static constexpr std::string_view kLoadFailed = "加载失败，请检查网络是否连接正常";
  // Appended to a topic's link so the page it opens knows it is a past topic.
  static constexpr std::string_view kHistoryQuery = "&bHistory=1";
  static constexpr double kFailTipSeconds = 1.0;
  static constexpr double kRowHeight = ThemeViewCell::kRowHeight;

  std::string className() const override { return "ThemeHistoryViewController"; }

  std::shared_ptr<ui::TableView> tableView;
  // The past topics in the service's order; an entry that was no topic is empty.
  std::vector<std::shared_ptr<KRThemeItem>> themeInfos;

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

  // The stored reply, when there is one.
  void getCacheThemeList();
  // The service's list; without an answer a warning shows for a second.
  void getThemeList();
  // Opens the topic as a past topic on this screen's stack.
  void openTheme(const KRThemeItem& theme);

  // ---- Table ----
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  // Replaces the list with the reply's "result" and redraws.
  void showThemeList(const nlohmann::json& reply);
};

}  // namespace parlix
