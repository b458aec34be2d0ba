/*
 * Loads a language file into one global sorted table and looks up interface texts by numeric
 * identifier. LoadLanguageFile replaces LanguageList with a fresh TLanguageTable. It then decodes
 * the file's bytes by their byte-order mark, cuts the text into lines and adds each line at its
 * collator position. GetLanguageText binary-searches that table for the identifier's decimal text
 * and returns what follows "<Id>_". TranslateText and TranslateComponents do nothing useful until
 * a table is loaded; TranslateComponents hands each tagged descendant to every setter in
 * kTextSetters.
 */
#include "fmx_UILanguage.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTabWidget>
#include <QVariant>
#include <algorithm>

#include "controls.h"

k7::TLanguageTable* LanguageList = nullptr;

namespace k7 {

TLanguageTable::TLanguageTable() : collator_(QLocale()) {
  // Because comparison ignores case, lines that differ only in letter case count as equal, so Add
  // keeps only the first of them.
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

int TLanguageTable::InsertPosition(const QString& text) const {
  // lower_bound needs lines_ sorted by this same collator, which holds because Add is the only
  // inserter and inserts at this position.
  auto it = std::lower_bound(
      lines_.cbegin(), lines_.cend(), text,
      [this](const QString& line, const QString& t) { return collator_.compare(line, t) < 0; });
  return int(it - lines_.cbegin());
}

bool TLanguageTable::Add(const QString& line) {
  const int pos = InsertPosition(line);
  // A line equal to its neighbour is dropped: after "101_Ok", a later "101_OK" returns false and
  // the table is unchanged.
  if (pos < Count() && collator_.compare(lines_.at(pos), line) == 0) return false;
  lines_.insert(pos, line);
  return true;
}

namespace {

// UTF-16 is taken as it stands, unit by unit; an odd last byte is no character.
QString DecodeUtf16(const char* data, qsizetype size, bool bigEndian) {
  // Two bytes give one unit and a trailing odd byte is ignored: 5 bytes give 2 units. The loop
  // writes every unit, so no uninitialized unit remains.
  QString text(size / 2, Qt::Uninitialized);
  QChar* out = text.data();
  for (qsizetype i = 0; i + 1 < size; i += 2) {
    const auto b0 = uchar(data[i]);
    const auto b1 = uchar(data[i + 1]);
    // Big-endian bytes 0x00 0x41 give U+0041, while little-endian bytes 0x41 0x00 give the same
    // unit.
    out[i / 2] = QChar(bigEndian ? char16_t((b0 << 8) | b1) : char16_t((b1 << 8) | b0));
  }
  return text;
}

QString DecodeStrictUtf8(QByteArrayView bytes) {
  // Keep a further U+FEFF as text: only the one mark in front has been consumed.
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                     QStringConverter::Flag::ConvertInitialBom);
  QString text = decoder.decode(bytes);
  // The decoder is stateless, so an incomplete sequence at the end of the bytes is reported here
  // as an error and not held back.
  if (decoder.hasError()) {
    throw EEncodingError(
        QStringLiteral("No mapping for the Unicode character exists in the target multi-byte "
                       "code page"));
  }
  return text;
}

}  // namespace

QString DecodeLanguageFileBytes(const QByteArray& bytes) {
  const char* d = bytes.constData();
  const qsizetype n = bytes.size();
  // The three-byte UTF-8 mark is tested before the two-byte UTF-16 marks. Text with no mark is
  // read as UTF-8 with its error check still applied.
  if (n >= 3 && uchar(d[0]) == 0xEF && uchar(d[1]) == 0xBB && uchar(d[2]) == 0xBF) {
    return DecodeStrictUtf8(QByteArrayView(d + 3, n - 3));
  }
  if (n >= 2 && uchar(d[0]) == 0xFF && uchar(d[1]) == 0xFE) return DecodeUtf16(d + 2, n - 2, false);
  if (n >= 2 && uchar(d[0]) == 0xFE && uchar(d[1]) == 0xFF) return DecodeUtf16(d + 2, n - 2, true);
  return DecodeStrictUtf8(QByteArrayView(bytes));
}

// Every line break ends a line, and empty lines between breaks are kept: "a\r\nb\n\n" gives "a",
// "b", "".
QStringList SplitLanguageFileLines(const QString& text) {
  QStringList lines;
  const qsizetype n = text.size();
  qsizetype start = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    if (c != u'\n' && c != u'\r') continue;
    lines.append(text.mid(start, i - start));
    if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
    start = i + 1;
  }
  if (start < n) lines.append(text.mid(start));
  return lines;
}

}  // namespace k7

