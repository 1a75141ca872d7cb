#pragma once
// Chooses members of one group, never the signed-in user: the managers
// first, the chosen ones in a strip of avatars at the bottom, "全选" for all.
// Several members or one (one is reported at every tap). The picker never
// closes itself: the opener's callbacks pop or dismiss it; "cancel" is heard
// only when it was presented.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Groups/GroupMemberCell.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix {

class KRGroupInfo;
class KRGroupMemberInfo;
class KRSearchBar;

class KRGroupMemberSelectVc : public KRSuperViewController,
                              public ui::SearchBarDelegate,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate {
 public:
  using Member = std::shared_ptr<KRGroupMemberInfo>;
  static constexpr std::string_view kTitle = "选择群成员";
  static constexpr std::string_view kChatRoomTitle = "选择成员";
  static constexpr std::string_view kSelectAll = "全选";
  static constexpr std::string_view kSelectNone = "全不选";
  static constexpr std::string_view kLimitTip = "已达添加人数上限！";
  static constexpr std::string_view kLoading = "正在加载群成员...";
  static constexpr std::string_view kConfirm = "确定";
  static constexpr double kStripAvatar = 36;
  static constexpr double kStripGap = 6;
  static constexpr double kBottomHeight = 50;

  static std::shared_ptr<KRGroupMemberSelectVc> make();
  std::string className() const override { return "KRGroupMemberSelectVc"; }

  // The list's header for a source type; others read as 3.
  static std::string headerTextFor(int sourceType);
  static bool offersSelectAll(int sourceType) { return sourceType != 6; }
  // Whispers hidden from members explain the picker once per account: 1 for
  // pictures, 2 for voices; no other type has a notice.
  static constexpr std::string_view kNoticePicture = "my_image_selected_groupMember_notice";
  static bool showsNoticeOnce(int sourceType) { return sourceType == 1 || sourceType == 2; }

  // The lists a row belongs to: the search results and the main list.
  static constexpr int kSearchListTag = 100;
  static constexpr int kMainListTag = 101;
  // Searching slides the screen up by this much and fades the title bar.
  static constexpr double kSearchShift = 47;
  static constexpr double kSearchDuration = 0.3;

  void setGroupInfo(std::shared_ptr<KRGroupInfo> groupInfo);
  int sourceType = 3;
  bool bMultiSelect = true;
  bool isChatRoom = false;
  // Chosen before (type 5: the members already in the conference).
  std::vector<Member> hadSelectedMembers;
  std::function<void(const std::vector<Member>&)> didSelectContacts;
  std::function<void()> didCancel;

  std::vector<Member> allGroupMembers;
  std::vector<Member> selectedMembers;
  bool isSelectedAlready(const std::string& uid) const;
  bool isAlreadyAdd(const std::string& uid) const;
  // The member list's reply: everyone but the signed-in user, managers first.
  void parseMembers(const std::optional<nlohmann::json>& reply);
  // Toggles the member at `row` of the list `tag` names: the limit, single
  // choice, the strip.
  void handleSelectAt(int row, int tag = kMainListTag);
  void selectAllAction(ui::Control* sender);
  void confirmAction();
  std::string selectAllTitle() const;

  // ---- Search ----
  // The listed members whose nickname holds the text or whose pinyin matches
  // it, in list order.
  static std::vector<Member> membersMatching(const std::vector<Member>& members, const std::string& text);
  std::vector<Member> filterMembers;
  std::shared_ptr<KRSearchBar> searchBar;
  std::shared_ptr<ui::TableView> searchTableView;
  std::shared_ptr<ui::View> maskView;
  std::shared_ptr<ui::View> noticeView;
  bool isSearching() const { return searching_; }
  void beginSearch();
  void endSearch(bool animated);
  void textDidBeginEditing(ui::SearchBar& bar) override;
  void textDidChange(ui::SearchBar& bar, const std::string& text) override;
  void searchButtonClicked(ui::SearchBar& bar) override;
  void cancelButtonClicked(ui::SearchBar& bar) override;

  std::shared_ptr<ui::TableView> groupMemberTable;
  std::shared_ptr<ui::View> bottomView;
  std::shared_ptr<ui::View> bottomGrid;
  std::shared_ptr<ui::Button> bottomAddBtn;

  int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {
    return GroupMemberCell::kRowHeight;
  }
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;
  void backAction(ui::Control* sender) override;

 private:
  KRGroupMemberSelectVc() = default;
  void loadMembers();
  void showNoticeIfDue();
  const std::vector<Member>& listFor(const ui::TableView& table) const;
  void reloadStrip();
  void refreshSelectAllTitle();
  void report();
  std::shared_ptr<KRGroupInfo> groupInfo_;
  bool searching_ = false;
  // The view's frame before a search moved it.
  ui::Rect restingFrame_;
};

}  // namespace parlix
