// The chat screen's special-attention, shielded-group and found-message
// modes, and the history paging above the first row in the form these modes
// use. Everything runs on the main thread except the reads of the stored
// pages, which work on a global queue from copies taken on the main thread
// and hand their result back to the main queue.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "chat/ChatHistoryContinuity.h"
#include "chat/ChatViewController.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/ScrollView.h"

namespace parlix {

namespace chat_view_controller_modes {

using MsgPtr = ChatViewController::MsgPtr;

// In seconds, between a changed member list and the reload of view type 2. Each accepted change
// schedules its own reload.
constexpr double kAttentionReloadDelay = 0.3;
// Used for pages read from the store and for pages asked of the service alike.
constexpr int32_t kHistoryPageSize = 20;
constexpr std::string_view kHistoryFailedTip = "拉取失败，请重新拉取";
constexpr std::string_view kNoAttentionTip = "您没有设置关注的人，请先设置关注的人";

// Moves the offset down by the height of the rows put on top at the moment
// the table's content grows in the update, so the update lays cells out once,
// where the rows seen before stay, instead of first filling the screen with
// the new page. The heights are the table's, asked once in the update.
class KeepRowsInPlace : public ui::ScrollViewObserver {
 public:
  // Keeps a reference to the table, so it must not outlive it; addMsgToTable creates one for a
  // single update and drops it afterwards.
  KeepRowsInPlace(ui::TableView& table, int rowsOnTop, double topInset)
      : table_(table), rowsOnTop_(rowsOnTop), topInset_(topInset) {}
  void observedScrollViewContentSizeDidChange(ui::ScrollView& scrollView) override {
    // Works once: the flag is set before the offset moves, so a further size change during the
    // same update cannot shift the rows again.
    if (&scrollView != &table_ || done_) return;
    done_ = true;
    // The row at index rowsOnTop_ is the old first row. With 20 new rows of 50 points each,
    // `above` is 1000; with a top inset of 64 the offset becomes 936, which puts the old first row
    // right under the inset. The offset is set outright, not added to the current one.
    const double above =
        table_.rectForRowAtIndexPath({0, rowsOnTop_}).y() - table_.rectForRowAtIndexPath({0, 0}).y();
    table_.setContentOffset({0, above - topInset_});
  }
  // An update that left the content size as it was.
  void finish() {
    // Calls the same step by hand when no size change was reported, and does nothing after one
    // that was.
    if (!done_) observedScrollViewContentSizeDidChange(table_);
  }

