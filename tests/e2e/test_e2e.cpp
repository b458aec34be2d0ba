// End to end: the real window (offscreen) and the real program against the instrument
// simulator, started as a child process on this executable's loopback addresses. Poll
// ticks, the measurement and the timers run in real time; nothing is scripted on the
// instrument's side, so what the window shows is compared with what the simulator says.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "loopback_plan.h"
#include "simulator.h"
#include "tcpclient.h"
#include "window_fixture.h"

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using k7test::kPatienceMs;
using k7test::Pump;
using k7test::PumpUntil;

// This executable's loopback block (see support/fake_instrument.h).
const QString kSimHost = k7test::LoopbackAddress("test_e2e", 0);
const QString kDeadHost = k7test::LoopbackAddress("test_e2e", 1);  // nothing listens here
const QString kBinarySimHost = k7test::LoopbackAddress("test_e2e", 2);

constexpr QRgb kGreen = 0xFF7CFC00;
constexpr QRgb kRed = 0xFFFF0000;

// The simulator executable as a child process, logging to a file and saving into a
// folder of its own.
class SimProcess {
 public:
  SimProcess(const QString& address, const QStringList& extra) : address_(address) {
    const QStringList args =
        QStringList{QStringLiteral("--address"),  address,  QStringLiteral("--log"), LogPath(),
                    QStringLiteral("--save-dir"), SaveDir()} +
        extra;
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QStringLiteral(K7Q_SIM_BINARY), args);
  }
  ~SimProcess() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(2000);
  }

  // Waits for the simulator to report that it listens.
  bool WaitReady() {
    QByteArray err;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kPatienceMs) {
      if (process_.state() == QProcess::NotRunning && !process_.waitForStarted(100)) break;
      process_.waitForReadyRead(100);
      err += process_.readAllStandardError();
      if (err.contains("listening on")) return true;
    }
    ADD_FAILURE() << "k7q-sim did not start: " << err.toStdString();
    return false;
  }

  QString SaveDir() const { return dir_.filePath(QStringLiteral("saved")); }
  QString LogPath() const { return dir_.filePath(QStringLiteral("sim.log")); }

  // Every command the simulator received, in order, without the log's time stamps.
  QStringList Log() const {
    QFile file(LogPath());
    QStringList commands;
    if (!file.open(QIODevice::ReadOnly)) return commands;
    for (const QByteArray& line : file.readAll().split('\n'))
      if (line.size() > 13) commands << QString::fromUtf8(line.mid(13));  // "HH:mm:ss.zzz "
    return commands;
  }

  // One exchange of our own, as the instrument link makes it (it shows up in the log).
  QString Ask(const QString& command) const {
    k7::TIdTCPClient client;
    client.Host = address_;
    client.ConnectTimeout = 1000;
    client.ReadTimeout = 5000;
    client.MaxLineLength = 0;
    client.Connect();
    client.WriteLn(command);
    const QString reply = client.ReadLn();
    client.Disconnect();
    return reply;
  }
  // The reply cut at ';', without the empty field after a final ';'.
  QStringList AskFields(const QString& command) const {
    QStringList fields = Ask(command).split(QLatin1Char(';'));
    if (!fields.isEmpty() && fields.last().isEmpty()) fields.removeLast();
    return fields;
  }

 private:
  QTemporaryDir dir_;
  bool madeSaveDir_ = QDir().mkpath(dir_.filePath(QStringLiteral("saved")));
  QString address_;
  QProcess process_;
};

// The commands logged from index `from` on.
QStringList Since(const QStringList& log, qsizetype from) { return log.mid(from); }

bool AllPanels(const TForm1& form, bool enabled) {
  for (const QWidget* panel : form.ControlPanels())
    if (panel->isEnabled() != enabled) return false;
  return true;
}

QRgb FillOf(const k7::TRectangle* rect) { return rect->Fill().rgba(); }

class E2E : public k7test::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    UseRealLinkAndClock();
    // Three seconds busy: the first poll tick after "Start" (one second later) sees it,
    // with time to spare on a loaded machine.
    sim = std::make_unique<SimProcess>(
        kSimHost, QStringList{QStringLiteral("--busy-seconds"), QStringLiteral("3"),
                              QStringLiteral("--points"), QStringLiteral("300")});
    ASSERT_TRUE(sim->WaitReady());
  }
  void TearDown() override {
    form.reset();
    sim.reset();
    WindowFixture::TearDown();
  }

  // The window pointed at the simulator, after its greeting.
  TForm1& Open() {
    UseAddress(kSimHost);
    return CreateForm();
  }
  // Preset 2 (10 Hz to 40 kHz): a frequency range the axis takes exactly as sent (a
  // minimum from 12 to 99 Hz would start the axis at 10).
  void SelectWideRange(TForm1& f) {
    f.sbF2->click();
    const QStringList mode = sim->AskFields(QStringLiteral("MODE?;"));
    ASSERT_GE(mode.size(), 3);
    EXPECT_EQ(mode[1], "10");
    EXPECT_EQ(mode[2], "40000");
  }
  // Waits for the first poll tick that read the mode.
  bool WaitForModeReport(TForm1& f) {
    return PumpUntil([&] { return f.lbMessmode->text() != QLatin1String("Mode"); }, kPatienceMs);
  }

  std::unique_ptr<SimProcess> sim;
};

