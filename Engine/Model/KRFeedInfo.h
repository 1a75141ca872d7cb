#pragma once
// One feed: a post in a group or on a user's timeline, with its text,
// pictures, place, author, group, likes and comments. Built from the
// service's feed JSON with setFeedInfoByDic(); the publishing queue also
// keeps feeds being sent as their JSON text (jsonString) and reads them back
// the same way.
//
// Some feeds carry another record's JSON text in "text", told apart by
// fflag: 2 an activity, 4 a shared link, 6 a meal invitation.
//
// No locking: one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Data.h"
#include "platform/base/Date.h"

namespace parlix {

class KRGroupInfo;
class KRUserInfo;
class KRFeedLikeInfo;
class KRFeedCommentInfo;

class KRFeedInfo {
 public:
  using Json = nlohmann::json;
  using Text = std::optional<std::string>;
  using Texts = std::optional<std::vector<std::string>>;

  static constexpr int32_t kFlagActivity = 2;
  static constexpr int32_t kFlagShareLink = 4;
  static constexpr int32_t kFlagRubMeal = 6;

  // Picture sizes asked of the picture host; 0 is the full picture.
  static constexpr int32_t kThumbnailSize = 200;
  static constexpr int32_t kThumbnailBigSize = 400;

  struct Size {
    float width = 0;
    float height = 0;
    bool operator==(const Size&) const = default;
  };

  KRFeedInfo() = default;
  virtual ~KRFeedInfo() = default;
  KRFeedInfo(const KRFeedInfo&) = delete;
  KRFeedInfo& operator=(const KRFeedInfo&) = delete;

  // Builds or refreshes the record from a feed dictionary; anything that is
  // not an object is ignored. A value of an unexpected type ends the field
  // parse quietly at that key; jsonString becomes the dictionary's text.
  void setFeedInfoByDic(const Json& dict);

  // The cached JSON text; built from the fields when there is none.
  const std::string& jsonString();
  // Nothing makes the next read rebuild the text from the fields.
  void setJsonString(Text text) { jsonString_ = std::move(text); }

  // The group; a new empty group with this feed's groupId when none is set.
  const std::shared_ptr<KRGroupInfo>& groupInfo();
  void setGroupInfo(std::shared_ptr<KRGroupInfo> group) { groupInfo_ = std::move(group); }
  // The stored group without creating one.
  const std::shared_ptr<KRGroupInfo>& groupInfoIfSet() const { return groupInfo_; }

  // Inserted first; nothing happens before a parse created the lists.
  void addNewLikeWithDic(const Json& dict);
  void addNewCommentWithDic(const Json& dict);
  const std::optional<std::vector<std::shared_ptr<KRFeedLikeInfo>>>& likes() const {
    return likes_;
  }
  const std::optional<std::vector<std::shared_ptr<KRFeedCommentInfo>>>& comments() const {
    return comments_;
  }
  // Lists kept current by the screens that change them; each makes the list
  // when there is none. The remove operations compare records by identity.
  void setLikes(std::vector<std::shared_ptr<KRFeedLikeInfo>> likes) { likes_ = std::move(likes); }
  void insertLike(std::shared_ptr<KRFeedLikeInfo> like);
  void appendLike(std::shared_ptr<KRFeedLikeInfo> like);
  bool removeLike(const std::shared_ptr<KRFeedLikeInfo>& like);
  void setComments(std::vector<std::shared_ptr<KRFeedCommentInfo>> comments) { comments_ = std::move(comments); }
  void insertComment(std::shared_ptr<KRFeedCommentInfo> comment);
  void appendComment(std::shared_ptr<KRFeedCommentInfo> comment);
  bool removeComment(const std::shared_ptr<KRFeedCommentInfo>& comment);

  // Picture addresses on the picture host.
  std::vector<std::string> picURLs() const;
  std::vector<std::string> thumbnailPicURLs() const;
  std::vector<std::string> thumbnailBigPicURLs() const;
  std::vector<std::string> detailPicURLs() const;
  std::vector<std::string> detailLargePicURLs() const;
  // Width and height written in the first picture id ("640-480-...").
  Size picSize() const;
  Size rubMealPicSize() const;

  // --- Fields ------------------------------------------------------------------
  Json props;  // null when none
  Text feedId;
  Text userId;
  Text groupId;
  Text text;
  std::optional<base::Date> crateAt;
  float latitude = 0;
  float longitude = 0;
  Text address;
  Text addressPoiid;
  int32_t likeCount = 0;
  int32_t commentCount = 0;
  bool isLiked = false;
  int32_t fflag = 0;
  Text act_url;
  bool isTop = false;
  Texts picIds;
  std::shared_ptr<KRUserInfo> userInfo;
  bool isSending = false;
  bool isAnimationSending = false;
  // Encoded local pictures of a feed being published.
  std::vector<base::Data> images;
  Texts imagesPath;
  Texts hasUpdateImagesPath;
  bool bDelete = false;
  bool bExpand = false;
  bool bMoreCom = false;
  bool bShareToWeibo = false;
  int32_t bShareToFriends = 0;
  Text shareFeedPostscript;
  Json detailPicIds;  // array of ids as sent; null when none
  int32_t vflag = 0;
  int32_t rubMealType = 0;
  std::optional<base::Data> rubMealShareImage;

 protected:
  // The field parser; throws on a value of an unexpected type.
  virtual void doSetFeedInfoByDic(const Json& dict);

 private:
  std::shared_ptr<KRGroupInfo> groupInfo_;
  std::optional<std::vector<std::shared_ptr<KRFeedLikeInfo>>> likes_;
  std::optional<std::vector<std::shared_ptr<KRFeedCommentInfo>>> comments_;
  Text jsonString_;
};

}  // namespace parlix
