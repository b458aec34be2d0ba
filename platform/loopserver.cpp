/*
 * Serves test connections over TCP: start() opens the listener through ListenTcp and a wake-up
 * pipe, then runs either one accepting thread or a pool of worker threads, each taking connections
 * through nextConnection(). Every handler gets a LoopConnection that carries the pipe's read end,
 * so its waits and sleeps watch the pipe beside the socket. stop() writes one byte that is never
 * read, so the pipe stays readable and every poll on it ends. It then joins the threads and only
 * afterwards closes the descriptors they were polling.
 */
#include "loopserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace k7 {

namespace {

// Reads errno, so it must be called right after the failing system call, before anything else can
// change errno.
QString systemError(const char* what) {
  return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                      QString::fromLocal8Bit(std::strerror(errno)));
}

// Always false, so a caller can fail with `return setError(...)`.
bool setError(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

// --- connection ------------------------------------------------------------------

LoopConnection::Wait LoopConnection::waitFor(short events, int timeoutMs) {
  const bool limited = timeoutMs >= 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd p[2] = {{wakeFd_, POLLIN, 0}, {socket_.get(), events, 0}};
    // After close() or abort() the socket is invalid, and only the pipe is polled: the wait then
    // ends only on a stop or the timeout.
    const int ready = ::poll(p, socket_ ? 2 : 1, PollTimeout(limited, deadline));
    if (ready < 0 && errno == EINTR) continue;
    // The wake-up pipe stays readable once the server stops.
    if (ready < 0 || (p[0].revents & POLLIN)) return Wait::Stopped;
    // A hang-up or error on the socket also counts as Ready; receive() then reports it as 0 or -1.
    return ready == 0 ? Wait::TimedOut : Wait::Ready;
  }
}

LoopConnection::Wait LoopConnection::waitReadable(int timeoutMs) {
  return waitFor(POLLIN, timeoutMs);
}

LoopConnection::Wait LoopConnection::sleep(int ms) {
  pollfd p{wakeFd_, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const int ready = ::poll(&p, 1, PollTimeout(true, deadline));
    if (ready < 0 && errno == EINTR) continue;
    // Any poll error other than EINTR is reported as Stopped.
    return ready == 0 ? Wait::TimedOut : Wait::Stopped;
  }
}

