#pragma once
// The profile's region chooser: one level of the service's region tree a
// screen (countries, then a country's provinces, then a province's cities).
// A record with children opens the next level with them; a country without
// them asks the service for its provinces. Choosing a region hands it to the
// opener and goes back to the opener's screen in one step.

#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix {

class ChooseLocationViewController : public KRSuperViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate {
 public:
  std::string className() const override { return "ChooseLocationViewController"; }

  static constexpr std::string_view kTitle = "选择地区";
  static constexpr int kCountries = 0;
  static constexpr int kProvinces = 1;
  static constexpr int kCities = 2;
  static constexpr double kRowHeight = 44;
  // The name runs past the cell's usual label, over the unused second text.
  static constexpr double kNameWidening = 100;

  void setArgs(KRScreenFactories::ChooseLocationArgs args);

  KRScreenFactories::ChooseLocationArgs args;
  std::vector<nlohmann::json> dataArray;
  // While the level's request is out.
  bool loading = false;
  std::shared_ptr<ui::TableView> tableView;

  void viewDidLoad() override;

  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  void loadRegions();
  void showReply(const std::optional<nlohmann::json>& reply);
  void choose(const nlohmann::json& region);
  void openLevel(int level, const nlohmann::json& region, const nlohmann::json* rows);
};

}  // namespace parlix
