// The link's line reader on any byte stream a peer sends before it closes: a real client
// against a loopback peer of the fuzz block (run it in a network namespace of its own),
// the peer sending from a thread of its own while the client reads, so a stream may run
// far past the link's 256,000-byte line limit. The lines, the line-length refusal and the
// closing come out exactly as a plain reading of the bytes says; through the link's own
// exchange, the reply is the first line, reduced when it is a busy reply, or nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "link.h"
#include "loopback_plan.h"
#include "reference_rules.h"
#include "tcpclient.h"

namespace {

int g_listener = -1;
QString g_host;
int g_port = 0;

// The link's limit: a reply line may hold this many bytes before its LF.
constexpr int kLinkLineLimit = 256000;
// Streams go a little beyond it, never without bound.
constexpr size_t kMaxStream = 2 * kLinkLineLimit;

enum class End { Line, TooLong, Closed };
struct Expected {
  std::vector<QByteArray> lines;
  End end = End::Closed;
};

// The plain reading: lines end at LF, a CR before the LF is dropped, the rest of the bytes
// after the last LF is lost with the closing; a line (CR included) or rest longer than
// maxLength is refused.
Expected plainReading(const QByteArray& data, int maxLength) {
  Expected e;
  qsizetype start = 0;
  for (;;) {
    qsizetype lf = data.indexOf('\n', start);
    const qsizetype length = (lf < 0 ? data.size() : lf) - start;
    if (maxLength > 0 && length > maxLength) {
      e.end = End::TooLong;
      return e;
    }
    if (lf < 0) {
      e.end = End::Closed;
      return e;
    }
    qsizetype kept = length;
    if (kept > 0 && data[start + kept - 1] == '\r') --kept;
    e.lines.push_back(data.mid(start, kept));
    start = lf + 1;
  }
}

// The stream an input stands for: its bytes, except that ESC, a byte b and two count bytes
// stand for a run of b: the count as it is below 0x8000, else its low 15 bits times 16 (up
// to half a megabyte), so that a few bytes reach the line limit exactly or just past it.
QByteArray stream(const uint8_t* data, size_t size) {
  QByteArray s;
  for (size_t i = 0; i < size && size_t(s.size()) < kMaxStream; ++i) {
    if (data[i] == 0x1B && i + 3 < size) {
      const unsigned count = unsigned(data[i + 2]) << 8 | data[i + 3];
      const size_t run = count < 0x8000 ? count : size_t(count & 0x7FFF) * 16;
      s.append(qsizetype(std::min(run, kMaxStream - size_t(s.size()))), char(data[i + 1]));
      i += 3;
    } else {
      s.append(char(data[i]));
    }
  }
  return s;
}

// The peer: the whole stream, then the closing; a client that stops reading early resets
// the connection, which ends the sending.
void sendAndClose(int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  size_t left = size_t(bytes.size());
  while (left > 0) {
    const ssize_t sent = ::send(fd, p, left, MSG_NOSIGNAL);
    if (sent <= 0) break;
    p += sent;
    left -= size_t(sent);
  }
  ::shutdown(fd, SHUT_WR);
  // Whatever the client still sends (its command line) is read, so that the closing is an
  // orderly one and not a reset that could drop the stream's end.
  char sink[4096];
  while (::recv(fd, sink, sizeof sink, 0) > 0) {
  }
  ::close(fd);
}

void checkReadLn(k7::TIdTCPClient& client, const Expected& expected) {
  size_t read = 0;
  End end = End::Line;
  while (end == End::Line) {
    try {
      const QString line = client.ReadLn();
      K7_FUZZ_CHECK(read < expected.lines.size());
      const QByteArray& bytes = expected.lines[read];
      K7_FUZZ_CHECK(line == k7::DecodeReplyLine(bytes.constData(), bytes.size()));
      ++read;
    } catch (const k7::EIdReadLnMaxLineLengthExceeded&) {
      end = End::TooLong;
    } catch (const k7::EIdConnClosedGracefully&) {
      end = End::Closed;
    }
  }
  K7_FUZZ_CHECK(read == expected.lines.size());
  K7_FUZZ_CHECK(end == expected.end);
  client.Disconnect();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_host = k7test::LoopbackAddress("fuzz", 0);
  g_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  K7_FUZZ_CHECK(g_listener >= 0);
  const int on = 1;
  ::setsockopt(g_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;  // any free port: the client is told which
  K7_FUZZ_CHECK(inet_pton(AF_INET, g_host.toLatin1().constData(), &address.sin_addr) == 1);
  K7_FUZZ_CHECK(::bind(g_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
  K7_FUZZ_CHECK(::listen(g_listener, 4) == 0);
  socklen_t length = sizeof address;
  K7_FUZZ_CHECK(::getsockname(g_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
  g_port = ntohs(address.sin_port);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the reader: the line reader with no limit, tiny limits, the
  // client's default or the link's; or (0) the link's whole exchange.
  static constexpr int kLimits[] = {-1, 0, 1, 2, 5, 16, 100, 16384, kLinkLineLimit};
  const int choice = kLimits[data[0] % (sizeof kLimits / sizeof kLimits[0])];
  const QByteArray bytes = stream(data + 1, size - 1);

  k7::TIdTCPClient client;
  client.Host = g_host;
  client.Port = g_port;
  client.ConnectTimeout = 1000;
  client.ReadTimeout = 10000;  // never reached: the peer sends all and closes
  // The peer is accepted as soon as the client connects, the exchange's connect included.
  std::thread acceptor([&] {
    const int fd = ::accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
    K7_FUZZ_CHECK(fd >= 0);
    sendAndClose(fd, bytes);
  });

  if (choice < 0) {
    // The exchange sets the link's limit itself; only its first line counts.
    const Expected expected = plainReading(bytes, kLinkLineLimit);
    bool reachable = false;
    const QByteArray reply =
        k7::Exchange(client, QStringLiteral("MEAS;1;"), reachable, k7::LinkTimings{1000, 10000, 0});
    K7_FUZZ_CHECK(reachable);
    K7_FUZZ_CHECK(reply ==
                  (expected.lines.empty() ? QByteArray() : k7ref::BusyReduced(expected.lines[0])));
  } else {
    client.MaxLineLength = choice;
    client.Connect();
    checkReadLn(client, plainReading(bytes, choice));
  }
  acceptor.join();
  return 0;
}
