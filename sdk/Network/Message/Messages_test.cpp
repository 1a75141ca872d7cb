/*
 * Checks the message builders from the outside: a test constructs a message, takes its messageData
 * and passes it to unframe, which verifies the frame header and returns the parsed packet. The
 * test then compares sort, callback id and content, parsing the content again as the protobuf or
 * JSON body it should hold. Expected sorts and ids are written as literals instead of the
 * PacketSorts constants, so an accidental change of a constant fails here. The fixture resets the
 * shared CoreManager around each test.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/base/Digest.h"
#include "platform/base/Json.h"
#include "platform/base/test/ScopedSandbox.h"
#include "sdk/Core/Helper/CoreHelper.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Network/FrameCodec.h"
#include "sdk/Network/Message/AppServiceMessage.h"
#include "sdk/Network/Message/ConferenceMessage.h"
#include "sdk/Network/Message/ControlMessages.h"
#include "sdk/Network/Message/FileDataMessage.h"
#include "sdk/Network/Message/FileMetaMessage.h"
#include "sdk/Network/Message/ForwardMessage.h"
#include "sdk/Network/Message/GetFileMessage.h"
#include "sdk/Network/Message/GroupMessages.h"
#include "sdk/Network/Message/HandShakeMessage.h"
#include "sdk/Network/Message/LogoutMessage.h"
#include "sdk/Network/Message/NoticeMessages.h"
#include "sdk/Network/Message/SIPMessage.h"
#include "sdk/Network/Message/SyncMessage.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {
namespace messages_test {

base::Data bytesOf(std::string_view s) { return base::Data(s.begin(), s.end()); }

// Checks the frame header and that the frame holds exactly one packet.
wire::FenroPacket unframe(const base::Data& frame) {
  EXPECT_GE(frame.size(), kFrameHeaderSize);
  // EXPECT_GE only records a failure and goes on, so this return keeps the byte reads below inside
  // the frame.
  if (frame.size() < kFrameHeaderSize) return {};
  EXPECT_EQ(frame[0], 0x02);
  EXPECT_EQ(frame[1], 0x00);
  // The length is big-endian and counts the body without the header: a three-byte body gives 0, 0,
  // 0, 3.
  uint32_t length = (uint32_t(frame[2]) << 24) | (uint32_t(frame[3]) << 16) | (uint32_t(frame[4]) << 8) | frame[5];
  EXPECT_EQ(length, frame.size() - kFrameHeaderSize);
  FrameReader reader;
  std::vector<base::Data> bodies;
  // A fresh reader must give back one body and keep nothing buffered, which shows that the real
  // reader agrees with the length checked by hand above.
  EXPECT_EQ(reader.feed(frame, bodies), FrameReader::Status::Ok);
  EXPECT_EQ(bodies.size(), 1u);
  EXPECT_EQ(reader.buffered(), 0u);
  if (bodies.size() != 1) return {};
  auto packet = parsePacket(bodies[0]);
  EXPECT_TRUE(packet);
  // A failed parse yields an empty packet, so the caller's comparisons fail instead of reading an
  // empty optional.
  return packet.value_or(wire::FenroPacket{});
}

// The shared CoreManager is purged before and after a test so that settings such as the
// handshake's client id do not leak into the next one. The sandbox is a member, so it exists
// before SetUp and outlives TearDown.
class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { CoreManager::purgeSharedInstance(); }
  void TearDown() override { CoreManager::purgeSharedInstance(); }
  base::test::ScopedSandbox sandbox_;
};

TEST_F(MessagesTest, WarpFramesTheGivenBytes) {
  // Adds nothing to the base class, so the framing is tested without any builder's packet.
  struct Probe : AbstractMessage {};
  Probe p;
  EXPECT_TRUE(p.messageData().empty());
  p.warpMessageData(bytesOf("abc"));
  EXPECT_EQ(p.messageData(), (base::Data{0x02, 0x00, 0, 0, 0, 3, 'a', 'b', 'c'}));
  // A second call must replace the earlier frame, not append to it, and an empty body still gets
  // the six-byte header with length 0.
  p.warpMessageData({});
  EXPECT_EQ(p.messageData(), (base::Data{0x02, 0x00, 0, 0, 0, 0}));
}

TEST_F(MessagesTest, SortsCallbackIdsAndContentOfEveryBuilder) {
  struct Case {
    const char* name;
    std::function<base::Data()> build;
    int32_t sort;
    std::string callbackId;
    std::optional<std::string> content;  // nothing: no content field at all
  };
  // Serves both as input and as expected content. The builder lambda captures it by reference, so
  // it has to stay alive until the loop has run.
  const std::string sipJson = R"({"from":"1","to":"2","isInvite":true,"isconference":false,"sip":"SU5WSVRF"})";
  const Case cases[] = {
      {"keep-alive", [] { return KeepAliveMessage().messageData(); }, 4, "20", std::nullopt},
      {"pre-close", [] { return PreCloseMessage().messageData(); }, 5, "23", std::nullopt},
      {"close", [] { return CloseMessage().messageData(); }, 6, "19", std::nullopt},
      {"unread list", [] { return UnreadListMessage().messageData(); }, 3, "13", std::nullopt},
      {"logout", [] { return LogoutMessage().messageData(); }, 400, "22", std::nullopt},
      {"app service", [] { return AppServiceMessage(10042, R"({"path":"/x"})").messageData(); }, 305, "10042",
       std::string(R"({"path":"/x"})")},
      {"sip", [&] { return SIPMessage(bytesOf(sipJson)).messageData(); }, 769, "24", sipJson},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wire::FenroPacket p = unframe(c.build());
    EXPECT_EQ(p.sort(), c.sort);
    EXPECT_EQ(p.callbackid(), c.callbackId);
    // Presence is checked apart from the value, because the protobuf getter returns an empty
    // string for an absent field as well.
    EXPECT_EQ(p.has_content(), c.content.has_value());
    if (c.content) {
      EXPECT_EQ(p.content(), *c.content);
    }
    // These requests must leave uri and code unset; the get-file tests cover a packet that does
    // carry a uri.
    EXPECT_FALSE(p.has_uri());
    EXPECT_FALSE(p.has_code());
  }
}

TEST_F(MessagesTest, GetFileSlicesBatchAFifthOfTheFileCappedAtFifty) {
  struct Case {
    int32_t limit;
    int32_t index;
    std::vector<int32_t> expected;
  };
  // Both ends are included, so range(1, 50) holds fifty indexes.
  auto range = [](int32_t from, int32_t to) {
    std::vector<int32_t> v;
    for (int32_t i = from; i <= to; ++i) v.push_back(i);
    return v;
  };
  const Case cases[] = {
      {1, 1, {1}},
      {5, 1, {1}},              // 5/5 = 1
      {6, 1, {1, 2}},           // remainder rounds up
      {10, 1, {1, 2}},
      {11, 10, {10, 11}},       // batch 3, stops at the last slice
      {12, 12, {12}},
      {12, 13, {}},             // past the end
      {250, 1, range(1, 50)},
      {251, 1, range(1, 50)},   // 51 capped at 50
      {1000, 990, range(990, 1000)},
      {0, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "limit " << c.limit << " index " << c.index);
    GetFileMessage m = GetFileMessage::initWithFidLimitIndex("fid-9", c.limit, c.index);
    // The list kept in the message and the slices on the wire are compared with the same
    // expectation, so they cannot drift apart unnoticed.
    EXPECT_EQ(m.sliceIndexes(), c.expected);
    wire::FenroPacket p = unframe(m.messageData());
    EXPECT_EQ(p.sort(), 257);
    EXPECT_EQ(p.callbackid(), "12");
    // The uri is a single byte of value 9, not the character '9'.
    EXPECT_EQ(p.uri(), std::string(1, '\x09'));
    wire::FileData data;
    ASSERT_TRUE(data.ParseFromString(p.content()));
    EXPECT_EQ(data.fid(), "fid-9");
    // This has to be an ASSERT: with a different count the loop below could read past the end of
    // the expected indexes.
    ASSERT_EQ(data.slice_size(), int(c.expected.size()));
    for (int i = 0; i < data.slice_size(); ++i) {
      EXPECT_EQ(data.slice(i).index(), c.expected[i]);
      // The total slice count is repeated in each requested slice, and no slice data is sent with
      // a request.
      EXPECT_EQ(data.slice(i).limit(), c.limit);
      EXPECT_FALSE(data.slice(i).has_data());
    }
  }
}

// A whole-file request uses the same sort, callback id and uri as a slice request; the missing
// slices are what set it apart.
TEST_F(MessagesTest, GetWholeFileHasNoSlices) {
  wire::FenroPacket p = unframe(GetFileMessage::initWithFid("abc").messageData());
  EXPECT_EQ(p.sort(), 257);
  EXPECT_EQ(p.callbackid(), "12");
  EXPECT_EQ(p.uri(), std::string(1, '\x09'));
  wire::FileData data;
  ASSERT_TRUE(data.ParseFromString(p.content()));
  EXPECT_EQ(data.fid(), "abc");
  EXPECT_EQ(data.slice_size(), 0);
}

std::map<std::string, std::string> headersOf(const wire::HandShake& hs) {
  std::map<std::string, std::string> h;
  for (const auto& header : hs.header()) {
    // The map would silently overwrite a repeated header, so duplicates have to be caught before
    // the assignment.
    EXPECT_FALSE(h.count(header.name())) << "duplicate header " << header.name();
    h[header.name()] = header.value();
  }
  return h;
}

TEST_F(MessagesTest, HandshakeCarriesTheSignInHeadersFromTheSettings) {
  CoreManager& settings = CoreManager::sharedInstance();
  settings.setClientLanguage("EN");
  settings.setClientId("client-7");
  settings.setClientVersion("5.1");

  // The version header is read only after the settings are filled, since the check further down
  // expects the "5.1" set above to appear in it.
  const HandShakeMessage::ClientFields client{"EN", CoreHelper::headerXWversion(), "client-7"};
  wire::FenroPacket p = unframe(HandShakeMessage::init("MAuth tok", "refresh-1", std::nullopt, client).messageData());
  EXPECT_EQ(p.sort(), 1);
  EXPECT_EQ(p.callbackid(), "01");
  wire::HandShake hs;
  ASSERT_TRUE(hs.ParseFromString(p.content()));
  EXPECT_FALSE(hs.has_username());
  auto h = headersOf(hs);
  EXPECT_EQ(h.size(), 5u);
  EXPECT_EQ(h["Authorization"], "MAuth tok");
  EXPECT_EQ(h["Refresh-Token"], "refresh-1");
  EXPECT_EQ(h["Accept-Language"], "EN");
  EXPECT_EQ(h["X-Client-ID"], "client-7");
  EXPECT_EQ(h["X-WVersion"], CoreHelper::headerXWversion());
  // The line above only compares the helper's result with itself; this one pins part of the actual
  // text.
  EXPECT_NE(h["X-WVersion"].find("3.8.18-5.1-"), std::string::npos);

  wire::FenroPacket withName =
      unframe(HandShakeMessage("credential", "", std::string("alice"), client).messageData());
  // ParseFromString clears the message first, so nothing of the previous handshake survives in the
  // reused object.
  ASSERT_TRUE(hs.ParseFromString(withName.content()));
  EXPECT_EQ(hs.username(), "alice");
  EXPECT_EQ(headersOf(hs)["Authorization"], "credential");
}

// Each row blanks one of path, fid and peer while the other two stay filled, so a null result can
// be traced to that one argument.
TEST_F(MessagesTest, FileMetaNeedsPathFidAndPeer) {
  struct Case {
    const char* path;
    const char* fid;
    const char* tuid;
  };
  const Case missing[] = {{"", "f", "u"}, {"/tmp/a.jpg", "", "u"}, {"/tmp/a.jpg", "f", ""}};
  for (const auto& c : missing) {
    SCOPED_TRACE(::testing::Message() << c.path << "|" << c.fid << "|" << c.tuid);
    EXPECT_EQ(FileMetaMessage::initWithFile(c.path, c.fid, c.tuid, 3, 10, {}, {}, 512, "1001"), nullptr);
  }
}

TEST_F(MessagesTest, FileMetaKeepsItsFieldsAndDescribesTheFile) {
  base::Data thumb{1, 2, 3};
  base::Data extent = bytesOf("{\"w\":3}");
  // The length has its top bit set: read as a signed 32-bit number it is -16, which would widen to
  // 0xFFFFFFFFFFFFFFF0 instead of 0xFFFFFFF0.
  auto m = FileMetaMessage::initWithFile("/docs/pics/photo.jpg", "fid-1", "2002", 3, 0xFFFFFFF0u, thumb, extent, 4096, "1001");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->fileName, "photo.jpg");
  EXPECT_EQ(m->filePath, "/docs/pics/photo.jpg");
  EXPECT_EQ(m->fileLength, 0xFFFFFFF0ull) << "widened, not sign-extended";
  EXPECT_EQ(m->piecesize, 4096u);
  EXPECT_EQ(m->thumbnail, thumb);
  EXPECT_EQ(m->extent, extent);
  m->limit = 7;
  m->index = 2;  // plain fields, used as the download record

  wire::FenroPacket p = unframe(m->messageData());
  EXPECT_EQ(p.sort(), 16);
  EXPECT_EQ(p.callbackid(), "14");
  wire::Meta meta;
  ASSERT_TRUE(meta.ParseFromString(p.content()));
  EXPECT_EQ(meta.index(), "fid-1");
  EXPECT_EQ(meta.type(), std::string(1, '\x03'));
  EXPECT_EQ(meta.from(), "1001");
  EXPECT_EQ(meta.to(), "2002");
  EXPECT_EQ(meta.content(), "photo.jpg");
  wire::ExtContent ext;
  ASSERT_TRUE(ext.ParseFromString(meta.contentext()));
  EXPECT_EQ(ext.thumbnail(), "\x01\x02\x03");
  EXPECT_EQ(ext.content(), "{\"w\":3}");
  // The cast compares the low 32 bits, so the check does not depend on whether the wire field
  // reads back as negative.
  EXPECT_EQ(uint32_t(ext.length()), 0xFFFFFFF0u);
  EXPECT_EQ(ext.piecesize(), 4096);
}

// Trailing slashes are dropped before the last component is taken, so "/a/b/" gives "b"; the root
// alone stays "/" and an empty path stays empty.
TEST_F(MessagesTest, LastPathComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/c.txt", "c.txt"}, {"c.txt", "c.txt"}, {"/a/b/", "b"}, {"/", "/"}, {"", ""}};
  for (auto [in, out] : cases) EXPECT_EQ(FileMetaMessage::lastPathComponent(in), out) << in;
}

// Length 300 and piece size 100 differ, as do the thumbnail and extent bytes, so swapped arguments
// would show.
TEST_F(MessagesTest, ForwardDescribesTheStoredFile) {
  wire::FenroPacket p =
      unframe(ForwardMessage("fid-2", "g-5", 4, 300, bytesOf("t"), bytesOf("e"), 100, "1001").messageData());
  EXPECT_EQ(p.sort(), 18);
  EXPECT_EQ(p.callbackid(), "16");
  wire::Meta meta;
  ASSERT_TRUE(meta.ParseFromString(p.content()));
  EXPECT_EQ(meta.index(), "fid-2");
  EXPECT_EQ(meta.type(), std::string(1, '\x04'));
  EXPECT_EQ(meta.from(), "1001");
  EXPECT_EQ(meta.to(), "g-5");
  wire::ExtContent ext;
  ASSERT_TRUE(ext.ParseFromString(meta.contentext()));
  EXPECT_EQ(ext.thumbnail(), "t");
  EXPECT_EQ(ext.content(), "e");
  EXPECT_EQ(ext.length(), 300);
  EXPECT_EQ(ext.piecesize(), 100);
}

TEST_F(MessagesTest, FileSlicesCarryTheirBytesAndDigest) {
  std::vector<FileDataMessage::Slice> slices = {{1, 2, bytesOf("hello")}, {2, 2, bytesOf("world!")}};
  wire::FenroPacket p = unframe(FileDataMessage("fid-3", slices).messageData());
  EXPECT_EQ(p.sort(), 17);
  EXPECT_EQ(p.callbackid(), "15");
  wire::FileData data;
  ASSERT_TRUE(data.ParseFromString(p.content()));
  EXPECT_EQ(data.fid(), "fid-3");
  ASSERT_EQ(data.slice_size(), 2);
  EXPECT_EQ(data.slice(0).index(), 1);
  EXPECT_EQ(data.slice(0).limit(), 2);
  EXPECT_EQ(data.slice(0).data(), "hello");
  // A fixed MD5 of "hello" pins the algorithm and the lower-case hex form; the second slice can
  // then rely on md5Hex.
  EXPECT_EQ(data.slice(0).md(), "5d41402abc4b2a76b9719d911017c592");
  EXPECT_EQ(data.slice(1).data(), "world!");
  EXPECT_EQ(data.slice(1).md(), base::md5Hex(std::string("world!")));
}

TEST_F(MessagesTest, SyncRequestNamesFolderKeyItemsAndLimit) {
  wire::Meta item;
  item.set_index("10001");
  item.set_type(std::string(1, '\x01'));
  item.set_to("2002");
  item.set_content("hi");
  wire::FenroPacket p = unframe(SyncMessage("1001-conv-2002", "k-5", {item}, 20).messageData());
  EXPECT_EQ(p.sort(), 2);
  EXPECT_EQ(p.callbackid(), "07");
  wire::SyncReq req;
  ASSERT_TRUE(req.ParseFromString(p.content()));
  EXPECT_EQ(req.folderid(), "1001-conv-2002");
  EXPECT_EQ(req.synckey(), "k-5");
  EXPECT_EQ(req.limit(), 20);
  ASSERT_EQ(req.clientchanges_size(), 1);
  EXPECT_EQ(req.clientchanges(0).index(), "10001");
  EXPECT_EQ(req.clientchanges(0).content(), "hi");

  // The short form leaves out items and limit. The limit must be absent, not 0, which only
  // has_limit can tell.
  wire::FenroPacket plain = unframe(SyncMessage("f", "0").messageData());
  ASSERT_TRUE(req.ParseFromString(plain.content()));
  EXPECT_EQ(req.synckey(), "0");
  EXPECT_EQ(req.clientchanges_size(), 0);
  EXPECT_FALSE(req.has_limit());
}

TEST_F(MessagesTest, GroupRequestsPrefixTheItemIndex) {
  // A group being created has no id yet, so its groupId is empty, and the loop expects the same
  // empty text on the wire.
  GroupOperationFields create{"", 1, "1001,1002", "{\"name\":\"g\"}"};
  GroupOperationFields manage{"g-7", 3, "1003", ""};
  struct Case {
    const char* name;
    base::Data frame;
    int32_t sort;
    std::string callbackId;
    std::string groupId;
    uint8_t type;
    std::string username;
    std::string extend;
  };
  const Case cases[] = {
      {"create", GroupCreateMessage(10001, create).messageData(), 32, "GC-10001", "", 1, "1001,1002",
       "{\"name\":\"g\"}"},
      {"manage", GroupManageMessage(10002, manage).messageData(), 33, "GM-10002", "g-7", 3, "1003", ""},
      {"members", GroupMembersMessage(10003, "g-8").messageData(), 34, "GM-10003", "g-8", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wire::FenroPacket p = unframe(c.frame);
    EXPECT_EQ(p.sort(), c.sort);
    EXPECT_EQ(p.callbackid(), c.callbackId);
    wire::GroupOperation op;
    ASSERT_TRUE(op.ParseFromString(p.content()));
    EXPECT_EQ(op.groupid(), c.groupId);
    EXPECT_EQ(op.type(), std::string(1, char(c.type)));
    // Fields the builder left unset read back as empty strings, so the rows with an empty username
    // or extend match without a separate presence check.
    EXPECT_EQ(op.username(), c.username);
    EXPECT_EQ(op.extend(), c.extend);
  }
}

TEST_F(MessagesTest, JsonNotices) {
  wire::FenroPacket notice = unframe(NoticeMessage(10004, "1001", "2002", 1001, "").messageData());
  EXPECT_EQ(notice.sort(), 276);
  EXPECT_EQ(notice.callbackid(), "NT-10004");
  auto body = base::json::parse(notice.content());
  ASSERT_TRUE(body);
  // Comparing parsed JSON instead of text keeps the test independent of key order and spacing.
  EXPECT_EQ(*body, (nlohmann::json{{"from", "1001"}, {"to", "2002"}, {"type", 1001}, {"content", ""}}));

  wire::FenroPacket unread = unframe(UnreadNumberMessage(10005, 2, 17, 300).messageData());
  EXPECT_EQ(unread.sort(), 277);
  EXPECT_EQ(unread.callbackid(), "UN-10005");
  body = base::json::parse(unread.content());
  ASSERT_TRUE(body);
  // The count travels as text, type and tag as numbers.
  EXPECT_EQ(*body, (nlohmann::json{{"type", 2}, {"num", "17"}, {"tag", 300}}));

  nlohmann::json command = {{"cmd", 1}, {"groupid", "g-1"}, {"from", "1001"}};
  wire::FenroPacket conference = unframe(ConferenceMessage(command).messageData());
  EXPECT_EQ(conference.sort(), 772);
  EXPECT_EQ(conference.callbackid(), "26");
  // A parse failure becomes JSON null, which cannot equal the command object, so it shows up as a
  // failed comparison.
  EXPECT_EQ(base::json::parse(conference.content()).value_or(nullptr), command);
}

}  // namespace
}  // namespace parlix
