/*
 * Carries a room's call between the gateway's hooks and one SIP core per caller. A caller's text
 * enters through fromUser, which opens a leg on an INVITE and sends the text over the leg's
 * loopback socket to its core; what the core sends back on that socket leaves by the text hook.
 * The core's call states arrive in onCallState, which accepts the call, joins the leg to the
 * room's mixer and, at the end, retires it. Rooms and legs are handled on one serial queue instead
 * of under a lock, while stop takes the cores down outside that queue.
 */
#include "service/ConferenceBridge.h"

#include <stdlib.h>

#include <filesystem>

#include "calls/media/MediaManager.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/net/UdpSocket.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "service/ConferenceMixer.h"
#include "service/Gateway.h"

namespace parlix::service {

namespace conference_bridge {

constexpr const char* kLoopback = "127.0.0.1";

// The host of an INVITE's request line ("INVITE sip:<room>@<host> SIP/2.0"):
// the room's own domain, which the leg answers as.
std::string requestHost(const std::string& invite) {
  const size_t at = invite.find('@');
  const size_t lineEnd = invite.find("\r\n");
  if (at == std::string::npos || (lineEnd != std::string::npos && at > lineEnd)) return {};
  const size_t end = invite.find_first_of(" ;>:\r\n", at + 1);
  return invite.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

}  // namespace conference_bridge

struct ConferenceBridge::Leg : MediaManagerDelegate {
  std::string roomId, uid, folder;
  std::shared_ptr<ConferenceMixer> mixer;
  std::shared_ptr<MediaManager> core;
  std::shared_ptr<net::UdpSocket> socket;
  // Weak, because the bridge owns its legs through rooms_; a core may still report after the
  // bridge is gone, and the report is then dropped.
  std::weak_ptr<ConferenceBridge> bridge;
  std::weak_ptr<Leg> self;
  bool connected = false;
  bool ended = false;

