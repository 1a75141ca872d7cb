// Card, feed, gift and notice bubbles.
#include "chat/ChatViewController.h"

namespace parlix {

ui::TableViewCellPtr ChatViewController::drawGiftCardMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath&) {
  return cell;
}
ui::TableViewCellPtr ChatViewController::drawFeedMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath&) {
  return cell;
}
ui::TableViewCellPtr ChatViewController::drawCardMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath&) {
  return cell;
}
ui::TableViewCellPtr ChatViewController::drawSpecialMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath&) {
  return cell;
}
ui::TableViewCellPtr ChatViewController::drawShowFeedMsgCell(const ui::TableViewCellPtr& cell,
                                                             const std::optional<std::string>&,
                                                             const std::optional<std::string>&,
                                                             const std::optional<std::string>&, bool) {
  return cell;
}
ui::TableViewCellPtr ChatViewController::drawFeedCommentMsgCell(const ui::TableViewCellPtr& cell,
                                                                const ui::IndexPath&) {
  return cell;
}

}  // namespace parlix
