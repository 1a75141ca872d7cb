/*
 * Tests GraphicsContext by drawing into small bitmaps and reading single device pixels back, so
 * expected results follow from plain coordinate arithmetic. Probes sit clear of blended edges
 * where exact colours are compared, and tolerances are used where alpha, gradients or scaling
 * round the values. The tests build their own contexts; the image context test also needs the
 * thread's context stack to be empty at the start and leaves it empty. The last test draws one
 * shared picture from two threads, each with its own canvases.
 */
#include "platform/ui/GraphicsContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "platform/ui/Image.h"

namespace parlix::ui {
namespace graphics_context_test {

constexpr Color kRed = Color::rgba(1, 0, 0);
constexpr Color kBlue = Color::rgba(0, 0, 1);
constexpr Color kGreen = Color::rgba(0, 1, 0);

// Pixels set (alpha > 0) in a device rect.
int inked(const GraphicsContext& ctx, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    // Pixels of alpha 0.2 or less are not counted, which leaves out faint antialiased edges. x1
    // and y1 are excluded, so neighbouring ranges can share a bound without counting a pixel
    // twice.
    for (int x = x0; x < x1; ++x) n += ctx.pixelAt(x, y).alpha > 0.2 ? 1 : 0;
  }
  return n;
}

TEST(GraphicsContextTest, FillsAndStrokesHitTheRightPixels) {
  auto ctx = GraphicsContext::makeBitmap({10, 10}, 2);
  EXPECT_EQ(ctx->image()->size(), (Size{10, 10}));
  EXPECT_EQ(ctx->image()->pixelWidth(), 20);
  ctx->setFillColor(kRed);
  // At scale 2 this covers device pixels 4 to 11 both ways, so 11 is the last one set and 12 the
  // first one clear.
  ctx->fillRect(Rect(2, 2, 4, 4));
  struct Probe {
    int x, y;
    bool set;
  } probes[] = {{4, 4, true}, {11, 11, true}, {3, 3, false}, {12, 12, false}, {4, 12, false}};
  for (const auto& p : probes) EXPECT_EQ(ctx->pixelAt(p.x, p.y) == kRed, p.set) << p.x << "," << p.y;

  // Winding fills a ring's hole when both rects turn the same way; even-odd leaves it.
  for (FillRule rule : {FillRule::Winding, FillRule::EvenOdd}) {
    auto c = GraphicsContext::makeBitmap({20, 20}, 1);
    c->setFillColor(kBlue);
    c->addRect(Rect(0, 0, 20, 20));
    c->addRect(Rect(5, 5, 10, 10));
    c->fillPath(rule);
    EXPECT_EQ(c->pixelAt(10, 10).alpha, rule == FillRule::Winding ? 1 : 0);
    EXPECT_EQ(c->pixelAt(2, 2), kBlue);
  }

  auto s = GraphicsContext::makeBitmap({20, 20}, 1);
  s->setStrokeColor(kGreen);
  s->setLineWidth(2);
  // A stroke is centred on its path: width 2 around x = 5 covers 4 to 6, which is exactly pixels 4
  // and 5.
  s->strokeRect(Rect(5, 5, 10, 10));
  EXPECT_EQ(s->pixelAt(4, 10), kGreen);
  EXPECT_EQ(s->pixelAt(5, 10), kGreen);
  EXPECT_EQ(s->pixelAt(10, 10).alpha, 0);
  EXPECT_EQ(s->pixelAt(2, 10).alpha, 0);

  // Dashes: 4 on, 4 off.
  auto d = GraphicsContext::makeBitmap({20, 4}, 1);
  d->setLineWidth(2);
  d->setLineDash(0, {4, 4});
  // With width 2 around y = 2 the line fills rows 1 and 2 fully, so the alphas below are exact.
  // Ink runs over x 0 to 4, 8 to 12 and 16 to 20.
  d->moveTo({0, 2});
  d->lineTo({20, 2});
  d->strokePath();
  EXPECT_EQ(d->pixelAt(1, 2).alpha, 1);
  EXPECT_EQ(d->pixelAt(5, 2).alpha, 0);
  EXPECT_EQ(d->pixelAt(9, 2).alpha, 1);
  // Round caps reach past the end of a line; butt caps do not.
  for (LineCap cap : {LineCap::Butt, LineCap::Round}) {
    auto c = GraphicsContext::makeBitmap({20, 10}, 1);
    c->setLineWidth(6);
    c->setLineCap(cap);
    c->moveTo({5, 5});
    c->lineTo({15, 5});
    c->strokePath();
    // The round cap has radius 3 and reaches back from x = 5 to 2, so it covers pixel 3; a butt
    // cap ends at 5.
    EXPECT_EQ(c->pixelAt(3, 5).alpha > 0.5, cap == LineCap::Round);
  }
}

TEST(GraphicsContextTest, TransformsAndStateStack) {
  auto ctx = GraphicsContext::makeBitmap({20, 20}, 1);
  ctx->saveState();
  ctx->translate(10, 0);
  ctx->scaleBy(2, 2);
  // The offset stays 10 because the scale, added later, acts on coordinates before the translation
  // does.
  EXPECT_EQ(ctx->currentTransform(), (Transform{2, 0, 0, 2, 10, 0}));
  ctx->setFillColor(kRed);
  ctx->fillRect(Rect(0, 0, 2, 2));  // lands on 10..14
  ctx->restoreState();
  // The colour is kept in state_ and the transform in Cairo, so these two lines check both halves
  // of the restore.
  EXPECT_EQ(ctx->fillColor(), Color::black());
  EXPECT_TRUE(ctx->currentTransform().isIdentity());
  EXPECT_EQ(ctx->pixelAt(12, 2), kRed);
  EXPECT_EQ(ctx->pixelAt(8, 2).alpha, 0);
  // A quarter turn about the origin sends +x to +y.
  ctx->saveState();
  ctx->rotate(M_PI / 2);
  // The turn maps (x, y) to (-y, x), so x 0 to 4 and y -4 to 0 land on x 0 to 4 and y 0 to 4. The
  // fill is black again after the earlier restore.
  ctx->fillRect(Rect(0, -4, 4, 4));
  ctx->restoreState();
  EXPECT_EQ(ctx->pixelAt(2, 2), Color::black());
  ctx->concat(Transform::translation(0, 15));
  ctx->setAlpha(0.5);
  ctx->setFillColor(kBlue);
  ctx->fillRect(Rect(0, 0, 4, 4));
  // The translation puts the rect on rows 15 to 18. Alpha is stored in 8 bits, so 0.5 is not met
  // exactly.
  EXPECT_NEAR(ctx->pixelAt(2, 16).alpha, 0.5, 0.01);
}

TEST(GraphicsContextTest, GradientsPaintBetweenTheirEnds) {
  auto ctx = GraphicsContext::makeBitmap({100, 10}, 1);
  ctx->drawLinearGradient({{0, kRed}, {1, kBlue}}, {10, 0}, {90, 0});
  EXPECT_EQ(ctx->pixelAt(2, 5).alpha, 0);  // nothing before the start
  EXPECT_EQ(ctx->pixelAt(97, 5).alpha, 0);
  // Positions are taken at pixel centres: 50.5 lies 40.5 of 80 points along, about 0.506, hence
  // the tolerance around one half.
  Color left = ctx->pixelAt(11, 5), mid = ctx->pixelAt(50, 5), right = ctx->pixelAt(88, 5);
  EXPECT_GT(left.red, 0.95);
  EXPECT_GT(right.blue, 0.95);
  EXPECT_NEAR(mid.red, 0.5, 0.02);
  EXPECT_NEAR(mid.blue, 0.5, 0.02);

  auto r = GraphicsContext::makeBitmap({40, 40}, 1);
  r->drawRadialGradient({{0, kRed}, {1, kBlue}}, {20, 20}, 0, {20, 20}, 20);
  EXPECT_GT(r->pixelAt(20, 20).red, 0.9);
  // The centre of this pixel is about 18.5 from the middle, 0.925 of the radius, so it is mostly
  // blue. The corner pixel is about 27.6 away, past the end.
  EXPECT_GT(r->pixelAt(20, 38).blue, 0.85);
  EXPECT_EQ(r->pixelAt(0, 0).alpha, 0);
}

TEST(GraphicsContextTest, ClippingToPathsRectsAndMasks) {
  auto ctx = GraphicsContext::makeBitmap({20, 20}, 1);
  ctx->saveState();
  ctx->addEllipse(Rect(0, 0, 20, 20));
  ctx->clip();
  ctx->setFillColor(kRed);
  ctx->fillRect(Rect(0, 0, 20, 20));
  ctx->restoreState();
  EXPECT_EQ(ctx->pixelAt(10, 10), kRed);
  // The corner lies outside the ellipse, so the full-size fill leaves it untouched.
  EXPECT_EQ(ctx->pixelAt(0, 0).alpha, 0);
  // After restore the clip is gone.
  ctx->setFillColor(kBlue);
  ctx->fillRect(Rect(0, 0, 2, 2));
  EXPECT_EQ(ctx->pixelAt(0, 0), kBlue);

  // Mask: opaque left half, clear right half, stretched over 10..30.
  auto maskCtx = GraphicsContext::makeBitmap({2, 1}, 1);
  // Filled with the default black; a mask works by its alpha, so the colour doesn't matter.
  maskCtx->fillRect(Rect(0, 0, 1, 1));
  ImagePtr mask = maskCtx->image();
  auto m = GraphicsContext::makeBitmap({40, 10}, 1);
  m->saveState();
  m->clipToMask(Rect(10, 0, 20, 10), *mask);
  m->setFillColor(kGreen);
  m->fillRect(Rect(0, 0, 40, 10));
  // The green is held in a group until this call closes the mask, so the probes must come after
  // it.
  m->restoreState();
  EXPECT_EQ(m->pixelAt(5, 5).alpha, 0);  // outside the mask's rect
  // Each mask pixel spans 10 points, and filtering blends them between their centres at 15 and 25.
  // Columns 14 and 26 lie outside that blend, so they are fully on and fully off.
  EXPECT_EQ(m->pixelAt(14, 5), kGreen);
  EXPECT_EQ(m->pixelAt(26, 5).alpha, 0);
  EXPECT_EQ(m->pixelAt(35, 5).alpha, 0);
}

TEST(GraphicsContextTest, DrawsPicturesWithAlphaAndCaps) {
  ImagePtr red = Image::withColor(kRed, {4, 4}, 2);
  auto ctx = GraphicsContext::makeBitmap({20, 20}, 1);
  // Covers points 1 to 5, so pixel 4 is the last one painted.
  ctx->drawImage(*red, Point{1, 1});
  EXPECT_EQ(ctx->pixelAt(2, 2), kRed);
  EXPECT_EQ(ctx->pixelAt(5, 5).alpha, 0);  // 4 x 4 points
  ctx->drawImage(*red, Rect(10, 10, 8, 8), 0.5);
  EXPECT_NEAR(ctx->pixelAt(17, 17).alpha, 0.5, 0.01);
  // Oriented pictures are drawn upright.
  auto two = GraphicsContext::makeBitmap({2, 1}, 1);
  two->setFillColor(kRed);
  two->fillRect(Rect(0, 0, 1, 1));
  two->setFillColor(kBlue);
  two->fillRect(Rect(1, 0, 1, 1));
  auto turned = GraphicsContext::makeBitmap({1, 2}, 1);
  // The picture is 2 x 1 as stored and 1 x 2 upright: its left end comes out on top.
  turned->drawImage(*two->image()->withOrientation(ImageOrientation::Right), Point{0, 0});
  EXPECT_EQ(turned->pixelAt(0, 0), kRed);
  EXPECT_EQ(turned->pixelAt(0, 1), kBlue);

  // A 3 x 3 picture with a green centre: caps stay one point, the centre stretches.
  auto nine = GraphicsContext::makeBitmap({3, 3}, 1);
  nine->setFillColor(kRed);
  nine->fillRect(Rect(0, 0, 3, 3));
  nine->setFillColor(kGreen);
  nine->fillRect(Rect(1, 1, 1, 1));
  ImagePtr caps = nine->image()->resizableImage({1, 1, 1, 1});
  auto big = GraphicsContext::makeBitmap({30, 30}, 1);
  big->drawImage(*caps, Rect(0, 0, 30, 30));
  EXPECT_EQ(big->pixelAt(0, 15), kRed);
  EXPECT_EQ(big->pixelAt(15, 0), kRed);
  // With caps of 1 point the border takes up just the outermost pixels, so green starts at pixel
  // 1.
  EXPECT_EQ(big->pixelAt(2, 2), kGreen);
  EXPECT_EQ(big->pixelAt(15, 15), kGreen);
  EXPECT_EQ(big->pixelAt(29, 29), kRed);
  // Without caps the same picture is just scaled: its red border grows.
  auto plain = GraphicsContext::makeBitmap({30, 30}, 1);
  plain->drawImage(*nine->image(), Rect(0, 0, 30, 30));
  // Scaled by 10, the one-pixel border covers about 10 pixels, so column 4 is still red.
  EXPECT_EQ(plain->pixelAt(4, 15), kRed);
  // Caps beyond the picture end at its edge: nothing is read from outside it.
  const struct {
    const char* what;
    ImagePtr picture;
  } beyond[] = {
      {"a top cap taller than the picture", nine->image()->stretchableImage(1, 35)},
      {"side caps wider than it", nine->image()->resizableImage({0, 2, 0, 5})},
  };
  for (const auto& c : beyond) {
    SCOPED_TRACE(c.what);
    // The target has the picture's own size, so once the caps are limited to it each pixel must
    // come out unchanged, with green in the middle.
    auto drawn = GraphicsContext::makeBitmap({3, 3}, 1);
    drawn->drawImage(*c.picture, Rect(0, 0, 3, 3));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(drawn->pixelAt(x, y), x == 1 && y == 1 ? kGreen : kRed) << x << "," << y;
  }
}

TEST(GraphicsContextTest, DrawsTextWhereItIsLaidOut) {
  struct Case {
    TextAlignment alignment;
    int inkFrom, inkTo;  // columns with ink
  } cases[] = {
      {TextAlignment::Left, 0, 30},
      {TextAlignment::Center, 35, 65},
      {TextAlignment::Right, 70, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.alignment));
    auto ctx = GraphicsContext::makeBitmap({100, 20}, 1);
    Size used = ctx->drawText("你好", Font::systemFont(15), kBlue, Rect(0, 0, 100, 20), c.alignment);
    // Two characters of 15 points make the 30 wide. Centred in 100 they start at (100 - 30) / 2 =
    // 35, and right-aligned at 70, which gives the column ranges above.
    EXPECT_EQ(used, (Size{30, 18}));
    EXPECT_GT(inked(*ctx, c.inkFrom, 0, c.inkTo, 20), 20);
    EXPECT_EQ(inked(*ctx, 0, 0, c.inkFrom, 20) + inked(*ctx, c.inkTo, 0, 100, 20), 0);
    EXPECT_EQ(inked(*ctx, 0, 18, 100, 20), 0);  // nothing below the line
  }
  // Bold text is drawn heavier though it measures the same.
  auto regular = GraphicsContext::makeBitmap({100, 20}, 1);
  auto bold = GraphicsContext::makeBitmap({100, 20}, 1);
  regular->drawText("Hello 你好", Font::systemFont(15), Color::black(), Point{0, 0});
  bold->drawText("Hello 你好", Font::boldSystemFont(15), Color::black(), Point{0, 0});
  // Bold must put down over 10% more ink. Multiplying before dividing keeps the integer arithmetic
  // from losing the margin.
  EXPECT_GT(inked(*bold, 0, 0, 100, 20), inked(*regular, 0, 0, 100, 20) * 11 / 10);
  // Lines past the rect are not drawn.
  auto cut = GraphicsContext::makeBitmap({40, 60}, 1);
  // At 15 points each, two characters fit a width of 40, so eight need four lines. A height of 20
  // has room for one line of 18.
  cut->drawText("一二三四五六七八", Font::systemFont(15), Color::black(), Rect(0, 0, 40, 20));
  EXPECT_GT(inked(*cut, 0, 0, 40, 18), 0);
  EXPECT_EQ(inked(*cut, 0, 20, 40, 60), 0);
}

