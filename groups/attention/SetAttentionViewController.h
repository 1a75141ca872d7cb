#pragma once
// "关注设置": the members of one group the signed-in user watches specially.
// Watched members first, the others below, each with a check mark; only the
// differences are sent (the members to add and to remove). Ticks and the
// pending changes are kept by uid, so they survive the live member list
// replacing the stored one, and a member is never sent twice.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix {

class KRGroupInfo;
class KRGroupMemberInfo;
class KRSearchBar;

class SetAttentionViewController : public KRSuperViewController,
                                   public ui::SearchBarDelegate,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate {
 public:
  using Member = std::shared_ptr<KRGroupMemberInfo>;
  static constexpr std::string_view kTitle = "关注设置";
  static constexpr std::string_view kWatchedTitle = "已关注";
  static constexpr std::string_view kOthersTitle = "未关注";
  static constexpr std::string_view kNothingChosen = "您还未选择，请先选择";
  static constexpr std::string_view kBothDone = "设置关注成功";
  static constexpr std::string_view kAddedDone = "添加关注成功";
  static constexpr std::string_view kRemovedDone = "取消关注成功";
  static constexpr std::string_view kAllRemoved = "您已取消全部关注";
  static constexpr std::string_view kSaveFailed = "关注设置失败";
  static constexpr std::string_view kAlertTitle = "提示";
  static constexpr std::string_view kSaveButton = "保存";
  static constexpr std::string_view kNoResult = "无结果";
  static constexpr std::string_view kSaveBackground = "s_new_green_action.png";
  static constexpr double kLeaveDelay = 1.5;
  static constexpr double kLeaveDelayAllRemoved = 2.0;
  static constexpr double kRowHeight = 87;
  static constexpr double kSectionHeaderHeight = 24;
  static constexpr double kBottomHeight = 54;
  static constexpr double kSearchDuration = 0.3;

  static std::shared_ptr<SetAttentionViewController> make();
  std::string className() const override { return "SetAttentionViewController"; }

  void setGroupInfo(std::shared_ptr<KRGroupInfo> groupInfo) { groupInfo_ = std::move(groupInfo); }
  const std::shared_ptr<KRGroupInfo>& groupInfo() const { return groupInfo_; }

  // The outcome text of a save code: 0 nothing chosen, 1 both, 2 additions,
  // 3 removals; nullopt for any other.
  static std::optional<std::string_view> notceStr(int code);

  // [watched, others]; empty until the first member list arrives.
  std::vector<std::vector<Member>> members;
  std::optional<nlohmann::json> attentionUids;
  // Uids, in the order they were watched or ticked.
  std::vector<std::string> payAttentionMembers;
  std::vector<std::string> selectedMembers;
  std::vector<std::string> selectedNormolMember;     // additions
  std::vector<std::string> selectedAttentionMember;  // removals
  std::string searchContent;
  std::vector<Member> searchGroups;
  bool isTicked(const std::string& uid) const;

  void getGroupAttentionMembers(bool load);
  void getGroupMembersCacheData();
  void refreshGroupMembersData();
  // A member-list reply built into the two sections; `live` also stores it
  // in the group's member cache.
  void buildMembers(const nlohmann::json& reply, bool live);
  void refreshMembers();
  // Ticks or unticks a listed member.
  void toggle(const Member& member);
  void setAttentionAction(ui::Control* sender);
  void attentionSet(int code);
  void saveAttentionSettingUids();
  void alertFailMessage(const std::string& text);
  bool isUnionGroup() const;

  // ---- Search ----
  void openSearch();
  void doSearchGroupMemberAction();
  void searchBarCancelButtonClickedAction();
  void cancleSearch(ui::Control* sender);
  bool isSearching() const { return searchView && searchView->superview(); }
  bool searchBarShouldBeginEditing(ui::SearchBar& bar) override;
  void textDidChange(ui::SearchBar& bar, const std::string& text) override;
  void searchButtonClicked(ui::SearchBar& bar) override;
  void cancelButtonClicked(ui::SearchBar& bar) override;

  std::shared_ptr<ui::TableView> tableview;
  std::shared_ptr<ui::View> headview;
  std::shared_ptr<KRSearchBar> searchBar;
  std::shared_ptr<ui::View> bottomView;
  std::shared_ptr<ui::Button> setAttentionBtn;
  std::shared_ptr<ui::View> searchView;
  std::shared_ptr<KRSearchBar> searchBar2;
  std::shared_ptr<ui::Button> searchMaskVew;
  std::shared_ptr<ui::TableView> searchTableView;
  std::shared_ptr<ui::Label> noResultTipLabel;

  int numberOfSectionsInTableView(ui::TableView& table) override;
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;

  void viewDidLoad() override;

 private:
  SetAttentionViewController() = default;
  std::string groupId() const;
  std::shared_ptr<KRGroupInfo> groupInfo_;
  bool loaded_ = false;
};

}  // namespace parlix
