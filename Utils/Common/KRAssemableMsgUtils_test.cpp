// The four card bodies, read back the way receivers read them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Model/test/FakeEngineAccess.h"
#include "Utils/Common/KRAssemableMsgUtils.h"

namespace parlix {
namespace kr_assemable_msg_utils_test {

using Json = nlohmann::json;

// Supplies a single and a group conversation, both with a name and an avatar, so that a blank in a
// group card's "user" can only come from the builder and not from missing data.
class KRAssemableMsgUtilsTest : public ::testing::Test {
 protected:
  static std::shared_ptr<KRConversationInfo> single() {
    auto c = KRConversationInfo::initWithUser("1001", std::string("小明"));
    c->setPeerAvatar("av1001");
    c->setGroupChat(false);
    return c;
  }
  static std::shared_ptr<KRConversationInfo> group() {
    auto c = KRConversationInfo::initWithUser("G42", std::string("吃货群"));
    c->setPeerAvatar("gav");
    c->setGroupChat(true);
    return c;
  }
  // The envelope's type and the body as receivers see it.
  static void expectEnvelope(const std::shared_ptr<KRMsgItemInfo>& item, int32_t type) {
    // A failed ASSERT leaves only this helper. Callers wrap the call in ASSERT_NO_FATAL_FAILURE so
    // that the test stops too, before it dereferences a null item.
    ASSERT_TRUE(item);
    EXPECT_EQ(item->msgType, type);
    // Parses the raw message text, because msgBodyDic() hands back the inner body and would hide
    // the envelope.
    Json envelope = Json::parse(*item->msgBody());
    // Fails when a further key slips into the envelope.
    EXPECT_EQ(envelope.size(), 2u);
    EXPECT_EQ(envelope["id"], type);
    EXPECT_TRUE(envelope["id"].is_number());
    // Typed bodies travel as JSON text, cards as objects.
    EXPECT_EQ(envelope["body"].is_string(), type == 50003);
  }

  // gtest builds a new fixture for each test, so this access is set up and released around every
  // one of them.
  test::ScopedEngineAccess access;
};

// Compares whole bodies, so an unexpected key fails as surely as a missing one. Covers a full
// record, one with only an id, and no record.
TEST_F(KRAssemableMsgUtilsTest, UserCard) {
  auto user = std::make_shared<KRUserInfo>();
  user->uid = "2002";
  user->setRealNickName("小红");
  user->avatarId = "av2002";
  user->level = "3";
  auto item = KRAssemableMsgUtils::assembleCardInfoBy(user, single());
  ASSERT_NO_FATAL_FAILURE(expectEnvelope(item, 10003));
  EXPECT_EQ(item->msgBodyDic(), Json::parse(R"({
      "user": {"uid": "1001", "name": "小明", "avatar": "av1001"},
      "card": {"uid": "2002", "name": "小红", "avatar": "av2002", "level": "3"}})"));

  // Neither avatar nor level is set, so both keys must be absent from the card and not merely
  // empty.
  auto bare = std::make_shared<KRUserInfo>();
  bare->uid = "2003";
  // The record names a user without a nickname itself.
  EXPECT_EQ(KRAssemableMsgUtils::assembleCardInfoBy(bare, group())->msgBodyDic(), Json::parse(R"({
      "user": {"uid": "G42", "name": "", "avatar": ""}, "card": {"uid": "2003", "name": "未命名"}})"));

  // Without a user there must be no "card" key at all, not an empty object.
  EXPECT_EQ(KRAssemableMsgUtils::assembleCardInfoBy(nullptr, single())->msgBodyDic(), Json::parse(R"({
      "user": {"uid": "1001", "name": "小明", "avatar": "av1001"}})"));
}

TEST_F(KRAssemableMsgUtilsTest, GroupCard) {
  auto g = std::make_shared<KRGroupInfo>();
  g->setGroupInfoByDic({{"gid", "42"}, {"name", "吃货群"}, {"cat2", 1}, {"avatar", "gav1"}});
  g->address = "中关村";
  auto item = KRAssemableMsgUtils::assembleGroupCardInfoby(g, group());
  ASSERT_NO_FATAL_FAILURE(expectEnvelope(item, 10005));
  EXPECT_EQ(item->msgBodyDic(), Json::parse(R"({
      "user": {"uid": "G42", "name": "", "avatar": ""},
      "card": {"gid": "42", "gname": "吃货群", "gcat2": 1, "avatar": "gav1", "gpos": "中关村"}})"));

  // cat2 0, no avatar, no place: only the keys every group card has.
  auto plain = std::make_shared<KRGroupInfo>();
  // The id arrives as a number here and must leave as the text "43".
  plain->setGroupInfoByDic({{"gid", 43}, {"name", "球友"}});
  EXPECT_EQ(KRAssemableMsgUtils::assembleGroupCardInfoby(plain, single())->msgBodyDic()["card"],
            Json::parse(R"({"gid": "43", "gname": "球友"})"));
  EXPECT_EQ(KRAssemableMsgUtils::assembleGroupCardInfoby(nullptr, single())->msgBodyDic(), Json::parse(R"({
      "user": {"uid": "1001", "name": "小明", "avatar": "av1001"}})"));
}

TEST_F(KRAssemableMsgUtilsTest, DiyExpression) {
  // Cutting the base off leaves the slash in front, so "emoji_url" starts with "/" while the name
  // begins after the system folder.
  auto item = KRAssemableMsgUtils::assembleDIYEmojiMsgItem("http://img.test/emoji/system/abc.png");
  ASSERT_NO_FATAL_FAILURE(expectEnvelope(item, 50003));
  EXPECT_EQ(item->msgBodyDic(), Json::parse(R"({"type": "emoji_duab2", "data": {"desc": "DIY表情",
      "emoji": {"emoji_name": "abc.png", "emoji_url": "/emoji/system/abc.png"}}})"));

