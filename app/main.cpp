// k7QR: remote control and curve viewer for a k7Q measuring instrument.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "fmx_tools.h"
#include "guard.h"
#include "localeformats.h"
#include "main_f.h"
#include "services.h"
#include "textrules.h"

int main(int argc, char* argv[]) {
  // Whatever escapes outside the event handlers, above all during start-up, ends the
  // program with its class name and message and exit status 1.
  try {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("k7QR"));
    // No display name: desktops would append it to the caption ("v7Evevova <Ok> - v7Evevova").
    SetProgramPath(QString::fromLocal8Bit(argv[0]));
    k7::InitDecimalSeparatorFromSystem();
    k7::InitFormatSettingsFromSystem();
    k7::TPlatformServices::Current().InstallDesktopServices();

    TForm1 form;
    form.show();
    // Test and demo aid: K7QR_AUTOCLOSE_MS=<ms> closes the window after that time the
    // way the user's close box does (FormClose writes the settings, exit status 0).
    bool autoClose = false;
    const int autoCloseMs = qEnvironmentVariableIntValue("K7QR_AUTOCLOSE_MS", &autoClose);
    if (autoClose && autoCloseMs >= 0) QTimer::singleShot(autoCloseMs, &form, &QWidget::close);
    return application.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(k7::ExceptionClassName(e)), e.what());
  } catch (...) {
    std::fprintf(stderr, "%s\n", qPrintable(k7::ExceptionClassNameOfCurrent()));
  }
  return 1;
}
