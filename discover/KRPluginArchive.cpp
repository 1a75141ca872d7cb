/*
 * Turns a downloaded zip into an installed plug-in folder. install() derives three sibling paths
 * from the id, unpacks into the temporary one and touches the installed folder only once unpacking
 * has succeeded. The entry-name rule passed to the unpacker does two jobs: it vets each name and
 * notes which folder to install.
 */
#include "discover/KRPluginArchive.h"

#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"

namespace parlix {

bool KRPluginArchive::isAllowedEntryName(std::string_view name) { return StickerPackArchive::isPlainEntryName(name); }

std::string KRPluginArchive::archivePath(const std::string& storePath, int32_t id) {
  return storePath + "/" + std::to_string(id) + ".zip";
}

std::string KRPluginArchive::unpackFolder(const std::string& storePath, int32_t id) {
  return storePath + "/" + std::to_string(id) + "_";
}

std::string KRPluginArchive::pluginFolder(const std::string& storePath, int32_t id) {
  return storePath + "/" + std::to_string(id);
}

// The result is a view into entryName, so install() copies it into a string before keeping it.
std::string_view KRPluginArchive::topFolder(std::string_view entryName) {
  const size_t slash = entryName.find('/');
  return slash == std::string_view::npos ? std::string_view() : entryName.substr(0, slash);
}

KRPluginArchive::Result KRPluginArchive::install(const std::string& storePath, int32_t id,
                                                 const StickerPackArchive::Limits& limits) {
  const std::string archive = archivePath(storePath, id);
  const std::string temporary = unpackFolder(storePath, id);
  const std::string folder = pluginFolder(storePath, id);
  // A folder left by an earlier run must not mix into this one.
  (void)base::file::remove(temporary);
  // The rule sees the entries in archive order: the first one inside a
  // folder names the folder that becomes the plug-in.
  std::string first;
  // A loose file gives "", so first stays empty until an entry with a slash arrives: "notes.txt",
  // "vote/", "another/x.js" leaves "vote".
  const auto rule = [&first](std::string_view name) {
    if (!isAllowedEntryName(name)) return false;
    if (first.empty()) first = std::string(topFolder(name));
    return true;
  };
  Result result = Result::Installed;
  const auto unpacked = StickerPackArchive::unpack(archive, temporary, limits, rule);
  if (unpacked != StickerPackArchive::Result::Unpacked) {
    result = Result::Refused;
  } else if (first.empty() || !base::file::isDirectory(temporary + "/" + first)) {
    result = Result::NoFolder;
  } else if (!base::file::remove(folder) || !base::file::move(temporary + "/" + first, folder)) {
    result = Result::CannotWrite;
  }
  (void)base::file::remove(temporary);
  (void)base::file::remove(archive);
  if (result != Result::Installed)
    PLX_LOG_WARN("plug-in {} not installed: {}", id,
                 result == Result::Refused ? StickerPackArchive::describe(unpacked)
                 : result == Result::NoFolder ? std::string_view("no top-level folder")
                                              : std::string_view("cannot write"));
  return result;
}

}  // namespace parlix
