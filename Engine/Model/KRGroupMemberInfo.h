#pragma once
// A member of a group: a user record whose role comes from the member
// object's "role", with the sort orders of member lists.

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "Engine/Model/KRUserInfo.h"

namespace parlix {

class KRGroupMemberInfo : public KRUserInfo {
 public:
  // The user fields, then `role` from "role" (0 when absent).
  void setMemberInfoByDic(const nlohmann::json& dict);

  // -1 this member first, 1 the other first, 0 a tie.
  // Owner, then administrators, then members and VIPs in one run by name.
  int compareByRoleAndNickname(const KRGroupMemberInfo& other) const;
  // Most recently active / joined first; members without a date last.
  int compareByActiveTime(const KRGroupMemberInfo& other) const;
  int compareByJoinTime(const KRGroupMemberInfo& other) const;
};

using KRGroupMemberInfoPtr = std::shared_ptr<KRGroupMemberInfo>;

}  // namespace parlix
