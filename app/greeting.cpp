// Greeting the instrument: its frequency presets, its version, and the connect button.
#include "fmx_UILanguage.h"
#include "main_f.h"
#include "services.h"

// The presets, and the version when the instrument answered them. A refused version
// stops the poll, locks the panels and says so; returns false then.
bool TForm1::GreetInstrument() {
  ReadFrequencyPresets();
  if (!InstrumentReachable || CheckVersion()) return true;
  TimerBusy.SetEnabled(false);
  LockControls(true);
  k7::ShowMessage(TranslateText(
      QStringLiteral(
          "Your k7Q Version is not supported. Please use the latest release from download page."),
      201));
  return false;
}

void TForm1::ReadFrequencyPresets() {
  const QString reply = SendCommand(QStringLiteral("FPRESET?;"), InstrumentReachable, true);
  const QList<QStringView> fields = k7::SplitFieldViews(reply);
  if (fields.isEmpty()) InstrumentReachable = false;
  const QList<k7::TSpeedButton*> buttons = PresetButtons();
  for (int k = 1; k <= 6; ++k)
    if (fields.size() >= k) buttons.at(k - 1)->setText(fields.at(k - 1).toString());
  // A name with "0 0" in it is not shown; the button keeps its number.
  for (int k = 1; k <= 6; ++k)
    if (buttons.at(k - 1)->text().contains(QLatin1String("0 0")))
      buttons.at(k - 1)->setText(QStringLiteral("F%1").arg(k));
}

bool TForm1::CheckVersion() {
  const QString reply = SendCommand(QStringLiteral("VER?;"), InstrumentReachable, true);
  if (reply.isEmpty()) return false;
  InstrumentVersion = k7::SplitFieldViews(reply).value(0).toString();
  return k7::VersionAccepted(InstrumentVersion);
}

void TForm1::GreetingStep() {
  if (!GreetInstrument()) return;
  cbChartLegendOnOff->setVisible(false);
  CheckVersion();  // asked once more; only its exchange matters
  TimerBusy.SetEnabled(true);
}

void TForm1::sbSetIPClick(QObject*) {
  IniSetting.stIPAdress = edipk7Q->text();
  WriteSettings();
  SetHost();
  if (!GreetInstrument()) return;
  SetStatus(k7::StatusKind::Ready, sbk7Q_Mess);
  LockControls(false);
  TimerBusy.SetEnabled(true);
}

void TForm1::sbF1Click(QObject* Sender) {
  const int n = k7::Tag(Sender);
  SendCommand(QStringLiteral("FPR;") + QString::number(n) + QLatin1Char(';'), InstrumentReachable,
              true);
}
