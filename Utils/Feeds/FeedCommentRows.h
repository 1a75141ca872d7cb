#pragma once
// What the screens that list a feed's comments under it share: reading a
// comment page, the rows' placeholders and the service's records that
// replace them, putting back a comment whose deletion was refused, the
// shared menu, and fitting the list to the comment bar as the bar moves.
//
// Main thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Feeds/FeedCommentBar.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/MenuController.h"

namespace parlix::ui {
class MenuController;
class TableView;
class View;
}  // namespace parlix::ui

namespace parlix {

class KRFeedCommentInfo;
class KRUserInfo;

namespace feed_comment_rows {

using Comments = std::vector<std::shared_ptr<KRFeedCommentInfo>>;

// The comments of a page's "group_comments"; anything else in it is skipped.
Comments commentsOf(const nlohmann::json& result);

// The row of the comment with this id; none for a missing or empty id.
std::optional<size_t> indexOfComment(const Comments& comments, const std::optional<std::string>& commentId);

// The row shown while `text` is on its way: the signed-in user's (`uid`,
// `me`), marked unreal, carrying "reply" when `replied` is in the list.
std::shared_ptr<KRFeedCommentInfo> placeholder(const Comments& comments, const std::string& uid,
                                               const std::string& text,
                                               const std::shared_ptr<KRFeedCommentInfo>& replied,
                                               const std::shared_ptr<KRUserInfo>& me);

// The service's record of a sent comment (its reply's "result"), with the
// comment it answers ("reply_id") as "reply" when that is in the list.
std::shared_ptr<KRFeedCommentInfo> confirmed(const Comments& comments, nlohmann::json result,
                                             const std::shared_ptr<KRUserInfo>& me);

// Puts a comment the service kept back at the row it was taken from (or the
// end, when the list got shorter). False when the list already holds it.
bool putBack(Comments& comments, const std::shared_ptr<KRFeedCommentInfo>& comment, size_t row);

// Takes a placeholder out of the list and the table (a row other than the
// first goes with the middle animation), then reloads the table.
void removePlaceholder(Comments& comments, const std::shared_ptr<KRFeedCommentInfo>& comment, ui::TableView* table);

// The application's shared menu, or the platform's when none is installed.
std::shared_ptr<ui::MenuController> appMenu();

// The shared menu, hidden and given `items`, pointing down at a comment
// row's frame moved 10 points down in `table`; the screen shows it once it
// has become first responder.
std::shared_ptr<ui::MenuController> commentMenu(std::vector<ui::MenuItem> items, const ui::Rect& rowFrame,
                                                const std::shared_ptr<ui::View>& table);

// The content offset's y that brings a row's bottom to the bar's top.
double rowAboveBarOffsetY(const ui::Rect& rowRect, double barTop, double tableTop);

// Ends the list at the bar's top; when the bar came up for the keyboard or
// the panel, brings the replied row (`replying`, at `rowRect`) just above the
// bar, or else the end of a list taller than the room under its top inset.
void fitListToBar(ui::TableView& table, FeedCommentBarDelegate::Move move, double barTop, bool replying,
                  const ui::Rect& rowRect);

}  // namespace feed_comment_rows
}  // namespace parlix
