// The meal detail's comments and its comment bar: the comment rows under
// the header, read from the reply cache and then live; replying, copying and
// deleting through the rows' taps and the shared menu; sending with a
// placeholder row; the comment a notice asks to answer; and the bar, which
// follows the keyboard only while this screen is on top and no dialog is up.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedCommentCell.h"
#include "Utils/Feeds/FeedCommentRows.h"
#include "Utils/KRAlertView.h"
#include "Utils/Views/KRActionSheet.h"
#include "meals/RubMealDetailViewController.h"
#include "meals/RubMealDetailViewControllerDelegate.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Device.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"

namespace parlix {
namespace rows = feed_comment_rows;

namespace rub_meal_detail_comments {

// Gives an empty string when no engine exists.
std::string signedInUid() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->uid() : std::string();
}

// Falls back to a record with just the uid, so that while an engine exists a new comment has an
// author even before the full user record is there.
std::shared_ptr<KRUserInfo> signedInUser() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return nullptr;
  if (auto me = engine->userInfo()) return me;
  auto me = std::make_shared<KRUserInfo>();
  me->uid = engine->uid();
  return me;
}

// On these systems the callers bring the comment bar down themselves after closing the input.
bool oldSystem() { return ui::Device::currentDevice().systemMajorVersion() < 6; }

}  // namespace rub_meal_detail_comments

namespace rmdc = rub_meal_detail_comments;

// ---- Setting up ------------------------------------------------------------------------------------

void RubMealDetailViewController::setUpComments() {
  // No bar is made when isRubMeal is set or there is no table, so every method that uses
  // commentBar has to allow for null.
  if (!isRubMeal && tableView) {
    commentBar = FeedCommentBar::make(view()->bounds().width());
    commentBar->setDelegate(std::static_pointer_cast<FeedCommentBarDelegate>(sharedAs<RubMealDetailViewController>()));
    commentBar->placeIn(view());
    // At rest the bar lies under the bottom bar; it shows once it rises.
    if (bottomBar) view()->bringSubviewToFront(bottomBar);
  }
  // Both reads are started: the cache can fill the list while the live page is on its way, and
  // liveCommentsCame_ settles which one wins.
  readCachedComments();
  refreshComments();
}

void RubMealDetailViewController::commentAction() {
  if (!commentBar) return;
  // Clearing the target makes the text a comment on the meal itself rather than an answer to
  // someone.
  commentBar->setReplyCommentInfo(nullptr);
  commentBar->beginEditing();
}

// ---- Reading ---------------------------------------------------------------------------------------

void RubMealDetailViewController::readCachedComments() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !feedInfo) return;
  const std::string feedId = feedInfo->feedId.value_or("");
  std::weak_ptr<RubMealDetailViewController> weak = sharedAs<RubMealDetailViewController>();
  readStoredEngineReply(
      *engine,
      [&](int32_t tag, base::Error* error) {
        // These arguments match those in refreshComments, so the stored page is the one the live
        // request asks for; change them together.
        return engine->feedCommentsShowWithFeedId(feedId, -1, kCommentPageCount, std::nullopt, 0, tag, error);
      },
      [weak](const KREngineReply& stored) {
        auto s = weak.lock();
        // A stored page read after the live one would put old rows back.
        if (!s || s->liveCommentsCame_) return;
        // With nothing stored, the list is emptied and the table reloaded, so no stale row
        // remains.
        s->feedComments.clear();
        if (stored) {
          s->takeComments(base::json::dictForKey(*stored, "result"));
          return;
        }
        if (s->tableView) s->tableView->reloadData();
      });
}

void RubMealDetailViewController::refreshComments() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !feedInfo) return;
  const std::string feedId = feedInfo->feedId.value_or("");
  std::weak_ptr<RubMealDetailViewController> weak = sharedAs<RubMealDetailViewController>();
  // Paired with loadEnded, which the reply block calls before it looks at the result, so a failed
  // load ends the waiting too.
  loadStarted();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto s = weak.lock();
        if (!s) return;
        s->loadEnded();
        if (!isGoodReply(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, s->view(), nullptr);
          return;
        }
        // Set only after a good reply, so when the live load fails a stored page arriving later is
        // still taken.
        s->liveCommentsCame_ = true;
        s->takeComments(base::json::dictForKey(*reply, "result"));
      },
      [&](int32_t tag, base::Error* error) {
        return engine->feedCommentsShowWithFeedId(feedId, -1, kCommentPageCount, std::nullopt, 0, tag, error);
      },
      "meal comments");
}

