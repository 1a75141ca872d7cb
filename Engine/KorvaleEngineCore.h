#pragma once
// The engine without its API operations: tags and completion blocks, the
// dispatcher, listeners, the account, the reply cache, plain HTTP, the global
// configuration and the SDK's callbacks. Callers that need only these include
// this header; callers of API operations include KorvaleEngine.h, which adds
// the operation families (the shared engine is always a KorvaleEngine).
//
// The application's single entry to the service.
//
// A caller takes a tag (getConnectTag), calls an API operation with it and
// registers a completion block for the tag (addOnAppServiceBlock, before or
// after the call). The block runs once, on the main thread, with the parsed
// reply or an error; a failure found before the block is registered is held
// and delivered when it is (for a limited time). Requests go out through the
// messaging SDK's short request, wait until the running sign-in ends, or fail
// at once when the channel is down and the network unreachable.
//
// The engine owns the SDK instance and is its delegate: it completes sign-in,
// keeps the account, and passes every SDK callback on to its listeners on the
// main thread, in the order the SDK raised them. It never makes the SDK's
// queue wait for the main thread (the main thread itself waits on that queue
// when a request times out): a callback raised off the main thread is queued
// there, one raised on it runs at once.
//
// Everything except KorvaleEngine::shareInstance(), getCacheInstance() and
// the SDK callbacks runs on the main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Engine/Api/KREngineRequester.h"
#include "platform/base/Data.h"
#include "platform/base/Date.h"
#include "platform/base/Error.h"

namespace parlix {

class KRUserInfo;
class KorvaleEngineListener;
class YondaSDK;
struct YondaSDKDelegate;
namespace sys {
class TextCache;
}
namespace record {
class EngineAccess;
}
namespace net {
class HttpClient;
}

// (tag, reply or nullopt, error or nullopt). A nullopt reply is a network failure.
using KRCompletionBlock = std::function<void(int32_t tag, const std::optional<nlohmann::json>& reply,
                                             const std::optional<base::Error>& error)>;
// (slice index, slice limit, error: always nullopt from the engine).
using KRFileProgressBlock =
    std::function<void(uint32_t index, uint32_t limit, const std::optional<base::Error>& error)>;
// (cached reply or nullopt).
using KRCacheBlock = std::function<void(const std::optional<nlohmann::json>& reply)>;

class KorvaleEngineCore : public virtual KREngineRequester, public std::enable_shared_from_this<KorvaleEngineCore> {
 public:
  // ---- Texts and codes ----
  static constexpr int32_t kFirstTag = 100;
  static constexpr double kDefaultTimeout = 20;
  static constexpr std::string_view kInternalErrorDomain = "internal error!";
  static constexpr int kInternalErrorCode = 10000;
  static constexpr std::string_view kTimeoutDomain = "timeout";
  static constexpr int kTimeoutCode = 408;
  static constexpr std::string_view kShortRequestTimeoutDomain = "Short Request timeout";
  static constexpr int kShortRequestTimeoutCode = 504;
  static constexpr std::string_view kTimeoutReplyText = "the response is null or request timeout";
  static constexpr std::string_view kNetworkErrorMessage = "请检查网络连接是否正常";
  static constexpr std::string_view kUnknownErrorMessage = "unknow error";
  static constexpr std::string_view kUserInfoChangedNotification = "KR_USERINFO_CHANGED_NOTIFICATION";

  // ---- Files and user defaults ----
  static constexpr std::string_view kAccountFileName = "account";
  static constexpr std::string_view kWeiboFileName = "weiboInfo";
  static constexpr std::string_view kUserInfoFileName = "myUserInfo.xml";
  static constexpr std::string_view kAccountsFolderFormat = "accounts/%@";
  static constexpr std::string_view kGlobalConfigFileName = "globalDefaultConfig";
  static constexpr std::string_view kSdkFolderName = "SDK_Path";
  static constexpr std::string_view kLogsFolderName = "Logs";
  static constexpr std::string_view kServerPlatformKey = "serverPlatform";
  static constexpr std::string_view kDebugModeKey = "clientDebugMode2";
  static constexpr std::size_t kLogFileMaxSize = 2097152;
  static constexpr double kCacheDefaultTimeout = 31536000;  // 365 days

