// The chart widget under the same step sequences as the model alone (chart_ops.h): every
// change reaches Qt Charts through the widget's drawing, which must take whatever the
// model allows.
#include <QApplication>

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
  return 0;
}
