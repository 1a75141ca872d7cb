// The feed detail screen's comments and likes: comment pages, the comment
// rows and their taps and menu, sending with placeholders, deleting, likes
// and activity joins, and what the comment bar asks of the screen.

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedCommentBar.h"
#include "Utils/Feeds/FeedCommentCell.h"
#include "Utils/Feeds/FeedCommentRows.h"
#include "Utils/Feeds/FeedDetailViewControllerDelegate.h"
#include "Utils/KRAlertView.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Views/KRActionSheet.h"
#include "feeds/FeedDetailViewController.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/GridView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"

namespace parlix {

namespace feed_detail_view_controller_comments {

using Json = nlohmann::json;

// Without a title bar the list starts under the status and navigation bars.
constexpr double kNoTitleBarTop = 67;

// Comment pages, like lists and the answers to a single comment or like are all unwrapped here, so
// the code below works on the inner object and not on the whole reply.
Json resultOf(const Json& reply) { return base::json::dictForKey(reply, "result"); }

// Turns a request tag into the key of mendaciousDic and mendaciousLikedDic: tag 17 is stored and
// looked up as "17". Both sides have to go through here or an answer won't find its placeholder.
std::string keyOf(int tag) { return std::to_string(tag); }

// An absent text and an empty one count the same, so ids can be checked once before they go into a
// request.
bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

std::string signedInUid() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->uid() : std::string();
}

// Entries that are not objects are skipped, so the list can be shorter than the array in the
// reply; the order of the rest is kept.
std::vector<std::shared_ptr<KRFeedLikeInfo>> likesOf(const Json& result) {
  std::vector<std::shared_ptr<KRFeedLikeInfo>> out;
  for (const auto& entry : base::json::arrayForKey(result, "likes")) {
    if (!entry.is_object()) continue;
    auto like = std::make_shared<KRFeedLikeInfo>();
    like->setLikeInfoByDic(entry);
    out.push_back(std::move(like));
  }
  return out;
}

// A number or its decimal text; a missing or unreadable cursor offers no
// earlier page.
int64_t nextCursorOf(const Json& result) {
  const Json* value = base::json::find(result, "next_cursor");
  if (value && value->is_number_integer()) return value->get<int64_t>();
  if (value && value->is_string()) {
    const std::string& text = value->get_ref<const std::string&>();
    int64_t cursor = 0;
    // The whole text has to be a number: "120" gives 120, while "120x" stops at the x and is
    // refused because end is short of the text's end. A value too big for int64_t sets ec and is
    // refused too.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), cursor);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return cursor;
  }
  return FeedDetailViewController::kNoMoreComments;
}

}  // namespace feed_detail_view_controller_comments

namespace fdc = feed_detail_view_controller_comments;
namespace rows = feed_comment_rows;

// ---- Comment pages ---------------------------------------------------------------------------

void FeedDetailViewController::refreshComments() {
  // Loads the newest page in two steps: the stored page, read once per screen, fills the list
  // early, then the live reply replaces it. A failed live request shows its error and leaves the
  // rows as they are.
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !feedInfo) return;
  if (!commentsCacheAsked_) {
    // Set before the read, so later refreshes go straight to the live request.
    commentsCacheAsked_ = true;
    readCachedComments();
  }
  if (loadingIndicator) loadingIndicator->startAnimating();
  const std::string feedId = feedInfo->feedId.value_or("");
  // The callback holds the screen weakly: a request under way doesn't keep a closed screen alive,
  // and its late reply is dropped.
  std::weak_ptr<FeedDetailViewController> weak = sharedAs<FeedDetailViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        // Stopped before the reply is judged, so the spinner also ends on a failure.
        if (self->loadingIndicator) self->loadingIndicator->stopAnimating();
        if (!isGoodReply(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
          return;
        }
        // Set for a good reply only. After a failed live request a stored page may still fill the
        // list.
        self->liveCommentsCame_ = true;
        self->takeCommentPage(fdc::resultOf(*reply), false);
        // The table reloads before customReplyCommit, which asks it for a row's rectangle and
        // would otherwise measure the old rows.
        if (self->tableView) self->tableView->reloadData();
        self->refeshHeaderView();
        self->customReplyCommit();
      },
      [&](int32_t tag, base::Error* error) {
        // This lambda borrows feedId and engine by reference, so it has to run before the method
        // returns; the reply callback above outlives the method and therefore captures only the
        // weak pointer.
        return engine->feedCommentsShowWithFeedId(feedId, kNoMoreComments, kCommentPageCount, std::nullopt, 0, tag,
                                                  error);
      },
      "feed comments");
}