// Shared by the stored and the live page. The whole list is replaced, including rows still waiting
// for their reply. The table reloads before customReplyCommit, which asks it for the place of a
// row.
void RubMealDetailViewController::takeComments(const nlohmann::json& result) {
  feedComments = rows::commentsOf(result);
  if (tableView) tableView->reloadData();
  refeshHeaderView();
  customReplyCommit();
}

// Runs after each page taken, so possibly twice. If the wanted comment is not in the page nothing
// happens, and a later page gets another chance.
void RubMealDetailViewController::customReplyCommit() {
  auto& wanted = args.selCommentInfo;
  if (!wanted || !tableView) return;
  auto index = rows::indexOfComment(feedComments, wanted->commentId);
  if (!index) return;
  selCellRect = tableView->rectForRowAtIndexPath({0, int(*index)});
  if (args.bCommit) {
    // The check for editing keeps the second page from starting the reply again while the user is
    // already typing.
    if (commentBar && !commentBar->isEditing()) doReplyCommentSheetAction();
    return;
  }
  if (!commentBar) return;
  const double minTop = titleNavBar ? titleNavBar->frame().height() : kNoTitleBarTop;
  const double y = rows::rowAboveBarOffsetY(selCellRect, commentBar->barTop(), tableView->frame().y());
  // The offset is held at or below the top of the list: with a title bar 64 high, a computed -100
  // becomes -64, so a row near the top does not pull the list down and leave a gap.
  tableView->setContentOffset({tableView->contentOffset().x, std::max(y, -minTop)}, false);
}

void RubMealDetailViewController::scrollToLastComment() {
  // With fewer than two comments there is no scrolling. Rows count from zero, so five comments
  // scroll to row 4.
  if (!tableView || feedComments.size() < 2) return;
  tableView->scrollToRowAtIndexPath({0, int(feedComments.size()) - 1}, ui::TableViewScrollPosition::None, false);
}

// ---- Sending ---------------------------------------------------------------------------------------

void RubMealDetailViewController::sendAction() {
  // Shows the comment at once as a placeholder row and settles it in commentSent when the reply
  // comes. The text, the replied comment and the placeholder are all taken from the bar, so the
  // bar is cleared last.
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !feedInfo || !commentBar) return;
  const std::string typed = commentBar->text();
  // Trimming serves only this check; a text of blanks is refused, but an accepted one is sent
  // exactly as typed.
  if (base::text::trim(typed).empty()) {
    KRAlertView::make("", std::string(kEmptyCommentText), std::string(kOkTitle))->show();
    return;
  }
  auto replied = commentBar->replyCommentInfo();
  // The tag is fetched before sending because it is the key that later leads from the reply back
  // to the placeholder row.
  const int32_t tag = engine->getConnectTag();
  addMendaciousComment(tag);
  std::weak_ptr<RubMealDetailViewController> weak = sharedAs<RubMealDetailViewController>();
  // Registered before the request goes out, so that the reply finds its block waiting.
  engine->addOnAppServiceBlock(
      [weak](int32_t tag, const KREngineReply& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (s && s->navigationController()) s->commentSent(tag, reply);
      },
      tag);
  sendFeedComment(*engine, feedInfo->feedId.value_or(""), replied, typed, tag);
  commentBar->clearText();
  commentBar->setReplyCommentInfo(nullptr);
  commentBar->closeInput();
  if (rmdc::oldSystem()) customKeyboardWillHide();
}

// Reads the text and the reply target from the bar, so it must run before sendAction clears them.
// The row is remembered under the request's tag; commentSent finds it there.
std::shared_ptr<KRFeedCommentInfo> RubMealDetailViewController::addMendaciousComment(int tag) {
  auto comment = rows::placeholder(feedComments, rmdc::signedInUid(), commentBar ? commentBar->text() : std::string(),
                                   commentBar ? commentBar->replyCommentInfo() : nullptr, rmdc::signedInUser());
  feedComments.push_back(comment);
  refeshHeaderView();
  if (tableView) tableView->reloadData();
  scrollToLastComment();
  mendaciousDic[std::to_string(tag)] = comment;
  return comment;
}

// Changes the list through the shared helper, which also gets the table; the header is left to the
// caller.
void RubMealDetailViewController::deleteMendaciousComment(const std::shared_ptr<KRFeedCommentInfo>& comment) {
  rows::removePlaceholder(feedComments, comment, tableView.get());
}

