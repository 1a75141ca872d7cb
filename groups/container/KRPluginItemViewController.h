#pragma once
// The group container's plug-in list tab: the group's local items (its
// activities when the container had no room for that tab, the member item of
// a VIP group) and then every plug-in the group installed, four to a row.
// A tapped item opens its screen: the activities, the VIP page, or the
// plug-in's page presented over the container. Main thread; replies hold the
// page weakly.

#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRGroupMainVCDelegate.h"
#include "Utils/Controllers/KRHostedScreen.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "discover/KRPluginTableViewCell.h"
#include "platform/ui/TableView.h"

namespace parlix {

class KRGroupInfo;

class KRPluginItemViewController : public KRSuperViewController,
                                   public KRHostedScreen,
                                   public KRGroupMainVCDelegate,
                                   public KRPluginTableViewCellDelegate,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kScreenName = "KRPluginItemViewController";
  static constexpr std::string_view kActivityName = "活动";
  static constexpr std::string_view kVipName = "会员";
  static constexpr std::string_view kActivityIcon = "plugin_item_icon_activity";
  static constexpr std::string_view kVipIcon = "plugin_item_icon_vip";
  static constexpr std::string_view kUnreadKey = "kr_unreadCount";

  static std::shared_ptr<KRPluginItemViewController> make();
  std::string className() const override { return std::string(kScreenName); }
  bool isHasNormalTitle() const override { return false; }

  std::shared_ptr<KRGroupInfo> groupInfo;
  std::shared_ptr<ui::TableView> tableView;
  std::vector<nlohmann::json> localPluginsArray;
  nlohmann::json installedServerPluginArray = nlohmann::json::array();
  std::vector<nlohmann::json> iPluginsArray;
  double delFrameHeight = 0;

  // Rebuilds the local items: the activities item and the member item.
  void setLocalPluginsActivity(bool activity, bool vip);
  // A server reply (cached or live); an error reply changes nothing.
  void applyPluginListReply(const std::optional<nlohmann::json>& reply);

  // ---- Hosting ----
  std::shared_ptr<ui::ViewController> ownerViewController() const override { return owner_.lock(); }
  void setOwnerViewController(const std::shared_ptr<ui::ViewController>& owner) override { owner_ = owner; }
  std::shared_ptr<ui::NavigationController> hostNavigation() const;
  void switchViewToShow(bool shown) override;
  void refreshGroupInfo(const std::shared_ptr<KRGroupInfo>& group) override { if (group) groupInfo = group; }
  void setSubViewTableViewDelHeight(double height) override { delFrameHeight = height; }
  void titleButtonFrameChanged(double height) override;

  // ---- Items ----
  void didTapItemOfCell(KRPluginTableViewCell& cell, int index) override;
  void openItemAt(size_t place);

  // ---- Table ----
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {
    return KRPluginTableViewCell::kRowHeight;
  }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

 private:
  KRPluginItemViewController() = default;
  void rebuildShownList();
  void getGroupPluginList();

  std::weak_ptr<ui::ViewController> owner_;
  double originalFrameHeight_ = -1;
  double originalTop_ = 0;
};

}  // namespace parlix
