/*
 * Shows the notices of one system peer; the peer id decides titles, colours, first page, duplicate
 * handling and tap targets. viewDidLoad builds the table, loads the first page and registers as a
 * message listener, after which changes arrive through callbacks such as msgsAdded and
 * msgsDeleted. Older pages are read in the background by loadMore and merged on the main queue by
 * applyPage. Both paths share the list behind messages() and msgModifyState, which tells applyPage
 * that the list changed during a read. Taps record selectMsgID before opening a link, and api
 * actions keep their message in actionDealSet until the reply.
 */
#include "chat/KRSysNotifyVc.h"

#include <algorithm>
#include <atomic>

#include <nlohmann/json.hpp>

#include "Engine/Common/URLHelper.h"
#include "Engine/KorvaleEngine.h"
#include "sdk/Core/YondaSDK.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/Views/KRActionSheet.h"
#include "chat/GroupCommentCell.h"
#include "chat/KRStrangerCell.h"
#include "Utils/Views/KRSysMsgCell.h"
#include "chat/NewFriendRecCell.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/Url.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace kr_sys_notify_vc {

using Json = nlohmann::json;
using MsgPtr = KRSysNotifyVc::MsgPtr;

std::atomic<int> gOffMainListAccesses{0};

const ui::Color kGreyBackground = ui::Color::rgb255(226, 226, 226);
const ui::Color kEmptyBackground = ui::Color::rgb255(240, 239, 244);

// Gives a null value both for a missing key and for a non-object, so callers test only the type of
// what comes back.
Json entryOf(const Json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? Json() : *it;
}

std::optional<std::string> textOf(const Json& object, const std::string& key) {
  Json v = entryOf(object, key);
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

// The parameter as text (numbers too); nothing when absent.
std::optional<std::string> paramText(const Json& params, const std::string& key) {
  Json v = entryOf(params, key);
  if (v.is_string()) return v.get<std::string>();
  // Integers are tried before other numbers because is_number() accepts them too: 123 becomes
  // "123" and 1.5 becomes "1.5", while booleans, arrays and null yield nothing.
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number()) return Json(v).dump();
  return std::nullopt;
}

bool hasParty(const Json& party) { return party.is_object() && !party.empty(); }

// Entries that are not objects are dropped, so an index into the result counts only usable
// actions: for ["x", {...}] the object has index 0. handleDealExtActions() uses this numbering.
std::vector<Json> extActionsOf(const MsgPtr& msg) {
  std::vector<Json> out;
  Json list = msg->extActions();
  if (!list.is_array()) return out;
  for (const Json& a : list)
    if (a.is_object()) out.push_back(a);
  return out;
}

}  // namespace kr_sys_notify_vc

// ---- Construction ---------------------------------------------------------------------------

std::shared_ptr<KRSysNotifyVc> KRSysNotifyVc::initWithUserID(const std::string& peerId) {
  return std::make_shared<KRSysNotifyVc>(peerId);
}

// A conversation is created when the manager has none, so that marking, deleting and the title
// have one to work on.
KRSysNotifyVc::KRSysNotifyVc(const std::string& peerId) : peerId_(peerId) {
  auto& manager = KRMsgManager::shareInstance();
  conversation = manager.getConversationByUserId(peerId);
  if (!conversation) conversation = manager.createConversationWithUserId(peerId, peerId);
}

// The listener is removed by raw address, because a shared pointer to this object can no longer be
// obtained while its destructor runs.
KRSysNotifyVc::~KRSysNotifyVc() {
  // The manager it registered with, when that one is still there; asking for
  // the shared one here would make a new manager after sign-out.
  if (auto manager = listenedManager_.lock())
    manager->removeMessageListener(static_cast<const KRMessageListener*>(this));
}

int KRSysNotifyVc::offMainListAccessesForTesting() { return kr_sys_notify_vc::gOffMainListAccesses.load(); }

// Main-queue gate to allMessages_. A call from elsewhere is counted and logged but still gets the
// list, so the check reports a mistake and does not prevent it.
std::vector<kr_sys_notify_vc::MsgPtr>& KRSysNotifyVc::messages() {
  if (!base::isMainThread()) {
    ++kr_sys_notify_vc::gOffMainListAccesses;
    PLX_LOG_ERROR("the notice list was touched off the main queue");
  }
  return allMessages_;
}

const std::vector<kr_sys_notify_vc::MsgPtr>& KRSysNotifyVc::allMessages() const {
  return const_cast<KRSysNotifyVc*>(this)->messages();
}

// For these peers one row stands for each subject, and the latest notice about it wins. For
// others, such as "1", msgsAdded and the page loaders show every message.
bool KRSysNotifyVc::deduplicates() const {
  return peerId_ == "2" || peerId_ == "3" || peerId_ == "4" || peerId_ == "6" || peerId_ == "7";
}

std::string KRSysNotifyVc::titleForPeer(const std::string& peerId, const std::string& peerName) {
  if (peerId == "2") return "群组消息";
  if (peerId == "3") return "我的消息";
  if (peerId == "4") return "新的朋友";
  if (peerId == "6") return "打招呼的人";
  if (peerId == "7") return "蹭饭消息";
  return peerName;
}

std::optional<std::string> KRSysNotifyVc::rightButtonTitleForPeer(const std::string& peerId) {
  if (peerId == "2" || peerId == "3" || peerId == "6") return std::string(kClearTitle);
  if (peerId == "4") return std::string(kSettingsTitle);
  return std::nullopt;
}

