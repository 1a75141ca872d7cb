#pragma once
// Group requests: create (sort 32, "GC-" + index), manage (sort 33,
// "GM-" + index) and the member list (sort 34, "GM-" + index, type 0). The
// index is the session's item index; the reply comes back under the same
// callback id.

#include <cstdint>
#include <string>

#include "sdk/Network/Message/AbstractMessage.h"

namespace parlix {

struct GroupOperationFields {
  std::string groupId;
  uint8_t type = 0;  // the operation
  std::string username;
  std::string extend;
};

class GroupCreateMessage : public AbstractMessage {
 public:
  GroupCreateMessage(unsigned long index, const GroupOperationFields& operation);
};

class GroupManageMessage : public AbstractMessage {
 public:
  GroupManageMessage(unsigned long index, const GroupOperationFields& operation);
};

class GroupMembersMessage : public AbstractMessage {
 public:
  GroupMembersMessage(unsigned long index, const std::string& groupId);
};

}  // namespace parlix
