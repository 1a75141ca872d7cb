// The session's folders: sync keys, the one folder sync in flight per
// folder with the items that wait for it, unread folders and shielded groups.
#include "sdk/Core/Manager/SessionManager.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "sdk/Core/Helper/CoreHelper.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "sdk/Core/Manager/InnerAnalysis.h"
#include "sdk/Core/Manager/SessionManagerInternal.h"
#include "sdk/Core/Manager/SessionReceive.h"
#include "sdk/Core/Manager/StateManager.h"
#include "sdk/Core/SdkContext.h"
#include "sdk/Core/YondaError.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/Network/HttpConnection.h"
#include "sdk/Network/Message/AppServiceMessage.h"
#include "sdk/Network/Message/ConferenceMessage.h"
#include "sdk/Network/Message/ControlMessages.h"
#include "sdk/Network/Message/FileDataMessage.h"
#include "sdk/Network/Message/FileMetaMessage.h"
#include "sdk/Network/Message/ForwardMessage.h"
#include "sdk/Network/Message/GetFileMessage.h"
#include "sdk/Network/Message/GroupMessages.h"
#include "sdk/Network/Message/LogoutMessage.h"
#include "sdk/Network/Message/NoticeMessages.h"
#include "sdk/Network/Message/SyncMessage.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {

namespace session_manager_folders {
// The text after the first `marker` of `folderId`; "0" when there is none.
std::string textAfter(std::string_view folderId, std::string_view marker) {
  // The marker must have text after it: with "-conv-", "1001-conv-2002" gives "2002", while
  // "1001-conv-" gives "0" just as a folder id without the marker does.
  size_t at = folderId.find(marker);
  if (at == std::string_view::npos || at + marker.size() >= folderId.size()) return "0";
  return std::string(folderId.substr(at + marker.size()));
}
}  // namespace session_manager_folders

// Sorts the unread folders into three JSON maps and starts their syncs on the way. Folders with a
// count of zero or less are skipped.
void SessionManager::onUnreadList(const wire::GetItemUnreadResp& list) {
  nlohmann::json userCounts = nlohmann::json::object();
  nlohmann::json groupCounts = nlohmann::json::object();
  nlohmann::json blockGroupCounts = nlohmann::json::object();
  bool anyUnread = false;
  const std::vector<std::string> entered = getEnterGroups().value_or(std::vector<std::string>{});
  for (const auto& unread : list.unread()) {
    if (unread.num() <= 0) continue;
    anyUnread = true;
    const std::string& folderId = unread.folderid();
    PLX_LOG_INFO("Unread folderId: {}, num: {}, time:{}", folderId, unread.num(), unread.time());
    const bool shield = unread.type() == receive::kShieldType;
    if (!shield) processUnreadMsg(folderId);
    nlohmann::json entry = {{"num", unread.num()}, {"time", unread.time()}};
    if (isGroupFolder(folderId)) {
      std::string groupId = getGroupId(folderId).value_or("0");
      bool isEntered = std::find(entered.begin(), entered.end(), groupId) != entered.end();
      // A shielded group with 3 unread items goes to blockGroupCounts and is not synced. Once
      // syncBlockGroup has entered it, the same entry goes to groupCounts and the folder is
      // synced.
      if (shield && !isEntered) {
        blockGroupCounts[groupId] = entry;
      } else {
        groupCounts[groupId] = entry;
        if (isEntered) processUnreadMsg(folderId);
      }
    } else if (isConvFolder(folderId)) {
      userCounts[session_manager_folders::textAfter(folderId, kConvFolderKind)] = entry;
    } else if (isSubFolder(folderId)) {
      userCounts[session_manager_folders::textAfter(folderId, kSubFolderKind)] = entry;
    } else if (isPubFolder(folderId)) {
      userCounts[session_manager_folders::textAfter(folderId, kPubFolderKind)] = entry;
    }
  }
  onRecvUnreadNumber(userCounts, groupCounts);
  onRecvUnreadNumberWithBlockGroup(blockGroupCounts);
  // With nothing unread no processUnreadMsg ran that could bring the state back to connected, so
  // it is done here.
  if (!anyUnread && connectionState() != StateManager::kStateConnected) {
    PLX_LOG_INFO("------------ GetItemUnreadCallbackId");
    changeState(StateManager::kStateConnected);
  }
}

