// Interface texts: the language table and its lookups, loading the language file,
// translating tagged controls, the system language and the resources folder.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "controls.h"
#include "fmx_UILanguage.h"
#include "fmx_tools.h"
#include "test_app.h"
#include "test_files.h"

namespace {

using k7test::Utf16;

// Holds a table made from `lines` as the loaded one.
void UseTable(const QStringList& lines) {
  // Any table held from an earlier case is dropped first, so no lines leak from one case into the
  // next.
  ResetLanguageListForTests();
  LanguageList = new k7::TLanguageTable;
  // Add decides where each line goes and whether it is kept. The tests below rely on that, not on
  // the order of `lines`.
  for (const QString& line : lines) LanguageList->Add(line);
}

// Reads the lines back by index in the table's own order. Callers that do not care about order
// sort the result before comparing.
QStringList TableLines() {
  QStringList lines;
  for (int i = 0; i < LanguageList->Count(); ++i) lines << LanguageList->Line(i);
  return lines;
}

// ---------------------------------------------------------------------------------------
// Lookup. Every case runs under several locales, since the table's order is the locale's.

struct LookupCase {
  const char* name;
  // Keeps "no table" apart from "empty table". With an empty table GetLanguageText yields the
  // decimal identifier. With no table only TranslateText is checked.
  std::optional<QStringList> lines;  // no value: no table loaded
  int id;
  QString english;
  // Compared only when `lines` has a value, since the cases do not check GetLanguageText without a
  // table.
  QString languageText;  // GetLanguageText, checked only while a table is loaded
  QString shown;         // TranslateText
};

const std::vector<LookupCase>& LookupCases() {
  static const std::vector<LookupCase> cases = {
      {"no table, identifier", std::nullopt, 201, "Your k7Q", {}, "Your k7Q"},
      {"no table, 100", std::nullopt, 100, "English", {}, "English"},
      {"no table, negative", std::nullopt, -7, "English", {}, "English"},
      {"own line", QStringList{"201_Version", "203_Eingabe"}, 201, "E", "Version", "Version"},
      {"neighbour's line is not taken", QStringList{"201_Version", "203_Eingabe"}, 202,
       "No measurement", "202", "No measurement"},
      {"sorts after every line", QStringList{"201_Version", "203_Eingabe"}, 302, "Start k7Q", "302",
       "Start k7Q"},
      {"sorts before every line", QStringList{"201_Version", "203_Eingabe"}, 101, "Acoustic", "101",
       "Acoustic"},
      {"100 with a table", QStringList{"100_x", "201_y"}, 100, "English", "Fehler Id", "Fehler Id"},
      {"negative with a table", QStringList{"201_y"}, -201, "English", "Fehler Id", "Fehler Id"},
      {"empty table", QStringList{}, 205, "Chart copied", "205", "Chart copied"},
      {"empty text", QStringList{"201_", "202_b"}, 201, "English", "", ""},
      {"text equal to its id", QStringList{"201_201"}, 201, "English", "201", "English"},
      {"text of another id's digits", QStringList{"201_202"}, 201, "English", "202", "202"},
      {"bare id hides its lines", QStringList{"201_Version", "201", "202_x"}, 201, "English", "201",
       "English"},
      {"id followed by another character", QStringList{"201 Version", "201-Version"}, 201,
       "English", "201", "English"},
      {"several underscores", QStringList{"301_a_b__c_"}, 301, "Wait...", "a_b__c_", "a_b__c_"},
      {"first sorting of two lines", QStringList{"205_Beta", "205_alpha"}, 205, "E", "alpha",
       "alpha"},
      {"case twins: first read stays", QStringList{"204_Text", "204_TEXT"}, 204, "E", "Text",
       "Text"},
      {"case twins, other order", QStringList{"204_TEXT", "204_Text"}, 204, "E", "TEXT", "TEXT"},
      {"lines of other forms around",
       QStringList{"", "# Kommentar", "2_y", "20_x", "201_Version", "202", "Zeile"}, 201, "E",
       "Version", "Version"},
      {"four-digit neighbour", QStringList{"201_Version", "2010_y"}, 2010, "E", "y", "y"},
      {"non-ASCII text", QStringList{"300_Kein Zugriff auf k7Q – bitte prüfen!"}, 300, "E",
       "Kein Zugriff auf k7Q – bitte prüfen!", "Kein Zugriff auf k7Q – bitte prüfen!"},
  };
  // The twin cases show that lines differing only in letter case count as one, and the one added
  // first is kept. "Beta"/"alpha" must give "alpha" under every locale, "C" included.
  return cases;
}

// Each test runs once per locale name from the instantiation, with that locale made the QLocale
// default.
class LookupUnderLocale : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The default is saved before it is overridden, so TearDown can put it back. Otherwise later
    // suites would run under the last locale tested.
    saved_ = QLocale();
    QLocale::setDefault(QLocale(QString::fromLatin1(GetParam())));
  }
  void TearDown() override {
    // Clears the table even when an expectation failed midway, so no other suite starts with a
    // table held.
    ResetLanguageListForTests();
    QLocale::setDefault(saved_);
  }
  QLocale saved_;
};

