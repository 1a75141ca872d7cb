#pragma once
// Likes and comments in a timeline's rows, shared by every timeline: the
// pop-up beside a row's small button, likes and activity joins (a plain
// like shows at once and goes again when refused), comments and replies
// through the comment bar (shown at once, replaced by the service's comment
// or taken back), and deleting one's own comment (put back when refused).
// Owned by its screen (the host), which outlives it; works on the rows
// object's selected feed. Main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Feeds/FeedCommentBar.h"
#include "media/Feeds/TimelineHost.h"
#include "platform/ui/Geometry.h"

namespace parlix::ui {
class Button;
class Control;
class View;
}  // namespace parlix::ui

namespace parlix {

class FeedTimelineCell2;
class KRFeedCommentInfo;
class KRFeedLikeInfo;
class TimelineRows;

class TimelineComments : public FeedCommentBarDelegate {
 public:
  using FeedPtr = TimelineHost::FeedPtr;

  static constexpr std::string_view kEmptyCommentText = "评论不能为空";
  static constexpr std::string_view kLimitAlertTitle = "提示";
  static constexpr std::string_view kDeleteTitle = "删除";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kOkTitle = "确定";
  static constexpr std::string_view kJoinClosedTip = "报名已截止";
  static constexpr std::string_view kActivityStartedTip = "活动已开始";
  static constexpr std::string_view kActivityOverTip = "活动已结束";
  static constexpr std::string_view kLoadFailedText = "加载失败，请检查网络是否连接正常";
  static constexpr double kWarningHUDDuration = 1.5;
  static constexpr std::string_view kDeleteCommentOperation = "doDeleteCommentSheetAction";
  static constexpr std::string_view kReplyCommentOperation = "doReplyCommentSheetAction";
  static constexpr double kActionViewAnimation = 0.2;
  // Widths of the pop-up and its buttons: an ordinary feed, someone else's
  // activity, one's own activity (no join button).
  static constexpr double kLikeWidth = 76, kCommentWidth = 75, kActionsWidth = 151;
  static constexpr double kJoinWidth = 51, kActivityCommentWidth = 50, kActivityActionsWidth = 101;
  static constexpr double kOwnActivityActionsWidth = 50;
  static constexpr double kActionsHeight = 34;
  static constexpr std::string_view kLikePicture = "s_n_activity_btn_praise@2x.png";
  static constexpr std::string_view kLikeHoverPicture = "s_n_activity_btn_praise_hover@2x.png";
  static constexpr std::string_view kUnlikePicture = "s_n_activity_btn_praise_cancel@2x.png";
  static constexpr std::string_view kUnlikeHoverPicture = "s_n_activity_btn_praise_cancel_hover@2x.png";
  static constexpr std::string_view kCommentPicture = "s_n_activity_btn_comment@2x.png";
  static constexpr std::string_view kCommentHoverPicture = "s_n_activity_btn_comment_hover@2x.png";
  static constexpr std::string_view kJoinPicture = "1.8_activity_btn_join@2x.png";
  static constexpr std::string_view kJoinHoverPicture = "1.8_activity_btn_join_hover@2x.png";
  static constexpr std::string_view kLeavePicture = "1.8_activity_btn_praise_cancel@2x.png";
  static constexpr std::string_view kLeaveHoverPicture = "1.8_activity_btn_praise_cancel_hover@2x.png";
  static constexpr std::string_view kActivityCommentPicture = "1.8_activity_btn_comment@2x.png";
  static constexpr std::string_view kActivityCommentHoverPicture = "1.8_activity_btn_comment_hover@2x.png";
  static constexpr std::string_view kOwnActivityCommentPicture = "1.8_activity_btn_comment_self@2x.png";
  static constexpr std::string_view kOwnActivityCommentHoverPicture = "1.8_activity_btn_comment_self_hover@2x.png";

  TimelineComments(TimelineHost& host, TimelineRows& rows);
  TimelineComments(const TimelineComments&) = delete;
  TimelineComments& operator=(const TimelineComments&) = delete;

