// The window's settings: where the settings file lives, what start-up takes from it,
// what closing, the style switch and the connect button write back, and the window's
// bounds. Every test runs in its own temporary HOME; nothing touches the real one.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "loopback_plan.h"
#include "test_files.h"
#include "window_fixture.h"

namespace k7test {
namespace {

// Addresses of this executable's block. Nothing listens on them unless a test starts a
// fake instrument there, so the greeting at start-up is refused at once.
const QString kAddrA = k7test::LoopbackAddress("test_settings", 1);
const QString kAddrB = k7test::LoopbackAddress("test_settings", 2);
const QString kAddrC = k7test::LoopbackAddress("test_settings", 3);
// Index 0 of the block is the one a fake instrument is started on, through CreateConnectedForm or
// StartInstrument; indexes 1 to 3 stay silent.
const QString kAddrFake = k7test::LoopbackAddress("test_settings", 0);

// Every file the program writes in UTF-8 begins with these bytes. A file that already starts with
// them is rewritten with them once, not twice, as the "UTF-8 with mark" case shows.
const QByteArray kBom("\xEF\xBB\xBF");

// What the program writes for the section "System" of a file it created itself.
QByteArray NewFile(const QByteArray& ip, int left, int top, int width, int height, int style) {
  return kBom + "[System]\nIP=" + ip + "\nleft=" + QByteArray::number(left) +
         "\ntop=" + QByteArray::number(top) + "\nwidth=" + QByteArray::number(width) +
         "\nheight=" + QByteArray::number(height) + "\nStyle=" + QByteArray::number(style) + "\n\n";
}

// Adds start-up helpers and path helpers to WindowFixture. Each test's HOME is the fixture's
// temporary folder `home`.
class SettingsTest : public WindowFixture {
 protected:
  // Builds the window as the program does, with the poll kept quiet.
  TForm1& Start() {
    TForm1& f = CreateForm();
    // The timer is switched off right after the window is built, before any test pumps events, so
    // no poll runs while settings are checked.
    f.TimerBusy.SetEnabled(false);
    return f;
  }
  // Builds and shows it, as the program entry does.
  TForm1& StartShown() {
    TForm1& f = Start();
    f.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
    // Lets the events that follow showing the window run before the caller looks at position or
    // size.
    Pump(20);
    return f;
  }

  QString Home() const { return home.path(); }
  QString Documents() const { return Home() + QStringLiteral("/Documents"); }
  // The settings folder, used only when it exists as a folder; otherwise the file IniPath() in the
  // home folder is used.
  QString DocFolder() const { return Documents() + QStringLiteral("/v7Evevova"); }
  // The file inside that folder, which close, the style switch and the connect button write once
  // the folder is in use.
  QString DocIni() const { return DocFolder() + QStringLiteral("/k7QR.ini"); }

