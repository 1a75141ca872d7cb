/*
 * Checks the rotation, composition and perspective of Transform3D against the flat Transform and
 * against points worked out by hand. Comparisons allow 1e-12 because sine and cosine of a quarter
 * turn don't come out as exact zeros and ones.
 */
#include "platform/ui/Transform3D.h"

#include <gtest/gtest.h>

#include <cmath>

namespace parlix::ui {
namespace transform3d_test {

void expectNear(const Transform& got, const Transform& want) {
  EXPECT_NEAR(got.a, want.a, 1e-12);
  EXPECT_NEAR(got.b, want.b, 1e-12);
  EXPECT_NEAR(got.c, want.c, 1e-12);
  EXPECT_NEAR(got.d, want.d, 1e-12);
  EXPECT_NEAR(got.tx, want.tx, 1e-12);
  EXPECT_NEAR(got.ty, want.ty, 1e-12);
}

TEST(Transform3DTest, TurnsAboutTheViewAxisLikeTheFlatRotation) {
  for (double r : {0.3, M_PI / 2, -2.0}) {
    SCOPED_TRACE(r);
    expectNear(Transform3D::rotation(r, 0, 0, 1).affine(), Transform::rotation(r));
    // The axis length does not matter.
    expectNear(Transform3D::rotation(r, 0, 0, 7).affine(), Transform::rotation(r));
  }
  // A zero axis returns the untouched default matrix, so an exact comparison works here.
  EXPECT_TRUE(Transform3D::rotation(1.0, 0, 0, 0).isIdentity());
}

TEST(Transform3DTest, ConcatAppliesTheLeftOneFirst) {
  Transform3D shift;
  // m41 is the x translation in the row-vector layout.
  shift.m41 = 10;
  const Transform3D turn = Transform3D::rotation(M_PI / 2, 0, 0, 1);
  const Point p = turn.concat(shift).apply({1, 0});  // turned to (0, 1), then moved
  EXPECT_NEAR(p.x, 10, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  const Point q = shift.concat(turn).apply({1, 0});  // moved to (11, 0), then turned
  EXPECT_NEAR(q.x, 0, 1e-12);
  EXPECT_NEAR(q.y, 11, 1e-12);
}

TEST(Transform3DTest, AQuarterTurnInDepthWithPerspectiveShowsThePictureEdgeOn) {
  Transform3D perspective;
  perspective.m34 = -0.002;
  // A negative angle about a negative y axis is a positive turn about y. The turn gives m13 = -1,
  // and the perspective then gives m14 = -1 * -0.002 = 0.002.
  const Transform3D t = perspective.rotated(-M_PI / 2, 0, -1, 0);
  EXPECT_NEAR(t.m11, 0, 1e-12);
  EXPECT_NEAR(t.m13, -1, 1e-12);
  EXPECT_NEAR(t.m14, 0.002, 1e-12);
  EXPECT_NEAR(t.m31, 1, 1e-12);
  EXPECT_NEAR(t.m22, 1, 1e-12);
  EXPECT_NEAR(t.m33, 0, 1e-12);
  // Every point of the picture falls on its vertical centre line, scaled by depth.
  for (double x : {-20.0, 0.0, 15.0}) {
    const Point p = t.apply({x, 10});
    EXPECT_NEAR(p.x, 0, 1e-12);
    // The divisor is 1 + 0.002 * x: at x = -20 it is 0.96 and y grows to about 10.42, at x = 15 it
    // is 1.03 and y shrinks to about 9.71.
    EXPECT_NEAR(p.y, 10 / (1 + 0.002 * x), 1e-12);
  }
  EXPECT_NEAR(t.affine().a, 0, 1e-12);
  EXPECT_NEAR(t.affine().d, 1, 1e-12);
}

}  // namespace transform3d_test
}  // namespace parlix::ui
