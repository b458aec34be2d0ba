// The settings file on any bytes, through the real file: read, looked up, one value set
// (any text, line breaks included), written whole with UpdateFile and read again. A model
// of the file written here from its rules says what each step must give: which sections
// and keys are found (by any letter case), what ReadString and ReadInteger return, the
// bytes UpdateFile writes, and what the next read finds, where a value with line breaks
// stays one value and leaves every other setting as it was.
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz_check.h"
#include "inifile.h"
#include "reference_rules.h"

namespace {

QString g_path;

using Encoding = k7::TMemIniFile::Encoding;

struct Entry {
  QString name, value;
  bool hasValue = true;
};
struct Section {
  QString name;
  std::vector<Entry> entries;
};
struct Model {
  Encoding encoding = Encoding::None;
  std::vector<Section> sections;
};

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Blanks as the settings file trims them: every character up to the space.
QString trimmed(QStringView s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b].unicode() <= 0x20) ++b;
  while (e > b && s[e - 1].unicode() <= 0x20) --e;
  return s.mid(b, e - b).toString();
}

Section* findSection(Model& m, const QString& name) {
  for (Section& s : m.sections) {
    if (sameName(s.name, name)) return &s;
  }
  return nullptr;
}

// The first entry of that name that has a value; a name alone is no key.
const Entry* findEntry(const Section& s, const QString& name) {
  for (const Entry& e : s.entries) {
    if (e.hasValue && sameName(e.name, name)) return &e;
  }
  return nullptr;
}

QStringConverter::Encoding codec(Encoding e) {
  return e == Encoding::Utf16LE   ? QStringConverter::Utf16LE
         : e == Encoding::Utf16BE ? QStringConverter::Utf16BE
                                  : QStringConverter::Utf8;
}

// Reading: the mark chooses the encoding; lines end at LF, CR or CR LF and are trimmed;
// empty lines and ';' lines are skipped; "[name]" opens a section unless the name came
// before (its lines are then skipped, as are lines before the first section); a line with
// '=' is an entry, one without a name alone.
Model parse(const QByteArray& bytes) {
  Model m;
  qsizetype skip = 0;
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    m.encoding = Encoding::Utf8;
    skip = 3;
  } else if (bytes.startsWith("\xFF\xFE")) {
    m.encoding = Encoding::Utf16LE;
    skip = 2;
  } else if (bytes.startsWith("\xFE\xFF")) {
    m.encoding = Encoding::Utf16BE;
    skip = 2;
  }
  QStringDecoder decoder(codec(m.encoding), QStringConverter::Flag::ConvertInitialBom);
  const QString text = decoder.decode(QByteArrayView(bytes).sliced(skip));

  Section* current = nullptr;
  qsizetype start = 0;
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != u'\r' && text[i] != u'\n') continue;
    const QString line = trimmed(QStringView(text).mid(start, i - start));
    if (i < text.size() && text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
    if (line.isEmpty() || line.startsWith(u';')) continue;
    if (line.size() >= 2 && line.startsWith(u'[') && line.endsWith(u']')) {
      const QString name = trimmed(QStringView(line).mid(1, line.size() - 2));
      if (findSection(m, name)) {
        current = nullptr;
      } else {
        m.sections.push_back(Section{name, {}});
        current = &m.sections.back();
      }
      continue;
    }
    if (!current) continue;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) {
      current->entries.push_back(Entry{line, QString(), false});
    } else {
      // The name without trailing blanks, the value without leading ones.
      const QString name = trimmed(QStringView(line).first(eq));
      const QString value = trimmed(QStringView(line).sliced(eq + 1));
      current->entries.push_back(Entry{name, value, true});
    }
  }
  return m;
}

// Writing: each section as "[name]", its entries, one empty line; LF line ends; the
// encoding read, a file read without mark (or none at all) as UTF-8 with its mark.
QByteArray serialize(const Model& m) {
  QString text;
  for (const Section& s : m.sections) {
    text += u'[' + s.name + QLatin1String("]\n");
    for (const Entry& e : s.entries)
      text += (e.hasValue ? e.name + u'=' + e.value : e.name) + u'\n';
    text += u'\n';
  }
  QByteArray bytes = m.encoding == Encoding::Utf16LE   ? QByteArray("\xFF\xFE", 2)
                     : m.encoding == Encoding::Utf16BE ? QByteArray("\xFE\xFF", 2)
                                                       : QByteArray("\xEF\xBB\xBF");
  QStringEncoder encoder(codec(m.encoding));
  return bytes + encoder.encode(text);
}