// --- Sync keys and unread folders -------------------------------------------------------------

void SessionManager::addSyncKey(const std::string& key, const std::string& folderId) {
  std::lock_guard lock(mutex_);
  syncKeys_[folderId] = key;
}

// Returns a copy, as the map may change once the lock is gone. No value means the folder has no
// key yet, which processUnreadMsg takes as the first sync, from "0".
std::optional<std::string> SessionManager::syncKey(const std::string& folderId) const {
  std::lock_guard lock(mutex_);
  auto it = syncKeys_.find(folderId);
  if (it == syncKeys_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> SessionManager::noticeSyncMark(const std::string& folderId) const {
  std::lock_guard lock(mutex_);
  auto it = noticeSyncKeyDict_.find(folderId);
  if (it == noticeSyncKeyDict_.end()) return std::nullopt;
  return it->second;
}

// Asks for new items and carries none of its own, so the write has tag 0. The sync is noted before
// it is written, so that a quick reply already finds its entry.
void SessionManager::sendFolderSync(const std::string& folderId, const std::string& key) {
  noteFolderSyncWritten(folderId);
  writeData(SyncMessage(folderId, key).messageData(), kFolderSyncTimeout, 0);
}

// Lists the sync in the order of writing, which takeFolderSyncReply needs for replies that name no
// folder, and plans a check that ends it if it is still listed after kStaleFolderSync.
void SessionManager::noteFolderSyncWritten(const std::string& folderId) {
  uint64_t serial;
  {
    std::lock_guard lock(mutex_);
    serial = ++nextSyncSerial_;
    syncsInFlight_.emplace_back(folderId, serial);
  }
  auto queue = connectionQueue();
  if (!queue) return;
  // Weak, so that a planned check does not keep the session alive.
  std::weak_ptr<SessionManager> weak = weak_from_this();
  queue->after(kStaleFolderSync, [weak, folderId, serial] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      auto& flight = self->syncsInFlight_;
      // The serial tells two syncs of one folder apart: if serial 5 was answered and the folder
      // synced again as 6, the check for 5 finds nothing and leaves 6 alone.
      auto it = std::find(flight.begin(), flight.end(), std::make_pair(folderId, serial));
      if (it == flight.end()) return;
      flight.erase(it);
    }
    PLX_LOG_WARN("folder sync of {} got no reply", folderId);
    self->finishNoticeSync(folderId);
  });
}

// A reply that names its folder removes the oldest entry of that folder and returns the name even
// if no entry was left. One without a name is taken as the answer to the oldest sync: with A, B, C
// in flight and B answered by name, the next nameless reply counts as A's.
std::optional<std::string> SessionManager::takeFolderSyncReply(const std::optional<std::string>& folderId) {
  std::lock_guard lock(mutex_);
  auto& flight = syncsInFlight_;
  if (folderId) {
    auto it = std::find_if(flight.begin(), flight.end(), [&](const auto& e) { return e.first == *folderId; });
    if (it != flight.end()) flight.erase(it);
    return folderId;
  }
  if (flight.empty()) {
    PLX_LOG_WARN("sync reply without a folder sync in flight");
    return std::nullopt;
  }
  std::string folder = flight.front().first;
  flight.pop_front();
  return folder;
}

void SessionManager::endFolderSync(const std::optional<std::string>& folderId) {
  if (auto folder = takeFolderSyncReply(folderId)) finishNoticeSync(*folder);
}

// If the items were kept the folder moves on to nextKey; if not, the old key stays, so the next
// sync asks for the same items again. The key must be stored before finishNoticeSync, which may
// start the next sync from it at once.
void SessionManager::settleSyncReply(const std::string& folderId, const std::string& nextKey, bool kept) {
  if (kept) {
    addSyncKey(nextKey, folderId);
    std::lock_guard lock(mutex_);
    unkeptFolders_.erase(folderId);
  } else {
    PLX_LOG_WARN("items of {} not kept: it stays at its key and they come again", folderId);
    std::lock_guard lock(mutex_);
    unkeptFolders_.insert(folderId);
  }
  finishNoticeSync(folderId);
}

