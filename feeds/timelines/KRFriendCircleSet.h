#pragma once
// The friend-circle rights between the signed-in user and one other user
// ("pid"): whether he may see my circle photos, and whether his photos show
// in my circle. Each switch is sent at once; an accepted change goes into
// the account's settings store, which is what both switches show, so a
// refused change puts the switch back by reloading. Presented modally by the
// other user's profile; back dismisses it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class ProgressHUD;
class Switch;
}  // namespace parlix::ui

namespace parlix {

class KRFriendCircleSet : public KRSuperViewController,
                          public ui::TableViewDataSource,
                          public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "Fenro圈权限设置";
  static constexpr std::string_view kBlockRowText = "加入Fenro圈黑名单";
  static constexpr std::string_view kShieldRowText = "不看他（她）的照片";
  static constexpr std::string_view kBlockFooter = "打开后，你在Fenro圈发的照片，他（她）将无法看到。";
  static constexpr std::string_view kShieldFooter = "打开后，他（她）在Fenro圈发的照片将不会出现在你的Fenro圈里。";
  static constexpr std::string_view kSettingText = "正在设置";
  static constexpr std::string_view kSucceededTip = "设置成功";
  static constexpr std::string_view kFailedTip = "设置失败";
  // Switch tags: my photos kept from him, his photos kept from me.
  static constexpr int kBlockSwitchTag = 100;
  static constexpr int kShieldSwitchTag = 101;
  static constexpr double kRowHeight = 44;

  std::string className() const override { return "KRFriendCircleSet"; }

  const std::string& pid() const { return pid_; }
  void setPid(std::string pid) { pid_ = std::move(pid); }

  std::shared_ptr<ui::TableView> setTable;
  // Shown while a change is on its way; null otherwise.
  std::shared_ptr<ui::ProgressHUD> progressHud;

  void viewDidLoad() override;

  // The value-changed action of both switches.
  void toggleSetValue1(ui::Switch& sender);
  // Sends one change of the shield list (else the block list) for pid.
  void friendCircleSetting(bool shield, bool add);
  void showProcessMsg(std::string_view text);

  // Footer texts of sections 0 and 1; none for any other.
  static std::optional<std::string> footStringAt(int section);

  int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 1; }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  double tableViewHeightForFooterInSection(ui::TableView&, int section) override;
  ui::ViewPtr tableViewViewForFooterInSection(ui::TableView&, int section) override;

 private:
  void settingAnswered(bool shield, bool add, const std::optional<nlohmann::json>& reply);

  std::string pid_;
};

}  // namespace parlix
