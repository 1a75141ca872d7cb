// Likes and comments of a timeline's rows: the pop-up, likes and joins with
// their provisional records, comments and replies through the comment bar,
// deleting one's own comment.

#include "media/Feeds/TimelineComments.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRActivityInfo.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/KRAlertView.h"
#include "Utils/Views/KRActionSheet.h"
#include "Utils/Views/ViewBuilders.h"
#include "media/Feeds/TimelineRows.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace parlix {
namespace timeline_comments {

using Json = nlohmann::json;
using FeedPtr = TimelineComments::FeedPtr;

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// Empty when there is no engine, so the ownership checks below first test that the record's own
// user id has text; two empty ids must not count as a match.
std::string signedInUid() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->uid() : std::string();
}

// The fallback record carries only the uid, so a provisional like or comment still has a user
// before the profile is known. Null is returned only when there is no engine.
std::shared_ptr<KRUserInfo> signedInUser() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return nullptr;
  if (auto me = engine->userInfo()) return me;
  auto me = std::make_shared<KRUserInfo>();
  me->uid = engine->uid();
  return me;
}

// Tag 17 and feed "abc" give "17-abc". addMendaciousLike stores under this key and likeAnswered
// looks it up, so both must pass the same tag and feed.
std::string likeKey(int tag, const FeedPtr& feed) {
  return std::to_string(tag) + "-" + (feed ? feed->feedId.value_or("") : std::string());
}

void setPictures(ui::Button& button, std::string_view normal, std::string_view highlighted) {
  button.setImage(ui::Image::named(normal), ui::ControlState::Normal);
  button.setImage(ui::Image::named(highlighted), ui::ControlState::Highlighted);
}

// The scroll view the screen may sit in (a group page's pager).
std::shared_ptr<ui::ScrollView> hostScrollView(const ui::ViewPtr& view) {
  // A superview of another kind gives null, which callers take to mean that no pager has to be
  // checked, locked or unlocked.
  return view ? std::dynamic_pointer_cast<ui::ScrollView>(view->superview()) : nullptr;
}

bool isMoving(const ui::ScrollView& scroll) {
  return scroll.isDragging() || scroll.isTracking() || scroll.isDecelerating();
}

// An empty id finds nothing, so callers can pass value_or("") for a comment that has no id yet
// without hitting a record whose id is empty too.
std::shared_ptr<KRFeedCommentInfo> commentWithId(const KRFeedInfo& feed, const std::string& id) {
  if (id.empty() || !feed.comments()) return nullptr;
  for (const auto& c : *feed.comments())
    if (c && c->commentId == id) return c;
  return nullptr;
}

// Compares pointers, not ids, so it also finds a provisional comment. A record read again from the
// service with the same id is a different object and does not match.
std::optional<size_t> positionOf(const KRFeedInfo& feed, const std::shared_ptr<KRFeedCommentInfo>& comment) {
  if (!feed.comments()) return std::nullopt;
  const auto& list = *feed.comments();
  auto it = std::find(list.begin(), list.end(), comment);
  if (it == list.end()) return std::nullopt;
  return size_t(it - list.begin());
}

std::shared_ptr<ui::Button> clearButton(ui::Rect frame) {
  auto b = ui::Button::withType(ui::ButtonType::Custom);
  b->setFrame(frame);
  return b;
}

}  // namespace timeline_comments

namespace gtc = timeline_comments;

TimelineComments::TimelineComments(TimelineHost& host, TimelineRows& rows) : host_(host), rows_(rows) {
  likeAndCommentActionsView = std::make_shared<ui::View>(ui::Rect(0, 0, kActionsWidth, kActionsHeight));
  // The pop-up opens from width 0 and closes back to it; without clipping, its buttons would be
  // drawn in full outside the collapsed frame.
  likeAndCommentActionsView->setClipsToBounds(true);
  likeAndCommentActionsView->setBackgroundColor(ui::Color::rgb255(74, 74, 74));
  likeAndCommentActionsView->layer().cornerRadius = 4;
  likeActionBtn = gtc::clearButton(ui::Rect(0, 0, kLikeWidth, kActionsHeight));
  // The buttons lie side by side: 0 to 76 for the like, 76 to 151 for the comment, which together
  // fill kActionsWidth. The pop-up resizes them for activities each time it opens.
  commentActionBtn = gtc::clearButton(ui::Rect(kLikeWidth, 0, kCommentWidth, kActionsHeight));
  likeAndCommentActionsView->addSubview(likeActionBtn);
  likeAndCommentActionsView->addSubview(commentActionBtn);
}

// Stands in for this object's own lifetime: the screen owns it, so a callback that can still lock
// the screen may use `this`. Each asynchronous callback here has to make that check first.
std::weak_ptr<ui::ViewController> TimelineComments::alive() const { return host_.timelineScreen().self(); }