void FeedDetailViewController::readCachedComments() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !feedInfo) return;
  const std::string feedId = feedInfo->feedId.value_or("");
  std::weak_ptr<FeedDetailViewController> weak = sharedAs<FeedDetailViewController>();
  readStoredEngineReply(
      *engine,
      [&](int32_t tag, base::Error* error) {
        // The arguments match the live request in refreshComments, because the stored page stands
        // in for that same page. Change both together.
        return engine->feedCommentsShowWithFeedId(feedId, kNoMoreComments, kCommentPageCount, std::nullopt, 0, tag,
                                                  error);
      },
      [weak](const KREngineReply& stored) {
        auto self = weak.lock();
        // A stored page read after the live one would put old rows back.
        if (!self || self->liveCommentsCame_) return;
        // The list is emptied even when nothing was stored; it then stays empty until the live
        // page comes.
        self->feedComments.clear();
        if (stored) self->takeCommentPage(fdc::resultOf(*stored), false);
        if (self->tableView) self->tableView->reloadData();
        self->refeshHeaderView();
        if (stored) self->customReplyCommit();
      });
}

// Merges one page into feedComments. An earlier page goes in front of the loaded rows; any other
// page replaces them all, including placeholders still waiting for their answer. Nothing here
// removes duplicates, so callers must not ask for the same earlier page twice.
void FeedDetailViewController::takeCommentPage(const nlohmann::json& result, bool earlier) {
  auto page = rows::commentsOf(result);
  if (earlier) {
    // With rows c5, c6 loaded and an earlier page c3, c4, the list becomes c3, c4, c5, c6.
    page.insert(page.end(), feedComments.begin(), feedComments.end());
    // Taken even when the reply has no cursor: nextCursorOf then gives kNoMoreComments, which ends
    // the paging. A newest page without the key, in the branch below, leaves the old cursor
    // standing.
    nextCursor = fdc::nextCursorOf(result);
  } else if (result.contains("next_cursor")) {
    nextCursor = fdc::nextCursorOf(result);
  }
  feedComments = std::move(page);
}

void FeedDetailViewController::commentMoreClickAction() { requestNextCursorComments(); }

void FeedDetailViewController::requestNextCursorComments() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // A cursor of 0 or -1 names no page; a page on its way would come twice.
  if (!engine || !feedInfo || nextCursor <= 0 || earlierCommentsLoading_) return;
  // Raised before sending, so a second tap is turned away while this page is on its way.
  earlierCommentsLoading_ = true;
  const std::string feedId = feedInfo->feedId.value_or("");
  const int64_t cursor = nextCursor;
  std::weak_ptr<FeedDetailViewController> weak = sharedAs<FeedDetailViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the reply is judged, so a failed page can be asked for again with the
        // same cursor.
        self->earlierCommentsLoading_ = false;
        if (!isGoodReply(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
          return;
        }
        self->takeCommentPage(fdc::resultOf(*reply), true);
        if (self->tableView) self->tableView->reloadData();
        self->customReplyCommit();
        self->refeshHeaderView();
      },
      [&](int32_t tag, base::Error* error) {
        return engine->feedCommentsShowWithFeedId(feedId, cursor, kCommentPageCount, std::nullopt, 0, tag, error);
      },
      "earlier feed comments");
}

std::optional<size_t> FeedDetailViewController::indexOfComment(const std::optional<std::string>& commentId) const {
  return rows::indexOfComment(feedComments, commentId);
}

