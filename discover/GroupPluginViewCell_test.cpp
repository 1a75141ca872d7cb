// The plug-in cell: its height for each kind of plug-in, its separators and
// the three taps it reports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "discover/GroupPluginViewCell.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

namespace parlix {
namespace group_plugin_view_cell_test {

using nlohmann::json;
using Cell = GroupPluginViewCell;

json picsOf(int n) {
  json pics = json::array();
  for (int i = 0; i < n; ++i) pics.push_back({{"pic", "http://pics.example/" + std::to_string(i)}, {"href", "feed"}});
  return pics;
}

TEST(GroupPluginViewCellTest, HeightPerKindOfPlugin) {
  struct Case {
    const char* what;
    json plugin;
    double height;
  } cases[] = {
      {"a banner", {{"display_type", "banner"}}, 104},
      {"a normal row with a picture", {{"display_type", "normal"}, {"display_content", {{"pic", "http://p/1"}}}}, 87},
      {"a normal row without one", {{"display_type", "normal"}, {"display_content", json::object()}}, 63},
      {"a normal row whose content is JSON text",
       {{"display_type", "normal"}, {"display_content", json{{"pic", "http://p/1"}}.dump()}}, 87},
      {"one started row of pictures", {{"display_type", "local"}, {"display_content", {{"pics", picsOf(1)}}}},
       19 + 88 - 14 + 34},
      {"three pictures fill one row", {{"display_type", "local"}, {"display_content", {{"pics", picsOf(3)}}}},
       19 + 88 - 14 + 34},
      {"four start a second", {{"display_type", "local"}, {"display_content", {{"pics", picsOf(4)}}}},
       19 + 176 - 14 + 34},
      {"any other kind", {{"display_type", "video"}}, 0},
      {"no kind", json::object(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Cell::getHeightWithGroupPluginCell(c.plugin), c.height);
  }
}

TEST(GroupPluginViewCellTest, SeparatorsFollowTheRowPosition) {
  struct Case {
    int position;
    double topX;
    bool bottomShown;
  } cases[] = {{0, 0, false}, {1, 22, false}, {2, 22, true}, {-1, 0, true}};
  auto cell = Cell::loadFromInterface();
  ASSERT_TRUE(cell);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    cell->resetSepBg(c.position);
    EXPECT_EQ(cell->topSep->frame().x(), c.topX);
    EXPECT_EQ(!cell->botSep->isHidden(), c.bottomShown);
  }
}

TEST(GroupPluginViewCellTest, EachPartReportsItsOwnTap) {
  struct Delegate : GroupPluginViewCellDelegate {
    std::vector<std::string> told;
    void groupPluginViewCellWithBannerAction(GroupPluginViewCell&) override { told.push_back("banner"); }
    void groupPluginViewCellWithExpandBannerAction(GroupPluginViewCell&) override { told.push_back("expand"); }
    void groupPluginViewCellWithGridView(GroupPluginViewCell&, int index) override {
      told.push_back("item " + std::to_string(index));
    }
  };
  auto delegate = std::make_shared<Delegate>();
  auto cell = Cell::loadFromInterface();
  ASSERT_TRUE(cell);
  cell->delegate = delegate;

  cell->setPluginInfo({{"display_type", "banner"}, {"display_content", {{"pic", "http://p/b"}}}});
  EXPECT_FALSE(cell->bannerButton->isHidden());
  EXPECT_TRUE(cell->expandBannerButton->isHidden());
  cell->bannerButton->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);

  cell->setPluginInfo({{"display_type", "normal"}, {"name", "相册"}, {"display_content", {{"href", "http://x"}}}});
  EXPECT_TRUE(cell->bannerButton->isHidden());
  EXPECT_FALSE(cell->expandBannerButton->isHidden());
  cell->expandBannerButton->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);

  cell->setPluginInfo({{"display_type", "local"}, {"display_content", {{"pics", picsOf(4)}}}});
  EXPECT_FALSE(cell->gridImageContainerView->isHidden());
  std::vector<std::shared_ptr<ui::Button>> items;
  for (const auto& v : cell->gridImageContainerView->subviews())
    if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) items.push_back(b);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[3]->frame().y(), 88) << "the fourth starts a second row";
  items[3]->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  EXPECT_EQ(delegate->told, (std::vector<std::string>{"banner", "expand", "item 3"}));
}

}  // namespace group_plugin_view_cell_test
}  // namespace parlix