 private:
  ui::TableView& table_;
  int rowsOnTop_;
  double topInset_;
  bool done_ = false;
};

bool existsIn(const MsgPtr& msg, const std::vector<MsgPtr>& rows) {
  return ChatViewController::msgIsExistInArray(msg, rows);
}

// Compares local ids only. Together with existsIn it tells the stored record of a shown row from a
// second record of the same message, which has another local id.
bool hasRowWithId(uint64_t msgId, const std::vector<MsgPtr>& rows) {
  return std::any_of(rows.begin(), rows.end(), [&](const MsgPtr& m) { return m->msgId == msgId; });
}

// An own whisper that was not refused: gone once delivered.
bool isOwnDeliveredWhisper(const KRMsgItemInfo& m) {
  if (!m.isSender || m.msgType != KRMsgType::kCustomBody) return false;
  // A whisper with the failed bit set stays in the list like an ordinary message.
  if (m.msgStatus & KRMsgManager::kStatusFailed) return false;
  // The kind is absent when the body is not a whisper, and such a message is kept.
  auto kind = m.typeOfWhisperMsg();
  return kind && (*kind == KRMsgItemInfo::kKindWhisper || *kind == KRMsgItemInfo::kKindWhisperEmoji ||
                  *kind == KRMsgItemInfo::kKindWhisperVoice);
}

// Seconds from `reference` to `time`, as 32-bit differences of the seconds.
int32_t secondsAfter(uint64_t time, uint64_t reference) {
  // The unsigned subtraction wraps and the cast gives it a sign: from 100 to 400 is 300, from 400
  // to 100 is -300. The result is the true distance only while that distance fits into a signed
  // 32-bit number.
  return static_cast<int32_t>(static_cast<uint32_t>(time) - static_cast<uint32_t>(reference));
}

// The message manager's pages around an anchor, asked of a store taken on the
// main queue (the store serialises its own statements): by server ids when
// the anchor has one, else by local ids.
std::vector<MsgPtr> storedAfter(const std::shared_ptr<KRMsgDataBase>& store, const std::string& peer,
                                const MsgPtr& anchor, int32_t limit) {
  // Without a row to start from there is nothing "after", so the page is empty; storedBefore
  // treats a missing anchor differently.
  if (!store || !anchor) return {};
  auto time = static_cast<int64_t>(anchor->createTime);
  // A zero number stands for no server id. The creation time goes along in both forms of the
  // question.
  if (anchor->svrMsgIDNum != 0)
    return store->getAferMessages(peer, time, static_cast<int64_t>(anchor->svrMsgIDNum), limit);
  return store->getAfterMessages(peer, time, static_cast<int64_t>(anchor->msgId), limit);
}

std::vector<MsgPtr> storedBefore(const std::shared_ptr<KRMsgDataBase>& store, const std::string& peer,
                                 const MsgPtr& anchor, int32_t limit) {
  if (!store) return {};
  // No row is shown yet, so the read starts from the largest time and id and yields the newest
  // messages.
  if (!anchor) return store->getMessages(peer, KRMsgDataBase::kMaxTimeOrId, KRMsgDataBase::kMaxTimeOrId, limit, false);
  auto time = static_cast<int64_t>(anchor->createTime);
  if (anchor->svrMsgIDNum != 0)
    return store->getPreMessages(peer, time, static_cast<int64_t>(anchor->svrMsgIDNum), limit);
  return store->getMessages(peer, time, static_cast<int64_t>(anchor->msgId), limit, false);
}

// filterMessages off the main queue: the first of equal messages stays, later
// stored copies with a server id go from the store.
std::vector<MsgPtr> filterPage(const std::vector<MsgPtr>& msgs, const std::shared_ptr<KRMsgDataBase>& store) {
  // With server ids A, B, A the third message is left out and its record deleted, and the page
  // keeps A and B. A message without a server id is kept whatever else is in the page. The search
  // through `kept` is linear, which a page of 20 bears easily.
  std::vector<MsgPtr> kept;
  for (const auto& m : msgs) {
    if (!m) continue;
    bool dup = ChatShownMessages::hasServerId(*m) && std::any_of(kept.begin(), kept.end(), [&](const MsgPtr& k) {
                 return k->serMsgId() && *k->serMsgId() == *m->serMsgId();
               });
    if (dup) {
      // Deletes by local id, so the first record with the same server id is untouched.
      if (store) (void)store->deleteMessage(m->msgId);  // logged by the store
      continue;
    }
    kept.push_back(m);
  }
  return kept;
}

// "1,2" gives "1" and "2"; "1,,2" keeps an empty id in the middle. Missing or empty text gives an
// empty list rather than a list with one empty id, which matters because callers take an empty
// list to mean that nobody is chosen.
std::vector<std::string> splitIds(const std::optional<std::string>& text) {
  std::vector<std::string> out;
  if (!text || text->empty()) return out;
  size_t start = 0;
  while (true) {
    size_t comma = text->find(',', start);
    out.push_back(text->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

bool hasAuthorisation() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // Also false when there is no engine at all.
  return engine && engine->currentMAuth().has_value();
}

}  // namespace chat_view_controller_modes

// ---- Special-attention members ----

void ChatViewController::getAttentionInGroups(bool load) {
  if (!isGroupChat()) return;
  const std::string gid = conversation()->groupId();
  auto& groups = KRGroupsManager::shareInstance();
  auto cached = groups.getAttentionsByGroupId(gid);
  // The cached list answers without a request unless the caller insists on loading.
  if (cached && !load) {
    setAttentionStringUids(cached);
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  const int32_t tag = engine->getConnectTag();
  base::Error error;
  if (!engine->getGroupAttentionListMembersWithGroupId(gid, engine->uid(), tag, &error)) {
    PLX_LOG_WARN("attention list of group {} not asked: {}", gid, base::toString(error));
  }
  // The tag stays here while the request is open; the reply block takes it out again.
  requestTags.push_back(tag);
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  // The block holds the screen weakly, so a pending request does not keep a closed chat alive, and
  // it carries its own copy of the group id.
  engine->addOnAppServiceBlock(
      [weak, gid](int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        std::erase(self->requestTags, tag);
        // The reply is checked level by level before anything is read from it. An error or an
        // unexpected shape leaves both the cached list and the shown one as they were.
        if (error || !reply || !reply->is_object()) return;
        auto result = reply->find("result");
        if (result == reply->end() || !result->is_object()) return;
        auto roles = result->find("roles");
        if (roles == result->end() || !roles->is_array()) return;
        auto& groups = KRGroupsManager::shareInstance();
        // The manager turns the roles into the comma-separated text that is read back on the next
        // step, so the screen and the cache work from the same form.
        groups.setAttentionsByGroupId(gid, *roles);
        // Fills only an empty list. One the screen already has is not replaced by a late reply.
        if (self->attentionUids.empty()) self->setAttentionStringUids(groups.getAttentionsByGroupId(gid));
      },
      tag);
}

void ChatViewController::setAttentionStringUids(const std::optional<std::string>& uids) {
  setAttentionUids(chat_view_controller_modes::splitIds(uids));
}

void ChatViewController::setAttentionUids(std::vector<std::string> uids) {
  // An equal list costs no reload. Order counts too: "1,2" followed by "2,1" is a change.
  if (uids == attentionUids) return;
  attentionUids = std::move(uids);
  // In view type 2 the rows themselves depend on these ids, so the list is fetched anew; elsewhere
  // only the look of the visible cells can change.
  if (chatViewType_ == 2) {
    std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
    // Weak, because the chat may be closed during the delay.
    base::MainQueue::shared().after(chat_view_controller_modes::kAttentionReloadDelay, [weak] {
      if (auto self = weak.lock()) self->getAttentionMessageWithInit();
    });
  } else if (tableView) {
    reloadVisibleCells();
  }
}

void ChatViewController::getAttentionMessageWithInit() {
  // The rows have to be gone before getLocalMessage runs: paging starts from the first shown row,
  // and a leftover one would make it ask for messages older than the previous list's top. The
  // cached heights go with the rows they belong to.
  msgHeightDic_.clear();
  allMessages.clear();
  if (!tableView) return;
  tableView->reloadData();
  tableView->setContentOffset({0, -needOffsetHeight});
  // A new list may have more history than the last one had.
  canLoadHistoryMessage = true;
  getLocalMessage();
}

void ChatViewController::groupAttentionsChangeForGroup(const std::string& groupId) {
  // Changes of other groups, and any change while a single chat is open, are ignored.
  if (!isGroupChat() || groupId != conversation()->groupId()) return;
  // Set before the new list is handed over, so paging that had reached its end under the old list
  // can start again.
  canLoadHistoryMessage = true;
  setAttentionStringUids(KRGroupsManager::shareInstance().getAttentionsByGroupId(groupId));
  // Heights are dropped before the reload asks for them, so none measured under the old list is
  // used again.
  msgHeightDic_.clear();
  if (tableView) tableView->reloadData();
}

// ---- Shielded groups ----

void ChatViewController::getShiledGroupMessageWithInit() {
  // Shows the top of the table, where the loading room is, and then asks for the page above the
  // first row.
  if (!tableView) return;
  tableView->setContentOffset({0, -needOffsetHeight});
  getLocalMessage();
}

void ChatViewController::startReveiverShieldMsg(const chat_view_controller_modes::MsgPtr& msg) {
  auto& c = conversation();
  // Does nothing for a group that is not shielded.
  if (c->msgNotifyType() != KRConversationInfo::kNotifyShielded) return;
  // A count above zero sends paging straight to the service instead of the store. Clearing it here
  // lets later pages come from the store again, so callers that still need the old state read it
  // beforehand.
  shieldMsgUnreadCount = 0;
  // Without a message, or with one that has no server id, the manager gets an empty text as the
  // starting point.
  std::string from = msg && msg->serMsgId() ? *msg->serMsgId() : std::string();
  KRMsgManager::shareInstance().startReceivedShiledGroupMsg(c->groupId(), from);
}

// ---- Downward paging of view type 1 ----

void ChatViewController::attachBottomInfiniteScroll() {
  // Attached once; a second call keeps the existing control.
  if (bottomInfiniteScroll_ || !tableView) return;
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  bottomInfiniteScroll_ = ui::InfiniteScrollView::attach(tableView, [weak] {
    if (auto self = weak.lock()) self->loadMoreLocalMessage();
  });
}

// Paging below the last row goes through three steps: copies are taken on the main queue, the page
// is read and sorted out on a global queue, and appendDownwardPage adds the result back on the
// main queue.
void ChatViewController::loadMoreLocalMessage() {
  if (chatViewType_ != 1) {
    // The control has already started its animation when it asks, so it has to be stopped even
    // though nothing is loaded.
    if (bottomInfiniteScroll_) bottomInfiniteScroll_->stopLoading();
    return;
  }
  // Everything the read needs is copied here; the background work touches
  // nothing of the screen.
  std::vector<chat_view_controller_modes::MsgPtr> rows = allMessages;
  // The time the first new row is measured against when deciding whether it needs its own header.
  uint64_t reference = getLastShowTs();
  chat_view_controller_modes::MsgPtr last = rows.empty() ? nullptr : rows.back();
  auto store = KRMsgManager::shareInstance().msgDataBase();
  std::string peer = peerId;
  // Copied as well, so the background block can run it between the read and the hand-over without
  // reaching into the screen.
  auto hook = pageReadForTesting;
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  base::globalQueue().async([weak, rows = std::move(rows), reference, last, store, peer, hook]() mutable {
    // Duplicates within the page go first; the loop below then compares only with the rows that
    // were shown when the read began.
    auto page = chat_view_controller_modes::filterPage(chat_view_controller_modes::storedAfter(store, peer, last, chat_view_controller_modes::kHistoryPageSize), store);
    if (hook) hook();
    std::vector<chat_view_controller_modes::MsgPtr> collected;
    for (size_t i = 0; i < page.size(); ++i) {
      const auto& m = page[i];
      if (chat_view_controller_modes::existsIn(m, rows)) {
        // A record whose local id belongs to a row is that row itself and is merely skipped. One
        // with a server id and a foreign local id is a second copy of a shown message, and it is
        // deleted from the store.
        if (ChatShownMessages::hasServerId(*m) && !chat_view_controller_modes::hasRowWithId(m->msgId, rows) && store)
          (void)store->deleteMessage(m->msgId);
        continue;
      }
      // A time header goes on the page's last message and on one that lies further than the
      // interval from the previous header. If the interval were 300 and the last header at 0,
      // messages at 100, 350 and 500 would give none, one (350 becomes the reference) and one, the
      // last because it ends the page.
      if (i + 1 == page.size() || chat_view_controller_modes::secondsAfter(m->createTime, reference) > int32_t(kHeaderInterval)) {
        m->showTime = true;
        reference = m->createTime;
      } else {
        m->showTime = false;
      }
      if (chat_view_controller_modes::isOwnDeliveredWhisper(*m)) {
        if (store) (void)store->deleteMessage(m->msgId);  // an expired whisper
        continue;
      }
      collected.push_back(m);
    }
    base::mainQueue().async([weak, collected = std::move(collected)] {
      if (auto self = weak.lock()) self->appendDownwardPage(collected);
    });
  });
}

void ChatViewController::appendDownwardPage(const std::vector<chat_view_controller_modes::MsgPtr>& page) {
  // Comes before the check for an empty page, because the animation has to end in either case.
  if (bottomInfiniteScroll_) bottomInfiniteScroll_->stopLoading();
  if (page.empty()) {
    // Nothing newer is stored, so the control is hidden and stops asking.
    if (bottomInfiniteScroll_) bottomInfiniteScroll_->setShown(false);
    return;
  }
  auto& manager = KRMsgManager::shareInstance();
  // The sending list lives on the main queue: asked here, not while reading.
  for (const auto& m : page)
    if (manager.getSendingFileMsgByTag(static_cast<int32_t>(KRMsgManager::tagForMsgId(m->msgId)))) m->msgStatus = 0;
  // Taken before the rows are appended: with 20 rows shown and 3 new ones, the inserted rows are
  // 20, 21 and 22.
  const int before = static_cast<int>(allMessages.size());
  // The messages are in place before the table hears of the new rows, since it looks them up by
  // index when laying them out.
  allMessages.insert(allMessages.end(), page.begin(), page.end());
  if (!tableView) return;
  std::vector<ui::IndexPath> rows;
  for (int i = 0; i < static_cast<int>(page.size()); ++i) rows.push_back({0, before + i});
  tableView->beginUpdates();
  tableView->insertRowsAtIndexPaths(rows, ui::TableViewRowAnimation::None);
  tableView->endUpdates();
}

// ---- History above the first row ----

void ChatViewController::getLocalMessage() {
  // False while a request to the service is open and after the service has said that nothing older
  // exists; then not even the indicator appears.
  if (!canLoadHistoryMessage) return;
  showLoadMsgActivity();
  // View type 2 shows only chosen members, so its pages come from the service and not from the
  // store.
  if (chatViewType_ == 2) {
    getAttentionMessages();
    return;
  }
  if (chatViewType_ != 0 && chatViewType_ != 1) {
    // The indicator was just started and nothing will be read for this view type.
    stopTableRefreshAnimation(false);
    return;
  }
  chat_view_controller_modes::MsgPtr anchor = allMessages.empty() ? nullptr : allMessages.front();
  // With no row shown this is still a non-zero time. Zero has a meaning of its own in
  // addMsgToTable, which then takes the first shown row as its reference.
  const uint64_t reference = anchor ? anchor->createTime : uint64_t(INT64_MAX);
  auto store = KRMsgManager::shareInstance().msgDataBase();
  std::string peer = peerId;
  // Asked here because the continuity check needs the answer later, and the background block is to
  // touch nothing but its copies.
  const bool authorised = chat_view_controller_modes::hasAuthorisation();
  auto hook = pageReadForTesting;
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  // Only the read leaves the main queue: the shown rows are checked on it,
  // by their index, as they are when the page arrives.
  base::globalQueue().async([weak, anchor, reference, store, peer, authorised, hook] {
    auto page = chat_view_controller_modes::storedBefore(store, peer, anchor, chat_view_controller_modes::kHistoryPageSize);
    if (hook) hook();
    base::mainQueue().async([weak, page = std::move(page), anchor, reference, authorised]() mutable {
      auto self = weak.lock();
      // A chat that is closed or on its way back takes no more rows.
      if (!self || self->bPopToParent) return;
      // Two reads can be under way with the same anchor; the rows of the later one are already
      // shown when it arrives and drop out here. It happens before the test for an empty page, so
      // a page with nothing new leads on to the service.
      page = self->dropShownMessages(std::move(page));
      // The store's page runs from new to old, the table's rows from old to new.
      std::reverse(page.begin(), page.end());
      // View type 1 stays with the store. An empty page goes to addMsgToTable as well, which then
      // stops the indicator.
      if (self->chatViewType_ == 1) {
        self->addMsgToTable(page, reference);
      } else if (!page.empty() && self->shieldMsgUnreadCount < 1) {
        // When the stored page does not join up with the shown rows, it travels along with the
        // request instead of being shown at once. It still serves as the page if the service has
        // nothing to offer.
        if (ChatHistoryContinuity::isNeedGiveUpLocalMessages(page, anchor, authorised))
          self->getHistoryMessageFromServer(page, nullptr);
        else
          self->addMsgToTable(page, reference);
      } else {
        // Reached with nothing new in the store, or with unread messages of a shielded group.
        self->getHistoryMessageFromServer({}, nullptr);
      }
    });
  });
}

std::vector<chat_view_controller_modes::MsgPtr> ChatViewController::dropShownMessages(std::vector<chat_view_controller_modes::MsgPtr> page) {
  auto& manager = KRMsgManager::shareInstance();
  // Removes empty entries and messages that are already shown, and keeps the rest in order. If a
  // row has local id 5 and server id S, a page entry with local id 5 just leaves the page, while
  // one with local id 9 and the same S is also deleted from the store.
  std::erase_if(page, [&](const chat_view_controller_modes::MsgPtr& m) {
    if (!m || !allMessages.contains(*m)) return !m;
    // A second stored record of a shown message goes from the store.
    if (ChatShownMessages::hasServerId(*m) && !allMessages.hasLocalId(m->msgId)) manager.deleteMsg(m->msgId);
    return true;
  });
  return page;
}

void ChatViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (&scrollView != tableView.get()) return;
  setCellBgNormal();
  const ui::Point offset = scrollView.contentOffset();
  const ui::Rect bounds = scrollView.bounds();
  const ui::EdgeInsets inset = scrollView.contentInset();
  // True while no more than half a screen of content lies below the visible part. With content
  // 2000 high, bounds of 600, no bottom inset and an offset of 1150, 250 remain, which is within
  // 300.
  bScrollToBottom =
      scrollView.contentSize().height - (offset.y + bounds.height() - inset.bottom) <= bounds.height() * 0.5;
  if (needOffsetHeight > 0) {
    // While room for the indicator is reserved, the top is an offset close to minus that room. The
    // cast cuts off fractions, so any distance below 3 points passes: with 66 reserved, -68.9
    // still counts.
    if (offset.y < 0 && std::abs(static_cast<int64_t>(-offset.y - needOffsetHeight)) <= 2) {
      bScrollToTop = true;
      // Copied for the animation block, since needOffsetHeight is reset to 0 by other steps.
      const double top = needOffsetHeight;
      std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
      ui::View::animate(0.2, [weak, top] {
        if (auto s = weak.lock()) s->setMsgTableViewJustTopInset(top);
      });
      return;
    }
    bScrollToTop = false;
    return;
  }
  // Without reserved room the offset has to match the inset exactly, and resting at 0 does not
  // count as the top.
  bScrollToTop = offset.y == -inset.top && offset.y != 0;
}

// A slow drag that stops right at the top never decelerates: it asks too.
void ChatViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) {
  // When the table goes on gliding, scrollViewDidEndDecelerating asks instead, so one drag does
  // not ask twice.
  if (&scrollView != tableView.get() || willDecelerate) return;
  setCellBgNormal();
  if (bScrollToTop) getLocalMessage();
}

void ChatViewController::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
  if (&scrollView != tableView.get()) return;
  setCellBgNormal();
  if (bScrollToTop) getLocalMessage();
}

void ChatViewController::scrollViewDidScrollToTop(ui::ScrollView& scrollView) {
  if (&scrollView != tableView.get()) return;
  setCellBgNormal();
  if (bScrollToTop) getLocalMessage();
}

void ChatViewController::showLoadMsgActivity() {
  // An indicator that is still on screen is kept, so repeated requests do not stack several of
  // them.
  if (!tableView || (loadMsgActivity && loadMsgActivity->superview())) return;
  loadMsgActivity = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
  // In the table's own coordinates: 20 points high from -28 leaves it 8 points above the first
  // row, visible only in the space opened over the content.
  loadMsgActivity->setFrame({150, -28, 20, 20});
  tableView->addSubview(loadMsgActivity);
  loadMsgActivity->startAnimating();
}

void ChatViewController::stopTableRefreshAnimation(bool restoreInset) {
  if (loadMsgActivity && loadMsgActivity->superview()) {
    loadMsgActivity->stopAnimating();
    loadMsgActivity->removeFromSuperview();
  }
  // Callers that set the insets themselves pass false, and with no room reserved there is nothing
  // to give back.
  if (!restoreInset || needOffsetHeight <= 0) return;
  // Only an embedded chat with a title bar keeps space at the top; otherwise the table goes up to
  // 0.
  const double top = isEmbedded() && titleNavBar ? titleNavBar->frame().height() : 0;
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  ui::View::animate(0.2, [weak, top] {
    if (auto s = weak.lock()) s->setMsgTableViewJustTopInset(top);
  });
}

void ChatViewController::reserveLoadingMsgContentInset(bool reserve) {
  // A chat that is not embedded gets no top inset either way. Reserving differs only in leaving
  // needOffsetHeight as it is.
  if (!isEmbedded()) {
    if (!reserve) needOffsetHeight = 0;
    tableContentInsetValue = 0;
    setMsgTableViewTopInset(0, 0);
    return;
  }
  const double bar = titleNavBar ? titleNavBar->frame().height() : 0;
  // Either 66 or 46 points. With a bar of 44 and 66 points of room, reserving gives a content
  // inset of 110 and a scroll inset of 66; giving the room back leaves both at 44 and clears
  // needOffsetHeight.
  const double room = (KRCommonUtils::isUpperSDK() ? 70 : 50) - 4;
  double scrollInset;
  if (reserve) {
    tableContentInsetValue = room + bar;
    scrollInset = room;
  } else {
    needOffsetHeight = 0;
    tableContentInsetValue = bar;
    scrollInset = bar;
  }
  setMsgTableViewTopInset(tableContentInsetValue, scrollInset);
}

// Asks the service for the page above the anchor. `givenUp` is a stored page held back by the
// continuity check: it is shown if the service has nothing or cannot be asked, merged with the
// reply otherwise, and not shown on an error. `given` replaces the first shown row as the anchor.
void ChatViewController::getHistoryMessageFromServer(const std::vector<chat_view_controller_modes::MsgPtr>& givenUp, const chat_view_controller_modes::MsgPtr& given) {
  auto engine = KorvaleEngine::shareInstancePtr();
  // A page on its way answers for the indicator.
  if (!canLoadHistoryMessage) return;
  if (!engine || !chat_view_controller_modes::hasAuthorisation()) {
    // Nothing will answer: the local page (if any) stands and the indicator stops.
    if (!givenUp.empty()) {
      // The zero time makes addMsgToTable measure headers against the first shown row.
      addMsgToTable(givenUp, 0);
    } else {
      // Paging may go on once signed in: the room stays.
      stopTableRefreshAnimation(true);
      reserveLoadingMsgContentInset(true);
    }
    return;
  }
  // Closes paging until the reply arrives, so further scrolling to the top cannot send the same
  // request again.
  canLoadHistoryMessage = false;
  chat_view_controller_modes::MsgPtr anchor = given ? given : (allMessages.empty() ? nullptr : allMessages.front());
  // The creation time goes along only for the first shown row; an explicit anchor is named by its
  // server id alone.
  int64_t timestamp = given || !anchor ? 0 : static_cast<int64_t>(anchor->createTime);
  auto& c = conversation();
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  engine->getHistoryMessagesWithMsgid(
      anchor ? anchor->serMsgId() : std::nullopt, timestamp, c->groupChat() ? c->groupId() : c->peerId,
      c->groupChat(), chat_view_controller_modes::kHistoryPageSize, std::nullopt,
      [weak, givenUp](const std::optional<nlohmann::json>& items, const std::optional<base::Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        // Read once at the start, because startReveiverShieldMsg sets the count to zero while the
        // later branches still depend on it.
        const bool muted = self->shieldMsgUnreadCount > 0;
        const bool none = !items || !items->is_array() || items->empty();
        if (error) {
          if (muted) self->startReveiverShieldMsg(nullptr);
          // A failed request opens paging again and keeps the room at the top, so another scroll
          // up repeats it.
          self->canLoadHistoryMessage = true;
          self->stopTableRefreshAnimation(true);
          self->reserveLoadingMsgContentInset(true);
          utils::KRUIUtils::showCommonTip(chat_view_controller_modes::kHistoryFailedTip, self->view());
          return;
        }
        if (none && givenUp.empty()) {
          // The service has nothing older: paging ends here.
          if (muted) self->startReveiverShieldMsg(nullptr);
          self->canLoadHistoryMessage = false;
          self->stopTableRefreshAnimation(false);
          self->reserveLoadingMsgContentInset(false);
          return;
        }
        self->canLoadHistoryMessage = true;
        // Nothing from the service but a stored page in hand: that page is shown after all, and
        // paging stays open.
        if (none) {
          self->addMsgToTable(givenUp, 0);
          if (muted) self->startReveiverShieldMsg(nullptr);
          return;
        }
        auto& manager = KRMsgManager::shareInstance();
        auto& conv = self->conversation();
        // The sequence comes from the oldest shown row, or from the conversation when no row is
        // shown.
        int32_t sequence = self->allMessages.empty() ? conv->msgSequece() : self->allMessages.front()->msgSequece();
        // Pages are kept in the store only for view type 0 and only up to 9999 shown rows.
        bool save = self->allMessages.size() <= 9999 && self->chatViewType_ == 0;
        auto page = manager.checkValidMessage(*items, givenUp, conv, save, sequence).value_or(std::vector<chat_view_controller_modes::MsgPtr>{});
        // No entry passed the check. Paging stays open, but the room at the top is given back.
        if (page.empty()) {
          self->stopTableRefreshAnimation(false);
          self->reserveLoadingMsgContentInset(false);
          return;
        }
        if (!muted) {
          self->addMsgToTable(page, 0);
          return;
        }
        // Taken before the rows are added, because the last step of this branch has to know
        // whether the page was already put in here.
        bool wasEmpty = self->allMessages.empty();
        // A first page for an empty chat is set directly and shown from its newest message, with
        // no earlier rows to hold in place.
        if (wasEmpty) {
          self->stopTableRefreshAnimation(true);
          self->allMessages.insert(self->allMessages.end(), page.begin(), page.end());
          self->msgHeightDic_.clear();
          self->tableView->reloadData();
          self->scrollToLastLine();
        }
        // Pages run from old to new, so the last message is the newest; the conversation is
        // brought up to it and receiving resumes from there.
        manager.shieldGroupUpdateLatestMsg(page.back(), conv);
        self->startReveiverShieldMsg(page.back());
        // Only when rows were shown before; an empty chat received this page a few lines above.
        if (!wasEmpty) self->addMsgToTable(page, 0);
      });
}

void ChatViewController::getAttentionMessages() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // Unlike the ordinary history there is no stored page to fall back on, so without sign-in only
  // the indicator is taken back.
  if (!canLoadHistoryMessage || !engine || !chat_view_controller_modes::hasAuthorisation()) {
    stopTableRefreshAnimation(true);
    reserveLoadingMsgContentInset(true);
    return;
  }
  // Asking without ids would not limit the page to anyone, so the user is told to choose members
  // first.
  if (attentionUids.empty()) {
    canLoadHistoryMessage = true;
    stopTableRefreshAnimation(true);
    reserveLoadingMsgContentInset(true);
    utils::KRUIUtils::showCommonTip(chat_view_controller_modes::kNoAttentionTip, view());
    return;
  }
  canLoadHistoryMessage = false;
  std::string follow;
  // The reverse of splitIds: "1", "2" and "3" become "1,2,3", with no comma in front.
  for (const auto& uid : attentionUids) follow += (follow.empty() ? "" : ",") + uid;
  chat_view_controller_modes::MsgPtr anchor = allMessages.empty() ? nullptr : allMessages.front();
  auto& c = conversation();
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  // With no row shown neither an id nor a time is sent, which asks for the newest messages of the
  // chosen members.
  engine->getHistoryMessagesWithMsgid(
      anchor ? anchor->serMsgId() : std::nullopt, anchor ? static_cast<int64_t>(anchor->createTime) : 0,
      c->groupId(), true, chat_view_controller_modes::kHistoryPageSize, follow,
      [weak](const std::optional<nlohmann::json>& items, const std::optional<base::Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) {
          self->canLoadHistoryMessage = true;
          self->stopTableRefreshAnimation(true);
          self->reserveLoadingMsgContentInset(true);
          utils::KRUIUtils::showCommonTip(chat_view_controller_modes::kHistoryFailedTip, self->view());
          return;
        }
        if (!items || !items->is_array() || items->empty()) {
          // Nothing older from these members: paging stays closed until the list changes or is
          // loaded anew.
          self->canLoadHistoryMessage = false;
          self->stopTableRefreshAnimation(false);
          self->reserveLoadingMsgContentInset(false);
          return;
        }
        self->canLoadHistoryMessage = true;
        // Nothing is saved to the store and no stored page is passed for merging, as this page
        // holds only a selection of the group's messages.
        auto page = KRMsgManager::shareInstance()
                        .checkValidMessage(*items, {}, self->conversation(), false, 0)
                        .value_or(std::vector<chat_view_controller_modes::MsgPtr>{});
        if (page.empty()) {
          self->stopTableRefreshAnimation(false);
          self->reserveLoadingMsgContentInset(false);
        } else
          self->addMsgToTable(page, 0);
      });
}