// Brings the selected comment back to the user after a page has loaded: it either opens the reply
// input for it or scrolls its row above the comment bar. It does nothing when no comment is
// selected or the selected one isn't in the loaded rows yet, which is why it runs again after each
// earlier page.
void FeedDetailViewController::customReplyCommit() {
  if (!feedInfo || !tableView) return;
  const int32_t kind = feedInfo->fflag;
  // For an activity or a feed of kind 0, a viewer whose isLiked is unset gets neither the reply
  // input nor the scroll. For activities isLiked also means joined, as likeAction shows.
  if (!feedInfo->isLiked && (kind == KRFeedInfo::kFlagActivity || kind == 0)) return;
  if (!selCommentInfo) return;
  // Looked up by id and not by pointer, because a new page brings new objects for the same
  // comments.
  auto index = indexOfComment(selCommentInfo->commentId);
  if (!index) return;
  // Kept in the member because commentBarDidMove later places the list by this rectangle.
  selCellRect = tableView->rectForRowAtIndexPath({0, int(*index)});
  if (bCommit) {
    // Input that is already open is left alone, so a page that arrives while the user types
    // doesn't reset the reply.
    if (commentBar && !commentBar->isEditing()) doReplyCommentSheetAction();
    return;
  }
  if (!commentBar) return;
  // The bar's height becomes a negative lower limit for the offset, so the first row can rest just
  // below the bar. Without a title bar the limit is -67.
  const double minTop = titleNavBar ? titleNavBar->frame().height() : fdc::kNoTitleBarTop;
  scrollRowAboveBar(selCellRect, commentBar->barTop(), -minTop);
}

void FeedDetailViewController::scrollRowAboveBar(const ui::Rect& rowRect, double barTop, double minOffsetY) {
  if (!tableView) return;
  const double y = rows::rowAboveBarOffsetY(rowRect, barTop, tableView->frame().y());
  // The larger value wins: a computed offset of -120 with a limit of -67 gives -67, so a row near
  // the top doesn't pull the list down past its resting place. The horizontal offset is kept.
  tableView->setContentOffset({tableView->contentOffset().x, std::max(y, minOffsetY)}, false);
}

void FeedDetailViewController::scrollToLastComment() {
  // A single row needs no scrolling. With five comments the target is row 4, so the table must
  // have been reloaded with the new list before this is called.
  if (!tableView || feedComments.size() < 2) return;
  tableView->scrollToRowAtIndexPath({0, int(feedComments.size()) - 1}, ui::TableViewScrollPosition::None, false);
}

// ---- Likes -------------------------------------------------------------------------------------

void FeedDetailViewController::reloadLikeGrids() {
  if (likesAvatarGridView) likesAvatarGridView->reloadData();
  if (activityJoinAvatarGridView) activityJoinAvatarGridView->reloadData();
}

void FeedDetailViewController::refreshLikes() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !feedInfo) return;
  const std::string feedId = feedInfo->feedId.value_or("");
  const int32_t count = likesMaxCount;
  std::weak_ptr<FeedDetailViewController> weak = sharedAs<FeedDetailViewController>();
  // One lambda serves the stored read and the live request, so both ask for the same likes. It
  // borrows the locals by reference and has to be run before this method returns.
  auto send = [&](int32_t tag, base::Error* error) {
    return engine->feedLikeTimeLineWithFeedId(feedId, kNoMoreComments, count, std::nullopt, tag, error);
  };
  readStoredEngineReply(*engine, send, [weak](const KREngineReply& stored) {
    auto self = weak.lock();
    // Once live likes have come, a stored list read late is ignored; otherwise it would put old
    // likes back.
    if (!self || !stored || self->isBeginRefreshLikeInfo) return;
    self->feedLikes = fdc::likesOf(fdc::resultOf(*stored));
    self->reloadLikeGrids();
    self->refeshHeaderView();
  });
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        // A failed refresh shows no message and keeps the likes already on screen.
        if (!self || !isGoodReply(reply)) return;
        self->feedLikes = fdc::likesOf(fdc::resultOf(*reply));
        // From here on the list is known to be live. likeAction adds a placeholder like only when
        // this is set, and likeAnswered takes one back only then.
        self->isBeginRefreshLikeInfo = true;
        self->reloadLikeGrids();
        self->refeshHeaderView();
      },
      send, "feed likes");
}

