/*
 * Builds request header values and server URLs, keeps the device identifier in a file and times
 * TCP connects to a host. Settings are pulled on demand through a callback held in one
 * process-wide object, and probe figures for gateway hosts leave through a second callback there.
 * The server getters read the platform number from the first callback and then ask
 * DeploymentSettings for the matching entry. Until a source is installed they see a default
 * Settings, so platform 1 applies. A probe run steps along one serial queue and posts its result
 * to the main queue.
 */
#include "sdk/Core/Helper/CoreHelper.h"

#include <openssl/rand.h>

#include <cctype>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "platform/base/Clock.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Url.h"
#include "platform/net/TcpSocket.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Helper/DeviceHelper.h"

namespace parlix {
namespace core_helper {

// The mutex guards both callbacks, which are copied out under it before they are called.
struct Sources {
  std::mutex mutex;
  std::function<CoreHelper::Settings()> settings;
  std::function<void(int, int)> pingSink;
};

Sources& sources() {
  static Sources s;
  return s;
}

CoreHelper::Settings currentSettings() {
  std::function<CoreHelper::Settings()> source;
  {
    // Only the copy is made under the lock. The mutex is not recursive, so a source called while
    // it is held would deadlock on reaching a setter or getter that locks it again.
    std::lock_guard lock(sources().mutex);
    source = sources().settings;
  }
  return source ? source() : CoreHelper::Settings{};
}

int currentPlatform() { return currentSettings().platform; }

// "http://" in front of a bare host; a value that already names a scheme is kept.
std::string httpBase(std::string host) {
  while (!host.empty() && host.back() == '/') host.pop_back();
  if (host.empty()) return host;
  if (host.starts_with("http://") || host.starts_with("https://")) return host;
  return "http://" + host;
}

bool looksLikeUuid(std::string_view s) {
  // 32 hex digits and 4 dashes make 36. Either letter case and any version digit pass, so this
  // checks the shape only.
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // The cast matters because isxdigit is undefined for negative char values, which a damaged
    // file can contain.
    if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::optional<std::string> randomUuid() {
  uint8_t b[16];
  if (RAND_bytes(b, sizeof b) != 1) return std::nullopt;
  // The masks keep the random low bits: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF in b[8].
  b[6] = (b[6] & 0x0F) | 0x40;  // version 4
  b[8] = (b[8] & 0x3F) | 0x80;  // RFC 4122 variant
  return fmt::format("{:02X}{:02X}{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-"
                     "{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}",
                     b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                     b[13], b[14], b[15]);
}

// Held for the whole of udid(), so two threads on first use cannot each make and return a
// different identifier.
std::mutex& udidMutex() {
  static std::mutex m;
  return m;
}

// Reads the platform at the time of the call, so a finished run is judged by the platform set
// then, not by the one set when it started.
bool isGatewayHost(const std::string& host) {
  for (const auto& h : DeploymentSettings::gatewayHosts(currentPlatform())) {
    if (base::isSameHost(host, h)) return true;
  }
  return false;
}

// Shared by all runs. PingRun::next() is always posted here, so its steps never overlap.
base::QueuePtr pingQueue() {
  static base::QueuePtr queue = base::SerialQueue::make("com.parlix.sdk.ping");
  return queue;
}

// One probe run: connects kPingCount times in a row, each with its own socket.
class PingRun : public std::enable_shared_from_this<PingRun> {
 public:
  PingRun(std::string host, uint16_t port, CoreHelper::PingCompletion completion)
      : host_(std::move(host)), port_(port), completion_(std::move(completion)) {}

  // Starts one connect and is posted again when that ends. The first call finds no socket; later
  // ones drop the previous socket first. With kPingCount at 4, the fifth call finishes the run.
  void next() {
    if (socket_) {
      socket_->disconnect();
      socket_.reset();
    }
    if (done_ + failed_ >= CoreHelper::kPingCount) {
      finish();
      return;
    }
    socket_ = net::TcpSocket::make(pingQueue());
    int64_t start = base::Clock::uptimeMicros();
    // The callbacks own the run between steps, since pingWithHost keeps no reference. The run must
    // therefore be held by a shared_ptr, or shared_from_this throws.
    auto self = shared_from_this();
    socket_->connect(host_, port_, CoreHelper::kPingTimeout, [self, start](std::optional<base::Error> error) {
      if (error) {
        ++self->failed_;
      } else {
        ++self->done_;
        // Failed connects add no time, so a timeout raises the loss but not the average.
        self->totalMicros_ += base::Clock::uptimeMicros() - start;
      }
      // Leave the socket's own callback before it is dropped.
      pingQueue()->async([self] { self->next(); });
    });
  }

 private:
  void finish() {
    CoreHelper::PingResult result;
    result.host = host_;
    // Three connects totalling 10500 microseconds give 3500 each, reported as 3 ms. The check
    // avoids dividing by zero when none connected.
    result.averagePingMs = done_ > 0 ? static_cast<int>(totalMicros_ / done_ / 1000) : 0;
    // One failure in four gives 25.
    result.packageLost = static_cast<int>(static_cast<double>(failed_) / CoreHelper::kPingCount * 100.0);
    PLX_LOG_INFO("ping {}: average {} ms, lost {}%", host_, result.averagePingMs, result.packageLost);
    if (isGatewayHost(host_)) {
      std::function<void(int, int)> sink;
      {
        std::lock_guard lock(sources().mutex);
        sink = sources().pingSink;
      }
      // Runs outside the lock and before the completion is posted, so the sink has returned by the
      // time the completion runs.
      if (sink) sink(result.averagePingMs, result.packageLost);
    }
    if (completion_) {
      // Moves the completion out, so finish() may run only once per run.
      base::mainQueue().async([completion = std::move(completion_), result] { completion(result); });
    }
  }

  std::string host_;
  uint16_t port_;
  CoreHelper::PingCompletion completion_;
  std::shared_ptr<net::TcpSocket> socket_;
  int done_ = 0;
  int failed_ = 0;
  int64_t totalMicros_ = 0;
};

}  // namespace core_helper

std::string CoreHelper::today() {
  base::DateComponents c = base::Calendar::components(base::Date::now());
  return fmt::format("{:04d}{:02d}{:02d}", c.year, c.month, c.day);
}

void CoreHelper::setSettingsSource(std::function<Settings()> source) {
  std::lock_guard lock(core_helper::sources().mutex);
  core_helper::sources().settings = std::move(source);
}

void CoreHelper::setPingResultSink(std::function<void(int, int)> sink) {
  std::lock_guard lock(core_helper::sources().mutex);
  core_helper::sources().pingSink = std::move(sink);
}

std::string CoreHelper::headerXWversion() {
  // One snapshot supplies the four settings fields, so a change made meanwhile cannot mix old and
  // new values.
  const Settings settings = core_helper::currentSettings();
  // A value that is not set yet reads as empty, keeping the five fields in place.
  return headerXWversion(settings.sdkVersion, settings.clientVersion.value_or(""), settings.udid.value_or(""),
                         settings.channel);
}

std::string CoreHelper::headerXWversion(const std::string& sdkVersion, const std::string& clientVersion,
                                        const std::string& udid, const std::string& channel) {
  return fmt::format("{}-{}-{}-{}-{}", sdkVersion, clientVersion, udid, DeviceHelper::deviceModel(), channel);
}

std::string CoreHelper::headerXClientID() { return core_helper::currentSettings().clientId.value_or(""); }

std::string CoreHelper::analysisKey() { return headerXClientID(); }

bool CoreHelper::isTestPlatform() { return core_helper::currentPlatform() == DeploymentSettings::kTestPlatform; }

std::string CoreHelper::apiBaseUrl() { return DeploymentSettings::apiBaseUrl(core_helper::currentPlatform()); }

std::vector<std::string> CoreHelper::gatewayHosts() {
  return DeploymentSettings::gatewayHosts(core_helper::currentPlatform());
}

std::string CoreHelper::analysisHost() { return core_helper::httpBase(DeploymentSettings::analysisHost(core_helper::currentPlatform())); }

std::string CoreHelper::tallyhubUrl() {
  std::string host = DeploymentSettings::logHost(core_helper::currentPlatform());
  if (host.empty()) return {};
  // The log host's own port when it names one ("127.0.0.1:8123"), else 81.
  const size_t colon = host.rfind(':');
  const size_t bracket = host.rfind(']');
  // A colon counts only after the closing bracket of an IPv6 address: in "[::1]" the last colon
  // comes before it, so port 81 is added, while "[::1]:8123" keeps its own.
  const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket) &&
                       colon + 1 < host.size() &&
                       host.find_first_not_of("0123456789", colon + 1) == std::string::npos;
  return "http://" + host + (hasPort ? "" : ":81") + "/report";
}

std::optional<std::string> CoreHelper::udid() {
  std::lock_guard lock(core_helper::udidMutex());
  std::string path = base::Sandbox::preferencesPath() + "/" + std::string(kUdidFileName);
  if (auto stored = base::file::readString(path)) {
    std::string_view text(*stored);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    // Anything not shaped like a UUID is replaced below, and the old content is overwritten.
    if (core_helper::looksLikeUuid(text)) return std::string(text);
    PLX_LOG_WARN("device identifier file unreadable, making a new one");
  }
  auto fresh = core_helper::randomUuid();
  if (!fresh) return std::nullopt;
  base::Error error;
  if (!base::file::createDirectories(base::Sandbox::preferencesPath(), &error) ||
      !base::file::writeAtomically(path, *fresh, &error, 0600)) {
    // An identifier that would change on every start is worse than none.
    PLX_LOG_ERROR("cannot store the device identifier: {}", error.description);
    return std::nullopt;
  }
  return fresh;
}

void CoreHelper::pingWithHost(const std::string& host, uint16_t port, PingCompletion completion) {
  // An empty host starts no run, and the completion is not called.
  if (host.empty()) return;
  uint16_t target = port != 0 ? port : DeploymentSettings::gatewayPort();
  auto run = std::make_shared<core_helper::PingRun>(host, target, std::move(completion));
  core_helper::pingQueue()->async([run] { run->next(); });
}

}  // namespace parlix
