#pragma once
// A 4 x 4 layer transform with a perspective term, in the phone's row-vector
// convention (a point is the row (x, y, z, 1) times the matrix). Views keep a
// 2-D Transform; a layer that turns in depth hands the 2-D part of its 3-D
// transform (affine()) to the view it draws.

#include <cmath>

#include "platform/ui/Geometry.h"

namespace parlix::ui {

struct Transform3D {
  double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
  double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
  double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
  double m41 = 0, m42 = 0, m43 = 0, m44 = 1;
  bool operator==(const Transform3D&) const = default;

  static Transform3D identity() { return {}; }
  bool isIdentity() const { return *this == Transform3D(); }

  // A turn of `radians` about the axis (x, y, z); a zero axis is no turn.
  static Transform3D rotation(double radians, double x, double y, double z) {
    const double len = std::sqrt(x * x + y * y + z * z);
    if (len == 0) return {};
    x /= len, y /= len, z /= len;
    const double c = std::cos(radians), s = std::sin(radians), t = 1 - c;
    Transform3D r;
    r.m11 = t * x * x + c, r.m12 = t * x * y + s * z, r.m13 = t * x * z - s * y;
    r.m21 = t * x * y - s * z, r.m22 = t * y * y + c, r.m23 = t * y * z + s * x;
    r.m31 = t * x * z + s * y, r.m32 = t * y * z - s * x, r.m33 = t * z * z + c;
    return r;
  }

  // this first, then t.
  Transform3D concat(const Transform3D& t) const {
    const double a[4][4] = {{m11, m12, m13, m14}, {m21, m22, m23, m24}, {m31, m32, m33, m34}, {m41, m42, m43, m44}};
    const double b[4][4] = {{t.m11, t.m12, t.m13, t.m14},
                            {t.m21, t.m22, t.m23, t.m24},
                            {t.m31, t.m32, t.m33, t.m34},
                            {t.m41, t.m42, t.m43, t.m44}};
    double r[4][4] = {};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
    return {r[0][0], r[0][1], r[0][2], r[0][3], r[1][0], r[1][1], r[1][2], r[1][3],
            r[2][0], r[2][1], r[2][2], r[2][3], r[3][0], r[3][1], r[3][2], r[3][3]};
  }
  // The turn first, then this transform (so a perspective set before stays outermost).
  Transform3D rotated(double radians, double x, double y, double z) const {
    return rotation(radians, x, y, z).concat(*this);
  }

  // Where a point of the plane z = 0 lands on the screen, perspective divided.
  Point apply(Point p) const {
    const double w = p.x * m14 + p.y * m24 + m44;
    const double x = p.x * m11 + p.y * m21 + m41, y = p.x * m12 + p.y * m22 + m42;
    return w == 0 ? Point{x, y} : Point{x / w, y / w};
  }
  // The 2-D part, as the view draws it.
  Transform affine() const { return {m11, m12, m21, m22, m41, m42}; }
};

}  // namespace parlix::ui
