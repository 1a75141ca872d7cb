/*
 * Runs a client's session on top of its gateway connection: it sends session requests, matches
 * replies, write failures and time-outs to the requests they end, and plans reconnects. The shared
 * state is the pending_ table, guarded by mutex_; a Timer entry there marks a request as live, and
 * whoever removes it first reports the result. Replies and time-outs are handled on the connection
 * queue, and most delegate calls are posted to the serial callback queue. Handlers are called
 * without the lock because they take it themselves. A lost connection ends what is pending with an
 * error and, while isRetry is set, plans another attempt.
 */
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

using session_detail::tagValue;

namespace session_manager {

std::string errorText(const std::optional<base::Error>& error) {
  return error ? base::toString(*error) : std::string("nil");
}

// One counter serves the whole process, so the indexes of several sessions do not repeat each
// other until it wraps.
std::atomic<unsigned long>& uuidCounter() {
  static std::atomic<unsigned long> counter{SessionManager::kFirstUuid};
  return counter;
}

// Without a queue, or when already on it, the task runs in place and is done before this returns;
// otherwise it is just posted. Do not call it with mutex_ held if the task may lock it.
void onQueue(const base::QueuePtr& queue, base::Task task) {
  if (!queue || queue->isCurrent())
    task();
  else
    queue->async(std::move(task));
}

}  // namespace session_manager

// The callback queue belongs to this session and is serial, so delegate calls posted to it run in
// the order they were posted.
SessionManager::SessionManager(std::shared_ptr<SdkContext> context)
    : context_(context ? std::move(context) : SdkContext::shareInstance()),
      callbackQueue_(base::SerialQueue::make(std::string(kCallbackQueueName))) {}

// The tables are swapped out under the lock and the timers stopped after it, so no timer code runs
// with mutex_ held. The timer callbacks hold weak references, so one that already fired finds no
// session and does nothing.
SessionManager::~SessionManager() {
  if (missCallObserver_) base::NotificationCenter::defaultCenter().removeObserver(missCallObserver_);
  std::map<PendingKey, Pending> pending;
  std::shared_ptr<base::Timer> reconnect;
  {
    std::lock_guard lock(mutex_);
    pending.swap(pending_);
    reconnect.swap(reconnectTimer_);
  }
  for (auto& [key, entry] : pending)
    if (entry.timer) entry.timer->invalidate();
  if (reconnect) reconnect->invalidate();
}

void SessionManager::initWithCachePath(std::string cachePath, base::QueuePtr queue, YondaSDK* instance) {
  {
    std::lock_guard lock(mutex_);
    cachePath_ = std::move(cachePath);
    queue_ = std::move(queue);
    instance_ = instance;
    pending_.clear();
    noticeSyncKeyDict_.clear();
    sendMetaDict_.clear();
  }
  // A second call replaces the observer; without the removal a missed call would be handled twice.
  // This cannot move to the constructor, because weak_from_this gives an empty pointer until a
  // shared_ptr owns the object.
  if (missCallObserver_) base::NotificationCenter::defaultCenter().removeObserver(missCallObserver_);
  std::weak_ptr<SessionManager> weak = weak_from_this();
  // Only this client's tunnel: other clients in the process miss their own calls.
  missCallObserver_ = base::NotificationCenter::defaultCenter().addObserver(
      this, std::string(kMissCallNotification), context_->sipManagerPtr().get(), [weak](const base::Notification& n) {
        if (auto self = weak.lock()) self->missCallFromUser(n);
      });
}

