#pragma once
// One feed in full: the feed in a header above its comments, its likes (for
// an activity: the members who joined) as avatars, the comment bar at the
// foot and the feed's action sheet behind the more button.
//
// The screen works on its own copy of the feed (made from the opener's
// record's JSON text); the opener's record never changes and hears of every
// change through the delegate. Feed, likes and comments are read from the
// reply cache first, then live; the header is rebuilt whole after each.
//
// Comments and likes the viewer adds show at once as placeholders, kept by
// their request's tag and replaced by the service's record or removed when
// the request fails. Main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Feeds/FeedCommentBar.h"
#include "Utils/Feeds/FeedCommentCellDelegate.h"
#include "Utils/Feeds/KRFeedShareActionSheet.h"
#include "media/KRVTPhotoBrowser.h"
#include "platform/ui/GridView.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
class LongPressGestureRecognizer;
}  // namespace parlix::ui

namespace parlix {

class FeedDetailViewControllerDelegate;
class KRExpressionLabel;
class KRFeedCommentInfo;
class KRFeedInfo;
class KRFeedLikeInfo;
class KRUserInfo;

class FeedDetailViewController : public KRSuperViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate,
                                 public ui::GridViewDataSource,
                                 public ui::GridViewDelegate,
                                 public KRVTPhotoBrowserDataSource,
                                 public FeedCommentCellDelegate,
                                 public FeedCommentBarDelegate,
                                 public KRFeedShareActionSheetDelegate {
 public:
  std::string className() const override { return "FeedDetailViewController"; }

  static constexpr std::string_view kInterfaceName = "FeedDetailViewController";
  // Made from its interface (the outlets below); the factory of kFeedDetail.
  static std::shared_ptr<FeedDetailViewController> init();
  static void registerInterface();

  static constexpr std::string_view kTitle = "详情";
  static constexpr std::string_view kActivityTitle = "活动详情";
  static constexpr int32_t kFeedLikesMax = 21;
  static constexpr int32_t kActivityLikesMaxBeforeLoad = 24;
  static constexpr int32_t kActivityLikesMax = 8;
  static constexpr int32_t kCommentPageCount = 100;
  static constexpr int64_t kNoMoreComments = -1;
  // Service codes of a feed that is gone: the screen closes after its error.
  static constexpr int kFeedDeletedCode = 10022;
  static constexpr int kFeedMissingCode = 20430;

  static constexpr std::string_view kMoreImage = "15_personprofile_top";
  static constexpr std::string_view kMoreImageHover = "15_personprofile_top_hover";
  static constexpr std::string_view kAvatarPlaceholder = "s_group_head_120_normal@2x.png";
  static constexpr std::string_view kLargePlaceholder = "s_n_feed_img_large";
  static constexpr std::string_view kMiddlePlaceholder = "s_n_feed_img_middle";
  static constexpr std::string_view kSmallPlaceholder = "s_n_feed_img_small";
  static constexpr std::string_view kLinkPicturePlaceholder = "s_n_feed_img_small.png";
  static constexpr std::string_view kActivityLinkPicture = "1.8_activity_my_icon.png";
  static constexpr std::string_view kGroupLinkBg = "1.0_feedgroup_links_bg.png";
  static constexpr std::string_view kGroupLinkBgPressed = "1.0_feedgroup_links_bg_p.png";
  static constexpr std::string_view kActivityGroupLinkBg = "1.3.0_feed_grouplink_bg.png";
  static constexpr std::string_view kJoinBg = "s_new_green_action";
  static constexpr std::string_view kJoinBgDisabled = "15_chat_face_send_disable.png";

  static constexpr std::string_view kLikesFormat = "%d赞 · %d评";
  static constexpr std::string_view kJoinersFormat = "已参加成员（%d人）";
  static constexpr std::string_view kJoinersTitle = "已参加成员";
  static constexpr std::string_view kCommentsFormat = "评论（%d条）";
  static constexpr std::string_view kCommentsTitle = "评论";
  static constexpr std::string_view kForwardTitle = "转发";
  static constexpr std::string_view kUnsupportedTitle = "温馨提示!";
  static constexpr std::string_view kUnsupportedMessage = "此版本不支持的格式，是否要下载新版本？";
  static constexpr std::string_view kShareTypeShare = "share";
  static constexpr double kShareLinkClearDelay = 0.15;
  // The group entry's name never grows wider than this.
  static constexpr double kGroupNameMaxWidth = 185;
  static constexpr double kNameMinWidth = 40;
  static constexpr double kAvatarSide = 28;
  static constexpr double kAvatarStep = 35;

  // ---- Set by the opener --------------------------------------------------
  // Needs only feedId; replaced in viewDidLoad by the screen's own copy.
  std::shared_ptr<KRFeedInfo> feedInfo;
  bool bShowGroupEntry = false;
  bool bCommit = false;
  // Told the service's error code when the feed cannot be shown.
  std::function<void(int)> cmtDlg;
  std::weak_ptr<FeedDetailViewControllerDelegate> delegate;
  // The comment last tapped or long-pressed (an opener may preset it).
  std::shared_ptr<KRFeedCommentInfo> selCommentInfo;

  // ---- State ----------------------------------------------------------------
  std::vector<std::shared_ptr<KRFeedCommentInfo>> feedComments;
  // Empty and unset until the first like list arrives.
  std::optional<std::vector<std::shared_ptr<KRFeedLikeInfo>>> feedLikes;
  int64_t nextCursor = kNoMoreComments;
  int32_t likesMaxCount = kFeedLikesMax;
  int32_t maxReplyTextLength = 0;
  bool isBeginRefreshLikeInfo = false;
  std::map<std::string, std::shared_ptr<KRFeedCommentInfo>> mendaciousDic;
  std::map<std::string, std::shared_ptr<KRFeedLikeInfo>> mendaciousLikedDic;
  std::shared_ptr<KRFeedCommentInfo> tmpCommentInfo;
  ui::Rect selCellRect;
  std::shared_ptr<KRFeedShareActionSheet> shareAction;

  // ---- Views ------------------------------------------------------------------
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<FeedCommentBar> commentBar;
  std::shared_ptr<ui::Button> moreButton;
  std::shared_ptr<ui::View> rootView;
  std::shared_ptr<ui::ImageView> bgImageView;
  // Plain header.
  std::shared_ptr<ui::View> headContainerView;
  std::shared_ptr<ui::View> feedInfoContainerView;
  std::shared_ptr<ui::Button> userAvatarBtn;
  std::shared_ptr<ui::ImageView> userAvatarImageView;
  std::shared_ptr<ui::Label> userNameLabel;
  std::shared_ptr<ui::Label> timeLabel;
  std::shared_ptr<ui::Label> linkTipLabel;
  std::shared_ptr<ui::Label> stickFeedTipLabel;
  std::shared_ptr<KRExpressionLabel> feedTextLabel;
  std::shared_ptr<ui::GridView> imageGridView;
  std::shared_ptr<ui::View> linkContainerView;
  std::shared_ptr<ui::ImageView> linkImageView;
  std::shared_ptr<KRExpressionLabel> linkNameLabel;
  std::shared_ptr<ui::Label> linkDescLabel;
  std::shared_ptr<ui::Button> shareLinkButton;
  std::shared_ptr<ui::View> feedGeoContainerView;
  std::shared_ptr<ui::Label> feedGeoLabel;
  std::shared_ptr<ui::ImageView> feedGeoImageView;
  std::shared_ptr<ui::Button> feedGeoBtn;
  std::shared_ptr<ui::View> showGroupView;  // its name label has tag 2
  std::shared_ptr<ui::Button> groupContainerButton;
  std::shared_ptr<ui::View> likesContainerView;
  std::shared_ptr<ui::Label> likesLabel;
  std::shared_ptr<ui::Button> likesButton;  // over the likes label: the likers list
  std::shared_ptr<ui::GridView> likesAvatarGridView;
  std::shared_ptr<ui::Button> likeBtn;
  std::shared_ptr<ui::Button> likedBtn;
  std::shared_ptr<ui::Label> likeCountLabel;
  std::shared_ptr<ui::View> separateLineView;
  std::shared_ptr<ui::View> commentMoreContainerView;
  std::shared_ptr<ui::Button> commentMoreButton;
  std::shared_ptr<ui::View> commentSectionView;
  std::shared_ptr<ui::Label> commentSectionLable;
  // Activity header.
  std::shared_ptr<ui::View> activityHeadView;
  std::shared_ptr<ui::View> activityUserView;
  std::shared_ptr<ui::Button> activityUserAvatarBtn;
  std::shared_ptr<ui::ImageView> activityUserAvatarImageView;
  std::shared_ptr<ui::Label> activityUserNameLabel;
  std::shared_ptr<ui::Label> activityFeedTimeLabel;
  std::shared_ptr<ui::View> activityShowGroupView;
  std::shared_ptr<ui::Button> activityLinkButton;
  std::shared_ptr<ui::Label> activityGroupTypeLabel;
  std::shared_ptr<ui::Label> activityGroupNameLabel;
  std::shared_ptr<ui::View> activityTitleView;
  std::shared_ptr<ui::Label> activityTitleLabel;
  std::shared_ptr<KRExpressionLabel> activityDesLabel;
  std::shared_ptr<ui::View> activityTimeAndAddressView;
  std::shared_ptr<ui::Label> activityTimeLabel;
  std::shared_ptr<ui::Label> activityStateLabel;
  std::shared_ptr<ui::Label> activityAndressLabel;
  std::shared_ptr<ui::ImageView> activityAndressRightImageView;
  std::shared_ptr<ui::Button> activityAddressButton;
  std::shared_ptr<ui::View> activityJoinView;
  std::shared_ptr<ui::Label> activityJoinTipLabel;
  std::shared_ptr<ui::Button> activityJoinButton;  // over the join block: the joiners list
  std::shared_ptr<ui::GridView> activityJoinAvatarGridView;
  std::shared_ptr<ui::Label> activityCommentTipLabel;
  std::shared_ptr<ui::View> activityBottomLine;
  std::shared_ptr<ui::View> activityCommentMoreView;
  std::shared_ptr<ui::Button> activityCommentMoreButton;
  std::shared_ptr<ui::View> footerContainerView;
  // The join bar an activity shows instead of the comment bar.
  std::shared_ptr<ui::View> bottomButtonViewContainer;
  std::shared_ptr<ui::Button> bottomButton;

  // ---- Screen -----------------------------------------------------------------
  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;
  void backAction(ui::Control* sender) override;

  // ---- Feed and header --------------------------------------------------------
  void refreshFeedInfo();
  void respondForFeedShow(const std::optional<nlohmann::json>& reply);
  void refeshHeaderView();
  void updateGroupEntry();
  bool isFeedOwner() const;
  bool isActivity() const;
  void showGroupTimeLine();
  void userAvatarTapAction();
  void geoClickAction();
  void likesTapAction();
  void moreAction();
  // Size and spacing of the picture grid for this many pictures.
  static ui::Size pictureGridSize(int count, ui::Size disposedSize);
  // The likers' (7 a row) or joiners' (8 a row) grid for this many likes.
  static ui::Size avatarGridSize(int likeCount, int perRow);

  // ---- Comments and likes -----------------------------------------------------
  void refreshComments();
  void requestNextCursorComments();
  void commentMoreClickAction();
  void refreshLikes();
  void customReplyCommit();
  void sendAction();
  void likeAction();
  std::shared_ptr<KRFeedCommentInfo> addMendaciousComment(int tag);
  void deleteMendaciousComment(const std::shared_ptr<KRFeedCommentInfo>& comment);
  void addMendaciousLike(int tag);
  void deleteMendaciousLike(const std::shared_ptr<KRFeedLikeInfo>& like);
  void doDeleteCommentSheetAction();
  void doReplyCommentSheetAction();
  void copyReplyTextAction();

  // ---- Text, pictures, links ----------------------------------------------------
  void textLongPressAction(ui::LongPressGestureRecognizer& recognizer);
  void copyTextAction();
  void shareLinkAction();
  void tableClicked();

  // ---- Grids: pictures, likers, joiners -----------------------------------------
  int numberOfItemsInGridView(ui::GridView& grid) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& grid, int index) override;
  void gridViewDidTapItemAtIndex(ui::GridView& grid, int index) override;
  bool gridViewCanDeleteItemAtIndex(ui::GridView&, int) override { return false; }

