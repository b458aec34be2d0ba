#include "fake_instrument.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace k7test {

namespace {

using Wait = k7::LoopConnection::Wait;

sockaddr_in loopback(const QString& address, quint16 port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  // inet_pton returns 1 only on a successful parse; shifting the host-order address right by 24
  // leaves the first octet.
  if (inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr) != 1 ||
      (ntohl(a.sin_addr.s_addr) >> 24) != 127) {
    throw std::runtime_error("not a loopback address: " + address.toStdString());
  }
  return a;
}

}  // namespace

// "OK" becomes the four bytes O K CR LF; an empty line becomes just CR LF.
FakeResponse FakeResponse::Line(const QString& line) {
  return Raw(line.toUtf8() + QByteArrayLiteral("\r\n"));
}

FakeResponse FakeResponse::Raw(const QByteArray& bytes) {
  FakeResponse r;
  r.bytes = bytes;
  return r;
}

// Perform checks neverAnswer before any other field, so delay, bytes and close flags are ignored
// for this response.
FakeResponse FakeResponse::Silent() {
  FakeResponse r;
  r.neverAnswer = true;
  return r;
}

FakeResponse FakeResponse::CloseWithoutReply() {
  FakeResponse r;
  r.closeAfter = true;
  return r;
}

// With no bytes, sendAll has nothing to send and Perform goes straight to the abort.
FakeResponse FakeResponse::ResetWithoutReply() {
  FakeResponse r;
  r.resetAfter = true;
  return r;
}

FakeResponse FakeResponse::Delayed(int delayMs, const QString& line) {
  FakeResponse r = Line(line);
  r.delayMs = delayMs;
  return r;
}

FakeResponse FakeResponse::Trickle(const QByteArray& bytes, int perByteMs) {
  FakeResponse r = Raw(bytes);
  r.trickleMs = perByteMs;
  return r;
}

// Keeps bytes, delay and trickle, so Delayed(50, "X").ThenClose() answers late and then closes.
FakeResponse FakeResponse::ThenClose() const {
  FakeResponse r = *this;
  r.closeAfter = true;
  return r;
}

void InstrumentScript::SetReply(const QString& command, const QString& line) {
  SetResponse(command, FakeResponse::Line(line));
}

void InstrumentScript::SetRawReply(const QString& command, const QByteArray& bytes) {
  SetResponse(command, FakeResponse::Raw(bytes));
}

// QHash::insert overwrites, so a later default for the same command replaces the earlier one.
void InstrumentScript::SetResponse(const QString& command, const FakeResponse& response) {
  std::lock_guard lock(scriptMutex_);
  defaults_.insert(command, response);
}

void InstrumentScript::QueueReply(const QString& command, const QString& line) {
  QueueResponse(command, FakeResponse::Line(line));
}

void InstrumentScript::QueueRawReply(const QString& command, const QByteArray& bytes) {
  QueueResponse(command, FakeResponse::Raw(bytes));
}

// operator[] creates the deque on first use; push_back at the tail and pop_front in Pick give
// first-in, first-out order.
void InstrumentScript::QueueResponse(const QString& command, const FakeResponse& response) {
  std::lock_guard lock(scriptMutex_);
  queued_[command].push_back(response);
}

void InstrumentScript::SetUnknownResponse(const FakeResponse& response) {
  std::lock_guard lock(scriptMutex_);
  unknown_ = response;
}

void InstrumentScript::ClearScript() {
  std::lock_guard lock(scriptMutex_);
  defaults_.clear();
  queued_.clear();
  // Restores the catch-all to its initial value, a bare CR LF.
  unknown_ = FakeResponse::Line(QString());
}

// Emptied queues stay in the hash, so the empty() check is what lets them fall through to the
// default and then the catch-all.
FakeResponse InstrumentScript::Pick(const QString& command) {
  std::lock_guard lock(scriptMutex_);
  auto queue = queued_.find(command);
  if (queue != queued_.end() && !queue->empty()) {
    FakeResponse r = queue->front();
    queue->pop_front();
    return r;
  }
  const auto found = defaults_.constFind(command);
  return found != defaults_.cend() ? *found : unknown_;
}
QStringList InstrumentRecord::Received() const {
  std::lock_guard lock(mutex_);
  QStringList lines;
  lines.reserve(received_.size());
  // Latin-1 maps each byte to one character, so no received byte is dropped or merged.
  for (const QByteArray& line : received_) lines.append(QString::fromLatin1(line));
  return lines;
}

QList<QByteArray> InstrumentRecord::ReceivedBytes() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void InstrumentRecord::ClearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

bool InstrumentRecord::WaitForCommands(int count, int timeoutMs) const {
  return WaitUntil([this, count] { return received_.size() >= count; }, timeoutMs);
}

int InstrumentRecord::ConnectionsAccepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

int InstrumentRecord::ConnectionsFinished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

bool InstrumentRecord::WaitForConnectionsFinished(int count, int timeoutMs) const {
  return WaitUntil([this, count] { return finished_ >= count; }, timeoutMs);
}

// Notifying after the lock is released means woken waiters do not block straight away on the
// mutex.
void InstrumentRecord::RecordAccepted() {
  {
    std::lock_guard lock(mutex_);
    ++accepted_;
  }
  changed_.notify_all();
}