void SessionManager::setDelegate(std::shared_ptr<YondaSDKDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<YondaSDKDelegate> SessionManager::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

YondaSDK* SessionManager::instanceServer() const {
  std::lock_guard lock(mutex_);
  return instance_;
}

std::string SessionManager::cachePath() const {
  std::lock_guard lock(mutex_);
  return cachePath_;
}

// The former connection is released after the inner scope has given up the lock. If this was its
// last reference, its destructor then runs without mutex_ held and may call the session.
void SessionManager::setClient(std::shared_ptr<HttpConnection> client) {
  std::shared_ptr<HttpConnection> old;
  {
    std::lock_guard lock(mutex_);
    old = std::move(client_);
    client_ = std::move(client);
  }
}

std::shared_ptr<HttpConnection> SessionManager::client() const {
  std::lock_guard lock(mutex_);
  return client_;
}

// --- What the connection asks of the session -------------------------------------

int SessionManager::connectionState() const { return context_->stateManager().state(); }

bool SessionManager::isReceived() const { return context_->stateManager().isReceived(); }

// The flag changes before the planned attempt is cancelled, so a timer that fires in between sees
// it and drops its attempt. Resetting the count makes the next series start at the shortest delay
// of 4 seconds.
void SessionManager::setRetrying(bool retry) {
  isRetry = retry;
  retryConnectTimes = 0;
  // Off: an attempt already planned goes as well.
  if (!retry) cancelReconnect();
}

bool SessionManager::isOnWiFi() const {
  return context_->coreManager().netState() == std::string(HttpConnection::kWiFiNetState);
}

// The fields are filled by position, so their order has to follow ClientFields. Settings that are
// not set go out as empty text.
HandShakeMessage::ClientFields SessionManager::handshakeFields() const {
  const CoreManager& settings = context_->coreManager();
  return {settings.clientLanguage(),
          CoreHelper::headerXWversion(settings.sdkVersion(), settings.clientVersion().value_or(""),
                                      settings.udid().value_or(""), settings.channel()),
          settings.clientId().value_or("")};
}

// The token is kept with its prefix, as didRenewToken does too. A reply without "userId" leaves
// the user already set in place.
void SessionManager::didAcceptHandshake(const nlohmann::json& reply) {
  CoreManager& settings = context_->coreManager();
  settings.setToken(std::string(HttpConnection::kAuthTokenPrefix) + base::json::stringForKey(reply, "token"));
  if (base::json::find(reply, "userId")) settings.setUserId(base::json::stringForKey(reply, "userId"));
  getServiceConfig(reply);
}

void SessionManager::didRenewToken(const std::string& token) {
  context_->coreManager().setToken(std::string(HttpConnection::kAuthTokenPrefix) + token);
}

// Applies just the values the reply carries: an absent or null one leaves its setting as it was.
// pieceSize and missTimeout are looked up inside "conf", the other two at the top level.
void SessionManager::getServiceConfig(const nlohmann::json& config) {
  CoreManager& settings = context_->coreManager();
  auto present = [](const nlohmann::json* v) { return v && !v->is_null(); };
  if (const auto* conf = base::json::find(config, "conf"); conf && conf->is_object()) {
    // Clamped before the cast to 32 bits: -5 becomes 0 and 5000000000 becomes 4294967295, where a
    // bare cast would give 705032704.
    if (const auto* v = base::json::find(*conf, "pieceSize"); present(v))
      settings.setPiecesize(uint32_t(std::clamp<int64_t>(base::json::toInt64(*v), 0, UINT32_MAX)));
    if (const auto* v = base::json::find(*conf, "missTimeout"); present(v))
      settings.setMissTimeout(base::json::toInt(*v));
  }
  if (const auto* v = base::json::find(config, "systemTime"); present(v)) settings.setServerTime(base::json::toInt(*v));
  if (const auto* v = base::json::find(config, "userInfo"); present(v)) settings.setUserInfo(*v);
}

void SessionManager::didWriteBytes(size_t count) {
  context_->analysisManager().recordChatRequestBytes(int64_t(count));
}

void SessionManager::didReadBytes(size_t count) {
  context_->analysisManager().recordChatResponseBytes(int64_t(count));
}

void SessionManager::recvSIPMessage(const base::Data& content, int64_t time) {
  context_->sipManager().recvSIPMessage(content, time);
}

void SessionManager::recvSIPMessageCallback(const base::Data& content) {
  context_->sipManager().recvSIPMessageCallback(content);
}

// The id and both folder names change under one lock, so they belong to the same user; "101" gives
// "101-conv-contact" and "101-root". isRunning is what later lets setIsReachability reconnect.
void SessionManager::setUserInfo(const std::string& uid) {
  {
    std::lock_guard lock(mutex_);
    userId_ = uid;
    contactFolder_ = uid + "-conv-contact";
    rootFolder_ = uid + "-root";
  }
  isRunning = true;
}

std::string SessionManager::userId() const {
  std::lock_guard lock(mutex_);
  return userId_;
}

// Changes the id alone: the folder names and isRunning stay as setUserInfo left them.
void SessionManager::setUserId(std::string uid) {
  std::lock_guard lock(mutex_);
  userId_ = std::move(uid);
}

std::string SessionManager::contactFolder() const {
  std::lock_guard lock(mutex_);
  return contactFolder_;
}

std::string SessionManager::rootFolder() const {
  std::lock_guard lock(mutex_);
  return rootFolder_;
}

// --- Folder ids ----------------------------------------------------------------

bool SessionManager::isFolder(std::string_view folderId, std::string_view kind) {
  // The kind may stand anywhere in the id, not just at its start or end.
  return folderId.find(kind) != std::string_view::npos;
}

// Takes what lies between the prefix and the next '$'. With P for the prefix, "P42$x" gives "42"
// and "P$x" gives empty text, while "P42" gives nothing because the closing '$' is missing.
std::optional<std::string> SessionManager::getGroupId(std::string_view folderId) {
  size_t at = folderId.find(kGroupFolderPrefix);
  if (at == std::string_view::npos) return std::nullopt;
  size_t begin = at + kGroupFolderPrefix.size();
  size_t end = folderId.find('$', begin);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(folderId.substr(begin, end - begin));
}

// Keeps what stands before the suffix and ignores what follows it. An id that begins with the
// suffix gives empty text, not nothing.
std::optional<std::string> SessionManager::getGroupIdFromPropFolder(std::string_view folderId) {
  size_t at = folderId.find(kGroupMembersFolderSuffix);
  if (at == std::string_view::npos) return std::nullopt;
  return std::string(folderId.substr(0, at));
}

// --- Indexes and timers ------------------------------------------------------------

unsigned long SessionManager::uuid() {
  // The exchange succeeds if the counter still holds current; otherwise current is reloaded and
  // the step is worked out again, so two threads do not get the same value. After kMaxUuid the
  // count goes back to kFirstUuid. The counter starts at kFirstUuid, so the first value handed out
  // is the one after it.
  auto& counter = session_manager::uuidCounter();
  unsigned long current = counter.load();
  unsigned long next;
  do {
    next = current + 1;
    if (next > kMaxUuid) next = kFirstUuid;
  } while (!counter.compare_exchange_weak(current, next));
  return next;
}

std::string SessionManager::tagText(long tag) { return std::to_string(tag); }

// Makes the request live: the Timer entry stored here is what isLive and endRequest look for. With
// a time-out of zero or less no entry is made, so the handlers that depend on endRequest have
// nothing to report for that tag.
void SessionManager::setupTimerWithTimeout(double timeout, long tag) {
  if (timeout <= 0) return;
  std::weak_ptr<SessionManager> weak = weak_from_this();
  std::string key = tagText(tag);
  auto timer = base::Timer::scheduled(base::MainQueue::sharedPtr(), timeout, false, [weak, tag](base::Timer& t) {
    t.invalidate();
    // Replies end requests on the connection queue; the time-out ends them
    // there too, so a request never ends both ways.
    std::weak_ptr<base::Timer> fired = t.weak_from_this();
    if (auto self = weak.lock())
      self->onConnectionQueueAsync([weak, tag, fired] {
        if (auto self = weak.lock()) self->timerFired(tag, fired);
      });
  });
  // A tag used again gets a new timer in the same slot. The old one is kept aside and stopped once
  // the lock is released.
  std::shared_ptr<base::Timer> old;
  {
    std::lock_guard lock(mutex_);
    auto& slot = pending_[{PendingKind::Timer, key}].timer;
    old = std::move(slot);
    slot = std::move(timer);
  }
  if (old) old->invalidate();
}

// Ends the live state without telling the delegate; a reply or time-out that comes later finds no
// entry.
void SessionManager::releaseTimer(const std::string& tagText) {
  std::shared_ptr<base::Timer> timer;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find({PendingKind::Timer, tagText});
    if (it == pending_.end()) return;
    timer = std::move(it->second.timer);
    pending_.erase(it);
  }
  if (timer) timer->invalidate();
}

void SessionManager::timerFired(long tag, const std::weak_ptr<base::Timer>& fired) {
  {
    // A request sent again under the same tag while this time-out was on its
    // way has a timer of its own: this one no longer counts.
    std::lock_guard lock(mutex_);
    auto it = pending_.find({PendingKind::Timer, tagText(tag)});
    if (it == pending_.end() || it->second.timer != fired.lock()) return;
  }
  // Called after the lock is released, since doTimeout takes mutex_ again through isLive.
  doTimeout(tag);
}

// The gate for reporting a result: finding and erasing happen under one lock, so of a reply, a
// write failure and a time-out for the same request, one gets true and the others get false and
// must stay silent.
bool SessionManager::endRequest(const std::string& tagText) {
  std::shared_ptr<base::Timer> timer;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find({PendingKind::Timer, tagText});
    if (it == pending_.end()) return false;
    timer = std::move(it->second.timer);
    pending_.erase(it);
  }
  if (timer) timer->invalidate();
  return true;
}