TEST_P(LookupUnderLocale, Cases) {
  for (const LookupCase& c : LookupCases()) {
    SCOPED_TRACE(c.name);
    // Reset per case, so a no-table case really has none even after a case that loaded one.
    ResetLanguageListForTests();
    if (c.lines) {
      UseTable(*c.lines);
      EXPECT_EQ(GetLanguageText(c.id), c.languageText);
    }
    EXPECT_EQ(TranslateText(c.english, c.id), c.shown);
  }
}

// Every identifier's lines are the first not sorting before its bare decimal text,
// whatever else the file holds: the lookup depends on it.
TEST_P(LookupUnderLocale, EveryIdentifierFindsItsLineAmongOthers) {
  const int ids[] = {101, 102, 103, 104, 105, 106, 107, 108, 200,
                     201, 202, 203, 204, 205, 300, 301, 302};
  // Lines with no identifier, or with identifiers too short to match, surround the real ones.
  // Reversing the list below makes Add see them in descending order rather than presorted.
  QStringList lines = {"", "#", "; Deutsch", "_", "1_x", "10_y", "ZZZ", "äöü"};
  for (int id : ids) lines << QStringLiteral("%1_Text %1 _ Ü").arg(id);
  std::reverse(lines.begin(), lines.end());
  UseTable(lines);
  for (int id : ids) {
    SCOPED_TRACE(id);
    // Only the first underscore separates: "201_Text 201 _ Ü" yields "Text 201 _ Ü", with the
    // later underscore kept.
    EXPECT_EQ(GetLanguageText(id), QStringLiteral("Text %1 _ Ü").arg(id));
  }
}

// The third argument names each instantiation after its locale string, e.g.
// Locales/LookupUnderLocale.Cases/de_CH.
INSTANTIATE_TEST_SUITE_P(Locales, LookupUnderLocale,
                         ::testing::Values("C", "de_DE", "de_CH", "en_US", "sv_SE", "tr_TR"),
                         [](const auto& info) { return std::string(info.param); });

// ---------------------------------------------------------------------------------------
// Loading the language file.

class LoadFile : public ::testing::Test {
 protected:
  void TearDown() override { ResetLanguageListForTests(); }
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
  // returning void.
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    EXPECT_TRUE(k7test::WriteBytes(path, bytes));
    return path;
  }
  // Each test gets a fresh folder, removed when the fixture is destroyed.
  QTemporaryDir dir_;
};

