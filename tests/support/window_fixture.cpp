/*
 * Sets up each window test in a temporary HOME with fixed locale settings, a Recorder for dialogs
 * and a fresh manual clock. CreateForm builds the window with a ScriptedLink per client, unless
 * UseRealLinkAndClock asked for the real link. The connected variants write the address into the
 * settings file, start a scripted instrument there, build the window, and then quiet the poll and
 * clear the records. TearDown destroys the window, the instrument and the clock in that order.
 */
#include "window_fixture.h"

#include "fmx_UILanguage.h"
#include "test_files.h"
#include "textrules.h"

namespace k7test {

QString Meas(int channel) { return QStringLiteral("MEAS;%1;").arg(channel); }

// Details({{3, "kHz"}}) replaces "Hz"; other fields keep these defaults.
QString Details(std::initializer_list<std::pair<int, QString>> changes) {
  QStringList f = {"5",  "20000", "1",  "Hz", "-50", "50", "-5", "5",  "0",
                   "k1", "k2",    "k3", "k4", "k5",  "k6", "d1", "d2", "d3",
                   "d4", "d5",    "d6", "1",  "2",   "1",  "2",  "1",  "2"};
  for (const auto& [index, value] : changes) f[index] = value;
  return f.join(QLatin1Char(';'));
}

void WindowFixture::SetUp() {
  App();
  ASSERT_TRUE(home.isValid());
  oldHome = qgetenv("HOME");
  // The settings file lands in the temporary HOME, away from the user's own.
  qputenv("HOME", home.path().toUtf8());
  qunsetenv("XDG_DOCUMENTS_DIR");
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
  k7::SetDecimalSeparator(QLatin1Char('.'));
  ResetLanguageListForTests();
  rec = Recorder::Install();
  // Made before any window, so windows built in the test run their timers on it.
  clock = std::make_unique<k7::TManualClock>();
}

void WindowFixture::TearDown() {
  // The reverse of the order they were made: window, then instrument, then clock.
  form.reset();
  fake.reset();
  clock.reset();
  // The static hook would otherwise reach the next test.
  ScriptedLink::DuringExchange() = {};
  ResetLanguageListForTests();
  qputenv("HOME", oldHome);
}

QString WindowFixture::IniPath() const { return home.path() + QStringLiteral("/k7QR.ini"); }

QByteArray WindowFixture::IniBytes() const { return ReadBytes(IniPath()); }

void WindowFixture::WriteIni(const QByteArray& content) {
  ASSERT_TRUE(WriteBytes(IniPath(), content));
}

void WindowFixture::UseAddress(const QString& address) {
  WriteIni("[System]\nIP=" + address.toUtf8() + "\n");
}

ScriptedInstrument& WindowFixture::StartInstrument(const QString& address) {
  // The new instrument is built before the old one goes, so a second start at the same address
  // throws; RecreateConnectedForm resets first.
  fake = std::make_unique<ScriptedInstrument>(address);
  fake->SetReply(QStringLiteral("FPRESET?;"), QStringLiteral("20-20k;10-40k;Bass;Mid;High;Full;"));
  fake->SetReply(QStringLiteral("VER?;"), QStringLiteral("3.0"));
  fake->SetReply(QStringLiteral("BUSY?;"), QStringLiteral("0"));
  fake->SetReply(QStringLiteral("MODE?;"), QStringLiteral("1;20;20000;1;1;0"));
  return *fake;
}

void WindowFixture::UseRealLinkAndClock() {
  realLink_ = true;
  clock.reset();
}

TForm1& WindowFixture::CreateForm() {
  if (realLink_) {
    form = std::make_unique<TForm1>();
    return *form;
  }
  form = std::make_unique<TForm1>(
      nullptr, [](k7::TIdTCPClient& client) { return std::make_unique<ScriptedLink>(client); });
  return *form;
}

TForm1& WindowFixture::CreateConnectedForm(const QString& address) {
  UseAddress(address);
  StartInstrument(address);
  CreateForm();
  form->TimerBusy.SetEnabled(false);
  // Cleared after construction, so start-up commands and boxes are not in the record.
  fake->ClearReceived();
  rec->Clear();
  return *form;
}

TForm1& WindowFixture::RecreateConnectedForm(const QString& address) {
  form.reset();
  fake.reset();
  return CreateConnectedForm(address);
}

}  // namespace k7test
