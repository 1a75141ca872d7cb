/*
 * Builds comment rows from the service's JSON, edits the caller's list of them, and fits the table
 * and the menu to a row. The functions keep no state: the caller owns the list and puts the built
 * rows into it. `placeholder`, `confirmed` and `putBack` all find comments through
 * `indexOfComment`, so the id decides what counts as the same comment, while `removePlaceholder`
 * goes by the object itself.
 */
#include "Utils/Feeds/FeedCommentRows.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "platform/base/Json.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/TableView.h"

namespace parlix::feed_comment_rows {

Comments commentsOf(const nlohmann::json& result) {
  Comments out;
  for (const auto& entry : base::json::arrayForKey(result, "group_comments")) {
    if (!entry.is_object()) continue;
    auto comment = std::make_shared<KRFeedCommentInfo>();
    comment->setCommentInfoByDic(entry);
    out.push_back(std::move(comment));
  }
  return out;
}

std::optional<size_t> indexOfComment(const Comments& comments, const std::optional<std::string>& commentId) {
  if (!commentId || commentId->empty()) return std::nullopt;
  for (size_t i = 0; i < comments.size(); ++i) {
    // Null entries are skipped, and as the wanted id is not empty here, an entry without an id
    // cannot match.
    if (comments[i] && comments[i]->commentId == commentId) return i;
  }
  return std::nullopt;
}

std::shared_ptr<KRFeedCommentInfo> placeholder(const Comments& comments, const std::string& uid,
                                               const std::string& text,
                                               const std::shared_ptr<KRFeedCommentInfo>& replied,
                                               const std::shared_ptr<KRUserInfo>& me) {
  nlohmann::json dict = {{"uid", uid}, {"text", text}, {"isUnreal", 1}};
  if (replied) {
    // The answered comment is taken from the list by id, so a `replied` that has left the list
    // adds no "reply".
    if (auto index = indexOfComment(comments, replied->commentId)) dict["reply"] = comments[*index]->commentInfoByDic;
  }
  auto comment = std::make_shared<KRFeedCommentInfo>();
  comment->setCommentInfoByDic(dict);
  // Set after the dictionary, which names the user by `uid` only, so that parsing cannot replace
  // it.
  comment->userInfo = me;
  return comment;
}

std::shared_ptr<KRFeedCommentInfo> confirmed(const Comments& comments, nlohmann::json result,
                                             const std::shared_ptr<KRUserInfo>& me) {
  const std::string repliedId = base::json::stringForKey(result, "reply_id");
  // `result` is the function's own copy, so adding "reply" does not change the caller's JSON.
  if (auto index = indexOfComment(comments, repliedId)) result["reply"] = comments[*index]->commentInfoByDic;
  auto comment = std::make_shared<KRFeedCommentInfo>();
  comment->setCommentInfoByDic(result);
  if (me) comment->userInfo = me;
  return comment;
}

bool putBack(Comments& comments, const std::shared_ptr<KRFeedCommentInfo>& comment, size_t row) {
  // A page read meanwhile may have brought it back already.
  if (!comment || indexOfComment(comments, comment->commentId)) return false;
  // Inserting past the end is undefined, so row 3 of a one-entry list becomes row 1.
  const size_t at = std::min(row, comments.size());
  comments.insert(comments.begin() + std::ptrdiff_t(at), comment);
  return true;
}

void removePlaceholder(Comments& comments, const std::shared_ptr<KRFeedCommentInfo>& comment, ui::TableView* table) {
  // Compares pointers, because a placeholder is built without an id to look up.
  auto it = std::find(comments.begin(), comments.end(), comment);
  if (it != comments.end()) {
    const int row = int(it - comments.begin());
    // The entry leaves the list before the table hears of it, so a table that asks for its row
    // count gets the new one.
    comments.erase(it);
    if (row != 0 && table) table->deleteRowsAtIndexPaths({{0, row}}, ui::TableViewRowAnimation::Middle);
  }
  if (table) table->reloadData();
}

std::shared_ptr<ui::MenuController> commentMenu(std::vector<ui::MenuItem> items, const ui::Rect& rowFrame,
                                                const std::shared_ptr<ui::View>& table) {
  auto menu = appMenu();
  // The menu is shared and may still be open for another row, so it is hidden before its items and
  // target change.
  menu->setMenuVisible(false);
  menu->setMenuItems(std::move(items));
  menu->arrowDirection = ui::MenuArrowDirection::Down;
  ui::Rect target = rowFrame;
  target.origin.y += 10;
  menu->setTargetRect(target, table);
  return menu;
}

std::shared_ptr<ui::MenuController> appMenu() {
  std::shared_ptr<ui::MenuController> menu;
  if (auto* app = KRAppDelegateInterface::shared()) menu = app->appMenu();
  // Covers both no application delegate and one that has no menu to give.
  if (!menu) menu = ui::MenuController::shared().sharedAs<ui::MenuController>();
  return menu;
}

double rowAboveBarOffsetY(const ui::Rect& rowRect, double barTop, double tableTop) {
  // With a row from 400 to 450, the bar at 300 and the table at 64, this is 450 - 236 = 214, which
  // puts the row's bottom 236 below the table's top, at the bar.
  return rowRect.y() + rowRect.height() - (barTop - tableTop);
}

void fitListToBar(ui::TableView& table, FeedCommentBarDelegate::Move move, double barTop, bool replying,
                  const ui::Rect& rowRect) {
  using Move = FeedCommentBarDelegate::Move;
  ui::Rect frame = table.frame();
  // A bar above the table's top would give a negative height, so it stops at 0.
  frame.size.height = std::max(0.0, barTop - frame.y());
  table.setFrame(frame);
  if (move != Move::kKeyboardShow && move != Move::kPanelOpen) return;
  if (replying) {
    table.setContentOffset({table.contentOffset().x, rowAboveBarOffsetY(rowRect, barTop, frame.y())}, false);
  } else {
    // The room left under the title bar's inset, not the whole frame: a
    // short list that fits the frame can still end under the bar.
    const double end = table.contentSize().height - frame.height();
    // With a top inset of 64 and a frame of 300, content of 270 gives -30, which is above -64, so
    // the list scrolls; content of 200 gives -100 and stays.
    if (end > -table.contentInset().top) table.setContentOffset({0, end}, false);
  }
}

}  // namespace parlix::feed_comment_rows
