#include "simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace k7sim {

namespace {

constexpr int kIdleTimeoutMs = 30000;    // a client that sends nothing is dropped
constexpr int kMaxCommandBytes = 65536;  // a command line longer than this is dropped
constexpr int kLingerMs = 2000;          // how long to wait for the client to close
constexpr qsizetype kOversizeBytes = 256001;

QByteArray Ack() { return QByteArrayLiteral("OK"); }
QByteArray Refusal() { return QByteArrayLiteral("ERR"); }

bool ParseInt(const QString& text, qint32& value) {
  bool ok = false;
  const qint32 v = text.toInt(&ok);
  if (ok) value = v;
  return ok;
}

QString SystemError(const char* what) {
  return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
}

}  // namespace

std::array<Preset, 6> DefaultPresets() {
  // No name may hold "0 0": the client hides such names.
  return {{
      {QStringLiteral("20 Hz - 20 kHz"), 20, 20000},
      {QStringLiteral("10 Hz - 40 kHz"), 10, 40000},
      {QStringLiteral("Bass 20-500"), 20, 500},
      {QStringLiteral("Mid 200-5k"), 200, 5000},
      {QStringLiteral("Tweeter 1k-20k"), 1000, 20000},
      {QStringLiteral("Sub 10-200"), 10, 200},
  }};
}

Simulator::Simulator(Options options, State state)
    : state_(std::move(state)), options_(std::move(options)) {}

Simulator::~Simulator() { stop(); }

// --- state -----------------------------------------------------------------------

QStringList Simulator::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

void Simulator::clearCommands() {
  std::lock_guard lock(mutex_);
  commands_.clear();
}

State Simulator::state() {
  std::lock_guard lock(mutex_);
  settleLocked();
  return state_;
}

void Simulator::setState(const State& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

void Simulator::modifyState(const std::function<void(State&)>& change) {
  std::lock_guard lock(mutex_);
  settleLocked();
  change(state_);
}

Options Simulator::options() const {
  std::lock_guard lock(mutex_);
  return options_;
}

void Simulator::setOptions(const Options& options) {
  std::lock_guard lock(mutex_);
  options_ = options;
}

bool Simulator::busy() {
  std::lock_guard lock(mutex_);
  settleLocked();
  return measuring_;
}

void Simulator::settleLocked() {
  if (!measuring_ || std::chrono::steady_clock::now() < busyUntil_) return;
  measuring_ = false;
  if (measuringChannel_ < 1 || measuringChannel_ > 6) return;
  const int i = measuringChannel_ - 1;
  state_.hasData[i] = true;
  // A new measurement brings new noise on the same curve.
  state_.noiseSeed[i] = state_.noiseSeed[i] * 6364136223846793005ULL + 1442695040888963407ULL;
}

bool Simulator::faultApplies(const Options& o, const QString& line) const {
  if (o.faultCommand.isEmpty()) return true;
  QString wanted = o.faultCommand;
  if (wanted.endsWith(u';')) wanted.chop(1);
  return line.section(u';', 0, 0) == wanted;
}

Simulator::CachedCurve& Simulator::curveLocked(int channel) {
  const CurveKey key{KindFor(state_.mode, state_.zView), state_.fmin, state_.fmax, state_.points,
                     state_.noiseSeed[channel - 1]};
  std::list<CachedCurve>& cache = curveCache_[channel - 1];
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if (it->key == key) {
      cache.splice(cache.begin(), cache, it);
      return cache.front();
    }
  }
  if (cache.size() >= kCachedStatesPerChannel) cache.pop_back();
  CachedCurve& fresh = cache.emplace_front();
  fresh.key = key;
  fresh.curve = MakeCurve(key.kind, channel, key.fmin, key.fmax, key.points, key.seed);
  fresh.span = SpanOf(fresh.curve);
  return fresh;
}

