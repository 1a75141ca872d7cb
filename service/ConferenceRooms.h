// The gateway's voice conference rooms: who may open, invite to, list, kick,
// mute and unmute, who is in a room's call, and the events each change
// raises. Rooms live in memory only (a restart forgets them). Not thread
// safe: the gateway calls it under its own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace parlix::service {

struct ConferenceRoomOptions {
  // Seconds a room lasts, and how long before its end the members present
  // are warned (event type 6).
  double length = 3600;
  double warning = 60;
};

// A room's call: the SIP endpoint every leg's texts go to. The gateway
// calls it under its own lock, so it must hand its work off and never call
// back into the gateway from inside these calls.
class ConferenceEndpoint {
 public:
  virtual ~ConferenceEndpoint() = default;
  // A SIP text of `uid`'s leg, admitted by the rooms.
  virtual void fromUser(const std::string& roomId, const std::string& uid, const std::string& sipText) = 0;
  virtual void setMuted(const std::string& roomId, const std::string& uid, bool muted) = 0;
  // Ends the leg (the caller hears a BYE).
  virtual void hangUp(const std::string& roomId, const std::string& uid) = 0;
  // Ends every leg of the room.
  virtual void endRoom(const std::string& roomId) = 0;
};

class ConferenceRooms {
 public:
  // Whether `uid` belongs to the group.
  using MemberCheck = std::function<bool(const std::string& groupId, const std::string& uid)>;
  // Makes a room key; empty when no random bytes could be had.
  using KeyMaker = std::function<std::string()>;
  // Whether an invitation of `inviter` reaches `invitee`; every one does
  // without a check.
  using InviteCheck = std::function<bool(const std::string& inviter, const std::string& invitee)>;

  // A conference packet for every connection of `uid`.
  struct Push {
    std::string uid;
    nlohmann::json body;
  };
  struct Outcome {
    // The answer to the asking connection; null for a command only recorded.
    nlohmann::json reply;
    std::vector<Push> pushes;
    // A room just opened: the gateway times its warning and its end.
    std::optional<std::string> openedRoom;
    // Legs whose sound changed (mute, unmute) or that must end (kick): the
    // room's call hears of them.
    std::string roomId;
    std::vector<std::string> muted, unmuted, kicked;
  };
  struct SignalOutcome {
    // Content of the "24" acknowledgement: {"room": {"id", "key"}} for a
    // room that has ended (the first time the user hears of it), empty
    // otherwise.
    std::string ackContent;
    // The text may go on to the room's call: the room is live, the key
    // right and the sender one of its users.
    bool admitted = false;
  };

  ConferenceRooms(ConferenceRoomOptions options, MemberCheck isMember, KeyMaker newKey,
                  uint64_t firstRoomId = 1, InviteCheck reaches = {});

  const ConferenceRoomOptions& options() const { return options_; }

  // A conference command ({"cmd", ...}) from a signed-in user at `now`
  // (seconds since 1970).
  Outcome command(const std::string& uid, const nlohmann::json& command, int64_t now);

  // A tunnelled SIP text from `uid` to the room `roomId` with `key`.
  SignalOutcome signal(const std::string& uid, const std::string& roomId, const std::string& key);
  // The user's leg of the room's call is connected, or has ended: the
  // members present hear a join (listing everyone in the call) or a leave.
  // Nothing for a room that is gone, a user no longer in it, or no change.
  std::vector<Push> connected(const std::string& roomId, const std::string& uid);
  std::vector<Push> disconnected(const std::string& roomId, const std::string& uid);

  // The room's end is near: the members present are told how many seconds
  // are left. Nothing for a room that is gone.
  std::vector<Push> warn(const std::string& roomId);
  // The room ends. The members still in its call get the expired answer at
  // once: the acknowledgement content to send them on "24", empty for a room
  // that is gone. Anyone else's first later SIP text to it (with its key) is
  // answered so; nobody hears it twice.
  struct Ending {
    std::vector<std::string> present;
    std::string ackContent;
  };
  Ending end(const std::string& roomId);

  // Who is in the room's call now, and who is muted (tests, the mixer).
  std::set<std::string> present(const std::string& roomId) const;
  std::set<std::string> muted(const std::string& roomId) const;
  bool exists(const std::string& roomId) const { return rooms_.count(roomId) != 0; }

 private:
  struct Room {
    std::string id, key, groupId, creator;
    std::vector<std::string> members;  // the creator, then the invitees
    std::set<std::string> present;
    std::set<std::string> muted;
    int64_t endTime = 0;
  };

  bool inRoom(const Room& room, const std::string& uid) const;
  std::vector<Push> event(const Room& room, int type, const std::string& from, const std::vector<std::string>& users,
                          const std::set<std::string>& extraRecipients = {}) const;

  ConferenceRoomOptions options_;
  MemberCheck isMember_;
  KeyMaker newKey_;
  InviteCheck reaches_;
  uint64_t nextRoomId_;
  std::map<std::string, Room> rooms_;
  struct Ended {
    std::string key;
    std::set<std::string> told;  // who has heard of the end
  };
  std::map<std::string, Ended> ended_;  // by room id
};

}  // namespace parlix::service