TEST_F(E2E, GreetingShowsPresetsAndThePollFollowsTheInstrument) {
  TForm1& f = Open();
  EXPECT_EQ(sim->Log(), (QStringList{"FPRESET?;", "VER?;", "VER?;"}));
  EXPECT_TRUE(f.TimerBusy.Enabled());
  EXPECT_EQ(FillOf(f.rectk7QConnected), k7::TRectangle::DefaultFill);
  EXPECT_EQ(FillOf(f.rectk7QBusy), k7::TRectangle::DefaultFill);

  // Three real ticks, each a busy and a mode exchange, however long a loaded machine takes.
  ASSERT_TRUE(
      PumpUntil([&] { return sim->Log().count(QStringLiteral("BUSY?;")) >= 3; }, kPatienceMs));
  Pump(200);  // the third tick's mode exchange
  EXPECT_EQ(Since(sim->Log(), 3).mid(0, 6),
            (QStringList{"BUSY?;", "MODE?;", "BUSY?;", "MODE?;", "BUSY?;", "MODE?;"}));
  EXPECT_EQ(FillOf(f.rectk7QConnected), kGreen);
  EXPECT_EQ(FillOf(f.rectk7QBusy), kGreen);
  EXPECT_TRUE(f.TimerBusy.Enabled());
  EXPECT_TRUE(AllPanels(f, true));

  const QStringList mode = sim->AskFields(QStringLiteral("MODE?;"));
  ASSERT_GE(mode.size(), 6);
  EXPECT_EQ(mode[0], "1");
  EXPECT_EQ(f.lbMessmode->text(), "Acoustic");
  EXPECT_EQ(f.lbfminfmax->text(), mode[1] + "/" + mode[2]);
  EXPECT_EQ(f.cbMesskanal->currentIndex() + 1, mode[3].toInt());
  EXPECT_EQ(f.sbk7Q_xyviewFreq->text(), mode[4] == "1" ? "Freq*" : "Freq");

  const QStringList presets = sim->AskFields(QStringLiteral("FPRESET?;"));
  ASSERT_EQ(presets.size(), 6);
  const QList<k7::TSpeedButton*> buttons{f.sbF1, f.sbF2, f.sbF3, f.sbF4, f.sbF5, f.sbF6};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(buttons[k]->text(), presets[k]) << "sbF" << k + 1;
  EXPECT_TRUE(rec->boxes.empty());
}

// The chart after a read equals what the simulator says about its curves and axes.
void ExpectChartMatchesSimulator(TForm1& f, const SimProcess& sim) {
  const QStringList details = sim.AskFields(QStringLiteral("CHARTDETAILS?;"));
  ASSERT_EQ(details.size(), 27);
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(testing::Message() << "channel " << n);
    const QStringList curve = sim.AskFields(QStringLiteral("MEAS;%1;").arg(n));
    const k7::TLineSeries& series = f.Chart1->Series(n);
    ASSERT_EQ(series.Count(), curve.size() / 2);
    if (series.Count() == 0) {
      EXPECT_EQ(series.LegendText(), "no data");
      continue;
    }
    EXPECT_EQ(series.LegendText(), details[14 + n]);
    EXPECT_DOUBLE_EQ(series.XValue(0), curve[0].toDouble());
    EXPECT_DOUBLE_EQ(series.YValue(0), curve[1].toDouble());
    EXPECT_DOUBLE_EQ(series.XValue(series.Count() - 1), curve[curve.size() - 2].toDouble());
    EXPECT_DOUBLE_EQ(series.YValue(series.Count() - 1), curve[curve.size() - 1].toDouble());
  }
  EXPECT_EQ(f.Chart1->BottomAxis().Logarithmic(), details[2] != "0");
  EXPECT_DOUBLE_EQ(f.Chart1->BottomAxis().Minimum(), details[0].toDouble());
  EXPECT_DOUBLE_EQ(f.Chart1->BottomAxis().Maximum(), details[1].toDouble());
  EXPECT_DOUBLE_EQ(f.Chart1->LeftAxis().Minimum(), details[4].toDouble());
  EXPECT_DOUBLE_EQ(f.Chart1->LeftAxis().Maximum(), details[5].toDouble());
}

