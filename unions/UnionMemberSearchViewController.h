#pragma once
// The union member picker: lists the members across a union a page at a
// time, lets the union's owner or manager tick some and makes them union
// managers in one request; on success it tells its delegate and closes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Controllers/UnionMemberSearchDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"

namespace parlix {

class KRGroupInfo;
class KRGroupMemberInfo;

class UnionMemberSearchViewController : public KRSuperViewController,
                                        public ui::TableViewDataSource,
                                        public ui::TableViewDelegate {
 public:
  using Member = std::shared_ptr<KRGroupMemberInfo>;
  static constexpr std::string_view kTitle = "设置盟管理员";
  static constexpr std::string_view kConfirm = "确定";
  static constexpr std::string_view kNothingChosen = "还没选择成员哦";
  static constexpr std::string_view kDone = "设置成功";
  static constexpr std::string_view kFailed = "设置管理员失败";
  static constexpr int32_t kPageSize = 20;

  static std::shared_ptr<UnionMemberSearchViewController> make();
  std::string className() const override { return "UnionMemberSearchViewController"; }

  void setGroupInfo(std::shared_ptr<KRGroupInfo> groupInfo) { groupInfo_ = std::move(groupInfo); }
  std::weak_ptr<UnionMemberSearchDelegate> delegate;
  int32_t myRole = 0;

  static constexpr std::string_view kCreatorsHeader = "群主";
  static constexpr std::string_view kMembersHeader = "盟成员";
  // The owners of the union's groups, above its members; a creator is listed
  // only here, whichever reply comes first.
  std::vector<Member> childGroupCreators;
  void parseCreators(const std::optional<nlohmann::json>& reply);
  std::vector<Member> unionMembers;
  std::vector<Member> selectedMembers;
  int64_t nextCursor = 1;
  // A page of the union's members: appended, the cursor kept, the footer
  // shown while there is a further page.
  void parseMemberPage(const std::optional<nlohmann::json>& reply);
  void loadMoreAction(ui::Control* sender);
  void confirmAction(ui::Control* sender);
  void toggle(const Member& member);

  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::Button> moreBtn;
  int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
  int tableViewNumberOfRowsInSection(ui::TableView&, int section) override { return int(sectionList(section).size()); }
  double tableViewHeightForHeaderInSection(ui::TableView&, int) override { return 24; }
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

 private:
  UnionMemberSearchViewController() = default;
  void loadPage();
  void loadCreators();
  const std::vector<Member>& sectionList(int section) const { return section == 0 ? childGroupCreators : unionMembers; }
  bool isCreator(const Member& member) const;
  std::shared_ptr<KRGroupInfo> groupInfo_;
};

}  // namespace parlix
