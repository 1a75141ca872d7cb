// The profile row's own separator lines: the bottom one inset or across the
// row, switched either way on a reused cell and kept across a wider row.

#include <gtest/gtest.h>

#include "Utils/Views/KRProfileCell.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {
namespace kr_profile_cell_test {

TEST(KRProfileCellTest, TheBottomLineIsInsetOrFullWidthWhicheverWasSetLast) {
  auto cell = KRProfileCell::make();
  ASSERT_TRUE(cell && cell->nameLabel && cell->textLabel1 && cell->rightArrow && cell->topline && cell->bottomline);
  EXPECT_EQ(cell->reuseIdentifier(), KRProfileCell::kReuseIdentifier);
  EXPECT_TRUE(cell->topline->isHidden()) << "shown only by a list's first row";

  const struct {
    int type;
    double width;  // the row's
    double left;
  } steps[] = {
      {KRProfileCell::kInsetLine, 320, KRProfileCell::kLineInset},
      {KRProfileCell::kFullWidthLine, 320, 0},
      {KRProfileCell::kInsetLine, 320, KRProfileCell::kLineInset},  // a reused last row
      {KRProfileCell::kFullWidthLine, 375, 0},
      {KRProfileCell::kInsetLine, 375, KRProfileCell::kLineInset},
      {7, 375, KRProfileCell::kLineInset},  // an unknown type keeps the line as it was
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.type) + " at " + std::to_string(int(s.width)));
    cell->setFrame(ui::Rect(0, 0, s.width, KRProfileCell::kHeight));
    cell->setbottomLineWithType(s.type);
    const ui::Rect line = cell->bottomline->frame();
    EXPECT_EQ(line.minX(), s.left);
    EXPECT_EQ(line.maxX(), s.width);
    EXPECT_EQ(line.maxY(), KRProfileCell::kHeight);
  }
}

}  // namespace kr_profile_cell_test
}  // namespace parlix
