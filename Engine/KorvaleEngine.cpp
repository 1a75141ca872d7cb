// The engine's life: the shared instance, init, the SDK set-up with the
// server platform and its addresses, debug mode and the log file, sign-out.
#include "Engine/KorvaleEngine.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/PathHelper.h"
#include "Engine/KorvaleEngineListener.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/FileUtil.h"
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
namespace {

constexpr std::string_view kLanguage = "CN";
constexpr std::string_view kClientIdPrefix = "1-1-";
constexpr std::string_view kLogFileName = "parlix.log";
// The application's bundle version, sent to the SDK as the client version.
constexpr std::string_view kBundleVersion = "1.0";
constexpr double kCloseTimeout = 10;

std::mutex& sharedMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<KorvaleEngine>& sharedSlot() {
  static std::shared_ptr<KorvaleEngine> engine;
  return engine;
}

// Guarded by sharedMutex().
KorvaleEngine::Options& sharedOptions() {
  static KorvaleEngine::Options options;
  return options;
}

}  // namespace

// ---- Instance ----------------------------------------------------------------

KorvaleEngine& KorvaleEngine::shareInstance() { return *shareInstancePtr(); }

std::shared_ptr<KorvaleEngine> KorvaleEngine::shareInstancePtr() {
  std::lock_guard lock(sharedMutex());
  auto& slot = sharedSlot();
  if (!slot) slot = make(sharedOptions());
  return slot;
}

void KorvaleEngine::setSharedInstanceOptions(Options options) {
  std::lock_guard lock(sharedMutex());
  sharedOptions() = std::move(options);
}

KorvaleEngine::Options KorvaleEngine::Options::offline() {
  Options options;
  options.sdkFactory = [] { return std::shared_ptr<YondaSDK>(); };
  options.internetReachable = [] { return false; };
  options.fetchGlobalConfigOnInit = false;
  options.setUpLogging = false;
  return options;
}

void KorvaleEngine::purgeSharedInstance() {
  std::shared_ptr<KorvaleEngine> old;
  {
    std::lock_guard lock(sharedMutex());
    old = std::move(sharedSlot());
  }
}

void KorvaleEngine::setSharedInstance(std::shared_ptr<KorvaleEngine> engine) {
  std::lock_guard lock(sharedMutex());
  sharedSlot() = std::move(engine);
}

std::shared_ptr<KorvaleEngine> KorvaleEngine::make() { return make(Options()); }

std::shared_ptr<KorvaleEngine> KorvaleEngine::make(Options options) {
  std::shared_ptr<KorvaleEngine> engine(new KorvaleEngine(std::move(options)));
  engine->init();
  return engine;
}

KorvaleEngine::KorvaleEngine(Options options) : options_(std::move(options)) {
  if (!options_.sdkFactory) options_.sdkFactory = [] { return YondaSDK::sharedInstancePtr(); };
  if (!options_.internetReachable) {
    options_.internetReachable = [] {
      return net::Reachability::forInternetConnection()->currentReachabilityStatus() != net::NotReachable;
    };
  }
}

KorvaleEngine::~KorvaleEngine() = default;

void KorvaleEngine::init() {
  connectTag_ = kFirstTag;
  accountID_.reset();
  userPassword_.reset();
  genPwd_.reset();
  uid_.clear();

  loadAccount();
  loadWeiboInfo();
  userInfo_ = std::make_shared<KRUserInfo>();
  if (!uid_.empty()) userInfo_->uid = uid_;
  loadUserInfo();

  auto& defaults = base::UserDefaults::standard();
  setDebugMode(defaults.boolForKey(kDebugModeKey));

  serverPlatform_ = static_cast<int32_t>(defaults.integerForKey(kServerPlatformKey));
  if (serverPlatform_ == 0) serverPlatform_ = 1;
  // The test servers always run in debug mode; the stored choice stays.
  if (serverPlatform_ == DeploymentSettings::kTestPlatform && !debugMode_) setDebugMode(true, false);

  yondaInstenceInit();

  globalDefaultConfigTag_ = getConnectTag();
  if (options_.fetchGlobalConfigOnInit) getCommonConfigWithTag(globalDefaultConfigTag_);
}

// ---- SDK set-up and platform ----------------------------------------------------

