/*
 * Answers one command per TCP connection: serve reads bytes up to the first line feed, records the
 * line under mutex_, hands it to the log sink, then either applies a transport fault or asks reply
 * for the answer. reply splits the line on ';', reads or changes State under mutex_, and first
 * calls settleLocked so that a measurement whose time has passed counts as finished. Curve replies
 * come from a small per-channel most-recently-used cache, keyed by everything that shapes a curve,
 * so repeated reads reuse a formatted line. faultApplies picks the commands a fault hits; reply
 * applies the text faults and serve applies the sending faults.
 */
#include "simulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace k7sim {

namespace {

constexpr int kIdleTimeoutMs = 30000;    // a client that sends nothing is dropped
constexpr int kMaxCommandBytes = 65536;  // a command line longer than this is dropped
constexpr int kLingerMs = 2000;          // how long to wait for the client to close
// One byte past k7::MaxReplyLineLength, so the oversize fault yields a line just over that limit.
constexpr qsizetype kOversizeBytes = k7::MaxReplyLineLength + 1;

QByteArray Ack() { return QByteArrayLiteral("OK"); }
QByteArray Refusal() { return QByteArrayLiteral("ERR"); }

// value is written only on success, so the caller's 0 stays on failure; an empty or missing field
// fails the parse and the command is refused.
bool ParseInt(const QString& text, qint32& value) {
  bool ok = false;
  const qint32 v = text.toInt(&ok);
  if (ok) value = v;
  return ok;
}

}  // namespace

// FPR;n picks entry n-1, so the order matters: "FPR;1" sets 20 to 20000.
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

// Joining the server threads here keeps serve from running on a destroyed object.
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

// Settling here lets a test see hasData set once busySeconds have passed, even if no further
// command arrives.
State Simulator::state() {
  std::lock_guard lock(mutex_);
  settleLocked();
  return state_;
}

void Simulator::setState(const State& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

// change runs with mutex_ held; it must not call locking Simulator methods, because std::mutex is
// not recursive.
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
  // The measurement ends once now reaches busyUntil_; until then it stays busy.
  if (!measuring_ || std::chrono::steady_clock::now() < busyUntil_) return;
  measuring_ = false;
  // An out-of-range channel ends the measurement without producing data.
  if (measuringChannel_ < 1 || measuringChannel_ > 6) return;
  const int i = measuringChannel_ - 1;
  state_.hasData[i] = true;
  // A new measurement brings new noise on the same curve.
  state_.noiseSeed[i] = state_.noiseSeed[i] * 6364136223846793005ULL + 1442695040888963407ULL;
}

// An empty faultCommand makes every fault apply to every line; otherwise only the first field is
// compared, after a trailing ';' is dropped, so "MEAS;" matches the line "MEAS;3".
bool Simulator::faultApplies(const Options& o, const QString& line) const {
  if (o.faultCommand.isEmpty()) return true;
  QString wanted = o.faultCommand;
  if (wanted.endsWith(u';')) wanted.chop(1);
  return line.section(u';', 0, 0) == wanted;
}

// A hit is spliced to the front without copying, so references into the list stay valid; a miss
// evicts the back entry once four are held, then builds the curve. channel must be 1 to 6, as
// callers check.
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
  // The formatted line is kept for one separator only, so switching decimalComma between reads
  // formats it again.
  if (c.lineSeparator != separator) {
    c.line = FormatCurve(c.curve, separator);
    c.lineSeparator = separator;
  }
  return c.line;  // shared, not copied
}

QByteArray Simulator::chartDetailsLocked(bool highBytes) {
  const CurveKind kind = KindFor(state_.mode, state_.zView);
  // Only channels with data widen the span; with none, FitRange gets an empty YSpan.
  YSpan span;
  for (int ch = 1; ch <= 6; ++ch)
    if (state_.hasData[ch - 1]) span.add(curveLocked(ch).span);
  const YRange y = FitRange(kind, span);
  // The instrument sends its texts in UTF-8; a degree sign gives two bytes above 0x7F.
  auto text = [highBytes](const QString& s) { return highBytes ? s + QChar(0x00B0) : s; };
  // 27 fields: nine fixed, then six short texts, six channel labels and six "1" values, joined
  // without a trailing ';'.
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
  // A single replace can leave "..": "..." gives "_.." and only a second pass gives "__.".
  while (out.contains(QStringLiteral("..")))
    out.replace(QStringLiteral(".."), QStringLiteral("_."));
  if (out.startsWith(u'.')) out[0] = u'_';  // no hidden files, never "." itself
  if (out.size() > 200) out.truncate(200);
  if (out.isEmpty()) out = QStringLiteral("unnamed");
  return out;
}

