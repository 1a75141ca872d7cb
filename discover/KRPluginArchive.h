#pragma once
// A plug-in's downloaded archive made into its folder in the plug-in store:
// "<id>.zip" is unpacked through the checked unpacker into "<id>_", the
// archive's first top-level folder becomes "<id>" (replacing the one there),
// and "<id>_" and the archive are removed whatever happened. Paths are built
// from the integer id only, so no name from the service reaches them.

#include <cstdint>
#include <string>
#include <string_view>

#include "media/StickerPackArchive.h"

namespace parlix {

class KRPluginArchive {
 public:
  enum class Result {
    Installed,
    Refused,      // the unpacker refused the archive (see the log for why)
    NoFolder,     // nothing but loose files at the top: no plug-in folder
    CannotWrite,  // the folder could not be put in place
  };

  // A plug-in is a small web site: any relative path of plain components.
  static bool isAllowedEntryName(std::string_view name);

  static std::string archivePath(const std::string& storePath, int32_t id);
  static std::string unpackFolder(const std::string& storePath, int32_t id);
  static std::string pluginFolder(const std::string& storePath, int32_t id);

  // Runs off the main thread (file work only). On anything but Installed the
  // plug-in's folder is left as it was.
  [[nodiscard]] static Result install(const std::string& storePath, int32_t id,
                                      const StickerPackArchive::Limits& limits);
  [[nodiscard]] static Result install(const std::string& storePath, int32_t id) {
    return install(storePath, id, StickerPackArchive::Limits{});
  }

  // The top-level folder an entry name lies in ("vote" for "vote/a.js" and
  // "vote/"), or "" for a loose file at the top.
  static std::string_view topFolder(std::string_view entryName);
};

}  // namespace parlix
