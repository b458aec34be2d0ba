// The real main window under the offscreen platform, in a temporary HOME, with its
// dialogs answered by a Recorder and, where a test wants one, a scripted fake
// instrument on the test's own loopback address.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "fake_instrument.h"
#include "main_f.h"
#include "recorder.h"
#include "test_app.h"

namespace k7test {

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

  // A fake instrument at `address` that greets like a good one: six presets, version
  // "3.0", idle, mode "1;20;20000;1;1;0", an empty line for everything else.
  FakeInstrument& StartInstrument(const QString& address);

  // Builds the window as the program does (start-up sequence, first resize); not shown.
  TForm1& CreateForm();
  // Builds it pointed at `address`, with a good instrument there; the poll is
  // switched off and the record of commands cleared, so a test starts from quiet.
  TForm1& CreateConnectedForm(const QString& address);
  // The same afresh: the window and the instrument this test had so far go first (one
  // listener per address, so the old instrument has to close before the new one opens).
  TForm1& RecreateConnectedForm(const QString& address);

  QTemporaryDir home;
  QByteArray oldHome;
  std::shared_ptr<Recorder> rec;
  std::unique_ptr<FakeInstrument> fake;
  std::unique_ptr<TForm1> form;
};

}  // namespace k7test