QByteArray Simulator::saveFileLocked(const QString& name) const {
  // With no saveDir the command is acknowledged and nothing is written.
  if (options_.saveDir.isEmpty()) return Ack();
  const QDir dir(options_.saveDir);
  const QString path = dir.absoluteFilePath(SafeFileName(name));
  // The resolved file must sit directly in the save directory, otherwise the command is refused.
  if (QFileInfo(path).absoluteDir() != QDir(dir.absolutePath())) return Refusal();
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return Refusal();
  // The file records the name as received, not the made-safe one.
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
  // Absent fields come back empty from value(), so "BUSY?" alone gives key "BUSY?" and arg "".
  const QStringList fields = line.split(u';');
  const QString key = fields.value(0);
  const QString arg = fields.value(1);
  const bool fault = faultApplies(options_, line);
  const char sep = options_.decimalComma ? ',' : '.';

  if (key == u"MODE?") {
    // With default state this gives "1;20;20000;1;1;0".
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
    // An empty reply still goes out with its line end, so the client reads a blank line.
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
    // A second MEASURE is answered "BUSY;1" whatever busyPrefix says; the channel is captured now,
    // so a later CHANNEL does not redirect the result.
    if (measuring_) return QByteArrayLiteral("BUSY;1");
    measuring_ = true;
    measuringChannel_ = state_.channel;
    // A negative busySeconds is clamped to 0, so the next settle finishes the measurement.
    busyUntil_ = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(std::max(0.0, options_.busySeconds)));
    return Ack();
  }
  // Each name must equal the whole first field; no prefix matching.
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
    // The range is copied, so changing a preset later leaves fmin and fmax alone.
    state_.fmin = state_.presets[n - 1].fmin;
    state_.fmax = state_.presets[n - 1].fmax;
    return Ack();
  }
  if (key == u"FMIN" || key == u"FMAX") {
    qint32 v = 0;
    // fmin and fmax are not checked against each other.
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
  // The options are read under the lock; address and port take effect only here.
  const Options o = options();
  // Each connection gets its own thread, so a silent or trickling reply does not hold
  // up the next client.
  return server_.start(
      o.address, o.port, 64, k7::LoopServer::Dispatch::ThreadEach,
      [this](k7::LoopConnection& c) { serve(c); }, error);
}

void Simulator::stop() { server_.stop(); }

void Simulator::serve(k7::LoopConnection& connection) {
  using Wait = k7::LoopConnection::Wait;
  QByteArray buffer;
  qsizetype lf = -1;
  while (lf < 0) {
    if (connection.waitReadable(kIdleTimeoutMs) != Wait::Ready) return;
    char chunk[4096];
    const qint64 n = connection.receive(chunk, sizeof chunk);
    if (n <= 0) return;
    buffer.append(chunk, n);
    lf = buffer.indexOf('\n');
    // The length limit is only checked while no line feed has arrived, and bytes after the first
    // line feed are ignored.
    if (lf < 0 && buffer.size() > kMaxCommandBytes) return;
  }
  QByteArray raw = buffer.left(lf);
  if (raw.endsWith('\r')) raw.chop(1);
  // Latin-1 maps each byte to one character, so no input byte is rejected.
  const QString line = QString::fromLatin1(raw);

  // A snapshot keeps a concurrent setOptions from changing this reply halfway through.
  Options o;
  {
    std::lock_guard lock(mutex_);
    commands_.append(line);
    o = options_;
  }
  // A separate mutex runs the sink one at a time without holding mutex_ while it runs.
  if (o.logSink) {
    std::lock_guard lock(logMutex_);
    o.logSink(line);
  }

  const bool fault = faultApplies(o, line);
  if (fault && o.silent) {
    // Hold the connection until the client gives up.
    char sink[4096];
    // Waits with no timeout until the client closes or the connection fails.
    while (connection.waitReadable(-1) == Wait::Ready &&
           connection.receive(sink, sizeof sink) > 0) {
    }
    return;
  }

  // A cached curve line is shared, not copied; the line end goes out with it.
  QByteArray out = reply(line);
  // The pause between bytes applies only to lines the fault hits.
  const int trickle = fault ? o.trickleMs : 0;
  if (fault && o.oversize) {
    if (!out.isEmpty() && !out.endsWith(';')) out.append(';');
    while (out.size() < kOversizeBytes) out.append("0;");
    out.truncate(kOversizeBytes);
  }
  if (fault && o.closeEarly) {
    // Sends the first half with no line end; a 10-byte reply sends 5 bytes.
    connection.sendAll({QByteArrayView(out).first(out.size() / 2)}, trickle, kIdleTimeoutMs);
    return;
  }
  if (connection.sendAll({out, "\r\n"}, trickle, kIdleTimeoutMs)) {
    // Let the client close first, so nothing it still reads is cut off.
    connection.shutdownWrite();
    char sink[4096];
    // Drains input until the client closes or kLingerMs pass without data.
    while (connection.waitReadable(kLingerMs) == Wait::Ready &&
           connection.receive(sink, sizeof sink) > 0) {
    }
  }
}

}  // namespace k7sim
