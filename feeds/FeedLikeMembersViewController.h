#pragma once
// The users who liked a feed or, for a meal invitation, who applied to it.
// Pages of 30, the first read from the reply cache and then live (each
// first page replaces the list, later pages are appended); a row opens the
// user's profile with the feed's group as where it was opened from.
//
// The next cursor is 0 until a reply gives one and -1 when the service has
// nothing more; at either the list's end asks nothing. In applicant mode a
// failed live first page is dropped silently: the cached page stays.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class InfiniteScrollView;
}  // namespace parlix::ui

namespace parlix {

class KRFeedInfo;
class KRFeedLikeInfo;
class KRRubMealInfo;
class KRUserInfo;

class FeedLikeMembersViewController : public KRSuperViewController,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate {
 public:
  std::string className() const override { return "FeedLikeMembersViewController"; }

  static constexpr std::string_view kLikesTitle = "赞过的人";
  static constexpr std::string_view kApplicantsTitle = "报名的人";
  static constexpr int32_t kPageCount = 30;
  static constexpr int64_t kFirstPage = -1;
  static constexpr int64_t kNoMore = -1;
  static constexpr double kRowHeight = 44;
  static constexpr std::string_view kSourceGroup = "group";
  static constexpr std::string_view kSourceUnion = "uni_group";

  // Set by the opener before the screen loads.
  std::shared_ptr<KRFeedInfo> feedInfo;
  void setFeedInfo(std::shared_ptr<KRFeedInfo> feed) { feedInfo = std::move(feed); }

  // The rows in order: likes in like mode, applicants in applicant mode.
  std::vector<std::shared_ptr<KRFeedLikeInfo>> likes;
  std::vector<std::shared_ptr<KRRubMealInfo>> applicants;
  int64_t nextCursor = 0;

  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::InfiniteScrollView> loadMore;

  // A meal invitation's applicants rather than a feed's likers.
  bool isRubMealFeed() const;
  // The user a row shows; null when it has none.
  std::shared_ptr<KRUserInfo> userAtRow(int row) const;

  void viewDidLoad() override;
  void viewDidUnload() override;
  void initNormalTitleNavBarSubviews() override;

  // The paging handler of the list's end.
  void loadMorePage();

  int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  // Sends the mode's request for one page; false when it could not be made.
  bool sendPage(int64_t cursor, std::function<void(const std::optional<nlohmann::json>&)> done);
  void readCachedFirstPage();
  void refreshFirstPage();
  void doRefreshLikeRespond(const std::optional<nlohmann::json>& reply);
  // Replaces or extends the rows from a page's "result".
  void takeRows(const nlohmann::json& result, bool append);
  void setNextCursor(const nlohmann::json& result);
};

}  // namespace parlix