// Without a view or container it returns early, leaving commentBar null and the pop-up's buttons
// without actions; this is why the other methods test commentBar before using it.
void TimelineComments::setUp() {
  auto screenView = host_.timelineScreen().view();
  auto container = host_.commentBarContainer();
  if (!screenView || !container) return;
  // The bar waits below the visible area until a comment starts. The screen
  // keeps this object alive as long as itself.
  commentBar = FeedCommentBar::make(screenView->bounds().width());
  // This shared_ptr points at this object but shares the screen's reference count. Wrapping `this`
  // in an ordinary shared_ptr would start a second count and delete the object when it ran out.
  commentBar->setDelegate(std::shared_ptr<FeedCommentBarDelegate>(host_.timelineScreen().self(), this));
  maxReplyTextLength = FeedCommentBar::configuredReplyTextLength();
  if (auto limits = KRCommonUtils::getLimitDict()) {
    const auto* comment = base::json::find(*limits, "comment");
    // The limit is stored at half the configured value, rounded down: 10 gives 5 and 5 gives 2. A
    // missing entry gives 0.
    minReplyTextLength = comment ? int32_t(base::json::int64ForKey(*comment, "min", 0) / 2) : 0;
  }
  commentBar->maxReplyTextLength = maxReplyTextLength;
  commentBar->placeIn(container);
  views::setY(*commentBar->toolbarContainerView, container->bounds().height());
  views::setY(*commentBar->expressionView, container->bounds().height());
  mendaciousDic.clear();
  mendaciousLikedDic.clear();

  auto weak = alive();
  // Turns a member function that takes a sender into the argument-free action a button wants, with
  // the lifetime check built in.
  auto on = [weak, this](void (TimelineComments::*method)(ui::Control*)) {
    return [weak, this, method] {
      if (weak.lock()) (this->*method)(nullptr);
    };
  };
  likeActionBtn->addAction(on(&TimelineComments::likeFeedAction), ui::ControlEvent::TouchUpInside);
  commentActionBtn->addAction(on(&TimelineComments::commentFeedAction), ui::ControlEvent::TouchUpInside);
}

// The target is held twice, here and in the bar. sendAction reads this field, while the bar has
// its own copy, so the two are cleared together.
void TimelineComments::resetReply() {
  replyCommentInfo.reset();
  if (commentBar) commentBar->setReplyCommentInfo(nullptr);
}

// ---- Action view ---------------------------------------------------------------------------------

void TimelineComments::feedTimelineCellLikeCommentClickWithCell(FeedTimelineCell2& cell,
                                                                           ui::Rect inCellFrame) {
  auto tableView = host_.timelineTable();
  // Comes before the checks, so the host is told even when the tap ends up only closing an open
  // pop-up.
  host_.timelineActionsWillShow();
  auto screenView = host_.timelineScreen().view();
  if (!tableView || !likeAndCommentActionsView || !screenView) return;
  auto indexPath = tableView->indexPathForCell(cell);
  if (!indexPath) return;
  // Kept for later: if the user goes on to comment, commentBarDidMove scrolls this row to the bar
  // with it.
  selCellRect = tableView->rectForRowAtIndexPath(*indexPath);
  // A tap while the pop-up is on screen only closes it, even if it came from another row; a
  // further tap is needed to open it there.
  if (likeAndCommentActionsView->superview()) {
    hideLikeAndCommentActionsView();
    return;
  }
  auto feed = rows_.feedOfCell(cell);
  if (!feed) return;

  // A clear button over the whole screen view catches a touch outside the pop-up. It is added
  // before the pop-up, which therefore lies above it and still gets its own taps.
  pulishFeedActionBkBtn = ui::Button::withType(ui::ButtonType::Custom);
  pulishFeedActionBkBtn->setFrame(screenView->bounds());
  auto weak = alive();
  pulishFeedActionBkBtn->addAction(
      [weak, this] {
        if (weak.lock()) actionsBkBtnClick(nullptr);
      },
      ui::ControlEvent::TouchDown);
  screenView->addSubview(pulishFeedActionBkBtn);

  double likeWidth = kLikeWidth, commentWidth = kCommentWidth, width = kActionsWidth;
  // For an activity, isLiked means joined, so the like button turns into join or leave. Authors
  // cannot join their own activity and see only the comment button.
  if (feed->fflag == KRFeedInfo::kFlagActivity) {
    const bool mine = gtc::hasText(feed->userId) && *feed->userId == gtc::signedInUid();
    if (likeActionBtn) {
      likeActionBtn->setHidden(mine);
      if (feed->isLiked) gtc::setPictures(*likeActionBtn, kLeavePicture, kLeaveHoverPicture);
      else gtc::setPictures(*likeActionBtn, kJoinPicture, kJoinHoverPicture);
    }
    if (commentActionBtn) {
      if (mine) gtc::setPictures(*commentActionBtn, kOwnActivityCommentPicture, kOwnActivityCommentHoverPicture);
      else gtc::setPictures(*commentActionBtn, kActivityCommentPicture, kActivityCommentHoverPicture);
    }
    // Someone else's activity gets 51 + 50 = 101; one's own gets 0 + 50 = 50. The pop-up's width
    // has to equal the sum of its buttons.
    likeWidth = mine ? 0 : kJoinWidth;
    commentWidth = kActivityCommentWidth;
    width = mine ? kOwnActivityActionsWidth : kActivityActionsWidth;
  } else {
    if (likeActionBtn) {
      likeActionBtn->setHidden(false);
      if (feed->isLiked) gtc::setPictures(*likeActionBtn, kUnlikePicture, kUnlikeHoverPicture);
      else gtc::setPictures(*likeActionBtn, kLikePicture, kLikeHoverPicture);
    }
    if (commentActionBtn) gtc::setPictures(*commentActionBtn, kCommentPicture, kCommentHoverPicture);
  }
  if (likeActionBtn) views::setWidth(*likeActionBtn, likeWidth);
  if (commentActionBtn) {
    ui::Rect f = commentActionBtn->frame();
    // Starts where the like button ends: at 76 for an ordinary feed, 51 for someone else's
    // activity and 0 for one's own.
    f.origin.x = likeActionBtn ? likeActionBtn->frame().x() + likeWidth : 0;
    f.size.width = commentWidth;
    commentActionBtn->setFrame(f);
  }

  // Centred on the small button, collapsed at its left edge, then grown leftwards.
  const double h = likeAndCommentActionsView->frame().height();
  // The frame arrives in the cell's coordinates, but the pop-up is placed in the screen view, so
  // it is converted first.
  const ui::Rect button = cell.convertRect(inCellFrame, screenView.get());
  const double x = button.x();
  // A button 20 high at y 100 puts the 34-high pop-up at 100 - (34 - 20) / 2 = 93, so their
  // middles line up.
  const double y = button.y() - (h - button.height()) / 2;
  likeAndCommentActionsView->setFrame(ui::Rect(x, y, 0, h));
  screenView->addSubview(likeAndCommentActionsView);
  // Both pop-up buttons act on this feed when tapped, and sendAction later adds the comment to it.
  rows_.selectedFeedInfo = feed;
  auto actions = likeAndCommentActionsView;
  // The right edge stays still while the left one moves: from x 300, a width of 151 ends as 149 to
  // 300. The view is captured by value, so the animation does not depend on this object.
  ui::View::animate(kActionViewAnimation, [actions, x, y, width, h] { actions->setFrame(ui::Rect(x - width, y, width, h)); });
}

