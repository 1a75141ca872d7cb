#pragma once
// Finding groups by a typed keyword or a tapped tag. Before a search it
// offers tags (the opener's or the service's hot ones); results come page by
// page with the shared group row and open the group's page.
//
// Each search is numbered: a reply of an earlier search never replaces a
// later one's results, and loading more asks with the keyword and kind of
// the search that made the list, whatever the bar holds by then.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/KRHotTagView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class InfiniteScrollView;
class Label;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;
class KRSearchBar;

class GroupSearchViewController : public KRSuperViewController,
                                  public ui::SearchBarDelegate,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public HotTagDelegator {
 public:
  std::string className() const override { return "GroupSearchViewController"; }

  static constexpr std::string_view kTitle = "搜索群组";
  static constexpr std::string_view kHotTitle = "热门标签";
  static constexpr std::string_view kTagTitleFormat = "\"%@\"标签";
  static constexpr std::string_view kSearching = "搜索中...";
  static constexpr std::string_view kNoResult = "没有找到相关群组";
  static constexpr int kPageSize = 20;
  // Unions are left out of tag searches.
  static constexpr int kOrdinaryGroups = 0;

  void setTitleName(std::string name) { titleName = std::move(name); }
  void setTagArray(std::vector<std::string> tags) { tagArray = std::move(tags); }
  std::string titleName;
  std::vector<std::string> tagArray;

  std::string searchContent;
  bool isSearchTags = false;
  int64_t nextCursor = -1;
  double latitude = 0;
  double longitude = 0;
  std::vector<std::shared_ptr<KRGroupInfo>> filteredListContent;

  std::shared_ptr<KRSearchBar> searchBar;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::Label> noResultTipLabel;
  std::shared_ptr<KRHotTagView> hotTagView;
  std::shared_ptr<ui::InfiniteScrollView> loadMore;

  // YES a tag search, NO a keyword search, of what the bar holds.
  void doSearchAction(bool tags);
  void loadMoreData();

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;

  // ---- Tags ----
  bool answersDidSelectHotTag() const override { return true; }
  void didSelectHotTag(const std::string& tag) override;

  // ---- Search bar ----
  void textDidChange(ui::SearchBar& bar, const std::string& text) override;
  void searchButtonClicked(ui::SearchBar& bar) override;
  void cancelButtonClicked(ui::SearchBar& bar) override;

  // ---- Table ----
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  void buildTagView(const std::string& title, std::vector<std::string> tags);
  void askForTags();
  void askForPosition();
  void showTagsAgain();
  // Sends page `page` of the search; the reply goes to `onReply` unless a
  // later search has started.
  void send(bool tags, const std::string& content, int64_t page, bool appending);

  // The search that made the list: its number, kind and text.
  uint64_t searchNumber_ = 0;
  bool listTags_ = false;
  std::string listContent_;
  std::shared_ptr<ui::ProgressHUD> hud_;
};

}  // namespace parlix
