/*
 * Turns application calls into work on the session or the gateway connection, and passes timeouts,
 * short responses and upload progress back to the delegate. init() builds session and connection
 * as a pair and publishes them under mutex_; unInityonda() moves them out again. Commands to the
 * session run through onServer(), which holds serverMutex_ for the whole task, while mutex_ is
 * held only to copy or swap members; where both are needed, serverMutex_ comes first. Item senders
 * check isRunning() inside the task, so no set-up or tear-down comes between check and send.
 * Signing in needs only init(); sending items needs a running, connected session.
 */
#include "sdk/Core/YondaSDK.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <climits>
#include <random>
#include <utility>

#include "platform/base/Clock.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/SharedInstance.h"
#include "platform/net/Reachability.h"
#include "sdk/Core/Helper/CoreHelper.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/InnerAnalysis.h"
#include "sdk/Core/Manager/ReachabilityManager.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "sdk/Core/Manager/SessionManager.h"
#include "sdk/Core/Manager/StateManager.h"
#include "sdk/Core/SdkContext.h"
#include "sdk/Core/YondaError.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/Network/HttpConnection.h"
#include "sdk/Network/Request/HttpRequest.h"
#include "sdk/Network/Request/YondaSDKHttp.h"
#include "sdk/Services/Auth/CredentialCipher.h"