  // Failures held for a block that is never registered are dropped after
  // this long (callers register in the same turn as their request), and the
  // oldest beyond this many.
  static constexpr double kHeldFailureLifetime = 60;
  static constexpr std::size_t kMaxHeldFailures = 256;
  // Held failures (tests).
  std::size_t heldFailureCountForTesting() const { return shortRequestFailTagMap_.size(); }

  // Web-presence notices.
  static constexpr int32_t kWebOnlineNotice = 1027;
  static constexpr int32_t kWebOfflineNotice = 1028;

  // One short request as the dispatcher hands it to the SDK.
  struct ShortRequest {
    std::string url;
    std::string method;
    std::string params;
    int32_t tag = 0;
    double timeout = 0;
    std::string fileType;
    std::optional<base::Data> data;
    nlohmann::json headers;  // null when there are none
  };

  // What tests replace; the defaults are the real client's.
  struct Options {
    // The SDK instance set up by yondaInstenceInit. Default: YondaSDK's shared instance.
    std::function<std::shared_ptr<YondaSDK>()> sdkFactory;
    // Sends a short request. Default: the SDK instance's fenroShortRequest.
    std::function<bool(const ShortRequest&, base::Error*)> shortRequestSender;
    // Whether the internet is reachable. Default: the platform's reachability.
    std::function<bool()> internetReachable;
    // The engine's own HTTP client. Default: net::HttpClient::shared().
    net::HttpClient* httpClient = nullptr;
    // init() fetches the global configuration.
    bool fetchGlobalConfigOnInit = true;
    // init() sets the loggers up (deletes and recreates Documents/Logs).
    bool setUpLogging = true;

    // No SDK, no network, no configuration fetch, the loggers left alone:
    // an engine that only holds the account and the server addresses.
    static Options offline();
  };

  ~KorvaleEngineCore() override;
  KorvaleEngineCore(const KorvaleEngineCore&) = delete;
  KorvaleEngineCore& operator=(const KorvaleEngineCore&) = delete;

  // ---- Set-up, platform, debug mode, sign-out ----
  void yondaInstenceInit();
  void setServerPlatform(int32_t platform);
  int32_t serverPlatform() const { return serverPlatform_; }
  void setDebugMode(bool debugMode);
  void setDebugMode(bool debugMode, bool save);
  bool debugMode() const override { return debugMode_; }
  // Full sign-out: the managers, then the engine's own part.
  void logout();
  // The engine's part; `forgetAccount` also forgets the account name.
  void logout(bool forgetAccount);
  // The log line for a service (EngineServices) that is not registered when
  // sign-in or sign-out would call it; the step goes on without it.
  static void logMissingService(std::string_view name, std::string_view step);

  // ---- Server addresses (of the platform chosen at the last set-up) ----
  std::string baseUrl() const override;  // image host
  std::string pushHost() const override;
  std::string apiBaseUrlWithPort() const override;
  std::string apiBaseUrl() const override;
  std::string historyBaseUrl() const override;
  // "1-1-" and the application key.
  std::string clientId() const override;
  // The application's version from the bundle's settings ("application.version").
  static std::string bundleVersion();

  // ---- Tags and completion blocks ----
  int32_t getConnectTag() override;
  void addOnAppServiceBlock(KRCompletionBlock block, int32_t tag) override;
  void removeOnAppServiceBlockForTag(int32_t tag);
  // A failure found before anything was sent: to the tag's block now, or held.
  void deliverRequestFailure(int32_t tag, const base::Error& error) override;
  KRCompletionBlock getonAppServiceBlockByTag(int32_t tag) const;
  void addFileProgressBlock(KRFileProgressBlock block, int32_t tag);
  void removeFileProgressBlockForTag(int32_t tag);

