// The instrument simulator, driven over loopback sockets like the program drives the
// instrument: one connection per command. Every reply is read back with the program's
// own reply readers, so a format the program cannot read fails here first.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "curves.h"
#include "loopback_plan.h"
#include "loopserver.h"
#include "replies.h"
#include "simulator.h"
#include "socketfd.h"
#include "test_app.h"

// These sit in the global namespace, beside Qt's QString and QChar, so gtest finds them when it
// prints a failed comparison or a test parameter.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(QChar c, std::ostream* os) { *os << '\'' << QString(c).toStdString() << '\''; }

namespace {

using k7sim::CurveKind;
using k7sim::Options;
using k7sim::Simulator;

// This executable's loopback block (see tests/support/fake_instrument.h).
const QByteArray kHostBytes = k7test::LoopbackAddress("test_simulator", 0).toLatin1();
// Each role gets its own loopback address, so servers of different tests can all use the one
// instrument port without their binds colliding. Each byte array is defined before its pointer, so
// constData already points at the text when the pointer is set.
const char* const kHost = kHostBytes.constData();
const QByteArray kFaultHostBytes = k7test::LoopbackAddress("test_simulator", 1).toLatin1();
const char* const kFaultHost = kFaultHostBytes.constData();
const QByteArray kSaveHostBytes = k7test::LoopbackAddress("test_simulator", 2).toLatin1();
const char* const kSaveHost = kSaveHostBytes.constData();
const QByteArray kServerHostBytes = k7test::LoopbackAddress("test_simulator", 3).toLatin1();
const char* const kServerHost = kServerHostBytes.constData();
// Every server here listens on the instrument's own port; only the address differs.
constexpr quint16 kPort = k7::InstrumentPort;

// One raw exchange as the program makes it: connect, write the command and CR LF, read
// up to the first LF.
struct RawReply {
  // The outcome of one exchange: whether the connect worked, the line received, and how the line
  // ended.
  bool connected = false;
  QByteArray line;         // bytes before the LF, one CR before it dropped
  bool lineEnded = false;  // an LF arrived
  bool closed = false;     // the server closed before the LF
  qint64 ms = 0;           // from the command sent to the last byte read
};

// Hands the socket, still open, to `keepOpen` when it is given.
RawReply Exchange(const char* host, const QByteArray& command, int waitMs = k7test::kPatienceMs,
                  k7::SocketFd* keepOpen = nullptr) {
  // A failed connect returns with connected false and nothing else set. Otherwise the command goes
  // out with its CR LF, and reads run until an LF has arrived, the peer closes, or one poll waits
  // waitMs with nothing. A timeout leaves both lineEnded and closed false. Anything after the
  // first LF is dropped.
  RawReply r;
  k7::SocketFd socket = k7::NewTcpSocket();
  const int fd = socket.get();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kPort);
  inet_pton(AF_INET, host, &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return r;
  r.connected = true;
  const QByteArray out = command + "\r\n";
  const auto sent = std::chrono::steady_clock::now();
  ::send(fd, out.constData(), out.size(), k7::kNoSigPipeSendFlag);
  QByteArray in;
  while (!in.contains('\n')) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) break;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A recv error counts as closed, the same as an orderly end of stream.
    if (n <= 0) {
      r.closed = true;
      break;
    }
    in.append(buf, n);
    // Updated after every chunk, so it ends as the time to the last byte, which the trickle case
    // checks.
    r.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 sent)
               .count();
  }
  const qsizetype lf = in.indexOf('\n');
  r.lineEnded = lf >= 0;
  r.line = r.lineEnded ? in.left(lf) : in;
  if (r.lineEnded && r.line.endsWith('\r')) r.line.chop(1);
  // Moving the socket out keeps it open past the return. Otherwise the local SocketFd closes it
  // here.
  if (keepOpen) *keepOpen = std::move(socket);
  return r;
}

// Bytes as the program reads them: below 0x80 as they are, the rest as U+FFFD.
QString Decode(const QByteArray& bytes) {
  // Each byte from 0x80 becomes its own U+FFFD, so a two-byte UTF-8 letter shows as two of them,
  // as in the reply readers' error messages.
  QString s;
  for (char c : bytes) s += static_cast<unsigned char>(c) < 0x80 ? QChar(c) : QChar(0xFFFD);
  return s;
}

std::vector<std::pair<double, double>> ReadCurve(const QString& reply) {
  // Conversion errors are not caught here, so callers wrap the call in ASSERT_NO_THROW or
  // EXPECT_THROW.
  std::vector<std::pair<double, double>> points;
  k7::ReadCurveReply(reply, [&](double x, double y) { points.emplace_back(x, y); });
  return points;
}

// Restores the program-wide decimal separator that a test changes.
struct SeparatorGuard {
  // Saves the current separator before setting the new one, and restores it when the scope ends,
  // including when an assertion leaves the scope early.
  explicit SeparatorGuard(QChar sep) : saved(k7::DecimalSeparator()) {
    k7::SetDecimalSeparator(sep);
  }
  ~SeparatorGuard() { k7::SetDecimalSeparator(saved); }
  QChar saved;
};