TEST_F(E2E, CurveReadsBringTheSimulatorsCurvesAxesAndLegends) {
  TForm1& f = Open();
  ASSERT_TRUE(WaitForModeReport(f));
  SelectWideRange(f);

  struct Case {
    const char* button;
    k7::TSpeedButton* TForm1::*control;
    const char* viewCommand;  // sent before the read, or nullptr
    const char* freqCaption;  // the view captions after the next poll
    const char* zCaption;
  };
  const Case cases[] = {
      {"XY", &TForm1::sbk7QLeseAlleKanäle, nullptr, "Freq*", "Z"},
      {"Z", &TForm1::sbk7Q_xyviewZ, "XY_MODE;I;", "Freq", "Z*"},
      {"Freq", &TForm1::sbk7Q_xyviewFreq, "XY_MODE;A;", "Freq*", "Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    const qsizetype mark = sim->Log().size();
    (f.*c.control)->click();
    QStringList expected;
    if (c.viewCommand) expected << c.viewCommand;
    for (int n = 1; n <= 6; ++n) expected << QStringLiteral("MEAS;%1;").arg(n);
    expected << QStringLiteral("CHARTDETAILS?;");
    EXPECT_EQ(Since(sim->Log(), mark), expected);

    EXPECT_EQ(f.lbstatus->text(), "Ok");
    EXPECT_TRUE(AllPanels(f, true));
    EXPECT_TRUE(f.TimerBusy.Enabled());
    // Four channels have data from the start, channels 5 and 6 none.
    for (int n = 1; n <= 4; ++n) EXPECT_GT(f.Chart1->Series(n).Count(), 100) << n;
    ExpectChartMatchesSimulator(f, *sim);
    EXPECT_TRUE(rec->boxes.empty());

    ASSERT_TRUE(PumpUntil([&] { return f.sbk7Q_xyviewZ->text() == c.zCaption; }, kPatienceMs));
    EXPECT_EQ(f.sbk7Q_xyviewFreq->text(), c.freqCaption);
  }
}

TEST_F(E2E, StartMeasuresTheChosenChannelAndReadsTheCurves) {
  TForm1& f = Open();
  ASSERT_TRUE(WaitForModeReport(f));
  // Channel 5 has no data until it is measured.
  EXPECT_TRUE(sim->AskFields(QStringLiteral("MEAS;5;")).isEmpty());
  f.cbMesskanal->setCurrentIndex(4);
  SelectWideRange(f);
  const qsizetype mark = sim->Log().size();

  f.sbk7Q_Mess->click();
  EXPECT_EQ(f.lbstatus->text(), "Wait...");
  EXPECT_TRUE(AllPanels(f, false));
  EXPECT_EQ(Since(sim->Log(), mark), (QStringList{"CHANNEL;5;", "MEASURE;"}));

  ASSERT_TRUE(PumpUntil([&] { return FillOf(f.rectk7QBusy) == kRed; }, kPatienceMs));
  EXPECT_EQ(f.lbstatus->text(), "Wait...");
  EXPECT_TRUE(AllPanels(f, false));
  // Idle again, then one second later the curve read.
  ASSERT_TRUE(PumpUntil([&] { return f.Chart1->Series(5).Count() > 0 && AllPanels(f, true); },
                        kPatienceMs));
  EXPECT_EQ(FillOf(f.rectk7QBusy), kGreen);
  EXPECT_EQ(f.lbstatus->text(), "Ok");
  EXPECT_TRUE(f.TimerBusy.Enabled());
  EXPECT_EQ(f.MeasureState, k7::MeasureCycle::None);
  EXPECT_TRUE(rec->boxes.empty()) << (rec->boxes.empty() ? "" : rec->boxes[0].text.toStdString());

  const QStringList log = Since(sim->Log(), mark);
  const qsizetype read = log.indexOf(QStringLiteral("MEAS;1;"));
  ASSERT_GE(read, 2);
  EXPECT_EQ(log.mid(read, 7), (QStringList{"MEAS;1;", "MEAS;2;", "MEAS;3;", "MEAS;4;", "MEAS;5;",
                                           "MEAS;6;", "CHARTDETAILS?;"}));
  // Between "MEASURE;" and the read only the poll talked: a busy reply, then an idle one.
  for (const QString& command : log.mid(2, read - 2))
    EXPECT_TRUE(command == "BUSY?;" || command == "MODE?;") << command.toStdString();
  EXPECT_GE(log.mid(2, read - 2).count(QStringLiteral("BUSY?;")), 2);

  ExpectChartMatchesSimulator(f, *sim);
  EXPECT_NE(f.Chart1->Series(5).LegendText(), "no data");
  EXPECT_EQ(f.Chart1->Series(6).LegendText(), "no data");
  for (QCheckBox* box : {f.ChartCh1, f.ChartCh2, f.ChartCh3, f.ChartCh4, f.ChartCh5, f.ChartCh6})
    EXPECT_TRUE(box->isChecked());
}

TEST_F(E2E, ModeButtonsChangeWhatTheNextPollShows) {
  TForm1& f = Open();
  ASSERT_TRUE(WaitForModeReport(f));
  ASSERT_EQ(f.lbMessmode->text(), "Acoustic");

  struct Case {
    k7::TSpeedButton* TForm1::*button;
    const char* command;
    const char* modeNumber;  // what the simulator then reports
    const char* label;
  };
  const Case cases[] = {
      {&TForm1::sbk7Q_AMPLE, "AMPLE;", "3", "Electric"},
      {&TForm1::sbk7Q_FFT, "FFT;", "9", "FFT"},
      {&TForm1::sbk7Q_Z, "Z;", "5", "Z"},
      {&TForm1::sbk7Q_AMPLA, "AMPLA;", "1", "Acoustic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const qsizetype mark = sim->Log().size();
    (f.*c.button)->click();
    EXPECT_EQ(Since(sim->Log(), mark), QStringList{c.command});
    EXPECT_TRUE(f.TimerBusy.Enabled());
    ASSERT_TRUE(PumpUntil([&] { return f.lbMessmode->text() == c.label; }, kPatienceMs));
    // It was the first mode report after the button.
    EXPECT_EQ(Since(sim->Log(), mark).count(QStringLiteral("MODE?;")), 1);
    EXPECT_EQ(sim->AskFields(QStringLiteral("MODE?;")).value(0), c.modeNumber);
  }
  EXPECT_TRUE(rec->boxes.empty());
}

TEST_F(E2E, FrequencyLimitsFromTheDialogReachTheInstrument) {
  TForm1& f = Open();
  ASSERT_TRUE(WaitForModeReport(f));

  struct Case {
    k7::TSpeedButton* TForm1::*button;
    const char* caption;
    const char* entered;
    const char* command;
    int modeField;  // where MODE?; reports the limit
  };
  const Case cases[] = {
      {&TForm1::spk7QSetFmin, "fmin(Hz)", "250", "FMIN;250;", 1},
      {&TForm1::spk7QSetFmax, "fmax(Hz)", " 0x1F40", "FMAX;8000;", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const QString before = sim->AskFields(QStringLiteral("MODE?;")).value(c.modeField);
    const size_t index = rec->dialogs.size();
    (f.*c.button)->click();
    ASSERT_EQ(rec->dialogs.size(), index + 1);
    EXPECT_EQ(rec->dialogs[index].caption, c.caption);
    EXPECT_EQ(rec->dialogs[index].defaults, QStringList{before});

    const qsizetype mark = sim->Log().size();
    rec->AnswerOk(index, QString::fromLatin1(c.entered));
    EXPECT_EQ(Since(sim->Log(), mark), QStringList{c.command});
    const QStringList mode = sim->AskFields(QStringLiteral("MODE?;"));
    ASSERT_GE(mode.size(), 3);
    EXPECT_EQ(QStringLiteral("%1;").arg(mode[c.modeField]),
              QString::fromLatin1(c.command).section(QLatin1Char(';'), 1));
    ASSERT_TRUE(
        PumpUntil([&] { return f.lbfminfmax->text() == mode[1] + "/" + mode[2]; }, kPatienceMs));
    EXPECT_EQ(f.InstrFmin, mode[1].toInt());
    EXPECT_EQ(f.InstrFmax, mode[2].toInt());
  }
  EXPECT_EQ(f.lbfminfmax->text(), "250/8000");
  EXPECT_TRUE(rec->boxes.empty());
}

TEST_F(E2E, SaveFileReachesTheInstrument) {
  TForm1& f = Open();
  ASSERT_TRUE(WaitForModeReport(f));
  f.edFileSaveName->setText(QStringLiteral("probe"));
  const qsizetype mark = sim->Log().size();

  f.sbSaveFile->click();
  ASSERT_EQ(rec->Messages().size(), 1);
  const QString prefix = QStringLiteral("File saved in default folder as: ");
  ASSERT_TRUE(rec->Messages()[0].startsWith(prefix)) << rec->Messages()[0].toStdString();
  const QString name = rec->Messages()[0].mid(prefix.size());
  EXPECT_TRUE(name.startsWith(QLatin1String("probe_Acoustic_"))) << name.toStdString();
  EXPECT_TRUE(name.endsWith(QLatin1String(".tes"))) << name.toStdString();
  EXPECT_FALSE(name.contains(QLatin1Char(':'))) << name.toStdString();
  EXPECT_EQ(Since(sim->Log(), mark), QStringList{"FILESAVE;" + name + ";"});

  QFile saved(QDir(sim->SaveDir()).filePath(k7sim::Simulator::SafeFileName(name)));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << saved.fileName().toStdString();
  EXPECT_TRUE(saved.readAll().contains(("name=" + name + "\n").toUtf8()));
  EXPECT_EQ(QDir(sim->SaveDir()).entryList(QDir::Files).size(), 1);
}

TEST_F(E2E, ConnectToAnAbsentInstrumentShowsNoAccessAndConnectingBackRecovers) {
  TForm1& f = Open();
  ASSERT_TRUE(WaitForModeReport(f));

  f.edipk7Q->setText(kDeadHost);
  QElapsedTimer clock;
  clock.start();
  f.sbSetIP->click();
  EXPECT_TRUE(IniBytes().contains(("IP=" + kDeadHost).toUtf8()));
  // The button itself cannot tell: it says "Ok" until the poll finds nobody there.
  EXPECT_EQ(f.lbstatus->text(), "Ok");
  EXPECT_TRUE(AllPanels(f, true));
  ASSERT_TRUE(PumpUntil([&] { return f.lbstatus->text() == "No k7Q access!"; }, kPatienceMs))
      << "after " << clock.elapsed() << " ms";
  EXPECT_EQ(FillOf(f.rectk7QConnected), kRed);
  EXPECT_TRUE(AllPanels(f, false));
  EXPECT_FALSE(f.TimerBusy.Enabled());
  EXPECT_EQ(f.lbMessmode->text(), "Start k7Q or change IP. Press afterwards Re-Connect");
  EXPECT_EQ(f.windowTitle(), "v7Evevova <No k7Q access!>");

  // The poll stays off: nothing more reaches anybody.
  const qsizetype mark = sim->Log().size();
  Pump(1500);
  EXPECT_EQ(sim->Log().size(), mark);

  f.edipk7Q->setText(kSimHost);
  f.sbSetIP->click();
  EXPECT_EQ(Since(sim->Log(), mark), (QStringList{"FPRESET?;", "VER?;"}));
  EXPECT_TRUE(IniBytes().contains(("IP=" + kSimHost).toUtf8()));
  EXPECT_EQ(f.lbstatus->text(), "Ok");
  EXPECT_TRUE(AllPanels(f, true));
  EXPECT_TRUE(f.TimerBusy.Enabled());
  ASSERT_TRUE(PumpUntil([&] { return f.lbMessmode->text() == "Acoustic"; }, kPatienceMs));
  EXPECT_EQ(FillOf(f.rectk7QConnected), kGreen);
  EXPECT_TRUE(f.TimerBusy.Enabled());
  EXPECT_TRUE(rec->boxes.empty());
}

// The program itself, started as a user would, against the simulator.
TEST(E2EProgram, StartsPollsClosesWithStatusZeroAndWritesItsSettings) {
  k7test::App();
  SimProcess sim(kBinarySimHost, {});
  ASSERT_TRUE(sim.WaitReady());
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString ini = home.filePath(QStringLiteral("k7QR.ini"));
  {
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[System]\nIP=" + kBinarySimHost.toUtf8() + "\n");
  }

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
  env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("K7QR_AUTOCLOSE_MS"), QStringLiteral("2500"));
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(K7QR_BINARY), {});
  ASSERT_TRUE(program.waitForStarted(kPatienceMs));
  ASSERT_TRUE(program.waitForFinished(kPatienceMs)) << "the program did not close";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

  const QStringList log = sim.Log();
  ASSERT_GE(log.size(), 5) << log.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(log.mid(0, 5), (QStringList{"FPRESET?;", "VER?;", "VER?;", "BUSY?;", "MODE?;"}));

  QFile file(ini);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray written = file.readAll();
  for (const QByteArray& key :
       {"IP=" + kBinarySimHost.toUtf8(), QByteArray("left="), QByteArray("top="),
        QByteArray("width="), QByteArray("height="), QByteArray("Style=0")})
    EXPECT_TRUE(written.contains(key)) << key.toStdString() << " in " << written.toStdString();
}

}  // namespace
