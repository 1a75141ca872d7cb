/*
 * Fills a group member from its JSON object and orders two members for a list. The comparisons
 * return -1 when this member goes first, and the two date orders share one helper, so they treat
 * missing dates alike. Ties come back as 0 and are left to the caller's sort.
 */
#include "Engine/Model/KRGroupMemberInfo.h"

#include "Engine/Common/KRDictionaryAccessors.h"

namespace parlix {

namespace kr_group_member_info {

constexpr int32_t kOwner = 4;
constexpr int32_t kAdministrator = 3;

// Later dates first; a missing date goes after every present one.
int compareLaterFirst(const std::optional<base::Date>& mine,
                      const std::optional<base::Date>& theirs) {
  if (!mine && !theirs) return 0;
  if (!mine) return 1;
  if (!theirs) return -1;
  if (*mine > *theirs) return -1;
  if (*mine < *theirs) return 1;
  return 0;
}

}  // namespace kr_group_member_info

void KRGroupMemberInfo::setMemberInfoByDic(const nlohmann::json& dict) {
  setUserInfoByJsonDic(dict);
  // Runs after the user fields, so "role" has the last word; a non-object keeps the earlier role.
  if (dict.is_object()) role = intValueForKey(dict, "role");
}

int KRGroupMemberInfo::compareByRoleAndNickname(const KRGroupMemberInfo& other) const {
  // Roles 1 and 2 differ but match no case here, so the name decides between them.
  if (role != other.role) {
    if (role == kr_group_member_info::kOwner) return -1;
    if (other.role == kr_group_member_info::kOwner) return 1;
    if (role == kr_group_member_info::kAdministrator) return -1;
    if (other.role == kr_group_member_info::kAdministrator) return 1;
  }
  return compareByPinyinOfNcikName(other);
}

int KRGroupMemberInfo::compareByActiveTime(const KRGroupMemberInfo& other) const {
  return kr_group_member_info::compareLaterFirst(activetime, other.activetime);
}

int KRGroupMemberInfo::compareByJoinTime(const KRGroupMemberInfo& other) const {
  return kr_group_member_info::compareLaterFirst(jointime, other.jointime);
}

}  // namespace parlix
