/*
 * Creates TCP sockets, accepted connections and pipes that child processes do not inherit and that
 * raise no SIGPIPE where SO_NOSIGPIPE exists, and hands each descriptor to a SocketFd owner. Where
 * the system has no atomic close-on-exec flag, the flag is set by fcntl right after creation.
 * AcceptFrom also retries when a signal interrupts it, and outside Linux it clears the O_NONBLOCK
 * the connection takes from its listener. PollTimeout turns a deadline into poll's millisecond
 * argument.
 */
#include "socketfd.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>

namespace k7 {

namespace {

[[maybe_unused]] void setCloseOnExec(int fd) {
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD, 0) | FD_CLOEXEC);
}

void setNoSigPipe([[maybe_unused]] int fd) {
#ifdef SO_NOSIGPIPE
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

}  // namespace

void SocketFd::reset(int fd) noexcept {
  // Resetting to the number already held leaves it open, so reset(get()) closes nothing.
  if (fd_ >= 0 && fd_ != fd) {
    // close may overwrite errno; restoring it lets a caller still read the errno of the call that
    // failed before this owner was reset or destroyed.
    const int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

SocketFd NewTcpSocket() {
#ifdef SOCK_CLOEXEC
  // Atomic where the system allows it: a process started meanwhile on another thread
  // never inherits the socket.
  SocketFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
#else
  SocketFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  if (fd) setCloseOnExec(fd.get());
#endif
  if (fd) setNoSigPipe(fd.get());
  return fd;
}

SocketFd AcceptFrom(int listenFd) {
  for (;;) {
#if defined(__linux__)
    SocketFd fd(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
#else
    SocketFd fd(::accept(listenFd, nullptr, nullptr));
    if (fd) setCloseOnExec(fd.get());
#endif
    // Only EINTR is retried; any other failure returns the invalid owner with errno as accept left
    // it.
    if (!fd && errno == EINTR) continue;
    if (fd) {
      setNoSigPipe(fd.get());
#if !defined(__linux__)
      // BSD systems hand the listener's O_NONBLOCK on to the connection; Linux does not.
      SetNonBlocking(fd.get(), false);
#endif
    }
    return fd;
  }
}

bool NewPipe(SocketFd& readEnd, SocketFd& writeEnd) {
  int fds[2];
#if defined(__linux__)
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
#else
  if (::pipe(fds) != 0) return false;
  setCloseOnExec(fds[0]);
  setCloseOnExec(fds[1]);
#endif
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return true;
}

bool SetNonBlocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

int PollTimeout(bool limited, std::chrono::steady_clock::time_point deadline) {
  if (!limited) return -1;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // For example, 2.3 ms left rounds up to 3; a deadline already passed gives a negative count and
  // so 0, and poll returns at once.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace k7
