// The settings file class against real files: bytes in, bytes out.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "inifile.h"
#include "test_files.h"

using k7::EFileError;
using k7::TMemIniFile;
using k7test::Show;
using k7test::Utf16;

namespace {

// The three bytes every expected serialization starts with; ReportsTheEncodingItFound maps a file
// that begins with them to Encoding::Utf8.
const QByteArray kBom8("\xEF\xBB\xBF");

// What the program stores on every write, in its order.
void WriteSystemKeys(TMemIniFile& ini, const QString& ip, int left, int top, int width, int height,
                     int style) {
  // The order of these calls is the order the keys appear in a new file, so the expected bytes
  // list IP, left, top, width, height, Style in that order.
  ini.WriteString("System", "IP", ip);
  ini.WriteInteger("System", "left", left);
  ini.WriteInteger("System", "top", top);
  ini.WriteInteger("System", "width", width);
  ini.WriteInteger("System", "height", height);
  ini.WriteInteger("System", "Style", style);
}

// Each test gets its own fresh temporary directory, removed with the fixture, so fixed names like
// k7QR.ini never carry a file from one test into another.
class IniFileTest : public ::testing::Test {
 protected:
  // If the temporary directory could not be made, the test stops here before its body touches any
  // path.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Builds paths inside dir_ only; a name such as "gone/k7QR.ini" names a folder that nothing
  // creates.
  QString Path(const QString& name = "k7QR.ini") const { return dir_.filePath(name); }

  // A failed write makes a fatal failure that leaves Put; the error text from WriteBytes is
  // attached to the message.
  static void Put(const QString& path, const QByteArray& bytes) {
    QString error;
    ASSERT_TRUE(k7test::WriteBytes(path, bytes, &error)) << error.toStdString();
  }

  // An unreadable file yields "<unreadable>" rather than empty bytes, so it cannot match an
  // expected empty file by accident.
  static QByteArray Get(const QString& path) {
    return k7test::ReadFile(path).value_or(QByteArray("<unreadable>"));
  }

