#pragma once
// Groups as a whole and finding them: create, delete, upgrade, invitations,
// the group record in its views, edits of basic data, place, properties,
// settings and pictures, member counts, share links, the Weibo group links;
// search by key, tag and category, recommendations, hot and nearby groups,
// a user's groups, applications to join, and unions.
//
// Each operation formats its fields and hands the request to the dispatcher;
// the result is the dispatcher's and the reply reaches the block registered
// for `tag`. `error` (may be null) is filled on an immediate failure unless a
// comment says it is left untouched. Optional texts are left out when absent
// or empty; coordinates are single precision.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Engine/Api/KREngineRequester.h"
#include "platform/base/Data.h"

namespace parlix {

class KorvaleEngineGroupApi : public virtual KREngineRequester {
 public:
  // The search operations take this longitude or latitude as "no place".
  static constexpr float kNoCoordinate = -180;

  // --- One group -----------------------------------------------------------------
  // "cat1" only when positive, "cat2" always; each coordinate only when not 0;
  // "share" = "1" with the share flag; "id" = the union to apply to.
  bool groupCreateWithName(const std::string& name, int32_t cat1, int32_t cat2,
                           const std::optional<std::string>& intra,
                           const std::optional<std::string>& props, float lon, float lat,
                           const std::optional<std::string>& address,
                           const std::optional<std::string>& addressPoiid, bool isShareWeibo,
                           const std::optional<std::string>& unionId, int32_t tag,
                           base::Error* error);
  bool groupDelWithGroupId(const std::string& gid, int32_t tag, base::Error* error);
  // Turns a temporary group chat into a group of kind `cat1`.
  bool groupUpgradeWithGid(const std::string& gid, int32_t cat1, int32_t tag);
  // Answers an invitation; "uid" (the inviting user) only when it has at least
  // two characters.
  bool groupAcceptWithUid(uint64_t gid, const std::optional<std::string>& fuser, int32_t status,
                          int32_t tag, base::Error* error);
  bool groupInviteWithGroupId(const std::string& gid, const std::string& uid,
                              const std::optional<std::string>& msg, int32_t tag,
                              base::Error* error);
  // "count" only for show type 3.
  bool groupGetShowWithGroupId(const std::optional<std::string>& gid, int32_t showType,
                               int32_t count, int32_t tag, base::Error* error);
  // Count 4.
  bool groupGetShowWithGroupId(const std::optional<std::string>& gid, int32_t showType,
                               int32_t tag, base::Error* error);
  bool groupGetMainPageWithGroupId(const std::optional<std::string>& gid, int32_t tag,
                                   base::Error* error);
  bool groupGetShowBatchWithGroupIds(const std::vector<std::string>& gids, int32_t showType,
                                     int32_t tag, base::Error* error);
  bool groupGetSettingWithGroupId(const std::string& gid, int32_t tag, base::Error* error);
  bool groupGetGeoWithGroupId(const std::string& gid, int32_t tag, base::Error* error);
  bool groupGetLevelWithGroupId(const std::string& gid, int32_t tag, base::Error* error);
  bool groupGetPropsWithGroupId(const std::string& gid, int32_t tag, base::Error* error);
  // Unlike creation, "cat2" only when positive.
  bool groupUpdateBasicWitGroupId(const std::string& gid, const std::optional<std::string>& name,
                                  int32_t cat1, int32_t cat2,
                                  const std::optional<std::string>& intra,
                                  const std::optional<std::string>& props, float lon, float lat,
                                  const std::optional<std::string>& address,
                                  const std::optional<std::string>& addressPoiid, int32_t tag,
                                  base::Error* error);
  bool groupUpdateGeoWitGroupId(const std::string& gid, float lon, float lat,
                                const std::optional<std::string>& address, int32_t tag,
                                base::Error* error);
  bool groupUpdatePropsWitGroupId(const std::string& gid, const std::string& props, int32_t tag,
                                  base::Error* error);
  // Every entry of `setting` as a field; callers put "gid" into it, so `gid`
  // itself is not sent.
  bool groupUpdateSettingWitGroupId(const std::string& gid, const nlohmann::json& setting,
                                    int32_t tag, base::Error* error);
  bool unionGroupUpdateSettingWitGroupId(const std::string& gid, const nlohmann::json& setting,
                                         int32_t tag, base::Error* error);
  // Upload time-out 1800 s; the group screens send picture kind 2.
  bool groupUpdateAvatarWitGroupId(const std::string& gid, int32_t type,
                                   const base::Data& picture, int32_t tag, base::Error* error);
  // "gidList" only when there are gids.
  bool getMemberNumOfGroups(const std::vector<std::string>& gids, int32_t tag);
  // `error` is left untouched.
  bool groupShareWithGid(const std::string& gid, int32_t tag, base::Error* error);
  bool weiboportGroupsMockCreateWithGid(const std::string& gid, const std::string& ownerUid,
                                        int32_t tag);
  bool weiboportGroupsMockJoinWithGid(const std::string& gid, const std::string& wbUid,
                                      int32_t tag);
  // Without a group id nothing is sent, the result is true and no block runs.
  bool weiboportGroupsShowWithGid(const std::optional<std::string>& gid, int32_t tag);

