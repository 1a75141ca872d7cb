// The group home page's rules on a record: who sees feeds, members and the
// invitation area, the order of plug-ins, the apply button, the information
// rows and the place text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "groups/home/GroupHomePageViewController.h"

namespace parlix {
namespace group_home_page_rules_test {

using Page = GroupHomePageViewController;
using nlohmann::json;

// Fills in id 700 when a case gives none, so a record without an explicit gid still has an
// identity. The dictionary goes through setGroupInfoByDic, the same parser the page uses on its
// replies.
std::shared_ptr<KRGroupInfo> groupOf(json dict) {
  if (!dict.contains("gid")) dict["gid"] = 700;
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic(dict);
  return group;
}

// Roles are compared with levels as unsigned numbers, so a level of -1 becomes 4294967295 and even
// role 4 falls short of it. The same row still expects an invitation area, because a manager is
// accepted before the invite level is read.
TEST(GroupHomePageRulesTest, VisibilityFollowsTheSettingsLevelsComparedUnsigned) {
  struct Case {
    const char* what;
    json settings;  // null: no settings at all
    int role;
    bool visitor;
    bool feeds, members, invite;
  } cases[] = {
      {"no settings: everyone reads, members invite", nullptr, 1, false, true, true, true},
      {"no settings: a visitor reads but never invites", nullptr, 0, true, true, true, false},
      {"feeds for members only hide them from visitors", {{"STATUS_R_ROLE", 1}}, 0, true, false, true, false},
      {"feeds for members only show them to members", {{"STATUS_R_ROLE", 1}}, 1, false, true, true, true},
      {"members for managers only", {{"MEMBER_R_ROLE", 3}}, 1, false, true, false, true},
      {"a negative level admits nobody", {{"MEMBER_R_ROLE", -1}, {"STATUS_R_ROLE", -1}}, 4, false, false, false, true},
      {"invite level 0 counts as members", {{"INVITE_ROLE", 0}}, 1, false, true, true, true},
      {"invite level 3 keeps plain members out", {{"INVITE_ROLE", 3}}, 1, false, true, true, false},
      {"a manager always invites", {{"INVITE_ROLE", 4}}, 3, false, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json dict = {{"role", c.role}};
    // Settings travel as JSON text inside the record, not as a nested object; a null case leaves
    // the key out, and levels then read as 0.
    if (!c.settings.is_null()) dict["settings"] = c.settings.dump();
    auto group = groupOf(dict);
    EXPECT_EQ(Page::feedVisibility(*group), c.feeds);
    EXPECT_EQ(Page::memberVisibility(*group), c.members);
    EXPECT_EQ(Page::showInviteSectionReal(*group, c.visitor), c.invite);
  }
}

// Role 4 alone would be enough for the area. The expected false shows that the VIP check has to
// come before the manager check.
TEST(GroupHomePageRulesTest, AVipGroupNeverShowsTheInvitationAreaNotEvenToItsOwner) {
  auto vip = groupOf({{"role", 4}, {"needPay", 1}});
  EXPECT_FALSE(Page::showInviteSectionReal(*vip, false));
}

// Positions 0 to 3 form the front band and keep their reply order, hence 2, 0, 1. The null
// position counts as 0 and stays behind them as "none"; 5 and 7 follow, and -1 is dropped.
TEST(GroupHomePageRulesTest, PluginsComeLowPositionsFirstInReplyOrderWithoutNegatives) {
  std::vector<json> plugins;
  for (json position : {json(5), json(2), json(0), json(-1), json(7), json(1), json()})
    plugins.push_back({{"display_postion", position}, {"id", position.is_null() ? "none" : position.dump()}});
  std::vector<std::string> order;
  for (const auto& p : Page::sortDataScoure(plugins)) order.push_back(p["id"]);
  EXPECT_EQ(order, (std::vector<std::string>{"2", "0", "1", "none", "5", "7"}));
}

// Times are in seconds. With now at 1000000, the rows at 86399 and 86400 seconds pin the limit:
// the first is still pending and disabled, the second may apply again.
TEST(GroupHomePageRulesTest, TheApplyButtonPrefersAnInvitationThenAPendingApplication) {
  const double now = 1'000'000;
  auto group = groupOf({{"cat2", 0}});
  auto un = groupOf({{"cat2", 1}});
  auto vip = groupOf({{"needPay", 1}});
  struct Case {
    const char* what;
    std::shared_ptr<KRGroupInfo> group;
    bool invited;
    std::optional<double> appliedAt;
    Page::ApplyButton expected;
  } cases[] = {
      {"first application", group, false, std::nullopt, {"申请加入该群组", true}},
      {"a union", un, false, std::nullopt, {"申请加入该盟", true}},
      {"a VIP group", vip, false, std::nullopt, {"成为会员", true}},
      {"applied 23 hours ago", group, false, now - 23 * 3600, {"已申请加入该群组", false}},
      {"applied just under a day ago", group, false, now - 86399, {"已申请加入该群组", false}},
      {"applied exactly a day ago", group, false, now - 86400, {"再次申请加入该群组", true}},
      {"applied 25 hours ago", group, false, now - 25 * 3600, {"再次申请加入该群组", true}},
      {"a union applied to", un, false, now - 10, {"已申请加入该盟", false}},
      {"an invitation wins over a pending application", group, true, now - 10, {"同意加入", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Page::applyButtonFor(*c.group, c.invited, c.appliedAt, now), c.expected);
  }
}

TEST(GroupHomePageRulesTest, InformationRowsPerGroupKind) {
  using Row = Page::InfoRow;
  // The records carry no level, which reads as 0, and the row shows the stored level plus one.
  const std::string level = "1级（成员上限200人）";
  struct Case {
    const char* what;
    json dict;
    bool visitor;
    std::vector<Row> rows;
  } cases[] = {
      {"neither description nor place", {{"maxMembers", 200}}, false, {{"等级", level, "showGroupLevel", 2}}},
      {"description and place",
       {{"maxMembers", 200}, {"intra", "周末徒步"}, {"geo", {{"address", "香山"}, {"region", "北京"}}}},
       false,
       {{"等级", level, "showGroupLevel", 1},
        {"简介", "周末徒步", "editGroupDes", 1},
        {"地点", "北京-香山", "selectGeoAction", 2}}},
      {"description only", {{"maxMembers", 200}, {"intra", "周末徒步"}}, false,
       {{"等级", level, "showGroupLevel", 1}, {"简介", "周末徒步", "editGroupDes", 2}}},
      {"a union seen by a member", {{"cat2", 1}, {"intra", "联盟"}}, false,
       {{"简介", "联盟", "editGroupDes", 1}, {"子群", "3", "unionChildGroup", 1}, {"直通车", "查看直通车消息", "unionTrainMsg", 2}}},
      {"a union seen by a visitor", {{"cat2", 1}}, true, {{"子群", "3", "unionChildGroup", 2}}},
      {"a group in a union without a place", {{"maxMembers", 200}, {"props", {{"parentId", "900"}}}}, false,
       {{"等级", level, "showGroupLevel", 1}, {"从属盟", "大联盟", "showGroupUnion", 2}}},
  };
  // The last number of a row is its cell type: 2 closes the section and 1 means another row
  // follows. The expected values therefore change with the optional rows, as when a place takes
  // over the 2 from the description.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Page::informationRows(*groupOf(c.dict), c.visitor, "大联盟", "3"), c.rows);
  }
}

TEST(GroupHomePageRulesTest, TheCardRowNamesTheGroupOrTheUnion) {
  EXPECT_EQ(Page::cardRow(*groupOf({{"gid", 700}})), (Page::InfoRow{"群名片", "700", "scanTeamCard", 1}));
  EXPECT_EQ(Page::cardRow(*groupOf({{"gid", 701}, {"cat2", 1}})), (Page::InfoRow{"盟名片", "701", "scanTeamCard", 1}));
}

// The address decides whether there is a place at all: a region alone gives an empty text, and an
// empty region leaves no stray dash.
TEST(GroupHomePageRulesTest, APlaceWithoutARegionShowsTheAddressAlone) {
  struct Case {
    json geo;
    std::string shown;
  } cases[] = {
      {{{"address", "香山"}, {"region", "北京"}}, "北京-香山"},
      {{{"address", "香山"}, {"region", ""}}, "香山"},
      {{{"address", "香山"}}, "香山"},
      {{{"region", "北京"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.geo.dump());
    EXPECT_EQ(Page::placeText(*groupOf({{"geo", c.geo}})), c.shown);
  }
}

TEST(GroupHomePageRulesTest, HeaderGeometry) {
  // At -100 the pull is 55 past the threshold, so the side grows from 320 to 375 and the left edge
  // moves half of that, to -27.5. At -20 the resting top of -158.5 moves by 0.8 × 20 to -142.5.
  // With an edge of 337 the base is (337 - 317) / 2 = 10, and 10 / 0.8 + 20 gives 32.5.
  struct Cover {
    double y;
    std::optional<double> edgeTop;
    ui::Rect frame;
  } covers[] = {
      {-100, std::nullopt, ui::Rect(-27.5, -1, 375, 375)},
      {-45, std::nullopt, ui::Rect(0, -1, 320, 320)},
      {0, std::nullopt, ui::Rect(0, -158.5, 320, 320)},
      {-20, std::nullopt, ui::Rect(0, -142.5, 320, 320)},
      {50, std::nullopt, ui::Rect(0, -208.5, 320, 320)},
      {-20, 337.0, ui::Rect(0, 32.5, 320, 320)},  // 10 + 16 > 0, so b / k - y
  };
  for (const auto& c : covers) {
    SCOPED_TRACE(c.y);
    EXPECT_EQ(Page::coverFrameForOffset(c.y, c.edgeTop), c.frame);
  }

  // The indicator turns four degrees for a point of pull, so -30 gives -120. Its top follows the
  // pull until the limit of 84 passed in below.
  struct Pull {
    double y;
    Page::PullIndicator state;
  } pulls[] = {
      {-100, {-400, 84, 1}},  // held no lower than 84
      {-30, {-120, 30, 1}},
      {-20, {-80, 20, 1}},
      {-10, {-40, 10, 0.5}},  // fading over the last 20 points
      {0, {0, -100, 0}},      // gone
      {15, {60, -100, 0}},
  };
  for (const auto& p : pulls) {
    SCOPED_TRACE(p.y);
    EXPECT_EQ(Page::pullIndicatorForOffset(p.y, 84), p.state);
  }

  // These widths pin 40 points added to the text and a ceiling of 190: 150 just reaches it and 151
  // gains nothing.
  EXPECT_EQ(Page::membersAreaWidth(30), 70);
  EXPECT_EQ(Page::membersAreaWidth(150), 190);
  EXPECT_EQ(Page::membersAreaWidth(151), 190);

  // One button takes 320 - 22 = 298. Five entries still give three buttons of (320 - 44) / 3 = 92,
  // stepping by 103 from x 11.
  EXPECT_EQ(Page::menuButtonFrames(320, 1), std::vector<ui::Rect>{ui::Rect(11, 7, 298, 41)});
  EXPECT_EQ(Page::menuButtonFrames(320, 5),
            (std::vector<ui::Rect>{ui::Rect(11, 7, 92, 41), ui::Rect(114, 7, 92, 41), ui::Rect(217, 7, 92, 41)}));
  EXPECT_TRUE(Page::menuButtonFrames(320, 0).empty());

  // Four pictures fill a row, 4 × 70 plus 18 for the gaps. The fifth opens a second row, 2 × 76 -
  // 6 = 146 high, and twelve measure the same as eight.
  struct Album {
    size_t pictures;
    ui::Size size;
  } albums[] = {{0, {0, 0}}, {1, {88, 70}}, {4, {298, 70}}, {5, {298, 146}}, {12, {298, 146}}};
  for (const auto& a : albums) {
    SCOPED_TRACE(a.pictures);
    EXPECT_EQ(Page::albumGridSize(a.pictures), a.size);
  }
}

}  // namespace group_home_page_rules_test
}  // namespace parlix