std::string KRSysNotifyVc::clearButtonTitleForPeer(const std::string& peerId) {
  if (peerId == "1") return "清空所有系统消息";
  if (peerId == "2") return "清空所有群组消息";
  if (peerId == "3") return "清空所有评论消息";
  if (peerId == "6") return "清空所有打招呼";
  if (peerId == "7") return "清空所有蹭饭消息";
  return "清空消息";
}

// ---- Lifecycle -------------------------------------------------------------------------------

void KRSysNotifyVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  actionDealSet.clear();
  msgModifyState = kStateIdle;
  auto v = view();
  const bool white = peerId_ == "4" || peerId_ == "6" || peerId_ == "3" || peerId_ == "7";
  backgroundColor_ = white ? ui::Color::whiteColor() : kr_sys_notify_vc::kGreyBackground;
  v->setBackgroundColor(backgroundColor_);
  // Must be set before initialMsgData() below, since the first page and later reads pass it on to
  // their queries.
  ignoreSender = peerId_ == "4" || peerId_ == "6";

  const ui::Rect b = v->bounds();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  systemMsgTable = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top));
  systemMsgTable->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  systemMsgTable->setBackgroundColor(ui::Color::clear());
  systemMsgTable->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  systemMsgTable->setDataSource(sharedAs<KRSysNotifyVc>());
  systemMsgTable->setDelegate(sharedAs<KRSysNotifyVc>());
  v->addSubview(systemMsgTable);

  unReadBadge = std::make_shared<KRBadgeView>(ui::Rect(200, 10, 20, 20));
  unReadBadge->setHidden(true);
  v->addSubview(unReadBadge);

  tablefootv = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), 60));
  moreBtn = std::make_shared<ui::Button>(ui::Rect(20, 12, b.width() - 40, 36));
  moreBtn->setTag(kMoreButtonTag);
  moreBtn->setTitleColor(ui::Color::darkGray());
  moreBtn->setTitle("查看更早的消息");
  tablefootv->addSubview(moreBtn);

  emptyShowImageView = std::make_shared<ui::ImageView>(ui::Rect(70, 140, 180, 185));
  emptyShowImageView->setImage(ui::Image::named("s_n_no_greet"));

  // Title and right button.
  setTitle(titleForPeer(peerId_, conversation ? conversation->peerName().value_or(peerId_) : peerId_));
  sysTitle = titleLabel;
  if (peerId_ == "3") moreBtn->setTitle(std::string(kMoreReadComments));
  if (auto right = rightButtonTitleForPeer(peerId_)) {
    setRightButtonWithTitle(*right, action<KRSysNotifyVc>(&KRSysNotifyVc::clearSysMsgs));
  } else {
    setRightButtonWithTitle(std::string(kClearTitle), action<KRSysNotifyVc>(&KRSysNotifyVc::clearSysMsgs));
  }

  // The first page is read before the manager gets this screen as a listener, so msgsAdded finds a
  // filled list and an existing table. It also precedes the markListRead() in viewWillAppear,
  // which matters to peers "3" and "6", whose first page holds the unread messages.
  initialMsgData();
  auto manager = KRMsgManager::shareInstancePtr();
  manager->addMessageListener(sharedAs<KRSysNotifyVc>());
  listenedManager_ = manager;
}

void KRSysNotifyVc::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // The base screen paints its own background on appearing; this list keeps the peer's.
  view()->setBackgroundColor(backgroundColor_);
  // While this is false, msgsAdded marks arriving messages as read at once.
  bViewDisappear = false;
  markListRead();
  refrehBadgeView();
  // The placeholder for peer "4" is settled here as well, because msgsDeleted and
  // conversationDeleted use showEmptyImage(), which acts for "6" only.
  if (peerId_ == "4") showEmptyFriend(allMessages().empty());
  sendReadNotice();
}

void KRSysNotifyVc::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  if (systemMsgTable) systemMsgTable->setEditing(false, false);
  bViewDisappear = true;
  markListRead();
  sendReadNotice();
}

void KRSysNotifyVc::backAction(ui::Control* sender) {
  if (systemMsgTable) systemMsgTable->setEditing(false, false);
  KRSuperViewController::backAction(sender);
}

void KRSysNotifyVc::markListRead() {
  if (conversation) conversation->markAllMessageReaded();
  KRConversationInfo::setAllMsgsReaded(messages());
}

void KRSysNotifyVc::sendReadNotice() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !engine->ruZoduInstance()) return;
  // Only tells the peer; the result is not used.
  (void)engine->ruZoduInstance()->yondaSendNoticeMessage(peerId_, kReadNoticeType, "", nullptr);
}

void KRSysNotifyVc::refrehBadgeView() {
  if (unReadBadge) unReadBadge->setHidden(true);
}

// ---- Pages -----------------------------------------------------------------------------------

std::vector<kr_sys_notify_vc::MsgPtr> KRSysNotifyVc::getHistoryPageTo(int64_t time, int64_t msgId, int count) {
  // Time and id together form the cursor: up to count messages older than it are returned, and
  // kNoCursor for both starts from the newest.
  return KRMsgManager::shareInstance().getLocalMessagesForUserId(peerId_, time, msgId, count, ignoreSender);
}

