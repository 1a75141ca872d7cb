#pragma once
// Forward of a file the service already stores (sort 18, "16"): a Meta whose
// index is the file id, with the file's ExtContent.

#include <cstdint>
#include <string>

#include "platform/base/Data.h"
#include "sdk/Network/Message/AbstractMessage.h"

namespace parlix {

class ForwardMessage : public AbstractMessage {
 public:
  ForwardMessage(const std::string& fid, const std::string& tuid, int32_t type, uint32_t length,
                 const base::Data& thumbnail, const base::Data& extent, uint32_t piecesize, const std::string& from);
};

}  // namespace parlix
