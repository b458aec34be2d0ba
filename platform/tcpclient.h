// A blocking, line-oriented TCP client (IPv4, POSIX sockets) with the behaviour the
// instrument link relies on: a time-limited connect, a per-wait read time-out, a
// maximum line length, 7-bit command lines and the failure messages below.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "instrument.h"
#include "socketfd.h"
#include "textrules.h"

namespace k7 {

// Every failure of the client; the message decides how the caller treats it.
class EIdException : public Exception {
 public:
  using Exception::Exception;
};
class EIdConnectTimeout : public EIdException {  // "Connect timed out."
 public:
  using EIdException::EIdException;
};
class EIdSocketError : public EIdException {  // "Socket Error # <n>\r\n<text>"
 public:
  using EIdException::EIdException;
};
class EIdResolveError : public EIdException {  // "Error resolving Address %s: %s (%d)"
 public:
  using EIdException::EIdException;
};
class EIdHostRequired : public EIdException {  // "A Host is required"
 public:
  using EIdException::EIdException;
};
class EIdConnClosedGracefully : public EIdException {  // "Connection Closed Gracefully."
 public:
  using EIdException::EIdException;
};
class EIdReadLnMaxLineLengthExceeded : public EIdException {  // "Max line length exceeded."
 public:
  using EIdException::EIdException;
};

class TIdTCPClient {
 public:
  // A name lookup: fills `ipv4` (network byte order) and returns 0, or returns the
  // resolver's error code and sets `reason`. Tests replace it to inject failures.
  using Resolver = std::function<int(const QString& host, quint32& ipv4, QString& reason)>;

  TIdTCPClient();
  ~TIdTCPClient();
  TIdTCPClient(const TIdTCPClient&) = delete;
  TIdTCPClient& operator=(const TIdTCPClient&) = delete;

  QString Host;
  int Port = InstrumentPort;
  int ConnectTimeout = 0;     // ms; 0 waits as long as the system does
  int ReadTimeout = 5000;     // ms, for each wait for more reply data; 0 waits for ever
  int MaxLineLength = 16384;  // bytes before the LF, a CR included; 0 for no limit

  // Resolves Host ("localhost" in any letter case is 127.0.0.1; a dotted IPv4 address
  // is taken as it is; other names go to the resolver) and connects within
  // ConnectTimeout. Throws an EIdException on failure.
  void Connect();
  // Host as an IPv4 address in network byte order, by the rules of Connect; throws
  // EIdResolveError when the resolver fails.
  quint32 ResolveHost() const;
  bool Connected() const { return fd_.valid(); }
  // Writes `line` and CR LF; a UTF-16 code unit above 0x7F, and a CR or LF inside the
  // line, is sent as the byte '?'.
  void WriteLn(const QString& line);
  // Reads up to the first LF (a CR right before it dropped; bytes from 0x80 up read
  // as U+FFFD). Returns the empty string when no data arrives within ReadTimeout.
  // Throws when the peer closes before the LF or MaxLineLength bytes pass without one.
  QString ReadLn();
  // ReadLn's line as the bytes that arrived, undecoded.
  QByteArray ReadLnBytes();
  // Closes the connection, dropping whatever is still unread. Never throws.
  void Disconnect();

  // An empty resolver restores the system's (getaddrinfo, IPv4).
  void SetResolver(Resolver resolver) { resolver_ = std::move(resolver); }

 private:
  SocketFd fd_;
  Resolver resolver_;
  QByteArray input_;  // received and not yet returned; dropped with the connection
};

// The 7-bit encoding of a command line (without the line end).
QByteArray EncodeCommandLine(const QString& line);
// The reply decoding: bytes below 0x80 as they are, every other byte as U+FFFD (the
// text rules' SevenBitText, which the curve reader quotes its fields with).
QString DecodeReplyLine(const char* data, qsizetype size);

}  // namespace k7
