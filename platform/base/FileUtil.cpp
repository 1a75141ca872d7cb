/*
 * Builds whole-file operations on POSIX calls and std::filesystem. Both writeAtomically overloads
 * lead into writeAtomicallyImpl, which fills a temporary file beside the target and renames it
 * into place; move falls back to copy plus remove when the paths lie on different file systems.
 * Functions with an Error out-parameter report through the fail helpers, which put an errno value
 * under kErrorDomain, the pair that isDiskFull and isNoWriteAccess test. The shared state is the
 * test refusal, kept behind a mutex and consulted before a write opens its file.
 */
#include "platform/base/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "platform/base/Error.h"

namespace parlix::base::file {

namespace fs = std::filesystem;

namespace file_util {

// Returns false so that a caller can report and leave in one statement. The code comes in by
// value, so later changes to errno don't alter the report.
bool fail(Error* error, int code, const std::string& what, const std::string& path) {
  setError(error, Error::make(std::string(kErrorDomain), code,
                              what + " " + path + ": " + std::strerror(code),
                              {{"path", path}}));
  return false;
}

bool fail(Error* error, const std::error_code& ec, const std::string& what,
          const std::string& path) {
  // A zero value would read as "no error" in the result, so it becomes EIO.
  return fail(error, ec.value() ? ec.value() : EIO, what, path);
}

// Writes all of `bytes`, retrying short writes and interruptions.
bool writeAll(int fd, const char* bytes, size_t size) {
  // With 4096 bytes and a first write that takes 1024, the pointer advances by 1024 and 3072
  // remain for the next round. On false, errno still holds the cause for the caller.
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Works on the text alone: "a.txt" gives ".", "/a" gives "/" and "/t/a" gives "/t".
std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes the rename itself durable.
void syncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the new content is already in place by now, so a failure here isn't reported.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::mutex& refusalMutex() {
  static std::mutex mutex;
  return mutex;
}

// Access goes through refusalMutex; the slot itself does no locking.
std::function<int(const std::string&)>& refusalSlot() {
  static std::function<int(const std::string&)> refusal;
  return refusal;
}

// The order matters: mode, content, fsync, close, rename. Syncing before the rename keeps a crash
// from leaving the target's name on data that hasn't reached the disk.
bool writeAtomicallyImpl(const std::string& path, const char* bytes, size_t size, Error* error,
                         unsigned permissions) {
  if (path.empty() || path.back() == '/') return fail(error, EINVAL, "can't write", path);
  // Asked before the temporary file exists, so a refusal leaves nothing to clean up.
  if (int refused = refusedWriteForTesting(path)) return fail(error, refused, "can't write", path);
  const std::string dir = parentOf(path);
  // A short fixed name, so long target names can't push it past NAME_MAX.
  std::string tmp = dir + "/.parlix-tmp-XXXXXX";
  // The file has to lie in the target's folder, since rename can't cross file systems. mkostemp
  // replaces the X's in place, so tmp holds the real name from here on.
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return fail(error, errno, "can't create a temporary file for", path);

  // Callers pass errno as an argument, so it is captured before close and unlink can overwrite it.
  // Valid only while fd is open.
  auto abandon = [&](int code, const char* what) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(error, code, what, path);
  };

