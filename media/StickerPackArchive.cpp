/*
 * Inflates a zip into a temporary folder inside the target and moves the result over only when the
 * whole archive has passed. unpack owns that folder: extractAll walks the entries and checks name,
 * layout rule and link bit, extractCurrent inflates one entry under the byte caps, and
 * moveIntoPlace merges the outcome into the target. An Extraction carries the limits, the rule and
 * the running byte total from entry to entry. The first result other than Unpacked ends the walk.
 * readOrder and readMeaningMap work apart from this, on JSON files already on disk.
 */
#include "media/StickerPackArchive.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <nlohmann/json.hpp>
#include <unzip.h>

#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"

namespace parlix {

namespace sticker_pack_archive {

constexpr size_t kMaxEntryNameBytes = 1024;
constexpr size_t kReadChunk = 64 * 1024;
// "version made by" host 3 is Unix; its mode sits in the high half of the
// external attributes.
constexpr unsigned kHostUnix = 3;

// A name shown or logged reads as it is: UTF-8 without control or
// reordering characters.
bool readsAsItIs(std::string_view name) {
  return base::text::isValidUtf8(name) && !base::text::hasControlCharacter(name) && !base::text::hasBidiControl(name);
}

bool isPackFolderName(std::string_view name) {
  return name == StickerPackArchive::kPreviewFolder || name == StickerPackArchive::kDescriptionFolder;
}

bool isLinkEntry(const unz_file_info64& info) {
  if (((info.version >> 8) & 0xff) != kHostUnix) return false;
  const unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
  // External attributes of 0xA1FF0000 give mode 0xA1FF, octal 0120777; masked with S_IFMT that
  // leaves 0120000, a symbolic link.
  return (mode & S_IFMT) == S_IFLNK;
}

// Closes the archive on each return path of extractAll. A copy would close the same handle twice,
// so copying is deleted.
class ArchiveHandle {
 public:
  explicit ArchiveHandle(const std::string& path) : file_(unzOpen64(path.c_str())) {}
  ~ArchiveHandle() {
    if (file_) unzClose(file_);
  }
  ArchiveHandle(const ArchiveHandle&) = delete;
  ArchiveHandle& operator=(const ArchiveHandle&) = delete;
  unzFile get() const { return file_; }