qint64 LoopConnection::receive(char* buffer, qint64 size) {
  for (;;) {
    const ssize_t got = ::recv(socket_.get(), buffer, static_cast<size_t>(size), 0);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

bool LoopConnection::sendAll(std::initializer_list<QByteArrayView> parts, int trickleMs,
                             int timeoutMs) {
  // Empty parts are dropped, so every entry holds at least one byte, which the one-byte send below
  // relies on.
  std::vector<iovec> left;
  for (const QByteArrayView part : parts)
    if (!part.isEmpty())
      left.push_back({const_cast<char*>(part.data()), static_cast<size_t>(part.size())});
  size_t first = 0;  // parts before it are sent; left[first] may be partly sent
  bool pause = false;
  while (first < left.size()) {
    // The pause is set only after a byte went out, so the first byte is not delayed.
    if (pause && sleep(trickleMs) == Wait::Stopped) return false;
    pause = false;
    // The timeout limits each wait for room, not the whole send.
    const Wait room = waitFor(POLLOUT, timeoutMs);
    if (room != Wait::Ready) return false;
    msghdr message{};
    iovec oneByte{left[first].iov_base, 1};
    if (trickleMs > 0) {
      message.msg_iov = &oneByte;
      message.msg_iovlen = 1;
    } else {
      message.msg_iov = left.data() + first;
      message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(left.size() - first);
    }
    // MSG_DONTWAIT keeps a send from blocking where the wake-up pipe is not watched; EAGAIN loops
    // back to the wait.
    const ssize_t sent = ::sendmsg(socket_.get(), &message, kNoSigPipeSendFlag | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    pause = trickleMs > 0 && sent > 0;
    size_t done = static_cast<size_t>(sent);
    while (first < left.size() && done >= left[first].iov_len) done -= left[first++].iov_len;
    if (first < left.size()) {
      left[first].iov_base = static_cast<char*>(left[first].iov_base) + done;
      left[first].iov_len -= done;
    }
  }
  return true;
}

void LoopConnection::shutdownWrite() {
  if (socket_) ::shutdown(socket_.get(), SHUT_WR);
}

void LoopConnection::abort() {
  if (!socket_) return;
  // Linger on with zero time makes the close send a reset and drop unsent data.
  const linger reset{1, 0};
  ::setsockopt(socket_.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  socket_.reset();
}

// --- server ----------------------------------------------------------------------

SocketFd ListenTcp(const QString& address, quint16 port, int backlog, QString* error) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  // inet_pton takes only dotted addresses, so "localhost" is mapped to the loopback address first.
  const QString host = address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
                           ? QStringLiteral("127.0.0.1")
                           : address;
  if (inet_pton(AF_INET, host.toLatin1().constData(), &a.sin_addr) != 1) {
    setError(error, QStringLiteral("not an IPv4 address: %1").arg(address));
    return {};
  }
  SocketFd fd = NewTcpSocket();
  if (!fd) {
    setError(error, systemError("socket"));
    return {};
  }
  // A server started again right after a stop must get its address back at once.
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    setError(error, systemError("bind") + QStringLiteral(" (%1:%2)").arg(address).arg(port));
    return {};
  }
  if (::listen(fd.get(), backlog) != 0) {
    setError(error, systemError("listen"));
    return {};
  }
  return fd;
}

bool LoopServer::start(const QString& address, quint16 port, int backlog, Dispatch dispatch,
                       Handler handler, QString* error) {
  if (running()) return setError(error, QStringLiteral("already running"));
  SocketFd listener = ListenTcp(address, port, backlog, error);
  if (!listener) return false;
  // Several threads may wait on it; the ones that lose the race must not block.
  if (!SetNonBlocking(listener.get(), true)) return setError(error, systemError("listener"));
  SocketFd wakeRead, wakeWrite;
  if (!NewPipe(wakeRead, wakeWrite) || !SetNonBlocking(wakeWrite.get(), true))
    return setError(error, systemError("pipe"));
  // With port 0 this learns the port the system picked, which port() then reports.
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &length);

  // Members change only after every step succeeded, so a failed start leaves the server as it was.
  listen_ = std::move(listener);
  wakeRead_ = std::move(wakeRead);
  wakeWrite_ = std::move(wakeWrite);
  port_ = ntohs(bound.sin_port);
  dispatch_ = dispatch;
  handler_ = std::move(handler);
  running_ = true;
  threadsStarted_ = 0;
  if (dispatch_ == Dispatch::OneAtATime) {
    acceptThread_ = std::thread(&LoopServer::acceptLoop, this);
  } else {
    std::lock_guard lock(workersMutex_);
    spawnWorkerLocked();
  }
  return true;
}

void LoopServer::stop() {
  if (!running()) return;
  // The pipe stays readable from now on, which ends every wait at once.
  const char byte = 's';
  while (::write(wakeWrite_.get(), &byte, 1) < 0 && errno == EINTR) {
  }
  if (acceptThread_.joinable()) acceptThread_.join();
  // A worker may still start another before it sees the stop; that one is joined too.
  for (;;) {
    std::unique_ptr<Worker> worker;
    {
      std::lock_guard lock(workersMutex_);
      if (workers_.empty()) break;
      worker = std::move(workers_.front());
      workers_.pop_front();
    }
    worker->thread.join();
  }
  idleWorkers_ = 0;
  // Descriptors are closed only after every thread is joined, because those threads poll them.
  listen_.reset();
  wakeRead_.reset();
  wakeWrite_.reset();
  handler_ = nullptr;
  running_ = false;
}

SocketFd LoopServer::nextConnection() {
  for (;;) {
    pollfd p[2] = {{wakeRead_.get(), POLLIN, 0}, {listen_.get(), POLLIN, 0}};
    const int ready = ::poll(p, 2, -1);
    // Any poll error other than EINTR ends serving as a stop does.
    if (ready < 0 && errno != EINTR) return {};
    if (p[0].revents & POLLIN) return {};
    // EINTR, or the listener woke without a connection: poll again.
    if (ready <= 0 || !(p[1].revents & POLLIN)) continue;
    // Empty when another thread took the connection first.
    if (SocketFd socket = AcceptFrom(listen_.get())) return socket;
  }
}

void LoopServer::acceptLoop() {
  // Each LoopConnection is destroyed at the end of its iteration, closing its socket before the
  // next accept.
  while (SocketFd socket = nextConnection()) {
    LoopConnection connection(std::move(socket), wakeRead_.get());
    handler_(connection);
  }
}

void LoopServer::spawnWorkerLocked() {
  // Threads that have finished are joined here, so they never pile up.
  for (auto it = workers_.begin(); it != workers_.end();) {
    // A worker sets done as its last step, so joining it waits at most for the thread to return.
    if ((*it)->done) {
      (*it)->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  auto worker = std::make_unique<Worker>();
  worker->thread = std::thread(&LoopServer::workerLoop, this, worker.get());
  workers_.push_back(std::move(worker));
  // A new worker counts as idle before it runs, so a second connection arriving at once starts no
  // extra thread.
  ++idleWorkers_;
  ++threadsStarted_;
}

void LoopServer::workerLoop(Worker* self) {
  while (SocketFd socket = nextConnection()) {
    {
      std::lock_guard lock(workersMutex_);
      // Someone must be ready for the next client while this one is served.
      if (--idleWorkers_ == 0) spawnWorkerLocked();
    }
    {
      LoopConnection connection(std::move(socket), wakeRead_.get());
      handler_(connection);
    }
    std::lock_guard lock(workersMutex_);
    // If two workers are already idle this one ends; stop() or the next spawn joins it.
    if (idleWorkers_ >= kMaxIdleWorkers) break;
    ++idleWorkers_;
  }
  self->done = true;
}

}  // namespace k7