  // Hidden entries are counted too, so any leftover temporary file beside the settings shows up in
  // the list.
  QStringList Entries() const {
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  QTemporaryDir dir_;
};

// ---------------------------------------------------------------------------------
// Round trips: a file on disk, optional writes, UpdateFile, the exact bytes after.

struct Write {
  // One WriteString call, applied in table order.
  const char* section;
  const char* ident;
  const char* value;
};

// One round trip: start bytes, writes, and the exact bytes expected afterwards.
struct RoundTrip {
  const char* name;
  // nullopt means no file exists at all; an empty QByteArray means an empty file does exist, a
  // separate case.
  std::optional<QByteArray> before;  // nullopt: no file
  std::vector<Write> writes;
  // Checked three times: from Serialize before writing, on disk after UpdateFile, and from
  // Serialize of a fresh reader of that file.
  QByteArray after;
};

TEST_F(IniFileTest, WritesBackWhatItReadInTheWrittenForm) {
  // In the "other sections" case the comments and blank lines are dropped, IP and width are
  // replaced where they stand, Style is appended at the end of System, and Last keeps its place
  // after it.
  const std::vector<RoundTrip> cases = {
      {"new file gets the six keys, mark first",
       std::nullopt,
       {{"System", "IP", "127.0.0.1"},
        {"System", "left", "1"},
        {"System", "top", "1"},
        {"System", "width", "650"},
        {"System", "height", "350"},
        {"System", "Style", "0"}},
       QByteArray("\xEF\xBB\xBF[System]\nIP=127.0.0.1\nleft=1\ntop=1\nwidth=650\nheight=350\n"
                  "Style=0\n\n")},
      {"new file without writes holds only the mark", std::nullopt, {}, kBom8},
      {"empty existing file", QByteArray(), {}, kBom8},
      {"other sections and keys survive, comments and blank lines do not",
       kBom8 + "; my settings\n\n[Other]\nkey=v\n; note\n\n[System]\nIP=10.0.0.5\nextra=x\n"
               "width=800\n\n[Last]\nz=1\n",
       {{"System", "IP", "10.0.0.9"}, {"System", "width", "700"}, {"System", "Style", "1"}},
       kBom8 + "[Other]\nkey=v\n\n[System]\nIP=10.0.0.9\nextra=x\nwidth=700\nStyle=1\n\n"
               "[Last]\nz=1\n\n"},
      {"no mark is written with the mark",
       QByteArray("[System]\nIP=1.2.3.4\n"),
       {},
       kBom8 + "[System]\nIP=1.2.3.4\n\n"},
      {"UTF-8 with mark keeps it, non-ASCII text intact",
       kBom8 + QString("[Größe]\nName=Müller ✓\n").toUtf8(),
       {{"Größe", "Ort", "Köln"}},
       kBom8 + QString("[Größe]\nName=Müller ✓\nOrt=Köln\n\n").toUtf8()},
      {"UTF-16 LE stays UTF-16 LE",
       Utf16("[System]\r\nIP=1.2.3.4\r\nName=Müller\r\n", true),
       {{"System", "width", "651"}},
       Utf16("[System]\nIP=1.2.3.4\nName=Müller\nwidth=651\n\n", true)},
      {"UTF-16 BE stays UTF-16 BE",
       Utf16("[System]\nIP=1.2.3.4\n", false),
       {{"System", "IP", "5.6.7.8"}},
       Utf16("[System]\nIP=5.6.7.8\n\n", false)},
      {"CR line ends",
       QByteArray("[A]\rx=1\ry=2\r[B]\rz=3"),
       {},
       kBom8 + "[A]\nx=1\ny=2\n\n[B]\nz=3\n\n"},
      {"CR LF line ends, mixed with LF and CR",
       QByteArray("[A]\r\nx=1\r\n\r\ny=2\n[B]\rz=3\r\n"),
       {},
       kBom8 + "[A]\nx=1\ny=2\n\n[B]\nz=3\n\n"},
      {"lines trimmed; name loses trailing, value leading blanks",
       QByteArray("  [ System ]  \n\t width \t=  700 \t\n   a =  x  y  \n"),
       {},
       kBom8 + "[System]\nwidth=700\na=x  y\n\n"},
      {"first '=' splits, the rest is value",
       QByteArray("[S]\na=b=c\n=v\nk=\n"),
       {},
       kBom8 + "[S]\na=b=c\n=v\nk=\n\n"},
      {"repeated section opens nothing, its lines are skipped",
       QByteArray("[A]\nx=1\n[B]\ny=2\n[a]\nlost=1\n[C]\nz=3\n"),
       {{"A", "w", "4"}},
       kBom8 + "[A]\nx=1\nw=4\n\n[B]\ny=2\n\n[C]\nz=3\n\n"},
      {"lines before the first section are skipped",
       QByteArray("orphan=1\njunk\n[S]\nk=v\n"),
       {},
       kBom8 + "[S]\nk=v\n\n"},
      {"names compare without case, the written name is kept",
       QByteArray("[SYSTEM]\nip=1.1.1.1\nWIDTH=1\n"),
       {{"System", "IP", "2.2.2.2"}, {"system", "Width", "650"}},
       kBom8 + "[SYSTEM]\nip=2.2.2.2\nWIDTH=650\n\n"},
      {"a name without '=' stays bare and is no key for writing",
       QByteArray("[System]\nIP\nleft=3\n"),
       {{"System", "IP", "9.9.9.9"}},
       kBom8 + "[System]\nIP\nleft=3\nIP=9.9.9.9\n\n"},
      {"missing section goes after the last",
       QByteArray("[A]\nx=1\n[B]\ny=2\n"),
       {{"New", "k", "v"}, {"A", "x2", "2"}},
       kBom8 + "[A]\nx=1\nx2=2\n\n[B]\ny=2\n\n[New]\nk=v\n\n"},
      {"empty section survives", QByteArray("[E]\n[F]\nk=v\n"), {}, kBom8 + "[E]\n\n[F]\nk=v\n\n"},
      {"a bracket that does not close is an entry name",
       QByteArray("[S]\n[open\n[a]=b\n"),
       {},
       kBom8 + "[S]\n[open\n[a]=b\n\n"},
  };
  // Each case gets its own file name, so a file left by one case cannot become the start of the
  // next.
  int n = 0;
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Path(QString("case%1.ini").arg(n++));
    // Without before, no file is made and the object starts with no sections.
    if (c.before) Put(path, *c.before);
    TMemIniFile ini(path);
    for (const Write& w : c.writes) ini.WriteString(w.section, w.ident, w.value);
    // The in-memory form must already equal the expected bytes before anything is written.
    EXPECT_EQ(Show(ini.Serialize()), Show(c.after));
    ini.UpdateFile();
    EXPECT_EQ(Show(Get(path)), Show(c.after));
    // UpdateFile clears Modified, even in the cases that made no writes.
    EXPECT_FALSE(ini.Modified);
    // Read back, the written form is a fixed point.
    TMemIniFile again(path);
    // Reading the written form and serializing it again must give the same bytes, so a second
    // start rewrites nothing.
    EXPECT_EQ(Show(again.Serialize()), Show(c.after));
  }
}

TEST_F(IniFileTest, NewFileAfterTheProgramsWriteIsExact) {
  TMemIniFile ini(Path());
  // Constructing the object for a path that does not exist must leave the folder unchanged.
  EXPECT_FALSE(QFile::exists(Path())) << "reading creates nothing";
  WriteSystemKeys(ini, "127.0.0.1", 1, 1, 650, 350, 0);
  // Any write sets Modified; UpdateFile below clears it again.
  EXPECT_TRUE(ini.Modified);
  ini.UpdateFile();
  EXPECT_FALSE(ini.Modified);
  EXPECT_EQ(Show(Get(Path())),
            Show("\xEF\xBB\xBF[System]\nIP=127.0.0.1\nleft=1\ntop=1\nwidth=650\nheight=350\n"
                 "Style=0\n\n"));

  // Rewriting with other numbers replaces in place; negatives get a '-'.
  WriteSystemKeys(ini, "", -1920, -5, 2147483647, 1080, 255);
  // Written as -2147483647 - 1 because 2147483648 does not fit in int; the file must hold
  // -2147483648.
  ini.WriteInteger("System", "min", -2147483647 - 1);
  ini.UpdateFile();
  // An empty IP gives "IP=" with nothing after it; the six existing keys keep their places, and
  // the new key min is appended last.
  EXPECT_EQ(Show(Get(Path())),
            Show(kBom8 + "[System]\nIP=\nleft=-1920\ntop=-5\nwidth=2147483647\nheight=1080\n"
                         "Style=255\nmin=-2147483648\n\n"));
  // Exactly one entry proves that UpdateFile leaves no temporary file in the folder.
  EXPECT_EQ(Entries(), QStringList{"k7QR.ini"}) << "no temporary file left behind";
}

TEST_F(IniFileTest, ReportsTheEncodingItFound) {
  struct Case {
    const char* name;
    std::optional<QByteArray> bytes;
    TMemIniFile::Encoding encoding;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, TMemIniFile::Encoding::None},
      {"no mark", QByteArray("[S]\n"), TMemIniFile::Encoding::None},
      {"UTF-8 mark", kBom8 + "[S]\n", TMemIniFile::Encoding::Utf8},
      {"UTF-16 LE mark", Utf16("[S]\n", true), TMemIniFile::Encoding::Utf16LE},
      {"UTF-16 BE mark", Utf16("[S]\n", false), TMemIniFile::Encoding::Utf16BE},
      {"mark alone", QByteArray("\xFE\xFF", 2), TMemIniFile::Encoding::Utf16BE},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Path(QString("enc%1.ini").arg(n++));
    if (c.bytes) Put(path, *c.bytes);
    TMemIniFile ini(path);
    EXPECT_EQ(ini.DetectedEncoding(), c.encoding);
    // The size guard skips the no-file and mark-alone cases, which hold no [S] line; every other
    // case must also have parsed the section after its mark.
    if (c.bytes && c.bytes->size() > 3) {
      EXPECT_TRUE(ini.SectionExists("S"));
    }
  }
}

