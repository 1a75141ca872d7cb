#pragma once
// The channel frame: byte 0x02, byte 0x00, body length (32-bit big-endian), body.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

// What the first bytes of a packet tell, read up to its content (the
// fields are written in their numbers' order: sort, callback id, content):
// nothing when they are not the start of a packet.
struct PacketHead {
  int32_t sort = 0;
  std::string callbackId;
  std::string contentHead;  // the first bytes of the content
};
std::optional<PacketHead> packetHeadOf(const base::Data& head);
// The folder and next key that begin a sync reply's content (its first two
// fields); nothing when the bytes do not hold both.
struct SyncReplyHead {
  std::string folderId;
  std::string nextKey;
};
std::optional<SyncReplyHead> syncReplyHeadOf(const std::string& contentHead);

// Cuts a byte stream into frame bodies, whatever the read sizes.
class FrameReader {
 public:
  enum class Status { Ok, BadMarker, TooLarge };
  // What is kept of a frame passed over for its size.
  static constexpr size_t kSkippedHeadBytes = 4096;

  // A frame's body; of a frame passed over for its size, its first
  // kSkippedHeadBytes only.
  struct Frame {
    base::Data body;
    uint32_t skippedLength = 0;  // the whole body's length when passed over
  };

  // Appends the bytes and moves every complete body to `bodies`. After an
  // error the stream cannot be resynchronised: the reader stays failed.
  Status feed(const uint8_t* data, size_t size, std::vector<base::Data>& bodies);
  Status feed(const base::Data& data, std::vector<base::Data>& bodies) {
    return feed(data.data(), data.size(), bodies);
  }
  // The same with frames; a reader that passes over large frames hands
  // those on too.
  Status feed(const uint8_t* data, size_t size, std::vector<Frame>& frames);
  Status feed(const base::Data& data, std::vector<Frame>& frames) { return feed(data.data(), data.size(), frames); }

  // A frame above kMaxFrameBodySize is passed over as it arrives (never
  // buffered whole) and the stream goes on; otherwise it is TooLarge.
  void setPassesOverLargeFrames(bool pass) { passOver_ = pass; }

  Status status() const { return status_; }
  // Bytes still missing for the frame being read (header first).
  size_t bytesNeeded() const;
  size_t buffered() const { return buffer_.size(); }
  void reset();

 private:
  template <class Emit>
  Status read(const uint8_t* data, size_t size, Emit&& emit);
  // Drops the next `n` bytes of the frame passed over, keeping its head.
  void passOver(const uint8_t* data, size_t n);

  base::Data buffer_;
  Status status_ = Status::Ok;
  bool passOver_ = false;
  // The frame being passed over: its length, what is left of it, its head.
  uint32_t passedLength_ = 0;
  size_t passLeft_ = 0;
  base::Data passedHead_;
};

}  // namespace parlix
