// The mode buttons and the input of the lower and upper frequency.
#include <QPointer>

#include "fmx_UILanguage.h"
#include "guard.h"
#include "main_f.h"
#include "services.h"

// The buttons only send; none of them updates the mode label, which ReadMode sets from the
// instrument's reply.
void TForm1::sbk7Q_AMPLAClick(QObject*) {
  SendCommand(QStringLiteral("AMPLA;"), InstrumentReachable, true);
}
void TForm1::sbk7Q_AMPLEClick(QObject*) {
  SendCommand(QStringLiteral("AMPLE;"), InstrumentReachable, true);
}
void TForm1::sbk7Q_FFTClick(QObject*) {
  SendCommand(QStringLiteral("FFT;"), InstrumentReachable, true);
}
void TForm1::sbk7Q_ZClick(QObject*) {
  SendCommand(QStringLiteral("Z;"), InstrumentReachable, true);
}

void TForm1::spk7QSetFminClick(QObject*) { INputboxHandy(QStringLiteral("fmin(Hz)"), 3); }
void TForm1::spk7QSetFmaxClick(QObject*) { INputboxHandy(QStringLiteral("fmax(Hz)"), 4); }

// bInputtyp 3 means fmin and any other value fmax; the instrument's current value is the dialog's
// default.
void TForm1::INputboxHandy(const QString& Caption, quint8 bInputtyp) {
  const QString defaultValue = QString::number(bInputtyp == 3 ? InstrFmin : InstrFmax);
  k7::IDialogServiceAsync* dialogs = k7::TPlatformServices::Current().DialogServiceAsync();
  // Without a dialog service the input is dropped with no message.
  if (!dialogs) return;
  // The dialog answers later; a window that has gone by then is not called.
  QPointer<TForm1> form(this);
  dialogs->InputQueryAsync(
      Caption, {QString()}, {defaultValue},
      [form, bInputtyp](int modalResult, const QStringList& values) {
        // Only modalResult 1 with the window still alive goes on; any other result sends nothing.
        if (modalResult != 1 || form.isNull()) return;
        const QString entered = values.value(0);
        k7::Guarded([&] {
          try {
            // An entry of 20000 sends "FMIN;20000;". An entry the parse rejects is caught, sends
            // nothing, and shows the translated message followed by the entry.
            const int n = k7::IntegerParse(entered);
            const QString command =
                (bInputtyp == 3 ? QStringLiteral("FMIN;") : QStringLiteral("FMAX;")) +
                QString::number(n) + QLatin1Char(';');
            form->SendCommand(command, form->InstrumentReachable, true);
          } catch (const std::exception&) {
            k7::ShowMessage(
                TranslateText(QStringLiteral("Numeric input required. Your input: "), 203) +
                entered);
          }
        });
      });
}
