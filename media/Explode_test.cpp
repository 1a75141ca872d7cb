// The burst: particle grid and sizes, exact paths and durations from a
// scripted source in the stated draw order, the completion once after the
// last particle, and a view without area.

#include <gtest/gtest.h>

#include <cmath>

#include "media/Explode.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace parlix {
namespace explode_test {

class ExplodeTest : public ::testing::Test {
 protected:
  // The source is shared by the whole process, and the scripted ones capture the fixture or a
  // test's locals, so none may outlast its test.
  void TearDown() override { Explode::setRandomSourceForTesting(nullptr); }
  // The n-th draw (from 0) is value(n).
  static double value(int n) { return double((n * 37) % 101) / 101.0; }
  // The counter is not reset here; it starts at 0 because each test gets a new fixture. As 101 is
  // prime, the values repeat only after 101 draws, so a swapped pair of neighbouring draws shows
  // up as a wrong number.
  void scriptDraws() {
    Explode::setRandomSourceForTesting([this] { return value(draws++); });
  }
  // Each call replaces the parent. Its 320 x 568 size is the superview size that the expected path
  // ends are worked out from.
  std::shared_ptr<ui::ImageView> pictureIn(ui::Rect frame) {
    parent = ui::View::make(ui::Rect(0, 0, 320, 568));
    auto view = ui::View::make<ui::ImageView>(frame);
    view->setImage(ui::Image::withColor(ui::Color::rgba(0.9, 0.2, 0.4), frame.size));
    parent->addSubview(view);
    return view;
  }
  // Keeps the subview order, which is the order of adding, row by row. The tests rely on this to
  // match a particle's index to its draws.
  static std::vector<std::shared_ptr<LPParticleLayer>> particlesOf(const ui::View& view) {
    std::vector<std::shared_ptr<LPParticleLayer>> out;
    for (const auto& v : view.subviews())
      if (auto p = std::dynamic_pointer_cast<LPParticleLayer>(v)) out.push_back(p);
    return out;
  }