bool SessionManager::isLive(const std::string& tagText) const {
  std::lock_guard lock(mutex_);
  return pending_.count({PendingKind::Timer, tagText}) != 0;
}

// --- Queues ------------------------------------------------------------------------

void SessionManager::onCallbackQueue(base::Task call) { callbackQueue_->async(std::move(call)); }

// The queue given at initialization goes first, the connection's own is the fallback. The inner
// scope must end before client(), which locks mutex_ itself.
base::QueuePtr SessionManager::connectionQueue() const {
  {
    std::lock_guard lock(mutex_);
    if (queue_) return queue_;
  }
  if (auto connection = client()) return connection->queue();
  return nullptr;
}

void SessionManager::onConnectionQueue(base::Task task) { session_manager::onQueue(connectionQueue(), std::move(task)); }

// Posts even when the caller is already on the queue, unlike onConnectionQueue, so the current
// work finishes first. Without a queue the task still runs in place.
void SessionManager::onConnectionQueueAsync(base::Task task) {
  if (auto queue = connectionQueue())
    queue->async(std::move(task));
  else
    task();
}

namespace session_manager {
std::atomic<bool> gQueueChecks{
#ifdef NDEBUG
    false
#else
    true
#endif
};
std::atomic<size_t> gQueueViolations{0};
}  // namespace session_manager

// A wrong queue is counted and logged, but the operation goes on. Without a queue there is nothing
// to compare with, and the check passes. Relaxed order is enough, as the flag guards no other
// data.
void SessionManager::assertOnConnectionQueue(const char* operation) const {
  if (!session_manager::gQueueChecks.load(std::memory_order_relaxed)) return;
  auto queue = connectionQueue();
  if (!queue || queue->isCurrent()) return;
  session_manager::gQueueViolations.fetch_add(1);
  PLX_LOG_ERROR("{} called off the connection queue {}", operation, queue->name());
}

// Returns the former setting, so a test can put it back.
bool SessionManager::setQueueChecksForTesting(bool enabled) { return session_manager::gQueueChecks.exchange(enabled); }

size_t SessionManager::queueViolationsForTesting() { return session_manager::gQueueViolations.load(); }

// Without a connection the data is dropped and the caller is not told. A request registered by
// sendSessionPacket is then still ended by its timer.
void SessionManager::writeData(base::Data framed, double timeout, long tag) {
  auto connection = client();
  if (!connection) {
    PLX_LOG_WARN("no gateway connection, write {} dropped", tag);
    return;
  }
  connection->sendData(std::move(framed), timeout, tag);
}

// --- Connection state ------------------------------------------------------------------

void SessionManager::changeState(int state) {
  PLX_LOG_INFO("------------ changeState {}", state);
  // The state is stored at once, but the delegate hears of it later on the callback queue. By then
  // connectionState may give a newer value, so the callback carries the one that belongs to this
  // change.
  context_->stateManager().changeState(state);
  auto d = delegate();
  if (!d || !d->onConnectState) return;
  YondaSDK* instance = instanceServer();
  callbackQueue_->async([d, instance, state] {
    if (d->onConnectState) d->onConnectState(instance, state);
  });
}

// --- Session requests -----------------------------------------------------------------

void SessionManager::sendSessionPacket(base::Data framed, double timeout, long tag) {
  // The request is registered before it is written; the other way round, a very quick reply could
  // find no entry and be lost.
  setupTimerWithTimeout(timeout, tag);
  writeData(std::move(framed), timeout, tag);
}

void SessionManager::sendKeepAlive(double timeout) {
  sendSessionPacket(KeepAliveMessage().messageData(), timeout, kKeepAliveTag);
}

void SessionManager::sendPreClose(double timeout) {
  // On the way to the background: a channel lost from here stays down until
  // the application comes back and asks for it.
  setRetrying(false);
  sendSessionPacket(PreCloseMessage().messageData(), timeout, kPreCloseTag);
}

void SessionManager::sendClose(double timeout) {
  // Turned off before the write, because the disconnection that follows a close would otherwise
  // plan a new attempt: doDisconnection looks at isRetry.
  setRetrying(false);
  sendSessionPacket(CloseMessage().messageData(), timeout, kCloseTag);
}

void SessionManager::sendLogout(double timeout) {
  setRetrying(false);
  sendSessionPacket(LogoutMessage().messageData(), timeout, kLogoutTag);
}

// --- Replies of session requests ------------------------------------------------------

namespace session_manager {
using SessionCallback = std::function<void(YondaSDK*, const std::optional<base::Error>&)> YondaSDKDelegate::*;
}  // namespace session_manager

