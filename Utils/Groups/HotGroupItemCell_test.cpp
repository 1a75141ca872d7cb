// The three-tile group row: which slots a list of groups fills, what each
// tile shows, and which slot a tap reports.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Groups/HotGroupItemCell.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace hot_group_item_cell_test {

using Groups = std::vector<std::shared_ptr<KRGroupInfo>>;

// Makes groups with ids from 100 up and member counts of 12, 22, 32 and so on; the names repeat
// after five. No picture address is given, which is why the tiles are expected to show
// placeholders.
Groups groups(int count) {
  static const char* const names[] = {"奥森夜跑团", "读书会", "周末骑行", "摄影同好", "桌游局"};
  Groups out;
  for (int i = 0; i < count; ++i) {
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupInfoByDic({{"gid", std::to_string(100 + i)}, {"name", names[i % 5]}, {"cat1", 2},
                              {"members", 10 * (i + 1) + 2}, {"maxMembers", 200}});
    out.push_back(group);
  }
  return out;
}

// Keeps the slots in the order they were reported, so the test can check sequence as well as
// number.
class Taps : public HotGroupItemCellDelegate {
 public:
  void hotGroupItemCell(HotGroupItemCell& cell, int tapIndex) override { indexes.push_back(tapIndex); }
  std::vector<int> indexes;
};

class HotGroupItemCellTest : public test::UtilsViewTest {
 protected:
  // Puts a filled row on the screen at height y. The forced layout matters: the tiles get their
  // taps and rounded corners in layoutSubviews(), not in the constructor.
  std::shared_ptr<HotGroupItemCell> shown(int count, double y = 0) {
    auto cell = std::make_shared<HotGroupItemCell>();
    cell->setFrame(ui::Rect(0, y, 320, HotGroupItemCell::kHeight));
    cell->setGroupsInfo(groups(count));
    root->addSubview(cell);
    cell->layoutIfNeeded();
    driver.settle();
    return cell;
  }
};

// Covers an empty, a partly filled, an exactly full and an overlong list. The name and count
// tables hold entries only for the slots that are shown.
TEST_F(HotGroupItemCellTest, TheFirstThreeGroupsFillTheSlotsInOrder) {
  struct Case {
    int groups;
    std::vector<bool> shown;
    std::vector<std::string> names, counts;
  } cases[] = {
      {0, {false, false, false}, {}, {}},
      {2, {true, true, false}, {"奥森夜跑团", "读书会"}, {"12", "22"}},
      {3, {true, true, true}, {"奥森夜跑团", "读书会", "周末骑行"}, {"12", "22", "32"}},
      {5, {true, true, true}, {"奥森夜跑团", "读书会", "周末骑行"}, {"12", "22", "32"}},
  };
  // One cell reused for every list: slots left over from a longer list hide.
  auto cell = std::make_shared<HotGroupItemCell>();
  // The first pass only ever grows the list. The second starts by going from five groups back to
  // none and then to two, which proves that filled slots are hidden again.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.groups << " groups");
      cell->setGroupsInfo(groups(c.groups));
      EXPECT_EQ(cell->groupsInfo().size(), size_t(c.groups)) << "the whole list is kept";
      for (int slot = 0; slot < HotGroupItemCell::kSlots; ++slot) {
        EXPECT_EQ(!cell->groupContainer[slot]->isHidden(), c.shown[slot]) << "slot " << slot;
        // Hidden slots have no entry in the name and count tables, so reading on would index past
        // their end.
        if (!c.shown[slot]) continue;
        EXPECT_EQ(cell->nameLabel[slot]->text(), c.names[slot]);
        EXPECT_EQ(cell->memberCountLabel[slot]->text(), c.counts[slot]);
        // An assertion rather than an expectation, because the next check dereferences the image.
        ASSERT_TRUE(cell->avatarView[slot]->imageView()->image());
        EXPECT_EQ(cell->avatarView[slot]->imageView()->image()->name(),
                  ui::Image::named(HotGroupItemCell::kAvatarPlaceholder)->name());
        ASSERT_TRUE(cell->bkImageView[slot]->image());
        EXPECT_EQ(cell->bkImageView[slot]->image()->name(),
                  ui::Image::named(HotGroupItemCell::kBackgroundPlaceholder)->name());
      }
    }
  }
}

TEST_F(HotGroupItemCellTest, ATapReportsItsSlotAndTilesAreRoundedOnce) {
  auto cell = shown(3);
  // Forces a second layout pass on a row that already has its taps; the checks below would find
  // two recognizers per tile if layout added them each time.
  cell->setNeedsLayout();
  cell->layoutIfNeeded();
  for (const auto& tile : cell->groupContainer) {
    EXPECT_EQ(tile->gestureRecognizers().size(), 1u) << "one tap however often the row is laid out";
    EXPECT_EQ(tile->layer().cornerRadius, HotGroupItemCell::kTileCornerRadius);
    EXPECT_TRUE(tile->clipsToBounds());
  }
  ASSERT_TRUE(driver.tap(cell->groupContainer[0])) << "no delegate: the tap is taken and nothing happens";
  // Held here for the rest of the test, since the cell keeps only a weak pointer to its delegate.
  auto taps = std::make_shared<Taps>();
  cell->setDelegate(taps);
  // Taps out of order, so neither a constant slot nor a simple running count could match the
  // expected list.
  for (int slot : {2, 0, 1}) ASSERT_TRUE(driver.tap(cell->groupContainer[slot]));
  driver.settle();
  EXPECT_EQ(taps->indexes, (std::vector<int>{2, 0, 1}));
}

// Stacks a full row at 64 and a two-tile row directly below it at 64 + 125 = 189, then keeps a
// screenshot. It makes no checks of its own on the tiles.
TEST_F(HotGroupItemCellTest, RowsOfThreeAndOfTwoTiles) {
  shown(3, 64);
  shown(2, 64 + HotGroupItemCell::kHeight);
  uitest::keepScreenshot(driver, "hot-group-tiles");
}

}  // namespace hot_group_item_cell_test
}  // namespace parlix
