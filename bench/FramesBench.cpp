// Framing and parsing of a folder synchronisation reply of 64 chat items, the
// largest packet the client reads in ordinary use: serialise, frame, cut the
// stream back into bodies, parse the packet, parse the SyncResp.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sdk/Network/FrameCodec.h"
#include "sdk/proto/Fenro.pb.h"

namespace {

using namespace parlix;

constexpr int kItems = 64;
// A typical TCP segment: the socket hands the reader about this much at once.
constexpr size_t kReadSize = 1448;

// About 200 bytes of message JSON, like a text message with its body.
std::string itemContent(int i) {
  std::string text = "{\"id\":1,\"body\":{\"text\":\"晚上七点在老地方见，记得带上那本书。 message " + std::to_string(i) +
                     "\",\"font\":\"default\",\"at\":[]},\"ext\":{\"client\":\"parlix\",\"seq\":" +
                     std::to_string(1000 + i) + "}}";
  text.resize(200, ' ');
  return text;
}

wire::SyncResp makeSyncResp() {
  wire::SyncResp resp;
  resp.set_folderid("20001-conv-20002");
  resp.set_nextkey(std::to_string(kItems));
  for (int i = 0; i < kItems; ++i) {
    wire::Meta* m = resp.add_serverchanges();
    m->set_index(std::to_string(7300000 + i));
    m->set_from(i % 2 ? "20001" : "20002");
    m->set_to(i % 2 ? "20002" : "20001");
    m->set_time(1796083200 + i);
    m->set_content(itemContent(i));
    if (i % 4 == 3) {
      // Every fourth item is a picture: a thumbnail and its file description.
      m->set_type(std::string(1, '\x03'));
      wire::ExtContent ext;
      ext.set_thumbnail(std::string(600, char(i)));
      ext.set_content("f" + std::to_string(90000 + i));
      ext.set_length(180000 + i);
      ext.set_piecesize(51200);
      m->set_contentext(ext.SerializeAsString());
    } else {
      m->set_type(std::string(1, '\x01'));
    }
  }
  return resp;
}

wire::FenroPacket makePacket(const wire::SyncResp& resp) {
  wire::FenroPacket packet;
  packet.set_sort(2);
  packet.set_callbackid("07");
  packet.set_code(200);
  packet.set_content(resp.SerializeAsString());
  return packet;
}

// The receive side: segment-sized reads through the frame reader, then the
// packet and the sync reply.
bool readBack(const base::Data& frame, std::vector<base::Data>& bodies, wire::SyncResp& resp) {
  FrameReader reader;
  bodies.clear();
  for (size_t offset = 0; offset < frame.size(); offset += kReadSize) {
    reader.feed(frame.data() + offset, std::min(kReadSize, frame.size() - offset), bodies);
  }
  if (bodies.empty()) return false;
  auto packet = parsePacket(bodies.front());
  return packet && resp.ParseFromString(packet->content()) && resp.serverchanges_size() == kItems;
}

// The receive side alone: the reader gets the frame in segment-sized reads.
void BM_ReadSyncRespFrame(benchmark::State& state) {
  const base::Data frame = framePacket(makePacket(makeSyncResp()));
  std::vector<base::Data> bodies;
  for (auto _ : state) {
    wire::SyncResp resp;
    if (!readBack(frame, bodies, resp)) {
      state.SkipWithError("the frame did not come back");
      break;
    }
    benchmark::DoNotOptimize(resp);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
  state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
  state.counters["frame_bytes"] = double(frame.size());
}
BENCHMARK(BM_ReadSyncRespFrame);

// Both sides: serialise and frame, then read it back as above.
void BM_RoundTripSyncResp(benchmark::State& state) {
  const wire::SyncResp source = makeSyncResp();
  std::vector<base::Data> bodies;
  size_t frameSize = 0;
  for (auto _ : state) {
    base::Data frame = framePacket(makePacket(source));
    frameSize = frame.size();
    wire::SyncResp resp;
    if (!readBack(frame, bodies, resp)) {
      state.SkipWithError("the frame did not come back");
      break;
    }
    benchmark::DoNotOptimize(resp);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frameSize));
  state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
}
BENCHMARK(BM_RoundTripSyncResp);

}  // namespace

BENCHMARK_MAIN();
