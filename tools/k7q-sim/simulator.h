// A k7Q instrument simulator: a TCP server that takes one command line per connection
// and answers with one reply line, like the instrument does. It runs on background
// threads, so a test can start it in-process, talk to it over loopback and look at
// what it received.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>

#include "curves.h"
#include "instrument.h"
#include "loopserver.h"

namespace k7sim {

struct Preset {
  QString name;
  qint32 fmin = 0;
  qint32 fmax = 0;
};

// The six presets the simulator starts with.
std::array<Preset, 6> DefaultPresets();

// What the instrument currently is set to. Channels are numbered 1 to 6; the arrays
// are indexed from 0.
struct State {
  int mode = 1;  // 1 acoustic, 3 electric, 5 impedance, 9 FFT
  qint32 fmin = 20;
  qint32 fmax = 20000;
  int channel = 1;
  bool freqView = true;  // exactly one of the two XY views is active
  bool zView = false;
  std::array<Preset, 6> presets = DefaultPresets();
  QString version = QStringLiteral("3.2");
  int points = 400;
  // Channels 5 and 6 have nothing until they are measured.
  std::array<bool, 6> hasData = {true, true, true, true, false, false};
  std::array<unsigned long long, 6> noiseSeed = {1, 2, 3, 4, 5, 6};
};

struct Options {
  QString address = QStringLiteral("127.0.0.1");
  quint16 port = k7::InstrumentPort;  // 0 picks a free port; see Simulator::port()
  double busySeconds = 3.0;
  bool decimalComma = false;
  bool busyPrefix = false;  // "BUSY;1" instead of "1"
  QString saveDir;          // FILESAVE writes a file here when set

  // Faults, for testing the client side. They apply to every command, or only to
  // the commands whose first field is `faultCommand` when that is set ("MEAS").
  QString faultCommand;
  bool refuseVersion = false;  // "VER?;" answers "2.7"
  bool silent = false;         // reads the command, never answers
  bool closeEarly = false;     // closes after part of the reply, before its line end
  bool oversize = false;       // a reply line longer than the program reads
  bool highBytes = false;      // texts carry bytes from 0x80 up (UTF-8)
  int trickleMs = 0;           // sends the reply byte by byte with this pause
  bool badNumber = false;      // a curve holds a value that is not a number

  // Called once per received command line (from a server thread, serialised).
  std::function<void(const QString& command)> logSink;
};

class Simulator {
 public:
  explicit Simulator(Options options = {}, State state = {});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds, listens and starts serving on a background thread. Returns false with a
  // reason in `error` when the address cannot be used.
  bool start(QString* error = nullptr);
  // Stops serving: open connections are dropped, every thread is joined.
  void stop();
  bool running() const { return server_.running(); }
  // The port actually bound (useful after asking for port 0).
  quint16 port() const { return server_.port(); }

  // Every command line received since the start (or the last clear), in order,
  // without its line end.
  QStringList commands() const;
  void clearCommands();

  // The state as it stands now (a measurement whose time is up counts as finished).
  State state();
  void setState(const State& state);
  void modifyState(const std::function<void(State&)>& change);
  Options options() const;
  // Changes reply options and faults; address and port apply at the next start().
  void setOptions(const Options& options);

  // True while a measurement started by "MEASURE;" is running.
  bool busy();

  // The reply to one command line (without line end), with every state change the
  // command makes; the transport faults are not applied here.
  QString handleCommand(const QString& line);
  // The same reply as the bytes that go on the wire (UTF-8, without line end).
  QByteArray reply(const QString& line);

  // Made-safe file name for FILESAVE: only [A-Za-z0-9._-] kept, others "_", no "..",
  // no leading "."; never empty.
  static QString SafeFileName(const QString& name);

 private:
  void serve(k7::LoopConnection& connection);
  bool faultApplies(const Options& o, const QString& line) const;
  void settleLocked();  // finishes a measurement whose time is up

  // A channel's curve is the same until the mode, view, range, point count or its
  // noise changes, so it is computed once per such state and its reply line formatted
  // once per separator: a repeated curve read costs a lookup, not 10,000 points of
  // arithmetic and text.
  struct CurveKey {
    CurveKind kind = CurveKind::Spl;
    qint32 fmin = 0;
    qint32 fmax = 0;
    int points = 0;
    unsigned long long seed = 0;
    bool operator==(const CurveKey&) const = default;
  };
  struct CachedCurve {
    CurveKey key;
    Curve curve;
    YSpan span;
    char lineSeparator = 0;  // 0: no line formatted yet
    QByteArray line;
  };
  // The few states a user goes back and forth between (views, modes) stay cached.
  static constexpr size_t kCachedStatesPerChannel = 4;
  CachedCurve& curveLocked(int channel);  // channel 1 to 6
  QByteArray curveLineLocked(int channel, char separator, bool bad);
  QByteArray chartDetailsLocked(bool highBytes);
  QByteArray saveFileLocked(const QString& name) const;

  mutable std::mutex mutex_;  // state_, options_, measurement, commands_
  State state_;
  Options options_;
  QStringList commands_;
  bool measuring_ = false;
  int measuringChannel_ = 0;
  std::chrono::steady_clock::time_point busyUntil_;
  std::array<std::list<CachedCurve>, 6> curveCache_;  // most recently used first

  std::mutex logMutex_;
  // Last, so it stops (and its threads are gone) before anything they use.
  k7::LoopServer server_;
};

}  // namespace k7sim
