#pragma once
// Finds users on the service by phone number or account id and lists them a
// page at a time; a result opens the user's profile. Searches only on the
// Search key. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/base/Error.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix {

class KRSearchBar;
class KRUserInfo;
namespace ui {
class InfiniteScrollView;
class ProgressHUD;
}  // namespace ui

class SearchFriendsResultViewController : public KRSuperViewController,
                                          public ui::SearchBarDelegate,
                                          public ui::TableViewDataSource,
                                          public ui::TableViewDelegate {
 public:
  using UserPtr = std::shared_ptr<KRUserInfo>;

  static constexpr std::string_view kEmptyText = "号码不能为空";
  static constexpr std::string_view kSelfText = "您找的是你自己！";
  static constexpr std::string_view kSearchingText = "正在搜索请稍等";
  static constexpr std::string_view kNotFoundText = "无法找到该用户，请检查输入是否正确后再试";
  static constexpr std::string_view kSourceType = "friend_find";
  static constexpr std::string_view kAvatarPlaceholder = "s_group_head_120_normal@2x.png";
  static constexpr int32_t kPageSize = 20;
  static constexpr double kRowHeight = 61;

  std::string className() const override { return "SearchFriendsResultViewController"; }

  const std::string& searchText() const { return searchText_; }
  void setSearchText(std::string text);

  std::vector<UserPtr> usersInfo;
  int64_t nextCursor = -1;
  std::shared_ptr<KRSearchBar> searchView;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::InfiniteScrollView> loadMore;
  std::shared_ptr<ui::ProgressHUD> progressHud;

  // The signed-in user's uid, or the own phone number however written.
  static bool isOwnAccount(const std::string& text);

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void beginSearchData();
  void loadMoreData();

  // Search field
  void textDidChange(ui::SearchBar& bar, const std::string& text) override;
  void searchButtonClicked(ui::SearchBar& bar) override;
  void cancelButtonClicked(ui::SearchBar& bar) override;

  // Table
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;

 private:
  // The users of one reply page and its cursor; false when the reply failed.
  static bool readPage(const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error,
                       std::vector<UserPtr>& users, int64_t& cursor);
  // Load-more stays on unless the cursor says there is no further page.
  void showLoadMore();

  std::string searchText_;
};

}  // namespace parlix
