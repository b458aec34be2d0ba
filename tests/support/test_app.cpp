/*
 * Keeps one offscreen QApplication for the executable and pumps its event loop. On the current
 * manual clock, Pump and PumpUntil advance the clock in steps of at most 10 ms. Without one, they
 * run events in 5 ms slices with 1 ms sleeps until a real deadline. OpenDialogTitled polls the
 * top-level widgets through PumpUntil.
 */
#include "test_app.h"

#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>

#include "ttimer.h"

namespace k7test {

QApplication& App() {
  // Static because QApplication keeps referring to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "k7QR-test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: tearing it down at exit, after the widgets' statics are gone, crashes.
  static QApplication* app = [] {
    // Set before construction, when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

void Pump(int ms) {
  if (k7::TManualClock* clock = k7::TManualClock::Current()) {
    // In steps, so that events which post further events get their turns too.
    int passed = 0;
    do {
      // The last step may be shorter: Pump(25) advances 10, 10, 5; Pump(0) advances 0 once.
      const int step = std::min(10, ms - passed);
      clock->Advance(step);
      passed += step;
    } while (passed < ms);
    return;
  }
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

bool PumpUntil(const std::function<bool()>& done, int ms) {
  if (k7::TManualClock* clock = k7::TManualClock::Current()) {
    // Events already posted are run once before `done` is first checked.
    QCoreApplication::processEvents();
    for (int passed = 0; !done(); passed += 10) {
      if (passed >= ms) return false;
      clock->Advance(10);
    }
    return true;
  }
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

QDialog* OpenDialogTitled(const QString& title, int ms) {
  QDialog* dialog = nullptr;
  PumpUntil(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == title)
            dialog = d;
        return dialog != nullptr;
      },
      ms);
  return dialog;
}

}  // namespace k7test