void RubMealDetailViewController::commentSent(int tag, const std::optional<nlohmann::json>& reply) {
  auto found = mendaciousDic.find(std::to_string(tag));
  if (found == mendaciousDic.end() || !feedInfo) return;
  auto placeholder = found->second;
  if (!isGoodReply(reply)) {
    // A reply that carries an error shows the service's message; no reply at all shows the general
    // failure text.
    if (reply) utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    else utils::KRUIUtils::showWarningTip(kSendFailedText, view());
    deleteMendaciousComment(placeholder);
    refeshHeaderView();
    return;
  }
  // The count rises only now, on success; a placeholder was never counted, so removing one on
  // failure needs no correction.
  commentCount += 1;
  auto confirmed = rows::confirmed(feedComments, base::json::dictForKey(*reply, "result"), rmdc::signedInUser());
  // Searched by pointer, since the placeholder is the very object that was put in the list. It can
  // be missing when takeComments has replaced the list in the meantime; then there is no row to
  // exchange.
  auto it = std::find(feedComments.begin(), feedComments.end(), placeholder);
  if (it == feedComments.end()) return;
  *it = confirmed;
  refeshHeaderView();
  reportComment(confirmed, true);
  if (tableView) tableView->reloadData();
  scrollToLastComment();
}

// ---- Deleting, replying, copying -------------------------------------------------------------------

void RubMealDetailViewController::doDeleteCommentSheetAction() {
  // Removes the row first and asks the service afterwards; commentDeleteFailed undoes it if that
  // goes wrong. A comment without an id cannot be deleted, which also covers placeholders that
  // have none yet.
  auto engine = KorvaleEngine::shareInstancePtr();
  auto& chosen = args.selCommentInfo;
  if (!engine || !chosen || !chosen->commentId || chosen->commentId->empty()) return;
  // Looked up by id and not by the tapped row, because the list may have been reloaded while the
  // sheet or menu was open.
  auto index = rows::indexOfComment(feedComments, chosen->commentId);
  if (!index) return;
  auto comment = feedComments[*index];
  // Kept for commentDeleteFailed, which needs the old position to put the comment back.
  const size_t row = *index;
  // Held at zero, in case the stored count is lower than the number of rows shown.
  commentCount = std::max(0, commentCount - 1);
  feedComments.erase(feedComments.begin() + std::ptrdiff_t(row));
  refeshHeaderView();
  if (tableView) tableView->reloadData();
  const std::string commentId = *comment->commentId;
  std::weak_ptr<RubMealDetailViewController> weak = sharedAs<RubMealDetailViewController>();
  sendEngineRequest(
      *engine,
      [weak, comment, row](const KREngineReply& reply) {
        auto s = weak.lock();
        if (!s || !s->navigationController()) return;
        // The delegate hears of the deletion only after the service has confirmed it, so it has
        // nothing to take back on failure.
        if (isGoodReply(reply)) s->reportComment(comment, false);
        else s->commentDeleteFailed(comment, row, reply);
      },
      [&](int32_t tag, base::Error* error) { return engine->feedCommentDelWithCommentId(commentId, tag, error); },
      "meal comment delete");
}

// The service still holds the comment: it goes back to its row and the count.
void RubMealDetailViewController::commentDeleteFailed(const std::shared_ptr<KRFeedCommentInfo>& comment, size_t row,
                                                      const std::optional<nlohmann::json>& reply) {
  if (reply) utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
  else utils::KRUIUtils::showWarningTip(kSendFailedText, view());
  // The count goes up only if the comment really returned to the list; otherwise the two would
  // differ by one.
  if (rows::putBack(feedComments, comment, row)) {
    commentCount += 1;
    if (tableView) tableView->reloadData();
  }
  refeshHeaderView();
}

// The target is set before editing begins, so that the bar already knows whom it answers when it
// rises.
void RubMealDetailViewController::doReplyCommentSheetAction() {
  if (!commentBar) return;
  commentBar->setReplyCommentInfo(args.selCommentInfo);
  commentBar->beginEditing();
}

void RubMealDetailViewController::copyReplyTextAction() {
  if (!args.selCommentInfo) return;
  auto& board = ui::Pasteboard::generalPasteboard();
  // A comment without text puts an empty string on the pasteboard.
  board.setString(args.selCommentInfo->text.value_or(""));
  board.setPersistent(true);
}

void RubMealDetailViewController::copyTextAction() {
  if (!feedInfo || !feedInfo->text || feedInfo->text->empty()) return;
  auto& board = ui::Pasteboard::generalPasteboard();
  board.setString(*feedInfo->text);
  board.setPersistent(true);
}