// Still true while the closing animation runs, since the view leaves its superview only when that
// ends.
bool TimelineComments::isLikeAndCommentActionsViewShown() const {
  return likeAndCommentActionsView && likeAndCommentActionsView->superview();
}

void TimelineComments::hideLikeAndCommentActionsView() {
  // The catcher goes at once, before the check and without waiting for the animation, so it does
  // not block touches on the list while the pop-up shrinks.
  if (pulishFeedActionBkBtn) pulishFeedActionBkBtn->removeFromSuperview();
  if (!likeAndCommentActionsView || !likeAndCommentActionsView->superview()) return;
  auto actions = likeAndCommentActionsView;
  // Shrinks back to the right edge, the reverse of opening: a frame at 149 with width 151 ends at
  // 300 with width 0, and only then is the view removed.
  ui::View::animate(
      kActionViewAnimation,
      [actions] {
        ui::Rect f = actions->frame();
        actions->setFrame(ui::Rect(f.x() + f.width(), f.y(), 0, f.height()));
      },
      [actions](bool) { actions->removeFromSuperview(); });
}

void TimelineComments::actionsBkBtnClick(ui::Control*) {
  if (isLikeAndCommentActionsViewShown()) {
    hideLikeAndCommentActionsView();
    return;
  }
  // Reached when the catcher is touched with no pop-up showing; only then does the host hear of
  // the tap.
  if (pulishFeedActionBkBtn && pulishFeedActionBkBtn->superview()) pulishFeedActionBkBtn->removeFromSuperview();
  host_.timelineActionsBackgroundTapped();
}

void TimelineComments::likeFeedAction(ui::Control*) { actionForLikeFeed(rows_.selectedFeedInfo); }

void TimelineComments::commentFeedAction(ui::Control*) {
  hideLikeAndCommentActionsView();
  actionForCommentFeed(rows_.selectedFeedInfo);
}

// ---- Likes -----------------------------------------------------------------------------------------

