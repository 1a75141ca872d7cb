/*
 * Checks the framing of gateway packets in both directions: frameBody and framePacket put a header
 * before a body, and FrameReader takes a byte stream apart again however it is split. The stream
 * tests join several frames, feed them in chunks and compare what comes out with what went in. Two
 * further readers, packetHeadOf and syncReplyHeadOf, are tried on bytes cut short, because a frame
 * over the size limit is delivered as its first bytes only.
 */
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
  // 300 body bytes after a 6-byte header. The length counts the body alone: 300 is 0x0000012c,
  // hence 00 00 01 2c in bytes 2 to 5.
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
  // Framed, the first two packets take well under 100 bytes together, so a chunk of 100 ends two
  // frames and begins the third, while the 5000 bytes of the last one span many chunks.
  std::vector<wire::FenroPacket> sent = {packet(2, "07", "sync"), packet(4, "20", ""),
                                         packet(257, "", std::string(5000, 'x'))};
  for (auto& p : sent) {
    auto f = framePacket(p);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  // 5, 6 and 7 fall just short of, on and just past the end of the first header; the last value
  // feeds the stream in one call.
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
    // Nothing is left over and a whole header is wanted next: the reader stands at a frame
    // boundary.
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
  // Two bytes are less than a header, so BadMarker for this case shows that the marker is judged
  // before a length has arrived.
  goodThenBad.push_back(0x03);
  goodThenBad.push_back(0x00);
  // The last column counts the bodies delivered whatever the status: the good frame ahead of the
  // garbage still comes out, and a zero length yields one empty body. The length above the cap
  // fails on the header alone.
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

// A sync reply of `folderId` whose items make it `bytes` long or more.
wire::FenroPacket largeSyncReply(const std::string& folderId, const std::string& nextKey, size_t bytes) {
  // The folder id and key serialise ahead of the items, so the kept head can hold them however
  // large the reply grows.
  wire::SyncResp resp;
  resp.set_folderid(folderId);
  resp.set_nextkey(nextKey);
  // Items are 1 MiB each, so the size asked for is rounded up to whole items.
  for (size_t sent = 0; sent < bytes; sent += 1024 * 1024)
    resp.add_serverchanges()->set_content(std::string(1024 * 1024, 'i'));
  return packet(2, "07", resp.SerializeAsString());
}

// A reader that passes over large frames drops their bytes as they come,
// keeps the first of them, and reads what follows, whatever the split.
TEST(FrameCodec, AFrameOverTheLimitIsPassedOverWithItsHeadKept) {
  const wire::FenroPacket before = packet(4, "20", "before");
  const wire::FenroPacket large = largeSyncReply("1001-conv-2002", "17", kMaxFrameBodySize + 10);
  const wire::FenroPacket after = packet(257, "", "after");
  base::Data stream;
  for (const auto* p : {&before, &large, &after}) {
    auto f = framePacket(*p);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  // The size of the body without its frame header, which is what skippedLength reports.
  const uint32_t largeLength = uint32_t(large.ByteSizeLong());
  for (size_t chunk : {size_t(7), size_t(4096), size_t(65536), size_t(1) << 20, stream.size()}) {
    SCOPED_TRACE(chunk);
    FrameReader reader;
    reader.setPassesOverLargeFrames(true);
    std::vector<FrameReader::Frame> frames;
    // The bound checked below follows the chunk, not the frame: with chunks of 7 bytes at most 64
    // may be held, although the large frame runs past kMaxFrameBodySize.
    size_t mostBuffered = 0;
    for (size_t i = 0; i < stream.size(); i += chunk) {
      ASSERT_EQ(reader.feed(stream.data() + i, std::min(chunk, stream.size() - i), frames), FrameReader::Status::Ok);
      mostBuffered = std::max(mostBuffered, reader.buffered());
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].skippedLength, 0u);
    EXPECT_EQ(parsePacket(frames[0].body)->content(), "before");
    EXPECT_EQ(frames[1].skippedLength, largeLength);
    EXPECT_EQ(frames[1].body.size(), FrameReader::kSkippedHeadBytes);
    EXPECT_EQ(frames[2].skippedLength, 0u);
    EXPECT_EQ(parsePacket(frames[2].body)->content(), "after");
    EXPECT_LE(mostBuffered, std::max(chunk, size_t(64))) << "the large frame was buffered";

    // Its head names the reply's folder and key.
    auto head = packetHeadOf(frames[1].body);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->sort, 2);
    EXPECT_EQ(head->callbackId, "07");
    auto sync = syncReplyHeadOf(head->contentHead);
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->folderId, "1001-conv-2002");
    EXPECT_EQ(sync->nextKey, "17");
  }
  // Without passing over, the same stream breaks the reader.
  FrameReader strict;
  // The packet ahead of the large one is still delivered, hence one body.
  std::vector<base::Data> bodies;
  EXPECT_EQ(strict.feed(stream, bodies), FrameReader::Status::TooLarge);
  EXPECT_EQ(bodies.size(), 1u);
}

