// The reply-member picker's order and index over cached member entries.
#include <gtest/gtest.h>

#include "Engine/Model/KRGroupMemberInfo.h"
#include "groups/replypick/KRSelectMemberVc.h"

namespace parlix {
namespace kr_select_member_rules_test {

using nlohmann::json;
using Picker = KRSelectMemberVc;

// An entry as the member cache keeps it: the display name and the own one.
std::shared_ptr<KRGroupMemberInfo> cached(json entry) {
  // The entry is taken by value, so the case's own data stays as written. An entry without a name
  // gets neither field, which is how the cases below produce an empty sort key.
  if (entry.contains("name")) entry["realname"] = entry["name"];
  auto m = std::make_shared<KRGroupMemberInfo>();
  m->setBriefUinfoDic(entry);
  return m;
}

std::vector<std::string> uids(const std::vector<Picker::Member>& members) {
  std::vector<std::string> out;
  // A dash marks a member without a uid and keeps its place in the order visible.
  for (const auto& m : members) out.push_back(m->uid.value_or("-"));
  return out;
}

TEST(KRSelectMemberRulesTest, SortAndIndexOverCachedEntries) {
  // order holds the uids after sorting, rows the first row of each title. In the first case the
  // order is Anna, Ben, bob, 张三, so B points to row 1 and not to bob's row 2, and Z to row 3. In
  // the fourth case Amy has no uid and drops behind both empty keys, so A points to row 2.
  struct Case {
    const char* what;
    std::vector<json> entries;
    bool showMark;
    std::vector<std::string> order;
    std::vector<std::string> titles;
    std::map<std::string, int> rows;
  } cases[] = {
      {"letters ascending, case ignored, Chinese by pinyin",
       {{{"id", "1"}, {"name", "张三"}}, {{"id", "2"}, {"name", "bob"}}, {{"id", "3"}, {"name", "Anna"}},
        {{"id", "4"}, {"name", "Ben"}}},
       false,
       {"3", "4", "2", "1"},
       {"A", "B", "Z"},
       {{"A", 0}, {"B", 1}, {"Z", 3}}},
      {"a digit or a sign goes after the letters and is the target of #, once",
       {{{"id", "1"}, {"name", "9号"}}, {{"id", "2"}, {"name", "★星"}}, {{"id", "3"}, {"name", "李四"}}},
       false,
       {"3", "1", "2"},
       {"L", "#"},
       {{"L", 0}, {"#", 1}}},
      {"an empty key is last, unindexed, and makes no #",
       {{{"id", "1"}}, {{"id", "2"}, {"name", "王五"}}},
       false,
       {"2", "1"},
       {"W"},
       {{"W", 0}}},
      {"two empty keys by uid, case ignored; a member without uid after them",
       {{{"name", "Amy"}}, {{"id", "b9"}}, {{"id", "A1"}}},
       false,
       {"A1", "b9", "-"},
       {"A"},
       {{"A", 2}}},
      {"the group nickname sorts and indexes where the group shows it",
       {{{"id", "1"}, {"name", "张三"}, {"groupNickName", "阿明"}}, {{"id", "2"}, {"name", "李四"}}},
       true,
       {"1", "2"},
       {"A", "L"},
       {{"A", 0}, {"L", 1}}},
      {"and is ignored where it does not",
       {{{"id", "1"}, {"name", "张三"}, {"groupNickName", "阿明"}}, {{"id", "2"}, {"name", "李四"}}},
       false,
       {"2", "1"},
       {"L", "Z"},
       {{"L", 0}, {"Z", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Picker::Member> members;
    for (const auto& e : c.entries) members.push_back(cached(e));
    std::vector<std::string> keys;
    auto sorted = Picker::sortMembers(members, c.showMark, &keys);
    EXPECT_EQ(uids(sorted), c.order);
    // The index is built from the keys alone, so its rows fit the sorted members only if there is
    // one key for each of them.
    ASSERT_EQ(keys.size(), sorted.size());
    auto index = Picker::indexFor(keys);
    EXPECT_EQ(index.titles, c.titles);
    EXPECT_EQ(index.rows, c.rows);
  }
}

}  // namespace kr_select_member_rules_test
}  // namespace parlix