  // Without the system folder the whole relative address names it.
  EXPECT_EQ(KRAssemableMsgUtils::assembleDIYEmojiMsgItem("http://img.test/u/9/pic.png")->msgBodyDic()["data"]["emoji"],
            Json::parse(R"({"emoji_name": "/u/9/pic.png", "emoji_url": "/u/9/pic.png"})"));
  EXPECT_FALSE(KRAssemableMsgUtils::assembleDIYEmojiMsgItem(""));
  // The path matches the system folder, but the host does not, and that alone must give null.
  EXPECT_FALSE(KRAssemableMsgUtils::assembleDIYEmojiMsgItem("http://elsewhere.test/emoji/system/abc.png"));
}

TEST_F(KRAssemableMsgUtilsTest, SharedFeeds) {
  auto author = std::make_shared<KRUserInfo>();
  author->uid = "2002";
  author->avatarId = "av2002";
  author->setNickName("小红");
  // Each feed made here has the same id, author and group, so differences between the results come
  // from the flag, the text and the pictures. The author is captured by reference and shared
  // between the feeds.
  auto feed = [&](int flag, std::string text, bool pictures) {
    auto f = std::make_shared<KRFeedInfo>();
    f->feedId = "77";
    f->fflag = flag;
    f->text = std::move(text);
    f->userInfo = author;
    if (pictures) f->picIds = std::vector<std::string>{"p1", "p2"};
    auto g = std::make_shared<KRGroupInfo>();
    g->setName("吃货群");
    f->setGroupInfo(g);
    return f;
  };
  // Unwraps an item down to "data", whose "desc" is the kind of feed and whose "share_content" is
  // the card. The null conversation is fine because the builder ignores it.
  auto content = [](const std::shared_ptr<KRFeedInfo>& f) {
    auto item = KRAssemableMsgUtils::assembleFeedCardInfoBy(f, nullptr);
    EXPECT_EQ(item->msgType, 50003);
    Json body = item->msgBodyDic();
    EXPECT_EQ(body["type"], "share_feed");
    return body["data"];
  };

  // Flag 0 matches none of the special cases and takes the default branch, where the text is used
  // unparsed.
  auto plain = feed(0, "今天吃什么", true);
  Json data = content(plain);
  EXPECT_EQ(data["desc"], "");
  EXPECT_EQ(data["share_content"], Json({{"feedId", "77"}, {"groupName", "吃货群"}, {"userName", "小红"},
                                         {"desc", "今天吃什么"}, {"pic", plain->thumbnailBigPicURLs().front()}}));

  // A shared link without pictures and without an image: no "pic"; no
  // description: the link's name.
  data = content(feed(4, R"({"data": {"object": {"desc": "好文章"}}})", false));
  EXPECT_EQ(data["desc"], "");
  EXPECT_EQ(data["share_content"]["desc"], "好文章");
  EXPECT_FALSE(data["share_content"].contains("pic"));
  data = content(feed(4, R"({"data": {"desc": "推荐", "object": {"desc": "好文章", "img": "img://lk"}}})", false));
  EXPECT_EQ(data["share_content"]["desc"], "推荐");
  EXPECT_EQ(data["share_content"]["pic"], "http://img.test/lk/140");

  data = content(feed(2, R"({"topic": "周末爬山"})", false));
  EXPECT_EQ(data["desc"], "activity");
  EXPECT_EQ(data["share_content"]["desc"], "周末爬山");
  // An activity does not fall back to its author's avatar, although this author has one.
  EXPECT_FALSE(data["share_content"].contains("pic"));

  // A meal invitation shows its author's avatar, never a feed picture.
  data = content(feed(6, R"({"topic": "火锅"})", true));
  EXPECT_EQ(data["desc"], "cengfan");
  EXPECT_EQ(data["share_content"]["desc"], "火锅");
  // The feed was made with pictures on purpose: had the builder picked one of them, this
  // comparison would fail.
  EXPECT_EQ(data["share_content"]["pic"], *author->smallAvatarUrl());

  // No group name, no author: only the id and the text.
  auto lone = std::make_shared<KRFeedInfo>();
  lone->feedId = "78";
  lone->text = "嗨";
  // The flag is left at its default and still gives a plain feed. Comparing the whole object also
  // proves that "pic", "groupName" and "userName" are left out.
  EXPECT_EQ(content(lone)["share_content"], Json({{"feedId", "78"}, {"desc", "嗨"}}));
}

}  // namespace
}  // namespace parlix