void TimelineComments::actionForLikeFeed(const FeedPtr& feed) {
  // Closes the pop-up first, so it goes away even when the checks below stop the request.
  hideLikeAndCommentActionsView();
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !feed || !gtc::hasText(feed->feedId)) return;
  const bool activity = feed->fflag == KRFeedInfo::kFlagActivity;
  if (activity) {
    KRActivityInfo info;
    // An activity's details, its start time among them, are parsed out of the feed's text.
    info.setActivityByString(feed->text.value_or(""));
    // Without a start time the activity counts as over.
    const int state = info.startTime ? utils::KRUIUtils::activityStateFromNowCompareDate(*info.startTime) : 2;
    if (state != 0) {
      // Any state but 0 blocks both joining and leaving. Someone who has not joined is told that
      // sign-up is closed; someone who has is told that it started (state 1) or is over (any
      // other, including the missing start time's 2).
      std::string_view tip = !feed->isLiked ? kJoinClosedTip : state == 1 ? kActivityStartedTip : kActivityOverTip;
      utils::KRUIUtils::showCommonTip(tip, host_.timelineScreen().view());
      return;
    }
  }
  const std::string feedId = *feed->feedId;
  const int32_t tag = engine->getConnectTag();
  auto weak = alive();
  // The handler is registered under the tag before anything is sent, so an answer that comes
  // during the send call still finds it.
  engine->addOnAppServiceBlock(
      [weak, this, feed](int32_t tag, const KREngineReply& reply, const std::optional<base::Error>&) {
        if (weak.lock()) likeAnswered(tag, feed, reply);
      },
      tag);
  base::Error error;
  bool sent = false;
  // Leaving an activity goes through the same request as taking back a like. Only a new plain like
  // is shown ahead of the answer; unlikes, joins and leaves change the feed in likeAnswered.
  if (feed->isLiked) {
    sent = engine->feedLikeDestroyWithFeedId(feedId, tag, &error);
  } else if (activity) {
    sent = engine->activityFeedJoinWithActivityId(feedId, tag, &error);
  } else {
    // Shown before sending: a request refused at once answers right away.
    addMendaciousLike(tag, feed);
    sent = engine->feedLikeCreateWithFeedId(feedId, tag, &error);
  }
  if (!sent) PLX_LOG_WARN("like not sent: {}", error.description);
}

// Changes the feed in three ways at once: the like is in its list, isLiked is set and the count is
// one higher. deleteMendaciousLike has to undo the same three, so change them together.
std::shared_ptr<KRFeedLikeInfo> TimelineComments::addMendaciousLike(int tag, const FeedPtr& feed) {
  auto tableView = host_.timelineTable();
  if (!feed) return nullptr;
  auto like = std::make_shared<KRFeedLikeInfo>();
  like->setLikeInfoByDic({{"uid", gtc::signedInUid()}, {"status_id", feed->feedId.value_or("")}});
  like->userInfo = gtc::signedInUser();
  feed->insertLike(like);
  feed->isLiked = true;
  feed->likeCount += 1;
  if (tableView) tableView->reloadData();
  // Stored so that likeAnswered can find this exact object again and remove it, whether the
  // request succeeds or fails.
  mendaciousLikedDic[gtc::likeKey(tag, feed)] = like;
  return like;
}

// Puts back what addMendaciousLike changed. With a count of zero or less it returns before
// touching the list or the flag.
void TimelineComments::deleteMendaciousLike(const std::shared_ptr<KRFeedLikeInfo>& like,
                                                        const FeedPtr& feed) {
  auto tableView = host_.timelineTable();
  if (!feed || feed->likeCount <= 0) return;
  feed->removeLike(like);
  feed->isLiked = false;
  feed->likeCount -= 1;
  if (tableView) tableView->reloadData();
}

// Handles the answers to likes, unlikes, joins and leaves alike. Only a plain like has a
// placeholder; for the others nothing was changed beforehand, so a refusal needs only the message.
void TimelineComments::likeAnswered(int tag, const FeedPtr& feed, const std::optional<nlohmann::json>& reply) {
  auto tableView = host_.timelineTable();
  if (!feed) return;
  std::shared_ptr<KRFeedLikeInfo> placeholder;
  if (auto it = mendaciousLikedDic.find(gtc::likeKey(tag, feed)); it != mendaciousLikedDic.end()) placeholder = it->second;
  if (!isGoodReply(reply)) {
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, host_.timelineScreen().view(), nullptr);
    if (placeholder) deleteMendaciousLike(placeholder, feed);
    return;
  }
  // Has to come before the flag is flipped. A count of 5 became 6 with the placeholder; removing
  // it gives 5 and not liked, and the flip then gives liked and 6. Without the removal, the flip
  // would treat the new like as an unlike.
  if (placeholder) deleteMendaciousLike(placeholder, feed);
  feed->isLiked = !feed->isLiked;
  if (feed->isLiked) {
    feed->likeCount += 1;
    gtc::Json like = base::json::dictForKey(*reply, "result");
    auto me = KorvaleEngine::shareInstancePtr() ? KorvaleEngine::shareInstancePtr()->userInfo() : nullptr;
    // The user's own data is added under "user" before the like is built from the result. If the
    // profile's JSON is not an object, a nickname alone is used, empty when there is no profile.
    if (me && me->userInfoByJsonDic.is_object()) like["user"] = me->userInfoByJsonDic;
    else like["user"] = {{"nickname", me ? me->nickName().value_or("") : std::string()}};
    feed->addNewLikeWithDic(like);
  } else {
    // Held at zero, so a feed whose count was already 0 does not go negative.
    feed->likeCount = std::max(0, feed->likeCount - 1);
    const std::string uid = gtc::signedInUid();
    if (const auto& likes = feed->likes()) {
      for (const auto& l : *likes)
        if (l && l->userId == uid) {
          // The loop is left straight after the removal, so it does not step on through a list
          // that may just have changed. One like per user is enough to remove.
          feed->removeLike(l);
          break;
        }
    }
  }
  if (tableView) tableView->reloadData();
}

