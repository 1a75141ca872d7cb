// What the disk refuses: the media of own messages kept until their resend
// writes it, and received items the store could not take, which the SDK
// confirms to the service only once they are stored.

#include <algorithm>
#include <cerrno>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {

// --- Alerts ----------------------------------------------------------------------------

std::string_view KRMsgManager::unstoredSendAlertFor(const base::Error& reason) {
  const bool store = reason.domain == KRMsgDataBase::kErrorDomain;
  if ((store && reason.code == KRMsgDataBase::kErrorDiskFull) || base::file::isDiskFull(reason)) return kDiskFullAlert;
  if ((store && reason.code == KRMsgDataBase::kErrorNoWriteAccess) || base::file::isNoWriteAccess(reason))
    return kNoWriteAccessAlert;
  return kStoreWriteFailedAlert;
}

namespace kr_msg_manager_storing {

std::string_view receivedAlertFor(const base::Error& reason) {
  const std::string_view own = KRMsgManager::unstoredSendAlertFor(reason);
  if (own == KRMsgManager::kDiskFullAlert) return KRMsgManager::kReceivedDiskFullAlert;
  if (own == KRMsgManager::kNoWriteAccessAlert) return KRMsgManager::kReceivedNoWriteAccessAlert;
  return KRMsgManager::kReceivedStoreFailedAlert;
}

}  // namespace kr_msg_manager_storing

// --- Own media --------------------------------------------------------------------------

std::optional<base::Error> KRMsgManager::writeOwnMedia(uint64_t msgId, const std::string& path,
                                                       const base::Data& bytes) {
  base::Error error;
  if (!path.empty() && base::file::writeAtomically(path, bytes, &error)) {
    forgetKeptMedia(msgId, path);
    return std::nullopt;
  }
  if (path.empty()) error = base::Error::make(std::string(base::file::kErrorDomain), EINVAL, "no path for the file");
  PLX_LOG_WARN("media file of message {} not written: {}", msgId, base::toString(error));
  keepOwnMedia(msgId, path, bytes);
  return error;
}

void KRMsgManager::keepOwnMedia(uint64_t msgId, const std::string& path, base::Data bytes) {
  if (path.empty() || bytes.empty()) return;
  auto& files = keptMedia_[msgId];
  if (files.empty()) keptMediaOrder_.push_back(msgId);
  auto same = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == path; });
  if (same != files.end()) {
    keptMediaBytes_ -= same->second.size();
    files.erase(same);
  }
  keptMediaBytes_ += bytes.size();
  files.emplace_back(path, std::move(bytes));
  // Memory is bounded too: the oldest messages' media go first (their
  // resend then finds no file), never the one just kept.
  while (keptMediaBytes_ > kMaxKeptMediaBytes && keptMediaOrder_.size() > 1) {
    const uint64_t oldest = keptMediaOrder_.front();
    PLX_LOG_WARN("kept media of message {} dropped: {} bytes kept in all", oldest, keptMediaBytes_);
    dropKeptMedia(oldest);
  }
}

void KRMsgManager::forgetKeptMedia(uint64_t msgId, const std::string& path) {
  auto it = keptMedia_.find(msgId);
  if (it == keptMedia_.end()) return;
  auto& files = it->second;
  auto same = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == path; });
  if (same == files.end()) return;
  keptMediaBytes_ -= same->second.size();
  files.erase(same);
  if (files.empty()) dropKeptMedia(msgId);
}

void KRMsgManager::dropKeptMedia(uint64_t msgId) {
  auto it = keptMedia_.find(msgId);
  if (it == keptMedia_.end()) return;
  for (const auto& [path, bytes] : it->second) keptMediaBytes_ -= bytes.size();
  keptMedia_.erase(it);
  std::erase(keptMediaOrder_, msgId);
}

std::optional<base::Error> KRMsgManager::writeKeptMedia(uint64_t msgId) {
  auto it = keptMedia_.find(msgId);
  if (it == keptMedia_.end()) return std::nullopt;
  auto& files = it->second;
  while (!files.empty()) {
    base::Error error;
    if (!base::file::writeAtomically(files.front().first, files.front().second, &error)) {
      PLX_LOG_WARN("kept media of message {} still not written: {}", msgId, base::toString(error));
      return error;
    }
    keptMediaBytes_ -= files.front().second.size();
    files.erase(files.begin());
  }
  dropKeptMedia(msgId);
  return std::nullopt;
}

