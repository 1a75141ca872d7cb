#pragma once
// Base of the channel's packet builders: a builder serialises one FenroPacket
// and keeps it framed, ready for HttpConnection::sendData.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Data.h"

namespace parlix {

class AbstractMessage {
 public:
  virtual ~AbstractMessage() = default;

  // Frames serialised packet bytes and keeps the frame.
  void warpMessageData(const base::Data& packetBytes);
  // The framed packet; empty before warpMessageData.
  const base::Data& messageData() const { return messageData_; }

 protected:
  // Serialises a FenroPacket of these fields (content and uri only when
  // given) and warps it.
  void warpPacket(int32_t sort, std::string_view callbackId, const std::optional<std::string>& content = {},
                  const std::optional<std::string>& uri = {});

 private:
  base::Data messageData_;
};

}  // namespace parlix
