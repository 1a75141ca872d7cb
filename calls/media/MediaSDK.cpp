/*
 * Puts a small call interface over one MediaManager and turns that manager's state reports into
 * delegate calls and notifications. Commands go down: user and room ids become SIP addresses, the
 * caller's identity is set, and the manager then places the call. Reports come back through the
 * two mediaCallFromUser overloads, which queue the delegate's handler on the main queue and post
 * to the default notification center. A tunnel attached before startWithYondaPort also supplies
 * the identity used for answering. The mutex guards the delegate and the mute flag.
 */
#include "calls/media/MediaSDK.h"

#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "sdk/Core/Manager/SIPManager.h"

namespace parlix {

// The manager is given its delegate here because the constructor has no shared_ptr to itself to
// hand out yet.
std::shared_ptr<MediaSDK> MediaSDK::make(MediaManager::Options options) {
  std::shared_ptr<MediaSDK> sdk(new MediaSDK(std::move(options)));
  sdk->manager_->setDelegate(sdk);
  return sdk;
}

// The domain is copied in the initializer list, before the body moves the options away.
MediaSDK::MediaSDK(MediaManager::Options options) : domain_(options.sipDomain) {
  manager_ = MediaManager::make(std::move(options));
}

void MediaSDK::setDelegate(std::weak_ptr<MediaSDKDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

void MediaSDK::startWithYondaPort(int32_t port) {
  manager_->setYondaPort(port);
  if (!manager_->startLibLinphone()) return;
  // Registered before any call comes in, so answering one finds the contact.
  if (auto tunnel = tunnel_.lock())
    if (const std::string uid = tunnel->ownUid(); !uid.empty()) manager_->setSipUserId(userAddress(uid));
}

int32_t MediaSDK::mediaPort() const { return manager_->mediaPort(); }

void MediaSDK::attachTunnel(SIPManager& tunnel) {
  // This stays empty unless a shared_ptr owns the tunnel, and startWithYondaPort then sets no
  // identity.
  tunnel_ = tunnel.weak_from_this();
  // The tunnel's callbacks hold the manager weakly, so they don't prolong its life; once it is
  // gone they return nullopt, as it does itself for text it leaves unchanged.
  std::weak_ptr<MediaManager> weak = manager_;
  tunnel.setRewrites(
      [weak](const std::string& text) -> std::optional<std::string> {
        auto manager = weak.lock();
        return manager ? manager->rewriteOutgoing(text) : std::nullopt;
      },
      [weak](const std::string& text) -> std::optional<std::string> {
        auto manager = weak.lock();
        return manager ? manager->rewriteIncoming(text) : std::nullopt;
      });
}

std::string MediaSDK::userAddress(const std::string& uid) const { return "sip:" + uid + "@" + domain_; }

std::string MediaSDK::roomAddress(const std::string& roomId) const { return "sip:" + roomId + "@www." + domain_; }

void MediaSDK::callUser(const std::string& uid, const std::string& from, base::Error* error) {
  PLX_LOG_INFO("------------ call from {} to {}", from, uid);
  manager_->setSipUserId(userAddress(from));
  // An empty uid is passed on as empty, not as "sip:@" plus the domain.
  manager_->call(uid.empty() ? std::string() : userAddress(uid), "", false, error);
}

void MediaSDK::callRoom(const std::string& roomId, const std::string& from, const std::string& key,
                        base::Error* error) {
  PLX_LOG_INFO("------------ call from {} to {}", from, roomId);
  auto& defaults = base::UserDefaults::standard();
  // Removing the entry for an empty key keeps an earlier room's key from staying behind for this
  // call.
  if (key.empty())
    defaults.removeObjectForKey(kRoomKeyDefault);
  else
    defaults.setObject(base::PlistValue(key), kRoomKeyDefault);
  manager_->setSipUserId(userAddress(from));
  manager_->call(roomId.empty() ? std::string() : roomAddress(roomId), "", false, error);
}

void MediaSDK::callAccept(base::Error* error) { manager_->acceptCallWithError(error); }

void MediaSDK::callTerminate() { manager_->terminateCall(); }
void MediaSDK::callTerminateWithUser(const std::string& uid) { manager_->terminateCall(uid); }

// True mutes. A repeated value stops here, and the lock is released before the manager is called.
void MediaSDK::setEnableMicrophone(bool muted) {
  {
    std::lock_guard lock(mutex_);
    if (microphoneMuted_ == muted) return;
    microphoneMuted_ = muted;
  }
  manager_->setMute(muted);
}

bool MediaSDK::enableMicrophone() const {
  std::lock_guard lock(mutex_);
  return microphoneMuted_;
}

void MediaSDK::mediaCallFromUser(const std::string& uid, int state) {
  // Without a uid the state is dropped and reported as an error instead.
  if (uid.empty()) {
    mediaCallFromUser(uid, base::Error::make(std::string(kErrorWithoutUidDomain), kErrorWithoutUid, ""));
    return;
  }
  using Method = std::function<void(const std::string&)> MediaSDKDelegate::*;
  Method method = nullptr;
  std::string_view name;
  switch (state) {
    case kMediaCallIncoming:
      method = &MediaSDKDelegate::mediaCallIncomingByUser;
      name = kNotificationIncoming;
      break;
    case kMediaCallConnected:
      method = &MediaSDKDelegate::mediaCallConnectedByUser;
      name = kNotificationConnected;
      break;
    case kMediaCallEnded:
      method = &MediaSDKDelegate::mediaCallEndByUser;
      name = kNotificationEnd;
      break;
    case kMediaCallPausedOrBusy:
      method = &MediaSDKDelegate::mediaCallRemotePauseByUser;
      name = kNotificationRemotePause;
      break;
    default:
      // Other states produce neither a delegate call nor a notification.
      return;
  }
  std::shared_ptr<MediaSDKDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    delegate = delegate_.lock();
  }
  // The handlers are std::function members that may be unset, and calling an empty one would
  // throw.
  if (delegate && (*delegate).*method) {
    // The captured shared_ptr keeps the delegate alive until the queued call has run.
    base::MainQueue::shared().async([delegate, method, uid] { ((*delegate).*method)(uid); });
  } else {
    PLX_LOG_VERBOSE("------------ MediaSDK delegate not support method for {}", name);
  }
  // Observers run before the delegate's method for the same event.
  base::NotificationCenter::defaultCenter().post(name, this, {{"uid", uid}});
  PLX_LOG_VERBOSE("------------ Notification {} fired", name);
}

void MediaSDK::mediaCallFromUser(const std::string& uid, const base::Error& error) {
  std::shared_ptr<MediaSDKDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    delegate = delegate_.lock();
  }
  if (delegate && delegate->mediaCallError) {
    base::MainQueue::shared().async([delegate, error, uid] { delegate->mediaCallError(error, uid); });
  }
  base::Notification n;
  n.name = std::string(kNotificationError);
  n.sender = this;
  // Observers find the error and uid as a pair in the object, whereas state notifications carry
  // the uid under the "uid" key.
  n.object = std::make_pair(error, uid);
  base::NotificationCenter::defaultCenter().post(n);
  PLX_LOG_VERBOSE("------------ Notification NotificationMediaCallError fired");
}

}  // namespace parlix