// Defines the reply handlers that differ just in tag and callback. The request is ended first, so
// a second reply, or one after the time-out, is not reported. Delegate and instance are taken now
// and captured: the callback uses those of this moment even if setDelegate is called before the
// queue gets to it, and the captured pointer keeps the delegate alive.
#define PLX_SESSION_REPLY(NAME, TAG, MEMBER)                                       \
  void SessionManager::NAME(std::optional<base::Error> error) {                   \
    PLX_LOG_INFO(#NAME " {}", session_manager::errorText(error));                 \
    std::string key = tagText(TAG);                                               \
    assertOnConnectionQueue(#NAME);                                               \
    if (!endRequest(key)) return;                                                 \
    auto d = delegate();                                                          \
    YondaSDK* instance = instanceServer();                                        \
    onCallbackQueue([d, instance, error] {                                        \
      if (d && d->MEMBER) d->MEMBER(instance, error);                             \
    });                                                                           \
  }

PLX_SESSION_REPLY(doKeepAlive, kKeepAliveTag, onKeepAlive)
PLX_SESSION_REPLY(doPreClose, kPreCloseTag, onPreClose)
PLX_SESSION_REPLY(doClose, kCloseTag, onClose)
#undef PLX_SESSION_REPLY

void SessionManager::doLogout(std::optional<base::Error> error) {
  assertOnConnectionQueue(__func__);
  std::string key = tagText(kLogoutTag);
  // Just the callback depends on a live request. The steps after it run in any case, so a late or
  // repeated logout reply still leaves the session stopped and disconnected.
  if (endRequest(key)) {
    auto d = delegate();
    YondaSDK* instance = instanceServer();
    onCallbackQueue([d, instance, error] {
      if (d && d->onLogout) d->onLogout(instance, error);
    });
  }
  PLX_LOG_INFO(" {} before set retry is {}, set retry NO", __func__, isRetry.load() ? 1 : 0);
  // Signed out: nothing may reconnect the account until the next sign-in.
  isRunning = false;
  setRetrying(false);
  changeState(StateManager::kStateDisconnected);
}

void SessionManager::doAuthWithError(std::optional<base::Error> error) {
  if (error)
    PLX_LOG_ERROR("------------ doAuthWithError {}", base::toString(*error));
  else
    PLX_LOG_INFO("------------ doAuthWithError nil");
  std::string key = tagText(kLoginTag);
  // The result is ignored on purpose of the flow: a sign-in is reported whether or not a login
  // timer was pending.
  endRequest(key);
  auto d = delegate();
  YondaSDK* instance = instanceServer();
  // The user info is read now, as the sign-in ends, and not when the callback gets its turn.
  onCallbackQueue([d, instance, error, userInfo = context_->coreManager().userInfo()] {
    if (!d || !d->onyondaAuth) return;
    d->onyondaAuth(instance, userInfo, error);
    InnerAnalysis::sharedInstance().finishRecordLogin(!error);
    InnerAnalysis::sharedInstance().startRecordSync();
  });
}

void SessionManager::doConnected() {
  PLX_LOG_INFO("------------ doConnected");
  // onConnected is posted before changeState posts onConnectState, so on the serial queue the
  // delegate hears of the connection first.
  auto d = delegate();
  YondaSDK* instance = instanceServer();
  onCallbackQueue([d, instance] {
    if (d && d->onConnected) d->onConnected(instance);
  });
  PLX_LOG_INFO("doConnect && reset retryConnectTimes");
  changeState(StateManager::kStateConnected);
  retryConnectTimes = 0;
}

// --- Ends of pending requests -----------------------------------------------------------

void SessionManager::doSendMsgWithTag(const std::string& tag, int32_t time, const std::optional<std::string>& messageId,
                                      std::optional<base::Error> error) {
  assertOnConnectionQueue(__func__);
  if (!endRequest(tag)) {
    PLX_LOG_WARN("doSendMsgWithTag: invalid tag: {}, maybe cleaned for timeout", tag);
    return;
  }
  auto d = delegate();
  if (!d || !d->onSendMsg) return;
  // This result is given directly on the current queue, while files and forwards go through the
  // callback queue, so a slow delegate holds up the caller. When it comes from doCallbackFlow, the
  // Item entry is erased after this returns.
  d->onSendMsg(instanceServer(), tagValue(tag), time, messageId, error);
  InnerAnalysis::sharedInstance().finishRecordSend(tag, !error);
}

void SessionManager::doSendFileWithTag(const std::string& tag, int32_t time,
                                       const std::optional<std::string>& messageId, std::optional<base::Error> error) {
  assertOnConnectionQueue(__func__);
  if (!endRequest(tag)) {
    PLX_LOG_ERROR("doSendFileWithTag: invalid tag: {}, maybe cleaned for timeout", tag);
    return;
  }
  auto d = delegate();
  YondaSDK* instance = instanceServer();
  onCallbackQueue([d, instance, tag, time, messageId, error] {
    if (!d || !d->onSendFile) return;
    d->onSendFile(instance, tagValue(tag), time, messageId, error);
    InnerAnalysis::sharedInstance().finishRecordSend(tag, !error);
  });
}

void SessionManager::doForwardWithTag(const std::string& tag, int32_t time, const std::optional<std::string>& messageId,
                                      std::optional<base::Error> error) {
  assertOnConnectionQueue(__func__);
  if (!endRequest(tag)) {
    PLX_LOG_ERROR("doForwardWithTag: invalid tag: {}, maybe cleaned for timeout", tag);
    return;
  }
  auto d = delegate();
  YondaSDK* instance = instanceServer();
  onCallbackQueue([d, instance, tag, time, messageId, error] {
    if (!d || !d->onForward) return;
    d->onForward(instance, tagValue(tag), time, messageId, error);
    InnerAnalysis::sharedInstance().finishRecordSend(tag, !error);
  });
}

void SessionManager::doGetFile(const std::optional<std::string>& tag, const std::string& fid,
                               std::optional<base::Error> error) {
  assertOnConnectionQueue(__func__);
  // A missing tag is treated like one that has already ended: a warning and no callback.
  if (!tag || !endRequest(*tag)) {
    PLX_LOG_WARN("doGetFile: invalid tag: {}, maybe cleaned for timeout", tag.value_or("(null)"));
    return;
  }
  auto d = delegate();
  YondaSDK* instance = instanceServer();
  onCallbackQueue([d, instance, fid, tag = tagValue(*tag), error] {
    if (d && d->onGetFile) d->onGetFile(instance, fid, tag, error);
  });
}

void SessionManager::doAppService(const std::string& callbackId, const base::Data& content,
                                  std::optional<base::Error> error) {
  assertOnConnectionQueue(__func__);
  // Two entries describe such a request: App leads from the callback id to the tag, and Timer
  // under that tag tells whether it is live. The App entry is removed first, so it does not stay
  // behind when the time-out has already ended the request.
  std::string tag;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find({PendingKind::App, callbackId});
    if (it == pending_.end()) return;
    tag = it->second.tag;
    pending_.erase(it);
  }
  assertOnConnectionQueue(__func__);
  if (!endRequest(tag)) {
    PLX_LOG_WARN("doAppService: invalid tag: {}, maybe cleaned for timeout", tag);
    return;
  }
  auto d = delegate();
  YondaSDK* instance = instanceServer();
  // An empty reply is handed over as no body, so the delegate cannot tell it from a reply without
  // one.
  std::optional<base::Data> body;
  if (!content.empty()) body = content;
  onCallbackQueue([d, instance, tag = tagValue(tag), body, error] {
    if (d && d->onAppService) d->onAppService(instance, tag, body, error);
  });
}

void SessionManager::doCallbackApp(const std::string& callbackId, const base::Data& content) {
  doAppService(callbackId, content, std::nullopt);
}

void SessionManager::doTimeout(long tag) {
  assertOnConnectionQueue(__func__);
  PLX_LOG_INFO("doTimeout {}", tag);
  std::string key = tagText(tag);
  // This just looks. The handlers for close and keep-alive call endRequest themselves, and ending
  // the request here would make them drop the result.
  if (!isLive(key)) return;
  base::Error error = yondaTimeoutError();
  switch (tag) {
    case kCloseTag:
      doClose(error);
      return;
    case kKeepAliveTag:
      doKeepAlive(error);
      return;
    case kLoginTag:
      changeState(StateManager::kStateDisconnected);
      // A sign-in that timed out is tried again at once, without the delay reConnect uses; the
      // failure is still reported afterwards.
      if (isRetry) {
        if (auto connection = client()) connection->retryConnection();
      }
      doAuthWithError(error);
      return;
    default:
      break;
  }
  if (!endRequest(key)) return;
  // Reported as failed: an item still waiting for its folder is not sent.
  dropQueuedItemsOfTag(key);
  auto d = delegate();
  if (!d || !d->onTimeout) return;
  // Time-outs are reported on the main queue, where the caller expects them.
  session_manager::onQueue(base::MainQueue::sharedPtr(), [d, instance = instanceServer(), tag, error] {
    if (d->onTimeout) d->onTimeout(instance, int32_t(tag), error);
  });
}

// The kind is looked up under the lock and the handler called without it, because the handlers
// lock mutex_ again. Should an index be in more than one table, Item wins over File and File over
// Forward. An unknown index is ignored.
void SessionManager::doCallbackFlow(const std::string& index, int32_t time, const std::string& messageId) {
  assertOnConnectionQueue(__func__);
  std::string tag;
  enum { None, Message, File, Forward } kind = None;
  {
    std::lock_guard lock(mutex_);
    if (auto t = pendingTagLocked(PendingKind::Item, index)) {
      tag = *t;
      kind = Message;
    } else if (auto t = pendingTagLocked(PendingKind::File, index)) {
      tag = *t;
      kind = File;
    } else if (auto t = pendingTagLocked(PendingKind::Forward, index)) {
      tag = *t;
      kind = Forward;
    }
  }
  switch (kind) {
    case Message:
      doSendMsgWithTag(tag, time, messageId, std::nullopt);
      {
        std::lock_guard lock(mutex_);
        pending_.erase({PendingKind::Item, index});
      }
      break;
    case File:
      doSendFileWithTag(tag, time, messageId, std::nullopt);
      {
        std::lock_guard lock(mutex_);
        // The File entry is stored under the file's id and its slices as separate FileWrite
        // entries, so both have to be removed.
        pending_.erase({PendingKind::File, index});
        forgetUploadLocked(index);
      }
      break;
    case Forward:
      doForwardWithTag(tag, time, messageId, std::nullopt);
      {
        std::lock_guard lock(mutex_);
        pending_.erase({PendingKind::Forward, index});
      }
      break;
    case None:
      break;
  }
}

// A callback id is the prefix followed by the index: with P for the prefix, "P17" looks up item
// 17. An id without the prefix is logged and used whole as the index. The entry is just read here,
// so the request stays pending.
long SessionManager::getTagWithGroupPrefix(std::string_view prefix, const std::optional<std::string>& callbackId) {
  if (!callbackId) return 0;
  std::string index = *callbackId;
  size_t at = callbackId->find(prefix);
  if (at == std::string::npos) {
    PLX_LOG_ERROR("doCreateGroup: can not foud GroupCreatePrefix, {}", *callbackId);
  } else {
    index = callbackId->substr(at + prefix.size());
  }
  std::string tag;
  {
    std::lock_guard lock(mutex_);
    tag = pendingTagLocked(PendingKind::Item, index).value_or("");
  }
  PLX_LOG_INFO("getTagWithGroupPrefix: tag: {}", tag);
  return tagValue(tag);
}

// The callback gets no error in any of these cases. An empty or unreadable reply, or a folder id
// without a group part, shows as a missing group id.
void SessionManager::doCreateGroup(const base::Data& content, const std::string& callbackId) {
  std::optional<base::Data> groupIdBytes;
  if (!content.empty()) {
    wire::FolderCreateResp reply;
    if (reply.ParseFromArray(content.data(), int(content.size()))) {
      auto groupId = getGroupId(reply.folderid());
      PLX_LOG_INFO("folder sync with folderId: {}, groupId: {}", reply.folderid(), groupId.value_or("(null)"));
      if (groupId) groupIdBytes = base::Data(groupId->begin(), groupId->end());
    } else {
      PLX_LOG_ERROR("group create reply does not parse ({} bytes)", content.size());
    }
  }
  int32_t tag = int32_t(getTagWithGroupPrefix(kGroupCreatePrefix, callbackId));
  auto d = delegate();
  YondaSDK* instance = instanceServer();
  onCallbackQueue([d, instance, groupIdBytes, tag] {
    if (d && d->onCreateGroup) d->onCreateGroup(instance, groupIdBytes, tag, std::nullopt);
  });
}

// Each item of the reply gets a callback with the tag found through its own index, so three items
// make three calls and a parsed reply without items makes none. An empty or unreadable reply makes
// one call without a body, its tag taken from the callback id.
void SessionManager::doManageGroup(const base::Data& content, const std::string& callbackId) {
  auto d = delegate();
  YondaSDK* instance = instanceServer();
  wire::MetaSet set;
  if (content.empty() || !set.ParseFromArray(content.data(), int(content.size()))) {
    if (content.empty())
      PLX_LOG_INFO("doManageGroup: packet content is nil");
    else
      PLX_LOG_ERROR("group manage reply does not parse ({} bytes)", content.size());
    int32_t tag = int32_t(getTagWithGroupPrefix(kGroupManagePrefix, callbackId));
    onCallbackQueue([d, instance, tag] {
      if (d && d->onManageGroup) d->onManageGroup(instance, std::nullopt, tag, std::nullopt);
    });
    return;
  }
  for (const auto& item : set.metalist()) {
    std::string tag;
    {
      std::lock_guard lock(mutex_);
      tag = pendingTagLocked(PendingKind::Item, item.index()).value_or("");
    }
    PLX_LOG_INFO("doManageGroup: {}, {}", item.index(), tag);
    base::Data body(item.content().begin(), item.content().end());
    onCallbackQueue([d, instance, body, tag = tagValue(tag)] {
      if (d && d->onManageGroup) d->onManageGroup(instance, body, tag, std::nullopt);
    });
  }
}

void SessionManager::doNoticeCallback(const base::Data& content) {
  // Signed out by the service (the account went to another device): the
  // channel it closes next is not tried again.
  if (receive::endsSignedInState(receive::doNoticeCallback(*this, content))) {
    PLX_LOG_INFO("signed out by the service, retry off");
    setRetrying(false);
  }
}

void SessionManager::doWriteTimeoutCallback(long tag) {
  PLX_LOG_ERROR("doWriteTimeoutCallback: index: {}", static_cast<unsigned long>(tag));
  doWriteFailedCallback(tag, yondaWriteTimeoutError());
}

// The tag here is the index of a write, not the caller's tag. It is tried as an Item, then as a
// FileWrite whose fid leads to the upload, and otherwise as an App request. One failed slice fails
// the whole upload: if slices 21 and 22 belong to one file and 21 fails, both entries go, and a
// later failure of 22 ends in doAppService, which finds nothing.
void SessionManager::doWriteFailedCallback(long tag, const base::Error& error) {
  std::string index = std::to_string(static_cast<unsigned long>(tag));
  assertOnConnectionQueue(__func__);
  std::string messageTag, fileTag, fid;
  {
    std::lock_guard lock(mutex_);
    if (auto it = pending_.find({PendingKind::Item, index}); it != pending_.end()) {
      messageTag = it->second.tag;
      pending_.erase(it);
    } else if (const Pending* write = findPendingLocked(PendingKind::FileWrite, index)) {
      if (auto f = pending_.find({PendingKind::File, write->fid}); f != pending_.end()) {
        // The id is copied because forgetUploadLocked erases the entry that write points to;
        // passing that entry's own string would leave the scan comparing with freed memory.
        fid = write->fid;
        fileTag = f->second.tag;
        pending_.erase(f);
        forgetUploadLocked(fid);
      }
    }
  }
  if (!messageTag.empty()) {
    doSendMsgWithTag(messageTag, 0, std::nullopt, error);
  } else if (!fileTag.empty()) {
    doSendFileWithTag(fileTag, 0, std::nullopt, error);
  } else {
    doAppService(index, {}, error);
  }
}

// --- Disconnection and reconnect ------------------------------------------------------------

double SessionManager::reconnectDelay(int retryCount) {
  // Seconds to wait, by the number of attempts already planned. After 4, 8 and 10 the wait stays
  // at 15, so five attempts in a row wait 4 + 8 + 10 + 15 + 15 = 52 seconds in all.
  switch (retryCount) {
    case 0:
      return 4;
    case 1:
      return 8;
    case 2:
      return 10;
    default:
      return 15;
  }
}

void SessionManager::doDisconnection(std::optional<base::Error> error) {
  assertOnConnectionQueue(__func__);
  PLX_LOG_INFO("doDisconnection: isRetry: {}, {}", isRetry.load() ? 1 : 0, session_manager::errorText(error));
  auto d = delegate();
  YondaSDK* instance = instanceServer();
  onCallbackQueue([d, instance, error] {
    if (d && d->onDisconnect) d->onDisconnect(instance, error);
  });
  PLX_LOG_INFO("doDisconnection: cleanup the running resources");
  base::Error lost = yondaDisconnectError();

  // Take each table whole first: the handlers below run without the lock and
  // a callback may start new requests, which must survive this clean-up.
  std::vector<std::pair<std::string, std::string>> apps, tags, files, forwards;
  {
    std::lock_guard lock(mutex_);
    apps = takePendingLocked(PendingKind::App);
    tags = takePendingLocked(PendingKind::Item);
    files = takePendingLocked(PendingKind::File);
    forwards = takePendingLocked(PendingKind::Forward);
    for (const auto& [fid, tag] : files) forgetUploadLocked(fid);
  }
  // These entries are already out of the table, so doAppService would no longer find them; the
  // timer is ended and the result posted here instead.
  for (const auto& entry : apps) {
    const std::string& tag = entry.second;  // a plain name: lambdas may capture it
    if (!endRequest(tag)) continue;
    onCallbackQueue([d, instance, tag = tagValue(tag), lost] {
      if (d && d->onAppService) d->onAppService(instance, tag, std::nullopt, lost);
    });
  }
  // The three handlers check endRequest, so a request that has timed out but still had its index
  // entry is not reported a second time.
  for (const auto& [index, tag] : tags) doSendMsgWithTag(tag, 0, std::nullopt, lost);
  for (const auto& [fid, tag] : files) doSendFileWithTag(tag, 0, std::nullopt, lost);
  for (const auto& [fid, tag] : forwards) doForwardWithTag(tag, 0, std::nullopt, lost);

  // The new attempt is planned last, after the requests of the lost connection have ended and its
  // sync state is gone.
  resetRunningResources();
  if (isRetry) reConnect();
}

void SessionManager::resetRunningResources() {
  // Syncs in flight get no reply from a connection that is gone. If their marks stayed, a later
  // sync of the same folder would wait for one.
  std::lock_guard lock(mutex_);
  syncsInFlight_.clear();
  noticeSyncKeyDict_.clear();
  noticeSyncStarted_.clear();
  sendMetaDict_.clear();
}

void SessionManager::reConnect() {
  int count = retryConnectTimes.load();
  double delay = reconnectDelay(count);
  PLX_LOG_INFO("reConnect with server {} times in {:f} seconds later", count + 1, delay);
  std::weak_ptr<SessionManager> weak = weak_from_this();
  auto timer = base::Timer::scheduled(base::MainQueue::sharedPtr(), delay, false, [weak, delay](base::Timer& t) {
    t.invalidate();
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      // The slot is emptied just when it still holds this timer. A newer plan may have replaced
      // it, and that one must stay there for cancelReconnect to find.
      if (self->reconnectTimer_.get() == &t) self->reconnectTimer_.reset();
    }
    PLX_LOG_INFO("this is reconnect dispatch time:{} in {:f} seconds, isRetry {}", self->retryConnectTimes.load() + 1,
                 delay, self->isRetry.load() ? 1 : 0);
    if (!self->isRetry) {
      // Retrying was turned off after this attempt was planned (close or
      // logout): stay off.
      self->retryConnectTimes = 0;
      PLX_LOG_INFO("retry is off, reConnect dropped");
      return;
    }
    if (self->isConnected) {
      self->retryConnectTimes = 0;
      PLX_LOG_INFO("already connect. reset reConnect");
      return;
    }
    if (auto connection = self->client()) connection->retryConnection();
    PLX_LOG_INFO("reConnect dispatching ...");
  });
  // One plan at a time: a second disconnection before the timer fires replaces the first plan,
  // which is then stopped outside the lock.
  std::shared_ptr<base::Timer> old;
  {
    std::lock_guard lock(mutex_);
    old = std::move(reconnectTimer_);
    reconnectTimer_ = std::move(timer);
  }
  if (old) old->invalidate();
  // Counted when planned, not when tried, so the next plan already waits longer. doConnected sets
  // it back to 0.
  ++retryConnectTimes;
  PLX_LOG_INFO("reConnect dispatched");
}

