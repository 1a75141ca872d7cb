#pragma once
// Account, binding and profile operations of the engine: binding a phone or a
// Weibo account, passwords, the profile and the avatar, plug-in lists and
// pictures. Each builds its request and hands it to the dispatcher; the reply
// reaches the completion block registered for `tag`. Every operation returns
// the dispatcher's result and forwards `error` (may be null) to it.
//
// Passwords travel as the SDK's credential text, except the Weibo password of
// bindWeibo, which the Weibo binding needs as typed.

#include <cstdint>
#include <optional>
#include <string>

#include "Engine/Api/KREngineRequester.h"
#include "platform/base/Data.h"

namespace parlix {

class KorvaleEngineAccountApi : public virtual KREngineRequester {
 public:
  static constexpr double kAvatarUploadTimeout = 1800;

  bool bindPhone(const std::string& phone, const std::string& authCode, int32_t tag, base::Error* error);
  bool bindWeibo(const std::string& username, const std::string& password, int32_t tag, base::Error* error);
  bool unbindWeiboWithTag(int32_t tag, base::Error* error);
  bool BindByTokenWithaToken(const std::string& accessToken, const std::string& refreshToken, int32_t tag,
                             base::Error* error);
  // The reply carries the Weibo token the Weibo operations use.
  bool getTokenWithTag(int32_t tag, base::Error* error);
  // `type` is not sent.
  bool getAvatarWithVersion(const std::string& version, int32_t type, int32_t size, int32_t tag,
                            base::Error* error);
  // A missing old password is sent as the credential text of "".
  bool changePasswd(const std::optional<std::string>& oldPassword, const std::string& freshPassword, int32_t tag,
                    base::Error* error);
  bool hasManualSetPwd(int32_t tag, base::Error* error);
  bool checkOldManualPwd(const std::string& password, int32_t tag, base::Error* error);
  // -1 leaves a value out.
  bool pluginGetWithType(int32_t type, int32_t limit, int32_t tag, base::Error* error);
  bool uploadAvatarWithContent(const base::Data& picture, int32_t type, int32_t tag, base::Error* error);
  // Each text is sent only when given; "region" always: the code's text as
  // given, "0" without one.
  bool updateUserInfoWithName(const std::optional<std::string>& name, const std::optional<std::string>& region,
                              const std::optional<std::string>& gender, const std::optional<std::string>& url,
                              const std::optional<std::string>& annotations,
                              const std::optional<std::string>& description,
                              const std::optional<std::string>& birthday, int32_t tag, base::Error* error);
};

}  // namespace parlix
