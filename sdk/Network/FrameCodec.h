#pragma once
// The channel frame: byte 0x02, byte 0x00, body length (32-bit big-endian), body.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/base/Data.h"

namespace parlix::wire {
class FenroPacket;
}

namespace parlix {

inline constexpr uint8_t kFrameMarker = 0x02;
inline constexpr size_t kFrameHeaderSize = 6;
// A body above this is taken as a broken stream, not a packet.
inline constexpr uint32_t kMaxFrameBodySize = 16u * 1024 * 1024;

base::Data frameBody(const uint8_t* body, size_t size);
inline base::Data frameBody(const base::Data& body) { return frameBody(body.data(), body.size()); }

// Serialises and frames a packet.
base::Data framePacket(const wire::FenroPacket& packet);

// Parses one body; nothing when the bytes are not a packet.
std::optional<wire::FenroPacket> parsePacket(const base::Data& body);

// Cuts a byte stream into frame bodies, whatever the read sizes.
class FrameReader {
 public:
  enum class Status { Ok, BadMarker, TooLarge };

  // Appends the bytes and moves every complete body to `bodies`. After an
  // error the stream cannot be resynchronised: the reader stays failed.
  Status feed(const uint8_t* data, size_t size, std::vector<base::Data>& bodies);
  Status feed(const base::Data& data, std::vector<base::Data>& bodies) {
    return feed(data.data(), data.size(), bodies);
  }

  Status status() const { return status_; }
  // Bytes still missing for the frame being read (header first).
  size_t bytesNeeded() const;
  size_t buffered() const { return buffer_.size(); }
  void reset();

 private:
  base::Data buffer_;
  Status status_ = Status::Ok;
};

}  // namespace parlix