void InstrumentRecord::RecordLine(const QByteArray& line) {
  {
    std::lock_guard lock(mutex_);
    received_.append(line);
  }
  changed_.notify_all();
}

void InstrumentRecord::RecordFinished() {
  {
    std::lock_guard lock(mutex_);
    ++finished_;
  }
  changed_.notify_all();
}

// wait_for runs `done` with the lock held and re-checks it after spurious wakeups; at the timeout
// it returns the predicate's final value, so timeoutMs 0 is a single check.
bool InstrumentRecord::WaitUntil(const std::function<bool()>& done, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

bool InstrumentRecord::Holds(const std::function<bool()>& done) const {
  std::lock_guard lock(mutex_);
  return done();
}

FakeInstrument::FakeInstrument(const QString& address, quint16 port)
    : address_(address), port_(port) {
  Start();
}

FakeInstrument::~FakeInstrument() { Stop(); }

// Calling it while already running does nothing. loopback is called only for its check, so a bad
// address throws before anything listens.
void FakeInstrument::Start() {
  if (server_.running()) return;
  loopback(address_, port_);
  QString error;
  if (!server_.start(
          address_, port_, SOMAXCONN, k7::LoopServer::Dispatch::OneAtATime,
          [this](k7::LoopConnection& c) { Serve(c); }, &error)) {
    throw std::runtime_error("listen on " + address_.toStdString() + ": " + error.toStdString());
  }
}

// Closing the listener and any open connection; a waiting client reads the close.
void FakeInstrument::Stop() { server_.stop(); }

bool FakeInstrument::Running() const { return server_.running(); }

// The finish is counted only after close, so a test waiting on ConnectionsFinished sees the
// connection closed on this side.
void FakeInstrument::Serve(k7::LoopConnection& connection) {
  RecordAccepted();
  ServeConnection(connection);
  connection.close();
  RecordFinished();
}

// `pending` carries bytes across receives: a line split over two chunks waits for its LF, and
// "A\r\nB\n" in one chunk yields "A" then "B" in order. A trailing fragment with no LF is never
// recorded or answered.
void FakeInstrument::ServeConnection(k7::LoopConnection& connection) {
  QByteArray pending;
  for (;;) {
    qsizetype lf;
    while ((lf = pending.indexOf('\n')) >= 0) {
      QByteArray line = pending.left(lf);
      pending.remove(0, lf + 1);
      if (line.endsWith('\r')) line.chop(1);
      // The pick happens before the line is recorded, so once a waiting test sees the line, the
      // script has already been consulted and edits made after that apply only to later lines.
      const FakeResponse response = Pick(QString::fromLatin1(line));
      RecordLine(line);
      if (!Perform(connection, response)) return;
    }
    // Any wait result other than Ready, or a receive of zero or less, ends the connection.
    if (connection.waitReadable(-1) != Wait::Ready) return;
    char chunk[4096];
    const qint64 got = connection.receive(chunk, sizeof chunk);
    if (got <= 0) return;
    pending.append(chunk, got);
  }
}

// Sends one response; false when the connection is over.
bool FakeInstrument::Perform(k7::LoopConnection& connection, const FakeResponse& response) {
  if (response.neverAnswer) {
    // Hold the connection, reading and discarding, until the client leaves or Stop.
    char chunk[4096];
    while (connection.waitReadable(-1) == Wait::Ready &&
           connection.receive(chunk, sizeof chunk) > 0) {
    }
    return false;
  }
  // A sleep interrupted by the server stopping ends the connection before any byte is sent.
  if (response.delayMs > 0 && connection.sleep(response.delayMs) == Wait::Stopped) return false;
  if (!connection.sendAll({response.bytes}, response.trickleMs)) return false;
  // A reset takes precedence over closeAfter.
  if (response.resetAfter) {
    connection.abort();
    return false;
  }
  return !response.closeAfter;
}

// The parsed address is also what the raw connects below dial.
HangingListener::HangingListener(const QString& address, quint16 port) {
  const sockaddr_in a = loopback(address, port);
  // Backlog 0 still queues one connection; once that is there, further SYNs are dropped.
  QString error;
  listener_ = k7::ListenTcp(address, port, 0, &error);
  if (!listener_)
    throw std::runtime_error("listen on " + address.toStdString() + ": " + error.toStdString());
  // Every socket is kept in held_ so its queued connection stays. An immediate connect is already
  // queued; EINPROGRESS is followed by a 200 ms poll for writability, and a timeout means that SYN
  // was dropped.
  for (int attempt = 0; attempt < 16; ++attempt) {
    k7::SocketFd fd = k7::NewTcpSocket();
    if (!fd) break;
    k7::SetNonBlocking(fd.get(), true);
    const int rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
    // errno is saved at once, before any later call could overwrite it.
    const int code = errno;
    const int raw = fd.get();
    held_.push_back(std::move(fd));
    if (rc == 0) continue;
    if (code != EINPROGRESS) break;
    pollfd p{raw, POLLOUT, 0};
    if (::poll(&p, 1, 200) == 0) return;  // this one hangs: the queue is full
  }
  // The destructor does not run when a constructor throws, so the sockets and the listener are
  // released here first.
  held_.clear();
  listener_.reset();
  throw std::runtime_error("could not fill the accept queue on " + address.toStdString());
}

// Members are destroyed in reverse order of declaration, so held_ goes before listener_.
HangingListener::~HangingListener() = default;

}  // namespace k7test
