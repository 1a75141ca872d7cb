#pragma once
// One user as the service describes it: the signed-in user, people of contact
// and member lists, authors of feeds and comments, Weibo friends. Built and
// refreshed from the service's user JSON with setUserInfoByJsonDic().
//
// Text fields are optional: nil and "" mean different things to the service
// (the brief dictionary leaves nil values out; a nil own nickname takes a
// fallback, an empty one does not). No locking: one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/Date.h"

namespace parlix {

class KRUserInfo {
 public:
  // Display name of another user who has no name at all.
  static constexpr std::string_view kUnnamed = "未命名";
  // Avatar sizes on the picture host; 0 is the full picture.
  static constexpr int32_t kSmallAvatarSize = 70;
  static constexpr int32_t kMediumAvatarSize = 110;
  static constexpr int32_t kLargeAvatarSize = 140;
  static constexpr int32_t kOriginalAvatarSize = 0;

  KRUserInfo() = default;
  virtual ~KRUserInfo() = default;
  KRUserInfo(const KRUserInfo&) = delete;
  KRUserInfo& operator=(const KRUserInfo&) = delete;

  // --- Parsing ------------------------------------------------------------------
  // Builds or refreshes the record; anything that is not an object is ignored.
  // A value of an unexpected type stops the field parse quietly at that key.
  void setUserInfoByJsonDic(const nlohmann::json& dict);

  // Brief dictionary kept by the data managers: "id", "name", "mark",
  // "realname", "avatar" (nil values left out).
  // Reading fills the lazy display names first, as nickName() does.
  nlohmann::json briefUinfoDic();
  // Reads the brief keys and also "groupNickName".
  void setBriefUinfoDic(const nlohmann::json& dict);

  // --- Names ----------------------------------------------------------------------
  // Display name: the remark when set, else the own nickname; "未命名" for
  // another user without any name.
  const std::optional<std::string>& nickName();
  void setNickName(std::optional<std::string> nickName);
  // Own nickname; falls back to the service's "name" or "未命名" except on the
  // signed-in user's own record.
  const std::optional<std::string>& realNickName();
  void setRealNickName(std::optional<std::string> realNickName);
  // The own nickname as the service or a setter gave it, without the fallback.
  std::optional<std::string> storedRealNickName() const;
  const std::optional<std::string>& mark() const { return mark_; }
  // A non-empty remark also becomes the display name.
  void setMark(std::optional<std::string> mark);
  const std::optional<std::string>& pinyinOfNickName() const { return pinyinOfNickName_; }

  // --- Birthday ----------------------------------------------------------------------
  const std::optional<base::Date>& birthdayDate() const { return birthdayDate_; }
  // Also sets birthdayString ("1990-3-5") unless the date is nullopt.
  void setBirthdayDate(std::optional<base::Date> date);
  const std::optional<std::string>& birthdayString() const { return birthdayString_; }
  // "year-month-day": sets both birthday fields; any other text changes nothing.
  void setBirthdayString(const std::optional<std::string>& text);
  // "%d-%d-%d" of the date in the current calendar, no leading zeros.
  static std::string getBirthdayByDate(base::Date date);
  // Current year minus birth year; 0 without a birthday.
  int32_t age() const;
  // Star sign of the birthday; nullopt without one.
  std::optional<std::string> constellation() const;

  // --- Picture addresses ------------------------------------------------------------------
  static std::string getAvatarUrlWithUid(std::string_view uid, std::string_view avatarId,
                                         int32_t size);
  std::optional<std::string> getAvatarUrlWithSize(int32_t size) const;
  std::optional<std::string> getSmallAvatarUrl() const;   // 70
  std::optional<std::string> getMediumAvatarUrl() const;  // 110
  std::optional<std::string> getlargeAvatarUrl() const;   // 140
  // The Weibo form uses the Weibo addresses instead.
  std::optional<std::string> smallAvatarUrl() const;  // 140, as largeAvatarUrl
  std::optional<std::string> mediumAvatarUrl() const;
  std::optional<std::string> largeAvatarUrl() const;
  std::optional<std::string> originalAvatarUrl() const;
  std::optional<std::string> backgroudImageUrl() const;

  // --- Derived tests and orders ------------------------------------------------------------
  bool isPublicAccount() const;     // level 6, or uid 1000..10000
  bool canAccountUnfollow() const;  // uid below 1000 or above 5000
  // -1 this record first, 1 the other first, 0 equal.
  int compareByPinyinOfNcikName(const KRUserInfo& other) const;
  int compareByUserID(const KRUserInfo& other) const;

  // --- Plain fields --------------------------------------------------------------------------
  std::optional<std::string> uid;
  std::optional<std::string> groupNickName;
  bool showGroupNickName = false;
  bool bChangeGroupNickName = false;
  std::optional<std::string> pinyinOfRealNickName;
  std::optional<std::string> gender;  // "m" male
  std::optional<std::string> signature;
  std::optional<std::string> phone;
  std::optional<std::string> avatarId;
  std::optional<std::string> region;
  std::optional<std::string> regionName;
  std::optional<std::string> level;
  std::optional<nlohmann::json> type;  // as sent; "weibo" marks the Weibo form
  int32_t grade = 0;
  std::optional<base::Date> createdAt;
  int32_t followersCount = 0;
  int32_t statusesCount = 0;
  int32_t friendsCount = 0;
  int32_t biFollowersFount = 0;
  bool following = false;
  bool followMe = false;
  bool showWeibo = false;
  bool invited = false;
  float distance = 0;
  uint32_t lactiveTime = 0;
  std::optional<std::string> school;
  std::optional<std::string> company;
  std::optional<std::string> career;
  std::optional<std::string> interest;
  std::optional<std::string> wbName;
  std::optional<std::string> wbUid;
  std::optional<std::string> jsonString;
  // The user JSON the record was built from (null before the first parse),
  // with a locally set remark written under "mark".
  nlohmann::json userInfoByJsonDic;
  int32_t role = 0;  // 1 member, 2 VIP, 3 administrator, 4 owner
  bool isWeiboUserInfo = false;
  std::optional<std::string> profileImageUrl;  // Weibo "avatar_large"
  std::optional<std::string> avatarLarge;      // Weibo "avatar_hd"
  bool isPayAttention = false;
  std::optional<base::Date> activetime;
  std::optional<base::Date> jointime;

 protected:
  // The field parser; throws on a value of an unexpected type, which
  // setUserInfoByJsonDic() catches.
  virtual void doSetUserInfoByJsonDic(const nlohmann::json& dict);

 private:
  std::optional<std::string> nickName_;
  std::optional<std::string> realNickName_;
  // realNickName_ holds the cached fallback, not a stored nickname.
  bool realNickNameIsFallback_ = false;
  std::optional<std::string> mark_;
  std::optional<std::string> pinyinOfNickName_;
  std::optional<base::Date> birthdayDate_;
  std::optional<std::string> birthdayString_;
  // The service's "name": fallback of the display and own nickname.
  std::optional<std::string> name_;
  std::optional<std::string> backgroundImageId_;
};

using KRUserInfoPtr = std::shared_ptr<KRUserInfo>;

}  // namespace parlix