// Heads cut off anywhere: what is whole is read, what is cut off is not.
TEST(FrameCodec, HeadsReadOnlyTheFieldsThatAreWhole) {
  wire::SyncResp resp;
  resp.set_folderid("1001-grou-G$7$1");
  resp.set_nextkey("42");
  resp.add_serverchanges()->set_content("x");
  const std::string content = resp.SerializeAsString();
  // Both strings are written as a one-byte tag, a one-byte length and the text: the 15-character
  // folder id ends after 17 bytes and the key "42" after 21.
  const std::string folderEnd = content.substr(0, 2 + resp.folderid().size());
  const std::string keyEnd = content.substr(0, folderEnd.size() + 2 + resp.nextkey().size());
  const struct {
    const char* name;
    std::string bytes;
    bool read;
  } cases[] = {
      {"nothing", "", false},
      {"folder cut off", content.substr(0, 6), false},
      {"folder only", folderEnd, false},
      {"key cut off", keyEnd.substr(0, keyEnd.size() - 1), false},
      {"folder and key", keyEnd, true},
      {"the whole reply", content, true},
      {"not protobuf", std::string("\xff\xff\xff\xff"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto head = syncReplyHeadOf(c.bytes);
    EXPECT_EQ(head.has_value(), c.read);
    if (head && c.read) {
      EXPECT_EQ(head->folderId, resp.folderid());
      EXPECT_EQ(head->nextKey, resp.nextkey());
    }
  }
  // A packet's head: its sort and callback id, and as much of its content as is there.
  const base::Data framed = framePacket(packet(2, "07", content));
  const base::Data body(framed.begin() + kFrameHeaderSize, framed.end());
  // The sort ends after 2 bytes, the callback id after 6, and the content's tag and length after
  // 8. A cut at 2 therefore gives the sort with an empty id, 6 adds "07", and 9 leaves one byte of
  // content. No bytes give no head.
  for (size_t cut : {size_t(0), size_t(2), size_t(6), size_t(9), body.size()}) {
    SCOPED_TRACE(cut);
    auto head = packetHeadOf(base::Data(body.begin(), body.begin() + long(cut)));
    ASSERT_EQ(head.has_value(), cut > 0);
    if (cut == 0) continue;
    EXPECT_EQ(head->sort, 2);
    EXPECT_EQ(head->callbackId, cut >= 6 ? "07" : "");
    EXPECT_EQ(head->contentHead, content.substr(0, cut > 8 ? cut - 8 : 0));
  }
}

TEST(FrameCodec, BodyThatIsNotAPacketDoesNotParse) {
  // Each 0xff announces another byte of the same field tag, so the input ends inside the first
  // tag.
  EXPECT_FALSE(parsePacket(base::Data{0xff, 0xff, 0xff}));
  EXPECT_TRUE(parsePacket(base::Data{}));  // every field absent
}

}  // namespace
}  // namespace parlix
