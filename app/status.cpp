// The status area at the right of the status bar, and the lock of the control panels.
#include <QCoreApplication>

#include "fmx_UILanguage.h"
#include "main_f.h"
#include "ttimer.h"

void TForm1::SetStatus(k7::StatusKind State, QWidget* CursorControl) {
  switch (State) {
    case k7::StatusKind::Ready:
      lbstatus->setText(QStringLiteral("Ok"));
      rectstatus->SetFill(QColor::fromRgba(0xFF00FF00));
      if (CursorControl) CursorControl->setCursor(Qt::ArrowCursor);
      break;
    case k7::StatusKind::Waiting:
      lbstatus->setText(TranslateText(QStringLiteral("Wait..."), 301));
      rectstatus->SetFill(QColor::fromRgba(0xFFFFFF00));
      if (CursorControl) CursorControl->setCursor(Qt::BusyCursor);
      break;
    case k7::StatusKind::NoAccess:
      lbstatus->setText(TranslateText(QStringLiteral("No k7Q access!"), 300));
      rectstatus->SetFill(QColor::fromRgba(0xFFFF0000));
      break;
    default:
      break;
  }
  setWindowTitle(QStringLiteral("v7Evevova <") + lbstatus->text() + QStringLiteral(">"));
  // Let the window repaint and queued events run, so the new state is seen at once.
  QCoreApplication::processEvents();
  k7::Sleep(10);
}

QList<QWidget*> TForm1::ControlPanels() const {
  return {paChartKanalAnAus,  paMessmode,   paMessenStart, paFreqPreset,
          paChartZeigeTasten, paChartLesen, paFileSave};
}

QList<QCheckBox*> TForm1::ChannelBoxes() const {
  return {ChartCh1, ChartCh2, ChartCh3, ChartCh4, ChartCh5, ChartCh6};
}

QList<k7::TSpeedButton*> TForm1::PresetButtons() const {
  return {sbF1, sbF2, sbF3, sbF4, sbF5, sbF6};
}

void TForm1::LockControls(bool Lock) {
  const QList<QWidget*> panels = ControlPanels();
  panels.first()->setEnabled(!Lock);
  const bool enabled = panels.first()->isEnabled();
  for (QWidget* panel : panels.mid(1)) panel->setEnabled(enabled);
}
