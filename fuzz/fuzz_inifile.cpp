// The settings file on any bytes: what it writes reads back to the same bytes (parse ->
// write -> parse is stable), and every section and key it wrote is found again, also by
// a name that differs only in letter case.
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <cstdint>

#include "fuzz_check.h"
#include "inifile.h"

namespace {

QString g_path;

void writeFile(const QByteArray& bytes) {
  QFile file(g_path);
  K7_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  K7_FUZZ_CHECK(file.write(bytes) == bytes.size());
}

// Other spellings of a name that compare equal to it without regard to letter case.
void checkFound(const QString& name, const std::function<bool(const QString&)>& exists) {
  K7_FUZZ_CHECK(exists(name));
  for (const QString& other : {name.toCaseFolded(), name.toLower(), name.toUpper()}) {
    if (other.compare(name, Qt::CaseInsensitive) == 0) K7_FUZZ_CHECK(exists(other));
  }
}

// Walks the written text: every "[name]" is a section, every other line of a section an
// entry, "=" separating a key from its value.
void checkLookups(const k7::TMemIniFile& ini, const QByteArray& written) {
  QStringDecoder decoder(
      ini.DetectedEncoding() == k7::TMemIniFile::Encoding::Utf16LE   ? QStringConverter::Utf16LE
      : ini.DetectedEncoding() == k7::TMemIniFile::Encoding::Utf16BE ? QStringConverter::Utf16BE
                                                                     : QStringConverter::Utf8);
  const QString text = decoder.decode(written);
  QString section;
  bool inSection = false;
  for (const QString& line : text.split(u'\n')) {
    if (line.isEmpty()) continue;
    if (line.size() >= 2 && line.startsWith(u'[') && line.endsWith(u']')) {
      section = line.mid(1, line.size() - 2);
      inSection = true;
      checkFound(section, [&](const QString& s) { return ini.SectionExists(s); });
      continue;
    }
    K7_FUZZ_CHECK(inSection);
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) continue;  // a name without value is kept but is no key
    const QString key = line.left(eq);
    checkFound(key, [&](const QString& k) { return ini.ValueExists(section, k); });
    K7_FUZZ_CHECK(ini.ReadString(section, key, QStringLiteral("\x01")) != QStringLiteral("\x01") ||
                  line.mid(eq + 1) == QStringLiteral("\x01"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static QTemporaryDir dir(k7fuzz::ScratchTemplate());
  K7_FUZZ_CHECK(dir.isValid());
  g_path = dir.filePath(QStringLiteral("k7QR.ini"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeFile(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  const k7::TMemIniFile first(g_path);
  const QByteArray written = first.Serialize();

  writeFile(written);
  k7::TMemIniFile second(g_path);
  K7_FUZZ_CHECK(second.Serialize() == written);
  const auto expected = first.DetectedEncoding() == k7::TMemIniFile::Encoding::None
                            ? k7::TMemIniFile::Encoding::Utf8
                            : first.DetectedEncoding();
  K7_FUZZ_CHECK(second.DetectedEncoding() == expected);
  checkLookups(second, written);

  // Writing back a value that is already there changes none of the bytes.
  if (second.SectionExists(QStringLiteral("System"))) {
    const QString ip = second.ReadString(QStringLiteral("System"), QStringLiteral("IP"), QString());
    if (second.ValueExists(QStringLiteral("System"), QStringLiteral("IP"))) {
      second.WriteString(QStringLiteral("System"), QStringLiteral("IP"), ip);
      K7_FUZZ_CHECK(second.Serialize() == written);
    }
  }
  return 0;
}