// Returns the index of the first entry that stands for the same notice, or -1. An entry matches on
// equal business_id or, when matchExt1 is set, on equal ext1; with ids b0 and b1 in the list, a
// message with b1 gives 1. Being static, it can run in loadMore's background block on a copied
// list.
int KRSysNotifyVc::containSameBusinessIdMessage(const kr_sys_notify_vc::MsgPtr& msg, const std::vector<kr_sys_notify_vc::MsgPtr>& list,
                                                bool matchExt1) {
  if (!msg) return -1;
  auto key = msg->business_id();
  // Empty keys count as absent; without this, all messages with an empty id would match one
  // another and collapse into one row.
  if (key && key->empty()) key.reset();
  std::optional<std::string> ext1 = matchExt1 ? msg->ext1 : std::nullopt;
  if (ext1 && ext1->empty()) ext1.reset();
  if (!key && !ext1) return -1;
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& other = list[i];
    if (!other) continue;
    if (key) {
      auto otherKey = other->business_id();
      if (otherKey && *otherKey == *key) return int(i);
    }
    if (ext1 && other->ext1 && *other->ext1 == *ext1) return int(i);
  }
  return -1;
}

int KRSysNotifyVc::containSameBusinessIdMessage(const kr_sys_notify_vc::MsgPtr& msg, const std::vector<kr_sys_notify_vc::MsgPtr>& list) const {
  // ext1 is compared only where old messages may not be deleted, so a match on ext1 alone does not
  // remove a stored message.
  return containSameBusinessIdMessage(msg, list, !isCanDeleteOldMessage());
}

void KRSysNotifyVc::setListFooter(bool shown) {
  if (systemMsgTable) systemMsgTable->setTableFooterView(shown ? tablefootv : nullptr);
}

// Peers "3" and "6" start with their unread messages and put history behind the footer button; the
// others start with the newest page.
void KRSysNotifyVc::initialMsgData() {
  auto& manager = KRMsgManager::shareInstance();
  auto& list = messages();
  list.clear();
  list.reserve(kPageSize);
  std::vector<kr_sys_notify_vc::MsgPtr> page;
  if (peerId_ == "6" || peerId_ == "3") {
    page = manager.getLocalUnreadMessages(peerId_, kPageSize, ignoreSender);
    moreBtn->setBackgroundImage(ui::Image::named("s_n_new_grayborder_btn"));
    std::weak_ptr<KRSysNotifyVc> weak = sharedAs<KRSysNotifyVc>();
    moreBtn->removeTarget(weak);
    moreBtn->addTarget(
        weak,
        [weak](ui::Control&, const ui::ControlEventInfo&) {
          if (auto s = weak.lock()) s->clickLoadMore();
        },
        ui::ControlEvent::TouchUpInside);
    // With no unread messages the method ends here. One stored message is enough to offer the
    // footer; otherwise the placeholder is asked for. The infinite scroll is not attached on this
    // path, so clickLoadMore() attaches it when needed.
    if (page.empty()) {
      if (!getHistoryPageTo(kNoCursor, kNoCursor, 1).empty())
        setListFooter(true);
      else
        showEmptyImage(true);
      return;
    }
    // Pages run from newest to oldest, so the last message is the cursor, and asking for a single
    // message before it tells whether history is left.
    const auto& oldest = page.back();
    if (!getHistoryPageTo(int64_t(oldest->createTime), int64_t(oldest->msgId), 1).empty()) setListFooter(true);
  } else {
    page = getHistoryPageTo(kNoCursor, kNoCursor, kPageSize);
  }

  std::vector<kr_sys_notify_vc::MsgPtr> shown;
  if (deduplicates()) {
    // Since the newest comes first, the notice kept for each subject is the latest one. An older
    // match is left out of the list and, where allowed, deleted from the store.
    for (const auto& m : page) {
      if (shown.empty() || containSameBusinessIdMessage(m, shown) < 0) {
        shown.push_back(m);
      } else if (isCanDeleteOldMessage()) {
        manager.deleteMsg(m->msgId);
      }
    }
  } else {
    shown = page;
  }
  if (peerId_ == "4") showEmptyFriend(shown.empty());
  list.insert(list.end(), shown.begin(), shown.end());
  systemMsgTable->reloadData();
  std::weak_ptr<KRSysNotifyVc> weak = sharedAs<KRSysNotifyVc>();
  if (!infiniteScroll) {
    infiniteScroll = ui::InfiniteScrollView::attach(systemMsgTable, [weak] {
      if (auto s = weak.lock()) s->loadMore();
    });
  }
}

void KRSysNotifyVc::clickLoadMore() {
  setListFooter(false);
  std::weak_ptr<KRSysNotifyVc> weak = sharedAs<KRSysNotifyVc>();
  if (!infiniteScroll) {
    infiniteScroll = ui::InfiniteScrollView::attach(systemMsgTable, [weak] {
      if (auto s = weak.lock()) s->loadMore();
    });
  }
  infiniteScroll->setShown(true);
  infiniteScroll->startLoading();
  loadMore();
}