  // A double click with `button` at `pos` (window coordinates), delivered through the
  // window so that Qt finds the widget under the point, as for a real mouse.
  void DoubleClick(TForm1& f, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    // Sent to the window handle rather than to a widget, so Qt's own hit test decides which child
    // gets the click.
    QTest::mouseDClick(f.windowHandle(), button, Qt::NoModifier, pos);
    Pump(10);
  }
  // A point of the window's free background: the frame margin of the mode panel.
  QPoint Background(TForm1& f) { return f.paMessmode1->mapTo(&f, QPoint(1, 1)); }
  // The centre of `w` in window coordinates, the form DoubleClick expects.
  QPoint CentreOf(TForm1& f, QWidget* w) { return w->mapTo(&f, w->rect().center()); }
};

// ---- where the file lives ----

TEST_F(SettingsTest, NoSettingsFileStartsFromDefaultsAndCloseCreatesIt) {
  // Started with no settings file anywhere and no Documents folder.
  TForm1& f = Start();
  // Before the window is shown: defaults applied, height 340 already raised to 350.
  EXPECT_EQ(f.edipk7Q->text(), "127.0.0.1");
  EXPECT_EQ(f.IdTCPClientk7Q.Host, "127.0.0.1");
  EXPECT_EQ(f.IdTCPClientk7Q.Port, 49198);
  // StyleBook1 is the book for Style=0, so it is the default.
  EXPECT_EQ(f.StyleBook(), &f.StyleBook1);
  EXPECT_EQ(f.styleSheet(), f.StyleBook1.StyleSheet);
  EXPECT_FALSE(f.isVisible());
  // Position and size are applied in the constructor, before show.
  EXPECT_EQ(f.x(), 1);
  EXPECT_EQ(f.y(), 1);
  EXPECT_EQ(f.width(), 650);
  EXPECT_EQ(f.height(), 350);
  EXPECT_EQ(f.IniSetting.stIPAdress, "127.0.0.1");
  EXPECT_EQ(f.IniSetting.iscreenleft, 1);
  EXPECT_EQ(f.IniSetting.iscreentop, 1);
  EXPECT_EQ(f.IniSetting.iscreenWidth, 650);
  EXPECT_EQ(f.IniSetting.iscreenHeight, 350);
  EXPECT_EQ(f.IniSetting.bStyle, 0);
  // Start-up creates neither the file nor any folder.
  EXPECT_FALSE(QFileInfo::exists(IniPath()));
  EXPECT_FALSE(QFileInfo::exists(Documents()));

  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  Pump(20);
  // Showing the window keeps the stored position.
  EXPECT_EQ(f.x(), 1);
  EXPECT_EQ(f.y(), 1);
  // close() returns true only when the settings write succeeds; the write-failure tests below show
  // it returning false.
  EXPECT_TRUE(f.close());
  EXPECT_FALSE(f.isVisible());
  // With no settings folder the file goes to the home folder, laid out as NewFile would lay it
  // out.
  EXPECT_EQ(Show(IniBytes()),
            Show(kBom + "[System]\nIP=127.0.0.1\nleft=1\ntop=1\nwidth=650\nheight=350\n"
                        "Style=0\n\n"));
  // Writing creates no folders: the home file is used rather than making Documents/v7Evevova.
  EXPECT_FALSE(QFileInfo::exists(Documents()));
  // The recorder collects error dialogs; an empty list means nothing was reported.
  EXPECT_TRUE(rec->Errors().isEmpty()) << rec->Errors().join(" | ").toStdString();
}

TEST_F(SettingsTest, SettingsFolderIsTheDocumentsFolderWhenItExistsElseHome) {
  struct Case {
    const char* name;
    // Prepares the home folder `h`; returns the folder expected (without the final "/").
    std::function<QString(const QString& h)> setUp;
  };
  // mkpath also creates the missing parents, so one call builds Documents and the folder below it.
  const auto mkdir = [](const QString& path) { return QDir().mkpath(path); };
  // Each setUp returns the folder GetSettingsFolder should choose. Only a real folder named
  // exactly v7Evevova, or a link to one, in the documents folder counts; anything else falls back
  // to the home folder.
  const std::vector<Case> cases = {
      {"nothing there", [](const QString& h) { return h; }},
      {"documents folder without v7Evevova",
       [&](const QString& h) {
         mkdir(h + "/Documents");
         return h;
       }},
      {"v7Evevova with other letter case",
       [&](const QString& h) {
         mkdir(h + "/Documents/V7EVEVOVA");
         return h;
       }},
      {"v7Evevova folder",
       [&](const QString& h) {
         mkdir(h + "/Documents/v7Evevova");
         return h + "/Documents/v7Evevova";
       }},
      {"v7Evevova links to a folder",
       [&](const QString& h) {
         mkdir(h + "/Documents");
         mkdir(h + "/elsewhere");
         // A link to a folder counts as the folder, and the file is written through the link.
         QFile::link(h + "/elsewhere", h + "/Documents/v7Evevova");
         return h + "/Documents/v7Evevova";
       }},
      {"v7Evevova links to a file",
       [&](const QString& h) {
         mkdir(h + "/Documents");
         WriteBytes(h + "/afile", "x");
         QFile::link(h + "/afile", h + "/Documents/v7Evevova");
         return h;
       }},
      {"v7Evevova links to nothing",
       [&](const QString& h) {
         mkdir(h + "/Documents");
         QFile::link(h + "/gone", h + "/Documents/v7Evevova");
         return h;
       }},
      {"v7Evevova is a file",
       [&](const QString& h) {
         mkdir(h + "/Documents");
         WriteBytes(h + "/Documents/v7Evevova", "x");
         return h;
       }},
      {"documents folder moved by the user's folder settings",
       [&](const QString& h) {
         mkdir(h + "/.config");
         // XDG's user-dirs file moves the documents folder, so QStandardPaths resolves it to
         // Dokumente. Documents/v7Evevova is then just a folder like any other.
         WriteBytes(h + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
         mkdir(h + "/Dokumente/v7Evevova");
         mkdir(h + "/Documents/v7Evevova");  // no longer the documents folder
         return h + "/Dokumente/v7Evevova";
       }},
  };
  // Each row gets its own home below the temporary one, so folders made for one case cannot be
  // seen by the next.
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString h = Home() + QStringLiteral("/row%1").arg(row++);
    ASSERT_TRUE(QDir().mkpath(h));
    // HOME and XDG_CONFIG_HOME both point at the row, so QStandardPaths reads that row's user-dirs
    // file, or finds none.
    qputenv("HOME", h.toUtf8());
    qputenv("XDG_CONFIG_HOME", (h + "/.config").toUtf8());
    const QString expected = c.setUp(h);
    // The folder is returned with a trailing "/".
    EXPECT_EQ(GetSettingsFolder(), expected + "/");

    // The next start reads nothing there, and its close writes the defaults there.
    TForm1& f = Start();
    // The chosen folder holds no file yet, so the defaults apply.
    EXPECT_EQ(f.edipk7Q->text(), "127.0.0.1");
    EXPECT_TRUE(f.close());
    EXPECT_EQ(Show(ReadBytes(expected + "/k7QR.ini")),
              Show(NewFile("127.0.0.1", 1, 1, 650, 350, 0)));
    // When the settings folder is in use, nothing is written to the home folder.
    if (expected != h) {
      EXPECT_FALSE(QFileInfo::exists(h + "/k7QR.ini"));
    }
    // The window is destroyed before the next row changes HOME, so each start-up chooses its
    // folder afresh.
    form.reset();
  }
}

TEST_F(SettingsTest, AFolderCreatedLaterTakesOverFromTheHomeFile) {
  // Only IP, width and Style are stored; the other keys take their defaults.
  WriteIni("[System]\nIP=" + kAddrA.toUtf8() + "\nwidth=700\nStyle=1\n");
  {
    TForm1& f = Start();
    EXPECT_EQ(f.edipk7Q->text(), kAddrA);
    EXPECT_EQ(f.width(), 700);
    // Style=1 selects StyleBook2.
    EXPECT_EQ(f.StyleBook(), &f.StyleBook2);
    EXPECT_TRUE(f.close());
    form.reset();
  }
  const QByteArray homeFile = IniBytes();
  // Stored keys keep their order and values; the missing left, top and height are appended in
  // NewFile order after them.
  EXPECT_EQ(Show(homeFile), Show(kBom + "[System]\nIP=" + kAddrA.toUtf8() +
                                 "\nwidth=700\nStyle=1\nleft=1\ntop=1\nheight=350\n\n"));

  // The user creates the folder: the next start begins from the defaults there.
  ASSERT_TRUE(QDir().mkpath(DocFolder()));
  // The folder is chosen anew at each start. The new folder has no file yet, so start-up takes the
  // defaults and ignores the home file.
  TForm1& f = Start();
  EXPECT_EQ(f.edipk7Q->text(), "127.0.0.1");
  EXPECT_EQ(f.width(), 650);
  EXPECT_EQ(f.StyleBook(), &f.StyleBook1);
  EXPECT_TRUE(f.close());
  EXPECT_EQ(Show(ReadBytes(DocIni())), Show(NewFile("127.0.0.1", 1, 1, 650, 350, 0)));
  // The home file is left exactly as the first close wrote it.
  EXPECT_EQ(Show(IniBytes()), Show(homeFile));
}

TEST_F(SettingsTest, EmptyHomeFallsBackToTheAccountsHomeDirectory) {
  // The account's home folder from the password database, which is what GetSettingsFolder is
  // expected to fall back to.
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  const QString account = QString::fromLocal8Bit(entry->pw_dir);
  // An empty HOME and a missing HOME must both lead to the same folder.
  for (const bool unset : {false, true}) {
    SCOPED_TRACE(unset ? "HOME unset" : "HOME empty");
    if (unset) {
      qunsetenv("HOME");
    } else {
      qputenv("HOME", "");
    }
    // Only the folder is asked for: nothing is read from or written to the real home.
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A real v7Evevova folder below the real documents folder would be chosen instead, so the
    // check would not hold on such a machine.
    if (QFileInfo(docs + "/v7Evevova").isDir()) GTEST_SKIP() << "a real v7Evevova folder exists";
    // With no usable HOME the account's own home folder is used, again with a trailing "/".
    EXPECT_EQ(GetSettingsFolder(), account + "/");
  }
}

TEST_F(SettingsTest, AFileThatCannotBeReadEndsTheStartUp) {
  // Reading this one fails with an I/O error, even for root.
  ASSERT_TRUE(QFile::link("/proc/self/mem", IniPath()));
  // The read error leaves the constructor as k7::EFileError; start-up does not fall back to
  // defaults.
  EXPECT_THROW(CreateForm(), k7::EFileError);
  EXPECT_EQ(Form1, nullptr);  // the window that failed to build is gone
}

TEST_F(SettingsTest, AFolderInPlaceOfTheFileIsNoFileButCannotBeWritten) {
  // A folder stands where the file should be.
  ASSERT_TRUE(QDir().mkpath(IniPath()));
  TForm1& f = StartShown();
  // For reading, the folder counts as a missing file: defaults, and no error.
  EXPECT_EQ(f.edipk7Q->text(), "127.0.0.1");
  EXPECT_TRUE(rec->Errors().isEmpty()) << rec->Errors().join(" | ").toStdString();
  // Closing fails: close() returns false and the window stays open.
  EXPECT_FALSE(f.close());
  EXPECT_TRUE(f.isVisible());
  // Exactly one error is reported, and it names the path.
  ASSERT_EQ(rec->Errors().size(), 1);
  EXPECT_TRUE(rec->Errors().at(0).contains(IniPath())) << rec->Errors().at(0).toStdString();
  // The folder is left in place.
  EXPECT_TRUE(QFileInfo(IniPath()).isDir());
}

// ---- what start-up reads, and what the next write stores ----

TEST_F(SettingsTest, ReadsEachValueAndWritesItBack) {
  struct Case {
    const char* name;
    QByteArray file;
    QString address;
    int left, top, width, height;  // the window before it is shown
    int book;                      // 1 or 2
    QByteArray written;            // the file after close
  };
  // Rules shown by the rows: a value that is not wholly a number (abc, empty, 700px, beyond 32
  // bits) is read as the default and rewritten in place. Hexadecimal with 0x, 0X, $ or x is
  // accepted, so 0x2BC is 700, $190 is 400, 0x20 is 32 and $30 is 48. A width under 650 or a
  // height under 350 is raised, each on its own.
  const QByteArray a = kAddrA.toUtf8();
  // Style keeps its low 8 bits, so 256 becomes 0, 257 becomes 1 and -1 becomes 255; any nonzero
  // value selects StyleBook2. Names match in any letter case but keep their spelling, CRLF is
  // rewritten as LF, a repeated section and keys before the first section are dropped, and UTF-16
  // files keep their byte order.
  const std::vector<Case> cases = {
      {"all six stored",
       "[System]\nIP=" + a + "\nleft=20\ntop=30\nwidth=700\nheight=400\nStyle=1\n", kAddrA, 20, 30,
       700, 400, 2, NewFile(a, 20, 30, 700, 400, 1)},
      {"only the address", "[System]\nIP=" + a + "\n", kAddrA, 1, 1, 650, 350, 1,
       NewFile(a, 1, 1, 650, 350, 0)},
      {"width not a number", "[System]\nIP=" + a + "\nwidth=abc\n", kAddrA, 1, 1, 650, 350, 1,
       kBom + "[System]\nIP=" + a + "\nwidth=650\nleft=1\ntop=1\nheight=350\nStyle=0\n\n"},
      {"width empty", "[System]\nIP=" + a + "\nwidth=\n", kAddrA, 1, 1, 650, 350, 1,
       kBom + "[System]\nIP=" + a + "\nwidth=650\nleft=1\ntop=1\nheight=350\nStyle=0\n\n"},
      // A line without "=" is no key: it is kept as it is, and the key is added.
      {"width without =", "[System]\nIP=" + a + "\nwidth\n", kAddrA, 1, 1, 650, 350, 1,
       kBom + "[System]\nIP=" + a + "\nwidth\nleft=1\ntop=1\nwidth=650\nheight=350\nStyle=0\n\n"},
      {"width with text after the digits", "[System]\nIP=" + a + "\nwidth=700px\n", kAddrA, 1, 1,
       650, 350, 1,
       kBom + "[System]\nIP=" + a + "\nwidth=650\nleft=1\ntop=1\nheight=350\nStyle=0\n\n"},
      {"width beyond 32 bits", "[System]\nIP=" + a + "\nwidth=2147483648\n", kAddrA, 1, 1, 650, 350,
       1, kBom + "[System]\nIP=" + a + "\nwidth=650\nleft=1\ntop=1\nheight=350\nStyle=0\n\n"},
      {"hexadecimal with 0x and $", "[System]\nIP=" + a + "\nwidth=0x2BC\nheight=$190\n", kAddrA, 1,
       1, 700, 400, 1,
       kBom + "[System]\nIP=" + a + "\nwidth=700\nheight=400\nleft=1\ntop=1\nStyle=0\n\n"},
      {"hexadecimal with 0X and x", "[System]\nIP=" + a + "\nwidth=0X2bc\nheight=x190\n", kAddrA, 1,
       1, 700, 400, 1,
       kBom + "[System]\nIP=" + a + "\nwidth=700\nheight=400\nleft=1\ntop=1\nStyle=0\n\n"},
      {"sign and blanks around =", "[System]\nIP=" + a + "\nwidth  =  +700\n", kAddrA, 1, 1, 700,
       350, 1, kBom + "[System]\nIP=" + a + "\nwidth=700\nleft=1\ntop=1\nheight=350\nStyle=0\n\n"},
      {"position in hexadecimal", "[System]\nIP=" + a + "\nleft=0x20\ntop=$30\n", kAddrA, 32, 48,
       650, 350, 1,
       kBom + "[System]\nIP=" + a + "\nleft=32\ntop=48\nwidth=650\nheight=350\nStyle=0\n\n"},
      {"100 x 100 raised to the minimum", "[System]\nIP=" + a + "\nwidth=100\nheight=100\n", kAddrA,
       1, 1, 650, 350, 1,
       kBom + "[System]\nIP=" + a + "\nwidth=650\nheight=350\nleft=1\ntop=1\nStyle=0\n\n"},
      {"negative size raised to the minimum", "[System]\nIP=" + a + "\nwidth=-1\nheight=-350\n",
       kAddrA, 1, 1, 650, 350, 1,
       kBom + "[System]\nIP=" + a + "\nwidth=650\nheight=350\nleft=1\ntop=1\nStyle=0\n\n"},
      {"style 2", "[System]\nIP=" + a + "\nStyle=2\n", kAddrA, 1, 1, 650, 350, 2,
       kBom + "[System]\nIP=" + a + "\nStyle=2\nleft=1\ntop=1\nwidth=650\nheight=350\n\n"},
      {"style 256 keeps its low 8 bits", "[System]\nIP=" + a + "\nStyle=256\n", kAddrA, 1, 1, 650,
       350, 1, kBom + "[System]\nIP=" + a + "\nStyle=0\nleft=1\ntop=1\nwidth=650\nheight=350\n\n"},
      {"style 257", "[System]\nIP=" + a + "\nStyle=257\n", kAddrA, 1, 1, 650, 350, 2,
       kBom + "[System]\nIP=" + a + "\nStyle=1\nleft=1\ntop=1\nwidth=650\nheight=350\n\n"},
      {"style -1", "[System]\nIP=" + a + "\nStyle=-1\n", kAddrA, 1, 1, 650, 350, 2,
       kBom + "[System]\nIP=" + a + "\nStyle=255\nleft=1\ntop=1\nwidth=650\nheight=350\n\n"},
      {"style not a number", "[System]\nIP=" + a + "\nStyle=dark\n", kAddrA, 1, 1, 650, 350, 1,
       kBom + "[System]\nIP=" + a + "\nStyle=0\nleft=1\ntop=1\nwidth=650\nheight=350\n\n"},
      {"empty address", "[System]\nIP=\n", "", 1, 1, 650, 350, 1, NewFile("", 1, 1, 650, 350, 0)},
      {"address line without =", "[System]\nIP\n", "127.0.0.1", 1, 1, 650, 350, 1,
       kBom + "[System]\nIP\nIP=127.0.0.1\nleft=1\ntop=1\nwidth=650\nheight=350\nStyle=0\n\n"},
      {"address with blanks", "[System]\n  IP =   " + a + "  \n", kAddrA, 1, 1, 650, 350, 1,
       NewFile(a, 1, 1, 650, 350, 0)},
      {"names in other letter case keep their spelling",
       "[SYSTEM]\r\nip=" + a + "\r\nWIDTH=720\r\nstyle=1\r\n", kAddrA, 1, 1, 720, 350, 2,
       kBom + "[SYSTEM]\nip=" + a + "\nWIDTH=720\nstyle=1\nleft=1\ntop=1\nheight=350\n\n"},
      {"a repeated section is skipped", "[System]\nIP=" + a + "\n[System]\nwidth=700\nStyle=1\n",
       kAddrA, 1, 1, 650, 350, 1, NewFile(a, 1, 1, 650, 350, 0)},
      {"keys before the first section are skipped", "IP=" + a + "\nwidth=700\n[System]\n",
       "127.0.0.1", 1, 1, 650, 350, 1, NewFile("127.0.0.1", 1, 1, 650, 350, 0)},
      {"UTF-16 LE stays UTF-16 LE", Utf16("[System]\r\nIP=" + a + "\r\nwidth=701\r\n", true),
       kAddrA, 1, 1, 701, 350, 1,
       Utf16("[System]\nIP=" + a + "\nwidth=701\nleft=1\ntop=1\nheight=350\nStyle=0\n\n", true)},
      {"UTF-16 BE stays UTF-16 BE", Utf16("[System]\nIP=" + a + "\nStyle=1\n", false), kAddrA, 1, 1,
       650, 350, 2,
       Utf16("[System]\nIP=" + a + "\nStyle=1\nleft=1\ntop=1\nwidth=650\nheight=350\n\n", false)},
      {"UTF-8 with mark", kBom + "[System]\nIP=" + a + "\n", kAddrA, 1, 1, 650, 350, 1,
       NewFile(a, 1, 1, 650, 350, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row rewrites the home file, since no settings folder exists here.
    WriteIni(c.file);
    TForm1& f = Start();
    // The edit field, the client's host and IniSetting all take the one address read.
    EXPECT_EQ(f.edipk7Q->text(), c.address);
    EXPECT_EQ(f.IdTCPClientk7Q.Host, c.address);
    EXPECT_EQ(f.IniSetting.stIPAdress, c.address);
    // The book chosen decides the window's style sheet, so both are checked.
    EXPECT_EQ(f.StyleBook(), c.book == 1 ? &f.StyleBook1 : &f.StyleBook2);
    EXPECT_EQ(f.styleSheet(), f.StyleBook()->StyleSheet);
    // Geometry is checked before showing, as start-up sets it.
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.x(), c.left);
    EXPECT_EQ(f.y(), c.top);
    EXPECT_EQ(f.width(), c.width);
    EXPECT_EQ(f.height(), c.height);
    EXPECT_EQ(f.IniSetting.iscreenWidth, c.width);
    EXPECT_EQ(f.IniSetting.iscreenHeight, c.height);
    f.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(Show(IniBytes()), Show(c.written));
    EXPECT_TRUE(rec->Errors().isEmpty()) << rec->Errors().join(" | ").toStdString();
    // The window is destroyed and the recorded errors cleared, so the next row starts clean.
    form.reset();
    rec->Clear();
  }
}

TEST_F(SettingsTest, OtherSectionsAndKeysSurviveCommentsAndEmptyLinesDoNot) {
  // Blanks around names and values are trimmed, comments and empty lines are dropped, and each
  // section is written followed by one empty line. The repeated [Before] is dropped with its key,
  // and the missing System keys are appended after Extra.
  WriteIni(
      "; written by hand\n"
      "[Before]\n"
      "  a = 1  \n"
      "\n"
      "; inside\n"
      "b=two words\n"
      "[System]\n"
      "; the instrument\n"
      "IP=" +
      kAddrA.toUtf8() +
      "\n"
      "Extra=keep me\n"
      "Style=1\n"
      "\n\n"
      "[After]\n"
      "c=3\n"
      "[Before]\n"
      "d=dropped with its repeated section\n");
  // The file is read while the window is built.
  TForm1& f = StartShown();
  EXPECT_TRUE(f.close());
  EXPECT_EQ(Show(IniBytes()), Show(kBom +
                                   "[Before]\na=1\nb=two words\n\n"
                                   "[System]\nIP=" +
                                   kAddrA.toUtf8() +
                                   "\nExtra=keep me\nStyle=1\nleft=1\ntop=1\nwidth=650\n"
                                   "height=350\n\n"
                                   "[After]\nc=3\n\n"));
}

TEST_F(SettingsTest, TheFileIsReadOnceAndRewrittenWhole) {
  UseAddress(kAddrA);
  TForm1& f = StartShown();
  // Changes made by others while the program runs are overwritten by its next write.
  ASSERT_TRUE(WriteBytes(IniPath(), "[Foreign]\nx=1\n[System]\nIP=" + kAddrB.toUtf8() + "\n"));
  EXPECT_TRUE(f.close());
  // The write is built from what start-up read, so the foreign section and kAddrB vanish.
  EXPECT_EQ(Show(IniBytes()), Show(NewFile(kAddrA.toUtf8(), 1, 1, 650, 350, 0)));
}

TEST_F(SettingsTest, ClosingSendsNothingToTheInstrument) {
  TForm1& f = CreateConnectedForm(kAddrFake);
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  Pump(20);
  // What arrived during start-up is discarded, so only traffic caused by closing is looked at.
  fake->ClearReceived();
  // The number of connections so far, to show that closing opens none.
  const int connections = fake->ConnectionsAccepted();
  EXPECT_TRUE(f.close());
  // Gives any late traffic time to reach the fake instrument.
  Pump(100);
  EXPECT_TRUE(fake->Received().isEmpty()) << fake->Received().join(" ").toStdString();
  EXPECT_EQ(fake->ConnectionsAccepted(), connections) << "closing connects to nobody";
  // The address in use is still written on close.
  EXPECT_EQ(Show(IniBytes()), Show(NewFile(kAddrFake.toUtf8(), 1, 1, 650, 350, 0)));
}

// ---- the style switch ----

TEST_F(SettingsTest, TwoSwitchesBringTheFirstStyleBack) {
  struct Case {
    const char* name;
    QByteArray style;  // the line in the file, or empty for none
    bool byMenu;       // the popup menu entry "Style", else a double click
    int firstBook;
    int afterFirst, afterSecond;  // "Style" in the file
  };
  // After a switch, Style holds the book now in use: 0 for StyleBook1, 1 for StyleBook2. So
  // starting with no Style line gives 1 then 0, and starting from 1 or 2 gives 0 then 1; a stored
  // 2 is never written back.
  const std::vector<Case> cases = {
      {"menu from the default", "", true, 1, 1, 0},
      {"menu from style 1", "Style=1\n", true, 2, 0, 1},
      {"menu from style 2", "Style=2\n", true, 2, 0, 1},
      {"double click from the default", "", false, 1, 1, 0},
      {"double click from style 1", "Style=1\n", false, 2, 0, 1},
      {"double click from style 2", "Style=2\n", false, 2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteIni("[System]\nIP=" + kAddrA.toUtf8() + "\n" + c.style);
    TForm1& f = StartShown();
    // The menu entry is the popup menu's "Style", never translated.
    ASSERT_TRUE(f.PopupMenu1->actions().contains(f.popStyle));
    EXPECT_EQ(f.popStyle->text(), "Style");
    // The style sheets must differ and the first must be non-empty, or the style-sheet checks
    // below could pass without a switch.
    ASSERT_NE(f.StyleBook1.StyleSheet, f.StyleBook2.StyleSheet);
    ASSERT_FALSE(f.StyleBook1.StyleSheet.isEmpty());
    const TStyleBook* first = c.firstBook == 1 ? &f.StyleBook1 : &f.StyleBook2;
    const TStyleBook* other = c.firstBook == 1 ? &f.StyleBook2 : &f.StyleBook1;
    ASSERT_EQ(f.StyleBook(), first);
    // Cuts out the Style line without its newline, or returns empty when the file has none. For
    // "...\nStyle=1\nleft=1..." it returns "Style=1".
    const auto styleLine = [this] {
      const QByteArray bytes = IniBytes();
      const qsizetype at = bytes.indexOf("\nStyle=");
      return at < 0 ? QByteArray() : bytes.mid(at + 1, bytes.indexOf('\n', at + 1) - at - 1);
    };
    const auto doSwitch = [&] {
      if (c.byMenu) {
        f.popStyle->trigger();
      } else {
        DoubleClick(f, Background(f));
      }
    };

    // Each switch writes the file at once, without waiting for close.
    doSwitch();
    EXPECT_EQ(f.StyleBook(), other);
    EXPECT_EQ(f.styleSheet(), other->StyleSheet);
    EXPECT_EQ(f.IniSetting.bStyle, c.afterFirst);
    EXPECT_EQ(styleLine(), "Style=" + QByteArray::number(c.afterFirst));
    // A switch keeps the file's own key order, so the stored IP line stays first.
    EXPECT_TRUE(IniBytes().startsWith(kBom + "[System]\nIP=" + kAddrA.toUtf8() + "\n"));

    doSwitch();
    EXPECT_EQ(f.StyleBook(), first);
    EXPECT_EQ(f.styleSheet(), first->StyleSheet);
    EXPECT_EQ(f.IniSetting.bStyle, c.afterSecond);
    EXPECT_EQ(styleLine(), "Style=" + QByteArray::number(c.afterSecond));
    EXPECT_TRUE(rec->Errors().isEmpty()) << rec->Errors().join(" | ").toStdString();
    form.reset();
  }
}

TEST_F(SettingsTest, TheSwitchWritesTheWholeFileWithTheCurrentPosition) {
  UseAddress(kAddrA);
  TForm1& f = StartShown();
  // The window is moved, but IniSetting is not updated by the move.
  f.move(40, 50);
  Pump(20);
  f.popStyle->trigger();
  // The switch takes the position from the window when it writes, so 40 and 50 are stored.
  EXPECT_EQ(Show(IniBytes()), Show(NewFile(kAddrA.toUtf8(), 40, 50, 650, 350, 1)));
}

TEST_F(SettingsTest, OnlyTheDoubleTapGestureSwitches) {
  UseAddress(kAddrA);
  TForm1& f = StartShown();
  const QByteArray before = IniBytes();
  // Ids other than igiDoubleTap, each tried with Handled false and true.
  for (const int id : {0, 1, 264, 266, 521}) {
    SCOPED_TRACE(id);
    for (const bool handledIn : {false, true}) {
      bool handled = handledIn;
      f.FormGesture(&f, TGestureEventInfo{id}, handled);
      // Handled comes back as it went in; the handler does not touch it.
      EXPECT_EQ(handled, handledIn);
    }
  }
  EXPECT_EQ(f.StyleBook(), &f.StyleBook1);
  EXPECT_EQ(Show(IniBytes()), Show(before));

  for (const bool handledIn : {false, true}) {
    bool handled = handledIn;
    // Each double tap switches the style: twice brings StyleBook1 back and writes Style=0.
    f.FormGesture(&f, TGestureEventInfo{igiDoubleTap}, handled);
    EXPECT_EQ(handled, handledIn);
  }
  EXPECT_EQ(f.StyleBook(), &f.StyleBook1);  // switched twice
  EXPECT_EQ(Show(IniBytes()), Show(NewFile(kAddrA.toUtf8(), 1, 1, 650, 350, 0)));
}

TEST_F(SettingsTest, DoubleClicksOnControlsAndTheChartDoNotSwitch) {
  struct Case {
    const char* name;
    std::function<QPoint(TForm1&)> where;
    Qt::MouseButton button;
  };
  // Double clicks on controls, on the chart, or with a button other than the left one leave the
  // style and the file untouched.
  const std::vector<Case> cases = {
      {"address label", [this](TForm1& f) { return CentreOf(f, f.Label1); }, Qt::LeftButton},
      {"address field", [this](TForm1& f) { return CentreOf(f, f.edipk7Q); }, Qt::LeftButton},
      {"file name field", [this](TForm1& f) { return CentreOf(f, f.edFileSaveName); },
       Qt::LeftButton},
      {"mode label", [this](TForm1& f) { return CentreOf(f, f.lbMessmode); }, Qt::LeftButton},
      {"status area", [this](TForm1& f) { return CentreOf(f, f.lbstatus); }, Qt::LeftButton},
      {"reachable indicator", [this](TForm1& f) { return CentreOf(f, f.rectk7QConnected); },
       Qt::LeftButton},
      {"busy indicator", [this](TForm1& f) { return CentreOf(f, f.rectk7QBusy); }, Qt::LeftButton},
      {"chart", [this](TForm1& f) { return CentreOf(f, f.Chart1); }, Qt::LeftButton},
      {"chart edge", [](TForm1& f) { return f.Chart1->mapTo(&f, QPoint(2, 2)); }, Qt::LeftButton},
      {"background, right button", [this](TForm1& f) { return Background(f); }, Qt::RightButton},
      {"background, middle button", [this](TForm1& f) { return Background(f); }, Qt::MiddleButton},
  };
  UseAddress(kAddrA);
  TForm1& f = StartShown();
  int chartDoubleClicks = 0;
  // The chart's own handler is captured by value and still called, so the wrapper only counts the
  // calls.
  f.Chart1->OnDblClick = [&chartDoubleClicks, own = f.Chart1->OnDblClick] {
    ++chartDoubleClicks;
    own();
  };
  const QByteArray before = IniBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoubleClick(f, c.where(f), c.button);
    EXPECT_EQ(f.StyleBook(), &f.StyleBook1);
    EXPECT_EQ(Show(IniBytes()), Show(before));
  }
  // The clicks on the chart did arrive: it ran its own double click for both.
  EXPECT_EQ(chartDoubleClicks, 2);
  EXPECT_TRUE(rec->Errors().isEmpty()) << rec->Errors().join(" | ").toStdString();

  // The free background around the controls does switch: the panel margins and the
  // status bar's empty left end.
  const std::vector<std::pair<const char*, QPoint>> background = {
      {"mode panel margin", Background(f)},
      {"status bar's left end", f.StatusBar1->mapTo(&f, QPoint(4, f.StatusBar1->height() / 2))},
  };
  // The background points switch one after the other, so an odd count means StyleBook2.
  int switches = 0;
  for (const auto& [name, point] : background) {
    SCOPED_TRACE(name);
    DoubleClick(f, point);
    ++switches;
    EXPECT_EQ(f.StyleBook(), switches % 2 ? &f.StyleBook2 : &f.StyleBook1);
  }
}

// ---- failing writes ----

// Ways to make the next write of the settings file fail, and to undo them.
struct Breakage {
  // Used in the SCOPED_TRACE of each row.
  const char* name;
  // When false, the broken state itself removes the old file or its folder, so its content is not
  // checked.
  bool fileSurvives;  // the old file is still there, unchanged, while broken
  // Both functions get the real folder behind the link; some ignore it and work on the link
  // itself.
  std::function<void(const QString& folder)> breakIt;
  std::function<void(const QString& folder)> repair;
};

// Keeps file writes of this process below `bytes` while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // The old limits are saved before changing them, and put back by the destructor.
    getrlimit(RLIMIT_FSIZE, &old_);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process, as POSIX specifies.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    // Only the soft limit changes; the hard limit stays, so the destructor can raise the soft
    // limit again.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    // The limit is restored before the signal handler, so no write runs with the limit still set
    // but SIGXFSZ restored.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

// Runs the settings folder through a link, so a write can be made to fail while the start-up file
// is kept.
class SettingsWriteFailure : public SettingsTest {
 protected:
  // The settings folder is <documents>/v7Evevova, a link to `real` so that the link can
  // be broken while the old file stays whole.
  QString Real() const { return Home() + QStringLiteral("/real"); }

  // Four breakages. In "folder removed" the real folder and its file are deleted. In "folder link
  // points nowhere" and "folder replaced by a file" the link is changed. In "disk full" the folder
  // is left alone but writes are limited.
  std::vector<Breakage> Breakages() {
    std::vector<Breakage> out;
    // Repair recreates the folder empty; the next write must make the file anew.
    out.push_back({"folder removed", false,
                   [](const QString& folder) { QDir(folder).removeRecursively(); },
                   [](const QString& folder) { QDir().mkpath(folder); }});
    out.push_back({"folder link points nowhere", true,
                   [this](const QString&) {
                     QFile::remove(DocFolder());
                     // The old file stays whole in Real(); only the path to it is broken.
                     QFile::link(Home() + "/nowhere", DocFolder());
                   },
                   [this](const QString&) {
                     QFile::remove(DocFolder());
                     QFile::link(Real(), DocFolder());
                   }});
    out.push_back({"folder replaced by a file", false,
                   [this](const QString&) {
                     QFile::remove(DocFolder());
                     // A plain file now has the folder's name, so no file can be created below it.
                     WriteBytes(DocFolder(), "not a folder");
                   },
                   [this](const QString&) {
                     QFile::remove(DocFolder());
                     QFile::link(Real(), DocFolder());
                   }});
    // 16 bytes is less than any settings file written here, so the write fails part way while the
    // old file survives, as fileSurvives records.
    out.push_back({"disk full", true, [this](const QString&) { limit_.emplace(16); },
                   [this](const QString&) { limit_.reset(); }});
    return out;
  }

  // A window that uses DocFolder() (a link to Real()) holding a file of its own.
  TForm1& StartWithOldFile(const QByteArray& old) {
    // The link from any previous row is removed and made again, so each row starts from a working
    // folder holding `old`.
    EXPECT_TRUE(QDir().mkpath(Real()));
    EXPECT_TRUE(QDir().mkpath(Documents()));
    QFile::remove(DocFolder());
    EXPECT_TRUE(QFile::link(Real(), DocFolder()));
    EXPECT_TRUE(WriteBytes(Real() + "/k7QR.ini", old));
    return StartShown();
  }

  // Holds the size limit while a "disk full" row is broken; empty otherwise.
  std::optional<FileSizeLimit> limit_;
};

TEST_F(SettingsWriteFailure, CloseKeepsTheWindowOpenAndShowsTheError) {
  const QByteArray old = "[System]\nIP=" + kAddrA.toUtf8() + "\nStyle=1\n";
  for (const Breakage& b : Breakages()) {
    SCOPED_TRACE(b.name);
    // Each row starts with no size limit, so building the window reads its file unhindered.
    limit_.reset();
    TForm1& f = StartWithOldFile(old);
    // Errors from start-up are cleared, so only the one caused by close is counted.
    rec->Clear();
    // The path was chosen at start-up and is kept for later writes, so the error below names
    // DocIni() even though that path is now broken.
    b.breakIt(Real());
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.isVisible());
    ASSERT_EQ(rec->Errors().size(), 1);
    const QString error = rec->Errors().at(0);
    EXPECT_TRUE(error.contains(DocIni())) << error.toStdString();
    // Messages hold other dialogs; none may appear besides the error.
    EXPECT_TRUE(error.endsWith('.')) << error.toStdString();
    EXPECT_TRUE(rec->Messages().isEmpty());
    if (b.fileSurvives) {
      EXPECT_EQ(Show(ReadBytes(Real() + "/k7QR.ini")), Show(old));
      // A failed write leaves no other file in the folder.
      EXPECT_EQ(QDir(Real()).entryList(QDir::Files | QDir::Hidden), QStringList{"k7QR.ini"});
    }

    // The program goes on; once the folder is usable again, closing works.
    b.repair(Real());
    rec->Clear();
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(rec->Errors().isEmpty()) << rec->Errors().join(" | ").toStdString();
    // The keys read at start-up outlive the failed write and are written with the missing ones
    // appended.
    EXPECT_EQ(Show(ReadBytes(DocIni())),
              Show(kBom + "[System]\nIP=" + kAddrA.toUtf8() +
                   "\nStyle=1\nleft=1\ntop=1\nwidth=650\nheight=350\n\n"));
    form.reset();
  }
}

TEST_F(SettingsWriteFailure, AFailedWriteAfterTheSwitchKeepsTheNewStyle) {
  const QByteArray old = "[System]\nIP=" + kAddrA.toUtf8() + "\n";
  for (const bool byMenu : {true, false}) {
    SCOPED_TRACE(byMenu ? "menu" : "double click");
    for (const Breakage& b : Breakages()) {
      SCOPED_TRACE(b.name);
      limit_.reset();
      TForm1& f = StartWithOldFile(old);
      rec->Clear();
      b.breakIt(Real());
      const auto doSwitch = [&] {
        if (byMenu) {
          f.popStyle->trigger();
        } else {
          DoubleClick(f, Background(f));
        }
      };
      // The switch applies the new style before it writes, so a failing write does not undo the
      // style.
      doSwitch();
      EXPECT_EQ(f.StyleBook(), &f.StyleBook2);
      EXPECT_EQ(f.styleSheet(), f.StyleBook2.StyleSheet);
      EXPECT_EQ(f.IniSetting.bStyle, 1);
      // One error naming the settings file.
      ASSERT_EQ(rec->Errors().size(), 1);
      EXPECT_TRUE(rec->Errors().at(0).contains(DocIni())) << rec->Errors().at(0).toStdString();
      if (b.fileSurvives) {
        EXPECT_EQ(Show(ReadBytes(Real() + "/k7QR.ini")), Show(old));
      }

      b.repair(Real());
      EXPECT_TRUE(f.close());
      // After repair, closing stores the switched style, Style=1.
      EXPECT_EQ(Show(ReadBytes(DocIni())), Show(NewFile(kAddrA.toUtf8(), 1, 1, 650, 350, 1)));
      form.reset();
    }
  }
}

// ---- the connect button's part ----

TEST_F(SettingsTest, TheConnectButtonStoresTheAppliedAddressOnly) {
  UseAddress(kAddrA);
  TForm1& f = StartShown();
  f.edipk7Q->setText(kAddrB);
  // Applying the address sets the client's host and writes the file at once.
  f.sbSetIP->click();
  // Switched off again after the click, so no poll runs for the rest of the test.
  f.TimerBusy.SetEnabled(false);
  EXPECT_EQ(f.IdTCPClientk7Q.Host, kAddrB);
  EXPECT_EQ(Show(IniBytes()), Show(NewFile(kAddrB.toUtf8(), 1, 1, 650, 350, 0)));

  // Typed but not applied: not saved.
  f.edipk7Q->setText(kAddrC);
  EXPECT_TRUE(f.close());
  EXPECT_EQ(Show(IniBytes()), Show(NewFile(kAddrB.toUtf8(), 1, 1, 650, 350, 0)));
}

TEST_F(SettingsTest, TheConnectButtonStopsWhenTheAddressCannotBeStored) {
  ASSERT_TRUE(QDir().mkpath(DocFolder()));
  // The settings folder holds a file with kAddrA, so the window starts with that host.
  ASSERT_TRUE(WriteBytes(DocIni(), "[System]\nIP=" + kAddrA.toUtf8() + "\n"));
  StartInstrument(kAddrFake);
  TForm1& f = StartShown();
  fake->ClearReceived();
  // The folder is removed, so the connect button's write must fail.
  QDir(DocFolder()).removeRecursively();

  f.edipk7Q->setText(kAddrFake);
  f.sbSetIP->click();
  ASSERT_EQ(rec->Errors().size(), 1);
  EXPECT_TRUE(rec->Errors().at(0).contains(DocIni())) << rec->Errors().at(0).toStdString();
  // The handler ended at the write: the link still points at the old address.
  EXPECT_EQ(f.IdTCPClientk7Q.Host, kAddrA);
  Pump(100);
  EXPECT_TRUE(fake->Received().isEmpty()) << fake->Received().join(" ").toStdString();
  // The address was taken into the settings all the same; the next write stores it.
  ASSERT_TRUE(QDir().mkpath(DocFolder()));
  EXPECT_TRUE(f.close());
  EXPECT_EQ(Show(ReadBytes(DocIni())), Show(NewFile(kAddrFake.toUtf8(), 1, 1, 650, 350, 0)));
}

// ---- bounds ----

TEST_F(SettingsTest, ResizingKeepsTheMinimumAndRecordsTheBounds) {
  struct Case {
    QSize request, expected;
  };
  // Width and height are each raised on their own to 650 and 350; larger values are kept, and {0,
  // 0} becomes the minimum.
  const std::vector<Case> cases = {
      {{500, 300}, {650, 350}}, {{649, 349}, {650, 350}}, {{650, 350}, {650, 350}},
      {{800, 349}, {800, 350}}, {{640, 500}, {650, 500}}, {{900, 700}, {900, 700}},
      {{0, 0}, {650, 350}},
  };
  // Once as the user resizes the window, once with the toolkit's own minimum lifted, so
  // that the resize handler alone has to keep the window large enough.
  for (const bool toolkitMinimum : {true, false}) {
    SCOPED_TRACE(toolkitMinimum ? "toolkit minimum kept" : "toolkit minimum lifted");
    UseAddress(kAddrA);
    TForm1& f = StartShown();
    // With the toolkit's minimum size cleared, only the resize handler keeps the window at 650 x
    // 350 or more.
    if (!toolkitMinimum) f.setMinimumSize(0, 0);
    f.move(10, 20);
    Pump(10);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.request.width() << " x " << c.request.height());
      // Resizing to another size first makes each requested resize a real change, so the handler
      // runs for every row.
      f.resize(f.width() + 7, f.height() + 7);  // from a different size each time
      Pump(10);
      f.resize(c.request);
      Pump(20);
      EXPECT_EQ(f.size(), c.expected);
      EXPECT_EQ(f.IniSetting.iscreenWidth, c.expected.width());
      EXPECT_EQ(f.IniSetting.iscreenHeight, c.expected.height());
      // The resize handler also records the current position, the 10, 20 set above.
      EXPECT_EQ(f.IniSetting.iscreenleft, 10);
      EXPECT_EQ(f.IniSetting.iscreentop, 20);
    }
    f.resize(720, 410);
    Pump(20);
    EXPECT_TRUE(f.close());
    // Close stores the last size and the position recorded.
    EXPECT_EQ(Show(IniBytes()), Show(NewFile(kAddrA.toUtf8(), 10, 20, 720, 410, 0)));
    form.reset();
  }
}

TEST_F(SettingsTest, MovingIsSavedThroughTheWindowsPositionAtWriteTime) {
  UseAddress(kAddrA);
  TForm1& f = StartShown();
  // The position recorded at start-up, kept to show that moving changes nothing in IniSetting.
  const int left = f.IniSetting.iscreenleft, top = f.IniSetting.iscreentop;
  f.move(40, 50);
  Pump(20);
  EXPECT_EQ(f.x(), 40);
  EXPECT_EQ(f.y(), 50);
  // Moving alone records nothing; the write takes the position from the window.
  EXPECT_EQ(f.IniSetting.iscreenleft, left);
  EXPECT_EQ(f.IniSetting.iscreentop, top);
  EXPECT_TRUE(f.close());
  // The write copies the window's position into IniSetting before storing it.
  EXPECT_EQ(f.IniSetting.iscreenleft, 40);
  EXPECT_EQ(f.IniSetting.iscreentop, 50);
  EXPECT_EQ(Show(IniBytes()), Show(NewFile(kAddrA.toUtf8(), 40, 50, 650, 350, 0)));
}

}  // namespace
}  // namespace k7test
