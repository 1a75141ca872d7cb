#pragma once
// "邀请通讯录好友": the phone-book entries without an account; the ticked
// ones get one SMS, and once the device reports it sent the service records
// the invitation.

#include <string_view>
#include <vector>

#include "Utils/Controllers/KRMessageComposeVc.h"
#include "contacts/InviteFriendsListViewController.h"
#include "data/PbUserInfo.h"

namespace parlix {

class InvitePbFriendsViewController : public InviteFriendsListViewController<PbUserInfo>,
                                      public KRMessageComposeDelegate {
 public:
  static constexpr std::string_view kTitle = "邀请通讯录好友";
  static constexpr double kRowHeight = 50;

  std::string className() const override { return "InvitePbFriendsViewController"; }

  // Before the screen loads.
  void setPbContacts(std::vector<PersonPtr> entries) { setPeople(std::move(entries)); }
  const std::vector<PersonPtr>& pbContacts() const { return people(); }

  void inviteAction() override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void messageComposeViewControllerDidFinishWithResult(KRMessageComposeVc& controller,
                                                       social::MessageComposeResult result) override;

 protected:
  std::string_view screenTitle() const override { return kTitle; }
  double rowHeight() const override { return kRowHeight; }
  void fillStripItem(AvatarGridViewCellContent& content, const PersonPtr& entry) override;

 private:
  void recordInvitation();
};

}  // namespace parlix
