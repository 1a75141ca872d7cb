#pragma once
// A sticker pack's zip archive unpacked into its pack folder, and the pack's
// two description files. Archives come from the network, so every entry is
// checked before a byte is written: names stay inside the pack folder, links
// are refused, and sizes are capped on the bytes actually inflated (headers
// can lie).

#include <cstdint>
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
    BadEntryName,     // absolute, "..", backslash, NUL, drive, or outside the allowed folders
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

  // True for a root file ("03.gif"), a file in "png/" or "readme/", or one of
  // those two folders themselves ("png/").
  static bool isAllowedEntryName(std::string_view name);

  // Extracts every entry into a fresh temporary folder inside `packFolder`,
  // then moves the results into place over what is there. On any refusal the
  // temporary folder is removed and `packFolder` is left as it was.
  [[nodiscard]] static Result unpack(const std::string& archivePath, const std::string& packFolder,
                                     const Limits& limits);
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