std::optional<base::Data> KRMsgManager::keptMedia(uint64_t msgId, const std::string& path) const {
  auto it = keptMedia_.find(msgId);
  if (it == keptMedia_.end()) return std::nullopt;
  for (const auto& [kept, bytes] : it->second)
    if (kept == path) return bytes;
  return std::nullopt;
}

bool KRMsgManager::hasKeptMedia(uint64_t msgId) const { return keptMedia_.contains(msgId); }

// --- Received items ---------------------------------------------------------------------

void KRMsgManager::whenReceivedItemsKept(std::function<void(bool kept)> kept) {
  if (!kept) return;
  // The reply's messages are in the pool: the answer follows the pool's
  // store write (its quiet spell, or an own message's save). The folder waits
  // for it, so its next items come with the next reply.
  if (!receivedMsgsPool_.empty()) {
    keptQuestions_.push_back(std::move(kept));
    return;
  }
  // Handed on already, its save not yet ended: the answer follows it.
  if (savingQuestions_) {
    savingQuestions_->push_back(std::move(kept));
    return;
  }
  // Nothing of it waits for the store but a voice still being put together.
  std::vector<std::function<void(bool)>> questions;
  questions.push_back(std::move(kept));
  receivedSaveEnded(false, true, std::move(questions), {});
}

void KRMsgManager::receivedSaveEnded(bool stored, bool kept, std::vector<std::function<void(bool)>> questions,
                                     const base::Error& error) {
  if (!kept) {
    const bool first = !receivedUnkept_;
    receivedUnkept_ = true;
    tellStoreProblemOnce(kr_msg_manager_storing::receivedAlertFor(error));
    if (first) receivedRetryDelay_ = kReceivedRetryInterval;
    scheduleReceivedRetry();
  }
  const bool answer = kept && !voiceAwaitsCompletion();
  if (!answer) receivedUnkept_ = true;
  for (auto& question : questions) question(answer);
  // A write got through after items were not kept: what the service keeps
  // for this client is fetched again now (a refused voice's final piece with
  // it); a question answered "not kept" later marks it again.
  if (stored && kept && receivedUnkept_) {
    receivedUnkept_ = false;
    if (receivedRetryTimer_) receivedRetryTimer_->invalidate();
    receivedRetryTimer_.reset();
    receivedRetryDelay_ = kReceivedRetryInterval;
    fetchUnkeptAgain();
  }
}

void KRMsgManager::takeBackUnstored(const std::vector<MsgItemPtr>& msgs) {
  if (msgs.empty()) return;
  auto& ids = chatFiles_->latestMsgsId();
  auto& idens = chatFiles_->lastestMsgIdentifies();
  for (const auto& m : msgs) {
    if (auto serverId = m->serMsgId(); serverId && !serverId->empty()) std::erase(ids, *serverId);
    const nlohmann::json& ext = m->extContentDic();
    if (ext.is_object())
      if (auto it = ext.find(std::string(KRMsgItemInfo::kExtMessageIden)); it != ext.end() && it->is_string())
        std::erase(idens, it->get<std::string>());
  }
  PLX_LOG_WARN("{} received messages not stored: taken back until they come again", msgs.size());
  takeBackStoredCopies(msgs);
}

void KRMsgManager::fetchUnkeptAgain() {
  if (fetchUnkeptForTesting) return fetchUnkeptForTesting();
  auto engine = KorvaleEngine::shareInstancePtr();
  if (const auto& sdk = engine ? engine->ruZoduInstance() : nullptr) sdk->syncUnkeptFolders();
}

void KRMsgManager::scheduleReceivedRetry() {
  if (receivedRetryTimer_ && receivedRetryTimer_->isValid()) return;
  std::weak_ptr<KRMsgManager> weak = weak_from_this();
  const double delay = receivedRetryDelay_;
  receivedRetryDelay_ = std::min(receivedRetryDelay_ * 2, kReceivedRetryMax);
  receivedRetryTimer_ = base::Timer::scheduled(delay, false, [weak](base::Timer&) {
    auto self = weak.lock();
    if (!self || !self->receivedUnkept_) return;
    self->receivedRetryTimer_.reset();
    // Fetched again, the items try the store again; a refusal schedules the
    // next try.
    self->fetchUnkeptAgain();
    self->scheduleReceivedRetry();
  });
}

}  // namespace parlix
