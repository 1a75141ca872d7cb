#pragma once
// The friends' timeline tab: the feeds of the user's friends (source 1) or
// the feeds collected from all the user's groups (source 2), each in its own
// table under one shared header (the user's cover and avatar, and the entry
// to the notices of "my messages" while some are unread). A switch in the
// title bar chooses the source; a dot on each side marks unread feeds.
//
// Each list shows its stored first page, then the live one; further pages
// load at its end and a pull on the header refreshes it. The camera button
// starts publishing and feeds being published show at once as placeholders.
// Likes, comments and cell actions are the shared timeline machinery's
// (TimelineRows, TimelineComments; the header's TimelineHeader), owned here.
// A four-page guide covers the window on the first visit. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/SuperMainViewController.h"
#include "Utils/Feeds/FeedDetailViewControllerDelegate.h"
#include "Utils/Feeds/FeedTimelineCellDelegate2.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "data/KRGroupsManager.h"
#include "data/KRMessageListener.h"
#include "feeds/timelines/TimelineHeader.h"
#include "media/Feeds/TimelineComments.h"
#include "media/Feeds/TimelineHost.h"
#include "media/Feeds/TimelineRows.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class Button;
class ImageView;
class InfiniteScrollView;
class Label;
class ScrollView;
}  // namespace parlix::ui

