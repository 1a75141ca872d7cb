#pragma once
// The member list of a group or a union: the owner and administrators in
// the first section, then the other members by nickname (with an index from
// "A" to "Z" and "#"), by last speech or by join time. The stored list of
// the last visit shows first, then the service's; each arrival is sorted by
// the sort chosen.
//
// Main thread, except the time sorts: they sort a copy on a background
// queue, and their result is applied only while the list and the chosen
// sort are still those the sort started from.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Common/KREngineRequests.h"
#include "Utils/Controllers/GroupMembersManDelegate.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Controllers/UnionMemberSearchDelegate.h"
#include "Utils/Groups/GroupMemberCell.h"
#include "Utils/Groups/GroupMemberPages.h"
#include "platform/ui/Button.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix {
namespace base {
class Queue;
}

class KRGroupInfo;
class KRGroupMemberInfo;

class KRSearchBar;
class FriendsSearchOverlay;

class GroupMembersManViewController : public KRSuperViewController,
                                      public GroupMembersCellDelegate,
                                      public UnionMemberSearchDelegate,
                                      public ui::SearchBarDelegate,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate {
 public:
  using Member = std::shared_ptr<KRGroupMemberInfo>;
  using Section = std::vector<Member>;

  static constexpr std::string_view kTitle = "群组成员";
  static constexpr std::string_view kUnionTitle = "盟成员";
  static constexpr std::string_view kSortButton = "排序";
  static constexpr std::string_view kSortSheetTitle = "成员排序";
  static constexpr std::string_view kSortByNick = "按昵称排序";
  static constexpr std::string_view kSortBySpeech = "按发言时间排序";
  static constexpr std::string_view kSortByJoin = "按入群时间排序";
  static constexpr std::string_view kChosenMark = " √";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kManagersHeader = "群组管理员";
  static constexpr std::string_view kMembersHeader = "群组成员";
  static constexpr std::string_view kUnionOwnerHeader = "盟主";
  static constexpr std::string_view kUnionManagersHeader = "盟管理员";
  static constexpr double kRowHeight = GroupMemberCell::kRowHeight;
  static constexpr double kHeaderHeight = 24;
  static constexpr double kHeaderWithIndexHeight = 48;

  static std::shared_ptr<GroupMembersManViewController> make();
  std::string className() const override { return "GroupMembersManViewController"; }

  void setGroupInfo(std::shared_ptr<KRGroupInfo> groupInfo) { groupInfo_ = std::move(groupInfo); }
  const std::shared_ptr<KRGroupInfo>& groupInfo() const { return groupInfo_; }
  std::weak_ptr<GroupMembersManDelegate> delegate;
  // Sorts run here; the shared pool unless a test gives its own.
  void setSortQueueForTesting(std::shared_ptr<base::Queue> queue) { sortQueue_ = std::move(queue); }

  // ---- Rules ----
  // Ordinary members are listed only from the group's "MEMBER_R_ROLE" up
  // (absent reads 0; levels compared unsigned).
  static bool membersVisible(const KRGroupInfo& group);
  // The letter a member is filed under: the first letter of the pinyin of
  // the group nickname (where shown and set) or of the nickname, upper-cased;
  // "#" for anything but "A" to "Z".
  static std::string indexLetterFor(KRGroupMemberInfo& member, bool showGroupNickName);
  struct NickSections {
    std::vector<Section> members;
    std::vector<std::string> index;
  };
  // Managers first, then one section per letter in index order ("#" last);
  // within a letter the given order. One empty section when nobody is filed.
  static NickSections nickSort(const Section& managers, const Section& others, bool showGroupNickName);
  // 1: most recent speech first; 2: most recent joining first. Members
  // without a time go last, as the shared comparators order them.
  static Section timeSorted(Section others, int kind);
  // The union's owner, then its managers by role and name.
  static std::vector<Section> unionRegroup(const Section& managers);
  // The sort sheet's buttons, the chosen one marked, "取消" last.
  static std::vector<std::string> sortSheetTitles(bool byNick, bool bySpeech, bool byJoin);
  // "管理" shows to a viewer above 2 on rows of lower roles.
  static bool showsManageButton(int32_t viewerRole, int32_t memberRole);

  // ---- State ----
  std::vector<Section> members;
  std::vector<Section> tempMembers;
  std::vector<std::string> indexGroupMembers;
  Section unionGroupMembers;
  bool bSortNick = true;
  bool bSortSpeak = false;
  bool bSortJoin = false;
  int32_t myRole = 0;
  int32_t memberCount = 0;

  // ---- Loading and sorting ----
  // A member-list reply: managers and, when visible, the other members; a
  // stored reply never reaches the group's member cache.
  void parseMemberList(const std::optional<nlohmann::json>& reply, bool isCache);
  void refreshMembers();
  void sortAction(ui::Control* sender);
  // The sort sheet's choice: 0 nickname, 1 last speech, 2 join time.
  void chooseSort(int index);
  // True while a time sort runs in the background.
  bool isSorting() const { return sortsInFlight_ > 0; }

  // ---- Table ----
  std::shared_ptr<ui::TableView> tableView;
  int numberOfSectionsInTableView(ui::TableView& tableView) override;
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double tableViewHeightForHeaderInSection(ui::TableView& tableView, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& tableView, int section) override;
  std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView& tableView) override;
  int tableViewSectionForSectionIndexTitle(ui::TableView& tableView, const std::string& title, int index) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  // The header's texts: the section's title and, where it has one, its letter.
  std::pair<std::string, std::string> headerTexts(int section) const;
  Member memberAt(const ui::IndexPath& indexPath) const;

  // ---- Moderation ----
  static constexpr std::string_view kSetManager = "设为管理员";
  static constexpr std::string_view kUnsetManager = "取消管理员";
  static constexpr std::string_view kAttend = "特别关心";
  static constexpr std::string_view kUnattend = "取消关心";
  static constexpr std::string_view kRemove = "移出群组";
  // Asked before "移出群组" acts, as leaving and dissolving ask.
  static constexpr std::string_view kRemoveQuestion = "确认移出该成员？";
  static constexpr std::string_view kDone = "完成";
  enum class MemberOperation { ManageRole, Attention, Kick };
  struct SheetItem {
    std::string title;
    MemberOperation operation;
    bool operator==(const SheetItem&) const = default;
  };
  // The member sheet's buttons before "取消": the owner (re)appoints
  // administrators, a group (not a union) has special attention, and
  // removal is always there.
  static std::vector<SheetItem> memberSheetItems(int32_t viewerRole, int32_t memberRole, bool isUnion, bool attended);
  void memberManageActionSheet(const Member& member);
  // Runs the operation of the sheet on screen at `index`; others do nothing.
  void doActionSheetSelectorWithButtonIndex(int index, const Member& member);
  void memberManageAction(const Member& member);
  void payAttentionAction(const Member& member);
  void kickMemberAction(const Member& member);
  std::vector<std::string> attentionUids;
  void getAttentionInGroups();
  void setAttentionStringUids(const std::optional<std::string>& uids);
  bool isMyAttentionUser(const std::string& uid) const;

  // Shared with the pickers (GroupMemberPages).
  static bool alertFailedLoad(const std::optional<nlohmann::json>& reply) {
    return GroupMemberPages::alertFailedLoad(reply);
  }
  static bool resultIsTrue(const std::optional<nlohmann::json>& reply) { return GroupMemberPages::resultIsTrue(reply); }

  // ---- Union edit mode ----
  // The union owner ticks managers and dismisses, removes (mutes, in a VIP
  // group) them from the bottom bar, or appoints new ones through the union
  // member picker.
  static constexpr std::string_view kManage = "管理";
  static constexpr std::string_view kAppointManagers = "设置管理员";
  static constexpr std::string_view kDismissManagers = "取消管理员";
  static constexpr std::string_view kMute = "禁止发言";
  static constexpr std::string_view kNothingChosen = "还没选择成员哦";
  static constexpr std::string_view kDismissingFormat = "正在将%@，取消管理员身份";
  static constexpr double kBottomBarHeight = 49;
  static constexpr int32_t kUnionPageSize = GroupMemberPages::kUnionPageSize;
  // What a row tap does: open the profile, or (in the edit mode, on another
  // manager than oneself or the owner) tick it.
  static bool tapSelects(bool editMode, int32_t viewerRole, int32_t memberRole, bool ownRecord, bool unionMemberRow);
  // The next-page footer and its button, shared with the union member picker.
  static bool showsMoreFooter(int64_t cursor, size_t listed) { return GroupMemberPages::showsMoreFooter(cursor, listed); }
  static constexpr std::string_view kMore = GroupMemberPages::kMore;
  static std::shared_ptr<ui::Button> moreButton(double width, std::function<void(ui::Control&)> tapped) {
    return GroupMemberPages::moreButton(width, std::move(tapped));
  }
  bool bEditMode = false;
  Section selectedMembers;
  std::shared_ptr<ui::View> bottomNavView;
  std::shared_ptr<ui::Button> kickBtn;
  int64_t nextCursor = 1;
  std::shared_ptr<ui::Button> moreBtn;
  void toolBarRightAction(ui::Control* sender);
  void refreshBottomNavView(bool show);
  void setAsGroupManagerAction(ui::Control* sender);
  void removeManagerRoleAction(ui::Control* sender);
  void kickMembersAction(ui::Control* sender);
  void setManagerFinish(const Section& members) override;
  // A page of the union's members; the first replaces the list, later ones add to it.
  void parseUnionMemberPage(const std::optional<nlohmann::json>& reply, bool isCache, bool append);
  void loadMoreAction(ui::Control* sender);
  static constexpr std::string_view kSearching = "搜索中...";
  int64_t searchNextCursor = -1;
  // The union's members whose name holds the search text, from the service.
  void doUnionSearchAction();
  // A page of the union search: the first replaces the results, later ones
  // add to them; the footer follows the member pages' rule.
  void parseUnionSearchPage(const std::optional<nlohmann::json>& reply, bool append);
  // The result footer's next-page button.
  void loadMoreSearchAction(ui::Control* sender);
  std::shared_ptr<ui::Button> searchMoreBtn;

  // ---- Search ----
  static constexpr std::string_view kNoResult = "没有找到相关成员";
  // The members whose shown name contains the trimmed text ignoring case, or
  // whose pinyin matches the text as typed (initials too: "zs"), in section
  // and row order.
  static Section filterMembers(const std::vector<Section>& sections, const std::string& typed, bool showGroupNickName);
  // The header's bar only opens the overlay; the overlay's bar is typed into.
  std::shared_ptr<FriendsSearchOverlay> searchOverlay;
  std::shared_ptr<KRSearchBar> searchBar;
  std::shared_ptr<KRSearchBar> searchBar2;
  std::shared_ptr<ui::View> searchMaskVew;
  std::shared_ptr<ui::TableView> searchTableView;
  std::shared_ptr<ui::Label> noResultTipLabel;
  std::string searchContent;
  Section searchGroups;
  void textDidChange(ui::SearchBar& bar, const std::string& text) override;
  void searchButtonClicked(ui::SearchBar& bar) override;
  void cancelButtonClicked(ui::SearchBar& bar) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
  void doSearchGroupMemberAction(const std::string& typed);

  // ---- Cells ----
  void groupMembersAvatarClickSel(GroupMemberCell& cell) override;
  void groupMembersActionClickSel(GroupMemberCell& cell) override;
  void openProfile(const KRGroupMemberInfo& member);

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

 private:
  GroupMembersManViewController() = default;
  bool isUnion() const;
  void loadMembers();
  void loadUnionMembers();
  void refreshMoreFooter();
  void toggleSelected(const Member& member);
  void runTimeSort(int kind);
  void reloadTable();
  void recountTitle();
  // The members the list holds, over all its sections.
  int listedMemberCount() const;
  void applyNickSort();
  std::vector<MemberOperation> actionSheetIndexSel_;
  std::shared_ptr<KRGroupInfo> groupInfo_;
  std::shared_ptr<base::Queue> sortQueue_;
  // Every load and every sort choice starts a new generation; a time sort's
  // result of an older one is dropped.
  uint64_t generation_ = 0;
  int sortsInFlight_ = 0;
  bool liveReplied_ = false;
};

}  // namespace parlix
