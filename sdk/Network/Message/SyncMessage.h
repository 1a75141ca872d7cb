#pragma once
// Folder synchronisation request (sort 2, "07"): the items of a folder after
// a sync key ("0" for all), carrying the client's own new items to store.

#include <optional>
#include <string>
#include <vector>

#include "sdk/Network/Message/AbstractMessage.h"

namespace parlix {

namespace wire {
class Meta;
}

class SyncMessage : public AbstractMessage {
 public:
  SyncMessage(const std::string& folderId, const std::string& syncKey, std::optional<int32_t> limit = std::nullopt);
  SyncMessage(const std::string& folderId, const std::string& syncKey, const std::vector<wire::Meta>& clientChanges,
              std::optional<int32_t> limit = std::nullopt);
};

}  // namespace parlix
