/*
 * Checks how raw history items become messages and how a page is merged with the messages already
 * on the screen. Small builders make items in the service's form and shown messages with chosen
 * serials; the tests pass them to the manager and look at the returned messages, the database
 * rows, the written files and the listener calls. Most behaviour is laid out in tables of cases,
 * where each row names its input and the expected outcome. The fixture runs queued work when a
 * test asks for it, so rows written in the background are looked at after runUntilIdle. The last
 * test uses real queues instead and waits for the row.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"

namespace parlix {
namespace kr_msg_manager_history_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
using ConvPtr = std::shared_ptr<KRConversationInfo>;
using Json = nlohmann::json;

// Builds a binary value rather than a string, so zero bytes and bytes that are not UTF-8 get
// through unchanged.
Json bin(const std::string& s) { return Json::binary(std::vector<uint8_t>(s.begin(), s.end())); }

// A history item as the SDK decodes it.
Json item(int type, const std::string& content, const std::string& serverId, const std::string& from = "20002",
          uint64_t time = 1000, std::optional<std::string> ext = std::nullopt) {
  // The type is a single raw byte, not a number: type 17 is a binary field of length one holding
  // 0x11.
  Json it = {{"fileType", bin(std::string(1, static_cast<char>(type)))},
             {"content", bin(content)},
             {"messageId", serverId},
             {"fromUid", from},
             {"time", time},
             {"filelength", 0},
             {"pieceSize", 0}};
  // Without an extension the key is missing altogether, which is what the case of a voice item
  // without one needs.
  if (ext) it["extBody"] = bin(*ext);
  return it;
}

// A plain text item whose serial is the part of the id after the dash, so text("1-12", 120) is
// message 12. The content repeats the id, which keeps the texts of a page apart.
Json text(const std::string& serverId, uint64_t time, const std::string& from = "20002") {
  return item(1, "hello " + serverId, serverId, from, time);
}

// A message as the chat screen holds it. Serial 0 stands for one that has no server number yet. No
// id text is set, so the comparison has nothing but svrMsgIDNum to go by.
MsgPtr shown(uint64_t serial, uint64_t time) {
  auto m = std::make_shared<KRMsgItemInfo>();
  // Serial and time are added so that the messages of a list get different local ids: shown(10,
  // 100) gets 900110 and shown(0, 105) gets 900105.
  m->msgId = 900000 + serial + time;
  m->peerUserId = "20002";
  m->msgType = 1;
  m->createTime = time;
  m->svrMsgIDNum = serial;
  return m;
}

// Reduces messages to their serials in the order given, so that one comparison checks both content
// and order.
std::vector<uint64_t> serials(const std::vector<MsgPtr>& msgs) {
  std::vector<uint64_t> out;
  for (const auto& m : msgs) out.push_back(m->svrMsgIDNum);
  return out;
}

// Notes each added conversation by its peer id; an empty list shows that no such call was made.
class RecordingListener : public KRMessageListener {
 public:
  std::vector<std::string> calls;
  void conversationAdded(const ConversationPtr& c) override { calls.push_back("added " + c->peerId); }
};

class KRMsgManagerHistoryTest : public test::LoggedInMsgManagerTest {
 protected:
  void SetUp() override {
    // The base class goes first, because it provides the manager_ that the listener is added to.
    LoggedInMsgManagerTest::SetUp();
    listener_ = std::make_shared<RecordingListener>();
    manager_->addMessageListener(listener_);
    // The peer is 20002, the default sender of item() and text(), so items built without a sender
    // count as received in this conversation.
    conversation_ = KRConversationInfo::initWithUser("20002", std::string("Peer"));
    conversation_->setPeerAvatar("http://a/1.png");
  }

  // Reads up to 100 stored messages of the peer from the newest end. The rows come newest first,
  // which is why the merge test walks them backwards.
  std::vector<MsgPtr> stored() { return manager_->msgDataBase()->getMessages("20002", KRMsgDataBase::kMaxTimeOrId,
                                                                              KRMsgDataBase::kMaxTimeOrId, 100, false); }

  std::shared_ptr<RecordingListener> listener_;
  ConvPtr conversation_;
};

// One raw item each: whether it is shown, and as what.
TEST_F(KRMsgManagerHistoryTest, ItemsParseByTypeByte) {
  // The business id is written in capitals on purpose: the cases expect "ab-7" in bsid.
  const std::string whisper = R"({"id":50003,"body":{"type":"emoji_diy","business_id":"AB-7"}})";
  // Nested far past what a walk over a parsed value may go: kept as a rich
  // content without entries, which the chat shows as an unknown message.
  const std::string deep = std::string(120000, '[') + std::string(120000, ']');
  const std::string unknown = R"({"body":{"data":{"contents":[]},"type":"rich_content"},"id":50003})";
  // The defaults describe a received one-to-one text: status 1, not the sender, no sender uid and
  // no business id. Items from 10001, the signed-in account, expect status 3 and the sender flag
  // instead.
  struct Case {
    const char* name;
    Json raw;
    std::optional<int> type;  // nothing: dropped
    std::optional<std::string> body = std::nullopt;
    int status = 1;
    bool sender = false;
    std::optional<std::string> senderUid = std::nullopt;
    std::optional<std::string> bsid = std::nullopt;
  };
  // The same body can fare differently by type byte. {"id":12} in a typed item is dropped, while
  // "plain" in one is kept as type 1, since content without a body passes the type checks.
  const std::vector<Case> cases = {
      {"plain text", item(1, "hi", "1-5"), 1, "hi"},
      {"own text is sent and read", item(1, "hi", "1-5", "10001"), 1, "hi", 3, true},
      {"typed body takes its id", item(1, R"({"id":10004,"body":{}})", "1-5"), 10004, R"({"id":10004,"body":{}})"},
      {"unknown typed body", item(1, R"({"id":40001})", "1-5"), std::nullopt},
      {"event notice 50001", item(1, R"({"id":50001})", "1-5"), std::nullopt},
      {"event notice 50002", item(17, R"({"id":50002})", "1-5"), std::nullopt},
      {"typed item keeps its sender and business id", item(17, whisper, "1-6"), 50003, whisper, 1, false, "20002",
       "ab-7"},
      {"own typed item", item(17, whisper, "1-6", "10001"), 50003, whisper, 3, true, "10001", "ab-7"},
      {"typed item from a system sender", item(17, whisper, "1-6", "7110"), std::nullopt},
      {"typed item with a picture id", item(17, R"({"id":3})", "1-6"), 3, R"({"id":3})", 1, false, "20002"},
      {"typed item, unknown id", item(17, R"({"id":12})", "1-6"), std::nullopt},
      {"typed item, not JSON", item(17, "plain", "1-6"), 1, "plain", 1, false, "20002"},
      {"text nested too deeply", item(1, deep, "1-9"), 50003, unknown},
      {"typed item nested too deeply", item(17, R"({"id":50003,"body":)" + deep + "}", "1-9"), 50003, unknown, 1,
       false, "20002"},
      {"voice without extension", item(2, "#!AMR\n", "1-7"), std::nullopt},
      {"voice with an extension that is no dictionary", item(2, "#!AMR\n", "1-7", "20002", 1, "[1]"), std::nullopt},
      {"unknown type byte", item(5, "hi", "1-8"), std::nullopt},
      {"no type byte", Json{{"content", bin("hi")}}, std::nullopt},
      {"empty type byte", Json{{"fileType", bin("")}}, std::nullopt},
      {"not a dictionary", Json::array({1}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto msg = manager_->getMsgItemFromDictionary(c.raw, conversation_);
    if (!c.type) {
      EXPECT_FALSE(msg);
      continue;
    }
    // Stops the test here when the item was dropped, as the lines below would read through a null
    // pointer.
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->msgType, *c.type);
    EXPECT_EQ(msg->msgBody(), c.body);
    EXPECT_EQ(msg->msgStatus, c.status);
    EXPECT_EQ(msg->isSender, c.sender);
    // Stays unset for text items in a one-to-one conversation; typed items name their sender even
    // there.
    EXPECT_EQ(msg->senderUserId, c.senderUid);
    EXPECT_EQ(msg->bsid, c.bsid);
    EXPECT_EQ(msg->peerUserId, "20002");
    EXPECT_EQ(msg->peerName, "Peer");
    EXPECT_EQ(msg->peerAvatar, "http://a/1.png");
    EXPECT_EQ(msg->createTime, 1000u);
    EXPECT_FALSE(msg->isGroupMsg);
  }
}

TEST_F(KRMsgManagerHistoryTest, GroupItemsNameTheirSender) {
  // The id G55 makes this a group conversation, and the sender 30003 differs from it, so a mix-up
  // of peer and sender would show.
  auto group = KRConversationInfo::initWithUser("G55", std::nullopt);
  auto msg = manager_->getMsgItemFromDictionary(item(1, "hi", "1-5", "30003"), group);
  ASSERT_TRUE(msg);
  EXPECT_TRUE(msg->isGroupMsg);
  EXPECT_EQ(msg->senderUserId, "30003");
  EXPECT_EQ(msg->peerUserId, "G55");
}

TEST_F(KRMsgManagerHistoryTest, FileItemBecomesPictureWithThumbnail) {
  Json raw = item(4, "file-77", "1-9", "20002", 1000, R"({"w":1})");
  raw["fileId"] = "file-77";
  // Above 4294967295, so a length cut to 32 bits would change the expected "5000000000".
  raw["filelength"] = 5000000000LL;
  raw["pieceSize"] = 4096;
  raw["thumbnail"] = bin("JPEGDATA");
  auto msg = manager_->getMsgItemFromDictionary(raw, conversation_);
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->msgType, KRMsgType::kPicture);
  // The bodies are compared as parsed JSON, so the order of the keys in the written text plays no
  // part.
  EXPECT_EQ(Json::parse(*msg->msgBody()),
            (Json{{"fileid", "file-77"}, {"length", "5000000000"}, {"pieceSize", "4096"}}));
  EXPECT_EQ(msg->extContent(), R"({"w":1})");
  EXPECT_EQ(msg->svrMsgIDNum, 9u);
  // The path is built from the message id alone, the same way the parser builds it.
  auto thumb = base::file::readString(KRChatFiles::getThumbImageStorePathWithMsgId(msg->msgId));
  EXPECT_EQ(thumb, "JPEGDATA");
}

TEST_F(KRMsgManagerHistoryTest, HistoryVoiceIsWrittenAtOnceAndRead) {
  // The zero byte and 0xff would be lost or refused if the audio were handled as a C string or as
  // UTF-8 text; the file must hold exactly these bytes.
  const std::string amr = std::string("#!AMR\n") + '\0' + "\x3c\xff";
  auto msg = manager_->getMsgItemFromDictionary(
      item(2, amr, "1-2-30", "20002", 1000, R"({"audio":{"lastSeq":"7","type":"amr"}})"), conversation_);
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->msgType, KRMsgType::kVoice);
  EXPECT_EQ(msg->svrMsgIDNum, 30u);
  EXPECT_EQ(Json::parse(*msg->msgBody()),
            (Json{{"read", true}, {"seqcount", 7}, {"spanID", std::to_string(msg->msgId)}}));
  // Read back without running any queue first, which shows that the file exists as soon as the
  // parser returns.
  auto file = base::file::readString(KRChatFiles::getPeerRecordAudioPathBySpanId(std::to_string(msg->msgId)));
  EXPECT_EQ(file, amr);
}

TEST_F(KRMsgManagerHistoryTest, ServerSerialKeepsAll64Bits) {
  struct Case {
    std::optional<std::string> serverId;
    uint64_t svrMsgIDNum;
    uint64_t serial;
  };
  // Covers a serial above the signed 64-bit maximum of 9223372036854775807, one too large for 64
  // bits, which ends at the maximum, and digits followed by letters. In the last row the number
  // 1234 is already set and wins over the 56 in the id.
  const std::vector<Case> cases = {
      {"12-34-56", 0, 56},
      {"789", 0, 789},
      {"", 0, 0},
      {std::nullopt, 0, 0},
      {"1-4294967296", 0, 4294967296u},
      {"1-18446744073709551000", 0, 18446744073709551000u},
      {"1-99999999999999999999", 0, std::numeric_limits<uint64_t>::max()},
      {"1-2-12abc", 0, 12},
      {"1-2-56", 1234, 1234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serverId.value_or("(none)"));
    auto m = std::make_shared<KRMsgItemInfo>();
    if (c.serverId) m->setSerMsgId(c.serverId);
    // Set after the id on purpose: it overwrites the number that setSerMsgId derived, so with 0
    // the serial has to come from the id text.
    m->svrMsgIDNum = c.svrMsgIDNum;
    EXPECT_EQ(KRMsgManager::getMsgServerIdSerial(m), c.serial);
  }
  EXPECT_EQ(KRMsgManager::getMsgServerIdSerial(nullptr), 0u);

  // Parsed items carry the whole serial, so two messages above the signed
  // range stay apart.
  auto a = manager_->getMsgItemFromDictionary(text("7-18446744073709551000", 1), conversation_);
  auto b = manager_->getMsgItemFromDictionary(text("7-18446744073709551001", 1), conversation_);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->svrMsgIDNum, 18446744073709551000u);
  EXPECT_EQ(b->svrMsgIDNum, 18446744073709551001u);
  // The two serials differ by one, so a derivation that stopped at the signed maximum would make
  // them equal and the second message would pass as known.
  EXPECT_FALSE(KRMsgManager::isContainsMessage({a}, b));
}

// Pages against what the screen shows: what comes back and what is stored.
TEST_F(KRMsgManagerHistoryTest, PagesMergeAgainstShownMessages) {
  const Json whisperBody = {{"id", 50003}, {"body", {{"type", "whisper"}, {"data", {{"desc", "x"}}}}}};
  // Each row expects one of three outcomes: the shown list itself when returnsLocal is set, the
  // given serials when result is set, or no answer at all. storedSerials lists what the database
  // must hold afterwards, oldest first.
  struct Case {
    const char* name;
    Json page;  // newest first
    std::vector<MsgPtr> local;
    std::optional<std::vector<uint64_t>> result;  // serials, oldest first; nothing: no answer
    bool returnsLocal = false;
    std::vector<uint64_t> storedSerials = {};
  };
  const std::vector<MsgPtr> numbered = {shown(10, 100), shown(11, 110), shown(12, 120)};
  // The unnumbered message is from time 105 and the page in each of its cases ends at 110 or
  // later, so the early return by time is not taken and the serials decide.
  const std::vector<MsgPtr> unnumberedFirst = {shown(0, 105), shown(10, 100), shown(11, 110), shown(12, 120)};
  // In the older page 11, 9, 8, the oldest serial 8 is not above the last shown 12, so each
  // message is looked up: 11 is known, 8 and 9 are stored, and all three come back. In the newer
  // page the oldest, 13, is above 12, so both are stored without a lookup.
  const std::vector<Case> cases = {
      {"empty page", Json::array(), {}, std::nullopt},
      {"nothing shown: everything new, oldest first",
       Json::array({text("1-3", 30), text("1-2", 20)}), {}, std::vector<uint64_t>{2, 3}, false, {2, 3}},
      {"only event notices: an empty page, not the shown list",
       Json::array({item(1, R"({"id":50001})", "1-3"), item(1, R"({"id":50002})", "1-2")}), numbered,
       std::vector<uint64_t>{}},
      {"all shown already: the shown list, nothing stored", Json::array({text("1-12", 120), text("1-11", 110)}),
       numbered, std::nullopt, true},
      {"older page: only the unknown ones stored",
       Json::array({text("1-11", 110), text("1-9", 90), text("1-8", 80)}), numbered,
       std::vector<uint64_t>{8, 9, 11}, false, {8, 9}},
      {"newer page than everything shown: all new", Json::array({text("1-14", 140), text("1-13", 130)}), numbered,
       std::vector<uint64_t>{13, 14}, false, {13, 14}},
      {"an unshown message newer than the page: the shown list",
       Json::array({text("1-9", 90)}), {shown(0, 95), shown(10, 100)}, std::nullopt, true},
      {"own whisper hidden, received one shown",
       Json::array({item(17, whisperBody.dump(), "1-14", "10001", 140), item(17, whisperBody.dump(), "1-13", "20002", 130)}),
       numbered, std::vector<uint64_t>{13}, false, {13}},
      // The last shown message counts too: a page bringing it again stores
      // nothing a second time.
      {"page ending at the last shown message, behind an unnumbered one", Json::array({text("1-12", 120)}),
       unnumberedFirst, std::nullopt, true},
      {"page of the last two shown, behind an unnumbered one",
       Json::array({text("1-12", 120), text("1-11", 110)}), unnumberedFirst, std::nullopt, true},
      {"page with one new beside the last shown, behind an unnumbered one",
       Json::array({text("1-13", 130), text("1-12", 120)}), unnumberedFirst, std::vector<uint64_t>{12, 13}, false,
       {13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)manager_->msgDataBase()->deleteSomeOneMessage("20002");
    // The rows for this peer are deleted before each case, so the stored serials come from this
    // call alone. The 4 is the sequence number that each returned message must carry.
    auto result = manager_->checkValidMessage(c.page, c.local, conversation_, true, 4);
    env_.runUntilIdle();
    if (c.returnsLocal) {
      ASSERT_TRUE(result);
      // Compares the pointers, so the very objects of the shown list must come back, not messages
      // with equal content.
      EXPECT_EQ(*result, c.local);
    } else if (!c.result) {
      EXPECT_FALSE(result);
    } else {
      ASSERT_TRUE(result);
      EXPECT_EQ(serials(*result), *c.result);
      for (const auto& m : *result) EXPECT_EQ(m->msgSequece(), 4);
    }
    auto rows = stored();
    std::vector<uint64_t> storedSerials;
    // Walked from the back to turn newest first into the oldest-first order of the table.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) storedSerials.push_back((*it)->svrMsgIDNum);
    EXPECT_EQ(storedSerials, c.storedSerials);
  }
}

// Three pages in turn on one conversation: a newer one that moves the latest message, an older one
// that must not, and one loaded without storing.
TEST_F(KRMsgManagerHistoryTest, NewerPageMovesTheLatestMessage) {
  auto page = Json::array({text("1-9", 90), text("1-8", 80)});
  auto result = manager_->checkValidMessage(page, {}, conversation_, true, 0);
  ASSERT_TRUE(result);
  env_.runUntilIdle();
  auto listed = manager_->getConversationByUserId("20002");
  ASSERT_TRUE(listed);
  ASSERT_TRUE(listed->latestMsg());
  // The page starts with 9, its newest, and the conversation had no latest message before, so 9
  // becomes the latest and the conversation is announced once.
  EXPECT_EQ(listed->latestMsg()->svrMsgIDNum, 9u);
  EXPECT_EQ(listener_->calls, std::vector<std::string>{"added 20002"});
  // Looks at the stored row as well, because the object in memory could be right while the queued
  // write failed to happen.
  bool rowStored = false;
  for (const auto& c : manager_->msgDataBase()->getConversations())
    if (c->peerId == "20002" && c->latestMsg() && c->latestMsg()->svrMsgIDNum == 9) rowStored = true;
  EXPECT_TRUE(rowStored);

  // An older page leaves the latest message and tells nobody.
  listener_->calls.clear();
  // Serial 5 is below the latest 9. The message itself is still stored, which the count at the end
  // relies on.
  result = manager_->checkValidMessage(Json::array({text("1-5", 50)}), {}, listed, true, 0);
  ASSERT_TRUE(result);
  EXPECT_EQ(listed->latestMsg()->svrMsgIDNum, 9u);
  EXPECT_TRUE(listener_->calls.empty());

  // Without storing: the page comes back, nothing is written.
  result = manager_->checkValidMessage(Json::array({text("1-20", 200)}), {}, listed, false, 0);
  ASSERT_TRUE(result);
  EXPECT_EQ(serials(*result), std::vector<uint64_t>{20});
  EXPECT_EQ(listed->latestMsg()->svrMsgIDNum, 9u);
  // These are 8 and 9 from the first page and 5 from the second; 20 came with storing switched
  // off.
  EXPECT_EQ(stored().size(), 3u);
}

// One bad element must not cost the rest of the page. Elements that are no objects, an empty
// object and a fileType given as a number are dropped. The item with a valid type byte but
// unreadable content is kept without a body, next to the one good text.
TEST_F(KRMsgManagerHistoryTest, MalformedPagesAreSkipped) {
  Json page = Json::array({nullptr, 5, "text", Json::array(), Json::object(),
                           Json{{"fileType", 1}, {"content", 7}, {"messageId", Json::array()}},
                           Json{{"fileType", bin("\x01")}, {"content", bin("\xff\xfe")}, {"messageId", {{"a", 1}}},
                                {"time", "soon"}, {"extBody", bin("\xc0")}},
                           text("1-3", 30)});
  auto result = manager_->checkValidMessage(page, {}, conversation_, true, 0);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 2u);
  // The good text stands last in the page and so is the oldest, which puts it at the front of the
  // result.
  EXPECT_EQ(result->front()->svrMsgIDNum, 3u);
  EXPECT_FALSE(result->back()->msgBody());  // not UTF-8: no text
  // A page that is no array and a missing conversation both give no answer, as opposed to an empty
  // list.
  EXPECT_FALSE(manager_->checkValidMessage(Json::object(), {}, conversation_, true, 0));
  EXPECT_FALSE(manager_->checkValidMessage(Json::array({text("1-3", 30)}), {}, nullptr, true, 0));
}

// The conversation row goes to the store on a real pool thread.
TEST(KRMsgManagerHistoryThreadsTest, ConversationRowStoredOnRealQueues) {
  // Declared first, so it is destroyed after the locals below that use the manager and its store.
  test::RealQueueAccount account;
  auto& manager = account.manager = KRMsgManager::shareInstancePtr();
  manager->login();
  auto conversation = KRConversationInfo::initWithUser("20002", std::nullopt);
  auto result = manager->checkValidMessage(Json::array({text("1-9", 90)}), {}, conversation, true, 0);
  ASSERT_TRUE(result);
  auto store = manager->msgDataBase();
  // Asks the store itself again on each call, so it turns true once the background job has written
  // the row with its latest message.
  auto rowStored = [&] {
    for (const auto& c : store->getConversations())
      if (c->peerId == "20002" && c->latestMsg()) return true;
    return false;
  };
  // Bounded: fails instead of hanging when the row never comes.
  EXPECT_TRUE(base::MainQueue::shared().runFor(10, rowStored));
}

}  // namespace
}  // namespace parlix
