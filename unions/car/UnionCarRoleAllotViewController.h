#pragma once
// The through-train's permission allotment: the union's managers (role 3),
// from the stored list first and then the service's; a tap on a manager opens
// the union's group picker in its allotment mode. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Groups/GroupMemberCell.h"
#include "platform/ui/TableView.h"

namespace parlix {

class KRGroupInfo;
class KRGroupMemberInfo;

class UnionCarRoleAllotViewController : public KRSuperViewController,
                                        public ui::TableViewDataSource,
                                        public ui::TableViewDelegate,
                                        public GroupMembersCellDelegate {
 public:
  using Member = std::shared_ptr<KRGroupMemberInfo>;
  static constexpr std::string_view kTitle = "权限分配";
  static constexpr std::string_view kHeadText = "选择一位管理员，为其分配可使用直通车的群组";
  static constexpr int kManagerRole = 3;
  static constexpr int kAllotMode = 3;

  static std::shared_ptr<UnionCarRoleAllotViewController> make();
  std::string className() const override { return "UnionCarRoleAllotViewController"; }

  std::shared_ptr<KRGroupInfo> groupInfo;
  void setGroupInfo(std::shared_ptr<KRGroupInfo> info) { groupInfo = std::move(info); }
  // The union's managers in reply order.
  std::vector<Member> members;

  // The cached and the live reply alike: the managers replace the list. A
  // failed live reply says why and keeps what the cache gave.
  void parseMembers(const std::optional<nlohmann::json>& reply, bool isCache);
  void openProfile(const KRGroupMemberInfo& member);

  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> headView;

  void viewDidLoad() override;
  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return int(members.size()); }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {
    return GroupMemberCell::kRowHeight;
  }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  void groupMembersAvatarClickSel(GroupMemberCell& cell) override;

 private:
  UnionCarRoleAllotViewController() = default;
  void loadMembers();
};

}  // namespace parlix
