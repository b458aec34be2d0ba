#include "test_app.h"

#include <QDeadlineTimer>
#include <QThread>

namespace k7test {

QApplication& App() {
  static int argc = 1;
  static char name[] = "k7QR-test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: tearing it down at exit, after the widgets' statics are gone, crashes.
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

void Pump(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

bool PumpUntil(const std::function<bool()>& done, int ms) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace k7test
