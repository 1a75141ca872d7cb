#include "data/KRMsgManager.h"

#include <algorithm>
#include <utility>
#include <cctype>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/SharedInstance.h"

namespace parlix {

namespace kr_msg_manager {

base::SharedInstance<KRMsgManager>& sharedSlot() {
  static auto& slot = base::SharedInstance<KRMsgManager>::forProcess();
  return slot;
}

bool lessByPeerId(const KRConversationInfo::Ptr& a, const KRConversationInfo::Ptr& b) {
  return a->compareByPeedId(*b) < 0;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace kr_msg_manager

// --- Shared instance ---------------------------------------------------------------

KRMsgManager& KRMsgManager::shareInstance() { return *shareInstancePtr(); }

std::shared_ptr<KRMsgManager> KRMsgManager::shareInstancePtr() {
  bool created = false;
  auto manager = kr_msg_manager::sharedSlot().get([] { return std::make_shared<KRMsgManager>(); }, &created);
  if (created) EngineServices::setMsgManager(manager);
  return manager;
}

std::shared_ptr<KRMsgManager> KRMsgManager::existingInstance() { return kr_msg_manager::sharedSlot().peek(); }

void KRMsgManager::purgeSharedInstance() {
  std::shared_ptr<KRMsgManager> old = kr_msg_manager::sharedSlot().reset();
  if (old && EngineServices::msgManager() == old) EngineServices::setMsgManager(nullptr);
}

KRMsgManager::KRMsgManager() {
  chatFiles_ = std::make_unique<KRChatFiles>([this](const std::string& peerId) { return getConversationByUserId(peerId); });
  initVariable();
  installGroupCaches();
  removeDeprecatedFile();
  auto& center = base::NotificationCenter::defaultCenter();
  chatRoomObservation_ = center.addObserver(this, std::string(kFixChatRoomTypeNotification), nullptr,
                                            [this](const base::Notification&) { fixCengfanChatroomConversation(); });
}

KRMsgManager::~KRMsgManager() {
  auto& center = base::NotificationCenter::defaultCenter();
  center.removeObserver(chatRoomObservation_);
  // The SDK waits for these: what nobody stored is fetched again.
  for (auto& question : keptQuestions_) question(false);
}

// --- Account -----------------------------------------------------------------------

void KRMsgManager::initVariable() {}

void KRMsgManager::login() { loginShowingFirst(0); }

void KRMsgManager::loginShowingFirst(size_t firstScreenRows) {
  // What earlier runs took in, the store tells (a file of recent ids kept
  // beside it outlived a deleted store and missed what came after its last
  // save). These lists hold what this session took in and may not have
  // stored yet.
  chatFiles_->latestMsgsId().clear();
  chatFiles_->lastestMsgIdentifies().clear();
  isLogout_ = false;
  hasCleanChatRoom_ = false;
  sendingMsgs_.clear();
  // Transfers of an earlier session ended with its channel; what is left of
  // them comes back through the resend entries below.
  sendFileMsgs_.clear();
  sendFileParamsDic_.clear();
  sendingFileItem_.reset();
  auto engine = KorvaleEngine::shareInstancePtr();
  std::string uid = engine ? engine->uid() : std::string();
  messageListeners_ = std::make_unique<KRWeakArray<KRMessageListener>>();
  loginGroupCaches();
  storeProblemsTold_.clear();
  leftGroups_.clear();
  base::Error openError;
  msgDataBase_ = KRMsgDataBase::initWithUserId(uid, &openError);
  storeOpenError_.reset();
  if (!msgDataBase_) storeOpenError_ = openError;
  // A fresh store starts as on a new install: the service hands what is
  // unread again and the list fills from it.
  if (msgDataBase_ && !msgDataBase_->brokenFileMovedTo().empty())
    tellStoreProblemOnce(kBrokenStoreReplacedAlert);
  if (msgDataBase_ && msgDataBase_->brokenFileOpenedReadOnly()) tellStoreProblemOnce(kBrokenStoreReadOnlyAlert);
  if (!msgDataBase_ && openError.domain == KRMsgDataBase::kErrorDomain &&
      openError.code == KRMsgDataBase::kErrorStaleJournal)
    tellStoreProblemOnce(kBrokenStoreRefusedAlert);
  installAudioSendingCheck();
  publishSendingIds();
  if (msgDataBase_) {
    std::weak_ptr<KRMsgManager> weak = weak_from_this();
    msgDataBase_->msgIsInReSendQueue = [weak](const KRMsgItemInfo& m) {
      auto self = weak.lock();
      return self && self->msgIsInReSendQueue(m.msgId);
    };
  }
  loadConversationsAtLogin(firstScreenRows);
  reSendingMessageQueue_.clear();
  reSendMessageQueue_.clear();
  restoreUnfinishedMsgs();
  for (const auto& c : conversations_) settleNotifyType(*c);
  settleRestoredConversationTypes();
  if (engine) engine->addNoTagYondaDelegate(shared_from_this());
  modifyLocalExt1EmptyMessages();
  // The first connection of a sign-in is reported before the sign-in logs
  // the manager in; messages put back would otherwise wait for the next one.
  if (engine && engine->isConnected()) onConnected(nullptr);
}

// Rows the list may fold, hide or pin whatever their time: all read at
// login, so that the rows left for later are only ordinary ones, each
// counted in the unread total.
bool KRMsgManager::alwaysReadFirst(const std::string& peerId, int32_t conversationType, bool latestIsGroupMsg) {
  return readFirstByPeerId(peerId) || latestIsGroupMsg || conversationType == KRConversationInfo::kTypeChatRoom;
}

bool KRMsgManager::readFirstByPeerId(const std::string& peerId) {
  return (peerId.size() >= 2 && peerId[0] == 'G') || KRMsgItemInfo::isFromNewSysPeer(peerId);
}

void KRMsgManager::loadConversationsAtLogin(size_t firstScreenRows) {
  remaining_ = {};
  conversations_.clear();
  if (!msgDataBase_) return;
  if (firstScreenRows == 0) {
    conversations_ = msgDataBase_->getConversations();
  } else {
    // Building a row with its latest message is what costs; the summaries
    // choose which to build now without building any.
    auto summaries = msgDataBase_->conversationSummaries();
    const auto pinned = chatFiles_->chatTopPeers();
    std::vector<std::string> now;
    std::vector<const KRMsgDataBase::RowSummary*> ordinary;
    for (const auto& row : summaries) {
      // Unread rows without a message are dropped by the list at its first
      // show, and leave the unread total then.
      if (alwaysReadFirst(row.peerId, row.conversationType, row.latestIsGroupMsg) ||
          (!row.hasLatestMsg && row.unread > 0) ||
          std::find(pinned.begin(), pinned.end(), row.peerId) != pinned.end())
        now.push_back(row.peerId);
      else
        ordinary.push_back(&row);
    }
    // The list's order: newest latest message first, equal times by peer id;
    // rows without a latest message last.
    auto newer = [](const KRMsgDataBase::RowSummary* a, const KRMsgDataBase::RowSummary* b) {
      if (a->hasLatestMsg != b->hasLatestMsg) return a->hasLatestMsg;
      if (a->latestTime != b->latestTime) return a->latestTime > b->latestTime;
      return a->peerId < b->peerId;
    };
    const size_t shown = std::min(firstScreenRows, ordinary.size());
    std::partial_sort(ordinary.begin(), ordinary.begin() + ptrdiff_t(shown), ordinary.end(), newer);
    for (size_t i = 0; i < ordinary.size(); ++i) {
      if (i < shown) now.push_back(ordinary[i]->peerId);
      else remaining_.unread += ordinary[i]->unread;
    }
    remaining_.pending = ordinary.size() > shown;
    conversations_ = msgDataBase_->getConversations(now);
  }
  std::stable_sort(conversations_.begin(), conversations_.end(), kr_msg_manager::lessByPeerId);
}

void KRMsgManager::loadRemainingConversations() {
  if (!remaining_.pending) return;
  std::unordered_set<std::string> skip = std::move(remaining_.removed);
  remaining_ = {};
  if (!msgDataBase_) return;
  for (const auto& c : conversations_) skip.insert(c->peerId);
  auto rest = msgDataBase_->getConversationsExcept(skip);
  for (const auto& c : rest) settleNotifyType(*c);
  std::stable_sort(rest.begin(), rest.end(), kr_msg_manager::lessByPeerId);
  const auto middle = conversations_.insert(conversations_.end(), std::make_move_iterator(rest.begin()),
                                            std::make_move_iterator(rest.end()));
  std::inplace_merge(conversations_.begin(), middle, conversations_.end(), kr_msg_manager::lessByPeerId);
  tellListeners([](KRMessageListener& l) { l.remainingConversationsLoaded(); });
}

void KRMsgManager::settleNotifyType(KRConversationInfo& c) {
  if (c.groupChat()) c.setMsgNotifyType(remindTagAtGroup(KRCommonUtils::GroupIdFromGroupChatId(c.peerId)));
}

const std::vector<KRMsgManager::ConversationPtr>& KRMsgManager::conversations() {
  loadRemainingConversations();
  return conversations_;
}

// Rows rebuilt from messages have no stored type: a chat room is known
// again from its cached group record, so it stays out of the unread total.
void KRMsgManager::settleRestoredConversationTypes() {
  if (!msgDataBase_) return;
  auto groups = EngineServices::groupsManager();
  if (!groups) return;
  for (const auto& peerId : msgDataBase_->conversationsRestoredAtOpening()) {
    auto c = findListed(peerId);
    if (!c || !c->groupChat()) continue;
    auto group = groups->getGroupInfoByGid(c->groupId());
    if (!group || group->cat1() != 3) continue;
    c->setConversationType(KRConversationInfo::kTypeChatRoom, false);
    if (!msgDataBase_->setMsgChatRoom(KRConversationInfo::kTypeChatRoom, peerId))
      PLX_LOG_WARN("type of a restored conversation not stored");
  }
}

void KRMsgManager::logout() {
  isLogout_ = true;
  hasCleanChatRoom_ = false;
  chatFiles_->logout();
  logoutGroupCaches();
  initVariable();
  chatFiles_->lastestMsgIdentifies().clear();
  chatFiles_->latestMsgsId().clear();
  receivedMsgsPool_.clear();
  arrivalAnswers_.clear();
  resetVoiceReassembly();
  // What this sign-in did not store is fetched again at the next one.
  for (auto& question : std::exchange(keptQuestions_, {})) question(false);
  savingQuestions_.reset();  // their save answers them
  receivedUnkept_ = false;
  if (receivedRetryTimer_) receivedRetryTimer_->invalidate();
  receivedRetryTimer_.reset();
  keptMedia_.clear();
  keptMediaOrder_.clear();
  keptMediaBytes_ = 0;
  if (messageListeners_) messageListeners_->removeAllObjects();
  msgDataBase_.reset();
  remaining_ = {};
  {
    std::lock_guard lock(msgIdMutex_);
    lastMsgId_ = 0;
  }
  conversations_.clear();
  if (auto engine = KorvaleEngine::shareInstancePtr()) engine->removeNoTagYondaDelegate(shared_from_this());
}

void KRMsgManager::fixCengfanChatroomConversation() {
  if (hasCleanChatRoom_) return;
  auto groups = EngineServices::groupsManager();
  std::vector<std::string> gone;
  for (const auto& c : conversations_) {
    if (!c->groupChat() || c->conversationType() != KRConversationInfo::kTypeChatRoom) continue;
    auto group = groups ? groups->getGroupInfoByGid(c->groupId()) : nullptr;
    if (!group) {
      gone.push_back(c->peerId);
    } else if (group->cat1() != 3) {
      c->setConversationType(group->cat1() == 0 ? KRConversationInfo::kTypeTempGroup : KRConversationInfo::kTypeOrdinary,
                             true);
    }
  }
  for (const auto& peerId : gone) removeConversationByUserId(peerId);
  hasCleanChatRoom_ = true;
}

// --- Store alerts --------------------------------------------------------------------

namespace kr_msg_manager {

std::mutex& storeAlertMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(const std::string&)>& storeAlertSlot() {
  static std::function<void(const std::string&)> show;
  return show;
}

}  // namespace kr_msg_manager

void KRMsgManager::installStoreAlert(std::function<void(const std::string& message)> show) {
  std::lock_guard lock(kr_msg_manager::storeAlertMutex());
  kr_msg_manager::storeAlertSlot() = std::move(show);
}

void KRMsgManager::tellStoreProblemOnce(std::string_view message) {
  if (!storeProblemsTold_.insert(std::string(message)).second) return;
  PLX_LOG_WARN("message store: {}", message);
  std::function<void(const std::string&)> show;
  {
    std::lock_guard lock(kr_msg_manager::storeAlertMutex());
    show = kr_msg_manager::storeAlertSlot();
  }
  if (show) show(std::string(message));
}

// --- Listeners ---------------------------------------------------------------------

void KRMsgManager::addMessageListener(const std::shared_ptr<KRMessageListener>& listener) {
  if (messageListeners_) messageListeners_->addObject(listener);
}

void KRMsgManager::removeMessageListener(const std::shared_ptr<KRMessageListener>& listener) {
  removeMessageListener(listener.get());
}

void KRMsgManager::removeMessageListener(const KRMessageListener* listener) {
  if (messageListeners_) messageListeners_->removeObject(listener);
}

template <typename Fn>
void KRMsgManager::tellListeners(Fn&& fn) {
  if (!messageListeners_) return;
  for (const auto& listener : messageListeners_->copy()) fn(*listener);
}

void KRMsgManager::tellUnreadChange(const ConversationPtr& conversation) {
  tellListeners([&](KRMessageListener& l) { l.conversationUnreadedNumChange(conversation); });
}

// --- Conversations -------------------------------------------------------------------

KRMsgManager::ConversationPtr KRMsgManager::findListed(const std::string& peerId) {
  if (auto listed = findInMemory(peerId)) return listed;
  if (!remaining_.pending || !msgDataBase_ || remaining_.removed.count(peerId)) return nullptr;
  // Such a row was read at login if stored: the tab badges ask for system
  // rows that are not there, and each question would be a statement.
  if (readFirstByPeerId(peerId)) return nullptr;
  auto rows = msgDataBase_->getConversations(std::vector<std::string>{peerId});
  if (rows.empty()) return nullptr;
  auto conversation = rows.front();
  settleNotifyType(*conversation);
  // Its unread count now counts from memory.
  remaining_.unread = std::max(0, remaining_.unread - conversation->unreadedNum);
  insertConversation(conversation);
  return conversation;
}

KRMsgManager::ConversationPtr KRMsgManager::findInMemory(const std::string& peerId) const {
  if (conversations_.size() < kLinearLookupLimit) {
    for (const auto& c : conversations_)
      if (c->peerId == peerId) return c;
    return nullptr;
  }
  auto it = std::lower_bound(conversations_.begin(), conversations_.end(), peerId,
                             [](const ConversationPtr& c, const std::string& id) { return c->peerId < id; });
  return it != conversations_.end() && (*it)->peerId == peerId ? *it : nullptr;
}

KRMsgManager::ConversationPtr KRMsgManager::getConversationByUserId(const std::string& peerId) {
  return findListed(peerId);
}

void KRMsgManager::insertConversation(const ConversationPtr& conversation) {
  if (!conversation) return;
  auto at = std::lower_bound(conversations_.begin(), conversations_.end(), conversation, kr_msg_manager::lessByPeerId);
  conversations_.insert(at, conversation);
}

KRMsgManager::ConversationPtr KRMsgManager::createConversationWithUserId(const std::string& peerId, const Text& name) {
  if (auto listed = findListed(peerId)) return listed;
  auto conversation = KRConversationInfo::initWithUser(peerId, name);
  insertConversation(conversation);
  tellListeners([&](KRMessageListener& l) { l.conversationAdded(conversation); });
  return conversation;
}

KRMsgManager::ConversationPtr KRMsgManager::addExistConversation(const ConversationPtr& conversation,
                                                                 bool refrshListener) {
  if (!conversation) return nullptr;
  auto listed = findListed(conversation->peerId);
  if (!listed) {
    insertConversation(conversation);
    tellListeners([&](KRMessageListener& l) { l.conversationAdded(conversation); });
    return conversation;
  }
  if (refrshListener) tellListeners([&](KRMessageListener& l) { l.conversationAdded(listed); });
  return listed;
}

void KRMsgManager::updateConversation(const ConversationPtr& conversation) {
  if (!conversation) return;
  for (auto& c : conversations_) {
    if (!kr_msg_manager::equalsIgnoringCase(c->peerId, conversation->peerId)) continue;
    c = conversation;
    tellListeners([&](KRMessageListener& l) { l.conversationUpdate(conversation); });
    return;
  }
}

void KRMsgManager::removeConversationByUserId(const std::string& peerId) {
  auto conversation = findListed(peerId);
  if (!conversation) return;
  int32_t unread = conversation->unreadedNum;
  conversation->unreadedNum = 0;
  std::erase(conversations_, conversation);
  if (remaining_.pending) remaining_.removed.insert(peerId);
  tellListeners([&](KRMessageListener& l) { l.conversationDeleted(conversation); });
  if (unread != 0) tellUnreadChange(conversation);
  if (auto store = msgDataBase_)
    base::globalQueue().async([store, peerId] { (void)store->deleteSomeOneMessage(peerId); });  // logged
}

void KRMsgManager::clearAllMsgsByUserId(const std::string& peerId) {
  auto conversation = findListed(peerId);
  if (!conversation) return;
  int32_t unread = conversation->unreadedNum;
  conversation->unreadedNum = 0;
  // A chat room keeps its row, and so does a pinned chat, which stays listed
  // (empty) after its history is cleared.
  bool keepRow = conversation->conversationType() == KRConversationInfo::kTypeChatRoom ||
                 chatFiles().getChatTopSetBy(peerId);
  conversation->setLatestMsg(nullptr);
  if (auto store = msgDataBase_)
    base::globalQueue().async(
        [store, peerId, keepRow] { (void)store->deleteSomeOneMessage(peerId, !keepRow); });  // logged
  tellListeners([&](KRMessageListener& l) { l.conversationClearAllMsgs(conversation); });
  if (unread != 0) tellUnreadChange(conversation);
}

void KRMsgManager::removeAllConversation() {
  conversations_.clear();
  remaining_ = {};
  tellListeners([](KRMessageListener& l) { l.conversationsClear(); });
  tellUnreadChange(nullptr);
  if (msgDataBase_) (void)msgDataBase_->deleteAllMessage();  // logged by the store
}

// --- Unread counts -----------------------------------------------------------------

int32_t KRMsgManager::getUnreadedMsgCount() {
  int32_t total = 0;
  for (const auto& c : conversations_) {
    if (std::find(std::begin(kUncountedPeers), std::end(kUncountedPeers), c->peerId) != std::end(kUncountedPeers))
      continue;
    if (c->msgNotifyType() == KRConversationInfo::kNotifyShielded) continue;
    if (c->conversationType() == KRConversationInfo::kTypeChatRoom) continue;
    total += c->unreadedNum;
  }
  return total + remaining_.unread;  // zero once the rest is loaded
}

void KRMsgManager::setMsgReadedForConversation(const ConversationPtr& conversation) {
  if (!conversation) return;
  if (auto store = msgDataBase_) {
    std::string peerId = conversation->peerId;
    base::globalQueue().async([store, peerId] { store->setSomeOneMessageReaded(peerId); });
  }
  conversation->unreadedNum = 0;
  tellUnreadChange(conversation);
}

void KRMsgManager::changeMsgNotifyStyle(const ConversationPtr& conversation) { tellUnreadChange(conversation); }

void KRMsgManager::cancelMsgWeakNotifyForCvs(const ConversationPtr& conversation) { tellUnreadChange(conversation); }

void KRMsgManager::noticeShiledGroupUnreadedNumChanged(const ConversationPtr& conversation) {
  if (!conversation) return;
  if (auto store = msgDataBase_)
    base::globalQueue().async([store, conversation] { (void)store->insertOrUpdateMsgSeqCon(*conversation); });
  tellUnreadChange(conversation);
}

int KRMsgManager::remindTagAtGroup(const std::string& groupId) {
  if (!groupRemindLookup) return -1;
  return remindIndexWith(groupRemindLookup(groupId));
}

int KRMsgManager::remindIndexWith(const std::optional<std::string>& remindName) {
  return KRConversationInfo::remindIndexWith(remindName);
}

bool KRMsgManager::setConversationIsChatRoom(int conversationType, const std::string& peerId) {
  if (msgDataBase_) (void)msgDataBase_->setMsgChatRoom(conversationType, peerId);  // logged by the store
  return true;
}

// --- Deleting and updating messages ------------------------------------------------

void KRMsgManager::deleteMsgWithMsgId(uint64_t msgId, const std::string& peerId) {
  if (!msgDataBase_) return;
  deleteMsgWithMsgItem(msgDataBase_->getMessage(msgId), peerId);
}

void KRMsgManager::deleteMsgWithMsgItem(const MsgItemPtr& item, const std::string& peerId) {
  auto conversation = findListed(peerId);
  if (!conversation || !item) return;
  if (!item->readed() && conversation->unreadedNum > 0) {
    item->setReaded(true);
    conversation->unreadedNum--;
    tellUnreadChange(conversation);
  }
  std::string idText = std::to_string(item->msgId);
  // The store's failures are logged there; memory and listeners follow the
  // change all the same.
  if (msgDataBase_) (void)msgDataBase_->deleteMessage(item->msgId);
  dropKeptMedia(item->msgId);
  tellListeners([&](KRMessageListener& l) { l.msgsDeleted({idText}, conversation); });
  auto latest = conversation->latestMsg();
  if (!latest || latest->msgId != item->msgId) return;
  auto remaining = getLocalLatestMessagesForUserId(peerId, 1);
  if (!remaining.empty()) {
    // Handing the message to the conversation counts it again when unread.
    if (!remaining.front()->readed()) conversation->unreadedNum--;
    conversation->handleNewMsgs(remaining);
    if (msgDataBase_) (void)msgDataBase_->insertOrUpdateMsgSeqCon(*conversation);
    updateConversation(conversation);
  } else if (msgDataBase_) {
    (void)msgDataBase_->deleteSomeOneMessage(peerId,
                                             conversation->conversationType() != KRConversationInfo::kTypeChatRoom);
  }
}

void KRMsgManager::deleteMsg(uint64_t msgId) {
  if (msgDataBase_) (void)msgDataBase_->deleteMessage(msgId);  // logged by the store
}

void KRMsgManager::deleteOverTimeWhisperMsg(uint64_t msgId) { deleteMsg(msgId); }

void KRMsgManager::justUpdateMsg(const MsgItemPtr& item, const ConversationPtr& conversation) {
  if (!item) return;
  if (msgDataBase_) (void)msgDataBase_->updateMessage(item);  // logged by the store
  if (conversation) conversation->handleNewMsg(item);
}

void KRMsgManager::updateMsg(const MsgItemPtr& item, const ConversationPtr& conversation) {
  updateMsgs({item}, conversation);
}

void KRMsgManager::updateMsgs(const std::vector<MsgItemPtr>& items, const ConversationPtr& conversation) {
  if (msgDataBase_) (void)msgDataBase_->updateMessages(items);  // logged by the store
  if (conversation)
    for (const auto& item : items) conversation->handleUpdateMsg(item);
  tellListeners([&](KRMessageListener& l) { l.msgsUpdated(items, conversation); });
}

// --- Ids and times -------------------------------------------------------------------

uint64_t KRMsgManager::getMsgId() {
  std::lock_guard lock(msgIdMutex_);
  if (lastMsgId_ == 0) {
    auto largest = msgDataBase_ ? static_cast<uint64_t>(msgDataBase_->maxLocalMsgID()) : 0;
    lastMsgId_ = largest != 0 ? largest : static_cast<uint64_t>(base::Clock::nowMillis());
  }
  return ++lastMsgId_;
}

uint64_t KRMsgManager::getCreateTime() { return static_cast<uint64_t>(base::Clock::now()); }

std::string KRMsgManager::downloadFilePathFor(const std::string& pictureUrl) {
  return KRChatFiles::downloadFilePathFor(pictureUrl);
}

}  // namespace parlix
