// Sentences of group events, notices, gifts and feed messages.
#include <gtest/gtest.h>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Model/test/RecordTestSupport.h"
#include "platform/base/Json.h"

namespace parlix {
namespace kr_msg_item_info_display_test {

using Json = nlohmann::json;
using Text = std::optional<std::string>;

using test::messageWithBody;

// The two members and the group carry numeric ids, while the member-event cases further down use
// text ids. The sentences built from these records show only nicknames and group names, so the ids
// matter only where a signed-in uid is compared.
const Json kUser = {{"id", 20031}, {"nickname", "老周"}};
const Json kToUser = {{"id", 10086532}, {"nickname", "林小雨"}};
const Json kGroup = {{"id", 300123}, {"name", "北京徒步群"}};

class KRMsgItemInfoDisplayTest : public test::RecordTest {};

// Covers the one-line sentence for each group event. CHANGE_PROPERTY and role are accepted as a
// number or as decimal text ("2" and 2 select the same wording). An unknown or missing property
// still gives the general sentence, while an unknown role, 5 here, gives none. Types 31002 and
// 31009 yield nothing from this composer; composeSystemNotify words them instead.
TEST_F(KRMsgItemInfoDisplayTest, GroupEventLines) {
  struct Case {
    int32_t type;
    Json body;
    // std::nullopt means "no sentence at all" and is not equal to an empty string, so a composer
    // that returned "" for an unsupported type would fail.
    Text text;
  } cases[] = {
      {31004, {{"CHANGE_PROPERTY", 3}}, "群组位置变化"},
      {31004, {{"CHANGE_PROPERTY", "2"}}, "群组自定义属性发生了改变"},
      {31004, {{"CHANGE_PROPERTY", 1}}, "群组基本资料发生了改变"},
      {31004, {{"CHANGE_PROPERTY", 9}}, "群组设置变更"},
      {31004, Json::object(), "群组设置变更"},
      {31005, {{"user", kUser}}, "老周 退出了该群组 "},
      {31005, {{"user", kUser}, {"description", "老周 离开了群"}}, "老周 离开了群"},
      {31006, {{"user", kUser}}, "老周 被请出该群组"},
      {31007, {{"user", kUser}, {"touser", kToUser}}, "群主由 老周 变为 林小雨 "},
      {31008, {{"touser", kToUser}, {"role", 1}}, " 林小雨 被设置为普通成员"},
      {31008, {{"touser", kToUser}, {"role", 2}}, " 林小雨 被设置为VIP"},
      {31008, {{"touser", kToUser}, {"role", "3"}}, " 林小雨 被设置为管理员"},
      {31008, {{"touser", kToUser}, {"role", 4}}, " 林小雨 被设置为创建者"},
      {31008, {{"touser", kToUser}, {"role", 5}}, std::nullopt},
      {31010, Json::object(), "该群组已被解散"},
      {31011, {{"user", kUser}}, " 老周 加入该群组"},
      {31011, Json::object(), "  加入该群组"},  // a missing name shows as nothing
      {31009, {{"group", kGroup}}, std::nullopt},
      {31002, {{"user", kUser}}, std::nullopt},
      {1, {{"text", "你好"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The spaces at the start, end and middle of the expected sentences are part of the
    // comparison; trimming them in the composer breaks these cases.
    EXPECT_EQ(messageWithBody(c.type, c.body).composeSystemMsgBody(), c.text)
        << c.type << " " << c.body;
  }
}

// Member events name the kind of group they happen in, and the member the
// event is about reads his removal addressed to him.
TEST_F(KRMsgItemInfoDisplayTest, MemberEventsNameTheGroupKindAndAddressTheSignedInMember) {
  // The pair cat1/cat2 picks the noun: 2/1 reads as 盟, 3/0 as 聊天室 and 1/0 as 群组. A body without a
  // group falls back to 群组.
  const Json union_ = {{"id", "300200"}, {"name", "户外联盟"}, {"cat1", 2}, {"cat2", 1}};
  const Json room = {{"id", "300201"}, {"name", "火锅局"}, {"cat1", 3}, {"cat2", 0}};
  const Json plain = {{"id", "300202"}, {"name", "徒步群"}, {"cat1", 1}, {"cat2", 0}};
  const Json me = {{"id", "20031"}, {"nickname", "老周"}};
  const Json other = {{"id", "20032"}, {"nickname", "杰哥Jay"}};
  // Must be set before the sentences are composed: the rows about `me` expect "你" only because
  // this uid equals that member's id.
  engine_->setUid("20031");
  // The removal event, 31006, is the one whose wording turns to "你". One row names the member by
  // "uid" instead of "id" and must match the signed-in uid just the same.
  struct Case {
    int32_t type;
    Json user;
    Json group;
    Text text;
  } cases[] = {
      {31005, other, union_, "杰哥Jay 退出了该盟 "},
      {31005, other, room, "杰哥Jay 退出了该聊天室 "},
      {31005, other, plain, "杰哥Jay 退出了该群组 "},
      {31006, other, union_, "杰哥Jay 被请出该盟"},
      {31006, other, plain, "杰哥Jay 被请出该群组"},
      {31006, me, union_, "你被请出该盟"},
      {31006, me, plain, "你被请出该群组"},
      {31006, me, Json(), "你被请出该群组"},
      {31006, {{"uid", "20031"}, {"nickname", "老周"}}, room, "你被请出该聊天室"},
      {31011, other, union_, " 杰哥Jay 加入该盟"},
      {31011, other, room, " 杰哥Jay 加入该聊天室"},
      {31011, other, Json(), " 杰哥Jay 加入该群组"},
  };
  for (const Case& c : cases) {
    Json body = {{"user", c.user}};
    // A null group is left out of the body altogether, so those rows exercise a missing "group"
    // key rather than one holding null.
    if (!c.group.is_null()) body["group"] = c.group;
    EXPECT_EQ(messageWithBody(c.type, body).composeSystemMsgBody(), c.text) << c.type << " " << body;
  }
  // Signed out, nobody is "你".
  engine_->setUid("");
  // Same member and same event as the "你" rows; only the uid differs, so the nickname has to come
  // back.
  EXPECT_EQ(messageWithBody(31006, {{"user", me}}).composeSystemMsgBody(), "老周 被请出该群组");
}

// Fixes which sentence wins when a body offers several. For an event it is "desc", looked up in
// "data" before the body itself, and "description" is passed over.
TEST_F(KRMsgItemInfoDisplayTest, EventLinesUseTheEventSentence) {
  // Three different texts compete here, so the result shows which entry was read: the "desc"
  // nested in "data".
  KRMsgItemInfo event = messageWithBody(
      50001, {{"type", "comment"}, {"description", "服务端的句子"}, {"desc", "外层"}, {"data", {{"desc", "评论了你"}}}});
  EXPECT_EQ(event.composeSystemMsgBody(), "评论了你");
  // A gift is no system event: its description is used like any other.
  KRMsgItemInfo gift =
      messageWithBody(50001, {{"type", "gift_send_group"}, {"description", "服务端的句子"}});
  EXPECT_EQ(gift.composeSystemMsgBody(), "服务端的句子");
  // Without a description a gift gets no sentence here; composeGiftMsgDesc is what words it.
  EXPECT_FALSE(messageWithBody(50001, {{"type", "gift_send_group"}}).composeSystemMsgBody());
}

// composeSpecialMsg answers for 32006 and 32001, with "系统消息" standing in for a missing
// description. Type 31004 gets nothing even though its body has a description. For a 32001 without
// description, composeSystemNotify returns no text, so the two composers are not interchangeable.
TEST_F(KRMsgItemInfoDisplayTest, SpecialNoticesAreComposedOnce) {
  struct Case {
    int32_t type;
    Json body;
    Text text;
  } cases[] = {
      {32006, Json::object(), "系统消息"},
      {32006, {{"description", "您的账号已通过认证"}}, "您的账号已通过认证"},
      {32001, {{"description", "群组活动明天开始"}}, "群组活动明天开始"},
      {32001, Json::object(), "系统消息"},
      {31004, {{"description", "群组设置变更"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Kept in a variable because the composer also stores its result in the item, and that field
    // is checked afterwards.
    KRMsgItemInfo item = messageWithBody(c.type, c.body);
    EXPECT_EQ(item.composeSpecialMsg(), c.text) << c.type << " " << c.body;
    // The stored sentence equals the returned one, including no value for a type the composer does
    // not handle.
    EXPECT_EQ(item.sysNotify, c.text);
  }

  KRMsgItemInfo cached = messageWithBody(32006, Json::object());
  EXPECT_EQ(cached.composeSpecialMsg(), "系统消息");
  // Replacing the body does not drop the sentence already stored, so the next call still returns
  // the earlier text.
  cached.setMsgBody(R"({"id":32006,"body":{"description":"新的"}})");
  EXPECT_EQ(cached.composeSpecialMsg(), "系统消息");

  // An item with a type but no body gives nothing, whereas an empty body object gives the default
  // sentence.
  KRMsgItemInfo noBody;
  noBody.msgType = 32006;
  EXPECT_FALSE(noBody.composeSpecialMsg());
}

// For friend, join and invitation notices a description in the body takes precedence, and the
// sentence built from user and group is the fallback. Type 40001 ignores its description and gets
// the general text.
TEST_F(KRMsgItemInfoDisplayTest, FriendAndGroupNotices) {
  struct Case {
    int32_t type;
    Json body;
    Text text;
  } cases[] = {
      {30001, {{"user", kUser}}, "您已经添加 ‘老周’ 为好友"},
      {30002, {{"user", kUser}}, "您已经添加 ‘老周’ 为好友"},
      {30002, {{"user", kUser}, {"description", "老周 关注了你"}}, "老周 关注了你"},
      {31002, {{"user", kUser}, {"group", kGroup}}, "老周 申请加入群组 北京徒步群 "},
      {31002, {{"description", "申请理由：一起徒步"}}, "申请理由：一起徒步"},
      {31003, {{"group", kGroup}}, "群组 北京徒步群 邀请你加入"},
      {31003, {{"group", kGroup}, {"description", "邀请"}}, "邀请"},
      {31009, {{"group", kGroup}}, "群组 北京徒步群 同意你加入"},
      {31009, {{"group", kGroup}, {"description", "已同意"}}, "已同意"},
      {32001, {{"description", "群公告更新"}}, "群公告更新"},
      {32001, Json::object(), std::nullopt},
      {40001, {{"description", "不读"}}, "系统提示信息"},
  };
  for (const Case& c : cases) {
    KRMsgItemInfo item = messageWithBody(c.type, c.body);
    EXPECT_EQ(item.composeSystemNotify(), c.text) << c.type << " " << c.body;
  }

  // Here a missing body leads to the general text, not to an absent value as in composeSpecialMsg.
  KRMsgItemInfo noBody;
  noBody.msgType = 30001;
  EXPECT_EQ(noBody.composeSystemNotify(), "系统提示信息");

  // Kept once composed; a 32001 without description composes again next time.
  KRMsgItemInfo friendNotice = messageWithBody(30001, {{"user", kUser}});
  // Called only for its side effect: it stores the sentence. Without this call the next one would
  // be the first and would read the replaced body.
  friendNotice.composeSystemNotify();
  friendNotice.setMsgBody(R"({"id":30001,"body":{"description":"新的"}})");
  EXPECT_EQ(friendNotice.composeSystemNotify(), "您已经添加 ‘老周’ 为好友");
  KRMsgItemInfo notice = messageWithBody(32001, Json::object());
  // An absent result is not remembered, which is why the body set next is read by the following
  // call.
  EXPECT_FALSE(notice.composeSystemNotify());
  notice.setMsgBody(R"({"id":32001,"body":{"description":"补发的公告"}})");
  EXPECT_EQ(notice.composeSystemNotify(), "补发的公告");
}

// Gift sentences follow the pattern receiver, gift name, count. Missing parts do not suppress the
// sentence: a single gift with no details reads "送给@  x0".
TEST_F(KRMsgItemInfoDisplayTest, GiftSentences) {
  engine_->setUid("77");
  // A group gift takes its receiver from "ext". The receiver 10086532 is not the signed-in 77, so
  // the name is shown.
  KRMsgItemInfo group = messageWithBody(50001, {{"type", "gift_send_group"},
                                                {"ext", {{"to_uid", 10086532}, {"to_name", "林小雨"}, {"count", 2}, {"gift_name", "蛋糕"}}}});
  EXPECT_EQ(group.composeGiftMsgDesc(), "送给@林小雨 蛋糕 x2");
  // A single gift takes its receiver from "object". Its id "77" equals the signed-in uid, so "你"
  // replaces the given desc "我". The count arrives as text, "1", and is still read as a number.
  KRMsgItemInfo single = messageWithBody(
      50003, {{"type", "gift_send_single"},
              {"data", {{"object", {{"id", "77"}, {"desc", "我"}}}, {"ext", {{"count", "1"}, {"gift_name", "玫瑰"}}}}}});
  EXPECT_EQ(single.composeGiftMsgDesc(), "送给@你 玫瑰 x1");
  // An event whose kind is not a gift has no gift sentence, not even a blank one.
  EXPECT_FALSE(messageWithBody(50001, {{"type", "comment"}}).composeGiftMsgDesc());
  // Outside type 50001 the custom kind decides, whatever the type code.
  EXPECT_EQ(messageWithBody(1, {{"type", "gift_send_single"}}).composeGiftMsgDesc(), "送给@  x0");
}

// Type 21005 is a feed message by its code alone. Type 50003 needs the kind "status" spelled
// exactly so: "Status" is refused, unlike the event kinds of bodyType(), which are lowercased
// before comparison. The same kind under 50001 does not count.
TEST_F(KRMsgItemInfoDisplayTest, FeedMessageKinds) {
  struct Case {
    int32_t type;
    Json body;
    bool feed;
  } cases[] = {
      {21005, Json::object(), true},
      {50003, {{"type", "status"}}, true},
      {50003, {{"type", "Status"}}, false},
      {50003, {{"type", "share_feed"}}, false},
      {50001, {{"type", "status"}}, false},
      {1, Json::object(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(messageWithBody(c.type, c.body).isFeedChatType(), c.feed) << c.type << " " << c.body;
  }
}

TEST_F(KRMsgItemInfoDisplayTest, GroupFeedMessageIsParsedOnce) {
  KRMsgItemInfo item =
      test::messageWithContent(21005, test::recordFixture("msg_feeds.json", "group_feed"));
  // No parseFeedMsg() call comes first: composing the sentence parses the body and fills feedInfo,
  // which the next checks rely on.
  EXPECT_EQ(item.composeFeedMsgBody(), "发布新公告:周末去爬山");
  ASSERT_TRUE(item.feedInfo);
  EXPECT_EQ(item.feedInfo->feedId, "9912003");
  EXPECT_EQ(item.feedInfo->groupId, "300123");
  ASSERT_TRUE(item.feedInfo->userInfo);
  EXPECT_EQ(item.feedInfo->userInfo->uid, "10086532");

  // Holds the same shared object, so a second parse that built a new record would show up as a
  // different pointer.
  auto first = item.feedInfo;
  item.parseFeedMsg();
  EXPECT_EQ(item.feedInfo, first);
  // Changes the record behind the item's back. The next sentence must show the new text, which
  // proves that the record is kept but the sentence is composed on each call.
  first->text = "改过的";
  EXPECT_EQ(item.composeFeedMsgBody(), "发布新公告:改过的");
}

// The preview takes the text, then the address, then the number of pictures, then a general
// sentence. Empty texts and an empty picture list count as missing: with no text, address "" and
// three pictures the result is "发布了3张图片". isTop chooses between 公告 and 动态 and affects only the
// text and address forms.
TEST_F(KRMsgItemInfoDisplayTest, FeedPreviewTexts) {
  struct Case {
    bool top;
    Text text;
    Text address;
    std::optional<std::vector<std::string>> pics;
    const char* preview;
  } cases[] = {
      {true, "周末去爬山", "香山", std::nullopt, "发布新公告:周末去爬山"},
      {false, "周末去爬山", std::nullopt, std::nullopt, "发布新动态:周末去爬山"},
      {false, "", "香山公园", std::nullopt, "发布新动态:香山公园"},
      {true, std::nullopt, "", std::vector<std::string>{"a", "b", "c"}, "发布了3张图片"},
      {true, "", std::nullopt, std::vector<std::string>{}, "分享了一条动态"},
      {false, std::nullopt, std::nullopt, std::nullopt, "分享了一条动态"},
  };
  for (const Case& c : cases) {
    KRMsgItemInfo item;
    item.msgType = 21005;
    // The record is supplied directly and the item has no body, so the preview must use an
    // existing feedInfo without needing to parse anything.
    item.feedInfo = std::make_shared<KRFeedInfo>();
    item.feedInfo->isTop = c.top;
    item.feedInfo->text = c.text;
    item.feedInfo->address = c.address;
    item.feedInfo->picIds = c.pics;
    EXPECT_EQ(item.composeFeedMsgBody(), c.preview);
  }
}

// A comment event describes its feed through its parties: the source becomes the author, 20031,
// and the target becomes the group, 300123. Both ids must appear in the nested records and in the
// plain userId and groupId fields, which are checked separately.
TEST_F(KRMsgItemInfoDisplayTest, EventFeedTakesGroupAndAuthorFromTheParties) {
  KRMsgItemInfo item =
      test::messageWithContent(50001, test::recordFixture("msg_events.json", "feed_comment"));
  item.parseFeedMsg();
  // ASSERT rather than EXPECT, because the next line dereferences the pointer.
  ASSERT_TRUE(item.feedInfo);
  const KRFeedInfo& feed = *item.feedInfo;
  EXPECT_EQ(feed.feedId, "9912003");
  EXPECT_EQ(feed.text, "周末去爬山");
  // Picture ids are kept whole and in order, including the first one with its dashes.
  EXPECT_EQ(feed.picIds, (std::vector<std::string>{"640-480-a1", "b2", "c3"}));
  ASSERT_TRUE(feed.crateAt);
  EXPECT_EQ(feed.crateAt->seconds, test::utcDate(2024, 6, 16, 1, 12, 44).seconds);
  ASSERT_TRUE(feed.userInfo);
  EXPECT_EQ(feed.userInfo->uid, "20031");
  EXPECT_EQ(feed.userId, "20031");
  ASSERT_TRUE(feed.groupInfoIfSet());
  EXPECT_EQ(feed.groupInfoIfSet()->groupId(), "300123");
  EXPECT_EQ(feed.groupInfoIfSet()->name(), "北京徒步群");
  EXPECT_EQ(feed.groupId, "300123");
  EXPECT_EQ(item.composeFeedMsgBody(), "发布新动态:周末去爬山");

  // An event with no feed details still gets a record, only with unset fields. Callers therefore
  // cannot take a non-null feedInfo as a sign that a feed was found.
  KRMsgItemInfo bare = messageWithBody(50001, {{"type", "comment"}});
  bare.parseFeedMsg();
  ASSERT_TRUE(bare.feedInfo);
  EXPECT_FALSE(bare.feedInfo->feedId);
  EXPECT_FALSE(bare.feedInfo->crateAt);
  EXPECT_EQ(bare.composeFeedMsgBody(), "分享了一条动态");
}

}  // namespace
}  // namespace parlix