  // On the bridge's queue (the core's delegate queue).
  void mediaCallFromUser(const std::string&, int state) override {
    if (auto b = bridge.lock()) b->onCallState(self.lock(), state);
  }
  void mediaCallFromUser(const std::string&, const base::Error&) override {
    // A failed call takes the same path as an ended one, so its leg is retired too.
    if (auto b = bridge.lock()) b->onCallState(self.lock(), kMediaCallEnded);
  }
};

std::shared_ptr<ConferenceBridge> ConferenceBridge::make(ConferenceBridgeOptions options, Hooks hooks) {
  return std::shared_ptr<ConferenceBridge>(new ConferenceBridge(std::move(options), std::move(hooks)));
}

std::shared_ptr<ConferenceBridge> ConferenceBridge::install(const std::shared_ptr<Gateway>& gateway,
                                                            ConferenceBridgeOptions options) {
  // The hooks hold the gateway weakly so that the bridge does not keep it alive; once it is gone
  // they do nothing.
  std::weak_ptr<Gateway> weak = gateway;
  Hooks hooks;
  hooks.text = [weak](const std::string& roomId, const std::string& uid, const std::string& sipText) {
    if (auto g = weak.lock()) g->conferenceText(roomId, uid, sipText);
  };
  hooks.connected = [weak](const std::string& roomId, const std::string& uid) {
    if (auto g = weak.lock()) g->conferenceLegConnected(roomId, uid);
  };
  hooks.ended = [weak](const std::string& roomId, const std::string& uid) {
    if (auto g = weak.lock()) g->conferenceLegEnded(roomId, uid);
  };
  auto bridge = make(std::move(options), std::move(hooks));
  gateway->setConferenceEndpoint(bridge);
  return bridge;
}

ConferenceBridge::ConferenceBridge(ConferenceBridgeOptions options, Hooks hooks)
    : options_(std::move(options)), hooks_(std::move(hooks)), queue_(base::SerialQueue::make("conferenceBridge")) {
  // Read from options_, since the parameter has already been moved from.
  folder_ = options_.folder;
  if (folder_.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "parlix-rooms-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
    // afterwards. If it fails, folder_ stays empty and startLeg refuses every INVITE.
    if (mkdtemp(pattern.data())) {
      folder_ = pattern;
      ownFolder_ = true;
    } else {
      PLX_LOG_ERROR("conference: no folder for the rooms' SIP cores");
    }
  }
}

ConferenceBridge::~ConferenceBridge() {
  rooms_.clear();
  // Only a folder made by the constructor is removed; one given in the options stays.
  if (ownFolder_) base::file::remove(folder_);
}

void ConferenceBridge::stop() {
  std::vector<std::shared_ptr<Leg>> legs;
  // Once this block has run, tasks queued earlier have finished and later ones see stopped_ and
  // return. The legs are copied out so that they outlive rooms_.clear(). Legs already retired are
  // not among them; their delayed task in retire takes them down.
  queue_->sync([&] {
    stopped_ = true;
    for (auto& [id, room] : rooms_)
      for (auto& [uid, leg] : room.legs) legs.push_back(leg);
    rooms_.clear();
  });
  // The cores report to the queue only asynchronously: stopping them here
  // waits for nothing the queue holds.
  for (auto& leg : legs) {
    leg->core->destroyLibLinphone();
    leg->socket->close();
  }
}

// Atomic, so it can be read off the queue. An ended leg still counts until its linger time is
// over.
size_t ConferenceBridge::legCount() const { return legCount_; }

ConferenceBridge::Room& ConferenceBridge::room(const std::string& roomId) {
  // Makes the room on first use, whether by an INVITE or by a mute that comes before it.
  Room& room = rooms_[roomId];
  if (!room.mixer) room.mixer = std::make_shared<ConferenceMixer>();
  return room;
}

void ConferenceBridge::fromUser(const std::string& roomId, const std::string& uid, const std::string& sipText) {
  // The serial queue keeps a caller's texts in the order they were posted, so the INVITE has made
  // the leg before the texts behind it are looked at.
  queue_->async([weak = weak_from_this(), roomId, uid, sipText] {
    auto self = weak.lock();
    if (!self || self->stopped_) return;
    std::shared_ptr<Leg> leg;
    if (auto room = self->rooms_.find(roomId); room != self->rooms_.end())
      if (auto found = room->second.legs.find(uid); found != room->second.legs.end()) leg = found->second;
    if (!leg) {
      // Only an INVITE opens a leg; anything else belongs to one that is gone.
      if (!sipText.starts_with("INVITE ")) return;
      leg = self->startLeg(roomId, uid, sipText);
      if (!leg) return;
    }
    self->deliver(*leg, sipText);
  });
}

std::shared_ptr<ConferenceBridge::Leg> ConferenceBridge::startLeg(const std::string& roomId, const std::string& uid,
                                                                  const std::string& invite) {
  const std::string host = conference_bridge::requestHost(invite);
  if (host.empty() || folder_.empty()) return nullptr;
  auto leg = std::make_shared<Leg>();
  leg->self = leg;
  leg->bridge = weak_from_this();
  leg->roomId = roomId;
  leg->uid = uid;
  // Numbered rather than named by uid: a caller who calls again while the old leg lingers gets a
  // new folder, which the old leg's clean-up does not delete.
  leg->folder = folder_ + "/leg-" + std::to_string(nextLeg_++);
  leg->mixer = room(roomId).mixer;
  leg->socket = net::UdpSocket::make(queue_);
  // Port 0 lets the system pick a free port. On this and the later failure the leg is not yet in
  // the room or counted, so a repeated INVITE simply tries again.
  if (auto error = leg->socket->bind(conference_bridge::kLoopback, 0)) {
    PLX_LOG_ERROR("conference: no port for {}'s leg of room {}", uid, roomId);
    return nullptr;
  }
  // The leg's caller hears the others' mix; what the caller says goes in.
  auto audio = std::make_shared<CallAudioRoute>();
  std::weak_ptr<ConferenceMixer> mixer = leg->mixer;
  audio->source = [mixer, uid]() -> std::unique_ptr<av::PcmSource> {
    auto m = mixer.lock();
    return m ? m->sourceFor(uid) : nullptr;
  };
  audio->sink = [mixer, uid](const int16_t* samples, size_t count, CallOutput) {
    if (auto m = mixer.lock()) m->put(uid, samples, count);
  };
  MediaManager::Options options;
  options.documents = leg->folder;
  options.sipDomain = host;
  // The core reports on the bridge's own queue, which is why onCallState can change rooms and legs
  // without a lock.
  options.delegateQueue = queue_;
  options.audio = std::move(audio);
  options.phoneCallInProgress = [] { return false; };
  options.networkClass = [] { return 1; };
  options.relayServer = options_.relayServer;
  options.relayCookie = options_.relayCookie;
  options.device = false;
  leg->core = MediaManager::make(std::move(options));
  leg->core->setYondaPort(int32_t(leg->socket->localPort()));
  if (!leg->core->startLibLinphone()) {
    PLX_LOG_ERROR("conference: no SIP core for {}'s leg of room {}", uid, roomId);
    leg->socket->close();
    return nullptr;
  }
  leg->core->setSipUserId("sip:" + roomId + "@" + host);
  leg->core->setDelegate(leg);
  // What the leg's core sends goes to its caller.
  std::weak_ptr<Leg> weakLeg = leg;
  // The leg owns the socket and the socket its handler, so a strong capture of the leg would be a
  // cycle. Datagrams from a port other than the core's are ignored. A retired leg can still send
  // here during its linger time, as the handler does not look it up in rooms_.
  leg->socket->onReceive([weak = weak_from_this(), weakLeg](base::Data data, std::string, uint16_t fromPort) {
    auto self = weak.lock();
    auto leg = weakLeg.lock();
    if (!self || !leg || self->stopped_ || fromPort != leg->core->mediaPort()) return;
    std::string text(data.begin(), data.end());
    if (auto rewritten = leg->core->rewriteOutgoing(text)) text = std::move(*rewritten);
    if (self->hooks_.text) self->hooks_.text(leg->roomId, leg->uid, text);
  });
  room(roomId).legs[uid] = leg;
  ++legCount_;
  PLX_LOG_INFO("conference: {}'s leg of room {} on port {}", uid, roomId, leg->core->mediaPort());
  return leg;
}

void ConferenceBridge::deliver(Leg& leg, const std::string& sipText) {
  std::string text = sipText;
  if (auto rewritten = leg.core->rewriteIncoming(text)) text = std::move(*rewritten);
  // The text's contact is set with the socket's port, the one the handler in startLeg listens on.
  text = SIPManager::contactThrough(text, int32_t(leg.socket->localPort()));
  leg.socket->sendTo(base::Data(text.begin(), text.end()), conference_bridge::kLoopback, uint16_t(leg.core->mediaPort()));
}

void ConferenceBridge::onCallState(const std::shared_ptr<Leg>& leg, int state) {
  // Reports after the first end are dropped, so the ended hook runs at most once per leg; after
  // stop() no hook runs from here at all.
  if (!leg || leg->ended || stopped_) return;
  if (state == kMediaCallIncoming) {
    leg->core->acceptCallWithError(nullptr);
  } else if (state == kMediaCallConnected && !leg->connected) {
    leg->connected = true;
    leg->mixer->add(leg->uid);
    if (hooks_.connected) hooks_.connected(leg->roomId, leg->uid);
  } else if (state == kMediaCallEnded) {
    // A call that ends before it connected also comes here, so ended can be reported without
    // connected.
    leg->ended = true;
    leg->mixer->remove(leg->uid);
    if (hooks_.ended) hooks_.ended(leg->roomId, leg->uid);
    retire(leg);
  }
}

void ConferenceBridge::retire(const std::shared_ptr<Leg>& leg) {
  if (auto found = rooms_.find(leg->roomId); found != rooms_.end()) {
    auto& legs = found->second.legs;
    // The pointer is compared as well as the uid, so that a newer leg of the same caller is not
    // erased.
    if (auto it = legs.find(leg->uid); it != legs.end() && it->second == leg) legs.erase(it);
    // An empty room that was not ended stays, with its mixer and its mutes, for the next caller.
    if (legs.empty() && found->second.ended) rooms_.erase(found);
  }
  // The task holds the leg strongly and the bridge weakly: the core is shut down even if the
  // bridge has gone meanwhile. The count drops last, after the core and the folder are gone.
  queue_->after(options_.lingerSeconds, [weak = weak_from_this(), leg] {
    leg->core->destroyLibLinphone();
    leg->socket->close();
    base::file::remove(leg->folder);
    if (auto self = weak.lock()) --self->legCount_;
  });
}

void ConferenceBridge::setMuted(const std::string& roomId, const std::string& uid, bool muted) {
  queue_->async([weak = weak_from_this(), roomId, uid, muted] {
    auto self = weak.lock();
    // Uses room() rather than a lookup, so a mute for a room without legs is kept in its new
    // mixer.
    if (self && !self->stopped_) self->room(roomId).mixer->setMuted(uid, muted);
  });
}

void ConferenceBridge::hangUp(const std::string& roomId, const std::string& uid) {
  queue_->async([weak = weak_from_this(), roomId, uid] {
    auto self = weak.lock();
    if (!self || self->stopped_) return;
    auto found = self->rooms_.find(roomId);
    if (found == self->rooms_.end()) return;
    // This only asks the core to end the call; the leg leaves the room when the end is reported to
    // onCallState.
    if (auto leg = found->second.legs.find(uid); leg != found->second.legs.end()) leg->second->core->terminateCall();
  });
}

void ConferenceBridge::endRoom(const std::string& roomId) {
  queue_->async([weak = weak_from_this(), roomId] {
    auto self = weak.lock();
    if (!self || self->stopped_) return;
    auto found = self->rooms_.find(roomId);
    if (found == self->rooms_.end()) return;
    found->second.ended = true;
    if (found->second.legs.empty()) {
      self->rooms_.erase(found);
      return;
    }
    // The ends are reported in later tasks of this queue, so retire does not erase from legs
    // during this loop. The last one to retire forgets the room.
    for (auto& [uid, leg] : found->second.legs) leg->core->terminateCall();
  });
}

}  // namespace parlix::service
