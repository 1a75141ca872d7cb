// Custom bodies (type 50003): the showable-kind test and the accessors of
// whispers, expressions, shared feeds, rich content and call records.
#include <gtest/gtest.h>

#include <filesystem>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/test/RecordTestSupport.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Sandbox.h"

namespace parlix {
namespace kr_msg_item_info_custom_test {

using Json = nlohmann::json;
using Text = std::optional<std::string>;

// Records the whisper picture paths asked for; everything else is unused.
class FakeMsgManager : public KRMsgManagerService {
 public:
  // Directory that downloadFilePathFor puts in front of the file name. The test sets it before it
  // registers the manager, so the paths land in the sandbox's caches folder.
  std::string folder;
  ConversationPtr getConversationByUserId(const std::string&) override { return nullptr; }
  ConversationPtr getAndCreateConversationByUserId(const std::string&) override { return nullptr; }
  uint64_t getMsgId() override { return 0; }
  uint64_t getCreateTime() override { return 0; }
  // The path depends on nothing but the folder and the address, so asking twice within one run
  // gives the same file. DownloadedWhisperPictureAndItsKind relies on that: it asks for the path
  // itself, writes bytes there, and expects the record to find them. std::hash promises equal
  // results within a single run of the program, so these names must not be stored between runs.
  std::string downloadFilePathFor(const std::string& url) override {
    return folder + "/whipserImages" + std::to_string(std::hash<std::string>()(url));
  }
  void noticeShiledGroupUnreadedNumChanged(const ConversationPtr&) override {}
  int remindTagAtGroup(const std::string&) override { return -1; }
  int remindIndexWith(const std::optional<std::string>&) override { return -1; }
  std::vector<MsgItemPtr> getLocalLatestMessagesForUserId(const std::string&, int) override {
    return {};
  }
  void deleteMsgWithMsgItem(const MsgItemPtr&, const std::string&) override {}
  std::vector<std::string> getGreetConversationUnreadedMsgUids(const std::string&) override {
    return {};
  }
  void setMsgReadedForConversation(const ConversationPtr&) override {}
  void changeMsgNotifyStyle(const ConversationPtr&) override {}
  bool setConversationIsChatRoom(int, const std::string&) override { return true; }
  void clearAllMsgsByUserId(const std::string&) override {}
};

// Builds records from named fixtures or from bodies written in place. The type code is a separate
// argument, so one body can be read under a foreign type to show which accessors check msgType and
// which look at the body alone.
class KRMsgItemInfoCustomTest : public test::RecordTest {
 protected:
  // A message of the given type whose content is a fixture of msg_custom.json.
  static KRMsgItemInfo message(const std::string& name, int32_t type = KRMsgType::kCustomBody) {
    return test::messageWithContent(type, test::recordFixture("msg_custom.json", name));
  }
  // For small variations of a body that would not be worth an entry in the fixture file.
  static KRMsgItemInfo withBody(const Json& body, int32_t type = KRMsgType::kCustomBody) {
    return test::messageWithBody(type, body);
  }
};

// The id decides first: 10003 is accepted even as text, 21005 is refused, and a whisper body
// without an id is refused too. Under 50003 a missing body, type or data is accepted, and so is an
// unfamiliar kind. The voice_chat rows are the strict ones: once data is present it must be an
// object with a non-empty text desc, so {}, "", 5 and a plain string all fail.
TEST_F(KRMsgItemInfoCustomTest, ShowableKindsOfReceivedContent) {
  struct Case {
    const char* content;
    bool known;
  } cases[] = {
      {"null", true},
      {R"({"id":1,"body":{"text":"hi"}})", true},
      {R"({"id":"10003","body":{}})", true},
      {R"({"id":21005,"body":{}})", false},
      {R"({"body":{"type":"whisper"}})", false},
      {R"({"id":50003,"body":{"type":"whisper","data":{}}})", true},
      {R"({"id":50003,"body":"{\"type\":\"share_link\",\"data\":{}}"})", true},
      {R"({"id":50003,"body":{"type":"gift_send_single"}})", true},
      // Kinds are read lower-cased everywhere, so the test does too.
      {R"({"id":50003,"body":{"type":"Whisper","data":{}}})", true},
      {R"({"id":50003,"body":{"type":"RICH_CONTENT","data":{}}})", true},
      {R"({"id":50003,"body":{"data":{}}})", true},
      {R"({"id":50003,"body":{}})", true},
      {R"({"id":50003})", true},
      {R"({"id":50003,"body":{"type":"voice_chat"}})", true},
      {R"({"id":50003,"body":{"type":"voice_chat","data":{"desc":"[语音通话]"}}})", true},
      {R"({"id":50003,"body":{"type":"voice_chat","data":{}}})", false},
      {R"({"id":50003,"body":{"type":"voice_chat","data":{"desc":""}}})", false},
      {R"({"id":50003,"body":{"type":"voice_chat","data":{"desc":5}}})", false},
      {R"({"id":50003,"body":{"type":"voice_chat","data":"text"}})", false},
      {R"({"id":50003,"body":{"type":"new_kind","data":{"desc":"[新消息]"}}})", true},
  };
  for (const Case& c : cases) {
    // The parse result is dereferenced unchecked, so a new row must hold valid JSON. The row's
    // text is printed on failure because the table has no other label.
    EXPECT_EQ(KRMsgItemInfo::isKnownMsgWhisperType(*base::json::parse(c.content)), c.known)
        << c.content;
  }
}

// Reads one whisper body three ways: as an object, as JSON text, and under a foreign type code.
// The user id is set first because isShieldBySender compares the shield list with whoever is
// signed in at the moment of the call.
TEST_F(KRMsgItemInfoCustomTest, WhisperPictureAccessors) {
  engine_->setUid("10086532");
  KRMsgItemInfo whisper = message("whisper");
  EXPECT_EQ(whisper.typeOfWhisperMsg(), "whisper");
  EXPECT_EQ(whisper.descOfWhisperMsg(), "[悄悄话]");
  EXPECT_EQ(whisper.conversationIDOfWhisperMsg(), "w-20240616-88231");
  // A picture id that is not a web address is placed between the service's base address,
  // "/limitpic/" and a closing "/0".
  EXPECT_EQ(whisper.urlOfWhisperMsg(), base() + "/limitpic/7a1c9e0f33d2/0");
  EXPECT_EQ(whisper.timeleftOfWhisperMsg(), 6);
  EXPECT_EQ(whisper.imageSizeOfWhispterMsg(), 204800u);
  EXPECT_EQ(whisper.shieldMembersOfWhispterMsg(), (std::vector<std::string>{"10086532", "20031"}));
  EXPECT_TRUE(whisper.isShieldBySender());
  // The new id is the listed "10086532" without its last digit, so a prefix or substring match
  // would wrongly answer true here. Changing it on the same record also shows that the answer is
  // not remembered.
  engine_->setUid("1008653");
  EXPECT_FALSE(whisper.isShieldBySender());

  // The body arrives as JSON text with a mixed-case kind and a web address.
  KRMsgItemInfo web = message("whisper_web_picture");
  EXPECT_EQ(web.typeOfWhisperMsg(), "whisper_emoji");
  // The kind is lower-cased when read, but the address keeps its capitals.
  EXPECT_EQ(web.urlOfWhisperMsg(), "HTTP://cdn.example.cn/limitpic/ab12/0");
  EXPECT_EQ(web.conversationIDOfWhisperMsg(), "88232");
  EXPECT_EQ(web.timeleftOfWhisperMsg(), 10);
  EXPECT_EQ(web.imageSizeOfWhispterMsg(), 0u);
  // A body without a shield list gives no value, which callers can tell from an empty list.
  EXPECT_FALSE(web.shieldMembersOfWhispterMsg());

  // The same body under another type code: only the type-free readers answer.
  KRMsgItemInfo text = message("whisper", KRMsgType::kText);
  EXPECT_EQ(text.descOfWhisperMsg(), "[悄悄话]");
  EXPECT_EQ(text.conversationIDOfWhisperMsg(), "w-20240616-88231");
  EXPECT_FALSE(text.urlOfWhisperMsg());
  EXPECT_EQ(text.timeleftOfWhisperMsg(), 0);
  EXPECT_EQ(text.imageSizeOfWhispterMsg(), 0u);
  EXPECT_FALSE(text.shieldMembersOfWhispterMsg());
  // Puts back an id that is on the shield list, so the false below can come from nothing but the
  // type code.
  engine_->setUid("10086532");
  EXPECT_FALSE(text.isShieldBySender());
}

TEST_F(KRMsgItemInfoCustomTest, WhisperAddressRules) {
  struct Case {
    // Held as Json rather than text so that the table can include null and a bare number.
    Json imageUrl;
    Text expected;
  } cases[] = {
      {"pic01", "/limitpic/pic01/0"},
      {"https://cdn.example.cn/x.jpg", "https://cdn.example.cn/x.jpg"},
      {"HtTp://cdn.example.cn/x.jpg", "HtTp://cdn.example.cn/x.jpg"},
      {"", std::nullopt},
      {nullptr, std::nullopt},
      {12345, "/limitpic/12345/0"},
  };
  for (const Case& c : cases) {
    KRMsgItemInfo item = withBody({{"type", "whisper"}, {"data", {{"whisper", {{"image_url", c.imageUrl}}}}}});
    Text expected = c.expected;
    // Rows beginning with a slash are completed with the service's base address at run time; web
    // addresses are compared as written. The check for a value comes first because two rows expect
    // none, and front() needs a non-empty string.
    if (expected && expected->front() == '/') expected = base() + *expected;
    EXPECT_EQ(item.urlOfWhisperMsg(), expected) << c.imageUrl;
  }
}

TEST_F(KRMsgItemInfoCustomTest, WhisperSoundAccessors) {
  KRMsgItemInfo voice = message("whisper_voice");
  EXPECT_EQ(voice.urlOfAudioWhisperMsg(), base() + "/limitpic/v9c01d/0");
  EXPECT_EQ(voice.timeWithAudioWhisper(), 12);
  EXPECT_EQ(voice.typeOfAudioWhisper(), "amr");

  // The sound's object is present but empty: address and format come back without a value, while
  // the length falls back to 0.
  KRMsgItemInfo bare = withBody({{"type", "whisper_voice"}, {"data", {{"whisper_voice", Json::object()}}}});
  EXPECT_FALSE(bare.urlOfAudioWhisperMsg());
  EXPECT_EQ(bare.timeWithAudioWhisper(), 0);
  EXPECT_FALSE(bare.typeOfAudioWhisper());
}

// The limit is 86400 seconds and the comparison is strict: a record exactly one day old is still
// valid, and one second more makes it overdue. A creation time of 0 counts as long past. The clock
// is pinned so that these edges are exact.
TEST_F(KRMsgItemInfoCustomTest, WhisperExpiresAfterOneDay) {
  env_.setWallClock(1718500000);
  struct Case {
    uint64_t createTime;
    bool overdue;
  } cases[] = {{1718500000, false}, {1718500000 - 86400, false}, {1718500000 - 86401, true}, {0, true}};
  for (const Case& c : cases) {
    KRMsgItemInfo item;
    item.msgType = KRMsgType::kText;  // any type
    item.createTime = c.createTime;
    EXPECT_EQ(item.isWhisperMsgOverdue(), c.overdue) << c.createTime;
  }
}

// The flag may be stored as a boolean, as the text "1" or as a number. A missing key or a missing
// extension means not clicked. The picture row carries a true flag and still answers false, so the
// type code is checked as well.
TEST_F(KRMsgItemInfoCustomTest, ClickedFlagComesFromTheExtension) {
  struct Case {
    int32_t type;
    Text ext;
    bool clicked;
  } cases[] = {
      {KRMsgType::kCustomBody, R"({"whisperMsgIsClicked":true})", true},
      {KRMsgType::kCustomBody, R"({"whisperMsgIsClicked":"1"})", true},
      {KRMsgType::kCustomBody, R"({"whisperMsgIsClicked":0})", false},
      {KRMsgType::kCustomBody, R"({"uinfo":{}})", false},
      {KRMsgType::kCustomBody, std::nullopt, false},
      {KRMsgType::kPicture, R"({"whisperMsgIsClicked":true})", false},
  };
  for (const Case& c : cases) {
    KRMsgItemInfo item;
    item.msgType = c.type;
    item.setExtContent(c.ext);
    EXPECT_EQ(item.isWhisperMessageClicked(), c.clicked) << c.ext.value_or("nil");
  }
}

TEST_F(KRMsgItemInfoCustomTest, DownloadedWhisperPictureAndItsKind) {
  KRMsgItemInfo whisper = message("whisper");
  // Starts as true so that the false expected after the failed call proves the method resets its
  // out parameter even when it returns no bytes.
  bool isGif = true;
  EXPECT_FALSE(whisper.getWhisperMsgImage(&isGif));  // no message manager
  EXPECT_FALSE(isGif);

  auto manager = std::make_shared<FakeMsgManager>();
  manager->folder = base::Sandbox::cachesPath();
  std::filesystem::create_directories(manager->folder);
  EngineServices::setMsgManager(manager);
  // Set again because the previous call cleared it; otherwise the next check would pass without
  // the method touching the flag.
  isGif = true;
  EXPECT_FALSE(whisper.getWhisperMsgImage(&isGif));  // not downloaded yet
  EXPECT_FALSE(isGif);

  // Uses the address the record itself reports, so the file written here is the one the record
  // looks up.
  std::string path = manager->downloadFilePathFor(*whisper.urlOfWhisperMsg());
  // Opens with the GIF89a signature. The path has no file extension, so the kind has to be
  // recognised from the bytes.
  base::Data gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
  ASSERT_TRUE(base::file::writeAtomically(path, gif));
  auto bytes = whisper.getWhisperMsgImage(&isGif);
  EXPECT_EQ(bytes, gif);
  EXPECT_TRUE(isGif);

  // The usual opening bytes of a JPEG, written over the same path. The flag must fall from true
  // back to false, which shows that neither the bytes nor the kind is kept from the earlier read.
  base::Data jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10};
  ASSERT_TRUE(base::file::writeAtomically(path, jpeg));
  EXPECT_EQ(whisper.getWhisperMsgImage(&isGif), jpeg);
  EXPECT_FALSE(isGif);
}

// Both times come from the configuration's "variables" object and fall back separately: 3 for
// pictures and 5 for animated ones. In the third row whisper_time is 2 while the missing
// emoji_whisper_time still gives 5. A "variables" entry that is not an object counts as absent.
TEST_F(KRMsgItemInfoCustomTest, WhisperDisplayTimesFromTheConfiguration) {
  struct Case {
    Json config;
    // Json, because the accessor hands the configured value over in its own form: the text "4"
    // stays text and does not equal the number 4.
    Json picture;
    Json gif;
  } cases[] = {
      {Json::object(), 3, 5},
      {{{"variables", {{"whisper_time", "4"}, {"emoji_whisper_time", 8}}}}, "4", 8},
      {{{"variables", {{"whisper_time", 2}}}}, 2, 5},
      {{{"variables", "whisper_time"}}, 3, 5},
  };
  for (const Case& c : cases) {
    engine_->setGlobalDefaultConfig(c.config);
    EXPECT_EQ(KRMsgItemInfo::timeLenghtOfWhisperMsg(), c.picture) << c.config;
    EXPECT_EQ(KRMsgItemInfo::timeLenghtOfGifWhisperMsg(), c.gif) << c.config;
  }
}

TEST_F(KRMsgItemInfoCustomTest, ExpressionAccessors) {
  EXPECT_EQ(message("emoji_daub_name").emojiNameOfEmojiDaubMsg(), "haha_02.gif");
  EXPECT_EQ(message("emoji_daub_url").emojiNameOfEmojiDaubMsg(), "emoji/system/wow.gif");
  // The name is found under a foreign type code too, so this accessor goes by the body and not by
  // msgType.
  EXPECT_EQ(message("emoji_daub_name", KRMsgType::kText).emojiNameOfEmojiDaubMsg(), "haha_02.gif");
  EXPECT_FALSE(message("whisper").emojiNameOfEmojiDaubMsg());
  EXPECT_FALSE(message("whisper", KRMsgType::kText).emojiNameOfEmojiDaubMsg());

  EXPECT_EQ(message("emoji_diy").diyEmojiUrl(), "https://cdn.example.cn/diy/31.png");
  EXPECT_EQ(message("emoji_diy", KRMsgType::kPicture).diyEmojiUrl(), "https://cdn.example.cn/diy/31.png");
  EXPECT_FALSE(message("emoji_daub_name", KRMsgType::kText).diyEmojiUrl());
  EXPECT_FALSE(message("whisper").diyEmojiUrl());  // no "emoji_url" in the kind's object

  struct Case {
    const char* name;
    const char* path;
  } cases[] = {
      {"haha.gif", "/emoji/system/haha.gif"},
      {"emoji/system/wow.gif", "/emoji/system/wow.gif"},
      {"/emoji/system/wow.gif", "/emoji/system/wow.gif"},
      {"pack2/cry.gif", "/emoji/system/pack2/cry.gif"},
  };
  // A bare name is placed under /emoji/system/, and a subfolder such as "pack2/cry.gif" goes there
  // whole. A name that already starts with emoji/system/ is not prefixed twice; it gets just the
  // leading slash if that is missing.
  for (const Case& c : cases) {
    EXPECT_EQ(KRMsgItemInfo::composeEmojiDaubMsgUrl(c.name), base() + c.path) << c.name;
  }
}

TEST_F(KRMsgItemInfoCustomTest, SharedFeedCard) {
  KRMsgItemInfo card = message("share_feed");
  EXPECT_EQ(card.feedIDOfShareFeedMsg(), "9912003");
  EXPECT_EQ(card.feedNameOfShareFeedMsg(), "林小雨");
  EXPECT_EQ(card.feedPicUrlOfShareFeedMsg(), "640-480-5f2a9c1e0b");
  EXPECT_EQ(card.feedDescOFShareFeedMsg(), "香山红叶徒步，周六早上八点东门集合");
  EXPECT_EQ(card.feedGroupNameOfShareFeedMsg(), "北京徒步群");
  EXPECT_EQ(card.feedTypeNameOfShareFeedMsg(), "activity");

  KRMsgItemInfo asText = message("share_feed", KRMsgType::kText);
  EXPECT_FALSE(asText.feedIDOfShareFeedMsg());
  EXPECT_EQ(asText.feedTypeNameOfShareFeedMsg(), "activity");  // any kind, any type
  EXPECT_FALSE(message("whisper").feedNameOfShareFeedMsg());
  // For a whisper this returns the same text as descOfWhisperMsg, since the accessor does not
  // check the kind.
  EXPECT_EQ(message("whisper").feedTypeNameOfShareFeedMsg(), "[悄悄话]");
}

// An index outside the list is moved to the nearest end: with three entries, -5 reads entry 0 and
// 99 reads entry 2.
TEST_F(KRMsgItemInfoCustomTest, RichContentEntriesAreClampedToTheList) {
  KRMsgItemInfo rich = message("rich_content");
  EXPECT_EQ(rich.countOfRichMsg(), 3);
  struct Case {
    int32_t index;
    const char* title;
    const char* img;
    const char* href;
    const char* desc;
  } cases[] = {
      {-5, "本周热门活动", "img://pic/aa01", "parlix://openwebview?url=a", "周末去哪儿"},
      {0, "本周热门活动", "img://pic/aa01", "parlix://openwebview?url=a", "周末去哪儿"},
      {1, "新群推荐", "img://pic/aa02", "parlix://group/300123", "北京徒步群"},
      {99, "小编有话说", "img://pic/aa03", "parlix://feed/9912003", "欢迎投稿"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rich.composeRichMsgTitleAtIndex(c.index), c.title) << c.index;
    EXPECT_EQ(rich.imageUrlWithRichMsgAtIndex(c.index), c.img) << c.index;
    EXPECT_EQ(rich.msgHrefWithRichMsgAtIndex(c.index), c.href) << c.index;
    EXPECT_EQ(rich.composeRichMsgDescriptAtIndex(c.index), c.desc) << c.index;
  }
  EXPECT_EQ(rich.timeWithRichMsg(), "6月16日");
  EXPECT_EQ(message("rich_content_plain_date").timeWithRichMsg(), "2024-06-16 09:12");

  // Three ways to have no entries: a foreign type code, another kind, and an empty list. The empty
  // list matters most, because clamping has no entry to land on and must give no value.
  for (KRMsgItemInfo none : {message("rich_content", KRMsgType::kText), message("whisper"),
                             withBody({{"type", "rich_content"}, {"data", {{"contents", Json::array()}}}})}) {
    EXPECT_EQ(none.countOfRichMsg(), 0);
    EXPECT_FALSE(none.composeRichMsgTitleAtIndex(0));
    EXPECT_FALSE(none.timeWithRichMsg());
  }
}

// The text depends on the status and, for 0, 1 and 3, on who placed the call: status 3 reads as no
// answer to the caller and as a missed call to the other side. Status 2 shows the duration, 65
// seconds as 01:05, to both. A status given as text is read as a number, and 4 and -1 have no
// text.
TEST_F(KRMsgItemInfoCustomTest, CallRecordTexts) {
  struct Case {
    Json status;
    bool outgoing;
    Text text;
  } cases[] = {
      {0, true, "语音通话结束"},
      {0, false, "您有未接来电"},
      {1, true, "语音通话:无应答"},
      {1, false, "语音通话结束"},
      {2, true, "语音通话时间:01:05"},
      {2, false, "语音通话时间:01:05"},
      {3, true, "语音通话:无应答"},
      {3, false, "您有未接来电"},
      {"3", false, "您有未接来电"},
      {4, true, std::nullopt},
      {-1, false, std::nullopt},
  };
  for (const Case& c : cases) {
    KRMsgItemInfo call = withBody(
        {{"type", "voice_chat"}, {"data", {{"callmsg", {{"CallStatus", c.status}, {"callTime", 65}}}}}});
    EXPECT_EQ(call.voiceChatStatues(c.outgoing), c.text) << c.status << " " << c.outgoing;
  }
  EXPECT_EQ(message("voice_chat").voiceChatStatues(true), "语音通话时间:01:05");
  // Without a data object there is no text at all, unlike the empty object below.
  EXPECT_FALSE(withBody({{"type", "voice_chat"}}).voiceChatStatues(true));
  // Without a call object the status reads as 0.
  EXPECT_EQ(withBody({{"type", "voice_chat"}, {"data", Json::object()}}).voiceChatStatues(false),
            "您有未接来电");
}

// Below an hour the form is minutes and seconds; from 3600 on, hours are added: 3725 is 1 hour, 2
// minutes and 5 seconds, "01:02:05". Fields are padded to two characters but not cut, so 100 hours
// keeps three digits. A negative count keeps its sign in the field it falls into: -5 leaves 0
// minutes and a remainder of -5.
TEST_F(KRMsgItemInfoCustomTest, CallDurationTexts) {
  struct Case {
    int32_t seconds;
    const char* text;
  } cases[] = {
      {0, "00:00"},      {5, "00:05"},        {65, "01:05"},         {3599, "59:59"},
      {3600, "01:00:00"}, {3725, "01:02:05"}, {360000, "100:00:00"}, {-5, "00:-5"},
      {-3600, "-1:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KRMsgItemInfo::timeTostring(c.seconds), c.text) << c.seconds;
  }
}

}  // namespace
}  // namespace parlix
