/*
 * Checks KRUserInfo through its public interface: a small user dictionary goes through userFrom(),
 * and the resulting names, addresses, dates, orders and tests are compared with literal values.
 * The RecordTest fixture supplies a real engine, mock time and the Asia/Shanghai zone, and the
 * expected addresses, ages and birthday instants depend on them. Larger inputs are named entries
 * of users.json, so an edit there can break several tests at once. Where a test parses a record
 * twice or mixes parsing with setters, the order of the calls is the thing under test.
 */
#include "Engine/Model/KRUserInfo.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/Common/PinyinUtils.h"
#include "Engine/Model/test/RecordTestSupport.h"

namespace parlix {
namespace kr_user_info_test {

using nlohmann::json;
using Text = std::optional<std::string>;

// Makes a new record on each call, so cases share no state. A value of an unexpected type does not
// fail here: the parse stops quietly and the caller gets a partly filled record.
std::shared_ptr<KRUserInfo> userFrom(const json& dict) {
  auto user = std::make_shared<KRUserInfo>();
  user->setUserInfoByJsonDic(dict);
  return user;
}

class KRUserInfoTest : public test::RecordTest {
 protected:
  // Spells the address out by hand instead of calling getAvatarUrlWithUid(), so the two can
  // disagree. Uid "5", id "x" and size 33 end in "/avatar/5/x/0/33". The background picture has 1
  // where this has the fixed 0, so it is written out separately.
  std::string avatar(const std::string& uid, const std::string& id, int size) {
    return base() + "/avatar/" + uid + "/" + id + "/0/" + std::to_string(size);
  }
};

TEST_F(KRUserInfoTest, FullProfileFillsEveryField) {
  auto user = userFrom(test::recordFixture("users.json", "full_profile"));
  EXPECT_EQ(user->uid, "10086532");
  EXPECT_EQ(user->nickName(), "林小雨");  // empty remark: the own nickname
  EXPECT_EQ(user->realNickName(), "林小雨");
  // The expected value comes from the same converter, so this checks which name is converted, not
  // the conversion itself.
  EXPECT_EQ(user->pinyinOfNickName(), PinyinUtils::Unicode2Pinyin("林小雨"));
  EXPECT_EQ(user->mark(), "");
  EXPECT_EQ(user->gender, "f");
  EXPECT_EQ(user->signature, "周末去爬山 ⛰");
  // Numbers where text is expected are kept as decimal text.
  EXPECT_EQ(user->phone, "13800138000");
  EXPECT_EQ(user->region, "110105");
  EXPECT_EQ(user->level, "3");
  EXPECT_EQ(user->wbUid, "1850234567");
  EXPECT_EQ(user->regionName, "北京 朝阳区");
  EXPECT_EQ(user->wbName, "小雨在路上");
  EXPECT_EQ(user->grade, 12);
  EXPECT_EQ(std::make_tuple(user->followersCount, user->friendsCount, user->statusesCount,
                            user->biFollowersFount),
            std::make_tuple(328, 157, 42, 88));
  EXPECT_TRUE(user->following);
  EXPECT_TRUE(user->followMe);
  EXPECT_TRUE(user->showWeibo);
  EXPECT_EQ(user->distance, 12.0f);  // 12.9: fractions dropped
  // Kept to the second: a 32-bit float would round it to a multiple of 128.
  EXPECT_EQ(user->lactiveTime, 1718352035u);
  EXPECT_EQ(user->jointime, test::utcDate(2011, 5, 31, 9, 46, 55));
  EXPECT_EQ(user->activetime, test::utcDate(2024, 6, 14, 8, 20, 35));
  EXPECT_EQ(user->school, "北京师范大学");
  EXPECT_EQ(user->company, "青禾设计工作室");
  EXPECT_EQ(user->career, "设计师");
  EXPECT_EQ(user->interest, "摄影,徒步");
  EXPECT_EQ(user->role, 3);
  EXPECT_FALSE(user->isWeiboUserInfo);
  EXPECT_EQ(user->birthdayString(), "1990-3-5");
  // Shanghai is eight hours ahead of UTC, so 00:00 on 5 March there is 16:00 on 4 March in UTC.
  EXPECT_EQ(user->birthdayDate(), test::utcDate(1990, 3, 4, 16));  // local midnight
  // Only the years are subtracted, 2026 - 1990 = 36, whatever the month and day.
  EXPECT_EQ(user->age(), 36);  // mock time is in 2026
  EXPECT_EQ(user->constellation(), "双鱼座");
  EXPECT_EQ(user->userInfoByJsonDic, test::recordFixture("users.json", "full_profile"));
  // Compared after parsing, so key order and spacing in the text do not matter.
  EXPECT_EQ(base::json::parse(*user->jsonString), user->userInfoByJsonDic);
}

TEST_F(KRUserInfoTest, PictureAddresses) {
  auto user = userFrom(test::recordFixture("users.json", "full_profile"));
  const std::string uid = "10086532", id = "5f2a9c1e0b";
  EXPECT_EQ(user->getSmallAvatarUrl(), avatar(uid, id, 70));
  EXPECT_EQ(user->getMediumAvatarUrl(), avatar(uid, id, 110));
  EXPECT_EQ(user->getlargeAvatarUrl(), avatar(uid, id, 140));
  EXPECT_EQ(user->smallAvatarUrl(), avatar(uid, id, 140));
  EXPECT_EQ(user->mediumAvatarUrl(), avatar(uid, id, 110));
  EXPECT_EQ(user->largeAvatarUrl(), avatar(uid, id, 140));
  EXPECT_EQ(user->originalAvatarUrl(), avatar(uid, id, 0));
  EXPECT_EQ(user->backgroudImageUrl(), base() + "/avatar/10086532/bg77a1/1/0");
  EXPECT_EQ(KRUserInfo::getAvatarUrlWithUid("5", "x", 33), avatar("5", "x", 33));

  // A uid alone is not enough: without the picture ids the result is nullopt, not an address with
  // an empty part.
  auto bare = userFrom(json{{"id", 5}});
  for (const Text& url : {bare->getSmallAvatarUrl(), bare->smallAvatarUrl(),
                          bare->originalAvatarUrl(), bare->backgroudImageUrl()}) {
    EXPECT_EQ(url, std::nullopt);
  }
}

TEST_F(KRUserInfoTest, WeiboFormUsesWeiboAddresses) {
  json weibo = test::recordFixture("users.json", "weibo_friend");
  auto user = userFrom(weibo);
  EXPECT_TRUE(user->isWeiboUserInfo);
  EXPECT_FALSE(user->following);  // a Weibo user is never followed here
  EXPECT_FALSE(user->followMe);
  const std::string large = "http://wbimg.example/1850234567/180/5601/1";
  EXPECT_EQ(user->smallAvatarUrl(), large);
  EXPECT_EQ(user->mediumAvatarUrl(), large);
  EXPECT_EQ(user->largeAvatarUrl(), large);
  EXPECT_EQ(user->originalAvatarUrl(), "http://wbimg.example/1850234567/hd/5601/1");
  // The get... methods stay with the picture host even for the Weibo form, so they have nothing to
  // build from here.
  EXPECT_EQ(user->getSmallAvatarUrl(), std::nullopt);  // no avatar id on the picture host

  // The original picture has no second choice: without "avatar_hd" it is nullopt, although the
  // large Weibo address is still there.
  weibo.erase("avatar_hd");
  EXPECT_EQ(userFrom(weibo)->originalAvatarUrl(), std::nullopt);
}

// Covers the order of choice for both names: remark, own nickname, the service's "name", then the
// fixed text. An empty own nickname counts as given, so it blocks the fallback and leaves the
// display name unset.
TEST_F(KRUserInfoTest, DisplayNameRules) {
  // Must come before the records are read, since the own-record check compares their uid with the
  // engine's. The cases give the id both as the number 777 and as text, and both have to match.
  engine_->setUid("777");
  struct {
    const char* dict;
    Text nickName;
    Text realNickName;
    Text storedRealNickName;  // never the fallback, even once it is cached
  } const cases[] = {
      {R"({"id": 1, "mark": "老同学", "nickname": "小雨"})", "老同学", "小雨", "小雨"},
      {R"({"id": 1, "mark": "", "nickname": "小雨"})", "小雨", "小雨", "小雨"},
      {R"({"id": 1, "mark": null, "nickname": "小雨"})", "小雨", "小雨", "小雨"},
      {R"({"id": 1, "name": "lin"})", "lin", "lin", std::nullopt},
      {R"({"id": 1})", "未命名", "未命名", std::nullopt},
      {R"({"id": 1, "nickname": 2024})", "2024", "2024", "2024"},
      {R"({"id": 1, "nickname": ""})", std::nullopt, "", ""},
      // The signed-in user's own record never takes the fallback.
      {R"({"id": 777})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"id": "777", "name": "me"})", "me", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dict);
    auto user = userFrom(json::parse(c.dict));
    EXPECT_EQ(user->nickName(), c.nickName);
    EXPECT_EQ(user->realNickName(), c.realNickName);
    // Read last on purpose: the two getters above may have cached a fallback by now, and for
    // {"id": 1} this must still be nullopt.
    EXPECT_EQ(user->storedRealNickName(), c.storedRealNickName);
  }
  // With nobody signed in, 777 is an ordinary user again and gets the fallback.
  engine_->setUid("");
  EXPECT_EQ(userFrom(json{{"id", 777}})->nickName(), "未命名");
}

TEST_F(KRUserInfoTest, StoredRealNickNameFollowsLaterValues) {
  auto user = userFrom(json{{"id", 1}});
  EXPECT_EQ(user->realNickName(), "未命名");  // caches the fallback
  // A nickname from a later parse has to replace the cached fallback and also end its standing as
  // a fallback; otherwise the stored name would still read as nullopt.
  user->setUserInfoByJsonDic(json{{"id", 1}, {"nickname", "小雨"}});
  EXPECT_EQ(user->storedRealNickName(), "小雨");
  // Removing the nickname brings the fallback back on the next read, and again it is not reported
  // as stored.
  user->setRealNickName(std::nullopt);
  EXPECT_EQ(user->realNickName(), "未命名");
  EXPECT_EQ(user->storedRealNickName(), std::nullopt);
  user->setRealNickName("alice");
  EXPECT_EQ(user->storedRealNickName(), "alice");
}

TEST_F(KRUserInfoTest, SettersKeepTheRemarkFirst) {
  auto user = userFrom(json{{"id", 1}, {"nickname", "alice"}});
  user->setMark("bob");
  EXPECT_EQ(user->nickName(), "bob");
  // The pinyin follows the display name, so it is now that of the remark and no longer that of
  // "alice".
  EXPECT_EQ(user->pinyinOfNickName(), "bob");
  user->setMark("");  // an empty remark leaves the display name as it was
  EXPECT_EQ(user->nickName(), "bob");
  user->setMark("carol");
  user->setRealNickName("dave");  // a remark is set: the display name stays
  EXPECT_EQ(user->nickName(), "carol");
  // Once the remark is gone, the next own nickname reaches the display name again.
  user->setMark(std::nullopt);
  user->setRealNickName("erin");
  EXPECT_EQ(user->nickName(), "erin");
  EXPECT_EQ(user->realNickName(), "erin");
}

TEST_F(KRUserInfoTest, RefreshOverwritesOnlyWhatTheReplyCarries) {
  auto user = userFrom(test::recordFixture("users.json", "full_profile"));
  user->setMark("小雨同学");
  // This reply has no "mark", so the remark set above can only come from the record itself.
  user->setUserInfoByJsonDic(json{{"id", 10086532}, {"nickname", "林小雨2"}, {"statuses_count", 43}});
  EXPECT_EQ(user->statusesCount, 43);
  // The own nickname is updated underneath while the remark goes on hiding it from the display
  // name.
  EXPECT_EQ(user->realNickName(), "林小雨2");
  EXPECT_EQ(user->nickName(), "小雨同学");
  EXPECT_EQ(user->school, "北京师范大学");  // not in the reply: unchanged
  EXPECT_EQ(user->followersCount, 328);
  // The local remark survives in the kept dictionary and its text.
  json expected = {{"id", 10086532}, {"nickname", "林小雨2"}, {"statuses_count", 43},
                   {"mark", "小雨同学"}};
  // The kept dictionary is the last reply plus the remark, not a merge of all replies. The school
  // field still has its value, yet "school" is no longer in the dictionary or its text.
  EXPECT_EQ(user->userInfoByJsonDic, expected);
  EXPECT_EQ(base::json::parse(*user->jsonString), expected);
}

TEST_F(KRUserInfoTest, GroupNicknames) {
  auto member = userFrom(test::recordFixture("users.json", "group_member"));
  // "groupuser_props" without "mark" clears the "group_mark" read before it.
  EXPECT_EQ(member->groupNickName, std::nullopt);
  EXPECT_TRUE(member->showGroupNickName);
  auto marked = userFrom(json::parse(
      R"({"id": 5, "group_mark": "a", "groupuser_props": {"show_mark": 0, "mark": "领队"}})"));
  // The nested "mark" wins over the outer "group_mark" of "a".
  EXPECT_EQ(marked->groupNickName, "领队");
  EXPECT_FALSE(marked->showGroupNickName);
  // Without "groupuser_props" the outer "group_mark" stands.
  EXPECT_EQ(userFrom(json{{"id", 5}, {"group_mark", "老周"}})->groupNickName, "老周");
}

TEST_F(KRUserInfoTest, UnexpectedValueStopsTheParseQuietly) {
  auto user = std::make_shared<KRUserInfo>();
  // Values other than the default 0, so that "left alone" can be told from "reset".
  user->followersCount = 77;
  user->friendsCount = 11;
  json dict = test::recordFixture("users.json", "bad_counter");
  user->setUserInfoByJsonDic(dict);
  EXPECT_EQ(user->uid, "30077");
  EXPECT_EQ(user->nickName(), "阿杰");  // read before the bad value
  // These expectations fix the reading order: uid, nickname and grade come before the followers
  // count, friends count and school after it. Moving a key in the parser changes what survives a
  // bad value.
  EXPECT_EQ(user->grade, 5);
  EXPECT_EQ(user->followersCount, 77);  // the bad value and all after it: unchanged
  EXPECT_EQ(user->friendsCount, 11);
  EXPECT_EQ(user->school, std::nullopt);
  // The raw dictionary and its text are kept whole, bad value included, even though the field
  // parse stopped early.
  EXPECT_EQ(user->userInfoByJsonDic, dict);
  EXPECT_EQ(base::json::parse(*user->jsonString), dict);

  // Not a dictionary at all: nothing changes.
  for (const json& notDict : {json(), json("text"), json::array({1, 2})}) {
    user->setUserInfoByJsonDic(notDict);
    EXPECT_EQ(user->uid, "30077");
  }
}

TEST_F(KRUserInfoTest, NumericConversions) {
  // Numbers and numeric text both work, and values outside the 32-bit range are clamped instead of
  // wrapping: -5 gives 0, and 1.7e12 gives 4294967295, the largest uint32_t.
  struct {
    json value;
    uint32_t lastActive;
  } const times[] = {{1718352035, 1718352035u}, {"1718352035", 1718352035u},
                     {4294967295.0, 4294967295u}, {-5, 0u}, {1.7e12, 4294967295u}};
  for (const auto& c : times) {
    EXPECT_EQ(userFrom(json{{"last_active_time", c.value}})->lactiveTime, c.lastActive) << c.value;
  }
  EXPECT_EQ(userFrom(json{{"distance", "7.5"}})->distance, 7.0f);
  // Text such as "yes" counts as true, while the number 0 is false.
  EXPECT_TRUE(userFrom(json{{"following", "yes"}})->following);
  EXPECT_FALSE(userFrom(json{{"following", 0}})->following);
}

TEST_F(KRUserInfoTest, Birthday) {
  auto user = userFrom(json{{"id", 1}, {"birthday", "1990-03-05"}});
  // The text is kept as it came, zeros included. Only text made from a date drops them, as
  // "1990-3-5" at the end of this test.
  EXPECT_EQ(user->birthdayString(), "1990-03-05");
  EXPECT_EQ(user->birthdayDate(), test::utcDate(1990, 3, 4, 16));
  // Anything but three parts changes neither field.
  for (const char* bad : {"1990-3", "1990/3/5", "1990-3-5-1", ""}) {
    user->setBirthdayString(std::string(bad));
    EXPECT_EQ(user->birthdayString(), "1990-03-05") << bad;
  }
  // A number in place of the dashed text changes neither field.
  user->setUserInfoByJsonDic(json{{"id", 1}, {"birthday", 19900305}});
  EXPECT_EQ(user->birthdayString(), "1990-03-05");

  // 20:00 UTC plus eight hours is 04:00 the next day, so the text and the star sign must use the
  // local calendar day.
  user->setBirthdayDate(test::utcDate(1985, 11, 30, 20));  // 1 December in Shanghai
  EXPECT_EQ(user->birthdayString(), "1985-12-1");
  EXPECT_EQ(user->age(), 41);
  EXPECT_EQ(user->constellation(), "射手座");
  // Clearing the date leaves the text alone, so the two fields can differ afterwards; age and star
  // sign go by the date.
  user->setBirthdayDate(std::nullopt);
  EXPECT_EQ(user->birthdayString(), "1985-12-1");
  EXPECT_EQ(user->age(), 0);
  EXPECT_EQ(user->constellation(), std::nullopt);
  EXPECT_EQ(KRUserInfo::getBirthdayByDate(test::utcDate(1990, 3, 4, 16)), "1990-3-5");
}

TEST_F(KRUserInfoTest, SortByPinyinOfNickname) {
  std::vector<std::shared_ptr<KRUserInfo>> users = {
      userFrom(json{{"id", 1}, {"nickname", "bob"}}),
      userFrom(json{{"nickname", "aaron"}}),  // no uid: last
      userFrom(json{{"id", 3}, {"nickname", "9lives"}}),
      userFrom(json{{"id", 4}}),  // no name: empty pinyin
      userFrom(json{{"id", 2}, {"nickname", "Alice"}}),
      userFrom(json{{"id", 5}, {"nickname", "alice"}}),
  };
  // The sort has to be stable: "Alice" (2) and "alice" (5) compare equal, so only their input
  // order puts 2 first.
  std::stable_sort(users.begin(), users.end(), [](const auto& a, const auto& b) {
    return a->compareByPinyinOfNcikName(*b) < 0;
  });
  std::vector<std::string> order;
  for (const auto& u : users) order.push_back(u->uid.value_or("-"));
  // Letters come first, then "9lives", although a digit precedes letters in ASCII, then the empty
  // pinyin. A record without uid goes last even though "aaron" would otherwise lead.
  EXPECT_EQ(order, (std::vector<std::string>{"2", "5", "1", "3", "4", "-"}));
  EXPECT_EQ(users[0]->compareByPinyinOfNcikName(*users[1]), 0);  // case ignored

  // Uids are ordered as text, not as numbers: "10" precedes "9" because '1' is less than '9'. Case
  // is ignored here too.
  struct {
    const char* a;
    const char* b;
    int order;
  } const ids[] = {{"10", "9", -1}, {"9", "10", 1}, {"a1", "A1", 0}};
  for (const auto& c : ids) {
    EXPECT_EQ(userFrom(json{{"id", c.a}})->compareByUserID(*userFrom(json{{"id", c.b}})), c.order);
  }
}

// Checks both sides of each limit. Uids 5001 to 10000 are public and can still be unfollowed, so
// neither test can be derived from the other. Level 6 makes uid 20000 public although it lies
// outside the range.
TEST_F(KRUserInfoTest, AccountKinds) {
  struct {
    json dict;
    bool isPublic;
    bool canUnfollow;
  } const cases[] = {
      {{{"id", 999}}, false, true},         {{{"id", 1000}}, true, false},
      {{{"id", 5000}}, true, false},        {{{"id", 5001}}, true, true},
      {{{"id", 10000}}, true, true},        {{{"id", 10001}}, false, true},
      {{{"id", 20000}, {"level", 6}}, true, true},
  };
  for (const auto& c : cases) {
    auto user = userFrom(c.dict);
    EXPECT_EQ(user->isPublicAccount(), c.isPublic) << c.dict;
    EXPECT_EQ(user->canAccountUnfollow(), c.canUnfollow) << c.dict;
  }
}

TEST_F(KRUserInfoTest, BriefDictionaryRoundTrip) {
  auto user = userFrom(test::recordFixture("users.json", "full_profile"));
  user->setMark("小雨同学");
  json brief = user->briefUinfoDic();
  // "name" carries the display name, here the remark, and "realname" the own nickname beneath it.
  EXPECT_EQ(brief, json({{"id", "10086532"}, {"name", "小雨同学"}, {"mark", "小雨同学"},
                         {"realname", "林小雨"}, {"avatar", "5f2a9c1e0b"}}));
  KRUserInfo copy;
  json withGroupName = brief;
  withGroupName["groupNickName"] = "领队";
  copy.setBriefUinfoDic(withGroupName);
  // The group nickname is read but not written back, so the second brief dictionary equals the
  // first.
  EXPECT_EQ(copy.briefUinfoDic(), brief);
  EXPECT_EQ(copy.groupNickName, "领队");
  EXPECT_EQ(copy.getSmallAvatarUrl(), user->getSmallAvatarUrl());

  // nil values are left out; the lazy fallback fills the names.
  KRUserInfo bare;
  bare.uid = "5";
  // "mark" and "avatar" are missing altogether, not present as null.
  EXPECT_EQ(bare.briefUinfoDic(), json({{"id", "5"}, {"name", "未命名"}, {"realname", "未命名"}}));
}

TEST_F(KRUserInfoTest, JsonTextRoundTrip) {
  for (const char* name : {"full_profile", "weibo_friend", "group_member"}) {
    SCOPED_TRACE(name);
    json dict = test::recordFixture("users.json", name);
    auto original = userFrom(dict);
    original->setMark("备注");
    // The remark must be set before this second parse, which then has to write it into the new
    // dictionary and text.
    original->setUserInfoByJsonDic(dict);  // a refresh keeps the local remark
    auto restored = userFrom(*base::json::parse(*original->jsonString));
    // Compares the text itself, not its parsed form: reading it and writing it again must give the
    // same characters.
    EXPECT_EQ(restored->jsonString, original->jsonString);
    EXPECT_EQ(restored->briefUinfoDic(), original->briefUinfoDic());
    EXPECT_EQ(restored->largeAvatarUrl(), original->largeAvatarUrl());
    EXPECT_EQ(restored->birthdayDate(), original->birthdayDate());
    EXPECT_EQ(restored->jointime, original->jointime);
    EXPECT_EQ(restored->lactiveTime, original->lactiveTime);
    EXPECT_EQ(restored->role, original->role);
    EXPECT_EQ(restored->isWeiboUserInfo, original->isWeiboUserInfo);
  }
}

}  // namespace
}  // namespace parlix
