// Picture, voice, place and rich-content bubbles.
#include "chat/ChatViewController.h"

namespace parlix {

ui::TableViewCellPtr ChatViewController::drawImageMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath&) {
  return cell;
}
ui::TableViewCellPtr ChatViewController::drawAudioMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath&) {
  return cell;
}
ui::TableViewCellPtr ChatViewController::drawPosMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath&) {
  return cell;
}
ui::TableViewCellPtr ChatViewController::drawCustomMadeMsgCell(const ui::TableViewCellPtr& cell,
                                                               const ui::IndexPath&) {
  return cell;
}

}  // namespace parlix
