// The chat screen's side of the message manager's listener protocol: new
// messages appended with their time headers and without duplicates, status
// changes copied into the rows, deletions and clearing; and the lookups the
// other parts use to find a message in the table.
#include "chat/ChatViewController.h"

#include <algorithm>
#include <charconv>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "data/KRMsgManager.h"
#include "platform/base/Json.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"

namespace parlix {

namespace chat_view_controller_list {
bool isWhisperKind(const std::optional<std::string>& kind) {
  return kind && (*kind == KRMsgItemInfo::kKindWhisper || *kind == KRMsgItemInfo::kKindWhisperEmoji ||
                  *kind == KRMsgItemInfo::kKindWhisperVoice);
}

// Whether `next` continues the run that `prev` ends (same side; in a group the same sender).
bool continuesRun(const KRMsgItemInfo& prev, const KRMsgItemInfo& next, bool groupChat) {
  if (prev.isSender && next.isSender) return true;
  if (groupChat) return !prev.isSender && !next.isSender && prev.senderUserId && next.senderUserId &&
                        *prev.senderUserId == *next.senderUserId;
  return !prev.isSender && !next.isSender;
}
}  // namespace chat_view_controller_list

bool ChatViewController::msgIsExistInArray(const MsgPtr& msg, const std::vector<MsgPtr>& array) {
  if (!msg) return false;
  if (ChatShownMessages::hasServerId(*msg)) {
    // Server ids of one conversation share their start: the last character
    // rules most rows out before a full compare.
    const std::string& id = *msg->serMsgId();
    return std::any_of(array.begin(), array.end(), [&](const MsgPtr& m) {
      const auto& other = m->serMsgId();
      return other && other->size() == id.size() && other->back() == id.back() && *other == id;
    });
  }
  return std::any_of(array.begin(), array.end(), [&](const MsgPtr& m) { return m->msgId == msg->msgId; });
}

int ChatViewController::getMsgIndexFor(uint64_t msgId) const {
  if (!allMessages.hasLocalId(msgId)) return -1;
  for (size_t i = 0; i < allMessages.size(); ++i)
    if (allMessages[i]->msgId == msgId) return static_cast<int>(i);
  return -1;
}

void ChatViewController::msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr& conv) {
  if (chatViewType_ != 0 || !conv) return;
  hidePopMenu();
  if (conv->peerId != peerId) return;
  if (conv != conversation_) conversation_ = conv;
  if (!isViewLoaded() || !tableView) return;

  std::vector<MsgPtr> batch = filterMessages(msgs);
  if (batch.empty()) return;

  // The reference is the newest row with a header, not the last row.
  uint64_t reference = 0;
  if (!allMessages.empty()) {
    reference = allMessages.back()->createTime;
    for (auto it = allMessages.rbegin(); it != allMessages.rend(); ++it)
      if ((*it)->showTime) {
        reference = (*it)->createTime;
        break;
      }
  }

  auto& manager = KRMsgManager::shareInstance();
  std::vector<MsgPtr> collected;
  bool newHeader = false;
  for (const auto& m : batch) {
    if (msgIsExistInTable(m)) {
      // Another record of the same message is shown already.
      if (ChatShownMessages::hasServerId(*m) && !allMessages.hasLocalId(m->msgId)) manager.deleteMsg(m->msgId);
      continue;
    }
    if (m->msgType == KRMsgType::kVoice && m->isSender) {
      bool settled = (m->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed)) != 0;
      if (!settled && !isAudioResending(std::to_string(m->msgId))) {
        if (!isRecordingAudio()) {
          // A voice left unsent by an ended recording: it goes, the rest of
          // the batch still shows.
          manager.deleteMsgWithMsgItem(m, peerId);
          continue;
        }
      }
      collected.push_back(m);
      continue;
    }
    collected.push_back(m);
    m->showTime = false;
    int32_t diff = static_cast<int32_t>(static_cast<uint32_t>(m->createTime) - static_cast<uint32_t>(reference));
    if (diff > static_cast<int32_t>(kHeaderInterval)) {
      m->showTime = true;
      reference = m->createTime;
      newHeader = true;
    }
    handleDealWithGroupSysMsg(m);
    // The peer's own words name the peer: a rename shows in the title too.
    if (!isGroupChat() && !m->isSender && m->senderUserId == peerId) {
      const nlohmann::json uinfo = base::json::dictForKey(m->extContentDic(), "uinfo");
      if (base::json::stringForKey(uinfo, "id") == peerId) followPeerName(base::json::stringForKey(uinfo, "nickname"));
    }
  }

  if (!collected.empty()) {
    int before = static_cast<int>(allMessages.size());
    bool reloadPrev = false;
    if (before > 0 && !newHeader) {
      const auto& prev = *allMessages.back();
      const auto& first = *batch.front();
      reloadPrev = chat_view_controller_list::continuesRun(prev, first, isGroupChat());
    }
    allMessages.insert(allMessages.end(), collected.begin(), collected.end());
    std::vector<ui::IndexPath> inserted;
    for (int i = 0; i < static_cast<int>(collected.size()); ++i) inserted.push_back({0, before + i});
    tableView->beginUpdates();
    tableView->insertRowsAtIndexPaths(inserted, ui::TableViewRowAnimation::None);
    if (reloadPrev) {
      clearMsgHeightWithIndexPath(ui::IndexPath{0, before - 1});
      tableView->reloadRowsAtIndexPaths({{0, before - 1}}, ui::TableViewRowAnimation::None);
    }
    tableView->endUpdates();
  }

  int rows = static_cast<int>(allMessages.size());
  if (rows > 0 && bScrollToBottom)
    tableView->scrollToRowAtIndexPath({0, rows - 1}, ui::TableViewScrollPosition::Bottom, true);
  if (!bViewDisappear) {
    conversation()->markAllMessageReaded();
    KRConversationInfo::setAllMsgsReaded(allMessages);
    setHasRecvNewMsgInShow(true);
  }
  refreshBadgeView();
  if (rows > 0) {
    const auto& last = allMessages.back();
    if (!last->isSender && last->msgType == KRMsgType::kText && last->msgBody() &&
        base::text::length16(*last->msgBody()) <= 100 && checkTextIfExpression(*last->msgBody()))
      refreshCloudControl();
  }
}