void KorvaleEngine::yondaInstenceInit() {
  if (ruZoduInstance_) {
    if (isAuthed_) ruZoduInstance_->yondaClose(kCloseTimeout);
    ruZoduInstance_->unInityonda();
  }
  yondaDelegateMap_.clear();

  ruZoduInstance_ = options_.sdkFactory();
  yondaInstanceDocPath_ = PathHelper::documentDirectoryPathWithName(std::string(kSdkFolderName));

  serverAddresses_[0] = DeploymentSettings::platformText(serverPlatform_, "imageBaseUrl");
  serverAddresses_[1] = DeploymentSettings::platformText(serverPlatform_, "pushHost");
  serverAddresses_[2] = DeploymentSettings::platformText(serverPlatform_, "apiBaseUrlWithPort");
  serverAddresses_[3] = DeploymentSettings::platformText(serverPlatform_, "engineApiBaseUrl");
  serverAddresses_[4] = DeploymentSettings::platformText(serverPlatform_, "historyBaseUrl");

  if (!sdkDelegate_) sdkDelegate_ = makeSdkDelegate();
  if (ruZoduInstance_) {
    ruZoduInstance_->init(yondaInstanceDocPath_, serverPlatform_, KRCommonUtils::clientChannel(), clientId(),
                          std::string(kBundleVersion), std::string(kLanguage), sdkDelegate_, nullptr);
  }
}

void KorvaleEngine::setServerPlatform(int32_t platform) {
  serverPlatform_ = platform;
  base::UserDefaults::standard().setInteger(platform, kServerPlatformKey);
  base::UserDefaults::standard().synchronize();
}

std::string KorvaleEngine::baseUrl() const { return serverAddresses_[0]; }
std::string KorvaleEngine::pushHost() const { return serverAddresses_[1]; }
std::string KorvaleEngine::apiBaseUrlWithPort() const { return serverAddresses_[2]; }
std::string KorvaleEngine::apiBaseUrl() const { return serverAddresses_[3]; }
std::string KorvaleEngine::historyBaseUrl() const { return serverAddresses_[4]; }

std::string KorvaleEngine::clientId() const {
  return std::string(kClientIdPrefix) + DeploymentSettings::text("application.clientKey");
}

net::HttpClient& KorvaleEngine::httpClient() const {
  return options_.httpClient ? *options_.httpClient : net::HttpClient::shared();
}

// ---- Debug mode and the log file ------------------------------------------------------

void KorvaleEngine::setDebugMode(bool debugMode) { setDebugMode(debugMode, true); }

void KorvaleEngine::setDebugMode(bool debugMode, bool save) {
  debugMode_ = debugMode;
  if (save) {
    base::UserDefaults::standard().setBool(debugMode, kDebugModeKey);
    base::UserDefaults::standard().synchronize();
  }
  if (options_.setUpLogging) setUpLoggers();
}

void KorvaleEngine::setUpLoggers() {
  // Only this run's log stays on disk: the folder is emptied at every set-up.
  std::string folder = base::Sandbox::documentsPath() + "/" + std::string(kLogsFolderName);
  base::Log::flush();
  base::file::remove(folder);
  PathHelper::createPathIfNecessary(folder);
  base::LogOptions options;
  options.console = true;
  options.minLevel = debugMode_ ? base::LogLevel::verbose : base::LogLevel::info;
  options.filePath = folder + "/" + std::string(kLogFileName);
  options.maxFileSize = kLogFileMaxSize;
  options.maxBackupFiles = 0;
  base::Log::setup(options);
}

// ---- Sign-out -------------------------------------------------------------------------

void KorvaleEngine::logout() {
  if (auto s = EngineServices::voicemediaManager()) s->logout();
  if (auto s = EngineServices::statusBarManager()) s->logout();
  if (auto s = EngineServices::msgManager()) s->logout();
  if (auto s = EngineServices::contactsManager()) s->logout();
  if (auto s = EngineServices::groupsManager()) s->logout();
  if (auto s = EngineServices::feedPulishManager()) s->logout();
  if (auto s = EngineServices::userGuideConfig()) s->logout();
  if (auto s = EngineServices::settingConfig()) s->logout();
  if (auto s = EngineServices::chatBackgroundManager()) s->purgeSharedInstance();
  if (auto s = EngineServices::pbMatchManager()) s->purgeSharedInstance();
  if (auto s = EngineServices::weiboAuthManager()) s->purgeSharedInstance();
  hasAddListener_ = false;
  isFirstLoginInThisDevice_ = false;
  webOnlineNoticeType_ = 0;
  logout(false);
}

void KorvaleEngine::logout(bool forgetAccount) {
  yondaDelegateMap_.clear();
  noTagYondaDelegates_.clear();
  onAppServiceBlockMap_.clear();
  onFileProgressBlockMap_.clear();
  unAuthoredRequests_.clear();

  if (forgetAccount) accountID_.reset();
  userPassword_.reset();
  wbRefreshToken_.reset();
  wbToken_.reset();
  wbExpireDate_.reset();
  saveAccount();
  saveWeiboInfo();

  userInfo_ = std::make_shared<KRUserInfo>();

  if (ruZoduInstance_) {
    ruZoduInstance_->yondaClose(kCloseTimeout);
    ruZoduInstance_->unInityonda();
  }
  if (auto s = EngineServices::settingConfig()) s->logout();

  isAuthed_ = false;
  isConnected_ = false;
  {
    std::lock_guard lock(cacheMutex_);
    cacheInstance_.reset();
  }
  webOnlineNoticeType_ = 0;
}

}  // namespace parlix
