/*
 * Exercises the message record itself: its stored texts, the dictionaries parsed from them, and
 * the small values derived from ids, flags and type codes. Body and extension are set as JSON text
 * and parsed on first read, so the order of setting, reading, copying and clearing matters, and
 * many tests vary exactly that order. One test reads the same records from several threads at
 * once. The remaining ones are tables that pin down how type codes, event kinds and peer ids are
 * classified.
 */
#include "Engine/Model/KRMsgItemInfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "Engine/Model/test/RecordTestSupport.h"
#include "platform/base/Json.h"

namespace parlix {
namespace kr_msg_item_info_test {

using Json = nlohmann::json;

class KRMsgItemInfoTest : public test::RecordTest {};

// A dictionary set by hand takes precedence over the first text that follows, so msgDic() and
// msgBody() may disagree for a while. The second text ends that and the dictionary is parsed from
// it.
TEST_F(KRMsgItemInfoTest, DictionaryGivenBeforeFirstBodySurvivesOnlyThatFirstBody) {
  KRMsgItemInfo item;
  Json given = {{"id", 1}, {"body", {{"text", "group copy"}}}};
  // Has to come before the first setMsgBody(); that order is what makes the dictionary survive.
  item.setMsgDic(given);
  item.setMsgBody(R"({"id":1,"body":{"text":"from the wire"}})");
  EXPECT_EQ(item.msgDic(), given);
  EXPECT_EQ(item.msgBody(), R"({"id":1,"body":{"text":"from the wire"}})");

  item.setMsgBody(R"({"id":1,"body":{"text":"second"}})");
  EXPECT_EQ(item.msgBodyDic(), Json({{"text", "second"}}));
}

// A "body" entry that is text is parsed as JSON, and one of any other kind is returned as stored,
// even the bare number 42. Text that does not parse, a missing entry and content that is no object
// all read as null.
TEST_F(KRMsgItemInfoTest, BodyEntryIsParsedWhenTextAndReturnedAsStoredOtherwise) {
  struct Case {
    const char* content;
    Json expected;
  } cases[] = {
      {R"({"id":1,"body":{"text":"晚上一起吃饭吗？"}})", {{"text", "晚上一起吃饭吗？"}}},
      {R"({"id":50003,"body":"{\"type\":\"whisper\"}"})", {{"type", "whisper"}}},
      {R"({"id":1,"body":42})", 42},
      {R"({"id":1,"body":"not json"})", nullptr},
      {R"({"id":1})", nullptr},
      {"[1,2]", nullptr},
      {"this is no JSON", nullptr},
  };
  for (const Case& c : cases) {
    KRMsgItemInfo item;
    item.setMsgBody(std::string(c.content));
    EXPECT_EQ(item.msgBodyDic(), c.expected) << c.content;
  }
  KRMsgItemInfo broken;
  broken.setMsgBody("this is no JSON");
  // When the content itself is no JSON, the outer dictionary is null too, not only the body entry.
  EXPECT_TRUE(broken.msgDic().is_null());
}

// The number is made of the leading digits after the last dash, or of the whole id when it has no
// dash: "10086532-34x" gives 34, and "-42" gives 42, not a negative number. No digits give 0.
// Values beyond the signed 64-bit range stop at its maximum.
TEST_F(KRMsgItemInfoTest, ServerIdGivesTheNumberAfterTheLastDash) {
  struct Case {
    const char* serverId;
    uint64_t number;
  } cases[] = {
      {"10086532-1718500000-789", 789},
      {"789", 789},
      {"no digits", 0},
      {"10086532-abc", 0},
      {"10086532-34x", 34},
      {"10086532-", 0},
      {"-42", 42},
      {"10086532-18446744073709551615", 9223372036854775807ULL},  // clamped like longLongValue
      {"9007199254740993", 9007199254740993ULL},                 // beyond a double's precision
  };
  for (const Case& c : cases) {
    KRMsgItemInfo item;
    item.setSerMsgId(std::string(c.serverId));
    EXPECT_EQ(item.svrMsgIDNum, c.number) << c.serverId;
    EXPECT_EQ(item.serMsgId(), c.serverId);
  }
  KRMsgItemInfo item;
  item.setSerMsgId("a-b-5");
  // Setting no id is ignored: both the text and the number derived from it stay as they were.
  item.setSerMsgId(std::nullopt);
  EXPECT_EQ(item.serMsgId(), "a-b-5");
  EXPECT_EQ(item.svrMsgIDNum, 5u);
}

// The sequence has no storage of its own: setting it overwrites ext2, and reading it parses ext2.
// Negative values and the largest 32-bit value must survive the trip through text.
TEST_F(KRMsgItemInfoTest, SequenceIsKeptAsDecimalTextInExt2) {
  for (int32_t sequence : {42, -1, 0, 2147483647}) {
    KRMsgItemInfo item;
    item.setMsgSequece(sequence);
    EXPECT_EQ(item.ext2(), std::to_string(sequence));
    EXPECT_EQ(item.msgSequece(), sequence);
  }
  // Without any ext2 the sequence reads as 0, which cannot be told from a stored 0.
  EXPECT_EQ(KRMsgItemInfo().msgSequece(), 0);
}

TEST_F(KRMsgItemInfoTest, StatusBitsAreSetButNeverClearedByTheFlagSetters) {
  KRMsgItemInfo item;
  // Two bits foreign to both flags are set beforehand, to show that the setters add to the status
  // without overwriting it.
  item.msgStatus = 8 | 16;
  item.setReaded(true);
  EXPECT_TRUE(item.readed());
  EXPECT_FALSE(item.sent());
  item.setSent(true);
  // Passing false changes nothing, so the final status is 24 plus the two flag bits, 27.
  item.setReaded(false);
  item.setSent(false);
  EXPECT_EQ(item.msgStatus, 1 | 2 | 8 | 16);
  // Assigning the status directly is what removes the flags here, since the setters cannot.
  item.msgStatus = 4;
  EXPECT_FALSE(item.readed());
  EXPECT_FALSE(item.sent());
}

// The activity id is stored as the number 88 and handed out as text, while the dictionary keeps
// the number.
TEST_F(KRMsgItemInfoTest, ExtensionTextAndItsDictionary) {
  KRMsgItemInfo item;
  item.setExtContent(R"({"aid":88,"aname":"读书会","originalImageUrl":"https://cdn.example.cn/p/1.jpg"})");
  EXPECT_EQ(item.activtyId(), "88");
  EXPECT_EQ(item.activtyName(), "读书会");
  EXPECT_EQ(item.originalImageUrl(), "https://cdn.example.cn/p/1.jpg");

  // Clearing the text keeps the parsed dictionary but hides the activity.
  item.setExtContent(std::nullopt);
  EXPECT_FALSE(item.extContent());
  EXPECT_EQ(item.extContentDic()["aid"], 88);
  EXPECT_FALSE(item.activtyId());
  EXPECT_FALSE(item.activtyName());

  // Text that does not parse replaces the earlier dictionary with null, in contrast to clearing
  // the text, which leaves the dictionary in place.
  item.setExtContent("not json");
  EXPECT_TRUE(item.extContentDic().is_null());
  EXPECT_FALSE(item.activtyId());
}

// The texts are parsed when first read; what a reader sees must not depend
// on whether it read before or after the text changed hands.
TEST_F(KRMsgItemInfoTest, TextsReadLateGiveWhatTheyHeldWhenSet) {
  // The extension's dictionary outlives its text even when it was never read.
  KRMsgItemInfo cleared;
  cleared.setExtContent(R"({"aid":88})");
  // Nothing was read between the two calls, so the clearing setter must not lose the text that is
  // still waiting to be parsed.
  cleared.setExtContent(std::nullopt);
  EXPECT_EQ(cleared.extContentDic()["aid"], 88);

  // A dictionary given before the first body survives it unread, and the
  // second body replaces it unread.
  KRMsgItemInfo given;
  given.setMsgDic({{"id", 7}});
  given.setMsgBody(R"({"id":1})");
  given.setMsgBody(R"({"id":2})");
  // This is the first read of the item. Reading any earlier would parse a text sooner and no
  // longer test the unread case.
  EXPECT_EQ(given.msgDic(), Json({{"id", 2}}));
  // Clearing the body also clears its dictionary, the opposite of what clearing the extension
  // does.
  given.setMsgBody(std::nullopt);
  EXPECT_TRUE(given.msgDic().is_null());

  // A copy taken before the first read parses its own texts; the original
  // changed afterwards does not reach it.
  KRMsgItemInfo original;
  original.setMsgBody(R"({"id":1,"body":{"text":"one"}})");
  original.setExtContent(R"({"aname":"first"})");
  // Neither text has been parsed yet at this point, so the copy has to carry the pending texts and
  // not just parsed values.
  KRMsgItemInfo copy = original;
  original.setMsgBody(R"({"id":1,"body":{"text":"two"}})");
  original.setExtContent(R"({"aname":"second"})");
  EXPECT_EQ(copy.msgBodyDic(), Json({{"text", "one"}}));
  EXPECT_EQ(copy.activtyName(), "first");
  EXPECT_EQ(original.msgBodyDic(), Json({{"text", "two"}}));
  EXPECT_EQ(original.activtyName(), "second");
  // The copy has already parsed "one" and "first". Assignment must discard those results, or the
  // next read would still return the old text.
  copy = original;
  EXPECT_EQ(copy.msgBodyDic(), Json({{"text", "two"}}));
}

// A conversation's latest message is read from several queues: the first
// reads may race, and every reader gets the whole parsed value.
TEST(KRMsgItemInfoThreadsTest, FirstReadsFromSeveralThreadsAgree) {
  // Four readers go through the same 300 records in the same order, so each record offers a fresh
  // chance for several first reads to meet.
  constexpr int kThreads = 4;
  constexpr int kRecords = 300;
  // Shared with the readers, which are left running if one gets stuck.
  auto records = std::make_shared<std::vector<std::shared_ptr<KRMsgItemInfo>>>();
  for (int i = 0; i < kRecords; ++i) {
    auto m = std::make_shared<KRMsgItemInfo>();
    m->setMsgBody(R"({"id":1,"body":{"text":"message )" + std::to_string(i) + R"("}})");
    m->setExtContent(R"({"message_iden":"m)" + std::to_string(i) + R"("})");
    records->push_back(std::move(m));
  }
  std::vector<std::future<int>> readers;
  for (int t = 0; t < kThreads; ++t) {
    // A packaged task on a plain thread is used because its future does not wait when destroyed. A
    // future from std::async would, and a stuck reader would then hang the test.
    std::packaged_task<int()> read([records] {
      int agreeing = 0;
      for (int i = 0; i < kRecords; ++i) {
        // The reads go through a const reference and the test takes no lock, so the record itself
        // has to guard its first parse.
        const auto& m = *(*records)[size_t(i)];
        // Adds one only if both texts are complete and belong to record i; a null or half-built
        // dictionary lowers the count or throws, and the exception surfaces at get().
        agreeing += m.msgBodyDic().value("text", "") == "message " + std::to_string(i) &&
                    m.extContentDic().value("message_iden", "") == "m" + std::to_string(i);
      }
      return agreeing;
    });
    // The future must be taken before the task is moved into its thread.
    readers.push_back(read.get_future());
    std::thread(std::move(read)).detach();
  }
  for (auto& reader : readers) {
    // Waits with a limit instead of joining, so a deadlock in the first read ends as a failed test
    // after 20 seconds.
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a reader is stuck";
    EXPECT_EQ(reader.get(), kRecords);
  }
}

TEST_F(KRMsgItemInfoTest, OriginalImageUrlIsWrittenBackIntoTheExtension) {
  KRMsgItemInfo fresh;
  // Even with nothing to remove, the extension is written back, so an item that had no extension
  // text now has "{}".
  fresh.setOrignalImageUrl(std::nullopt);
  EXPECT_EQ(fresh.extContent(), "{}");

  KRMsgItemInfo item;
  Json ext = {{"uinfo", {{"id", "10086532"}, {"name", "林小雨"}}}, {"message_iden", "m-1"}};
  item.setExtContent(base::json::write(ext));
  item.setOrignalImageUrl("https://cdn.example.cn/p/1.jpg");
  ASSERT_TRUE(item.extContent());
  // Compared as parsed JSON, since the order of the keys in the written text is of no interest.
  Json written = *base::json::parse(*item.extContent());
  ext["originalImageUrl"] = "https://cdn.example.cn/p/1.jpg";
  EXPECT_EQ(written, ext);
  EXPECT_EQ(item.originalImageUrl(), "https://cdn.example.cn/p/1.jpg");

  // Setting no address removes the key instead of storing null, and the unrelated entries stay in
  // the text.
  item.setOrignalImageUrl(std::nullopt);
  EXPECT_EQ(*base::json::parse(*item.extContent()), Json({{"uinfo", ext["uinfo"]}, {"message_iden", "m-1"}}));
  EXPECT_FALSE(item.originalImageUrl());
}

// The two answers are independent: 32006 is known but no system line, -99999 is a system line but
// not known, and 21005 is neither. Type 50001 is left to the next test because its answer depends
// on the body.
TEST_F(KRMsgItemInfoTest, KnownAndSystemTypeCodes) {
  struct Case {
    int32_t type;
    bool known;
    bool systemLine;
  } cases[] = {
      {1, true, false},      {2, true, false},      {3, true, false},     {10003, true, false},
      {10004, true, false},  {10005, true, false},  {21005, false, false}, {30001, false, false},
      {30002, false, false}, {31001, false, true},  {31002, false, false}, {31003, false, false},
      {31004, false, true},  {31005, false, true},  {31006, false, true},  {31007, false, true},
      {31008, false, true},  {31009, false, false}, {31010, false, true},  {31011, false, true},
      {32001, false, false}, {32006, true, false},  {40001, false, false}, {50002, true, false},
      {50003, true, false},  {50004, true, false},  {-99999, false, true}, {0, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KRMsgItemInfo::isKnownMsgType(c.type), c.known) << c.type;
    KRMsgItemInfo item;
    item.msgType = c.type;
    // Every type gets the same body with the event kind "comment", so a type such as 50003 must
    // not become a system line because of what its body says.
    item.setMsgBody(R"({"id":0,"body":{"type":"comment"}})");
    EXPECT_EQ(item.isSystemMsgType(), c.systemLine) << c.type;
  }
}

// For type 50001 the body decides. An empty body counts as a system line, and a gift is recognised
// also when its kind sits in "data" or is written in mixed case.
TEST_F(KRMsgItemInfoTest, EventBodiesAreSystemLinesUnlessTheyAreGifts) {
  struct Case {
    const char* body;
    bool systemLine;
  } cases[] = {
      {R"({"id":50001,"body":{"type":"comment","desc":"评论了你"}})", true},
      {R"({"id":50001,"body":{}})", true},
      {R"({"id":50001,"body":{"data":{"type":"Gift_Send_Group"}}})", false},
      {R"({"id":50001,"body":{"type":"gift_send_single"}})", false},
  };
  for (const Case& c : cases) {
    KRMsgItemInfo item;
    item.msgType = KRMsgType::kEventBody;
    item.setMsgBody(std::string(c.body));
    EXPECT_EQ(item.isSystemMsgType(), c.systemLine) << c.body;
  }
}

// The two checks accept separate sets of ids, and no id in the table satisfies both. Ids are
// matched as whole text: "17", "G7" and " 1" contain an accepted id but are refused, and so is the
// empty id.
TEST_F(KRMsgItemInfoTest, SystemPeerIds) {
  struct Case {
    const char* peer;
    bool systemUid;
    bool systemConversation;
  } cases[] = {
      {"7100", true, false}, {"7110", true, false},  {"7120", true, false}, {"7130", true, false},
      {"7140", false, false}, {"1", false, true},    {"4", false, true},    {"7", false, true},
      {"8", false, false},   {"0", false, false},    {"G7", false, false},  {"G300123", false, false},
      {"", false, false},    {"17", false, false},   {" 1", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KRMsgItemInfo::isFromSystem(c.peer), c.systemUid) << c.peer;
    EXPECT_EQ(KRMsgItemInfo::isFromNewSysPeer(c.peer), c.systemConversation) << c.peer;
  }
}

}  // namespace
}  // namespace parlix
