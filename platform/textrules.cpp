#include "textrules.h"

#include <fast_float/fast_float.h>

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace k7 {

namespace {
std::string WithoutNul(QString text) {
  text.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
  return text.toStdString();
}
}  // namespace

Exception::Exception(const QString& message)
    : std::runtime_error(WithoutNul(message)), message_(message) {}

Exception::Exception(const QString& message, qsizetype quotedFrom, qsizetype quotedLength)
    : std::runtime_error(WithoutNul(message)),
      message_(message),
      quotedFrom_(quotedFrom),
      quotedLength_(quotedLength) {}

QString Exception::ShownMessage() const {
  QString shown = message_;
  if (quotedLength_ > ShownQuoteLength) {
    qsizetype cut = quotedFrom_ + ShownQuoteLength;
    if (shown.at(cut - 1).isHighSurrogate()) --cut;  // never half a character
    shown = message_.left(cut) + QChar(0x2026) + message_.mid(quotedFrom_ + quotedLength_);
  }
  shown.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
  return shown;
}

namespace {

// "'<text><rest>", the shape of every conversion message.
QString QuotedMessage(QStringView text, QStringView rest) {
  QString message;
  message.reserve(1 + text.size() + rest.size());
  message.append(u'\'').append(text).append(rest);
  return message;
}

}  // namespace

EConvertError::EConvertError(QStringView text, QStringView rest)
    : Exception(QuotedMessage(text, rest), 1, text.size()) {}

// ---------------------------------------------------------------------------------
// Fields

QList<QStringView> SplitViewsAt(QStringView text, QChar separator) {
  QList<QStringView> parts;
  if (text.isEmpty()) return parts;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == separator) {
      parts.append(text.sliced(start, i - start));
      start = i + 1;
    }
  }
  parts.append(text.sliced(start));
  return parts;
}

QList<QStringView> SplitFieldViews(QStringView line) { return SplitViewsAt(line, u';'); }

QStringList SplitAt(QStringView text, QChar separator) {
  QStringList parts;
  const QList<QStringView> views = SplitViewsAt(text, separator);
  parts.reserve(views.size());
  for (QStringView v : views) parts.append(v.toString());
  return parts;
}

QStringList SplitFields(QStringView line) { return SplitAt(line, u';'); }

// ---------------------------------------------------------------------------------
// Integers