TEST(GraphicsContextTest, ImageContextStack) {
  // Needs a thread whose stack is empty; the matching pops below leave it so again.
  EXPECT_EQ(GraphicsContext::current(), nullptr);
  GraphicsContext::beginImageContext({4, 4}, false, 2);
  ASSERT_NE(GraphicsContext::current(), nullptr);
  GraphicsContext::current()->setFillColor(kRed);
  GraphicsContext::current()->fillRect(Rect(0, 0, 2, 4));
  // Opened while the outer context is still current, so the next image and end calls concern this
  // one and the outer one comes back afterwards.
  GraphicsContext::beginImageContext({1, 1}, true, 1);
  ImagePtr inner = GraphicsContext::imageFromCurrentImageContext();
  GraphicsContext::endImageContext();
  ImagePtr outer = GraphicsContext::imageFromCurrentImageContext();
  GraphicsContext::endImageContext();
  EXPECT_EQ(GraphicsContext::current(), nullptr);
  // With an empty stack there is no context to copy from, so the result is null rather than a
  // blank picture.
  EXPECT_EQ(GraphicsContext::imageFromCurrentImageContext(), nullptr);
  ASSERT_TRUE(inner && outer);
  EXPECT_EQ(inner->pixelAt(0, 0), Color::black());  // opaque contexts start black
  EXPECT_EQ(outer->scale(), 2);
  EXPECT_EQ(outer->pixelAt(1, 1), kRed);
  // The red rect is 2 points wide, so at scale 2 it ends after pixel 3.
  EXPECT_EQ(outer->pixelAt(6, 1).alpha, 0);
  // The picture is a snapshot: later drawing does not change it.
  auto ctx = GraphicsContext::makeBitmap({2, 2}, 1);
  ImagePtr before = ctx->image();
  ctx->fillRect(Rect(0, 0, 2, 2));
  EXPECT_EQ(before->pixelAt(0, 0).alpha, 0);
}

