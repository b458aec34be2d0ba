#include "fake_instrument.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace k7test {

namespace {

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

std::runtime_error failure(const QString& what, const QString& address) {
  return std::runtime_error(QStringLiteral("%1 %2: %3")
                                .arg(what, address, QString::fromLocal8Bit(std::strerror(errno)))
                                .toStdString());
}

sockaddr_in loopback(const QString& address, quint16 port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr) != 1 ||
      (ntohl(a.sin_addr.s_addr) >> 24) != 127) {
    throw std::runtime_error("not a loopback address: " + address.toStdString());
  }
  return a;
}

int listenOn(const QString& address, quint16 port, int backlog) {
  const sockaddr_in a = loopback(address, port);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw failure(QStringLiteral("socket"), address);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd, backlog) != 0) {
    const auto error = failure(QStringLiteral("listen on"), address);
    ::close(fd);
    throw error;
  }
  return fd;
}

void noSigPipe([[maybe_unused]] int fd) {
#ifdef SO_NOSIGPIPE
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

enum class Wait { Ready, TimedOut, Woken };

// Waits for `fd` to become readable (fd < 0: only for the time), or for Stop.
Wait waitFor(int fd, int wakeFd, int timeoutMs) {
  for (;;) {
    pollfd p[2] = {{wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
    const int ready = ::poll(p, fd >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (p[0].revents & POLLIN)) return Wait::Woken;
    return ready == 0 ? Wait::TimedOut : Wait::Ready;
  }
}

bool sendAll(int fd, const char* data, qsizetype size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, static_cast<size_t>(size), kSendFlags);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += sent;
    size -= sent;
  }
  return true;
}

}  // namespace

FakeResponse FakeResponse::Line(const QString& line) {
  return Raw(line.toUtf8() + QByteArrayLiteral("\r\n"));
}

FakeResponse FakeResponse::Raw(const QByteArray& bytes) {
  FakeResponse r;
  r.bytes = bytes;
  return r;
}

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

FakeResponse FakeResponse::ThenClose() const {
  FakeResponse r = *this;
  r.closeAfter = true;
  return r;
}

FakeInstrument::FakeInstrument(const QString& address, quint16 port)
    : address_(address), port_(port), unknown_(FakeResponse::Line(QString())) {
  Start();
}

FakeInstrument::~FakeInstrument() { Stop(); }

void FakeInstrument::Start() {
  if (thread_.joinable()) return;
  listenFd_ = listenOn(address_, port_, SOMAXCONN);
  if (::pipe(wakePipe_) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    throw failure(QStringLiteral("pipe for"), address_);
  }
  thread_ = std::thread(&FakeInstrument::Serve, this, listenFd_, wakePipe_[0]);
}

void FakeInstrument::Stop() {
  if (!thread_.joinable()) return;
  // The pipe stays readable, so every wait of the serving thread ends at once.
  const char byte = 0;
  while (::write(wakePipe_[1], &byte, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
  listenFd_ = wakePipe_[0] = wakePipe_[1] = -1;
}

bool FakeInstrument::Running() const { return thread_.joinable(); }

void FakeInstrument::SetReply(const QString& command, const QString& line) {
  SetResponse(command, FakeResponse::Line(line));
}

void FakeInstrument::SetRawReply(const QString& command, const QByteArray& bytes) {
  SetResponse(command, FakeResponse::Raw(bytes));
}

void FakeInstrument::SetResponse(const QString& command, const FakeResponse& response) {
  std::lock_guard lock(mutex_);
  defaults_.insert(command, response);
}

void FakeInstrument::QueueReply(const QString& command, const QString& line) {
  QueueResponse(command, FakeResponse::Line(line));
}

void FakeInstrument::QueueRawReply(const QString& command, const QByteArray& bytes) {
  QueueResponse(command, FakeResponse::Raw(bytes));
}

void FakeInstrument::QueueResponse(const QString& command, const FakeResponse& response) {
  std::lock_guard lock(mutex_);
  queued_[command].push_back(response);
}

void FakeInstrument::SetUnknownResponse(const FakeResponse& response) {
  std::lock_guard lock(mutex_);
  unknown_ = response;
}

void FakeInstrument::ClearScript() {
  std::lock_guard lock(mutex_);
  defaults_.clear();
  queued_.clear();
  unknown_ = FakeResponse::Line(QString());
}

QStringList FakeInstrument::Received() const {
  std::lock_guard lock(mutex_);
  QStringList lines;
  lines.reserve(received_.size());
  for (const QByteArray& line : received_) lines.append(QString::fromLatin1(line));
  return lines;
}

QList<QByteArray> FakeInstrument::ReceivedBytes() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void FakeInstrument::ClearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

bool FakeInstrument::WaitForCommands(int count, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return received_.size() >= count; });
}