// A line break inside a value would split its line: it is written as one blank.
QString oneLine(QString value) {
  value.replace(QLatin1String("\r\n"), QLatin1String(" "));
  value.replace(u'\r', u' ');
  value.replace(u'\n', u' ');
  return value;
}

void set(Model& m, const QString& section, const QString& key, const QString& value) {
  Section* s = findSection(m, section);
  if (!s) {
    m.sections.push_back(Section{section, {}});
    s = &m.sections.back();
  }
  for (Entry& e : s->entries) {
    if (e.hasValue && sameName(e.name, key)) {
      e.value = oneLine(value);
      return;
    }
  }
  s->entries.push_back(Entry{key, oneLine(value), true});
}

// Every section and key of the model found in the file object, by its own spelling and
// in upper case, with ReadString and ReadInteger giving the model's value.
void checkLookups(const k7::TMemIniFile& ini, Model& m) {
  const QString missing = QStringLiteral("\x01missing");
  for (const Section& s : m.sections) {
    for (const QString& sectionName : {s.name, s.name.toUpper()}) {
      const Section* found = findSection(m, sectionName);
      K7_FUZZ_CHECK(ini.SectionExists(sectionName) == (found != nullptr));
      if (!found) continue;
      for (const Entry& e : s.entries) {
        for (const QString& key : {e.name, e.name.toUpper()}) {
          const Entry* entry = findEntry(*found, key);
          K7_FUZZ_CHECK(ini.ValueExists(sectionName, key) == (entry != nullptr));
          K7_FUZZ_CHECK(ini.ReadString(sectionName, key, missing) ==
                        (entry ? entry->value : missing));
          const std::optional<int> number = entry ? k7ref::Integer(entry->value) : std::nullopt;
          K7_FUZZ_CHECK(ini.ReadInteger(sectionName, key, 12345) == number.value_or(12345));
          K7_FUZZ_CHECK(ini.ReadInteger(sectionName, key, -7) == number.value_or(-7));
        }
      }
    }
  }
  K7_FUZZ_CHECK(!ini.ValueExists(QStringLiteral("System"), missing));
}

QByteArray fileBytes() {
  QFile file(g_path);
  K7_FUZZ_CHECK(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

// Pieces of the value that is set: line breaks of every kind, blanks, and what a line
// of the file means something by.
const char16_t* const kValuePieces[] = {
    u"\n", u"\r", u"\r\n",        u"\n\r",     u" ",          u"\t",   u"=",
    u";",  u"[",  u"]",           u"[System]", u"IP=1.2.3.4", u"0x1F", u"$",
    u"-",  u"42", u"192.168.0.1", u"ä",        u"\U0001F600", u"\x01"};
const char* const kKeys[] = {"IP", "left", "top", "width", "height", "Style", "ip", "New key"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static QTemporaryDir dir(k7fuzz::ScratchTemplate());
  K7_FUZZ_CHECK(dir.isValid());
  g_path = dir.filePath(QStringLiteral("k7QR.ini"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte: how many of the last bytes make the value to set (low five bits) and
  // which key it goes to (high three); the bytes between are the file.
  const size_t valueBytes = std::min<size_t>(data[0] & 31, size - 1);
  const QString key = QLatin1String(kKeys[data[0] >> 5]);
  QString value;
  for (size_t i = size - valueBytes; i < size; ++i)
    value +=
        QString::fromUtf16(kValuePieces[data[i] % (sizeof kValuePieces / sizeof kValuePieces[0])]);
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1 - valueBytes));

  QFile::remove(g_path);
  {
    QFile file(g_path);
    K7_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    K7_FUZZ_CHECK(file.write(bytes) == bytes.size());
  }
  Model model = parse(bytes);
  k7::TMemIniFile ini(g_path);
  K7_FUZZ_CHECK(ini.DetectedEncoding() == model.encoding);
  checkLookups(ini, model);

  // One value set and the whole file written: exactly the model's bytes.
  const QString section = QStringLiteral("System");
  ini.WriteString(section, key, value);
  set(model, section, key, value);
  ini.UpdateFile();
  const QByteArray written = serialize(model);
  K7_FUZZ_CHECK(fileBytes() == written);

  // Read again: the file as the model reads its own bytes, the value set one line long.
  Model again = parse(written);
  const k7::TMemIniFile reread(g_path);
  K7_FUZZ_CHECK(reread.DetectedEncoding() ==
                (model.encoding == Encoding::None ? Encoding::Utf8 : model.encoding));
  checkLookups(reread, again);
  K7_FUZZ_CHECK(reread.ReadString(section, key, QString()) == trimmed(oneLine(value)));
  return 0;
}