// Works on a copy of the set because processUnreadMsg locks mutex_ itself. The folders stay in the
// set until settleSyncReply sees their items kept.
void SessionManager::syncUnkeptFolders() {
  onConnectionQueue([weak = std::weak_ptr<SessionManager>(shared_from_this())] {
    auto self = weak.lock();
    if (!self) return;
    std::set<std::string> folders;
    {
      std::lock_guard lock(self->mutex_);
      folders = self->unkeptFolders_;
    }
    for (const auto& folder : folders) self->processUnreadMsg(folder);
  });
}

std::set<std::string> SessionManager::unkeptFoldersForTesting() const {
  std::lock_guard lock(mutex_);
  return unkeptFolders_;
}

void SessionManager::folderSyncFailed() { endFolderSync(std::nullopt); }

// Each queued item is parsed for its index, which leads to the tag; an item whose tag cannot be
// found stays queued. Items already handed to a sync are out of reach here.
void SessionManager::dropQueuedItemsOfTag(const std::string& tagText) {
  std::lock_guard lock(mutex_);
  for (auto& [folder, metas] : sendMetaDict_) {
    std::erase_if(metas, [&](const std::string& bytes) {
      wire::Meta meta;
      if (!meta.ParseFromString(bytes)) return false;
      auto tag = pendingTagLocked(PendingKind::Item, meta.index());
      return tag && *tag == tagText;
    });
  }
}

// Bytes that do not parse are left out and the rest still goes. The sync key is read only now, at
// the time of writing.
void SessionManager::writeFolderSync(const std::string& folderId, const std::vector<std::string>& metas,
                                     long writeTag, double timeout) {
  std::vector<wire::Meta> items;
  for (const auto& bytes : metas) {
    wire::Meta meta;
    if (meta.ParseFromString(bytes)) items.push_back(std::move(meta));
  }
  noteFolderSyncWritten(folderId);
  writeData(SyncMessage(folderId, syncKey(folderId).value_or("0"), items).messageData(), timeout, writeTag);
}

// The caller holds mutex_ and must keep it until it has acted on the answer, or two callers could
// both start a sync. A mark without a start time, or one exactly kStaleFolderSync old, no longer
// counts as running.
bool SessionManager::folderSyncRunningLocked(const std::string& folderId) {
  auto it = noticeSyncKeyDict_.find(folderId);
  if (it == noticeSyncKeyDict_.end()) return false;
  auto started = noticeSyncStarted_.find(folderId);
  if (started != noticeSyncStarted_.end() && base::Clock::uptime() - started->second < kStaleFolderSync) return true;
  // Its reply never came (a refused or lost sync): do not hold the folder.
  PLX_LOG_WARN("folder sync of {} got no reply, syncing again", folderId);
  return false;
}

// Marks the folder as syncing and hands over its waiting items. They are gone from sendMetaDict_
// afterwards, so the caller must write what it gets.
std::vector<std::string> SessionManager::startFolderSyncLocked(const std::string& folderId) {
  noticeSyncKeyDict_[folderId] = "0";
  noticeSyncStarted_[folderId] = base::Clock::uptime();
  std::vector<std::string> queued;
  if (auto q = sendMetaDict_.find(folderId); q != sendMetaDict_.end()) {
    queued = std::move(q->second);
    sendMetaDict_.erase(q);
  }
  return queued;
}

// While a sync runs the item only waits, and its writeTag and timeout are dropped: the later sync
// that carries it chooses its own.
void SessionManager::sendItem(const std::string& folderId, const std::string& serialisedMeta, long writeTag,
                              double timeout) {
  std::vector<std::string> items;
  {
    std::lock_guard lock(mutex_);
    if (folderSyncRunningLocked(folderId)) {
      sendMetaDict_[folderId].push_back(serialisedMeta);
      noticeSyncKeyDict_[folderId] = "1";
      return;
    }
    items = startFolderSyncLocked(folderId);
  }
  items.push_back(serialisedMeta);
  writeFolderSync(folderId, items, writeTag, timeout);
}