// Puts a page, oldest message first, above the shown rows and leaves the visible part where it
// was. It decides on time headers, drops own whispers that were not refused, updates the table in
// one batch and, if nothing remains, only clears the loading state. A `lastShowTime` of 0 ties the
// page to the first shown row, which is then redrawn too.
void ChatViewController::addMsgToTable(const std::vector<chat_view_controller_modes::MsgPtr>& given, uint64_t lastShowTime) {
  chat_view_controller_modes::MsgPtr first;
  uint64_t t = lastShowTime;
  if (t == 0) {
    first = allMessages.empty() ? nullptr : allMessages.front();
    t = first ? first->createTime : uint64_t(INT32_MAX);
  }
  // Duplicates within the page go first, then messages already on screen, so the indices counted
  // below match what is really inserted.
  auto page = dropShownMessages(filterMessages(given));
  auto& manager = KRMsgManager::shareInstance();
  uint64_t reference = static_cast<uint32_t>(t);
  std::vector<chat_view_controller_modes::MsgPtr> inserted;
  for (size_t i = 0; i < page.size(); ++i) {
    const auto& m = page[i];
    // The file of this message is still being sent, so its status goes back to 0 instead of the
    // stored one.
    if (manager.getSendingFileMsgByTag(static_cast<int32_t>(KRMsgManager::tagForMsgId(m->msgId)))) m->msgStatus = 0;
    // Holds until a message is actually kept: when the page begins with whispers that are dropped,
    // the next message goes through this step again.
    if (inserted.empty()) {
      // The old first row keeps a header; close to the page it hands the
      // reference over to the table's top header.
      if (first) first->showTime = true;
      if (!first || chat_view_controller_modes::secondsAfter(first->createTime, m->createTime) <= int32_t(kHeaderInterval))
        reference = getLastShowTs();
    }
    if (i + 1 == page.size() || chat_view_controller_modes::secondsAfter(reference, m->createTime) > int32_t(kHeaderInterval)) {
      m->showTime = true;
      reference = m->createTime;
    } else {
      m->showTime = false;
    }
    // Removed from the store as well, so the whisper does not come back with the next read.
    if (chat_view_controller_modes::isOwnDeliveredWhisper(*m)) {
      manager.deleteOverTimeWhisperMsg(m->msgId);
      continue;
    }
    inserted.push_back(m);
  }
  if (inserted.empty()) {
    stopTableRefreshAnimation(false);
    reserveLoadingMsgContentInset(false);
    return;
  }
  // Has to be read before the insert, after which the list is no longer empty.
  const bool wasEmpty = allMessages.empty();
  // The count is taken before the vector is moved from; the row numbers below depend on it.
  const int k = static_cast<int>(inserted.size());
  allMessages.insert(allMessages.begin(), std::move(inserted));
  // With enough rows on screen the reserved room becomes the ordinary inset. It is copied before
  // it is cleared, and with needOffsetHeight at 0 the stopTableRefreshAnimation call below leaves
  // the new inset alone.
  if (allMessages.size() >= size_t(kPageSize) && needOffsetHeight > 0) {
    tableContentInsetValue = needOffsetHeight;
    needOffsetHeight = 0;
    setMsgTableViewJustTopInset(tableContentInsetValue);
  }
  if (!tableView) return;
  stopTableRefreshAnimation(true);
  std::vector<ui::IndexPath> rows;
  for (int i = 0; i < k; ++i) rows.push_back({0, i});
  // One update for the page and the redrawn rows. Reloads name the rows as
  // before the insert.
  tableView->beginUpdates();
  tableView->insertRowsAtIndexPaths(rows, ui::TableViewRowAnimation::None);
  // The same row under two numbers: its height is kept under the index after the insert, k, while
  // the reload within the batch names it as before the insert, 0.
  if (first) {
    clearMsgHeightWithIndexPath(ui::IndexPath{0, k});
    tableView->reloadRowsAtIndexPaths({{0, 0}}, ui::TableViewRowAnimation::None);
  }
  // The voice being played moved down by k rows: its row is drawn again.
  if (allMessages.size() > 1 && selectAudioMsgID != 0) {
    // The messages already include the page, so this index counts the new rows: with k = 20, a
    // voice found at 23 was row 3 before the update. The old first row, at exactly k, is left out
    // when it is reloaded above, and -1 for no such row fails the comparison.
    const int playing = getMsgIndexFor(selectAudioMsgID);
    if (playing >= k && (!first || playing != k))
      tableView->reloadRowsAtIndexPaths({{0, playing - k}}, ui::TableViewRowAnimation::None);
  }
  // No earlier rows need to hold their place, so the chat simply opens at its newest message.
  if (wasEmpty) {
    tableView->endUpdates();
    scrollToLastLine();
    return;
  }
  // The rows seen before stay where they were.
  auto keep = std::make_shared<chat_view_controller_modes::KeepRowsInPlace>(*tableView, k, tableContentInsetValue);
  // The observer has to be in place before endUpdates, during which the content grows, and is
  // removed right after it, so that later size changes do not move the offset.
  tableView->addObserver(keep);
  tableView->endUpdates();
  tableView->removeObserver(keep.get());
  keep->finish();
}

}  // namespace parlix
