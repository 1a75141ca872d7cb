/*
 * Checks both forms of the theme record against themes.json, with one test for banners and two for
 * topics. Each form is first read into a new record and then read again with sparser input,
 * because the two setters differ in what a second call clears. The inputs mix numbers, text and
 * arrays to fix which conversions are accepted.
 */
#include "Engine/Model/KRThemeItem.h"

#include <gtest/gtest.h>

#include "Engine/Model/test/RecordTestSupport.h"

namespace parlix {
namespace kr_theme_item_test {

using nlohmann::json;
using Text = std::optional<std::string>;

// Goes through the fixture's banners with a table of expected values in the same order, then
// reuses one record to check clearing.
TEST(KRThemeItemTest, Banners) {
  json banners = test::recordFixture("themes.json", "banners")["result"]["info"];
  struct {
    int32_t id, type, order, pid;
    Text picture, title, link, group;
  } const expected[] = {
      {17, 1, 2, 0, "http://img.parlix.example/ads/17.jpg", "夏日露营季", "parlix://group/2003417",
       "discover_top"},
      // A text id gives 0; the other numbers are read from text as well.
      {0, 3, 1, 17, "http://img.parlix.example/ads/18.jpg", "新人福利",
       "http://m.parlix.example/welcome", std::nullopt},
  };
  // Stops here on a different count, since the loop indexes both the fixture and the table up to
  // 2.
  ASSERT_EQ(banners.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // Adds the row number to a failure message; otherwise both rows would report the same line.
    SCOPED_TRACE(i);
    KRThemeItem item;
    item.setThemeDicInfo(banners[i]);
    const auto& e = expected[i];
    // Compares the four numbers as one tuple, in the order id, type, order, pid.
    EXPECT_EQ(std::make_tuple(item.themeID, item.themeType, item.themeOrder, item.themePID),
              std::make_tuple(e.id, e.type, e.order, e.pid));
    EXPECT_EQ(item.themeImageUrl, e.picture);
    EXPECT_EQ(item.themeTitle, e.title);
    EXPECT_EQ(item.themeActionUrl, e.link);
    EXPECT_EQ(item.themeGroup, e.group);
    EXPECT_EQ(item.themeDicInfo, banners[i]);
  }
  // Every banner field is assigned, present or not.
  KRThemeItem item;
  item.setThemeDicInfo(banners[0]);
  // Carries only two keys, and "order" as text. The text "2" is still read as 2, and the picture,
  // title, link and group of the first banner must disappear.
  item.setThemeDicInfo(json{{"id", 17}, {"order", "2"}});
  EXPECT_EQ(item.themeID, 17);
  EXPECT_EQ(item.themeOrder, 2);
  EXPECT_EQ(item.themeImageUrl, std::nullopt);
  EXPECT_EQ(item.themeTitle, std::nullopt);
  EXPECT_EQ(item.themeActionUrl, std::nullopt);
  EXPECT_EQ(item.themeGroup, std::nullopt);
}

// Reads a complete topic, including values that change their form on the way in.
TEST(KRThemeItemTest, Topic) {
  json topic = test::recordFixture("themes.json", "topic");
  KRThemeItem item;
  item.setThemeInfoByDic(topic);
  EXPECT_EQ(item.themeId, "305");
  EXPECT_EQ(item.themeName, "城市周边徒步");
  EXPECT_EQ(item.themeStatus, "1");
  EXPECT_EQ(item.themePic, "http://img.parlix.example/theme/305.jpg");
  EXPECT_EQ(item.isAuth, "0");
  EXPECT_EQ(item.modifyUser, "editor_li");
  EXPECT_EQ(item.modifyTime, "2024-06-10 12:00:00");
  EXPECT_EQ(item.createTime, "2024-06-01 09:30:00");
  EXPECT_EQ(item.createUser, "editor_wang");
  EXPECT_EQ(item.themeActionUrl, "parlix://theme/305");
  // Id lists keep the element types that were sent: numbers in "fids", text in "gids".
  EXPECT_EQ(item.fids, json({9912003, 9912011}));
  EXPECT_EQ(item.gids, json({"2003417", "2003420"}));
  // "Dynamic" given as JSON text is parsed.
  EXPECT_EQ(item.dynamic, json({{"id", "d305"}, {"name", "最新动态"}, {"feedData", json::array()}}));
  // Modules keep their ids as text and only non-empty group lists.
  EXPECT_EQ(item.moduleInfos,
            json::parse(R"([
              {"id": "1", "pid": "305", "type": "2", "modulename": "推荐群组",
               "groupInfo": [{"gid": 2003417, "name": "周末徒步俱乐部"}]},
              {"id": "2", "type": "feed", "modulename": "精彩动态"}])"));
}

TEST(KRThemeItemTest, TopicRefreshAndWrongTypes) {
  KRThemeItem item;
  item.setThemeInfoByDic(test::recordFixture("themes.json", "topic"));
  // Saved before the second call, as the comparison below needs the modules of the first.
  json modules = item.moduleInfos;
  // Without "moduleInfo" the modules stay; every other field follows the input.
  item.setThemeInfoByDic(json{{"id", 306}, {"moduleInfo", json::array()},
                              {"themename", json::array({"x"})}, {"fids", "1,2"},
                              {"Dynamic", "not json"}});
  EXPECT_EQ(item.moduleInfos, modules);
  // The number 306 arrives as text, so themeId accepts both kinds.
  EXPECT_EQ(item.themeId, "306");
  EXPECT_EQ(item.themeName, std::nullopt);  // an array is no text
  EXPECT_EQ(item.fids, std::nullopt);       // text is no array
  EXPECT_EQ(item.dynamic, std::nullopt);
  EXPECT_EQ(item.themeActionUrl, std::nullopt);

  // A JSON string is no object, so the setter returns at once and the id from the previous call
  // remains.
  item.setThemeInfoByDic(json("topic"));
  EXPECT_EQ(item.themeId, "306");
}

}  // namespace
}  // namespace parlix
