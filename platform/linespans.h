// Wide lines drawn as one filled run per pixel column. Stroking each short segment of a
// curve with a wide pen costs Qt's rasterizer a setup per segment, which at a few thousand
// segments per curve is most of a repaint; a curve that runs left to right covers one
// unbroken run of rows in each pixel column, so those runs are what is filled.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRect>
#include <climits>
#include <vector>

namespace k7 {

class LineSpans {
 public:
  // The device pixels that may be painted; starts empty.
  void reset(const QRect& area);
  // Adds the segment from a to b (device pixels) with square ends, `width` pixels wide:
  // the pixels whose centres it covers, as Qt fills an aliased wide line. A segment that
  // turns back to the left is flushed on its own, so that pieces of a curve over the
  // same columns are not joined into one run.
  void addSegment(QPointF a, QPointF b, double width, std::vector<QRect>& runs);
  // Appends the gathered runs to `runs` as rectangles (neighbouring columns with the
  // same rows as one) and forgets them.
  void flush(std::vector<QRect>& runs);

 private:
  QRect area_;
  std::vector<int> top_, bottom_;    // per column of area_; top > bottom: nothing
  int first_ = INT_MAX, last_ = -1;  // the columns touched since the last flush
};

}  // namespace k7