// The folder sync marks: "0" a sync of the folder runs, "1" another was asked
// for while it ran (an unread notice, or items queued for sending). One sync
// per folder is in flight at a time, so two replies never carry the same
// items from the same key. The mark goes when the reply comes
// (finishNoticeSync); with "1" the folder is synced once more from the key
// that reply stored, with the queued items, so nothing asked for mid-sync is
// lost.
void SessionManager::processUnreadMsg(const std::string& folderId) {
  StateManager& state = context_->stateManager();
  // A folder with a known key passes through receiving and back to connected within this call; one
  // without a key returns early and leaves the state at receiving.
  if (!state.isReceived() && state.state() == StateManager::kStateConnected) {
    PLX_LOG_INFO("------------ processUnreadMsg");
    changeState(StateManager::kStateReceiving);
  }
  auto key = syncKey(folderId);
  if (!key) {
    addSyncKey("0", folderId);
    PLX_LOG_INFO("------------ processUnreadMsg key is 0");
    std::vector<std::string> queued;
    {
      std::lock_guard lock(mutex_);
      queued = startFolderSyncLocked(folderId);
    }
    if (queued.empty())
      sendFolderSync(folderId, "0");
    else
      writeFolderSync(folderId, queued, 0, kFolderSyncTimeout);
    return;
  }
  if (state.isReceived() && state.state() != StateManager::kStateConnected) {
    PLX_LOG_INFO("------------ processUnreadMsg connected");
    changeState(StateManager::kStateConnected);
  }
  bool send = false;
  std::vector<std::string> queued;
  {
    std::lock_guard lock(mutex_);
    // Checking and marking happen under one lock, so a send on another thread cannot start a
    // second sync in between.
    if (folderSyncRunningLocked(folderId)) {
      noticeSyncKeyDict_[folderId] = "1";
    } else {
      queued = startFolderSyncLocked(folderId);
      send = true;
    }
  }
  if (!send) return;
  if (queued.empty())
    sendFolderSync(folderId, *key);
  else
    writeFolderSync(folderId, queued, 0, kFolderSyncTimeout);
}

// Ends a sync by its mark. Without a mark there is nothing to do; "0" is cleared; "1" starts the
// next sync. If a and b were queued while a sync from k1 ran and the reply stored k2, both go out
// in one sync from k2 under a's index.
void SessionManager::finishNoticeSync(const std::string& folderId) {
  std::vector<std::string> queued;
  {
    std::lock_guard lock(mutex_);
    auto it = noticeSyncKeyDict_.find(folderId);
    if (it == noticeSyncKeyDict_.end()) return;
    if (it->second != "1") {
      noticeSyncKeyDict_.erase(it);
      noticeSyncStarted_.erase(folderId);
      return;
    }
    queued = startFolderSyncLocked(folderId);
  }
  if (queued.empty()) {
    sendFolderSync(folderId, syncKey(folderId).value_or("0"));
    return;
  }
  // Written under the first queued item's index, so its write is confirmed.
  wire::Meta first;
  long writeTag = 0;
  if (first.ParseFromString(queued.front())) {
    // stol throws on an index that is no number or too large; the tag then stays 0 and the items
    // are still written.
    try {
      writeTag = std::stol(first.index());
    } catch (...) {
    }
  }
  writeFolderSync(folderId, queued, writeTag, kFolderSyncTimeout);
}

std::optional<std::vector<std::string>> SessionManager::getEnterGroups() {
  std::lock_guard lock(mutex_);
  return enteredGroups_;
}

void SessionManager::syncBlockGroup(const std::string& groupId, const std::string& messageId) {
  {
    std::lock_guard lock(mutex_);
    if (!enteredGroups_) enteredGroups_.emplace();
    if (std::find(enteredGroups_->begin(), enteredGroups_->end(), groupId) == enteredGroups_->end())
      enteredGroups_->push_back(groupId);
  }
  const std::string folder = groupFolder(groupId);
  // A stored key wins over the message id. With neither, processUnreadMsg starts from "0".
  if (!syncKey(folder) && !messageId.empty()) addSyncKey(messageId, folder);
  onConnectionQueue([self = shared_from_this(), folder] { self->processUnreadMsg(folder); });
}

// Only takes the group off the list; its sync key stays, so entering it again goes on from there.
void SessionManager::exitBlockGroup(const std::string& groupId) {
  std::lock_guard lock(mutex_);
  if (!enteredGroups_) return;
  enteredGroups_->erase(std::remove(enteredGroups_->begin(), enteredGroups_->end(), groupId), enteredGroups_->end());
}

void SessionManager::syncGroup(const std::string& groupId) {
  onConnectionQueue([self = shared_from_this(), folder = groupFolder(groupId)] { self->processUnreadMsg(folder); });
}

}  // namespace parlix
