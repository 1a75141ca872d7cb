#pragma once
// The engine's remaining operations: reports, whisper uploads and their
// screenshot notice, chat backgrounds, the rating guide's complaint, and the
// generic POST that system notices and nearby actions use for their "api"
// links. Each builds its request and hands it to the dispatcher; the reply
// reaches the completion block registered for `tag`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Engine/Api/KREngineRequester.h"
#include "platform/base/Data.h"

namespace parlix {

class KorvaleEngineMiscApi : public virtual KREngineRequester {
 public:
  static constexpr double kWhisperUploadTimeout = 1800;
  // Whisper types.
  static constexpr int32_t kWhisperPicture = 1;
  static constexpr int32_t kWhisperAudio = 2;
  // The refusal of a path the generic POST does not send.
  static constexpr std::string_view kApiPathErrorDomain = "internal error!";
  static constexpr int kApiPathErrorCode = 10000;

  // Both type codes are always sent.
  bool managementReportCreateWtihTargetId(const std::optional<std::string>& targetId, int32_t targetType,
                                          int32_t reasonType, const std::optional<std::string>& reason, int32_t tag,
                                          base::Error* error);
  // The content (a picture or a sound) always travels in the part "pic";
  // "type" is "pic" for type 1, "audio" for type 2, left out otherwise.
  // 1800 s.
  bool uploadPassphraseMsgPic(const base::Data& content, int32_t whisperType, const std::string& targetId,
                              bool isGroup, int32_t tag, base::Error* error);
  // A picture whisper.
  bool uploadPassphraseMsgPic(const base::Data& picture, const std::string& targetId, bool isGroup, int32_t tag,
                              base::Error* error);
  bool screenshotPassphrase(const std::optional<std::string>& msgId, const std::optional<std::string>& targetID,
                            const std::optional<std::string>& gid, int32_t tag);
  bool getChatBackgroundListByTag(int32_t tag);
  bool sendComplainRequestWithtag(int32_t tag);

  // POSTs an API path with every entry of `params` as a field. The path comes
  // from outside (a notice's link), so only the service's own operation paths
  // are sent; any other fails like an immediate dispatcher failure: false,
  // and the failure reaches the tag's block.
  bool sendRequesetWithAPI(const std::string& path, const nlohmann::json& params, int32_t tag);
  static bool isAllowedGenericApiPath(std::string_view path);
};

}  // namespace parlix
