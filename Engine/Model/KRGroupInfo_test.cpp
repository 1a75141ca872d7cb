/*
 * Feeds JSON dictionaries to group records and compares the typed fields, the picture addresses,
 * the sort orders and the kept dictionary with what should come out. groupFrom builds the records,
 * from a named entry of groups.json or from an inline literal. The rebuild tests pass contectDic()
 * of one record to a fresh one, so a setter that forgets its write-back shows up as a lost or old
 * value. Entries of groups.json serve several tests at once, so changing a value there can break
 * expectations far from the test being worked on.
 */
#include "Engine/Model/KRGroupInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "Engine/Common/PinyinUtils.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/test/RecordTestSupport.h"

namespace parlix {
namespace kr_group_info_test {

using nlohmann::json;
using Text = std::optional<std::string>;

// Held by a shared_ptr because chatRelatedGroupInfo can hand out the record itself. The parse ends
// quietly on a bad value, so a mistyped literal gives a half-filled record here, not an exception.
std::shared_ptr<KRGroupInfo> groupFrom(const json& dict) {
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic(dict);
  return group;
}

class KRGroupInfoTest : public test::RecordTest {};

TEST_F(KRGroupInfoTest, PublicGroupFillsEveryField) {
  json dict = test::recordFixture("groups.json", "public_group");
  auto group = groupFrom(dict);
  EXPECT_EQ(group->groupId(), "2003417");
  EXPECT_EQ(group->name(), "周末徒步俱乐部");
  // The expected text comes from the same converter, so this proves that parsing a name also fills
  // the pinyin, not that the pinyin is spelled correctly.
  EXPECT_EQ(group->pinyinOfName(), PinyinUtils::Unicode2Pinyin("周末徒步俱乐部"));
  EXPECT_EQ(group->intra(), "每周六早上八点集合");
  EXPECT_EQ(std::make_tuple(group->cat1(), group->cat2, group->level, group->needPay),
            std::make_tuple(2, 0, 2, 0));
  EXPECT_EQ(std::make_tuple(group->memberCount, group->feedCount, group->maxMembers),
            std::make_tuple(186, 934, 500));
  EXPECT_EQ(group->role(), 1);
  EXPECT_EQ(group->createDate, test::utcDate(2013, 3, 2, 2, 15));
  EXPECT_EQ(group->address, "北京市海淀区买卖街40号");  // "geo" wins over "title"
  EXPECT_EQ(group->region, "110108");
  EXPECT_FLOAT_EQ(group->latitude, 39.99f);
  EXPECT_FLOAT_EQ(group->longitude, 116.19f);
  EXPECT_FLOAT_EQ(group->distance, 1.5f);  // metres to kilometres
  EXPECT_EQ(group->groupremind(), "undisturb");
  EXPECT_EQ(group->userMarkname(), "徒步群");
  EXPECT_TRUE(group->bshowMark());
  EXPECT_EQ(group->groupSetting,
            json({{"INVITE_ROLE", 1}, {"CHAT_ROLE", 1}, {"STATUS_W_ROLE", 1},
                  {"APPROVE_MODEL", "user"}}));
  EXPECT_EQ(group->menuArray, dict["props"]["menu"]);
  EXPECT_EQ(group->avatar(), "ga81c");

  // An assertion, not an expectation: the lines below index the list and must not run on a shorter
  // one.
  ASSERT_EQ(group->recentMembers().size(), 2u);
  EXPECT_EQ(group->recentMembers()[0]->uid, "20031");
  EXPECT_EQ(group->recentMembers()[0]->role, 4);
  EXPECT_EQ(group->recentMembers()[1]->nickName(), "林小雨");
  // The first recent member is the creator, also written into the kept dictionary.
  EXPECT_EQ(group->creatorId, "20031");
  EXPECT_EQ(group->contectDic()["creatorId"], "20031");

  // Every key but "users" and "feedCount" is kept as sent.
  json kept = dict;
  kept.erase("users");
  kept.erase("feedCount");
  // The parser derives this key from the first member and adds it, so a plain copy of the input
  // would not compare equal.
  kept["creatorId"] = "20031";
  EXPECT_EQ(group->contectDic(), kept);
}

TEST_F(KRGroupInfoTest, PictureAddresses) {
  auto group = groupFrom(test::recordFixture("groups.json", "public_group"));
  // The parts are the group id, the picture id, 2 for the group picture or 3 for the background,
  // and the size, where 0 asks for the full picture.
  const std::string prefix = base() + "/avatar/2003417/ga81c/2/";
  EXPECT_EQ(group->avatarUrl(), prefix + "0");
  EXPECT_EQ(group->smallAvatarUrl(), prefix + "140");
  EXPECT_EQ(group->LargeAvatarUrl(), prefix + "0");  // larger than the small one
  EXPECT_EQ(group->bgAvatarUrl(), base() + "/avatar/2003417/gbg19/3/0");
  EXPECT_EQ(KRGroupInfo::getSmallGroupAvatar("7", "a1"), base() + "/avatar/7/a1/2/140");
  EXPECT_EQ(group->relateAvatarUrl(140), std::nullopt);

  // A null avatar falls back to the related object's picture.
  auto room = groupFrom(test::recordFixture("groups.json", "union_chat_room"));
  // The fallback changes the id part as well: 88001 is the related union's id, the one
  // chatroomRelatedId gives for this room, not the room's own.
  EXPECT_EQ(room->avatarUrl(), base() + "/avatar/88001/5501/2/0");
  EXPECT_EQ(room->smallAvatarUrl(), base() + "/avatar/88001/5501/2/140");
  EXPECT_EQ(room->bgAvatarUrl(), std::nullopt);
  auto plain = groupFrom(json{{"gid", 1}, {"avatar", nullptr}});
  // With neither an avatar nor a related object there is no address at all, rather than one with
  // an empty picture id.
  EXPECT_EQ(plain->avatarUrl(), std::nullopt);
  EXPECT_EQ(plain->smallAvatarUrl(), std::nullopt);
  // A numeric avatar id formats as its decimal text.
  EXPECT_EQ(groupFrom(json{{"gid", 1}, {"avatar", 5501}})->smallAvatarUrl(),
            base() + "/avatar/1/5501/2/140");
}

// Coordinates are read as latitude, then longitude, and each is judged alone: 95.0 is beyond 90
// and leaves latitude at 0 while 116.4 is still taken, and -181 drops only the longitude. The
// plain "latitude" and "longitude" keys have no such check, so 95.0 stays, and they also accept
// numbers written as text. A "geo" without an address still keeps "title" from being used.
TEST_F(KRGroupInfoTest, GeoAndSmallValues) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  struct {
    // Kept as text so that the same string can label a failing case in the trace.
    const char* dict;
    float latitude, longitude;
    Text address;
  } const cases[] = {
      {R"({"geo": {"coordinates": [95.0, 116.4]}})", 0, 116.4f, std::nullopt},
      {R"({"geo": {"coordinates": [39.9, -181]}})", 39.9f, 0, std::nullopt},
      {R"({"geo": {"latitude": 95.0, "longitude": "116.5"}})", 95.0f, 116.5f, std::nullopt},
      {R"({"geo": {"coordinates": [12.5]}})", 12.5f, 0, std::nullopt},
      {R"({"geo": {"coordinates": [1e300, -1e300]}})", 0, 0, std::nullopt},
      // Plain values beyond the float range become infinities.
      {R"({"geo": {"latitude": 1e300, "longitude": "-1e300"}})", kInfinity, -kInfinity,
       std::nullopt},
      {R"({"title": "A", "geo": {"region": 11}})", 0, 0, std::nullopt},
      {R"({"title": "A"})", 0, 0, "A"},
      {R"({"title": 42})", 0, 0, "42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dict);
    auto group = groupFrom(json::parse(c.dict));
    // This comparison treats infinities of the same sign as equal, so the overflow case needs no
    // branch of its own.
    EXPECT_FLOAT_EQ(group->latitude, c.latitude);
    EXPECT_FLOAT_EQ(group->longitude, c.longitude);
    EXPECT_EQ(group->address, c.address);
  }
  auto group = groupFrom(json::parse(R"({"creadate": "2013-03-02", "settings": {"CHAT_ROLE": 3}})"));
  // A day without a time of day is not accepted as a creation date. The field stays empty and the
  // parse goes on.
  EXPECT_EQ(group->createDate, std::nullopt);
  EXPECT_TRUE(group->groupSetting.is_null());  // only JSON text is parsed
  EXPECT_EQ(group->contectDic()["settings"], json({{"CHAT_ROLE", 3}}));
}

TEST_F(KRGroupInfoTest, PartialRefreshKeepsEarlierValues) {
  auto group = groupFrom(test::recordFixture("groups.json", "public_group"));
  group->setGroupInfoByDic(json{{"gid", "7"}});
  EXPECT_EQ(group->groupId(), "7");
  EXPECT_EQ(group->name(), "周末徒步俱乐部");
  EXPECT_EQ(group->cat1(), 2);
  EXPECT_EQ(group->avatar(), "ga81c");
  // The introduction survives a refresh that does not carry it.
  EXPECT_EQ(group->intra(), "每周六早上八点集合");
  EXPECT_EQ(group->contectDic()["intra"], "每周六早上八点集合");
  // A merge keeps the value as it was sent, here text. setGroupId would have written the number 7
  // instead.
  EXPECT_EQ(group->contectDic()["gid"], "7");
  // The creator follows the cached members.
  EXPECT_EQ(group->creatorId, "20031");

  // A reply that names no introduction (null) clears it.
  group->setGroupInfoByDic(json{{"gid", "7"}, {"intra", nullptr}});
  EXPECT_EQ(group->intra(), std::nullopt);
  // Passes whether the key was removed or stored as null, since both read back as no introduction.
  EXPECT_FALSE(group->contectDic().contains("intra") && !group->contectDic()["intra"].is_null());

  // A new record from a bare id and name keeps exactly those keys.
  auto small = groupFrom(json{{"gid", 12}, {"name", "abc"}});
  EXPECT_EQ(small->groupId(), "12");
  EXPECT_EQ(small->pinyinOfName(), "abc");
  // No "creatorId" appears, because without members there is nothing to derive it from.
  EXPECT_EQ(small->contectDic(), json({{"gid", 12}, {"name", "abc"}}));
}

TEST_F(KRGroupInfoTest, SettersWriteBackIntoTheKeptDictionary) {
  KRGroupInfo group;
  EXPECT_TRUE(group.contectDic().is_null());
  group.setGroupId("2003417");
  group.setName("骑行");
  group.setRole(3);
  group.setCat1(1);
  group.setUserMarkname("车队");
  group.setBshowMark(true);
  group.setGroupremind("shielded");
  group.setIntra("周日骑行");
  // Comparing the whole object also proves that nothing extra is written: the id given as text is
  // stored as a number, and the pinyin derived from the name gets no key.
  EXPECT_EQ(group.contectDic(),
            json({{"gid", 2003417}, {"name", "骑行"}, {"role", 3}, {"cat1", 1},
                  {"local_mark", "车队"}, {"local_show_mark", true},
                  {"group_remind", "shielded"}, {"intra", "周日骑行"}}));

  // nil removes the key.
  group.setUserMarkname(std::nullopt);
  group.setGroupremind(std::nullopt);
  group.setIntra(std::nullopt);
  for (const char* key : {"local_mark", "group_remind", "intra"}) {
    EXPECT_FALSE(group.contectDic().contains(key)) << key;
  }
  // The same name writes nothing.
  group.innercontectDic()["name"] = "changed elsewhere";
  // setName compares with the field, which still holds this name, not with the dictionary that was
  // altered behind its back. An equal name therefore leaves the altered entry alone.
  group.setName("骑行");
  EXPECT_EQ(group.contectDic()["name"], "changed elsewhere");

  // The kept dictionary rebuilds an equal record: the local changes survive.
  auto rebuilt = groupFrom(group.contectDic());
  EXPECT_EQ(rebuilt->groupId(), "2003417");
  EXPECT_EQ(rebuilt->role(), 3);
  EXPECT_EQ(rebuilt->cat1(), 1);
  EXPECT_TRUE(rebuilt->bshowMark());
  // Parsing a kept dictionary must not change it, or records would drift each time a list is
  // stored and loaded.
  EXPECT_EQ(rebuilt->contectDic(), group.contectDic());
}

TEST_F(KRGroupInfoTest, CountPlaceAndSettingsSurviveARebuildFromTheKeptDictionary) {
  // A record as lists store it: a place given as coordinates and a title.
  auto group = groupFrom({{"gid", 7},
                          {"members", 3},
                          {"title", "旧标题"},
                          {"geo", {{"address", "旧址"}, {"region", "北京"}, {"coordinates", {39.9, 116.4}}}},
                          {"settings", R"({"APPLY_ROLE":1})"}});
  // Each setter below has an older value to displace in the stored form. The address competes with
  // both "title" and the address inside "geo", and the latitude and longitude compete with the
  // coordinates array. If the old entries still won, the rebuilt record would show 39.9 and 116.4
  // again.
  group->setMemberCount(12);
  group->setAddress("香山");
  group->setRegion(std::nullopt);
  group->setAddressPoiid("poi-9");
  group->setLatitude(40.5f);
  group->setLongitude(117.25f);
  group->setGroupSetting({{"APPLY_ROLE", 0}, {"MEMBER_R_ROLE", 3}});

  auto rebuilt = groupFrom(group->contectDic());
  EXPECT_EQ(rebuilt->memberCount, 12);
  EXPECT_EQ(rebuilt->address, "香山") << "neither the old title nor the old address";
  EXPECT_EQ(rebuilt->region, std::nullopt);
  EXPECT_EQ(rebuilt->addressPoiid, "poi-9");
  EXPECT_FLOAT_EQ(rebuilt->latitude, 40.5f) << "not the old coordinates";
  EXPECT_FLOAT_EQ(rebuilt->longitude, 117.25f);
  // The new settings replace the old ones as a whole. They come back only if the setter stored
  // JSON text, since the parser ignores settings given as an object.
  EXPECT_EQ(rebuilt->groupSetting, json({{"APPLY_ROLE", 0}, {"MEMBER_R_ROLE", 3}}));

  // Settings that are no dictionary leave none behind.
  group->setGroupSetting(nullptr);
  EXPECT_TRUE(groupFrom(group->contectDic())->groupSetting.is_null());
}

TEST_F(KRGroupInfoTest, KeptDictionaryRoundTrip) {
  for (const char* name : {"public_group", "union", "union_chat_room", "meal_chat_room"}) {
    SCOPED_TRACE(name);
    auto original = groupFrom(test::recordFixture("groups.json", name));
    // A local change made before the round trip, so that both service data and local data have to
    // survive it.
    original->setGroupremind("remind");
    auto restored = groupFrom(original->contectDic());
    EXPECT_EQ(restored->contectDic(), original->contectDic());
    EXPECT_EQ(restored->groupId(), original->groupId());
    EXPECT_EQ(restored->name(), original->name());
    EXPECT_EQ(restored->intra(), original->intra());
    EXPECT_EQ(restored->groupremind(), "remind");
    // "users" is not kept, so the restored record has no members to derive the creator from. It
    // survives only because the first parse wrote it into the dictionary.
    EXPECT_EQ(restored->creatorId, original->creatorId);
    EXPECT_EQ(restored->smallAvatarUrl(), original->smallAvatarUrl());
    EXPECT_EQ(restored->groupChatId(), original->groupChatId());
    EXPECT_EQ(restored->groupSetting, original->groupSetting);
    EXPECT_EQ(restored->groupInfos.size(), original->groupInfos.size());
    EXPECT_EQ(restored->createDate, original->createDate);
  }
}

TEST_F(KRGroupInfoTest, UnionsAndChatRooms) {
  auto unionGroup = groupFrom(test::recordFixture("groups.json", "union"));
  EXPECT_TRUE(unionGroup->isGroupUnion());
  EXPECT_EQ(unionGroup->groupChatId(), "88002");
  EXPECT_EQ(unionGroup->groupInUnionId(), std::nullopt);
  // Member groups without a first category are dropped.
  std::vector<std::string> members;
  // A member without an id becomes an empty string and fails the comparison below, instead of an
  // empty optional being read.
  for (const auto& g : unionGroup->groupInfos) members.push_back(g->groupId().value_or(""));
  EXPECT_EQ(members, (std::vector<std::string>{"2003417", "2003420"}));
  EXPECT_EQ(unionGroup->groupInfos[1]->groupInUnionId(), "88001");

  // A union's chat room chats under 88002, the same id the union itself reports, while its related
  // id points back to the union, 88001. An ordinary group has no related id and chats under its
  // own.
  struct {
    const char* fixture;
    int32_t type;
    Text relatedId;
    Text chatId;
  } const cases[] = {
      {"union_chat_room", KRGroupInfo::kChatRoomOfUnion, "88001", "88002"},
      {"meal_chat_room", KRGroupInfo::kChatRoomOfMeal, "4410", "91007"},
      {"public_group", KRGroupInfo::kChatRoomOther, std::nullopt, "2003417"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto group = groupFrom(test::recordFixture("groups.json", c.fixture));
    EXPECT_EQ(group->chatRoomType(), c.type);
    EXPECT_EQ(group->chatroomRelatedId(), c.relatedId);
    EXPECT_EQ(group->groupChatId(), c.chatId);
  }
  // A union that names no chat room falls back to its own id.
  EXPECT_EQ(groupFrom(json{{"gid", 1}, {"cat2", 1}})->groupChatId(), "1");
  EXPECT_EQ(KRGroupInfo().chatRoomType(), KRGroupInfo::kChatRoomOther);
}

TEST_F(KRGroupInfoTest, ChatRelatedGroup) {
  auto room = groupFrom(test::recordFixture("groups.json", "union_chat_room"));
  // Not joined (no groups manager): a stand-in with the union's id and the room's name.
  auto standIn = room->chatRelatedGroupInfo();
  ASSERT_TRUE(standIn);
  EXPECT_NE(standIn, room);
  EXPECT_EQ(standIn->groupId(), "88001");
  EXPECT_EQ(standIn->name(), "北京户外联盟聊天室");

  // Knows a single group and answers null for other ids, so the lookup succeeds only when the room
  // asks for its union's id and not its own.
  struct Joined : KRGroupsManagerService {
    std::shared_ptr<KRGroupInfo> group;
    std::shared_ptr<KRGroupInfo> getGroupInfoByGid(const std::string& gid) override {
      return gid == group->groupId() ? group : nullptr;
    }
  };
  auto manager = std::make_shared<Joined>();
  manager->group = groupFrom(test::recordFixture("groups.json", "union"));
  EngineServices::setGroupsManager(manager);
  EXPECT_EQ(room->chatRelatedGroupInfo(), manager->group);

  auto meal = groupFrom(test::recordFixture("groups.json", "meal_chat_room"));
  // The manager is still installed here, yet a meal's chat room answers with itself: only a
  // union's room is redirected.
  EXPECT_EQ(meal->chatRelatedGroupInfo(), meal);
}

TEST_F(KRGroupInfoTest, SortOrders) {
  auto make = [](const char* gid, const char* name, int cat1, int cat2, int role) {
    json dict = {{"gid", gid}, {"cat1", cat1}, {"cat2", cat2}, {"role", role}};
    // A null name leaves the key out altogether, which gives a record without pinyin.
    if (name) dict["name"] = name;
    return groupFrom(dict);
  };
  auto ids = [](std::vector<std::shared_ptr<KRGroupInfo>> groups, auto compare) {
    // The stable sort keeps records that compare as equal in their input order, so the expected
    // lists do not depend on the library's sorting method.
    std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
      return ((*a).*compare)(*b) < 0;
    });
    std::vector<std::string> order;
    for (const auto& g : groups) order.push_back(*g->groupId());
    return order;
  };
  // Pinyins b, A, 1 and empty sort as A, b, 1, empty.
  std::vector<std::shared_ptr<KRGroupInfo>> groups = {
      make("1", "b", 2, 0, 1), make("2", "A", 2, 0, 1), make("3", "1", 2, 0, 1),
      make("4", nullptr, 2, 0, 1)};
  // Letters come before digits, the reverse of their character codes, and a record without a name
  // goes last.
  EXPECT_EQ(ids(groups, &KRGroupInfo::compareByPinyinOfName),
            (std::vector<std::string>{"2", "1", "3", "4"}));