// ---------------------------------------------------------------------------------
// Reading values.

const QByteArray kReadFile =
    "[System]\n"
    "IP=\n"
    "bare\n"
    "Name = some text \n"
    "hex1=0x2A\n"
    "hex2=$1f\n"
    "hex3=X10\n"
    "neg=-12\n"
    "plus=+7\n"
    "spaced=  33\n"
    "word=abc\n"
    "empty=\n"
    "inner=1 2\n"
    "big=2147483648\n"
    "min=-2147483648\n"
    "dup=first\n"
    "DUP=second\n"
    "[Other]\n"
    "IP=10.1.1.1\n";

TEST_F(IniFileTest, ReadsStringsWithDefaults) {
  Put(Path(), kReadFile);
  TMemIniFile ini(Path());
  struct Case {
    const char* section;
    const char* ident;
    const char* expected;
    bool exists;
  };
  // With dup and DUP equal apart from case, the first line in the file is the one a read finds.
  const std::vector<Case> cases = {
      {"System", "IP", "", true},  // an empty value is a value
      {"system", "ip", "", true},
      {"System", "bare", "DEF", false},  // a name without '=' gives the default
      {"System", "Name", "some text", true},
      {"System", "missing", "DEF", false},
      {"Nowhere", "IP", "DEF", false},
      {"Other", "IP", "10.1.1.1", true},
      {"System", "dup", "first", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.ident);
    EXPECT_EQ(ini.ReadString(c.section, c.ident, "DEF").toStdString(), c.expected);
    // A bare name without '=' is no value: ValueExists is false and ReadString returns the
    // default.
    EXPECT_EQ(ini.ValueExists(c.section, c.ident), c.exists);
  }
  EXPECT_TRUE(ini.SectionExists("SYSTEM"));
  EXPECT_FALSE(ini.SectionExists("Nowhere"));
  // Reads alone never set Modified.
  EXPECT_FALSE(ini.Modified);
}