namespace parlix {

namespace yonda_sdk {

// Goes with code 13, for a session that is absent or not running. kYondaNotRunningText goes with
// code 31, for one that runs without a channel.
constexpr std::string_view kNotRunningText = "SDK is not running";
constexpr std::string_view kMissingArgumentText = "missing argument";
constexpr std::string_view kWorkFolderMissingText = "work folder does not exist";
constexpr std::string_view kNotAFolderText = "work folder is not a folder";
constexpr std::string_view kFileMissingText = "file does not exist";
constexpr std::string_view kThumbnailMissingText = "thumbnail does not exist";
constexpr std::string_view kThumbnailTooLargeText = "thumbnail is too large";
// The "type" of the unread-number notice: the application's badge.
constexpr int32_t kUnreadNumberBadgeType = 1;

base::SharedInstance<YondaSDK>& sharedSlot() {
  static auto& instance = base::SharedInstance<YondaSDK>::forProcess();
  return instance;
}

}  // namespace yonda_sdk

// The reference holds no share in the facade; a caller that must keep it alive takes
// sharedInstancePtr().
YondaSDK& YondaSDK::sharedInstance() { return *sharedInstancePtr(); }

std::shared_ptr<YondaSDK> YondaSDK::sharedInstancePtr() {
  return yonda_sdk::sharedSlot().get([] { return make(); });
}

std::shared_ptr<YondaSDK> YondaSDK::make() { return make(Options{}); }

// The facade has to be owned by a shared_ptr, because fenroShortRequest() calls
// shared_from_this().
std::shared_ptr<YondaSDK> YondaSDK::make(Options options) {
  return std::shared_ptr<YondaSDK>(new YondaSDK(std::move(options)));
}

namespace yonda_sdk {
// An explicit context wins and options.sipManager is then not looked at. A SIP manager alone gives
// shared settings with a bridge of its own, and neither gives the default context.
std::shared_ptr<SdkContext> contextFor(const YondaSDK::Options& options) {
  if (options.context) return options.context;
  if (options.sipManager) return SdkContext::withSip(options.sipManager);
  return SdkContext::shareInstance();
}
}  // namespace yonda_sdk

// contextFor() reads the member options_, since the argument has been moved from by then; options_
// must therefore stay declared before context_.
YondaSDK::YondaSDK(Options options)
    : options_(std::move(options)),
      context_(yonda_sdk::contextFor(options_)),
      queue_(base::SerialQueue::make(std::string(kQueueName))) {}

YondaSDK::~YondaSDK() {
  // Without the facade nothing may reconnect or report to it any more.
  if (session_) {
    // The retry flag and the pending reconnect go before the socket is closed below, so that the
    // loss of the channel finds nothing left that would connect again.
    session_->isRetry = false;
    session_->cancelReconnect();
    session_->setDelegate(nullptr);
  }
  if (connection_) connection_->closeSocket();
  if (reachability_) {
    // stop() runs later on the main queue, possibly after this destructor has ended. The task
    // holds its own share of the manager, which keeps it alive until then.
    auto r = std::move(reachability_);
    base::MainQueue::shared().async([r] { r->stop(); });
  }
}

// Runs the task at once on the caller's thread and returns when it is done, which is why the
// callers' lambdas may capture locals and arguments by reference and hand results back through
// them. The lock is released even if the task throws.
void YondaSDK::onServer(const std::function<void()>& task) const {
  std::lock_guard lock(serverMutex_);
  task();
}

// One lock covers all three pointers, so they belong to the same set-up. The copies keep the
// objects alive even if unInityonda() clears the members meanwhile, and the caller uses them with
// mutex_ already released.
YondaSDK::Parts YondaSDK::parts() const {
  std::lock_guard lock(mutex_);
  return Parts{session_, connection_, delegate_};
}

std::shared_ptr<SessionManager> YondaSDK::session() const { return parts().session; }
std::shared_ptr<HttpConnection> YondaSDK::connection() const { return parts().connection; }

bool YondaSDK::isSetUp() const {
  std::lock_guard lock(mutex_);
  return setUp_;
}

// --- Set-up ----------------------------------------------------------------

bool YondaSDK::init(const std::string& workFolder, int32_t platform, const std::string& channel,
                    const std::string& clientId, const std::string& version, const std::string& language,
                    std::shared_ptr<YondaSDKDelegate> delegate, base::Error* error) {
  // Starting from true, a call on a facade that is already set up succeeds and changes nothing;
  // another folder, client id or delegate takes effect only after unInityonda().
  bool ok = true;
  onServer([&] {
    if (isSetUp()) return;
    // An empty client id leaves all five settings as they were, not just the id. The settings are
    // written before the folder is checked, so they stay even when init() then fails.
    if (!clientId.empty()) {
      auto& settings = context_->coreManager();
      settings.setPlatform(platform);
      settings.setChannel(channel);
      settings.setClientId(clientId);
      settings.setClientVersion(version);
      settings.setClientLanguage(language);
    }
    // Existence is tested first, so a missing folder reports 21, and 24 is left for a path that
    // exists but is something else.
    if (!base::file::exists(workFolder)) {
      base::setError(error, makeYondaError(kYondaErrorWorkFolderMissing, yonda_sdk::kWorkFolderMissingText));
      ok = false;
      return;
    }
    if (!base::file::isDirectory(workFolder)) {
      base::setError(error, makeYondaError(kYondaErrorNotAFolder, yonda_sdk::kNotAFolderText));
      ok = false;
      return;
    }

    // Session and connection need each other. The session is made first and goes into the
    // connection's dependencies, then it is given the finished connection and that connection's
    // queue.
    auto session = std::make_shared<SessionManager>(context_);
    HttpConnection::Dependencies deps;
    deps.session = session;
    deps.transportFactory = options_.transportFactory;
    deps.ping = options_.ping;
    deps.gatewayHosts = options_.gatewayHosts;
    auto connection = HttpConnection::make(std::move(deps));
    session->setClient(connection);
    session->initWithCachePath(workFolder, connection->queue(), this);
    session->setDelegate(delegate);
    context_->sipManager().setHttpconnection(connection);
    // The tunnel's port is what the SIP core is started with.
    context_->sipManager().bindTunnel();

    // Upload progress is only computed when someone listens for it.
    if (delegate && delegate->onShortProgress) {
      std::weak_ptr<YondaSDKDelegate> weakDelegate = delegate;
      onShortProgress = [this, weakDelegate](double progress, int32_t callbackId) {
        // The delegate is locked on every call because the callback does not keep it alive, and
        // its function is tested again because it may have been cleared since init().
        if (auto d = weakDelegate.lock(); d && d->onShortProgress) d->onShortProgress(this, progress, callbackId);
      };
    } else {
      onShortProgress = nullptr;
    }

    std::shared_ptr<ReachabilityManager> reachability;
    if (options_.watchReachability) {
      // A strong pointer would let the reachability callback keep the session alive after
      // unInityonda(); with the weak one, late network changes are simply dropped.
      std::weak_ptr<SessionManager> weakSession = session;
      reachability = std::make_shared<ReachabilityManager>([weakSession](bool reachable) {
        if (auto s = weakSession.lock()) s->setIsReachability(reachable);
      });
      // The notifier lives on the main queue.
      base::MainQueue::shared().async(
          [reachability] { reachability->start(net::Reachability::forInternetConnection()); });
    }

    {
      // Members are filled last and under one lock. The error returns above leave the facade
      // untouched, and whoever sees setUp_ true also finds the session and the connection in
      // place.
      std::lock_guard lock(mutex_);
      workFolder_ = workFolder;
      session_ = std::move(session);
      connection_ = std::move(connection);
      delegate_ = std::move(delegate);
      reachability_ = std::move(reachability);
      setUp_ = true;
    }
    InnerAnalysis::sharedInstance().recordSDKInit();
  });
  return ok;
}

// Undoes init() so that it can be called again; without a set-up it does nothing. The members are
// emptied first under mutex_, so from then on other threads find no session, and the objects are
// shut down through the local pointers with mutex_ released.
void YondaSDK::unInityonda() {
  onServer([&] {
    std::shared_ptr<SessionManager> session;
    std::shared_ptr<HttpConnection> connection;
    std::shared_ptr<ReachabilityManager> reachability;
    {
      std::lock_guard lock(mutex_);
      if (!setUp_) return;
      setUp_ = false;
      session = std::move(session_);
      connection = std::move(connection_);
      reachability = std::move(reachability_);
      delegate_.reset();
      workFolder_.clear();
    }
    onShortProgress = nullptr;
    // Retrying is switched off and the delegate detached before the socket closes, so this
    // deliberate close neither starts a reconnect nor reaches the application as a lost
    // connection.
    session->isRetry = false;
    session->isRunning = false;
    session->cancelReconnect();
    session->setDelegate(nullptr);
    connection->closeSocket();
    if (reachability) base::MainQueue::shared().async([reachability] { reachability->stop(); });
    // The next init() starts with fresh shared settings and state. The new AnalysisManager also
    // checks for finished traffic days again with its first counted bytes.
    AnalysisManager::purgeSharedInstance();
    CoreManager::purgeSharedInstance();
    InnerAnalysis::purgeSharedInstance();
    StateManager::purgeSharedInstance();
  });
}

bool YondaSDK::isRunning() const { return isRunning(nullptr); }

// Needs both a running session and a connected channel, and tells the two failures apart: code 13
// when there is no running session, code 31 when it runs but is not connected. The item senders
// pass their `error` straight through, so these are also the codes their callers see.
bool YondaSDK::isRunning(base::Error* error) const {
  auto p = parts();
  if (!p.session || !p.session->isRunning) {
    base::setError(error, makeYondaError(kYondaErrorNotRunning, yonda_sdk::kNotRunningText));
    return false;
  }
  if (!p.session->isConnected) {
    base::setError(error, makeYondaError(kYondaErrorDisconnected, kYondaNotRunningText));
    return false;
  }
  return true;
}

// Empty before init(), which also affects the ids built from it in getVoiceSpanId() and
// newFileId().
std::string YondaSDK::userId() const {
  auto s = session();
  return s ? s->userId() : std::string();
}

// --- Sign-in and the channel ---------------------------------------------------

bool YondaSDK::yondaLogin(const std::string& username, const std::string& password, bool onBackGround,
                          double timeout, base::Error* error) {
  // Checked before the lock is taken, so missing credentials report code 11 even when the SDK was
  // never set up.
  if (username.empty() || password.empty()) {
    base::setError(error, makeYondaError(kYondaErrorMissingArgument, yonda_sdk::kMissingArgumentText));
    return false;
  }
  return startSignIn(onBackGround, error, [&](HttpConnection& connection) {
    connection.startWithUsername(username, password, onBackGround, timeout);
    InnerAnalysis::sharedInstance().startRecordLoginWithAccount();
  });
}

bool YondaSDK::yondaLoginWithToken(const std::string& token, const std::string& refreshToken, bool onBackGround,
                                   double timeout, base::Error* error) {
  if (token.empty()) {
    base::setError(error, makeYondaError(kYondaErrorMissingArgument, yonda_sdk::kMissingArgumentText));
    return false;
  }
  return startSignIn(onBackGround, error, [&](HttpConnection& connection) {
    connection.startWithToken(token, refreshToken, onBackGround, timeout);
    InnerAnalysis::sharedInstance().startRecordLoginWithToken();
  });
}

// Common part of both sign-ins. It asks only for a session and not for isRunning(), since a
// sign-in is what gets the session running. True means the attempt was started, not that the user
// is signed in.
bool YondaSDK::startSignIn(bool onBackGround, base::Error* error, const std::function<void(HttpConnection&)>& start) {
  bool ok = true;
  onServer([&] {
    auto p = parts();
    if (!p.session) {
      base::setError(error, makeYondaError(kYondaErrorNotRunning, yonda_sdk::kNotRunningText));
      ok = false;
      return;
    }
    // Set before the start, so that a failure early in the attempt already finds the right answer
    // to whether it should be retried.
    p.session->isRetry = onBackGround;
    // The connection needs no null test of its own: it is set and cleared together with the
    // session under mutex_.
    start(*p.connection);
  });
  return ok;
}

void YondaSDK::yondaLogout(double timeout) {
  onServer([&] {
    // Nothing to sign out of before a sign-in.
    if (auto s = session(); s && s->isRunning) {
      // A waiting reconnect is dropped first, so that it cannot bring the channel back up while
      // the sign-out is under way.
      s->cancelReconnect();
      s->sendLogout(timeout);
    }
  });
}

void YondaSDK::yondaPreClose(double timeout) {
  onServer([&] {
    if (auto s = session()) s->sendPreClose(timeout);
  });
}

// Sends the keep-alive whenever a session exists, but turns retrying back on only for a running
// one, so a client that never signed in does not start to reconnect.
void YondaSDK::yondaKeepAlive(double timeout) {
  onServer([&] {
    auto s = session();
    if (!s) return;
    // The application wants its channel again (back from the background):
    // a loss from now on is tried again, as before the pre-close.
    if (s->isRunning) s->setRetrying(true);
    s->sendKeepAlive(timeout);
  });
}

void YondaSDK::yondaClose(double timeout) {
  onServer([&] {
    auto s = session();
    if (!s) return;
    // Connection state is reset and a waiting reconnect cancelled before the close is sent. Unlike
    // yondaLogout(), this does not ask whether the session is running.
    context_->stateManager().resetState();
    s->cancelReconnect();
    s->sendClose(timeout);
  });
}

void YondaSDK::yondaReconnect() {
  onServer([&] {
    auto p = parts();
    if (!p.session) return;
    context_->stateManager().resetState();
    // Retry flag, attempt counter and running resources are reset before retryConnection(), so the
    // new attempt does not carry on the count of earlier failures or work with what the old
    // channel left behind.
    p.session->isRetry = true;
    p.session->retryConnectTimes = 0;
    p.session->resetRunningResources();
    p.connection->retryConnection();
  });
}

// Only an absent password is refused; an empty string is passed on to the connection. True says
// that a password was given, not that a server accepted it.
bool YondaSDK::yondaResetPassword(const std::optional<std::string>& password, base::Error* error) {
  if (!password) {
    base::setError(error, makeYondaError(kYondaErrorMissingArgument, yonda_sdk::kMissingArgumentText));
    return false;
  }
  onServer([&] {
    if (auto c = connection()) c->setPassword(*password);
  });
  return true;
}

std::optional<std::string> YondaSDK::yondaGetAuthString(const std::optional<std::string>& text) {
  return CredentialCipher::yondaGetAuthString(text);
}

std::optional<std::string> YondaSDK::yondaGetMAuth() const { return context_->coreManager().token(); }

std::string YondaSDK::getXWVersion() const { return context_->requestClient().xwVersion; }

// --- Plain HTTP -------------------------------------------------------------------

bool YondaSDK::fenroShortRequest(const std::string& request, const std::string& method, const std::string& params,
                                 int32_t callbackId, double timeout, const std::string& fileType,
                                 const std::optional<base::Data>& fileData, const nlohmann::json& customHeader,
                                 base::Error* /*error*/) {
  // The request gets only a weak pointer, so an answer still pending does not keep the facade
  // alive. No set-up is required, since context_ exists from construction, but without init()
  // there is no delegate to receive the result.
  std::weak_ptr<ShortRequestDelegate> self = shared_from_this();
  onServer([&] {
    HttpRequest::sendAsyncRequestWithMethod(method, request, params, fileType, fileData, customHeader, callbackId,
                                            timeout, self, context_->requestClient());
  });
  // The request is asynchronous, so its outcome comes through onShortResponse() or onTimeout()
  // with the same callbackId, and the error argument stays unused.
  return true;
}

std::optional<base::Data> YondaSDK::sendRequestWithMethod(const std::string& method, const std::string& url,
                                                          const nlohmann::json& body,
                                                          const nlohmann::json& customHeader, double timeout,
                                                          base::Error* error) {
  // A class operation: the application's default context.
  return YondaSDKHttp::sendRequestWithMethod(method, url, body, customHeader, timeout, error,
                                             SdkContext::shareInstance()->requestClient());
}

nlohmann::json YondaSDK::PBdecode(const base::Data& bytes) { return YondaSDKHttp::PBdecode(bytes); }

// The delegate copied by parts() stays alive through the call and is called without mutex_, so it
// may ask isRunning() or userId() from inside. After unInityonda() the delegate is gone and late
// timeouts are dropped.
void YondaSDK::onTimeout(int32_t callbackId, const base::Error& error) {
  if (auto d = parts().delegate; d && d->onTimeout) d->onTimeout(this, callbackId, error);
}

void YondaSDK::onShortResponse(const std::optional<std::string>& response, int32_t callbackId,
                               const std::optional<base::Error>& error) {
  if (auto d = parts().delegate; d && d->onShortResponse) d->onShortResponse(this, response, callbackId, error);
}

// --- Items ---------------------------------------------------------------------------

bool YondaSDK::yondaSendMsg(const std::string& toUid, const base::Data& body, const base::Data& extBody,
                            int32_t tag, int32_t type, double timeout, base::Error* error) {
  // False until the message has been handed to the session; isRunning() fills in the reason. True
  // does not mean delivered.
  bool ok = false;
  onServer([&] {
    if (!isRunning(error)) return;
    // session() cannot be null here: isRunning() has just seen it, and unInityonda() needs the
    // same serverMutex_ to remove it.
    session()->sendMessage(toUid, type, tag, body, extBody, timeout);
    ok = true;
  });
  return ok;
}

bool YondaSDK::yondaSendVoice(const std::string& toUid, const std::string& spanId, int32_t sequenceNo,
                              const std::optional<base::Data>& content, const std::optional<base::Data>& ext,
                              int32_t tag, double timeout, base::Error* error) {
  bool ok = false;
  onServer([&] {
    if (!isRunning(error)) return;
    // Absent content or extension data is sent as empty data, so the session does not see the
    // difference between the two.
    session()->sendVoice(toUid, content.value_or(base::Data{}), ext.value_or(base::Data{}), spanId, sequenceNo, tag,
                         timeout);
    ok = true;
  });
  return ok;
}

// Joins user, peer, time in milliseconds and a number from 1000 to 1999: user "u1" calling "u2"
// might give "u1-u2-1700000000000-1234". The random part tells apart spans made in the same
// millisecond in most cases but does not guarantee it.
std::string YondaSDK::getVoiceSpanId(const std::string& peerId) const {
  // One generator per thread, because std::mt19937 may not be used by several threads at once
  // without a lock.
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int> pick(1000, 1999);
  return userId() + "-" + peerId + "-" + std::to_string(static_cast<uint64_t>(base::Clock::nowMillis())) + "-" +
         std::to_string(pick(rng));
}

bool YondaSDK::yondaGetFile(const std::string& fileId, uint64_t fileLength, uint32_t pieceSize, int32_t tag,
                            uint32_t index, double timeout, base::Error* error) {
  bool ok = false;
  onServer([&] {
    if (!isRunning(error)) return;
    // This form fetches the piece the caller names by size and index; the overload below passes
    // neither and leaves the slicing to the session.
    session()->getFile(fileId, fileLength, pieceSize, tag, index, timeout);
    ok = true;
  });
  return ok;
}

bool YondaSDK::yondaGetFile(const std::string& fileId, uint64_t fileLength, int32_t tag, double timeout,
                            base::Error* error) {
  bool ok = false;
  onServer([&] {
    if (!isRunning(error)) return;
    session()->getFile(fileId, fileLength, tag, timeout);
    ok = true;
  });
  return ok;
}

// The send operations that need nothing but a running session go through here. The callback runs
// under serverMutex_ and before the return, so it may hold references to the caller's arguments.
bool YondaSDK::whenRunning(base::Error* error, const std::function<void(SessionManager&)>& send) {
  bool ok = false;
  onServer([&] {
    if (!isRunning(error)) return;
    send(*session());
    ok = true;
  });
  return ok;
}

bool YondaSDK::yondaSendGroupMsg(const std::string& groupId, const base::Data& body, const base::Data& extBody,
                                 int32_t tag, int32_t type, double timeout, base::Error* error) {
  return whenRunning(error,
                     [&](SessionManager& s) { s.sendGroupMessage(groupId, type, tag, body, extBody, timeout); });
}

bool YondaSDK::yondaSendGroupVoice(const std::string& groupId, const std::string& spanId, int32_t sequenceNo,
                                   const std::optional<base::Data>& content, const std::optional<base::Data>& ext,
                                   int32_t tag, double timeout, base::Error* error) {
  return whenRunning(error, [&](SessionManager& s) {
    s.sendGroupVoice(groupId, content.value_or(base::Data{}), ext.value_or(base::Data{}), spanId, sequenceNo, tag,
                     timeout);
  });
}

bool YondaSDK::yondaSendNoticeMessage(const std::string& peerId, int32_t type, const std::string& content,
                                      base::Error* error) {
  return whenRunning(error, [&](SessionManager& s) { s.sendNotice(peerId, type, content); });
}

bool YondaSDK::yondaSetUnreadNumber(int32_t number, int32_t tag, base::Error* error) {
  return whenRunning(error, [&](SessionManager& s) { s.sendUnreadNumber(yonda_sdk::kUnreadNumberBadgeType, number, tag); });
}

// --- Files -----------------------------------------------------------------------------------

bool YondaSDK::readThumbnail(const std::string& nailpath, base::Data& out, base::Error* error) {
  // Cleared first, so every failure leaves `out` empty. An empty path means that no thumbnail is
  // wanted and succeeds with empty data, whereas a path that names no regular file is an error.
  out.clear();
  if (nailpath.empty()) return true;
  if (!base::file::isRegularFile(nailpath)) {
    base::setError(error, makeYondaError(kYondaErrorWorkFolderMissing, yonda_sdk::kThumbnailMissingText));
    return false;
  }
  // Reading can still fail after the test above, for example when the file is not readable or has
  // just been removed, and is reported the same way.
  auto bytes = base::file::readData(nailpath);
  if (!bytes) {
    base::setError(error, makeYondaError(kYondaErrorWorkFolderMissing, yonda_sdk::kThumbnailMissingText));
    return false;
  }
  // A thumbnail of exactly kMaxThumbnailBytes still passes; one byte more is refused.
  if (bytes->size() > kMaxThumbnailBytes) {
    base::setError(error, makeYondaError(kYondaErrorThumbnailTooLarge, yonda_sdk::kThumbnailTooLargeText));
    return false;
  }
  out = std::move(*bytes);
  return true;
}

// Unique in this process and a plain file name: downloads are stored under it.
std::string YondaSDK::newFileId() const {
  // The counter is shared by all facades in the process, and the atomic increment gives every call
  // its own number. Two ids made by "u1" in the same millisecond differ in the last part, as in
  // "u1-1700000000000-1" and "u1-1700000000000-2".
  static std::atomic<uint64_t> counter{0};
  return userId() + "-" + std::to_string(static_cast<uint64_t>(base::Clock::nowMillis())) + "-" +
         std::to_string(++counter);
}

// Sends a local file to a user or to a group address already converted by groupPart(). It returns
// the new file id, or nothing with the reason in `error`. The checks go from the channel to the
// receiver, the file and the thumbnail, and the first that fails decides the error.
std::optional<std::string> YondaSDK::sendFileTo(const std::string& to, const std::string& path,
                                                const std::string& nailpath, const base::Data& extBody, int32_t tag,
                                                int32_t filetype, double timeout, base::Error* error) {
  std::optional<std::string> fid;
  onServer([&] {
    if (!isRunning(error)) return;
    if (to.empty()) {
      base::setError(error, makeYondaError(kYondaErrorMissingArgument, yonda_sdk::kMissingArgumentText));
      return;
    }
    if (path.empty() || !base::file::isRegularFile(path)) {
      // Missing files share code 21 with a missing working folder; only the text tells them apart.
      base::setError(error, makeYondaError(kYondaErrorWorkFolderMissing, yonda_sdk::kFileMissingText));
      return;
    }
    base::Data thumbnail;
    if (!readThumbnail(nailpath, thumbnail, error)) return;
    std::string id = newFileId();
    // The session can still refuse the file. The id is handed out only after it accepts, so a
    // caller does not wait for progress on an id that was never sent.
    if (!session()->sendFile(path, id, to, filetype, thumbnail, extBody, tag, timeout)) {
      base::setError(error, makeYondaError(kYondaErrorWorkFolderMissing, yonda_sdk::kFileMissingText));
      return;
    }
    fid = std::move(id);
  });
  return fid;
}

// Sends a file again by its existing id, without reading a local copy, so the caller must supply
// the length and piece size. On success it returns the same id it was given.
std::optional<std::string> YondaSDK::forwardFileTo(const std::string& to, const std::string& fid,
                                                   const std::string& nailpath, const base::Data& extBody,
                                                   int32_t tag, int32_t filetype, uint64_t fileLength,
                                                   uint32_t piecesize, double timeout, base::Error* error) {
  std::optional<std::string> result;
  onServer([&] {
    if (!isRunning(error)) return;
    if (to.empty() || fid.empty()) {
      base::setError(error, makeYondaError(kYondaErrorMissingArgument, yonda_sdk::kMissingArgumentText));
      return;
    }
    base::Data thumbnail;
    if (!readThumbnail(nailpath, thumbnail, error)) return;
    // The length is passed on as 32 bits. A larger one is capped instead of wrapping:
    // 5,000,000,000 becomes 4,294,967,295, where a plain cast would give 705,032,704.
    const uint32_t length = uint32_t(std::min<uint64_t>(fileLength, UINT32_MAX));
    session()->forwardFile(fid, to, filetype, length, thumbnail, extBody, piecesize, tag, timeout);
    result = fid;
  });
  return result;
}

std::optional<std::string> YondaSDK::yondaSendFileWithThumbnail(const std::string& toUid, const std::string& path,
                                                                const std::string& nailpath,
                                                                const base::Data& extBody, int32_t tag,
                                                                int32_t filetype, double timeout, base::Error* error) {
  return sendFileTo(toUid, path, nailpath, extBody, tag, filetype, timeout, error);
}

std::optional<std::string> YondaSDK::yondaSendGroupFileWithThumbnail(const std::string& groupId,
                                                                     const std::string& path,
                                                                     const std::string& nailpath,
                                                                     const base::Data& extBody, int32_t tag,
                                                                     int32_t filetype, double timeout,
                                                                     base::Error* error) {
  // Tested on the plain id, before groupPart() converts it. This comes ahead of the running check,
  // so an empty group id reports code 11 even when the SDK is not running.
  if (groupId.empty()) {
    base::setError(error, makeYondaError(kYondaErrorMissingArgument, yonda_sdk::kMissingArgumentText));
    return std::nullopt;
  }
  return sendFileTo(SessionManager::groupPart(groupId), path, nailpath, extBody, tag, filetype, timeout, error);
}

std::optional<std::string> YondaSDK::yondaForwardFileWithThumbnail(const std::string& toUid, const std::string& fid,
                                                                   const std::string& /*path*/,
                                                                   const std::string& nailpath,
                                                                   const base::Data& extBody, int32_t tag,
                                                                   int32_t filetype, uint64_t fileLength,
                                                                   uint32_t piecesize, double timeout,
                                                                   base::Error* error) {
  return forwardFileTo(toUid, fid, nailpath, extBody, tag, filetype, fileLength, piecesize, timeout, error);
}

std::optional<std::string> YondaSDK::yondaForwardGroupFileWithThumbnail(
    const std::string& groupId, const std::string& fid, const std::string& /*path*/, const std::string& nailpath,
    const base::Data& extBody, int32_t tag, int32_t filetype, uint64_t fileLength, uint32_t piecesize,
    double timeout, base::Error* error) {
  // Same rule as for a new group file: the plain id is tested before it is converted into an
  // address.
  if (groupId.empty()) {
    base::setError(error, makeYondaError(kYondaErrorMissingArgument, yonda_sdk::kMissingArgumentText));
    return std::nullopt;
  }
  return forwardFileTo(SessionManager::groupPart(groupId), fid, nailpath, extBody, tag, filetype, fileLength,
                       piecesize, timeout, error);
}

// --- Shielded groups -------------------------------------------------------------------------

void YondaSDK::syncBlockGroup(const std::string& groupId, const std::string& messageId) {
  onServer([&] {
    auto s = session();
    // Needs a session but not a connected channel, unlike syncGroup() and syncUnkeptFolders(),
    // which do nothing while offline.
    if (!s || groupId.empty()) return;
    s->syncBlockGroup(groupId, messageId);
  });
}

void YondaSDK::exitBlockGroup(const std::string& groupId) {
  onServer([&] {
    if (auto s = session()) s->exitBlockGroup(groupId);
  });
}

void YondaSDK::syncGroup(const std::string& groupId) {
  onServer([&] {
    auto s = session();
    // The null error means that a call made while offline is dropped without telling the caller.
    if (!s || groupId.empty() || !isRunning(nullptr)) return;
    s->syncGroup(groupId);
  });
}

void YondaSDK::syncUnkeptFolders() {
  onServer([&] {
    auto s = session();
    if (!s || !isRunning(nullptr)) return;
    s->syncUnkeptFolders();
  });
}

// No value means that there is no session, or that the session itself has no list to give; an
// empty list is a different answer.
std::optional<std::vector<std::string>> YondaSDK::getEnterGroups() const {
  auto s = session();
  return s ? s->getEnterGroups() : std::nullopt;
}

// --- SIP bridge ------------------------------------------------------------------------------

SIPManager& YondaSDK::sip() const {
  return context_->sipManager();
}

// Works before init() too, because the bridge comes from the context and not from the session.
int32_t YondaSDK::getyondaPort() const {
  int32_t port = 0;
  onServer([&] { port = sip().yondaPort(); });
  return port;
}

void YondaSDK::setSipMediaPort(int32_t port) {
  onServer([&] { sip().setMediaPort(port); });
}

// --- Conferences -------------------------------------------------------------------------

bool YondaSDK::conferenceCommand(const std::vector<std::string>* users, base::Error* error,
                                 const std::function<void(SessionManager&)>& send) {
  // A null `users` marks a command that takes no user list, while a list that is present but empty
  // is refused with code 11. The running check comes first, so an empty list on a stopped SDK
  // reports code 13.
  bool ok = false;
  onServer([&] {
    if (!isRunning(error)) return;
    if (users && users->empty()) {
      base::setError(error, makeYondaError(kYondaErrorMissingArgument, yonda_sdk::kMissingArgumentText));
      return;
    }
    send(*session());
    ok = true;
  });
  return ok;
}

bool YondaSDK::yondaConferenceRequestRoomWithGroupID(const std::string& groupId, const std::string& /*myuid*/,
                                                     base::Error* error) {
  // The session sends as the signed-in user; the uid argument adds nothing.
  return conferenceCommand(nullptr, error, [&](SessionManager& s) { s.conferenceRequestRoomWithGroupID(groupId); });
}

bool YondaSDK::yondaConferenceInviteUsers(const std::vector<std::string>& users, const std::string& groupId,
                                          const std::string& roomId, const std::string& key, base::Error* error) {
  // The list is passed twice: by address for the empty check, and by reference into the callback,
  // which has finished by the time this returns.
  return conferenceCommand(&users, error,
                           [&](SessionManager& s) { s.conferenceInviteUsers(users, groupId, roomId, key); });
}

bool YondaSDK::yondaConferenceFetchUsersinRoom(const std::string& roomId, const std::string& groupId,
                                               base::Error* error) {
  // Null because this command asks for the users of a room and has no list to check.
  return conferenceCommand(nullptr, error, [&](SessionManager& s) { s.conferenceFetchUsersinRoom(roomId, groupId); });
}

bool YondaSDK::yondaConferenceKickUsers(const std::vector<std::string>& users, const std::string& roomId,
                                        base::Error* error) {
  return conferenceCommand(&users, error, [&](SessionManager& s) { s.conferenceKickUsers(users, roomId); });
}

bool YondaSDK::yondaConferenceMuteUsers(const std::vector<std::string>& users, const std::string& roomId,
                                        base::Error* error) {
  return conferenceCommand(&users, error, [&](SessionManager& s) { s.conferenceMuteUsers(users, roomId); });
}

bool YondaSDK::yondaConferenceUnmuteUsers(const std::vector<std::string>& users, const std::string& roomId,
                                          base::Error* error) {
  return conferenceCommand(&users, error, [&](SessionManager& s) { s.conferenceUnmuteUsers(users, roomId); });
}

}  // namespace parlix
