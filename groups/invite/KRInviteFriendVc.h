#pragma once
// The ways of bringing new members into a group, opened from the group's
// page: the user's friends on the service (the add-friends screen, given the
// group's current members) and the group's QR card. Main thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix {

class KRGroupInfo;

class KRInviteFriendVc : public KRSuperViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "邀请新成员";
  static constexpr std::string_view kAppFriends = "邀请Fenro好友";
  static constexpr std::string_view kQrCard = "群二维码名片";
  static constexpr std::string_view kLoading = "正在加载群成员...";
  static constexpr double kRowHeight = 50;

  static std::shared_ptr<KRInviteFriendVc> make();
  std::string className() const override { return "KRInviteFriendVc"; }
  void setGroupInfo(std::shared_ptr<KRGroupInfo> groupInfo) { groupInfo_ = std::move(groupInfo); }
  const std::shared_ptr<KRGroupInfo>& groupInfo() const { return groupInfo_; }

  std::shared_ptr<ui::TableView> tableView;

  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return int(entries().size()); }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

  void viewDidLoad() override;

 private:
  KRInviteFriendVc() = default;
  static const std::vector<std::string_view>& entries();
  // Asks for the group's members, then opens the add-friends screen with them.
  void openAppFriends();
  std::shared_ptr<KRGroupInfo> groupInfo_;
  bool loadingMembers_ = false;
};

}  // namespace parlix
