// The sideways row of group tiles: what each tile shows (placeholder by the
// group's kind, name, introduction outside the topic page), how many tiles
// and how far the row scrolls, and what a tap reports.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Groups/NewGroupCell.h"
#include "Utils/Views/SortGroupViewCell.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace sort_group_view_cell_test {

using nlohmann::json;

// Keeps two parallel lists, one entry per reported tap, so a test can compare the order of taps
// and the groups they named in one expectation each.
class Taps : public SortGroupViewCellDelegate {
 public:
  void sortGroupCellImageClickWithCell(SortGroupViewCell&, int imageIndex,
                                       const std::shared_ptr<KRGroupInfo>& groupInfo) override {
    indexes.push_back(imageIndex);
    // A null record or one without an id is stored as "", so gids stays the same length as
    // indexes.
    gids.push_back(groupInfo ? groupInfo->groupId().value_or("") : "");
  }
  std::vector<int> indexes;
  std::vector<std::string> gids;
};

// Builds one group dictionary with predictable values: i = 2 gives gid "502" and introduction
// "简介2", and names repeat after seven. The keys in extra are merged last and replace defaults of
// the same name, so {"cat1", 1} turns the default 2 into 1, while "geo" is simply added.
json group(int i, json extra = json::object()) {
  static const char* const names[] = {"奥森夜跑团", "读书会", "周末骑行", "摄影同好", "桌游局", "羽毛球", "咖啡"};
  json g = {{"gid", std::to_string(500 + i)}, {"name", names[i % 7]}, {"intra", "简介" + std::to_string(i)}, {"cat1", 2}};
  g.update(extra);
  return g;
}

json groups(int count) {
  json list = json::array();
  for (int i = 0; i < count; ++i) list.push_back(group(i, {{"geo", {{"address", "望京"}}}}));
  return list;
}

class SortGroupViewCellTest : public test::UtilsViewTest {
 protected:
  // Puts a 320-wide row under root and returns it laid out and settled. The theme is set before
  // the groups because setSortGroups reloads the strip, so the tiles are built in the right form
  // the first time.
  std::shared_ptr<SortGroupViewCell> shown(json list, double y = 0, bool theme = false) {
    auto cell = std::make_shared<SortGroupViewCell>();
    cell->setFrame(ui::Rect(0, y, 320, SortGroupViewCell::kHeight));
    cell->setBTheme(theme);
    root->addSubview(cell);
    cell->setSortGroups(std::move(list));
    cell->layoutIfNeeded();
    driver.settle();
    return cell;
  }
  // Gives null when the grid has no tile for the index or when the tagged view is not a label.
  // Callers that dereference the result must first bring the tile on screen.
  static std::shared_ptr<ui::Label> label(const std::shared_ptr<SortGroupViewCell>& cell, int index, int tag) {
    auto tile = cell->imageGridView->cellForItemAtIndex(index);
    return tile ? std::dynamic_pointer_cast<ui::Label>(tile->viewWithTag(tag)) : nullptr;
  }
};

TEST_F(SortGroupViewCellTest, TilesShowPictureNameAndIntroductionByKind) {
  struct Case {
    const char* what;
    json dict;
    std::string_view placeholder;
  } cases[] = {
      {"a public group with a place", group(0, {{"geo", {{"address", "望京"}}}}), NewGroupCell::kPlacedPlaceholder},
      {"a public group without one", group(1), NewGroupCell::kUnplacedPlaceholder},
      {"a private group", group(2, {{"cat1", 1}}), NewGroupCell::kPrivatePlaceholder},
      {"another kind", group(3, {{"cat1", 0}}), NewGroupCell::kPlaceholder},
  };
  json list = json::array();
  for (const auto& c : cases) list.push_back(c.dict);
  // Each dictionary is shown in both forms, since the placeholder and name must not depend on the
  // theme while the introduction must.
  for (bool theme : {false, true}) {
    auto cell = shown(list, 0, theme);
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(testing::Message() << cases[i].what << (theme ? " on a topic page" : ""));
      // Four tiles of 92 need at least 368 points, more than the row's 320, so each tile is
      // scrolled into view before it is looked up.
      cell->imageGridView->scrollToItemAtIndex(int(i), false);
      driver.settle();
      auto tile = cell->imageGridView->cellForItemAtIndex(int(i));
      ASSERT_TRUE(tile);
      EXPECT_EQ(tile->frame().width(), SortGroupViewCell::kTileWidth);
      EXPECT_EQ(tile->frame().height(), SortGroupViewCell::kTileHeight);
      auto picture = std::dynamic_pointer_cast<ui::ImageView>(tile->viewWithTag(SortGroupViewCell::kPictureTag));
      ASSERT_TRUE(picture && picture->image());
      // Images are compared by name, so the check does not depend on both lookups returning the
      // same image object.
      EXPECT_EQ(picture->image()->name(), ui::Image::named(cases[i].placeholder)->name());
      EXPECT_EQ(label(cell, int(i), SortGroupViewCell::kNameTag)->text(), cases[i].dict["name"]);
      auto intro = label(cell, int(i), SortGroupViewCell::kIntroTag);
      // The introduction label exists on a topic page too, but hidden and with empty text, so the
      // lookup by tag works in both forms.
      EXPECT_EQ(intro->isHidden(), theme);
      EXPECT_EQ(intro->text(), theme ? "" : cases[i].dict["intra"].get<std::string>());
    }
    // The next pass puts its row at the same place, so this one has to leave root first.
    cell->removeFromSuperview();
  }
}