void ChatViewController::conversationUpdate(const ConversationPtr& conv) {
  if (!conv || conv->peerId != peerId) return;
  if (isGroupChat()) {
    updateLeftGroupLock();
    return;
  }
  followPeerName(conv->peerName().value_or(""));
}

void ChatViewController::followPeerName(const std::string& name) {
  if (name.empty() || chatViewType_ != 0) return;
  // A remark the user gave the peer names the chat whatever the peer calls himself.
  if (peerInfo && peerInfo->mark() && !peerInfo->mark()->empty()) return;
  if (title() == name) return;
  setTitle(name);
  resizeTitleFrame();
}

void ChatViewController::msgsUpdated(const std::vector<MsgPtr>& msgs, const ConversationPtr&) {
  auto& manager = KRMsgManager::shareInstance();
  for (const auto& u : msgs) {
    if (!u) continue;
    for (const auto& m : allMessages) {
      if (m->msgId != u->msgId) continue;
      m->msgStatus = u->msgStatus;
      m->setSerMsgId(u->serMsgId());
      allMessages.serverIdChanged(*m);
    }
    if (u->isSender && u->msgType == KRMsgType::kCustomBody && chat_view_controller_list::isWhisperKind(u->typeOfWhisperMsg())) {
      double seconds = 0.5;
      const auto len = KRMsgItemInfo::timeLenghtOfWhisperMsg();
      if (len.is_number()) seconds += len.get<double>();
      // A voice counts down its own recorded length from the figure its
      // receivers are shown, not the time a picture stays on screen.
      if (u->typeOfWhisperMsg() == KRMsgItemInfo::kKindWhisperVoice && u->timeWithAudioWhisper() > 0)
        seconds = u->timeWithAudioWhisper();
      manager.addReadingWhisper(std::to_string(u->msgId), seconds);
    }
  }
  if (!tableView) return;
  tableView->reloadData();
  // The manager tells of a send's result before it takes the message off its
  // sending list, and a row on that list still draws as sending: draw the
  // visible rows again once the manager's turn is over.
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  base::mainQueue().async([weak] {
    if (auto s = weak.lock(); s && s->tableView) s->reloadVisibleCells();
  });
}

void ChatViewController::msgsDeleted(const std::vector<std::string>& ids, const ConversationPtr& conv) {
  if (!conv || conv->peerId != peerId || !tableView) return;
  std::vector<int> rows;
  int k = 0;
  for (const auto& id : ids) {
    uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(id.data(), id.data() + id.size(), value);
    if (ec != std::errc() || ptr != id.data() + id.size()) continue;
    int row = getMsgIndexFor(value);
    if (row < 0) continue;
    if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
    k = row;
  }
  if (rows.empty()) return;
  std::vector<MsgPtr> removed;
  std::vector<ui::IndexPath> paths;
  for (int r : rows) {
    removed.push_back(allMessages[r]);
    paths.push_back({0, r});
  }
  std::sort(rows.begin(), rows.end());
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) allMessages.erase(allMessages.begin() + *it);
  forgetHeightsOf(removed);
  tableView->beginUpdates();
  tableView->deleteRowsAtIndexPaths(paths, ui::TableViewRowAnimation::Fade);
  tableView->endUpdates();

  int count = static_cast<int>(allMessages.size());
  if (count == 0) return;
  // k counts rows before the deletion; where it now points depends on the rows removed above it.
  int removedAbove = static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](int r) { return r < k; }));
  int place = k - removedAbove;
  std::vector<ui::IndexPath> reload;
  if (place >= count) {
    reload.push_back({0, count - 1});
  } else {
    reload.push_back({0, place});
    if (place >= 1) reload.push_back({0, place - 1});
  }
  tableView->beginUpdates();
  reloadTableRowWithIndexPaths(reload, ui::TableViewRowAnimation::Fade);
  tableView->endUpdates();
}

void ChatViewController::conversationDeleted(const ConversationPtr& conv) {
  if (conv && conv->peerId == peerId) afterClearAllMessage();
}

void ChatViewController::conversationClearAllMsgs(const ConversationPtr& conv) {
  if (conv && conv->peerId == peerId) afterClearAllMessage();
}

void ChatViewController::afterClearAllMessage() {
  stopOtherAudioPlay(nullptr);
  allMessages.clear();
  conversation()->setLatestMsg(nullptr);
  msgHeightDic_.clear();
  rowCache_.clear();
  if (tableView) {
    tableView->reloadData();
    setLoadHistoryOffset();
  }
}

}  // namespace parlix
