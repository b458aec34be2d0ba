// The language file on any bytes, loaded as the program loads it, against a reading of the
// file written here from its format: the byte-order mark chooses the encoding (no mark:
// strict UTF-8, or an encoding error), lines end at LF, CR or CR LF, and the table holds
// each line that compares unequal to the lines read before it, in the table's order. Every
// identifier the file names is looked up as the lookup rule says.
#include <QFile>
#include <QLocale>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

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

// The text of the file's bytes, or nullopt for bytes that are not UTF-8 where UTF-8 is read.
std::optional<QString> decodedText(const QByteArray& bytes) {
  auto mark = [&](const char* m, qsizetype n) { return bytes.startsWith(QByteArrayView(m, n)); };
  if (mark("\xFF\xFE", 2) || mark("\xFE\xFF", 2)) {
    const bool big = uchar(bytes[0]) == 0xFE;
    QString text;
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {  // an odd last byte is no unit
      const uchar a = uchar(bytes[i]), b = uchar(bytes[i + 1]);
      text.append(QChar(char16_t(big ? (a << 8 | b) : (b << 8 | a))));
    }
    return text;
  }
  const QByteArrayView utf8 = mark("\xEF\xBB\xBF", 3) ? QByteArrayView(bytes).sliced(3) : bytes;
  // Only the one mark in front is taken off; a further one is text.
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                     QStringConverter::Flag::ConvertInitialBom);
  QString text = decoder.decode(utf8);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

// The lines: each ends at LF, at CR or at CR LF; the end of the text ends the last one,
// and a line end at the very end adds no empty line.
std::vector<QString> lines(const QString& text) {
  std::vector<QString> out;
  QString line;
  bool open = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\r' || c == u'\n') {
      out.push_back(line);
      line.clear();
      open = false;
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      line.append(c);
      open = true;
    }
  }
  if (open) out.push_back(line);
  return out;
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
  bool loaded = true;
  try {
    K7_FUZZ_CHECK(LoadLanguageFile(g_path));
  } catch (const k7::EEncodingError&) {
    loaded = false;
  }
  K7_FUZZ_CHECK(LanguageList != nullptr);
  const k7::TLanguageTable& table = *LanguageList;
  const std::optional<QString> text = decodedText(bytes);
  K7_FUZZ_CHECK(loaded == text.has_value());

  // The lines the table must hold: the first of each set that compares equal, in the
  // table's order (the comparison is the platform's collation, which orders the table).
  auto before = [&table](const QString& a, const QString& b) { return table.Compare(a, b) < 0; };
  std::set<QString, decltype(before)> expected(before);
  if (text) {
    for (const QString& line : lines(*text)) expected.insert(line);
  }
  K7_FUZZ_CHECK(table.Count() == int(expected.size()));
  int index = 0;
  for (const QString& line : expected) {
    if (index >= table.Count()) break;
    K7_FUZZ_CHECK(table.Line(index++) == line);
  }

  // The lookup: the first line that does not sort before the identifier's decimal text
  // answers when it begins with that text and "_", else the decimal text itself.
  K7_FUZZ_CHECK(GetLanguageText(100) == QStringLiteral("Fehler Id"));
  for (int i = 0; i < table.Count() && i < 64; ++i) {
    const int id = leadingId(table.Line(i));
    if (id <= 100) continue;
    const QString key = QString::number(id);
    const auto first = expected.lower_bound(key);
    const QString found =
        first != expected.end() && first->startsWith(key + u'_') ? first->mid(key.size() + 1) : key;
    K7_FUZZ_CHECK(GetLanguageText(id) == found);
    K7_FUZZ_CHECK(TranslateText(QStringLiteral("English"), id) ==
                  (found == key ? QStringLiteral("English") : found));
  }
  return 0;
}
