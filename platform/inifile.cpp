#include "inifile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cerrno>
#include <utility>

namespace k7 {

namespace {

// Blanks as the runtime's trimming sees them: every character up to and including
// the space, so tabs and stray control characters go too.
bool isBlank(QChar c) { return c.unicode() <= 0x20; }

QStringView trimLeft(QStringView s) {
  qsizetype i = 0;
  while (i < s.size() && isBlank(s[i])) ++i;
  return s.sliced(i);
}

QStringView trimRight(QStringView s) {
  qsizetype n = s.size();
  while (n > 0 && isBlank(s[n - 1])) --n;
  return s.first(n);
}

QStringView trim(QStringView s) { return trimRight(trimLeft(s)); }

bool sameName(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Names that compare equal without regard to letter case have the same key: the
// comparison folds each code point on its own (simple folding; a lone surrogate
// stays itself), and so does this.
QString sectionKey(QStringView name) {
  QString key;
  key.reserve(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) {
    char32_t c = name[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(name[i], name[i + 1]);
      ++i;
    }
    const char32_t folded = QChar::toCaseFolded(c);
    if (QChar::requiresSurrogates(folded)) {
      key.append(QChar(QChar::highSurrogate(folded)));
      key.append(QChar(QChar::lowSurrogate(folded)));
    } else {
      key.append(QChar(char16_t(folded)));
    }
  }
  return key;
}

// Strips a byte-order mark and names the encoding it stands for.
QString decode(const QByteArray& bytes, TMemIniFile::Encoding& encoding) {
  QStringConverter::Encoding codec = QStringConverter::Utf8;
  qsizetype skip = 0;
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    encoding = TMemIniFile::Encoding::Utf8;
    skip = 3;
  } else if (bytes.startsWith("\xFF\xFE")) {
    encoding = TMemIniFile::Encoding::Utf16LE;
    codec = QStringConverter::Utf16LE;
    skip = 2;
  } else if (bytes.startsWith("\xFE\xFF")) {
    encoding = TMemIniFile::Encoding::Utf16BE;
    codec = QStringConverter::Utf16BE;
    skip = 2;
  } else {
    encoding = TMemIniFile::Encoding::None;
  }
  // The mark has been taken off already; a second one belongs to the text.
  QStringDecoder decoder(codec, QStringConverter::Flag::ConvertInitialBom);
  return decoder.decode(QByteArrayView(bytes).sliced(skip));
}

}  // namespace

QString BlankLineBreaks(QString text) {
  if (!text.contains(u'\r') && !text.contains(u'\n')) return text;
  text.replace(QLatin1StringView("\r\n"), QLatin1StringView(" "));
  text.replace(u'\r', u' ');
  text.replace(u'\n', u' ');
  return text;
}

TMemIniFile::TMemIniFile(const QString& fileName) : fileName_(fileName) {
  // A folder of that name is no settings file: start empty, as for a missing file.
  if (fileName_.isEmpty() || !QFileInfo(fileName_).isFile()) return;
  QFile file(fileName_);
  if (!file.open(QIODevice::ReadOnly)) {
    throw EFileError(
        QStringLiteral("Cannot open file \"%1\". %2").arg(fileName_, file.errorString()));
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw EFileError(
        QStringLiteral("Cannot read file \"%1\". %2").arg(fileName_, file.errorString()));
  }
  parse(decode(bytes, encoding_));
}

void TMemIniFile::parse(const QString& text) {
  Section* current = nullptr;  // null before the first section and under a repeated one
  const QStringView all(text);
  qsizetype pos = 0;
  while (pos < all.size()) {
    qsizetype end = pos;
    while (end < all.size() && all[end] != u'\n' && all[end] != u'\r') ++end;
    const QStringView line = trim(all.sliced(pos, end - pos));
    pos = end;
    if (pos < all.size()) {
      if (all[pos] == u'\r' && pos + 1 < all.size() && all[pos + 1] == u'\n') ++pos;
      ++pos;
    }

    if (line.isEmpty() || line.startsWith(u';')) continue;
    if (line.size() >= 2 && line.startsWith(u'[') && line.endsWith(u']')) {
      const QString name = trim(line.sliced(1, line.size() - 2)).toString();
      current = findSection(name) ? nullptr : &appendSection(name);
      continue;
    }
    if (!current) continue;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) {
      current->entries.push_back(Entry{line.toString(), QString(), false});
    } else {
      current->entries.push_back(Entry{trimRight(line.first(eq)).toString(),
                                       trimLeft(line.sliced(eq + 1)).toString(), true});
    }
  }
}

TMemIniFile::Section& TMemIniFile::appendSection(const QString& name) {
  sectionIndex_.insert(sectionKey(name), sections_.size());
  sections_.push_back(Section{name, {}});
  return sections_.back();
}

TMemIniFile::Section* TMemIniFile::findSection(const QString& name) {
  return const_cast<Section*>(std::as_const(*this).findSection(name));
}

const TMemIniFile::Section* TMemIniFile::findSection(const QString& name) const {
  const auto it = sectionIndex_.constFind(sectionKey(name));
  return it == sectionIndex_.cend() ? nullptr : &sections_[it.value()];
}

// A name without '=' is kept for writing back but is no key.
const TMemIniFile::Entry* TMemIniFile::findEntry(const Section& s, const QString& ident) {
  for (const Entry& e : s.entries) {
    if (e.hasValue && sameName(e.name, ident)) return &e;
  }
  return nullptr;
}

