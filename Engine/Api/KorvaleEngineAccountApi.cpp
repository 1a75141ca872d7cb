/*
 * Turns each account operation into one request: it fills a KRApiFields, then sends it with the
 * engine itself as the requester. No operation keeps state between calls, and the returned bool is
 * the dispatcher's, so the service's answer has to be awaited through `tag`. Manual passwords pass
 * through credential() first.
 */
#include "Engine/Api/KorvaleEngineAccountApi.h"

#include "Engine/Api/KRApiFields.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {
namespace korvale_engine_account_api {

// When the SDK yields no credential text the result is empty, and callers still send the field,
// with an empty value.
std::string credential(const std::string& password) {
  return YondaSDK::yondaGetAuthString(password).value_or("");
}

}  // namespace korvale_engine_account_api

bool KorvaleEngineAccountApi::bindPhone(const std::string& phone, const std::string& authCode, int32_t tag,
                                        base::Error* error) {
  // Both fields are sent even when empty; nothing is checked here before dispatch.
  return KRApiFields().text("phone", phone).text("auth_code", authCode).post(*this, "/register/bind/phone", tag, error);
}

bool KorvaleEngineAccountApi::bindWeibo(const std::string& username, const std::string& password, int32_t tag,
                                        base::Error* error) {
  // The Weibo binding checks the password itself, so it goes as typed.
  return KRApiFields()
      .text("wb_username", username)
      .text("wb_password", password)
      .post(*this, "/weiboport/bind", tag, error);
}

bool KorvaleEngineAccountApi::unbindWeiboWithTag(int32_t tag, base::Error* error) {
  return KRApiFields().post(*this, "/weiboport/unbind", tag, error);
}

bool KorvaleEngineAccountApi::BindByTokenWithaToken(const std::string& accessToken, const std::string& refreshToken,
                                                    int32_t tag, base::Error* error) {
  return KRApiFields()
      .text("access_token", accessToken)
      .text("refresh_token", refreshToken)
      .post(*this, "/weiboport/bind_by_token", tag, error);
}

bool KorvaleEngineAccountApi::getTokenWithTag(int32_t tag, base::Error* error) {
  return KRApiFields().get(*this, "/weiboport/get_token", tag, error);
}

bool KorvaleEngineAccountApi::getAvatarWithVersion(const std::string& version, int32_t, int32_t size, int32_t tag,
                                                   base::Error* error) {
  // The picture and size go out twice, as fields and in the path: version "v1" with size 50
  // requests "/pic/v1/50" with picid "v1" and size "50".
  return KRApiFields()
      .text("picid", version)
      .integer("size", size)
      .get(*this, "/pic/" + version + "/" + std::to_string(size), tag, error);
}

bool KorvaleEngineAccountApi::changePasswd(const std::optional<std::string>& oldPassword,
                                           const std::string& freshPassword, int32_t tag, base::Error* error) {
  // Both passwords are converted before they enter the fields, and "encrypted" is a constant that
  // accompanies them. checkOldManualPwd converts its password the same way but sends no such flag.
  return KRApiFields()
      .text("old_password", korvale_engine_account_api::credential(oldPassword.value_or("")))
      .text("new_password", korvale_engine_account_api::credential(freshPassword))
      .text("encrypted", "true")
      .post(*this, "/account/change_password", tag, error);
}

bool KorvaleEngineAccountApi::hasManualSetPwd(int32_t tag, base::Error* error) {
  return KRApiFields().get(*this, "/account/has_set_password", tag, error);
}

bool KorvaleEngineAccountApi::checkOldManualPwd(const std::string& password, int32_t tag, base::Error* error) {
  return KRApiFields().text("password", korvale_engine_account_api::credential(password)).post(*this, "/account/check_password", tag, error);
}

bool KorvaleEngineAccountApi::pluginGetWithType(int32_t type, int32_t limit, int32_t tag, base::Error* error) {
  // The two limits are tested separately, and only -1 is special: type 0 with limit -1 sends
  // "type" as "0" and no "limit".
  return KRApiFields()
      .integerIf(type != -1, "type", type)
      .integerIf(limit != -1, "limit", limit)
      .get(*this, "/plugin/get", tag, error);
}

bool KorvaleEngineAccountApi::uploadAvatarWithContent(const base::Data& picture, int32_t type, int32_t tag,
                                                      base::Error* error) {
  // The picture travels as the file part "pic", with `type` beside it as a field. The longer
  // upload timeout replaces the 20 of the other operations here.
  return KRApiFields()
      .integer("type", type)
      .postFile(*this, "/users/update/avatar", "pic", picture, tag, error, kAvatarUploadTimeout);
}

bool KorvaleEngineAccountApi::updateUserInfoWithName(
    const std::optional<std::string>& name, const std::optional<std::string>& region,
    const std::optional<std::string>& gender, const std::optional<std::string>& url,
    const std::optional<std::string>& annotations, const std::optional<std::string>& description,
    const std::optional<std::string>& birthday, int32_t tag, base::Error* error) {
  KRApiFields fields;
  // Tests presence only, unlike optionalText, which also drops empty text. A given "" is therefore
  // sent, so an empty description and a missing one make different requests. The lambda writes
  // into `fields` by reference, so it must not outlive this call.
  auto optional = [&](std::string_view key, const std::optional<std::string>& value) {
    if (value) fields.text(key, *value);
  };
  optional("nickname", name);
  optional("gender", gender);
  optional("url", url);
  optional("annotations", annotations);
  optional("description", description);
  optional("birthday", birthday);
  // The region code is an identifier: its digits go out as given (a leading
  // zero or an eighth digit matters). Without one the service gets "0".
  fields.text("region", region.value_or("0"));
  return fields.post(*this, "/users/update", tag, error);
}

}  // namespace parlix
