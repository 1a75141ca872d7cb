#pragma once
// "联系人黑名单": the users the signed-in user has blocked, fetched page by
// page (a load-more footer once a full page is listed), and released one at
// a time by a swipe or in editing mode.
//
// A page that fails leaves the list and the cursor as they were, so the
// footer asks for the same page again. A user leaves the list only once the
// service has released them.
//
// Main thread; replies reach the screen only while it lives.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix {
namespace ui {
class Button;
class Control;
class ProgressHUD;
class View;
}  // namespace ui

class KRUserInfo;

class BlackListViewController : public KRSuperViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "联系人黑名单";
  static constexpr std::string_view kEditButton = "解除";
  static constexpr std::string_view kDoneButton = "完成";
  static constexpr std::string_view kLoadingHud = "正在获取黑名单";
  static constexpr std::string_view kLoadFailedTip = "获取失败，%@";
  static constexpr std::string_view kAllLoadedTip = "黑名单已经全部加载";
  static constexpr std::string_view kRemovingHud = "正在移出黑名单";
  static constexpr std::string_view kLoadMoreButton = "加载更多";
  static constexpr std::string_view kDeleteConfirmation = "删除";
  static constexpr int32_t kPageSize = 50;
  // The footer shows once the list holds more than this many users.
  static constexpr size_t kFooterAfter = 49;
  static constexpr int64_t kNoMorePages = -1;
  static constexpr double kTipSeconds = 1;
  static constexpr double kFooterHeight = 50;

  std::string className() const override { return "BlackListViewController"; }

  std::vector<std::shared_ptr<KRUserInfo>> blackList;
  int64_t mNextCursor = kNoMorePages;
  std::shared_ptr<ui::TableView> blackListTable;
  std::shared_ptr<ui::View> loadNextPage;
  std::shared_ptr<ui::Button> loadNextButton;
  std::shared_ptr<ui::ProgressHUD> progressHud;

  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;

  // The footer's button: the next page, or the all-loaded tip.
  void loadNextAction(ui::Control* sender);
  // The title bar's right button: editing on or off.
  void editBlackList(ui::Control* sender);
  void setEditing(bool editing, bool animated) override;

  int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return int(blackList.size()); }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewCommitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                   const ui::IndexPath& indexPath) override;
  bool respondsToCommitEditingStyle() const override { return true; }
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
  std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView&,
                                                                         const ui::IndexPath&) override {
    return std::string(kDeleteConfirmation);
  }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  void loadPage(int64_t cursor);
  void showPage(const nlohmann::json& reply);
  void showFooter(bool show);
  void removeUser(const std::shared_ptr<KRUserInfo>& user);
  // HUDs and tips cover the list, not the title bar: the user can leave
  // while a request runs.
  std::shared_ptr<ui::View> hudHost();
  void hideHud();
};

}  // namespace parlix
