// The real main window under the offscreen platform, in a temporary HOME, with its
// dialogs answered by a Recorder, its link in memory (scripted_link.h) and its timers
// on a manual clock: time passes only when the test says so (Pump, PumpUntil,
// clock->Advance), and no exchange waits.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <initializer_list>
#include <memory>
#include <ostream>

#include "main_f.h"
#include "recorder.h"
#include "scripted_link.h"
#include "test_app.h"
#include "ttimer.h"

namespace k7 {
// The states by their numbers in a failed check.
inline void PrintTo(MeasureCycle state, std::ostream* os) { *os << int(state); }
inline void PrintTo(StatusKind kind, std::ostream* os) { *os << int(kind); }
}  // namespace k7

namespace k7test {

// The command that reads a channel's curve.
QString Meas(int channel);
// A chart-details reply of 27 fields (x 5 .. 20000 logarithmic, y -50 .. 50); `changes`
// replaces fields by index.
QString Details(std::initializer_list<std::pair<int, QString>> changes = {});

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The settings file the program uses here (HOME, no documents folder).
  QString IniPath() const;
  QByteArray IniBytes() const;
  void WriteIni(const QByteArray& content);
  // A settings file that points the program at `address`.
  void UseAddress(const QString& address);

  // A scripted instrument at `address` that greets like a good one: six presets,
  // version "3.0", idle, mode "1;20;20000;1;1;0", an empty line for everything else.
  ScriptedInstrument& StartInstrument(const QString& address);

  // For tests against a real instrument (the simulator, the real program): windows
  // built from now on talk TCP, and every timer runs on Qt's own clock.
  void UseRealLinkAndClock();

  // Builds the window as the program does (start-up sequence, first resize); not shown.
  TForm1& CreateForm();
  // Builds it pointed at `address`, with a good instrument there; the poll is
  // switched off and the record of commands cleared, so a test starts from quiet.
  TForm1& CreateConnectedForm(const QString& address);
  // The same afresh: the window and the instrument this test had so far go first (one
  // instrument per address, so the old one has to go before the new one comes).
  TForm1& RecreateConnectedForm(const QString& address);

  QTemporaryDir home;
  QByteArray oldHome;
  std::shared_ptr<Recorder> rec;
  std::unique_ptr<k7::TManualClock> clock;
  std::unique_ptr<ScriptedInstrument> fake;
  std::unique_ptr<TForm1> form;

 private:
  bool realLink_ = false;
};

}  // namespace k7test