  // ---- Photo browser ----------------------------------------------------------------
  int numberOfPhotosInPhotoBrowser(KRVTPhotoBrowser& browser) override;
  std::shared_ptr<VTPhoto> photoBrowserPhotoAtIndex(KRVTPhotoBrowser& browser, int index) override;
  ui::Rect goalFrameForIndex(int index) override;
  ui::ImagePtr performImageForIndex(int index) override;
  std::optional<std::vector<std::string>> actionSheetTitlesInPhotoBrowser(KRVTPhotoBrowser& browser) override;
  void photoBrowserActionSheetAtIndex(KRVTPhotoBrowser& browser, int buttonIndex, const ui::ImagePtr& image,
                                      std::function<void(const std::optional<base::Error>&)> completion) override;

  // ---- Table ------------------------------------------------------------------
  int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

  // ---- Comment rows -------------------------------------------------------------
  void feedCommentCellActionBtnClickWithCell(FeedCommentCell& cell) override;
  void feedCommentCellAvatarClickWithCell(FeedCommentCell& cell) override;
  void feedCommentCellCommentLongPressWithCell(FeedCommentCell& cell) override;

  // ---- Comment bar ----------------------------------------------------------------
  void commentBarSend(FeedCommentBar& bar) override;
  void commentBarDidMove(FeedCommentBar& bar, Move move, double barTop) override;
  bool commentBarShouldFollowKeyboard(FeedCommentBar& bar) override;