// Reads the page before the last loaded message and hands it to applyPage(). The store is read off
// the main queue, and the result counts only if the list has not changed meanwhile.
void KRSysNotifyVc::loadMore() {
  setListFooter(false);
  // While the state says loading, another call would read the same page from the same cursor, so
  // it is dropped.
  if (msgModifyState == kStateLoading) return;
  msgModifyState = kStateLoading;

  // The cursor, a copy of the list and the store are taken here on the main
  // queue; the background work sees nothing else of the screen.
  std::vector<kr_sys_notify_vc::MsgPtr> copy = messages();
  int64_t time = kNoCursor, id = kNoCursor;
  if (!copy.empty()) {
    time = int64_t(copy.back()->createTime);
    id = int64_t(copy.back()->msgId);
  }
  std::shared_ptr<KRMsgDataBase> store = KRMsgManager::shareInstance().msgDataBase();
  const std::string peer = peerId_;
  const bool ignore = ignoreSender;
  const bool dedupe = deduplicates();
  const bool deleteOld = isCanDeleteOldMessage();
  auto hook = pageReadForTesting;
  std::weak_ptr<KRSysNotifyVc> weak = sharedAs<KRSysNotifyVc>();
  base::globalQueue().async([weak, copy = std::move(copy), time, id, store, peer, ignore, dedupe, deleteOld,
                             hook]() mutable {
    std::vector<kr_sys_notify_vc::MsgPtr> page;
    if (store) page = store->getMessages(peer, time, id, kPageSize, ignore);
    if (hook) hook();
    const size_t oldCount = copy.size();
    size_t appended = 0;
    for (const auto& m : page) {
      // Each message is compared with the loaded list and with those already appended from this
      // page, so duplicates inside the page go too.
      if (!dedupe || containSameBusinessIdMessage(m, copy, !deleteOld) < 0) {
        copy.push_back(m);
        ++appended;
      } else if (deleteOld && store) {
        // The store serialises its own statements.
        (void)store->deleteMessage(m->msgId);
      }
    }
    // Back to the main queue, where messages() and the table belong. If the screen has closed, the
    // page is discarded, though deletions made in the store remain.
    base::mainQueue().async([weak, copy = std::move(copy), oldCount, appended]() mutable {
      if (auto s = weak.lock()) s->applyPage(std::move(copy), oldCount, appended);
    });
  });
}

// Takes over the merged list, whose first oldCount entries are what the table shows. For oldCount
// 20 and appended 3, rows 20 to 22 are inserted and row 19 is reloaded.
void KRSysNotifyVc::applyPage(std::vector<kr_sys_notify_vc::MsgPtr> list, size_t oldCount, size_t appended) {
  // loadMore() left the state at loading, so one of these values was set by a listener callback
  // meanwhile. Applying the stale copy would lose added messages or bring deleted ones back.
  if (msgModifyState == kStateAdded || msgModifyState == kStateDeleted || msgModifyState == kStateCleared) {
    // The list changed while the page was read: read it again from the new end.
    msgModifyState = kStateApplied;
    loadMore();
    return;
  }
  if (infiniteScroll) infiniteScroll->stopLoading();
  // Nothing new, or a total below one page, is taken as the end of the history. The test uses the
  // merged list, not the page just read.
  if (appended == 0 || list.size() < size_t(kPageSize)) {
    if (infiniteScroll) infiniteScroll->setShown(false);
    setListFooter(false);
  }
  // The list is replaced before the table update, because the table counts its rows through
  // allMessages().
  messages() = std::move(list);
  if (appended > 0 && systemMsgTable) {
    std::vector<ui::IndexPath> rows;
    for (size_t i = 0; i < appended; ++i) rows.push_back(ui::IndexPath::forRow(int(oldCount + i), 0));
    systemMsgTable->beginUpdates();
    if (oldCount > 0)
      systemMsgTable->reloadRowsAtIndexPaths({ui::IndexPath::forRow(int(oldCount - 1), 0)},
                                             ui::TableViewRowAnimation::None);
    systemMsgTable->insertRowsAtIndexPaths(rows, ui::TableViewRowAnimation::Fade);
    systemMsgTable->endUpdates();
  }
  msgModifyState = kStateApplied;
}

// ---- Empty states ----------------------------------------------------------------------------

void KRSysNotifyVc::showEmptyImage(bool show) {
  // Callers need not check the peer: for any but "6" this does nothing.
  if (peerId_ != "6" || !emptyShowImageView) return;
  if (show) {
    systemMsgTable->setHidden(true);
    if (!emptyShowImageView->superview()) {
      emptyShowImageView->setFrame(ui::Rect(70, 140, 180, 185));
      view()->addSubview(emptyShowImageView);
      // Kept in the member because viewWillAppear paints the view with it again.
      backgroundColor_ = kr_sys_notify_vc::kEmptyBackground;
      view()->setBackgroundColor(backgroundColor_);
    }
    emptyShowImageView->setHidden(false);
  } else {
    systemMsgTable->setHidden(false);
    emptyShowImageView->setHidden(true);
  }
}

// Unlike showEmptyImage() this does not check the peer; the callers do, for "4". Frame and picture
// are replaced on the first showing, because viewDidLoad prepared the view with the ones for "6".
void KRSysNotifyVc::showEmptyFriend(bool show) {
  if (!emptyShowImageView) return;
  if (show) {
    systemMsgTable->setHidden(true);
    if (!emptyShowImageView->superview()) {
      emptyShowImageView->setFrame(ui::Rect(80, 180, 150, 150));
      emptyShowImageView->setImage(ui::Image::named("1.6_sysMsg_no_friend.png"));
      view()->addSubview(emptyShowImageView);
      backgroundColor_ = kr_sys_notify_vc::kEmptyBackground;
      view()->setBackgroundColor(backgroundColor_);
    }
    emptyShowImageView->setHidden(false);
  } else {
    systemMsgTable->setHidden(false);
    emptyShowImageView->setHidden(true);
  }
}

