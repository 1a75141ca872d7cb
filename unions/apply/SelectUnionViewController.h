#pragma once
// Finds unions by keyword and applies, for one group, to join the union the
// user picks (one at most). On success the opener is told, a tip shows and
// the screen closes a second later; the union decides elsewhere.
//
// Only the latest search fills the list: a reply to an earlier search, or to
// a keyword the bar no longer holds, is dropped, and one arriving after the
// text was cleared brings nothing back.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Groups/NewGroupCell.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class Button;
class InfiniteScrollView;
class Label;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;
class KRSearchBar;

class SelectUnionViewController : public KRSuperViewController,
                                  public ui::SearchBarDelegate,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public INewGroupCellDelegate {
 public:
  static constexpr std::string_view kTitle = "选择联盟";
  static constexpr std::string_view kSearchPlaceholder = "搜索联盟名称";
  static constexpr std::string_view kSearching = "搜索中...";
  static constexpr std::string_view kNothingSearched = "输入联盟名称搜索，选择要加入的联盟";
  static constexpr std::string_view kNoResult = "没有找到相关的联盟";
  static constexpr std::string_view kApplyTitle = "申请加入";
  static constexpr std::string_view kApplied = "申请成功，正等待审核。";
  static constexpr std::string_view kApplyFailed = "申请失败，请检查网络是否连接正常";
  static constexpr std::string_view kChosen = "s_choose_hover_bg.png";
  static constexpr std::string_view kNotChosen = "s_choose_bg.png";
  static constexpr std::string_view kBarButton = "s_new_green_action.png";
  static constexpr std::string_view kBarButtonDisabled = "15_chat_face_send_disable.png";
  static constexpr std::string_view kSearchType = "union_group";
  static constexpr int32_t kPageSize = 20;
  static constexpr double kRowHeight = 68;
  static constexpr double kAvatarSide = 54;
  static constexpr double kContainerLeft = 32;
  static constexpr double kNothingSearchedY = 110;
  static constexpr double kNoResultGap = 40;
  static constexpr double kBarHeight = 50;
  static constexpr double kCloseDelay = 1.0;

  static std::shared_ptr<SelectUnionViewController> make();
  std::string className() const override { return "SelectUnionViewController"; }

  // ---- Set by the opener ----
  std::shared_ptr<KRGroupInfo> groupInfo;
  // The opener's applyFinishFromVc:, when it answers it.
  std::function<void(SelectUnionViewController&)> applyFinishFromVc;

  // ---- State ----
  std::vector<std::shared_ptr<KRGroupInfo>> unionGroups;
  std::vector<std::shared_ptr<KRGroupInfo>> selectedUnion;  // empty or one
  std::string searchContent;
  // The page to ask next; -1 at the end, 0 before any search.
  int64_t nextCursor = 0;

  std::shared_ptr<KRSearchBar> searchBar;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::InfiniteScrollView> loadMore;
  std::shared_ptr<ui::View> bottomNavContainerView;
  std::shared_ptr<ui::Button> applyButton;
  std::shared_ptr<ui::Label> noResultTipLabel;
  std::shared_ptr<ui::Label> seachResultNoneTipLabel;

  void applyUnionGroupAction(ui::Control* sender);
  void loadMoreData();
  void refreshBottomNavView();
  void refreshNoResultTip();
  void refreshSearchNoneTip();

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

  bool searchBarShouldBeginEditing(ui::SearchBar& bar) override;
  void cancelButtonClicked(ui::SearchBar& bar) override;
  void searchButtonClicked(ui::SearchBar& bar) override;
  void textDidChange(ui::SearchBar& bar, const std::string& text) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;

  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

  void groupAvatarClickFromCell(NewGroupCell& cell) override;

 private:
  SelectUnionViewController() = default;
  void doSearch();
  void sendSearch(const std::string& key, int64_t page, bool appending);
  void searchReplied(const std::optional<nlohmann::json>& reply, uint64_t number, const std::string& key);
  void pageReplied(const std::optional<nlohmann::json>& reply, uint64_t number);
  void compact(NewGroupCell& cell);

  std::shared_ptr<ui::ProgressHUD> hud_;
  // An application on its way: a second tap would only be refused as pending.
  bool applying_ = false;
  // Counts new searches: a reply tagged with an older number is stale.
  uint64_t searchNumber_ = 0;
  // The keyword the list was found with; further pages ask for it.
  std::string listContent_;
};

}  // namespace parlix
