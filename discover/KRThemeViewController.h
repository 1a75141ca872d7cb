#pragma once
// One topic of the service: its picture at the top, one section per module
// (a sideways strip of groups) and a last section of feeds: the topic's own,
// then the group feeds attached to it, page by page.
//
// The stored reply of the topic shows first (its first six feeds); the live
// reply shows its first six at once, its whole feed list is read off the main
// thread, and then the first timeline page replaces the list with all the
// topic's feeds followed by the group feeds. Likes, comments, the comment bar,
// the photo browser and the detail screen's reports go through the timeline
// machinery every feed list shares. Main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Feeds/FeedDetailViewControllerDelegate.h"
#include "Utils/Feeds/FeedTimelineCellDelegate2.h"
#include "Utils/Views/SortGroupViewCell.h"
#include "media/Feeds/TimelineComments.h"
#include "media/Feeds/TimelineHost.h"
#include "media/Feeds/TimelineRows.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class ImageView;
class InfiniteScrollView;
class PullToRefreshView;
}  // namespace parlix::ui

namespace parlix {

class KRFeedCommentInfo;
class KRFeedInfo;
class KRFeedLikeInfo;
class KRThemeItem;
class KRUserInfo;

class KRThemeViewController : public KRSuperViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public FeedTimelineCellDelegate2,
                              public SortGroupViewCellDelegate,
                              public FeedDetailViewControllerDelegate,
                              public TimelineHost {
 public:
  using FeedPtr = TimelineHost::FeedPtr;
  using FeedList = TimelineHost::FeedList;

  std::string className() const override { return "KRThemeViewController"; }
  ~KRThemeViewController() override;

  // ---- Constants ----
  static constexpr std::string_view kOldThemesTitle = "往期专题";
  static constexpr std::string_view kLoadFailedText = "加载失败，请检查网络是否连接正常";
  static constexpr double kLoadFailedDuration = 1.0;
  // Prepared for a topic or first page the service refused; not shown.
  static constexpr std::string_view kTopicFailedText = "获取专题信息失败";
  static constexpr std::string_view kTimelineFailedText = "获取专题所有群组feed失败";
  static constexpr std::string_view kRefreshDone = "刷新成功";
  static constexpr std::string_view kRefreshFailed = "刷新失败";
  static constexpr std::string_view kSectionBackground = "1.3.0_neargroup_newheadbg.png";
  static constexpr double kSectionHeaderHeight = 30;
  static constexpr double kModuleRowHeight = 115;
  static constexpr double kHeadHeight = 160;
  // The topic's own feeds shown until the first timeline page.
  static constexpr size_t kFirstFeeds = 6;
  static constexpr int32_t kPageCount = 10;
  static constexpr int32_t kCommentCount = 10;
  static constexpr int32_t kLikeCount = 10;
  static constexpr int64_t kNoMorePages = -1;
  static constexpr std::string_view kGroupSource = "group";
  static constexpr std::string_view kUnionGroupSource = "uni_group";

  // ---- Set by the opener before the page is shown ----
  void setThemeid(std::optional<std::string> id) { themeid = std::move(id); }
  void setThemeTitle(std::optional<std::string> title) { themeTitle = std::move(title); }
  void setBHistory(bool history) { bHistory = history; }
  std::optional<std::string> themeid;
  std::optional<std::string> themeTitle;
  bool bHistory = false;

  // ---- State ----
  std::shared_ptr<KRThemeItem> theme;
  // The topic's modules, one section each.
  nlohmann::json sortGroupTypes = nlohmann::json::array();
  // The rows of the last section; unset until a reply gave some.
  std::optional<FeedList> feedInfos;
  // Every feed of the topic's own list, read after a live topic reply.
  FeedList tempInfos;
  int64_t nextCursor = 0;
  // The table was dragged since the last refresh or keyboard change.
  bool isScrollViewDrag = false;
  bool bViewDisappear = false;

  // ---- Views ----
  std::shared_ptr<ui::View> containerView;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> headView;
  std::shared_ptr<ui::ImageView> headImageView;
  std::shared_ptr<ui::PullToRefreshView> themeControl;
  std::shared_ptr<ui::InfiniteScrollView> infiniteScroll;

  // ---- The shared machinery and its state, by their names ----
  const std::unique_ptr<TimelineRows> rows = std::make_unique<TimelineRows>(*this);
  const std::unique_ptr<TimelineComments> comments = std::make_unique<TimelineComments>(*this, *rows);
  FeedPtr& selectedFeedInfo = rows->selectedFeedInfo;
  std::vector<TimelineRows::BrowserPhoto>& browserPhotos = rows->browserPhotos;
  std::shared_ptr<KRFeedCommentInfo>& replyCommentInfo = comments->replyCommentInfo;
  std::shared_ptr<KRFeedCommentInfo>& selCommentInfo = comments->selCommentInfo;
  ui::Rect& selCellRect = comments->selCellRect;
  int32_t& tableViewContentOffHeigh = comments->tableViewContentOffHeigh;
  int32_t& maxReplyTextLength = comments->maxReplyTextLength;
  std::map<std::string, std::shared_ptr<KRFeedCommentInfo>>& mendaciousDic = comments->mendaciousDic;
  std::map<std::string, std::shared_ptr<KRFeedLikeInfo>>& mendaciousLikedDic = comments->mendaciousLikedDic;
  std::shared_ptr<ui::View>& likeAndCommentActionsView = comments->likeAndCommentActionsView;
  std::shared_ptr<ui::Button>& likeActionBtn = comments->likeActionBtn;
  std::shared_ptr<ui::Button>& commentActionBtn = comments->commentActionBtn;
  std::shared_ptr<ui::Button>& pulishFeedActionBkBtn = comments->pulishFeedActionBkBtn;
  std::shared_ptr<FeedCommentBar>& commentBar = comments->commentBar;
  std::shared_ptr<ui::Button>& bgMarkButtonView = comments->bgMarkButtonView;

  // ---- Screen ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;
  // Pushes the past topics.
  void gotoViewOldThemeList(ui::Control* sender);

  // ---- Loading ----
  void getCacheThemeInfo();
  // The live topic (also the pull-to-refresh); nothing without a topic id.
  void getThemeInfoRefresh();
  // The first timeline page, after each live topic.
  void getThemeFeeds();
  void loadMoreFeeds();
  void themeBeginPull();
  // The header picture, and the header on the table.
  void testScrollView();
  // The feeds of a topic's "Dynamic" → "feedData", in order (any thread).
  static FeedList feedsOfTopic(const nlohmann::json& result, size_t limit = SIZE_MAX);
  // Runs on the parsing thread before the topic's feeds are read.
  std::function<void()> beforeParseForTesting;

  // ---- Table ----
  int numberOfSectionsInTableView(ui::TableView& table) override;
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
  // The feed's group is a real one ("0" or empty: none).
  static bool hasGroup(const KRFeedInfo& feed);

  // ---- Rows ----
  void sortGroupCellImageClickWithCell(SortGroupViewCell& cell, int imageIndex,
                                       const std::shared_ptr<KRGroupInfo>& groupInfo) override;
  void feedTimelineCellClickWithCell(FeedTimelineCell2& cell) override;
  void feedTimelineCellImageClickWithCell(FeedTimelineCell2& cell, int imageIndex) override {
    rows->openPictures(cell, imageIndex);
  }
  void feedTimelineCellAvatarClickWithCell(FeedTimelineCell2& cell) override;
  void feedTimelineCellLikesBgClickWithCell(FeedTimelineCell2& cell) override;
  void feedTimelineCellLikeCommentClickWithCell(FeedTimelineCell2& cell, ui::Rect inCellFrame) override {
    comments->feedTimelineCellLikeCommentClickWithCell(cell, inCellFrame);
  }
  void feedTimelineCellShowMoreClickWithCell(FeedTimelineCell2& cell) override { rows->toggleRowFlag(cell, false); }
  void feedTimelineCellShowMoreCommentClickWithCell(FeedTimelineCell2& cell) override {
    rows->toggleRowFlag(cell, true);
  }
  void feedTimelineCellGroupClickWithCell(FeedTimelineCell2& cell) override;
  void feedTimelineCellShareLinkClickWithCell(FeedTimelineCell2& cell) override { rows->openShareLink(cell); }
  void feedTimelineCellReplyCommentClickWithCell(FeedTimelineCell2& cell, int replyIndex, double rectForCell) override {
    comments->feedTimelineCellReplyCommentClickWithCell(cell, replyIndex, rectForCell);
  }
  void feedCommentCellCommentToClickLinkWithCell(FeedTimelineCell2& cell,
                                                 const std::shared_ptr<KRUserInfo>& user) override;

  // ---- Detail reports ----
  void feedDetailViewControllerDeleteFeed(ui::ViewController*, const FeedPtr& feed) override { rows->feedDeleted(feed); }
  void feedDetailViewControllerChangedFeedComment(ui::ViewController*, const FeedPtr& feed,
                                                  const std::shared_ptr<KRFeedCommentInfo>& comment,
                                                  bool add) override {
    rows->commentChanged(feed, comment, add);
  }
  void feedDetailViewControllerChangedFeedLike(ui::ViewController*, const FeedPtr& feed,
                                               const std::shared_ptr<KRFeedLikeInfo>& like, bool add) override {
    rows->likeChanged(feed, like, add);
  }

  // ---- What the shared machinery asks ----
  ui::ViewController& timelineScreen() override { return *this; }
  std::shared_ptr<ui::NavigationController> timelineNavigationController() const override {
    return navigationController();
  }
  std::shared_ptr<ui::ViewController> timelineBackScreen() override { return self(); }
  std::shared_ptr<ui::TableView> timelineTable() const override { return tableView; }
  std::optional<FeedList>* customFeedInfos(const ui::TableView*) override { return &feedInfos; }
  std::vector<Listing> timelineListings() override { return {{tableView, &feedInfos}}; }
  std::vector<Record> recordsOf(const std::string& id) override;
  std::shared_ptr<ui::View> commentBarContainer() override { return containerView; }
  bool timelineDisappeared() const override { return bViewDisappear; }
  void timelineKeyboardMoved() override { isScrollViewDrag = false; }
  int timelineFeedSection() const override { return int(sortGroupTypes.size()); }
  bool timelineLandsBelowStatusBar() const override { return true; }

 private:
  template <class T>
  std::shared_ptr<T> me() {
    return std::dynamic_pointer_cast<T>(self());
  }
  void buildViews();
  // A topic reply (stored or live) on the page: the record, title, modules, header.
  void showTopic(const nlohmann::json& result);
  void themeInfoAnswered(const std::optional<nlohmann::json>& reply);
  void topicFeedsParsed(uint64_t generation, const nlohmann::json& result, FeedList feeds);
  void firstPageAnswered(uint64_t firstPage, const std::optional<nlohmann::json>& reply);
  void nextPageAnswered(uint64_t firstPage, const std::optional<nlohmann::json>& reply);
  void setFooterShown(bool shown);
  void openProfile(const std::shared_ptr<KRUserInfo>& user, const FeedPtr& feed);
  void push(const ui::ViewControllerPtr& screen);
  // Counts live topic replies: a parse finished after a newer reply is stale.
  uint64_t topicGeneration_ = 0;
  // Counts first pages: a next page asked before the newest first page
  // continued a list that is gone.
  uint64_t firstPages_ = 0;
  bool liveTopicAnswered_ = false;
};

}  // namespace parlix
