#pragma once
// Group services of the engine: plug-ins and their pages, activities, the
// union's e-mail suffixes, unread-feed counters, recommended groups, the
// attention list, shared links and page previews, the redirect address of
// outside links, and the discovery tab's banners, topics and hand-picked
// unions. Each request operation hands its request to the dispatcher and
// returns its result; the reply reaches the completion block registered for
// `tag`. The error out-parameter is forwarded unless a comment says it is
// left untouched. The two address builders send nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Api/KREngineRequester.h"

namespace parlix {

class KorvaleEngineServiceApi : public virtual KREngineRequester {
 public:
  static constexpr int32_t kPluginTypeGroup = 1;

  // --- Plug-ins -------------------------------------------------------------------
  // "type" = "plugin_group" for type 1 (left out otherwise); "cursor" and
  // "count" only when not 0. `error` is left untouched.
  bool getPluginList(const std::string& targetId, int32_t pluginType, int32_t page, int32_t count, bool withContent,
                     bool withNav, int32_t tag, base::Error* error);
  // `error` is left untouched.
  bool addPluginWithGroupId(const std::string& groupId, const std::string& data, int32_t tag, base::Error* error);
  // The plug-in page's address on the API host (sends nothing).
  std::string assemblePluginUrl(const std::string& targetId, const std::string& clientID) const;

  // --- Activities, unions, counters ---------------------------------------------------
  // Creates an activity, or changes the one whose feed id is given. `error`
  // is left untouched.
  bool groupActivityCreateWithGid(const std::optional<std::string>& gid, const std::optional<std::string>& activityid,
                                  const std::optional<std::string>& groupid, const std::vector<std::string>& picIds,
                                  const std::string& topic, const std::string& description,
                                  const std::optional<std::string>& startTime, float latitude, float longitude,
                                  const std::optional<std::string>& address, int32_t istop, int32_t tag,
                                  base::Error* error);
  // "suffixs" is sent empty when there are none.
  bool AddEmailSuffixsForGroup(const std::string& groupId, const std::optional<std::string>& suffixs, int32_t tag);
  // "gids" is sent even when the list is empty.
  bool groupStatusesGetUnreadFeedsNumWithGroupIds(const std::vector<std::string>& groupIds, bool collection,
                                                  int32_t tag);
  bool groupuserJoinGroupStatusUpdateWithGid(const std::optional<std::string>& groupId, int32_t tag);
  // `error` is left untouched.
  bool getRecomendGroupsWithlat(float latitude, float longitude, int32_t count, int32_t tag, base::Error* error);

  // --- Attention list ------------------------------------------------------------------
  // Both leave `error` untouched.
  bool getGroupAttentionListMembersWithGroupId(const std::string& groupId, const std::string& targetUid, int32_t tag,
                                               base::Error* error);
  bool updateGroupAttentionListMembersWithGroupId(const std::string& groupId, const std::vector<std::string>& addList,
                                                  const std::vector<std::string>& removeList, int32_t tag,
                                                  base::Error* error);

  // --- Links and pages ---------------------------------------------------------------------
  bool shareLinkToGroupWithGroupid(const std::optional<std::string>& groupId, const std::optional<std::string>& img,
                                   const std::optional<std::string>& href, const std::optional<std::string>& desc,
                                   const std::optional<std::string>& shareDesc, const std::optional<std::string>& appid,
                                   int32_t tag, base::Error* error);
  bool shareLinkToGroupWithGroupid(const std::optional<std::string>& groupId, const std::optional<std::string>& img,
                                   const std::optional<std::string>& href, const std::optional<std::string>& desc,
                                   const std::optional<std::string>& shareDesc, int32_t tag, base::Error* error);
  bool getWebPageTitleandPicWtihurl(const std::optional<std::string>& url, int32_t tag, base::Error* error);
  // The address through which the in-app browser opens an outside page (sends nothing).
  std::string getProxyUrlWithUrl(const std::string& url) const;

  // --- Discovery -----------------------------------------------------------------------------
  bool getGroupADSWithTag(int32_t tag, const std::optional<std::string>& adsId);
  bool getGroupThemeWithTag(int32_t tag, const std::optional<std::string>& themeId, int32_t cmtCount,
                            int32_t likeCount, base::Error* error);
  bool getGroupADSThemeFeedsWithThemeID(const std::optional<std::string>& themeId, int64_t cursor, int32_t count,
                                        int32_t cmtCount, int32_t likeCount, int32_t tag, base::Error* error);
  bool getThemeHistoryWithTag(int32_t tag);
  // Always page 1, count 3, tag "群联盟".
  bool getHandpickUnionInfo(int32_t tag);
};

}  // namespace parlix
