/*
 * Implements the blocking line client. Connect resolves Host to one IPv4 address, connects a
 * non-blocking socket under a poll deadline, switches it back to blocking and only then stores it
 * in fd_. WriteLn encodes a command to 7-bit bytes and sends all of it. ReadLnBytes splits input_
 * at the first LF, polling and receiving in 64 KiB chunks until a line is complete, and leaves any
 * later bytes in input_ for the next read. Disconnect, or a new Connect, drops those bytes. Each
 * failure is thrown as an EIdException subclass whose message follows the header's forms.
 */
#include "tcpclient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace k7 {

namespace {

// Reading in large steps keeps a long curve reply to a handful of system calls.
constexpr qsizetype kReadChunk = 64 * 1024;

// strerror_r comes in two flavours (GNU returns the text, XSI fills the buffer).
[[maybe_unused]] const char* pickErrorText(int result, const char* buffer) {
  // The XSI form returns 0 after filling the buffer; on any other result the text is left empty.
  return result == 0 ? buffer : "";
}
[[maybe_unused]] const char* pickErrorText(const char* result, const char*) { return result; }

QString systemErrorText(int code) {
  // The same words on every system, since the link's caller looks for "time" in them.
  if (code == ETIMEDOUT) return QStringLiteral("Connection timed out.");
  char buffer[256] = {};
  const char* text = pickErrorText(strerror_r(code, buffer, sizeof buffer), buffer);
  // With no text, the socket error message ends right after its CR LF.
  if (text == nullptr || *text == '\0') return QString();
  return QString::fromLocal8Bit(text) + QLatin1Char('.');
}

[[noreturn]] void throwSocketError(int code) {
  throw EIdSocketError(
      QStringLiteral("Socket Error # %1\r\n%2").arg(code).arg(systemErrorText(code)));
}

int defaultResolve(const QString& host, quint32& ipv4, QString& reason) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const QByteArray name = host.toUtf8();
  const int rc = getaddrinfo(name.constData(), nullptr, &hints, &found);
  if (rc != 0) {
    // EAI_SYSTEM means the real cause is in errno.
    reason = rc == EAI_SYSTEM ? systemErrorText(errno) : QString::fromLocal8Bit(gai_strerror(rc));
    return rc;
  }
  // The first IPv4 entry is taken; the list is freed on both the found and the not-found path.
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      ipv4 = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      freeaddrinfo(found);
      return 0;
    }
  }
  freeaddrinfo(found);
  reason = QString::fromLocal8Bit(gai_strerror(EAI_NONAME));
  return EAI_NONAME;
}

}  // namespace

TIdTCPClient::TIdTCPClient() : resolver_(defaultResolve) {}

TIdTCPClient::~TIdTCPClient() { Disconnect(); }

quint32 TIdTCPClient::ResolveHost() const {
  in_addr address{};
  // "localhost" and dotted addresses never reach the resolver, so an injected resolver cannot make
  // them fail.
  if (Host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
    address.s_addr = htonl(INADDR_LOOPBACK);
  } else if (inet_pton(AF_INET, Host.toLatin1().constData(), &address) != 1) {
    quint32 ipv4 = 0;
    QString reason;
    // An empty resolver_ falls back to the system lookup.
    const int code = resolver_ ? resolver_(Host, ipv4, reason) : defaultResolve(Host, ipv4, reason);
    if (code != 0) {
      throw EIdResolveError(
          QStringLiteral("Error resolving Address %1: %2 (%3)").arg(Host, reason).arg(code));
    }
    address.s_addr = ipv4;
  }
  return address.s_addr;
}

void TIdTCPClient::Connect() {
  // Called first so that an old connection and its unread input are gone even when this attempt
  // throws.
  Disconnect();
  if (Host.isEmpty()) throw EIdHostRequired(QStringLiteral("A Host is required"));

  in_addr address{};
  address.s_addr = ResolveHost();

  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<quint16>(Port));
  peer.sin_addr = address;

  // Closed on every way out of here unless it becomes the connection.
  SocketFd socket = NewTcpSocket();
  if (!socket) throwSocketError(errno);
  const int fd = socket.get();
  if (!SetNonBlocking(fd, true)) throwSocketError(errno);

  // A non-blocking connect watched by poll, so the whole attempt keeps to ConnectTimeout.
  const bool limited = ConnectTimeout > 0;
  // A ConnectTimeout of 0 leaves limited false, and PollTimeout then gives -1, so the wait lasts
  // as long as the system's own connect.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(ConnectTimeout);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    // An interrupted connect goes on in the background, so it is watched like one in progress.
    if (errno != EINPROGRESS && errno != EINTR) throwSocketError(errno);
    for (;;) {
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, PollTimeout(limited, deadline));
      if (ready < 0) {
        if (errno == EINTR) continue;
        throwSocketError(errno);
      }
      if (ready == 0) throw EIdConnectTimeout(QStringLiteral("Connect timed out."));
      int error = 0;
      socklen_t length = sizeof error;
      // SO_ERROR carries the outcome of the background connect once the socket becomes writable.
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) throwSocketError(errno);
      if (error != 0) throwSocketError(error);
      break;
    }
  }
  // Back to blocking: writes block as usual, reads wait in poll with ReadTimeout.
  if (!SetNonBlocking(fd, false)) throwSocketError(errno);
  // Any throw above closes the socket through its owner and leaves fd_ empty.
  fd_ = std::move(socket);
  input_.clear();
}

