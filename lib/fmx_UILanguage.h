// Interface texts by translation identifier, and the optional language file.
#pragma once

#include <QCollator>
#include <QObject>
#include <QString>
#include <QStringList>

#include "textrules.h"

namespace k7 {

// "Cannot open file "<name>". <reason>"
class EFOpenError : public EFileError {
 public:
  using EFileError::EFileError;
};

// Bytes that are not valid UTF-8 in a file read as UTF-8.
class EEncodingError : public Exception {
 public:
  using Exception::Exception;
};

// The language table: the lines of a loaded language file, sorted without regard to
// letter case by a locale-aware comparison, lines that compare equal to one already
// held dropped (the first read stays).
class TLanguageTable {
 public:
  // Orders by the default locale (the user's unless a test sets another).
  TLanguageTable();

  int Count() const { return int(lines_.size()); }
  const QString& Line(int index) const { return lines_.at(index); }
  // Inserts at the sorted place; returns false for a line equal to one held.
  bool Add(const QString& line);
  // The index of the first line that does not sort before `text` (Count() when all do).
  int InsertPosition(const QString& text) const;
  // The comparison that orders the table: <0, 0, >0.
  int Compare(const QString& a, const QString& b) const { return collator_.compare(a, b); }

 private:
  QCollator collator_;
  QStringList lines_;
};

// Decodes a language file's bytes: a byte-order mark (UTF-8, UTF-16 LE, UTF-16 BE)
// chooses the encoding, otherwise strict UTF-8. Throws EEncodingError for invalid UTF-8.
QString DecodeLanguageFileBytes(const QByteArray& bytes);
// Cuts text into lines at LF, CR and CR LF; a line end at the very end adds no line.
QStringList SplitLanguageFileLines(const QString& text);

}  // namespace k7

// Absent (nullptr) until a language file is loaded; never released.
extern k7::TLanguageTable* LanguageList;

// The language-file text of an identifier: "Fehler Id" for 100 or less, the text after
// the first "_" of the identifier's line, or the identifier's decimal text when the
// table has no line for it. Only called while a table is loaded.
QString GetLanguageText(int Id);

// The text to show for `Id` whose English text is `Text`: the English text unless a
// table is loaded and holds a line for the identifier.
QString TranslateText(const QString& Text, int Id);

// Reads `FileName` into a new language table. False when the name is empty or no such
// file exists (a folder does not count). Throws k7::EFOpenError (a k7::EFileError) or
// k7::EEncodingError when the file exists but cannot be read or decoded (the new table
// then stays empty, and loaded).
bool LoadLanguageFile(const QString& FileName);

// Sets the texts of Owner's tagged controls (Tag above 100) from the table.
void TranslateComponents(QObject* Owner);

// Drops the table (tests only; the program never releases it).
void ResetLanguageListForTests();
