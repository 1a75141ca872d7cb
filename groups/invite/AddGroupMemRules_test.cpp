// Who the add-friends screen offers and in what order, as a table of
// followings, members and modes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRUserInfo.h"
#include "groups/invite/AddGroupMemViewController.h"

namespace parlix {
namespace add_group_mem_rules_test {

using nlohmann::json;
using Screen = AddGroupMemViewController;
using Users = std::vector<std::shared_ptr<KRUserInfo>>;

// Builds a user through the same JSON path that service replies use, then sets the mark that
// `eligibleFriends` has to clear.
std::shared_ptr<KRUserInfo> user(const std::string& uid, const std::string& name, bool following, bool followMe) {
  auto u = std::make_shared<KRUserInfo>();
  u->setUserInfoByJsonDic({{"id", uid}, {"name", name}, {"following", following}, {"follow_me", followMe}});
  u->invited = true;  // left from an earlier visit
  return u;
}

// Keeps the order of the list, so comparing the result checks both who is offered and in what
// order. A missing uid reads "?" instead of ending the test.
std::vector<std::string> uids(const Users& users) {
  std::vector<std::string> out;
  for (const auto& u : users) out.push_back(u->uid.value_or("?"));
  return out;
}

// The order follows the pinyin initials: Amy, bob, chen, li, wang, zhang, and 9号 after all
// letters. Only u2 and u7 are not mutual: the first does not follow back, the second is not
// followed.
TEST(AddGroupMemRulesTest, MutualFollowersWhoAreNoMembersInPinyinOrder) {
  const Users followings = {
      user("aB7", "张三", true, true),   user("u2", "李四", true, false), user("U3", "Amy", true, true),
      user("u4", "9号", true, true),      user("u5", "王五", true, true),  user("u6", "bob", true, true),
      user("u7", "陈六", false, true),
  };
  struct Case {
    const char* what;
    std::vector<std::string> memberUids;
    bool bInvited;
    bool hasGroup;
    std::vector<std::string> offered;
  } cases[] = {
      {"mutual only, letters first and the digit last", {}, true, true, {"U3", "u6", "u5", "aB7", "u4"}},
      {"members left out whatever the case of their uid", {"AB7", "u3", "u5"}, true, true, {"u6", "u4"}},
      {"a member who is not offered anyway changes nothing", {"u2", "nobody"}, true, true,
       {"U3", "u6", "u5", "aB7", "u4"}},
      {"without the invite mode every following", {}, false, true, {"U3", "u6", "u7", "u2", "u5", "aB7", "u4"}},
      {"without a group every following", {"u6"}, true, false, {"U3", "u7", "u2", "u5", "aB7", "u4"}},
      {"everyone a member", {"ab7", "U2", "u3", "U4", "u5", "u6", "u7"}, true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Users members;
    // Members are fresh records with other names, so a match can only come from the uid. In the
    // second case "AB7" must remove "aB7" and "u3" must remove "U3".
    for (const auto& uid : c.memberUids) members.push_back(user(uid, "m", true, true));
    const Users offered = Screen::eligibleFriends(followings, members, c.bInvited, c.hasGroup);
    EXPECT_EQ(uids(offered), c.offered);
    // Looks at all followings, including those left out of the result, since clearing must come
    // before the filter.
    for (const auto& u : followings) EXPECT_FALSE(u->invited) << "every following starts unmarked";
    for (const auto& u : offered) {
      // `std::find` compares the pointers, so this holds only if the very same objects come back.
      // The screen relies on that: a mark set on a record shows wherever the record is listed.
      auto it = std::find(followings.begin(), followings.end(), u);
      EXPECT_NE(it, followings.end()) << "the followings' own records, not copies";
    }
  }
}

// A count of zero is still written out, so an empty list has a heading too.
TEST(AddGroupMemRulesTest, TextsCarryTheCountAndTheGroupsName) {
  EXPECT_EQ(Screen::sectionTitle(0), "Fenro联系人(0)");
  EXPECT_EQ(Screen::sectionTitle(12), "Fenro联系人(12)");
  EXPECT_EQ(Screen::invitationMessage("读书会"), "邀请你加入群(读书会)");
}

}  // namespace add_group_mem_rules_test
}  // namespace parlix
