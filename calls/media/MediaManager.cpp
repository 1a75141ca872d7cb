#include "calls/media/MediaManager.h"

#include <linphone/core.h>
#include <linphone/logging.h>

#include <chrono>
#include <future>
#include <cstring>
#include <mutex>
#include <thread>
#include <string_view>
#include <utility>

#include "platform/av/AudioSession.h"
#include "platform/base/Clock.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/DataNetwork.h"
#include "platform/net/DatagramPort.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "platform/sys/CallCenter.h"

namespace parlix {

namespace media_manager {

constexpr auto kIteratePeriod = std::chrono::milliseconds(20);
// Codecs within this rate on the slower networks (kbit/s).
constexpr int kLowBandwidthLimit = 24;

base::Error mediaError(int code, std::string description) {
  return base::Error::make(std::string(kMediaErrorDomain), code, std::move(description));
}

// The SIP library keeps process-wide state (its cache of parsed addresses
// among it) with no lock of its own, and every core of the process runs on
// its own thread: the service's room legs, or several clients in one test.
// Whatever a core does in the library it does holding this lock.
std::mutex& libraryMutex() {
  static std::mutex mutex;
  return mutex;
}

void callStateChangedCb(LinphoneCore* core, LinphoneCall* call, LinphoneCallState state, const char* message) {
  if (auto* self = static_cast<MediaManager*>(linphone_core_get_user_data(core)))
    self->onCallStateChanged(call, int(state), message);
}

// Drivers whose user asked for the stack's debug log. The stack's logging
// service is one per process, so its lines go to each of them.
std::mutex& debugLogMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::weak_ptr<MediaManager>>& debugLogReaders() {
  static std::vector<std::weak_ptr<MediaManager>> readers;
  return readers;
}

constexpr unsigned kDefaultLogMask =
    LinphoneLogLevelMessage | LinphoneLogLevelWarning | LinphoneLogLevelError | LinphoneLogLevelFatal;
constexpr unsigned kDebugLogMask = kDefaultLogMask | LinphoneLogLevelDebug | LinphoneLogLevelTrace;

const char* levelName(LinphoneLogLevel level) {
  if (level & LinphoneLogLevelFatal) return "fatal";
  if (level & LinphoneLogLevelError) return "error";
  if (level & LinphoneLogLevelWarning) return "warning";
  if (level & LinphoneLogLevelMessage) return "message";
  if (level & LinphoneLogLevelTrace) return "trace";
  return "debug";
}

// The stack looks for a sound device as it starts and at each sound setting,
// a dozen times; there is none here, and the calls' own card comes after the
// start (or a room leg needs none). Said once per start of a core, each core
// starting on its own thread.
constexpr std::string_view kNoSoundCard = "Could not find a suitable soundcard";
thread_local bool noSoundCardSaid = false;

// The stack's log goes to ours: its warnings and errors always, the rest
// only at verbose level; with the debug preference also to the drivers' lists.
void stackLog(LinphoneLoggingService*, const char* domain, LinphoneLogLevel level, const char* message) {
  const char* text = message ? message : "";
  const char* from = domain ? domain : "stack";
  if (std::string_view(text).starts_with(kNoSoundCard)) {
    if (!std::exchange(noSoundCardSaid, true))
      PLX_LOG_INFO("no sound device: the SIP core starts without one");
    else
      PLX_LOG_VERBOSE("ortp-{}: {}", from, text);
  } else if (level & (LinphoneLogLevelError | LinphoneLogLevelFatal))
    PLX_LOG_ERROR("ortp-{}: {}", from, text);
  else if (level & LinphoneLogLevelWarning)
    PLX_LOG_WARN("ortp-{}: {}", from, text);
  else
    PLX_LOG_VERBOSE("ortp-{}: {}", from, text);
  std::vector<std::shared_ptr<MediaManager>> readers;
  {
    std::lock_guard lock(debugLogMutex());
    auto& all = debugLogReaders();
    std::erase_if(all, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : all)
      if (auto reader = weak.lock()) readers.push_back(std::move(reader));
  }
  if (readers.empty()) return;
  std::string line = std::string("ortp-") + levelName(level) + "-" + text;
  for (const auto& reader : readers) reader->appendLog(line);
}

void routeStackLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    LinphoneLoggingService* service = linphone_logging_service_get();
    LinphoneLoggingServiceCbs* cbs = linphone_factory_create_logging_service_cbs(linphone_factory_get());
    linphone_logging_service_cbs_set_log_message_written(cbs, stackLog);
    linphone_logging_service_add_callbacks(service, cbs);
    linphone_logging_service_cbs_unref(cbs);
    linphone_logging_service_set_log_level_mask(service, kDefaultLogMask);
  });
}

