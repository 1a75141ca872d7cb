#pragma once
// The group events a member's joining or leaving puts into the members'
// group folders: 31011 when a member joined, 31005 when one left of its own,
// 31006 when someone else removed it. The body's "user" is the member
// concerned, as the client's member record reads it, and its "group" the
// group's id, name and kind (the sentence names a union or a chat room as
// such); the item comes from `actor` (who added or removed, or the member
// itself).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace parlix::wire {
class Meta;
}

namespace parlix::service {

class ServiceStore;
struct RouteContext;

inline constexpr int kGroupEventMemberLeft = 31005;
inline constexpr int kGroupEventMemberRemoved = 31006;
inline constexpr int kGroupEventMemberJoined = 31011;

// The event item for `uid` in group `gid`, with a fresh message id of the
// store's message counter. The caller stores one copy in each recipient's
// folder.
wire::Meta groupMemberEvent(ServiceStore& store, const std::string& gid, const std::string& uid,
                            const std::string& actor, bool joined);

// Who hears of it: every member after the change, and the member concerned
// (who is no longer one after leaving).
std::vector<std::string> groupMemberEventRecipients(const ServiceStore& store, const std::string& gid,
                                                    const std::string& uid);

// Delivers the event to every recipient through the context's gateway
// (nothing without one). Call it outside any store lock.
void announceGroupMemberChange(RouteContext& context, const std::string& gid, const std::string& uid,
                               const std::string& actor, bool joined);

inline constexpr int kGroupEventPropertyChanged = 31004;
// What a 31004 event says changed ("CHANGE_PROPERTY"): the name or the introduction.
inline constexpr int kChangedBasicInformation = 1;

// Delivers to every member a 31004 event from `actor` whose body carries what
// changed and the group's record as it is now, so lists and open chats follow
// a rename; `description`, when given, is the line members read for it.
void announceGroupPropertyChange(RouteContext& context, const std::string& gid, const std::string& actor,
                                 int property, const nlohmann::json& group, const std::string& description = {});

// "<uid>-grou-G$<gid>$1", a member's folder of the group.
std::string groupFolderOfMember(const std::string& uid, const std::string& gid);

}  // namespace parlix::service
