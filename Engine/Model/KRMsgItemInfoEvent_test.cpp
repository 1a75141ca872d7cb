// Event bodies (notices, recommendations, gifts): the "data"-first lookup,
// parties, actions, picture addresses, icons and gift accessors.
#include <gtest/gtest.h>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/test/RecordTestSupport.h"
#include "platform/base/Json.h"

namespace parlix {
namespace kr_msg_item_info_event_test {

using Json = nlohmann::json;
using Text = std::optional<std::string>;

// Two ways to get a message: a recorded one by name, for realistic bodies, or one built around a
// body written in the test, for single odd entries.
class KRMsgItemInfoEventTest : public test::RecordTest {
 protected:
  // The message type is taken from the recorded content's own "id", so type and body cannot
  // disagree.
  static KRMsgItemInfo event(const std::string& name) {
    Json content = test::recordFixture("msg_events.json", name);
    return test::messageWithContent(content["id"].get<int32_t>(), content);
  }
  // Bodies are treated as events, type 50001, unless a test asks for another type.
  static KRMsgItemInfo withBody(const Json& body, int32_t type = KRMsgType::kEventBody) {
    return test::messageWithBody(type, body);
  }
};

// Reads one complete comment notice through nearly every accessor, so a change in the lookup or in
// a party's field names shows up here first.
TEST_F(KRMsgItemInfoEventTest, FeedCommentNotice) {
  KRMsgItemInfo notice = event("feed_comment");
  EXPECT_EQ(notice.bodyType(), "comment");
  EXPECT_EQ(notice.bodyDesc(), "评论了你的动态");
  EXPECT_EQ(notice.bodyHref(), "parlix://showfeed/9912003");
  EXPECT_EQ(notice.business_id(), "feed_comment_5567123");
  EXPECT_EQ(notice.srcDes(), "老周");
  EXPECT_EQ(notice.srcHref(), "parlix://user/20031");
  EXPECT_EQ(notice.objectDes(), "周末去爬山");
  EXPECT_EQ(notice.objectType(), "status");
  EXPECT_EQ(notice.objectHref(), "parlix://showfeed/9912003");
  EXPECT_EQ(notice.targetDes(), "北京徒步群");
  EXPECT_EQ(notice.targetHref(), "parlix://group/300123");
  EXPECT_EQ(notice.actionID(), "reply");
  EXPECT_EQ(notice.actionHref(), "parlix://showfeed/9912003?reply=1");
  // Parameter values keep their JSON types: fid stays text and cid stays a number.
  EXPECT_EQ(notice.actionParams(), Json({{"fid", "9912003"}, {"cid", 2}}));
  EXPECT_EQ(notice.combinedDes(), "老周 评论了你的动态");
  EXPECT_EQ(notice.srcAvatar(), base() + "/avatar/20031/c0ffee12/0/140");
  // The object's picture is asked for twice, and only the last path segment, 140 or 400, may
  // differ.
  EXPECT_EQ(notice.objectAvatar(), base() + "/pic/5f2a9c1e0b/140");
  EXPECT_EQ(notice.objectFeedUrl(), base() + "/pic/5f2a9c1e0b/400");
  // An https picture is passed through as it stands, with neither the picture host nor a size
  // added.
  EXPECT_EQ(notice.targetAvatar(), "https://cdn.example.cn/g/300123.png");
  Json actions = notice.extActions();
  // Must hold before the first entry is indexed below.
  ASSERT_TRUE(actions.is_array());
  EXPECT_EQ(KRMsgItemInfo::extActionHref(actions[0]), "parlix://notice/ignore");
  EXPECT_EQ(KRMsgItemInfo::defaultAvatar(notice.srcDic()), "defaultavatar_110x110");
  EXPECT_EQ(KRMsgItemInfo::roleTypeOf(notice.srcDic()), "user");
  EXPECT_TRUE(notice.isSysEventType());
  EXPECT_TRUE(notice.isFeedCommentType());
  EXPECT_FALSE(notice.isGiftMsg());
  EXPECT_EQ(notice.feedCommonIcon(), "s_new_feed_comment");
}

TEST_F(KRMsgItemInfoEventTest, DataEntriesComeFirstAndMayBeJsonText) {
  // "data" as JSON text, with the source inside it as JSON text again.
  KRMsgItemInfo nearby = event("nearby_in_data");
  EXPECT_EQ(nearby.bodyType(), "recommend");
  EXPECT_EQ(nearby.bodyDesc(), "有3个人在你附近");
  // The source was text inside text; being able to index it shows that both levels were parsed
  // into objects.
  EXPECT_EQ(nearby.srcDic()["id"], "7120");
  EXPECT_EQ(nearby.srcDes(), "附近小助手");
  EXPECT_EQ(nearby.srcAvatar(), "https://cdn.example.cn/a/7120.png");
  // A party that is absent reads as null, and the picture derived from it is absent as well
  // instead of failing.
  EXPECT_TRUE(nearby.objectDic().is_null());
  EXPECT_FALSE(nearby.objectAvatar());

  // "data" without "desc": the body's own.
  KRMsgItemInfo greet = event("data_without_desc");
  // The fallback works entry by entry: having a "data" object does not stop "desc" from being
  // taken from the body.
  EXPECT_EQ(greet.bodyDesc(), "向你打了个招呼");
  EXPECT_EQ(greet.srcDes(), "老周");
  EXPECT_EQ(greet.combinedDes(), "老周 向你打了个招呼");

  // "data" that is neither an object nor its text is ignored.
  for (const Json& data : {Json(5), Json("not json"), Json("[1,2]"), Json::array({1})}) {
    // Covers a number, text that is no JSON, text holding an array, and an array. None of them can
    // supply entries, so the body's own desc has to come through.
    KRMsgItemInfo item = withBody({{"desc", "自己的"}, {"data", data}});
    EXPECT_EQ(item.bodyDesc(), "自己的") << data;
  }
  // A JSON null inside "data" does not hide the body's own entry.
  EXPECT_EQ(withBody({{"desc", "自己的"}, {"data", {{"desc", nullptr}}}}).bodyDesc(), "自己的");
}

// The same parties written as JSON text, or with the wrong kind of value. Text is parsed and then
// checked for its kind: "[1]" is valid JSON but no object, so the action reads as null, just as
// the plain number 12 does for the object.
TEST_F(KRMsgItemInfoEventTest, PartiesInOtherShapes) {
  KRMsgItemInfo item = withBody({{"source", "{\"desc\":\"老周\",\"href\":\"parlix://user/1\"}"},
                                 {"object", 12},
                                 {"action", "[1]"},
                                 {"extActions", "[{\"href\":\"x\"}]"},
                                 {"ext", "{\"count\":1}"}});
  EXPECT_EQ(item.srcDes(), "老周");
  EXPECT_EQ(item.srcHref(), "parlix://user/1");
  EXPECT_TRUE(item.objectDic().is_null());
  EXPECT_FALSE(item.objectDes());
  EXPECT_TRUE(item.actionDic().is_null());
  // With a null action the parameters are still an empty object, so callers can iterate without a
  // check.
  EXPECT_EQ(item.actionParams(), Json::object());
  EXPECT_EQ(item.extActions(), Json::parse(R"([{"href":"x"}])"));
  EXPECT_EQ(item.bodyExtDic(), Json({{"count", 1}}));
  // There is no desc, so the separating space is left at the end.
  EXPECT_EQ(item.combinedDes(), "老周 ");
}

// Entries are applied in order and the last of two equal names wins. In the second case only one
// of four survives: the first lacks a value, the second a name, and 7 is no object. The name 5
// becomes the key "5" while its value stays a boolean.
TEST_F(KRMsgItemInfoEventTest, ActionParametersInArrayOrder) {
  struct Case {
    const char* action;
    const char* params;
  } cases[] = {
      {R"({"parameters":[{"name":"a","value":1},{"name":"a","value":"2"}]})", R"({"a":"2"})"},
      {R"({"parameters":[{"name":"a"},{"value":1},7,{"name":5,"value":true}]})", R"({"5":true})"},
      {R"({"parameters":"a=1"})", "{}"},
      {"null", "{}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KRMsgItemInfo::actionParamsFor(Json::parse(c.action)), Json::parse(c.params)) << c.action;
  }
}

// The scheme is matched whatever its case, and only img: addresses get the host and the size.
// "img:" has nothing after the colon and gives no address, the same outcome as text that does not
// parse.
TEST_F(KRMsgItemInfoEventTest, PictureAddressesOfTheImgScheme) {
  struct Case {
    Text address;
    int32_t size;
    Text expected;  // a leading "/" stands for the picture host
  } cases[] = {
      {"img://avatar/10/20/0", 140, "/avatar/10/20/0/140"},
      {"IMG://pic/5f2a", 400, "/pic/5f2a/400"},
      {"https://cdn.example.cn/a.png", 140, "https://cdn.example.cn/a.png"},
      {"not a url with spaces", 140, std::nullopt},
      {std::nullopt, 140, std::nullopt},
      {"img:", 140, std::nullopt},
  };
  for (const Case& c : cases) {
    Text expected = c.expected;
    // The host is filled in here because base() belongs to the running fixture and is not a
    // constant that the table could hold.
    if (expected && expected->front() == '/') expected = base() + *expected;
    EXPECT_EQ(KRMsgItemInfo::avatarImgUrlWith(c.address, c.size), expected)
        << c.address.value_or("nil");
  }
}

// The id is the third part counted from the end, with the host included. That is why "host" is the
// answer for an address with just two path segments, and why one segment gives nothing. The img:
// case has no size at its end, so the count lands on 20031.
TEST_F(KRMsgItemInfoEventTest, AvatarIdInsideAnAvatarAddress) {
  struct Case {
    const char* address;
    Text id;
  } cases[] = {
      {"http://img.example.cn/avatar/20031/c0ffee12/0/140", "c0ffee12"},
      {"img://avatar/20031/c0ffee12/0", "20031"},
      {"http://host/a", std::nullopt},
      {"http://host/a/b", "host"},
      {"no address", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KRMsgItemInfo::avatarIDFrom(c.address), c.id) << c.address;
  }
  // The round trip the message manager relies on for a new friend's record.
  std::string address = base() + "/avatar/20031/c0ffee12/0/140";
  // An address with the size appended, as srcAvatar() produces it, must lead back to the id inside
  // it.
  EXPECT_EQ(KRMsgItemInfo::avatarIDFrom(address), "c0ffee12");
}

// Placeholder pictures depend on a party's type and icons on the message's kind. Mixed-case names
// are included in both tables because both are lowercased before they are compared.
TEST_F(KRMsgItemInfoEventTest, PlaceholderPicturesAndIconsByKind) {
  struct Party {
    Json party;
    const char* avatar;
  } parties[] = {
      {{{"type", "USER"}}, "defaultavatar_110x110"},
      {{{"type", "group"}}, "group_avatar_default"},
      {{{"type", "Status"}}, "s_n_feed_img_small"},
      {{{"type", "comment"}}, "s_n_feed_img_small"},
      {{{"type", "topic"}}, "s_chat_info_1"},
      {Json::object(), "s_chat_info_1"},
  };
  for (const Party& p : parties) {
    EXPECT_EQ(KRMsgItemInfo::defaultAvatar(p.party), p.avatar) << p.party;
  }

  // Icon and feedComment are listed separately since they do not go together: "friend_like" has
  // the like icon without being a feed comment, and "greet" merely falls back to the comment icon.
  struct Kind {
    const char* type;
    const char* icon;
    bool feedComment;
  } kinds[] = {
      {"comment", "s_new_feed_comment", true},   {"friend_comment", "s_new_feed_comment", false},
      {"Like", "s_new_feed_like", true},         {"friend_like", "s_new_feed_like", false},
      {"mention", "s_new_feed_at", true},        {"share", "s_new_feed_share", true},
      {"greet", "s_new_feed_comment", false},
  };
  for (const Kind& k : kinds) {
    KRMsgItemInfo item = withBody({{"type", k.type}});
    EXPECT_EQ(item.feedCommonIcon(), k.icon) << k.type;
    EXPECT_EQ(item.isFeedCommentType(), k.feedComment) << k.type;
  }
}

TEST_F(KRMsgItemInfoEventTest, GiftAccessors) {
  // Differs from the receiver 10086532 of both gifts, so the first checks see the real name.
  engine_->setUid("99");
  KRMsgItemInfo group = event("gift_group");
  EXPECT_TRUE(group.isGiftMsg());
  EXPECT_FALSE(group.isSysEventType());
  // Being a gift takes an event out of both the system events and the system lines.
  EXPECT_FALSE(group.isSystemMsgType());
  EXPECT_EQ(group.composeGiftMsgReceiverID(), "10086532");
  EXPECT_EQ(group.composeGiftMsgReceiverName(), "林小雨");
  EXPECT_EQ(group.composeGiftMsgCount(), 2);
  EXPECT_EQ(group.composeGiftImageUrl(), base() + "/pic/c4ke01/0");
  // A picture id that is not one plain name gives no address at all.
  for (const char* id : {"../c4ke01", "a/b", "..", "", "c4ke01?x=1"}) {
    SCOPED_TRACE(id);
    // A copy of the recorded body in which only the picture id is replaced, so a missing address
    // can be put down to the id alone.
    Json body = test::recordFixture("msg_events.json", "gift_group")["body"];
    body["data"]["ext"]["gift_images"]["effect_meta"] = id;
    EXPECT_FALSE(withBody(body).composeGiftImageUrl());
  }

  // The single gift is a custom message, type 50003, so its kind is read by a different route than
  // that of the group gift above.
  KRMsgItemInfo single = test::messageWithContent(
      KRMsgType::kCustomBody, test::recordFixture("msg_custom.json", "gift_single"));
  EXPECT_TRUE(single.isGiftMsg());
  EXPECT_EQ(single.composeGiftMsgReceiverID(), "10086532");
  EXPECT_EQ(single.composeGiftMsgReceiverName(), "林小雨");
  EXPECT_EQ(single.composeGiftMsgCount(), 3);
  EXPECT_EQ(single.composeGiftImageUrl(), base() + "/pic/9f8e7d6c/0");

  // The items are the ones already read under uid 99. Their answer has to change with the uid, so
  // the receiver's name must not be kept inside the item.
  engine_->setUid("10086532");
  EXPECT_EQ(group.composeGiftMsgReceiverName(), "你");
  EXPECT_EQ(single.composeGiftMsgReceiverName(), "你");

  // The gift kind of a type 50003 message is its custom kind, of 50001 the event name.
  KRMsgItemInfo notGift = event("feed_comment");
  EXPECT_FALSE(notGift.composeGiftMsgReceiverID());
  EXPECT_FALSE(notGift.composeGiftMsgReceiverName());
  // Zero is the answer for a message that is no gift; the count alone cannot tell that apart from
  // a gift without a count.
  EXPECT_EQ(notGift.composeGiftMsgCount(), 0);
  KRMsgItemInfo eventKindOnCustom =
      withBody({{"data", {{"type", "gift_send_group"}}}, {"ext", {{"count", 1}}}}, KRMsgType::kCustomBody);
  // The gift name sits in "data", where only events look for their kind. As a custom message this
  // is no gift, and its count of 1 is reported as 0.
  EXPECT_FALSE(eventKindOnCustom.isGiftMsg());
  EXPECT_EQ(eventKindOnCustom.composeGiftMsgCount(), 0);
}

// An item with a type and no body must be readable through every accessor used here: texts are
// absent, parties are null and nothing fails.
TEST_F(KRMsgItemInfoEventTest, NoBodyReadsAsNothing) {
  KRMsgItemInfo empty;
  empty.msgType = KRMsgType::kEventBody;
  EXPECT_FALSE(empty.bodyType());
  EXPECT_FALSE(empty.bodyDesc());
  EXPECT_TRUE(empty.srcDic().is_null());
  EXPECT_FALSE(empty.srcAvatar());
  EXPECT_TRUE(empty.extActions().is_null());
  EXPECT_EQ(empty.combinedDes(), " ");
  // With no kind to say that it is a gift, an event is still classed as a system event.
  EXPECT_TRUE(empty.isSysEventType());
  EXPECT_FALSE(empty.isGiftMsg());
  EXPECT_FALSE(empty.composeGiftImageUrl());
}

}  // namespace
}  // namespace parlix
