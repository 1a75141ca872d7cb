// Bytes from the gateway socket: cut into frames, parsed as packets, and each
// packet's content parsed as every message the client reads from it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sdk/Network/FrameCodec.h"
#include "sdk/proto/Fenro.pb.h"

namespace {

using namespace parlix;

template <typename Message>
bool parseAs(const std::string& bytes, Message& message) {
  return message.ParseFromString(bytes);
}

void readItem(const wire::Meta& meta) {
  // The item type is the first byte; an empty type must be noticed, not read.
  if (!meta.type().empty()) (void)uint8_t(meta.type()[0]);
  wire::ExtContent ext;
  if (meta.has_contentext()) (void)parseAs(meta.contentext(), ext);
  wire::GroupOperation op;
  (void)parseAs(meta.content(), op);
}

void readContent(const std::string& content) {
  wire::SyncResp sync;
  if (parseAs(content, sync)) {
    for (const auto& m : sync.clientchanges()) readItem(m);
    for (const auto& m : sync.serverchanges()) readItem(m);
  }
  wire::GetItemUnreadResp unread;
  if (parseAs(content, unread)) {
    for (const auto& u : unread.unread()) (void)u.num();
  }
  wire::FileData file;
  if (parseAs(content, file)) {
    for (const auto& s : file.slice()) (void)s.data().size();
  }
  wire::MetaSet set;
  if (parseAs(content, set)) {
    for (const auto& m : set.metalist()) readItem(m);
  }
  wire::GroupOperation op;
  (void)parseAs(content, op);
  wire::ExtContent ext;
  (void)parseAs(content, ext);
  wire::HandShake hs;
  (void)parseAs(content, hs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte chooses the read size, so that frames split across reads
  // in every way are tried as well.
  size_t step = size == 0 ? 1 : size_t(data[0] % 64) + 1;
  FrameReader reader;
  std::vector<base::Data> bodies;
  for (size_t offset = 0; offset < size; offset += step) {
    size_t n = std::min(step, size - offset);
    FrameReader::Status status = reader.feed(data + offset, n, bodies);
    (void)reader.bytesNeeded();
    if (status != FrameReader::Status::Ok) {
      // A failed reader stays failed.
      if (reader.feed(data, 0, bodies) != status) abort();
      break;
    }
  }
  for (const auto& body : bodies) {
    if (body.size() > kMaxFrameBodySize) abort();
    auto packet = parsePacket(body);
    if (!packet) continue;
    readContent(packet->content());
    // What was parsed frames and parses again to the same packet.
    base::Data frame = framePacket(*packet);
    FrameReader again;
    std::vector<base::Data> one;
    if (again.feed(frame, one) != FrameReader::Status::Ok || one.size() != 1) abort();
    auto reparsed = parsePacket(one[0]);
    if (!reparsed || reparsed->SerializeAsString() != packet->SerializeAsString()) abort();
  }
  return 0;
}