TEST_F(SortGroupViewCellTest, SevenGroupsScrollSidewaysAndAReusedRowShowsOnlyItsNewGroups) {
  auto cell = shown(groups(7));
  EXPECT_EQ(cell->imageGridView->numberOfItems(), 7);
  // Seven tiles take at least 7 * 92 = 644 points against a row of 320.
  EXPECT_GT(cell->imageGridView->contentSize().width, cell->imageGridView->bounds().width());
  EXPECT_EQ(cell->imageGridView->rectForItemAtIndex(6).width(), SortGroupViewCell::kTileWidth);
  // Scrolled to the end, then reused for a category without groups: empty and back at the start.
  cell->imageGridView->scrollToItemAtIndex(6, false);
  driver.settle();
  // Proves that the strip really moved. Without this the later check for offset 0 would also pass
  // if scrolling had done nothing.
  EXPECT_GT(cell->imageGridView->contentOffset().x, 0);
  cell->setSortGroups(json::array());
  driver.settle();
  EXPECT_EQ(cell->imageGridView->numberOfItems(), 0);
  EXPECT_EQ(cell->imageGridView->contentOffset().x, 0);
  EXPECT_TRUE(cell->imageGridView->visibleIndexes().empty());
  // Anything but a list counts as no groups.
  cell->setSortGroups(json{{"gid", "1"}});
  // The value passed is an object with one key, whose size() is 1, so a count taken without
  // checking for an array would give 1 here.
  EXPECT_EQ(cell->imageGridView->numberOfItems(), 0);
}

TEST_F(SortGroupViewCellTest, ATapReportsTheTileAndItsGroupEvenAfterALongPress) {
  auto cell = shown(groups(4));
  ASSERT_TRUE(driver.tap(cell->imageGridView->cellForItemAtIndex(0))) << "no delegate: nothing happens";
  // The cell holds its delegate weakly, so this local pointer is what keeps the recorder alive
  // until the expectations.
  auto taps = std::make_shared<Taps>();
  cell->setDelegate(taps);
  ASSERT_TRUE(driver.tap(cell->imageGridView->cellForItemAtIndex(2)));
  // A long press does not put the row into an edit mode that swallows taps.
  ASSERT_TRUE(driver.longPress(cell->imageGridView->cellForItemAtIndex(1)));
  EXPECT_FALSE(cell->imageGridView->isEditing());
  ASSERT_TRUE(driver.tap(cell->imageGridView->cellForItemAtIndex(1)));
  driver.settle();
  // Two entries only: the first tap came before there was a delegate, and the long press on tile 1
  // reports nothing by itself. Tile i carries gid 500 + i, hence "502" and then "501".
  EXPECT_EQ(taps->indexes, (std::vector<int>{2, 1}));
  EXPECT_EQ(taps->gids, (std::vector<std::string>{"502", "501"}));
}

TEST_F(SortGroupViewCellTest, ARowOfCategoryGroupsAndATopicPageRow) {
  shown(groups(5), 64);
  // The second row starts at 64 + 136 = 200, directly below the first, so one picture shows both
  // forms.
  shown(groups(3), 64 + SortGroupViewCell::kHeight, true);
  uitest::keepScreenshot(driver, "sort-group-tiles");
}

}  // namespace sort_group_view_cell_test
}  // namespace parlix