class SimulatorTest : public ::testing::Test {
 protected:
  // The address and port in o are always overwritten, so every Simulator started here listens
  // where Ask connects. The ASSERT only ends Start itself, as gtest fatal failures do in a helper,
  // so the caller keeps running after a failed start.
  void Start(Options o = {}, const char* host = kHost) {
    host_ = host;
    o.address = QString::fromLatin1(host);
    o.port = kPort;
    // Tests that start several simulators on one host call stop() before each new Start, since a
    // second server on a taken address is refused.
    sim_ = std::make_unique<Simulator>(o);
    QString error;
    ASSERT_TRUE(sim_->start(&error)) << error.toStdString();
  }
  // Stops the last simulator, so its address is free for the next test.
  void TearDown() override {
    if (sim_) sim_->stop();
  }
  // The decoded reply line; a missing line end fails the test.
  QString Ask(const QString& command) {
    // Opens a new connection for each command, the way the program talks to the instrument. Both
    // kinds of failure are reported with the command, and whatever arrived is still decoded and
    // returned.
    const RawReply r = Exchange(host_, command.toLatin1());
    EXPECT_TRUE(r.connected) << command.toStdString();
    EXPECT_TRUE(r.lineEnded) << command.toStdString();
    return Decode(r.line);
  }
  k7::TModeReport Mode() {
    // ReadModeReply returns true once the reply had all six fields. A shorter reply fails the test
    // here and leaves m as it was constructed.
    k7::TModeReport m;
    const QString reply = Ask(QStringLiteral("MODE?;"));
    EXPECT_TRUE(k7::ReadModeReply(reply, m)) << reply.toStdString();
    return m;
  }
  // Polls "BUSY?;" until it gives `want`, with patience.
  bool WaitForBusy(const QString& want) {
    // Asks every 20 ms and gives up after k7test::kPatienceMs. The result says whether the wanted
    // text came in time.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(k7test::kPatienceMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Ask(QStringLiteral("BUSY?;")) == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The address of the simulator that Start made last, which Ask uses.
  const char* host_ = kHost;
  std::unique_ptr<Simulator> sim_;
};

// ---------------------------------------------------------------------------------
// Mode, range, channel and view commands, each seen through the mode report.

TEST_F(SimulatorTest, CommandsChangeWhatTheModeReportSays) {
  Start();
  struct Step {
    const char* command;
    const char* reply;
    quint8 mode;
    qint32 fmin, fmax;
    quint8 channel;
    bool freq, z;
  };
  const Step steps[] = {
      {"AMPLE;", "OK", 3, 20, 20000, 1, true, false},
      {"FFT;", "OK", 9, 20, 20000, 1, true, false},
      {"Z;", "OK", 5, 20, 20000, 1, true, false},
      {"AMPLA;", "OK", 1, 20, 20000, 1, true, false},
      {"FMIN;100;", "OK", 1, 100, 20000, 1, true, false},
      {"FMAX;5000;", "OK", 1, 100, 5000, 1, true, false},
      {"FMIN;-5;", "OK", 1, -5, 5000, 1, true, false},
      {"FPR;3;", "OK", 1, 20, 500, 1, true, false},
      {"FPR;2;", "OK", 1, 10, 40000, 1, true, false},
      {"CHANNEL;4;", "OK", 1, 10, 40000, 4, true, false},
      {"XY_MODE;I;", "OK", 1, 10, 40000, 4, false, true},
      {"XY_MODE;A;", "OK", 1, 10, 40000, 4, true, false},
      // Refused commands change nothing.
      {"FPR;7;", "ERR", 1, 10, 40000, 4, true, false},
      {"FPR;0;", "ERR", 1, 10, 40000, 4, true, false},
      {"CHANNEL;0;", "ERR", 1, 10, 40000, 4, true, false},
      {"CHANNEL;7;", "ERR", 1, 10, 40000, 4, true, false},
      {"FMIN;abc;", "ERR", 1, 10, 40000, 4, true, false},
      {"FMAX;;", "ERR", 1, 10, 40000, 4, true, false},
      {"XY_MODE;X;", "ERR", 1, 10, 40000, 4, true, false},
      {"ampla;", "ERR", 1, 10, 40000, 4, true, false},
  };
  // The state a freshly started simulator reports.
  const k7::TModeReport start = Mode();
  EXPECT_EQ(start.InstrMode, 1);
  EXPECT_EQ(start.InstrFmin, 20);
  EXPECT_EQ(start.InstrFmax, 20000);
  EXPECT_EQ(start.InstrChannel, 1);
  EXPECT_TRUE(start.FreqViewActive);
  EXPECT_FALSE(start.ZViewActive);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    EXPECT_EQ(Ask(QString::fromLatin1(s.command)), QString::fromLatin1(s.reply));
    const k7::TModeReport m = Mode();
    EXPECT_EQ(m.InstrMode, s.mode);
    EXPECT_EQ(m.InstrFmin, s.fmin);
    EXPECT_EQ(m.InstrFmax, s.fmax);
    EXPECT_EQ(m.InstrChannel, s.channel);
    EXPECT_EQ(m.FreqViewActive, s.freq);
    EXPECT_EQ(m.ZViewActive, s.z);
  }
}

TEST_F(SimulatorTest, LogHoldsEveryCommandInOrder) {
  QStringList sunk;
  Options o;
  o.logSink = [&sunk](const QString& c) { sunk << c; };
  Start(o);
  // Unknown commands and the empty line are logged too, in the order sent and without the CR LF
  // that Exchange appends.
  const QStringList sent = {"VER?;", "FILESAVE;probe_Acoustic_07.03.2025 14_05_09.tes;", "NOSUCH;",
                            "MEAS;1;", ""};
  for (const QString& c : sent) Ask(c);
  EXPECT_EQ(sim_->commands(), sent);
  sim_->stop();  // the sink runs on a server thread; read it once they are gone
  EXPECT_EQ(sunk, sent);
  sim_->clearCommands();
  EXPECT_TRUE(sim_->commands().isEmpty());
}

// ---------------------------------------------------------------------------------
// Greeting replies.

TEST_F(SimulatorTest, PresetsAreSixShowableNamesWithAFinalSeparator) {
  Start();
  // SplitFields on a reply with a final ';' gives an empty seventh field, so six names arrive as
  // seven fields.
  const QStringList fields = k7::SplitFields(Ask(QStringLiteral("FPRESET?;")));
  ASSERT_EQ(fields.size(), 7);
  EXPECT_EQ(fields.last(), QString());
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(fields[i].isEmpty());
    // The program hides names holding "0 0".
    EXPECT_FALSE(fields[i].contains(QStringLiteral("0 0")));
    EXPECT_EQ(fields[i], sim_->state().presets[i].name);
  }
}

