/*
 * Builds the requests for conversation history, batch and subscription messages and the picture
 * upload, each as a set of fields plus a path. The two history operations turn their fields into a
 * URL on the calling thread, run a blocking GET on the global queue and post the outcome to the
 * main queue, so they go around the dispatcher and its tags. The remaining operations pass their
 * fields on together with the tag. Engine values such as uid() and currentMAuth() are read before
 * work leaves the calling thread, so the queued tasks hold plain values and no pointer to the
 * engine.
 */
#include "Engine/Api/KorvaleEngineMessageApi.h"

#include "Engine/Api/KRApiFields.h"
#include "Engine/Common/URLHelper.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {

namespace korvale_engine_message_api {

// Fetch and delete share this word, so both name the kind of conversation in the same way. The
// view points at a literal and stays valid after the call.
std::string_view historyType(bool isGroup) { return isGroup ? "group" : "simple"; }

// The empty view tells textIfSet to leave the field out: kind 3 gives a request without
// "subscribe_type", not one with an empty value.
std::string_view subscribeTypeName(int32_t kind) {
  switch (kind) {
    case 1:
      return "union";
    case 2:
      return "public";
    default:
      return {};
  }
}

// The two members are filled independently, the body from the return value and the error from the
// out-parameter, so a caller has to test each of them.
struct HistoryReply {
  std::optional<base::Data> body;
  std::optional<base::Error> error;
};

// A synchronous GET off the main thread. The URL carries the session token:
// it is logged only through the redacting logger.
HistoryReply historyGet(const std::string& url) {
  PLX_LOG_VERBOSE("history request {}", base::redactSecrets(url));
  base::Error error;
  HistoryReply reply;
  // Holds the current thread until the reply or a failure, with the 20 s limit of kHistoryTimeout,
  // which is why both callers queue it first.
  reply.body = YondaSDK::sendRequestWithMethod("GET", url, nullptr, nullptr, KorvaleEngineMessageApi::kHistoryTimeout,
                                               &error);
  // A default Error means success. Either a domain or a nonzero code is enough to count as a
  // failure, so an error with code 0 and a filled domain is still reported.
  if (!error.domain.empty() || error.code != 0) reply.error = error;
  return reply;
}

// The dispatcher with a multipart description whose file bytes may be absent.
bool postWithOptionalFile(KREngineRequester& engine, const KRApiFields& fields, std::string_view path,
                          const base::Data* content, int32_t tag, base::Error* error, double timeout) {
  // The description names the part "file" whether or not there is content. A null content pointer
  // is passed on unchanged beside it.
  auto description = engine.getRequestJsonWithUrl(std::string(path), KRApiFields::kRequestPostFile, 1,
                                                   fields.json(), std::string("file"));
  return engine.reDirectFenroCommonWithFormatDic(description, content, tag, timeout, error);
}

}  // namespace korvale_engine_message_api

// --- History --------------------------------------------------------------------------------

bool KorvaleEngineMessageApi::getHistoryMessagesWithMsgid(const std::optional<std::string>& msgid, int64_t timestamp,
                                                          const std::string& tId, bool isGroup, int32_t num,
                                                          const std::optional<std::string>& follow,
                                                          HistoryMessagesBlock result) {
  KRApiFields fields;
  // A timestamp of 0 counts as not given and is left out, while num is sent whatever its value. An
  // empty follow text is dropped just like an absent one.
  fields.text("uId", uid())
      .text("tId", tId)
      .integer("num", num)
      .optionalText("msgId", msgid)
      .integerIf(timestamp != 0, "timestamp", timestamp)
      .text("type", korvale_engine_message_api::historyType(isGroup))
      .optionalText("follow", follow);
  // A missing authorisation text does not stop the request; it goes out without "token".
  if (auto token = currentMAuth()) fields.textIfSet("token", *token);
  std::string url = URLHelper::getURL(historyBaseUrl() + "/getHistoryMessage", fields.json());

  // The task captures the finished URL and the block but not the engine, so it does not depend on
  // the engine outliving the request.
  base::globalQueue().async([url = std::move(url), result = std::move(result)] {
    korvale_engine_message_api::HistoryReply reply = korvale_engine_message_api::historyGet(url);
    std::optional<nlohmann::json> messages;
    // When a body arrives together with an error, the error wins: the body is not decoded and the
    // block gets nullopt for the messages.
    if (reply.body && !reply.error) messages = YondaSDK::PBdecode(*reply.body);
    base::mainQueue().async([result, messages = std::move(messages), error = std::move(reply.error)] {
      // Calling an empty std::function throws, so a caller that passes no block is allowed for
      // here.
      if (result) result(messages, error);
    });
  });
  // True says that the request was queued, nothing more; a transport failure is reported through
  // the block.
  return true;
}

