#pragma once
// The active members of a moved Weibo group with tick boxes: the user ticks
// some (or all) and invites them into the group. Filled by KRConvenVc with
// the members' Weibo uids. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix {

class WbUserInfo;
namespace ui {
class Button;
}

class KRConvenListVc : public KRSuperViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "微博群成员";
  static constexpr std::string_view kSelectAll = "全选";
  static constexpr std::string_view kInvite = "邀请";
  static constexpr std::string_view kReuseIdentifier = "selectTag";
  static constexpr std::string_view kTicked = "s_choose_hover_bg";
  static constexpr std::string_view kUnticked = "s_choose_bg";
  static constexpr double kRowHeight = 70;
  static constexpr double kBottomHeight = 50;

  static std::shared_ptr<KRConvenListVc> make();
  std::string className() const override { return "KRConvenListVc"; }

  std::string groupName;
  std::string importGroupId;
  bool ischeckAll = false;
  std::vector<std::shared_ptr<WbUserInfo>> allMemberArray;
  std::vector<std::shared_ptr<WbUserInfo>> selectedArray;
  std::shared_ptr<ui::TableView> memberTable;
  std::shared_ptr<ui::Button> inviteButton;

  // Looks up the Weibo profiles of the first 200 uids and lists them.
  void getWeiboUserInfo(const std::vector<std::string>& uids);
  bool isTicked(const WbUserInfo& member) const;
  // Ticks the member at `row`, or unticks it when ticked.
  void toggleAt(int row);
  void selectAllAction(ui::Control* sender);
  void convenAction(ui::Control* sender);

  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return int(allMemberArray.size()); }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

 private:
  KRConvenListVc() = default;
  void membersLoaded(const std::optional<nlohmann::json>& reply);
};

}  // namespace parlix
