#include "sdk/Network/Message/ForwardMessage.h"

#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Network/Message/PacketSorts.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {

ForwardMessage::ForwardMessage(const std::string& fid, const std::string& tuid, int32_t type, uint32_t length,
                               const base::Data& thumbnail, const base::Data& extent, uint32_t piecesize) {
  wire::ExtContent ext;
  ext.set_thumbnail(std::string(thumbnail.begin(), thumbnail.end()));
  ext.set_content(std::string(extent.begin(), extent.end()));
  ext.set_length(int32_t(length));
  ext.set_piecesize(int32_t(piecesize));

  wire::Meta meta;
  meta.set_index(fid);
  meta.set_type(std::string(1, char(uint8_t(type))));
  if (auto uid = CoreManager::sharedInstance().userId()) meta.set_from(*uid);
  meta.set_to(tuid);
  meta.set_contentext(ext.SerializeAsString());
  warpPacket(kSortForward, kCallbackForward, meta.SerializeAsString());
}

}  // namespace parlix
