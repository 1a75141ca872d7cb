#pragma once
// Zip archives for sticker pack tests, written with minizip's writer so the
// unpacker reads the real format, hostile archives included.

#include <cstdint>
#include <string>
#include <vector>

namespace parlix::test {

struct ZipEntry {
  std::string name;
  std::string content;
  // Appended as this many zero bytes (deflated), for oversized entries.
  uint64_t zeroBytes = 0;
  // Stored as a Unix symbolic link whose target is `content`.
  bool link = false;
};

// Writes the archive; false when minizip refused.
bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries);

// A complete pack of `count` stickers "1.gif" … with previews "png/1.png" …,
// "readme/meaningMap.txt" (captions "c1" …) and, when `withOrder`, an
// "readme/order.txt" listing them in reverse.
std::vector<ZipEntry> stickerPackEntries(int count, bool withOrder = false);

// The archive's bytes with every `from` replaced by `to` (same length), for
// names the writer cannot produce (an embedded NUL).
bool patchBytes(const std::string& path, const std::string& from, const std::string& to);

// Every file under `folder` (folders by their files), as paths relative to
// `root` (which `folder` lies in) with a leading "/", sorted.
std::vector<std::string> filesUnder(const std::string& folder, const std::string& root);

}  // namespace parlix::test