QString GetLanguageText(int Id) {
  // Identifiers of 100 or less are never looked up.
  if (Id <= 100) return QStringLiteral("Fehler Id");
  const QString key = QString::number(Id);
  if (!LanguageList) return key;
  const int pos = LanguageList->InsertPosition(key);
  if (pos < LanguageList->Count()) {
    const QString& line = LanguageList->Line(pos);
    // Only the one line at the search position is tested. For Id 205, "205_Abbrechen" yields
    // "Abbrechen", while "2050_x" fails because the character after "205" is not "_".
    if (line.size() > key.size() && line.startsWith(key) && line.at(key.size()) == u'_') {
      return line.mid(key.size() + 1);
    }
  }
  return key;
}

QString TranslateText(const QString& Text, int Id) {
  if (!LanguageList) return Text;
  QString text = GetLanguageText(Id);
  // A missing line makes GetLanguageText return the number's text, which selects the English text.
  // A line such as "205_205" gives the same result.
  if (text != QString::number(Id)) return text;
  return Text;
}

bool LoadLanguageFile(const QString& FileName) {
  // These early returns leave the current table untouched.
  if (FileName.isEmpty()) return false;
  const QFileInfo info(FileName);
  if (!info.exists() || info.isDir()) return false;

  // From here on a table always exists. If opening or reading throws below, it stays empty.
  delete LanguageList;
  LanguageList = new k7::TLanguageTable;

  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) {
    throw k7::EFOpenError(
        QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw k7::EFileError(
        QStringLiteral("Cannot read file \"%1\". %2").arg(FileName, file.errorString()));
  }
  for (const QString& line : k7::SplitLanguageFileLines(k7::DecodeLanguageFileBytes(bytes))) {
    // Add's result is ignored, so duplicate lines are dropped without notice.
    LanguageList->Add(line);
  }
  return true;
}

namespace {

bool IsSpeedButton(const QObject* c) { return qobject_cast<const k7::TSpeedButton*>(c) != nullptr; }

// The translatable control kinds, in the order they are tried. List-box items and
// group headers have no object counterpart among Qt's widgets, so their slots stay empty.
void SetButtonText(QObject* c, const QString& text) {
  // Speed buttons are left to SetSpeedButtonText, so a button of that kind receives no text from
  // this setter.
  if (auto* b = qobject_cast<QPushButton*>(c); b && !IsSpeedButton(c)) b->setText(text);
}
void SetLabelText(QObject* c, const QString& text) {
  if (auto* l = qobject_cast<QLabel*>(c)) l->setText(text);
}
void SetListBoxItemText(QObject*, const QString&) {}
void SetSpeedButtonText(QObject* c, const QString& text) {
  if (auto* b = qobject_cast<QAbstractButton*>(c); b && IsSpeedButton(c)) b->setText(text);
}
void SetListBoxGroupHeaderText(QObject*, const QString&) {}
void SetCheckBoxText(QObject* c, const QString& text) {
  if (auto* b = qobject_cast<QCheckBox*>(c)) b->setText(text);
}
// A tab's text belongs to its tab widget; the page sits in the widget's inner stack.
void SetTabItemText(QObject* c, const QString& text) {
  auto* page = qobject_cast<QWidget*>(c);
  if (!page) return;
  auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
  if (!stack) return;
  auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
  if (!tabs) return;
  const int index = tabs->indexOf(page);
  if (index >= 0) tabs->setTabText(index, text);
}
void SetMenuItemText(QObject* c, const QString& text) {
  if (auto* a = qobject_cast<QAction*>(c)) a->setText(text);
}

using TextSetter = void (*)(QObject*, const QString&);
// Every setter is called for every object, and each one ignores objects of other kinds, so each
// object receives text only from the setters that match its type.
constexpr TextSetter kTextSetters[] = {
    SetButtonText,
    SetLabelText,
    SetListBoxItemText,
    SetSpeedButtonText,
    SetListBoxGroupHeaderText,
    SetCheckBoxText,
    SetTabItemText,
    SetMenuItemText,
};

int TagOf(const QObject* c) {
  bool ok = false;
  // A missing or non-integer "Tag" property gives 0, which the caller skips as 100 or less.
  const int tag = c->property("Tag").toInt(&ok);
  return ok ? tag : 0;
}

}  // namespace

void TranslateComponents(QObject* Owner) {
  if (!LanguageList || !Owner) return;
  // The list is taken once: every descendant, depth first, each after its parent.
  const QList<QObject*> components = Owner->findChildren<QObject*>();
  for (QObject* c : components) {
    const int tag = TagOf(c);
    if (tag <= 100) continue;
    for (TextSetter set : kTextSetters) {
      // One kind failing must not keep the others from their turn.
      try {
        set(c, GetLanguageText(tag));
      } catch (...) {
      }
    }
  }
}

void ResetLanguageListForTests() {
  // After this call, TranslateText returns its English text and TranslateComponents returns at
  // once.
  delete LanguageList;
  LanguageList = nullptr;
}
