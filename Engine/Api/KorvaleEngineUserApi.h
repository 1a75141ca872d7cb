#pragma once
// People and place: user records, profile edits, remark names and privacy,
// relations by phone, Weibo or service uid, Weibo friends, invitations, the
// personal album, followings, fans, the black list, location reports, people
// and points of interest nearby and the radar.
//
// Each operation formats its fields and hands the request to the dispatcher;
// the result is the dispatcher's (true when sent, queued until sign-in or
// read from the cache) and the reply reaches the block registered for `tag`.
// `error` (may be null) is filled on an immediate failure unless a comment
// says it is left untouched. Optional texts are left out when absent or empty.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Engine/Api/KREngineRequester.h"
#include "platform/base/Data.h"

namespace parlix {

class KRUserInfo;

class KorvaleEngineUserApi : public virtual KREngineRequester {
 public:
  // Relation kinds of the "/users/query_uid(s)" requests.
  static constexpr int32_t kRelationPhone = 1;
  static constexpr int32_t kRelationWeibo = 2;
  static constexpr int32_t kRelationFenro = 3;

  // --- Users and profile ---------------------------------------------------------
  // Sends each of nickname, region, gender, signature, birthday (from the
  // date), school, company, career and interests that the record holds.
  bool updateUserInfoWith(KRUserInfo& userInfo, int32_t tag, base::Error* error);
  bool updateUserMark(const std::string& mark, const std::string& uid, int32_t tag,
                      base::Error* error);
  // Every entry of `privacy` as a field ("show_geo": "true", ...).
  bool updateUserPrivacy(const nlohmann::json& privacy, int32_t tag, base::Error* error);
  bool updateUserBackgroud(const base::Data& picture, int32_t tag, base::Error* error);
  bool getUserInfoWithUid(const std::string& uid, int32_t tag, base::Error* error);
  bool getUersInfoWithUids(const std::vector<std::string>& uids, int32_t tag,
                           base::Error* error);

  // --- Relations -----------------------------------------------------------------
  bool getRelationWithUid(const std::string& id, int32_t type, int32_t tag, base::Error* error);
  bool getPhoneBookRelationWithPhone(const std::string& phone, int32_t tag, base::Error* error);
  bool getWeiboRelationWithUid(const std::string& wbUid, int32_t tag, base::Error* error);
  bool getFenroRelationWithUid(const std::string& uid, int32_t tag, base::Error* error);
  bool getRelationWithUids(const std::vector<std::string>& ids, int32_t type, int32_t tag,
                           base::Error* error);
  bool getPhoneBookRelationWithPhones(const std::vector<std::string>& phones, int32_t tag,
                                      base::Error* error);
  bool getWeiboRelationWithUids(const std::vector<std::string>& wbUids, int32_t tag,
                                base::Error* error);
  bool getFenroRelationWithUids(const std::vector<std::string>& uids, int32_t tag,
                                base::Error* error);
  bool searchUidWithKey(const std::string& key, int32_t page, int32_t count, int32_t tag);

  // --- Weibo friends and invitations ------------------------------------------------
  bool getWbFriendsIdsWithTag(int32_t tag, base::Error* error);
  bool getWeiboUserShowWtihUid(const std::string& wbUid, int32_t tag, base::Error* error);
  bool getWeiboUserShowWtihUids(const std::vector<std::string>& wbUids, int32_t tag,
                                base::Error* error);
  bool weiboRecentlyContactsWithTag(int32_t tag);
  // "count" only when positive.
  bool weiboportPhotosWithUid(const std::string& wbUid, int32_t count, int32_t tag);
  bool inviteWeiboWithUids(const std::vector<std::string>& wbUids,
                           const std::optional<std::string>& msg, int32_t tag,
                           base::Error* error);
  bool inviteContactsWithPhones(const std::vector<std::string>& phones, const std::string& msg,
                                int32_t tag, base::Error* error);
  bool inviteInstallShareWb(bool share, bool follow, bool install, int32_t tag);