  // --- Search and discovery --------------------------------------------------------------
  // A place is sent only when neither coordinate is kNoCoordinate.
  bool searchDataWithType(const std::string& type, const std::string& key, int32_t page,
                          int32_t count, const std::optional<std::string>& filter, float lon,
                          float lat, int32_t tag);
  bool searchDataWithType(const std::string& type, const std::string& key, int32_t page,
                          int32_t count, const std::optional<std::string>& filter, int32_t tag);
  // `searchTag` is the "tag" field; `tag` the request tag.
  bool searchGroupWithTag(const std::string& searchTag, int32_t page, int32_t count, float lon,
                          float lat, int32_t catType, int32_t tag);
  // `error` is left untouched.
  bool getSortGroupList(int32_t tag, base::Error* error);
  // "count" only when positive; `error` is left untouched.
  bool getSortAllGroupList(int32_t count, int32_t cursor, int32_t type, int32_t tag,
                           base::Error* error);
  // `error` is left untouched.
  bool groupRecommendData(int32_t tag, base::Error* error);
  bool groupHotSearchWords(int32_t tag, base::Error* error);
  bool groupSearchWithName(const std::optional<std::string>& name, int32_t len, int32_t showType,
                           int32_t tag, base::Error* error);
  bool groupGetHotWithLen(int32_t len, int32_t showType, int32_t tag, base::Error* error);
  // Both coordinates always; "range" and "lastupdate" only when not 0.
  bool groupGetNearbyWithlon(float lon, float lat, int32_t range, uint64_t lastupdate,
                             int32_t page, int32_t count, int32_t tag, base::Error* error);
  bool groupGetNewNearbyWithlon(float lon, float lat, int32_t range, uint64_t lastupdate,
                                int32_t page, int32_t count, int32_t tag, base::Error* error);
  // The signed-in user's private groups, public groups and chat rooms.
  bool groupListWithShowType(int32_t showType, int32_t tag, base::Error* error);
  bool groupListWithUid(const std::string& uid, int32_t showType, int32_t tag,
                        base::Error* error);

  // --- Applications --------------------------------------------------------------------
  bool groupApplyAddWitGroupId(const std::optional<std::string>& gid,
                               const std::optional<std::string>& msg, int32_t tag,
                               base::Error* error);
  bool groupApplyApproveWitGroupId(const std::string& gid, const std::string& uid, bool approve,
                                   int32_t tag, base::Error* error);
  // "time" unless -1, "status" unless 0, "limit" only when positive.
  bool groupApplyListWithUid(const std::optional<std::string>& uid,
                             const std::optional<std::string>& gid, int32_t time, int32_t status,
                             int32_t limit, int32_t tag, base::Error* error);

  // --- Unions ----------------------------------------------------------------------------
  bool unionGroupApplyAddWitGroupId(const std::optional<std::string>& gid,
                                    const std::optional<std::string>& uid,
                                    const std::optional<std::string>& unionId, int32_t tag,
                                    base::Error* error);
  bool unionGroupApplyApproveWitGroupId(const std::optional<std::string>& gid,
                                        const std::optional<std::string>& uid,
                                        const std::optional<std::string>& unionId, int32_t tag,
                                        base::Error* error);
  bool unionGroupListWithUnionId(const std::optional<std::string>& unionId, int32_t tag,
                                 base::Error* error);
  bool unionGroupKickWithUnionId(const std::string& unionId, const std::string& uid,
                                 const std::vector<std::string>& gids, int32_t tag,
                                 base::Error* error);
  bool groupQuitFromUnionWithUnionId(const std::string& unionId, const std::string& uid,
                                     const std::string& gid, int32_t tag, base::Error* error);
  bool getChildGroupCreatorListWithGid(const std::optional<std::string>& gid, int32_t tag);
};

}  // namespace parlix
