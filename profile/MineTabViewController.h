#pragma once
// The "me" tab: the signed-in user's name, number and avatar at the top
// (opening his profile editor) and the ways to his album, group statuses,
// activities, currency, gifts and the settings. It redraws whenever the
// signed-in record changes. A user without an avatar is shown a one-time
// guide over the window that leads to his profile page.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/SuperMainViewController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class Button;
class ImageView;
}  // namespace parlix::ui

namespace parlix {

class MineTabViewController : public SuperMainViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "我";
  static constexpr std::string_view kGuideKey = "KRSettingViewController";
  static constexpr std::string_view kSettingsTitle = "设置";
  static constexpr std::string_view kNumberFormat = "Fenro号: %@";
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110";
  static constexpr std::string_view kGuideButtonTitle = "去设置头像";
  static constexpr std::string_view kGuideText = "上传一张头像，让朋友一眼认出你";
  static constexpr double kGuideFadeSeconds = 0.3;
  static constexpr double kHeaderRowHeight = 79;
  static constexpr double kRowHeight = 44;

  // Where a row below the header leads.
  enum class Target { Album, GroupFeeds, Activities, Currency, Gifts, Settings };
  // One row below the header: its title, icon, bottom line, event ("" none) and target.
  struct Item {
    std::string_view title;
    std::string_view icon;
    int bottomLine;
    std::string_view event;
    Target target;
  };
  // Sections 2 to 5.
  static const std::vector<std::vector<Item>>& items();

  std::string className() const override { return "MineTabViewController"; }
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

  std::shared_ptr<ui::TableView> tableview;
  std::shared_ptr<ui::View> guideView;
  std::shared_ptr<ui::ImageView> guidebgImageView;

  void handleUserInfoChanged();
  // The settings row's screen.
  void openSettings();
  // Shows the guide while it is due and the user has no avatar, else fades
  // it away and, with `openProfile`, opens the user's own profile page.
  void refreshNewGuideView(bool openProfile);
  void newGuideAction();
  void gestureRecognizer();

  int numberOfSectionsInTableView(ui::TableView& table) override;
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  void openRow(const ui::IndexPath& indexPath);
  void buildGuide();
  std::vector<base::ScopedObservation> observations_;
};

}  // namespace parlix