  struct stat old {};
  // An existing regular file keeps its mode: 0100640 masked with 07777 leaves 0640. Anything else
  // at the path, or nothing, leads to `permissions`.
  mode_t mode = (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
                    ? (old.st_mode & 07777)
                    : static_cast<mode_t>(permissions & 07777);
  // mkostemp creates the file as 0600. fchmod sets the wanted mode and, unlike open, isn't
  // narrowed by the umask.
  if (::fchmod(fd, mode) != 0) return abandon(errno, "can't set permissions for");
  if (!writeAll(fd, bytes, size)) return abandon(errno, "can't write");
  if (::fsync(fd) != 0) return abandon(errno, "can't sync");
  // The descriptor must not be closed a second time after a failed close, so this branch unlinks
  // by itself instead of using abandon.
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(tmp.c_str());
    return fail(error, code, "can't close", path);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int code = errno;
    ::unlink(tmp.c_str());
    return fail(error, code, "can't replace", path);
  }
  syncDirectory(dir);
  return true;
}

// Looks at the entry itself without following links, so a dangling link counts as present here
// while exists() answers false.
bool somethingAt(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace file_util

bool createDirectories(const std::string& path, Error* error) {
  if (path.empty()) return file_util::fail(error, EINVAL, "can't create folder", path);
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return file_util::fail(error, ec, "can't create folder", path);
  if (!isDirectory(path)) return file_util::fail(error, ENOTDIR, "can't create folder", path);
  return true;
}

bool exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// stat follows links, so a link to a folder counts as a folder.
bool isDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<Data> readData(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Opening a folder read-only succeeds, so the type has to be checked. Asking the descriptor
  // rather than the path means the file checked is the file read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  Data out;
  // The size is just a hint for the allocation; the loop reads until end of file, even if the
  // length changes meanwhile.
  out.reserve(static_cast<size_t>(st.st_size));
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

std::optional<std::string> readString(const std::string& path) {
  auto data = readData(path);
  if (!data) return std::nullopt;
  return stringFromData(*data);
}

bool writeBytes(const std::string& path, std::string_view bytes) {
  // Both checks come before the open, because trunc would empty an existing file at once.
  if (bytes.empty() || refusedWriteForTesting(path) != 0) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool writeAtomically(const std::string& path, std::string_view bytes, Error* error,
                     unsigned permissions) {
  return file_util::writeAtomicallyImpl(path, bytes.data(), bytes.size(), error, permissions);
}

bool writeAtomically(const std::string& path, const Data& bytes, Error* error,
                     unsigned permissions) {
  return file_util::writeAtomicallyImpl(path, reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                             error, permissions);
}

bool isDiskFull(const Error& error) {
  // The domain has to match as well, since another layer may use the same numbers for its own
  // codes.
  return error.domain == kErrorDomain && (error.code == ENOSPC || error.code == EDQUOT);
}

bool isNoWriteAccess(const Error& error) {
  return error.domain == kErrorDomain && (error.code == EROFS || error.code == EACCES || error.code == EPERM);
}

void setWriteRefusalForTesting(std::function<int(const std::string& path)> refusal) {
  std::lock_guard lock(file_util::refusalMutex());
  file_util::refusalSlot() = std::move(refusal);
}

int refusedWriteForTesting(const std::string& path) {
  std::function<int(const std::string&)> refusal;
  {
    // The callback is copied under the lock and run outside it, so it may itself install or clear
    // a refusal without deadlock. A copy already taken can still run after the refusal is
    // uninstalled.
    std::lock_guard lock(file_util::refusalMutex());
    refusal = file_util::refusalSlot();
  }
  return refusal ? refusal(path) : 0;
}

bool remove(const std::string& path, Error* error) {
  if (path.empty()) return file_util::fail(error, EINVAL, "can't remove", path);
  std::error_code ec;
  // remove_all reports no error for a missing path, and it deletes a link rather than what the
  // link points to.
  fs::remove_all(path, ec);
  if (ec) return file_util::fail(error, ec, "can't remove", path);
  return true;
}

bool move(const std::string& from, const std::string& to, Error* error) {
  if (!file_util::somethingAt(from)) return file_util::fail(error, ENOENT, "can't move", from);
  // With RENAME_NOREPLACE the kernel checks `to` and renames in one step, giving EEXIST when
  // something is there.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  int code = errno;
  if (code == EINVAL || code == ENOSYS) {
    // The file system can't refuse to replace by itself.
    if (file_util::somethingAt(to)) return file_util::fail(error, EEXIST, "can't move onto", to);
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    code = errno;
  }
  // EXDEV can come from either rename attempt. The source goes after the copy has succeeded; if
  // that removal fails, the result is false and the copy stays at `to`.
  if (code == EXDEV) {
    if (!copy(from, to, error)) return false;
    return remove(from, error);
  }
  return file_util::fail(error, code, "can't move onto", to);
}

bool copy(const std::string& from, const std::string& to, Error* error) {
  if (!file_util::somethingAt(from)) return file_util::fail(error, ENOENT, "can't copy", from);
  if (file_util::somethingAt(to)) return file_util::fail(error, EEXIST, "can't copy onto", to);
  std::error_code ec;
  // Links within the tree are recreated as links, not followed.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    std::error_code ignored;
    // Clears away a partial copy. The check on `to` above must stay ahead of this, or it would
    // delete what the caller already had there. The separate error code preserves the original
    // cause.
    fs::remove_all(to, ignored);
    return file_util::fail(error, ec, "can't copy onto", to);
  }
  return true;
}

std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path) {
  if (!isDirectory(path)) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(path, ec), end;
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    names.push_back(it->path().filename().string());
  }
  // Directory iteration has no defined order, so sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<uint64_t> fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

uint64_t totalSize(const std::string& path) {
  struct stat st {};
  // lstat makes a link given as `path` count 0 instead of its target's size.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_size);
  if (!S_ISDIR(st.st_mode)) return 0;
  uint64_t total = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec),
      end;
  // An iteration error ends the walk and the sum so far is returned; an error on a single entry
  // skips just that entry.
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    // is_regular_file follows links, so links have to be ruled out first.
    if (it->is_symlink(entryError) || !it->is_regular_file(entryError)) continue;
    auto size = it->file_size(entryError);
    if (!entryError) total += size;
  }
  return total;
}

std::optional<Date> modificationDate(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Seconds with a fraction: tv_sec 10 and tv_nsec 500000000 give 10.5.
  return Date(static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
}

bool isPlainPathComponent(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
  // end before it.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<std::string> appendPathComponent(std::string_view base, std::string_view component) {
  if (!isPlainPathComponent(component)) return std::nullopt;
  std::string out(base);
  // "/base" and "/base/" both give "/base/x" for "x", and an empty base gives the relative "x".
  if (!out.empty() && out.back() != '/') out += '/';
  out += component;
  return out;
}

}  // namespace parlix::base::file