// One action with three requests: it removes the like when the feed is already liked, joins when
// the feed is an activity, and otherwise creates a like. The answer comes to likeAnswered under
// the same tag.
void FeedDetailViewController::likeAction() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // One like request at a time: a second would count the viewer twice.
  if (!engine || !feedInfo || !fdc::hasText(feedInfo->feedId) || likeInFlight_) return;
  likeInFlight_ = true;
  if (likedBtn) likedBtn->setEnabled(false);
  const std::string feedId = *feedInfo->feedId;
  // The tag is drawn first because the answer block, the placeholder and the request all have to
  // carry the same one.
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<FeedDetailViewController> weak = sharedAs<FeedDetailViewController>();
  engine->addOnAppServiceBlock(
      [weak](int32_t tag, const KREngineReply& reply, const std::optional<base::Error>&) {
        auto self = weak.lock();
        if (!self) return;
        // The lock and the button are released before the navigation check below, so they are
        // freed even when the answer itself is dropped.
        self->likeInFlight_ = false;
        if (self->likedBtn) self->likedBtn->setEnabled(true);
        if (!self->navigationController()) return;
        self->likeAnswered(tag, reply);
      },
      tag);
  base::Error error;
  bool sent = false;
  // Tested before isActivity, so a joined activity also goes through the destroy request and not
  // through a second join.
  if (feedInfo->isLiked) {
    sent = engine->feedLikeDestroyWithFeedId(feedId, tag, &error);
  } else if (isActivity()) {
    sent = engine->activityFeedJoinWithActivityId(feedId, tag, &error);
  } else {
    // A join gets no placeholder, and neither does a like made before the live list has arrived.
    if (isBeginRefreshLikeInfo) addMendaciousLike(tag);
    sent = engine->feedLikeCreateWithFeedId(feedId, tag, &error);
  }
  if (!sent) PLX_LOG_WARN("like not sent: {}", error.description);
}

// Shows the viewer's like before the server confirms it. The list entry and likeCount change
// together, and deleteMendaciousLike takes both back.
void FeedDetailViewController::addMendaciousLike(int tag) {
  if (!feedInfo) return;
  auto like = std::make_shared<KRFeedLikeInfo>();
  like->setLikeInfoByDic({{"uid", fdc::signedInUid()}, {"status_id", feedInfo->feedId.value_or("")}});
  like->userInfo = signedInUser();
  // Turns a list that was never loaded into an empty one, so the insert below has somewhere to go.
  if (!feedLikes) feedLikes.emplace();
  feedLikes->insert(feedLikes->begin(), like);
  feedInfo->likeCount += 1;
  refeshHeaderView();
  if (likesAvatarGridView) likesAvatarGridView->reloadData();
  mendaciousLikedDic[fdc::keyOf(tag)] = like;
}

void FeedDetailViewController::deleteMendaciousLike(const std::shared_ptr<KRFeedLikeInfo>& like) {
  // A count of zero or less means there is nothing to take back; the list isn't touched either.
  if (!feedInfo || feedInfo->likeCount <= 0) return;
  if (feedLikes) {
    // Compares pointers, so only this very placeholder is removed. If a refresh has replaced the
    // list meanwhile, nothing is erased and only the count goes down.
    auto it = std::find(feedLikes->begin(), feedLikes->end(), like);
    if (it != feedLikes->end()) feedLikes->erase(it);
  }
  feedInfo->likeCount -= 1;
  refeshHeaderView();
  if (likesAvatarGridView) likesAvatarGridView->reloadData();
}

