#include "import/face_triangles.h"

#include <cmath>

namespace kavelo::import {

namespace {

struct Point {
  double x, y;
};

inline double cross(const Point& a, const Point& b, const Point& c) {
  return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
}

// The face projected onto the plane across its normal's largest component, mirrored where
// needed so that the face runs counter-clockwise there.
class Projection {
 public:
  Projection(const Vec3f* vertices, const nat* indexes, const Vec3f& normal) : v_(vertices), i_(indexes) {
    const double ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    if (ax >= ay && ax >= az) {
      u_ = 1, w_ = 2, flip_ = normal.x < 0;
    } else if (ay >= az) {
      u_ = 2, w_ = 0, flip_ = normal.y < 0;
    } else {
      u_ = 0, w_ = 1, flip_ = normal.z < 0;
    }
  }
  Point operator()(nat k) const {
    const float* p = &v_[i_[k] - 1].x;
    return {double(p[u_]), flip_ ? -double(p[w_]) : double(p[w_])};
  }

 private:
  const Vec3f* v_;
  const nat* i_;
  int u_, w_;
  bool flip_;
};

inline bool inside(const Point& p, const Point& a, const Point& b, const Point& c) {
  return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0;
}
inline bool same(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

bool isConvexFace(const Vec3f* vertices, const nat* indexes, nat count, const Vec3f& normal) {
  if (count <= 3 || (normal.x == 0 && normal.y == 0 && normal.z == 0)) return true;
  const Projection at(vertices, indexes, normal);
  double turning = 0;
  Point a = at(count - 2), b = at(count - 1);
  for (nat k = 0; k < count; ++k) {
    const Point c = at(k);
    const double turn = cross(a, b, c);
    if (turn < 0) return false;
    if (count > 4) turning += std::atan2(turn, (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y));
    a = b;
    b = c;
  }
  // Turning one way only, a star goes round more than once (four corners cannot).
  return count <= 4 || turning < 3 * M_PI;
}

void clipEars(const Vec3f* vertices, const nat* indexes, nat count, const Vec3f& normal,
              std::vector<std::array<nat, 3>>& triangles) {
  triangles.clear();
  if (count < 3) return;
  const Projection at(vertices, indexes, normal);
  std::vector<Point> p(count);
  std::vector<nat> prev(count), next(count);
  std::vector<char> reflex(count), ear(count);
  for (nat k = 0; k < count; ++k) {
    p[k] = at(k);
    prev[k] = k == 0 ? count - 1 : k - 1;
    next[k] = k + 1 == count ? 0 : k + 1;
  }
  // A corner that goes straight on is not reflex: cutting it costs a triangle without area.
  auto updateReflex = [&](nat k) { reflex[k] = char(cross(p[prev[k]], p[k], p[next[k]]) < 0); };
  // An ear: a convex corner whose triangle holds no reflex corner of what is left (only a
  // reflex corner can reach into it).
  auto updateEar = [&](nat k) {
    ear[k] = 0;
    if (reflex[k]) return;
    const nat a = prev[k], c = next[k];
    for (nat j = next[c]; j != a; j = next[j])
      if (reflex[j] && !same(p[j], p[a]) && !same(p[j], p[k]) && !same(p[j], p[c]) && inside(p[j], p[a], p[k], p[c]))
        return;
    ear[k] = 1;
  };
  for (nat k = 0; k < count; ++k) updateReflex(k);
  for (nat k = 0; k < count; ++k) updateEar(k);
  nat left = count, k = 0;
  while (left > 3) {
    nat steps = 0;
    while (!ear[k] && steps < left) {
      k = next[k];
      ++steps;
    }
    // No ear left (a face that crosses itself or has no area): cut the corner at hand anyway,
    // so that the face still gives its count − 2 triangles.
    const nat a = prev[k], c = next[k];
    triangles.push_back({a, k, c});
    next[a] = c;
    prev[c] = a;
    --left;
    updateReflex(a);
    updateReflex(c);
    updateEar(a);
    updateEar(c);
    k = c;
  }
  triangles.push_back({prev[k], k, next[k]});
}

}  // namespace kavelo::import