// ---- Comments ---------------------------------------------------------------------------------------

void TimelineComments::actionForCommentFeed(const FeedPtr&) {
  // The feed passed in is not used: the comment goes to the rows object's selected feed, which has
  // to be set before this call.
  replyCommentInfo = nullptr;
  // A plain comment puts the bottom of the row on the bar, so the distance is the full row height.
  // It must be set before editing begins, because the bar's move then scrolls by it.
  tableViewContentOffHeigh = int32_t(selCellRect.height());
  if (!commentBar) return;
  commentBar->setReplyCommentInfo(nullptr);
  commentBar->beginEditing();
}

void TimelineComments::feedTimelineCellReplyCommentClickWithCell(FeedTimelineCell2& cell, int replyIndex,
                                                                            double rectForCell) {
  auto tableView = host_.timelineTable();
  // Taps are ignored while the table or the pager around it is moving, so a touch that scrolls or
  // stops the list does not open a reply.
  if (!tableView || gtc::isMoving(*tableView)) return;
  if (auto host = gtc::hostScrollView(host_.timelineScreen().view()); host && gtc::isMoving(*host)) return;
  auto indexPath = tableView->indexPathForCell(cell);
  auto feed = rows_.feedOfCell(cell);
  if (!indexPath || !feed) return;
  tableViewContentOffHeigh = int32_t(rectForCell);
  selCellRect = tableView->rectForRowAtIndexPath(*indexPath);
  rows_.selectedFeedInfo = feed;
  // replyIndex counts within the comments the cell shows, so the same selection is rebuilt here;
  // indexing the feed's full list could pick a different comment.
  const auto shown = FeedTimelineCell2::subarrayWithOldArray(
      feed->comments().value_or(std::vector<std::shared_ptr<KRFeedCommentInfo>>{}));
  // The negative test comes first because -1 cast to size_t would be a huge number. It also covers
  // a list that has become shorter since the row was drawn.
  if (replyIndex < 0 || size_t(replyIndex) >= shown.size() || !shown[size_t(replyIndex)]) return;
  selCommentInfo = shown[size_t(replyIndex)];

  // One's own comment offers deletion in a sheet; anyone else's goes on to a reply.
  if (gtc::hasText(selCommentInfo->userId) && *selCommentInfo->userId == gtc::signedInUid()) {
    // Button indexes belong to one sheet, so the entries of the previous one are dropped.
    actionSheetIndexSelDic.clear();
    auto weak = alive();
    auto sheet = KRActionSheet::make("", [weak, this](int index) {
      if (!weak.lock()) return;
      auto it = actionSheetIndexSelDic.find(index);
      if (it == actionSheetIndexSelDic.end()) return;
      if (it->second == kDeleteCommentOperation) doDeleteCommentSheetAction();
      else if (it->second == kReplyCommentOperation) doReplyCommentSheetAction();
    });
    // The count before adding is the index the new button gets: 0 on a sheet with no buttons.
    // Cancel gets no entry, so choosing it finds nothing in the map and does nothing.
    actionSheetIndexSelDic[sheet->numberOfButtons()] = std::string(kDeleteCommentOperation);
    sheet->setDestructiveButtonIndex(sheet->addButtonWithTitle(std::string(kDeleteTitle)));
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(std::string(kCancelTitle)));
    sheet->showInWindow();
    return;
  }
  // With the keyboard or expression panel open, a tap on a comment only closes it and drops the
  // reply target; the next tap can start a new reply.
  if (commentBar && (commentBar->isEditing() || commentBar->isExpressionOpen())) {
    closeKeyboardOrExpressView();
    replyCommentInfo = nullptr;
    commentBar->setReplyCommentInfo(nullptr);
    return;
  }
  doReplyCommentSheetAction();
}

void TimelineComments::doReplyCommentSheetAction() {
  // Takes over the comment the last tap selected, and does so before editing begins, so the bar
  // opens with its target already set.
  replyCommentInfo = selCommentInfo;
  if (!commentBar) return;
  commentBar->setReplyCommentInfo(selCommentInfo);
  commentBar->beginEditing();
}

void TimelineComments::sendAction(ui::Control*) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !commentBar) return;
  // Copied because the bar is cleared before the answer comes. Trimming serves only the emptiness
  // test: " hi " is sent with its spaces, while "   " is refused.
  const std::string typed = commentBar->text();
  if (base::text::trim(typed).empty()) {
    KRAlertView::make("", std::string(kEmptyCommentText), std::string(kOkTitle))->show();
    return;
  }
  auto feed = rows_.selectedFeedInfo;
  if (!feed) return;
  const std::string feedId = feed->feedId.value_or("");
  auto replied = replyCommentInfo;
  const int32_t tag = engine->getConnectTag();
  // Must run while the bar still holds the text and replyCommentInfo the target, as it reads both.
  // It also precedes the send, so an answer that comes at once finds the placeholder under its
  // tag.
  addMendaciousComment(tag);
  auto weak = alive();
  // The answer belongs to this feed, whichever row is selected when it comes.
  engine->addOnAppServiceBlock(
      [weak, this, feed](int32_t tag, const KREngineReply& reply, const std::optional<base::Error>&) {
        if (weak.lock()) commentAnswered(tag, feed, reply);
      },
      tag);
  sendFeedComment(*engine, feedId, replied, typed, tag);
  // Text and target are cleared without waiting for the answer; a failed comment is taken out of
  // the list, but its text does not return to the bar.
  replyCommentInfo = nullptr;
  commentBar->clearText();
  commentBar->setReplyCommentInfo(nullptr);
  closeKeyboardOrExpressView();
}

