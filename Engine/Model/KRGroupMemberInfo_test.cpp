/*
 * Checks that a member object fills the user fields and the role, and that the three comparisons
 * give the expected list orders. Members are built from JSON through the same setter the engine
 * code offers, then sorted through a pointer to the comparison under test. Results are compared as
 * lists of uids.
 */
#include "Engine/Model/KRGroupMemberInfo.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/Model/test/RecordTestSupport.h"

namespace parlix {
namespace kr_group_member_info_test {

using nlohmann::json;

std::shared_ptr<KRGroupMemberInfo> memberFrom(const json& dict) {
  auto member = std::make_shared<KRGroupMemberInfo>();
  member->setMemberInfoByDic(dict);
  return member;
}

std::vector<std::string> uidsSortedBy(std::vector<std::shared_ptr<KRGroupMemberInfo>> members,
                                      int (KRGroupMemberInfo::*compare)(const KRGroupMemberInfo&)
                                          const) {
  // A stable sort keeps tied members in input order, which makes the expected lists exact even
  // where a comparison returns 0.
  std::stable_sort(members.begin(), members.end(),
                   [&](const auto& a, const auto& b) { return ((*a).*compare)(*b) < 0; });
  std::vector<std::string> uids;
  for (const auto& m : members) uids.push_back(m->uid.value_or("-"));
  return uids;
}

class KRGroupMemberInfoTest : public test::RecordTest {};

TEST_F(KRGroupMemberInfoTest, MemberObjectFillsUserAndRole) {
  auto member = memberFrom(test::recordFixture("users.json", "group_member"));
  EXPECT_EQ(member->uid, "20031");
  EXPECT_EQ(member->nickName(), "老周");
  EXPECT_EQ(member->role, 4);
  EXPECT_EQ(member->jointime, test::utcDate(2013, 3, 2, 2, 15));
  EXPECT_EQ(member->activetime, test::utcDate(2024, 6, 16, 0, 1, 10));

  // The role is set again from the member object: 0 when it has none.
  member->setMemberInfoByDic(json{{"id", 20031}, {"nickname", "老周"}});
  EXPECT_EQ(member->role, 0);
  // The role may arrive as text: "3" is read as the number 3.
  member->setMemberInfoByDic(json{{"id", 20031}, {"role", "3"}});
  EXPECT_EQ(member->role, 3);
  // A value that is not an object leaves the role at 3 from the step before, unlike an object
  // without the key.
  member->setMemberInfoByDic(json("not a member"));
  EXPECT_EQ(member->role, 3);
}

TEST_F(KRGroupMemberInfoTest, SortByRoleThenName) {
  std::vector<std::shared_ptr<KRGroupMemberInfo>> members = {
      memberFrom(json{{"id", 1}, {"nickname", "zhang"}, {"role", 1}}),
      memberFrom(json{{"id", 2}, {"nickname", "an"}, {"role", 2}}),
      memberFrom(json{{"id", 3}, {"nickname", "wang"}, {"role", 3}}),
      memberFrom(json{{"id", 4}, {"nickname", "li"}, {"role", 4}}),
      memberFrom(json{{"id", 5}, {"nickname", "bai"}, {"role", 3}}),
      memberFrom(json{{"id", 6}, {"nickname", "8ball"}, {"role", 1}}),
  };
  // Owner, administrators by name, then members and VIPs in one run by name.
  EXPECT_EQ(uidsSortedBy(members, &KRGroupMemberInfo::compareByRoleAndNickname),
            (std::vector<std::string>{"4", "5", "3", "2", "1", "6"}));
}

TEST_F(KRGroupMemberInfoTest, SortByActivityAndJoining) {
  auto at = [](int id, const char* active, const char* joined) {
    json dict = {{"id", id}};
    // A null argument leaves the key out, which gives a member without that date.
    if (active) dict["activetime"] = active;
    if (joined) dict["jointime"] = joined;
    return memberFrom(dict);
  };
  std::vector<std::shared_ptr<KRGroupMemberInfo>> members = {
      at(1, "Sun Jun 16 08:01:10 +0800 2024", "Sat Mar 02 10:15:00 +0800 2013"),
      at(2, nullptr, "Mon Jan 06 09:00:00 +0800 2020"),
      at(3, "Sun Jun 16 09:30:00 +0800 2024", nullptr),
      at(4, "Sat Jun 15 22:00:00 +0800 2024", "Sat Mar 02 10:15:00 +0800 2013"),
  };
  // Member 3 was active at 09:30, 1 at 08:01 and 4 the evening before; 2 has no date and goes
  // last.
  EXPECT_EQ(uidsSortedBy(members, &KRGroupMemberInfo::compareByActiveTime),
            (std::vector<std::string>{"3", "1", "4", "2"}));
  // Members 1 and 4 joined at the same moment, so they keep their input order.
  EXPECT_EQ(uidsSortedBy(members, &KRGroupMemberInfo::compareByJoinTime),
            (std::vector<std::string>{"2", "1", "4", "3"}));
  EXPECT_EQ(members[0]->compareByJoinTime(*members[3]), 0);
}

}  // namespace
}  // namespace parlix
