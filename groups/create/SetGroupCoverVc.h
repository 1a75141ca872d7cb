#pragma once
// Step 4 of 4 of creating a public group: it holds what the earlier steps
// chose (name, description, kind, place) and creates the group with them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"

namespace parlix::ui {
class Label;
class NavigationController;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class SetGroupCoverVc : public KRSuperViewController {
 public:
  std::string className() const override { return "SetGroupCoverVc"; }

  static constexpr std::string_view kTitle = "设置群封面(4/4)";
  static constexpr std::string_view kFinishTitle = "完成";
  static constexpr std::string_view kCreated = "完成";
  static constexpr double kCreatedSeconds = 1.0;

  void setLocation(double lat, double lon) {
    latitude = lat;
    longitude = lon;
  }
  void setGroupAddress(std::optional<std::string> address) { groupAddress = std::move(address); }
  void setAddressPoiid(std::optional<std::string> poiid) { addressPoiid = std::move(poiid); }
  void setGroupName(std::string name) { groupName = std::move(name); }
  void setDescripName(std::string intra) { descripName = std::move(intra); }
  void setGroupType(int type) { groupType = type; }
  void setHighGroupType(int type) { highGroupType = type; }
  void setUnionId(std::optional<std::string> gid) { unionId = std::move(gid); }
  // Offers the cover picture; the group is created without one until the
  // picture step is complete.
  void updataGroupCover() {}

  double latitude = 0;
  double longitude = 0;
  std::optional<std::string> groupAddress;
  std::optional<std::string> addressPoiid;
  std::string groupName;
  std::string descripName;
  int groupType = 2;
  int highGroupType = 0;
  std::optional<std::string> unionId;
  std::shared_ptr<ui::ProgressHUD> hud;
  std::shared_ptr<ui::Label> summaryLabel;

  void finishAction(ui::Control* sender);
  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

 private:
  std::shared_ptr<ui::NavigationController> rootNavigationController() const;
  void createCompleted(const std::optional<nlohmann::json>& reply);
  bool creating_ = false;
};

}  // namespace parlix
