/*
 * Builds get-file requests: the two factories choose which slices to name, and the private
 * constructor writes them into a FileData and frames it.
 */
#include "sdk/Network/Message/GetFileMessage.h"

#include "platform/base/Log.h"
#include "sdk/Network/Message/PacketSorts.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {

GetFileMessage GetFileMessage::initWithFid(const std::string& fid) { return GetFileMessage(fid, 0, {}); }

GetFileMessage GetFileMessage::initWithFidLimitIndex(const std::string& fid, int32_t limit, int32_t index) {
  // This rounds limit / 5 up: 11 gives 15 / 5 = 3, and 251 gives 51, later capped at 50. The
  // 64-bit sum keeps + 4 from overflowing near the int32 maximum.
  int64_t batch = limit > 0 ? (int64_t(limit) + 4) / 5 : 0;
  if (batch > kMaxBatch) batch = kMaxBatch;
  std::vector<int32_t> indexes;
  // An index past the limit yields no slices.
  for (int64_t i = index; i <= limit && i < int64_t(index) + batch; ++i) indexes.push_back(int32_t(i));
  return GetFileMessage(fid, limit, std::move(indexes));
}

GetFileMessage::GetFileMessage(const std::string& fid, int32_t limit, std::vector<int32_t> indexes)
    : sliceIndexes_(std::move(indexes)) {
  wire::FileData data;
  data.set_fid(fid);
  for (int32_t i : sliceIndexes_) {
    auto* slice = data.add_slice();
    slice->set_index(i);
    slice->set_limit(limit);
    PLX_LOG_VERBOSE("get file slice, fid: {}, index: {}, limit: {}", fid, i, limit);
  }
  warpPacket(kSortGetFile, kCallbackGetFile, data.SerializeAsString(), std::string(1, char(kGetFileUri)));
}

}  // namespace parlix
