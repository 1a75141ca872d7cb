// The activity record read from the service's dictionary: the whole field
// table, "member" over "memberCount", numbers sent as text, and what a
// missing key or a dictionary that is no object leaves.

#include "meals/KRActivityItem.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRUserInfo.h"

namespace parlix {
namespace kr_activity_item_test {

using nlohmann::json;

json fullActivity() {
  // 9007199254740993 is 2^53 + 1, the smallest positive whole number a double cannot hold. A
  // reader that went through a double would give 9007199254740992, so this value catches a lossy
  // path that a small id would let pass.
  return {{"aid", 9007199254740993ULL},
          {"chatgroup", "g-42"},
          {"sponsor", "100851"},
          {"sponsorInfo", {{"nickname", "阿明"}, {"birthday", "1990-3-5"}, {"gender", "m"}, {"avatar", "av1"}}},
          {"memberLimit", 12},
          {"memberCount", 3},
          {"name", "夜爬香山"},
          {"description", "带头灯"},
          {"sicon", "s.png"},
          {"micon", "m.png"},
          {"hicon", "h.png"},
          {"begintime", 1797000000},
          {"endtime", 1797007200},
          {"aloc", "香山公园"},
          {"createlon", 116.19},
          {"createlat", 39.99},
          {"type", 2},
          {"status", 1},
          {"join", true}};
}

TEST(KRActivityItemTest, EveryFieldOfTheTableIsRead) {
  KRActivityItem item;
  // The item starts out default-built, so each value checked below must have come from this one
  // call.
  item.setAcivityInfoWithDic(fullActivity());
  EXPECT_EQ(item.uid, 9007199254740993ULL) << "a 64-bit id keeps every digit";
  EXPECT_EQ(item.groupChatUid, "g-42");
  ASSERT_TRUE(item.sponsorUserInfo);
  EXPECT_EQ(item.sponsorUserInfo->uid, "100851");
  EXPECT_EQ(item.sponsorUserInfo->nickName(), "阿明");
  EXPECT_EQ(item.sponsorUserInfo->birthdayString(), "1990-3-5");
  EXPECT_EQ(item.sponsorUserInfo->gender, "m");
  EXPECT_EQ(item.sponsorUserInfo->avatarId, "av1");
  EXPECT_EQ(item.memberlimit, 12);
  EXPECT_EQ(item.memberNum, 3);
  EXPECT_EQ(item.name, "夜爬香山");
  EXPECT_EQ(item.description, "带头灯");
  EXPECT_EQ(item.sicon, "s.png");
  EXPECT_EQ(item.micon, "m.png");
  EXPECT_EQ(item.hicion, "h.png") << "read from \"hicon\"";
  EXPECT_EQ(item.beginTime, 1797000000u);
  EXPECT_EQ(item.endTime, 1797007200u);
  EXPECT_EQ(item.aloc, "香山公园");
  EXPECT_DOUBLE_EQ(item.createlon, 116.19);
  EXPECT_DOUBLE_EQ(item.createlat, 39.99);
  EXPECT_EQ(item.type, 2);
  EXPECT_EQ(item.status, 1);
  EXPECT_TRUE(item.joined);
}

TEST(KRActivityItemTest, MemberCountAndNumbersSentAsText) {
  struct Case {
    const char* name;
    json changes;
    int memberNum;
  };
  // Each case lists just the count keys it wants in the dictionary. The zero case tells "present"
  // from "non-zero": a reader that tested the value of "member" instead of its presence would
  // leave 3 there.
  const Case cases[] = {
      {"\"member\" replaces \"memberCount\"", {{"memberCount", 3}, {"member", 5}}, 5},
      {"without \"member\" the count stays", {{"memberCount", 3}}, 3},
      {"\"member\" 0 still replaces", {{"memberCount", 3}, {"member", 0}}, 0},
      {"both as text", {{"memberCount", "3"}, {"member", "7"}}, 7},
      {"neither", json::object(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json dict = fullActivity();
    // The full dictionary already holds "memberCount" 3. Unless it goes first, the "neither" case
    // would read 3 instead of 0.
    dict.erase("memberCount");
    // update() throws when its argument is not an object, which is why the empty case is written
    // json::object() and not {}, which would be null.
    dict.update(c.changes);
    KRActivityItem item;
    item.setAcivityInfoWithDic(dict);
    EXPECT_EQ(item.memberNum, c.memberNum);
  }

  KRActivityItem item;
  // The types are swapped against the full table: numbers and the flag come as text, the sponsor
  // id as a number, and "endtime" as the floating-point 5.0, which must end up as the whole number
  // 5.
  item.setAcivityInfoWithDic({{"aid", "123"}, {"memberLimit", "12"}, {"begintime", "1797000000"}, {"endtime", 5.0},
                              {"createlon", "116.5"}, {"createlat", "39.25"}, {"type", "2"}, {"status", "1"},
                              {"join", "1"}, {"sponsor", 100852}});
  EXPECT_EQ(item.uid, 123u);
  EXPECT_EQ(item.memberlimit, 12);
  EXPECT_EQ(item.beginTime, 1797000000u);
  EXPECT_EQ(item.endTime, 5u);
  EXPECT_DOUBLE_EQ(item.createlon, 116.5);
  EXPECT_DOUBLE_EQ(item.createlat, 39.25);
  EXPECT_EQ(item.type, 2);
  EXPECT_EQ(item.status, 1);
  EXPECT_TRUE(item.joined);
  ASSERT_TRUE(item.sponsorUserInfo);
  EXPECT_EQ(item.sponsorUserInfo->uid, "100852") << "a numeric sponsor id kept as its text";
}

TEST(KRActivityItemTest, MissingKeysClearAndTheSponsorIsAlwaysNew) {
  KRActivityItem item;
  item.setAcivityInfoWithDic(fullActivity());
  // Holding the first sponsor keeps its memory in use, so a newly made one cannot land at the same
  // address and the pointer comparison below is reliable.
  auto before = item.sponsorUserInfo;

  // Without "sponsorInfo" the sponsor still carries its id, and nothing of
  // the previous sponsor lingers.
  item.setAcivityInfoWithDic({{"sponsor", "100853"}});
  ASSERT_TRUE(item.sponsorUserInfo);
  EXPECT_NE(item.sponsorUserInfo, before);
  EXPECT_EQ(item.sponsorUserInfo->uid, "100853");
  // These fields test false only when unset; a reader that stored an empty string for a missing
  // key would fail here.
  EXPECT_FALSE(item.sponsorUserInfo->avatarId);
  EXPECT_FALSE(item.sponsorUserInfo->gender);
  EXPECT_EQ(item.uid, 0u);
  EXPECT_FALSE(item.name);
  EXPECT_FALSE(item.groupChatUid);
  EXPECT_EQ(item.memberNum, 0);
  EXPECT_DOUBLE_EQ(item.createlat, 0);
  EXPECT_FALSE(item.joined);

  // An array has no keys to look up, so the result is that of an empty dictionary: a sponsor
  // object still exists but without an id, and the status 1 from the first read stays cleared.
  item.setAcivityInfoWithDic(json::array({1, 2}));
  ASSERT_TRUE(item.sponsorUserInfo);
  EXPECT_FALSE(item.sponsorUserInfo->uid);
  EXPECT_EQ(item.status, 0);
}

}  // namespace kr_activity_item_test
}  // namespace parlix
