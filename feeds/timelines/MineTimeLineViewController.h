#pragma once
// One timeline screen for four lists chosen by its opener (acType): a
// user's group statuses (0), the activities a user created (1) or joined
// (2), and a group's activities (3, also the "活动" tab of the group
// container). With the chooser (bChoose) the title bar switches between the
// created and joined lists, each with its own table, list and cursor.
//
// Each list shows its stored first page, then the live one; further pages
// load at its end, a pull refreshes it, and an empty list shows its tip (a
// VIP group's visitor sees the visitor tip instead). Likes, comments and cell
// actions are the shared timeline machinery's (TimelineRows,
// TimelineComments), owned here. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRGroupMainVCDelegate.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Feeds/FeedDetailViewControllerDelegate.h"
#include "Utils/Feeds/FeedTimelineCellDelegate2.h"
#include "media/Feeds/TimelineComments.h"
#include "media/Feeds/TimelineHost.h"
#include "media/Feeds/TimelineRows.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class ActivityIndicator;
class Button;
class ImageView;
class InfiniteScrollView;
}  // namespace parlix::ui

namespace parlix {

class FeedChooseButton;
class KRGroupInfo;
class KRUserInfo;

class MineTimeLineViewController : public KRSuperViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate,
                                   public KRGroupMainVCDelegate,
                                   public FeedTimelineCellDelegate2,
                                   public FeedDetailViewControllerDelegate,
                                   public TimelineHost {
 public:
  using FeedPtr = TimelineHost::FeedPtr;
  using FeedList = TimelineHost::FeedList;

  std::string className() const override { return "MineTimeLineViewController"; }
  ~MineTimeLineViewController() override;

  // ---- Constants ----
  static constexpr int kStatuses = 0;
  static constexpr int kCreated = 1;
  static constexpr int kJoined = 2;
  static constexpr int kGroupActivities = 3;
  static constexpr int kPageCount = 10;
  static constexpr int64_t kFirstPageCursor = -1;
  static constexpr int64_t kNoMorePages = -1;
  // The timeline's "feature" of activities.
  static constexpr int32_t kActivityFeature = 2;
  static constexpr std::string_view kMyStatusesTitle = "我的群动态";
  static constexpr std::string_view kStatusesTitleFormat = "%@的群动态";
  static constexpr std::string_view kCutStatusesTitleFormat = "%@...的群动态";
  // Names counted (a Chinese character as two) under this stay whole; longer ones are cut to kNameCut.
  static constexpr int64_t kWholeNameBelow = 6;
  static constexpr int64_t kNameCut = 4;
  static constexpr std::string_view kActivitiesTitle = "活动";
  static constexpr std::string_view kPublishTitle = "发起活动";
  static constexpr std::string_view kNoRightTip = "您没有足够的权限！";
  static constexpr std::string_view kLoadFailedText = "加载失败，请检查网络是否连接正常";
  static constexpr double kWarningHUDDuration = 1.5;
  static constexpr std::string_view kNoStatusesPicture = "s_group_no_news.png";
  static constexpr std::string_view kNoCreatedPicture = "1.8_activity_fromMe_blankpage.png";
  static constexpr std::string_view kNoJoinedPicture = "1.8_activity_join_blankpage.png";
  static constexpr std::string_view kNoGroupActivityPicture = "1.8_activity_group_blankpage.png";
  static constexpr std::string_view kVisitorPicture = "1.8_vipgroup_visitor_tip.png";
  static constexpr std::string_view kCreatePicture = "s_new_green_action.png";
  static constexpr std::string_view kCreateDisabledPicture = "15_chat_face_send_disable.png";
  static constexpr std::string_view kCreateTitle = "发起活动";
  static constexpr double kPinnedRowHeight = 61;
  static constexpr double kPullDistance = 60;
  static constexpr double kBottomBarHeight = 49;
  static constexpr std::string_view kStatusWriteKey = "STATUS_W_ROLE";
  static constexpr std::string_view kActivityWriteKey = "ACTIVITY_W_ROLE";

  // ---- Configuration, before the view loads ----
  int acType = kStatuses;
  std::shared_ptr<KRGroupInfo> groupInfo;
  std::shared_ptr<KRUserInfo> userInfo;
  bool bChoose = false;
  std::weak_ptr<ui::ViewController> ownerViewController;

  // ---- State ----
  // Unset until the first page arrived.
  std::optional<FeedList> feedInfos;
  std::optional<FeedList> joinActivityInfos;
  // 0 before any page; -1 no further page.
  int64_t nextCursor = 0;
  int64_t joinNextCursor = 0;
  // Counts each list's first pages: a next page asked before the newest
  // first page continued a list that is gone.
  uint64_t feedFirstPages = 0;
  uint64_t joinFirstPages = 0;
  double originalFrameHeight = 0;
  double delFrameHeight = 0;
  bool bViewDisappear = false;
  bool readyForRefresh = false;
  bool isScrollViewDrag = false;

  // ---- Concern objects (the shared timeline machinery) ----
  const std::unique_ptr<TimelineRows> rows = std::make_unique<TimelineRows>(*this);
  const std::unique_ptr<TimelineComments> comments = std::make_unique<TimelineComments>(*this, *rows);

  // ---- Views ----
  std::shared_ptr<ui::View> containerView;
  std::shared_ptr<ui::TableView> feedTableView;
  std::shared_ptr<ui::TableView> joinTableView;
  // The table of the current mode: one of the two.
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::InfiniteScrollView> feedInfiniteScroll;
  std::shared_ptr<ui::InfiniteScrollView> joinInfiniteScroll;
  std::shared_ptr<ui::ImageView> noFeedTipImageView;
  std::shared_ptr<ui::View> noActivityTipView;
  std::shared_ptr<ui::ImageView> noActivityImageView;
  std::shared_ptr<ui::View> bottomNavContainerView;
  std::shared_ptr<ui::Button> createButton;
  std::shared_ptr<FeedChooseButton> feedChooseButton;

  // ---- Screen ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;
  // The owner's navigation when it has one, else the screen's own.
  std::shared_ptr<ui::NavigationController> timelineNavigationController() const override;
  // The group container hosting the screen, if that is the owner.
  std::shared_ptr<ui::ViewController> groupMainVc() const;

  // ---- Modes, pages ----
  void refreshDataSource();
  void feedsTypeSwitch(int type, bool needCacheFeeds, bool needRefreshFeeds);
  void getCacheFeeds(int mode);
  void refreshFeeds(int mode);
  void refreshCommonFeeds();
  void refreshGroupActivityFeeds() { refreshFeeds(kGroupActivities); }
  void doRefreshFeedsRespond(int mode, const std::optional<nlohmann::json>& reply, bool isCache);
  void loadMoreFeeds(const ui::TableView* table);
  void refreshViewUI();
  void refreshBottomNavView();
  std::optional<FeedList>* customFeedInfos(const ui::TableView* table) override;
  // The busy indicator of the current mode's refresh; none in modes 1 and 2.
  std::shared_ptr<ui::ActivityIndicator> busyIndicator() const;
  // The title of a user's group statuses.
  static std::string statusesTitleFor(const KRUserInfo& user, const std::optional<std::string>& signedInUid);

  // ---- Rights, creating activities ----
  bool isAllowNormalPublishFeed() const;
  bool isAllowNormalPublishActivity() const;
  bool isVIPGroup() const;
  void publishAction(ui::Control* sender);
  void createActivity(ui::Control* sender);
  void createActivityViewController(ui::ViewController& creator, const std::optional<std::string>& feedId);

  // ---- Container hooks ----
  void switchViewToShow(bool shown) override;
  void refreshGroupInfo(const std::shared_ptr<KRGroupInfo>& group) override;
  void setSubViewTableViewDelHeight(double height) override;
  void titleButtonFrameChanged(double height) override;

  // ---- Rows ----
  int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;

  // Cell taps: the author's profile and the group line here, the rest the shared machinery's.
  void feedTimelineCellAvatarClickWithCell(FeedTimelineCell2& cell) override;
  void feedTimelineCellGroupClickWithCell(FeedTimelineCell2& cell) override;
  void feedCommentCellCommentToClickLinkWithCell(FeedTimelineCell2& cell,
                                                 const std::shared_ptr<KRUserInfo>& user) override;
  void feedTimelineCellClickWithCell(FeedTimelineCell2& cell) override;
  void feedTimelineCellImageClickWithCell(FeedTimelineCell2& cell, int imageIndex) override {
    rows->openPictures(cell, imageIndex);
  }
  void feedTimelineCellShowMoreClickWithCell(FeedTimelineCell2& cell) override { rows->toggleRowFlag(cell, false); }
  void feedTimelineCellShowMoreCommentClickWithCell(FeedTimelineCell2& cell) override {
    rows->toggleRowFlag(cell, true);
  }
  void feedTimelineCellShareLinkClickWithCell(FeedTimelineCell2& cell) override { rows->openShareLink(cell); }
  void feedTimelineCellLikeCommentClickWithCell(FeedTimelineCell2& cell, ui::Rect inCellFrame) override {
    comments->feedTimelineCellLikeCommentClickWithCell(cell, inCellFrame);
  }
  void feedTimelineCellReplyCommentClickWithCell(FeedTimelineCell2& cell, int replyIndex,
                                                 double rectForCell) override {
    comments->feedTimelineCellReplyCommentClickWithCell(cell, replyIndex, rectForCell);
  }

  // Detail reports.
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
  // The owner when one is set, else the screen.
  std::shared_ptr<ui::ViewController> timelineBackScreen() override;
  std::shared_ptr<ui::TableView> timelineTable() const override { return tableView; }
  std::vector<Listing> timelineListings() override;
  // Every entry of the created or group list, the first of the joined list.
  std::vector<Record> recordsOf(const std::string& id) override;
  std::shared_ptr<ui::View> commentBarContainer() override { return view(); }
  double keyboardLift() const override { return delFrameHeight; }
  bool timelineDisappeared() const override { return bViewDisappear; }

 private:
  template <class T>
  std::shared_ptr<T> me() {
    return std::dynamic_pointer_cast<T>(self());
  }
  void buildViews();
  // One step of the pull: true when it started a refresh.
  bool pullRefreshStep(ui::ScrollView& scrollView, bool released);
  void installLoadMore(const std::shared_ptr<ui::TableView>& table);
  // The mode whose list a table shows.
  int modeOfTable(const ui::TableView* table) const;
  std::shared_ptr<ui::TableView> tableOfMode(int mode) const;
  std::optional<FeedList>& listOf(int mode) { return mode == kJoined ? joinActivityInfos : feedInfos; }
  int64_t& cursorOf(int mode) { return mode == kJoined ? joinNextCursor : nextCursor; }
  uint64_t& firstPagesOf(int mode) { return mode == kJoined ? joinFirstPages : feedFirstPages; }
  void setFooterShown(int mode, bool shown);
  bool sendPage(int mode, int64_t cursor, const std::optional<std::string>& groupId, int32_t tag, base::Error* error);
  void showTip(std::string_view picture, ui::Rect frame);
  void hideTip();
  void pushCreator();
  // The group id the load-more handler of the group list was installed with.
  std::optional<std::string> loadMoreGroupId_;
};

}  // namespace parlix