// Settles a like, join or unlike. The placeholder leaves the map first, whatever the outcome, then
// a failure takes it back and a success flips isLiked and reports the change to the opener.
void FeedDetailViewController::likeAnswered(int tag, const std::optional<nlohmann::json>& reply) {
  if (!feedInfo) return;
  std::shared_ptr<KRFeedLikeInfo> placeholder;
  if (auto it = mendaciousLikedDic.find(fdc::keyOf(tag)); it != mendaciousLikedDic.end()) {
    placeholder = it->second;
    mendaciousLikedDic.erase(it);
  }
  if (!isGoodReply(reply)) {
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    if (placeholder && isBeginRefreshLikeInfo) deleteMendaciousLike(placeholder);
  } else {
    // The requests carry no wanted state, so success means the opposite of what was set before.
    // One request at a time keeps this flip right.
    feedInfo->isLiked = !feedInfo->isLiked;
    const std::string uid = fdc::signedInUid();
    if (feedInfo->isLiked) {
      // The placeholder is taken back before the real like is counted. From 10 likes the tap shows
      // 11, this line returns to 10 and the next one makes it 11 again; without it the viewer
      // would count twice.
      if (placeholder && isBeginRefreshLikeInfo) deleteMendaciousLike(placeholder);
      feedInfo->likeCount += 1;
      auto like = std::make_shared<KRFeedLikeInfo>();
      like->setLikeInfoByDic(fdc::resultOf(*reply));
      // The signed-in user replaces whatever user the reply gave; without one, the reply's own
      // user stays.
      if (auto me = signedInUser()) like->userInfo = me;
      // An unloaded list stays unloaded: the header then counts likeCount.
      if (feedLikes) feedLikes->insert(feedLikes->begin(), like);
      reportLike(like, true);
    } else {
      // Held at zero, so a count that was already 0 can't turn negative.
      feedInfo->likeCount = std::max(0, feedInfo->likeCount - 1);
      std::shared_ptr<KRFeedLikeInfo> mine;
      if (feedLikes) {
        // Searched by user id, because the like to remove may have come from a loaded page and
        // there is no placeholder to compare with.
        auto it = std::find_if(feedLikes->begin(), feedLikes->end(),
                               [&](const auto& l) { return l && l->userId.value_or("") == uid; });
        if (it != feedLikes->end()) {
          // Kept before the erase, since the opener is handed this same object below.
          mine = *it;
          feedLikes->erase(it);
        }
      }
      if (!mine) {
        // Not among the loaded likes: the opener still hears of it.
        mine = std::make_shared<KRFeedLikeInfo>();
        mine->setLikeInfoByDic(fdc::resultOf(*reply));
        // The reply to an unlike may lack these ids; they are filled in so the opener can tell
        // whose like of which feed went away.
        if (!mine->userId) mine->userId = uid;
        if (!mine->feedId) mine->feedId = feedInfo->feedId;
        mine->userInfo = signedInUser();
      }
      reportLike(mine, false);
    }
  }
  // Set from isLiked after success and failure alike, so a refused tap puts the buttons back to
  // the real state.
  if (likeBtn) likeBtn->setSelected(feedInfo->isLiked);
  if (likedBtn) likedBtn->setSelected(feedInfo->isLiked);
  refeshHeaderView();
  if (likesAvatarGridView) likesAvatarGridView->reloadData();
}

// ---- Sending ---------------------------------------------------------------------------------

void FeedDetailViewController::sendAction() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !feedInfo || !commentBar) return;
  const std::string typed = commentBar->text();
  // Text of nothing but blanks is refused with an alert. The trimmed copy serves only this test;
  // the text is sent as typed.
  if (base::text::trim(typed).empty()) {
    KRAlertView::make("", std::string(kEmptyCommentText), std::string(kOkTitle))->show();
    return;
  }
  const std::string feedId = feedInfo->feedId.value_or("");
  auto replied = commentBar->replyCommentInfo();
  const int32_t tag = engine->getConnectTag();
  // Added before the block and the request, because commentSent ignores a tag that has no
  // placeholder in mendaciousDic.
  addMendaciousComment(tag);
  std::weak_ptr<FeedDetailViewController> weak = sharedAs<FeedDetailViewController>();
  engine->addOnAppServiceBlock(
      [weak](int32_t tag, const KREngineReply& reply, const std::optional<base::Error>&) {
        auto self = weak.lock();
        if (!self || !self->navigationController()) return;
        self->commentSent(tag, reply);
      },
      tag);
  sendFeedComment(*engine, feedId, replied, typed, tag);
  commentBar->clearText();
  commentBar->setReplyCommentInfo(nullptr);
  if (commentBar->isExpressionOpen() || commentBar->isEditing()) commentBar->closeInput();
}

std::shared_ptr<KRFeedCommentInfo> FeedDetailViewController::addMendaciousComment(int tag) {
  auto comment = rows::placeholder(feedComments, fdc::signedInUid(), commentBar ? commentBar->text() : std::string(),
                                   commentBar ? commentBar->replyCommentInfo() : nullptr, signedInUser());
  tmpCommentInfo = comment;
  feedComments.push_back(comment);
  refeshHeaderView();
  if (tableView) tableView->reloadData();
  scrollToLastComment();
  // The tag is the only link between the row and its answer. commentCount isn't raised here but in
  // commentSent, once the server has accepted the comment.
  mendaciousDic[fdc::keyOf(tag)] = comment;
  return comment;
}

void FeedDetailViewController::deleteMendaciousComment(const std::shared_ptr<KRFeedCommentInfo>& comment) {
  rows::removePlaceholder(feedComments, comment, tableView.get());
}