// ---- Live changes ----------------------------------------------------------------------------

void KRSysNotifyVc::msgsAdded(const std::vector<kr_sys_notify_vc::MsgPtr>& msgs, const ConversationPtr& c) {
  if (!c || c->peerId != peerId_ || !systemMsgTable) return;
  refrehBadgeView();
  auto& manager = KRMsgManager::shareInstance();
  auto& list = messages();
  // Tells a page read still in progress that its copy of the list is out of date.
  msgModifyState = kStateAdded;
  if (peerId_ == "6") showEmptyImage(false);
  if (peerId_ == "4") showEmptyFriend(false);

  std::vector<kr_sys_notify_vc::MsgPtr> batch;
  if (deduplicates()) {
    // Within the batch the last of several equal notices wins: b1, b2, b1 becomes b2, b1.
    for (const auto& m : msgs) {
      int at = containSameBusinessIdMessage(m, batch);
      if (at >= 0) {
        if (isCanDeleteOldMessage()) manager.deleteMsg(batch[size_t(at)]->msgId);
        batch.erase(batch.begin() + at);
      }
      batch.push_back(m);
    }
    std::vector<int> removed;
    for (const auto& m : batch) {
      for (int i = 0; i < int(list.size()); ++i) {
        // A row may match several new messages but must be recorded once, or the erase below would
        // remove a neighbour as well.
        if (std::find(removed.begin(), removed.end(), i) != removed.end()) continue;
        if (containSameBusinessIdMessage(m, {list[size_t(i)]}) == 0) removed.push_back(i);
      }
    }
    if (!removed.empty()) {
      std::sort(removed.begin(), removed.end());
      std::vector<ui::IndexPath> rows;
      for (int i : removed) {
        rows.push_back(ui::IndexPath::forRow(i, 0));
        if (isCanDeleteOldMessage()) manager.deleteMsg(list[size_t(i)]->msgId);
      }
      // Erasing from the highest index down keeps the lower ones valid: for 1 and 3, entry 3 goes
      // first and entry 1 has not moved.
      for (auto it = removed.rbegin(); it != removed.rend(); ++it) list.erase(list.begin() + *it);
      systemMsgTable->beginUpdates();
      systemMsgTable->deleteRowsAtIndexPaths(rows, ui::TableViewRowAnimation::Fade);
      systemMsgTable->endUpdates();
    }
  } else {
    batch = msgs;
  }
  if (!batch.empty()) {
    std::vector<ui::IndexPath> rows;
    for (size_t i = 0; i < batch.size(); ++i) {
      // Each message goes to the front, so the last of the batch ends on row 0. Two new messages
      // fill rows 0 and 1, whichever of them lands where.
      list.insert(list.begin(), batch[i]);
      rows.push_back(ui::IndexPath::forRow(int(i), 0));
    }
    systemMsgTable->beginUpdates();
    systemMsgTable->insertRowsAtIndexPaths(rows, ui::TableViewRowAnimation::Fade);
    systemMsgTable->endUpdates();
  }
  // Messages that arrive after viewWillDisappear are not marked here; the next viewWillAppear does
  // it.
  if (!bViewDisappear) markListRead();
  refrehBadgeView();
}

// Matches by msgId and swaps in the new object, so the row keeps its place. The conversation is
// not looked at: ids absent from the list change nothing.
void KRSysNotifyVc::msgsUpdated(const std::vector<kr_sys_notify_vc::MsgPtr>& msgs, const ConversationPtr&) {
  auto& list = messages();
  for (auto& entry : list)
    for (const auto& m : msgs)
      if (m && entry && entry->msgId == m->msgId) entry = m;
  if (systemMsgTable) systemMsgTable->reloadData();
}

void KRSysNotifyVc::msgsDeleted(const std::vector<std::string>& ids, const ConversationPtr& c) {
  if (!c || c->peerId != peerId_ || !systemMsgTable) return;
  auto& list = messages();
  msgModifyState = kStateDeleted;
  std::vector<ui::IndexPath> rows;
  std::vector<kr_sys_notify_vc::MsgPtr> kept;
  // Rows are numbered by their place before the deletion, as deleteRowsAtIndexPaths() expects,
  // while the survivors are gathered in order.
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string id = std::to_string(list[i]->msgId);
    if (std::find(ids.begin(), ids.end(), id) != ids.end())
      rows.push_back(ui::IndexPath::forRow(int(i), 0));
    else
      kept.push_back(list[i]);
  }
  list = std::move(kept);
  if (!rows.empty()) {
    systemMsgTable->beginUpdates();
    systemMsgTable->deleteRowsAtIndexPaths(rows, ui::TableViewRowAnimation::Fade);
    systemMsgTable->endUpdates();
  }
  if (list.empty()) showEmptyImage(true);
}

void KRSysNotifyVc::conversationDeleted(const ConversationPtr& c) {
  msgModifyState = kStateCleared;
  if (!c || c->peerId != peerId_ || !systemMsgTable) return;
  messages().clear();
  systemMsgTable->reloadData();
  showEmptyImage(true);
}

void KRSysNotifyVc::conversationClearAllMsgs(const ConversationPtr& c) { conversationDeleted(c); }

// ---- Taps and links --------------------------------------------------------------------------

