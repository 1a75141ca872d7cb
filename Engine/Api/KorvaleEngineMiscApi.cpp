#include "Engine/Api/KorvaleEngineMiscApi.h"

#include <algorithm>
#include <array>

#include "Engine/Api/KRApiFields.h"
#include "platform/base/Error.h"
#include "platform/base/Log.h"

namespace parlix {

namespace {

// The API-host operation paths of the application, sorted. Paths that change
// the account's credentials or sign a web client in are left out: no notice
// action needs them.
constexpr std::array<std::string_view, 204> kGenericApiPaths = {
    "/account/has_set_password",
    "/adstheme/ads",
    "/adstheme/theme",
    "/adstheme/theme/timeline",
    "/adstheme/themehistory",
    "/app/plugin/list",
    "/cengfan/addtags",
    "/cengfan/agree",
    "/cengfan/agreedusers",
    "/cengfan/all",
    "/cengfan/cancel",
    "/cengfan/create",
    "/cengfan/end",
    "/cengfan/fetchbyid",
    "/cengfan/gettags",
    "/cengfan/join",
    "/cengfan/joinusers",
    "/cengfan/mycengfan",
    "/cengfan/update",
    "/common/chat_bg",
    "/common/graph/query",
    "/common/region/by_code",
    "/common/region/children",
    "/common/region/contries",
    "/currency/account/get",
    "/currency/recharge/buy",
    "/emoji/diy/upload_pic",
    "/gift/all",
    "/gift/get",
    "/gift/group/all",
    "/gift/user/history",
    "/gift/user/info",
    "/gift/user/rank",
    "/gift/user/send",
    "/gift/user/send_users",
    "/graph/blacklist",
    "/graph/blacklist/add",
    "/graph/blacklist/delete",
    "/graph/bothfriends",
    "/graph/fans",
    "/graph/following/add",
    "/graph/following/add_reply",
    "/graph/following/delete",
    "/graph/followings",
    "/graph/friends/check",
    "/graph/isblacklist",
    "/graph/wb_friends/ids",
    "/group/accept",
    "/group/add_email_suffixs",
    "/group/add_plugin",
    "/group/create",
    "/group/del",
    "/group/geo",
    "/group/group_union/child_group_creator",
    "/group/group_union/delete",
    "/group/group_union/list",
    "/group/group_union/quit",
    "/group/group_union/update_settings",
    "/group/hot",
    "/group/hot/tags",
    "/group/invite",
    "/group/level",
    "/group/list",
    "/group/mainpage",
    "/group/pay/expired",
    "/group/props",
    "/group/recommend/data",
    "/group/recommend/group",
    "/group/search",
    "/group/settings",
    "/group/share",
    "/group/show",
    "/group/show_batch",
    "/group/tags",
    "/group/update_avatar",
    "/group/update_basic",
    "/group/update_geo",
    "/group/update_props",
    "/group/update_settings",
    "/group/update_type",
    "/groupapply/add",
    "/groupapply/approve",
    "/groupapply/group_union/add",
    "/groupapply/group_union/approve",
    "/groupapply/list_by_uid",
    "/groups/comments/create",
    "/groups/comments/destroy",
    "/groups/comments/reply",
    "/groups/comments/show",
    "/groups/like/activity/join",
    "/groups/like/create",
    "/groups/like/destroy",
    "/groups/like/timeline",
    "/groups/statuses/activity/send_notice",
    "/groups/statuses/activity/user_create",
    "/groups/statuses/activity/user_join",
    "/groups/statuses/batch/update",
    "/groups/statuses/destroy",
    "/groups/statuses/friends_timeline",
    "/groups/statuses/friends_timeline/unread",
    "/groups/statuses/friends_timeline_blacklist",
    "/groups/statuses/friends_timeline_blacklist/add",
    "/groups/statuses/friends_timeline_blacklist/delete",
    "/groups/statuses/get_group_feeds_collection",
    "/groups/statuses/get_unread_feeds_num",
    "/groups/statuses/group_essence_timeline",
    "/groups/statuses/profile_timeline",
    "/groups/statuses/public_timeline",
    "/groups/statuses/repost",
    "/groups/statuses/set_top",
    "/groups/statuses/share_by_weibo",
    "/groups/statuses/share_link",
    "/groups/statuses/show",
    "/groups/statuses/show_batch",
    "/groups/statuses/timeline",
    "/groups/statuses/update",
    "/groups/statuses/update/activity",
    "/groups/statuses/update/chat_as_status",
    "/groups/statuses/update_group_essence",
    "/groups/statuses/upload/pic",
    "/groups/statuses/user_timeline",
    "/groupuser/add",
    "/groupuser/add_blacklist",
    "/groupuser/check_user_in_group",
    "/groupuser/del",
    "/groupuser/del_batch",
    "/groupuser/get_attention_on_user",
    "/groupuser/get_member_num_in_group",
    "/groupuser/group_union/list",
    "/groupuser/groups_list",
    "/groupuser/is_in_blacklist",
    "/groupuser/join_group/statuses/update",
    "/groupuser/list",
    "/groupuser/props",
    "/groupuser/set_gag",
    "/groupuser/set_role",
    "/groupuser/set_role_batch",
    "/groupuser/show",
    "/groupuser/show_role",
    "/groupuser/update_attention",
    "/groupuser/update_extend",
    "/groupuser/update_props",
    "/invite/friend/by_phone",
    "/invite/friend/by_weibo",
    "/invite/greeting/by_weibo",
    "/invite/group/by_phone",
    "/invite/group/by_weibo",
    "/invite/install/by_weibo",
    "/management/report/create",
    "/mark/add",
    "/message/batch/msg_count",
    "/message/batch/send_msg",
    "/message/passphrase/capture_notify",
    "/message/passphrase/upload_pic",
    "/message/send/repost",
    "/message/send/subscribe",
    "/message/send_complain",
    "/payment/currency/ios/validate",
    "/payment/currency/productfees",
    "/payment/ios/validate",
    "/payment/productfees",
    "/plugin/get",
    "/proxy/fetch",
    "/recommend/cengfan",
    "/recommend/distance/between",
    "/recommend/groups/group_nearby",
    "/recommend/groups/nearby",
    "/recommend/location/add",
    "/recommend/location/delete",
    "/recommend/pois/nearby",
    "/recommend/realtime/end",
    "/recommend/realtime/start",
    "/recommend/user_hot/get",
    "/recommend/user_hot/increase",
    "/recommend/user_hot/judge",
    "/recommend/user_hot/judge_batch",
    "/recommend/user_hot/show",
    "/recommend/users/nearby",
    "/recommend/users/nearby/delete",
    "/recommend/users/nearby/footprint",
    "/register/recommend",
    "/search/data",
    "/search/group/alltags",
    "/search/group/by_tag",
    "/statuses/destroy",
    "/statuses/show",
    "/statuses/upload",
    "/statuses/user_timeline",
    "/users/query_uid",
    "/users/query_uids",
    "/users/search_uid",
    "/users/show",
    "/users/show_batch",
    "/users/update",
    "/users/update/avatar",
    "/users/update/privacy",
    "/weiboport/diy_emoji/share",
    "/weiboport/friendships/recently_contacts",
    "/weiboport/groups/mock/create",
    "/weiboport/groups/mock/join",
    "/weiboport/groups/show",
    "/weiboport/photos",
    "/weiboport/users/show",
    "/weiboport/users/show_batch",
};

}  // namespace

bool KorvaleEngineMiscApi::managementReportCreateWtihTargetId(const std::optional<std::string>& targetId,
                                                              int32_t targetType, int32_t reasonType,
                                                              const std::optional<std::string>& reason, int32_t tag,
                                                              base::Error* error) {
  return KRApiFields()
      .optionalText("target_id", targetId)
      .optionalText("reason", reason)
      .integer("target_type", targetType)
      .integer("reason_type", reasonType)
      .post(*this, "/management/report/create", tag, error);
}

bool KorvaleEngineMiscApi::uploadPassphraseMsgPic(const base::Data& content, int32_t whisperType,
                                                  const std::string& targetId, bool isGroup, int32_t tag,
                                                  base::Error* error) {
  KRApiFields fields;
  fields.text("target_id", targetId).text("target_type", isGroup ? "g" : "s");
  if (whisperType == kWhisperPicture) fields.text("type", "pic");
  if (whisperType == kWhisperAudio) fields.text("type", "audio");
  return fields.postFile(*this, "/message/passphrase/upload_pic", "pic", content, tag, error, kWhisperUploadTimeout);
}

bool KorvaleEngineMiscApi::uploadPassphraseMsgPic(const base::Data& picture, const std::string& targetId,
                                                  bool isGroup, int32_t tag, base::Error* error) {
  return uploadPassphraseMsgPic(picture, kWhisperPicture, targetId, isGroup, tag, error);
}

bool KorvaleEngineMiscApi::screenshotPassphrase(const std::optional<std::string>& msgId,
                                                const std::optional<std::string>& targetID,
                                                const std::optional<std::string>& gid, int32_t tag) {
  return KRApiFields()
      .optionalText("touid", targetID)
      .optionalText("msg_id", msgId)
      .optionalText("gid", gid)
      .post(*this, "/message/passphrase/capture_notify", tag, nullptr);
}

bool KorvaleEngineMiscApi::getChatBackgroundListByTag(int32_t tag) {
  return KRApiFields().get(*this, "/common/chat_bg", tag, nullptr);
}

bool KorvaleEngineMiscApi::sendComplainRequestWithtag(int32_t tag) {
  return KRApiFields().post(*this, "/message/send_complain", tag, nullptr);
}

bool KorvaleEngineMiscApi::isAllowedGenericApiPath(std::string_view path) {
  return std::binary_search(kGenericApiPaths.begin(), kGenericApiPaths.end(), path);
}

bool KorvaleEngineMiscApi::sendRequesetWithAPI(const std::string& path, const nlohmann::json& params, int32_t tag) {
  if (!isAllowedGenericApiPath(path)) {
    PLX_LOG_WARN("refused the API path of an action: {}", path);
    deliverRequestFailure(tag, base::Error::make(std::string(kApiPathErrorDomain), kApiPathErrorCode,
                                                 "the action's API path is not one of the service's operations"));
    return false;
  }
  return KRApiFields().entries(params).post(*this, path, tag, nullptr);
}

}  // namespace parlix