void FeedDetailViewController::commentSent(int tag, const std::optional<nlohmann::json>& reply) {
  auto found = mendaciousDic.find(fdc::keyOf(tag));
  // An unknown tag is ignored, so a second answer for the same comment changes nothing.
  if (found == mendaciousDic.end() || !feedInfo) return;
  auto placeholder = found->second;
  mendaciousDic.erase(found);
  // No reply at all gets a fixed warning text; a reply that reports an error is shown through its
  // own message further down. Both take the placeholder row away.
  if (!reply) {
    utils::KRUIUtils::showWarningTip(kSendFailedText, view());
    deleteMendaciousComment(placeholder);
    return;
  }
  if (!isGoodReply(reply)) {
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    deleteMendaciousComment(placeholder);
    return;
  }
  // Raised only now, so the failure paths above have no count to undo.
  feedInfo->commentCount += 1;
  auto confirmed = rows::confirmed(feedComments, fdc::resultOf(*reply), signedInUser());
  // Found by pointer, and the confirmed comment takes over that position, so the row doesn't move
  // even if others were added after it.
  auto it = std::find(feedComments.begin(), feedComments.end(), placeholder);
  if (it != feedComments.end()) {
    *it = confirmed;
    refeshHeaderView();
  }
  // The opener hears of it even when a newer page has replaced the list.
  reportComment(confirmed, true);
  // With the placeholder no longer in the list there is no row to redraw or scroll to.
  if (it == feedComments.end()) return;
  if (tableView) tableView->reloadData();
  scrollToLastComment();
}

// ---- Deleting, replying, copying --------------------------------------------------------------------

void FeedDetailViewController::doDeleteCommentSheetAction() {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto comment = selCommentInfo;
  if (!engine || !feedInfo || !comment || !fdc::hasText(comment->commentId)) return;
  // The selection may be an older object than the one in the list, so it's matched by id.
  auto index = indexOfComment(comment->commentId);
  if (!index) return;
  // From here on the list's own object is used, so a refusal puts back exactly what was removed.
  comment = feedComments[*index];
  feedComments.erase(feedComments.begin() + std::ptrdiff_t(*index));
  feedInfo->commentCount = std::max(0, feedInfo->commentCount - 1);
  refeshHeaderView();
  if (tableView) tableView->reloadData();
  // The opener hears of the removal before the server has answered; commentDeleteRefused sends the
  // opposite report if it was refused.
  reportComment(comment, false);
  const std::string commentId = *comment->commentId;
  // The old position travels with the callback so the comment can return to its place.
  const size_t at = *index;
  std::weak_ptr<FeedDetailViewController> weak = sharedAs<FeedDetailViewController>();
  sendEngineRequest(
      *engine,
      [weak, comment, at](const KREngineReply& reply) {
        auto self = weak.lock();
        if (self && !isGoodReply(reply)) self->commentDeleteRefused(comment, at, reply);
      },
      [&](int32_t tag, base::Error* error) { return engine->feedCommentDelWithCommentId(commentId, tag, error); },
      "comment delete");
}

void FeedDetailViewController::commentDeleteRefused(const std::shared_ptr<KRFeedCommentInfo>& comment, size_t index,
                                                    const std::optional<nlohmann::json>& reply) {
  utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
  // When putBack reports false, the count, the table and the opener are left alone as well.
  if (!feedInfo || !rows::putBack(feedComments, comment, index)) return;
  feedInfo->commentCount += 1;
  refeshHeaderView();
  if (tableView) tableView->reloadData();
  reportComment(comment, true);
}

void FeedDetailViewController::doReplyCommentSheetAction() {
  if (!commentBar) return;
  // Set before editing begins, because commentBarDidMove asks the bar for its reply target when
  // the bar moves.
  commentBar->setReplyCommentInfo(selCommentInfo);
  commentBar->beginEditing();
}

void FeedDetailViewController::copyReplyTextAction() {
  if (!selCommentInfo) return;
  auto& board = ui::Pasteboard::generalPasteboard();
  board.setString(selCommentInfo->text.value_or(""));
  board.setPersistent(true);
}

bool FeedDetailViewController::canPerformAction(std::string_view action, const ui::Responder* sender) const {
  // Only the shared menu may trigger these actions; the same action name from another sender is
  // refused.
  if (!sender || sender != rows::appMenu().get()) return false;
  if (action == kCopyTextAction) return feedInfo && fdc::hasText(feedInfo->text);
  return action == kCopyReplyTextAction || action == kDeleteCommentAction;
}

