#pragma once
// What the write-ahead journal ("<db>-wal") of a store that stopped without
// closing still holds of what its last writer committed. The shared index
// ("<db>-shm") keeps, in the writer's memory mapped to the file, how many
// journal frames it had committed and how many of them were copied into
// the database; the journal's frames carry salts and running checksums.
// SQLite replays the journal up to its first damaged frame and drops the
// rest without a word: committed frames beyond that point are lost.
//
// Read before the database is opened (opening replays and resets both
// files). Bounded: the index header and at most the committed frames.

#include <cstdint>
#include <optional>
#include <string>

namespace parlix::service {

struct JournalState {
  // Frames the last writer had committed (the index's mxFrame) and how many
  // of them the database file already holds (nBackfill).
  int64_t committed = 0;
  int64_t copied = 0;
  // Committed frames the journal still holds intact, up to its last sound
  // commit.
  int64_t intact = 0;
  // Committed writes the next open will not find: neither copied into the
  // database nor intact in the journal.
  int64_t lost() const {
    const int64_t kept = intact > copied ? intact : copied;
    return committed > kept ? committed - kept : 0;
  }
};

// Nothing when there is no index (a clean stop, or a database never opened
// in journal mode) or it cannot be read.
std::optional<JournalState> readJournalState(const std::string& dbPath);

}  // namespace parlix::service
