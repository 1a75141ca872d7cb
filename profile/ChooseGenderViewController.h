#pragma once
// The own-profile editor's gender chooser: "男" and "女", the chosen one
// ticked. A tap reports the choice at once and closes the screen a moment
// later, so the tick is seen moving.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix {

class ChooseGenderViewController : public KRSuperViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate {
 public:
  std::string className() const override { return "ChooseGenderViewController"; }

  static constexpr std::string_view kTitle = "选择性别";
  static constexpr std::string_view kMale = "m";
  static constexpr std::string_view kFemale = "f";
  static constexpr std::string_view kMaleTitle = "男";
  static constexpr std::string_view kFemaleTitle = "女";
  static constexpr std::string_view kChosenPicture = "s_choose_hover_bg";
  static constexpr std::string_view kUnchosenPicture = "s_choose_bg";
  static constexpr double kCloseDelay = 0.3;
  static constexpr double kRowHeight = 44;
  static constexpr int kMarkTag = 4101;

  using ChooseComplete = std::function<void(const std::string& gender)>;
  // A completion is required: without one the choice goes nowhere.
  ChooseGenderViewController(std::string gender, ChooseComplete complete);
  static std::shared_ptr<ChooseGenderViewController> initWithGender(std::string gender, ChooseComplete complete) {
    return std::make_shared<ChooseGenderViewController>(std::move(gender), std::move(complete));
  }

  std::string theSelectedGende;
  std::shared_ptr<ui::TableView> tableView;

  void viewDidLoad() override;
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  void didChooseGender();
  ChooseComplete completeBlock_;
};

}  // namespace parlix
