#pragma once
// "群消息设置": every joined group except temporary group chats and chat
// rooms, sorted by its push mode into up to three sections (push all,
// smart, shielded; an empty list has no section). A tap opens the shared
// mode chooser for that group, which waits for the service; the outcome is
// a short tip below the title bar, and a new mode re-sorts the list and
// tells the group's conversation.
//
// The lists are rebuilt from the groups manager and the message manager's
// group table when the screen loads and after each change, so changes made
// elsewhere show the next time it is built. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix {

namespace ui {
class ProgressHUD;
}

class KRGroupInfo;
class KRMsgNoticeActionSheet;

class KRGroupNotifySetVc : public KRSuperViewController,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate {
 public:
  using GroupPtr = std::shared_ptr<KRGroupInfo>;

  static constexpr std::string_view kTitle = "群消息设置";
  static constexpr std::string_view kNotifyTitle = "推送全部提醒的群";
  static constexpr std::string_view kNotifyText = "可以接收到群内全部的消息，有新消息始终提醒";
  static constexpr std::string_view kUnDisturbTitle = "仅推送1条提醒的群";
  static constexpr std::string_view kUnDisturbText = "可以接受到群内全部的消息，仅会智能的为你做一次提醒";
  static constexpr std::string_view kShieldTitle = "仅显示未读数目不提醒的群";
  static constexpr std::string_view kShieldText =
      "只有在进入聊天时才会接收到群内消息，可以从云端拉取更早消息。新消息没有提醒";
  static constexpr std::string_view kSetSuccess = "设置成功";
  static constexpr std::string_view kSetFailureFormat = "设置失败:%@";
  static constexpr double kTipSeconds = 2;
  static constexpr double kHeaderHeight = 55;
  static constexpr double kRowHeight = 52;
  static constexpr double kHeaderFontSize = 13;
  static constexpr double kHeaderGrey = 0.52;

  // Which list a section shows.
  enum class List { Notify, UnDisturb, Shield };

  std::string className() const override { return "KRGroupNotifySetVc"; }
  void viewDidLoad() override;

  std::shared_ptr<ui::TableView> setTable;
  std::vector<GroupPtr> notifyGroups;
  std::vector<GroupPtr> unDisturbGroups;
  std::vector<GroupPtr> shieldGroups;
  // The group whose mode is being changed.
  GroupPtr operateCvs;
  std::shared_ptr<KRMsgNoticeActionSheet> msgNoticeActionSheet;

  // Sorts the joined groups into the three lists again.
  void reloadGroups();
  // The lists that have sections, in order.
  std::vector<List> sectionLists() const;
  const std::vector<GroupPtr>& groupsOf(List list) const;
  // The chooser's outcome: mode -1 for nothing changed.
  void changeMsgNotifyTypeActionBlock(int mode, bool success, const std::optional<std::string>& error);
  // The tip showing now (tests read it); null before any.
  std::shared_ptr<ui::ProgressHUD> tipHud() const { return tipHud_; }

  int numberOfSectionsInTableView(ui::TableView&) override;
  int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  double tableViewHeightForHeaderInSection(ui::TableView&, int) override { return kHeaderHeight; }
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView&, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  GroupPtr groupAt(const ui::IndexPath& indexPath) const;
  void showTip(const std::string& text);

  std::shared_ptr<ui::ProgressHUD> tipHud_;
};

}  // namespace parlix
