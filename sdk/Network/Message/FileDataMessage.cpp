/*
 * Nests one message in another: the slices fill a FileData, whose serialised bytes become the
 * packet's content.
 */
#include "sdk/Network/Message/FileDataMessage.h"

#include "platform/base/Digest.h"
#include "sdk/Network/Message/PacketSorts.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {

FileDataMessage::FileDataMessage(const std::string& fid, const std::vector<Slice>& slices) {
  wire::FileData data;
  data.set_fid(fid);
  for (const auto& s : slices) {
    auto* slice = data.add_slice();
    // Index and limit are copied as given, so the caller numbers the slices.
    slice->set_index(s.index);
    slice->set_limit(s.limit);
    slice->set_data(std::string(s.data.begin(), s.data.end()));
    slice->set_md(base::md5Hex(s.data));
  }
  warpPacket(kSortFileData, kCallbackFileData, data.SerializeAsString());
}

}  // namespace parlix