TEST_F(LoadFile, EncodingsAndLineEnds) {
  struct Case {
    const char* name;
    QByteArray bytes;
    QStringList lines;  // the lines the table must hold, in any order
  };
  // In "mixed ends", "201_a\r\n\r202_b\n\n203_c" has two empty lines, one ended by the lone CR and
  // one by the second LF. Only one "" is expected because the table holds a line once. A final
  // line end adds no further line, so "\n" alone gives just {""}.
  const Case cases[] = {
      {"UTF-8 without mark", "201_Größe\n202_b", {"201_Größe", "202_b"}},
      {"UTF-8 mark is not text",
       "\xEF\xBB\xBF"
       "201_a\n202_b\n",
       {"201_a", "202_b"}},
      {"UTF-16 LE", Utf16("201_Größe\r\n202_€", true), {"201_Größe", "202_€"}},
      {"UTF-16 BE", Utf16("201_Größe\r\n202_€", false), {"201_Größe", "202_€"}},
      {"CR LF", "201_a\r\n202_b\r\n", {"201_a", "202_b"}},
      {"CR alone", "201_a\r202_b\r", {"201_a", "202_b"}},
      {"mixed ends, CR LF is one end",
       "201_a\r\n\r202_b\n\n203_c",
       {"201_a", "", "202_b", "203_c"}},
      {"end of file without line end", "201_a", {"201_a"}},
      {"line end alone", "\n", {""}},
      {"LF CR is two ends", "201_a\n\r202_b", {"201_a", "", "202_b"}},
      {"blanks stay", " 201_a \n201_ b ", {" 201_a ", "201_ b "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file name is rewritten each round, and each load replaces the previous table.
    ASSERT_TRUE(LoadLanguageFile(Write("DE_k7qr.txt", c.bytes)));
    ASSERT_NE(LanguageList, nullptr);
    QStringList expected = c.lines;
    QStringList held = TableLines();
    // Both sides are sorted, since the table holds lines in its own order, not the file's.
    std::sort(expected.begin(), expected.end());
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, expected);
  }
}

// After a UTF-8 mark, or as a UTF-16 big-endian file, the first line must still be keyed by 101.
// So the mark is removed before lines are matched.
TEST_F(LoadFile, MarkedFileFindsFirstLine) {
  ASSERT_TRUE(LoadLanguageFile(Write("a.txt",
                                     "\xEF\xBB\xBF"
                                     "101_Akustik\n102_Elektrisch")));
  EXPECT_EQ(GetLanguageText(101), "Akustik");
  ASSERT_TRUE(LoadLanguageFile(Write("b.txt", Utf16("101_Akustik", false))));
  EXPECT_EQ(GetLanguageText(101), "Akustik");
}

TEST_F(LoadFile, OrderOfLinesDoesNotMatter) {
  QStringList lines = {"205_Diagramm", "201_Version", "# Kommentar", "203_Eingabe: ", "301_X"};
  // Sorted first because next_permutation only walks all 120 orderings when it starts from the
  // ascending one.
  std::sort(lines.begin(), lines.end());
  std::optional<QStringList> first;
  do {
    ASSERT_TRUE(LoadLanguageFile(Write("DE_k7qr.txt", lines.join(u'\n').toUtf8())));
    if (!first) first = TableLines();
    EXPECT_EQ(TableLines(), *first) << lines.join(u'|').toStdString();
  } while (std::next_permutation(lines.begin(), lines.end()));
  // All five lines stay, the comment line and the trailing blank of "203_Eingabe: " included.
  EXPECT_EQ(first->size(), 5);
}

// An empty file still yields a table, unlike a missing file. Lookups then fall back to the decimal
// identifier, or to English through TranslateText.
TEST_F(LoadFile, EmptyFileLoadsEmptyTable) {
  ASSERT_TRUE(LoadLanguageFile(Write("DE_k7qr.txt", "")));
  ASSERT_NE(LanguageList, nullptr);
  EXPECT_EQ(LanguageList->Count(), 0);
  EXPECT_EQ(GetLanguageText(106), "106");
  EXPECT_EQ(TranslateText("Wait...", 301), "Wait...");
}

TEST_F(LoadFile, NewFileReplacesTable) {
  ASSERT_TRUE(LoadLanguageFile(Write("a.txt", "201_alt\n202_alt")));
  ASSERT_TRUE(LoadLanguageFile(Write("b.txt", "201_neu")));
  EXPECT_EQ(TableLines(), QStringList{"201_neu"});
  // The second file replaces the first rather than merging with it, so 202 is gone.
  EXPECT_EQ(TranslateText("English", 202), "English");
}

TEST_F(LoadFile, NoFileLeavesTableUntouched) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir("DE_k7qr.txt"));
  ASSERT_TRUE(QFile::link(dir_.filePath("missing.txt"), dir_.filePath("dangling.txt")));
  // Covers an empty name, a missing file, a folder, a dangling link and a folder path with a
  // trailing slash. Each must make LoadLanguageFile return false.
  const QString names[] = {"", dir_.filePath("missing.txt"), dir_.filePath("DE_k7qr.txt"),
                           dir_.filePath("dangling.txt"), dir_.path() + "/"};
  for (bool withTable : {false, true}) {
    for (const QString& name : names) {
      SCOPED_TRACE(name.toStdString() + (withTable ? " (table held)" : " (no table)"));
      ResetLanguageListForTests();
      if (withTable) UseTable({"201_x"});
      // The pointer itself is compared, not just the contents, so even a swap for an equal table
      // would fail.
      k7::TLanguageTable* before = LanguageList;
      EXPECT_FALSE(LoadLanguageFile(name));
      EXPECT_EQ(LanguageList, before);
      if (withTable) {
        EXPECT_EQ(TableLines(), QStringList{"201_x"});
      }
    }
  }
}

