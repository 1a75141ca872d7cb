/*
 * Sends Weibo requests, a few requests to the service itself, and picture downloads. Weibo calls
 * meet in `sendWeibo`, which takes the host from the deployment settings and fails the tag when
 * that host is not acceptable. Posts and follows first fetch a token from the service and are sent
 * from the block that receives it; reads use the token the engine already holds and go out at
 * once. The phone book is written as JSON and compressed before it is sent, and downloads share
 * one request builder.
 */
#include "Engine/Api/KorvaleEngineOpenApi.h"

#include <zlib.h>

#include "Engine/Api/KRApiFields.h"
#include "platform/base/Error.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Url.h"
#include "platform/net/HttpClient.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {

namespace korvale_engine_open_api {

// Compares the host text exactly, so other loopback spellings or addresses do not count.
bool isLoopbackHost(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

std::string weiboAppKey() {
  return base::json::toString(DeploymentSettings::value(KorvaleEngineOpenApi::kWeiboAppKeySetting));
}

}  // namespace korvale_engine_open_api

// Joins a configured base address and an operation path, or returns nothing when the setting does
// not parse, has no host or uses a scheme that is not accepted. The setting is read on each call.
std::optional<std::string> KorvaleEngineOpenApi::weiboUrl(std::string_view setting, std::string_view path) {
  std::string base = base::json::toString(DeploymentSettings::value(setting));
  auto url = base::Url::parse(base);
  if (!url || url->host.empty()) return std::nullopt;
  // HTTPS is accepted for every host, plain HTTP only for a loopback host: "http" with host
  // "localhost" passes, "http" with any other name does not.
  if (url->scheme != "https" && !(url->scheme == "http" && korvale_engine_open_api::isLoopbackHost(url->host))) return std::nullopt;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The base has lost all its trailing slashes by now and `path` brings its own leading one, so
  // exactly one slash separates them. The result uses the setting's text, not the parsed form,
  // which served only for checking.
  return base + std::string(path);
}

bool KorvaleEngineOpenApi::sendWeibo(std::string_view setting, std::string_view path, const nlohmann::json& params,
                                     const std::optional<std::string>& method, bool postValue,
                                     const base::Data* data, double timeout, int32_t tag) {
  auto url = weiboUrl(setting, path);
  if (!url) {
    PLX_LOG_ERROR("the Weibo host setting {} is not an HTTPS address", setting);
    // Without this delivery the block registered for the tag would keep waiting, since no request
    // is made that could answer it.
    deliverRequestFailure(tag, base::Error::make(std::string(kWeiboHostErrorDomain), kWeiboHostErrorCode,
                                                 "the Weibo host is not an HTTPS address"));
    return false;
  }
  // The part name is "pic" only when there is data; a request without a picture passes an empty
  // name.
  return sendOutsideHttpRequestWithUrl(*url, params, method, postValue, data, data ? "pic" : "", timeout, tag);
}

// Requests a token under `tokenTag`, then registers a block that extracts it and calls `send`. The
// return value is true in every case, because the outcome of the actual post is known only later
// and is reported under the post's own tag.
bool KorvaleEngineOpenApi::withWeiboToken(WeiboSend send, int32_t tokenTag) {
  KRApiFields().get(*this, "/weiboport/get_token", tokenTag, nullptr);
  // A failure is held for the tag, so the block runs at once and the post
  // still goes out, without a token.
  addOnAppServiceBlock(
      [send = std::move(send)](int32_t, const std::optional<nlohmann::json>& reply,
                               const std::optional<base::Error>&) {
        // The token stays absent when there is no reply or when "access_token" inside "result" is
        // missing or empty. `send` therefore never receives an empty text as a token.
        std::optional<std::string> token;
        if (reply) {
          std::string text = base::json::stringForKey(base::json::dictForKey(*reply, "result"), "access_token");
          if (!text.empty()) token = std::move(text);
        }
        send(token);
      },
      tokenTag);
  return true;
}

namespace korvale_engine_open_api {

// Copies the caller's parameters into form fields and then adds the token if there is one. Without
// a token the form is still complete apart from that field.
nlohmann::json weiboForm(const nlohmann::json& params, const std::optional<std::string>& token) {
  KRApiFields fields;
  fields.entries(params);
  if (token) fields.textIfSet("access_token", *token);
  return fields.json();
}

}  // namespace korvale_engine_open_api

// --- Weibo status posts ---------------------------------------------------------------------------

bool KorvaleEngineOpenApi::weiboStatusesUpdateWithParam(const nlohmann::json& params, int32_t tag,
                                                        base::Error* /*error*/) {
  // The parameters and the tag are captured by value because the block can run after this method
  // has returned. `tag` belongs to the post; the token request uses the default token tag.
  return withWeiboToken([this, params, tag](const std::optional<std::string>& token) {
    sendWeibo(kWeiboApiBaseUrlSetting, "/2/statuses/update.json", korvale_engine_open_api::weiboForm(params, token), std::string("POST"),
              true, nullptr, kWeiboTimeout, tag);
  });
}

bool KorvaleEngineOpenApi::weiboStatusesUpdateWithParam(const nlohmann::json& params, const base::Data* data,
                                                        int32_t tag, base::Error* /*error*/) {
  // The caller's pointer is valid for this call only as far as is known here, so the picture is
  // copied and the copy moves into the block, which may run after the token reply.
  std::optional<base::Data> picture;
  if (data) picture = *data;
  return withWeiboToken([this, params, picture = std::move(picture), tag](const std::optional<std::string>& token) {
    // Points into the block's own copy, or passes nullptr when no picture was given, in which case
    // no "pic" part is named.
    sendWeibo(kWeiboUploadBaseUrlSetting, "/2/statuses/upload.json", korvale_engine_open_api::weiboForm(params, token),
              std::string("POST"), true, picture ? &*picture : nullptr, kWeiboUploadTimeout, tag);
  });
}

bool KorvaleEngineOpenApi::weiboStatusesUpdateWithParam(const nlohmann::json& params,
                                                        const std::optional<std::string>& imageUrl, int32_t tag,
                                                        base::Error* /*error*/) {
  return withWeiboToken([this, params, imageUrl, tag](const std::optional<std::string>& token) {
    nlohmann::json form = korvale_engine_open_api::weiboForm(params, token);
    // Set after the form is built, so a non-empty image address replaces a "url" entry that came
    // with `params`. An absent or empty one leaves the form as it is.
    if (imageUrl && !imageUrl->empty()) form["url"] = *imageUrl;
    sendWeibo(kWeiboApiBaseUrlSetting, "/2/statuses/upload_url_text.json", form, std::string("POST"), true,
              nullptr, kWeiboUploadTimeout, tag);
  });
}

bool KorvaleEngineOpenApi::weiboFollowFriend(const std::optional<std::string>& screenName, const std::string& wbuid) {
  // The follow goes out under the token request's own tag, whose block is
  // spent by then: its reply is dropped.
  const int32_t tokenTag = getConnectTag();
  return withWeiboToken(
      [this, screenName, wbuid, tokenTag](const std::optional<std::string>& token) {
        KRApiFields fields;
        // Plain `text` is enough for the token, since an empty one has already been turned into an
        // absent one. The screen name has had no such check and uses `textIfSet`.
        if (token) fields.text("access_token", *token);
        if (screenName) fields.textIfSet("screen_name", *screenName);
        fields.text("uid", wbuid);
        sendWeibo(kWeiboApiBaseUrlSetting, "/2/friendships/create.json", fields.json(), std::string("POST"), true,
                  nullptr, kWeiboTimeout, tokenTag);
      },
      tokenTag);
}

// --- Weibo reads -------------------------------------------------------------------------------------

bool KorvaleEngineOpenApi::weiboShowUserInfo(const std::string& wbuid, int32_t tag) {
  KRApiFields fields;
  // Uses the token the engine holds at this moment and does not fetch one. Without it the request
  // still goes out, identified by the app key in "source".
  if (const auto& token = wbToken()) fields.textIfSet("access_token", *token);
  fields.text("source", korvale_engine_open_api::weiboAppKey()).text("uid", wbuid);
  return sendWeibo(kWeiboApiBaseUrlSetting, "/2/users/show.json", fields.json(), std::nullopt, false, nullptr,
                   kWeiboTimeout, tag);
}

bool KorvaleEngineOpenApi::weiboUsersShowBatchWithUids(const std::vector<std::string>& wbuids, int32_t tag) {
  KRApiFields fields;
  if (const auto& token = wbToken()) fields.textIfSet("access_token", *token);
  // All ids travel in the single field "uids", so one request covers the whole batch.
  fields.text("source", korvale_engine_open_api::weiboAppKey()).list("uids", wbuids).text("trim_status", "1");
  return sendWeibo(kWeiboApiBaseUrlSetting, "/2/users/show_batch.json", fields.json(), std::nullopt, false, nullptr,
                   kWeiboTimeout, tag);
}

bool KorvaleEngineOpenApi::weiboFriendsBilateralWithCount(int32_t /*count*/, int32_t /*page*/, int32_t /*sort*/,
                                                          int32_t tag) {
  return sendWeibo(kWeiboApiBaseUrlSetting, "/2/friendships/friends/bilateral.json", nlohmann::json::object(),
                   std::nullopt, false, nullptr, kWeiboTimeout, tag);
}

// --- Service requests ------------------------------------------------------------------------------------

std::string KorvaleEngineOpenApi::phoneBookMatchJson(const std::vector<std::string>& phones,
                                                     const std::vector<std::string>& names) {
  // Starting from an explicit array makes an empty phone list serialise as [] and not as null.
  nlohmann::json contacts = nlohmann::json::array();
  for (size_t i = 0; i < phones.size(); ++i) {
    // The phones determine the number of contacts and names are matched by index. Phones "1", "2"
    // with the single name "A" give "1" marked "A" and "2" with an empty mark; names beyond the
    // last phone are ignored.
    contacts.push_back({{"tel", phones[i]}, {"mark", i < names.size() ? names[i] : std::string()}});
  }
  return base::json::write(nlohmann::json{{"contacts", std::move(contacts)}});
}

// Compresses the whole text in one step and returns an empty buffer on failure. Even an empty text
// produces a gzip header and trailer, so an empty result cannot be mistaken for compressed empty
// input.
base::Data KorvaleEngineOpenApi::gzipCompress(std::string_view text) {
  z_stream stream{};
  // 15 + 16: a gzip wrapper around the deflate stream.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // The bound depends on the stream's settings, so it is asked for after initialisation. A buffer
  // of at least that size lets a single `deflate` call finish.
  base::Data out(deflateBound(&stream, static_cast<uLong>(text.size())) + 32);
  // zlib declares the input pointer as non-const, but `deflate` only reads through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream, Z_FINISH);
  const size_t written = stream.total_out;
  // Released before the result is checked, so the failing return frees the stream's memory too.
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) return {};
  // The buffer was sized for the worst case; cutting it to the bytes written keeps unused space
  // out of the upload.
  out.resize(written);
  return out;
}