std::optional<ui::IndexPath> KRSysNotifyVc::indexPathOf(const kr_sys_notify_vc::MsgPtr& msg) const {
  const auto& list = allMessages();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == msg) return ui::IndexPath::forRow(int(i), 0);
  return std::nullopt;
}

// Searches by id on each call, so it still finds the message after rows moved or msgsUpdated
// replaced the object, and gives null once it has left the list.
kr_sys_notify_vc::MsgPtr KRSysNotifyVc::getCurrentSelectedMessage() const {
  for (const auto& m : allMessages())
    if (m && m->msgId == selectMsgID) return m;
  return nullptr;
}

void KRSysNotifyVc::handleRoleHref(const std::optional<std::string>& href) {
  if (!href || href->empty()) return;
  auto nav = navigationController();
  // The edits depend on the selected message, so callers set selectMsgID before they come here.
  const KRScreenArgsEdits edits = openedScreenEdits();
  auto screen = KRMsgLinkerHandler::handleDealWithHref(*href, nav, &edits);
  if (!screen || !nav) return;
  nav->pushViewController(screen, true);
}

KRScreenArgsEdits KRSysNotifyVc::openedScreenEdits() {
  KRScreenArgsEdits edits;
  // Pages report a vanished subject so the notice that led there goes.
  std::weak_ptr<KRSysNotifyVc> weak = sharedAs<KRSysNotifyVc>();
  auto cmtDlg = [weak](int code) {
    if (auto self = weak.lock()) self->backWithErrorCode(code);
  };
  edits.add(KRScreenFactories::kGroupTimeline, [cmtDlg](KRScreenFactories::GroupTimelineArgs& a) { a.cmtDlg = cmtDlg; });
  edits.add(KRScreenFactories::kFeedDetail, [cmtDlg](KRScreenFactories::FeedDetailArgs& a) { a.cmtDlg = cmtDlg; });
  edits.add(KRScreenFactories::kGroupHome, [cmtDlg](KRScreenFactories::GroupHomeArgs& a) { a.cmtDlg = cmtDlg; });
  if (peerId_ == "4" || peerId_ == "6") {
    std::string peer = peerId_;
    auto selected = getCurrentSelectedMessage();
    // A selected notice without an action counts as sponsor; with nothing selected the flag is
    // left alone.
    bool sponsor = selected && !kr_sys_notify_vc::hasParty(selected->actionDic());
    edits.add(KRScreenFactories::kProfile, [peer, sponsor](KRScreenFactories::ProfileArgs& a) {
      a.msgFromID = peer;
      if (sponsor) a.isSponsor = true;
      if (peer == "6") a.sourceComing = 2;
    });
  }
  return edits;
}

void KRSysNotifyVc::handleRoleHrefAt(const ui::IndexPath& indexPath) {
  const auto& list = allMessages();
  if (indexPath.row < 0 || size_t(indexPath.row) >= list.size()) return;
  selectMsgID = list[size_t(indexPath.row)]->msgId;
  handleRoleHref(list[size_t(indexPath.row)]->srcHref());
}

void KRSysNotifyVc::handleRightAvatarAt(const ui::IndexPath& indexPath) {
  const auto& list = allMessages();
  if (indexPath.row < 0 || size_t(indexPath.row) >= list.size()) return;
  const auto& m = list[size_t(indexPath.row)];
  selectMsgID = m->msgId;
  handleRoleHref(kr_sys_notify_vc::hasParty(m->targetDic()) ? m->targetHref() : m->objectHref());
}

void KRSysNotifyVc::tapAvatarAt(const ui::IndexPath& indexPath, int tag) {
  const auto& list = allMessages();
  if (indexPath.row < 0 || size_t(indexPath.row) >= list.size()) return;
  const auto& m = list[size_t(indexPath.row)];
  selectMsgID = m->msgId;
  // Tag 0 opens the source link, any other tag the object link.
  handleRoleHref(tag != 0 ? m->objectHref() : m->srcHref());
}

// Deletes the notice behind the last opened link when the page reports one of kGoneCodes; other
// codes, or a notice already gone from the list, change nothing.
void KRSysNotifyVc::backWithErrorCode(int code) {
  if (std::find(std::begin(kGoneCodes), std::end(kGoneCodes), code) == std::end(kGoneCodes)) return;
  auto m = getCurrentSelectedMessage();
  if (m && conversation) conversation->deleteMsgItem(m);
}

void KRSysNotifyVc::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  const auto& list = allMessages();
  if (indexPath.row >= 0 && size_t(indexPath.row) < list.size()) {
    const auto m = list[size_t(indexPath.row)];
    selectMsgID = m->msgId;
    // The notice's own body link comes first; without it the peer decides, and peers such as "1"
    // and "2" open nothing.
    if (auto href = m->bodyHref(); href && !href->empty()) {
      handleRoleHref(href);
    } else if (peerId_ == "4" || peerId_ == "6") {
      handleRoleHref(m->srcHref());
    } else if (peerId_ == "3" || peerId_ == "7") {
      handleRoleHref(m->objectHref());
    }
  }
  table.deselectRowAtIndexPath(indexPath, true);
}

// ---- Deleting and clearing -------------------------------------------------------------------

void KRSysNotifyVc::tableViewCommitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                                const ui::IndexPath& indexPath) {
  if (style != ui::TableViewCellEditingStyle::Delete) return;
  const auto& list = allMessages();
  if (indexPath.row < 0 || size_t(indexPath.row) >= list.size()) return;
  // The pointer is copied, because a deletion that came back through msgsDeleted during the call
  // would replace the list.
  auto m = list[size_t(indexPath.row)];
  if (conversation) conversation->deleteMsgItem(m);
}

