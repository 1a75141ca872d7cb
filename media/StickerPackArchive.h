#pragma once
// Zip archives from the network unpacked into a folder (sticker packs, and
// any other caller that gives its own layout rule), and a sticker pack's two
// description files. Every entry is checked before a byte is written: names
// are relative paths of plain components that stay inside the folder, the
// caller's layout rule must accept them, links are refused, and sizes are
// capped on the bytes actually inflated (headers can lie).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace parlix {

class StickerPackArchive {
 public:
  struct Limits {
    size_t maxEntries = 1000;
    uint64_t maxEntryBytes = 8ull << 20;
    uint64_t maxTotalBytes = 64ull << 20;
  };

  enum class Result {
    Unpacked,
    CannotOpen,       // missing, or not a zip archive
    BadEntryName,     // absolute, "..", backslash, NUL, drive, or refused by the layout rule
    LinkEntry,        // a symbolic link
    TooManyEntries,
    EntryTooLarge,
    ArchiveTooLarge,
    Corrupt,          // unreadable entry or CRC mismatch
    CannotWrite,
  };

  static constexpr std::string_view kPreviewFolder = "png";
  static constexpr std::string_view kDescriptionFolder = "readme";
  static constexpr std::string_view kOrderFile = "order.txt";
  static constexpr std::string_view kMeaningMapFile = "meaningMap.txt";
  // Description files larger than this are not read.
  static constexpr uint64_t kMaxDescriptionBytes = 1u << 20;

  // Which entry names a caller's archives may hold, on top of
  // isPlainEntryName (which every entry must pass whatever the rule says).
  using EntryRule = std::function<bool(std::string_view name)>;

  // A relative path of plain components ("a/b.js", a folder as "a/"): no
  // empty, "." or ".." part, no backslash, NUL or drive colon.
  static bool isPlainEntryName(std::string_view name);

  // The sticker pack layout: a root file ("03.gif"), a file in "png/" or
  // "readme/", or one of those two folders themselves ("png/").
  static bool isAllowedEntryName(std::string_view name);

  // Extracts every entry into a fresh temporary folder inside `folder`, then
  // moves the results into place over what is there. On any refusal the
  // temporary folder is removed and `folder` is left as it was.
  [[nodiscard]] static Result unpack(const std::string& archivePath, const std::string& folder,
                                     const Limits& limits, const EntryRule& isAllowed);
  // A sticker pack into its pack folder.
  [[nodiscard]] static Result unpack(const std::string& archivePath, const std::string& packFolder,
                                     const Limits& limits) {
    return unpack(archivePath, packFolder, limits, &isAllowedEntryName);
  }
  [[nodiscard]] static Result unpack(const std::string& archivePath, const std::string& packFolder) {
    return unpack(archivePath, packFolder, Limits{});
  }

  // The sticker names of "order.txt" in display order, keeping only plain
  // file names of regular files in `packFolder`; nothing when the file is
  // missing, too large or not a JSON array.
  static std::optional<std::vector<std::string>> readOrder(const std::string& orderPath,
                                                           const std::string& packFolder);
  // The caption of each sticker from "meaningMap.txt" (string values only);
  // nothing when the file is missing, too large or not a JSON object.
  static std::optional<nlohmann::json> readMeaningMap(const std::string& path);

  static std::string_view describe(Result result);
};

}  // namespace parlix
