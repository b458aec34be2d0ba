/*
 * Whole-file reads and writes through QFile, and helpers that build and print bytes independently
 * of the code under test.
 */
#include "test_files.h"

#include <QFile>

namespace k7test {

std::optional<QByteArray> ReadFile(const QString& path) {
  QFile file(path);
  // nullopt tells an unopenable file from an empty one; ReadBytes gives both as empty.
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

QByteArray ReadBytes(const QString& path) { return ReadFile(path).value_or(QByteArray()); }

bool WriteBytes(const QString& path, const QByteArray& bytes, QString* error) {
  QFile file(path);
  // A short write counts as failure.
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size())
    return true;
  if (error) *error = file.errorString();
  return false;
}

QByteArray Utf16(const QString& text, bool littleEndian) {
  // "A" little-endian gives FF FE 41 00. Characters outside the BMP go out as their two surrogate
  // code units.
  QByteArray out = littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
  for (QChar c : text) {
    const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
    out.append(littleEndian ? lo : hi);
    out.append(littleEndian ? hi : lo);
  }
  return out;
}

std::string Show(const QByteArray& bytes) {
  std::string s;
  for (char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u == '\n') {
      s += "\\n";
    } else if (u == '\r') {
      s += "\\r";
    } else if (u < 0x20 || u >= 0x7F) {
      // Other control and high bytes become two hex digits: 0x09 gives \x09, 0xC3 gives \xC3.
      static const char* hex = "0123456789ABCDEF";
      s += "\\x";
      s += hex[u >> 4];
      s += hex[u & 15];
    } else {
      s += char(u);
    }
  }
  return s;
}

}  // namespace k7test