  // ---- Action sheet -------------------------------------------------------------
  void deleteFeedInShareAction(const std::shared_ptr<KRFeedInfo>& feed) override;
  void editActivityInShareAction(const std::shared_ptr<KRFeedInfo>& feed) override;
  void exitAndJoinActivityShareAction(const std::shared_ptr<KRFeedInfo>& feed, const nlohmann::json& jsonRet) override;
  void stickFinishedAction(const std::shared_ptr<KRFeedInfo>& feed) override;
  void essenceFinishedAction(const std::shared_ptr<KRFeedInfo>& feed) override;
  std::shared_ptr<ui::TableView> shareActionTableView() override { return tableView; }
  // The activity editor came back with the saved activity.
  void createActivityRefreshFeeds(const std::shared_ptr<KRFeedInfo>& feed);

  // comments and likes
  static constexpr std::string_view kEmptyCommentText = "评论不能为空";
  static constexpr std::string_view kSendFailedText = "加载失败，请检查网络是否连接正常";
  static constexpr std::string_view kCopyTitle = "复制";
  static constexpr std::string_view kDeleteTitle = "删除";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kOkTitle = "确定";
  // Actions the shared menu offers on this screen.
  static constexpr std::string_view kCopyTextAction = "copyTextAction:";
  static constexpr std::string_view kCopyReplyTextAction = "copyReplyTextAction:";
  static constexpr std::string_view kDeleteCommentAction = "doDeleteCommentSheetAction";
  static constexpr double kPlaceholderAlpha = 0.6;

