#pragma once
// One group as the service describes it: temporary group chats, private and
// public groups, chat rooms and unions, told apart by cat1 and cat2.
//
// Beside its typed fields the record keeps the service's own dictionary of
// the group (contectDic). Group lists store these dictionaries and rebuild
// records from them, so the setters of every locally changed value (group
// id, name, role, first category, remark, show-remark flag, remind mode,
// introduction) write their change back into it. Records are shared by
// reference; one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Date.h"

namespace parlix {

class KRGroupMemberInfo;

class KRGroupInfo : public std::enable_shared_from_this<KRGroupInfo> {
 public:
  // cat1 values.
  static constexpr int32_t kCatTempGroupChat = 0;
  static constexpr int32_t kCatPrivateGroup = 1;
  static constexpr int32_t kCatPublicGroup = 2;
  static constexpr int32_t kCatChatRoom = 3;
  // cat2 of a union; needPay of a VIP group.
  static constexpr int32_t kCat2Union = 1;
  static constexpr int32_t kNeedPayVip = 1;
  // Roles of the signed-in user.
  static constexpr int32_t kRoleMember = 1;
  static constexpr int32_t kRoleVip = 2;
  static constexpr int32_t kRoleAdministrator = 3;
  static constexpr int32_t kRoleOwner = 4;
  // chatRoomType values.
  static constexpr int32_t kChatRoomOfUnion = 0;
  static constexpr int32_t kChatRoomOfMeal = 1;
  static constexpr int32_t kChatRoomOther = -1;
  static constexpr int32_t kSmallAvatarSize = 140;

  // Keys of the group settings (permission levels 0 everyone, 1 members,
  // 2 VIP, 3 owner and administrators, 4 owner only).
  static constexpr std::string_view kInviteRole = "INVITE_ROLE";
  static constexpr std::string_view kChatRole = "CHAT_ROLE";
  static constexpr std::string_view kStatusWriteRole = "STATUS_W_ROLE";
  static constexpr std::string_view kStatusReadRole = "STATUS_R_ROLE";
  static constexpr std::string_view kStatusCommentRole = "STATUS_COMMENT_ROLE";
  static constexpr std::string_view kActivityWriteRole = "ACTIVITY_W_ROLE";
  static constexpr std::string_view kMemberReadRole = "MEMBER_R_ROLE";
  static constexpr std::string_view kWriteToGroup = "WRITE_TO_GROUP";
  static constexpr std::string_view kGroupCreateRole = "GROUP_CREATE_ROLE";
  static constexpr std::string_view kGroupRemoveRole = "GROUP_REMOVE_ROLE";
  static constexpr std::string_view kApplyRole = "APPLY_ROLE";
  static constexpr std::string_view kApproveModel = "APPROVE_MODEL";
  static constexpr std::string_view kUnionAllowGroupJoin = "UNION_ALLOW_GROUP_JOIN";

  KRGroupInfo() = default;
  virtual ~KRGroupInfo() = default;
  KRGroupInfo(const KRGroupInfo&) = delete;
  KRGroupInfo& operator=(const KRGroupInfo&) = delete;

  // --- Parsing -----------------------------------------------------------------
  // Builds or refreshes the record: only the keys present change fields, and
  // every key except "users" and "feedCount" is merged into the kept
  // dictionary. A non-object is ignored; a value of an unexpected type stops
  // the field parse quietly.
  void setGroupInfoByDic(const nlohmann::json& dict);
  // One record per object of a reply's list, in its order; anything else is skipped.
  static std::vector<std::shared_ptr<KRGroupInfo>> recordsFromArray(const nlohmann::json& list);

  // --- Fields with write-back ------------------------------------------------------
  const std::optional<std::string>& groupId() const { return groupId_; }
  void setGroupId(std::optional<std::string> groupId);  // "gid" as a number
  const std::optional<std::string>& name() const { return name_; }
  void setName(std::optional<std::string> name);  // also the pinyin
  const std::optional<std::string>& pinyinOfName() const { return pinyinOfName_; }
  int32_t role() const { return role_; }
  void setRole(int32_t role);
  int32_t cat1() const { return cat1_; }
  void setCat1(int32_t cat1);
  const std::optional<std::string>& userMarkname() const { return userMarkname_; }
  void setUserMarkname(std::optional<std::string> mark);  // "local_mark"
  bool bshowMark() const { return bshowMark_; }
  void setBshowMark(bool show);  // "local_show_mark"
  const std::optional<std::string>& groupremind() const { return groupremind_; }
  void setGroupremind(std::optional<std::string> remind);  // "group_remind"
  const std::optional<std::string>& intra() const { return intra_; }
  void setIntra(std::optional<std::string> intra);
  void setMemberCount(int32_t count);  // "members"
  // The place, kept under "geo" as the parser reads it.
  void setAddress(std::optional<std::string> address);
  void setRegion(std::optional<std::string> region);
  void setAddressPoiid(std::optional<std::string> poiid);  // "poiid"
  void setLatitude(float latitude);
  void setLongitude(float longitude);
  // "settings", kept as JSON text.
  void setGroupSetting(nlohmann::json settings);

