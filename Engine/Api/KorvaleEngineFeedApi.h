#pragma once
// Feed operations of the engine: publishing and picture upload, reposts and
// shares, essence and top feeds, reading feeds, the timelines, the friends'
// timeline black list, comments, likes, meal invitations and group
// activities. Each builds its request and hands it to the dispatcher; the
// reply reaches the completion block registered for `tag`. Every operation
// returns the dispatcher's result and forwards `error` (may be null) to it,
// except where a comment says otherwise.
//
// Optional texts are left out when absent or empty. Timelines always send
// "cursor" and "count"; comment and like counts only when greater than 0.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Api/KREngineRequester.h"
#include "platform/base/Data.h"

namespace parlix {

class KorvaleEngineFeedApi : public virtual KREngineRequester {
 public:
  static constexpr double kFeedPicUploadTimeout = 600;

  // --- Publishing -------------------------------------------------------------
  // "pic_id" only with pictures, coordinates only when not 0, "istop" and
  // "share" only when their flag is set; "share_to_friends" always.
  bool addFeedWithGroupId(const std::optional<std::string>& gid, const std::optional<std::string>& text,
                          const std::vector<std::string>& picIds, float lon, float lat,
                          const std::optional<std::string>& address, const std::optional<std::string>& addressPoiid,
                          bool istop, bool isShare, int32_t sharetofriends, int32_t tag, base::Error* error);
  // Multipart part "pic"; 600 s.
  bool updateFeedPicWithGroupId(const std::optional<std::string>& gid, const base::Data& data, int32_t tag,
                                base::Error* error);
  bool addFeedStatusFromChat(const std::string& gid, const std::string& originalUid, const std::string& msgID,
                             int32_t tag, base::Error* error);
  bool feedRepostWithGroupId(const std::string& gid, const std::string& feedId,
                             const std::optional<std::string>& text, float lon, float lat,
                             const std::optional<std::string>& address,
                             const std::optional<std::string>& addressPoiid, int32_t tag);
  // These two never fill `error`: an immediate failure reaches the block only.
  bool feedShareWithFeedId(const std::string& feedId, int32_t tag, base::Error* error);
  bool diyEmojiShareWithPic_url(const std::string& picUrl, int32_t tag, base::Error* error);

  // --- Essence, top, delete, read ----------------------------------------------
  bool updateEssenceFeedWithGroupId(const std::string& gid, const std::string& feedId, int32_t type, int32_t tag,
                                    base::Error* error);
  bool feedSetTopWithFeedId(const std::string& feedId, int32_t tag, base::Error* error);
  // "istop" only when not 0.
  bool feedDestroyWithFeedId(const std::string& feedId, int32_t istop, int32_t tag, base::Error* error);
  bool feedShowWithFeedId(const std::string& feedId, int32_t tag, base::Error* error);
  bool feedShowBatchWithFeedIds(const std::vector<std::string>& feedIds, int32_t tag, base::Error* error);

  // --- Timelines -----------------------------------------------------------------
  bool feedTimelineWithGroupId(const std::optional<std::string>& gid, int32_t feature, int32_t cmtCount,
                               int32_t likeCount, int64_t cursor, int32_t count,
                               const std::optional<std::string>& sinceId, int32_t tag, base::Error* error);
  bool feedEssenceTimelineWithGroupId(const std::optional<std::string>& gid, int32_t cmtCount, int32_t likeCount,
                                      int64_t cursor, int32_t count, int32_t tag, base::Error* error);
  bool myFeedTimelineWithFeature(int32_t feature, int32_t cmtCount, int32_t likeCount, int64_t cursor,
                                 int32_t count, const std::optional<std::string>& sinceId, int32_t tag,
                                 base::Error* error);
  bool groupFeedCollectionTimelineWithFeature(int32_t feature, int32_t cmtCount, int32_t likeCount, int64_t cursor,
                                              int32_t count, const std::optional<std::string>& sinceId, int32_t tag,
                                              base::Error* error);
  bool friendsTimelineWithFeature(int32_t feature, int32_t cmtCount, int32_t likeCount, int64_t cursor,
                                  int32_t count, const std::optional<std::string>& sinceId, int32_t tag,
                                  base::Error* error);
  bool friendsTimelineCheckUnreadWithTag(int32_t tag);
  // "feature" only when greater than 0.
  bool profileTimelineWithFeature(int32_t feature, int32_t cmtCount, int32_t likeCount, int64_t cursor,
                                  int32_t count, const std::optional<std::string>& sinceId,
                                  const std::optional<std::string>& uid, int32_t tag, base::Error* error);
  // As the profile timeline, plus "status_type": "group_status" or "personal_status".
  bool userTimelineWithFeature(int32_t feature, int32_t cmtCount, int32_t likeCount, int64_t cursor,
                               int32_t count, const std::optional<std::string>& sinceId,
                               const std::optional<std::string>& uid, bool statusType, int32_t tag,
                               base::Error* error);
  // Coordinates only when neither is 0.
  bool publicFeedTimelineWithFeature(int32_t feature, int32_t cmtCount, int32_t likeCount, float lon, float lat,
                                     int64_t cursor, int32_t count, const std::optional<std::string>& sinceId,
                                     int32_t tag, base::Error* error);

