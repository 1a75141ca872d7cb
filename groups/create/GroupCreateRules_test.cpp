// The counting, cutting and limit rules the creation steps share.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "groups/create/GroupCreateRules.h"

namespace parlix {
namespace group_create_rules_test {

using nlohmann::json;
using Check = GroupTextBounds::Check;

// Halving drops the remainder: a configured 5 becomes 2 and 21 becomes 10. The group_intra entry
// has a max but no min, so one half of a pair can be missing without affecting the other.
TEST(GroupCreateRulesTest, ConfiguredLimitsAreHalvedAndAMissingKeyReadsZero) {
  const json config = {{"limits", {{"group_name", {{"min", 5}, {"max", 21}}}, {"group_intra", {{"max", 500}}}}}};
  const auto name = GroupTextBounds::fromConfig(config, "group_name");
  EXPECT_EQ(name.min, 2);
  EXPECT_EQ(name.max, 10);
  const auto intra = GroupTextBounds::fromConfig(config, "group_intra");
  EXPECT_EQ(intra.min, 0);
  EXPECT_EQ(intra.max, 250);
  const auto none = GroupTextBounds::fromConfig(json::object(), "group_name");
  EXPECT_EQ(none.min, 0);
  EXPECT_EQ(none.max, 0);
}

// Halves are rounded up: three letters make 1.5, so 2, and meet the minimum, while nine make 4.5,
// so 5, and break the maximum of 4. emptyFails is looked at before the minimum, which is why the
// same empty text gives Empty in one case and TooShort in the other.
TEST(GroupCreateRulesTest, ChecksCountAChineseCharacterOrTwoOthersAsOneInTheirOrder) {
  const GroupTextBounds bounds{2, 4};
  struct Case {
    const char* text;
    bool emptyFails;
    Check expected;
  } cases[] = {
      {"", true, Check::Empty},
      {"", false, Check::TooShort},
      {"a", true, Check::TooShort},  // one letter counts 1
      {"中", true, Check::TooShort},
      {"abc", true, Check::Passes},  // 3 letters count 2: the minimum
      {"中文", true, Check::Passes},
      {"中文ab", true, Check::Passes},
      {"中文字段", true, Check::Passes},  // exactly the maximum
      {"abcdefgh", true, Check::Passes},
      {"abcdefghi", true, Check::TooLong},
      {"中文字段a", true, Check::TooLong},
  };
  for (const auto& c : cases) EXPECT_EQ(bounds.check(c.text, c.emptyFails), c.expected) << c.text;
  // Without a minimum an empty description passes.
  EXPECT_EQ((GroupTextBounds{0, 4}).check("", false), Check::Passes);
}

// An edit is admitted when the text is still below the maximum before it, whatever its length, or
// when the result fits. Replacing one of three characters with "a" leaves 2.5, so 3, and fits;
// adding "a" to all three makes 4 and is refused.
TEST(GroupCreateRulesTest, EditsAreAdmittedUpToTheMaximumAndCutAfterwardsUnlessComposing) {
  const GroupTextBounds bounds{0, 3};
  struct Case {
    const char* what;
    const char* current;
    ui::TextRange16 range;
    const char* replacement;
    bool admitted;
  } cases[] = {
      {"typing below the maximum", "中", {1, 0}, "文", true},
      {"a paste past the maximum while below it", "中", {1, 0}, "文字段落", true},
      {"typing at the maximum", "中文字", {3, 0}, "a", false},
      {"a deletion at the maximum", "中文字", {2, 1}, "", true},
      {"replacing within the maximum", "中文字", {0, 1}, "a", true},
      {"blanks at the ends are not counted", "中文字", {3, 0}, " ", true},
  };
  for (const auto& c : cases) EXPECT_EQ(bounds.admitsEdit(c.current, c.range, c.replacement), c.admitted) << c.what;

  // An empty optional means the text can stay as it is, so a caller need not compare strings. The
  // emoji case below also shows that cutting stops at the first character that does not fit: the
  // "x" after it would fit but goes too.
  EXPECT_EQ(bounds.cutAfterChange("中文字段落", false), std::optional<std::string>("中文字"));
  EXPECT_EQ(bounds.cutAfterChange("中文字段落", true), std::nullopt) << "nothing cut while composing";
  EXPECT_EQ(bounds.cutAfterChange("中文字", false), std::nullopt);
  // A composed character is never split.
  EXPECT_EQ(bounds.cut("中文👍🏽x"), "中文");
  EXPECT_EQ(bounds.remaining("中"), 2);
  EXPECT_EQ(bounds.remaining("中文字段落"), 0) << "never negative";
  EXPECT_EQ(trimmedGroupText(" \n 中 文\n "), "中 文");
}

// Level "5" reads vip_group_create; level "4" and a missing level read group_create.
TEST(GroupCreateRulesTest, OnlyOrdinaryOwnedPublicGroupsCountAgainstTheLevelsLimit) {
  const json config = {{"limits", {{"group_create", {{"max", 2}}}, {"vip_group_create", {{"max", 10}}}}}};
  EXPECT_EQ(publicGroupLimit(config, std::nullopt), 2);
  EXPECT_EQ(publicGroupLimit(config, "4"), 2);
  EXPECT_EQ(publicGroupLimit(config, "5"), 10);
  EXPECT_EQ(publicGroupLimit(json::object(), "5"), 0);

  auto group = [](int cat1, int role, int cat2) {
    auto g = std::make_shared<KRGroupInfo>();
    g->setGroupInfoByDic({{"gid", "1"}, {"cat1", cat1}, {"role", role}, {"cat2", cat2}});
    return g;
  };
  // Each rejected record differs from the counted 2, 4, 0 in one value, so a failure points at the
  // condition that broke. The null entry must be skipped, not dereferenced.
  const std::vector<std::shared_ptr<KRGroupInfo>> groups = {
      group(2, 4, 0),  // counts
      group(2, 4, 0),  // counts
      group(1, 4, 0),  // private
      group(2, 4, 1),  // a union
      group(2, 3, 0),  // only managed
      group(2, 1, 0),  // only joined
      nullptr,
  };
  EXPECT_EQ(ownedPublicGroups(groups), 2);
}

}  // namespace group_create_rules_test
}  // namespace parlix