// The link is resolved, and the doubled slash does not stop the load. GetResourcesPath's trailing
// slash produces just such a path.
TEST_F(LoadFile, LinkToFileAndDoubleSlashAreFollowed) {
  Write("real.txt", "201_x");
  ASSERT_TRUE(QFile::link(dir_.filePath("real.txt"), dir_.filePath("link.txt")));
  ASSERT_TRUE(LoadLanguageFile(dir_.path() + "//link.txt"));
  EXPECT_EQ(GetLanguageText(201), "x");
}

TEST_F(LoadFile, InvalidUtf8Throws) {
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"stray byte", "201_a\n202_\xFF"},
      {"Latin-1 umlaut",
       "201_Gr\xF6\xDF"
       "e"},
      {"cut sequence at end", "201_\xC3"},
      {"overlong", "201_\xC0\xAF"},
      {"encoded surrogate", "201_\xED\xA0\x80"},
      {"after a UTF-8 mark",
       "\xEF\xBB\xBF"
       "201_\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-empty table is installed first, so the check below can see it replaced.
    UseTable({"201_alt"});
    const QString path = Write("DE_k7qr.txt", c.bytes);
    try {
      // Any other exception type escapes the catch, and gtest reports the test as failed.
      LoadLanguageFile(path);
      ADD_FAILURE() << "no exception";
    } catch (const k7::EEncodingError& e) {
      EXPECT_EQ(e.Message(),
                "No mapping for the Unicode character exists in the target multi-byte code page");
    }
    // The new table is in place, and stays empty.
    ASSERT_NE(LanguageList, nullptr);
    // The old table is gone even though decoding failed. What is left is a table with no lines.
    EXPECT_EQ(LanguageList->Count(), 0);
    EXPECT_EQ(TranslateText("English", 201), "English");
  }
}

// A file that exists but cannot be opened: one without read permission, and a socket,
// which no one can open (so the check holds when the tests run as root, too).
TEST_F(LoadFile, UnopenableFileThrows) {
  std::vector<QString> paths;
  // Root ignores permission bits, so the locked file would open and is tested only for other
  // users.
  if (geteuid() != 0) {
    paths.push_back(Write("locked.txt", "201_x"));
    ASSERT_TRUE(QFile::setPermissions(paths.back(), QFileDevice::Permissions()));
  }
  const QString socketPath = dir_.filePath("socket.txt");
  // Binding a Unix socket to a path creates a file system entry that open() refuses for every
  // user.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray native = QFile::encodeName(socketPath);
  // sun_path must also hold the terminating zero. The zeroed `address` supplies it after the copy.
  ASSERT_LT(size_t(native.size()), sizeof(address.sun_path));
  std::copy(native.begin(), native.end(), address.sun_path);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  paths.push_back(socketPath);

  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    UseTable({"201_alt"});
    const QString prefix = "Cannot open file \"" + path + "\". ";
    try {
      LoadLanguageFile(path);
      ADD_FAILURE() << "no exception";
    } catch (const k7::EFOpenError& e) {
      EXPECT_TRUE(e.Message().startsWith(prefix)) << e.what();
      // The message must go on past the prefix, i.e. carry the system's reason.
      EXPECT_GT(e.Message().size(), prefix.size()) << "the reason is missing";
    }
    ASSERT_NE(LanguageList, nullptr);
    EXPECT_EQ(LanguageList->Count(), 0);
  }
  close(fd);
}

