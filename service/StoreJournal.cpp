#include "service/StoreJournal.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace parlix::service {
namespace store_journal {

// The formats are SQLite's (its "WAL-mode file format"): the journal is
// big-endian, the index in the writer's byte order.
constexpr uint32_t kJournalMagic = 0x377f0682;  // | 1: checksums read big-endian
constexpr uint32_t kJournalVersion = 3007000;
constexpr size_t kJournalHeader = 32;
constexpr size_t kFrameHeader = 24;
constexpr size_t kIndexHeader = 48;             // kept twice, then the checkpoint record
constexpr size_t kIndexRead = 2 * kIndexHeader + 4;

uint32_t bigEndian(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t littleEndian(const uint8_t* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
uint32_t native(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// SQLite's running checksum over `n` bytes (a multiple of 8), from `s`.
void checksum(const uint8_t* p, size_t n, bool big, uint32_t s[2]) {
  for (size_t i = 0; i + 8 <= n; i += 8) {
    const uint32_t x0 = big ? bigEndian(p + i) : littleEndian(p + i);
    const uint32_t x1 = big ? bigEndian(p + i + 4) : littleEndian(p + i + 4);
    s[0] += x0 + s[1];
    s[1] += x1 + s[0];
  }
}

std::vector<uint8_t> readPrefix(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::vector<uint8_t> bytes(limit);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(limit));
  bytes.resize(size_t(in.gcount()));
  return bytes;
}

// How many of the first `committed` frames are intact, up to the last commit
// among them; 0 for a journal whose header is gone or of another generation.
int64_t intactFrames(const std::string& walPath, const uint8_t salts[8], int64_t committed) {
  std::ifstream in(walPath, std::ios::binary);
  uint8_t header[kJournalHeader];
  if (!in || !in.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
  const uint32_t magic = bigEndian(header);
  if ((magic & ~1u) != kJournalMagic || bigEndian(header + 4) != kJournalVersion) return 0;
  const bool big = magic & 1;
  const uint32_t pageSize = bigEndian(header + 8);
  if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) return 0;
  uint32_t s[2] = {0, 0};
  checksum(header, 24, big, s);
  if (s[0] != bigEndian(header + 24) || s[1] != bigEndian(header + 28)) return 0;
  if (std::memcmp(header + 16, salts, 8) != 0) return 0;
  std::vector<uint8_t> frame(kFrameHeader + pageSize);
  int64_t lastCommit = 0;
  for (int64_t n = 1; n <= committed; ++n) {
    if (!in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size()))) break;
    if (std::memcmp(frame.data() + 8, salts, 8) != 0) break;
    checksum(frame.data(), 8, big, s);
    checksum(frame.data() + kFrameHeader, pageSize, big, s);
    if (s[0] != bigEndian(frame.data() + 16) || s[1] != bigEndian(frame.data() + 20)) break;
    if (bigEndian(frame.data() + 4) != 0) lastCommit = n;  // the database's size after a commit
  }
  return lastCommit;
}

}  // namespace store_journal

std::optional<JournalState> readJournalState(const std::string& dbPath) {
  namespace j = store_journal;
  const auto index = j::readPrefix(dbPath + "-shm", j::kIndexRead);
  if (index.size() < j::kIndexRead) return std::nullopt;
  // The writer keeps two copies of the header; a torn one is no answer.
  if (std::memcmp(index.data(), index.data() + j::kIndexHeader, j::kIndexHeader) != 0) return std::nullopt;
  if (j::native(index.data()) != j::kJournalVersion || index[12] != 1) return std::nullopt;
  JournalState state;
  state.committed = j::native(index.data() + 16);
  state.copied = j::native(index.data() + 2 * j::kIndexHeader);
  if (state.committed > state.copied) state.intact = j::intactFrames(dbPath + "-wal", index.data() + 32, state.committed);
  return state;
}

}  // namespace parlix::service