bool FeedDetailViewController::performAction(std::string_view action, ui::Responder* sender) {
  // Checked again here, so the last branch below can only mean delete: canPerformAction lets
  // through just the three names.
  if (!canPerformAction(action, sender)) return false;
  if (action == kCopyTextAction) copyTextAction();
  else if (action == kCopyReplyTextAction) copyReplyTextAction();
  else doDeleteCommentSheetAction();
  return true;
}

// ---- Reports -------------------------------------------------------------------------------------

void FeedDetailViewController::reportComment(const std::shared_ptr<KRFeedCommentInfo>& comment, bool add) {
  // The locked pointer keeps the opener alive for the call. add is true for an item that came or
  // came back and false for one that went.
  auto d = delegate.lock();
  if (!d) return;
  d->tell([&] { d->feedDetailViewControllerChangedFeedComment(this, feedInfo, comment, add); });
}

void FeedDetailViewController::reportLike(const std::shared_ptr<KRFeedLikeInfo>& like, bool add) {
  auto d = delegate.lock();
  if (!d) return;
  d->tell([&] { d->feedDetailViewControllerChangedFeedLike(this, feedInfo, like, add); });
}

std::shared_ptr<KRUserInfo> FeedDetailViewController::signedInUser() const {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return nullptr;
  if (auto me = engine->userInfo()) return me;
  // Before the full profile is known, a user holding nothing but the uid stands in. Null comes
  // back only when there is no engine.
  auto me = std::make_shared<KRUserInfo>();
  me->uid = engine->uid();
  return me;
}

// ---- Table -------------------------------------------------------------------------------------

int FeedDetailViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return int(feedComments.size()); }

double FeedDetailViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  // A row beyond the list or a null comment gets height 0 instead of an out-of-range read.
  if (indexPath.row < 0 || size_t(indexPath.row) >= feedComments.size() || !feedComments[indexPath.row]) return 0;
  return FeedCommentCell::heightForCommentInfo(*feedComments[indexPath.row], isActivity());
}

ui::TableViewCellPtr FeedDetailViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                             const ui::IndexPath& indexPath) {
  // The cast gives null both for no reusable cell and for one of another class; either way a new
  // cell is made.
  auto cell = std::dynamic_pointer_cast<FeedCommentCell>(
      table.dequeueReusableCell(std::string(FeedCommentCell::kReuseIdentifier)));
  if (!cell) cell = FeedCommentCell::make();
  const size_t row = size_t(std::max(0, indexPath.row));
  auto comment = row < feedComments.size() ? feedComments[row] : nullptr;
  // Cells are reused, so this and the alpha below are set on every pass. Otherwise a cell that
  // once was row 0 would keep its icon, and one that showed a placeholder would stay faded.
  if (cell->commentIconView) cell->commentIconView->setHidden(row != 0);
  cell->setIsActivityFeed(isActivity());
  if (auto content = cell->contentView()) content->setAlpha(comment && comment->isUnreal ? kPlaceholderAlpha : 1.0);
  if (comment) cell->setCommentInfo(comment);
  cell->setDelegate(std::static_pointer_cast<FeedCommentCellDelegate>(sharedAs<FeedDetailViewController>()));
  return cell;
}

void FeedDetailViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  if (indexPath.row < 0 || size_t(indexPath.row) >= feedComments.size() || !feedInfo) return;
  auto comment = feedComments[indexPath.row];
  if (!comment) return;
  // Selection and rectangle are stored before any branch: deleting, replying and moving the list
  // for the bar all read them later.
  selCommentInfo = comment;
  selCellRect = table.rectForRowAtIndexPath(indexPath);
  // A tap on one's own comment offers deletion; a tap on somebody else's starts a reply.
  if (comment->userId.value_or("") == fdc::signedInUid()) {
    std::weak_ptr<FeedDetailViewController> weak = sharedAs<FeedDetailViewController>();
    auto sheet = KRActionSheet::make("", nullptr, std::string(kCancelTitle), std::string(kDeleteTitle), {});
    // Copied out because the block is stored in the sheet: capturing the sheet's own shared
    // pointer there would make it keep itself alive.
    const int deleteIndex = sheet->destructiveButtonIndex();
    sheet->clickBlock = [weak, deleteIndex](int index) {
      auto self = weak.lock();
      if (self && index == deleteIndex) self->doDeleteCommentSheetAction();
    };
    sheet->showInView(view());
    table.deselectRowAtIndexPath(indexPath, true);
    return;
  }
  // Only those who joined (or made) an activity talk under it.
  if (isActivity() && !feedInfo->isLiked && !isFeedOwner()) return;
  // With the input open, a tap only closes it and drops the reply target; a further tap is needed
  // to start a reply.
  if (commentBar && (commentBar->isEditing() || commentBar->isExpressionOpen())) {
    commentBar->closeInput();
    commentBar->setReplyCommentInfo(nullptr);
    table.deselectRowAtIndexPath(indexPath, true);
    return;
  }
  doReplyCommentSheetAction();
  table.deselectRowAtIndexPath(indexPath, true);
}

