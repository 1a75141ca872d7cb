// Drawers of the message kinds that are drawn by the later chat work: each
// returns the cell it was given, so a row of such a kind shows its bubble
// art without content until its drawer is filled in.
#include "chat/ChatViewController.h"

namespace parlix {

#define PARLIX_CHAT_PENDING_DRAWER(name)                                                                  \
  ui::TableViewCellPtr ChatViewController::name(const ui::TableViewCellPtr& cell, const ui::IndexPath&) { \
    return cell;                                                                                          \
  }

PARLIX_CHAT_PENDING_DRAWER(drawGiftCardMsgCell)
PARLIX_CHAT_PENDING_DRAWER(drawFeedMsgCell)
PARLIX_CHAT_PENDING_DRAWER(drawCardMsgCell)
PARLIX_CHAT_PENDING_DRAWER(drawPosMsgCell)
PARLIX_CHAT_PENDING_DRAWER(drawSpecialMsgCell)
PARLIX_CHAT_PENDING_DRAWER(drawImageMsgCell)
PARLIX_CHAT_PENDING_DRAWER(drawAudioMsgCell)
PARLIX_CHAT_PENDING_DRAWER(drawWhisperMsgCell)
PARLIX_CHAT_PENDING_DRAWER(drawVoiceWhisperMsgCell)
PARLIX_CHAT_PENDING_DRAWER(drawEmojiDaubMsgCell)
PARLIX_CHAT_PENDING_DRAWER(drawDIYEmojiMsgCell)
PARLIX_CHAT_PENDING_DRAWER(drawShareActivityWithFromMsgCell)
PARLIX_CHAT_PENDING_DRAWER(drawShareFeedMsgCell)
PARLIX_CHAT_PENDING_DRAWER(drawCustomMadeMsgCell)
PARLIX_CHAT_PENDING_DRAWER(drawFeedCommentMsgCell)
PARLIX_CHAT_PENDING_DRAWER(drawCallMsgCell)

#undef PARLIX_CHAT_PENDING_DRAWER

ui::TableViewCellPtr ChatViewController::drawShareActivityMsgCell(const ui::TableViewCellPtr& cell,
                                                                  const std::optional<std::string>&,
                                                                  const ui::IndexPath&) {
  return cell;
}

ui::TableViewCellPtr ChatViewController::drawShowFeedMsgCell(const ui::TableViewCellPtr& cell,
                                                             const std::optional<std::string>&,
                                                             const std::optional<std::string>&,
                                                             const std::optional<std::string>&, bool) {
  return cell;
}

}  // namespace parlix