// Builds a comment from the bar's text, appends it to the selected feed and files it under the
// request's tag. Only that feed's row is reloaded, and commentCount stays as it is until the
// service confirms.
void TimelineComments::addMendaciousComment(int tag) {
  auto tableView = host_.timelineTable();
  auto feed = rows_.selectedFeedInfo;
  if (!feed) return;
  gtc::Json dict = {{"uid", gtc::signedInUid()}, {"text", commentBar ? commentBar->text() : std::string()}, {"isUnreal", 1}};
  if (replyCommentInfo) {
    // The answered comment is looked up again in the feed, so the placeholder shows the quoted
    // line only if that comment is still in the list.
    if (auto answered = gtc::commentWithId(*feed, replyCommentInfo->commentId.value_or("")))
      dict["reply"] = answered->commentInfoByDic;
  }
  auto comment = std::make_shared<KRFeedCommentInfo>();
  comment->setCommentInfoByDic(dict);
  comment->userInfo = gtc::signedInUser();
  mendaCommentInfo = comment;
  feed->appendComment(comment);
  mendaciousDic[std::to_string(tag)] = comment;
  auto* list = host_.customFeedInfos(nullptr);
  // From here on it is only about display: a feed that is not in the current list keeps its
  // provisional comment, but there is no row to reload or scroll to.
  if (!tableView || !list || !*list) return;
  auto it = std::find((*list)->begin(), (*list)->end(), feed);
  if (it == (*list)->end()) return;
  // The row number is the feed's position in the list: the third feed is row 2 of the feed
  // section.
  const ui::IndexPath indexPath{host_.timelineFeedSection(), int(it - (*list)->begin())};
  tableView->reloadRowsAtIndexPaths({indexPath}, ui::TableViewRowAnimation::None);
  tableView->scrollToRowAtIndexPath(indexPath, ui::TableViewScrollPosition::None, false);
  host_.timelineRowScrolledIntoView();
}

void TimelineComments::deleteMendaciousComment(const std::shared_ptr<KRFeedCommentInfo>& comment,
                                                           const FeedPtr& feed) {
  if (!feed || !comment) return;
  feed->removeComment(comment);
  rows_.reloadRowsOfRecord(feed);
}

// Ends in one of three ways: no reply at all gives the connection tip, a refusal gives the
// service's message, and both take the placeholder out; a good reply swaps it for the confirmed
// comment.
void TimelineComments::commentAnswered(int tag, const FeedPtr& feed,
                                                   const std::optional<nlohmann::json>& reply) {
  if (!host_.timelineNavigationController() || !feed) return;
  auto found = mendaciousDic.find(std::to_string(tag));
  // The tag is the only link between an answer and its placeholder; without an entry nothing is
  // changed.
  if (found == mendaciousDic.end()) return;
  auto placeholder = found->second;
  if (!reply) {
    utils::KRUIUtils::showWarningTip(kLoadFailedText, host_.timelineScreen().view(), kWarningHUDDuration);
    deleteMendaciousComment(placeholder, feed);
    return;
  }
  if (!isGoodReply(reply)) {
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, host_.timelineScreen().view(), nullptr);
    deleteMendaciousComment(placeholder, feed);
    return;
  }
  // Counted only now, because the placeholder never raised the count; this is why the failure
  // paths above have nothing to subtract.
  feed->commentCount += 1;
  gtc::Json dict = base::json::dictForKey(*reply, "result");
  // The result names the answered comment by id only, so its full data is copied in from the
  // feed's list when it is still there.
  if (auto answered = gtc::commentWithId(*feed, base::json::stringForKey(dict, "reply_id")))
    dict["reply"] = answered->commentInfoByDic;
  auto confirmed = std::make_shared<KRFeedCommentInfo>();
  confirmed->setCommentInfoByDic(dict);
  confirmed->userInfo = gtc::signedInUser();
  // The swap keeps the position, so comments appended after the placeholder stay behind it. If the
  // placeholder has gone, the confirmed comment is not put in this list, but the count and the
  // other records are still updated.
  if (auto at = gtc::positionOf(*feed, placeholder)) {
    auto comments = *feed->comments();
    comments[*at] = confirmed;
    feed->setComments(std::move(comments));
    rows_.reloadRowsOfRecord(feed);
  }
  // The feed's other records (a pinned copy, the essence list) count it too.
  rows_.commentChanged(feed, confirmed, true);
}

