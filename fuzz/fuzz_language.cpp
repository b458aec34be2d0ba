// The language file on any bytes, loaded as the program loads it: it loads or raises an
// encoding error, the table stays in its order without equal lines, and every identifier
// the file names is looked up without fault.
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <cstdint>

#include "fmx_UILanguage.h"
#include "fuzz_check.h"

namespace {

QString g_path;

// The identifier a line starts with, or 0.
int leadingId(const QString& line) {
  qsizetype digits = 0;
  while (digits < line.size() && digits < 9 && line[digits].isDigit() &&
         line[digits].unicode() < 0x80)
    ++digits;
  return digits > 0 ? line.left(digits).toInt() : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The file is loaded on German systems, so its lines are ordered the German way.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  static QTemporaryDir dir(k7fuzz::ScratchTemplate());
  K7_FUZZ_CHECK(dir.isValid());
  g_path = dir.filePath(QStringLiteral("DE_k7qr.txt"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  {
    QFile file(g_path);
    K7_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    K7_FUZZ_CHECK(file.write(bytes) == bytes.size());
  }

  ResetLanguageListForTests();
  bool decoded = true;
  try {
    K7_FUZZ_CHECK(LoadLanguageFile(g_path));
  } catch (const k7::EEncodingError&) {
    decoded = false;
  }
  K7_FUZZ_CHECK(LanguageList != nullptr);
  const k7::TLanguageTable& table = *LanguageList;
  if (!decoded) {
    K7_FUZZ_CHECK(table.Count() == 0);
  } else {
    const QStringList lines = k7::SplitLanguageFileLines(k7::DecodeLanguageFileBytes(bytes));
    K7_FUZZ_CHECK(table.Count() <= lines.size());
    if (!lines.isEmpty()) K7_FUZZ_CHECK(table.Count() > 0);
  }
  for (int i = 0; i + 1 < table.Count(); ++i)
    K7_FUZZ_CHECK(table.Compare(table.Line(i), table.Line(i + 1)) < 0);

  K7_FUZZ_CHECK(GetLanguageText(100) == QStringLiteral("Fehler Id"));
  for (int i = 0; i < table.Count() && i < 64; ++i) {
    const int id = leadingId(table.Line(i));
    if (id <= 100) continue;
    const QString text = GetLanguageText(id);
    const QString shown = TranslateText(QStringLiteral("English"), id);
    K7_FUZZ_CHECK(shown == (text == QString::number(id) ? QStringLiteral("English") : text));
  }
  return 0;
}
