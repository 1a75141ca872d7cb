#pragma once
// The members of a group: adding, removing, the group's black list, member
// lists (by role, across a union, with their groups), membership checks,
// roles, per-group properties and extensions (remark name, its display,
// reminder mode), muting, and invitations of Weibo friends and phone contacts.
//
// Each operation formats its fields and hands the request to the dispatcher;
// the result is the dispatcher's and the reply reaches the block registered
// for `tag`. `error` (may be null) is filled on an immediate failure.
// Optional texts are left out when absent or empty. Roles: 1 member, 2 VIP,
// 3 administrator, 4 owner.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Api/KREngineRequester.h"

namespace parlix {

class KorvaleEngineGroupMemberApi : public virtual KREngineRequester {
 public:
  // Refusal of a reminder index that names no mode.
  static constexpr std::string_view kInvalidArgumentDomain = "internal error!";
  static constexpr int kInvalidArgumentCode = 10000;

  bool groupuserAddWithGroupId(const std::string& gid, const std::vector<std::string>& uids,
                               int32_t tag, base::Error* error);
  // The signed-in user's own uid leaves the group.
  bool groupuserKickWithGroupId(const std::string& gid, const std::string& uid, int32_t tag,
                                base::Error* error);
  bool groupuserKickWithGroupId(const std::string& gid, const std::vector<std::string>& uids,
                                int32_t tag, base::Error* error);
  bool groupuserAddBlacklistWithGroupId(const std::string& gid, const std::string& uid,
                                        int32_t tag, base::Error* error);
  // "role" and "count" only when positive.
  bool groupuserListWithGroupId(const std::string& gid, int32_t role, int32_t count, int32_t tag,
                                base::Error* error);
  // All members.
  bool groupuserListWithGroupId(const std::string& gid, int32_t role, int32_t tag,
                                base::Error* error);
  bool unionGroupuserListWithGroupId(const std::string& gid, int32_t page, int32_t count,
                                     int32_t tag, base::Error* error);
  // "role" only when positive; each coordinate only when not 0.
  bool groupuserGroupsListWithGroupId(const std::string& gid, int32_t role, float lon, float lat,
                                      int32_t tag, base::Error* error);
  bool checkUserIsInGroupWithGroupId(const std::string& gid, const std::string& uid, int32_t tag,
                                     base::Error* error);
  bool groupuserShowRoleWithGroupId(const std::string& gid, const std::string& uid, int32_t tag,
                                    base::Error* error);
  bool groupuserShowWithGroupId(const std::string& gid, const std::string& uid, int32_t tag);
  bool groupuserBlackListWithGroupId(const std::string& gid, const std::string& uid, int32_t tag);
  bool groupuserPropsWithGroupId(const std::string& gid, const std::string& uid, int32_t tag,
                                 base::Error* error);
  bool groupuserUpdatePropsWithGroupId(const std::string& gid, const std::string& uid,
                                       const std::string& props, int32_t tag, base::Error* error);
  bool groupuserSetRoleWithGroupId(const std::string& gid, const std::string& uid, int32_t role,
                                   int32_t tag, base::Error* error);
  bool groupuserSetRoleWithGroupId(const std::string& gid, const std::vector<std::string>& uids,
                                   int32_t role, int32_t tag, base::Error* error);
  bool groupuserSetGagWithGroupId(const std::string& gid, const std::vector<std::string>& uids,
                                  int32_t tag, base::Error* error);

  // The member's extension in the group. These four would be one overload set
  // in which a text literal silently picks the flag form, hence the full names.
  bool groupuserUpdateExtendInfoWithGidUidMark(const std::string& gid, const std::string& uid,
                                               const std::string& mark, int32_t tag,
                                               base::Error* error);
  bool groupuserUpdateExtendInfoWithGidUidShowMark(const std::string& gid, const std::string& uid,
                                                   bool showMark, int32_t tag,
                                                   base::Error* error);
  // `remind` indexes KRCommonUtils::groupMsgRemindTypes(); an index outside
  // it sends nothing and fails with kInvalidArgumentDomain, also to the
  // tag's block.
  bool groupuserUpdateExtendInfoWithGidUidRemind(const std::string& gid, const std::string& uid,
                                                 int32_t remind, int32_t tag, base::Error* error);
  bool groupuserUpdateExtendInfoWithGidUidMarkRemind(const std::string& gid,
                                                     const std::string& uid,
                                                     const std::string& mark, int32_t remind,
                                                     int32_t tag, base::Error* error);

  bool inviteGroupByWbs(const std::vector<std::string>& wbUids,
                        const std::optional<std::string>& msg, const std::string& gid,
                        int32_t tag, base::Error* error);
  // The SMS flag is accepted and not sent.
  bool inviteGroupByPhones(const std::vector<std::string>& phones,
                           const std::optional<std::string>& msg, const std::string& gid,
                           bool sendSms, int32_t tag, base::Error* error);
};

}  // namespace parlix
