#pragma once
// The discovery tab root: a self-paging banner of topics over a short table
// of entries (featured unions, group categories, nearby groups, meal
// invitations, people nearby), a group search field and a "创建" button in
// the title bar. It keeps the unread counts of the greetings ("6") and meal
// invitation ("7") conversations, the meal entry's "HOT" mark and whether
// the service holds the user's position (the footprint).
//
// The banner shows N topics on N + 2 pages: a copy of the last topic, the
// topics, a copy of the first, so that paging wraps without a visible jump.
// Its timer turns a page every 4 s while the tab is shown and the banner is
// not held.
//
// Screens open on the tab's own stack, or on the tab container's. The
// service is asked only after the first frame. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Model/KRThemeItem.h"
#include "Utils/Controllers/NearByPeopleViewControllerDelegate.h"
#include "Utils/Controllers/SuperMainViewController.h"
#include "data/KRMessageListener.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix::base {
class Timer;
}  // namespace parlix::base

namespace parlix::ui {
class Button;
class NavigationController;
class PageControl;
class PullToRefreshView;
class ScrollView;
}  // namespace parlix::ui

namespace parlix {

class KRConversationInfo;
class KRSearchBar;
class foundItemCell;

class FoundViewController : public SuperMainViewController,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate,
                            public ui::SearchBarDelegate,
                            public KRMessageListener,
                            public NearByPeopleViewControllerDelegate {
 public:
  static constexpr std::string_view kTitle = "发现";
  static constexpr std::string_view kCreateTitle = "创建";
  static constexpr std::string_view kSearchPlaceholder = "搜索群组";

  // The rows: title, icon and analytics event ("" none), by section and row.
  struct Row {
    std::string_view title;
    std::string_view icon;
    std::string_view event;
  };
  static constexpr Row kRows[2][3] = {
      {{"精选联盟", "1.6_union_group_icon@2x.png", "group_categorygroup"},
       {"分类群组", "1.6_group_group_type@2x.png", "group_categorygroup"},
       {"附近群组", "1.6_group_group_nearby@2x.png", "group_nearbygroup"}},
      {{"蹭饭", "2.0_group_group_cengfan@2x.png", ""},
       {"附近的人", "1.6_group_people_nearby@2x.png", "group_nearbypeople"},
       {}}};
  static constexpr std::string_view kRubMealRow = "蹭饭";
  static constexpr std::string_view kFootprintMark = "1.6_found_nearby_people_right@2x.png";
  static constexpr std::string_view kNewFeatureText = "HOT";
  static constexpr double kRowHeight = 48;
  static constexpr double kSectionHeaderHeight = 14;

  // The system conversations whose unread counts the rows show.
  static constexpr std::string_view kGreetingsPeer = "6";
  static constexpr std::string_view kMealInvitationPeer = "7";

  // Per-account user-defaults keys (joined to the uid with "%@_%@").
  static constexpr std::string_view kFootprintTimeKey = "footprintTime";
  static constexpr std::string_view kRubMealClickKey = "new_feature_rubmeal_click";
  static std::string accountKey(std::string_view key, std::string_view uid);

  // The banner.
  static constexpr std::string_view kAdsId = "app_lb_1";
  static constexpr int kAdsButtonTagBase = 10010;
  static constexpr double kAdsInterval = 4.0;
  static constexpr double kAdsHeight = 130;
  static constexpr std::string_view kAdsPlaceholder = "s_n_feed_img_middle.png";
  static constexpr std::string_view kLoadFailedText = "加载失败，请检查网络是否连接正常";
  static constexpr double kLoadFailedDelay = 1.0;
  static constexpr std::string_view kRefreshDoneText = "刷新成功";
  static constexpr std::string_view kRefreshFailedText = "刷新失败";

  // Analytics.
  static constexpr std::string_view kLoadEvent = "group";
  static constexpr std::string_view kCreateEvent = "group_creategroup";

  FoundViewController();
  ~FoundViewController() override;
  std::string className() const override { return "FoundViewController"; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;

  // ---- Views ----
  std::shared_ptr<ui::TableView> tableview;
  std::shared_ptr<KRSearchBar> searchBar;
  std::shared_ptr<ui::View> adsViewContainer;
  std::shared_ptr<ui::ScrollView> adsScrollView;
  std::shared_ptr<ui::PageControl> adsPageControl;
  std::shared_ptr<ui::PullToRefreshView> refreshControl;

  // ---- State ----
  std::vector<KRThemeItemPtr> adsThemeArray;
  std::vector<std::string> hotUnionImageUrlsArray;
  int32_t unreadMsgNum = 0;
  int32_t unreadFreeFoodMsg = 0;
  std::shared_ptr<KRConversationInfo> cvs;
  bool isFootprintSaved = false;
  // A drag of the entry table began since the banner was last built.
  bool isScrollViewDrag = false;

  bool isAutoScrolling() const { return myTimer_ != nullptr; }
  // Table reloads, whole or by row, for tests that a change caused none.
  int tableReloadsForTesting() const { return tableReloads_; }

  // ---- Operations ----
  // Asks the service whether it holds the user's position.
  void getFootprintBoolValue();
  // The banner from the engine's stored reply, then from the service.
  void getCacheThemeAds();
  void getGroupThemeAds();
  // A pull: fetches the banner again, but only after a drag of the table.
  void themeBeginPull();
  // Builds the banner pages from adsThemeArray.
  void refreshAdsScrollView();
  void scrollToNextPage();
  void handleClickAtAdsButton(const ui::Button& button);
  // The featured unions' pictures for the first row (nothing calls it yet).
  void getTopRecommendUnionInfo();
  void startTimer();
  void stopTimer();

  // The row openings, as a tap does them.
  void openRow(const ui::IndexPath& indexPath);
  void createGroup();

  // ---- Table ----
  int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
  int tableViewNumberOfRowsInSection(ui::TableView&, int section) override { return section == 0 ? 3 : 2; }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  double tableViewHeightForHeaderInSection(ui::TableView&, int) override { return kSectionHeaderHeight; }
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  double tableViewHeightForFooterInSection(ui::TableView&, int) override { return 0; }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

  // ---- Scrolling (the table and the banner) ----
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

  // ---- Search field ----
  bool searchBarShouldBeginEditing(ui::SearchBar& bar) override;

  // ---- KRMessageListener ----
  void conversationUnreadedNumChange(const ConversationPtr& conversation) override;

  // ---- NearByPeopleViewControllerDelegate ----
  void handleFootprint(bool saved) override;

 private:
  std::shared_ptr<ui::NavigationController> navigation() const;
  void push(const ui::ViewControllerPtr& screen);
  void reloadTable();
  void reloadRow(const ui::IndexPath& indexPath, ui::TableViewRowAnimation animation);
  void fillCell(foundItemCell& cell, const ui::IndexPath& indexPath);
  void applyBannerReply(const std::optional<nlohmann::json>& reply);
  void pageControlTapped();
  // The page shown at banner position c: N − 1 for the leading copy, 0 for the trailing one.
  int dotForPosition(int position) const;
  int nearestPosition() const;
  void scrollBannerTo(int position, bool animated);
  // The banner came to rest after the user's drag: off the copies.
  void bannerSettled();
  bool rubMealClicked() const;
  void observeApplication();

  std::shared_ptr<base::Timer> myTimer_;
  std::vector<base::ScopedObservation> observations_;
  // A live banner list was taken: a stored one read later is older.
  bool liveBannerTaken_ = false;
  int tableReloads_ = 0;
};

}  // namespace parlix
