// The link's line reader on any byte stream a peer sends before it closes: a real client
// against a loopback peer of the fuzz block (run it in a network namespace of its own).
// The lines, the line-length refusal and the closing come out exactly as a plain
// reading of the bytes says.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "loopback_plan.h"
#include "tcpclient.h"

namespace {

int g_listener = -1;
QString g_host;
int g_port = 0;

// Everything must fit into the peer's socket buffers, since the client reads only after
// the peer has sent all and closed.
constexpr size_t kMaxStream = 8192;

enum class End { Line, TooLong, Closed };
struct Expected {
  std::vector<QString> lines;
  End end = End::Closed;
};

// The plain reading: lines end at LF, a CR before the LF is dropped, the rest of the bytes
// after the last LF is lost with the closing; a line (CR included) or rest longer than
// maxLength is refused.
Expected plainReading(const char* data, size_t size, int maxLength) {
  Expected e;
  size_t start = 0;
  for (;;) {
    size_t lf = start;
    while (lf < size && data[lf] != '\n') ++lf;
    const size_t length = lf - start;
    if (maxLength > 0 && length > size_t(maxLength)) {
      e.end = End::TooLong;
      return e;
    }
    if (lf == size) {
      e.end = End::Closed;
      return e;
    }
    size_t kept = length;
    if (kept > 0 && data[start + kept - 1] == '\r') --kept;
    e.lines.push_back(k7::DecodeReplyLine(data + start, qsizetype(kept)));
    start = lf + 1;
  }
}

void sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    K7_FUZZ_CHECK(sent > 0);
    data += sent;
    size -= size_t(sent);
  }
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
  // The first byte picks the line-length limit: none, tiny, or the client's default.
  static constexpr int kLimits[] = {0, 1, 2, 5, 16, 100, 16384};
  const int maxLength = kLimits[data[0] % (sizeof kLimits / sizeof kLimits[0])];
  const char* stream = reinterpret_cast<const char*>(data + 1);
  const size_t streamSize = std::min(size - 1, kMaxStream);

  k7::TIdTCPClient client;
  client.Host = g_host;
  client.Port = g_port;
  client.ConnectTimeout = 1000;
  client.ReadTimeout = 10000;  // never reached: all bytes and the closing are there
  client.MaxLineLength = maxLength;
  client.Connect();
  const int peer = ::accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
  K7_FUZZ_CHECK(peer >= 0);
  sendAll(peer, stream, streamSize);
  ::close(peer);

  const Expected expected = plainReading(stream, streamSize, maxLength);
  size_t read = 0;
  End end = End::Line;
  while (end == End::Line) {
    try {
      const QString line = client.ReadLn();
      K7_FUZZ_CHECK(read < expected.lines.size());
      K7_FUZZ_CHECK(line == expected.lines[read]);
      ++read;
    } catch (const k7::EIdReadLnMaxLineLengthExceeded&) {
      end = End::TooLong;
    } catch (const k7::EIdConnClosedGracefully&) {
      end = End::Closed;
    }
  }
  K7_FUZZ_CHECK(read == expected.lines.size());
  K7_FUZZ_CHECK(end == expected.end);
  return 0;
}