// Allows about 5 of 255 steps per channel, since filtered and blended pixels may round
// differently.
bool near(const Color& a, const Color& b) {
  return std::abs(a.red - b.red) < 0.02 && std::abs(a.green - b.green) < 0.02 && std::abs(a.blue - b.blue) < 0.02 &&
         std::abs(a.alpha - b.alpha) < 0.02;
}

// A picture (a named one is shared) drawn on two threads at once, as it is
// and scaled: each canvas gets the picture's pixels, whatever the other
// thread draws meanwhile.
TEST(GraphicsContextThreadsTest, OnePictureDrawnOnTwoThreadsAtOnce) {
  // Opaque and split down the middle, so a wrong pixel shows up as the wrong colour, not just as a
  // different alpha.
  auto halves = GraphicsContext::makeBitmap({40, 40}, 1, true);
  halves->setFillColor(kRed);
  halves->fillRect(Rect(0, 0, 20, 40));
  halves->setFillColor(kBlue);
  halves->fillRect(Rect(20, 0, 20, 40));
  const ImagePtr picture = halves->image();
  std::atomic<int> ready{0};
  auto draw = [&](double side, bool* right) {
    // Each thread waits until both have arrived, so the drawing overlaps. The count of 2 must
    // match the number of threads started below, or the wait would not end.
    ++ready;
    while (ready < 2) std::this_thread::yield();
    *right = true;
    for (int i = 0; i < 200; ++i) {
      auto ctx = GraphicsContext::makeBitmap({side + 10, side + 10}, 1);
      // The fractional position makes Cairo filter the picture instead of copying its pixels
      // straight. The next draw covers the area that is probed.
      ctx->drawImage(*picture, Point{5.5, 5.25});
      ctx->drawImage(*picture, Rect(5, 5, side, side));
      // Probes at about a quarter and three quarters of the scaled picture, plus its last pixel.
      // For side 80 they are 25, 65 and 84, with the colours meeting at 45; for side 10 they are
      // 7, 11 and 14, meeting at 10.
      const int quarter = 5 + int(side / 4);
      *right = *right && near(ctx->pixelAt(quarter, quarter), kRed) &&
               near(ctx->pixelAt(3 * quarter - 10, quarter), kBlue) &&
               near(ctx->pixelAt(int(side) + 4, int(side) + 4), kBlue);
    }
  };
  // Down to a quarter on one thread, up to twice the size on the other.
  bool smallRight = false, largeRight = false;
  std::thread small([&] { draw(10, &smallRight); });
  std::thread large([&] { draw(80, &largeRight); });
  // Both joins must come before the flags are read: they are plain bools written by the threads,
  // and the lambdas refer to locals of this test.
  small.join();
  large.join();
  EXPECT_TRUE(smallRight);
  EXPECT_TRUE(largeRight);
}

}  // namespace
}  // namespace parlix::ui