  // --- Friends' timeline black list ------------------------------------------------
  // Type 0 is "not_share" (hide my feeds from them), any other "shield".
  bool addFriendTimeBlackList(const std::string& uid, int32_t type, int32_t tag);
  bool delFriendTimeBlackList(const std::string& uid, int32_t type, int32_t tag);
  // For the signed-in user.
  bool getFriendTimeBlackList(int32_t page, int32_t count, int32_t type, int32_t tag);

  // --- Comments and likes ------------------------------------------------------------
  bool feedCommentsCreateWithFeedId(const std::optional<std::string>& feedId,
                                    const std::optional<std::string>& comment, int32_t tag, base::Error* error);
  bool feedCommentsReplyWithFeedId(const std::string& feedId, const std::string& commentId,
                                   const std::string& comment, int32_t tag, base::Error* error);
  bool feedCommentDelWithCommentId(const std::string& commentId, int32_t tag, base::Error* error);
  bool feedCommentsShowWithFeedId(const std::string& feedId, int64_t cursor, int32_t count,
                                  const std::optional<std::string>& sinceId, int32_t sort, int32_t tag,
                                  base::Error* error);
  bool feedLikeCreateWithFeedId(const std::string& feedId, int32_t tag, base::Error* error);
  bool feedLikeDestroyWithFeedId(const std::string& feedId, int32_t tag, base::Error* error);
  bool feedLikeTimeLineWithFeedId(const std::string& feedId, int64_t cursor, int32_t count,
                                  const std::optional<std::string>& sinceId, int32_t tag, base::Error* error);

  // --- Meal invitations ------------------------------------------------------------------
  // Note the latitude before the longitude. A place only when neither
  // coordinate is 0; "range" unless exactly -1; expense and time filters
  // at -1 and above. The update time and status are not sent.
  bool feedRubMealsWithFilterUserId(const std::optional<std::string>& uid, float latitude, float longitude,
                                    int32_t range, const std::optional<std::string>& gender, int32_t expense,
                                    int32_t time, int32_t updateTime, int32_t page, int32_t count, int32_t status,
                                    int32_t tag, base::Error* error);
  bool feedRubMealsWithAllUserId(const std::optional<std::string>& uid, const std::optional<std::string>& activityId,
                                 int64_t cursor, int32_t count, int32_t tag, base::Error* error);
  bool feedRubMealsWithUserCursor(int64_t cursor, int32_t count, int32_t tag, base::Error* error);
  bool rubMealFeedShowWithFeedId(const std::optional<std::string>& feedId, int32_t tag, base::Error* error);
  bool rubMealFeedAgreedUsersWithFeedId(const std::optional<std::string>& feedId, int64_t cursor, int32_t count,
                                        int32_t tag, base::Error* error);
  bool rubMealFeedJoinUsersWithFeedId(const std::optional<std::string>& feedId, int64_t cursor, int32_t count,
                                      int32_t tag, base::Error* error);
  bool rubMealJoinWithFeedId(const std::optional<std::string>& feedId, const std::optional<std::string>& msg,
                             int32_t tag, base::Error* error);
  // The applicant comes first but is sent as "uid"; the invitation as "id".
  bool agreeJoinRubMealWithUserId(const std::optional<std::string>& userId, const std::optional<std::string>& feedId,
                                  int32_t tag, base::Error* error);
  bool addPhotoForRubMealWithfeedId(const std::optional<std::string>& feedId, const std::optional<std::string>& picId,
                                    int32_t tag, base::Error* error);
  bool cancelRubMealWithfeedId(const std::optional<std::string>& feedId, const std::optional<std::string>& msg,
                               int32_t tag, base::Error* error);
  bool rubMealEndApplyWithfeedId(const std::optional<std::string>& feedId, int32_t tag, base::Error* error);

  // --- Group activities ---------------------------------------------------------------------
  // The since id is not sent.
  bool groupActivityCreateListWithUid(const std::string& uid, int64_t cursor, int32_t count, int32_t cmtCount,
                                      int32_t likeCount, int32_t sinceId, int32_t tag, base::Error* error);
  bool groupActivityJoinListWithUid(const std::string& uid, int64_t cursor, int32_t count, int32_t cmtCount,
                                    int32_t likeCount, int32_t sinceId, int32_t tag, base::Error* error);
  bool activityFeedJoinWithActivityId(const std::string& activityId, int32_t tag, base::Error* error);
  bool groupActivitySendNoticeWithActivityId(const std::string& activityId, const std::optional<std::string>& type,
                                             const std::optional<std::string>& msg, int32_t tag, base::Error* error);
};

}  // namespace parlix
