#include "textrules.h"

#include <QLocale>
#include <charconv>
#include <cstdint>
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

namespace {

// "'<text><rest>", the shape of every conversion message.
QString QuotedMessage(QStringView text, QStringView rest) {
  QString message;
  message.reserve(1 + text.size() + rest.size());
  message.append(u'\'').append(text).append(rest);
  return message;
}

}  // namespace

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
  if (!TryStrToInt(text, value))
    throw EConvertError(QuotedMessage(text, u"' is not a valid integer value"));
  return value;
}

int IntegerParse(QStringView text) {
  int value = 0;
  if (!TryStrToInt(text, value))
    throw EConvertError(QuotedMessage(text, u"' is not a valid integer value for Integer type"));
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

bool EqualsNoCase(QStringView text, const char* word) {
  qsizetype i = 0;
  for (; word[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    char16_t c = text[i].unicode();
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != static_cast<char16_t>(word[i])) return false;
  }
  return i == text.size();
}

bool TryNamedValue(QStringView rest, double& value) {
  if (EqualsNoCase(rest, "NAN")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else if (EqualsNoCase(rest, "INF") || EqualsNoCase(rest, "+INF")) {
    value = std::numeric_limits<double>::infinity();
  } else if (EqualsNoCase(rest, "-INF")) {
    value = -std::numeric_limits<double>::infinity();
  } else {
    return false;
  }
  return true;
}

constexpr bool IsDigit(char16_t c) { return static_cast<char16_t>(c - u'0') < 10; }

}  // namespace

QChar DecimalSeparator() { return QChar(g_decimalSeparator); }

void SetDecimalSeparator(QChar separator) { g_decimalSeparator = separator.unicode(); }

void InitDecimalSeparatorFromSystem() {
  const QString point = QLocale::system().decimalPoint();
  SetDecimalSeparator(point.size() == 1 ? point[0] : QChar(u'.'));
}

namespace {

// Decimal exponent of the leading significant digit of a checked, non-zero ASCII number
// without its sign ("0.05" gives -2, "120e3" gives 5); the exponent part is clamped far
// beyond the range of a double.
std::int64_t LeadingExponent(const char* p, const char* end) {
  std::int64_t integerDigits = 0;  // from the first non-zero one on
  std::int64_t fractionZeros = 0;  // before the first non-zero one
  bool seen = false;
  for (; p != end && *p >= '0' && *p <= '9'; ++p) {
    if (seen || *p != '0') {
      seen = true;
      ++integerDigits;
    }
  }
  if (p != end && *p == '.') {
    for (++p; p != end && *p >= '0' && *p <= '9'; ++p) {
      if (seen) continue;
      if (*p == '0') {
        ++fractionZeros;
      } else {
        seen = true;
      }
    }
  }
  std::int64_t exponent = 0;
  bool negative = false;
  if (p != end && *p == 'e') {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    for (; p != end; ++p)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
  }
  return (integerDigits > 0 ? integerDigits - 1 : -(fractionZeros + 1)) +
         (negative ? -exponent : exponent);
}

// The field is checked against the number grammar while it is copied, as ASCII with a
// '.' separator, into a buffer; std::from_chars then converts the copy. This stays
// independent of the C locale, which Qt may have changed.
//
// Out of range: a value too large for a double is a conversion error (no double stands
// for it), one below the smallest subnormal reads as zero with its sign, the nearest
// double to it.
//
// [p, last) is the field without its outer blanks, `out` has room for last - p chars.
inline bool ConvertTrimmed(const char16_t* p, const char16_t* last, char* out, double& value) {
  char* o = out;  // every character copied stands for one of the field, so it fits
  bool negative = false;
  if (p != last && (*p == u'+' || *p == u'-')) {
    negative = *p == u'-';
    if (negative) *o++ = '-';
    ++p;
  }
  const char* const mantissa = o;
  while (p != last && IsDigit(*p)) *o++ = static_cast<char>(*p++);
  std::ptrdiff_t digits = o - mantissa;
  if (p != last && *p == g_decimalSeparator) {
    *o++ = '.';
    ++p;
    const char* const fraction = o;
    while (p != last && IsDigit(*p)) *o++ = static_cast<char>(*p++);
    digits += o - fraction;
  }
  if (digits == 0) return false;
  if (p != last && (*p == u'e' || *p == u'E')) {
    *o++ = 'e';
    ++p;
    if (p != last && (*p == u'+' || *p == u'-')) *o++ = static_cast<char>(*p++);
    const char* const exponent = o;
    while (p != last && IsDigit(*p)) *o++ = static_cast<char>(*p++);
    if (o == exponent) return false;
  }
  if (p != last) return false;

  double result;
  const auto [ptr, ec] = std::from_chars(out, o, result);
  if (ec == std::errc::result_out_of_range) {
    // Only reached far beyond 1e308 or below 1e-323, so the side is plain to see.
    if (LeadingExponent(mantissa, o) >= 0) return false;
    value = negative ? -0.0 : 0.0;
    return true;
  }
  if (ec != std::errc() || ptr != o) return false;
  value = result;
  return true;
}

[[gnu::noinline]] bool ConvertLong(const char16_t* p, const char16_t* last, double& value) {
  std::string buffer(static_cast<std::size_t>(last - p), '\0');
  return ConvertTrimmed(p, last, buffer.data(), value);
}

// The one road of TryStrToFloat and StrToFloat, kept inline for the curve reader.
inline bool ConvertFloat(QStringView text, double& value) {
  const char16_t* p = text.utf16();
  const char16_t* const end = p + text.size();
  while (p != end && *p == u' ') ++p;
  const char16_t* last = end;  // trailing blanks are allowed after a number
  while (last != p && last[-1] == u' ') --last;

  char buffer[96];
  const bool converted = static_cast<std::size_t>(last - p) <= sizeof buffer
                             ? ConvertTrimmed(p, last, buffer, value)
                             : ConvertLong(p, last, value);
  return converted || TryNamedValue(QStringView(p, end), value);
}

[[noreturn, gnu::noinline, gnu::cold]] void ThrowFloatError(QStringView text) {
  throw EConvertError(QuotedMessage(text, u"' is not a valid floating point value"));
}

}  // namespace

bool TryStrToFloat(QStringView text, double& value) { return ConvertFloat(text, value); }

double StrToFloat(QStringView text) {
  double value;
  if (!ConvertFloat(text, value)) ThrowFloatError(text);
  return value;
}

}  // namespace k7