TEST_F(SimulatorTest, VersionReplyMeetsTheVersionRule) {
  struct Case {
    const char* name;
    std::function<void(Options&)> setup;
    const char* reply;
    bool accepted;
  };
  // refuseVersion makes the reply 2.7, which the rule refuses. With faultCommand set to MEAS, that
  // fault is kept to MEAS, and VER? still answers 3.2.
  const Case cases[] = {
      {"default", [](Options&) {}, "3.2", true},
      {"refused", [](Options& o) { o.refuseVersion = true; }, "2.7", false},
      {"refused only for MEAS",
       [](Options& o) {
         o.refuseVersion = true;
         o.faultCommand = QStringLiteral("MEAS");
       },
       "3.2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    c.setup(o);
    Start(o);
    const QString reply = Ask(QStringLiteral("VER?;"));
    EXPECT_EQ(reply, QString::fromLatin1(c.reply));
    EXPECT_EQ(k7::VersionAccepted(reply), c.accepted);
    // Stopped before the next Start, which binds the same address.
    sim_->stop();
  }
  // A version set by hand is what the instrument reports.
  Start();
  // modifyState edits the state directly, without a command, and VER? then reports the edited
  // version.
  sim_->modifyState([](k7sim::State& s) { s.version = QStringLiteral("2.8"); });
  EXPECT_TRUE(k7::VersionAccepted(Ask(QStringLiteral("VER?;"))));
}

// ---------------------------------------------------------------------------------
// Curves and chart details, in every mode and view, with both decimal separators.

struct CurveCase {
  const char* mode;    // command that sets the mode
  const char* view;    // XY_MODE command
  const char* legend;  // data text of channel 1
};
// The last row pairs the acoustic mode with the impedance view and expects the impedance legend,
// so there the view decides the curve kind, not the mode.
const CurveCase kCurveCases[] = {
    {"AMPLA;", "XY_MODE;A;", "Ch1 SPL dB"},  {"AMPLE;", "XY_MODE;A;", "Ch1 Gain dB"},
    {"FFT;", "XY_MODE;A;", "Ch1 FFT dBV"},   {"Z;", "XY_MODE;A;", "Ch1 |Z| Ohm"},
    {"AMPLA;", "XY_MODE;I;", "Ch1 |Z| Ohm"},
};

// Runs the whole test once for each decimal separator the simulator can send.
class SimulatorSeparatorTest : public SimulatorTest, public ::testing::WithParamInterface<QChar> {};

TEST_P(SimulatorSeparatorTest, CurvesAndDetailsReadBackInEveryMode) {
  const QChar sep = GetParam();
  // other is the separator the simulator must never write in this run.
  const QChar other = sep == u'.' ? QChar(u',') : QChar(u'.');
  Options o;
  // decimalComma makes the simulator write ',' in every number it formats.
  o.decimalComma = sep == u',';
  Start(o);
  const int points = sim_->state().points;
  ASSERT_EQ(Ask(QStringLiteral("FPR;2;")), QStringLiteral("OK"));  // 10 Hz .. 40 kHz
  for (const CurveCase& c : kCurveCases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.view);
    Ask(QString::fromLatin1(c.mode));
    Ask(QString::fromLatin1(c.view));

    // Index 0 stays empty, so the channel number indexes the vector directly.
    std::vector<std::vector<std::pair<double, double>>> curves(7);
    {
      // The program's reader uses the program-wide separator, so it is set to the one the
      // simulator sends, for these reads only.
      SeparatorGuard g(sep);
      for (int ch = 1; ch <= 6; ++ch) {
        SCOPED_TRACE(ch);
        const QString reply = Ask(QStringLiteral("MEAS;%1;").arg(ch));
        // A throw here would mean the simulator wrote a number the program cannot convert in this
        // mode and view.
        ASSERT_NO_THROW(curves[ch] = ReadCurve(reply));
        // Channels 5 and 6 hold nothing until they are measured.
        if (ch >= 5) {
          EXPECT_TRUE(reply.isEmpty());
          continue;
        }
        ASSERT_EQ(static_cast<int>(curves[ch].size()), points);
        EXPECT_TRUE(reply.contains(sep));
        EXPECT_FALSE(reply.contains(other));
        EXPECT_DOUBLE_EQ(curves[ch].front().first, 10.0);
        EXPECT_DOUBLE_EQ(curves[ch].back().first, 40000.0);
        // Pairs compare by x first, so this checks that the x values never descend along the
        // curve.
        EXPECT_TRUE(std::is_sorted(curves[ch].begin(), curves[ch].end()));
      }
    }
    {
      // Read with the other locale's separator, a curve is a conversion error.
      SeparatorGuard g(other);
      // The curve's numbers have fractional parts written with sep, and the reader refuses them
      // under the other separator.
      EXPECT_THROW(ReadCurve(Ask(QStringLiteral("MEAS;1;"))), k7::EConvertError);
    }

    k7::TChartData d;
    const QString details = Ask(QStringLiteral("CHARTDETAILS?;"));
    // SplitFields must count the 27 fields that ReadChartDetailsReply takes.
    ASSERT_EQ(k7::SplitFields(details).size(), 27) << details.toStdString();
    ASSERT_NO_THROW(k7::ReadChartDetailsReply(details, d));
    EXPECT_EQ(d.siMinX, 10.0f);
    EXPECT_EQ(d.siMaxX, 40000.0f);
    EXPECT_TRUE(d.boXLogSkalierung);
    EXPECT_EQ(d.stxEinheit, QStringLiteral("Hz"));
    EXPECT_FALSE(d.boY2Aktiv);
    EXPECT_EQ(d.Messdata[1].stDataEnheit, QString::fromLatin1(c.legend));
    for (int ch = 1; ch <= 6; ++ch) {
      EXPECT_FALSE(d.Messdata[ch].stKurztext.isEmpty());
      // Each data text begins with its channel number and a blank, as the legends in kCurveCases
      // do.
      EXPECT_TRUE(d.Messdata[ch].stDataEnheit.startsWith(QStringLiteral("Ch%1 ").arg(ch)));
    }
    // The y range holds every point, and the chart accepts it (min below max).
    EXPECT_LT(d.siMinY1, d.siMaxY1);
    // Only channels 1 to 4 have curves to check, since 5 and 6 stay empty until measured.
    for (int ch = 1; ch <= 4; ++ch)
      for (const auto& [x, y] : curves[ch]) {
        ASSERT_GE(y, d.siMinY1) << "channel " << ch << " at " << x;
        ASSERT_LE(y, d.siMaxY1) << "channel " << ch << " at " << x;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Separators, SimulatorSeparatorTest,
                         ::testing::Values(QChar(u'.'), QChar(u',')),
                         [](const ::testing::TestParamInfo<QChar>& info) {
                           // gtest test names allow only letters, digits and underscores, so the
                           // parameter is named in words.
                           return info.param == u'.' ? "Point" : "Comma";
                         });

// What each kind of curve looks like, where a user would look first.
TEST(Curves, ShapesLookLikeRealMeasurements) {
  // at returns the y of the point whose x lies closest to f, so checks can name frequencies that
  // are not on the grid. peak returns the whole point with the largest y.
  auto at = [](const k7sim::Curve& c, double f) {
    return std::min_element(
               c.begin(), c.end(),
               [f](const auto& a, const auto& b) { return std::abs(a.x - f) < std::abs(b.x - f); })
        ->y;
  };
  auto peak = [](const k7sim::Curve& c) {
    return *std::max_element(c.begin(), c.end(),
                             [](const auto& a, const auto& b) { return a.y < b.y; });
  };
  struct Case {
    const char* name;
    CurveKind kind;
    int channel;
    std::function<void(const k7sim::Curve&)> check;
  };
  // The bands are wide, a few units around typical values, so they pin the shape rather than exact
  // numbers. At 1 kHz the SPL curve of channel 1 sits near 85, and channel 4's sits near 77.5. The
  // low pass is near 0 at 100 Hz and below -60 at 20 kHz. The impedance peaks near 40 at about 50
  // Hz.
  const Case cases[] = {
      {"level in the passband, rolled off at both ends", CurveKind::Spl, 1,
       [&](const k7sim::Curve& c) {
         EXPECT_NEAR(at(c, 1000), 85, 4);
         EXPECT_LT(at(c, 20), at(c, 1000) - 8);
         EXPECT_LT(at(c, 20000), at(c, 1000) - 2);
       }},
      {"channels sit at different levels", CurveKind::Spl, 4,
       [&](const k7sim::Curve& c) { EXPECT_NEAR(at(c, 1000), 85 - 7.5, 4); }},
      {"low pass: flat, then steep", CurveKind::Filter, 1,
       [&](const k7sim::Curve& c) {
         EXPECT_NEAR(at(c, 100), 0, 0.5);
         EXPECT_LT(at(c, 20000), -60);
       }},
      {"tone with harmonics above the noise floor", CurveKind::Spectrum, 1,
       [&](const k7sim::Curve& c) {
         const auto top = peak(c);
         EXPECT_NEAR(top.x, 1000, 60);
         EXPECT_GT(top.y, -6);
         EXPECT_GT(at(c, 3000), -90);  // third harmonic
         EXPECT_LT(at(c, 1400), -90);  // floor between the lines
       }},
      {"resonance peak, voice coil resistance, rising top", CurveKind::Impedance, 1,
       [&](const k7sim::Curve& c) {
         const auto top = peak(c);
         EXPECT_NEAR(top.x, 50, 8);
         EXPECT_NEAR(top.y, 40, 4);
         EXPECT_NEAR(at(c, 300), 6, 1);
         EXPECT_GT(at(c, 20000), 3 * at(c, 1000));
       }},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    // Every case uses the range 20..20000 with 400 points and seed 1.
    cs.check(k7sim::MakeCurve(cs.kind, cs.channel, 20, 20000, 400, 1));
  }
  // Same seed, same curve; another seed, other noise on the same grid.
  const auto a = k7sim::MakeCurve(CurveKind::Spl, 2, 20, 20000, 50, 7);
  const auto b = k7sim::MakeCurve(CurveKind::Spl, 2, 20, 20000, 50, 7);
  const auto c = k7sim::MakeCurve(CurveKind::Spl, 2, 20, 20000, 50, 8);
  bool same = true, differ = false;
  for (size_t i = 0; i < a.size(); ++i) {
    same = same && a[i].y == b[i].y;
    differ = differ || a[i].y != c[i].y;
    EXPECT_EQ(a[i].x, c[i].x);
  }
  EXPECT_TRUE(same);
  EXPECT_TRUE(differ);
}

// Odd frequency ranges still give a grid the program can draw on a log axis.
TEST(Curves, GridStaysPositiveAndAscending) {
  struct Case {
    double fmin, fmax;
    int points;
    double first, last;
    size_t size;
  };
  // Traced: 20000..20 comes out ascending from 20 to 20000, so reversed bounds are swapped.
  // -5..100 starts at 1, and 0..0 gives three points at 1, so bounds below 1 are raised to 1 in
  // these cases. One point over 50..50 is just 50, and zero points give an empty grid.
  const Case cases[] = {
      {20, 20000, 400, 20, 20000, 400}, {20000, 20, 10, 20, 20000, 10},
      {-5, 100, 5, 1, 100, 5},          {0, 0, 3, 1, 1, 3},
      {50, 50, 1, 50, 50, 1},           {20, 20000, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fmin << ".." << c.fmax << " x" << c.points);
    const std::vector<double> g = k7sim::LogGrid(c.fmin, c.fmax, c.points);
    ASSERT_EQ(g.size(), c.size);
    if (g.empty()) continue;
    EXPECT_DOUBLE_EQ(g.front(), c.first);
    EXPECT_DOUBLE_EQ(g.back(), c.last);
    EXPECT_TRUE(std::is_sorted(g.begin(), g.end()));
  }
}

// ---------------------------------------------------------------------------------
// Measurement cycle.

TEST_F(SimulatorTest, MeasurementIsBusyThenBringsTheChannelsData) {
  // Runs once with plain busy answers and once with the "BUSY;" prefix that busyPrefix adds.
  struct Case {
    const char* name;
    bool prefix;
    const char* busy;
    const char* idle;
  };
  const Case cases[] = {{"plain", false, "1", "0"}, {"prefixed", true, "BUSY;1", "BUSY;0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.busySeconds = 1;  // long enough for the three questions below on a loaded machine
    o.busyPrefix = c.prefix;
    Start(o);
    const QString busy = QString::fromLatin1(c.busy), idle = QString::fromLatin1(c.idle);
    // before1 records channel 1 before any measurement, so the test can later show that measuring
    // channel 5 leaves it alone.
    const QString before1 = Ask(QStringLiteral("MEAS;1;"));
    EXPECT_EQ(Ask(QStringLiteral("BUSY?;")), idle);
    EXPECT_EQ(Ask(QStringLiteral("CHANNEL;5;")), QStringLiteral("OK"));
    // Channel 5 has no data yet, so its reply is an empty line.
    EXPECT_TRUE(Ask(QStringLiteral("MEAS;5;")).isEmpty());

    EXPECT_EQ(Ask(QStringLiteral("MEASURE;")), QStringLiteral("OK"));
    EXPECT_EQ(Ask(QStringLiteral("BUSY?;")), busy);
    EXPECT_NE(Ask(QStringLiteral("MEASURE;")), QStringLiteral("OK"));  // one at a time
    EXPECT_TRUE(sim_->busy());
    ASSERT_TRUE(WaitForBusy(idle));

    SeparatorGuard g(u'.');
    // The measured channel gets 400 points.
    EXPECT_EQ(ReadCurve(Ask(QStringLiteral("MEAS;5;"))).size(), 400u);
    EXPECT_EQ(Ask(QStringLiteral("MEAS;1;")), before1);  // not measured, not changed
    EXPECT_TRUE(Ask(QStringLiteral("MEAS;6;")).isEmpty());

    // Measuring channel 1 again gives fresh noise on the same frequencies.
    Ask(QStringLiteral("CHANNEL;1;"));
    Ask(QStringLiteral("MEASURE;"));
    ASSERT_TRUE(WaitForBusy(idle));
    const auto oldCurve = ReadCurve(before1);
    const auto newCurve = ReadCurve(Ask(QStringLiteral("MEAS;1;")));
    ASSERT_EQ(newCurve.size(), oldCurve.size());
    EXPECT_NE(newCurve, oldCurve);
    for (size_t i = 0; i < newCurve.size(); ++i) EXPECT_EQ(newCurve[i].first, oldCurve[i].first);
    // Stopped so the next case can start on the same address.
    sim_->stop();
  }
}

// ---------------------------------------------------------------------------------
// File save.

TEST_F(SimulatorTest, FileSaveKeepsNamesInsideTheSaveFolder) {
  // The save folder sits inside a temporary root, so the test can show that nothing is written
  // beside it.
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString saveDir = root.filePath(QStringLiteral("save"));
  ASSERT_TRUE(QDir().mkpath(saveDir));
  Options o;
  o.saveDir = saveDir;
  Start(o, kSaveHost);

  struct Case {
    const char* sent;  // the name as it arrives (the program sends umlauts as '?')
    const char* file;  // the file that appears
  };
  // The rows show the renaming rule. '/', '\', ';', ':', '?' and blanks become '_', a leading '.'
  // becomes '_', and an empty name becomes "unnamed". Traced: "../escape.tes" turns its first '.'
  // into '_', keeps the second, and turns '/' into '_', giving "_._escape.tes".
  const Case cases[] = {
      {"probe_Acoustic_07.03.2025 14_05_09.tes", "probe_Acoustic_07.03.2025_14_05_09.tes"},
      {"_Mode_3/7/25.tes", "_Mode_3_7_25.tes"},
      {"../escape.tes", "_._escape.tes"},
      {"../../../../../../tmp/x", "_.__.__.__.__.__._tmp_x"},
      {"/etc/passwd", "_etc_passwd"},
      {"..", "_."},
      {".", "_"},
      {".hidden", "_hidden"},
      {"", "unnamed"},
      {"a;b", "a_b"},
      {"M?ller:1", "M_ller_1"},
      {"a\\b", "a_b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    // Hidden files are listed too, so a name starting with '.' would show. After the removal the
    // listing must match again, so each save adds exactly one file.
    const QStringList before = QDir(saveDir).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(Ask(QStringLiteral("FILESAVE;%1;").arg(QString::fromLatin1(c.sent))),
              QStringLiteral("OK"));
    const QString path = QDir(saveDir).filePath(QString::fromLatin1(c.file));
    EXPECT_TRUE(QFile::exists(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file records the name exactly as sent, even when it held ';' or '/', not the cleaned
    // file name.
    EXPECT_TRUE(f.readAll().contains("name=" + QByteArray(c.sent) + "\n"));
    f.close();
    QFile::remove(path);
    EXPECT_EQ(QDir(saveDir).entryList(QDir::Files | QDir::Hidden), before);
  }
  // Nothing landed beside the save folder.
  EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("save")});
}

// ---------------------------------------------------------------------------------
// Faults.

TEST_F(SimulatorTest, FaultsBreakTheReplyTheWayTheyClaim) {
  // Every case gets a fresh simulator on the fault address, one command, and a check on the raw
  // bytes before Decode or a reply reader sees them.
  struct Case {
    const char* name;
    std::function<void(Options&)> setup;
    const char* command;
    std::function<void(const RawReply&)> check;
  };
  const Case cases[] = {
      {"close early: part of the line, then closed", [](Options& o) { o.closeEarly = true; },
       "FPRESET?;",
       [](const RawReply& r) {
         EXPECT_FALSE(r.lineEnded);
         EXPECT_TRUE(r.closed);
         EXPECT_FALSE(r.line.isEmpty());
       }},
      {"oversize: a line above the program's limit", [](Options& o) { o.oversize = true; }, "VER?;",
       [](const RawReply& r) {
         ASSERT_TRUE(r.lineEnded);
         EXPECT_GT(r.line.size() + 1, k7::MaxReplyLineLength);  // the CR counts too
         // The reply still begins with the version field 3.2 and its ';'.
         EXPECT_TRUE(r.line.startsWith("3.2;"));
       }},
      {"high bytes: preset names carry bytes from 0x80", [](Options& o) { o.highBytes = true; },
       "FPRESET?;",
       [](const RawReply& r) {
         ASSERT_TRUE(r.lineEnded);
         // Decoded the way the program decodes it. Each high byte becomes U+FFFD, and the names
         // still split into six plus the empty last field.
         const QStringList f = k7::SplitFields(Decode(r.line));
         ASSERT_EQ(f.size(), 7);
         for (int i = 0; i < 6; ++i) EXPECT_TRUE(f[i].contains(QChar(0xFFFD))) << i;
       }},
      {"high bytes: chart texts carry them too", [](Options& o) { o.highBytes = true; },
       "CHARTDETAILS?;",
       [](const RawReply& r) {
         k7::TChartData d;
         ASSERT_NO_THROW(k7::ReadChartDetailsReply(Decode(r.line), d));
         EXPECT_TRUE(d.Messdata[1].stDataEnheit.contains(QChar(0xFFFD)));
       }},
      {"trickle: the whole line, a byte at a time", [](Options& o) { o.trickleMs = 5; }, "MODE?;",
       [](const RawReply& r) {
         ASSERT_TRUE(r.lineEnded);
         // Trickling changes only the timing; the bytes are those of the normal mode report.
         EXPECT_EQ(r.line, "1;20;20000;1;1;0");
         // A pause between every two of the 18 bytes; a load can only make it longer.
         EXPECT_GE(r.ms, 17 * 5);
       }},
      {"bad number: the curve fails part way", [](Options& o) { o.badNumber = true; }, "MEAS;2;",
       [](const RawReply& r) {
         // The curve is written with '.' here, so the reader must use the same separator.
         SeparatorGuard g(u'.');
         std::vector<std::pair<double, double>> points;
         try {
           k7::ReadCurveReply(Decode(r.line),
                              [&](double x, double y) { points.emplace_back(x, y); });
           ADD_FAILURE() << "no conversion error";
         } catch (const k7::EConvertError& e) {
           EXPECT_EQ(e.Message(), QStringLiteral("'n/a' is not a valid floating point value"));
         }
         // The reader hands out 200 points before it reaches the "n/a" field, which shows where in
         // the curve the bad number sits.
         EXPECT_EQ(points.size(), 200u);
       }},
      {"bad number leaves other replies alone", [](Options& o) { o.badNumber = true; },
       "CHARTDETAILS?;",
       [](const RawReply& r) {
         k7::TChartData d;
         // With badNumber set, the chart details still convert in full.
         EXPECT_NO_THROW(k7::ReadChartDetailsReply(Decode(r.line), d));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    c.setup(o);
    Start(o, kFaultHost);
    const RawReply r = Exchange(kFaultHost, c.command);
    ASSERT_TRUE(r.connected);
    c.check(r);
    sim_->stop();
  }
}

// A silent reply holds its connection but not the server; stop() ends it all.
TEST_F(SimulatorTest, SilentConnectionDoesNotBlockOthersOrStop) {
  // With silent set and faultCommand set to MEAS, only MEAS goes unanswered.
  Options o;
  o.silent = true;
  o.faultCommand = QStringLiteral("MEAS");
  Start(o, kFaultHost);
  k7::SocketFd held;
  // Waits 300 ms for a line that never comes, and keeps the socket open in held so the server's
  // side of it stays waiting.
  const RawReply silent = Exchange(kFaultHost, "MEAS;1;", 300, &held);
  EXPECT_TRUE(silent.connected);
  EXPECT_FALSE(silent.lineEnded);
  EXPECT_FALSE(silent.closed);
  // Neither a byte, a line end nor a close arrived in that time.
  EXPECT_TRUE(silent.line.isEmpty());

  // Other commands are answered while that connection waits.
  const RawReply ver = Exchange(kFaultHost, "VER?;");
  // Answered while the silent connection is still open, so one waiting handler does not hold up
  // the others.
  EXPECT_EQ(ver.line, "3.2");

  sim_->stop();
  // The held connection is closed by the stop, and nobody listens any more.
  pollfd p{held.get(), POLLIN, 0};
  // The stop must wake the poll within the patience time, and recv returning 0 then shows an
  // orderly close from the server's side.
  ASSERT_EQ(::poll(&p, 1, k7test::kPatienceMs), 1);
  char byte;
  EXPECT_EQ(::recv(held.get(), &byte, 1, 0), 0);
  held.reset();
  // A refused connect shows the listening socket is closed too.
  EXPECT_FALSE(Exchange(kFaultHost, "VER?;").connected);

  // And the same address can be served again.
  Start({}, kFaultHost);
  EXPECT_EQ(Exchange(kFaultHost, "VER?;").line, "3.2");
}

TEST_F(SimulatorTest, StartFailsOnABadAddress) {
  // The server cannot bind to "no.such.host", so start fails with a message and running stays
  // false.
  Options o;
  o.address = QStringLiteral("no.such.host");
  Simulator sim(o);
  QString error;
  EXPECT_FALSE(sim.start(&error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(sim.running());

  // Two servers on one address and port: the second is refused.
  Start({}, kHost);
  // The same address and port as the running simulator.
  Options same;
  same.address = QString::fromLatin1(kHost);
  same.port = kPort;
  Simulator second(same);
  EXPECT_FALSE(second.start(&error));
  // Refusing the second server leaves the first one answering.
  EXPECT_EQ(Ask(QStringLiteral("VER?;")), QStringLiteral("3.2"));
}

// ---------------------------------------------------------------------------------
// Curves come from a cache per state: it must never answer with a curve of another state.

TEST_F(SimulatorTest, CurveRepliesFollowEveryStateChange) {
  // With busySeconds at 0, the steps below send MEASURE and check right away, without waiting on
  // BUSY?.
  Options o;
  o.busySeconds = 0;
  Start(o);
  // 300 points differs from the 400 used elsewhere, so the first check already runs on a changed
  // state.
  sim_->modifyState([](k7sim::State& s) { s.points = 300; });

  // What the channel's reply must be in the state the simulator is in now, computed afresh.
  auto expected = [this](int ch, char sep) {
    // Computed afresh from the current state with MakeCurve and FormatCurve, never taken from the
    // simulator's replies, so a stale cached curve shows as a mismatch. A channel without data
    // expects an empty line. hasData and noiseSeed are indexed from 0, with channel 1 at index 0.
    const k7sim::State st = sim_->state();
    if (!st.hasData[ch - 1]) return QByteArray();
    return k7sim::FormatCurve(k7sim::MakeCurve(k7sim::KindFor(st.mode, st.zView), ch, st.fmin,
                                               st.fmax, st.points, st.noiseSeed[ch - 1]),
                              sep);
  };
  auto replies = [this] {
    // All six channels are asked on fresh connections, and index 0 stays empty.
    std::vector<QByteArray> r(7);
    for (int ch = 1; ch <= 6; ++ch)
      r[ch] = Exchange(kHost, QByteArray("MEAS;") + QByteArray::number(ch) + ';').line;
    return r;
  };
  auto check = [&](char sep) {
    const std::vector<QByteArray> got = replies();
    for (int ch = 1; ch <= 6; ++ch) {
      SCOPED_TRACE(ch);
      EXPECT_EQ(got[ch], expected(ch, sep));
    }
    // The y range of the chart details holds the curves of this state.
    k7::TChartData d;
    // The details' first y range must equal FitRange over the curves of every channel with data,
    // computed the same way as the replies.
    EXPECT_NO_THROW(k7::ReadChartDetailsReply(Ask(QStringLiteral("CHARTDETAILS?;")), d));
    std::vector<k7sim::Curve> curves;
    const k7sim::State st = sim_->state();
    for (int ch = 1; ch <= 6; ++ch)
      if (st.hasData[ch - 1])
        curves.push_back(k7sim::MakeCurve(k7sim::KindFor(st.mode, st.zView), ch, st.fmin, st.fmax,
                                          st.points, st.noiseSeed[ch - 1]));
    const k7sim::YRange y = k7sim::FitRange(k7sim::KindFor(st.mode, st.zView), curves);
    EXPECT_EQ(d.siMinY1, y.min);
    EXPECT_EQ(d.siMaxY1, y.max);
    return got;
  };

  // The bytes of this first state are kept to compare against the state the test returns to at the
  // end.
  const std::vector<QByteArray> first = check('.');
  struct Step {
    const char* name;
    std::function<void()> change;
    char sep;
  };
  // Each step changes one thing the curves depend on: the mode, the view, the range, the preset,
  // the point count, the separator or a channel's measurement. A full check follows every step.
  const Step steps[] = {
      {"mode", [&] { Ask(QStringLiteral("FFT;")); }, '.'},
      {"impedance view", [&] { Ask(QStringLiteral("XY_MODE;I;")); }, '.'},
      {"frequency view", [&] { Ask(QStringLiteral("XY_MODE;A;")); }, '.'},
      {"lower frequency", [&] { Ask(QStringLiteral("FMIN;100;")); }, '.'},
      {"preset", [&] { Ask(QStringLiteral("FPR;2;")); }, '.'},
      {"point count", [&] { sim_->modifyState([](k7sim::State& s) { s.points = 301; }); }, '.'},
      {"decimal comma",
       [&] {
         // setOptions replaces the options of the running simulator; only the decimal comma
         // changes here.
         Options c = sim_->options();
         c.decimalComma = true;
         sim_->setOptions(c);
       },
       ','},
      {"a measurement of channel 5",
       [&] {
         Ask(QStringLiteral("CHANNEL;5;"));
         Ask(QStringLiteral("MEASURE;"));
       },
       ','},
      {"a new measurement of channel 2",
       [&] {
         Ask(QStringLiteral("CHANNEL;2;"));
         Ask(QStringLiteral("MEASURE;"));
       },
       ','},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    check(step.sep);
  }

  // Back where it started, but for the two measured channels: the same bytes as at first.
  Options c = sim_->options();
  c.decimalComma = false;
  sim_->setOptions(c);
  sim_->modifyState([](k7sim::State& s) { s.points = 300; });
  Ask(QStringLiteral("AMPLA;"));
  Ask(QStringLiteral("FPR;1;"));
  const std::vector<QByteArray> back = check('.');
  // Channel 2's second measurement gave it new noise, and channel 5 now has data where it had none
  // at first.
  for (int ch : {1, 3, 4}) EXPECT_EQ(back[ch], first[ch]) << ch;
  EXPECT_NE(back[2], first[2]);
  EXPECT_TRUE(first[5].isEmpty());
  EXPECT_FALSE(back[5].isEmpty());
}

TEST(Curves, NumbersAreFixedPointWithTheGivenSeparator) {
  struct Case {
    double value;
    int decimals;
    char sep;
    const char* text;
  };
  // Numbers are fixed point with the given number of decimals and no exponent, even for 1e20.
  // 30.125 in the curve below is exactly representable and prints as 30.12, so an exact tie does
  // not round up here. 0.0005001 lies above the tie and gives 0.001.
  const Case cases[] = {
      {20, 2, '.', "20.00"},
      {1234.5678, 2, '.', "1234.57"},
      {-3.14159, 3, '.', "-3.142"},
      {-3.14159, 3, ',', "-3,142"},
      {0.0005001, 3, '.', "0.001"},
      {95000, 0, ',', "95000"},
      {1e20, 1, '.', "100000000000000000000.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from "x" checks that AppendNumber appends rather than replaces.
    QByteArray out("x");
    k7sim::AppendNumber(out, c.value, c.decimals, c.sep);
    EXPECT_EQ(out, QByteArray("x") + c.text);
    EXPECT_EQ(k7sim::FormatNumber(c.value, c.decimals, QLatin1Char(c.sep)),
              QString::fromLatin1(c.text));
  }
  const k7sim::Curve curve = {{20, -1.5}, {30.125, 2}, {40, 3.0004}};
  // x is written with two decimals and y with three, and each field is followed by ';', so the
  // curve text ends in a separator.
  EXPECT_EQ(k7sim::FormatCurve(curve, ','), QByteArray("20,00;-1,500;30,12;2,000;40,00;3,000;"));
  // The third argument's text appears in the second point's y field, and everything else stays the
  // same.
  EXPECT_EQ(k7sim::FormatCurve(curve, '.', "n/a"),
            QByteArray("20.00;-1.500;30.12;n/a;40.00;3.000;"));
}

// ---------------------------------------------------------------------------------
// The socket owner and the loopback server that the simulator and the fake instrument share.

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(SocketFd, ClosesItsDescriptorExactlyOnce) {
  // Copying is ruled out at compile time, so a descriptor can only be passed on by moving it or by
  // release.
  static_assert(!std::is_copy_constructible_v<k7::SocketFd>);
  static_assert(!std::is_copy_assignable_v<k7::SocketFd>);
  k7::SocketFd readEnd, writeEnd;
  // NewPipe yields two owned descriptors, both with close-on-exec set.
  ASSERT_TRUE(k7::NewPipe(readEnd, writeEnd));
  const int r = readEnd.get(), w = writeEnd.get();
  EXPECT_TRUE(::fcntl(r, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(w, F_GETFD) & FD_CLOEXEC);
  {
    const k7::SocketFd moved(std::move(readEnd));
    EXPECT_FALSE(readEnd.valid());
    EXPECT_EQ(moved.get(), r);
  }
  EXPECT_FALSE(IsOpen(r));  // closed by its one owner, not by the moved-from one

  // dup gives a second descriptor to the write end, so other owns an open descriptor before the
  // move assignment.
  k7::SocketFd other(::dup(w));
  const int copy = other.get();
  ASSERT_TRUE(IsOpen(copy));
  other = std::move(writeEnd);  // closes what it held, takes the other
  EXPECT_FALSE(IsOpen(copy));
  EXPECT_EQ(other.get(), w);
  // release hands the number over without closing it, and the test then closes it by hand.
  const int released = other.release();
  EXPECT_FALSE(other.valid());
  EXPECT_TRUE(IsOpen(released));
  ::close(released);

  // NewTcpSocket's descriptor has close-on-exec set as well.
  const k7::SocketFd socket = k7::NewTcpSocket();
  ASSERT_TRUE(socket.valid());
  EXPECT_TRUE(::fcntl(socket.get(), F_GETFD) & FD_CLOEXEC);
}

k7::SocketFd ConnectTo(const char* host, quint16 port) {
  // A failed connect returns an empty SocketFd, and the socket made here is closed when its local
  // owner goes out of scope.
  k7::SocketFd socket = k7::NewTcpSocket();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  inet_pton(AF_INET, host, &addr.sin_addr);
  if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
  return socket;
}

// Everything until the peer closes: the bytes and the error that ended them (0 for an
// orderly close).
struct Received {
  QByteArray bytes;
  int error = 0;
  bool closed = false;
};
Received ReadToEnd(int fd, int waitMs = k7test::kPatienceMs) {
  // A poll that waits waitMs without data returns what has come so far, with closed false and
  // error 0. A recv error keeps errno, such as ECONNRESET after an abort.
  Received r;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return r;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0) {
      r.error = errno;
      return r;
    }
    if (n == 0) {
      r.closed = true;
      return r;
    }
    r.bytes.append(buf, n);
  }
}

TEST(LoopServer, SendsThePartsAsOneStream) {
  // 300000 bytes are more than a socket buffer holds, so the stream arrives over several reads.
  const QByteArray big(300000, 'x');
  struct Case {
    const char* name;
    std::vector<QByteArray> parts;
    int trickleMs;
    QByteArray stream;
  };
  // Empty parts add nothing to the stream. With trickleMs set, every byte is sent with its own
  // pause.
  const Case cases[] = {
      {"line and line end", {"3.2", "\r\n"}, 0, "3.2\r\n"},
      {"empty parts are skipped", {"", "a", "", "b\r\n"}, 0, "ab\r\n"},
      {"more than a socket buffer", {big, "\r\n"}, 0, big + "\r\n"},
      {"byte by byte", {"OK", "\r\n"}, 20, "OK\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> closeOnExec{false};
    k7::LoopServer server;
    QString error;
    ASSERT_TRUE(server.start(
        QString::fromLatin1(kServerHost), kPort, 8, k7::LoopServer::Dispatch::ThreadEach,
        [&](k7::LoopConnection& conn) {
          // Recorded inside the handler, where the accepted connection's descriptor exists, and
          // checked after stop.
          closeOnExec = (::fcntl(conn.fd(), F_GETFD) & FD_CLOEXEC) != 0;
          const std::vector<QByteArray>& p = c.parts;
          // sendAll takes a braced list, so the two counts the cases use, two and four parts, each
          // get a branch; any other count fails the test.
          switch (p.size()) {
            case 2:
              conn.sendAll({p[0], p[1]}, c.trickleMs);
              break;
            case 4:
              conn.sendAll({p[0], p[1], p[2], p[3]}, c.trickleMs);
              break;
            default:
              ADD_FAILURE() << "no case for " << p.size() << " parts";
          }
        },
        &error))
        << error.toStdString();
    const auto connecting = std::chrono::steady_clock::now();
    const k7::SocketFd client = ConnectTo(kServerHost, kPort);
    ASSERT_TRUE(client.valid());
    const Received r = ReadToEnd(client.get());
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - connecting)
                        .count();
    // The connection must end in an orderly close after the whole stream.
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.bytes.size(), c.stream.size());
    EXPECT_TRUE(r.bytes == c.stream);
    // A pause between every two bytes, not only between the parts (that would be one);
    // a load can only make it longer.
    EXPECT_GE(ms, c.trickleMs * (c.stream.size() - 1));
    // Stopped before the next case starts a server on the same address and port.
    server.stop();
    EXPECT_TRUE(closeOnExec);
  }
}

TEST(LoopServer, AbortResetsTheConnection) {
  k7::LoopServer server;
  ASSERT_TRUE(server.start(QString::fromLatin1(kServerHost), kPort, 8,
                           k7::LoopServer::Dispatch::OneAtATime, [](k7::LoopConnection& conn) {
                             // After abort, the client's recv gets ECONNRESET instead of an
                             // orderly end. Whether "partial" arrived first is not checked.
                             conn.sendAll({"partial"});
                             conn.abort();
                           }));
  const k7::SocketFd client = ConnectTo(kServerHost, kPort);
  ASSERT_TRUE(client.valid());
  const Received r = ReadToEnd(client.get());
  EXPECT_FALSE(r.closed);
  EXPECT_EQ(r.error, ECONNRESET);
}

// A handler that waits for a client that never sends: stop() must still end it, close
// the connection and return, whichever way the server dispatches.
TEST(LoopServer, StopEndsEveryWaitAndClosesEveryConnection) {
  // OneAtATime serves one connection at a time, so only one handler can be waiting there, while
  // ThreadEach gets three at once.
  const std::pair<const char*, k7::LoopServer::Dispatch> modes[] = {
      {"one at a time", k7::LoopServer::Dispatch::OneAtATime},
      {"thread each", k7::LoopServer::Dispatch::ThreadEach},
  };
  for (const auto& [name, dispatch] : modes) {
    SCOPED_TRACE(name);
    const int clients = dispatch == k7::LoopServer::Dispatch::ThreadEach ? 3 : 1;
    std::mutex m;
    std::condition_variable cv;
    int waiting = 0;
    std::vector<k7::LoopConnection::Wait> ends;
    k7::LoopServer server;
    ASSERT_TRUE(server.start(QString::fromLatin1(kServerHost), kPort, 8, dispatch,
                             [&](k7::LoopConnection& conn) {
                               {
                                 std::lock_guard lock(m);
                                 ++waiting;
                               }
                               cv.notify_all();
                               // -1 waits with no timeout, so only stop can end the wait. Each
                               // result is collected under the mutex.
                               const auto end = conn.waitReadable(-1);
                               std::lock_guard lock(m);
                               ends.push_back(end);
                             }));
    std::vector<k7::SocketFd> held;
    // Connections are made first. The condition variable and the waiting count make stop come only
    // after every handler sits in its wait.
    for (int i = 0; i < clients; ++i) held.push_back(ConnectTo(kServerHost, kPort));
    {
      std::unique_lock lock(m);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return waiting == clients; }));
    }
    server.stop();
    EXPECT_FALSE(server.running());
    // Every handler's wait must report Stopped.
    EXPECT_EQ(ends, std::vector<k7::LoopConnection::Wait>(size_t(clients),
                                                          k7::LoopConnection::Wait::Stopped));
    for (const k7::SocketFd& c : held) {
      const Received r = ReadToEnd(c.get());
      EXPECT_TRUE(r.closed);
    }
    // Nobody listens any more.
    EXPECT_FALSE(ConnectTo(kServerHost, kPort).valid());
  }
}

// Starting a thread for every connection made every exchange wait for the new thread.
TEST(LoopServer, ThreadEachKeepsItsThreadsForLaterConnections) {
  // Forty connections come one after another, and at most ten threads may be started for them, so
  // threads are reused across connections.
  k7::LoopServer server;
  ASSERT_TRUE(server.start(QString::fromLatin1(kServerHost), kPort, 8,
                           k7::LoopServer::Dispatch::ThreadEach,
                           [](k7::LoopConnection& conn) { conn.sendAll({"OK\r\n"}); }));
  constexpr int kConnections = 40;
  for (int i = 0; i < kConnections; ++i) {
    const k7::SocketFd client = ConnectTo(kServerHost, kPort);
    ASSERT_TRUE(client.valid());
    EXPECT_EQ(ReadToEnd(client.get()).bytes, "OK\r\n");
  }
  EXPECT_LE(server.threadsStarted(), kConnections / 4);
}

TEST(LoopServer, StartSaysWhyItCannot) {
  k7::LoopServer first;
  QString error;
  // A failed start names the host it could not use and leaves the server stopped.
  EXPECT_FALSE(first.start(
      QStringLiteral("no.such.host"), kPort, 8, k7::LoopServer::Dispatch::OneAtATime,
      [](k7::LoopConnection&) {}, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("no.such.host")));
  EXPECT_FALSE(first.running());

  ASSERT_TRUE(first.start(QString::fromLatin1(kServerHost), kPort, 8,
                          k7::LoopServer::Dispatch::OneAtATime, [](k7::LoopConnection&) {}));
  k7::LoopServer second;
  error.clear();
  // A second bind on a taken address fails with a message starting with "bind". A running server
  // also refuses a second start, and port() still reports its port.
  EXPECT_FALSE(second.start(
      QString::fromLatin1(kServerHost), kPort, 8, k7::LoopServer::Dispatch::OneAtATime,
      [](k7::LoopConnection&) {}, &error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("bind"))) << error.toStdString();
  EXPECT_FALSE(first.start(QString::fromLatin1(kServerHost), kPort, 8,
                           k7::LoopServer::Dispatch::OneAtATime, [](k7::LoopConnection&) {}));
  EXPECT_EQ(first.port(), kPort);
  first.stop();

  // Port 0 picks a free port, and the server is reached there.
  ASSERT_TRUE(second.start(QString::fromLatin1(kServerHost), 0, 8,
                           k7::LoopServer::Dispatch::OneAtATime, [](k7::LoopConnection&) {}));
  EXPECT_NE(second.port(), 0);
  EXPECT_TRUE(ConnectTo(kServerHost, second.port()).valid());
}

}  // namespace
