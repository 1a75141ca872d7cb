#pragma once
// Told by a group's member list what it changed, so the screen that opened
// it (the group home page, the group timeline) keeps its count and members
// in step. listCount is how many members the list holds afterwards.

#include <memory>
#include <vector>

namespace parlix {

class KRGroupMemberInfo;

class GroupMembersManDelegate {
 public:
  virtual ~GroupMembersManDelegate() = default;
  // Several members were removed.
  virtual void groupMembersManDeletedMembers(const std::vector<std::shared_ptr<KRGroupMemberInfo>>& members,
                                             int listCount) {}
  // The manager role was taken from several members.
  virtual void groupMembersManRoleChangedMembers(const std::vector<std::shared_ptr<KRGroupMemberInfo>>& members,
                                                 int listCount) {}
  // One member's role changed or one member was removed.
  virtual void refreshGroupHomePageMembers() {}
};

}  // namespace parlix
