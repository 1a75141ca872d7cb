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

  static constexpr std::string_view kTitle = "详情";
  static constexpr std::string_view kActivityTitle = "活动详情";
  static constexpr int32_t kFeedLikesMax = 21;
  static constexpr int32_t kActivityLikesMaxBeforeLoad = 24;
  static constexpr int32_t kActivityLikesMax = 8;
  static constexpr int32_t kCommentPageCount = 100;
  static constexpr int64_t kNoMoreComments = -1;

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
  // (the header's outlets follow)

  // ---- Screen -----------------------------------------------------------------
  void viewDidLoad() override;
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
  void copyTextAction();
  void shareLinkAction();
  void tableClicked();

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