 private:
  unzFile file_;
};

// O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and O_TRUNC lets
// a repeated entry name replace the earlier content in the temporary folder.
class FileHandle {
 public:
  explicit FileHandle(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644)) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool ok() const { return fd_ >= 0; }
  bool write(const char* data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

using Result = StickerPackArchive::Result;

// The limits and the rule are held by reference, so both must outlive the extraction; unpack's
// parameters do. total is not reset between entries, which is what makes maxTotalBytes a cap on
// the whole archive.
struct Extraction {
  const StickerPackArchive::Limits& limits;
  const StickerPackArchive::EntryRule& isAllowed;
  std::string folder;
  uint64_t total = 0;
};

Result extractCurrent(unzFile zip, const std::string& name, Extraction& x) {
  if (name.back() == '/') {
    return base::file::createDirectories(x.folder + "/" + name) ? Result::Unpacked : Result::CannotWrite;
  }
  const std::string target = x.folder + "/" + name;
  // An archive need not list a folder before its files, so for "png/03.png" the parent "png" is
  // created here.
  if (auto slash = name.rfind('/'); slash != std::string::npos &&
                                    !base::file::createDirectories(x.folder + "/" + name.substr(0, slash)))
    return Result::CannotWrite;
  if (unzOpenCurrentFile(zip) != UNZ_OK) return Result::Corrupt;
  Result result = Result::Unpacked;
  {
    FileHandle out(target);
    if (!out.ok()) result = Result::CannotWrite;
    std::vector<char> buffer(kReadChunk);
    uint64_t entryBytes = 0;
    while (result == Result::Unpacked) {
      const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
      if (n == 0) break;
      if (n < 0) {
        result = Result::Corrupt;
        break;
      }
      // Counted before the write, so the chunk that crosses a cap does not reach the disk. With 64
      // KiB chunks and an 8 MiB cap, 128 full chunks are accepted and the 129th is refused.
      entryBytes += static_cast<uint64_t>(n);
      x.total += static_cast<uint64_t>(n);
      if (entryBytes > x.limits.maxEntryBytes) {
        result = Result::EntryTooLarge;
      } else if (x.total > x.limits.maxTotalBytes) {
        result = Result::ArchiveTooLarge;
      } else if (!out.write(buffer.data(), static_cast<size_t>(n))) {
        result = Result::CannotWrite;
      }
    }
  }
  // minizip reports a CRC mismatch on closing a fully read entry, so the close can still turn
  // success into Corrupt. An earlier failure keeps its own result.
  const int closed = unzCloseCurrentFile(zip);
  if (result == Result::Unpacked && closed != UNZ_OK) result = Result::Corrupt;
  return result;
}

Result extractAll(const std::string& archivePath, Extraction& x) {
  ArchiveHandle archive(archivePath);
  unzFile zip = archive.get();
  if (!zip) return Result::CannotOpen;
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return Result::CannotOpen;
  // This count is the archive's own claim; it turns large archives away early, and the loop below
  // keeps its own count as well.
  if (global.number_entry > x.limits.maxEntries) return Result::TooManyEntries;
  int step = unzGoToFirstFile(zip);
  // An empty archive holds no pack; the installed check will say so.
  if (step == UNZ_END_OF_LIST_OF_FILE) return Result::Unpacked;
  size_t count = 0;
  for (; step == UNZ_OK; step = unzGoToNextFile(zip)) {
    if (++count > x.limits.maxEntries) return Result::TooManyEntries;
    unz_file_info64 info{};
    char nameBuffer[kMaxEntryNameBytes + 1] = {};
    if (unzGetCurrentFileInfo64(zip, &info, nameBuffer, sizeof nameBuffer, nullptr, 0, nullptr, 0) != UNZ_OK)
      return Result::Corrupt;
    // Must come before the string is built: a longer name would make it read past nameBuffer.
    if (info.size_filename > kMaxEntryNameBytes) return Result::BadEntryName;
    // The header's length, not strlen: a NUL inside the name must be seen.
    const std::string name(nameBuffer, static_cast<size_t>(info.size_filename));
    // The plain-name check runs first and cannot be waived by the rule. An empty std::function
    // counts as a refusal, since calling it would throw.
    if (!StickerPackArchive::isPlainEntryName(name) || !x.isAllowed || !x.isAllowed(name))
      return Result::BadEntryName;
    if (isLinkEntry(info)) return Result::LinkEntry;
    if (Result r = extractCurrent(zip, name, x); r != Result::Unpacked) return r;
  }
  return step == UNZ_END_OF_LIST_OF_FILE ? Result::Unpacked : Result::Corrupt;
}

// Replaces `to` with `from`, merging one level of folders.
bool moveIntoPlace(const std::string& from, const std::string& to) {
  // Folders are merged, not swapped: files in the target that the archive does not name stay. The
  // call recurses, so deeper folders are merged the same way.
  if (base::file::isDirectory(from)) {
    if (base::file::exists(to) && !base::file::isDirectory(to) && !base::file::remove(to)) return false;
    if (!base::file::createDirectories(to)) return false;
    bool ok = true;
    for (const auto& name : base::file::contentsOfDirectory(from).value_or(std::vector<std::string>{}))
      ok = moveIntoPlace(from + "/" + name, to + "/" + name) && ok;
    return ok;
  }
  if (base::file::exists(to) && !base::file::remove(to)) return false;
  return base::file::move(from, to);
}

std::optional<nlohmann::json> readJsonFile(const std::string& path) {
  auto size = base::file::fileSize(path);
  if (!size) return std::nullopt;
  // Checked before reading, so an oversized file is not loaded into memory. A file of exactly
  // 1048576 bytes is still read.
  if (*size > StickerPackArchive::kMaxDescriptionBytes) {
    PLX_LOG_WARN("sticker description too large: {} bytes", *size);
    return std::nullopt;
  }
  auto text = base::file::readString(path);
  if (!text) return std::nullopt;
  return base::json::parse(*text);
}

}  // namespace sticker_pack_archive

bool StickerPackArchive::isPlainEntryName(std::string_view name) {
  if (name.empty() || name.find(':') != std::string_view::npos || !sticker_pack_archive::readsAsItIs(name)) return false;
  // One trailing slash marks a folder: "site/js/" is checked as "site/js", while "/" alone becomes
  // empty and is refused.
  if (name.back() == '/') name.remove_suffix(1);
  if (name.empty()) return false;
  // Splits at each slash. "png//x.png" yields "png", then an empty component, which is refused; a
  // leading slash gives an empty first component in the same way.
  for (size_t start = 0;;) {
    const size_t slash = name.find('/', start);
    if (!base::file::isPlainPathComponent(name.substr(start, slash == std::string_view::npos ? name.npos : slash - start)))
      return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool StickerPackArchive::isAllowedEntryName(std::string_view name) {
  if (name.empty() || name.find(':') != std::string_view::npos || !sticker_pack_archive::readsAsItIs(name)) return false;
  if (name.back() == '/') return sticker_pack_archive::isPackFolderName(name.substr(0, name.size() - 1));
  const size_t slash = name.find('/');
  // A root file named "png" would take the place of the folder, so the bare folder names are
  // refused as files.
  if (slash == std::string_view::npos) return base::file::isPlainPathComponent(name) && !sticker_pack_archive::isPackFolderName(name);
  return sticker_pack_archive::isPackFolderName(name.substr(0, slash)) && base::file::isPlainPathComponent(name.substr(slash + 1));
}

StickerPackArchive::Result StickerPackArchive::unpack(const std::string& archivePath, const std::string& folder,
                                                      const Limits& limits, const EntryRule& isAllowed) {
  if (!base::file::createDirectories(folder)) return sticker_pack_archive::Result::CannotWrite;
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and pattern holds the real
  // path afterwards.
  std::string pattern = folder + "/.unpack-XXXXXX";
  if (!::mkdtemp(pattern.data())) return sticker_pack_archive::Result::CannotWrite;
  sticker_pack_archive::Extraction x{limits, isAllowed, pattern};
  sticker_pack_archive::Result result = sticker_pack_archive::extractAll(archivePath, x);
  if (result == sticker_pack_archive::Result::Unpacked) {
    for (const auto& name : base::file::contentsOfDirectory(x.folder).value_or(std::vector<std::string>{})) {
      if (!sticker_pack_archive::moveIntoPlace(x.folder + "/" + name, folder + "/" + name)) result = sticker_pack_archive::Result::CannotWrite;
    }
  }
  (void)base::file::remove(x.folder);
  if (result != sticker_pack_archive::Result::Unpacked)
    PLX_LOG_WARN("archive refused: {} ({})", describe(result), archivePath);
  return result;
}

std::optional<std::vector<std::string>> StickerPackArchive::readOrder(const std::string& orderPath,
                                                                      const std::string& packFolder) {
  auto value = sticker_pack_archive::readJsonFile(orderPath);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& item : *value) {
    // Items are dropped one at a time, so a bad item does not cost the rest of the order. Repeated
    // names are kept.
    if (!item.is_string()) continue;
    const auto& name = item.get_ref<const std::string&>();
    auto path = base::file::appendPathComponent(packFolder, name);
    if (path && base::file::isRegularFile(*path)) names.push_back(name);
  }
  return names;
}

std::optional<nlohmann::json> StickerPackArchive::readMeaningMap(const std::string& path) {
  auto value = sticker_pack_archive::readJsonFile(path);
  if (!value || !value->is_object()) return std::nullopt;
  nlohmann::json captions = nlohmann::json::object();
  for (const auto& [key, caption] : value->items()) {
    if (caption.is_string()) captions[key] = caption;
  }
  return captions;
}

std::string_view StickerPackArchive::describe(sticker_pack_archive::Result result) {
  // There is no default case, so a compiler that warns on unhandled enumerators can point at a new
  // Result; the return after the switch serves values outside the enum.
  switch (result) {
    case sticker_pack_archive::Result::Unpacked: return "unpacked";
    case sticker_pack_archive::Result::CannotOpen: return "not an archive";
    case sticker_pack_archive::Result::BadEntryName: return "entry name refused";
    case sticker_pack_archive::Result::LinkEntry: return "link entry";
    case sticker_pack_archive::Result::TooManyEntries: return "too many entries";
    case sticker_pack_archive::Result::EntryTooLarge: return "entry too large";
    case sticker_pack_archive::Result::ArchiveTooLarge: return "archive too large";
    case sticker_pack_archive::Result::Corrupt: return "corrupt entry";
    case sticker_pack_archive::Result::CannotWrite: return "cannot write";
  }
  return "unknown";
}

}  // namespace parlix
