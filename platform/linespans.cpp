#include "linespans.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace k7 {

namespace {

// ceil and floor of a value within +-1e9, without the library's general case.
int ceilOf(double v) {
  const int i = int(v);
  return i + (double(i) < v);
}
int floorOf(double v) {
  const int i = int(v);
  return i - (double(i) > v);
}

}  // namespace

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
  // The segment's rectangle, lengthened by half the width at each end: the points within
  // `along` of its middle along the segment and within h across it.
  const double h = width / 2;
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double length = std::sqrt(dx * dx + dy * dy);
  const double ux = length > 0 ? dx / length : 1, uy = length > 0 ? dy / length : 0;
  const double mx = (a.x() + b.x()) / 2, my = (a.y() + b.y()) / 2;
  const double along = length / 2 + h;
  const double reach = along * std::abs(ux) + h * std::abs(uy);  // half its extent in x
  const double iux = ux != 0 ? 1 / ux : 0, iuy = uy != 0 ? 1 / uy : 0;
  // Columns whose centre the rectangle spans, within the area.
  const int from = std::max(area_.left(), ceilOf(std::clamp(mx - reach, -1e9, 1e9) - 0.5));
  const int to = std::min(area_.right(), floorOf(std::clamp(mx + reach, -1e9, 1e9) - 0.5));
  for (int col = from; col <= to; ++col) {
    // On the column's centre line x = mx + t, a point s below the middle is inside when
    // |t ux + s uy| <= along and |s ux - t uy| <= h: two ranges of s, and where they meet.
    const double t = col + 0.5 - mx;
    double lo = -INFINITY, hi = INFINITY;
    if (uy != 0) {
      const double p = (-along - t * ux) * iuy, q = (along - t * ux) * iuy;
      lo = std::min(p, q);
      hi = std::max(p, q);
    } else if (std::abs(t * ux) > along) {
      continue;
    }
    if (ux != 0) {
      const double p = (-h + t * uy) * iux, q = (h + t * uy) * iux;
      lo = std::max(lo, std::min(p, q));
      hi = std::min(hi, std::max(p, q));
    } else if (std::abs(t * uy) > h) {
      continue;
    }
    if (!(lo <= hi)) continue;
    lo += my;
    hi += my;
    // Rows whose centre lies inside, within the area.
    const int top = std::max(area_.top(), ceilOf(std::clamp(lo, -1e9, 1e9) - 0.5));
    const int bottom = std::min(area_.bottom(), floorOf(std::clamp(hi, -1e9, 1e9) - 0.5));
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