  // --- Kept dictionary ------------------------------------------------------------------
  // Null before anything was written into it.
  const nlohmann::json& contectDic() const { return contectDic_; }
  // The kept dictionary, created empty on first use.
  nlohmann::json& innercontectDic();

  // --- Read-only parsed values --------------------------------------------------------------
  const nlohmann::json& avatar() const { return avatar_; }  // as sent; null when none
  const std::vector<std::shared_ptr<KRGroupMemberInfo>>& recentMembers() const {
    return recentMembers_;
  }

  // --- Picture addresses ---------------------------------------------------------------------
  std::optional<std::string> avatarUrl() const;       // full picture
  std::optional<std::string> smallAvatarUrl() const;  // 140
  std::optional<std::string> LargeAvatarUrl() const;  // full picture
  std::optional<std::string> bgAvatarUrl() const;
  // The avatar of the object the group belongs to (props "related_avatar").
  std::optional<std::string> relateAvatarUrl(int32_t size) const;
  static std::optional<std::string> getSmallGroupAvatar(std::string_view groupId,
                                                        std::string_view avatarId);

  // --- Unions and chat rooms --------------------------------------------------------------------
  bool isGroupUnion() const;
  std::optional<std::string> groupChatId() const;
  std::optional<std::string> groupInUnionId() const;
  std::optional<std::string> chatroomRelatedId() const;
  int32_t chatRoomType() const;
  // For a union's chat room the union (joined, or a stand-in with its id and
  // this record's name); otherwise this record.
  std::shared_ptr<KRGroupInfo> chatRelatedGroupInfo();

  // --- Rights ----------------------------------------------------------------------------------------
  // The user's role reaches the level a writing key of the settings names
  // ("STATUS_W_ROLE", "ACTIVITY_W_ROLE"); a missing or 0 level counts as 1.
  bool roleReaches(std::string_view writeKey) const;

  // --- Sort orders: -1 this record first, 1 the other first ------------------------------------------
  int compareByPinyinOfName(const KRGroupInfo& other) const;
  int compareByTypeAndPinyinOfName(const KRGroupInfo& other) const;

  // The picture ids of props "album"; entries that are no id are left out.
  std::vector<std::string> albumPictureIds() const;

  // --- Plain fields ---------------------------------------------------------------------------------------
  nlohmann::json props;  // as sent
  bool bMarkChanged = false;
  std::optional<base::Date> createDate;
  std::optional<std::string> tempName;
  std::optional<std::string> geo;
  std::optional<std::string> creatorId;
  int32_t cat2 = 0;
  int32_t level = 0;
  int32_t needPay = 0;
  int32_t memberCount = 0;  // set with setMemberCount
  int32_t feedCount = 0;
  int32_t maxMembers = 0;
  // The place; set with the setters above.
  float latitude = 0;
  float longitude = 0;
  std::optional<std::string> address;
  std::optional<std::string> addressPoiid;
  std::optional<std::string> region;
  float distance = 0;  // kilometres
  std::optional<std::string> tempAvatarUrl;
  uint32_t unreadFeedNumber = 0;
  nlohmann::json groupSetting;  // null until the service sent settings; set with setGroupSetting
  nlohmann::json menuArray;     // null until props carried "menu"
  std::vector<std::shared_ptr<KRGroupInfo>> groupInfos;
  uint64_t localCacheTime = 0;

 protected:
  // The field parser; throws on a value of an unexpected type.
  virtual void doSetGroupInfoByDic(const nlohmann::json& dict);

 private:
  std::optional<std::string> avatarUrlWithSize(int32_t size) const;
  // An optional key's text form of props.
  std::optional<std::string> propsText(std::string_view key) const;
  nlohmann::json& keptGeo();
  void writeCoordinates();

  std::optional<std::string> groupId_;
  std::optional<std::string> name_;
  std::optional<std::string> pinyinOfName_;
  int32_t role_ = 0;
  int32_t cat1_ = 0;
  std::optional<std::string> userMarkname_;
  bool bshowMark_ = false;
  std::optional<std::string> groupremind_;
  std::optional<std::string> intra_;
  nlohmann::json contectDic_;
  nlohmann::json avatar_;
  nlohmann::json bgavatar_;
  std::vector<std::shared_ptr<KRGroupMemberInfo>> recentMembers_;
};

using KRGroupInfoPtr = std::shared_ptr<KRGroupInfo>;

}  // namespace parlix
