#pragma once
// Message operations of the engine: a conversation's history kept by the
// service (fetched and deleted with requests of their own, off the main
// thread), batch messages and announcements to a union's groups, messages and
// reposts of subscription conversations, and the upload of a message picture.
//
// The history operations use no tag: their result block runs once on the
// main queue. The batch and subscription operations hand their request to the
// dispatcher; the reply reaches the completion block registered for `tag`.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Engine/Api/KREngineRequester.h"
#include "platform/base/Data.h"
#include "platform/base/Error.h"

namespace parlix {

class KorvaleEngineMessageApi : public virtual KREngineRequester {
 public:
  static constexpr double kHistoryTimeout = 20;
  static constexpr double kBatchUploadTimeout = 1800;
  static constexpr double kPicUploadTimeout = 600;
  // Deployment setting: the service's web site address sent as "call_back_url".
  static constexpr std::string_view kCallbackUrlSetting = "web.siteUrl";

  // (message dictionaries or nullopt, error or nullopt).
  using HistoryMessagesBlock =
      std::function<void(const std::optional<nlohmann::json>& messages, const std::optional<base::Error>& error)>;
  // (success, the transport error or nullopt).
  using HistoryDeleteBlock = std::function<void(bool success, const std::optional<base::Error>& error)>;

  // --- History (no tag; always returns true) ------------------------------------------
  // "msgId" when given, "timestamp" when not 0, "follow" when not empty, the
  // SDK's authorisation text as "token" when there is one.
  bool getHistoryMessagesWithMsgid(const std::optional<std::string>& msgid, int64_t timestamp,
                                   const std::string& tId, bool isGroup, int32_t num,
                                   const std::optional<std::string>& follow, HistoryMessagesBlock result);
  // Success unless the reply is not a dictionary or its "result" reads "-1".
  bool delHistoryMessagesWithtId(const std::string& tId, bool isGroup, HistoryDeleteBlock result);

  // --- Batch and subscription messages ---------------------------------------------------
  // The content (may be null) in the part "file"; 1800 s.
  bool sendMSgToUnionGroupsWithContent(const base::Data* content, const std::string& userid,
                                       const std::string& unionid, const std::vector<std::string>& groupsid,
                                       const std::optional<std::string>& text, int32_t filetype,
                                       const std::optional<std::string>& voiceFileType,
                                       const std::optional<std::string>& extBody, int32_t tag, base::Error* error);
  // Without voice suffix and extension; returns true whatever the dispatcher
  // says (its failure still reaches the block and `error`).
  bool sendMSgToUnionGroupsWithContent(const base::Data* content, const std::string& userid,
                                       const std::string& unionid, const std::vector<std::string>& groupsid,
                                       const std::optional<std::string>& text, int32_t filetype, int32_t tag,
                                       base::Error* error);
  // The day's quota of batch sends. `error` is left untouched.
  bool getUnionCarMsgCountwithunionid(const std::string& unionid, const std::string& msgType, int32_t tag,
                                      base::Error* error);
  // One feed (an announcement) to several member groups; `uid` is the
  // sender. `error` is left untouched.
  bool sendToUnionGroupsWithContent(const std::string& uid, const std::string& unionid,
                                    const std::vector<std::string>& groupsid, const std::vector<std::string>& picIds,
                                    const std::optional<std::string>& text, float latitude, float longitude,
                                    const std::optional<std::string>& address, int32_t filetype, int32_t tag,
                                    base::Error* error);
  // Kind 1 is "union", 2 "public"; any other kind sends no "subscribe_type".
  // The content (may be null) in the part "file"; 1800 s.
  bool newSendMSgToUnionGroupsWithContent(const base::Data* content, const std::string& subscribeid,
                                          int32_t subscribeType, const std::optional<std::string>& text,
                                          int32_t filetype, const std::optional<std::string>& voiceFileType,
                                          const std::optional<std::string>& extBody, int32_t tag, base::Error* error);
  bool shareTimeLineToSubscribe(const std::string& subscribeid, int32_t subscribeType, const std::string& feedid,
                                int32_t tag, base::Error* error);

  // --- Picture upload (the engine's own HTTP client, to the image host) -------------------
  // Returns true and leaves `error` untouched; the outcome reaches the block.
  bool uploadPicWithData(const base::Data& picture, const std::optional<std::string>& picId, int32_t tag,
                         base::Error* error);
};

}  // namespace parlix