void KRSysNotifyVc::scrollViewDidScroll(ui::ScrollView&) {
  if (systemMsgTable && systemMsgTable->isEditing()) systemMsgTable->setEditing(false, false);
}

// The right button lands here. For "4" it is a settings button, so it opens a screen; for the
// others it asks before clearing. The overload without a parameter does the clearing.
void KRSysNotifyVc::clearSysMsgs(ui::Control*) {
  if (peerId_ == "4") {
    KRScreenFactories::FriendRecSetArgs params;
    params.fromID = peerId_;  // the peer it was opened from
    auto screen = KRScreenFactories::make(KRScreenFactories::kFriendRecSet, params);
    if (auto nav = navigationController()) nav->pushViewController(screen, true);
    return;
  }
  ask2Clear();
}

void KRSysNotifyVc::ask2Clear() {
  std::weak_ptr<KRSysNotifyVc> weak = sharedAs<KRSysNotifyVc>();
  auto sheet = KRActionSheet::make(
      "",
      [weak](int index) {
        if (auto s = weak.lock()) s->doActionSheetSelectorWithButtonIndex(index);
      },
      std::string(kCancelTitle), clearButtonTitleForPeer(peerId_), {});
  actionSheetIndexSelDic[0] = "clearSysMsgs";
  sheet->showInView(view());
}

void KRSysNotifyVc::doActionSheetSelectorWithButtonIndex(int index) {
  // With the single entry from ask2Clear() only index 0 passes; a button with any other index does
  // nothing.
  if (index < 0 || size_t(index) >= actionSheetIndexSelDic.size()) return;
  auto it = actionSheetIndexSelDic.find(index);
  if (it != actionSheetIndexSelDic.end() && it->second == "clearSysMsgs") clearSysMsgs();
}

void KRSysNotifyVc::clearSysMsgs() {
  // Only the manager is told here. The rows go when conversationDeleted() or
  // conversationClearAllMsgs() is called.
  KRMsgManager::shareInstance().removeConversationByUserId(peerId_);
}

// ---- Actions ---------------------------------------------------------------------------------

bool KRSysNotifyVc::isDealing(const kr_sys_notify_vc::MsgPtr& msg) const {
  return std::find(actionDealSet.begin(), actionDealSet.end(), msg) != actionDealSet.end();
}

void KRSysNotifyVc::showProcessHud(const std::string& text) {
  if (progressHud) progressHud->hide(false);
  progressHud = utils::KRUIUtils::showProcessHud(text, systemMsgTable);
}

void KRSysNotifyVc::handleDealAction(const std::optional<ui::IndexPath>& indexPath) {
  if (!indexPath) return;
  const auto& list = allMessages();
  if (indexPath->row < 0 || size_t(indexPath->row) >= list.size()) return;
  handleDealActionDict(list[size_t(indexPath->row)]->actionDic(), indexPath);
}

void KRSysNotifyVc::handleDealExtActions(const std::optional<ui::IndexPath>& indexPath, int extIndex) {
  if (!indexPath) return;
  const auto& list = allMessages();
  if (indexPath->row < 0 || size_t(indexPath->row) >= list.size()) return;
  auto actions = kr_sys_notify_vc::extActionsOf(list[size_t(indexPath->row)]);
  if (extIndex < 0 || size_t(extIndex) >= actions.size()) return;
  handleDealActionDict(actions[size_t(extIndex)], indexPath);
}

// Runs one action of a notice. A link with the api scheme becomes a request whose reply goes to
// handleActionReply(); any other link is combined with the parameters by URLHelper and may open a
// screen.
void KRSysNotifyVc::handleDealActionDict(const kr_sys_notify_vc::Json& action, const std::optional<ui::IndexPath>& indexPath) {
  if (!indexPath) return;
  const auto& list = allMessages();
  if (indexPath->row < 0 || size_t(indexPath->row) >= list.size()) return;
  kr_sys_notify_vc::MsgPtr msg = list[size_t(indexPath->row)];
  auto href = KRMsgItemInfo::extActionHref(action);
  if (!href || href->empty()) return;
  const kr_sys_notify_vc::Json params = KRMsgItemInfo::actionParamsFor(action);
  auto url = base::Url::parse(*href);
  std::string scheme = url ? url->scheme : "";
  // Lower case makes "API:" match too. The lambda takes unsigned char because tolower() is
  // undefined for negative char values.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (scheme == "api") {
    const std::string label = kr_sys_notify_vc::textOf(action, "label").value_or("");
    // The resource specifier after "api:", less its first character.
    std::string specifier = href->substr(href->find(':') + 1);
    // For "api:/a/b" the specifier is "/a/b" and the path "a/b"; an empty specifier stays empty,
    // as substr(1) on it would throw.
    std::string path = specifier.empty() ? specifier : specifier.substr(1);
    // Recorded before the reload, so that isDealing() is already true when the row is drawn.
    actionDealSet.push_back(msg);
    systemMsgTable->reloadRowsAtIndexPaths({*indexPath}, ui::TableViewRowAnimation::Automatic);
    auto engine = KorvaleEngine::shareInstancePtr();
    if (!engine) return;
    int32_t tag = engine->getConnectTag();
    (void)engine->sendRequesetWithAPI(path, params, tag);  // a refusal reaches the block
    // The reply may come after the screen has closed, so message, peer and conversation are
    // captured by value and only the screen weakly.
    std::weak_ptr<KRSysNotifyVc> weak = sharedAs<KRSysNotifyVc>();
    auto peer = peerId_;
    auto owner = conversation;
    engine->addOnAppServiceBlock(
        [weak, msg, label, params, peer, owner](int32_t, const std::optional<kr_sys_notify_vc::Json>& reply,
                                                const std::optional<base::Error>&) {
          handleActionReply(weak, msg, label, params, peer, owner, reply);
        },
        tag);
    return;
  }
  auto link = URLHelper::getURL(*href, params);
  auto nav = navigationController();
  auto screen = KRMsgLinkerHandler::handleDealWithHref(link, nav);
  if (screen && nav) nav->pushViewController(screen, true);
}

