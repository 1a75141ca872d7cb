// Drawers handed to the chat's concern objects, and the picture sizing.
#include <algorithm>

#include "chat/ChatViewController.h"

namespace parlix {

// Only forwards to whisperRows, which must already exist, as it is not checked here.
ui::TableViewCellPtr ChatViewController::drawWhisperMsgCell(const ui::TableViewCellPtr& cell,
                                                            const ui::IndexPath& ip) {
  return whisperRows->drawWhisperMsgCell(cell, ip);
}

ui::TableViewCellPtr ChatViewController::drawVoiceWhisperMsgCell(const ui::TableViewCellPtr& cell,
                                                                 const ui::IndexPath& ip) {
  return whisperRows->drawVoiceWhisperMsgCell(cell, ip);
}

ui::TableViewCellPtr ChatViewController::drawCallMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip) {
  return calls->drawCallMsgCell(cell, ip);
}

// Scales the longer side to 100, then widens narrow results without changing their height: 50 by
// 200 becomes 25 by 100, then 50 by 100. raised is written only in that case, so the caller sets
// its starting value.
ui::Size ChatViewController::getImageShowSizeFor(const ui::Size& imageSize, int* raised) {
  double s = std::max(imageSize.width / 100.0, imageSize.height / 100.0);
  // Written this way so that NaN also gives an empty size.
  if (!(s > 0)) return ui::Size{};
  ui::Size shown{imageSize.width / s, imageSize.height / s};
  if (shown.width < 50) {
    shown.width = 50;
    if (raised) *raised = 1;
  }
  return shown;
}

}  // namespace parlix