void SessionManager::cancelReconnect() {
  std::shared_ptr<base::Timer> timer;
  {
    std::lock_guard lock(mutex_);
    timer.swap(reconnectTimer_);
  }
  if (timer) {
    timer->invalidate();
    PLX_LOG_INFO("scheduled reConnect cancelled");
  }
}

bool SessionManager::isReconnectScheduled() const {
  std::lock_guard lock(mutex_);
  return reconnectTimer_ && reconnectTimer_->isValid();
}

void SessionManager::setIsReachability(bool reachable) {
  PLX_LOG_INFO("------------ isReachable {}, isRunning {}, isConnected {}", reachable ? 1 : 0,
               isRunning.load() ? 1 : 0, isConnected.load() ? 1 : 0);
  if (reachable) {
    // After a logout isRunning is false, so a returning network does not connect the account
    // again.
    if (!isRunning) return;
    PLX_LOG_INFO("------------ retrying ~");
    // The attempt is made right away and does not wait for a planned one. The count returns to 0,
    // so a failure after it is followed by the 4 second delay.
    if (auto connection = client()) connection->retryConnection();
    isRetry = true;
    retryConnectTimes = 0;
  } else {
    PLX_LOG_INFO("------------ not retry ~");
    // This has to be cleared, or the reconnect timer would take the connection for a live one and
    // drop its attempt.
    isConnected = false;
    changeState(StateManager::kStateDisconnected);
  }
}

