// The level grid: the band table with its boundaries, a seeded source for
// the averages, the default layout and an empty grid.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "media/SoundRectMatrixView.h"

namespace parlix {
namespace sound_rect_matrix_view_test {

// Transparencies that the nine draws d = 1..9 give at `level`, read from a
// one-line grid of nine squares fed the values 0..8 in turn.
std::vector<double> alphasForDraws(float level) {
  auto grid = SoundRectMatrixView::initWithFrame(ui::Rect(0, 0, 200, 20), 1, 9, {10, 10}, ui::Color::rgba(1, 0, 0));
  uint32_t next = 0;
  // Values beyond 2^32 / 9 show the draw is taken modulo 9.
  grid->setRandomSourceForTesting([&next] { return 9u * 1000003u + next++; });
  // The source's fixed part is a multiple of nine, so the remainders are 0 to 8 and the draws 1 to
  // 9, one for each square in order.
  grid->changeTheMatrixArrayWithRatio(level);
  std::vector<double> alphas;
  for (const auto& square : grid->subviews()) alphas.push_back(square->alpha());
  for (size_t i = 0; i < alphas.size(); ++i)
    EXPECT_DOUBLE_EQ(grid->allRectArray()[i]["alpha"].get<double>(), alphas[i]) << "record and square agree";
  return alphas;
}

TEST(SoundRectMatrixViewTest, LevelsSelectTheBands) {
  // Entry d - 1 is the alpha for draw d. In low, for example, three faint, four light and one half
  // leave only draw 9 opaque.
  const std::vector<double> silent(9, 0.1);
  const std::vector<double> quiet = {0.1, 0.1, 0.1, 0.1, 0.3, 0.3, 0.3, 0.5, 0.5};
  const std::vector<double> low = {0.1, 0.1, 0.1, 0.3, 0.3, 0.3, 0.3, 0.5, 1.0};
  const std::vector<double> mid = {0.1, 0.1, 0.3, 0.5, 0.5, 0.5, 0.5, 1.0, 1.0};
  const std::vector<double> loud = {0.1, 0.3, 0.3, 0.5, 0.5, 0.5, 1.0, 1.0, 1.0};
  // Each limit is tested at its exact value and just above it, which pins the limit to the lower
  // band. Levels of zero or less and NaN count as silent, and 3.0 shows that levels above 1 stay
  // in the loudest band.
  struct Case {
    float level;
    const std::vector<double>* alphas;
  } cases[] = {
      {0, &silent},     {-0.5f, &silent}, {std::numeric_limits<float>::quiet_NaN(), &silent},
      {0.01f, &quiet},  {0.25f, &quiet},  {0.2501f, &low},
      {0.5f, &low},     {0.5001f, &mid},  {0.75f, &mid},
      {0.7501f, &loud}, {1.0f, &loud},    {3.0f, &loud},
  };
  for (const auto& c : cases) EXPECT_EQ(alphasForDraws(c.level), *c.alphas) << c.level;
}

TEST(SoundRectMatrixViewTest, SeededDrawsKeepQuietLevelsTranslucentAndLoudOnesAThirdOpaque) {
  auto grid = SoundRectMatrixView::initWithFrame(ui::Rect(0, 0, 302, 74));
  std::mt19937 engine(20261214);
  grid->setRandomSourceForTesting([&engine] { return uint32_t(engine()); });
  int opaque = 0, squares = 0;
  for (int round = 0; round < 200; ++round) {
    grid->changeTheMatrixArrayWithRatio(0.25f);
    // At 0.25 the bands are 4 + 3 + 2 = 9, so no draw is left over for an opaque square.
    for (const auto& s : grid->subviews()) EXPECT_LT(s->alpha(), 1.0);
    grid->changeTheMatrixArrayWithRatio(0.9f);
    for (const auto& s : grid->subviews()) {
      ++squares;
      opaque += s->alpha() == 1.0 ? 1 : 0;
    }
  }
  // Three of nine draws are opaque at 0.9. Over 200 rounds of 64 squares, 12,800 in all, the
  // standard error is about 0.004, so 0.03 is a wide margin, and the fixed seed repeats the same
  // draws on every run.
  EXPECT_NEAR(double(opaque) / squares, 1.0 / 3, 0.03);
}

TEST(SoundRectMatrixViewTest, DefaultGridAndEmptyGrids) {
  // The frame fits the default grid exactly: 16 * 17 + 15 * 2 = 302 wide and 4 * 17 + 3 * 2 = 74
  // high.
  auto grid = SoundRectMatrixView::initWithFrame(ui::Rect(0, 0, 302, 74));
  ASSERT_EQ(grid->subviews().size(), 64u);
  ASSERT_EQ(grid->allRectArray().size(), 64u);
  for (int tag = 1; tag <= 64; ++tag) {
    EXPECT_EQ(grid->allRectArray()[size_t(tag - 1)]["id"], tag);
    ASSERT_TRUE(grid->viewWithTag(tag)) << tag;
  }
  EXPECT_EQ(grid->viewWithTag(17)->frame(), ui::Rect(0, 19, 17, 17)) << "first of the second line";
  EXPECT_EQ(grid->viewWithTag(64)->frame(), ui::Rect(285, 57, 17, 17)) << "the grid is 302 x 74";
  EXPECT_EQ(grid->viewWithTag(1)->backgroundColor(), ui::Color::rgb255(247, 52, 135));
  EXPECT_DOUBLE_EQ(grid->viewWithTag(1)->alpha(), 0.1);

  // Records replaced from outside are applied by the redraw.
  auto records = grid->allRectArray();
  // Index 16 holds id 17. The edit is made on a copy, so the grid sees it only once the records
  // are set, and the square changes only on the redraw.
  records[16]["alpha"] = 0.5;
  grid->setAllRectArray(records);
  grid->reDrawTheRectMatrix();
  EXPECT_DOUBLE_EQ(grid->viewWithTag(17)->alpha(), 0.5);

  // Either count being zero leaves no records. As the source is called once per record, it must
  // not be called at all here.
  for (auto [lines, perLine] : {std::pair{0, 16}, std::pair{4, 0}}) {
    auto empty = SoundRectMatrixView::initWithFrame(ui::Rect(0, 0, 302, 74), lines, perLine, {17, 17},
                                                    ui::Color::rgba(1, 0, 0));
    int draws = 0;
    empty->setRandomSourceForTesting([&draws] { return uint32_t(++draws); });
    empty->changeTheMatrixArrayWithRatio(1);
    empty->reDrawTheRectMatrix();
    EXPECT_TRUE(empty->subviews().empty());
    EXPECT_EQ(draws, 0);
  }
}

}  // namespace sound_rect_matrix_view_test
}  // namespace parlix