int FakeInstrument::ConnectionsAccepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

int FakeInstrument::ConnectionsFinished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

bool FakeInstrument::WaitForConnectionsFinished(int count, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return finished_ >= count; });
}

FakeResponse FakeInstrument::Pick(const QString& command) {
  std::lock_guard lock(mutex_);
  auto queue = queued_.find(command);
  if (queue != queued_.end() && !queue->empty()) {
    FakeResponse r = queue->front();
    queue->pop_front();
    return r;
  }
  const auto found = defaults_.constFind(command);
  return found != defaults_.cend() ? *found : unknown_;
}

void FakeInstrument::Serve(int listenFd, int wakeFd) {
  for (;;) {
    if (waitFor(listenFd, wakeFd, -1) == Wait::Woken) return;
    const int fd = ::accept(listenFd, nullptr, nullptr);
    if (fd < 0) continue;
    noSigPipe(fd);
    {
      std::lock_guard lock(mutex_);
      ++accepted_;
    }
    ServeConnection(fd, wakeFd);
    ::close(fd);
    {
      std::lock_guard lock(mutex_);
      ++finished_;
    }
    changed_.notify_all();
  }
}

void FakeInstrument::ServeConnection(int fd, int wakeFd) {
  QByteArray pending;
  for (;;) {
    qsizetype lf;
    while ((lf = pending.indexOf('\n')) >= 0) {
      QByteArray line = pending.left(lf);
      pending.remove(0, lf + 1);
      if (line.endsWith('\r')) line.chop(1);
      const FakeResponse response = Pick(QString::fromLatin1(line));
      {
        std::lock_guard lock(mutex_);
        received_.append(line);
      }
      changed_.notify_all();
      if (!Perform(fd, wakeFd, response)) return;
    }
    if (waitFor(fd, wakeFd, -1) == Wait::Woken) return;
    char chunk[4096];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    pending.append(chunk, got);
  }
}

// Sends one response; false when the connection is over.
bool FakeInstrument::Perform(int fd, int wakeFd, const FakeResponse& response) {
  if (response.neverAnswer) {
    // Hold the connection, reading and discarding, until the client leaves or Stop.
    for (;;) {
      if (waitFor(fd, wakeFd, -1) == Wait::Woken) return false;
      char chunk[4096];
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got == 0 || (got < 0 && errno != EINTR)) return false;
    }
  }
  if (response.delayMs > 0 && waitFor(-1, wakeFd, response.delayMs) == Wait::Woken) return false;
  if (response.trickleMs > 0) {
    for (qsizetype i = 0; i < response.bytes.size(); ++i) {
      if (i > 0 && waitFor(-1, wakeFd, response.trickleMs) == Wait::Woken) return false;
      if (!sendAll(fd, response.bytes.constData() + i, 1)) return false;
    }
  } else if (!sendAll(fd, response.bytes.constData(), response.bytes.size())) {
    return false;
  }
  if (response.resetAfter) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    return false;
  }
  return !response.closeAfter;
}

HangingListener::HangingListener(const QString& address, quint16 port) {
  // Backlog 0 still queues one connection; once that is there, further SYNs are dropped.
  listenFd_ = listenOn(address, port, 0);
  const sockaddr_in a = loopback(address, port);
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) break;
    held_.push_back(fd);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) continue;
    if (errno != EINPROGRESS) break;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 200) == 0) return;  // this one hangs: the queue is full
  }
  Close();
  throw std::runtime_error("could not fill the accept queue on " + address.toStdString());
}

HangingListener::~HangingListener() { Close(); }

void HangingListener::Close() {
  for (const int fd : held_) ::close(fd);
  held_.clear();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
}

}  // namespace k7test