  // Declared first, so it is destroyed after the parent view below.
  base::test::TaskEnvironment env;
  std::shared_ptr<ui::View> parent;
  int draws = 0;
};

TEST_F(ExplodeTest, ParticleGridFollowsTheWidth) {
  struct Case {
    // Rows follow from a side of a tenth of the width. For 100 x 35 the side is 10, so 3.5 rounds
    // up to 4 rows of ten particles, the last 5 high.
    ui::Size size;
    size_t count;
    int rows;
    double lastRowHeight;
  } cases[] = {{{320, 480}, 150, 15, 32}, {{320, 500}, 160, 16, 20}, {{100, 35}, 40, 4, 5}};
  for (const auto& c : cases) {
    // A constant 0.5 gives every flight 0.55 seconds, so all particles are still there when they
    // are counted.
    Explode::setRandomSourceForTesting([] { return 0.5; });
    auto view = pictureIn(ui::Rect(0, 40, c.size.width, c.size.height));
    Explode::lp_explode(view, [] {});
    auto particles = particlesOf(*view);
    ASSERT_EQ(particles.size(), c.count) << c.size.height;
    EXPECT_EQ(view->subviews().size(), c.count) << "only particles are left";
    EXPECT_FALSE(view->image()) << "the picture is cleared";
    EXPECT_EQ(view->backgroundColor(), ui::Color::clear());
    EXPECT_EQ(view->frame(), ui::Rect(0, 40, c.size.width, c.size.height));
    const double s = c.size.width / 10;
    const auto& last = particles.back();
    // The last particle sits in the tenth column of the last row: for 320 x 500 it starts at 9 *
    // 32 = 288, 15 * 32 = 480.
    EXPECT_EQ(last->particlePath.start, (ui::Point{9 * s, (c.rows - 1) * s}));
    EXPECT_DOUBLE_EQ(last->bounds().size.height, c.lastRowHeight);
    EXPECT_DOUBLE_EQ(last->bounds().size.width, s);
    // Each particle carries its piece of the picture and starts flying at once.
    ASSERT_TRUE(last->image());
    EXPECT_DOUBLE_EQ(last->image()->size().height, c.lastRowHeight);
    EXPECT_EQ(last->center(), (ui::Point{-20, -20}));
    view->removeFromSuperview();
    env.runUntilIdle();
  }
}

TEST_F(ExplodeTest, PathsFollowTheDrawsAndTheHalfOfTheView) {
  // Draws r1..r4; a = r1 + 0.3 picks the bend, k = a (r2 + 0.4) the reach.
  struct Case {
    // Expected points are written as formulas for a 320 x 480 view at y 40 in a 320 x 568
    // superview, hence the common end height 568 - 40 = 528. The last case also meets the limit of
    // the bend: a = 0.2 + 0.3 = 0.5 still gives σ = +1.
    ui::Rect particle;
    double r[4];
    LPParticlePath path;
  } cases[] = {
      // Left half, a = 0.4 (σ = +1), k = 0.24: the end goes left.
      {{0, 0, 32, 32}, {0.1, 0.2, 0.3, 0.4}, {{0, 0}, {0, -0.4 * (568 - 32)}, {-0.24 * (320 - 32), 528}}},
      {{64, 96, 32, 32}, {0.1, 0.2, 0.3, 0.4},
       {{64, 96}, {0.3 * 0.24 * 64 / 2, -0.4 * (568 - 128)}, {-0.24 * (320 - 96), 528}}},
      // Right half, a = 0.8 (σ = -1), k = 0.8 × 0.9.
      {{192, 64, 32, 32}, {0.5, 0.5, 0.25, 0.75},
       {{192, 64}, {0.25 * (320 - 0.72 * 192 / 2), -0.75 * (568 - 96)}, {0.72 * (320 - 224), 528}}},
      // Exactly at the middle counts as the left half.
      {{160, 0, 32, 32}, {0.2, 0, 1 - 1e-9, 0}, {{160, 0}, {(1 - 1e-9) * 0.2 * 160 / 2, 0}, {-0.2 * (320 - 192), 528}}},
  };
  for (const auto& c : cases) {
    int n = 0;
    // The script holds four values, so a path must not draw a fifth; the count below checks that
    // it takes exactly four.
    Explode::setRandomSourceForTesting([&] { return c.r[n++]; });
    auto path = Explode::pathForLayer(c.particle, ui::Rect(0, 40, 320, 480), {320, 568});
    EXPECT_EQ(n, 4);
    EXPECT_NEAR(path.start.x, c.path.start.x, 1e-9);
    EXPECT_NEAR(path.start.y, c.path.start.y, 1e-9);
    EXPECT_NEAR(path.control.x, c.path.control.x, 1e-9) << c.particle.origin.x;
    EXPECT_NEAR(path.control.y, c.path.control.y, 1e-9) << c.particle.origin.x;
    EXPECT_NEAR(path.end.x, c.path.end.x, 1e-9) << c.particle.origin.x;
    EXPECT_NEAR(path.end.y, c.path.end.y, 1e-9);
  }
}

TEST_F(ExplodeTest, DrawsComeInOrderPathsFirstThenEachParticlesAnimation) {
  scriptDraws();
  // Ten particles of 1 x 1 in one row.
  auto view = pictureIn(ui::Rect(0, 40, 10, 1));
  Explode::lp_explode(view, [] {});
  auto particles = particlesOf(*view);
  ASSERT_EQ(particles.size(), 10u);
  // Four draws for each path and eight for each animation: 40 + 80 = 120.
  EXPECT_EQ(draws, 10 * 4 + 10 * 8);
  for (int k = 0; k < 10; ++k) {
    const auto& p = particles[size_t(k)];
    const double r1 = value(4 * k), r2 = value(4 * k + 1);
    const double a = r1 + 0.3, kk = a * (r2 + 0.4);
    // The particle at x = k has its right edge at k + 1. Half the width is 5 and the middle counts
    // as left, so k = 5 still flies left.
    EXPECT_NEAR(p->particlePath.end.x, (k <= 5 ? -1 : 1) * kk * (320 - (k + 1)), 1e-9) << k;
    const auto* group = p->layer().animationForKey(Explode::kGroupKey);
    ASSERT_TRUE(group) << k;
    // Animation draws start after all 40 path draws. For k = 2 the base is 56, and value(56) is 52
    // / 101, a duration of about 0.566 seconds.
    const int base = 40 + 8 * k;
    EXPECT_NEAR(group->duration, 1.1 * value(base), 1e-12) << k;
    const auto& transform = group->fromValue.at("transform");
    // The first of the two values only marks the current state, so the drawn scale, rotation and
    // axis are in the second.
    EXPECT_EQ(transform.at("values")[1].at("scale"),
              (nlohmann::json{value(base + 1), value(base + 2), value(base + 3)}));
    EXPECT_NEAR(transform.at("values")[1].at("rotation").get<double>(), (value(base + 4) + 1) * M_PI, 1e-12);
    EXPECT_EQ(transform.at("values")[1].at("axis"),
              (nlohmann::json{value(base + 5), value(base + 6), value(base + 7)}));
    EXPECT_NEAR(transform.at("keyTimes")[1].get<double>(), 0.25 * group->duration, 1e-12);
    EXPECT_EQ(group->fromValue.at("opacity").at("to"), 0);
  }
}

TEST_F(ExplodeTest, CompletionRunsOnceAfterTheLastParticleWithTheViewGone) {
  // Durations 0.11, 0.22, ... 1.1 s: one particle lands every 0.11 s.
  auto view = pictureIn(ui::Rect(0, 0, 10, 1));
  int n = 0;
  // From draw 40 on, every eighth draw is a duration. Taking off 1e-6 makes each particle land
  // just before its multiple of 0.11 and keeps the tenth value below 1, as a source must.
  Explode::setRandomSourceForTesting([&] {
    const int i = n++;
    if (i < 40 || (i - 40) % 8 != 0) return 0.5;
    return 0.1 * ((i - 40) / 8 + 1) - 1e-6;
  });
  int completed = 0;
  bool goneWhenCompleted = false;
  Explode::lp_explode(view, [&] {
    ++completed;
    // Recorded inside the completion, because a check afterwards could not tell whether the view
    // left before or after the call.
    goneWhenCompleted = view->superview() == nullptr;
  });
  env.advance(0.12);
  EXPECT_EQ(view->subviews().size(), 9u) << "the first particle to land is removed";
  EXPECT_EQ(view->superview(), parent);
  // The clock is now at 1.00: the ninth particle landed at 0.99 and the tenth is due at 1.10, so
  // the completion must still be waiting.
  env.advance(0.88);
  EXPECT_EQ(view->subviews().size(), 1u);
  EXPECT_EQ(completed, 0);
  env.advance(0.2);
  EXPECT_EQ(completed, 1);
  EXPECT_TRUE(goneWhenCompleted);
  env.advance(2);
  EXPECT_EQ(completed, 1);

  // A first draw of 0 for every duration: all land on the next turn.
  Explode::setRandomSourceForTesting([] { return 0.0; });
  // With 150 particles ending together the count still falls one at a time, so only the last stop
  // may complete the burst.
  auto other = pictureIn(ui::Rect(0, 0, 320, 480));
  completed = 0;
  Explode::lp_explode(other, [&] { ++completed; });
  env.runUntilIdle();
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(other->superview(), nullptr);
}

TEST_F(ExplodeTest, AViewWithoutAreaLeavesAndCompletesAtOnce) {
  // Zero width matters most: the particle side would be 0 and the column count a division of 0 by
  // 0.
  for (ui::Rect frame : {ui::Rect(0, 0, 0, 480), ui::Rect(0, 0, 320, 0), ui::Rect(0, 0, 0, 0)}) {
    auto view = pictureIn(frame);
    int completed = 0;
    Explode::lp_explode(view, [&] { ++completed; });
    // Checked before the clock or the task queue moves, which shows that the completion ran inside
    // the call.
    EXPECT_EQ(completed, 1) << frame.size.width << "x" << frame.size.height;
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_TRUE(view->subviews().empty());
    // Longer than the 1.1 seconds that bound a flight, so a leftover animation would have shown
    // itself by a second completion.
    env.advance(2);
    EXPECT_EQ(completed, 1);
  }
}

}  // namespace explode_test
}  // namespace parlix
