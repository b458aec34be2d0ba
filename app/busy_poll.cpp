// The once-a-second busy poll and the measurement cycle it drives.
#include "fmx_UILanguage.h"
#include "main_f.h"
#include "services.h"

namespace {
// The busy fill is written with these exact values, and sbk7Q_MessClick treats a fill equal to Red
// as the instrument being busy.
constexpr QRgb Green = 0xFF7CFC00;
constexpr QRgb Red = 0xFFFF0000;
}  // namespace

// The poll stops itself on entry and restarts only while the instrument is reachable. A tick that
// finds it gone leaves the poll off until another handler enables TimerBusy again. A reply other
// than "0" or "1" leaves the busy fill as it was.
void TForm1::TimerBusyTimer(QObject*) {
  TimerBusy.SetEnabled(false);
  const QString reply = SendCommand(QStringLiteral("BUSY?;"), InstrumentReachable, false);
  if (reply == QLatin1String("0")) rectk7QBusy->SetFill(QColor::fromRgba(Green));
  if (reply == QLatin1String("1")) rectk7QBusy->SetFill(QColor::fromRgba(Red));
  // The cycle state and the busy-wait countdown both come back from NextMeasureStep and are stored
  // before anything else reads them.
  const k7::MeasureStep step = k7::NextMeasureStep(MeasureState, BusyWaitTicks, reply);
  MeasureState = step.state;
  BusyWaitTicks = step.busyWaitTicks;
  if (step.givenUp) {
    // Idle replies only, and never busy: the measurement did not start.
    LockControls(false);
    SetStatus(k7::StatusKind::Ready, sbk7Q_Mess);
    k7::ShowMessage(TranslateText(QStringLiteral("No k7Q measurement detected! Check k7Q."), 202));
  }
  // An empty reply counts as unreachable even when the exchange itself reported the instrument
  // reachable.
  if (reply.isEmpty()) InstrumentReachable = false;

  if (InstrumentReachable) {
    rectk7QConnected->SetFill(QColor::fromRgba(Green));
    ReadMode();
  } else {
    rectk7QConnected->SetFill(QColor::fromRgba(Red));
    // sbk7QLeseAlleKanäleClick compares this counter before and after its status change, so it
    // does not unlock panels that this tick locked.
    ++noAccessLocks_;
    LockControls(true);
    lbMessmode->setText(
        TranslateText(QStringLiteral("Start k7Q or change IP. Press afterwards Re-Connect"), 302));
    SetStatus(k7::StatusKind::NoAccess, sbk7QLeseAlleKanäle);
  }
  // A finished cycle returns to None at once, so Timer1 is started only once per measurement; its
  // tick then reads all channels.
  if (MeasureState == k7::MeasureCycle::Finished) {
    MeasureState = k7::MeasureCycle::None;
    Timer1.SetEnabled(true);
  }
  TimerBusy.SetEnabled(InstrumentReachable);
}

void TForm1::sbk7Q_MessClick(QObject*) {
  // The busy indicator's red fill is the one record that the instrument is busy.
  if (rectk7QBusy->Fill().rgba() == Red) {
    k7::ShowMessage(TranslateText(QStringLiteral("k7Q busy! Measurement not possible."), 204));
    return;
  }
  TimerBusy.SetEnabled(false);
  LockControls(true);
  sbViewAllOrNoneChannelsClick(this);
  SetStatus(k7::StatusKind::Waiting, sbk7Q_Mess);
  // The combo index is zero-based and the instrument's channels start at 1: index 2 sends
  // "CHANNEL;3;".
  SendCommand(QStringLiteral("CHANNEL;") + QString::number(cbMesskanal->currentIndex() + 1) +
                  QLatin1Char(';'),
              InstrumentReachable, false);
  SendCommand(QStringLiteral("MEASURE;"), InstrumentReachable, true);
  MeasureState = k7::MeasureCycle::WaitingForBusy;
  BusyWaitTicks = k7::MeasureBusyWaitTicks;
  TimerBusy.SetEnabled(true);
}

void TForm1::Timer1Timer(QObject*) {
  // Timer1 fires once per finished measurement because its tick switches it off before reading.
  Timer1.SetEnabled(false);
  SetStatus(k7::StatusKind::Ready, sbk7Q_Mess);
  sbk7QLeseAlleKanäleClick(this);
}