bool RubMealDetailViewController::canPerformAction(std::string_view action, const ui::Responder* sender) const {
  // Answers only for the shared menu; any other sender, or none, is refused. Copying the meal's
  // text also needs some text, while the two comment actions check their selection when they run.
  if (!sender || sender != rows::appMenu().get()) return false;
  if (action == kCopyTextAction) return feedInfo && feedInfo->text && !feedInfo->text->empty();
  return action == kCopyReplyTextAction || action == kDeleteCommentAction;
}

bool RubMealDetailViewController::performAction(std::string_view action, ui::Responder* sender) {
  if (!canPerformAction(action, sender)) return false;
  // The last branch stands for deleting because canPerformAction lets just three actions through.
  // An action added there needs its own branch here, or it would delete a comment.
  if (action == kCopyTextAction) copyTextAction();
  else if (action == kCopyReplyTextAction) copyReplyTextAction();
  else doDeleteCommentSheetAction();
  return true;
}

void RubMealDetailViewController::reportComment(const std::shared_ptr<KRFeedCommentInfo>& comment, bool add) {
  auto d = detailDelegate();
  if (!d) return;
  // The meal is passed along with the comment, and add tells a new comment (true) from a deleted
  // one (false).
  d->tell([&] { d->feedDetailViewControllerChangedFeedComment(this, feedInfo, comment, add); });
}

// ---- Rows ------------------------------------------------------------------------------------------

int RubMealDetailViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return int(feedComments.size());
}

double RubMealDetailViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  // A row outside the list, or an empty entry, gets no height instead of reading past the end.
  if (indexPath.row < 0 || size_t(indexPath.row) >= feedComments.size() || !feedComments[size_t(indexPath.row)])
    return 0;
  // The false has to agree with setIsActivityFeed(false) on the cell, or the row's height would
  // not fit its content.
  return FeedCommentCell::heightForCommentInfo(*feedComments[size_t(indexPath.row)], false);
}

ui::TableViewCellPtr RubMealDetailViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                 const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<FeedCommentCell>(
      table.dequeueReusableCell(std::string(FeedCommentCell::kReuseIdentifier)));
  if (!cell) cell = FeedCommentCell::make();
  const size_t row = size_t(std::max(0, indexPath.row));
  auto comment = row < feedComments.size() ? feedComments[row] : nullptr;
  cell->setIsActivityFeed(false);
  // Set on every pass and in both directions, because a reused cell may still be faded from a
  // placeholder it showed before.
  if (auto content = cell->contentView()) content->setAlpha(comment && comment->isUnreal ? kPlaceholderAlpha : 1.0);
  if (comment) cell->setCommentInfo(comment);
  cell->setDelegate(std::static_pointer_cast<FeedCommentCellDelegate>(sharedAs<RubMealDetailViewController>()));
  return cell;
}

// A tap on the user's own comment offers to delete it, a tap on another's starts a reply. The
// choice is stored in args first, since the later actions read it from there.
void RubMealDetailViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                   const ui::IndexPath& indexPath) {
  if (indexPath.row < 0 || size_t(indexPath.row) >= feedComments.size()) return;
  auto comment = feedComments[size_t(indexPath.row)];
  if (!comment) return;
  args.selCommentInfo = comment;
  selCellRect = table.rectForRowAtIndexPath(indexPath);
  if (comment->userId.value_or("") == rmdc::signedInUid()) {
    std::weak_ptr<RubMealDetailViewController> weak = sharedAs<RubMealDetailViewController>();
    auto sheet = KRActionSheet::make("", nullptr, std::string(kCancelTitle), std::string(kDeleteTitle), {});
    // Maps button indexes to actions for this sheet alone. Cancel has no entry, so pressing it
    // finds nothing and does nothing.
    actionSheetIndexSelDic.clear();
    actionSheetIndexSelDic[sheet->destructiveButtonIndex()] = std::string(kDeleteCommentAction);
    sheet->clickBlock = [weak](int index) {
      auto s = weak.lock();
      if (!s) return;
      auto it = s->actionSheetIndexSelDic.find(index);
      if (it != s->actionSheetIndexSelDic.end() && it->second == kDeleteCommentAction) s->doDeleteCommentSheetAction();
    };
    sheet->showInView(view());
    table.deselectRowAtIndexPath(indexPath, true);
    return;
  }
  // While the bar is open, a tap on another's comment just closes it and drops the reply target;
  // it takes a second tap to begin a reply.
  if (commentBar && (commentBar->isEditing() || commentBar->isExpressionOpen())) {
    commentBar->closeInput();
    commentBar->setReplyCommentInfo(nullptr);
    return;
  }
  doReplyCommentSheetAction();
  table.deselectRowAtIndexPath(indexPath, true);
}

