// Drawers of the message kinds not drawn yet: each returns the cell it was
// given, so a row of such a kind shows its bubble art without content.
#include <algorithm>

#include "chat/ChatViewController.h"

namespace parlix {

#define PARLIX_CHAT_PENDING_DRAWER(name)                                                                  \
  ui::TableViewCellPtr ChatViewController::name(const ui::TableViewCellPtr& cell, const ui::IndexPath&) { \
    return cell;                                                                                          \
  }

PARLIX_CHAT_PENDING_DRAWER(drawWhisperMsgCell)
PARLIX_CHAT_PENDING_DRAWER(drawVoiceWhisperMsgCell)

#undef PARLIX_CHAT_PENDING_DRAWER

ui::TableViewCellPtr ChatViewController::drawCallMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip) {
  return calls->drawCallMsgCell(cell, ip);
}

ui::Size ChatViewController::getImageShowSizeFor(const ui::Size& imageSize, int* raised) {
  double s = std::max(imageSize.width / 100.0, imageSize.height / 100.0);
  if (!(s > 0)) return ui::Size{};
  ui::Size shown{imageSize.width / s, imageSize.height / s};
  if (shown.width < 50) {
    shown.width = 50;
    if (raised) *raised = 1;
  }
  return shown;
}

}  // namespace parlix
