/*
 * Builds and reads channel frames, and peeks into packets of which only the start is at hand.
 * Outgoing packets are serialised and put behind a six-byte header. Incoming bytes go through
 * FrameReader, which keeps an unfinished frame between calls and can pass over an oversized one
 * while saving its first bytes. That saved head can then go to packetHeadOf(), and the content it
 * finds to syncReplyHeadOf().
 */
#include "sdk/Network/FrameCodec.h"

#include <algorithm>
#include <string_view>

#include <google/protobuf/io/coded_stream.h>

#include "sdk/proto/Fenro.pb.h"

namespace parlix {

base::Data frameBody(const uint8_t* body, size_t size) {
  base::Data out;
  out.reserve(kFrameHeaderSize + size);
  out.push_back(kFrameMarker);
  out.push_back(0x00);
  // The size has to fit in 32 bits. A body of 300 bytes gets the header 02 00 00 00 01 2C.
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
// Needs at least a full header and does not look at the marker. The bytes are widened before the
// shift, so a high first byte cannot run into an int's sign bit.
uint32_t bodyLength(const base::Data& b) {
  return (uint32_t(b[2]) << 24) | (uint32_t(b[3]) << 16) | (uint32_t(b[4]) << 8) | uint32_t(b[5]);
}

// Reads the fields that begin protobuf bytes cut off anywhere: `onField`
// gets each field's number, a varint's value or the bytes of a bytes field
// (wire type 2) that are there, and whether they are all there; it says
// whether to go on. Reading stops at the end, at a field of another wire
// type, or after a field cut off.
template <class OnField>
void readLeadingFields(std::string_view bytes, OnField&& onField) {
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()));
  for (;;) {
    const uint32_t tag = in.ReadTag();
    // ReadTag() gives 0 at the end of the input and also for a tag it cannot read.
    if (tag == 0) return;
    // The low three bits are the wire type and the rest is the field number: 0x12 is field 2 of
    // type 2.
    const int number = int(tag >> 3);
    if ((tag & 7) == 0) {
      uint64_t value = 0;
      if (!in.ReadVarint64(&value) || !onField(number, value, std::string_view(), true)) return;
    } else if ((tag & 7) == 2) {
      uint32_t length = 0;
      if (!in.ReadVarint32(&length)) return;
      const size_t at = size_t(in.CurrentPosition());
      // A field that claims 10 bytes with 4 left yields those 4 and is reported as not whole. The
      // view points into the input, so onField must copy what it keeps.
      const size_t there = std::min<size_t>(length, bytes.size() - at);
      if (!onField(number, 0, bytes.substr(at, there), there == length) || there < length || !in.Skip(int(there)))
        return;
    } else {
      return;
    }
  }
}
}  // namespace frame_codec

std::optional<PacketHead> packetHeadOf(const base::Data& head) {
  PacketHead out;
  bool any = false;
  frame_codec::readLeadingFields(std::string_view(reinterpret_cast<const char*>(head.data()), head.size()),
                                 [&](int number, uint64_t value, std::string_view bytes, bool whole) {
                                   any = true;
                                   if (number == 1) out.sort = int32_t(value);
                                   // A cut-off id would be a different id, so it is left empty;
                                   // cut-off content is kept, as only its beginning is wanted.
                                   if (number == 2 && whole) out.callbackId = std::string(bytes);
                                   if (number == 3) out.contentHead = std::string(bytes);
                                   return number < 3;
                                 });
  if (!any) return std::nullopt;
  return out;
}

std::optional<SyncReplyHead> syncReplyHeadOf(const std::string& contentHead) {
  std::optional<std::string> folderId, nextKey;
  frame_codec::readLeadingFields(contentHead, [&](int number, uint64_t, std::string_view bytes, bool whole) {
    if (number == 1 && whole) folderId = std::string(bytes);
    if (number == 2 && whole) nextKey = std::string(bytes);
    return number < 2 && whole;
  });
  // The next key may be empty as long as the field is there; the folder id may not.
  if (!folderId || !nextKey || folderId->empty()) return std::nullopt;
  return SyncReplyHead{std::move(*folderId), std::move(*nextKey)};
}

