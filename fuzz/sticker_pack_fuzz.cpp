// Bytes from the network as a sticker pack archive: unpacked into a fresh
// folder, nothing may appear outside the pack folder and the caps must hold;
// then the same bytes as the pack's two description files.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/FuzzFolders.h"
#include "media/StickerPackArchive.h"
#include "platform/base/FileUtil.h"

using namespace parlix;

namespace {

const StickerPackArchive::Limits kLimits{.maxEntries = 64, .maxEntryBytes = 256 * 1024, .maxTotalBytes = 1024 * 1024};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char pattern[] = "/tmp/sticker-pack-fuzz-XXXXXX";
  if (!::mkdtemp(pattern)) return 0;
  const std::string root = pattern;
  const std::string archive = root + "/in.zip";
  const std::string pack = root + "/pack";
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (base::file::writeAtomically(archive, bytes) && base::file::createDirectories(pack)) {
    const auto result = StickerPackArchive::unpack(archive, pack, kLimits);
    // Only the archive and the pack folder, whatever the archive said.
    const auto top = base::file::contentsOfDirectory(root).value_or(std::vector<std::string>{});
    if (top != std::vector<std::string>{"in.zip", "pack"}) std::abort();
    size_t files = 0;
    uint64_t total = 0;
    fuzz::countFiles(pack, kLimits.maxEntryBytes, files, total);
    if (files > kLimits.maxEntries || total > kLimits.maxTotalBytes) std::abort();
    if (result != StickerPackArchive::Result::Unpacked && files != 0) std::abort();
    for (const auto& name : base::file::contentsOfDirectory(pack).value_or(std::vector<std::string>{})) {
      if (base::file::isDirectory(pack + "/" + name) && name != "png" && name != "readme") std::abort();
    }
    const std::string order = root + "/order.txt";
    if (base::file::writeAtomically(order, bytes)) {
      if (auto names = StickerPackArchive::readOrder(order, pack)) {
        for (const auto& n : *names)
          if (!base::file::isPlainPathComponent(n)) std::abort();
      }
      if (auto captions = StickerPackArchive::readMeaningMap(order)) {
        if (!captions->is_object()) std::abort();
      }
    }
  }
  (void)base::file::remove(root);
  return 0;
}