TEST_F(IniFileTest, ReadsIntegersWithDefaults) {
  Put(Path(), kReadFile);
  TMemIniFile ini(Path());
  struct Case {
    const char* ident;
    int expected;
  };
  // Prefixes 0x, $ and X read as hex (X10 gives 16) and a sign is accepted. Text, an empty value,
  // an inner blank, and 2147483648 (one past int's range) all give the default 650.
  const std::vector<Case> cases = {
      {"hex1", 42},
      {"hex2", 31},
      {"hex3", 16},
      {"neg", -12},
      {"plus", 7},
      {"spaced", 33},
      {"word", 650},
      {"empty", 650},
      {"IP", 650},
      {"bare", 650},
      {"inner", 650},
      {"big", 650},
      {"min", -2147483647 - 1},
      {"missing", 650},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ident);
    EXPECT_EQ(ini.ReadInteger("System", c.ident, 650), c.expected);
  }
  // A section that is missing also gives the default, here -3.
  EXPECT_EQ(ini.ReadInteger("Nowhere", "hex1", -3), -3);
}

TEST_F(IniFileTest, WriteThenReadInMemory) {
  TMemIniFile ini(Path());
  ini.WriteString("S", "a", "1");
  ini.WriteString("s", "A", "2");  // same key, other case
  ini.WriteInteger("S", "n", -40);
  // "s"/"A" match "S"/"a", so the second write replaced the first value.
  EXPECT_EQ(ini.ReadString("S", "a", "x"), "2");
  EXPECT_EQ(ini.ReadInteger("S", "N", 0), -40);
  // The serialization keeps the spellings of the first write, S and a, with the value of the last.
  EXPECT_EQ(Show(ini.Serialize()), Show(kBom8 + "[S]\na=2\nn=-40\n\n"));
}

// ---------------------------------------------------------------------------------
// Line breaks never reach the file from a value, a key or a section name.

