#pragma once
// The union member picker: the owners of the union's groups above the
// union's members (a page at a time), a search of the members on the
// service, and the chosen members made union managers in one request; on
// success it tells its delegate and closes.
//
// A person is one uid: a search result and a list row of the same person
// are one choice, and nobody is listed twice in a list. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Controllers/UnionMemberSearchDelegate.h"
#include "Utils/Groups/GroupMemberCell.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix {

class FriendsSearchOverlay;
class KRGroupInfo;
class KRGroupMemberInfo;
class KRSearchBar;
namespace ui {
class Button;
class InfiniteScrollView;
class Label;
class ProgressHUD;
}  // namespace ui

class UnionMemberSearchViewController : public KRSuperViewController,
                                        public ui::TableViewDataSource,
                                        public ui::TableViewDelegate,
                                        public ui::SearchBarDelegate,
                                        public GroupMembersCellDelegate {
 public:
  using Member = std::shared_ptr<KRGroupMemberInfo>;
  static constexpr std::string_view kTitle = "联盟成员";
  static constexpr std::string_view kCreatorsHeader = "群主";
  static constexpr std::string_view kMembersHeader = "盟成员";
  static constexpr std::string_view kApply = "确定";
  static constexpr std::string_view kAppointing = "正在将%@，设置管理员身份";
  static constexpr std::string_view kDone = "完成";
  static constexpr std::string_view kFailed = "设置失败！";
  static constexpr std::string_view kSearching = "搜索中...";
  static constexpr std::string_view kNoResult = "没有找到相关成员";
  static constexpr std::string_view kChosen = "s_choose_hover_bg";
  static constexpr std::string_view kNotChosen = "s_choose_bg";
  static constexpr std::string_view kApplyPicture = "s_new_green_action.png";
  static constexpr std::string_view kApplyDisabledPicture = "15_chat_face_send_disable.png";
  static constexpr int32_t kPageSize = 20;
  static constexpr double kBarHeight = 50;
  static constexpr double kHeaderHeight = 24;
  static constexpr double kCloseDelay = 1.5;
  static constexpr double kNoResultGap = 20;

  static std::shared_ptr<UnionMemberSearchViewController> make();
  std::string className() const override { return "UnionMemberSearchViewController"; }

  // Set by the opener before the push.
  void setGroupInfo(std::shared_ptr<KRGroupInfo> groupInfo) { groupInfo_ = std::move(groupInfo); }
  const std::shared_ptr<KRGroupInfo>& groupInfo() const { return groupInfo_; }
  std::weak_ptr<UnionMemberSearchDelegate> delegate;
  int32_t myRole = 0;

  // ---- Lists ----
  std::vector<Member> childGroupCreators;  // section 0
  std::vector<Member> members;             // section 1
  std::vector<Member> searchGroups;        // the search table
  // The choice in the order tapped, one record per person.
  std::vector<Member> selectedUnion;
  int64_t nextCursor = 1;
  int64_t searchNextCursor = 0;
  std::string searchContent;

  void parseCreators(const std::optional<nlohmann::json>& reply);
  // A member page: the first replaces the list, later ones are added; a
  // failed one keeps the cursor so reaching the end asks it again.
  void parseMemberPage(const std::optional<nlohmann::json>& reply, bool first);
  void loadMoreData();
  // Rows that cannot be chosen: managers, owners and the user.
  bool isFixed(const KRGroupMemberInfo& member) const;
  bool isSelected(const KRGroupMemberInfo& member) const;
  // A tap on a row: a fixed row opens the profile, others join or leave the choice.
  void tapMember(const Member& member);
  void openProfile(const KRGroupMemberInfo& member);

  // ---- Search ----
  // The search button: the choice and the old results go; a text goes to the service.
  void doSearch();
  // A search page for `key` of search number `number`; a page of an older
  // search is dropped, and so is any while the bar is empty.
  void parseSearchPage(const std::optional<nlohmann::json>& reply, bool first, const std::string& key,
                       uint64_t number);
  void loadMoreSearch();
  uint64_t searchNumberForTesting() const { return searchNumber_; }
  void refreshSearchNoneTip();
  // Leaving search mode: results and the choice go.
  void searchDidClose();

  // ---- Appointing ----
  void setUnionGroupManagerAction(ui::Control* sender);
  void setAsGroupManager();
  void parseAppointment(const std::optional<nlohmann::json>& reply, const std::vector<Member>& chosen);
  void showSuccessHud(const std::optional<std::string>& text, bool showCustomView);
  void refreshBottomNavView();

  // ---- Views ----
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<FriendsSearchOverlay> searchOverlay;
  std::shared_ptr<KRSearchBar> searchBar;
  std::shared_ptr<KRSearchBar> searchBar2;
  std::shared_ptr<ui::TableView> searchTableView;
  std::shared_ptr<ui::View> searchMaskVew;
  std::shared_ptr<ui::Label> seachResultNoneTipLabel;
  std::shared_ptr<ui::View> groupSectionHeaderView1;
  std::shared_ptr<ui::Label> groupSectionHeaderLabel1;
  std::shared_ptr<ui::View> groupSectionHeaderView2;
  std::shared_ptr<ui::Label> groupSectionHeaderLabel2;
  std::shared_ptr<ui::View> bottomNavContainerView;
  std::shared_ptr<ui::Button> applyButton;
  std::shared_ptr<ui::InfiniteScrollView> loadMore;
  std::shared_ptr<ui::InfiniteScrollView> searchLoadMore;

  void viewDidLoad() override;

  int numberOfSectionsInTableView(ui::TableView& table) override;
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;

  void textDidChange(ui::SearchBar& bar, const std::string& text) override;
  void searchButtonClicked(ui::SearchBar& bar) override;
  void cancelButtonClicked(ui::SearchBar& bar) override;

  void groupMembersAvatarClickSel(GroupMemberCell& cell) override;

 private:
  UnionMemberSearchViewController() = default;
  void loadCreators();
  void requestMemberPage(bool first);
  void requestSearchPage(bool first);
  const std::vector<Member>& listOf(const ui::TableView& table, int section) const;
  Member memberAt(const ui::TableView& table, const ui::IndexPath& path) const;
  // Adds the reply's records to `list` whose uid is not in `skip` or `seen`.
  void addRecords(const nlohmann::json* entries, std::vector<Member>& list, std::unordered_set<std::string>& seen,
                  const std::unordered_set<std::string>* skip);
  void reloadVisibleTables();

  std::shared_ptr<KRGroupInfo> groupInfo_;
  std::unordered_set<std::string> creatorUids_;
  std::unordered_set<std::string> memberUids_;
  std::unordered_set<std::string> searchUids_;
  bool firstPageLoading_ = false;
  bool pageLoading_ = false;
  bool searchPageLoading_ = false;
  uint64_t searchNumber_ = 0;
  std::string searchedKey_;  // the text of the last search
  std::shared_ptr<ui::ProgressHUD> searchHud_;
};

}  // namespace parlix
