#pragma once
// The page a group created inside a union lands on: it says the group is
// made and goes on to the group's page, leaving no creation screen behind.
// Main thread.

#include <memory>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"

namespace parlix::ui {
class Button;
class Label;
class NavigationController;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;

class UnionApproveViewController : public KRSuperViewController {
 public:
  std::string className() const override { return "UnionApproveViewController"; }

  static constexpr std::string_view kTitle = "创建完成";
  static constexpr std::string_view kDoneText = "群组创建成功";
  static constexpr std::string_view kUnionText = "新群组已归入所在的联盟";
  static constexpr std::string_view kNextTitle = "进入群组主页";
  static constexpr std::string_view kDonePicture = "s_n_union_create_done";

  void setGroupInfo(std::shared_ptr<KRGroupInfo> group) { groupInfo = std::move(group); }
  std::shared_ptr<KRGroupInfo> groupInfo;
  std::shared_ptr<ui::Button> nextButton;
  std::shared_ptr<ui::Label> nameLabel;

  void loadView() override;
  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;
  // The application's root stack, wherever the page sits.
  std::shared_ptr<ui::NavigationController> rootNavigationController() const;

  void nextAction(ui::Control* sender);
  // The group's page with its cover sheet, on a stack without the wizard.
  void pushGroupViewController();
};

}  // namespace parlix
