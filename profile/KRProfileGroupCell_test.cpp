// The profile's group rows: what each place in the card shows, the name's
// width with the badge after it, the badge by role and kind, and cards of
// one, two and three groups as a person sees them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextLayout.h"
#include "profile/KRProfileGroupCell.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_profile_group_cell_test {

using nlohmann::json;
using Cell = KRProfileGroupCell;

// Every case below is written as a dictionary and goes through setGroupInfoByDic, so a key the
// case leaves out, such as "cat2" or "name", is one the model was never given.
std::shared_ptr<KRGroupInfo> groupOf(const json& dict) {
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic(dict);
  return group;
}

// A null image reads as "(none)" and not as an empty string, because the badge table below keeps
// the empty string for a badge that must be hidden.
std::string imageName(const ui::ConstImagePtr& image) { return image ? image->name() : "(none)"; }
std::string named(std::string_view name) { return imageName(ui::Image::named(name)); }

using KRProfileGroupCellTest = test::UtilsViewTest;

TEST_F(KRProfileGroupCellTest, EachPlaceShowsTheTitleAndTheMasksThatJoinItToItsNeighbours) {
  // The last two rows use places outside the enum, 7 and -1: the title must be hidden while both
  // masks, the separator and the edge show.
  struct Case {
    int place;
    bool title, top, bottom, separator, edge;
  } cases[] = {
      {Cell::kFirst, true, false, true, true, false},  {Cell::kMiddle, false, true, true, true, false},
      {Cell::kLast, false, true, false, true, true},   {Cell::kOnly, true, false, false, true, true},
      {7, false, true, true, true, true},             {-1, false, true, true, true, true},
  };
  // One cell through every place: nothing of the place before stays.
  auto cell = std::make_shared<Cell>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    cell->setCellType(c.place);
    EXPECT_EQ(!cell->titleLabel->isHidden(), c.title);
    EXPECT_EQ(!cell->topMaskView->isHidden(), c.top);
    EXPECT_EQ(!cell->bottomMaskView->isHidden(), c.bottom);
    // The two subviews are checked by their own hidden flags, even where the mask around them is
    // hidden: for kLast the mask is hidden and both flags must still be clear.
    EXPECT_EQ(!cell->bottomMaskView->viewWithTag(1)->isHidden(), c.separator);
    EXPECT_EQ(!cell->bottomMaskView->viewWithTag(2)->isHidden(), c.edge);
  }
  // A single row is first and last at once, so it has a place of its own, 3, and must come out as
  // neither 0 nor 2.
  EXPECT_EQ(Cell::placeOf(0, 1), Cell::kOnly);
  EXPECT_EQ(Cell::placeOf(0, 2), Cell::kFirst);
  EXPECT_EQ(Cell::placeOf(1, 2), Cell::kLast);
  EXPECT_EQ(Cell::placeOf(1, 3), Cell::kMiddle);
}