  // ---- Listeners (held weakly; called in registration order) ----
  void addNoTagYondaDelegate(const std::shared_ptr<KorvaleEngineListener>& listener);
  void removeNoTagYondaDelegate(const std::shared_ptr<KorvaleEngineListener>& listener);
  void addYondaDelegate(const std::shared_ptr<KorvaleEngineListener>& listener, int32_t tag);
  void removeYondaDelegate(const std::shared_ptr<KorvaleEngineListener>& listener);
  void removeYondaDelegateForTag(int32_t tag);
  std::shared_ptr<KorvaleEngineListener> getYondaDelegateByTag(int32_t tag) const;
  void setFileProgressDelegate(const std::shared_ptr<KorvaleEngineListener>& listener);
  std::shared_ptr<KorvaleEngineListener> fileProgressDelegate() const;

  // ---- Requests ----
  using KREngineRequester::getRequestJsonWithUrl;
  nlohmann::json getRequestJsonWithUrl(const std::string& url, int requestType, int serverType,
                                       const nlohmann::json& parameters,
                                       const std::optional<std::string>& fileParam) override;
  // {"X-Page", "X-Referer"}, or null when neither page is known.
  nlohmann::json getShortReqPageHeaders() const;
  bool reDirectFenroCommonWithFormatDic(const nlohmann::json& description, const base::Data* data, int32_t tag,
                                        double timeout, base::Error* error) override;

  // ---- Reply envelope ----
  // The JSON of the bytes; nullopt when an error is given or the bytes are empty (or not JSON).
  static std::optional<nlohmann::json> getReponseDicByContent(const std::optional<base::Data>& content,
                                                              const std::optional<base::Error>& error);
  // The user text of a failed reply; nullopt when the reply reports no error.
  static std::optional<std::string> getErrorMsgWithReponseDic(const std::optional<nlohmann::json>& reply);
  static std::optional<std::string> getErrorCodeWithReponseDic(const std::optional<nlohmann::json>& reply);

  // ---- Account store and sign-in ----
  std::string getAccountsStoragePath() const;
  std::string getWeiboStoragePath() const;
  // Documents/accounts/<uid>, created when missing; empty when the uid is not a plain number.
  std::string getCurrentAccoutDocDirectory() const;
  void loadAccount();
  void saveAccount();
  void loadWeiboInfo();
  void saveWeiboInfo();
  void loadUserInfo();
  void saveUserInfo();
  void setUserInfo(std::shared_ptr<KRUserInfo> userInfo);
  std::shared_ptr<KRUserInfo> userInfo() const { return userInfo_; }
  // Fetches the signed-in user's record (an API operation of the full engine).
  virtual void refreshUserInfo() = 0;
  void setUserPassword(const std::optional<std::string>& password);
  const std::optional<std::string>& userPassword() const { return userPassword_; }
  bool hasAccoutLoggedin() const;
  // The saved sign-in could not be read at the last load: a file of it is
  // there but garbled (the account file, the keychain while the account
  // names a user, the Weibo file of a Weibo account, the user's record of an
  // account otherwise signed in), so the account counts as signed out.
  bool savedSignInUnreadable() const;
  bool isLoginByPhoneNum() const;
  bool isLogining() const { return startLoginDate_.has_value(); }
  bool loginYondaWithAccount(const std::string& account, const std::string& password, bool onBackGround,
                             base::Error* error);
  bool loginYondaWithAccount(const std::string& account, const std::string& password, base::Error* error);
  bool loginYondaWithPhone(const std::string& phone, const std::string& password, bool onBackGround,
                           base::Error* error);
  bool loginYondaWithPhone(const std::string& phone, const std::string& password, base::Error* error);
  bool loginYondaWithToken(const std::string& token, const std::string& refreshToken, bool onBackGround,
                           base::Error* error);
  bool loginYondaWithToken(const std::string& token, const std::string& refreshToken, base::Error* error);
  // The name the SDK signs in with: "<region> +86,138..." becomes "+86138...".
  static std::string loginNameFromAccount(const std::string& account);

  // ---- Reply cache ----
  void addGetCacheTag(int32_t tag);
  void getCacheReponseDicForTag(int32_t tag, KRCacheBlock complete);
  std::optional<nlohmann::json> getCacheReponseDicSyncForTag(int32_t tag);
  void getCacheReponseDicForurl(const std::string& url, KRCacheBlock complete);
  void saveCacheWithString(const std::string& text, const std::string& url);
  void clearAllCache();
  uint64_t getUrlCacheSize();
  // The folder getUrlCacheSize counts, for sizing it off the main thread;
  // empty while no account is signed in.
  std::string urlCacheFolder() const;
  std::shared_ptr<sys::TextCache> getCacheInstance();

