// The engine's life: the shared instance, init, the SDK set-up with the
// server platform and its addresses, debug mode and the log file, sign-out.
#include "Engine/KorvaleEngine.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/PathHelper.h"
#include "Engine/KorvaleEngineListener.h"
#include "Engine/Model/EngineAccess.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/SharedInstance.h"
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
// Where the bundle's settings keep the application's version, which the SDK
// sends as the client version (the gateway refuses versions it finds too old).
constexpr std::string_view kBundleVersionKey = "application.version";
// Only for a bundle whose settings lack the version.
constexpr std::string_view kFallbackBundleVersion = "1.0";
constexpr double kCloseTimeout = 10;

base::SharedInstance<KorvaleEngine>& sharedSlot() {
  static base::SharedInstance<KorvaleEngine> slot;
  return slot;
}

// Only one shared engine is ever made: making one sets up the shared SDK.
std::mutex& makeSharedMutex() {
  static std::mutex m;
  return m;
}

// The records' view of an engine; it does not keep the engine alive.
class EngineRecordAccess : public record::EngineAccess {
 public:
  explicit EngineRecordAccess(std::weak_ptr<KorvaleEngine> engine) : engine_(std::move(engine)) {}
  std::string baseUrl() const override {
    auto engine = engine_.lock();
    return engine ? engine->baseUrl() : std::string();
  }
  std::string uid() const override {
    auto engine = engine_.lock();
    return engine ? engine->uid() : std::string();
  }
  nlohmann::json globalConfig() const override {
    auto engine = engine_.lock();
    return engine ? engine->globalDefaultConfig() : nlohmann::json::object();
  }
  int32_t userLevel() const override {
    auto engine = engine_.lock();
    auto user = engine ? engine->userInfo() : nullptr;
    return user && user->level ? static_cast<int32_t>(base::json::toInt(nlohmann::json(*user->level))) : 0;
  }

 private:
  std::weak_ptr<KorvaleEngine> engine_;
};

}  // namespace

// ---- Instance ----------------------------------------------------------------

KorvaleEngine& KorvaleEngine::shareInstance() { return *shareInstancePtr(); }

std::shared_ptr<KorvaleEngine> KorvaleEngine::shareInstancePtr() {
  if (auto engine = sharedSlot().peek()) return engine;
  std::lock_guard lock(makeSharedMutex());
  bool created = false;
  auto engine = sharedSlot().get([] { return make(); }, &created);
  if (created) record::installEngineAccess(engine->recordAccess_);
  return engine;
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
  // Destroyed here, outside the slot's lock.
  std::shared_ptr<KorvaleEngine> old = sharedSlot().reset();
  if (old) record::uninstallEngineAccess(old->recordAccess_.get());
}

void KorvaleEngine::setSharedInstanceForTesting(std::shared_ptr<KorvaleEngine> engine) {
  if (engine) {
    record::installEngineAccess(engine->recordAccess_);
  }
  std::shared_ptr<KorvaleEngine> old = sharedSlot().set(std::move(engine));
  if (old) record::uninstallEngineAccess(old->recordAccess_.get());
}

std::shared_ptr<KorvaleEngine> KorvaleEngine::make() { return make(Options()); }

std::shared_ptr<KorvaleEngine> KorvaleEngine::make(Options options) {
  std::shared_ptr<KorvaleEngine> engine(new KorvaleEngine(std::move(options)));
  engine->recordAccess_ = std::make_shared<EngineRecordAccess>(engine);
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
                          bundleVersion(), std::string(kLanguage), sdkDelegate_, nullptr);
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

std::string KorvaleEngine::bundleVersion() {
  std::string version = DeploymentSettings::text(kBundleVersionKey);
  if (version.empty()) {
    PLX_LOG_WARN("the bundle's settings name no version; the client reports {}", kFallbackBundleVersion);
    version = std::string(kFallbackBundleVersion);
  }
  return version;
}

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

void KorvaleEngine::logMissingService(std::string_view name, std::string_view step) {
  PLX_LOG_INFO("{}: no {} registered, skipped", step, name);
}

namespace {

template <class Service>
void logoutService(std::string_view name, const std::shared_ptr<Service>& service) {
  if (service) {
    service->logout();
  } else {
    KorvaleEngine::logMissingService(name, "sign-out");
  }
}

template <class Service>
void purgeService(std::string_view name, const std::shared_ptr<Service>& service) {
  if (service) {
    service->purgeSharedInstance();
  } else {
    KorvaleEngine::logMissingService(name, "sign-out");
  }
}

}  // namespace

void KorvaleEngine::logout() {
  logoutService("voice media manager", EngineServices::voicemediaManager());
  logoutService("status bar manager", EngineServices::statusBarManager());
  logoutService("message manager", EngineServices::msgManager());
  logoutService("contacts manager", EngineServices::contactsManager());
  logoutService("groups manager", EngineServices::groupsManager());
  logoutService("feed publishing manager", EngineServices::feedPulishManager());
  logoutService("user guide store", EngineServices::userGuideConfig());
  logoutService("settings store", EngineServices::settingConfig());
  purgeService("chat background manager", EngineServices::chatBackgroundManager());
  purgeService("phone-book match manager", EngineServices::pbMatchManager());
  purgeService("Weibo authorisation manager", EngineServices::weiboAuthManager());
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