// Works like the fetch up to the reply, but answers with a verdict on the body instead of decoded
// messages.
bool KorvaleEngineMessageApi::delHistoryMessagesWithtId(const std::string& tId, bool isGroup,
                                                        HistoryDeleteBlock result) {
  KRApiFields fields;
  fields.text("uId", uid()).text("tId", tId).text("type", korvale_engine_message_api::historyType(isGroup));
  if (auto token = currentMAuth()) fields.textIfSet("token", *token);
  std::string url = URLHelper::getURL(historyBaseUrl() + "/delHistoryMessage", fields.json());

  base::globalQueue().async([url = std::move(url), result = std::move(result)] {
    korvale_engine_message_api::HistoryReply reply = korvale_engine_message_api::historyGet(url);
    std::optional<nlohmann::json> dictionary;
    // The verdict comes from the body alone, and the transport error is handed over beside it. No
    // body leaves the dictionary empty and so gives false.
    if (reply.body) dictionary = base::json::parse(*reply.body);
    bool success = dictionary && dictionary->is_object();
    if (success) {
      const nlohmann::json* value = base::json::find(*dictionary, "result");
      // Converting to text first makes the string "-1" and the number -1 equal. A dictionary
      // without "result", such as {"apistatus":1}, stays a success.
      if (value && base::json::toString(*value) == "-1") success = false;
    }
    base::mainQueue().async([result, success, error = std::move(reply.error)] {
      if (result) result(success, error);
    });
  });
  return true;
}

// --- Batch and subscription messages ------------------------------------------------------------

bool KorvaleEngineMessageApi::sendMSgToUnionGroupsWithContent(
    const base::Data* content, const std::string& userid, const std::string& unionid,
    const std::vector<std::string>& groupsid, const std::optional<std::string>& text, int32_t filetype,
    const std::optional<std::string>& voiceFileType, const std::optional<std::string>& extBody, int32_t tag,
    base::Error* error) {
  // The sender is the userid argument here, not the engine's own uid() as in the subscription
  // messages.
  KRApiFields fields;
  fields.text("id", unionid)
      .text("uid", userid)
      .listIfNotEmpty("gids", groupsid)
      .optionalText("text", text)
      .optionalText("suffix", voiceFileType)
      .optionalText("padding", extBody)
      .integer("ftype", filetype);
  return korvale_engine_message_api::postWithOptionalFile(*this, fields, "/message/batch/send_msg", content, tag, error, kBatchUploadTimeout);
}

// Chosen by its eight arguments instead of ten. A caller that needs the dispatcher's verdict has
// to use the longer form, because the result is dropped here.
bool KorvaleEngineMessageApi::sendMSgToUnionGroupsWithContent(const base::Data* content, const std::string& userid,
                                                              const std::string& unionid,
                                                              const std::vector<std::string>& groupsid,
                                                              const std::optional<std::string>& text,
                                                              int32_t filetype, int32_t tag, base::Error* error) {
  sendMSgToUnionGroupsWithContent(content, userid, unionid, groupsid, text, filetype, std::nullopt, std::nullopt, tag,
                                  error);
  return true;
}