void TIdTCPClient::WriteLn(const QString& line) {
  if (!fd_) throw EIdException(QStringLiteral("Not Connected"));
  QByteArray out = EncodeCommandLine(line);
  out.append("\r\n", 2);
  const char* data = out.constData();
  qsizetype left = out.size();
  while (left > 0) {
    const ssize_t sent = ::send(fd_.get(), data, static_cast<size_t>(left), kNoSigPipeSendFlag);
    if (sent < 0) {
      if (errno == EINTR) continue;
      throwSocketError(errno);
    }
    data += sent;
    left -= sent;
  }
}

QString TIdTCPClient::ReadLn() {
  const QByteArray line = ReadLnBytes();
  return DecodeReplyLine(line.constData(), line.size());
}

QByteArray TIdTCPClient::ReadLnBytes() {
  if (!fd_) throw EIdException(QStringLiteral("Not Connected"));
  // Keeps each poll round from searching the same bytes for an LF again.
  qsizetype scanned = 0;  // bytes of input_ already known to hold no LF
  for (;;) {
    const char* begin = input_.constData();
    const void* lf =
        scanned < input_.size()
            ? std::memchr(begin + scanned, '\n', static_cast<size_t>(input_.size() - scanned))
            : nullptr;
    const qsizetype lineEnd = lf ? static_cast<const char*>(lf) - begin : -1;
    const qsizetype unterminated = lf ? lineEnd : input_.size();
    // The limit counts the bytes before the LF. With 16384, an LF at index 16385 throws, and so
    // does a buffer of 16385 bytes with no LF yet, without waiting for more.
    if (MaxLineLength > 0 && unterminated > MaxLineLength) {
      throw EIdReadLnMaxLineLengthExceeded(QStringLiteral("Max line length exceeded."));
    }
    if (lf) {
      qsizetype length = lineEnd;
      if (length > 0 && begin[length - 1] == '\r') --length;
      QByteArray line;
      // Moving the buffer avoids a copy of what is often a long curve reply.
      if (lineEnd + 1 == input_.size()) {
        // The usual case: the line is all that arrived, so it is handed over as it is.
        line = std::move(input_);
        input_.clear();
        line.truncate(length);
      } else {
        line = QByteArray(begin, length);
        input_.remove(0, lineEnd + 1);
      }
      return line;
    }
    scanned = input_.size();

    pollfd p{fd_.get(), POLLIN, 0};
    // The time-out applies to each wait, so a slow reply that keeps arriving is never cut off.
    const int ready = ::poll(&p, 1, ReadTimeout > 0 ? ReadTimeout : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throwSocketError(errno);
    }
    // A partial line stays in input_ and is completed by the next call.
    if (ready == 0) return QByteArray();  // nothing more within ReadTimeout: no reply

    // Doubling the capacity keeps repeated growth cheap on long replies.
    if (input_.capacity() - input_.size() < kReadChunk) {
      input_.reserve(std::max(input_.capacity() * 2, input_.size() + kReadChunk));
    }
    const qsizetype old = input_.size();
    input_.resize(old + kReadChunk);
    const ssize_t got = ::recv(fd_.get(), input_.data() + old, static_cast<size_t>(kReadChunk), 0);
    // The buffer is opened by a whole chunk for recv, then cut back to the bytes that came.
    input_.resize(old + std::max<ssize_t>(got, 0));
    // The peer closed before an LF: the partial line is dropped with the error.
    if (got == 0) {
      input_.clear();
      throw EIdConnClosedGracefully(QStringLiteral("Connection Closed Gracefully."));
    }
    if (got < 0) {
      // EAGAIN or EWOULDBLOCK makes the loop poll again instead of failing.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      throwSocketError(errno);
    }
  }
}

void TIdTCPClient::Disconnect() {
  fd_.reset();
  input_.clear();
}

QByteArray EncodeCommandLine(const QString& line) {
  // Each UTF-16 code unit becomes exactly one byte, so a surrogate pair is sent as two '?'.
  QByteArray out(line.size(), Qt::Uninitialized);
  char* d = out.data();
  for (const QChar c : line) {
    const char16_t u = c.unicode();
    // A line end inside the command would split it into two instrument commands.
    *d++ = (u < 0x80 && u != u'\r' && u != u'\n') ? static_cast<char>(u) : '?';
  }
  return out;
}

QString DecodeReplyLine(const char* data, qsizetype size) {
  return SevenBitText(QByteArrayView(data, size));
}

}  // namespace k7
