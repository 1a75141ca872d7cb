// The category tiles: four categories and "更多" beyond them, places and
// tags of the tiles, and picture addresses that stay on the picture host.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "groups/cells/GroupCategoryTiles.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace group_category_tiles_test {

using nlohmann::json;

// Takes n up to 6, the number of names. The empty icon yields no address, so these tiles show the
// placeholder and start no load.
json categories(int n) {
  const char* names[] = {"户外", "运动", "美食", "摄影", "读书", "亲子"};
  json list = json::array();
  for (int i = 0; i < n; ++i) list.push_back({{"name", names[i]}, {"icon", ""}, {"child", json::array()}});
  return list;
}

std::vector<std::string> labels(const GroupCategoryTiles& tiles) {
  std::vector<std::string> texts;
  for (const auto& t : tiles.tiles()) texts.push_back(t.label->text());
  return texts;
}

TEST(GroupCategoryTilesTest, FourCategoriesShowAndMoreStandsForTheRest) {
  base::test::TaskEnvironment env;
  auto tiles = GroupCategoryTiles::make(ui::Rect(0, 0, 320, 80));
  struct Case {
    int categories;
    std::vector<std::string> labels;
  } cases[] = {
      {2, {"户外", "运动"}},
      {4, {"户外", "运动", "美食", "摄影"}},
      {6, {"户外", "运动", "美食", "摄影", "更多"}},
      {0, {}},
  };
  // One view goes through all the cases, so the row both grows and shrinks, down to an empty list
  // at the end.
  for (const auto& c : cases) {
    tiles->setCategories(categories(c.categories), "http://img.example/");
    EXPECT_EQ(labels(*tiles), c.labels) << c.categories;
    // A tile adds two direct subviews, its button and its label; the picture sits inside the
    // button. Six categories make five tiles and so ten subviews.
    EXPECT_EQ(tiles->subviews().size(), 2 * c.labels.size()) << "an earlier list's tiles are gone";
    for (size_t i = 0; i < tiles->tiles().size(); ++i) {
      const auto& button = tiles->tiles()[i].button;
      EXPECT_EQ(button->tag(), int(i));
      // The numbers are written out, so a changed layout constant shows up here. The fifth tile
      // starts at 10 + 63 * 4 = 262 and ends at 310, inside the 320 points of the row.
      EXPECT_EQ(button->frame(), ui::Rect(10 + 63 * double(i), 0, 48, 48));
      EXPECT_EQ(tiles->tiles()[i].label->frame().minY(), 56);
    }
  }
  // The last case left the row empty; the checks below need the fifth tile again.
  tiles->setCategories(categories(6), "http://img.example/");
  ASSERT_TRUE(tiles->tiles()[4].picture->image());
  EXPECT_EQ(tiles->tiles()[4].picture->image()->name(), ui::Image::named(GroupCategoryTiles::kMorePicture)->name());
  std::vector<int> taps;
  // Set after the tiles were laid, which works because the action reads onTap only when tapped.
  tiles->onTap = [&](int tag) { taps.push_back(tag); };
  tiles->tiles()[4].button->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  tiles->tiles()[1].button->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  EXPECT_EQ(taps, (std::vector<int>{4, 1}));

  tiles->setBackgroundColor(ui::Color::whiteColor());
  tiles->layoutIfNeeded();
  uitest::keepScreenshot("group-category-tiles",
                         [&](const std::string& path) { return ui::Renderer::writePNG(*tiles, path); });
}

TEST(GroupCategoryTilesTest, AnIconEntersTheAddressOnlyAsAPlainRelativePath) {
  const std::string base = "http://img.example";
  struct Case {
    const char* icon;
    std::optional<std::string> address;
  } cases[] = {
      {"group/tags/outdoor.png", "http://img.example/group/tags/outdoor.png"},
      {"poi/icon/小区.png", "http://img.example/poi/icon/%E5%B0%8F%E5%8C%BA.png"},
      {"@other.host/x.png", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"../admin.png", std::nullopt},
      {"a/./b.png", std::nullopt},
      {"a//b.png", std::nullopt},
      {"http://other.host/x.png", std::nullopt},
      {"x.png?u=1", std::nullopt},
      {"x.png#frag", std::nullopt},
      {"a\\b.png", std::nullopt},
      {"a%2F..%2Fb.png", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(GroupCategoryTiles::pictureAddress(base, c.icon), c.address) << c.icon;
  // A base that already ends in a slash gets no second one.
  EXPECT_EQ(GroupCategoryTiles::pictureAddress("http://img.example/", "x.png"), "http://img.example/x.png");

  base::test::TaskEnvironment env;
  auto tiles = GroupCategoryTiles::make(ui::Rect(0, 0, 320, 80));
  // The inner braces make one object of two pairs, so the list holds a single category.
  tiles->setCategories(json::array({{{"name", "坏"}, {"icon", "@other.host/x.png"}}}), base);
  // A refused icon costs the category only its picture: the tile is still there at index 0.
  EXPECT_EQ(tiles->tiles()[0].address, std::nullopt);
  ASSERT_TRUE(tiles->tiles()[0].picture->image());
  EXPECT_EQ(tiles->tiles()[0].picture->image()->name(), ui::Image::named(GroupCategoryTiles::kPlaceholder)->name())
      << "the placeholder instead";
}

}  // namespace group_category_tiles_test
}  // namespace parlix