  // ---- Plain HTTP (the engine's own client) ----
  bool sendHttpRequestWithUrl(const std::string& url, const nlohmann::json& params,
                              const std::optional<std::string>& requestMethod, bool postValue,
                              const base::Data* data, const std::string& dataName, double timeout,
                              int32_t tag) override;
  bool sendHttpRequestWithUrl(const std::string& url, const nlohmann::json& params,
                              const std::optional<std::string>& requestMethod, bool postValue, double timeout,
                              int32_t tag);
  bool sendHttpRequestWithUrl(const std::string& url, const nlohmann::json& params,
                              const std::optional<std::string>& requestMethod, bool postValue, int32_t tag);
  bool sendHttpRequestWithUrl(const std::string& url, const nlohmann::json& params,
                              const std::optional<std::string>& requestMethod, int32_t tag);
  // {"X-WVersion", "Authorization", "X-Client-ID"}, each when known.
  nlohmann::json getHttpRequestCommonHeader() const override;
  // Whether the URL's host is one of the service's own (the session token
  // goes nowhere else).
  bool isServiceUrl(const std::string& url) const;
  std::optional<std::string> currentMAuth() const override;
  // For hosts outside the service: no common or page headers.
  bool sendOutsideHttpRequestWithUrl(const std::string& url, const nlohmann::json& params,
                                     const std::optional<std::string>& requestMethod, bool postValue,
                                     const base::Data* data, const std::string& dataName, double timeout,
                                     int32_t tag) override;

  bool setPushDeviceToken(const std::string& deviceToken, int32_t startTime, int32_t stopTime, int32_t dataType,
                          int32_t tag);
  bool updatePushDeviceToken(const std::string& deviceToken, int32_t startTime, int32_t stopTime, int32_t tag);
  bool getPushSubscribeWithtag(int32_t tag);
  bool removePushSubscribeWithtag(int32_t tag);
  // `ptype` 1 is a group chat.
  bool addApnBlackMemeber(const std::string& peerId, int32_t ptype, int32_t tag);
  bool delApnBlackMember(const std::string& peerId, int32_t ptype, int32_t tag);
  bool getApnBlackMember(const std::string& unused, int32_t tag);
  bool getRegionCodeFromTheWorld(int32_t tag);
  bool getRegiterAuthCodeWithPhone(const std::string& phone, int32_t tag);
  bool regiterWithPhone(const std::string& phone, const std::string& password, const std::string& authCode,
                        int32_t tag, bool autoSet);
  bool resetPasswordNotifyWithPhone(const std::string& phone, int32_t tag);
  bool resetPasswordUpdateWithPhone(const std::string& phone, const std::string& password,
                                    const std::string& authCode, int32_t tag, bool autoSet);
  bool getCommonConfigWithTag(int32_t tag);
  bool getAppInItunsInfoWithtag(int32_t tag, base::Error* error);
  bool getAppNewVersionWithtag(int32_t tag, base::Error* error);

  // ---- Global configuration ----
  const nlohmann::json& globalDefaultConfig();
  void setGlobalDefaultConfig(nlohmann::json config);
  std::string getGlobalDefaultConfigPath() const;
  int32_t globalDefaultConfigTag() const { return globalDefaultConfigTag_; }