// Removes the comment from the screen first and asks the service afterwards; commentDeleteRefused
// reverses this if the service says no.
void TimelineComments::doDeleteCommentSheetAction() {
  auto feed = rows_.selectedFeedInfo;
  auto comment = selCommentInfo;
  if (!feed || !comment) return;
  // Taken before the removal, since it cannot be found afterwards. A comment that is not in the
  // list gets the list's size, meaning the end.
  const size_t position = gtc::positionOf(*feed, comment).value_or(feed->comments() ? feed->comments()->size() : 0);
  feed->commentCount = std::max(0, feed->commentCount - 1);
  feed->removeComment(comment);
  rows_.commentChanged(feed, comment, false);
  rows_.reloadRowsOfRecord(feed);
  auto engine = KorvaleEngine::shareInstancePtr();
  // A provisional comment is not on the service yet.
  if (!engine || !gtc::hasText(comment->commentId)) return;
  const std::string commentId = *comment->commentId;
  auto weak = alive();
  // The answer's lambda copies the feed, the comment and the position, because it runs later. The
  // sending lambda borrows local variables, so it has to be called before this method returns.
  sendEngineRequest(
      *engine,
      [weak, this, feed, comment, position](const KREngineReply& reply) {
        if (weak.lock() && !isGoodReply(reply)) commentDeleteRefused(feed, comment, position, reply);
      },
      [&](int32_t tag, base::Error* error) { return engine->feedCommentDelWithCommentId(commentId, tag, error); },
      "comment delete");
}

void TimelineComments::commentDeleteRefused(const FeedPtr& feed,
                                                        const std::shared_ptr<KRFeedCommentInfo>& comment,
                                                        size_t position, const std::optional<nlohmann::json>& reply) {
  utils::KRUIUtils::showErrorMsgWithJsonRet(reply, host_.timelineScreen().view(), nullptr);
  // A page or a notice read meanwhile may have brought it back already.
  if (!feed || !comment || gtc::commentWithId(*feed, comment->commentId.value_or(""))) return;
  auto comments = feed->comments().value_or(std::vector<std::shared_ptr<KRFeedCommentInfo>>{});
  // The list may have become shorter since the deletion: position 4 with 2 comments left is cut to
  // 2, the end. Inserting past the end would be undefined behaviour.
  comments.insert(comments.begin() + long(std::min(position, comments.size())), comment);
  feed->setComments(std::move(comments));
  // Restores the one that doDeleteCommentSheetAction subtracted; the other records are then told
  // of an added comment, the opposite of what they heard on deletion.
  feed->commentCount += 1;
  rows_.commentChanged(feed, comment, true);
  rows_.reloadRowsOfRecord(feed);
}

// ---- Comment bar ------------------------------------------------------------------------------------

void TimelineComments::closeKeyboardOrExpressView() {
  if (commentBar) commentBar->closeInput();
  // Undoes the lock that commentBarDidMove puts on the pager while the bar is open; without it,
  // the pager could no longer be swiped.
  if (auto host = gtc::hostScrollView(host_.timelineScreen().view()); host && !host->isScrollEnabled()) host->setScrollEnabled(true);
}

void TimelineComments::removeExpressViewAndToolbarView(bool remove) {
  auto tableView = host_.timelineTable();
  auto containerView = host_.commentBarContainer();
  // When this test fails the method does nothing at all, so the pop-up and its catcher stay as
  // well.
  if (!KRCommonUtils::isUpperSDK()) return;
  if (commentBar && containerView) {
    auto bar = commentBar->toolbarContainerView;
    auto panel = commentBar->expressionView;
    if (remove) {
      if (panel) panel->removeFromSuperview();
      if (bar) bar->removeFromSuperview();
      if (tableView && host_.timelineScreen().view()) {
        ui::Rect f = tableView->frame();
        // With the bar gone, the table gets the full height of the screen's view back, in case an
        // open bar had shortened it.
        f.size.height = host_.timelineScreen().view()->bounds().height();
        tableView->setFrame(f);
      }
    } else {
      const double h = containerView->bounds().height();
      // The panel is added first and the bar second, so the bar lies on top. Both start at the
      // container's bottom edge, out of sight until the next move.
      for (const auto& v : {panel, bar}) {
        if (!v) continue;
        ui::Rect f = v->frame();
        f.origin.y = h;
        v->setFrame(f);
        containerView->addSubview(v);
      }
    }
  }
  // Done in both directions and without the closing animation, so the pop-up does not stay behind
  // when the bar's views change place.
  if (likeAndCommentActionsView) likeAndCommentActionsView->removeFromSuperview();
  if (pulishFeedActionBkBtn) pulishFeedActionBkBtn->removeFromSuperview();
}

void TimelineComments::bgMarkBtnClicked(ui::Control*) {
  closeKeyboardOrExpressView();
  // Taken out rather than hidden, so the next opening finds no superview and makes a new button
  // with the container's current size.
  if (bgMarkButtonView) bgMarkButtonView->removeFromSuperview();
  host_.timelineCommentBarClosed();
}