bool KorvaleEngineOpenApi::phoneBookMatchWithPhones(const std::vector<std::string>& phones,
                                                    const std::vector<std::string>& names, int32_t tag,
                                                    base::Error* /*error*/) {
  const base::Data body = gzipCompress(phoneBookMatchJson(phones, names));
  // The compressed contacts travel as the part "contactszip" and the ordinary parameters stay
  // empty. The method returns true whatever happens, so success has to be read from the tag's
  // block.
  sendHttpRequestWithUrl(apiBaseUrlWithPort() + "/contact/matchgzip", nlohmann::json::object(), std::string("POST"),
                         true, &body, "contactszip", kPhoneBookMatchTimeout, tag);
  return true;
}

bool KorvaleEngineOpenApi::querySysUserInfo(const std::string& accountId, int32_t tag) {
  // Uses the base address without the port, unlike the phone book request above.
  sendHttpRequestWithUrl(apiBaseUrl() + "/common/system_user/show", {{"id", accountId}}, std::nullopt, false, nullptr,
                         "", KRApiFields::kDefaultTimeout, tag);
  return true;
}

// --- Downloads --------------------------------------------------------------------------------------------

net::HttpRequest KorvaleEngineOpenApi::asyncDownLoadImgWithUrl(const std::string& url, const std::string& dest) {
  // Despite the method's name nothing is sent here: the caller receives a prepared request that
  // writes its body to `dest` and has to send it.
  net::HttpRequest request = net::HttpRequest::get(url);
  request.timeout = kDownloadTimeout;
  request.downloadPath = dest;
  // The session's credential goes only to the service's own hosts.
  bool ownHost = false;
  // One match among the engine's configured addresses is enough for `url` to count as an own host.
  for (const std::string& host : {baseUrl(), apiBaseUrl(), apiBaseUrlWithPort(), historyBaseUrl(), pushHost()}) {
    if (base::isSameHost(host, url)) ownHost = true;
  }
  const nlohmann::json headers = getHttpRequestCommonHeader();
  // Common headers that are not a JSON object are skipped, and the request then goes out without
  // them.
  if (headers.is_object()) {
    for (const auto& [name, value] : headers.items()) {
      // Only this header is withheld from other hosts; the remaining common headers are sent with
      // every download.
      if (name == "Authorization" && !ownHost) continue;
      request.headers.set(name, base::json::toString(value));
    }
  }
  return request;
}

// Blocks until the download has ended. A failure is logged and not returned, so a caller that
// needs the picture must check `dest` itself.
void KorvaleEngineOpenApi::syncDownloadImgWithUrl(const std::string& url, const std::string& dest) {
  base::Error error;
  net::HttpClient::shared().sendSync(asyncDownLoadImgWithUrl(url, dest), &error);
  // An error whose domain is still empty means that `sendSync` reported nothing.
  if (!error.domain.empty()) PLX_LOG_WARN("picture download failed: {}", base::toString(error));
}

}  // namespace parlix
