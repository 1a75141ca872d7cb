/*
 * Answers lookups in one process-wide JSON document made from the bundled file with override
 * patches laid on top. The document is built on the first lookup and kept until reset(). The typed
 * getters go through value(), which walks a dotted path under the mutex and returns a copy. They
 * then turn missing or unsuitable values into empty results or defaults.
 */
#include "sdk/Core/Helper/DeploymentSettings.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>

#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"

namespace parlix {
namespace deployment_settings {

using Json = nlohmann::json;

// The mutex guards both the merged document and the patches.
struct State {
  std::mutex mutex;
  std::optional<Json> merged;  // file + overrides, built on first use
  // Kept as given and applied in order, so that a null (removal) in a patch
  // still removes a value of the file when the file is read later.
  std::vector<Json> patches;
};

State& state() {
  static State s;
  return s;
}

// A missing or malformed file gives an empty object, so overrides still apply. That result is kept
// like a good one, and the file is not tried again until reset().
Json loadFile() {
  std::string path = base::Sandbox::bundlePath() + "/" + std::string(DeploymentSettings::kFileName);
  auto text = base::file::readString(path);
  if (!text) {
    PLX_LOG_ERROR("deployment settings missing: {}", path);
    return Json::object();
  }
  auto parsed = base::json::parse(*text);
  if (!parsed || !parsed->is_object()) {
    PLX_LOG_ERROR("deployment settings unreadable: {}", path);
    return Json::object();
  }
  return *parsed;
}

// Requires the state's mutex.
const Json& mergedLocked(State& s) {
  if (!s.merged) {
    Json j = loadFile();
    // Order matters: where two patches set the same key, the later one wins.
    for (const Json& patch : s.patches) j.merge_patch(patch);
    s.merged = std::move(j);
  }
  return *s.merged;
}

// Looks up a path such as "platforms.2.logHost". It takes the mutex through value(), so it must
// not be called with that mutex held.
Json platformEntry(int platform, std::string_view key) {
  return DeploymentSettings::value("platforms." + DeploymentSettings::platformKey(platform) + "." +
                                   std::string(key));
}

uint16_t portValue(std::string_view path, uint16_t def) {
  Json v = DeploymentSettings::value(path);
  int64_t port = base::json::toInt64(v, def);
  // 0, negative numbers and anything above 65535 give the default; 70000 would otherwise wrap to
  // 4464 in the cast.
  if (port <= 0 || port > 65535) return def;
  return static_cast<uint16_t>(port);
}

}  // namespace deployment_settings

std::string DeploymentSettings::platformKey(int platform) {
  return platform == kTestPlatform ? "2" : "1";
}

deployment_settings::Json DeploymentSettings::all() {
  deployment_settings::State& s = deployment_settings::state();
  std::lock_guard lock(s.mutex);
  // Returns a copy made under the lock, so later overrides do not change what the caller holds.
  return deployment_settings::mergedLocked(s);
}

deployment_settings::Json DeploymentSettings::value(std::string_view path) {
  deployment_settings::State& s = deployment_settings::state();
  std::lock_guard lock(s.mutex);
  const deployment_settings::Json* node = &deployment_settings::mergedLocked(s);
  size_t start = 0;
  // "gateway.port" looks up "gateway", moves start to 8, then looks up "port" and stops. An empty
  // path or a trailing dot leads to a lookup of the empty key.
  while (start <= path.size()) {
    size_t dot = path.find('.', start);
    std::string_view key = path.substr(start, dot == std::string_view::npos ? path.npos : dot - start);
    const deployment_settings::Json* next = base::json::find(*node, key);
    // Turns into a JSON null, so a missing value and a stored null look the same to callers.
    if (!next) return nullptr;
    node = next;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return *node;
}

std::string DeploymentSettings::text(std::string_view path) {
  deployment_settings::Json v = value(path);
  return v.is_string() ? v.get<std::string>() : std::string();
}

std::string DeploymentSettings::platformText(int platform, std::string_view key) {
  deployment_settings::Json v = deployment_settings::platformEntry(platform, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

std::vector<std::string> DeploymentSettings::gatewayHosts(int platform) {
  std::vector<std::string> hosts;
  deployment_settings::Json list = deployment_settings::platformEntry(platform, "gatewayHosts");
  if (!list.is_array()) return hosts;
  for (const auto& h : list) {
    // Skips empty and non-text entries instead of rejecting the whole list.
    if (h.is_string() && !h.get_ref<const std::string&>().empty()) hosts.push_back(h.get<std::string>());
  }
  return hosts;
}

uint16_t DeploymentSettings::gatewayPort() { return deployment_settings::portValue("gateway.port", kDefaultGatewayPort); }

uint16_t DeploymentSettings::gatewaySecondPort() {
  return deployment_settings::portValue("gateway.secondPort", kDefaultGatewaySecondPort);
}

std::string DeploymentSettings::apiBaseUrl(int platform) {
  // Lets callers append a path starting with "/" even if the file or an override ends the URL with
  // one.
  std::string url = base::json::toString(deployment_settings::platformEntry(platform, "apiBaseUrl"));
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string DeploymentSettings::analysisHost(int platform) {
  return base::json::toString(deployment_settings::platformEntry(platform, "analysisHost"));
}

std::string DeploymentSettings::logHost(int platform) {
  return base::json::toString(deployment_settings::platformEntry(platform, "logHost"));
}

std::string DeploymentSettings::credentialPublicKeyPem() {
  return base::json::toString(value("credentials.rsaPublicKeyPem"));
}

void DeploymentSettings::overrideForTests(const deployment_settings::Json& overrides) {
  deployment_settings::State& s = deployment_settings::state();
  std::lock_guard lock(s.mutex);
  s.patches.push_back(overrides);
  // A document already built is patched in place, which gives the same result as rebuilding it
  // with this patch last. Otherwise the stored patch waits for the first lookup.
  if (s.merged) s.merged->merge_patch(overrides);
}

void DeploymentSettings::reset() {
  deployment_settings::State& s = deployment_settings::state();
  std::lock_guard lock(s.mutex);
  // Both parts have to go: patches left behind would be applied again to the newly read file.
  s.patches.clear();
  s.merged.reset();
}

}  // namespace parlix
