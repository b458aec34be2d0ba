// One owner for a socket (or pipe) descriptor, and the few socket settings that every
// socket of this program and its tools gets, the same on Linux and macOS.
#pragma once

#include <sys/socket.h>

#include <chrono>

namespace k7 {

// Closes its descriptor exactly once: when it is destroyed or reset. It can be moved,
// never copied, so no two owners ever close the same number.
class SocketFd {
 public:
  SocketFd() noexcept = default;
  explicit SocketFd(int fd) noexcept : fd_(fd) {}
  ~SocketFd() { reset(); }
  SocketFd(const SocketFd&) = delete;
  SocketFd& operator=(const SocketFd&) = delete;
  SocketFd(SocketFd&& other) noexcept : fd_(other.release()) {}
  SocketFd& operator=(SocketFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }
  // Gives the descriptor up without closing it.
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held so far (errno is kept) and takes `fd`.
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

// Flags for send(): no SIGPIPE on a write to a closed peer where the call can say so;
// elsewhere (macOS) NewTcpSocket and AcceptFrom set SO_NOSIGPIPE on the socket.
#ifdef MSG_NOSIGNAL
inline constexpr int kNoSigPipeSendFlag = MSG_NOSIGNAL;
#else
inline constexpr int kNoSigPipeSendFlag = 0;
#endif

// A TCP/IPv4 socket that child processes do not inherit and that raises no SIGPIPE;
// invalid (errno set) on failure.
SocketFd NewTcpSocket();
// The next connection waiting on `listenFd`, with the same settings; invalid (errno
// set) when there is none or on failure.
SocketFd AcceptFrom(int listenFd);
// A pipe whose two ends child processes do not inherit; false (errno set) on failure.
bool NewPipe(SocketFd& readEnd, SocketFd& writeEnd);
bool SetNonBlocking(int fd, bool on);

// The time-out for poll() that ends at `deadline`: the milliseconds left, at least 0 and
// rounded up, so that a time limit is never cut short by a fraction of a millisecond; -1
// (wait for ever) when the wait is not `limited`.
int PollTimeout(bool limited, std::chrono::steady_clock::time_point deadline);

}  // namespace k7
