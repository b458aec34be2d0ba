// The chart model and its drawing helpers, without the widget: fast enough to try many
// thousands of step sequences a second (see chart_ops.h for what is checked).
#include <QGuiApplication>

#include "chart_ops.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Fonts for the legend lines need a GUI application, nothing more.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  k7fuzz::RunChartOps(data, size, nullptr);
  return 0;
}
