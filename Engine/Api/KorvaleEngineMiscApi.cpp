#include "Engine/Api/KorvaleEngineMiscApi.h"

#include <algorithm>
#include <array>

#include "Engine/Api/KRApiFields.h"
#include "platform/base/Error.h"
#include "platform/base/Log.h"

namespace parlix {

namespace korvale_engine_misc_api {

// The requests that notice and match actions ask for: answering a friend
// (follow, follow back with a greeting reply), joining or being joined to a
// group or union (accept an invitation, apply, approve an application,
// invite a matched user) and answering a meal invitation. The bodies that
// carry these actions are written by other users and services, so nothing
// else (payments, gifts, deletions, privacy, credentials) is sent for them.
// Sorted.
constexpr std::array<std::string_view, 8> kGenericApiPaths = {
    "/cengfan/agree",
    "/graph/following/add",
    "/graph/following/add_reply",
    "/group/accept",
    "/group/invite",
    "/groupapply/add",
    "/groupapply/approve",
    "/groupapply/group_union/approve",
};

}  // namespace korvale_engine_misc_api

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
  return std::binary_search(korvale_engine_misc_api::kGenericApiPaths.begin(), korvale_engine_misc_api::kGenericApiPaths.end(), path);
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
