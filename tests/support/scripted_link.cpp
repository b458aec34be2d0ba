/*
 * Runs the instrument link in memory. Scripted instruments and hanging addresses register under
 * "address:port" in process-wide tables. Exchange resolves the client's Host and Port against
 * these tables, checks hanging addresses before instruments, and asks the instrument's script for
 * a response. It then turns the response's delay, trickle, line end and close or reset flags into
 * the real link's outcomes, advancing the manual clock by the time each would take.
 */
#include "scripted_link.h"

#include <arpa/inet.h>

#include <QCoreApplication>
#include <QSet>
#include <stdexcept>

#include "tcpclient.h"
#include "ttimer.h"

namespace k7test {

namespace {

QString key(const QString& address, quint16 port) {
  return address + QLatin1Char(':') + QString::number(port);
}

// Function-local statics: one table for the whole executable, made on first use, shared by every
// instrument and link.
QHash<QString, ScriptedInstrument*>& instruments() {
  static QHash<QString, ScriptedInstrument*> all;
  return all;
}

QSet<QString>& hanging() {
  static QSet<QString> all;
  return all;
}

// Time that passes inside a blocking exchange.
void pass(int ms) {
  // Without a manual clock no time passes at all: nothing sleeps.
  if (k7::TManualClock* clock = k7::TManualClock::Current()) clock->Sleep(ms);
}

bool isDottedIPv4(const QString& host) {
  in_addr address{};
  // Only dotted IPv4 literals resolve; any other name fails as a resolve error.
  return inet_pton(AF_INET, host.toLatin1().constData(), &address) == 1;
}

// Lets time pass on the manual clock until `done` holds or `timeoutMs` passed.
bool passUntil(const std::function<bool()>& done, int timeoutMs) {
  k7::TManualClock* clock = k7::TManualClock::Current();
  // Steps of 10 ms: with timeoutMs 25, `done` is checked at 0, 10, 20 and 30, and 30 ms pass
  // before it gives up. Without a clock each step runs pending events and counts as 10 ms.
  for (int waited = 0; !done(); waited += 10) {
    if (waited >= timeoutMs) return false;
    if (clock)
      clock->Advance(10);
    else
      QCoreApplication::processEvents();
  }
  return true;
}

}  // namespace

ScriptedInstrument::ScriptedInstrument(const QString& address, quint16 port)
    : address_(address), port_(port) {
  // It throws before inserting, so the instrument that holds the address keeps it.
  if (instruments().contains(key(address, port)))
    throw std::runtime_error("address taken: " + address.toStdString());
  instruments().insert(key(address, port), this);
}

ScriptedInstrument::~ScriptedInstrument() { instruments().remove(key(address_, port_)); }

bool ScriptedInstrument::WaitUntil(const std::function<bool()>& done, int timeoutMs) const {
  return passUntil([&] { return Holds(done); }, timeoutMs);
}

FakeResponse ScriptedInstrument::Receive(const QByteArray& line) {
  // The response is picked before the line enters the record.
  const FakeResponse response = Pick(QString::fromLatin1(line));
  RecordLine(line);
  return response;
}

HangingAddress::HangingAddress(const QString& address, quint16 port) : key_(key(address, port)) {
  // A set: two objects for one key share one entry, and destroying either ends the hang.
  hanging().insert(key_);
}

HangingAddress::~HangingAddress() { hanging().remove(key_); }

std::function<void(const QString&)>& ScriptedLink::DuringExchange() {
  static std::function<void(const QString&)> hook;
  return hook;
}

QByteArray ScriptedLink::Exchange(const QString& command, bool& reachable) {
  // Cleared before the hook, so a hook that throws leaves it false.
  reachable = false;
  if (DuringExchange()) DuringExchange()(command);
  // The link's rule: a failure whose message speaks of time leaves the flag cleared,
  // any other is an empty answer from a reachable instrument.
  auto failed = [&reachable](const QString& message) {
    // Case-sensitive: "Connect timed out." gives false, "Connection refused." gives true.
    reachable = !message.contains(QLatin1String("time"));
    return QByteArray();
  };

  QString host = client_.Host;
  if (host.isEmpty()) return failed(QStringLiteral("A Host is required"));
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
    host = QStringLiteral("127.0.0.1");
  if (!isDottedIPv4(host))
    return failed(
        QStringLiteral("Error resolving Address %1: Name or service not known (-2)").arg(host));
  const QString address = key(host, quint16(client_.Port));
  if (hanging().contains(address)) {
    // A hang wins over an instrument at the same key, after ConnectTimeout on the clock.
    pass(timings_.ConnectTimeout);
    return failed(QStringLiteral("Connect timed out."));
  }
  ScriptedInstrument* instrument = instruments().value(address);
  if (!instrument || !instrument->Running())
    return failed(QStringLiteral("Socket Error # 111\r\nConnection refused."));

  // The instrument's side of the connection is over when the exchange is, however it ends.
  struct Connection {
    ScriptedInstrument& instrument;
    // Finish runs on every way out after Accept, including the failures below and exceptions.
    ~Connection() { instrument.Finish(); }
  };
  instrument->Accept();
  const Connection connection{*instrument};
  const FakeResponse response = instrument->Receive(k7::EncodeCommandLine(command));

  QByteArray reply;
  const QByteArray& bytes = response.bytes;
  const qsizetype lf = response.neverAnswer ? -1 : bytes.indexOf('\n');
  // The read times out when no answer comes, when the delay reaches ReadTimeout, or when slow
  // trickling has any byte before the line end; lf == 0 trickles nothing.
  if (response.neverAnswer || response.delayMs >= timings_.ReadTimeout ||
      (response.trickleMs >= timings_.ReadTimeout && lf != 0)) {
    pass(timings_.ReadTimeout);  // nothing (more) arrives in time: the empty line
  } else {
    // Delay 100 and trickle 5 with "OK\r\n" (lf 3) take 115 ms.
    pass(response.delayMs + response.trickleMs * int(lf < 0 ? bytes.size() : lf));
    constexpr qsizetype maxLine = k7::MaxReplyLineLength;
    // Counts the bytes before the newline, a '\r' included; exactly maxLine passes.
    if ((lf < 0 && bytes.size() > maxLine) || lf > maxLine)
      return failed(QStringLiteral("Max line length exceeded."));
    if (lf < 0) {
      // Without a line end, closing is checked before resetting.
      if (response.closeAfter) return failed(QStringLiteral("Connection Closed Gracefully."));
      if (response.resetAfter)
        return failed(QStringLiteral("Socket Error # 104\r\nConnection reset by peer."));
      pass(timings_.ReadTimeout);  // half a line and then silence
    } else {
      QByteArray line = bytes.left(lf);
      // One trailing '\r' is dropped, so "OK\r\n" gives "OK".
      if (line.endsWith('\r')) line.chop(1);
      reply = line;
    }
  }
  // Pause passes only on this path; the failed() returns above skip it.
  pass(timings_.Pause);
  reachable = true;
  return k7::ReduceBusyReply(reply);
}

}  // namespace k7test