  // ---- State ----
  // The selected row's rectangle in the table's content, and how far below
  // its top the point lies that is to sit on the comment bar's top edge.
  ui::Rect selCellRect;
  int32_t tableViewContentOffHeigh = 0;
  // The comment being answered (null: a plain comment), the line last tapped,
  // the provisional comment made last.
  std::shared_ptr<KRFeedCommentInfo> replyCommentInfo;
  std::shared_ptr<KRFeedCommentInfo> selCommentInfo;
  std::shared_ptr<KRFeedCommentInfo> mendaCommentInfo;
  // Provisional comments by request tag ("%d") and likes by "%d-%@" (tag, feed id).
  std::map<std::string, std::shared_ptr<KRFeedCommentInfo>> mendaciousDic;
  std::map<std::string, std::shared_ptr<KRFeedLikeInfo>> mendaciousLikedDic;
  // The comment sheet's buttons by index: the operation each runs.
  std::map<int, std::string> actionSheetIndexSelDic;
  int32_t maxReplyTextLength = 0;
  int32_t minReplyTextLength = 0;

  // ---- Views ----
  // The pop-up with its two buttons, made here; its background catcher is
  // made anew each time the pop-up opens.
  std::shared_ptr<ui::View> likeAndCommentActionsView;
  std::shared_ptr<ui::Button> likeActionBtn;
  std::shared_ptr<ui::Button> commentActionBtn;
  std::shared_ptr<ui::Button> pulishFeedActionBkBtn;
  // The comment bar (made by setUp) and the clear button over the list while it is open.
  std::shared_ptr<FeedCommentBar> commentBar;
  std::shared_ptr<ui::Button> bgMarkButtonView;

  // Once the host's view exists: the bar waits below the container, the
  // limits are read, the pop-up's buttons act.
  void setUp();

  // ---- Pop-up ----
  void feedTimelineCellLikeCommentClickWithCell(FeedTimelineCell2& cell, ui::Rect inCellFrame);
  bool isLikeAndCommentActionsViewShown() const;
  void hideLikeAndCommentActionsView();
  void actionsBkBtnClick(ui::Control* sender);
  void likeFeedAction(ui::Control* sender);
  void commentFeedAction(ui::Control* sender);

  // ---- Likes ----
  void actionForLikeFeed(const FeedPtr& feed);
  std::shared_ptr<KRFeedLikeInfo> addMendaciousLike(int tag, const FeedPtr& feed);
  void deleteMendaciousLike(const std::shared_ptr<KRFeedLikeInfo>& like, const FeedPtr& feed);
  void likeAnswered(int tag, const FeedPtr& feed, const std::optional<nlohmann::json>& reply);

  // ---- Comments ----
  void actionForCommentFeed(const FeedPtr& feed);
  void feedTimelineCellReplyCommentClickWithCell(FeedTimelineCell2& cell, int replyIndex, double rectForCell);
  void doReplyCommentSheetAction();
  void doDeleteCommentSheetAction();
  void sendAction(ui::Control* sender);
  void addMendaciousComment(int tag);
  // Takes a provisional comment out of the feed it was added to.
  void deleteMendaciousComment(const std::shared_ptr<KRFeedCommentInfo>& comment, const FeedPtr& feed);
  // The answer to a comment sent to `feed` (whatever is selected by then).
  void commentAnswered(int tag, const FeedPtr& feed, const std::optional<nlohmann::json>& reply);
  // The service kept a comment the list had already dropped: it goes back.
  void commentDeleteRefused(const FeedPtr& feed, const std::shared_ptr<KRFeedCommentInfo>& comment, size_t position,
                            const std::optional<nlohmann::json>& reply);

  // ---- Comment bar ----
  void closeKeyboardOrExpressView();
  // Takes the bar and panel out of (true) or back into (false) the container.
  void removeExpressViewAndToolbarView(bool remove);
  void bgMarkBtnClicked(ui::Control* sender);
  // Forgets the reply target (a drag, a list switch).
  void resetReply();
  void commentBarSend(FeedCommentBar& bar) override;
  void commentBarDidMove(FeedCommentBar& bar, Move move, double barTop) override;
  bool commentBarShouldFollowKeyboard(FeedCommentBar& bar) override;
  void commentBarDidBeginEditing(FeedCommentBar& bar) override;
  void commentBarDidEndEditing(FeedCommentBar& bar) override;

 private:
  std::weak_ptr<ui::ViewController> alive() const;
  TimelineHost& host_;
  TimelineRows& rows_;
};

}  // namespace parlix
