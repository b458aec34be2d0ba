// What every fuzz target shares: a check whose failure ends the run like a sanitizer
// finding, so that libFuzzer keeps the input that broke it.
#pragma once

#include <QDir>
#include <QString>
#include <cstdio>
#include <cstdlib>

#define K7_FUZZ_CHECK(condition)                                                         \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace k7fuzz {

// Any UTF-16 text, lone surrogates included: two bytes per unit, an odd last byte dropped.
inline QString Utf16Text(const unsigned char* data, size_t size) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2));
}

// A folder for the files a target reads back: in memory where the system has one, which
// runs the file readers several times faster than a disk.
inline QString ScratchTemplate() {
  const QString base =
      QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
  return base + QStringLiteral("/k7fuzz-XXXXXX");
}

// A message as an exception carries it: whole, a NUL character and what follows included.
inline QString CarriedMessage(const QString& message) { return message; }

}  // namespace k7fuzz