bool KorvaleEngineMessageApi::getUnionCarMsgCountwithunionid(const std::string& unionid, const std::string& msgType,
                                                             int32_t tag, base::Error* /*error*/) {
  // The union's id travels as "gid" in this request, while the batch sends put it in "id".
  return KRApiFields().text("gid", unionid).text("type", msgType).get(*this, "/message/batch/msg_count", tag,
                                                                       nullptr);
}

// The uid parameter hides the engine's uid() in this body, so the sender is whatever the caller
// passes.
bool KorvaleEngineMessageApi::sendToUnionGroupsWithContent(const std::string& uid, const std::string& unionid,
                                                           const std::vector<std::string>& groupsid,
                                                           const std::vector<std::string>& picIds,
                                                           const std::optional<std::string>& text, float latitude,
                                                           float longitude, const std::optional<std::string>& address,
                                                           int32_t filetype, int32_t tag, base::Error* /*error*/) {
  // Empty group and picture lists are left out altogether, and a coordinate of 0 counts as not
  // given. The file type is sent even when it is 0.
  return KRApiFields()
      .text("uid", uid)
      .text("id", unionid)
      .listIfNotEmpty("gids", groupsid)
      .listIfNotEmpty("pic_id", picIds)
      .optionalText("text", text)
      .singleIf(latitude != 0, "latitude", latitude)
      .singleIf(longitude != 0, "longitude", longitude)
      .optionalText("address", address)
      .integer("ftype", filetype)
      .post(*this, "/groups/statuses/batch/update", tag, nullptr);
}

bool KorvaleEngineMessageApi::newSendMSgToUnionGroupsWithContent(
    const base::Data* content, const std::string& subscribeid, int32_t subscribeType,
    const std::optional<std::string>& text, int32_t filetype, const std::optional<std::string>& voiceFileType,
    const std::optional<std::string>& extBody, int32_t tag, base::Error* error) {
  KRApiFields fields;
  // The callback address is read from the deployment settings on each call, so a changed setting
  // applies from the next message on.
  fields.text("subscribe_id", subscribeid)
      .textIfSet("subscribe_type", korvale_engine_message_api::subscribeTypeName(subscribeType))
      .text("uid", uid())
      .text("call_back_url", base::json::toString(DeploymentSettings::value(kCallbackUrlSetting)))
      .optionalText("text", text)
      .optionalText("suffix", voiceFileType)
      .optionalText("padding", extBody)
      .integer("ftype", filetype);
  return korvale_engine_message_api::postWithOptionalFile(*this, fields, "/message/send/subscribe", content, tag, error, kBatchUploadTimeout);
}

bool KorvaleEngineMessageApi::shareTimeLineToSubscribe(const std::string& subscribeid, int32_t subscribeType,
                                                       const std::string& feedid, int32_t tag, base::Error* error) {
  // A repost refers to an existing feed by its id and has no file part, so it uses the plain post
  // and the caller's error pointer.
  return KRApiFields()
      .text("subscribe_id", subscribeid)
      .textIfSet("subscribe_type", korvale_engine_message_api::subscribeTypeName(subscribeType))
      .text("uid", uid())
      .text("feed_id", feedid)
      .post(*this, "/message/send/repost", tag, error);
}

// --- Picture upload --------------------------------------------------------------------------------

bool KorvaleEngineMessageApi::uploadPicWithData(const base::Data& picture, const std::optional<std::string>& picId,
                                                int32_t tag, base::Error* /*error*/) {
  KRApiFields fields;
  fields.optionalText("picId", picId);
  // This client takes a full URL, so baseUrl() is put in front, unlike the dispatcher calls that
  // pass a bare path. Without a picId the fields are an empty object and the picture travels alone
  // in "pic".
  sendHttpRequestWithUrl(baseUrl() + "/weiphoto/upload_pic", fields.json(), std::string("POST"), true, &picture,
                         "pic", kPicUploadTimeout, tag);
  return true;
}

}  // namespace parlix
