/*
 * Keeps the state of the live rooms and turns each command, SIP text or leg change into data for
 * the caller to act on: a reply, packets addressed by uid, and the users whose sound or leg must
 * change. Nothing is sent from here and no clock is read: the caller passes in the time and
 * decides when warn() and end() run. An open command makes a room and invitations add members, but
 * only connected() counts a user as in the call; signal() merely admits his texts. end() moves the
 * room's key from rooms_ to ended_, from which later texts are answered.
 */
#include "service/ConferenceRooms.h"

#include <algorithm>

#include "platform/base/Log.h"

namespace parlix::service {

namespace conference_rooms {

// These numbers travel as "cmd". Invitation and event are only sent; command() does not accept
// them from a user.
constexpr int kCmdOpen = 1;
constexpr int kCmdInvite = 2;
constexpr int kCmdInvitation = 3;
constexpr int kCmdKick = 4;
constexpr int kCmdMute = 5;
constexpr int kCmdUnmute = 6;
constexpr int kCmdMembers = 7;
constexpr int kCmdEvent = 8;
// Event types.
constexpr int kJoined = 1;
constexpr int kMuted = 2;
constexpr int kUnmuted = 3;
constexpr int kKicked = 4;
constexpr int kLeft = 5;
constexpr int kWillEnd = 6;

// A missing or non-string value reads as empty, so a roomid sent as a number finds no room and
// gets 404.
std::string textOf(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Keeps the order and drops repeats, so one command pushes to nobody twice: ["102", "", 7, "102",
// "103"] gives 102, 103.
std::vector<std::string> usersOf(const nlohmann::json& command) {
  std::vector<std::string> out;
  auto it = command.find("users");
  if (it == command.end() || !it->is_array()) return out;
  for (const auto& u : *it)
    if (u.is_string() && !u.get_ref<const std::string&>().empty() &&
        std::find(out.begin(), out.end(), u.get<std::string>()) == out.end())
      out.push_back(u.get<std::string>());
  return out;
}

std::string expiredAck(const std::string& roomId, const std::string& key) {
  return nlohmann::json{{"room", {{"id", roomId}, {"key", key}}}}.dump();
}

}  // namespace conference_rooms

// isMember and newKey are called without a test and must be set; only reaches may be left empty.
ConferenceRooms::ConferenceRooms(ConferenceRoomOptions options, MemberCheck isMember, KeyMaker newKey,
                                 uint64_t firstRoomId, InviteCheck reaches)
    : options_(options),
      isMember_(std::move(isMember)),
      newKey_(std::move(newKey)),
      reaches_(std::move(reaches)),
      nextRoomId_(firstRoomId) {}

// A member is anyone invited and not kicked, in the call or not; room.present holds those in the
// call.
bool ConferenceRooms::inRoom(const Room& room, const std::string& uid) const {
  return std::find(room.members.begin(), room.members.end(), uid) != room.members.end();
}

// Recipients are those present at the moment of the call, so callers choose whether to change
// room.present before or after it. The set merges the extras, so a kicked user who is also present
// gets one packet.
std::vector<ConferenceRooms::Push> ConferenceRooms::event(const Room& room, int type, const std::string& from,
                                                          const std::vector<std::string>& users,
                                                          const std::set<std::string>& extraRecipients) const {
  nlohmann::json body = {{"cmd", conference_rooms::kCmdEvent}, {"type", type},         {"from", from},
                         {"groupid", room.groupId}, {"roomid", room.id}, {"users", users}};
  // Whole seconds from the options, cut off rather than rounded: a warning of 2.5 is sent as 2.
  if (type == conference_rooms::kWillEnd) body["intime"] = int64_t(options_.warning);
  std::set<std::string> to = room.present;
  to.insert(extraRecipients.begin(), extraRecipients.end());
  std::vector<Push> out;
  for (const auto& uid : to) out.push_back({uid, body});
  return out;
}

ConferenceRooms::Outcome ConferenceRooms::command(const std::string& uid, const nlohmann::json& command,
                                                  int64_t now) {
  Outcome out;
  auto cmdIt = command.find("cmd");
  // Without an integer "cmd" the reply stays null, as it does for an unknown number.
  if (cmdIt == command.end() || !cmdIt->is_number_integer()) return out;
  const int cmd = cmdIt->get<int>();
  if (cmd != conference_rooms::kCmdOpen && cmd != conference_rooms::kCmdInvite && cmd != conference_rooms::kCmdKick && cmd != conference_rooms::kCmdMute && cmd != conference_rooms::kCmdUnmute &&
      cmd != conference_rooms::kCmdMembers)
    return out;
  out.reply = {{"cmd", cmd}, {"code", "200"}, {"from", uid}};
  auto fail = [&](const char* code) {
    out.reply["code"] = code;
    return out;
  };

  if (cmd == conference_rooms::kCmdOpen) {
    const std::string groupId = conference_rooms::textOf(command, "groupid");
    // Rooms only for the group's members.
    if (groupId.empty() || !isMember_(groupId, uid)) return fail("403");
    Room room;
    room.key = newKey_();
    // Checked before an id is used up. textOf() reads a missing key as empty, so a room with an
    // empty key would accept an invitation that names none.
    if (room.key.empty()) return fail("500");
    // Digits only: the SIP tunnel reads the user part of an address as \d*.
    room.id = std::to_string(nextRoomId_++);
    room.groupId = groupId;
    room.creator = uid;
    room.members.push_back(uid);
    // Only reported to the client: opened at 1000 with a length of 20, the room shows 1020, but it
    // lasts until end() is called.
    room.endTime = now + int64_t(options_.length);
    out.reply.update({{"groupid", room.groupId}, {"roomid", room.id}, {"key", room.key},
                      {"starttime", std::to_string(now)}, {"endtime", std::to_string(room.endTime)}});
    out.openedRoom = room.id;
    // The move empties the local room, so the reply and openedRoom must be filled in before it.
    rooms_[room.id] = std::move(room);
    return out;
  }

  // Unknown room and wrong key look the same, so a guess learns nothing.
  auto found = rooms_.find(conference_rooms::textOf(command, "roomid"));
  if (found == rooms_.end() || (cmd == conference_rooms::kCmdInvite && conference_rooms::textOf(command, "key") != found->second.key))
    return fail("404");
  Room& room = found->second;
  // Only the room's users see it or invite to it.
  if (!inRoom(room, uid)) return fail("403");
  out.reply.update({{"groupid", room.groupId}, {"roomid", room.id}});

  switch (cmd) {
    case conference_rooms::kCmdInvite: {
      // The invitation carries the key because signal() admits no text without it.
      nlohmann::json invitation = {{"cmd", conference_rooms::kCmdInvitation}, {"from", uid},        {"groupid", room.groupId},
                                   {"roomid", room.id},       {"key", room.key}};
      for (const auto& invitee : conference_rooms::usersOf(command)) {
        // Only the room's group is invited, and nobody who black-listed the inviter:
        // he is left out of the room as if never asked.
        if (!isMember_(room.groupId, invitee)) continue;
        if (reaches_ && !reaches_(uid, invitee)) continue;
        // Someone already in the room is not listed twice but still gets the invitation again.
        if (!inRoom(room, invitee)) room.members.push_back(invitee);
        out.pushes.push_back({invitee, invitation});
      }
      return out;
    }
    case conference_rooms::kCmdMembers:
      out.reply["users"] = room.members;
      return out;
    default:
      break;
  }

  // Kick, mute and unmute: the room's creator only.
  if (uid != room.creator) return fail("403");
  std::vector<std::string> users;
  // The creator can be neither kicked nor muted. If he is 101 and names 101 and 102, only 102 is
  // left; if nobody is left, the answer is still 200, with no events.
  for (const auto& target : conference_rooms::usersOf(command))
    if (inRoom(room, target) && target != room.creator) users.push_back(target);
  out.reply["users"] = users;
  if (users.empty()) return out;
  out.roomId = room.id;
  (cmd == conference_rooms::kCmdMute ? out.muted : cmd == conference_rooms::kCmdUnmute ? out.unmuted : out.kicked) = users;
  if (cmd == conference_rooms::kCmdMute) {
    // The mute belongs to the member, not to his leg: hanging up keeps it, an unmute or a kick
    // clears it.
    room.muted.insert(users.begin(), users.end());
    out.pushes = event(room, conference_rooms::kMuted, uid, users);
  } else if (cmd == conference_rooms::kCmdUnmute) {
    for (const auto& u : users) room.muted.erase(u);
    out.pushes = event(room, conference_rooms::kUnmuted, uid, users);
  } else {
    // The kicked hear it too, whether in the call or not.
    out.pushes = event(room, conference_rooms::kKicked, uid, users, std::set<std::string>(users.begin(), users.end()));
    // Leaving present as well means that the later end of the kicked leg raises no leave event;
    // leaving muted means that a user invited again starts unmuted.
    for (const auto& u : users) {
      room.members.erase(std::remove(room.members.begin(), room.members.end(), u), room.members.end());
      room.present.erase(u);
      room.muted.erase(u);
    }
  }
  return out;
}

ConferenceRooms::SignalOutcome ConferenceRooms::signal(const std::string& uid, const std::string& roomId,
                                                       const std::string& key) {
  SignalOutcome out;
  // The key is compared before the insert, so a text with a wrong key does not use up the user's
  // one notice.
  if (auto gone = ended_.find(roomId); gone != ended_.end()) {
    // Each user hears of the end once: the client reports every one it gets.
    if (gone->second.key == key && gone->second.told.insert(uid).second) out.ackContent = conference_rooms::expiredAck(roomId, key);
    return out;
  }
  auto found = rooms_.find(roomId);
  if (found == rooms_.end() || found->second.key != key || !inRoom(found->second, uid)) {
    PLX_LOG_INFO("conference: SIP text from {} for room {} refused", uid, roomId);
    return out;
  }
  out.admitted = true;
  return out;
}

std::vector<ConferenceRooms::Push> ConferenceRooms::connected(const std::string& roomId, const std::string& uid) {
  auto found = rooms_.find(roomId);
  if (found == rooms_.end() || !inRoom(found->second, uid)) return {};
  Room& room = found->second;
  // A repeated connect inserts nothing and raises no second join. The insert comes before the
  // event, so the one who joins gets the list too.
  if (!room.present.insert(uid).second) return {};
  // The screens take a join's list as everyone now in the call.
  std::vector<std::string> inCall;
  // Walking the members gives the order of invitation, not the set's: members 101, 103, 102 with
  // 102 and 103 present give 103, 102.
  for (const auto& m : room.members)
    if (room.present.count(m)) inCall.push_back(m);
  return event(room, conference_rooms::kJoined, uid, inCall);
}

std::vector<ConferenceRooms::Push> ConferenceRooms::disconnected(const std::string& roomId, const std::string& uid) {
  auto found = rooms_.find(roomId);
  // Erasing first keeps the event from the one who left, and a second end of the same leg finds
  // nothing to erase. He stays a member and may connect again.
  if (found == rooms_.end() || !found->second.present.erase(uid)) return {};
  return event(found->second, conference_rooms::kLeft, uid, {uid});
}

std::vector<ConferenceRooms::Push> ConferenceRooms::warn(const std::string& roomId) {
  auto found = rooms_.find(roomId);
  if (found == rooms_.end()) return {};
  // Changes no state, so each call warns again.
  return event(found->second, conference_rooms::kWillEnd, "", {});
}

ConferenceRooms::Ending ConferenceRooms::end(const std::string& roomId) {
  auto found = rooms_.find(roomId);
  if (found == rooms_.end()) return {};
  Ending out;
  out.present.assign(found->second.present.begin(), found->second.present.end());
  out.ackContent = conference_rooms::expiredAck(roomId, found->second.key);
  // Those present count as told already, since the caller sends them the content returned here.
  // The erase must come last, as found is read until then.
  ended_[roomId] = Ended{found->second.key, found->second.present};
  rooms_.erase(found);
  return out;
}

// An unknown room looks the same as one with nobody in the call; exists() tells them apart.
std::set<std::string> ConferenceRooms::present(const std::string& roomId) const {
  auto found = rooms_.find(roomId);
  return found == rooms_.end() ? std::set<std::string>() : found->second.present;
}

// May name members who are not in the call.
std::set<std::string> ConferenceRooms::muted(const std::string& roomId) const {
  auto found = rooms_.find(roomId);
  return found == rooms_.end() ? std::set<std::string>() : found->second.muted;
}

}  // namespace parlix::service
