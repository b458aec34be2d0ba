#include "linespans.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace k7 {

void LineSpans::reset(const QRect& area) {
  area_ = area;
  top_.assign(size_t(std::max(0, area.width())), INT_MAX);
  bottom_.assign(top_.size(), INT_MIN);
  first_ = INT_MAX;
  last_ = -1;
}

void LineSpans::addSegment(QPointF a, QPointF b, double width, std::vector<QRect>& runs) {
  if (!std::isfinite(a.x() + a.y() + b.x() + b.y() + width)) return;
  const bool back = b.x() < a.x();
  if (back) flush(runs);
  // The segment's rectangle, lengthened by half the width at each end.
  const double h = width / 2;
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double length = std::sqrt(dx * dx + dy * dy);
  const double ux = length > 0 ? dx / length : 1, uy = length > 0 ? dy / length : 0;
  const double ex = (ux + uy) * h, ey = (uy - ux) * h;  // (u - n) * h, with n = (-uy, ux)
  const double fx = (ux - uy) * h, fy = (uy + ux) * h;  // (u + n) * h
  const std::array<QPointF, 4> corner = {
      QPointF(a.x() - ex, a.y() - ey), QPointF(a.x() - fx, a.y() - fy),
      QPointF(b.x() + ex, b.y() + ey), QPointF(b.x() + fx, b.y() + fy)};
  // Its edges as lines y = y0 + (x - x0) * slope over x0 .. x1; an upright edge only adds
  // its ends at its own x.
  struct Edge {
    double x0, x1, y0, y1, slope;
    bool upright;
  };
  std::array<Edge, 4> edges;
  double xmin = INFINITY, xmax = -INFINITY;
  for (size_t i = 0; i < 4; ++i) {
    QPointF p = corner[i], q = corner[(i + 1) % 4];
    if (q.x() < p.x()) std::swap(p, q);
    const double slope = q.x() > p.x() ? (q.y() - p.y()) / (q.x() - p.x()) : 0.0;
    edges[i] = {p.x(), q.x(), p.y(), q.y(), slope, !(q.x() > p.x()) || !std::isfinite(slope)};
    xmin = std::min(xmin, p.x());
    xmax = std::max(xmax, q.x());
  }
  // Columns whose centre the rectangle spans, within the area.
  const int from = std::max(area_.left(), int(std::ceil(std::max(xmin, -1e9) - 0.5)));
  const int to = std::min(area_.right(), int(std::floor(std::min(xmax, 1e9) - 0.5)));
  for (int col = from; col <= to; ++col) {
    const double x = col + 0.5;
    double lo = INFINITY, hi = -INFINITY;
    for (const Edge& e : edges) {
      if (x < e.x0 || x > e.x1) continue;
      const double y = e.upright ? e.y0 : e.y0 + (x - e.x0) * e.slope;
      const double y2 = e.upright ? e.y1 : y;
      lo = std::min(lo, std::min(y, y2));
      hi = std::max(hi, std::max(y, y2));
    }
    if (!(lo <= hi)) continue;
    // Rows whose centre lies inside, within the area.
    const int top = std::max(area_.top(), int(std::ceil(std::max(lo, -1e9) - 0.5)));
    const int bottom = std::min(area_.bottom(), int(std::floor(std::min(hi, 1e9) - 0.5)));
    if (top > bottom) continue;
    const size_t i = size_t(col - area_.left());
    top_[i] = std::min(top_[i], top);
    bottom_[i] = std::max(bottom_[i], bottom);
    first_ = std::min(first_, int(i));
    last_ = std::max(last_, int(i));
  }
  if (back) flush(runs);
}

void LineSpans::flush(std::vector<QRect>& runs) {
  for (int i = first_; i <= last_;) {
    const int top = top_[size_t(i)], bottom = bottom_[size_t(i)];
    int end = i + 1;
    while (end <= last_ && top_[size_t(end)] == top && bottom_[size_t(end)] == bottom) ++end;
    if (top <= bottom) runs.emplace_back(area_.left() + i, top, end - i, bottom - top + 1);
    for (int j = i; j < end; ++j) {
      top_[size_t(j)] = INT_MAX;
      bottom_[size_t(j)] = INT_MIN;
    }
    i = end;
  }
  first_ = INT_MAX;
  last_ = -1;
}

}  // namespace k7
