#include "sdk/Network/FrameCodec.h"

#include <gtest/gtest.h>

#include "sdk/proto/Fenro.pb.h"

namespace parlix {
namespace frame_codec_test {

wire::FenroPacket packet(int sort, std::string callbackId, std::string content) {
  wire::FenroPacket p;
  p.set_sort(sort);
  p.set_callbackid(std::move(callbackId));
  p.set_content(std::move(content));
  return p;
}

TEST(FrameCodec, FrameHeaderIsMarkerZeroAndBigEndianLength) {
  base::Data body(300, 0xab);
  base::Data framed = frameBody(body);
  ASSERT_EQ(framed.size(), 306u);
  EXPECT_EQ(framed[0], 0x02);
  EXPECT_EQ(framed[1], 0x00);
  EXPECT_EQ(framed[2], 0x00);
  EXPECT_EQ(framed[3], 0x00);
  EXPECT_EQ(framed[4], 0x01);
  EXPECT_EQ(framed[5], 0x2c);
}

TEST(FrameCodec, ReaderCopesWithAnySplitOfTheStream) {
  base::Data stream;
  std::vector<wire::FenroPacket> sent = {packet(2, "07", "sync"), packet(4, "20", ""),
                                         packet(257, "", std::string(5000, 'x'))};
  for (auto& p : sent) {
    auto f = framePacket(p);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  for (size_t chunk : {size_t(1), size_t(2), size_t(5), size_t(6), size_t(7), size_t(100), stream.size()}) {
    FrameReader reader;
    std::vector<base::Data> bodies;
    for (size_t i = 0; i < stream.size(); i += chunk) {
      size_t n = std::min(chunk, stream.size() - i);
      ASSERT_EQ(reader.feed(stream.data() + i, n, bodies), FrameReader::Status::Ok);
    }
    ASSERT_EQ(bodies.size(), sent.size()) << "chunk " << chunk;
    for (size_t k = 0; k < sent.size(); ++k) {
      auto parsed = parsePacket(bodies[k]);
      ASSERT_TRUE(parsed);
      EXPECT_EQ(parsed->sort(), sent[k].sort());
      EXPECT_EQ(parsed->callbackid(), sent[k].callbackid());
      EXPECT_EQ(parsed->content(), sent[k].content());
    }
    EXPECT_EQ(reader.buffered(), 0u);
    EXPECT_EQ(reader.bytesNeeded(), kFrameHeaderSize);
  }
}

TEST(FrameCodec, MalformedStreamsFailTheReader) {
  struct Case {
    const char* name;
    base::Data bytes;
    FrameReader::Status status;
    size_t bodies;
  };
  auto good = frameBody(base::Data{1, 2, 3});
  auto goodThenBad = good;
  goodThenBad.push_back(0x03);
  goodThenBad.push_back(0x00);
  Case cases[] = {
      {"bad first byte", {0x01, 0x00, 0, 0, 0, 1, 9}, FrameReader::Status::BadMarker, 0},
      {"bad second byte", {0x02, 0x01, 0, 0, 0, 1, 9}, FrameReader::Status::BadMarker, 0},
      {"length above the cap", {0x02, 0x00, 0xff, 0xff, 0xff, 0xff}, FrameReader::Status::TooLarge, 0},
      {"good frame then garbage", goodThenBad, FrameReader::Status::BadMarker, 1},
      {"header only, waits", {0x02, 0x00, 0, 0, 0, 9}, FrameReader::Status::Ok, 0},
      {"empty body", {0x02, 0x00, 0, 0, 0, 0}, FrameReader::Status::Ok, 1},
  };
  for (auto& c : cases) {
    FrameReader reader;
    std::vector<base::Data> bodies;
    EXPECT_EQ(reader.feed(c.bytes, bodies), c.status) << c.name;
    EXPECT_EQ(bodies.size(), c.bodies) << c.name;
    if (c.status != FrameReader::Status::Ok) {
      // A failed reader takes nothing more, even a good frame.
      EXPECT_EQ(reader.feed(good, bodies), c.status) << c.name;
      EXPECT_EQ(bodies.size(), c.bodies) << c.name;
    }
  }
}

TEST(FrameCodec, BodyThatIsNotAPacketDoesNotParse) {
  EXPECT_FALSE(parsePacket(base::Data{0xff, 0xff, 0xff}));
  EXPECT_TRUE(parsePacket(base::Data{}));  // every field absent
}

}  // namespace
}  // namespace parlix