  // Owned unions, other unions, private groups, then the rest; names last.
  groups = {make("10", "zoo", 2, 0, 1),   make("11", "apple", 1, 0, 1),
            make("12", "beta", 2, 1, 1),  make("13", "yak", 2, 1, 4),
            make("14", "cat", 1, 0, 1),   make("15", "alpha", 2, 1, 4),
            make("16", nullptr, 1, 0, 1)};
  // 15 and 13 are unions with the owner role, 12 is a union without it, 11 and 14 are private
  // groups and 10 is public. 16 is private too, but its missing name counts before its type and
  // puts it behind the public group.
  EXPECT_EQ(ids(groups, &KRGroupInfo::compareByTypeAndPinyinOfName),
            (std::vector<std::string>{"15", "13", "12", "11", "14", "10", "16"}));
}

TEST_F(KRGroupInfoTest, UnexpectedValueStopsTheParseQuietly) {
  auto group = groupFrom(test::recordFixture("groups.json", "public_group"));
  // "level" holds an object where a number is expected. What counts is the order in which the
  // parser reads the fields, not the order of this literal, because the JSON object sorts its
  // keys.
  json bad = {{"gid", 2003417}, {"name", "新名字"}, {"cat1", 1}, {"level", {{"v", 3}}},
              {"members", 200}};
  group->setGroupInfoByDic(bad);
  EXPECT_EQ(group->name(), "新名字");
  EXPECT_EQ(group->cat1(), 1);
  EXPECT_EQ(group->level, 2);  // the bad value and everything after it: unchanged
  EXPECT_EQ(group->memberCount, 186);
  // After such a reply the two sides disagree: the field still says 186 while the dictionary says
  // 200.
  EXPECT_EQ(group->contectDic()["members"], 200);  // the dictionary is still merged
  EXPECT_EQ(group->contectDic()["level"], json({{"v", 3}}));

  // Null, plain text and an array are all ignored, so the record keeps the id it had.
  for (const json& notDict : {json(), json("gid"), json::array()}) {
    group->setGroupInfoByDic(notDict);
    EXPECT_EQ(group->groupId(), "2003417");
  }
}

}  // namespace
}  // namespace parlix