// The file that ships beside the program: well formed, every identifier translated.
TEST(ShippedLanguageFile, HoldsEveryIdentifier) {
  // The shipped file is found relative to this source file, two folders up, not relative to the
  // working directory.
  const QString path =
      QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() + "/../../resources/DE_k7qr.txt";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  const QByteArray bytes = file.readAll();
  // No mark and no CR, so the file is plain UTF-8 with LF ends only.
  EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_FALSE(bytes.contains('\r'));
  ASSERT_TRUE(LoadLanguageFile(path));
  const int ids[] = {101, 102, 103, 104, 105, 106, 107, 108, 200,
                     201, 202, 203, 204, 205, 300, 301, 302};
  for (int id : ids) {
    SCOPED_TRACE(id);
    EXPECT_NE(GetLanguageText(id), QString::number(id));
    EXPECT_FALSE(GetLanguageText(id).isEmpty());
  }
  // These two are followed directly by a file name or the user's input.
  EXPECT_TRUE(GetLanguageText(200).endsWith(u' '));
  EXPECT_TRUE(GetLanguageText(203).endsWith(u' '));
  // The count matches the identifiers, so the file holds no extra lines such as comments or
  // blanks.
  EXPECT_EQ(LanguageList->Count(), int(std::size(ids)));
  ResetLanguageListForTests();
}

// ---------------------------------------------------------------------------------------
// Translating the controls of a window.

using k7test::App;

class Translate : public ::testing::Test {
 protected:
  void SetUp() override {
    // App() runs before any widget is created.
    App();
    // TranslateComponents reads the dynamic "Tag" property, and only an integer tag selects a
    // line.
    auto tag = [](QObject* o, int t) {
      o->setProperty("Tag", t);
      return o;
    };
    form_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(form_.get());
    speed_ = new k7::TSpeedButton(form_.get());
    speed_->setText("Acoustic");
    tag(speed_, 101);
    button_ = new QPushButton("Electric", form_.get());
    tag(button_, 102);
    auto* group = new QGroupBox(form_.get());
    label_ = new QLabel("XY", group);
    tag(label_, 103);
    check_ = new QCheckBox("Start", group);
    tag(check_, 104);
    tabs_ = new QTabWidget(form_.get());
    auto* page = new QWidget;
    // The tag goes on the page, not on the tab widget. The expected tab text shows the translation
    // reaches it through the page.
    tag(page, 105);
    tabs_->addTab(page, "Save file");
    auto* bar = new QMenuBar(form_.get());
    QMenu* menu = bar->addMenu("Menu");
    action_ = menu->addAction("Set IP / Connect");
    tag(action_, 106);
    // Traps for the translation: the line edit (107), identifier 100, a control with no tag and a
    // text tag must all keep their texts.
    edit_ = new QLineEdit("All", form_.get());
    tag(edit_, 107);
    low_ = new QPushButton("Low", form_.get());
    tag(low_, 100);
    untagged_ = new QPushButton("Untagged", form_.get());
    textTag_ = new QPushButton("Text tag", form_.get());
    textTag_->setProperty("Tag", "abc");
    // Only some widgets are in the layout. The label, the check box and the menu action are
    // translated anyway, so translation follows Qt parents, not the layout.
    for (QWidget* w : {static_cast<QWidget*>(speed_), static_cast<QWidget*>(button_),
                       static_cast<QWidget*>(group), static_cast<QWidget*>(tabs_),
                       static_cast<QWidget*>(edit_)}) {
      layout->addWidget(w);
    }
  }
  void TearDown() override { ResetLanguageListForTests(); }

  // The order here matches the expected lists in the tests below.
  QStringList Texts() const {
    return {speed_->text(),  button_->text(), label_->text(), check_->text(),    tabs_->tabText(0),
            action_->text(), edit_->text(),   low_->text(),   untagged_->text(), textTag_->text()};
  }

