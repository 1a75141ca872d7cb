#pragma once
// Files and folders: whole-file reads, atomic writes, recursive remove/copy,
// sizes, and the path-component check used wherever a file name is built from
// an outside id.
//
// Nothing here throws. Failures give false / nothing and, where an `Error*` is
// taken, an error in kErrorDomain whose code is the errno value.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Data.h"
#include "platform/base/Date.h"

namespace parlix::base {
struct Error;
}

namespace parlix::base::file {

inline constexpr std::string_view kErrorDomain = "parlix.file";

// Creates `path` and any missing parents. An existing folder is success.
bool createDirectories(const std::string& path, Error* error = nullptr);

bool exists(const std::string& path);
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);

// The whole file, or nothing when it can't be read (missing, a folder, ...).
std::optional<Data> readData(const std::string& path);
std::optional<std::string> readString(const std::string& path);

// Writes to a temporary file in the same folder, syncs it and renames it over
// `path`, so readers see the old content or the new, never a mix. On failure
// the old file is untouched and no temporary file is left behind. A new file
// gets `permissions`; an existing file keeps its own.
bool writeAtomically(const std::string& path, std::string_view bytes, Error* error = nullptr,
                     unsigned permissions = 0644);
bool writeAtomically(const std::string& path, const Data& bytes, Error* error = nullptr,
                     unsigned permissions = 0644);

// Writes `bytes` over `path` in place, without syncing: for files nothing
// reads while they are written (pictures a test or a tool keeps). Empty
// bytes are a failure, so a failed encode never leaves an empty file.
bool writeBytes(const std::string& path, std::string_view bytes);

// Removes a file or a whole folder. Nothing at `path` counts as success.
bool remove(const std::string& path, Error* error = nullptr);
// Renames (or copies and removes across file systems). Fails when `to` exists.
bool move(const std::string& from, const std::string& to, Error* error = nullptr);
// Copies a file or a folder with its contents. Fails when `to` exists.
bool copy(const std::string& from, const std::string& to, Error* error = nullptr);

// Names in a folder (no "." or ".."), sorted; nothing when it isn't a folder.
std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path);

// Size of one regular file.
std::optional<uint64_t> fileSize(const std::string& path);
// Bytes of all regular files under `path` (or of `path` itself); symbolic
// links are not followed. 0 when nothing is there.
uint64_t totalSize(const std::string& path);
std::optional<Date> modificationDate(const std::string& path);

// Whether a write failed because the disk is full (ENOSPC, EDQUOT) or
// because the file may not be written (EROFS, EACCES, EPERM): errors of this
// layer, by their errno code.
bool isDiskFull(const Error& error);
bool isNoWriteAccess(const Error& error);

// Tests: a disk that stops taking writes. While installed, writing a file
// through this layer (atomic and in-place writes) to a path for which
// `refusal` answers an errno fails with that errno, before anything is
// written; 0 lets the write through. Other file writers of the platform
// layer ask refusedWriteForTesting() before they write. Any thread; null
// uninstalls.
void setWriteRefusalForTesting(std::function<int(const std::string& path)> refusal);
// The errno a write to `path` fails with under the installed refusal; 0.
int refusedWriteForTesting(const std::string& path);

// True for a single, harmless file name: not empty, not "." or "..", no '/',
// no '\\', no NUL, at most 255 bytes.
bool isPlainPathComponent(std::string_view name);

// `base` + "/" + `component`, or nothing when `component` is not a plain path
// component (so an id like "../x" can never leave `base`).
std::optional<std::string> appendPathComponent(std::string_view base, std::string_view component);

}  // namespace parlix::base::file