TEST_F(KRProfileGroupCellTest, TheNameIsMeasuredUpToItsLimitAndTheBadgeFollowsItByRoleAndKind) {
  const std::string longName = "一个名字非常非常非常非常长的户外徒步群组";
  // Expected widths are measured here with the cell's own font size, so the cases don't depend on
  // the metrics of one particular font.
  const double shortWidth = ui::TextLayout::sizeWithFont("夜跑", ui::Font::systemFont(Cell::kNameFontSize)).width;
  // The first case proves the limit only if the long name really is wider than 155, so the test
  // stops here when it is not.
  ASSERT_GT(ui::TextLayout::sizeWithFont(longName, ui::Font::systemFont(Cell::kNameFontSize)).width, Cell::kMaxNameWidth);
  struct Case {
    const char* what;
    json group;
    double width;
    std::string badge;  // empty: hidden
  } cases[] = {
      {"an owner's long name", {{"gid", "1"}, {"name", longName}, {"role", 4}}, Cell::kMaxNameWidth, named(Cell::kGroupOwner)},
      {"an administrator", {{"gid", "2"}, {"name", "夜跑"}, {"role", 3}}, shortWidth, named(Cell::kGroupManager)},
      {"a union's owner", {{"gid", "3"}, {"name", "夜跑"}, {"role", 4}, {"cat2", 1}}, shortWidth, named(Cell::kUnionOwner)},
      {"a union's administrator", {{"gid", "4"}, {"name", "夜跑"}, {"role", 3}, {"cat2", 1}}, shortWidth,
       named(Cell::kUnionManager)},
      {"a member", {{"gid", "5"}, {"name", "夜跑"}, {"role", 1}}, shortWidth, ""},
      {"a VIP", {{"gid", "6"}, {"name", "夜跑"}, {"role", 2}}, shortWidth, ""},
      {"no name, owned", {{"gid", "7"}, {"role", 4}}, 0, named(Cell::kGroupOwner)},
      {"not a member", {{"gid", "8"}, {"name", "夜跑"}, {"role", 0}}, shortWidth, ""},
  };
  // One cell takes all the cases in turn, so a width, badge or hidden flag left from the case
  // before would show up as a failure. The two frames are read before any group is set and serve
  // as the baseline.
  auto cell = std::make_shared<Cell>();
  const ui::Rect start = cell->cellLabel->frame();
  const ui::Rect badgeStart = cell->cellRoleImg->frame();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cell->setJoinedGroup(groupOf(c.group));
    const ui::Rect name = cell->cellLabel->frame();
    EXPECT_DOUBLE_EQ(name.width(), c.width);
    EXPECT_EQ(name.origin, start.origin) << "the label keeps its place and height";
    EXPECT_EQ(name.height(), start.height());
    EXPECT_EQ(imageName(cell->cellAvatar->image()), named(Cell::kAvatarPlaceholder));
    EXPECT_EQ(cell->cellRoleImg->isHidden(), c.badge.empty());
    // A hidden badge may keep any image and frame, so neither is checked.
    if (c.badge.empty()) continue;
    EXPECT_EQ(imageName(cell->cellRoleImg->image()), c.badge);
    const ui::Rect badge = cell->cellRoleImg->frame();
    // The badge follows the clipped width, not the full text: the long name puts it 155 + 8 = 163
    // after the label's left edge, and the missing name puts it at 0 + 8 = 8.
    EXPECT_DOUBLE_EQ(badge.minX(), name.minX() + c.width + Cell::kBadgeGap);
    EXPECT_EQ(badge.origin.y, badgeStart.origin.y);
    EXPECT_EQ(badge.size, badgeStart.size);
  }
}

TEST_F(KRProfileGroupCellTest, CardsOfOneTwoAndThreeGroupsDrawAsOneCardEach) {
  const json groups[] = {
      {{"gid", "1"}, {"name", "周末爬山群"}, {"role", 4}},
      {{"gid", "2"}, {"name", "京郊户外联盟"}, {"role", 3}, {"cat2", 1}},
      {{"gid", "3"}, {"name", "一个名字非常非常非常非常长的读书会"}, {"role", 1}},
  };
  // The height holds 1 + 2 + 3 = 6 rows of 60, a margin of 20 above and below and two gaps of 20
  // between the cards: 440 in all.
  auto sheet = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 20 + 6 * Cell::kHeight + 2 * 20 + 20));
  sheet->setBackgroundColor(ui::Color::rgb255(238, 238, 238));
  double y = 20;
  for (size_t count = 1; count <= 3; ++count) {
    for (size_t row = 0; row < count; ++row) {
      auto cell = std::make_shared<Cell>();
      if (auto bg = ui::Image::named(Cell::kBackground))
        cell->cellBg->setImage(bg->stretchableImage(Cell::kBackgroundCap, Cell::kBackgroundCap));
      cell->setCellType(Cell::placeOf(row, count));
      cell->setJoinedGroup(groupOf(groups[row]));
      cell->setFrame(ui::Rect(0, y, 320, Cell::kHeight));
      sheet->addSubview(cell);
      cell->layoutIfNeeded();
      y += Cell::kHeight;
    }
    // The gap after the last card serves as the bottom margin: y runs 20, 100, 240 and ends at
    // 440, the height of the sheet.
    y += 20;
  }
  root->addSubview(sheet);
  // Only the sheet is rendered, not the root around it. The picture is there for a person to look
  // at, and no expectation is made on it here.
  uitest::keepScreenshot("profile-group-cards", [&](const std::string& path) { return ui::Renderer::writePNG(*sheet, path); });
}

}  // namespace kr_profile_group_cell_test
}  // namespace parlix