  // Owns every control through Qt's parent chain. The raw pointers below do not own and die with
  // form_.
  std::unique_ptr<QWidget> form_;
  k7::TSpeedButton* speed_;
  QPushButton* button_;
  QLabel* label_;
  QCheckBox* check_;
  QTabWidget* tabs_;
  QAction* action_;
  QLineEdit* edit_;
  QPushButton* low_;
  QPushButton* untagged_;
  QPushButton* textTag_;
};

TEST_F(Translate, TaggedControlsTakeTheirLines) {
  UseTable({"101_Akustik", "102_Elektrisch", "103_XY-Ansicht", "104_Starten", "105_Datei speichern",
            "106_IP setzen", "107_Alle", "100_niedrig"});
  TranslateComponents(form_.get());
  // "All" and "Low" stay although the table holds 107 and 100. Neither the line edit nor
  // identifier 100 is translated.
  EXPECT_EQ(Texts(),
            (QStringList{"Akustik", "Elektrisch", "XY-Ansicht", "Starten", "Datei speichern",
                         "IP setzen", "All", "Low", "Untagged", "Text tag"}));
}

// With an empty table the tagged controls show "101" and so on, the lookup's raw fallback, not
// their English texts.
TEST_F(Translate, EmptyTableShowsDecimalIdentifiers) {
  UseTable({});
  TranslateComponents(form_.get());
  EXPECT_EQ(Texts(), (QStringList{"101", "102", "103", "104", "105", "106", "All", "Low",
                                  "Untagged", "Text tag"}));
}

// No table held: every text must stay exactly as built.
TEST_F(Translate, NoTableChangesNothing) {
  const QStringList before = Texts();
  TranslateComponents(form_.get());
  EXPECT_EQ(Texts(), before);
}

// ---------------------------------------------------------------------------------------
// System language and resources folder.