void SessionManager::processUnreadMsgAfterLogin() {
  InnerAnalysis::sharedInstance().recordNetworkState();
  doAuthWithError(std::nullopt);
  // Goes straight to writeData, so no Timer entry is made for it and timerFired has nothing to
  // report.
  writeData(UnreadListMessage().messageData(), HttpConnection::kDefaultTimeout, HttpConnection::kUnreportedWriteTag);
}

void SessionManager::doSyncContentFlow(const wire::SyncResp& response) {
  receive::doSyncContentFlow(*this, response);
  const std::string& folderId = response.folderid();
  // Taken once and used for the whole step, so the question goes to the same delegate even if
  // another is set meanwhile. Without a delegate that answers for the items, the next key is used
  // and the folder's sync ended at once.
  const std::shared_ptr<YondaSDKDelegate> handedTo = delegate();
  if (!handedTo || !handedTo->onSyncItemsHanded) {
    addSyncKey(response.nextkey(), folderId);
    endFolderSync(folderId);
    return;
  }
  // The next key confirms the reply's items to the service: it is used only
  // once the delegate has kept them. The question follows the items on the
  // callback queue; the answer comes back to the connection queue, and the
  // folder's sync ends with it (a sync asked for meanwhile waits for it).
  (void)takeFolderSyncReply(folderId);
  // The delegate may keep the answer for as long as it likes and call it from another thread, so
  // it holds the session weakly and posts the rest to the connection queue.
  std::weak_ptr<SessionManager> weak = weak_from_this();
  auto answer = [weak, folderId, nextKey = response.nextkey()](bool kept) {
    if (auto self = weak.lock())
      self->onConnectionQueueAsync([weak, folderId, nextKey, kept] {
        if (auto self = weak.lock()) self->settleSyncReply(folderId, nextKey, kept);
      });
  };
  onCallbackQueue([handedTo, instance = instanceServer(), answer = std::move(answer)]() mutable {
    handedTo->onSyncItemsHanded(instance, std::move(answer));
  });
}

