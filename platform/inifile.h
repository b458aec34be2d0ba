// An in-memory INI file: read once when created, written whole by UpdateFile.
//
// Reading: the encoding comes from a byte-order mark (EF BB BF UTF-8, FF FE UTF-16 LE,
// FE FF UTF-16 BE), no mark is UTF-8; lines end in LF, CR or CR LF; each line is
// trimmed; empty lines and ';' comments are skipped; "[name]" opens a section (a
// repeated name opens nothing and its lines are skipped); "name=value" is an entry
// (name without trailing, value without leading blanks), a line without '=' a name
// without value; lines before the first section are skipped. Names compare without
// letter case.
//
// Writing: "[name]", the entries, one empty line after each section, LF line ends,
// in the encoding read (UTF-8 with mark for a new file or one read without mark).
// The file is replaced in one step, so a failed write never leaves it truncated.
// A line break in a section name, key or value would split its line and change other
// settings at the next read: the writer puts a blank in its place.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "textrules.h"

namespace k7 {

// `text` with every line break (CR LF, CR or LF) replaced by one blank: the form of a
// one-line value, as the address field and the settings file keep it.
QString BlankLineBreaks(QString text);

class TMemIniFile {
 public:
  enum class Encoding { None, Utf8, Utf16LE, Utf16BE };

  // Reads the file now when it exists (EFileError when it cannot be read); otherwise
  // starts empty and creates nothing.
  explicit TMemIniFile(const QString& fileName);
  virtual ~TMemIniFile() = default;

  QString FileName() const { return fileName_; }
  Encoding DetectedEncoding() const { return encoding_; }

  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& ident) const;
  // The stored value; `def` when the key is missing or its line has no '='.
  QString ReadString(const QString& section, const QString& ident, const QString& def) const;
  // The value by the integer rules; `def` when missing or not a valid integer.
  int ReadInteger(const QString& section, const QString& ident, int def) const;
  // Replaces the value in place, or appends the key to its section (a missing section
  // is appended after the last one).
  void WriteString(const QString& section, const QString& ident, const QString& value);
  void WriteInteger(const QString& section, const QString& ident, int value);

  // Writes the whole file and clears Modified. Throws EFileError.
  void UpdateFile();
  // The bytes UpdateFile writes (for tests and for UpdateFile itself).
  QByteArray Serialize() const;

  // Kept for the callers that switch it on; nothing is written on destruction, the
  // file changes only through UpdateFile.
  bool AutoSave = false;
  bool Modified = false;

 private:
  struct Entry {
    QString name;
    QString value;
    bool hasValue = true;
  };
  struct Section {
    QString name;
    std::vector<Entry> entries;
  };
  Section* findSection(const QString& name);
  const Section* findSection(const QString& name) const;
  static const Entry* findEntry(const Section& s, const QString& ident);
  static Entry* findEntry(Section& s, const QString& ident);
  Section& appendSection(const QString& name);
  void parse(const QString& text);

  QString fileName_;
  Encoding encoding_ = Encoding::None;
  std::vector<Section> sections_;
  // Index into sections_ by case-folded name: files with many sections open in linear
  // time.
  QHash<QString, size_t> sectionIndex_;
};

// The runtime's TIniFile: a TMemIniFile whose constructor switches auto-save on.
class TIniFile : public TMemIniFile {
 public:
  explicit TIniFile(const QString& fileName) : TMemIniFile(fileName) { AutoSave = true; }
};

}  // namespace k7