TEST(LocaleCodes, IdentifiersAndLanguages) {
  struct Case {
    const char* identifier;
    unsigned code;
    const char* language;
  };
  // Identifier forms accepted: a hyphen, an encoding suffix, an @ modifier and upper-case letters
  // all give the plain form's code. "de_BE" and unknown names give 0. "de_LI" has a code of its
  // own but still maps to "EN".
  const Case cases[] = {
      {"de_DE", 1031, "DE"},      {"de_AT", 3079, "DE"},
      {"de_CH", 2055, "DE"},      {"de_LU", 4103, "DE"},
      {"de_LI", 5127, "EN"},      {"de", 1031, "DE"},
      {"de-CH", 2055, "DE"},      {"de_AT.UTF-8", 3079, "DE"},
      {"de_DE@euro", 1031, "DE"}, {"de_LU.UTF-8@euro", 4103, "DE"},
      {"DE_ch", 2055, "DE"},      {"de_BE", 0, "EN"},
      {"en_US", 1033, "EN"},      {"en_GB", 2057, "EN"},
      {"en", 1033, "EN"},         {"fr_FR", 1036, "EN"},
      {"fr_CH", 4108, "EN"},      {"it_IT", 1040, "EN"},
      {"es_ES", 3082, "EN"},      {"nl_NL", 1043, "EN"},
      {"zh_Hans_CN", 2052, "EN"}, {"C", 0, "EN"},
      {"POSIX", 0, "EN"},         {"", 0, "EN"},
      {"xx_YY", 0, "EN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    const unsigned code = WindowsLocaleCodeFromLocaleIdentifier(c.identifier);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(LanguageFromLocaleCode(code), c.language);
  }
  // Codes are checked directly too, 1030 included, which no identifier above produces.
  for (unsigned code : {1031u, 2055u, 3079u, 4103u}) EXPECT_EQ(LanguageFromLocaleCode(code), "DE");
  for (unsigned code : {5127u, 1033u, 0u, 1030u}) EXPECT_EQ(LanguageFromLocaleCode(code), "EN");
}

// The system locale is read once per process, so each environment gets a process of its
// own: this executable, running only the check below.
TEST(SystemLanguage, ChildCheck) {
  const QByteArray expected = qgetenv("K7_EXPECT_LANGUAGE");
  // Run without the variable, as in a normal run, the check does nothing. The parent test sets it
  // for each child.
  if (expected.isEmpty()) GTEST_SKIP() << "run by SystemLanguage.FollowsEnvironment";
  EXPECT_EQ(GetSystemLanguage(), QString::fromLatin1(expected));
}

TEST(SystemLanguage, FollowsEnvironment) {
  App();
  struct Case {
    const char* name;
    QStringList env;
    const char* language;
  };
  const Case cases[] = {
      {"LC_ALL Swiss German", {"LC_ALL=de_CH.UTF-8", "LANG=en_US.UTF-8"}, "DE"},
      {"LANG Austrian", {"LANG=de_AT.UTF-8"}, "DE"},
      {"LC_MESSAGES Luxembourg", {"LC_MESSAGES=de_LU.UTF-8", "LANG=en_GB.UTF-8"}, "DE"},
      {"LANG German", {"LANG=de_DE.UTF-8"}, "DE"},
      {"Liechtenstein", {"LANG=de_LI.UTF-8"}, "EN"},
      {"LC_ALL English over German", {"LC_ALL=en_US.UTF-8", "LANG=de_DE.UTF-8"}, "EN"},
      {"nothing set", {}, "EN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList env;
    // Drops every LC_ and LANG variable (LANGUAGE too, since it starts with "LANG"), so only the
    // case's own variables decide.
    for (const QString& v : QProcess::systemEnvironment()) {
      if (!v.startsWith("LC_") && !v.startsWith("LANG")) env << v;
    }
    env << c.env << QStringLiteral("K7_EXPECT_LANGUAGE=%1").arg(c.language);
    QProcess child;
    child.setEnvironment(env);
    // The child is this same test executable, limited to ChildCheck. applicationFilePath needs the
    // application object, hence App() above.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SystemLanguage.ChildCheck"});
    ASSERT_TRUE(child.waitForFinished(60000));
    // The child exits with 0 only if its check passed. Its output is shown on failure.
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
  }
}

TEST(ResourcesPath, FromStartPath) {
  struct Case {
    const char* programPath;
    const char* resources;
  };
  // Two examples: "/A/B.app/Contents/MacOS/prog" gives "/A/B.app/Contents/Resources/", and a bare
  // "prog" or an empty path gives the relative "Resources/". "/A/B/" ends in a slash, so nothing
  // is dropped before "Resources/".
  const Case cases[] = {
      {"/A/B.app/Contents/MacOS/prog", "/A/B.app/Contents/Resources/"},
      {"/Volumes/MacOS Disk/B.app/Contents/MacOS/prog",
       "/Volumes Disk/B.app/Contents/MacOS/Resources/"},
      {"/opt/x/prog", "/opt/x/Resources/"},
      {"/MacOS/prog", "Resources/"},
      {"/prog", "/Resources/"},
      {"prog", "Resources/"},
      {"", "Resources/"},
      {"MacOS/prog", "MacOS/Resources/"},
      {"./prog", "./Resources/"},
      {"/x/MacOS/MacOS/prog", "/x/MacOS/Resources/"},
      {"/x/macos/prog", "/x/macos/Resources/"},
      {"/x/MacOSX/prog", "/xX/Resources/"},
      {"/A//prog", "/A/Resources/"},
      {"/A/B/", "/A/B/Resources/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programPath);
    EXPECT_EQ(ResourcesPathFor(c.programPath), c.resources);
  }
}

TEST(ResourcesPath, FollowsProgramPath) {
  SetProgramPath("/A/B.app/Contents/MacOS/prog");
  // The resources path already ends in a slash, so appending "/DE_k7qr.txt" doubles it. That is
  // the form the double-slash load test accepts.
  EXPECT_EQ(GetResourcesPath() + "/DE_k7qr.txt", "/A/B.app/Contents/Resources//DE_k7qr.txt");
  // A second SetProgramPath must change the result, so the path is recomputed and not fixed by the
  // first call.
  SetProgramPath("/opt/x/prog");
  EXPECT_EQ(GetResourcesPath(), "/opt/x/Resources/");
}

}  // namespace
