#pragma once
// "邀请微博好友": the Weibo friends without an account; the ticked ones are
// invited in one request, the service sending the invitation on Weibo.

#include <string_view>
#include <vector>

#include "contacts/InviteFriendsListViewController.h"
#include "data/WbUserInfo.h"

namespace parlix {

class InviteWbFriendsViewController : public InviteFriendsListViewController<WbUserInfo> {
 public:
  static constexpr std::string_view kTitle = "邀请微博好友";
  static constexpr std::string_view kDoneText = "完成";
  static constexpr std::string_view kDoneImage = "37x-Checkmark.png";
  static constexpr double kRowHeight = 50;
  static constexpr double kDoneSeconds = 1.0;

  std::string className() const override { return "InviteWbFriendsViewController"; }

  // Before the screen loads.
  void setWbContacts(std::vector<PersonPtr> friends) { setPeople(std::move(friends)); }
  const std::vector<PersonPtr>& wbContacts() const { return people(); }

  void inviteAction() override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 protected:
  std::string_view screenTitle() const override { return kTitle; }
  double rowHeight() const override { return kRowHeight; }
  void fillStripItem(AvatarGridViewCellContent& content, const PersonPtr& friendInfo) override;
};

}  // namespace parlix