  // ---- Plain fields ----
  std::string uid() const override { return uid_; }
  void setUid(const std::string& uid) { uid_ = uid; }
  const std::optional<std::string>& accountID() const { return accountID_; }
  void setAccountID(const std::optional<std::string>& v) { accountID_ = v; }
  const std::optional<std::string>& genPwd() const { return genPwd_; }
  void setGenPwd(const std::optional<std::string>& v) { genPwd_ = v; }
  const std::optional<std::string>& wbToken() const override { return wbToken_; }
  void setWbToken(const std::optional<std::string>& v) { wbToken_ = v; }
  const std::optional<std::string>& wbRefreshToken() const { return wbRefreshToken_; }
  void setWbRefreshToken(const std::optional<std::string>& v) { wbRefreshToken_ = v; }
  const std::optional<base::Date>& wbExpireDate() const { return wbExpireDate_; }
  void setWbExpireDate(const std::optional<base::Date>& v) { wbExpireDate_ = v; }
  bool hasAddListener() const { return hasAddListener_; }
  void setHasAddListener(bool v) { hasAddListener_ = v; }
  bool isAuthed() const { return isAuthed_; }
  void setIsAuthed(bool v) { isAuthed_ = v; }
  bool isConnected() const { return isConnected_; }
  void setIsConnected(bool v) { isConnected_ = v; }
  int32_t connectState() const { return connectState_; }
  void setConnectState(int32_t v) { connectState_ = v; }
  bool isFirstLoginInThisDevice() const { return isFirstLoginInThisDevice_; }
  int32_t webOnlineNoticeType() const { return webOnlineNoticeType_; }
  const std::shared_ptr<YondaSDK>& ruZoduInstance() const { return ruZoduInstance_; }
  const std::string& yondaInstanceDocPath() const { return yondaInstanceDocPath_; }
  // The SDK's delegate the engine filled in (for tests that raise callbacks).
  const std::shared_ptr<YondaSDKDelegate>& sdkDelegateForTesting() const { return sdkDelegate_; }
  // Requests waiting for the end of sign-in.
  std::size_t unAuthoredRequestCountForTesting() const { return unAuthoredRequests_.size(); }

  // ---- SDK callbacks (the delegate's members call these) ----
  void onShortResponse(YondaSDK* sdk, const std::optional<std::string>& response, int32_t callbackId,
                       const std::optional<base::Error>& error);
  void onAppService(YondaSDK* sdk, int32_t tag, const std::optional<base::Data>& content,
                    const std::optional<base::Error>& error);
  void onyondaAuth(YondaSDK* sdk, const nlohmann::json& userinfo, const std::optional<base::Error>& error);
  void onConnected(YondaSDK* sdk);
  void onDisconnect(YondaSDK* sdk, const std::optional<base::Error>& error);
  void onConnectState(YondaSDK* sdk, int32_t state);
  void onLogout(YondaSDK* sdk, const std::optional<base::Error>& error);
  void onSendMsg(YondaSDK* sdk, int32_t tag, int32_t time, const std::optional<std::string>& messageId,
                 const std::optional<base::Error>& error);
  void onSendFile(YondaSDK* sdk, int32_t tag, int32_t time, const std::optional<std::string>& messageId,
                  const std::optional<base::Error>& error);
  void onForward(YondaSDK* sdk, int32_t tag, int32_t time, const std::optional<std::string>& messageId,
                 const std::optional<base::Error>& error);
  void onSendPreBack(YondaSDK* sdk, int32_t tag);
  void onGetFile(YondaSDK* sdk, const std::string& fileId, int32_t tag, const std::optional<base::Error>& error);
  void onTimeout(YondaSDK* sdk, int32_t tag, const base::Error& error);
  void onFileProgress(YondaSDK* sdk, int32_t tag, uint32_t index, uint32_t limit,
                      const std::optional<base::Error>& error);
  void onRecvUnreadNumber(YondaSDK* sdk, const nlohmann::json& users, const nlohmann::json& groups);
  void onRecvUnreadNumber(YondaSDK* sdk, const nlohmann::json& blockGroups);

  // Additions by later operation families go below this line.

 protected:
  explicit KorvaleEngineCore(Options options);
  void init();

  // What the records read of this engine while it is the shared one.
  std::shared_ptr<record::EngineAccess> recordAccess_;

 private:
  bool sendShortRequest(const ShortRequest& request, base::Error* error);
  void dropStaleHeldFailures();

