// k7q-sim: answers like a k7Q on a TCP port, for demos and end-to-end tests.
// Every received command is logged, one line each; SIGINT or SIGTERM stops it.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <csignal>
#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "simulator.h"

namespace {

// Control characters and bytes above 0x7E are shown as \xNN so one command stays one line.
QString Printable(const QString& line) {
  QString out;
  for (QChar c : line) {
    const char16_t u = c.unicode();
    // The backslash is escaped too, as \x5c, so a literal "\x" in a command cannot pass for an
    // escape; width 2 with '0' fill turns a tab into \x09 and a carriage return into \x0d.
    if (u >= 0x20 && u < 0x7F && u != u'\\')
      out += c;
    else
      out += QStringLiteral("\\x%1").arg(u, 2, 16, QChar(u'0'));
  }
  return out;
}

// Used for option and startup errors: the message goes to stderr with the program name, and the
// process exits with status 2 without returning.
[[noreturn]] void Fail(const QString& message) {
  std::fprintf(stderr, "k7q-sim: %s\n", qPrintable(message));
  std::exit(2);
}

}  // namespace

int main(int argc, char* argv[]) {
#if defined(__GLIBC__)
  // A curve reply needs about a megabyte of buffers. By default they are handed back to
  // the system after every reply, and the next reply takes the page faults again (on a
  // virtual machine, several milliseconds per reply); keep them for reuse instead.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  // Allocations below 64 MiB are served from the heap instead of separate mappings, and free space
  // at the top of the heap is handed back only once it exceeds 256 MiB.
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("k7q-sim"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("A k7Q instrument simulator."));
  parser.addHelpOption();
  const QCommandLineOption address(QStringLiteral("address"),
                                   QStringLiteral("IPv4 address to listen on."),
                                   QStringLiteral("addr"), QStringLiteral("127.0.0.1"));
  const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port."),
                                QStringLiteral("n"), QString::number(k7::InstrumentPort));
  const QCommandLineOption version(QStringLiteral("version"),
                                   QStringLiteral("Version text for VER?;."),
                                   QStringLiteral("text"), QStringLiteral("3.2"));
  const QCommandLineOption points(QStringLiteral("points"), QStringLiteral("Points per curve."),
                                  QStringLiteral("n"), QStringLiteral("400"));
  const QCommandLineOption busySeconds(QStringLiteral("busy-seconds"),
                                       QStringLiteral("How long a measurement takes."),
                                       QStringLiteral("s"), QStringLiteral("3"));
  const QCommandLineOption decimalComma(QStringLiteral("decimal-comma"),
                                        QStringLiteral("Curve values with a decimal comma."));
  const QCommandLineOption busyPrefix(QStringLiteral("busy-prefix"),
                                      QStringLiteral("Answer BUSY?; as BUSY;0 / BUSY;1."));
  const QCommandLineOption saveDir(QStringLiteral("save-dir"),
                                   QStringLiteral("FILESAVE writes its files here."),
                                   QStringLiteral("dir"));
  const QCommandLineOption logFile(QStringLiteral("log"),
                                   QStringLiteral("Log commands to this file, not stdout."),
                                   QStringLiteral("file"));
  const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the curve noise."),
                                QStringLiteral("n"));
  const QCommandLineOption faultOn(
      QStringLiteral("fault-on"),
      QStringLiteral("Apply the faults below only to this command (e.g. MEAS)."),
      QStringLiteral("cmd"));
  const QCommandLineOption refuseVersion(QStringLiteral("refuse-version"),
                                         QStringLiteral("Fault: VER?; answers 2.7."));
  const QCommandLineOption silent(QStringLiteral("silent"),
                                  QStringLiteral("Fault: accept, never answer."));
  const QCommandLineOption closeEarly(QStringLiteral("close-early"),
                                      QStringLiteral("Fault: close before the line end."));
  const QCommandLineOption oversize(
      QStringLiteral("oversize"),
      QStringLiteral("Fault: reply lines above %1 bytes.").arg(k7::MaxReplyLineLength));
  const QCommandLineOption highBytes(QStringLiteral("high-bytes"),
                                     QStringLiteral("Fault: texts with bytes from 0x80."));
  const QCommandLineOption trickle(QStringLiteral("trickle"),
                                   QStringLiteral("Fault: send byte by byte, ms apart."),
                                   QStringLiteral("ms"));
  const QCommandLineOption badNumber(QStringLiteral("bad-number"),
                                     QStringLiteral("Fault: a non-number inside each curve."));
  // process() handles --help itself and ends the program on unknown options or missing option
  // values.
  parser.addOptions({address, port, version, points, busySeconds, decimalComma, busyPrefix, saveDir,
                     logFile, seed, faultOn, refuseVersion, silent, closeEarly, oversize, highBytes,
                     trickle, badNumber});
  parser.process(app);

  // The text is parsed as a double and checked against the inclusive range; callers cast the
  // result, so --points 400.7 becomes 400, and a failure ends with a message such as "bad value
  // for --points: 0".
  auto number = [&](const QCommandLineOption& opt, double lo, double hi) {
    bool ok = false;
    const double v = parser.value(opt).toDouble(&ok);
    if (!ok || v < lo || v > hi)
      Fail(QStringLiteral("bad value for --%1: %2").arg(opt.names().first(), parser.value(opt)));
    return v;
  };

  k7sim::Options o;
  k7sim::State s;
  o.address = parser.value(address);
  o.port = static_cast<quint16>(number(port, 0, 65535));
  s.version = parser.value(version);
  s.points = static_cast<int>(number(points, 1, 100000));
  o.busySeconds = number(busySeconds, 0, 86400);
  o.decimalComma = parser.isSet(decimalComma);
  o.busyPrefix = parser.isSet(busyPrefix);
  if (parser.isSet(saveDir)) {
    o.saveDir = parser.value(saveDir);
    if (!QDir(o.saveDir).exists()) Fail(QStringLiteral("no such folder: %1").arg(o.saveDir));
  }
  if (parser.isSet(seed)) {
    // Entry i becomes base * 6 + i + 1, so --seed 2 gives 13, 14, 15 and so on; without --seed the
    // seeds that State starts with stay.
    const auto base = static_cast<unsigned long long>(number(seed, 0, 1e15));
    for (size_t i = 0; i < s.noiseSeed.size(); ++i) s.noiseSeed[i] = base * 6 + i + 1;
  }
  o.faultCommand = parser.value(faultOn);
  o.refuseVersion = parser.isSet(refuseVersion);
  o.silent = parser.isSet(silent);
  o.closeEarly = parser.isSet(closeEarly);
  o.oversize = parser.isSet(oversize);
  o.highBytes = parser.isSet(highBytes);
  // trickleMs is only changed when --trickle is given, so otherwise Options keeps its own value.
  if (parser.isSet(trickle)) o.trickleMs = static_cast<int>(number(trickle, 0, 60000));
  o.badNumber = parser.isSet(badNumber);

  // log is declared before sim, so it is destroyed after the simulator whose logSink writes to it
  // by reference.
  QFile log;
  if (parser.isSet(logFile)) {
    log.setFileName(parser.value(logFile));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
      Fail(QStringLiteral("cannot open log %1: %2").arg(log.fileName(), log.errorString()));
  } else if (!log.open(stdout, QIODevice::WriteOnly | QIODevice::Text)) {
    Fail(QStringLiteral("cannot write to stdout"));
  }
  o.logSink = [&log](const QString& command) {
    const QString stamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    log.write((stamp + u' ' + Printable(command) + u'\n').toUtf8());
    // Each line is flushed at once, so a test can read the log while the simulator keeps running.
    log.flush();
  };

  // The server threads inherit this mask, so only sigwait below sees the signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // This has to happen before sim is created and started, or threads it starts could receive the
  // signals instead of sigwait.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  k7sim::Simulator sim(o, s);
  QString error;
  if (!sim.start(&error)) Fail(error);
  // The port is read from sim after start succeeds and is printed with the address.
  std::fprintf(stderr, "k7q-sim: listening on %s:%u\n", qPrintable(o.address), sim.port());

  int signal = 0;
  // app.exec() is never called; main blocks here until SIGINT or SIGTERM arrives.
  sigwait(&stopSignals, &signal);
  sim.stop();
  // Only these two signals are in the set, so any value other than SIGINT is reported as SIGTERM.
  std::fprintf(stderr, "k7q-sim: stopped (%s)\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
  return 0;
}
