// The member list's rules as tables: who sees the ordinary members, how
// members are filed under letters, the sections and their headers, the
// time sorts, the sort sheet and the row button.
#include <gtest/gtest.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "groups/members/GroupMembersManViewController.h"
#include "platform/base/Clock.h"

namespace parlix {
namespace group_members_man_rules_test {

using nlohmann::json;
using List = GroupMembersManViewController;

// Fills the record through setMemberInfoByDic from reply-style keys such as "id", "nickname" and
// "role", so the cases below depend on that parser as well as on the rule under test.
std::shared_ptr<KRGroupMemberInfo> member(const json& dict) {
  auto m = std::make_shared<KRGroupMemberInfo>();
  m->setMemberInfoByDic(dict);
  return m;
}

// Reduces a section to its ids so that one comparison checks both membership and order. A record
// without an id shows up as "?", which keeps its place in the list instead of shortening it.
std::vector<std::string> uids(const List::Section& section) {
  std::vector<std::string> out;
  for (const auto& m : section) out.push_back(m->uid.value_or("?"));
  return out;
}

// The viewer's role must reach MEMBER_R_ROLE: role 1 passes level 1 and fails level 3. With no
// such setting even role 0 sees the list. A level of -1 is not a low threshold, since it hides the
// list from role 4 too.
TEST(GroupMembersManRulesTest, OrdinaryMembersAreListedFromTheGroupsReadLevelUp) {
  struct Case {
    int role;
    json settings;
    bool visible;
  } cases[] = {
      {0, json::object(), true},          {1, json{{"MEMBER_R_ROLE", 1}}, true},
      {0, json{{"MEMBER_R_ROLE", 1}}, false}, {1, json{{"MEMBER_R_ROLE", 3}}, false},
      {3, json{{"MEMBER_R_ROLE", 3}}, true},  {4, json{{"MEMBER_R_ROLE", -1}}, false},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the loop go on after a failure, so the trace is what tells which row of the
    // table failed.
    SCOPED_TRACE(c.settings.dump() + " role " + std::to_string(c.role));
    KRGroupInfo group;
    // The settings go in as a dumped string, JSON text inside the dictionary, and not as a nested
    // object.
    group.setGroupInfoByDic({{"gid", "1"}, {"role", c.role}, {"settings", c.settings.dump()}});
    EXPECT_EQ(List::membersVisible(group), c.visible);
  }
}

TEST(GroupMembersManRulesTest, MembersAreFiledUnderTheirInitialWithHashLast) {
  struct Case {
    const char* what;
    json dict;
    bool showGroupNickName;
    std::string letter;
  } cases[] = {
      {"a Chinese nickname", {{"id", "1"}, {"nickname", "张三"}}, false, "Z"},
      {"a Latin nickname, lower case", {{"id", "2"}, {"nickname", "alice"}}, false, "A"},
      {"a digit", {{"id", "3"}, {"nickname", "9号"}}, false, "#"},
      {"a sign outside the table", {{"id", "4"}, {"nickname", "★星"}}, false, "#"},
      {"the group nickname where shown", {{"id", "5"}, {"nickname", "张三"}, {"group_mark", "李四"}}, true, "L"},
      {"the group nickname where not shown", {{"id", "6"}, {"nickname", "张三"}, {"group_mark", "李四"}}, false, "Z"},
      {"no group nickname where shown", {{"id", "7"}, {"nickname", "王五"}}, true, "W"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = member(c.dict);
    // The letter comes from the name on display. For 张三 with the group nickname 李四 it is L when
    // group nicknames are shown and Z when they are not; a member without a group nickname falls
    // back to the nickname.
    EXPECT_EQ(List::indexLetterFor(*m, c.showGroupNickName), c.letter);
  }

  // Sections: managers, then letters in order, "#" last; within a letter the reply's order.
  List::Section managers = {member({{"id", "10"}, {"nickname", "群主"}, {"role", 4}})};
  // The input is deliberately out of letter order, with the "#" member first and the two Z members
  // apart, so the expected order can't come from leaving the list as it was.
  List::Section others = {member({{"id", "21"}, {"nickname", "9号"}}),   member({{"id", "22"}, {"nickname", "张三"}}),
                          member({{"id", "23"}, {"nickname", "alice"}}), member({{"id", "24"}, {"nickname", "赵六"}}),
                          member({{"id", "25"}, {"nickname", "Bob"}})};
  auto sorted = List::nickSort(managers, others, false);
  EXPECT_EQ(sorted.index, (std::vector<std::string>{"A", "B", "Z", "#"}));
  // There is one section more than there are index letters, because the managers hold section 0
  // without a letter: letter i belongs to members[i + 1], so "Z" at index 2 is members[3]. The
  // assertion stops the test before the lookups below could run past the end.
  ASSERT_EQ(sorted.members.size(), 5u);
  EXPECT_EQ(uids(sorted.members[0]), (std::vector<std::string>{"10"}));
  EXPECT_EQ(uids(sorted.members[3]), (std::vector<std::string>{"22", "24"})) << "reply order within Z";
  EXPECT_EQ(uids(sorted.members[4]), (std::vector<std::string>{"21"}));

  auto onlyManagers = List::nickSort(managers, {}, false);
  EXPECT_TRUE(onlyManagers.index.empty());
  ASSERT_EQ(onlyManagers.members.size(), 2u) << "an empty members' section follows";
  EXPECT_TRUE(onlyManagers.members[1].empty());
}

TEST(GroupMembersManRulesTest, TimeSortsPutTheLatestFirstAndMembersWithoutATimeLast) {
  // A time passed as nullopt is never assigned, which leaves the record without that date.
  auto at = [](const char* id, std::optional<double> active, std::optional<double> joined) {
    auto m = member({{"id", id}, {"nickname", id}});
    if (active) m->activetime = base::Date(*active);
    if (joined) m->jointime = base::Date(*joined);
    return m;
  };
  // Each sort has one record without its date: b was never active and c has no joining time. By
  // activity the order is c 300, d 200, a 100, then b; by joining it is a 500, d 400, b 300, then
  // c.
  List::Section others = {at("a", 100, 500), at("b", std::nullopt, 300), at("c", 300, std::nullopt),
                          at("d", 200, 400)};
  // The shared comparators put records without a date last.
  EXPECT_EQ(uids(List::timeSorted(others, 1)), (std::vector<std::string>{"c", "d", "a", "b"}));
  EXPECT_EQ(uids(List::timeSorted(others, 2)), (std::vector<std::string>{"a", "d", "b", "c"}));
}

TEST(GroupMembersManRulesTest, AUnionListsItsOwnerThenItsManagersByName) {
  // The owner, role 4, sits between the managers and must move to a section of its own. The role 3
  // records are then ordered by nickname, so Amy (3) comes before Zed (1) although Zed was given
  // first.
  List::Section managers = {member({{"id", "1"}, {"nickname", "Zed"}, {"role", 3}}),
                            member({{"id", "2"}, {"nickname", "Boss"}, {"role", 4}}),
                            member({{"id", "3"}, {"nickname", "Amy"}, {"role", 3}})};
  auto sections = List::unionRegroup(managers);
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(uids(sections[0]), (std::vector<std::string>{"2"}));
  EXPECT_EQ(uids(sections[1]), (std::vector<std::string>{"3", "1"}));
}

TEST(GroupMembersManRulesTest, TheSortSheetMarksTheChosenSortAndManageShowsOnLowerRoles) {
  // The three flags stand for nickname, speaking time and joining time, in the order of the rows.
  // The mark is part of the title text, so code that compares titles has to allow for it.
  EXPECT_EQ(List::sortSheetTitles(true, false, false),
            (std::vector<std::string>{"按昵称排序 √", "按发言时间排序", "按入群时间排序", "取消"}));
  EXPECT_EQ(List::sortSheetTitles(false, true, false)[1], "按发言时间排序 √");
  EXPECT_EQ(List::sortSheetTitles(false, false, true)[2], "按入群时间排序 √");

  // Two conditions hold together: the viewer has at least role 3 and outranks the row. Role 2 on
  // role 1 fails the first, role 3 on role 3 the second.
  struct Case {
    int viewer;
    int row;
    bool shown;
  } cases[] = {{4, 3, true}, {4, 1, true}, {3, 1, true}, {3, 3, false}, {3, 4, false}, {2, 1, false}, {1, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.viewer) + " on " + std::to_string(c.row));
    EXPECT_EQ(List::showsManageButton(c.viewer, c.row), c.shown);
  }
}

// In a union's edit mode a tap ticks only another manager; everything else
// opens the profile. The next-page footer needs a further page and a full one.
TEST(GroupMembersManRulesTest, EditModeTicksOnlyOtherManagersAndTheFooterNeedsAFullPage) {
  // The first case meets every condition and the others each break it in one respect, so a failure
  // points at a single condition. The union member's row changes both the role and the flag.
  struct Case {
    const char* what;
    bool editMode;
    int viewer;
    int row;
    bool own;
    bool unionMemberRow;
    bool ticks;
  } cases[] = {
      {"a manager in the edit mode", true, 4, 3, false, false, true},
      {"outside the edit mode", false, 4, 3, false, false, false},
      {"the owner's row", true, 4, 4, false, false, false},
      {"one's own row", true, 4, 3, true, false, false},
      {"a union member's row", true, 4, 1, false, true, false},
      {"a manager looking at a manager", true, 3, 3, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(List::tapSelects(c.editMode, c.viewer, c.row, c.own, c.unionMemberRow), c.ticks);
  }
  // A cursor of -1 means no further page, so even 20 listed members show no footer. With cursor 2,
  // 20 members show it and 19 do not.
  struct Footer {
    int64_t cursor;
    size_t listed;
    bool shown;
  } footers[] = {{2, 20, true}, {3, 40, true}, {-1, 20, false}, {2, 19, false}, {-1, 0, false}};
  for (const auto& f : footers) {
    SCOPED_TRACE(std::to_string(f.cursor) + " with " + std::to_string(f.listed));
    EXPECT_EQ(List::showsMoreFooter(f.cursor, f.listed), f.shown);
  }
}

TEST(GroupMembersManRulesTest, TheLocalSearchMatchesNamesIgnoringCaseAndPinyinWithInitials) {
  // Member 5 has different names in the two modes: 李四 when group nicknames are hidden, 张山 when
  // they are shown. That is why "zs" finds it only in the second mode.
  std::vector<List::Section> sections = {
      {member({{"id", "1"}, {"nickname", "群主"}, {"role", 4}})},
      {member({{"id", "2"}, {"nickname", "张三"}}), member({{"id", "3"}, {"nickname", "ZSX"}}),
       member({{"id", "4"}, {"nickname", "Bob"}}), member({{"id", "5"}, {"nickname", "李四"}, {"group_mark", "张山"}})}};
  struct Case {
    const char* typed;
    bool groupNames;
    std::vector<std::string> found;
  } cases[] = {
      {"zs", false, {"2", "3"}},         // initials of 张三, letters of ZSX
      {"zhang", false, {"2"}},           // the pinyin
      {"  bob ", false, {"4"}},          // trimmed, any case, for the name
      {"张山", true, {"5"}},             // the group nickname where shown
      {"张山", false, {}},               // not where hidden
      {"zs", true, {"2", "3", "5"}},     // the group nickname's initials
      {"   ", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Matches from the sections come back as one flat list in section order. Text that is blank
    // after trimming finds nothing, not everyone.
    EXPECT_EQ(uids(List::filterMembers(sections, c.typed, c.groupNames)), c.found);
  }
}

TEST(GroupMembersManRulesTest, TheMemberSheetOffersByViewerRoleAndKind) {
  using Op = List::MemberOperation;
  using Items = std::vector<List::SheetItem>;
  // The viewer's role decides whether the role item appears, and a union leaves out the attention
  // item. The member's role and the attended flag only switch the wording: the operation stays
  // ManageRole or Attention, so a handler must read the current state to know the direction.
  struct Case {
    const char* what;
    int viewer;
    int member;
    bool isUnion;
    bool attended;
    Items items;
  } cases[] = {
      {"owner on a member", 4, 1, false, false,
       {{"设为管理员", Op::ManageRole}, {"特别关心", Op::Attention}, {"移出群组", Op::Kick}}},
      {"owner on an administrator he attends", 4, 3, false, true,
       {{"取消管理员", Op::ManageRole}, {"取消关心", Op::Attention}, {"移出群组", Op::Kick}}},
      {"administrator on a member", 3, 1, false, false, {{"特别关心", Op::Attention}, {"移出群组", Op::Kick}}},
      {"union owner on a manager", 4, 3, true, false, {{"取消管理员", Op::ManageRole}, {"移出群组", Op::Kick}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The comparison covers titles, operations and their order, so moving an item within the sheet
    // fails here too.
    EXPECT_EQ(List::memberSheetItems(c.viewer, c.member, c.isUnion, c.attended), c.items);
  }
}

}  // namespace group_members_man_rules_test
}  // namespace parlix