namespace parlix {

class FeedChooseButton;
class KRConversationInfo;
class KRMsgItemInfo;

class FriendsTimelineViewController : public SuperMainViewController,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate,
                                      public KRTabBarControllerSubVcProtocol,
                                      public KRMessageListener,
                                      public KRGroupsManagerListener,
                                      public FeedTimelineCellDelegate2,
                                      public FeedDetailViewControllerDelegate,
                                      public TimelineHost,
                                      public TimelineHeaderHost {
 public:
  using FeedPtr = TimelineHost::FeedPtr;
  using FeedList = TimelineHost::FeedList;

  std::string className() const override { return "FriendsTimelineViewController"; }
  ~FriendsTimelineViewController() override;

  // ---- Constants ----
  static constexpr int kFriendsSource = 1;
  static constexpr int kGroupsSource = 2;
  static constexpr int kPageCount = 10;
  static constexpr int64_t kFirstPageCursor = -1;
  static constexpr int64_t kNoMorePages = -1;
  static constexpr std::string_view kTitle = "朋友圈";
  static constexpr std::string_view kFeedTypeKey = "FriendsTimeLine_Feed_Type";
  static constexpr std::string_view kGuideKey = "FriendsTimelineViewController";
  static constexpr std::string_view kFeedEvent = "feed";
  static constexpr std::string_view kFeedPhotoEvent = "feed_photo";
  static constexpr std::string_view kCameraPicture = "1.3.0_friendsQuan_camera_Icon@2x.png";
  static constexpr std::string_view kCameraHoverPicture = "1.3.0_friendsQuan_camera_Icon_hover@2x.png";
  static constexpr std::string_view kBadgePicture = "s_n_round_red_dot";
  static constexpr std::string_view kMessageButtonBackground = "1.6.0_friendsQuan_message_bg_btn.png";
  static constexpr std::string_view kMessageAvatarPlaceholder = "defaultavatar_110x110";
  static constexpr std::string_view kMessageTipFormat = "%d条新消息";
  static constexpr std::string_view kNoFeedPicture = "s_friends_no_news.png";
  static constexpr std::string_view kGuidePageFormat = "friend_intro%d";
  static constexpr std::string_view kGuideTallPageFormat = "friend_intro%d-568h";
  static constexpr int kGuidePages = 4;
  static constexpr double kTallScreen = 500;
  static constexpr double kHeadHeight = 279;
  static constexpr double kHeadHeightWithMessages = 350;
  static constexpr double kHeadEdgeHeight = 49;
  static constexpr double kPinnedRowHeight = 42;
  static constexpr double kInsertScrollLift = 60;
  static constexpr double kCameraPictureWidth = 640;
  static constexpr int kAlbumMaxPictures = 9;
  static constexpr double kLongPressDuration = 0.5;
  static constexpr double kWarningHUDDuration = 1.5;
  static constexpr std::string_view kLoadFailedText = "加载失败，请检查网络是否连接正常";
  static constexpr std::string_view kWarningPicture = "s_icon_warning.png";
  static constexpr std::string_view kTakePhotoTitle = "拍照";
  static constexpr std::string_view kFromAlbumTitle = "从手机相册选择";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr int kPublishTypeChooseGroup = 3;
  static constexpr std::string_view kMyMessagesPeer = "3";

  // ---- State ----
  // 0 until the first switch, then the source shown.
  int feedType = 0;
  // Unset until a first page was read or a placeholder inserted.
  std::optional<FeedList> friendFeedInfos;
  std::optional<FeedList> groupFeedInfos;
  // 0 before any page; -1 no further page.
  int64_t nextCursor = 0;
  int64_t groupNextCursor = 0;
  // Counts each list's first pages: a next page asked before the newest
  // first page continued a list that is gone.
  uint64_t friendFirstPages = 0;
  uint64_t groupFirstPages = 0;
  bool bViewDisappear = false;
  // Set at load and when the screen left for another tab; cleared once shown.
  bool disappearForTabSwitch = false;
  bool publishImagePicker = false;

  // ---- Concern objects (the shared timeline machinery) ----
  const std::unique_ptr<TimelineRows> rows = std::make_unique<TimelineRows>(*this);
  const std::unique_ptr<TimelineComments> comments = std::make_unique<TimelineComments>(*this, *rows);
  const std::unique_ptr<TimelineHeader> header = std::make_unique<TimelineHeader>(*this);

  // ---- Views ----
  std::shared_ptr<ui::TableView> friendTableView;
  std::shared_ptr<ui::TableView> groupTableView;
  // The table on screen: one of the two.
  std::shared_ptr<ui::TableView> tableView;
  // Clear holders that carry the header as each table's header.
  std::shared_ptr<ui::View> supFriendHeadView;
  std::shared_ptr<ui::View> supGroupHeadView;
  std::shared_ptr<ui::InfiniteScrollView> friendInfiniteScroll;
  std::shared_ptr<ui::InfiniteScrollView> groupInfiniteScroll;
  std::shared_ptr<FeedChooseButton> feedChooseButton;
  std::shared_ptr<ui::ImageView> friendBadgeImageView;
  std::shared_ptr<ui::ImageView> badgeImageView;
  std::shared_ptr<ui::ImageView> noFeedTipImageView;
  // The notices entry inside the header.
  std::shared_ptr<ui::View> messageContainerView;
  std::shared_ptr<ui::ImageView> messageHeadImageView;
  std::shared_ptr<ui::Button> messageButton;
  std::shared_ptr<ui::Label> messageTipLabel;
  // The first-use guide.
  std::shared_ptr<ui::View> newsGuideView;
  std::shared_ptr<ui::ScrollView> swipePage;
  std::shared_ptr<ui::Button> newsGuideFinishBtn;
  std::shared_ptr<ui::Button> newsGuideCancelBtn;

  // ---- Screen ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;
  // The screen's own navigation or, as a tab root, the tab controller's.
  std::shared_ptr<ui::NavigationController> timelineNavigationController() const override;
  void tabBarControllerReSelectVc(KRTabBarViewController& tabBarController, ui::ViewController& vc) override;
  void appDidEnterBackground();

  // ---- Sources, pages ----
  void feedsTypeSwitch(int type, bool needCacheFeeds, bool needRefreshFeeds);
  void getFriendCacheFeeds();
  void getGroupCacheFeeds();
  void refreshFeeds();
  void refreshGroupCollectionFeeds(bool silent);
  void doRefreshFeedsRespond(const std::optional<nlohmann::json>& reply, bool isCache);
  void doRefreshGroupCollectionFeedsRespond(const std::optional<nlohmann::json>& reply, bool isCache);
  void loadMoreFeeds(int type);
  void refreshViewUI();
  // The unread dots follow the two marks.
  void refreshBadges();
  void handleFriendTimelineUreadEvent();
  void groupFeedTimelineUnreadEventChangeWithGid(const std::optional<std::string>& groupId) override;
  std::optional<FeedList>* customFeedInfos(const ui::TableView* table) override;
  // The comment and like count asked per feed: "timeline_cmt_count", 0 when missing.
  static int32_t configuredCommentCount();

  // ---- Header, notices entry, guide ----
  void refreshBottomBadgeWithConversation(const std::shared_ptr<KRConversationInfo>& conversation, bool isMendacious);
  void refreshHeadView(bool shown, const std::shared_ptr<KRConversationInfo>& conversation);
  // Puts the header into the current source's holder, the holder as its table's header.
  void rehostHeader();
  void leftMessageAction();
  void refreshNewGuide();
  void newGuideFinishAction();
  void newGuideCancelAction();
  // The guide's page on screen.
  int guidePage() const;
  void msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr& conversation) override;
  void msgsDeleted(const std::vector<std::string>& ids, const ConversationPtr& conversation) override;
  void conversationUnreadedNumChange(const ConversationPtr& conversation) override;
  void conversationsClear() override;