  // --- Album ---------------------------------------------------------------------
  // Upload time-out 1800 s.
  bool uploadPicWithContent(const base::Data& picture, const std::optional<std::string>& content,
                            int32_t tag, base::Error* error);
  bool deletePicWithId(const std::string& picId, int32_t tag, base::Error* error);
  bool getPicsListWithUid(const std::string& uid, int64_t cursor, int32_t count, int32_t tag,
                          base::Error* error);
  bool getPicShowWithID(const std::string& picId, int32_t tag, base::Error* error);

  // --- Following -----------------------------------------------------------------
  // "need_user" = "true" only with the flag; "msg" only when not empty.
  bool addFollowingWithUid(const std::string& uid, const std::optional<std::string>& msg,
                           bool needUser, int32_t source, int32_t forceVerify,
                           const std::optional<std::string>& sourceType,
                           const std::optional<std::string>& sourceValue, int32_t tag,
                           base::Error* error);
  bool addFollowingWithUid(const std::string& uid, const std::optional<std::string>& msg,
                           bool needUser, int32_t source, int32_t forceVerify, int32_t tag,
                           base::Error* error);
  bool addFollowingWithUid(const std::string& uid, bool needUser, int32_t tag,
                           base::Error* error);
  bool addFollowingWithUid(const std::string& uid, int32_t tag, base::Error* error);
  bool delFollowingWithUid(const std::string& uid, int32_t tag, base::Error* error);
  bool addReplyGreetToUid(const std::string& uid, const std::optional<std::string>& msg,
                          int32_t source, int32_t tag, base::Error* error);
  bool getFollowingsWithCursor(int64_t cursor, int32_t count, int32_t tag, base::Error* error);
  bool getFansWithCursor(int64_t cursor, int32_t count, int32_t tag, base::Error* error);
  bool getBothFriendsWithCursor(int64_t cursor, int32_t count, int32_t tag, base::Error* error);
  bool checkFriendsWithtouid(const std::string& toUid, int32_t tag, base::Error* error);

  // --- Black list ----------------------------------------------------------------
  bool isBlackListWithUid(const std::string& uid, int32_t tag, base::Error* error);
  bool addBlacklistWithUid(const std::string& uid, int32_t tag, base::Error* error);
  bool delBlacklistWithUid(const std::string& uid, int32_t tag, base::Error* error);
  bool getBlacklistWithCursor(int64_t cursor, int32_t count, int32_t tag, base::Error* error);

  // --- Location, nearby and hot users ---------------------------------------------
  // Both coordinates always, whatever their values.
  bool addLocationWithLon(float lon, float lat, int32_t tag, base::Error* error);
  bool delLocationWithtag(int32_t tag, base::Error* error);
  bool getNearByWithtag(int32_t tag, base::Error* error);
  bool getDistanceBetweenWithUid(const std::string& uid, int32_t tag, base::Error* error);
  bool increaseUserHotWithCount(int32_t count, int32_t tag, base::Error* error);
  // The service takes the user from the session; `uid` is not sent.
  bool getUserHotWithUid(const std::string& uid, int32_t tag, base::Error* error);
  bool judgeHotUserWithUid(const std::string& uid, int32_t tag, base::Error* error);
  bool judgeHotUsersWithUids(const std::vector<std::string>& uids, int32_t tag,
                             base::Error* error);
  bool getHotUsersShowWithtag(int32_t tag, base::Error* error);

  // Points of interest around a place. A keyword also sends "range" 20000;
  // "page" is the low 32 bits of the cursor.
  bool getNearByWithLong(double lon, double lat, const std::optional<std::string>& keyWord,
                         const std::optional<std::string>& category, int64_t cursor,
                         int32_t count, int32_t tag);
  // `error` is left untouched.
  bool getNearByWithLong(double lon, double lat, const std::optional<std::string>& keyWord,
                         int64_t cursor, int32_t count, int32_t tag, base::Error* error);

  // --- Radar ------------------------------------------------------------------------
  // Type 0 scans for people (`id` the own uid), any other for a group (`id`
  // the group id). The request goes under a fresh tag of the engine with no
  // completion block: matches arrive as event messages on the channel.
  bool getSameTimeUserOrGroupWithType(int32_t type, const std::string& id, double lon,
                                      double lat);
  bool endGetSameTimeUserOrGroupWithType(int32_t type, const std::string& id);
};

}  // namespace parlix
