#pragma once
// Nearby, region, account, meal and expression operations of the engine:
// the QR web login, people nearby, a greeting by Weibo, the friends'
// timeline lists, regions, phone unbinding, recommendations, the install
// report, the contact-graph query, meal tags and publishing, and the DIY
// expression upload. Each hands its request to the dispatcher and returns its
// result (the install report uses the engine's own HTTP client and returns
// true); the reply reaches the completion block registered for `tag`. The
// error out-parameter is forwarded unless a comment says it is left untouched.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Api/KREngineRequester.h"
#include "platform/base/Data.h"

namespace parlix {

class KorvaleEngineNearbyApi : public virtual KREngineRequester {
 public:
  static constexpr double kEmojiUploadTimeout = 1800;

  // `token` is the SDK's current authorisation text, sent as "Authorization".
  bool sendBarcodeWebLoginAPI(const std::optional<std::string>& code, const std::optional<std::string>& token,
                              int32_t tag);

  // --- People nearby -------------------------------------------------------------
  // "range" and "lastupdate" only when not 0.
  bool peopleGetNewNearbyWithuid(const std::string& uid, float lon, float lat, int32_t range,
                                 const std::string& gender, int64_t lastupdate, int32_t tag, base::Error* error);
  bool deleteLocationWithtag(int32_t tag, base::Error* error);
  bool getUserNearbyFootprintWithtag(int32_t tag, base::Error* error);
  // `error` is left untouched.
  bool inviteGreetingByWeibo(const std::string& targetId, const std::optional<std::string>& msg, int32_t tag,
                             base::Error* error);

  // --- Friends' timeline lists ("shield" or "not_share") ----------------------------
  // "page" and "count" only when not 0.
  bool getFriendsBlackListWithUid(const std::optional<std::string>& uid, int32_t page, int32_t count,
                                  const std::optional<std::string>& type, int32_t tag, base::Error* error);
  bool addFriendsBlacklistWithUid(const std::string& uid, const std::string& type, int32_t tag, base::Error* error);
  bool delFriendsBlacklistWithUid(const std::string& uid, const std::string& type, int32_t tag, base::Error* error);

  // --- Regions and account ----------------------------------------------------------------
  bool getRegionContriesByTag(int32_t tag, base::Error* error);
  // The region code stays text all the way.
  bool getRegionChildrenWithCode(const std::string& code, int32_t tag, base::Error* error);
  bool getRegionChildrenWithCode(const std::string& code, bool withChildren, int32_t tag, base::Error* error);
  bool unbindPhoneWithTag(int32_t tag, base::Error* error);
  bool getRegisterRecommendFromServer(int32_t tag, base::Error* error);
  // Over the engine's own HTTP client; returns true and leaves `error` untouched.
  bool usersClientInstall(bool installed, int32_t tag, base::Error* error);
  bool queryDiffItemsWithClassify(int32_t classify, const std::optional<std::string>& startVersion, int32_t tag);

  // --- Meal invitations ----------------------------------------------------------------------
  // These three leave `error` untouched.
  bool getRubMealTagsWithCount(int32_t count, int32_t tag, base::Error* error);
  bool addRubMealTags(const std::string& tags, int32_t tag, base::Error* error);
  // "tags" is sent even when empty; "flag" only when not 0.
  bool addRubMealWithGroupId(const std::optional<std::string>& invitedGroupId,
                             const std::optional<std::string>& invitedGroupName, const std::string& topic,
                             int32_t goal, const std::string& poiId, const std::optional<std::string>& poiTitle,
                             float latitude, float longitude, const std::string& address, const std::string& startTime,
                             const std::optional<std::string>& desc, const std::vector<std::string>& picIds,
                             int32_t expense, const std::vector<std::string>& tags, int32_t flag, int32_t tag,
                             base::Error* error);

  // --- DIY expressions (part "pic", 1800 s) ------------------------------------------------------
  bool emojiDIYUploadPicWithPicEmojiGroupIdFaceId(const base::Data& picture,
                                                  const std::optional<std::string>& emojiGroupId,
                                                  const std::optional<std::string>& faceId, int32_t tag);
  // "gender" = "f" when `female`, else "m".
  bool emojiDIYUploadPicWithPicFemaleModelId(const base::Data& picture, bool female,
                                             const std::optional<std::string>& modelId, int32_t tag);
};

}  // namespace parlix
