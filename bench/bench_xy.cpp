// The XY read from click to painted: the real window (offscreen) reads six channels of
// 10,000 points and the chart details from the instrument simulator, which runs as a
// process of its own. The figure that counts is the ratio to the protocol floor: seven
// exchanges with their mandated 50 ms pause, plus the two 10 ms pauses of the status.
//
//   build/bench/bench_xy [--benchmark_filter=XyRead]
//
// K7Q_SIM=<path> runs another build of the simulator (to compare one with another).
//
// Besides the time it reports the CPU that the simulator and this program spend per read,
// so a slow read shows at once which side it is on.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <memory>

#include "loopback_plan.h"
#include "main_f.h"
#include "simulator.h"
#include "tcpclient.h"
#include "textrules.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

constexpr double kFloorSeconds = 7 * 0.050 + 2 * 0.010;
constexpr int kPoints = 10000;

// CPU seconds of this process so far (its own threads, not the simulator's).
double OwnCpuSeconds() {
#if defined(__linux__)
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
#else
  return 0;
#endif
}

// CPU seconds of another process so far, from /proc; 0 where there is none.
double ProcessCpuSeconds(qint64 pid) {
#if defined(__linux__)
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  // The fields after the command name, which is in parentheses and may hold blanks.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
#else
  Q_UNUSED(pid);
  return 0;
#endif
}

// Counts paints of the window's widgets, so the read counts as done only once
// everything it changed is on screen.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* window) {
    window->installEventFilter(this);
    for (QWidget* w : window->findChildren<QWidget*>()) w->installEventFilter(this);
  }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// One exchange outside the window, for setting the simulator up.
QString Ask(const QString& address, const QString& command) {
  k7::TIdTCPClient client;
  client.Host = address;
  client.ConnectTimeout = 1000;
  client.ReadTimeout = 5000;
  try {
    client.Connect();
    client.WriteLn(command);
    return client.ReadLn();
  } catch (const k7::EIdException&) {
    return {};
  }
}

struct Rig {
  QTemporaryDir home;
  QProcess simulator;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<PaintWatch> watch;
  QString error;
};
Rig* rig = nullptr;

bool StartRig(Rig& r) {
  if (!r.home.isValid()) return (r.error = QStringLiteral("no temporary folder")), false;
  const QString address = k7test::LoopbackAddress("bench", 0);
  qputenv("HOME", r.home.path().toUtf8());
  qunsetenv("XDG_DOCUMENTS_DIR");
  qputenv("XDG_CONFIG_HOME", (r.home.path() + QStringLiteral("/.config")).toUtf8());
  QFile ini(r.home.filePath(QStringLiteral("k7QR.ini")));
  if (!ini.open(QIODevice::WriteOnly) || ini.write("[System]\nIP=" + address.toUtf8() + "\n") < 0)
    return (r.error = QStringLiteral("cannot write ") + ini.fileName()), false;
  ini.close();

  r.simulator.setProcessChannelMode(QProcess::SeparateChannels);
  const QString binary = qEnvironmentVariableIsEmpty("K7Q_SIM") ? QStringLiteral(K7Q_SIM_BINARY)
                                                                : qEnvironmentVariable("K7Q_SIM");
  r.simulator.start(
      binary, {QStringLiteral("--address"), address, QStringLiteral("--points"),
               QString::number(kPoints), QStringLiteral("--busy-seconds"), QStringLiteral("0"),
               QStringLiteral("--log"), r.home.filePath(QStringLiteral("sim.log"))});
  if (!r.simulator.waitForStarted(5000))
    return (r.error = QStringLiteral("simulator did not start")), false;
  // It says so on its error channel once it listens.
  QByteArray said;
  QElapsedTimer waited;
  waited.start();
  while (!said.contains("listening") && waited.elapsed() < 5000) {
    if (r.simulator.state() != QProcess::Running) break;
    r.simulator.waitForReadyRead(100);
    said += r.simulator.readAllStandardError();
  }
  if (!said.contains("listening"))
    return (r.error = QStringLiteral("simulator: ") + QString::fromLocal8Bit(said)), false;

  // Channels 5 and 6 hold a curve only once they were measured.
  for (const char* command : {"CHANNEL;5;", "MEASURE;", "CHANNEL;6;", "MEASURE;", "BUSY?;"}) {
    if (Ask(address, QString::fromLatin1(command)).isEmpty())
      return (r.error = QStringLiteral("simulator: no reply to ") + QLatin1String(command)), false;
  }

  k7::SetDecimalSeparator(QLatin1Char('.'));
  r.form = std::make_unique<TForm1>();
  r.form->show();
  r.form->TimerBusy.SetEnabled(false);
  QCoreApplication::processEvents();
  r.watch = std::make_unique<PaintWatch>(r.form.get());
  return true;
}

