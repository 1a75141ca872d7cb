/*
 * Builds the three group requests, which share one GroupOperation body and differ in sort and
 * callback prefix. The constructors serialize the fields, join prefix and index, and frame both
 * with warpPacket.
 */
#include "sdk/Network/Message/GroupMessages.h"

#include "sdk/Network/Message/PacketSorts.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {

namespace group_messages {
std::string groupOperationBytes(const GroupOperationFields& f) {
  wire::GroupOperation op;
  op.set_groupid(f.groupId);
  // The type is one raw byte, not a digit, and is written even when it is 0.
  op.set_type(std::string(1, char(f.type)));
  // Empty optional texts leave their field absent instead of present and empty.
  if (!f.username.empty()) op.set_username(f.username);
  if (!f.extend.empty()) op.set_extend(f.extend);
  return op.SerializeAsString();
}

std::string callbackId(std::string_view prefix, unsigned long index) {
  return std::string(prefix) + std::to_string(index);
}
}  // namespace group_messages

GroupCreateMessage::GroupCreateMessage(unsigned long index, const GroupOperationFields& operation) {
  warpPacket(kSortGroupCreate, group_messages::callbackId(kGroupCreatePrefix, index), group_messages::groupOperationBytes(operation));
}

GroupManageMessage::GroupManageMessage(unsigned long index, const GroupOperationFields& operation) {
  warpPacket(kSortGroupManage, group_messages::callbackId(kGroupManagePrefix, index), group_messages::groupOperationBytes(operation));
}

// Shares the "GM-" prefix with manage requests, so the two need different indexes to keep their
// callback ids apart.
GroupMembersMessage::GroupMembersMessage(unsigned long index, const std::string& groupId) {
  GroupOperationFields f;
  f.groupId = groupId;
  f.type = 0;
  warpPacket(kSortGroupMembers, group_messages::callbackId(kGroupManagePrefix, index), group_messages::groupOperationBytes(f));
}

}  // namespace parlix
