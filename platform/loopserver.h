// A small TCP server for the stand-ins of the instrument (the simulator and the tests'
// fake instrument): it listens on one IPv4 address and hands every connection to a
// handler, either one after another on one thread or each on a thread of its own.
// stop() ends every wait of every connection at once, closes them and joins every
// thread. POSIX only (poll, a wake-up pipe), the same on macOS.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "socketfd.h"

namespace k7 {

// One accepted connection as its handler sees it. The socket is closed when the
// handler returns, unless the handler closed it before.
class LoopConnection {
 public:
  enum class Wait { Ready, TimedOut, Stopped };

  LoopConnection(SocketFd socket, int wakeFd) : socket_(std::move(socket)), wakeFd_(wakeFd) {}

  int fd() const { return socket_.get(); }
  // Until data or the peer's close can be read; timeoutMs < 0 waits for ever.
  Wait waitReadable(int timeoutMs);
  // Waits the given time, unless the server stops first.
  Wait sleep(int ms);
  // What is there to read, at most `size` bytes: 0 when the peer has closed, -1 on an
  // error.
  qint64 receive(char* buffer, qint64 size);
  // Sends the parts one after another as one stream, in as few system calls as the
  // socket takes; with trickleMs > 0 one byte at a time with that pause between bytes.
  // False when the peer is gone, the server stops, or no room came for timeoutMs
  // (< 0: no limit).
  bool sendAll(std::initializer_list<QByteArrayView> parts, int trickleMs = 0, int timeoutMs = -1);
  void shutdownWrite();
  // Closes at once with a reset (RST) instead of the orderly close.
  void abort();
  void close() { socket_.reset(); }

 private:
  Wait waitFor(short events, int timeoutMs);

  SocketFd socket_;
  int wakeFd_;
};

class LoopServer {
 public:
  enum class Dispatch {
    // On the accepting thread: the next connection waits for this one.
    OneAtATime,
    // Each on a thread of its own, so a slow one holds up no other. The threads stay
    // for later connections and wait on the listener themselves: starting a thread for
    // every connection costs more than the answer to a short command.
    ThreadEach,
  };
  using Handler = std::function<void(LoopConnection&)>;

  LoopServer() = default;
  ~LoopServer() { stop(); }
  LoopServer(const LoopServer&) = delete;
  LoopServer& operator=(const LoopServer&) = delete;

  // Listens on `address` ("localhost" or a dotted IPv4 address) and `port` (0 picks a
  // free one) and starts serving. False with the reason in `error` when it cannot.
  bool start(const QString& address, quint16 port, int backlog, Dispatch dispatch, Handler handler,
             QString* error = nullptr);
  // Wakes every wait, closes every connection and the listener, joins every thread.
  void stop();
  bool running() const { return running_; }
  quint16 port() const { return port_; }
  // Connection threads started since start(): with ThreadEach, far fewer than the
  // connections served one after another.
  int threadsStarted() const {
    std::lock_guard lock(workersMutex_);
    return threadsStarted_;
  }

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  // Threads kept waiting for the next connection at most.
  static constexpr int kMaxIdleWorkers = 2;

  void acceptLoop();
  void workerLoop(Worker* self);
  void spawnWorkerLocked();
  // The next connection, or an invalid socket on stop (waits for ever otherwise).
  SocketFd nextConnection();

  Dispatch dispatch_ = Dispatch::OneAtATime;
  Handler handler_;
  bool running_ = false;
  SocketFd listen_;
  SocketFd wakeRead_;
  SocketFd wakeWrite_;
  quint16 port_ = 0;
  std::thread acceptThread_;         // OneAtATime
  mutable std::mutex workersMutex_;  // workers_, idleWorkers_, threadsStarted_
  std::list<std::unique_ptr<Worker>> workers_;
  int idleWorkers_ = 0;
  int threadsStarted_ = 0;
};

// A listening TCP socket on `address`:`port` (see LoopServer::start); invalid with the
// reason in `error` when the address is not IPv4 or cannot be bound.
SocketFd ListenTcp(const QString& address, quint16 port, int backlog, QString* error = nullptr);

}  // namespace k7
