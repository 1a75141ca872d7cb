#pragma once
// A disk under the message store that can stop taking writes, as a full
// disk or a read-only one does: while it lives, SQLite's default file layer
// is wrapped, and writes to files whose name holds "msg.db" (the store and
// its journal) fail with SQLITE_FULL or SQLITE_READONLY once refuse() is
// called. Other files (the local service's store) are left alone. One at a
// time per process.

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace parlix::test {

class RefusingStoreDisk {
 public:
  enum class Refusal { kNone, kFull, kReadOnly };

  RefusingStoreDisk() {
    real_ = sqlite3_vfs_find(nullptr);
    shim_ = *real_;
    shim_.zName = "parlix-refusing-store-disk";
    shim_.szOsFile = int(sizeof(File)) + real_->szOsFile;
    shim_.pAppData = this;
    shim_.xOpen = &RefusingStoreDisk::open;
    sqlite3_vfs_register(&shim_, 1);
  }
  ~RefusingStoreDisk() {
    sqlite3_vfs_unregister(&shim_);
    sqlite3_vfs_register(real_, 1);
  }
  RefusingStoreDisk(const RefusingStoreDisk&) = delete;
  RefusingStoreDisk& operator=(const RefusingStoreDisk&) = delete;

  // From now on (kNone: no longer) writes to the store fail.
  void refuse(Refusal refusal) { refusal_.store(refusal); }
  // Writes refused so far.
  int refusedWrites() const { return refused_.load(); }

 private:
  struct File {
    sqlite3_file base;
    RefusingStoreDisk* disk;
    bool store;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };

  static File* fileOf(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

  int refusalResult(File* f) {
    if (!f->store) return SQLITE_OK;
    switch (refusal_.load()) {
      case Refusal::kFull:
        ++refused_;
        return SQLITE_FULL;
      case Refusal::kReadOnly:
        ++refused_;
        return SQLITE_READONLY;
      case Refusal::kNone:
        break;
    }
    return SQLITE_OK;
  }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* disk = static_cast<RefusingStoreDisk*>(vfs->pAppData);
    File* f = fileOf(file);
    f->base.pMethods = nullptr;
    f->disk = disk;
    f->store = name && std::strstr(name, "msg.db") != nullptr;
    const int rc = disk->real_->xOpen(disk->real_, name, f->real(), flags, outFlags);
    if (rc != SQLITE_OK) return rc;
    f->base.pMethods = &kMethods;
    return SQLITE_OK;
  }

  static int close(sqlite3_file* file) {
    File* f = fileOf(file);
    return f->real()->pMethods ? f->real()->pMethods->xClose(f->real()) : SQLITE_OK;
  }
  static int read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    File* f = fileOf(file);
    return f->real()->pMethods->xRead(f->real(), buffer, amount, offset);
  }
  static int write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    File* f = fileOf(file);
    if (int rc = f->disk->refusalResult(f)) return rc;
    return f->real()->pMethods->xWrite(f->real(), buffer, amount, offset);
  }
  static int truncate(sqlite3_file* file, sqlite3_int64 size) {
    File* f = fileOf(file);
    if (int rc = f->disk->refusalResult(f)) return rc;
    return f->real()->pMethods->xTruncate(f->real(), size);
  }
  static int sync(sqlite3_file* file, int flags) {
    File* f = fileOf(file);
    return f->real()->pMethods->xSync(f->real(), flags);
  }
  static int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    File* f = fileOf(file);
    return f->real()->pMethods->xFileSize(f->real(), size);
  }
  static int lock(sqlite3_file* file, int level) {
    File* f = fileOf(file);
    return f->real()->pMethods->xLock(f->real(), level);
  }
  static int unlock(sqlite3_file* file, int level) {
    File* f = fileOf(file);
    return f->real()->pMethods->xUnlock(f->real(), level);
  }
  static int checkReservedLock(sqlite3_file* file, int* out) {
    File* f = fileOf(file);
    return f->real()->pMethods->xCheckReservedLock(f->real(), out);
  }
  static int fileControl(sqlite3_file* file, int op, void* arg) {
    File* f = fileOf(file);
    return f->real()->pMethods->xFileControl(f->real(), op, arg);
  }
  static int sectorSize(sqlite3_file* file) {
    File* f = fileOf(file);
    return f->real()->pMethods->xSectorSize(f->real());
  }
  static int deviceCharacteristics(sqlite3_file* file) {
    File* f = fileOf(file);
    return f->real()->pMethods->xDeviceCharacteristics(f->real());
  }

  // Version 1: no shared memory and no mapped reads, so every write of the
  // store passes through write().
  static constexpr sqlite3_io_methods kMethods = {
      1,    &close,       &read,    &write,     &truncate, &sync, &fileSize, &lock, &unlock, &checkReservedLock,
      &fileControl, &sectorSize, &deviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs shim_{};
  std::atomic<Refusal> refusal_{Refusal::kNone};
  std::atomic<int> refused_{0};
};

}  // namespace parlix::test