void TimelineComments::commentBarSend(FeedCommentBar&) { sendAction(nullptr); }

// Each movement of the bar ends up here: the toolbar is placed at the new top, the panel right
// below it, and the table is cut to end where the toolbar starts. Opening also scrolls the
// selected row into place and locks the background.
void TimelineComments::commentBarDidMove(FeedCommentBar& bar, Move move, double barTop) {
  auto tableView = host_.timelineTable();
  auto containerView = host_.commentBarContainer();
  if (move == Move::kKeyboardShow || move == Move::kKeyboardHide) host_.timelineKeyboardMoved();
  if (!containerView || !tableView) return;
  const double H = containerView->bounds().height();
  auto toolbar = bar.toolbarContainerView;
  auto panel = bar.expressionView;
  const double T = toolbar ? toolbar->frame().height() : 0;
  double top = barTop;
  switch (move) {
    case Move::kKeyboardShow:
      // The keyboard rises from the window's bottom, which lies this far below the container's.
      top = barTop + host_.keyboardLift();
      break;
    // A keyboard that hides while the panel is open changes nothing here, since moving the bar to
    // the bottom would take the panel with it. Otherwise both kinds of closing send the bar to the
    // container's height.
    case Move::kKeyboardHide:
    case Move::kPanelClose:
      // Closed, the bar waits out of sight below the list.
      if (bar.isExpressionOpen() && move == Move::kKeyboardHide) return;
      top = H;
      break;
    // Here barTop is already the position wanted and is used unchanged.
    case Move::kPanelOpen:
    case Move::kFieldGrow:
      break;
  }
  if (toolbar) {
    ui::Rect f = toolbar->frame();
    f.origin.y = top;
    toolbar->setFrame(f);
  }
  // The panel sits directly under the toolbar: a top of 400 and a toolbar height of 50 put it at
  // 450. When only the text field grows, it stays where it is.
  if (panel && move != Move::kFieldGrow) {
    ui::Rect f = panel->frame();
    f.origin.y = top + T;
    panel->setFrame(f);
  }
  ui::Rect table = tableView->frame();
  // With the table at y 64 and the bar at 400, the height is 336. The lower bound of 0 covers a
  // bar that lies above the table's top.
  table.size.height = std::max(0.0, top - table.y());
  tableView->setFrame(table);
  if (move == Move::kKeyboardShow || move == Move::kPanelOpen) {
    // The row (plain comment) or the tapped line (reply) ends right above the bar.
    const double y = selCellRect.y() + tableViewContentOffHeigh - (top - table.y());
    // For a row at 1000, a distance of 200 and a visible height of 336, the offset is 1000 + 200 -
    // 336 = 864, so the point at 1200 lands on the bar's edge. For a row near the top the offset
    // can be negative.
    tableView->setContentOffset({tableView->contentOffset().x, y}, false);
  }
  if (move == Move::kKeyboardShow || move == Move::kPanelOpen) {
    // A button still in place is reused, so going from keyboard to panel does not stack a second
    // one.
    if (!bgMarkButtonView || !bgMarkButtonView->superview()) {
      auto weak = alive();
      bgMarkButtonView = ui::Button::withType(ui::ButtonType::Custom);
      bgMarkButtonView->setFrame(ui::Rect(0, 0, containerView->bounds().width(), H));
      bgMarkButtonView->addAction(
          [weak, this] {
            if (weak.lock()) bgMarkBtnClicked(nullptr);
          },
          ui::ControlEvent::TouchDown);
      // Goes beneath the panel so that taps on the panel still reach it; the toolbar is brought to
      // the front further down for the same reason.
      if (panel && panel->superview() == containerView) containerView->insertSubviewBelow(bgMarkButtonView, panel);
      else containerView->addSubview(bgMarkButtonView);
    }
    bgMarkButtonView->setHidden(false);
    if (toolbar) containerView->bringSubviewToFront(toolbar);
    // The pager must not swipe away while a comment is being typed; closeKeyboardOrExpressView
    // unlocks it.
    if (auto host = gtc::hostScrollView(host_.timelineScreen().view())) host->setScrollEnabled(false);
  } else if (move != Move::kFieldGrow && bgMarkButtonView) {
    // On closing, the button is only hidden and can be shown again; a growing text field leaves it
    // as it is.
    bgMarkButtonView->setHidden(true);
  }
}

// A keyboard raised for another field, or while this screen is out of view, must not move this
// bar.
bool TimelineComments::commentBarShouldFollowKeyboard(FeedCommentBar& bar) {
  return !host_.timelineDisappeared() && bar.isEditing();
}

void TimelineComments::commentBarDidBeginEditing(FeedCommentBar& bar) {
  // The timeline's limit alerts carry a title; typing only starts after editing began.
  bar.limitAlertTitle = std::string(kLimitAlertTitle);
}

void TimelineComments::commentBarDidEndEditing(FeedCommentBar&) {}

}  // namespace parlix
