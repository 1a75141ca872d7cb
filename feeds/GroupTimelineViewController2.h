#pragma once
// A group's (or union's) feeds: its ordinary feed list and its essence list,
// each in its own table under a header that stands for the group. Shown
// stand-alone with a feed/essence switch in the title bar, or as the feed tab
// of the group container (only the feed list, no title bar of its own).
//
// Each list reads its first page from the reply cache, then live; a first
// page replaces the list whole, later pages (10 feeds) are appended. Members
// publish through a panel at the bottom; a feed entering the publishing queue
// is inserted at once and filled when the service accepts it. Likes and
// comments are made in the list through an action view and the shared
// comment bar, shown at once and taken back when the service refuses.
//
// The group chat opens inside the timeline (flipped over the feeds). Other
// screens are opened by kind through the screen factories. Main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/ChatSetDelegate.h"
#include "Utils/Controllers/GroupContainer.h"
#include "Utils/Controllers/GroupMembersManDelegate.h"
#include "Utils/Controllers/KRGroupMainVCDelegate.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Feeds/FeedCommentBar.h"
#include "Utils/Feeds/FeedDetailViewControllerDelegate.h"
#include "Utils/Feeds/FeedTimelineCellDelegate2.h"
#include "Utils/MyStatusBarManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMessageListener.h"
#include "media/Feeds/TimelineComments.h"
#include "media/Feeds/TimelineRows.h"
#include "media/KRVTPhotoBrowser.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class Button;
class ImageView;
class InfiniteScrollView;
class Label;
class PullToRefreshView;
}  // namespace parlix::ui

