// A scripted stand-in for the k7Q instrument over real loopback sockets, and a listener
// that makes a connect hang, for the tests that exercise the instrument link.
//
// The addresses they listen on come from loopback_plan.h.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "instrument.h"
#include "loopserver.h"
#include "socketfd.h"

namespace k7test {

// What the fake does after it has received one command line.
struct FakeResponse {
  QByteArray bytes;          // sent exactly as they are (a reply line carries its own CR LF)
  int delayMs = 0;           // silence before the first byte
  int trickleMs = 0;         // with > 0: one byte at a time, this pause between bytes
  bool neverAnswer = false;  // send nothing; hold the connection until the client closes it
  bool closeAfter = false;   // close the connection once the bytes are out
  bool resetAfter = false;   // abort the connection (RST) once the bytes are out

  // `line` (UTF-8) followed by CR LF.
  static FakeResponse Line(const QString& line);
  static FakeResponse Raw(const QByteArray& bytes);
  static FakeResponse Silent();  // never answers
  static FakeResponse CloseWithoutReply();
  static FakeResponse ResetWithoutReply();
  static FakeResponse Delayed(int delayMs, const QString& line);
  static FakeResponse Trickle(const QByteArray& bytes, int perByteMs);
  FakeResponse ThenClose() const;
};

// What a stand-in instrument answers to a command line: a queued one-shot response for
// that command first, else the command's default response, else the catch-all (an empty
// line unless set). Commands are compared with the received line exactly (no CR LF).
// May be scripted from the test's thread while another thread serves.
class InstrumentScript {
 public:
  void SetReply(const QString& command, const QString& line);
  void SetRawReply(const QString& command, const QByteArray& bytes);
  void SetResponse(const QString& command, const FakeResponse& response);
  void QueueReply(const QString& command, const QString& line);
  void QueueRawReply(const QString& command, const QByteArray& bytes);
  void QueueResponse(const QString& command, const FakeResponse& response);
  void SetUnknownResponse(const FakeResponse& response);
  // Forgets every default, queued and catch-all response.
  void ClearScript();

 protected:
  // The response to `command`, taken off its queue when a queued one is there.
  FakeResponse Pick(const QString& command);

 private:
  std::mutex scriptMutex_;
  QHash<QString, FakeResponse> defaults_;
  QHash<QString, std::deque<FakeResponse>> queued_;
  FakeResponse unknown_ = FakeResponse::Line(QString());
};

// What a stand-in instrument has seen: the command lines it received and the connections
// it accepted and finished, with waits for them. The instrument side records (from any
// thread); the test reads and waits. How a wait lets time pass is the instrument's own:
// the socket fake waits in real time, the in-memory one on the manual clock.
class InstrumentRecord {
 public:
  virtual ~InstrumentRecord() = default;

  // The command lines received, in order (Latin-1 for the text form).
  QStringList Received() const;
  QList<QByteArray> ReceivedBytes() const;
  void ClearReceived();
  // Waits until at least `count` lines were received since the last ClearReceived.
  bool WaitForCommands(int count, int timeoutMs) const;
  // Connections accepted since the instrument was made, and those of them that are over
  // on the instrument's side (the line read, the answer given, the close seen).
  int ConnectionsAccepted() const;
  int ConnectionsFinished() const;
  // Waits until at least `count` connections are finished.
  bool WaitForConnectionsFinished(int count, int timeoutMs) const;

 protected:
  void RecordAccepted();
  void RecordLine(const QByteArray& line);
  void RecordFinished();
  // Waits until `done` holds (it is checked with the record locked), at most `timeoutMs`;
  // false when it never did. This one waits in real time for the recording thread.
  virtual bool WaitUntil(const std::function<bool()>& done, int timeoutMs) const;
  // Whether `done` holds now, checked with the record locked.
  bool Holds(const std::function<bool()>& done) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  QList<QByteArray> received_;
  int accepted_ = 0;
  int finished_ = 0;
};

// Listens on `address`:`port` and serves one connection after another on a thread of its
// own. Every complete command line it receives (up to LF, one CR before it dropped) is
// recorded and answered by the script (InstrumentScript). A connection stays open for
// further lines until the client closes it, unless the response closes or resets it. All
// methods may be called from the test's thread while the fake serves.
class FakeInstrument : public InstrumentScript, public InstrumentRecord {
 public:
  // Starts listening at once; throws std::runtime_error when the address is taken.
  explicit FakeInstrument(const QString& address, quint16 port = k7::InstrumentPort);
  ~FakeInstrument() override;
  FakeInstrument(const FakeInstrument&) = delete;
  FakeInstrument& operator=(const FakeInstrument&) = delete;

  QString Address() const { return address_; }
  quint16 Port() const { return port_; }

  // Stop closes the listener and any open connection (a waiting client reads the close);
  // later connects are refused. Start listens again; the script and the record stay.
  void Stop();
  void Start();
  bool Running() const;

 private:
  void Serve(k7::LoopConnection& connection);
  void ServeConnection(k7::LoopConnection& connection);
  bool Perform(k7::LoopConnection& connection, const FakeResponse& response);

  QString address_;
  quint16 port_;
  // Last, so it stops (and its thread is gone) before anything it uses.
  k7::LoopServer server_;
};

// A listener whose accept queue is full and never emptied: the kernel drops every
// further SYN, so a connect to `address`:`port` hangs until the client gives up.
class HangingListener {
 public:
  // Throws std::runtime_error when the address is taken or the queue cannot be filled.
  explicit HangingListener(const QString& address, quint16 port = k7::InstrumentPort);
  ~HangingListener();
  HangingListener(const HangingListener&) = delete;
  HangingListener& operator=(const HangingListener&) = delete;

 private:
  k7::SocketFd listener_;
  std::vector<k7::SocketFd> held_;
};

}  // namespace k7test
