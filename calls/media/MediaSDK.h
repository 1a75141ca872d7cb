#pragma once
// The one entry for voice calls: owns the SIP core driver, starts it on the
// SIP tunnel's port, turns uids and rooms into SIP addresses, and reports
// every call event twice: to its delegate (later, on the main queue) and as
// a notification posted at once with this facade as sender.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "calls/media/MediaManager.h"
#include "platform/base/Error.h"

namespace parlix {

class SIPManager;

// Every method is optional.
struct MediaSDKDelegate {
  std::function<void(const std::string& uid)> mediaCallIncomingByUser;
  std::function<void(const std::string& uid)> mediaCallConnectedByUser;
  std::function<void(const std::string& uid)> mediaCallEndByUser;
  std::function<void(const std::string& uid)> mediaCallRemotePauseByUser;
  std::function<void(const base::Error& error, const std::string& uid)> mediaCallError;
};

class MediaSDK : public MediaManagerDelegate, public std::enable_shared_from_this<MediaSDK> {
 public:
  static constexpr std::string_view kNotificationIncoming = "NotificationMediaCallIncoming";
  static constexpr std::string_view kNotificationConnected = "NotificationMediaCallConnected";
  static constexpr std::string_view kNotificationEnd = "NotificationMediaCallEnd";
  static constexpr std::string_view kNotificationRemotePause = "NotificationMediaCallRemotePause";
  static constexpr std::string_view kNotificationError = "NotificationMediaCallError";
  static constexpr std::string_view kRoomKeyDefault = "yondaRoomCreateKey";
  static constexpr int kErrorWithoutUid = 102;
  static constexpr std::string_view kErrorWithoutUidDomain = "media call without uid";

  static std::shared_ptr<MediaSDK> make(MediaManager::Options options);

  void setDelegate(std::weak_ptr<MediaSDKDelegate> delegate);
  // Starts the core on the tunnel's port; mediaPort() is then the core's own
  // port, for YondaSDK::setSipMediaPort.
  void startWithYondaPort(int32_t port);
  int32_t mediaPort() const;
  // Lets the core's SIP texts through the tunnel's rewrites (relay
  // registration and addresses); the tunnel holds the core weakly. A start
  // after it registers the tunnel's signed-in user with the core.
  void attachTunnel(SIPManager& tunnel);
  MediaManager& sharedMediaManager() const { return *manager_; }

  // Calls a user; the error receives 1000, 1001 (refused) or 1002 (placed,
  // with a poor network).
  void callUser(const std::string& uid, const std::string& from, base::Error* error);
  // Calls a room; its key goes with the room's signals.
  void callRoom(const std::string& roomId, const std::string& from, const std::string& key, base::Error* error);
  void callAccept(base::Error* error);
  void callTerminate();
  // Ends only the call with `uid`.
  void callTerminateWithUser(const std::string& uid);
  // True mutes the microphone.
  void setEnableMicrophone(bool muted);
  bool enableMicrophone() const;

  void mediaCallFromUser(const std::string& uid, int state) override;
  void mediaCallFromUser(const std::string& uid, const base::Error& error) override;

  std::string userAddress(const std::string& uid) const;
  std::string roomAddress(const std::string& roomId) const;

 private:
  explicit MediaSDK(MediaManager::Options options);

  std::string domain_;
  std::shared_ptr<MediaManager> manager_;
  std::weak_ptr<SIPManager> tunnel_;
  mutable std::mutex mutex_;
  std::weak_ptr<MediaSDKDelegate> delegate_;
  bool microphoneMuted_ = false;
};

}  // namespace parlix
