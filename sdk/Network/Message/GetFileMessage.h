#pragma once
// Get-file request (sort 257, "12", uri 0x09): a whole file, or a batch of
// its slices.

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/Network/Message/AbstractMessage.h"

namespace parlix {

class GetFileMessage : public AbstractMessage {
 public:
  // Slices asked at most in one request.
  static constexpr int32_t kMaxBatch = 50;

  // The whole file: FileData {fid} without slices.
  static GetFileMessage initWithFid(const std::string& fid);
  // Slices index..limit of a file of `limit` slices, at most one fifth of
  // the file (rounded up, capped at kMaxBatch) per request.
  static GetFileMessage initWithFidLimitIndex(const std::string& fid, int32_t limit, int32_t index);

  // The slice indexes asked for (empty for a whole file).
  const std::vector<int32_t>& sliceIndexes() const { return sliceIndexes_; }

 private:
  GetFileMessage(const std::string& fid, int32_t limit, std::vector<int32_t> indexes);
  std::vector<int32_t> sliceIndexes_;
};

}  // namespace parlix