  std::shared_ptr<YondaSDKDelegate> makeSdkDelegate();
  void fillReceivedItemCallbacks(YondaSDKDelegate& d);
  void fillForwardedCallbacks(YondaSDKDelegate& d);
  // Calls the tag's block once and forgets it; nothing when none is registered.
  void completeTag(int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error);
  // completeTag for an SDK reply: the service's time-out text becomes a time-out error.
  void completeSdkReply(int32_t tag, const std::optional<nlohmann::json>& reply,
                        const std::optional<base::Error>& error);
  // Sends what waited for the sign-in, or fails it when the sign-in failed.
  void sendQueuedRequests(const std::optional<base::Error>& signInError);
  void doInMainThreadOnyondaAuth(YondaSDK* sdk, const nlohmann::json& userinfo,
                                 const std::optional<base::Error>& error);
  void cacheStep(int32_t tag, const std::optional<std::string>& text, const std::optional<nlohmann::json>& reply);
  bool startHttpRequest(const std::string& url, const nlohmann::json& params,
                        const std::optional<std::string>& requestMethod, bool postValue, const base::Data* data,
                        const std::string& dataName, double timeout, int32_t tag, bool withHeaders);
  void handleHttpFinished(int32_t tag, const std::optional<std::string>& text);
  void handleGlobalConfigReply(const std::optional<std::string>& text, bool* usable);
  std::vector<std::shared_ptr<KorvaleEngineListener>> listenerSnapshot() const;
  // Runs `fn` for every listener of the snapshot on the main thread: at once
  // when called there, else queued in order (never waiting for the main thread).
  void fanOutInOrder(std::function<void(KorvaleEngineListener&)> fn);
  // The same, always in a later turn of the main queue.
  void fanOutAsync(std::function<void(KorvaleEngineListener&)> fn);
  void setUpLoggers();
  std::string accountFolderFor(const std::string& uid) const;
  net::HttpClient& httpClient() const;

  Options options_;

  int32_t connectTag_ = kFirstTag;
  std::map<int32_t, KRCompletionBlock> onAppServiceBlockMap_;
  // A failure found before the tag's block was registered, and when (uptime).
  struct HeldFailure {
    base::Error error;
    double heldAt = 0;
  };
  std::map<int32_t, HeldFailure> shortRequestFailTagMap_;
  std::map<int32_t, KRFileProgressBlock> onFileProgressBlockMap_;
  std::vector<std::weak_ptr<KorvaleEngineListener>> noTagYondaDelegates_;
  std::map<int32_t, std::weak_ptr<KorvaleEngineListener>> yondaDelegateMap_;
  std::map<int32_t, std::string> urlTagMap_;
  std::map<int32_t, std::string> urlCacheTagMap_;
  std::set<std::string> needCacheUrls_;
  std::vector<ShortRequest> unAuthoredRequests_;
  std::weak_ptr<KorvaleEngineListener> fileProgressDelegate_;

  std::optional<nlohmann::json> globalDefaultConfig_;
  int32_t globalDefaultConfigTag_ = 0;
  mutable std::mutex cacheMutex_;  // guards cacheInstance_
  std::shared_ptr<sys::TextCache> cacheInstance_;
  // The account folder this engine made last: asked for by every row of a
  // list, it is made once instead of at every call.
  mutable std::mutex accountFolderMutex_;
  mutable std::string madeAccountFolder_;
  // Files of the saved sign-in found garbled by the last load.
  bool accountFileUnreadable_ = false;
  bool keychainUnreadable_ = false;
  bool weiboFileUnreadable_ = false;
  bool userInfoFileUnreadable_ = false;

  std::optional<base::Date> startLoginDate_;
  bool debugMode_ = false;
  bool hasAddListener_ = false;
  bool isAuthed_ = false;
  bool isConnected_ = false;
  bool isFirstLoginInThisDevice_ = false;
  int32_t connectState_ = 1;
  int32_t serverPlatform_ = 1;
  int32_t webOnlineNoticeType_ = 0;

  std::optional<std::string> wbToken_;
  std::optional<std::string> wbRefreshToken_;
  std::optional<base::Date> wbExpireDate_;
  std::optional<std::string> accountID_;
  std::optional<std::string> userPassword_;
  std::optional<std::string> genPwd_;
  std::string uid_;
  std::shared_ptr<KRUserInfo> userInfo_;

  std::shared_ptr<YondaSDK> ruZoduInstance_;
  std::shared_ptr<YondaSDKDelegate> sdkDelegate_;
  std::string yondaInstanceDocPath_;
  // imageBaseUrl, pushHost, apiBaseUrlWithPort, apiBaseUrl, historyBaseUrl.
  std::string serverAddresses_[5];
};

}  // namespace parlix
