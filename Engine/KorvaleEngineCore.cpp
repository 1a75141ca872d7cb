// The engine's life: init, the SDK set-up with the server platform and its
// addresses, debug mode and the log file, sign-out.
#include "Engine/KorvaleEngineCore.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/PathHelper.h"
#include "Engine/KorvaleEngineListener.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/sys/TextCache.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/YondaSDK.h"
#include "sdk/Core/YondaSDKDelegate.h"

namespace parlix {
namespace korvale_engine_core {

// Brings the engine up, points it at a server platform and takes it down again at sign-out. init()
// restores the saved account and the stored choices, then yondaInstenceInit() builds the SDK
// instance and copies the platform's addresses, which the address getters and the configuration
// fetch read from then on. Sign-out runs in two stages: the registered services first, then the
// engine's own state and the SDK. The SDK pointer may be null, and the code here checks it before
// each use.
constexpr std::string_view kLanguage = "CN";
constexpr std::string_view kClientIdPrefix = "1-1-";
constexpr std::string_view kLogFileName = "parlix.log";
// Where the bundle's settings keep the application's version, which the SDK
// sends as the client version (the gateway refuses versions it finds too old).
constexpr std::string_view kBundleVersionKey = "application.version";
// Only for a bundle whose settings lack the version.
constexpr std::string_view kFallbackBundleVersion = "1.0";
constexpr double kCloseTimeout = 10;

}  // namespace korvale_engine_core

// The factory is set to one that returns null rather than left empty, because the constructor
// fills an empty one with the real SDK.
KorvaleEngineCore::Options KorvaleEngineCore::Options::offline() {
  Options options;
  options.sdkFactory = [] { return std::shared_ptr<YondaSDK>(); };
  options.internetReachable = [] { return false; };
  options.fetchGlobalConfigOnInit = false;
  options.setUpLogging = false;
  return options;
}

KorvaleEngineCore::KorvaleEngineCore(Options options) : options_(std::move(options)) {
  // Only empty functions get a default, so whatever a test or offline() supplied stays in place.
  if (!options_.sdkFactory) options_.sdkFactory = [] { return YondaSDK::sharedInstancePtr(); };
  if (!options_.internetReachable) {
    options_.internetReachable = [] {
      return net::Reachability::forInternetConnection()->currentReachabilityStatus() != net::NotReachable;
    };
  }
}

KorvaleEngineCore::~KorvaleEngineCore() = default;

// Resets the sign-in fields before the loads, so nothing from an earlier run of init() survives
// where the files hold no value.
void KorvaleEngineCore::init() {
  connectTag_ = kFirstTag;
  accountID_.reset();
  userPassword_.reset();
  genPwd_.reset();
  uid_.clear();

  loadAccount();
  loadWeiboInfo();
  userInfo_ = std::make_shared<KRUserInfo>();
  // uid_ was cleared above, so it is non-empty here only if one of the loads set it.
  if (!uid_.empty()) userInfo_->uid = uid_;
  loadUserInfo();

  auto& defaults = base::UserDefaults::standard();
  // The stored choice is written back only when it is not stored yet: a
  // launch with nothing changed writes no defaults file.
  setDebugMode(defaults.boolForKey(kDebugModeKey), !defaults.objectForKey(kDebugModeKey).has_value());

  serverPlatform_ = static_cast<int32_t>(defaults.integerForKey(kServerPlatformKey));
  // Must come before the set-up below, which looks the addresses up by this number.
  if (serverPlatform_ == 0) serverPlatform_ = 1;
  // The test servers always run in debug mode; the stored choice stays.
  if (serverPlatform_ == DeploymentSettings::kTestPlatform && !debugMode_) setDebugMode(true, false);

  // Fills the addresses, so it has to run before the fetch below, whose URL starts with
  // apiBaseUrl().
  yondaInstenceInit();

  globalDefaultConfigTag_ = getConnectTag();
  if (options_.fetchGlobalConfigOnInit) getCommonConfigWithTag(globalDefaultConfigTag_);
}

// ---- SDK set-up and platform ----------------------------------------------------

void KorvaleEngineCore::yondaInstenceInit() {
  // Makes a repeated set-up possible: the old instance is shut down while the engine still points
  // to it. It is closed only when signed in, but uninitialised either way.
  if (ruZoduInstance_) {
    if (isAuthed_) ruZoduInstance_->yondaClose(korvale_engine_core::kCloseTimeout);
    ruZoduInstance_->unInityonda();
  }
  // Listeners bound to a tag are dropped here; those registered without a tag stay, unlike in
  // logout(bool).
  yondaDelegateMap_.clear();

  ruZoduInstance_ = options_.sdkFactory();
  yondaInstanceDocPath_ = PathHelper::documentDirectoryPathWithName(std::string(kSdkFolderName));

  // The getters below read these slots by index, so the order here and there must agree: slot 3,
  // for example, is what apiBaseUrl() returns. They are filled even without an SDK instance, which
  // lets an offline engine report its addresses.
  serverAddresses_[0] = DeploymentSettings::platformText(serverPlatform_, "imageBaseUrl");
  serverAddresses_[1] = DeploymentSettings::platformText(serverPlatform_, "pushHost");
  serverAddresses_[2] = DeploymentSettings::platformText(serverPlatform_, "apiBaseUrlWithPort");
  serverAddresses_[3] = DeploymentSettings::platformText(serverPlatform_, "engineApiBaseUrl");
  serverAddresses_[4] = DeploymentSettings::platformText(serverPlatform_, "historyBaseUrl");

  // Created once and passed to each later instance, so the delegate pointer stays the same across
  // set-ups.
  if (!sdkDelegate_) sdkDelegate_ = makeSdkDelegate();
  if (ruZoduInstance_) {
    ruZoduInstance_->init(yondaInstanceDocPath_, serverPlatform_, KRCommonUtils::clientChannel(), clientId(),
                          bundleVersion(), std::string(korvale_engine_core::kLanguage), sdkDelegate_, nullptr);
  }
}

// Stores the choice but leaves serverAddresses_ alone: until yondaInstenceInit() runs again,
// serverPlatform() gives the new number while the getters still return the old platform's
// addresses.
void KorvaleEngineCore::setServerPlatform(int32_t platform) {
  serverPlatform_ = platform;
  base::UserDefaults::standard().setInteger(platform, kServerPlatformKey);
  base::UserDefaults::standard().synchronize();
}

std::string KorvaleEngineCore::baseUrl() const { return serverAddresses_[0]; }
std::string KorvaleEngineCore::pushHost() const { return serverAddresses_[1]; }
std::string KorvaleEngineCore::apiBaseUrlWithPort() const { return serverAddresses_[2]; }
std::string KorvaleEngineCore::apiBaseUrl() const { return serverAddresses_[3]; }
std::string KorvaleEngineCore::historyBaseUrl() const { return serverAddresses_[4]; }

// Never returns an empty text: a missing version is logged and replaced by "1.0".
std::string KorvaleEngineCore::bundleVersion() {
  std::string version = DeploymentSettings::text(korvale_engine_core::kBundleVersionKey);
  if (version.empty()) {
    PLX_LOG_WARN("the bundle's settings name no version; the client reports {}", korvale_engine_core::kFallbackBundleVersion);
    version = std::string(korvale_engine_core::kFallbackBundleVersion);
  }
  return version;
}

// With a key of "abc" the result is "1-1-abc".
std::string KorvaleEngineCore::clientId() const {
  return std::string(korvale_engine_core::kClientIdPrefix) + DeploymentSettings::text("application.clientKey");
}

// A client given in the options is used through a plain pointer, so its owner must keep it alive
// as long as the engine uses it.
net::HttpClient& KorvaleEngineCore::httpClient() const {
  return options_.httpClient ? *options_.httpClient : net::HttpClient::shared();
}

// ---- Debug mode and the log file ------------------------------------------------------

void KorvaleEngineCore::setDebugMode(bool debugMode) { setDebugMode(debugMode, true); }

// With `save` false the choice lasts for this run only; init() relies on that to force debug mode
// on the test platform without overwriting the stored choice. debugMode_ is set first because
// setUpLoggers() derives the log level from it.
void KorvaleEngineCore::setDebugMode(bool debugMode, bool save) {
  debugMode_ = debugMode;
  if (save) {
    base::UserDefaults::standard().setBool(debugMode, kDebugModeKey);
    base::UserDefaults::standard().synchronize();
  }
  if (options_.setUpLogging) setUpLoggers();
}

void KorvaleEngineCore::setUpLoggers() {
  // Only this run's log stays on disk: the folder is emptied at every set-up.
  std::string folder = base::Sandbox::documentsPath() + "/" + std::string(kLogsFolderName);
  // Pending lines are flushed before their folder is removed, and the folder is made again before
  // the log is pointed at a file inside it.
  base::Log::flush();
  base::file::remove(folder);
  PathHelper::createPathIfNecessary(folder);
  base::LogOptions options;
  options.console = true;
  options.minLevel = debugMode_ ? base::LogLevel::verbose : base::LogLevel::info;
  options.filePath = folder + "/" + std::string(korvale_engine_core::kLogFileName);
  // The limit is 2097152, that is 2 * 1024 * 1024, with no backup files kept beside the log.
  options.maxFileSize = kLogFileMaxSize;
  options.maxBackupFiles = 0;
  base::Log::setup(options);
}

// ---- Sign-out -------------------------------------------------------------------------

void KorvaleEngineCore::logMissingService(std::string_view name, std::string_view step) {
  PLX_LOG_INFO("{}: no {} registered, skipped", step, name);
}

namespace korvale_engine_core {

// An unregistered service is logged and skipped, so one missing service does not stop the rest of
// the sign-out.
template <class Service>
void logoutService(std::string_view name, const std::shared_ptr<Service>& service) {
  if (service) {
    service->logout();
  } else {
    KorvaleEngineCore::logMissingService(name, "sign-out");
  }
}

// The counterpart for services that end with purgeSharedInstance() instead of logout().
template <class Service>
void purgeService(std::string_view name, const std::shared_ptr<Service>& service) {
  if (service) {
    service->purgeSharedInstance();
  } else {
    KorvaleEngineCore::logMissingService(name, "sign-out");
  }
}

}  // namespace korvale_engine_core

// The services go first, while the account fields and the SDK connection are still in place;
// logout(false) then clears those but keeps the account name.
void KorvaleEngineCore::logout() {
  korvale_engine_core::logoutService("voice media manager", EngineServices::voicemediaManager());
  korvale_engine_core::logoutService("status bar manager", EngineServices::statusBarManager());
  korvale_engine_core::logoutService("message manager", EngineServices::msgManager());
  korvale_engine_core::logoutService("contacts manager", EngineServices::contactsManager());
  korvale_engine_core::logoutService("groups manager", EngineServices::groupsManager());
  korvale_engine_core::logoutService("feed publishing manager", EngineServices::feedPulishManager());
  korvale_engine_core::logoutService("user guide store", EngineServices::userGuideConfig());
  korvale_engine_core::logoutService("settings store", EngineServices::settingConfig());
  korvale_engine_core::purgeService("chat background manager", EngineServices::chatBackgroundManager());
  korvale_engine_core::purgeService("phone-book match manager", EngineServices::pbMatchManager());
  korvale_engine_core::purgeService("Weibo authorisation manager", EngineServices::weiboAuthManager());
  hasAddListener_ = false;
  isFirstLoginInThisDevice_ = false;
  webOnlineNoticeType_ = 0;
  logout(false);
}

void KorvaleEngineCore::logout(bool forgetAccount) {
  // The blocks and waiting requests are discarded without being called or sent, so a caller still
  // waiting on a tag hears nothing from this method.
  yondaDelegateMap_.clear();
  noTagYondaDelegates_.clear();
  onAppServiceBlockMap_.clear();
  onFileProgressBlockMap_.clear();
  unAuthoredRequests_.clear();

  // The password and the Weibo tokens go in either case. Saving comes after the resets, so that
  // the cleared values are what gets saved.
  if (forgetAccount) accountID_.reset();
  userPassword_.reset();
  wbRefreshToken_.reset();
  wbToken_.reset();
  wbExpireDate_.reset();
  saveAccount();
  saveWeiboInfo();

  // A new object replaces the old one instead of being emptied in place, so code still holding the
  // earlier pointer keeps its record unchanged.
  userInfo_ = std::make_shared<KRUserInfo>();

  if (ruZoduInstance_) {
    // Unlike the set-up, this closes the connection without looking at isAuthed_, which is reset
    // only further down.
    ruZoduInstance_->yondaClose(korvale_engine_core::kCloseTimeout);
    ruZoduInstance_->unInityonda();
  }
  // Covers callers that come straight to this overload and so skip the list of services in
  // logout().
  if (auto s = EngineServices::settingConfig()) s->logout();

  isAuthed_ = false;
  isConnected_ = false;
  {
    // The lock is needed because getCacheInstance() may run off the main thread. Only the engine's
    // reference is dropped; a caller that still holds the cache keeps it alive.
    std::lock_guard lock(cacheMutex_);
    cacheInstance_.reset();
  }
  webOnlineNoticeType_ = 0;
}

}  // namespace parlix