namespace {

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

bool TryStrToInt(QStringView text, int& value) {
  const char16_t* p = text.utf16();
  const char16_t* const end = p + text.size();
  while (p != end && *p == u' ') ++p;
  bool negative = false;
  if (p != end && (*p == u'+' || *p == u'-')) {
    negative = *p == u'-';
    ++p;
  }
  if (p == end) return false;

  bool hex = false;
  if (*p == u'$' || *p == u'x' || *p == u'X') {
    hex = true;
    ++p;
  } else if (*p == u'0' && end - p >= 2 && (p[1] == u'x' || p[1] == u'X')) {
    hex = true;
    p += 2;
  }
  if (p == end) return false;  // a sign or prefix without digits

  if (hex) {
    // Up to 8 significant digits, read as a 32-bit pattern: "$FFFFFFFF" is -1.
    std::uint32_t bits = 0;
    int significant = 0;
    for (; p != end; ++p) {
      const int d = HexDigit(*p);
      if (d < 0) return false;
      if (significant == 0 && d == 0) continue;
      if (++significant > 8) return false;
      bits = (bits << 4) | static_cast<std::uint32_t>(d);
    }
    if (negative) bits = 0u - bits;
    value = static_cast<int>(bits);
    return true;
  }

  std::int64_t magnitude = 0;
  for (; p != end; ++p) {
    if (*p < u'0' || *p > u'9') return false;
    magnitude = magnitude * 10 + (*p - u'0');
    if (magnitude > std::int64_t{2147483648}) return false;  // beyond either end
  }
  if (negative) magnitude = -magnitude;
  if (magnitude > std::numeric_limits<int>::max()) return false;
  value = static_cast<int>(magnitude);
  return true;
}

int StrToInt(QStringView text) {
  int value = 0;
  if (!TryStrToInt(text, value)) throw EConvertError(text, u"' is not a valid integer value");
  return value;
}

int IntegerParse(QStringView text) {
  int value = 0;
  if (!TryStrToInt(text, value))
    throw EConvertError(text, u"' is not a valid integer value for Integer type");
  return value;
}

int StrToIntDef(QStringView text, int def) {
  int value = 0;
  return TryStrToInt(text, value) ? value : def;
}

// ---------------------------------------------------------------------------------
// Floating point

namespace {

// Read on every field of a curve, written once at start-up: a plain value suffices.
char16_t g_decimalSeparator = u'.';

constexpr bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// NAN, INF, +INF or -INF in any letter case, and nothing else.
bool TryNamedValue(const char* p, const char* end, double& value) {
  auto is = [p, end](const char* word) {
    const char* q = p;
    for (; *word != '\0'; ++word, ++q) {
      if (q == end) return false;
      const unsigned char c = static_cast<unsigned char>(*q);
      if (c != static_cast<unsigned char>(*word) && !(c >= 'a' && c <= 'z' && c - 32 == *word))
        return false;
    }
    return q == end;
  };
  if (is("NAN")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else if (is("INF") || is("+INF")) {
    value = std::numeric_limits<double>::infinity();
  } else if (is("-INF")) {
    value = -std::numeric_limits<double>::infinity();
  } else {
    return false;
  }
  return true;
}

const char* FieldEnd(const char* p, const char* end) {
  const void* semicolon = std::memchr(p, ';', static_cast<std::size_t>(end - p));
  return semicolon != nullptr ? static_cast<const char*>(semicolon) : end;
}

[[noreturn, gnu::noinline, gnu::cold]] void ThrowFloatError(QStringView text) {
  throw EConvertError(text, u"' is not a valid floating point value");
}

}  // namespace

QChar DecimalSeparator() { return QChar(g_decimalSeparator); }

void SetDecimalSeparator(QChar separator) { g_decimalSeparator = separator.unicode(); }

void InitDecimalSeparatorFromSystem() {
  const QString point = QLocale::system().decimalPoint();
  SetDecimalSeparator(point.size() == 1 ? point[0] : QChar(u'.'));
}

bool SevenBitDecimalSeparator(char& separator) {
  if (g_decimalSeparator >= 0x80) return false;
  separator = static_cast<char>(g_decimalSeparator);
  return true;
}

QString SevenBitText(QByteArrayView bytes) {
  QString text(bytes.size(), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  for (const char b : bytes) {
    const unsigned char c = static_cast<unsigned char>(b);
    *out++ = c < 0x80 ? char16_t(c) : char16_t(0xFFFD);
  }
  return text;
}

// The grammar is checked in place while fast_float converts: it reads exactly digits,
// one separator, digits and an exponent, and stops at the first byte that is none of
// them. The sign is ours (fast_float refuses a '+'), and a digit or the separator must
// follow it, which keeps fast_float's own "inf" and "nan" spellings out. The conversion
// rounds correctly and does not depend on the C locale, which Qt may have changed.
//
// Out of range: a value too large for a double is a conversion error (no double stands
// for it); one below the smallest subnormal reads as zero with its sign, the nearest
// double to it.
const char* ScanFloatFieldFully(const char* p, const char* const end, const char separator,
                                double& value) {
  while (p != end && *p == ' ') ++p;
  const char* const text = p;
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  if (p != end && (IsDigit(*p) || *p == separator)) {
    double magnitude;
    const auto [last, ec] = fast_float::from_chars_advanced(
        p, end, magnitude, fast_float::parse_options(fast_float::chars_format::general, separator));
    if (ec != std::errc()) return nullptr;  // a separator without digits
    const char* q = last;
    while (q != end && *q == ' ') ++q;
    if ((q != end && *q != ';') || std::isinf(magnitude)) return nullptr;
    value = negative ? -magnitude : magnitude;
    return q;
  }
  const char* const q = FieldEnd(text, end);
  return TryNamedValue(text, q, value) ? q : nullptr;
}

bool DecimalToDouble(std::uint64_t mantissa, int decimals, double& value) {
  using Double = fast_float::binary_format<double>;
  const fast_float::adjusted_mantissa am = fast_float::compute_float<Double>(-decimals, mantissa);
  if (am.power2 < 0) return false;
  fast_float::to_float(false, am, value);
  return true;
}

bool TryBytesToFloat(QByteArrayView field, double& value) {
  char separator;
  if (!SevenBitDecimalSeparator(separator)) return TryStrToFloat(SevenBitText(field), value);
  const char* const end = field.data() + field.size();
  return ScanFloatField(field.data(), end, separator, value) == end;
}

void RaiseBytesFloatError(QByteArrayView field) { ThrowFloatError(SevenBitText(field)); }

double BytesToFloat(QByteArrayView field) {
  double value;
  if (!TryBytesToFloat(field, value)) RaiseBytesFloatError(field);
  return value;
}

namespace {

// A text field takes the byte road: each code unit narrowed to the byte that stands for
// it, the separator to '.', and anything that cannot be part of a number to 0x80.
bool NarrowAndScan(QStringView text, char16_t separator, char* buffer, double& value) {
  char* o = buffer;
  for (const QChar qc : text) {
    const char16_t c = qc.unicode();
    *o++ = c == separator ? '.' : (c < 0x80 && c != u'.') ? static_cast<char>(c) : '\x80';
  }
  return ScanFloatField(buffer, o, '.', value) == o;
}

[[gnu::noinline]] bool ConvertLong(QStringView text, char16_t separator, double& value) {
  std::string buffer(static_cast<std::size_t>(text.size()), '\0');
  return NarrowAndScan(text, separator, buffer.data(), value);
}

inline bool ConvertFloat(QStringView text, char16_t separator, double& value) {
  char buffer[128];
  return static_cast<std::size_t>(text.size()) <= sizeof buffer
             ? NarrowAndScan(text, separator, buffer, value)
             : ConvertLong(text, separator, value);
}

}  // namespace

const char16_t* ScanFloatFieldFully(const char16_t* p, const char16_t* const end,
                                    const char16_t separator, double& value) {
  const char16_t* const q = std::find(p, end, u';');
  return ConvertFloat(QStringView(p, q), separator, value) ? q : nullptr;
}

void RaiseFloatError(QStringView text) { ThrowFloatError(text); }

bool TryStrToFloat(QStringView text, double& value) {
  return ConvertFloat(text, g_decimalSeparator, value);
}

double StrToFloat(QStringView text) {
  double value;
  if (!ConvertFloat(text, g_decimalSeparator, value)) ThrowFloatError(text);
  return value;
}

}  // namespace k7