// Runs pending events until two passes in a row paint nothing.
void SettlePaints(PaintWatch& watch) {
  int quiet = 0;
  QElapsedTimer limit;
  limit.start();
  while (quiet < 2 && limit.elapsed() < 10000) {
    const int before = watch.paints;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    quiet = watch.paints == before ? quiet + 1 : 0;
  }
}

void BM_XyReadAgainstSimulator(benchmark::State& state) {
  if (!rig || !rig->form) {
    state.SkipWithError(rig ? qPrintable(rig->error) : "no rig");
    return;
  }
  TForm1& form = *rig->form;
  double seconds = 0, simCpu = 0, ownCpu = 0;
  for (auto _ : state) {
    form.TimerBusy.SetEnabled(false);
    SettlePaints(*rig->watch);
    const double sim0 = ProcessCpuSeconds(rig->simulator.processId());
    const double own0 = OwnCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();

    form.sbk7QLeseAlleKanäle->click();
    SettlePaints(*rig->watch);

    const auto t1 = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    ownCpu += OwnCpuSeconds() - own0;
    simCpu += ProcessCpuSeconds(rig->simulator.processId()) - sim0;
    for (int ch = 1; ch <= 6; ++ch) {
      if (form.Chart1->Series(ch).Count() != kPoints) {
        state.SkipWithError("a channel did not arrive whole");
        return;
      }
    }
  }
  const double n = double(state.iterations());
  state.counters["floor_ratio"] = seconds / n / kFloorSeconds;
  state.counters["sim_cpu_ms"] = simCpu / n * 1e3;
  state.counters["app_cpu_ms"] = ownCpu / n * 1e3;
}
BENCHMARK(BM_XyReadAgainstSimulator)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5);

// One "MEAS;" exchange of 10,000 points against the running simulator without the
// program's 50 ms pause: connect, command, reply line, close. Fresh: the state changes
// before each one (untimed), so the simulator computes the curve anew; cached: the same
// state every time, as in the six reads of one XY read.
void BM_SimulatorMeasExchange(benchmark::State& state) {
  if (!rig || !rig->form) {
    state.SkipWithError(rig ? qPrintable(rig->error) : "no rig");
    return;
  }
  const bool fresh = state.range(0) != 0;
  const QString address = k7test::LoopbackAddress("bench", 0);
  k7::TIdTCPClient client;
  client.Host = address;
  client.ConnectTimeout = 1000;
  client.ReadTimeout = 5000;
  client.MaxLineLength = k7::MaxReplyLineLength;
  int fmin = 20;
  qsizetype bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    if (fresh) Ask(address, QStringLiteral("FMIN;%1;").arg(++fmin));
    const auto t0 = std::chrono::steady_clock::now();
    client.Connect();
    client.WriteLn(QStringLiteral("MEAS;1;"));
    bytes = client.ReadLn().size();
    client.Disconnect();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  Ask(address, QStringLiteral("FMIN;20;"));
  if (bytes < 100000) state.SkipWithError("the reply was not a whole curve");
  state.counters["bytes"] = double(bytes);
  state.counters["target_ratio"] = seconds / double(state.iterations()) / 0.005;
}
BENCHMARK(BM_SimulatorMeasExchange)
    ->ArgName("fresh")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

// The reference: the same reply computed in this process, a new state each time.
void BM_SimulatorMeasInProcess(benchmark::State& state) {
  k7sim::State start;
  start.points = kPoints;
  k7sim::Simulator sim({}, start);
  qint32 fmin = 20;
  qsizetype bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sim.modifyState([&](k7sim::State& s) { s.fmin = ++fmin; });
    state.ResumeTiming();
    bytes = sim.reply(QStringLiteral("MEAS;1;")).size();
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_SimulatorMeasInProcess)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Rig r;
  rig = &r;
  if (!StartRig(r)) std::fprintf(stderr, "bench_xy: %s\n", qPrintable(r.error));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  r.watch.reset();
  r.form.reset();
  r.simulator.terminate();
  r.simulator.waitForFinished(5000);
  rig = nullptr;
  return 0;
}
