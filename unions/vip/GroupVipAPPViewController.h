#pragma once
// The applications of a VIP group as a grid of three: membership, activities
// (no action yet) and the group's schedule. Made to be a tab of the group
// container; pushes go onto the owner's navigation stack when it has one.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRGroupMainVCDelegate.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/GridView.h"

namespace parlix {

class KRGroupInfo;

class GroupVipAPPViewController : public KRSuperViewController,
                                  public KRGroupMainVCDelegate,
                                  public ui::GridViewDataSource,
                                  public ui::GridViewDelegate {
 public:
  static constexpr std::string_view kItemNames[] = {"会员", "活动", "行程"};
  static constexpr std::string_view kItemIcons[] = {"1.8_star_app_vip_icon@2x.png", "1.8_star_app_event_icon@2x.png",
                                                    "1.8_star_app_schedule_icon@2x.png"};
  static constexpr int kItemCount = 3;
  static constexpr double kItemSpacing = 11;
  static constexpr double kInsetTop = 14;
  static constexpr double kInsetLeft = 14;
  static constexpr double kInsetBottom = 8;
  static constexpr double kRowWidth = 302;
  static constexpr double kIconCornerRadius = 3;
  // The timeline's mode listing a group's activities.
  static constexpr int kGroupActivities = 3;

  static std::shared_ptr<GroupVipAPPViewController> make();
  std::string className() const override { return "GroupVipAPPViewController"; }

  std::shared_ptr<KRGroupInfo> curGroupInfo;
  std::weak_ptr<ui::ViewController> ownerViewController;
  std::shared_ptr<ui::GridView> setGridview;

  // The owner's stack when the owner is in one, else the screen's own.
  std::shared_ptr<ui::NavigationController> pushingNavigationController() const;

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

  void switchViewToShow(bool shown) override;
  void refreshGroupInfo(const std::shared_ptr<KRGroupInfo>& group) override;

  int numberOfItemsInGridView(ui::GridView& gridView) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& gridView, int index) override;
  void gridViewDidTapItemAtIndex(ui::GridView& gridView, int index) override;

 private:
  GroupVipAPPViewController() = default;
};

}  // namespace parlix
