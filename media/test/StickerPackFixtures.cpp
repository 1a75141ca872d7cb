/*
 * Builds zip archives on disk for tests, alters their raw bytes and lists what was unpacked.
 * stickerPackEntries only describes a pack; writeZip turns such a description into a file, and
 * patchBytes can then change that file in place.
 */
#include "media/test/StickerPackFixtures.h"

#include <sys/stat.h>

#include <zip.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/base/FileUtil.h"

namespace parlix::test {

bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  bool ok = true;
  for (const auto& entry : entries) {
    zip_fileinfo info{};
    uLong madeBy = 20;
    if (entry.link) {
      // The upper byte names Unix as the host system, so readers take the high 16 bits of the
      // external attributes as a file mode, here that of a symbolic link.
      madeBy = (3u << 8) | 20;
      info.external_fa = static_cast<uLong>(S_IFLNK | 0777) << 16;
    }
    ok = ok && zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       1, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0,
                                       entry.zeroBytes > 0xffffffffu ? 1 : 0) == ZIP_OK;
    // No entry was opened, so there is none to close; the archive itself is still closed below.
    if (!ok) break;
    if (!entry.content.empty())
      ok = zipWriteInFileInZip(zip, entry.content.data(), static_cast<unsigned>(entry.content.size())) == ZIP_OK;
    // Zeros go out in blocks of 1 MiB, so a huge entry needs little memory: 2.5 MiB takes two full
    // blocks and a half one.
    const std::string zeros(1 << 20, '\0');
    for (uint64_t left = entry.zeroBytes; ok && left > 0;) {
      const auto n = static_cast<unsigned>(std::min<uint64_t>(left, zeros.size()));
      ok = zipWriteInFileInZip(zip, zeros.data(), n) == ZIP_OK;
      left -= n;
    }
    // The close call stands first so that it runs even when a write has failed.
    ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

std::vector<ZipEntry> stickerPackEntries(int count, bool withOrder) {
  std::vector<ZipEntry> entries;
  nlohmann::json meanings = nlohmann::json::object();
  nlohmann::json order = nlohmann::json::array();
  entries.push_back({"png/"});
  entries.push_back({"readme/"});
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    entries.push_back({n + ".gif", "GIF89a sticker " + n});
    entries.push_back({"png/" + n + ".png", "png preview " + n});
    meanings[n + ".gif"] = "c" + n;
    // Inserting at the front reverses the order: three stickers give 3.gif, 2.gif, 1.gif.
    order.insert(order.begin(), n + ".gif");
  }
  entries.push_back({"readme/meaningMap.txt", meanings.dump()});
  if (withOrder) entries.push_back({"readme/order.txt", order.dump()});
  return entries;
}

bool patchBytes(const std::string& path, const std::string& from, const std::string& to) {
  auto bytes = base::file::readString(path);
  // A different length would shift the offsets stored in the archive, and an empty `from` would
  // match everywhere.
  if (!bytes || from.size() != to.size() || from.empty()) return false;
  bool found = false;
  // Goes through the whole file because a zip holds an entry's name twice, in its local header and
  // in the central directory. The search resumes after the replacement, so text just written is
  // not matched again.
  for (size_t at = bytes->find(from); at != std::string::npos; at = bytes->find(from, at + to.size())) {
    bytes->replace(at, from.size(), to);
    found = true;
  }
  return found && base::file::writeAtomically(path, *bytes);
}

std::vector<std::string> filesUnder(const std::string& folder, const std::string& root) {
  std::vector<std::string> out;
  for (const auto& name : base::file::contentsOfDirectory(folder).value_or(std::vector<std::string>{})) {
    const std::string path = folder + "/" + name;
    if (base::file::isDirectory(path)) {
      auto inner = filesUnder(path, root);
      out.insert(out.end(), inner.begin(), inner.end());
    } else {
      // With root /tmp/p, the file /tmp/p/png/1.png is listed as /png/1.png.
      out.push_back(path.substr(root.size()));
    }
  }
  return out;
}

}  // namespace parlix::test