// Finishes an api action, whether it succeeded or failed. It is static because a successful reply
// must mark the notice as handled even when the screen has closed, while the hud, the alert and
// the follow-up checks need the screen.
void KRSysNotifyVc::handleActionReply(const std::weak_ptr<KRSysNotifyVc>& weak, const kr_sys_notify_vc::MsgPtr& msg,
                                      const std::string& label, const kr_sys_notify_vc::Json& params, const std::string& peerId,
                                      const std::shared_ptr<KRConversationInfo>& conversation,
                                      const std::optional<kr_sys_notify_vc::Json>& reply) {
  auto screen = weak.lock();
  if (screen) {
    if (screen->progressHud) {
      screen->progressHud->hide(true);
      screen->progressHud.reset();
    }
    auto& set = screen->actionDealSet;
    // Removed before any update or deletion below, so a redraw they cause no longer sees the
    // message as in progress.
    set.erase(std::remove(set.begin(), set.end(), msg), set.end());
  }
  auto& manager = KRMsgManager::shareInstance();
  auto error = KorvaleEngine::getErrorMsgWithReponseDic(reply);
  if (!reply || error) {
    if (!screen) return;  // a failure after the screen closed leaves the notice as it was
    utils::KRUIUtils::showAlertWithMsg(error.value_or(std::string(utils::KRUIUtils::kNetworkError)));
    int code = 0;
    if (auto text = KorvaleEngine::getErrorCodeWithReponseDic(reply)) code = std::atoi(text->c_str());
    if (code == kDeletedNoticeCode) {
      if (conversation) conversation->deleteMsgItem(msg);
    } else {
      manager.updateMsg(msg, conversation);
    }
    return;
  }
  // The mark is merged into existing content: with label "ok", {"a":"1"} becomes
  // {"a":"1","ok":"1"}. Content that is not an object is replaced by a new one.
  kr_sys_notify_vc::Json ext = msg->extContentDic().is_object() ? msg->extContentDic() : kr_sys_notify_vc::Json::object();
  ext[label] = "1";
  msg->setExtContent(ext.dump());
  manager.updateMsg(msg, conversation);
  if (!screen) return;
  if (peerId == "4" || peerId == "6") {
    KRContactsManager::shareInstance().checkUserWithUid(kr_sys_notify_vc::paramText(params, "uid"));
  } else if (peerId == "2") {
    KRGroupsManager::shareInstance().checkGroupWithGid(kr_sys_notify_vc::paramText(params, "gid"));
  }
}

// ---- Rows ------------------------------------------------------------------------------------

int KRSysNotifyVc::tableViewNumberOfRowsInSection(ui::TableView&, int) { return int(allMessages().size()); }

double KRSysNotifyVc::sysMsgTextWidth(const kr_sys_notify_vc::MsgPtr& msg) const {
  // Only peer "7" has a wider text, 200, and only for a notice without any action; a main or extra
  // action brings it back to 175.
  if (peerId_ == "7" && !kr_sys_notify_vc::hasParty(msg->actionDic())) return kr_sys_notify_vc::extActionsOf(msg).empty() ? 200 : 175;
  return 175;
}

double KRSysNotifyVc::sysMsgRowHeight(const kr_sys_notify_vc::MsgPtr& msg) const {
  double base = kr_sys_notify_vc::hasParty(msg->actionDic()) ? 106 : 76;
  auto text = msg->bodyDesc();
  if (!text || text->empty()) return base;
  double h = ui::TextLayout::sizeWithFont(*text, ui::Font::systemFont(14), ui::Size{sysMsgTextWidth(msg), 1e6},
                                          ui::LineBreakMode::WordWrap)
                 .height;
  // The base height has room for text up to 22, including 5 of padding; the excess is added and
  // the fraction cut off. Text 34 high gives 76 + 39 - 22 = 93, or 123 with an action.
  if (h + 5 > 22) return double(int64_t(base + (h + 5 - 22)));
  return base;
}

double KRSysNotifyVc::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  // These three peers have rows of fixed height; 87 is the height KRStrangerCell is laid out for.
  // The others are measured, and 76 answers for a row outside the list.
  if (peerId_ == "4") return 76;
  if (peerId_ == "6") return 87;
  if (peerId_ == "3") return 69;
  const auto& list = allMessages();
  if (indexPath.row < 0 || size_t(indexPath.row) >= list.size()) return 76;
  return sysMsgRowHeight(list[size_t(indexPath.row)]);
}

}  // namespace parlix