QByteArray Simulator::curveLineLocked(int channel, char separator, bool bad) {
  CachedCurve& c = curveLocked(channel);
  // The faulty line is rare and never kept.
  if (bad) return FormatCurve(c.curve, separator, QByteArrayLiteral("n/a"));
  if (c.lineSeparator != separator) {
    c.line = FormatCurve(c.curve, separator);
    c.lineSeparator = separator;
  }
  return c.line;  // shared, not copied
}

QByteArray Simulator::chartDetailsLocked(bool highBytes) {
  const CurveKind kind = KindFor(state_.mode, state_.zView);
  YSpan span;
  for (int ch = 1; ch <= 6; ++ch)
    if (state_.hasData[ch - 1]) span.add(curveLocked(ch).span);
  const YRange y = FitRange(kind, span);
  // The instrument sends its texts in UTF-8; a degree sign gives two bytes above 0x7F.
  auto text = [highBytes](const QString& s) { return highBytes ? s + QChar(0x00B0) : s; };
  QStringList f;
  f << QString::number(state_.fmin) << QString::number(state_.fmax) << QStringLiteral("1")
    << QStringLiteral("Hz") << QString::number(y.min) << QString::number(y.max)
    << QStringLiteral("-180") << QStringLiteral("180") << QStringLiteral("0");
  for (int ch = 1; ch <= 6; ++ch) f << text(ShortText(kind));
  for (int ch = 1; ch <= 6; ++ch)
    f << text(QStringLiteral("Ch%1 %2 %3").arg(ch).arg(ShortText(kind), UnitText(kind)));
  for (int ch = 1; ch <= 6; ++ch) f << QStringLiteral("1");
  return f.join(u';').toUtf8();
}