void FrameReader::passOver(const uint8_t* data, size_t n) {
  // Keeps only what still fits in the head: with 4000 bytes saved and 500 arriving, 96 are kept,
  // yet all 500 count as passed. Callers keep n within passLeft_, or the subtraction would wrap.
  const size_t keep = std::min(n, kSkippedHeadBytes - std::min(kSkippedHeadBytes, passedHead_.size()));
  passedHead_.insert(passedHead_.end(), data, data + keep);
  passLeft_ -= n;
}

// Finishes a frame being passed over first, then buffers the rest and cuts out every complete
// frame. Both feed() overloads share it and differ only in what emit does.
template <class Emit>
FrameReader::Status FrameReader::read(const uint8_t* data, size_t size, Emit&& emit) {
  if (status_ != Status::Ok) return status_;
  auto endPassOver = [&] {
    emit(Frame{std::move(passedHead_), passedLength_});
    passedHead_.clear();
  };
  // The rest of a frame passed over is dropped as it comes.
  if (passLeft_ > 0) {
    const size_t n = std::min(size, passLeft_);
    passOver(data, n);
    data += n;
    size -= n;
    if (passLeft_ > 0) return status_;
    endPassOver();
  }
  buffer_.insert(buffer_.end(), data, data + size);
  size_t offset = 0;
  // Two bytes are enough to check the marker, so a broken stream fails before its header is
  // complete.
  while (buffer_.size() - offset >= 2) {
    if (buffer_[offset] != kFrameMarker || buffer_[offset + 1] != 0x00) {
      status_ = Status::BadMarker;
      break;
    }
    if (buffer_.size() - offset < kFrameHeaderSize) break;
    base::Data header(buffer_.begin() + offset, buffer_.begin() + offset + kFrameHeaderSize);
    uint32_t length = frame_codec::bodyLength(header);
    if (length > kMaxFrameBodySize) {
      if (!passOver_) {
        status_ = Status::TooLarge;
        break;
      }
      offset += kFrameHeaderSize;
      passedLength_ = length;
      passLeft_ = length;
      // Part of the large body may already be buffered. For a length of 20,000,000 with 1,000 body
      // bytes here, 19,999,000 are left for later calls.
      const size_t n = std::min(buffer_.size() - offset, passLeft_);
      passOver(buffer_.data() + offset, n);
      offset += n;
      // The offset is now at the buffer's end, so the erase below empties it and the next call
      // starts in the passing-over branch.
      if (passLeft_ > 0) break;
      endPassOver();
      continue;
    }
    if (buffer_.size() - offset - kFrameHeaderSize < length) break;
    auto begin = buffer_.begin() + offset + kFrameHeaderSize;
    emit(Frame{base::Data(begin, begin + length), 0});
    offset += kFrameHeaderSize + length;
  }
  // Frames emitted before the error remain delivered; only the bytes behind them are dropped.
  if (status_ != Status::Ok) {
    buffer_.clear();
    return status_;
  }
  // Erased once for all frames cut. What stays is an unfinished frame starting at index 0, which
  // bytesNeeded() relies on.
  buffer_.erase(buffer_.begin(), buffer_.begin() + offset);
  return status_;
}

FrameReader::Status FrameReader::feed(const uint8_t* data, size_t size, std::vector<base::Data>& bodies) {
  return read(data, size, [&](Frame frame) {
    // A passed-over frame always has a length above the limit, so 0 marks an ordinary frame, even
    // one with an empty body.
    if (frame.skippedLength == 0) bodies.push_back(std::move(frame.body));
  });
}

FrameReader::Status FrameReader::feed(const uint8_t* data, size_t size, std::vector<Frame>& frames) {
  return read(data, size, [&](Frame frame) { frames.push_back(std::move(frame)); });
}

size_t FrameReader::bytesNeeded() const {
  if (passLeft_ > 0) return passLeft_;
  if (buffer_.size() < kFrameHeaderSize) return kFrameHeaderSize - buffer_.size();
  // With a length of 300 and 10 bytes buffered, 306 - 10 = 296 are missing.
  size_t total = kFrameHeaderSize + frame_codec::bodyLength(buffer_);
  return total > buffer_.size() ? total - buffer_.size() : 0;
}

// Makes a failed reader usable for a new stream; the choice to pass over large frames is kept.
void FrameReader::reset() {
  buffer_.clear();
  status_ = Status::Ok;
  passLeft_ = 0;
  passedLength_ = 0;
  passedHead_.clear();
}

}  // namespace parlix
