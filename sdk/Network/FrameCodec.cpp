#include "sdk/Network/FrameCodec.h"

#include "sdk/proto/Fenro.pb.h"

namespace parlix {

base::Data frameBody(const uint8_t* body, size_t size) {
  base::Data out;
  out.reserve(kFrameHeaderSize + size);
  out.push_back(kFrameMarker);
  out.push_back(0x00);
  uint32_t n = uint32_t(size);
  out.push_back(uint8_t(n >> 24));
  out.push_back(uint8_t(n >> 16));
  out.push_back(uint8_t(n >> 8));
  out.push_back(uint8_t(n));
  out.insert(out.end(), body, body + size);
  return out;
}

base::Data framePacket(const wire::FenroPacket& packet) {
  std::string bytes = packet.SerializeAsString();
  return frameBody(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::optional<wire::FenroPacket> parsePacket(const base::Data& body) {
  wire::FenroPacket packet;
  if (!packet.ParseFromArray(body.data(), int(body.size()))) return std::nullopt;
  return packet;
}

namespace frame_codec {
uint32_t bodyLength(const base::Data& b) {
  return (uint32_t(b[2]) << 24) | (uint32_t(b[3]) << 16) | (uint32_t(b[4]) << 8) | uint32_t(b[5]);
}
}  // namespace frame_codec

FrameReader::Status FrameReader::feed(const uint8_t* data, size_t size, std::vector<base::Data>& bodies) {
  if (status_ != Status::Ok) return status_;
  buffer_.insert(buffer_.end(), data, data + size);
  size_t offset = 0;
  while (buffer_.size() - offset >= 2) {
    if (buffer_[offset] != kFrameMarker || buffer_[offset + 1] != 0x00) {
      status_ = Status::BadMarker;
      break;
    }
    if (buffer_.size() - offset < kFrameHeaderSize) break;
    base::Data header(buffer_.begin() + offset, buffer_.begin() + offset + kFrameHeaderSize);
    uint32_t length = frame_codec::bodyLength(header);
    if (length > kMaxFrameBodySize) {
      status_ = Status::TooLarge;
      break;
    }
    if (buffer_.size() - offset - kFrameHeaderSize < length) break;
    auto begin = buffer_.begin() + offset + kFrameHeaderSize;
    bodies.emplace_back(begin, begin + length);
    offset += kFrameHeaderSize + length;
  }
  if (status_ != Status::Ok) {
    buffer_.clear();
    return status_;
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + offset);
  return status_;
}

size_t FrameReader::bytesNeeded() const {
  if (buffer_.size() < kFrameHeaderSize) return kFrameHeaderSize - buffer_.size();
  size_t total = kFrameHeaderSize + frame_codec::bodyLength(buffer_);
  return total > buffer_.size() ? total - buffer_.size() : 0;
}

void FrameReader::reset() {
  buffer_.clear();
  status_ = Status::Ok;
}

}  // namespace parlix