namespace parlix {

class FeedChooseButton;
class KRConversationInfo;
class KRFeedCommentInfo;
class KRFeedInfo;
class KRFeedLikeInfo;
class KRGroupInfo;
class KRGroupMemberInfo;
class KRMsgItemInfo;
class KRUserInfo;

class GroupTimelineViewController2 : public KRSuperViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public KRGroupMainVCDelegate,
                                     public GroupContainer,
                                     public ChatSetDelegate,
                                     public GroupMembersManDelegate,
                                     public KRGroupsManagerListener,
                                     public KRMessageListener,
                                     public FeedTimelineCellDelegate2,
                                     public FeedDetailViewControllerDelegate,
                                     public TimelineHost,
                                     public KRConversationScreen {
 public:
  using FeedPtr = std::shared_ptr<KRFeedInfo>;
  using FeedList = std::vector<FeedPtr>;

  std::string className() const override { return "GroupTimelineViewController2"; }
  static constexpr std::string_view kInterfaceName = "GroupTimelineViewController2";
  // Made from its interface (the outlets below); the factory of kGroupTimeline.
  static std::shared_ptr<GroupTimelineViewController2> init();
  static void registerInterface();
  ~GroupTimelineViewController2() override;

  // ---- Constants ------------------------------------------------------------------
  static constexpr int kFeedList = 1;
  static constexpr int kEssenceList = 2;
  static constexpr int kStandAlone = 1;
  static constexpr int kGroupTab = 0;
  static constexpr int kPageCount = 10;
  // A visitor reads no further once a list holds this many feeds.
  static constexpr size_t kVisitorFeedLimit = 10;
  static constexpr int64_t kFirstPageCursor = -1;
  static constexpr int64_t kNoMorePages = -1;
  static constexpr double kInsetAnimation = 0.4;
  static constexpr double kInfiniteScrollInset = 50;
  static constexpr double kWarningHUDDuration = 1.5;
  static constexpr std::string_view kLoadFailedText = "加载失败，请检查网络是否连接正常";
  static constexpr std::string_view kWarningPicture = "s_icon_warning.png";
  static constexpr std::string_view kNoFeedPicture = "s_group_no_news.png";
  static constexpr std::string_view kNoEssencePicture = "s_group_essence_no_tipBg.png";
  static constexpr std::string_view kGroupPrivateTipPicture = "group_private_outsider_notice.png";
  static constexpr std::string_view kUnionPrivateTipPicture = "union_private_outsider_notice.png";
  static constexpr std::string_view kCommentCountKey = "timeline_cmt_count";
  static constexpr std::string_view kAnnouncementCountKey = "announcement_count";
  // Header.
  static constexpr double kStandAloneHeadHeight = 70;
  static constexpr double kTabHeadHeight = 253;
  static constexpr double kNewGroupTabHeadHeight = 316;
  static constexpr double kChatFlipDuration = 0.7;
  static constexpr double kChatTop = -45;
  // A visitor is asked to apply again once his last application is this old.
  static constexpr double kApplyAgainAfter = 86400;
  static constexpr std::string_view kUnionInfoTitle = "盟资料";
  static constexpr std::string_view kGroupInfoTitle = "群资料";
  static constexpr std::string_view kAddGroupMembersTitle = "添加群成员";
  static constexpr std::string_view kShareGroupTitle = "分享群组";
  static constexpr std::string_view kAddUnionMembersTitle = "添加盟成员";
  static constexpr std::string_view kShareUnionTitle = "分享盟";
  static constexpr std::string_view kUnionMembersFormat = "成员 %d";
  static constexpr std::string_view kGroupMembersFormat = "%d/%d";
  static constexpr std::string_view kActionBackground = "s_new_green_action";
  static constexpr std::string_view kOwnerHeadPlaceholder = "s_group_head_120_normal@2x.png";
  static constexpr std::string_view kHeadPicturePlaceholder = "s_n_feed_img_large";
  static constexpr std::string_view kOwnerEmptyHeadPicture = "s_n_feed_title_bg_add";
  static constexpr std::string_view kEmptyHeadPicture = "s_n_feed_title_bg";
  static constexpr std::string_view kApplyQuestion = "此群聊仅成员可参与围观互动，您是否立刻申请加入？";
  static constexpr std::string_view kApplyTitle = "申请";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kOkTitle = "确定";
  static constexpr std::string_view kGroupPictureSheetTitle = "设置群组头像";
  static constexpr std::string_view kTakePhotoTitle = "拍照";
  static constexpr std::string_view kFromAlbumTitle = "从手机相册选择";
  static constexpr int kGroupAvatarType = 2;
  // Publishing.
  static constexpr double kPanelHeight = 106;
  static constexpr double kPublishButtonLift = 34;
  static constexpr double kPanelAnimation = 0.3;
  static constexpr double kCameraPictureWidth = 640;
  static constexpr int kAlbumMaxPictures = 9;
  static constexpr double kPinnedRowHeight = 61;
  static constexpr double kInsertScrollLift = 60;
  static constexpr std::string_view kNoRightTip = "您没有足够的权限！";
  static constexpr std::string_view kUnionAnnouncementTip = "只有管理员和盟主可以发布公告!";
  static constexpr std::string_view kGroupAnnouncementTip = "只有管理员和群主可以发布公告!";
  // The panel's announcement entry, and the notice over the publish button
  // that shows managers where announcements are made.
  static constexpr std::string_view kGroupAnnouncementTitle = "群公告";
  static constexpr std::string_view kUnionAnnouncementTitle = "盟公告";
  static constexpr std::string_view kGroupAnnouncementNotice = "点「发布」发布群公告";
  static constexpr std::string_view kUnionAnnouncementNotice = "点「发布」发布盟公告";
  // The screen guide key of that notice: once the panel has been opened it
  // is not shown again on this device.
  static constexpr std::string_view kAnnouncementNoticeGuideKey = "GroupTimelineViewController2_announcement";
  static constexpr int kPublishTypeGroupText = 1;
  static constexpr int kPublishTypeAnnouncement = 2;

  // ---- Set by the opener (before the view loads) -------------------------------------
  std::shared_ptr<KRGroupInfo> groupInfo;
  int32_t timeLineType = kGroupTab;
  // Reached right after the group was created.
  bool isCreatGroupGoIn = false;
  // Only kept: told the error code by screens opened from a notice.
  std::function<void(int)> cmtDlg;
  // The group container when embedded.
  std::weak_ptr<ui::ViewController> ownerViewController;

  // ---- Lists, cursors and loading state ------------------------------------------------
  // Unset until a first page was read (or a feed inserted).
  std::optional<FeedList> feedInfos;
  std::optional<FeedList> essenceFeedInfos;
  // 0 before any page, -1 no further page; paging stops at both.
  int64_t nextCursor = 0;
  int64_t essenceNextCursor = 0;
  // Counts each list's first pages: a next page asked before the newest
  // first page belongs to a list that is gone.
  uint64_t feedFirstPages = 0;
  uint64_t essenceFirstPages = 0;
  int32_t feedType = 0;
  // The user dragged a table since the last refresh.
  bool isScrollViewDrag = false;

  // ---- Group and role -------------------------------------------------------------------
  int32_t myRole = 0;
  bool isGetRole = false;
  std::vector<std::shared_ptr<KRUserInfo>> membersArray;

  // ---- Mode and embedding -----------------------------------------------------------------
  bool bViewDisappear = false;
  double delHeightFromParent = 0;
  double originalContainerViewHeight = 0;
  // The group chat shown inside the timeline, made on first use.
  ui::ViewControllerPtr chatViewController;

  // ---- Publishing -----------------------------------------------------------------------
  // The camera serves a new feed (not the group picture).
  bool publishImagePicker = false;

  // ---- Views ---------------------------------------------------------------------------------
  std::shared_ptr<ui::View> rootView;
  std::shared_ptr<ui::View> containerView;
  std::shared_ptr<ui::TableView> feedTableView;
  std::shared_ptr<ui::TableView> essenceTableView;
  // The table on screen: one of the two.
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::PullToRefreshView> feedControl;
  std::shared_ptr<ui::PullToRefreshView> essenceControl;
  std::shared_ptr<ui::InfiniteScrollView> feedInfiniteScroll;
  std::shared_ptr<ui::InfiniteScrollView> essenceInfiniteScroll;
  // Footers of a list a visitor may not read further.
  std::shared_ptr<ui::View> footerView;
  std::shared_ptr<ui::View> essenceFooterView;
  // Header.
  std::shared_ptr<ui::View> headView;
  std::shared_ptr<ui::ImageView> bkImageView;
  std::shared_ptr<ui::ImageView> bkMaskImageView;
  std::shared_ptr<ui::View> headEdgeview;
  std::shared_ptr<ui::ImageView> ownerHeadImageView;
  std::shared_ptr<ui::Button> ownerHeadButton;
  std::shared_ptr<ui::Label> membersLabel;
  std::shared_ptr<ui::Button> membersButton;
  std::shared_ptr<ui::Button> groupChatButton;
  std::shared_ptr<ui::Button> addMembersBtn;
  std::shared_ptr<ui::Button> shareGroupBtn;
  std::shared_ptr<ui::Button> groupCoverBtn;
  // Shown to managers over the publish button; a tap opens the panel.
  std::shared_ptr<ui::View> notifyView;
  std::shared_ptr<ui::Button> notifyButton;
  // Title bar (stand-alone only).
  std::shared_ptr<FeedChooseButton> feedChooseButton;
  // Empty-list and tip views.
  std::shared_ptr<ui::View> noFeedNotifyView;
  std::shared_ptr<ui::ImageView> noFeedNotifyImageView;
  std::shared_ptr<ui::View> privateLoserTipView;
  std::shared_ptr<ui::ImageView> privateLoserTipImageView;
  std::shared_ptr<ui::View> vipGroupVisitorTipView;
  // Publishing.
  std::shared_ptr<ui::Button> pulishViewShowBkBtn;
  std::shared_ptr<ui::Button> publicFeedBtn;
  std::shared_ptr<ui::View> publishFeedNewView;
  std::shared_ptr<ui::ImageView> publishFeedTopBgImageView;
  std::shared_ptr<ui::ImageView> publishFeedbgImageView;
  std::shared_ptr<ui::Button> publishCameraButton;
  std::shared_ptr<ui::Button> publishAlbumButton;
  std::shared_ptr<ui::Button> publishTextButton;
  std::shared_ptr<ui::Button> publishActivityButton;
  std::shared_ptr<ui::Button> publishAnnouncementButton;
  // ---- Screen -----------------------------------------------------------------------------------
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;
  // Back to the first main tab when reached right after creating the group.
  void backAction(ui::Control* sender) override;
  // The owner's navigation when embedded, else the screen's own.
  std::shared_ptr<ui::NavigationController> timelineNavigationController() const override;
  // The group shown, for screens that look for this group's timeline on the stack.
  std::string conversationGroupId() const override;
  // The container's badges (the hosted chat asks for them too).
  void refreshBadgeView() override;

  // ---- Modes, loading and paging ------------------------------------------------------------
  void feedsTypeSwitch(int type, bool needCacheFeeds, bool needRefreshFeeds);
  void getCacheFeeds();
  void refreshFeeds();
  void doRefreshFeedsRespond(const std::optional<nlohmann::json>& reply);
  void getCacheEssenceFeeds();
  void refreshEssenceFeeds();
  void doRefreshEssenceFeedsRespond(const std::optional<nlohmann::json>& reply);
  // The next page of a list (infinite scrolling).
  void loadMoreFeeds(int type);
  void feedBeginPull();
  void essenceBeginPull();
  void refreshTableViewContentInset();
  void checkAndShowNoFeedNotifyView();
  void refreshGroupInfoShow();
  void refreshMyRole();
  // The list of a table; null table: the list on screen.
  std::optional<FeedList>* customFeedInfos(const ui::TableView* table) override;
  bool isExistWithGroup() const;
  bool isFeedVisible() const;
  bool isUnionGroup() const;
  bool isVIPGroup() const;
  static bool isEssence(const KRFeedInfo& feed);
  void resizeViewContainerFrame();
  // Whether a table shows infinite scrolling.
  bool showsInfiniteScrolling(const ui::TableView& table) const;
  void setShowsInfiniteScrolling(const ui::TableView& table, bool shown);

  // Embedding (the container).
  void switchViewToShow(bool shown) override;
  void refreshGroupInfo(const std::shared_ptr<KRGroupInfo>& group) override;
  void setSubViewTableViewDelHeight(double height) override;
  void addGroupPeople() override;

  // Scrolling.
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

  // ---- Header and group-level entries ----------------------------------------------------------
  void refreshGroupheadView();
  void refreshGroupheadContent();
  // The header picture follows the table's offset.
  void layoutHeadPicture(const ui::ScrollView* scrollView);
  void hideNotifyView();
  // Puts the notice over the publish button for managers while the button
  // shows, until the panel has been opened once on this device.
  void refreshNotifyView();
  void showAlertWithMsg(const std::string& text);
  void rightButtonAction(ui::Control* sender);
  void ownerHeadAction(ui::Control* sender);
  void groupChatAction(ui::Control* sender);
  void membersClickAction(ui::Control* sender);
  void addMemberAction(ui::Control* sender);
  void shareGroupAction(ui::Control* sender);
  void setGroupImageAction(ui::Control* sender);
  void showGroupPictureSheet();
  // The picked group picture: shown at once, then uploaded.
  void groupPicturePicked(const ui::ImagePtr& image, bool fromCamera);
  // Chat settings.
  void ChatSetChangeGroupName(const std::optional<std::string>& name) override;
  void ChatSetdidDelGroup() override;
  // Member list.
  void groupMembersManDeletedMembers(const std::vector<std::shared_ptr<KRGroupMemberInfo>>& members,
                                     int listCount) override;
  void groupMembersManRoleChangedMembers(const std::vector<std::shared_ptr<KRGroupMemberInfo>>& members,
                                         int listCount) override;
  // Groups and messages.
  void groupsManagerReset(const std::vector<KRGroupsManagerListener::GroupPtr>& groups) override;
  void msgsAdded(const std::vector<KRMessageListener::MsgPtr>& msgs,
                 const KRMessageListener::ConversationPtr& conversation) override;
  void refreshBottomBadgeWithConversation(const std::shared_ptr<KRConversationInfo>& conversation, bool isMendacious);

  // ---- Publishing ---------------------------------------------------------------------------------
  void addPublishFeedView();
  void publishFeedActon(ui::Control* sender);
  void pulishViewShowBkBtnClicked(ui::Control* sender);
  void hidePublishFeedView();
  bool isPublishViewShown() const;
  void setPublicViewShow(bool show);
  void publishFeedFromCameraAction(ui::Control* sender);
  void pulishFeedFromLibraryAction(ui::Control* sender);
  void publishTextAction(ui::Control* sender);
  void publishActivityAction(ui::Control* sender);
  void publishAnnouncementAction(ui::Control* sender);
  bool isAllowNormalPublishFeed() const;
  bool isAllowNormalPublishActivity() const;
  void showCommonTip();
  // Picker results for a new feed.
  void imagePickerControllerDidFinishPickingImage(const ui::ImagePtr& image);
  void assetPickerControllerDidFinishPickingImages(const std::vector<ui::ImagePtr>& images);
  // The camera picture as the composer gets it (640 wide at most).
  static ui::ImagePtr preparedCameraPicture(const ui::ImagePtr& image);
  // Activity editor.
  void createActivityViewControllerRefreshFeeds(ui::ViewController& creator, const std::optional<std::string>& feedId);
  // Publishing queue and animation.
  void handleStartPublicFeed(const FeedPtr& feed);
  void handleFinishPublicFeed(const FeedPtr& feed);
  // The queue gave the feed up (refused or expired): its row goes, the error shows.
  void handleFailedPublicFeed(const FeedPtr& feed, std::string_view error);
  void tmpAnimationFinishPublicFeed();
  void mockInsertFeed(const FeedPtr& feed);
  void publishActionCommon();
  // The publish button and panel fade in (or out while reading on).
  void setPublishViewsAlpha(double alpha, bool animated);
  void setPublishViewsHidden(bool hidden);

  // ---- Rows, photo browser, detail reports, notices (GroupTimelineViewController2_Rows.cpp) -------
  // The shared row and comment machinery (concern objects); the screen keeps
  // the operation names as hand-overs and the state under the names shown.
  const std::unique_ptr<TimelineRows> rows = std::make_unique<TimelineRows>(*this);
  const std::unique_ptr<TimelineComments> comments = std::make_unique<TimelineComments>(*this, *rows);
  FeedPtr& selectedFeedInfo = rows->selectedFeedInfo;
  std::vector<TimelineRows::BrowserPhoto>& browserPhotos = rows->browserPhotos;
  std::shared_ptr<KRFeedCommentInfo>& replyCommentInfo = comments->replyCommentInfo;
  std::shared_ptr<KRFeedCommentInfo>& selCommentInfo = comments->selCommentInfo;
  std::shared_ptr<KRFeedCommentInfo>& mendaCommentInfo = comments->mendaCommentInfo;
  ui::Rect& selCellRect = comments->selCellRect;
  int32_t& tableViewContentOffHeigh = comments->tableViewContentOffHeigh;
  std::map<int, std::string>& actionSheetIndexSelDic = comments->actionSheetIndexSelDic;
  int32_t& maxReplyTextLength = comments->maxReplyTextLength;
  int32_t& minReplyTextLength = comments->minReplyTextLength;
  std::map<std::string, std::shared_ptr<KRFeedCommentInfo>>& mendaciousDic = comments->mendaciousDic;
  std::map<std::string, std::shared_ptr<KRFeedLikeInfo>>& mendaciousLikedDic = comments->mendaciousLikedDic;
  std::shared_ptr<ui::Button>& pulishFeedActionBkBtn = comments->pulishFeedActionBkBtn;
  std::shared_ptr<ui::View>& likeAndCommentActionsView = comments->likeAndCommentActionsView;
  std::shared_ptr<ui::Button>& likeActionBtn = comments->likeActionBtn;
  std::shared_ptr<ui::Button>& commentActionBtn = comments->commentActionBtn;
  std::shared_ptr<FeedCommentBar>& commentBar = comments->commentBar;
  std::shared_ptr<ui::Button>& bgMarkButtonView = comments->bgMarkButtonView;

  int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  ui::ViewPtr tableViewViewForHeaderInSection(ui::TableView& table, int section) override;
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  FeedPtr feedOfCell(FeedTimelineCell2& cell) { return rows->feedOfCell(cell); }
  void openProfile(const std::shared_ptr<KRUserInfo>& user);
  void toggleRowFlag(FeedTimelineCell2& cell, bool comments) { rows->toggleRowFlag(cell, comments); }
  void feedTimelineCellClickWithCell(FeedTimelineCell2& cell) override;
  void feedTimelineCellImageClickWithCell(FeedTimelineCell2& cell, int imageIndex) override {
    rows->openPictures(cell, imageIndex);
  }
  void feedTimelineCellAvatarClickWithCell(FeedTimelineCell2& cell) override;
  void feedTimelineCellShowMoreClickWithCell(FeedTimelineCell2& cell) override { rows->toggleRowFlag(cell, false); }
  void feedTimelineCellShowMoreCommentClickWithCell(FeedTimelineCell2& cell) override {
    rows->toggleRowFlag(cell, true);
  }
  void feedTimelineCellShareLinkClickWithCell(FeedTimelineCell2& cell) override { rows->openShareLink(cell); }
  void feedCommentCellCommentToClickLinkWithCell(FeedTimelineCell2& cell,
                                                 const std::shared_ptr<KRUserInfo>& user) override;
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
  void feedDetailViewControllerStickFeed(ui::ViewController* screen, const FeedPtr& feed) override;
  void feedDetailViewControllerEditActivatyFeed(ui::ViewController* screen, const FeedPtr& feed) override;
  void feedDetailViewControllerEssenceFeed(ui::ViewController* screen, const FeedPtr& feed) override;
  void feedMsgAddMendaciousFrom(const std::shared_ptr<KRMsgItemInfo>& message) {
    rows->feedMsgAddMendaciousFrom(message);
  }
  void reloadRowsOfRecord(const FeedPtr& feed) { rows->reloadRowsOfRecord(feed); }

  // ---- Likes, comments, comment bar (hand-overs) -------------------------------------------------------
  void feedTimelineCellLikeCommentClickWithCell(FeedTimelineCell2& cell, ui::Rect inCellFrame) override {
    comments->feedTimelineCellLikeCommentClickWithCell(cell, inCellFrame);
  }
  void feedTimelineCellReplyCommentClickWithCell(FeedTimelineCell2& cell, int replyIndex,
                                                 double rectForCell) override {
    comments->feedTimelineCellReplyCommentClickWithCell(cell, replyIndex, rectForCell);
  }
  void hideLikeAndCommentActionsView() { comments->hideLikeAndCommentActionsView(); }
  bool isLikeAndCommentActionsViewShown() const { return comments->isLikeAndCommentActionsViewShown(); }
  void actionsBkBtnClick(ui::Control* sender) { comments->actionsBkBtnClick(sender); }
  void actionForLikeFeed(const FeedPtr& feed) { comments->actionForLikeFeed(feed); }
  void actionForCommentFeed(const FeedPtr& feed) { comments->actionForCommentFeed(feed); }
  void sendAction(ui::Control* sender) { comments->sendAction(sender); }
  void closeKeyboardOrExpressView() { comments->closeKeyboardOrExpressView(); }
  void removeExpressViewAndToolbarView(bool remove) { comments->removeExpressViewAndToolbarView(remove); }
  void bgMarkBtnClicked(ui::Control* sender) { comments->bgMarkBtnClicked(sender); }

  // ---- What the shared machinery asks of this screen --------------------------------------------------
  ui::ViewController& timelineScreen() override { return *this; }
  std::shared_ptr<ui::ViewController> timelineBackScreen() override;
  std::shared_ptr<ui::TableView> timelineTable() const override { return tableView; }
  std::vector<Listing> timelineListings() override;
  // Every record in the feed list (a pinned copy too), the first in the essence list.
  std::vector<Record> recordsOf(const std::string& id) override;
  std::shared_ptr<ui::View> commentBarContainer() override { return containerView; }
  double keyboardLift() const override { return delHeightFromParent; }
  bool timelineDisappeared() const override { return bViewDisappear; }
  void timelineActionsWillShow() override { hidePublishFeedView(); }
  void timelineCommentBarClosed() override { setPublishViewsAlpha(1, false); }
  void timelineRowScrolledIntoView() override;
  void timelineKeyboardMoved() override { isScrollViewDrag = false; }
  void timelineBrowserWillLand() override;

  // The process's last table offset the publish button fades by (one for all timelines).
  static ui::Point lastScrollOffset();
  static void setLastScrollOffset(ui::Point offset);

 private:
  // Self as one of its interfaces (or its own class).
  template <class T>
  std::shared_ptr<T> me() {
    return std::dynamic_pointer_cast<T>(self());
  }
  void observeNotifications();
  void firstPageRespond(int type, const std::optional<nlohmann::json>& reply);
  void readCachedPage(int type);
  void refreshPage(int type);
  std::shared_ptr<ui::TableView> tableOf(int type) const;
  int typeOf(const ui::TableView& table) const;
  std::vector<base::ScopedObservation> observations_;
  // The group id the paging handlers were made with.
  std::string pagingGroupId_;
  bool feedPagingShown_ = true;
  bool essencePagingShown_ = true;
};

}  // namespace parlix
