// Plug-ins from the network. An input starting with an even byte is an
// archive: unpacked and laid out as plug-in 9 of a fresh store, after which
// the store holds the plug-in's folder or nothing, never the archive or the
// unpacking folder, and the caps hold. An odd first byte makes the rest a
// list reply: its records go through the merge and the stored list, whose
// decisions must only ever name usable ids and http(s) archives.

#include <stdlib.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "discover/KRPluginArchive.h"
#include "fuzz/FuzzFolders.h"
#include "discover/KRPluginCatalogue.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"

using namespace parlix;

namespace {

const StickerPackArchive::Limits kLimits{.maxEntries = 64, .maxEntryBytes = 256 * 1024, .maxTotalBytes = 1024 * 1024};

void archive(const std::string& root, std::string_view bytes) {
  const std::string store = root + "/plugins";
  if (!base::file::createDirectories(store) ||
      !base::file::writeAtomically(KRPluginArchive::archivePath(store, 9), bytes))
    return;
  const auto result = KRPluginArchive::install(store, 9, kLimits);
  const auto top = base::file::contentsOfDirectory(root).value_or(std::vector<std::string>{});
  if (top != std::vector<std::string>{"plugins"}) std::abort();
  const auto inStore = base::file::contentsOfDirectory(store).value_or(std::vector<std::string>{});
  if (result == KRPluginArchive::Result::Installed) {
    if (inStore != std::vector<std::string>{"9"} || !base::file::isDirectory(store + "/9")) std::abort();
    size_t files = 0;
    uint64_t total = 0;
    fuzz::countFiles(store, kLimits.maxEntryBytes, files, total);
    if (files > kLimits.maxEntries || total > kLimits.maxTotalBytes) std::abort();
  } else if (!inStore.empty()) {
    std::abort();
  }
}

bool usable(const KRPluginCatalogue::Plan& plan) {
  std::set<int32_t> seen;
  for (const auto& record : plan.catalogue) {
    auto id = KRPluginCatalogue::pluginId(record);
    if (!id || !seen.insert(*id).second || !KRPluginCatalogue::isEnabled(record)) return false;
  }
  for (const auto& [record, url] : plan.download) {
    std::string scheme = url.substr(0, url.find(':'));
    for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!KRPluginCatalogue::pluginId(record) || KRPluginCatalogue::archiveUrl(record) != url ||
        (scheme != "http" && scheme != "https"))
      return false;
  }
  return true;
}

void list(const std::string& root, std::string_view text) {
  auto reply = base::json::parse(text);
  if (!reply) return;
  auto records = KRPluginCatalogue::enabledRecords(*reply);
  if (!records) return;
  // The reply's own records stand for the stored list and the running
  // downloads as well: equal ids and versions take every branch.
  std::vector<KRPluginCatalogue::Candidate> candidates;
  std::map<int32_t, std::string> running;
  for (size_t i = 0; i < records->size(); ++i) {
    const auto id = KRPluginCatalogue::pluginId((*records)[i]);
    if (!id) std::abort();
    candidates.push_back({(*records)[i], *id, i % 2 == 0});
    if (i % 3 == 0) running.emplace(*id, KRPluginCatalogue::mtime((*records)[i]));
  }
  const auto plan = KRPluginCatalogue::merge(candidates, *records, running);
  if (!usable(plan)) std::abort();
  const std::string path = root + "/plugins.xml";
  if (KRPluginCatalogue::write(plan.catalogue, path)) {
    auto read = KRPluginCatalogue::read(path);
    if (!read || read->size() != plan.catalogue.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  char pattern[] = "/tmp/plugin-archive-fuzz-XXXXXX";
  if (!::mkdtemp(pattern)) return 0;
  const std::string root = pattern;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    archive(root, rest);
  } else {
    list(root, rest);
  }
  (void)base::file::remove(root);
  return 0;
}
