/*
 * Walks the files table from oldest to newest and removes each file that its owners and the store
 * agree to let go. A mark kept in the database records the last file looked at, so a sweep cut
 * short by its time budget, or a restart, resumes right after it. The mark moves past files still
 * in use as well, so they are not looked at a second time. A repeating timer drives sweepOnce,
 * which can also be called directly.
 */
#include "service/UploadSweep.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "service/FeedStore.h"
#include "service/ServiceStore.h"
#include "service/WhisperMedia.h"

namespace parlix::service {
namespace upload_sweep {

// Where the sweeps have got to: the (created, id) of the last file looked at.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS upload_sweep (name TEXT PRIMARY KEY, created INTEGER NOT NULL, id TEXT NOT NULL);";

struct Mark {
  int64_t created = 0;
  std::string id;
};

// Before the first sweep there is no row, and the default mark of 0 and an empty id sorts ahead of
// any file with a positive time.
Mark markOf(ServiceStore& store) {
  return store.with([](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT created, id FROM upload_sweep WHERE name = 'files'");
    return s.executeStep() ? Mark{s.getColumn(0).getInt64(), s.getColumn(1).getString()} : Mark{};
  });
}

// A feed picture's own row and a whisper medium's own row name their file
// until something else names them: those are let go by their owners.
bool release(ServiceStore& store, const std::string& fileId) {
  const std::vector<std::string> pictures = store.with([&](SQLite::Database& db) {
    std::vector<std::string> ids;
    SQLite::Statement s(db, "SELECT id FROM feed_pictures WHERE file = ?");
    s.bind(1, fileId);
    while (s.executeStep()) ids.push_back(s.getColumn(0).getString());
    return ids;
  });
  if (!pictures.empty()) {
    FeedStore(store).releasePictures(pictures);
    // The file may have stayed because something else names it, so success is judged by whether
    // the store still knows it.
    return !store.fileKind(fileId);
  }
  if (releaseUnsentWhisperMedia(store, fileId)) return true;
  return store.releaseFile(fileId);
}

}  // namespace upload_sweep

size_t UploadSweep::sweepOnce(ServiceStore& store, int64_t graceSeconds, size_t batch, double budgetSeconds) {
  store.ensureSchema(upload_sweep::kSchema);
  FeedStore feeds(store);  // makes sure its tables are there
  const upload_sweep::Mark mark = upload_sweep::markOf(store);
  const int64_t before = ServiceStore::now() - graceSeconds;
  std::vector<upload_sweep::Mark> candidates = store.with([&](SQLite::Database& db) {
    std::vector<upload_sweep::Mark> out;
    // The id breaks ties between files of the same time: after the mark (100, "b") comes (100,
    // "c"), then (101, "a").
    SQLite::Statement s(db,
                        "SELECT created, id FROM files WHERE created <= ?1"
                        " AND (created > ?2 OR (created = ?2 AND id > ?3)) ORDER BY created, id LIMIT ?4");
    s.bind(1, before);
    s.bind(2, mark.created);
    s.bind(3, mark.id);
    s.bind(4, int64_t(batch));
    while (s.executeStep()) out.push_back({s.getColumn(0).getInt64(), s.getColumn(1).getString()});
    return out;
  });
  size_t removed = 0;
  const double started = base::Clock::uptime();
  for (const auto& file : candidates) {
    // The first file is exempt from the budget, so a sweep that has candidates moves on by at
    // least one.
    if (&file != &candidates.front() && base::Clock::uptime() - started > budgetSeconds) break;
    removed += upload_sweep::release(store, file.id);
    // Written after each release: a stop between the two means the file is looked at again, not
    // skipped.
    store.with([&](SQLite::Database& db) {
      SQLite::Statement s(db, "INSERT OR REPLACE INTO upload_sweep (name, created, id) VALUES ('files', ?, ?)");
      s.bind(1, file.created);
      s.bind(2, file.id);
      s.exec();
    });
  }
  if (removed > 0) PLX_LOG_INFO("service: {} uploaded files that nothing names were removed", removed);
  return removed;
}

std::unique_ptr<UploadSweep> UploadSweep::start(std::shared_ptr<ServiceStore> store, int64_t graceSeconds) {
  if (graceSeconds <= 0 || !store) return nullptr;
  std::unique_ptr<UploadSweep> sweep(new UploadSweep());
  // The timer holds the store weakly, so sweeping does not keep it alive; once it is gone, a tick
  // does nothing.
  std::weak_ptr<ServiceStore> weak = store;
  sweep->timer_ = base::Timer::scheduled(base::SerialQueue::make("uploadSweep"), kInterval, true,
                                         [weak, graceSeconds](base::Timer&) {
                                           if (auto store = weak.lock()) sweepOnce(*store, graceSeconds);
                                         });
  return sweep;
}

UploadSweep::~UploadSweep() {
  if (timer_) timer_->invalidate();
}

}  // namespace parlix::service