TMemIniFile::Entry* TMemIniFile::findEntry(Section& s, const QString& ident) {
  return const_cast<Entry*>(findEntry(std::as_const(s), ident));
}

bool TMemIniFile::SectionExists(const QString& section) const {
  return findSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(const QString& section, const QString& ident) const {
  const Section* s = findSection(section);
  return s && findEntry(*s, ident);
}

QString TMemIniFile::ReadString(const QString& section, const QString& ident,
                                const QString& def) const {
  const Section* s = findSection(section);
  const Entry* e = s ? findEntry(*s, ident) : nullptr;
  return e ? e->value : def;
}

int TMemIniFile::ReadInteger(const QString& section, const QString& ident, int def) const {
  const Section* s = findSection(section);
  const Entry* e = s ? findEntry(*s, ident) : nullptr;
  return e ? StrToIntDef(e->value, def) : def;
}

void TMemIniFile::WriteString(const QString& sectionName, const QString& identName,
                              const QString& valueText) {
  // Stored as it will be written, so reading it back gives what the file will hold.
  const QString section = BlankLineBreaks(sectionName);
  const QString ident = BlankLineBreaks(identName);
  const QString value = BlankLineBreaks(valueText);
  Section* s = findSection(section);
  if (!s) s = &appendSection(section);
  if (Entry* e = findEntry(*s, ident)) {
    e->value = value;
  } else {
    s->entries.push_back(Entry{ident, value, true});
  }
  Modified = true;
}

void TMemIniFile::WriteInteger(const QString& section, const QString& ident, int value) {
  WriteString(section, ident, QString::number(value));
}

QByteArray TMemIniFile::Serialize() const {
  QString text;
  for (const Section& s : sections_) {
    text += u'[';
    text += s.name;
    text += QLatin1StringView("]\n");
    for (const Entry& e : s.entries) {
      text += e.name;
      if (e.hasValue) {
        text += u'=';
        text += e.value;
      }
      text += u'\n';
    }
    text += u'\n';
  }

  QByteArray bytes;
  QStringConverter::Encoding codec = QStringConverter::Utf8;
  switch (encoding_) {
    case Encoding::None:
    case Encoding::Utf8:
      bytes = "\xEF\xBB\xBF";
      break;
    case Encoding::Utf16LE:
      bytes = QByteArray("\xFF\xFE", 2);
      codec = QStringConverter::Utf16LE;
      break;
    case Encoding::Utf16BE:
      bytes = QByteArray("\xFE\xFF", 2);
      codec = QStringConverter::Utf16BE;
      break;
  }
  QStringEncoder encoder(codec);
  bytes += encoder.encode(text);
  return bytes;
}

namespace {

using FileStatus = struct stat;

// The file that a write goes to: a symbolic link is followed, so the link stays and its
// target gets the new content.
QString writeTarget(const QString& fileName) {
  QFileInfo info(fileName);
  for (int depth = 0; depth < 128 && info.isSymLink(); ++depth) info.setFile(info.symLinkTarget());
  return info.isSymLink() ? fileName : info.filePath();
}

}  // namespace

void TMemIniFile::UpdateFile() {
  const QByteArray bytes = Serialize();
  auto failed = [this](const char* what, const QString& reason) {
    return EFileError(
        QStringLiteral("Cannot %1 file \"%2\". %3").arg(QLatin1String(what), fileName_, reason));
  };
  const QString target = writeTarget(fileName_);
  const QFileInfo existing(target);
  if (existing.isDir()) throw failed("create", QStringLiteral("Filename refers to a directory"));
  // A settings file made read-only is not replaced behind the user's back.
  if (existing.exists() && !existing.isWritable()) throw failed("create", qt_error_string(EACCES));

  // Written beside the target and renamed over it, so a crash or a full disk never leaves
  // a half-written settings file. The temporary file has one fixed name: one that a
  // killed write left behind is taken over by the next write, never a second one added.
  const QByteArray temp = QFile::encodeName(target + QStringLiteral(".tmp"));
  int fd = -1;
  for (int attempt = 0;; ++attempt) {
    fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) throw failed("create", qt_error_string(errno));
    // Another instance of the program writing at the same moment goes first; when it has
    // renamed the file meanwhile, the name is free for a new one. (Not every file system
    // locks: there the write goes on without.)
    const bool locked = ::flock(fd, LOCK_EX) == 0;
    FileStatus held{}, named{};
    const bool ours = ::fstat(fd, &held) == 0 && ::lstat(temp.constData(), &named) == 0 &&
                      held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    if (!locked || ours || attempt == 100) break;
    ::close(fd);
  }
  auto fail = [&](const char* what, int error) {
    ::unlink(temp.constData());
    ::close(fd);
    return failed(what, qt_error_string(error));
  };
  if (::ftruncate(fd, 0) != 0) throw fail("write", errno);
  // The settings keep the permissions the user gave the file.
  FileStatus old{};
  if (::stat(QFile::encodeName(target).constData(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
  // A short write is not an error yet; the next one reports why it stopped.
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw fail("write", n < 0 ? errno : ENOSPC);
    done += n;
  }
  // Some file systems report a full disk only when the data goes out.
  if (::fsync(fd) != 0) throw fail("write", errno);
  if (::rename(temp.constData(), QFile::encodeName(target).constData()) != 0)
    throw fail("write", errno);
  ::close(fd);
  Modified = false;
}

}  // namespace k7
