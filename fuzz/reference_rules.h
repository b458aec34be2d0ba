// The number rules written a second time, straight from their description and apart from
// the program's readers, for the fuzz targets to compare with: a grammar check character by
// character, and the C library (strtoll, strtoul, strtod in the C locale) for the value.
// Simple on purpose: no fast path, no shared code with platform/textrules.
#pragma once

#include <locale.h>

#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringView>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace k7ref {

inline bool IsDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }
inline bool IsHexDigit(QChar c) {
  const char16_t u = c.unicode();
  return IsDigit(c) || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// Only ASCII ever reaches this: the grammar checks have let nothing else through.
inline std::string Ascii(QStringView text) {
  std::string s;
  s.reserve(size_t(text.size()));
  for (QChar c : text) s.push_back(char(c.unicode()));
  return s;
}

// Cuts at every separator: n separators give n + 1 parts, the empty text none.
inline std::vector<QStringView> Split(QStringView text, QChar separator) {
  std::vector<QStringView> parts;
  if (text.isEmpty()) return parts;
  parts.reserve(size_t(text.count(separator)) + 1);
  qsizetype start = 0;
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.push_back(text.mid(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Integers: blanks (U+0020), an optional sign, then decimal digits, or hexadecimal digits
// after "$", "x", "X", "0x" or "0X"; nothing after the digits. A decimal value must lie in
// the signed 32-bit range; a hexadecimal one is a 32-bit pattern (at most 8 digits after
// its leading zeros), which the sign negates. nullopt: the text breaks the rules.
inline std::optional<int> Integer(QStringView text) {
  qsizetype i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const QStringView rest = text.mid(i);
  qsizetype prefix = 0;
  if (rest.startsWith(u"0x") || rest.startsWith(u"0X")) {
    prefix = 2;
  } else if (rest.startsWith(u'$') || rest.startsWith(u'x') || rest.startsWith(u'X')) {
    prefix = 1;
  }
  const QStringView digits = rest.mid(prefix);
  if (digits.isEmpty()) return std::nullopt;
  for (QChar c : digits) {
    if (prefix ? !IsHexDigit(c) : !IsDigit(c)) return std::nullopt;
  }
  std::string s = Ascii(digits);
  if (prefix) {
    const size_t first = s.find_first_not_of('0');
    s = first == std::string::npos ? "0" : s.substr(first);
    if (s.size() > 8) return std::nullopt;
    std::uint32_t bits = std::uint32_t(std::strtoul(s.c_str(), nullptr, 16));
    if (negative) bits = 0u - bits;
    return int(std::int32_t(bits));
  }
  errno = 0;
  const long long value = std::strtoll(((negative ? "-" : "") + s).c_str(), nullptr, 10);
  if (errno == ERANGE || value < std::numeric_limits<int>::min() ||
      value > std::numeric_limits<int>::max())
    return std::nullopt;
  return int(value);
}

inline bool EqualsIgnoringAsciiCase(QStringView text, const char* word) {
  qsizetype i = 0;
  for (; *word != '\0'; ++word, ++i) {
    if (i >= text.size()) return false;
    char16_t c = text[i].unicode();
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    if (c != char16_t(*word)) return false;
  }
  return i == text.size();
}

// Floats: blanks, an optional sign, digits with at most one decimal separator and at
// least one digit, an optional exponent ("E" or "e", an optional sign, digits), blanks,
// the end; or, after blanks, exactly NAN, INF, +INF or -INF in any letter case. A value
// beyond a double's range is refused; one below its smallest step reads as zero.
inline std::optional<double> Float(QStringView text, QChar separator) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && text[i] == u' ') ++i;
  const QStringView named = text.mid(i);
  if (EqualsIgnoringAsciiCase(named, "NAN")) return std::numeric_limits<double>::quiet_NaN();
  if (EqualsIgnoringAsciiCase(named, "INF") || EqualsIgnoringAsciiCase(named, "+INF"))
    return std::numeric_limits<double>::infinity();
  if (EqualsIgnoringAsciiCase(named, "-INF")) return -std::numeric_limits<double>::infinity();

  std::string c;  // the number in the C library's spelling
  if (i < n && (text[i] == u'+' || text[i] == u'-')) c.push_back(char(text[i++].unicode()));
  qsizetype digits = 0;
  bool separatorSeen = false;
  for (; i < n; ++i) {
    if (IsDigit(text[i])) {
      c.push_back(char(text[i].unicode()));
      ++digits;
    } else if (text[i] == separator && !separatorSeen) {
      c.push_back('.');
      separatorSeen = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    c.push_back('e');
    ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) c.push_back(char(text[i++].unicode()));
    qsizetype exponentDigits = 0;
    for (; i < n && IsDigit(text[i]); ++i, ++exponentDigits) c.push_back(char(text[i].unicode()));
    if (exponentDigits == 0) return std::nullopt;
  }
  while (i < n && text[i] == u' ') ++i;
  if (i != n) return std::nullopt;
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  const double value = strtod_l(c.c_str(), nullptr, cLocale);
  if (std::isinf(value)) return std::nullopt;
  return value;
}

// The version rule: the text cut at '.', parts 0 (major) and 1 (minor) by the integer
// rules, only their low 8 bits counting; accepted when major > 2 or minor >= 8. A part
// that is not there reads as 0. nullopt: a part that is there does not convert.
inline std::optional<bool> VersionAccepted(QStringView text) {
  const std::vector<QStringView> parts = Split(text, u'.');
  unsigned low8[2] = {0, 0};
  for (size_t k = 0; k < 2 && k < parts.size(); ++k) {
    const std::optional<int> v = Integer(parts[k]);
    if (!v) return std::nullopt;
    low8[k] = unsigned(*v) & 0xFFu;
  }
  return low8[0] > 2 || low8[1] >= 8;
}

// The link's reduction of a reply whose first field is exactly "BUSY": its second field,
// or nothing when there is none; every other reply as it came.
inline QByteArray BusyReduced(QByteArrayView reply) {
  if (!reply.startsWith("BUSY") || (reply.size() > 4 && reply[4] != ';'))
    return reply.toByteArray();
  QByteArray second;
  for (qsizetype i = 5; i < reply.size() && reply[i] != ';'; ++i) second.append(reply[i]);
  return second;
}

}  // namespace k7ref