  // ---- Publishing ----
  void rightCameraAction();
  void rightCameraActionFrom(ui::Control* sender);
  // The switch's pictures: the chosen side highlighted.
  void setPicturesOfSwitch(bool friends);
  void longPressRecognizer();
  void publishFeedFromCameraAction();
  void pulishFeedFromLibraryAction();
  void publishTextAction();
  void imagePickerControllerDidFinishPickingImage(const ui::ImagePtr& image);
  void assetPickerControllerDidFinishPickingImages(const std::vector<ui::ImagePtr>& images);
  void mockInsertFeed(const FeedPtr& feed);
  void mockInsertGroupFeed(const FeedPtr& feed);
  void handleStartPublicFeed(const FeedPtr& feed);
  void handleFinishPublicFeed(const FeedPtr& feed);
  // The queue gave the feed up: its placeholders leave both lists, the error shows.
  void handleFailedPublicFeed(const FeedPtr& feed, std::string_view error);
  void tmpAnimationFinishPublicFeed();

  // ---- Rows ----
  int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;

  // Cell taps: the author by source, the rest the shared machinery's.
  void feedTimelineCellAvatarClickWithCell(FeedTimelineCell2& cell) override;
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
  // The tab controller holding this root, else the screen.
  std::shared_ptr<ui::ViewController> timelineBackScreen() override;
  std::shared_ptr<ui::TableView> timelineTable() const override { return tableView; }
  std::vector<Listing> timelineListings() override;
  // The first record in the friends' list, and in the groups' list for a feed of a group.
  std::vector<Record> recordsOf(const std::string& id) override;
  std::shared_ptr<ui::View> commentBarContainer() override { return view(); }
  bool timelineDisappeared() const override { return bViewDisappear; }
  ui::ViewController& headerScreen() override { return *this; }
  std::shared_ptr<ui::NavigationController> headerNavigationController() const override {
    return timelineNavigationController();
  }
  void headerRefresh() override;
  void headerAvatarTapped() override;

 private:
  template <class T>
  std::shared_ptr<T> me() {
    return std::dynamic_pointer_cast<T>(self());
  }
  class GuidePager;
  std::shared_ptr<GuidePager> guidePager_;
  void buildViews();
  void observeNotifications();
  void readStoredPage(int type);
  void requestFirstPage(int type);
  void firstPageRespond(int type, const std::optional<nlohmann::json>& reply, bool isCache);
  std::shared_ptr<ui::TableView> tableOf(int type) const;
  void setShowsInfiniteScrolling(int type, bool shown);
  void openAuthor(const std::shared_ptr<KRUserInfo>& user, const FeedPtr& feed);
  std::vector<base::ScopedObservation> observations_;
  // The groups' copies of queued feeds shared to friends, by the queue's record.
  std::vector<std::pair<std::weak_ptr<KRFeedInfo>, std::weak_ptr<KRFeedInfo>>> groupPlaceholders_;
};

}  // namespace parlix