void RubMealDetailViewController::openCommentProfile(std::shared_ptr<KRUserInfo> user) {
  // The profile is opened by uid, so a user without one leads nowhere.
  if (!user || !user->uid || user->uid->empty()) return;
  KRScreenFactories::ProfileArgs profile;
  profile.userInfo = std::move(user);
  pushScreen(KRScreenFactories::make(KRScreenFactories::kProfile, std::move(profile)));
}

void RubMealDetailViewController::feedCommentCellAvatarClickWithCell(FeedCommentCell& cell) {
  auto comment = cell.commentInfo();
  if (!comment) return;
  auto user = comment->userInfo;
  // When the comment carries only its author's id, a minimal user is made from it so that the
  // profile can still open.
  if (!user && comment->userId && !comment->userId->empty()) {
    user = std::make_shared<KRUserInfo>();
    user->uid = comment->userId;
  }
  openCommentProfile(std::move(user));
}

void RubMealDetailViewController::feedCommentCellCommentToClickWithCell(FeedCommentCell&,
                                                                        const std::shared_ptr<KRUserInfo>& user) {
  openCommentProfile(user);
}

void RubMealDetailViewController::feedCommentCellCommentLongPressWithCell(FeedCommentCell& cell) {
  auto comment = cell.commentInfo();
  if (!comment) return;
  if (commentBar && commentBar->isEditing()) commentBar->closeInput();
  // The menu passes no comment to its actions, so copying and deleting read the one stored here.
  args.selCommentInfo = comment;
  std::vector<ui::MenuItem> items = {{std::string(kCopyTitle), std::string(kCopyReplyTextAction)}};
  // The meal's owner may delete anyone's comment, other users only their own; copying is open to
  // all.
  if (comment->userId.value_or("") == rmdc::signedInUid() || isFeedOwner()) {
    items.push_back({std::string(kDeleteTitle), std::string(kDeleteCommentAction)});
  }
  auto menu = rows::commentMenu(std::move(items), cell.frame(), tableView);
  // The menu's actions come to this screen as first responder, so the menu is not shown if that
  // status is refused.
  if (!becomeFirstResponder()) return;
  menu->setMenuVisible(true, true);
}

// ---- The comment bar -------------------------------------------------------------------------------

void RubMealDetailViewController::commentBarSend(FeedCommentBar&) { sendAction(); }

void RubMealDetailViewController::commentBarDidMove(FeedCommentBar& bar, Move move, double barTop) {
  if (!tableView) return;
  // At rest the comment bar lies under the bottom bar, which is taller: the
  // list ends at the bottom bar then, as the header's redraw leaves it.
  double foot = barTop;
  // The higher of the two edges wins: with the bottom bar at 518 and the comment bar at 524 the
  // list ends at 518, while a comment bar raised to 300 gives 300. A hidden or detached bottom bar
  // does not count.
  if (bottomBar && bottomBar->superview() && !bottomBar->isHidden()) foot = std::min(foot, bottomBar->frame().y());
  // The selected row and whether a reply is under way are passed along, so the list can be fitted
  // around the comment being answered.
  rows::fitListToBar(*tableView, move, foot, bar.replyCommentInfo() != nullptr, selCellRect);
}

bool RubMealDetailViewController::commentBarShouldFollowKeyboard(FeedCommentBar&) {
  // All conditions must hold. A screen pushed on top or an open dialog can raise the keyboard for
  // its own input, and the bar must not rise with it.
  auto nav = navigationController();
  return nav && nav->topViewController().get() == this && !isCustomerAlertShow && !isRubMeal;
}

void RubMealDetailViewController::customKeyboardWillHide() {
  if (commentBar && !isRubMeal) commentBar->moveToBottom(kOldSystemBarDownDuration);
}

void RubMealDetailViewController::scrollViewWillBeginDragging(ui::ScrollView& scrollView) {
  // Other scroll views may report here too; only dragging the comment list ends the typing.
  if (&scrollView != tableView.get()) return;
  gridViewCancelEditAction();  // the host's picture editing ends too
  if (!commentBar) return;
  // The reply target is dropped only when nothing has been typed. A draft keeps it, so that
  // finishing the text later still answers the same comment.
  if (commentBar->text().empty()) commentBar->setReplyCommentInfo(nullptr);
  commentBar->closeInput();
  if (rmdc::oldSystem()) customKeyboardWillHide();
}

}  // namespace parlix