QString Simulator::SafeFileName(const QString& name) {
  QString out;
  out.reserve(name.size());
  for (QChar c : name) {
    const char16_t u = c.unicode();
    const bool keep = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') ||
                      (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' || u == u'-';
    out += keep ? c : QChar(u'_');
  }
  while (out.contains(QStringLiteral("..")))
    out.replace(QStringLiteral(".."), QStringLiteral("_."));
  if (out.startsWith(u'.')) out[0] = u'_';  // no hidden files, never "." itself
  if (out.size() > 200) out.truncate(200);
  if (out.isEmpty()) out = QStringLiteral("unnamed");
  return out;
}

QByteArray Simulator::saveFileLocked(const QString& name) const {
  if (options_.saveDir.isEmpty()) return Ack();
  const QDir dir(options_.saveDir);
  const QString path = dir.absoluteFilePath(SafeFileName(name));
  if (QFileInfo(path).absoluteDir() != QDir(dir.absolutePath())) return Refusal();
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return Refusal();
  QString body = QStringLiteral("k7Q data\nname=%1\nmode=%2\nfmin=%3\nfmax=%4\nchannel=%5\n")
                     .arg(name)
                     .arg(state_.mode)
                     .arg(state_.fmin)
                     .arg(state_.fmax)
                     .arg(state_.channel);
  file.write(body.toUtf8());
  return file.error() == QFileDevice::NoError ? Ack() : Refusal();
}

QString Simulator::handleCommand(const QString& line) { return QString::fromUtf8(reply(line)); }

QByteArray Simulator::reply(const QString& line) {
  std::lock_guard lock(mutex_);
  settleLocked();
  const QStringList fields = line.split(u';');
  const QString key = fields.value(0);
  const QString arg = fields.value(1);
  const bool fault = faultApplies(options_, line);
  const char sep = options_.decimalComma ? ',' : '.';

  if (key == u"MODE?") {
    return QStringLiteral("%1;%2;%3;%4;%5;%6")
        .arg(state_.mode)
        .arg(state_.fmin)
        .arg(state_.fmax)
        .arg(state_.channel)
        .arg(state_.freqView ? 1 : 0)
        .arg(state_.zView ? 1 : 0)
        .toUtf8();
  }
  if (key == u"BUSY?") {
    const QByteArray b = measuring_ ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
    return options_.busyPrefix ? QByteArrayLiteral("BUSY;") + b : b;
  }
  if (key == u"MEAS") {
    qint32 ch = 0;
    if (!ParseInt(arg, ch) || ch < 1 || ch > 6 || !state_.hasData[ch - 1]) return {};
    return curveLineLocked(ch, sep, options_.badNumber && fault);
  }
  if (key == u"CHARTDETAILS?") return chartDetailsLocked(options_.highBytes && fault);
  if (key == u"FPRESET?") {
    QString out;
    for (const Preset& p : state_.presets) {
      out += p.name;
      if (options_.highBytes && fault) out += QChar(0x00B0);
      out += u';';
    }
    return out.toUtf8();
  }
  if (key == u"VER?") {
    return options_.refuseVersion && fault ? QByteArrayLiteral("2.7") : state_.version.toUtf8();
  }
  if (key == u"CHANNEL") {
    qint32 ch = 0;
    if (!ParseInt(arg, ch) || ch < 1 || ch > 6) return Refusal();
    state_.channel = ch;
    return Ack();
  }
  if (key == u"MEASURE") {
    if (measuring_) return QByteArrayLiteral("BUSY;1");
    measuring_ = true;
    measuringChannel_ = state_.channel;
    busyUntil_ = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(std::max(0.0, options_.busySeconds)));
    return Ack();
  }
  static const std::pair<const char16_t*, int> kModes[] = {
      {u"AMPLA", 1}, {u"AMPLE", 3}, {u"FFT", 9}, {u"Z", 5}};
  for (const auto& [name, mode] : kModes) {
    if (key == QStringView(name)) {
      state_.mode = mode;
      return Ack();
    }
  }
  if (key == u"XY_MODE") {
    if (arg != u"A" && arg != u"I") return Refusal();
    state_.freqView = arg == u"A";
    state_.zView = !state_.freqView;
    return Ack();
  }
  if (key == u"FPR") {
    qint32 n = 0;
    if (!ParseInt(arg, n) || n < 1 || n > 6) return Refusal();
    state_.fmin = state_.presets[n - 1].fmin;
    state_.fmax = state_.presets[n - 1].fmax;
    return Ack();
  }
  if (key == u"FMIN" || key == u"FMAX") {
    qint32 v = 0;
    if (!ParseInt(arg, v)) return Refusal();
    (key == u"FMIN" ? state_.fmin : state_.fmax) = v;
    return Ack();
  }
  if (key == u"FILESAVE") {
    // The name is everything up to the final ';', so a ';' inside it stays.
    QString name = line.mid(9);
    if (name.endsWith(u';')) name.chop(1);
    return saveFileLocked(name);
  }
  return Refusal();
}

// --- server ----------------------------------------------------------------------

bool Simulator::start(QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeRead_ >= 0) ::close(wakeRead_);
    if (wakeWrite_ >= 0) ::close(wakeWrite_);
    listenFd_ = wakeRead_ = wakeWrite_ = -1;
    return false;
  };
  if (running()) return fail(QStringLiteral("already running"));
  const Options o = options();

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(o.port);
  const QString host = o.address.compare(u"localhost", Qt::CaseInsensitive) == 0
                           ? QStringLiteral("127.0.0.1")
                           : o.address;
  if (inet_pton(AF_INET, host.toLatin1().constData(), &addr.sin_addr) != 1)
    return fail(QStringLiteral("not an IPv4 address: %1").arg(o.address));

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return fail(SystemError("pipe"));
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];

  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return fail(SystemError("socket"));
  const int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return fail(SystemError("bind"));
  if (::listen(listenFd_, 64) != 0) return fail(SystemError("listen"));
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  boundPort_ = ntohs(addr.sin_port);

  acceptThread_ = std::thread(&Simulator::acceptLoop, this);
  return true;
}

