#pragma once
// The rooms' SIP endpoint: every leg of a room's call is answered as a call
// of its own by a SIP core of the service (one core per leg, on loopback,
// its media through the relay like a client's), and the room's mixer joins
// them: each leg's capture is the mix of the other legs' callers.
//
// Threads: all its state lives on its own serial queue. The gateway's calls
// only post there, so they may come under the gateway's lock; the hooks run
// on that queue and may call the gateway. Each core runs on its own thread
// and reports to the queue.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/base/Dispatch.h"
#include "service/ConferenceRooms.h"

namespace parlix::service {

class ConferenceMixer;
class Gateway;

struct ConferenceBridgeOptions {
  // The media relay ("host:port") and its cookie.
  std::string relayServer;
  uint32_t relayCookie = 0;
  // Where the legs' cores keep their files; a temporary folder when empty.
  std::string folder;
  // An ended leg's core stays this long for the last texts of its dialog.
  double lingerSeconds = 1;
};

class ConferenceBridge : public ConferenceEndpoint, public std::enable_shared_from_this<ConferenceBridge> {
 public:
  struct Hooks {
    // A SIP text of the room to `uid`'s leg.
    std::function<void(const std::string& roomId, const std::string& uid, const std::string& sipText)> text;
    std::function<void(const std::string& roomId, const std::string& uid)> connected;
    std::function<void(const std::string& roomId, const std::string& uid)> ended;
  };

  static std::shared_ptr<ConferenceBridge> make(ConferenceBridgeOptions options, Hooks hooks);
  // A bridge for `gateway`'s rooms: its hooks reach the gateway (held
  // weakly) and it becomes the gateway's conference endpoint.
  static std::shared_ptr<ConferenceBridge> install(const std::shared_ptr<Gateway>& gateway,
                                                   ConferenceBridgeOptions options);
  ~ConferenceBridge() override;
  ConferenceBridge(const ConferenceBridge&) = delete;
  ConferenceBridge& operator=(const ConferenceBridge&) = delete;

  // Stops every core; later calls do nothing. Waits for the queue: never
  // call it from a hook.
  void stop();

  void fromUser(const std::string& roomId, const std::string& uid, const std::string& sipText) override;
  void setMuted(const std::string& roomId, const std::string& uid, bool muted) override;
  void hangUp(const std::string& roomId, const std::string& uid) override;
  void endRoom(const std::string& roomId) override;

  // Legs with a core now, connected or not (tests).
  size_t legCount() const;

 private:
  struct Leg;
  struct Room {
    std::shared_ptr<ConferenceMixer> mixer;
    std::map<std::string, std::shared_ptr<Leg>> legs;  // by uid
    bool ended = false;  // forgotten once its last leg is gone
  };

  ConferenceBridge(ConferenceBridgeOptions options, Hooks hooks);
  Room& room(const std::string& roomId);
  std::shared_ptr<Leg> startLeg(const std::string& roomId, const std::string& uid, const std::string& invite);
  void deliver(Leg& leg, const std::string& sipText);
  void onCallState(const std::shared_ptr<Leg>& leg, int state);
  void retire(const std::shared_ptr<Leg>& leg);

  ConferenceBridgeOptions options_;
  Hooks hooks_;
  base::QueuePtr queue_;
  std::string folder_;
  bool ownFolder_ = false;
  // Queue only.
  std::map<std::string, Room> rooms_;
  bool stopped_ = false;
  uint64_t nextLeg_ = 1;
  std::atomic<size_t> legCount_{0};
};

}  // namespace parlix::service