TEST_F(IniFileTest, LineBreaksInWhatIsWrittenBecomeBlanks) {
  struct Case {
    const char* what;
    QString section, ident, value;
    QByteArray line;  // the entry's line as written
  };
  const Case cases[] = {
      {"LF and a section header in the value", "System", "IP", "127.0.0.1\n[System]",
       "IP=127.0.0.1 [System]"},
      {"CR LF and a key in the value", "System", "IP", "127.0.0.1\r\nwidth=1200",
       "IP=127.0.0.1 width=1200"},
      {"a lone CR", "System", "IP", "a\rStyle=1", "IP=a Style=1"},
      {"breaks at both ends", "System", "IP", "\n10.0.0.5\r", "IP= 10.0.0.5 "},
      {"a break in the key", "System", "I\nP", "x", "I P=x"},
      {"a break in the section name", "Sys\ntem", "IP", "x", "IP=x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is rewritten on each pass, so every case starts from the same six keys.
    Put(Path(), kBom8 + "[System]\nIP=1.2.3.4\nleft=5\ntop=6\nwidth=700\nheight=400\nStyle=1\n");
    TMemIniFile ini(Path());
    ini.WriteString(c.section, c.ident, c.value);
    const QByteArray bytes = ini.Serialize();
    // No CR may remain anywhere, because on reading a lone CR also ends a line.
    EXPECT_FALSE(bytes.contains('\r'));
    // Splitting on LF must yield the entry as one whole line, so no text after a break became a
    // header or key of its own.
    EXPECT_TRUE(bytes.split('\n').contains(c.line)) << Show(bytes);
    // What is read back in memory is what the file holds.
    EXPECT_EQ(ini.ReadString(k7::BlankLineBreaks(c.section), k7::BlankLineBreaks(c.ident), "-"),
              k7::BlankLineBreaks(c.value));
    ini.UpdateFile();
    // The other settings come back unchanged at the next start.
    const TMemIniFile next(Path());
    // The other keys read back unchanged, which shows the injected "[System]" or "width=1200"
    // created no section or key on reading.
    EXPECT_EQ(next.ReadInteger("System", "left", 0), 5);
    EXPECT_EQ(next.ReadInteger("System", "top", 0), 6);
    EXPECT_EQ(next.ReadInteger("System", "width", 0), 700);
    EXPECT_EQ(next.ReadInteger("System", "height", 0), 400);
    EXPECT_EQ(next.ReadInteger("System", "Style", 0), 1);
    EXPECT_EQ(next.ReadString("System", "IP", "-"),
              c.ident == QStringLiteral("IP") && c.section == QStringLiteral("System")
                  ? k7::BlankLineBreaks(c.value).trimmed()
                  : QStringLiteral("1.2.3.4"));
  }
}

// ---------------------------------------------------------------------------------
// Many sections: found by name in one step each, the same as the case-blind comparison.

TEST_F(IniFileTest, AFileOfManySectionsOpensAndFindsEach) {
  // About 1 MB: 80,000 sections of one entry each.
  constexpr int kSections = 80000;
  QByteArray bytes;
  // The content is about 1 MB, so the buffer is reserved once instead of growing on each append.
  bytes.reserve(1 << 20);
  for (int i = 0; i < kSections; ++i)
    bytes += "[Sec" + QByteArray::number(i) + "]\nk=" + QByteArray::number(i) + "\n";
  // "[sec17]" matches Sec17 without case, so it opens nothing and its k=repeated line is dropped;
  // System stays the last section.
  bytes += "[sec17]\nk=repeated\n[System]\nIP=10.0.0.1\n";
  EXPECT_GE(bytes.size(), 1000000);
  Put(Path(), bytes);

  const TMemIniFile ini(Path());
  // Probes the first, second and last sections, the middle one, and the one with a repeat.
  for (const int i : {0, 1, 17, 40000, kSections - 1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ini.ReadInteger("Sec" + QString::number(i), "k", -1), i);
    // The same lookups with section and key in upper case must find the same values.
    EXPECT_EQ(ini.ReadInteger("SEC" + QString::number(i), "K", -1), i);
  }
  EXPECT_EQ(ini.ReadString("System", "IP", "-"), "10.0.0.1");
  // Sections run from Sec0 to Sec79999, so this name is just past the end.
  EXPECT_FALSE(ini.SectionExists("Sec80000"));
  // The repeated section opened nothing: its entry is not there, and it is not written.
  EXPECT_EQ(ini.ReadString("Sec17", "k", "-"), "17");
  const QByteArray written = ini.Serialize();
  // The skipped line under the repeated header is not written back.
  EXPECT_FALSE(written.contains("repeated"));
  EXPECT_TRUE(written.startsWith(kBom8 + "[Sec0]\nk=0\n\n[Sec1]\nk=1\n\n"));
  // The last numbered section is followed only by System; the repeated header left no section
  // between them.
  EXPECT_TRUE(written.endsWith("[Sec79999]\nk=79999\n\n[System]\nIP=10.0.0.1\n\n"));
}

TEST_F(IniFileTest, SectionNamesMatchAsTheCaseBlindComparisonDoes) {
  // Surrogate code units, used to build the pairs below that leave the BMP or that are lone
  // surrogates.
  const QChar hi(char16_t(0xD801)), lo(char16_t(0xDC00)), lo2(char16_t(0xDC28));
  // Pairs that the comparison finds equal and pairs it does not; the lookup must agree
  // with it on every pair.
  const std::pair<QString, QString> pairs[] = {
      {"System", "SYSTEM"},
      {"System", "Systems"},
      {QString::fromUtf8("Stra\xC3\x9F"
                         "e"),
       QString::fromUtf8("STRASSE")},
      {QString::fromUtf8("\xCE\xA3\xCE\xB1"), QString::fromUtf8("\xCF\x83\xCE\xB1")},
      {QString::fromUtf8("\xCF\x82"), QString::fromUtf8("\xCF\x83")},
      {QString::fromUtf8("\xC4\xB0"), QString::fromUtf8("i")},
      {QString::fromUtf8("\xC3\x84rger"), QString::fromUtf8("\xC3\xA4RGER")},
      {QString(hi) + lo, QString(hi) + lo2},  // a letter outside the BMP and its small form
      {QString(hi) + "x", QString(char16_t(0xD802)) + "X"},  // lone surrogates
      {QString(lo), QString(QChar(QChar::ReplacementCharacter))},
      {"", " "},
  };
  // For each pair, the first name is written and the second is used to look it up.
  for (const auto& [stored, asked] : pairs) {
    SCOPED_TRACE(Show(stored.toUtf8() + " / " + asked.toUtf8()));
    // No UpdateFile runs here, so none.ini is never made and each pass starts with an empty
    // object.
    TMemIniFile ini(Path("none.ini"));
    ini.WriteString(stored, "k", "v");
    // Qt's case-insensitive QString::compare is the reference; SectionExists, ReadString and
    // WriteString must give the same answer for every pair.
    const bool same = stored.compare(asked, Qt::CaseInsensitive) == 0;
    EXPECT_EQ(ini.SectionExists(asked), same);
    EXPECT_EQ(ini.ReadString(asked, "k", "-"), same ? "v" : "-");
    // Writing under the other spelling goes to the same section exactly when they match.
    ini.WriteString(asked, "k", "w");
    // When the names match, the second write replaced v in the same section; otherwise it made a
    // new section and the stored one still holds v.
    EXPECT_EQ(ini.ReadString(stored, "k", "-"), same ? "w" : "v");
  }
}

// ---------------------------------------------------------------------------------
// Failures: the message names the file and the reason; an old file stays whole.

TEST_F(IniFileTest, WriteFailsWhenTheFolderIsMissing) {
  struct Case {
    const char* name;
    QString path;
    const char* reason;
  };
  // "plain" is a regular file, used in the second case as if it were a folder.
  Put(Path("plain"), "keep me");
  const std::vector<Case> cases = {
      {"folder does not exist", Path("gone/k7QR.ini"), "No such file or directory"},
      {"parent is a regular file", Path("plain/k7QR.ini"), "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemIniFile ini(c.path);
    WriteSystemKeys(ini, "127.0.0.1", 1, 1, 650, 350, 0);
    try {
      ini.UpdateFile();
      // Reached only if UpdateFile returned without throwing.
      ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
      // The message is "Cannot create file", the quoted path, and then the system's error text as
      // the reason.
      EXPECT_EQ(e.Message().toStdString(),
                QString("Cannot create file \"%1\". %2").arg(c.path, c.reason).toStdString());
    }
    // A failed UpdateFile keeps Modified set, so the changes are still pending for a later write.
    EXPECT_TRUE(ini.Modified);
  }
  EXPECT_FALSE(QFileInfo::exists(Path("gone"))) << "the program creates no folder";
  // The file that stood in the way of the path is left with its bytes as they were.
  EXPECT_EQ(Get(Path("plain")), "keep me");
}

TEST_F(IniFileTest, WriteFailsWhenTheNameIsAFolder) {
  // A folder takes the settings file's name.
  ASSERT_TRUE(QDir(dir_.path()).mkdir("k7QR.ini"));
  TMemIniFile ini(Path());  // a folder is no settings file: starts empty
  EXPECT_FALSE(ini.SectionExists("System"));
  ini.WriteString("System", "IP", "1.2.3.4");
  try {
    ini.UpdateFile();
    ADD_FAILURE() << "no error";
  } catch (const EFileError& e) {
    // Only the prefix is fixed here; the reason text after it is not checked.
    EXPECT_TRUE(e.Message().startsWith(QString("Cannot create file \"%1\". ").arg(Path())))
        << e.Message().toStdString();
  }
  // The folder is neither removed nor replaced by the failed write.
  EXPECT_TRUE(QFileInfo(Path()).isDir());
}

// A write that runs out of room (here the per-file size limit, which binds root as
// well) must leave the previous file as it was and no temporary file behind.
TEST_F(IniFileTest, FailedWriteLeavesTheOldFileWhole) {
  const QByteArray old = kBom8 + "[System]\nIP=10.0.0.1\nwidth=700\n\n";
  Put(Path(), old);
  TMemIniFile ini(Path());
  WriteSystemKeys(ini, "192.168.100.200", 100, 200, 1000, 800, 1);
  // Fifty extra entries make the content far larger than the 16-byte limit set below.
  for (int i = 0; i < 50; ++i) ini.WriteString("Padding", QString("key%1").arg(i), "value");

  // The current limit is saved so it can be put back right after the write.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 16;
  // With SIGXFSZ ignored, going past the file size limit makes the write fail with "File too
  // large" instead of ending the process.
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::optional<QString> message;
  try {
    ini.UpdateFile();
  } catch (const EFileError& e) {
    message = e.Message();
  }
  // Limit and handler are restored before any assertion, so a failing check cannot leave the
  // process limited.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_TRUE(message.has_value()) << "no error";
  // "Cannot write file", not "Cannot create file": the file could be created, but the bytes did
  // not fit.
  EXPECT_TRUE(message->startsWith(QString("Cannot write file \"%1\". ").arg(Path())))
      << message->toStdString();
  EXPECT_TRUE(message->contains("File too large")) << message->toStdString();
  EXPECT_TRUE(ini.Modified);
  // The old settings are still there byte for byte.
  EXPECT_EQ(Show(Get(Path())), Show(old));
  // The partly written temporary file was removed as well.
  EXPECT_EQ(Entries(), QStringList{"k7QR.ini"});

  // With room again the same object writes everything.
  ini.UpdateFile();
  // The existing IP and width are replaced where they stand, and left, being new, follows them.
  EXPECT_TRUE(
      Get(Path()).startsWith(kBom8 + "[System]\nIP=192.168.100.200\nwidth=1000\nleft=100\n"));
}

// A write goes to a temporary file beside the settings and is renamed over them. One
// that a killed write left behind is taken over by the next write: there is never more
// than one, and none after a write that ended.
TEST_F(IniFileTest, ATemporaryFileLeftByAKilledWriteIsTakenOverByTheNext) {
  struct Case {
    const char* name;
    std::optional<QByteArray> leftover;  // what a killed write left in k7QR.ini.tmp
  };
  const std::vector<Case> cases = {
      {"none left", std::nullopt},
      {"left empty", QByteArray()},
      {"left half written", kBom8 + "[System]\nIP=10.0."},
      {"left longer than the next content", QByteArray(4000, 'z')},
  };
  const QByteArray next = kBom8 + "[System]\nIP=2.2.2.2\n\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(Path(), "[System]\nIP=1.1.1.1\n");
    // The leftover is placed under the temporary name this test uses for a killed write.
    if (c.leftover) Put(Path("k7QR.ini.tmp"), *c.leftover);
    TMemIniFile ini(Path());
    ini.WriteString("System", "IP", "2.2.2.2");
    ini.UpdateFile();
    EXPECT_EQ(Show(Get(Path())), Show(next));
    // Whatever was left over, only the settings file remains after a write that ended.
    EXPECT_EQ(Entries(), QStringList{"k7QR.ini"});
  }
}

// Killed at any moment of its writes, the program leaves the old or the new settings
// whole and at most one temporary file; the next write leaves none.
TEST_F(IniFileTest, KillsWhileWritingLeaveAtMostOneTemporaryFile) {
  Put(Path(), kBom8 + "[System]\nIP=1.1.1.1\n\n");
  // A fixed seed makes the kill delays the same on every run.
  std::mt19937 random(20);
  for (int kill = 0; kill < 24; ++kill) {
    SCOPED_TRACE(kill);
    int ready[2];
    // The pipe lets the child report that its first UpdateFile finished.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child writes width=0, 1, 2, ... and updates without end, until it is killed.
    if (child == 0) {
      TMemIniFile ini(Path());
      for (int i = 0;; ++i) {
        ini.WriteInteger("System", "width", i);
        try {
          ini.UpdateFile();
        } catch (...) {
          // _exit leaves the forked child without running the test framework's exit handlers; a
          // nonzero exit makes the WIFSIGNALED check below fail.
          _exit(1);
        }
        // The signal is sent only after the first full write, so the file already holds a width
        // line when the kill lands.
        if (i == 0 && write(ready[1], "w", 1) != 1) _exit(1);
      }
    }
    // The kill lands anywhere in the child's stream of writes.
    char byte = 0;
    // Blocks until the child has finished at least one write.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    // A random delay of up to 2 ms spreads the kills over different points of the write loop.
    usleep(random() % 2000);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that ended without the signal had met a write error.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writes failed";
    QStringList entries = Entries();
    // Besides the settings file, at most one other entry may be left, a temporary file.
    EXPECT_TRUE(entries.removeOne("k7QR.ini"));
    EXPECT_LE(entries.size(), 1) << entries.join(' ').toStdString();
    // The start file had no width, so this prefix shows a whole written form, never a partly
    // written file.
    EXPECT_TRUE(Get(Path()).startsWith(kBom8 + "[System]\nIP=1.1.1.1\nwidth="))
        << Show(Get(Path()));
  }
  TMemIniFile ini(Path());
  // A write with no changes still removes a temporary file left by the last kill.
  ini.UpdateFile();
  EXPECT_EQ(Entries(), QStringList{"k7QR.ini"});
}

// The settings keep the permissions the user gave them.
TEST_F(IniFileTest, AWriteKeepsTheFilesPermissions) {
  Put(Path(), "[System]\n");
  // Read and write for the owner only; this is what must remain after the write.
  const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  ASSERT_TRUE(QFile::setPermissions(Path(), owner));
  TMemIniFile ini(Path());
  ini.WriteString("System", "IP", "2.2.2.2");
  ini.UpdateFile();
  // Owner, group and others (the "user" bits only repeat the owner's for us).
  EXPECT_EQ(QFile::permissions(Path()) & QFileDevice::Permissions(0x7077), owner);
}

TEST_F(IniFileTest, WritesThroughASymbolicLink) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir("real"));
  Put(Path("real/k7QR.ini"), "[System]\nIP=1.1.1.1\n");
  // k7QR.ini becomes a link pointing to the real file inside the folder "real".
  ASSERT_TRUE(QFile::link(Path("real/k7QR.ini"), Path()));
  TMemIniFile ini(Path());
  ini.WriteString("System", "IP", "2.2.2.2");
  ini.UpdateFile();
  // The link itself must remain a link and not be replaced by a regular file.
  EXPECT_TRUE(QFileInfo(Path()).isSymLink()) << "the link is kept";
  // The new content lands in the file the link points to.
  EXPECT_EQ(Show(Get(Path("real/k7QR.ini"))), Show(kBom8 + "[System]\nIP=2.2.2.2\n\n"));
}

