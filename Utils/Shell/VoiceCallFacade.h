#pragma once
// What the call manager needs of the media side: the calls feature puts a
// factory in place at launch (its SIP-backed facade); without one the
// manager logs in with no media and every call operation is refused.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/Error.h"

namespace parlix {

// The screen attached to a call, or the manager itself: each member is
// optional; an empty one means "does not answer it". Main queue.
struct VoiceCallEvents {
  // The peer of the screen's call; empty hears the events of any call.
  std::string peerUid;
  std::function<void(const std::string& uid)> mediaCallIncomingByUser;
  std::function<void(const std::string& uid)> mediaCallConnectedByUser;
  std::function<void(const std::string& uid)> mediaCallEndByUser;
  std::function<void(const std::string& uid)> mediaCallRemotePauseByUser;
  std::function<void(const base::Error& error, const std::string& uid)> mediaCallError;

  // A call screen's events: connected, ended, paused by the peer and failed,
  // handed to the screen while it lives.
  template <class Screen>
  static std::shared_ptr<VoiceCallEvents> forScreen(const std::weak_ptr<Screen>& weak, std::string peer = {}) {
    auto events = std::make_shared<VoiceCallEvents>();
    events->peerUid = std::move(peer);
    events->mediaCallConnectedByUser = [weak](const std::string& uid) {
      if (auto s = weak.lock()) s->mediaCallConnectedByUser(uid);
    };
    events->mediaCallEndByUser = [weak](const std::string& uid) {
      if (auto s = weak.lock()) s->mediaCallEndByUser(uid);
    };
    events->mediaCallRemotePauseByUser = [weak](const std::string& uid) {
      if (auto s = weak.lock()) s->mediaCallRemotePauseByUser(uid);
    };
    events->mediaCallError = [weak](const base::Error& error, const std::string& uid) {
      if (auto s = weak.lock()) s->mediaCallError(error, uid);
    };
    return events;
  }
};

class VoiceCallFacade {
 public:
  virtual ~VoiceCallFacade() = default;
  // The events come later, on the main queue.
  virtual void setDelegate(std::weak_ptr<VoiceCallEvents> events) = 0;
  virtual void startWithYondaPort(int32_t port) = 0;
  virtual int32_t mediaPort() const = 0;
  // Errors 1000 bad parameter, 1001 a telephone call in progress, 1002 a
  // poor network (the call was placed anyway).
  virtual void callUser(const std::string& uid, const std::string& from, base::Error* error) = 0;
  virtual void callRoom(const std::string& roomId, const std::string& from, const std::string& key,
                        base::Error* error) = 0;
  virtual void callAccept(base::Error* error) = 0;
  virtual void callTerminate() = 0;
  // Ends only the call with `uid`, so a second call of this client goes on.
  virtual void callTerminateWithUser(const std::string& uid) { callTerminate(); }
  virtual void setEnableSpeaker(bool on) = 0;
  // True mutes the microphone.
  virtual void setEnableMicrophone(bool muted) = 0;
  virtual bool enterBackgroundMode() = 0;
  virtual void willResignActiveAction() = 0;
  virtual void didBecomeActiveAction() = 0;
  // The sender of the facade's incoming-call notice; null hears any sender.
  virtual const void* noticeSender() const { return nullptr; }
};

using VoiceCallFacadeMaker = std::function<std::shared_ptr<VoiceCallFacade>()>;

}  // namespace parlix
