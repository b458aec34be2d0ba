// The chart widget under the same step sequences as the model alone (chart_ops.h): every
// change reaches Qt Charts through the widget's drawing, which must take whatever the
// model allows, and so must the curves' drawing: as the clipboard picture, through a
// painter that scales by a fraction, and through one that turns.
#include <QApplication>
#include <QChartView>
#include <QImage>
#include <QPainter>

#include "chart_ops.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  k7::TChart widget;
  widget.resize(320, 200);
  k7fuzz::RunChartOps(data, size, &widget);
  K7_FUZZ_CHECK(widget.TeeCreateBitmap().size() == widget.size());
  QImage image(200, 130, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  QChartView* view = widget.ChartView();
  view->render(&painter, QRectF(0.5, 0.25, 150.5, 99.5), view->viewport()->rect());
  painter.rotate(7);
  view->render(&painter);
  return 0;
}