void addDebugLogReader(const std::weak_ptr<MediaManager>& reader) {
  std::lock_guard lock(debugLogMutex());
  auto& all = debugLogReaders();
  std::erase_if(all, [](const auto& weak) { return weak.expired(); });
  all.push_back(reader);
  linphone_logging_service_set_log_level_mask(linphone_logging_service_get(), kDebugLogMask);
}

// A bundle sound's path, or nothing when the bundle lacks it.
std::string bundleSound(std::string_view name) {
  std::string path = base::Sandbox::pathForResource(name, "wav");
  if (path.empty()) PLX_LOG_WARN("the bundle has no sound {}.wav", name);
  return path;
}

std::string peerUid(LinphoneCall* call) {
  const LinphoneAddress* remote = linphone_call_get_remote_address(call);
  const char* user = remote ? linphone_address_get_username(remote) : nullptr;
  return user ? user : "";
}

bool isRegistered(LinphoneCore* core) {
  LinphoneAccount* account = linphone_core_get_default_account(core);
  return account && linphone_account_get_state(account) == LinphoneRegistrationOk;
}

// The tunnel answers on loopback at once; the request posted next (the
// call) must find the account registered, or it goes without a contact.
// Bounded: a tunnel that does not answer leaves the core as it was.
bool awaitRegistration(LinphoneCore* core) {
  constexpr auto kLongest = std::chrono::seconds(1);
  const auto until = std::chrono::steady_clock::now() + kLongest;
  for (;;) {
    LinphoneAccount* account = linphone_core_get_default_account(core);
    const LinphoneRegistrationState state = account ? linphone_account_get_state(account) : LinphoneRegistrationNone;
    if (state == LinphoneRegistrationOk) return true;
    if (state == LinphoneRegistrationFailed || std::chrono::steady_clock::now() >= until) {
      PLX_LOG_WARN("the SIP tunnel did not answer the registration; the core picks its contact itself");
      return false;
    }
    linphone_core_iterate(core);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace media_manager

std::shared_ptr<MediaManager> MediaManager::make(Options options) {
  return std::shared_ptr<MediaManager>(new MediaManager(std::move(options)));
}

MediaManager::MediaManager(Options options) : options_(std::move(options)) {
  if (!options_.delegateQueue) options_.delegateQueue = base::MainQueue::sharedPtr();
  if (!options_.phoneCallInProgress) options_.phoneCallInProgress = [] { return sys::CallCenter::shared().hasCallInProgress(); };
  if (!options_.networkClass) options_.networkClass = [] { return net::DataNetwork::currentClass(); };
  relayServer_ = options_.relayServer ? *options_.relayServer : DeploymentSettings::text(kRelayServerSetting);
  if (options_.relayCookie) {
    relayCookie_ = *options_.relayCookie;
  } else {
    const nlohmann::json cookie = DeploymentSettings::value(kRelayCookieSetting);
    if (cookie.is_number_unsigned()) relayCookie_ = cookie.get<uint32_t>();
  }
}

MediaManager::~MediaManager() {
  for (int id : {routeListener_.load(), interruptionListener_.load()})
    if (id >= 0) av::AudioSession::sharedInstance().removeListener(id);
  destroyLibLinphone();
}

void MediaManager::setDelegate(std::weak_ptr<MediaManagerDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

void MediaManager::setYondaPort(int32_t port) { yondaPort_ = port; }
int32_t MediaManager::yondaPort() const { return yondaPort_; }
int32_t MediaManager::mediaPort() const { return mediaPort_; }

std::vector<std::string> MediaManager::logs() const {
  std::lock_guard lock(logsMutex_);
  return {logs_.begin(), logs_.end()};
}

void MediaManager::appendLog(std::string line) {
  std::lock_guard lock(logsMutex_);
  while (logs_.size() >= kMaxLogLines) logs_.pop_front();
  logs_.push_back(std::move(line));
}

// The thread object is the owner's to start and join; others read the state.
bool MediaManager::isLcReady() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool MediaManager::startLibLinphone() {
  if (thread_.joinable()) {
    PLX_LOG_INFO("linphonecore is already created");
    return true;
  }
  const std::string& docs = options_.documents;
  if (docs.empty() || !base::file::createDirectories(docs)) {
    PLX_LOG_ERROR("no documents folder for the SIP core");
    return false;
  }
  // Routes and interruptions reach the call from the start.
  if (options_.device) listenToAudioSession();
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
  }
  std::promise<bool> started;
  std::future<bool> ready = started.get_future();
  thread_ = std::thread([this, &started] { run(started); });
  if (!ready.get()) {
    thread_.join();
    return false;
  }
  return true;
}

// On the core's thread: the library keeps per-thread state (its pools of
// temporary objects) from the core's creation to its end, so one thread
// creates, runs and destroys the core.
LinphoneCore* MediaManager::createCore() {
  const std::string& docs = options_.documents;
  media_manager::routeStackLog();
  media_manager::noSoundCardSaid = false;
  if (base::UserDefaults::standard().boolForKey(kDebugEnablePreference)) media_manager::addDebugLogReader(weak_from_this());
  PLX_LOG_INFO("Create linphonecore");
  LinphoneFactory* factory = linphone_factory_get();
  // The media library's plug-ins are video outputs (one brings a whole GUI
  // toolkit with it) and calls here carry audio only: their folder is one
  // that cannot exist, so none loads ("" would mean the system's folder).
  linphone_factory_set_msplugins_dir(factory, "/dev/null/no-plugins");
  LinphoneCore* core =
      linphone_factory_create_core_3(factory, (docs + "/" + std::string(kConfigFile)).c_str(), nullptr, nullptr);
  if (!core) {
    PLX_LOG_ERROR("the SIP core cannot be created");
    return nullptr;
  }
  LinphoneConfig* config = linphone_core_get_config(core);
  // A bare core writes under the home folder; this one keeps to the client's.
  linphone_config_set_string(config, "storage", "uri", (docs + "/linphone.db").c_str());
  linphone_config_set_string(config, "storage", "backend", "sqlite3");
  linphone_config_set_int(config, "sip", "ipv6_migration_done", 1);
  linphone_config_set_int(config, "sound", "echocancellation", options_.echoCancellation ? 1 : 0);
  // RTCP shares the RTP port, so the relay's one allocation carries both.
  linphone_config_set_int(config, "rtp", "rtcp_mux", 1);
  linphone_core_set_call_logs_database_path(core, (docs + "/call-history.db").c_str());
  linphone_core_set_zrtp_secrets_file(core, (docs + "/zrtp-secrets").c_str());
  linphone_core_set_user_data(core, this);

  LinphoneCoreCbs* cbs = linphone_factory_create_core_cbs(factory);
  linphone_core_cbs_set_call_state_changed(cbs, media_manager::callStateChangedCb);
  linphone_core_add_callbacks(core, cbs);
  linphone_core_cbs_unref(cbs);

  // The SIP port is ours to pick, and before the start, so the core never
  // binds the default one. The library sets address reuse on its sockets, and
  // such a socket asking the system for any port can be handed one another
  // reusing socket holds (another core's): the two would then take each
  // other's requests. A port found free without reuse has no such holder; it
  // stays reserved (reuse allowed once bound) until the core has bound it too,
  // or a socket bound in between would take it and the core's requests.
  auto reservation = std::make_unique<net::DatagramPort>("", 0, net::DatagramPort::Sharing::Reuse);
  const uint16_t sipPort = reservation->isOpen() ? reservation->localPort() : 0;
  if (sipPort && options_.sipPortFound) options_.sipPortFound(sipPort);
  LinphoneTransports* transports = linphone_factory_create_transports(factory);
  linphone_transports_set_udp_port(transports, sipPort ? int(sipPort) : LC_SIP_TRANSPORT_RANDOM);
  linphone_transports_set_tcp_port(transports, LC_SIP_TRANSPORT_DISABLED);
  linphone_transports_set_tls_port(transports, LC_SIP_TRANSPORT_DISABLED);
  linphone_transports_set_dtls_port(transports, LC_SIP_TRANSPORT_DISABLED);
  linphone_core_set_transports(core, transports);
  linphone_transports_unref(transports);

  // Calls carry audio only: a core whose policy starts or accepts video
  // while it has neither capture nor display says so as an error.
  if (LinphoneVideoActivationPolicy* policy = linphone_factory_create_video_activation_policy(linphone_factory_get())) {
    linphone_video_activation_policy_set_automatically_initiate(policy, FALSE);
    linphone_video_activation_policy_set_automatically_accept(policy, FALSE);
    linphone_core_set_video_activation_policy(core, policy);
    linphone_video_activation_policy_unref(policy);
  }
  // The relay is IPv4; set before the start so the core binds its port once.
  linphone_core_enable_ipv6(core, FALSE);
  const bool started = linphone_core_start(core) == 0;
  // Bound now: let go before any datagram comes, which the reservation could
  // otherwise receive in the core's place.
  reservation.reset();
  if (!started) {
    PLX_LOG_ERROR("the SIP core does not start");
    linphone_core_unref(core);
    return nullptr;
  }
  // Calls carry audio only.
  linphone_core_enable_video_capture(core, FALSE);
  linphone_core_enable_video_display(core, FALSE);
  linphone_core_enable_echo_cancellation(core, options_.echoCancellation);
  linphone_core_set_user_agent(core, std::string(kUserAgent).c_str(), "");
  if (std::string ring = media_manager::bundleSound("ring"); !ring.empty()) linphone_core_set_ring(core, ring.c_str());
  if (std::string back = media_manager::bundleSound("ringback"); !back.empty()) linphone_core_set_ringback(core, back.c_str());
  // Played to a peer whose call is paused.
  if (std::string hold = media_manager::bundleSound("hold"); !hold.empty()) linphone_core_set_play_file(core, hold.c_str());
  // One audio port for the core's calls: each call registers it with the
  // relay before the core opens it.
  audioPort_ = net::DatagramPort::freePort();
  linphone_core_set_audio_port(core, audioPort_ ? int(audioPort_) : -1);
  LinphoneTransports* used = linphone_core_get_transports_used(core);
  mediaPort_ = linphone_transports_get_udp_port(used);
  linphone_transports_unref(used);
  if (options_.audio)
    installCallSoundCard(core, options_.audio, "call-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
  PLX_LOG_INFO("************** yondaport is :{}", int32_t(yondaPort_));
  PLX_LOG_INFO("************** thelinphone port is :{}", int32_t(mediaPort_));
  PLX_LOG_WARN("Linphone [{}]  started", linphone_core_get_version());

  return core;
}

void MediaManager::destroyLibLinphone() {
  removeCTCallCenterCb();
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  std::lock_guard lock(mutex_);
  running_ = false;
  work_.clear();
}

// The core's thread: posted work, then one iteration, every 20 ms.
void MediaManager::run(std::promise<bool>& started) {
  LinphoneCore* core = nullptr;
  {
    std::lock_guard library(media_manager::libraryMutex());
    core = createCore();
  }
  if (!core) {
    started.set_value(false);
    return;
  }
  core_ = core;
  coreThread_ = std::this_thread::get_id();
  {
    std::lock_guard lock(mutex_);
    running_ = true;
  }
  started.set_value(true);
  for (;;) {
    std::deque<std::function<void(LinphoneCore*)>> work;
    bool stopping = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, media_manager::kIteratePeriod, [&] { return stopping_ || !work_.empty(); });
      work.swap(work_);
      stopping = stopping_;
    }
    {
      std::lock_guard library(media_manager::libraryMutex());
      for (auto& w : work) w(core);
      linphone_core_iterate(core);
    }
    if (stopping) break;
  }
  PLX_LOG_INFO("Destroy linphonecore");
  // A call still ending (its CANCEL or BYE unanswered) is released only by
  // iterating; stopping the core under it leaves the call's objects behind.
  for (int i = 0; i < 50; ++i) {
    {
      std::lock_guard library(media_manager::libraryMutex());
      if (i == 0) linphone_core_terminate_all_calls(core);
      linphone_core_iterate(core);
      if (linphone_core_get_calls_nb(core) == 0) break;
    }
    std::this_thread::sleep_for(media_manager::kIteratePeriod);
  }
  {
    std::lock_guard library(media_manager::libraryMutex());
    linphone_core_stop(core);
    linphone_core_set_user_data(core, nullptr);
    linphone_core_unref(core);
  }
  core_ = nullptr;
  mediaPort_ = 0;
  coreThread_ = std::thread::id();
}

void MediaManager::post(std::function<void(LinphoneCore*)> work) {
  {
    std::lock_guard lock(mutex_);
    if (!running_ || stopping_) {
      PLX_LOG_WARN("SIP core not running, operation dropped");
      return;
    }
    work_.push_back(std::move(work));
  }
  wake_.notify_all();
}

bool MediaManager::runOnCore(const std::function<void(LinphoneCore*)>& work) {
  if (std::this_thread::get_id() == coreThread_.load()) {
    work(core_);
    return true;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  {
    std::lock_guard lock(mutex_);
    if (!running_ || stopping_) return false;
    // Work taken here always runs, a stop included (run() drains the queue
    // before it ends), and the core's thread waits for no other thread.
    work_.push_back([work, done](LinphoneCore* core) {
      work(core);
      done->set_value();
    });
  }
  wake_.notify_all();
  finished.wait();
  return true;
}

void MediaManager::lpConfigSetString(const std::optional<std::string>& value, const std::string& key,
                                     const std::string& section) {
  if (key.empty()) return;
  runOnCore([&](LinphoneCore* core) {
    linphone_config_set_string(linphone_core_get_config(core), section.c_str(), key.c_str(),
                               value ? value->c_str() : nullptr);
  });
}

std::optional<std::string> MediaManager::lpConfigStringForKey(const std::string& key, const std::string& section) {
  if (key.empty()) return std::nullopt;
  std::optional<std::string> read;
  runOnCore([&](LinphoneCore* core) {
    if (const char* v = linphone_config_get_string(linphone_core_get_config(core), section.c_str(), key.c_str(), nullptr))
      read = v;
  });
  return read;
}

std::string MediaManager::lpConfigStringForKeyWithDefault(const std::string& key, const std::string& fallback) {
  return lpConfigStringForKey(key).value_or(fallback);
}

void MediaManager::lpConfigSetInt(int value, const std::string& key, const std::string& section) {
  if (key.empty()) return;
  runOnCore([&](LinphoneCore* core) {
    linphone_config_set_int(linphone_core_get_config(core), section.c_str(), key.c_str(), value);
  });
}

int MediaManager::lpConfigIntForKey(const std::string& key, const std::string& section) {
  if (key.empty()) return -1;
  int read = -1;
  runOnCore([&](LinphoneCore* core) {
    read = linphone_config_get_int(linphone_core_get_config(core), section.c_str(), key.c_str(), -1);
  });
  return read;
}

void MediaManager::lpConfigSetBool(bool value, const std::string& key, const std::string& section) {
  lpConfigSetInt(value ? 1 : 0, key, section);
}

bool MediaManager::lpConfigBoolForKey(const std::string& key, const std::string& section) {
  return lpConfigIntForKey(key, section) == 1;
}

void MediaManager::setSipUserId(const std::string& sipAddress) {
  PLX_LOG_INFO("------------ set sip User id {}", sipAddress);
  const int32_t tunnel = yondaPort_;
  const bool registering = options_.registerWithTunnel;
  auto self = shared_from_this();
  post([self, sipAddress, tunnel, registering](LinphoneCore* core) {
    LinphoneFactory* factory = linphone_factory_get();
    // Each call sets the user again: a registration of the same user on the
    // same tunnel stands.
    const std::string registration = sipAddress + " " + std::to_string(tunnel);
    if (registering && self->registration_ == registration && media_manager::isRegistered(core)) return;
    LinphoneAddress* identity = linphone_factory_create_address(factory, sipAddress.c_str());
    if (!identity) {
      PLX_LOG_ERROR("not a SIP address: {}", sipAddress);
      return;
    }
    const std::string routeText = "sip:127.0.0.1:" + std::to_string(tunnel) + ";transport=udp;lr";
    LinphoneAddress* route = linphone_factory_create_address(factory, routeText.c_str());
    LinphoneAccount* account = linphone_core_get_default_account(core);
    LinphoneAccountParams* params = account ? linphone_account_params_clone(linphone_account_get_params(account))
                                            : linphone_core_create_account_params(core);
    linphone_account_params_set_identity_address(params, identity);
    // Every request goes to the tunnel, which carries it to the gateway.
    linphone_account_params_set_server_address(params, route);
    bctbx_list_t* routes = bctbx_list_append(nullptr, route);
    linphone_account_params_set_routes_addresses(params, routes);
    bctbx_list_free(routes);
    linphone_account_params_set_register_enabled(params, registering);
    if (account) {
      linphone_account_set_params(account, params);
    } else {
      LinphoneAccount* made = linphone_core_create_account(core, params);
      linphone_core_add_account(core, made);
      linphone_core_set_default_account(core, made);
      linphone_account_unref(made);
    }
    linphone_account_params_unref(params);
    linphone_address_unref(route);
    linphone_address_unref(identity);
    if (registering) self->registration_ = media_manager::awaitRegistration(core) ? registration : std::string();
  });
}

void MediaManager::applyNetworkClass(void* p) const {
  auto* params = static_cast<LinphoneCallParams*>(p);
  const int network = options_.networkClass ? options_.networkClass() : 1;
  PLX_LOG_INFO("************** net type is :{}", network);
  if (network == 1 || network == 2) {
    linphone_call_params_enable_low_bandwidth(params, FALSE);
    linphone_call_params_set_audio_bandwidth_limit(params, media_manager::kLowBandwidthLimit);
  } else {
    linphone_call_params_enable_low_bandwidth(params, TRUE);
  }
}

void MediaManager::call(const std::string& address, const std::string& displayName, bool transfer,
                        base::Error* error) {
  PLX_LOG_INFO("------------ address {}", address);
  if (address.empty()) {
    PLX_LOG_INFO("------------ address length 0, stop call");
    base::setError(error, media_manager::mediaError(kMediaErrorBadParameter, "bad parameter"));
    return;
  }
  if (options_.phoneCallInProgress && options_.phoneCallInProgress()) {
    PLX_LOG_ERROR("GSM call in progress, cancelling outgoing SIP call request");
    base::setError(error, media_manager::mediaError(kMediaErrorTelephoneWorking, "telephone working"));
    return;
  }
  dialledAt_ = base::Clock::uptime();
  // The call goes on without the relay's help when it does not answer.
  std::shared_ptr<net::DatagramPort> held;
  if (registerWithRelay(held) != 0) base::setError(error, media_manager::mediaError(kMediaErrorBadNetwork, "bad network"));
  const std::string target = address.starts_with("sip:") ? address : "sip:" + address + "@" + options_.sipDomain;
  auto self = shared_from_this();
  // Moved, not copied: a copy left here would keep the port bound while the
  // core, already running this work, tries to open it.
  post([self, target, displayName, transfer, held = std::move(held)](LinphoneCore* core) mutable {
    // The port is the core's from here.
    held.reset();
    LinphoneAddress* to = linphone_factory_create_address(linphone_factory_get(), target.c_str());
    if (!to) {
      PLX_LOG_ERROR("not a SIP address: {}", target);
      return;
    }
    if (!displayName.empty()) linphone_address_set_display_name(to, displayName.c_str());
    if (transfer) {
      if (LinphoneCall* current = linphone_core_get_current_call(core)) linphone_call_transfer_to(current, to);
    } else {
      LinphoneCallParams* params = linphone_core_create_call_params(core, nullptr);
      self->applyNetworkClass(params);
      if (!linphone_core_invite_address_with_params(core, to, params)) PLX_LOG_ERROR("the call was not placed");
      linphone_call_params_unref(params);
    }
    linphone_address_unref(to);
  });
}

void MediaManager::acceptCallWithError(base::Error* error) {
  if (relayState() != 0) base::setError(error, media_manager::mediaError(kMediaErrorBadNetwork, "bad network"));
  auto self = shared_from_this();
  post([self](LinphoneCore* core) {
    LinphoneCall* ringing = nullptr;
    for (const bctbx_list_t* it = linphone_core_get_calls(core); it; it = it->next) {
      auto* call = static_cast<LinphoneCall*>(it->data);
      if (linphone_call_get_state(call) == LinphoneCallStateIncomingReceived) ringing = call;
    }
    if (!ringing) {
      PLX_LOG_WARN("no ringing call to accept");
      return;
    }
    LinphoneCallParams* params = linphone_core_create_call_params(core, ringing);
    self->applyNetworkClass(params);
    linphone_call_accept_with_params(ringing, params);
    linphone_call_params_unref(params);
  });
}

void MediaManager::terminateCall(const std::string& peer) {
  post([peer](LinphoneCore* core) {
    if (!peer.empty()) {
      // A second call may ring while the first runs: end only the peer's,
      // and none when it is gone already.
      for (const bctbx_list_t* it = linphone_core_get_calls(core); it; it = it->next) {
        auto* call = static_cast<LinphoneCall*>(it->data);
        const LinphoneCallState state = linphone_call_get_state(call);
        const bool ending = state == LinphoneCallStateEnd || state == LinphoneCallStateError ||
                            state == LinphoneCallStateReleased;
        if (!ending && media_manager::peerUid(call) == peer) {
          linphone_call_terminate(call);
          return;
        }
      }
      return;
    }
    LinphoneCall* call = linphone_core_get_current_call(core);
    // A call a phone call or an interruption paused is not current, and
    // nothing resumes it: hanging up must still end it.
    if (!call) {
      const bctbx_list_t* calls = linphone_core_get_calls(core);
      call = calls ? static_cast<LinphoneCall*>(bctbx_list_get_data(calls)) : nullptr;
    }
    if (call) linphone_call_terminate(call);
  });
}

namespace media_manager {

// The core opens a call's audio port and the one after it (for RTCP, which
// rides the audio port here but gets its own socket all the same): both are
// held until the core opens them.
struct AudioPorts {
  std::unique_ptr<net::DatagramPort> rtp, rtcp;
};

// The audio port `port` (0: any) held with the one after it; null when
// either is taken.
std::shared_ptr<net::DatagramPort> holdAudioPorts(uint16_t port) {
  using Sharing = net::DatagramPort::Sharing;
  auto held = std::make_shared<AudioPorts>();
  held->rtp = std::make_unique<net::DatagramPort>("", port, Sharing::Exclusive);
  if (!held->rtp->isOpen() || held->rtp->localPort() == 65535) return nullptr;
  held->rtcp = std::make_unique<net::DatagramPort>("", uint16_t(held->rtp->localPort() + 1), Sharing::Exclusive);
  if (!held->rtcp->isOpen()) return nullptr;
  return std::shared_ptr<net::DatagramPort>(held, held->rtp.get());
}

}  // namespace media_manager

std::shared_ptr<net::DatagramPort> MediaManager::bindAudioPort() {
  const uint16_t picked = audioPort_;
  if (picked != 0)
    if (auto held = media_manager::holdAudioPorts(picked)) return held;
  std::shared_ptr<net::DatagramPort> held;
  for (int attempt = 0; attempt < 20 && !held; ++attempt) held = media_manager::holdAudioPorts(0);
  if (!held) {
    PLX_LOG_WARN("no two free UDP ports in a row for the call's audio");
    held = std::make_shared<net::DatagramPort>("", 0, net::DatagramPort::Sharing::Exclusive);
  }
  if (!held->isOpen()) {
    PLX_LOG_ERROR("no UDP port for the call's audio");
    return held;
  }
  const uint16_t fresh = held->localPort();
  PLX_LOG_WARN("the audio port {} is taken; calls take {} from now on", picked, fresh);
  audioPort_ = fresh;
  runOnCore([fresh](LinphoneCore* core) { linphone_core_set_audio_port(core, int(fresh)); });
  return held;
}

int MediaManager::registerWithRelay(std::shared_ptr<net::DatagramPort>& held) {
  held = bindAudioPort();
  const relay::Registration made = relay::registerPort(relayServer_, relayCookie_, *held);
  std::lock_guard lock(relayMutex_);
  relay_ = made;
  return made.state;
}

int MediaManager::relayState() const {
  std::lock_guard lock(relayMutex_);
  return relay_ ? relay_->state : -1;
}

namespace media_manager {

std::string callIdOf(const std::string& text) {
  const std::string head = text.substr(0, text.find("\r\n\r\n"));
  for (const char* name : {"\r\nCall-ID:", "\r\ni:"}) {
    const size_t at = head.find(name);
    if (at == std::string::npos) continue;
    const size_t start = at + std::strlen(name);
    const size_t end = head.find("\r\n", start);
    std::string id = head.substr(start, end - start);
    while (!id.empty() && id.front() == ' ') id.erase(id.begin());
    return id;
  }
  return "";
}

bool isInitialInvite(const std::string& text) {
  if (!text.starts_with("INVITE ")) return false;
  const size_t headEnd = text.find("\r\n\r\n");
  const std::string head = text.substr(0, headEnd);
  for (const char* to : {"\r\nTo:", "\r\nt:"}) {
    const size_t at = head.find(to);
    if (at == std::string::npos) continue;
    const size_t end = head.find("\r\n", at + 2);
    return head.substr(at, end - at).find(";tag=") == std::string::npos;
  }
  return true;
}

}  // namespace media_manager

std::optional<std::string> MediaManager::rewriteOutgoing(const std::string& sipText) {
  auto own = relay::audioAddressIn(sipText);
  if (!own) return std::nullopt;
  std::lock_guard lock(relayMutex_);
  // Only the SDP of the registered port, and only when the relay mapped it.
  if (!relay_ || relay_->mapped.port == 0 || own->port != relay_->audioPort) return std::nullopt;
  return relay::withAudioAddress(sipText, relay_->mapped);
}

std::optional<std::string> MediaManager::rewriteIncoming(const std::string& sipText) {
  // A repeated INVITE keeps the allocation its SDP already names.
  if (media_manager::isInitialInvite(sipText)) {
    const std::string callId = media_manager::callIdOf(sipText);
    bool known = false;
    {
      std::lock_guard lock(relayMutex_);
      known = !callId.empty() && callId == relayCallId_;
      if (!known) relayCallId_ = callId;
    }
    // The socket goes before the core reads this INVITE and opens the port.
    std::shared_ptr<net::DatagramPort> held;
    if (!known) registerWithRelay(held);
  }
  auto peer = relay::audioAddressIn(sipText);
  if (!peer) return std::nullopt;
  std::optional<relay::Registration> current;
  {
    std::lock_guard lock(relayMutex_);
    current = relay_;
  }
  if (!current || current->mapped.port == 0) return std::nullopt;
  // The exchange may take its time: the lock is not held meanwhile.
  relay::setDestination(*current, relayCookie_, *peer);
  std::lock_guard lock(relayMutex_);
  if (relay_ && relay_->userName == current->userName) relay_->state = current->state;
  return std::nullopt;
}

void MediaManager::setMute(bool mute) {
  post([mute](LinphoneCore* core) { linphone_core_enable_mic(core, !mute); });
}

MediaManager::Report MediaManager::reportFor(int coreState, bool busy, double secondsSinceDial,
                                             bool anotherCallConnected) {
  switch (LinphoneCallState(coreState)) {
    case LinphoneCallStateIncomingReceived:
      return {kMediaCallIncoming, false};
    case LinphoneCallStateConnected:
      return {anotherCallConnected ? 0 : kMediaCallConnected, false};
    case LinphoneCallStatePausedByRemote:
      return {kMediaCallPausedOrBusy, false};
    case LinphoneCallStateEnd:
      // 5.1 may end a refused call with reason Busy instead of an error.
      if (busy && secondsSinceDial >= 0 && secondsSinceDial < kBusyWindowSeconds) return {kMediaCallPausedOrBusy, false};
      return {kMediaCallEnded, false};
    case LinphoneCallStateError:
      if (busy && secondsSinceDial >= 0 && secondsSinceDial < kBusyWindowSeconds) return {kMediaCallPausedOrBusy, false};
      return {0, true};
    default:
      return {};
  }
}

void MediaManager::onCallStateChanged(LinphoneCall* call, int state, const char* message) {
  PLX_LOG_INFO("state changed to :{}  {}", linphone_call_state_to_string(LinphoneCallState(state)),
               message ? message : "");
  const std::string uid = media_manager::peerUid(call);
  // A call refused during a phone call stays unknown to the facade to its end.
  static char declinedMark;
  if (linphone_call_get_user_data(call) == &declinedMark) {
    if (state == LinphoneCallStateReleased) linphone_call_set_user_data(call, nullptr);
    return;
  }
  if (state == LinphoneCallStateIncomingReceived && options_.phoneCallInProgress && options_.phoneCallInProgress()) {
    PLX_LOG_INFO("Mobile call ongoing... rejecting call from [{}]", uid);
    linphone_call_set_user_data(call, &declinedMark);
    linphone_call_decline(call, LinphoneReasonBusy);
    return;
  }
  const bool busy = linphone_call_get_reason(call) == LinphoneReasonBusy;
  const double dialled = dialledAt_;
  const bool outgoing = linphone_call_get_dir(call) == LinphoneCallOutgoing;
  const double since = outgoing && dialled >= 0 ? base::Clock::uptime() - dialled : -1;
  const Report r = reportFor(state, busy, since, connectedCalls_ > 0);
  // A call counts as connected from Connected until it is released.
  static char connectedMark;
  if (state == LinphoneCallStateConnected && !linphone_call_get_user_data(call)) {
    linphone_call_set_user_data(call, &connectedMark);
    liveCalls_ = ++connectedCalls_;
    if (connectedCalls_ == 1 && options_.device) setupGSMInteraction();
  }
  if (state == LinphoneCallStateReleased && linphone_call_get_user_data(call)) {
    linphone_call_set_user_data(call, nullptr);
    liveCalls_ = --connectedCalls_;
    if (connectedCalls_ == 0) removeCTCallCenterCb();
  }
  if (options_.device && !outgoing && state == LinphoneCallStateIncomingReceived) ringing(true);
  if (options_.device && !outgoing && (state == LinphoneCallStateEnd || state == LinphoneCallStateError))
    ringing(false);
  if (r.error) {
    reportError(uid, base::Error::make(std::string(kMediaCallErrorDomain), kMediaCallErrorEnded, ""));
  } else if (r.state) {
    report(uid, r.state);
  }
}

void MediaManager::report(const std::string& uid, int state) {
  std::weak_ptr<MediaManagerDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    delegate = delegate_;
  }
  options_.delegateQueue->async([delegate, uid, state] {
    if (auto d = delegate.lock()) d->mediaCallFromUser(uid, state);
  });
}

void MediaManager::reportError(const std::string& uid, base::Error error) {
  std::weak_ptr<MediaManagerDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    delegate = delegate_;
  }
  options_.delegateQueue->async([delegate, uid, error = std::move(error)] {
    if (auto d = delegate.lock()) d->mediaCallFromUser(uid, error);
  });
}

}  // namespace parlix