void Simulator::stop() {
  if (!running()) return;
  // The pipe stays readable from now on, which every waiting thread sees.
  const char byte = 's';
  [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &byte, 1);
  acceptThread_.join();
  reapConnections(true);
  ::close(listenFd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
  listenFd_ = wakeRead_ = wakeWrite_ = -1;
}

void Simulator::reapConnections(bool all) {
  std::lock_guard lock(connMutex_);
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (all || (*it)->done) {
      (*it)->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void Simulator::acceptLoop() {
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int r = ::poll(p, 2, 1000);
    if (r < 0 && errno != EINTR) break;
    if (p[1].revents) break;
    reapConnections(false);
    if (r <= 0 || !(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Each connection gets its own thread, so a silent or trickling reply does not
    // hold up the next client.
    std::lock_guard lock(connMutex_);
    auto conn = std::make_unique<Connection>();
    Connection* raw = conn.get();
    raw->thread = std::thread([this, fd, raw] {
      serve(fd);
      raw->done = true;
    });
    connections_.push_back(std::move(conn));
  }
}

bool Simulator::waitReadable(int fd, int timeoutMs) const {
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int r = ::poll(p, 2, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || p[1].revents) return false;
    return true;
  }
}

bool Simulator::sendAll(int fd, const QByteArray& data, int trickleMs) const {
  qsizetype sent = 0;
  while (sent < data.size()) {
    pollfd p[2] = {{fd, POLLOUT, 0}, {wakeRead_, POLLIN, 0}};
    const int r = ::poll(p, 2, kIdleTimeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || p[1].revents) return false;
    const size_t chunk = trickleMs > 0 ? 1 : static_cast<size_t>(data.size() - sent);
    const ssize_t n = ::send(fd, data.constData() + sent, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;
    }
    sent += n;
    if (trickleMs > 0 && sent < data.size()) {
      pollfd w{wakeRead_, POLLIN, 0};
      if (::poll(&w, 1, trickleMs) > 0) return false;
    }
  }
  return true;
}

void Simulator::serve(int fd) {
  QByteArray buffer;
  qsizetype lf = -1;
  while (lf < 0) {
    if (!waitReadable(fd, kIdleTimeoutMs)) return void(::close(fd));
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return void(::close(fd));
    buffer.append(chunk, n);
    lf = buffer.indexOf('\n');
    if (lf < 0 && buffer.size() > kMaxCommandBytes) return void(::close(fd));
  }
  QByteArray raw = buffer.left(lf);
  if (raw.endsWith('\r')) raw.chop(1);
  const QString line = QString::fromLatin1(raw);

  Options o;
  {
    std::lock_guard lock(mutex_);
    commands_.append(line);
    o = options_;
  }
  if (o.logSink) {
    std::lock_guard lock(logMutex_);
    o.logSink(line);
  }

  const bool fault = faultApplies(o, line);
  if (fault && o.silent) {
    // Hold the connection until the client gives up.
    char sink[4096];
    while (waitReadable(fd, 24 * 3600 * 1000) && ::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    return void(::close(fd));
  }

  QByteArray out = reply(line);
  const int trickle = fault ? o.trickleMs : 0;
  if (fault && o.oversize) {
    if (!out.isEmpty() && !out.endsWith(';')) out.append(';');
    while (out.size() < kOversizeBytes) out.append("0;");
    out.truncate(kOversizeBytes);
  }
  if (fault && o.closeEarly) {
    sendAll(fd, out.left(out.size() / 2), trickle);
    return void(::close(fd));
  }
  out.append("\r\n");
  if (sendAll(fd, out, trickle)) {
    // Let the client close first, so nothing it still reads is cut off.
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    while (waitReadable(fd, kLingerMs) && ::recv(fd, sink, sizeof sink, 0) > 0) {
    }
  }
  ::close(fd);
}

}  // namespace k7sim