void FeedDetailViewController::tableClicked() {
  if (commentBar) commentBar->closeInput();
}

// ---- Comment rows --------------------------------------------------------------------------------

void FeedDetailViewController::feedCommentCellActionBtnClickWithCell(FeedCommentCell&) {}

void FeedDetailViewController::openProfile(std::shared_ptr<KRUserInfo> user) {
  auto nav = navigationController();
  if (!nav || !user || !fdc::hasText(user->uid)) return;
  KRScreenFactories::ProfileArgs args;
  args.userInfo = std::move(user);
  auto group = feedInfo ? feedInfo->groupInfoIfSet() : nullptr;
  // && binds tighter than ?:, so a feed without a group also gets "group".
  args.sourceType = group && group->cat2 == 1 ? "uni_group" : "group";
  if (feedInfo && feedInfo->groupId) args.sourceValue = feedInfo->groupId;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kProfile, args), true);
}

void FeedDetailViewController::feedCommentCellAvatarClickWithCell(FeedCommentCell& cell) {
  auto comment = cell.commentInfo();
  if (!comment) return;
  auto user = comment->userInfo;
  if (!user && fdc::hasText(comment->userId)) {
    // A comment without its user still names the user by id.
    user = std::make_shared<KRUserInfo>();
    user->uid = comment->userId;
  }
  openProfile(std::move(user));
}

void FeedDetailViewController::feedCommentCellCommentToClickWithCell(FeedCommentCell&,
                                                                     const std::shared_ptr<KRUserInfo>& user) {
  openProfile(user);
}

void FeedDetailViewController::feedCommentCellCommentLongPressWithCell(FeedCommentCell& cell) {
  auto comment = cell.commentInfo();
  if (!comment || !feedInfo) return;
  if (commentBar && commentBar->isEditing()) commentBar->closeInput();
  // Set before the menu opens, because copy and delete get no comment passed in and act on
  // selCommentInfo.
  selCommentInfo = comment;
  std::vector<ui::MenuItem> items = {{std::string(kCopyTitle), std::string(kCopyReplyTextAction)}};
  // Delete is offered on one's own comments, and on everyone's when the feed carries bDelete.
  if (comment->userId.value_or("") == fdc::signedInUid() || feedInfo->bDelete) {
    items.push_back({std::string(kDeleteTitle), std::string(kDeleteCommentAction)});
  }
  auto menu = rows::commentMenu(std::move(items), cell.frame(), tableView);
  // The menu finds its actions through the first responder, so it isn't shown when the screen
  // can't become that.
  if (!becomeFirstResponder()) return;
  menu->setMenuVisible(true, true);
}

// ---- Comment bar -----------------------------------------------------------------------------------

void FeedDetailViewController::commentBarSend(FeedCommentBar&) { sendAction(); }

void FeedDetailViewController::commentBarDidMove(FeedCommentBar& bar, Move move, double barTop) {
  // selCellRect holds the row last tapped or found by customReplyCommit. The flag tells the helper
  // whether the bar is replying to a comment at all.
  if (tableView) rows::fitListToBar(*tableView, move, barTop, bar.replyCommentInfo() != nullptr, selCellRect);
}

bool FeedDetailViewController::commentBarShouldFollowKeyboard(FeedCommentBar&) {
  auto nav = navigationController();
  // A screen covered by a pushed one still exists and may hear of the keyboard; only the top one
  // lets its bar follow.
  return nav && nav->topViewController().get() == this;
}

}  // namespace parlix
