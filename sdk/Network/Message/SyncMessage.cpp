/*
 * Builds the folder sync request; the form without client items delegates to the full one with an
 * empty list, so serialization happens in one place.
 */
#include "sdk/Network/Message/SyncMessage.h"

#include "sdk/Network/Message/PacketSorts.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {

SyncMessage::SyncMessage(const std::string& folderId, const std::string& syncKey, std::optional<int32_t> limit)
    : SyncMessage(folderId, syncKey, std::vector<wire::Meta>{}, limit) {}

SyncMessage::SyncMessage(const std::string& folderId, const std::string& syncKey,
                         const std::vector<wire::Meta>& clientChanges, std::optional<int32_t> limit) {
  wire::SyncReq req;
  req.set_folderid(folderId);
  req.set_synckey(syncKey);
  for (const auto& meta : clientChanges) *req.add_clientchanges() = meta;
  // Without a limit the field stays absent, which differs from sending 0.
  if (limit) req.set_limit(*limit);
  warpPacket(kSortSync, kCallbackSync, req.SerializeAsString());
}

}  // namespace parlix
