// The global configuration: the last copy fetched from the service, else the
// bundled default.
#include "Engine/KorvaleEngineCore.h"

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"

namespace parlix {
namespace korvale_engine_config {

// Supplies the global configuration and takes in new versions of it. The first request for it goes
// through readConfig(), which yields nullopt for an empty path, an unreadable file or a root that
// is not a dictionary, so the next source gets its turn. A usable reply from the service is
// written to the path that the first read tries, so a later launch starts from it, and also
// replaces the value in memory.
std::optional<nlohmann::json> readConfig(const std::string& path) {
  if (path.empty()) return std::nullopt;
  auto value = base::PropertyList::readFile(path);
  if (!value || !value->asDictionary()) return std::nullopt;
  return value->toJson();
}

}  // namespace korvale_engine_config

std::string KorvaleEngineCore::getGlobalDefaultConfigPath() const {
  return base::Sandbox::documentsPath() + "/" + std::string(kGlobalConfigFileName);
}

const nlohmann::json& KorvaleEngineCore::globalDefaultConfig() {
  if (!globalDefaultConfig_) {
    // The stored copy is tried before the bundled one. Once the optional is set, later calls touch
    // no file.
    globalDefaultConfig_ = korvale_engine_config::readConfig(getGlobalDefaultConfigPath());
    if (!globalDefaultConfig_) globalDefaultConfig_ = korvale_engine_config::readConfig(base::Sandbox::pathForResource(kGlobalConfigFileName, ""));
    if (!globalDefaultConfig_) {
      PLX_LOG_WARN("no global configuration, neither stored nor bundled");
      // The empty object also counts as loaded; without it, every call would try both files and
      // log again.
      globalDefaultConfig_ = nlohmann::json::object();
    }
  }
  return *globalDefaultConfig_;
}

void KorvaleEngineCore::setGlobalDefaultConfig(nlohmann::json config) { globalDefaultConfig_ = std::move(config); }

bool KorvaleEngineCore::getCommonConfigWithTag(int32_t tag) {
  return sendHttpRequestWithUrl(apiBaseUrl() + "/common/config", nlohmann::json::object(), "GET", false,
                                kDefaultTimeout, tag);
}

// `usable` stays false for missing text, text that does not parse and an error reply. A reply
// without "result" is usable but changes nothing.
void KorvaleEngineCore::handleGlobalConfigReply(const std::optional<std::string>& text, bool* usable) {
  *usable = false;
  std::optional<nlohmann::json> reply;
  if (text) reply = base::json::parse(*text);
  if (!reply || getErrorMsgWithReponseDic(reply)) return;
  *usable = true;
  const auto* result = base::json::find(*reply, "result");
  if (!result) return;
  // A value a property list cannot hold (a null inside) stays in memory only.
  auto plist = base::PlistValue::fromJson(*result);
  base::Error error;
  if (!base::PropertyList::writeFile(plist, getGlobalDefaultConfigPath(), base::PlistFormat::Xml, &error)) {
    PLX_LOG_WARN("global configuration not stored: {}", base::toString(error));
  }
  // Reached after a failed write too, so this run still gets the new values.
  setGlobalDefaultConfig(*result);
}

}  // namespace parlix