TEST_F(IniFileTest, AFileThatCannotBeReadIsAnError) {
  // Reading this file fails with an I/O error even for root.
  ASSERT_TRUE(QFile::link("/proc/self/mem", Path()));
  try {
    // A file that cannot be read makes the constructor throw.
    TMemIniFile ini(Path());
    ADD_FAILURE() << "no error";
  } catch (const EFileError& e) {
    // "Cannot read file" is kept apart from "Cannot open file", which the permission test below
    // expects.
    EXPECT_TRUE(e.Message().startsWith(QString("Cannot read file \"%1\". ").arg(Path())))
        << e.Message().toStdString();
    EXPECT_TRUE(e.Message().contains("Input/output error")) << e.Message().toStdString();
  }
}

// Permissions bind ordinary users only; root passes them.
TEST_F(IniFileTest, PermissionsRefuseReadingAndWriting) {
  // Root would pass every check below, so the test cannot fail as it should.
  if (geteuid() == 0) GTEST_SKIP() << "root reads and writes regardless of permissions";
  Put(Path("secret.ini"), "[System]\n");
  // Write-only for the owner, so opening the file for reading is refused.
  ASSERT_TRUE(QFile::setPermissions(Path("secret.ini"), QFileDevice::WriteOwner));
  try {
    TMemIniFile ini(Path("secret.ini"));
    ADD_FAILURE() << "no error";
  } catch (const EFileError& e) {
    EXPECT_EQ(e.Message().toStdString(), QString("Cannot open file \"%1\". Permission denied")
                                             .arg(Path("secret.ini"))
                                             .toStdString());
  }

  // A folder, or the file itself, that may not be written: the old file stays as it was.
  ASSERT_TRUE(QDir(dir_.path()).mkdir("ro"));
  const QByteArray old = kBom8 + "[System]\nIP=1.1.1.1\n\n";
  Put(Path("ro/k7QR.ini"), old);
  // The folder can be listed and entered but not written.
  const auto folder = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
  const auto file = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  struct Case {
    const char* name;
    QString path;
    // refused is set for the case; restored is put back afterwards so the next case and the
    // fixture's cleanup can work.
    QFileDevice::Permissions refused, restored;
  };
  const std::vector<Case> cases = {
      {"read-only folder", Path("ro"), folder, folder | QFileDevice::WriteOwner},
      {"read-only file", Path("ro/k7QR.ini"), QFileDevice::ReadOwner, file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QFile::setPermissions(c.path, c.refused));
    // The folder and the file can still be read, so the object starts from the old settings.
    TMemIniFile ini(Path("ro/k7QR.ini"));
    ini.WriteString("System", "IP", "2.2.2.2");
    try {
      ini.UpdateFile();
      ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
      EXPECT_EQ(e.Message().toStdString(), QString("Cannot create file \"%1\". Permission denied")
                                               .arg(Path("ro/k7QR.ini"))
                                               .toStdString());
    }
    // Permissions are restored before the checks, so a failing check cannot block the next case or
    // the cleanup.
    QFile::setPermissions(c.path, c.restored);
    EXPECT_EQ(Show(Get(Path("ro/k7QR.ini"))), Show(old));
    // Only the settings file remains in the folder; no temporary file is left.
    EXPECT_EQ(QDir(Path("ro")).entryList(QDir::Files | QDir::Hidden), QStringList{"k7QR.ini"});
  }
}

}  // namespace