void SessionManager::onProcessNotice(const wire::GetItemUnreadResp& notice) { receive::onProcessNotice(*this, notice); }

void SessionManager::onRecvUnreadNumber(const nlohmann::json& userCounts, const nlohmann::json& groupCounts) {
  receive::onRecvUnreadNumber(*this, userCounts, groupCounts);
}

void SessionManager::onRecvUnreadNumberWithBlockGroup(const nlohmann::json& blockGroupCounts) {
  receive::onRecvUnreadNumberWithBlockGroup(*this, blockGroupCounts);
}

void SessionManager::missCallFromUser(const base::Notification& notification) {
  receive::missCallFromUser(*this, notification);
}

namespace session_manager {

// Text of a field given as text or number; nothing when absent or of another type.
std::optional<std::string> textField(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  return std::nullopt;
}

// Takes 8 as well as "8". For "8a" the conversion stops after one of two characters, so the value
// is refused; empty or too large text throws, which also ends as nothing.
std::optional<int64_t> intField(const nlohmann::json& object, const char* key) {
  auto text = textField(object, key);
  if (!text) return std::nullopt;
  try {
    size_t used = 0;
    int64_t v = std::stoll(*text, &used);
    if (used != text->size()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

// Entries that are neither text nor whole numbers are skipped: ["1", 2, null] gives "1" and "2". A
// missing list and an empty one both give an empty result.
std::vector<std::string> usersField(const nlohmann::json& object) {
  std::vector<std::string> users;
  auto it = object.find("users");
  if (it == object.end() || !it->is_array()) return users;
  for (const auto& u : *it) {
    if (u.is_string())
      users.push_back(u.get<std::string>());
    else if (u.is_number_integer())
      users.push_back(std::to_string(u.get<int64_t>()));
  }
  return users;
}

}  // namespace session_manager

// A conference packet: {"cmd", "code", "from", "groupid", "roomid", "key",
// "users", "starttime", "endtime"}; cmd 8 is an event whose "type" 1 to 6
// says joined, muted, unmuted, kicked, left or ending in "intime" seconds.
// Anything that is not such an object is logged and dropped.
void SessionManager::onReceiveConfeneceCallback(const base::Data& content) {
  // A failed parse becomes a JSON null, which is not an object, so unreadable content and content
  // of the wrong shape leave the same way.
  nlohmann::json packet = base::json::parse(content).value_or(nullptr);
  if (!packet.is_object()) {
    PLX_LOG_ERROR("conference packet is not a JSON object ({} bytes), dropped", content.size());
    return;
  }
  auto cmd = session_manager::intField(packet, "cmd");
  if (!cmd) {
    PLX_LOG_ERROR("conference packet without a command, dropped");
    return;
  }
  auto d = delegate();
  if (!d) return;
  YondaSDK* instance = instanceServer();
  const auto from = session_manager::textField(packet, "from");
  const auto groupId = session_manager::textField(packet, "groupid");
  const auto roomId = session_manager::textField(packet, "roomid");
  std::vector<std::string> users = session_manager::usersField(packet);
  // Events end inside this branch and do not reach onReceiveConfeneceCallback. A missing or
  // unreadable type becomes 0 and ends in the default case.
  if (*cmd == 8) {
    auto type = session_manager::intField(packet, "type").value_or(0);
    const std::string room = roomId.value_or(""), group = groupId.value_or(""), op = from.value_or("");
    onCallbackQueue([d, type, room, group, op, users, intime = int32_t(session_manager::intField(packet, "intime").value_or(0))] {
      switch (type) {
        case 1:
          if (d->conferenceJoinedWith) d->conferenceJoinedWith(room, group, users);
          break;
        case 2:
          if (d->conferenceMutedWith) d->conferenceMutedWith(room, group, op, users);
          break;
        case 3:
          if (d->conferenceUnmutedWith) d->conferenceUnmutedWith(room, group, op, users);
          break;
        case 4:
          if (d->conferenceKickedWith) d->conferenceKickedWith(room, group, op, users);
          break;
        case 5:
          if (d->conferenceLeftWith) d->conferenceLeftWith(room, group, users);
          break;
        case 6:
          if (d->conferenceWillbeEndWith)
            d->conferenceWillbeEndWith(room, group, intime);
          break;
        default:
          PLX_LOG_WARN("conference event of unknown type {}", type);
      }
    });
    return;
  }
  std::optional<base::Error> error;
  // No code counts as success, and so does 200 as text or number. Code 403 makes an error with the
  // number 403; text that is not a number makes one with 0.
  if (auto code = session_manager::textField(packet, "code"); code && *code != "200") {
    int64_t n = session_manager::intField(packet, "code").value_or(0);
    error = base::Error::make(std::string(kYondaErrorDomain), int(n), "conference command failed");
  }
  // For this command the signed-in user is taken out of the list: for user "101", "101" and "102"
  // become just "102".
  if (*cmd == 7) {
    std::string me = userId();
    users.erase(std::remove(users.begin(), users.end(), me), users.end());
  }
  YondaSDKDelegate::Users userList;
  if (packet.contains("users")) userList = users;
  onCallbackQueue([d, instance, cmd = int32_t(*cmd), from, groupId, roomId, key = session_manager::textField(packet, "key"), userList,
                   start = session_manager::textField(packet, "starttime"), end = session_manager::textField(packet, "endtime"), error] {
    if (d->onReceiveConfeneceCallback)
      d->onReceiveConfeneceCallback(instance, cmd, from, groupId, roomId, key, userList, start, end, error);
  });
}

void SessionManager::conferenceExpiredRoomID(const std::string& roomId, const std::string& key) {
  PLX_LOG_INFO("conference room {} expired", roomId);
  auto d = delegate();
  onCallbackQueue([d, roomId, key] {
    if (d && d->conferenceExpiredWithRoomID) d->conferenceExpiredWithRoomID(roomId, key);
  });
}

// --- Write confirmations ------------------------------------------------------------------------

void SessionManager::onReceiveSocketWriteTag(long tag) {
  assertOnConnectionQueue(__func__);
  std::string key = std::to_string(tag);
  // The index may be a message, a File key or a slice that leads through its fid to the upload; a
  // later match replaces an earlier one. Nothing is removed, since a write that left the socket is
  // not yet a reply.
  std::optional<std::string> found;
  {
    std::lock_guard lock(mutex_);
    if (auto t = pendingTagLocked(PendingKind::Item, key)) found = t;
    if (auto t = pendingTagLocked(PendingKind::File, key)) found = t;
    if (const Pending* write = findPendingLocked(PendingKind::FileWrite, key)) {
      if (auto t = pendingTagLocked(PendingKind::File, write->fid)) found = t;
    }
  }
  std::optional<std::pair<int32_t, int32_t>> slice;
  if (found) {
    std::lock_guard lock(mutex_);
    if (const Pending* write = findPendingLocked(PendingKind::FileWrite, key)) slice = write->slice;
  }
  if (!found) return;
  auto d = delegate();
  if (!d) return;
  YondaSDK* instance = instanceServer();
  onCallbackQueue([d, instance, tag = tagValue(*found), slice] {
    if (d->onSendPreBack) d->onSendPreBack(instance, tag);
    // An upload's slice has left the socket: its progress.
    if (slice && d->onFileProgress)
      d->onFileProgress(instance, tag, uint32_t(slice->first), uint32_t(slice->second), std::nullopt);
  });
}

// The caller must hold mutex_, as for the other methods ending in Locked. Slices are stored by
// write index, so the whole table is searched for the file's id.
void SessionManager::forgetUploadLocked(const std::string& fid) {
  std::erase_if(pending_, [&](const auto& entry) {
    return entry.first.first == PendingKind::FileWrite && entry.second.fid == fid;
  });
}

// The pointer leads into the table, so use it just while the lock is held; afterwards another
// thread may erase the entry.
const SessionManager::Pending* SessionManager::findPendingLocked(PendingKind kind, const std::string& key) const {
  auto it = pending_.find({kind, key});
  return it == pending_.end() ? nullptr : &it->second;
}

std::optional<std::string> SessionManager::pendingTagLocked(PendingKind kind, const std::string& key) const {
  if (const Pending* p = findPendingLocked(kind, key)) return p->tag;
  return std::nullopt;
}

// Keys are ordered by kind and then by text, and empty text sorts first, so the search starts at
// the first entry of the kind and stops where the next kind begins.
size_t SessionManager::countPendingLocked(PendingKind kind) const {
  auto from = pending_.lower_bound({kind, std::string()});
  size_t n = 0;
  for (auto it = from; it != pending_.end() && it->first.first == kind; ++it) ++n;
  return n;
}

// Moves the entries of one kind out as pairs of key and tag, and goes on from the iterator erase
// returns. The Timer entries of the same requests stay, so the caller still has to end each with
// endRequest.
std::vector<std::pair<std::string, std::string>> SessionManager::takePendingLocked(PendingKind kind) {
  std::vector<std::pair<std::string, std::string>> taken;
  auto it = pending_.lower_bound({kind, std::string()});
  while (it != pending_.end() && it->first.first == kind) {
    taken.emplace_back(it->first.second, std::move(it->second.tag));
    it = pending_.erase(it);
  }
  return taken;
}

// --- Observers ----------------------------------------------------------------------------------

SessionManager::PendingCounts SessionManager::pendingCounts() const {
  std::lock_guard lock(mutex_);
  PendingCounts c;
  c.timers = countPendingLocked(PendingKind::Timer);
  c.tags = countPendingLocked(PendingKind::Item);
  c.fileTags = countPendingLocked(PendingKind::File);
  // Counts just the File entries that hold a record, so files can be smaller than fileTags.
  for (const auto& [key, p] : pending_)
    if (key.first == PendingKind::File && p.record) ++c.files;
  c.uuidByFile = countPendingLocked(PendingKind::FileWrite);
  c.forwards = countPendingLocked(PendingKind::Forward);
  c.apps = countPendingLocked(PendingKind::App);
  c.noticeSyncs = noticeSyncKeyDict_.size();
  for (const auto& [folder, metas] : sendMetaDict_) c.sendMetas += metas.size();
  return c;
}

std::optional<std::string> SessionManager::tagForIndex(const std::string& index) const {
  std::lock_guard lock(mutex_);
  return pendingTagLocked(PendingKind::Item, index);
}

std::optional<std::string> SessionManager::fileTagFor(const std::string& fid) const {
  std::lock_guard lock(mutex_);
  return pendingTagLocked(PendingKind::File, fid);
}

// A null result means either no entry for the id or an entry without a record. The returned
// pointer shares ownership, so the record stays usable after its entry is erased.
std::shared_ptr<FileMetaMessage> SessionManager::downloadRecord(const std::string& fid) const {
  std::lock_guard lock(mutex_);
  const Pending* p = findPendingLocked(PendingKind::File, fid);
  return p ? p->record : nullptr;
}

}  // namespace parlix
