#pragma once
// Operations over the engine's own HTTP client: the Weibo open API (status
// posts and follows in two steps, user reads), the compressed phone-book
// match, system-account reads and picture downloads.
//
// Weibo requests go to the hosts of the deployment settings "weibo.apiBaseUrl"
// and "weibo.uploadBaseUrl", which must be HTTPS addresses (a loopback host is
// accepted for local tests), and carry none of the service's headers. A
// status post or follow first asks the service for the user's Weibo access
// token under a tag of its own, then sends the Weibo request; it is sent even
// when no token came back, without "access_token". Replies reach the caller's
// tag; the follow's reply reaches no one. Error out-parameters are never
// filled.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Engine/Api/KREngineRequester.h"
#include "platform/base/Data.h"
#include "platform/net/HttpRequest.h"

namespace parlix {

class KorvaleEngineOpenApi : public virtual KREngineRequester {
 public:
  static constexpr double kWeiboTimeout = 20;
  static constexpr double kWeiboUploadTimeout = 300;
  static constexpr double kPhoneBookMatchTimeout = 120;
  static constexpr double kDownloadTimeout = 20;
  // Deployment settings.
  static constexpr std::string_view kWeiboApiBaseUrlSetting = "weibo.apiBaseUrl";
  static constexpr std::string_view kWeiboUploadBaseUrlSetting = "weibo.uploadBaseUrl";
  static constexpr std::string_view kWeiboAppKeySetting = "weibo.appKey";
  // The failure of a Weibo request whose host setting is not HTTPS.
  static constexpr std::string_view kWeiboHostErrorDomain = "internal error!";
  static constexpr int kWeiboHostErrorCode = 10000;

  // --- Weibo status posts (text under "status" in `params`) ----------------------------
  bool weiboStatusesUpdateWithParam(const nlohmann::json& params, int32_t tag, base::Error* error);
  // With a picture in the part "pic" (300 s); without data a plain form.
  bool weiboStatusesUpdateWithParam(const nlohmann::json& params, const base::Data* data, int32_t tag,
                                    base::Error* error);
  // With a picture address, sent as "url" when given (300 s).
  bool weiboStatusesUpdateWithParam(const nlohmann::json& params, const std::optional<std::string>& imageUrl,
                                    int32_t tag, base::Error* error);
  // Follows a Weibo user; nobody hears the outcome.
  bool weiboFollowFriend(const std::optional<std::string>& screenName, const std::string& wbuid);

  // --- Weibo reads (the stored token when there is one, the app key as "source") --------
  bool weiboShowUserInfo(const std::string& wbuid, int32_t tag);
  bool weiboUsersShowBatchWithUids(const std::vector<std::string>& wbuids, int32_t tag);
  // A bare GET: the arguments are not sent.
  bool weiboFriendsBilateralWithCount(int32_t count, int32_t page, int32_t sort, int32_t tag);

  // --- Service requests ----------------------------------------------------------------------
  // Uploads {"contacts": [{"tel", "mark"}, ...]} gzip-compressed in the part
  // "contactszip" (120 s). A phone without a name at its position gets an
  // empty "mark".
  bool phoneBookMatchWithPhones(const std::vector<std::string>& phones, const std::vector<std::string>& names,
                                int32_t tag, base::Error* error);
  bool querySysUserInfo(const std::string& accountId, int32_t tag);

  // --- Downloads -------------------------------------------------------------------------------
  // Blocks until the picture is in `dest` or the download failed (then the
  // file is missing); refused on the main thread.
  void syncDownloadImgWithUrl(const std::string& url, const std::string& dest);
  // The prepared download, not started: the caller adds progress and sends it.
  net::HttpRequest asyncDownLoadImgWithUrl(const std::string& url, const std::string& dest);

  // The phone-book body before compression, and its gzip form.
  static std::string phoneBookMatchJson(const std::vector<std::string>& phones,
                                        const std::vector<std::string>& names);
  static base::Data gzipCompress(std::string_view text);

 private:
  // The Weibo address of `path` on the host of `setting`; nullopt when that
  // host is not an HTTPS address.
  static std::optional<std::string> weiboUrl(std::string_view setting, std::string_view path);
  // The two steps of a post or follow: the token request under `tokenTag`,
  // then `send` with the token found.
  using WeiboSend = std::function<void(const std::optional<std::string>& accessToken)>;
  bool withWeiboToken(WeiboSend send, int32_t tokenTag);
  bool withWeiboToken(WeiboSend send) { return withWeiboToken(std::move(send), getConnectTag()); }
  // Fills the form and sends it to Weibo, or fails `tag` when the host is not usable.
  bool sendWeibo(std::string_view setting, std::string_view path, const nlohmann::json& params,
                 const std::optional<std::string>& method, bool postValue, const base::Data* data, double timeout,
                 int32_t tag);
};

}  // namespace parlix
