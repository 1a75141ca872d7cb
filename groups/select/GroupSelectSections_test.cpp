// What the group picker lists for each way it is opened: the sections and
// their order, the posting right, the recently chosen groups, the recent and
// temporary group chats with the conversations they leave out, and the search.

#include "groups/select/GroupSelectSections.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"

namespace parlix {
namespace group_select_sections_test {

using nlohmann::json;
using GroupPtr = GroupSelectSections::GroupPtr;
using ConversationPtr = GroupSelectSections::ConversationPtr;

// Fills the record through setGroupInfoByDic, with settings as JSON text inside the dictionary. A
// null settings leaves the key out, which is how the cases get a group with no settings at all.
GroupPtr group(const std::string& gid, const std::string& name, int cat1, int role = 1, int cat2 = 0,
               const json& settings = nullptr) {
  auto g = std::make_shared<KRGroupInfo>();
  json dict = {{"gid", gid}, {"name", name}, {"cat1", cat1}, {"cat2", cat2}, {"role", role}};
  if (!settings.is_null()) dict["settings"] = settings.dump();
  g->setGroupInfoByDic(dict);
  return g;
}

// A conversation whose latest item came at `time`; a group chat when `groupItem`.
ConversationPtr conversation(const std::string& peerId, const std::string& name, uint64_t time,
                             bool groupItem = true, int type = 0) {
  auto c = KRConversationInfo::initWithUser(peerId, name);
  auto item = std::make_shared<KRMsgItemInfo>();
  item->isGroupMsg = groupItem;
  item->createTime = time;
  c->setLatestMsg(item);
  c->setConversationType(type, false);
  return c;
}

// A missing name reads as a question mark, so it shows up in a failed comparison instead of
// vanishing.
std::string nameOf(const GroupSelectSections::Entry& e) {
  if (e.group) return e.group->name().value_or("?");
  if (e.conversation) return e.conversation->peerName().value_or("?");
  return "?";
}

// "header: row, row | header: ..."
std::string describe(const std::vector<GroupSelectSections::Section>& sections, bool selectUnion) {
  // One string carries the section order, the header counts and the row order, so a single
  // comparison checks them together. A section without rows ends at its colon, as in 私密群(0):.
  std::string out;
  for (const auto& s : sections) {
    if (!out.empty()) out += " | ";
    out += GroupSelectSections::headerText(s.kind, selectUnion, s.rows.size()) + ":";
    for (size_t i = 0; i < s.rows.size(); ++i) out += (i ? ", " : " ") + nameOf(s.rows[i]);
  }
  return out;
}

// One user's world: every kind of joined group and a few group chats.
struct World {
  GroupSelectSections::Sources sources;
  std::set<std::string> tempGroups;
  World() {
    // The numbers after each name are cat1, role and cat2, in that order; role is 1 and cat2 is 0
    // where they are left out.
    sources.joined = {
        group("1", "Zither", 2),                                          // public
        group("2", "Book club", 1),                                       // private
        group("3", "Hiking union", 2, 1, 1),                              // a union
        group("4", "Meal room", 3),                                       // a chat room
        group("5", "Temp record", 0),                                     // a temporary record
        group("6", "Announcements", 2, 1, 0, {{"STATUS_W_ROLE", 3}}),     // the user may not post
        group("7", "Private union", 1, 1, 1),                             // a union of cat1 1
    };
    // Peer ids are the group id behind a G. Groups 9 and 8 are not among the joined ones, so they
    // can show up as chats but not as private or public groups.
    sources.conversations = {
        conversation("G1", "Zither", 50),
        conversation("G9", "Trip chat", 40),
        conversation("G3", "Hiking union", 30),
        conversation("G8", "Lunch chat", 20),
        conversation("G2", "Book club", 10),
    };
    tempGroups = {"8", "9"};
    // The lambda holds this World's address, so a World must stay where it was built; a copy would
    // ask the first one's tempGroups.
    sources.isTempGroup = [this](const std::string& gid) { return tempGroups.count(gid) > 0; };
    // The stored name differs from the joined one, so a row that reads Book club proves that the
    // joined record was used.
    sources.recentlyChosen = {group("2", "Book club (stored)", 1), group("1", "Zither", 2)};
  }
};

TEST(GroupSelectSectionsTest, EachOpenerGetsItsSections) {
  struct Case {
    const char* opener;
    GroupSelectSections::Settings settings;
    std::string expected;
  };
  GroupSelectSections::Settings card;
  GroupSelectSections::Settings publishing;
  // Posting rights now count: Announcements wants level 3 and the user's role is 1, so the public
  // count falls from 3 to 2.
  publishing.isSyncToGroup = true;
  GroupSelectSections::Settings contactPicker;
  contactPicker.bContainTempGroup = true;
  contactPicker.showRecentlyGroupCount = 3;
  // Forwarding drops Hiking union from the chats as well as from the groups. Its place among the
  // three recent chats goes to Lunch chat, and Book club, the oldest, falls outside the count.
  contactPicker.isForward = true;
  GroupSelectSections::Settings recipientGroups;
  recipientGroups.bContainTempGroup = true;
  recipientGroups.isForward = true;
  GroupSelectSections::Settings recipientUnions;
  // Of the two unions, Private union has cat1 1 and is left out, so Hiking union stands alone.
  recipientUnions.isSelectUnion = true;
  const Case cases[] = {
      {"chat card", card,
       "私密群(2): Book club, Private union | 公开群(3): Announcements, Hiking union, Zither"},
      {"publishing", publishing,
       "最近选择(2): Book club, Zither | 私密群(2): Book club, Private union | 公开群(2): Hiking union, Zither"},
      {"contact picker", contactPicker,
       "最近聊天(3): Zither, Trip chat, Lunch chat | 私密群(1): Book club | 公开群(2): Announcements, Zither | "
       "临时群聊(2): Trip chat, Lunch chat"},
      {"recipient groups", recipientGroups,
       "私密群(1): Book club | 公开群(2): Announcements, Zither | 临时群聊(2): Trip chat, Lunch chat"},
      {"recipient unions", recipientUnions, "公开联盟(1): Hiking union"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opener);
    World world;
    EXPECT_EQ(describe(GroupSelectSections::build(c.settings, world.sources), c.settings.isSelectUnion), c.expected);
  }
}

TEST(GroupSelectSectionsTest, WithoutPrivateGroupsOnlyPublicOnesAreListed) {
  World world;
  GroupSelectSections::Settings settings;
  // Book club and Private union go with their cat1 of 1. Hiking union stays, since nothing here is
  // being forwarded.
  settings.bContainPrivateGroup = false;
  EXPECT_EQ(describe(GroupSelectSections::build(settings, world.sources), false),
            "公开群(3): Announcements, Hiking union, Zither");
}

TEST(GroupSelectSectionsTest, PostingNeedsTheWritingLevelWhichCountsAsOneWhenMissingOrZero) {
  // The role must reach the level. Level 0 counts as 1, so role 1 passes and role 0 does not. The
  // text "4" is read as a number: role 3 would pass if it fell back to 1, yet it is refused.
  const struct {
    const char* what;
    json settings;
    int role;
    bool allowed;
  } cases[] = {
      {"no settings", nullptr, 1, true},
      {"settings without the key", {{"STATUS_R_ROLE", 3}}, 1, true},
      {"level 0", {{"STATUS_W_ROLE", 0}}, 1, true},
      {"level 0, not a member", {{"STATUS_W_ROLE", 0}}, 0, false},
      {"level 3, member", {{"STATUS_W_ROLE", 3}}, 1, false},
      {"level 3, administrator", {{"STATUS_W_ROLE", 3}}, 3, true},
      {"level as text", {{"STATUS_W_ROLE", "4"}}, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GroupSelectSections::isAllowNormalPublishFeed(*group("1", "g", 2, c.role, 0, c.settings)), c.allowed);
  }
}

TEST(GroupSelectSectionsTest, AtMostThreeRecentlyChosenAreLookedAt) {
  const auto noPost = json{{"STATUS_W_ROLE", 3}};
  // Joined names are capitals and the chosen copies below are small letters, so the expected text
  // tells which record made the row.
  const std::vector<GroupPtr> joined = {group("1", "A", 2), group("2", "B", 2), group("3", "C", 1),
                                        group("4", "D", 2), group("5", "NoPost", 2, 1, 0, noPost)};
  // Expected counts follow from which entries take a place. In the second case 1, 99 and 2 use up
  // the three, so C is not reached; in the third, group 5 takes none and C still fits.
  const struct {
    const char* what;
    std::vector<GroupPtr> chosen;
    std::string expected;
  } cases[] = {
      {"the first three", {group("1", "a", 2), group("2", "b", 2), group("3", "c", 1), group("4", "d", 2)},
       "最近选择(3): A, B, C"},
      {"a left group keeps its place unseen", {group("1", "a", 2), group("99", "Left", 2), group("2", "b", 2),
                                               group("3", "c", 1)},
       "最近选择(2): A, B"},
      {"one the user may not post to neither counts nor shows",
       {group("5", "n", 2), group("1", "a", 2), group("2", "b", 2), group("3", "c", 1)}, "最近选择(3): A, B, C"},
      {"entries without an id or a record take no place",
       {nullptr, group("", "empty id", 2), std::make_shared<KRGroupInfo>(), group("", "again", 2), group("4", "d", 2)},
       "最近选择(1): D"},
      {"none chosen yet", {}, "最近选择(0):"},
  };
  GroupSelectSections::Settings publishing;
  publishing.isSyncToGroup = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GroupSelectSections::Sources sources;
    sources.joined = joined;
    sources.recentlyChosen = c.chosen;
    auto sections = GroupSelectSections::build(publishing, sources);
    ASSERT_FALSE(sections.empty());
    EXPECT_EQ(describe({sections.front()}, false), c.expected);
  }
  // The joined record is shown, not the stored copy.
  GroupSelectSections::Sources sources;
  sources.joined = joined;
  sources.recentlyChosen = {group("1", "old name", 2)};
  auto sections = GroupSelectSections::build(publishing, sources);
  // Comparing pointers shows that the row shares the very record of joined and not a copy with
  // equal fields.
  EXPECT_EQ(sections.front().rows.at(0).group, joined[0]);
}

TEST(GroupSelectSectionsTest, ConversationsThatAreNoGroupTargetAreLeftOut) {
  auto noLatest = KRConversationInfo::initWithUser("G20", "no latest");
  // Ids 7110 and 5 are missing from build's own list of system conversations, so they exercise the
  // isFromSystem and isFromNewSysPeer tests that come last.
  const struct {
    const char* what;
    ConversationPtr conversation;
    bool forward;
    bool listed;
  } cases[] = {
      {"an ordinary group chat", conversation("G20", "c", 5), false, true},
      {"a group chat of unknown kind", conversation("G20", "c", 5, true, -1), false, true},
      {"a temporary group chat stored as such", conversation("G20", "c", 5, true, 1), false, true},
      {"a system conversation", conversation("4", "c", 5), false, false},
      {"without a latest item", noLatest, false, false},
      {"a chat with a person", conversation("20001", "c", 5, false), false, false},
      {"a chat room", conversation("G20", "c", 5, true, 2), false, false},
      {"another kind", conversation("G20", "c", 5, true, 3), false, false},
      {"a union while forwarding", conversation("G3", "c", 5), true, false},
      {"a union otherwise", conversation("G3", "c", 5), false, true},
      {"a system sender", conversation("7110", "c", 5), false, false},
      {"a new system peer", conversation("5", "c", 5), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GroupSelectSections::Sources sources;
    // G20 has no joined record, and its chats are still listed: a conversation does not need one.
    sources.joined = {group("3", "Union", 2, 1, 1)};
    sources.conversations = {c.conversation};
    // Yes to every id, so whether a temporary chat shows rests on the conversation rules alone.
    sources.isTempGroup = [](const std::string&) { return true; };
    GroupSelectSections::Settings settings;
    settings.showRecentlyGroupCount = 3;
    settings.bContainTempGroup = true;
    settings.isForward = c.forward;
    auto sections = GroupSelectSections::build(settings, sources);
    // Recent, private, public and temporary sections are present even when empty, which makes
    // front and back the two that hold chats.
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections.front().rows.size(), c.listed ? 1u : 0u) << "recent chats";
    EXPECT_EQ(sections.back().rows.size(), c.listed ? 1u : 0u) << "temporary chats";
  }
}

TEST(GroupSelectSectionsTest, RecentChatsStopAtTheCountWhileEveryTemporaryChatIsListed) {
  GroupSelectSections::Sources sources;
  // Pushed oldest first with times 1 to 5, so the newest-first order in the result comes from the
  // sort.
  for (int i = 1; i <= 5; ++i)
    sources.conversations.push_back(conversation("G" + std::to_string(i), "chat" + std::to_string(i), uint64_t(i)));
  // Group 3 is no temporary one, so chat3 takes a recent place but is missing from the last
  // section. Recent chats stop after 5, 4 and 3, while the temporary ones go on to 2 and 1.
  sources.isTempGroup = [](const std::string& gid) { return gid != "3"; };
  GroupSelectSections::Settings settings;
  settings.showRecentlyGroupCount = 3;
  settings.bContainTempGroup = true;
  EXPECT_EQ(describe(GroupSelectSections::build(settings, sources), false),
            "最近聊天(3): chat5, chat4, chat3 | 私密群(0): | 公开群(0): | 临时群聊(4): chat5, chat4, chat2, chat1");
  // Temporary chats alone still read the conversations.
  settings.showRecentlyGroupCount = 0;
  EXPECT_EQ(describe(GroupSelectSections::build(settings, sources), false),
            "私密群(0): | 公开群(0): | 临时群聊(4): chat5, chat4, chat2, chat1");
}

TEST(GroupSelectSectionsTest, SearchKeepsEverySectionAndFindsByNameOrPinyin) {
  GroupSelectSections::Sources sources;
  sources.joined = {group("1", "读书会", 1), group("2", "Hiking Club", 2), group("3", "台球群", 2)};
  sources.conversations = {conversation("G9", "旅行聊天", 9)};
  sources.isTempGroup = [](const std::string& gid) { return gid == "9"; };
  GroupSelectSections::Settings settings;
  settings.bContainTempGroup = true;
  // Built once and const: filter returns new sections, so the cases do not affect one another.
  const auto sections = GroupSelectSections::build(settings, sources);
  // The text hiking against Hiking Club tests letter case, dsh and lx test pinyin initials, and
  // taiqiu whole syllables. lx finds a conversation and the other hits are groups, so both
  // branches of matches are used.
  const struct {
    const char* text;
    std::string expected;
  } cases[] = {
      {"hiking", "私密群(0): | 公开群(1): Hiking Club | 临时群聊(0):"},
      {"读书", "私密群(1): 读书会 | 公开群(0): | 临时群聊(0):"},
      {"dsh", "私密群(1): 读书会 | 公开群(0): | 临时群聊(0):"},
      {"taiqiu", "私密群(0): | 公开群(1): 台球群 | 临时群聊(0):"},
      {"lx", "私密群(0): | 公开群(0): | 临时群聊(1): 旅行聊天"},
      {"nothing like it", "私密群(0): | 公开群(0): | 临时群聊(0):"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe(GroupSelectSections::filter(sections, c.text), false), c.expected);
  }
}

}  // namespace group_select_sections_test
}  // namespace parlix