  void feedCommentCellCommentToClickWithCell(FeedCommentCell& cell, const std::shared_ptr<KRUserInfo>& user) override;
  // The shared menu's items, only when the menu asks.
  bool canBecomeFirstResponder() const override { return true; }
  bool canPerformAction(std::string_view action, const ui::Responder* sender) const override;
  bool performAction(std::string_view action, ui::Responder* sender) override;

 private:
  void refeshHeaderView2();
  void refeshActivityHeaderView();
  // The delegate, when it is there.
  std::shared_ptr<FeedDetailViewControllerDelegate> detailDelegate() const;
  void setMoreButtonEnabled(bool enabled);
  void showLinkHighlight(bool on);
  void pushScreen(const ui::ViewControllerPtr& screen);
  std::vector<std::shared_ptr<ui::LongPressGestureRecognizer>> textPresses_;
  // The opener asked for the keyboard before the field could take it.
  bool commitWhenShown_ = false;

  void readCachedComments();
  // Replaces the list with a page's comments, or puts them above it.
  void takeCommentPage(const nlohmann::json& result, bool earlier);
  void commentSent(int tag, const std::optional<nlohmann::json>& reply);
  void likeAnswered(int tag, const std::optional<nlohmann::json>& reply);
  // The service kept a comment the screen had already taken out.
  void commentDeleteRefused(const std::shared_ptr<KRFeedCommentInfo>& comment, size_t index,
                            const std::optional<nlohmann::json>& reply);
  void reportComment(const std::shared_ptr<KRFeedCommentInfo>& comment, bool add);
  void reportLike(const std::shared_ptr<KRFeedLikeInfo>& like, bool add);
  std::optional<size_t> indexOfComment(const std::optional<std::string>& commentId) const;
  std::shared_ptr<KRUserInfo> signedInUser() const;
  void openProfile(std::shared_ptr<KRUserInfo> user);
  // Scrolls so that the row at `rowRect` ends where the bar begins.
  void scrollRowAboveBar(const ui::Rect& rowRect, double barTop, double minOffsetY);
  void scrollToLastComment();
  void reloadLikeGrids();

  bool commentsCacheAsked_ = false;
  bool liveCommentsCame_ = false;
  bool earlierCommentsLoading_ = false;
  bool likeInFlight_ = false;
};

}  // namespace parlix
