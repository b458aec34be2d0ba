// The interface language as the program starts up: the real window, or the real program,
// under a German or English locale, with the shipped language file, without it, with an
// empty one and with one that is not UTF-8; and the installed program finding its file.
//
// Qt reads the system locale once per process, so every case that needs a locale runs in
// a process of its own: this executable again, running one InChild test with LC_ALL (or
// LANG) set, or the real program.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <vector>

#include "fmx_UILanguage.h"
#include "fmx_tools.h"
#include "loopback_plan.h"
#include "test_files.h"
#include "window_fixture.h"

using namespace k7test;

namespace {

// Set in the environment of a child run: the child tests only run there.
constexpr char kChildVar[] = "K7_LANGUAGE_CHILD";
// The start path the child's window takes its resources folder from.
constexpr char kProgramVar[] = "K7_PROGRAM";

// A child's instrument; the real program's runs use the next address (block .70 to .79).
const QString kChildAddress = k7test::LoopbackAddress("test_language_window", 0);
const QString kProgramAddress = k7test::LoopbackAddress("test_language_window", 1);

const QString kNotFound = QStringLiteral("German language file not found!");

QByteArray ShippedFile() {
  return ReadBytes(QStringLiteral(K7_SOURCE_DIR "/resources/DE_k7qr.txt"));
}

// ---------------------------------------------------------------------------------------
// The texts: English as the program holds them, German as the shipped file has them.

struct TaggedButton {
  k7::TSpeedButton* Ui::TForm1::*button;
  int id;
  const char* english;
  const char* german;
};

const TaggedButton kButtons[] = {
    {&Ui::TForm1::sbk7Q_AMPLA, 101, "Acoustic", "Akustik"},
    {&Ui::TForm1::sbk7Q_AMPLE, 102, "Electric", "Elektrisch"},
    {&Ui::TForm1::sbk7QLeseAlleKanäle, 103, "XY", "XY"},
    {&Ui::TForm1::sbk7Q_Mess, 104, "Start", "Start"},
    {&Ui::TForm1::sbSaveFile, 105, "Save file", "Datei speichern"},
    {&Ui::TForm1::sbSetIP, 106, "Set IP / Connect", "IP setzen / Verbinden"},
    {&Ui::TForm1::sbViewAllOrNoneChannels, 107, "All", "Alle"},
    {&Ui::TForm1::sbViewOnlySelectedChannel, 108, "Active", "Aktiv"},
};

struct Message {
  QString english;
  QString german;
};

const Message kSaved{"File saved in default folder as: ",
                     "Datei im Standardordner gespeichert als: "};
const Message kVersion{
    "Your k7Q Version is not supported. Please use the latest release from download page.",
    "Ihre k7Q-Version wird nicht unterstützt. Bitte verwenden Sie die aktuelle Version von der "
    "Download-Seite."};
const Message kNoMeasurement{"No k7Q measurement detected! Check k7Q.",
                             "Keine k7Q-Messung erkannt! Bitte k7Q prüfen."};
const Message kNumeric{"Numeric input required. Your input: ",
                       "Numerische Eingabe erforderlich. Ihre Eingabe: "};
const Message kBusy{"k7Q busy! Measurement not possible.",
                    "k7Q ist beschäftigt! Messung nicht möglich."};
const Message kCopied{"Chart copied to clipboard", "Diagramm in die Zwischenablage kopiert"};
const Message kNoAccess{"No k7Q access!", "Kein Zugriff auf k7Q!"};
const Message kWait{"Wait...", "Warten..."};
const Message kStartOrChangeIp{"Start k7Q or change IP. Press afterwards Re-Connect",
                               "k7Q starten oder IP ändern, danach „Verbinden“ drücken"};

enum class Language { English, German, Identifiers };

QString Expected(const Message& m, Language language) {
  return language == Language::German ? m.german : m.english;
}

// ---------------------------------------------------------------------------------------
// Files and folders.

void WriteFile(const QString& path, const QByteArray& bytes) {
  ASSERT_TRUE(WriteBytes(path, bytes)) << path.toStdString();
}

// What stands where the language file belongs.
struct FileSpot {
  enum Kind { Nothing, EmptyResources, File, Folder, Link, DanglingLink } kind = Nothing;
  QByteArray bytes;  // for File and Link (the link's target holds them)
};

// A bundle-shaped folder <root>/<above>B.app/Contents with MacOS/k7QR and the language
// file spot in Resources/. Returns the program's start path. The program itself is copied
// in only when `program` is given: the window reads nothing but the path.
QString MakeBundle(const QString& root, const FileSpot& spot, const QString& above = {},
                   const QString& program = {}) {
  const QString contents = root + QStringLiteral("/") + above + QStringLiteral("B.app/Contents");
  const QString programPath = contents + QStringLiteral("/MacOS/k7QR");
  const QString resources = contents + QStringLiteral("/Resources");
  const QString file = resources + QStringLiteral("/DE_k7qr.txt");
  EXPECT_TRUE(QDir().mkpath(contents + QStringLiteral("/MacOS")));
  if (program.isEmpty()) {
    WriteFile(programPath, "not run");
  } else {
    EXPECT_TRUE(QFile::copy(program, programPath));
  }
  if (spot.kind != FileSpot::Nothing) {
    EXPECT_TRUE(QDir().mkpath(resources));
  }
  switch (spot.kind) {
    case FileSpot::File:
      WriteFile(file, spot.bytes);
      break;
    case FileSpot::Folder:
      EXPECT_TRUE(QDir().mkpath(file));
      break;
    case FileSpot::Link:
      WriteFile(root + QStringLiteral("/elsewhere.txt"), spot.bytes);
      EXPECT_TRUE(QFile::link(root + QStringLiteral("/elsewhere.txt"), file));
      break;
    case FileSpot::DanglingLink:
      EXPECT_TRUE(QFile::link(root + QStringLiteral("/gone.txt"), file));
      break;
    case FileSpot::Nothing:
    case FileSpot::EmptyResources:
      break;
  }
  return programPath;
}

// The environment without any locale variable, plus `vars`.
QStringList Environment(const QStringList& vars) {
  QStringList env;
  for (const QString& v : QProcess::systemEnvironment()) {
    if (!v.startsWith(QLatin1String("LC_")) && !v.startsWith(QLatin1String("LANG"))) env << v;
  }
  return env << QStringLiteral("QT_QPA_PLATFORM=offscreen") << vars;
}

// Runs one InChild test in a child of this executable; it must run and pass.
void RunChild(const char* test, const QStringList& localeVars, const QString& programPath) {
  QProcess child;
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.setEnvironment(Environment(localeVars)
                       << QStringLiteral("%1=1").arg(kChildVar)
                       << QStringLiteral("%1=%2").arg(kProgramVar, programPath));
  const QString name = QStringLiteral("InChild.%1").arg(test);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
  ASSERT_TRUE(child.waitForFinished(120000)) << "child did not end";
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] ") + name)) << output.toStdString();
}

// ---------------------------------------------------------------------------------------
// The window in a child process, with the locale of the child's environment.

class InChild : public WindowFixture {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty(kChildVar)) GTEST_SKIP() << "runs in a child process only";
    WindowFixture::SetUp();
    SetProgramPath(qEnvironmentVariable(kProgramVar));
    UseAddress(kChildAddress);
    StartInstrument(kChildAddress);
  }

  // What the window looked like when the first box opened.
  struct AtFirstBox {
    bool seen = false;
    QStringList received;  // commands the instrument had received by then
    QString address;       // the address field (the settings step has run)
    QString firstButton;   // text of sbk7Q_AMPLA (the language step has run)
  };
  void WatchFirstBox() {
    rec->OnBox = [this](const Recorder::Box&) {
      if (first_.seen) return;
      first_.seen = true;
      first_.received = fake->Received();
      first_.address = Form1->edipk7Q->text();
      first_.firstButton = Form1->sbk7Q_AMPLA->text();
    };
  }

  void ExpectButtons(Language language) {
    for (const TaggedButton& b : kButtons) {
      SCOPED_TRACE(b.id);
      const QString text = (form.get()->*b.button)->text();
      switch (language) {
        case Language::English:
          EXPECT_EQ(text, QString::fromUtf8(b.english));
          break;
        case Language::German:
          EXPECT_EQ(text, QString::fromUtf8(b.german));
          break;
        case Language::Identifiers:
          EXPECT_EQ(text, QString::number(b.id));
          break;
      }
    }
    // Controls without an identifier keep their texts in every language.
    EXPECT_EQ(form->sbk7Q_FFT->text(), "FFT");
    EXPECT_EQ(form->sbF1->text(), "20-20k");
    EXPECT_EQ(form->cbChartLegendOnOff->text(), "Legend");
    EXPECT_EQ(form->ChartCh1->text(), "Ch1");
  }

  // The status texts and every message the handlers show, in `language` (an empty
  // table keeps them English).
  void ExpectStatusAndMessages(Language language) {
    const Language messages = language == Language::German ? language : Language::English;
    TForm1& f = *form;
    f.TimerBusy.SetEnabled(false);

    f.SetStatus(k7::StatusKind::Ready, nullptr);
    EXPECT_EQ(f.lbstatus->text(), "Ok");
    f.SetStatus(k7::StatusKind::Waiting, nullptr);
    EXPECT_EQ(f.lbstatus->text(), Expected(kWait, messages));
    EXPECT_EQ(f.windowTitle(), "v7Evevova <" + Expected(kWait, messages) + ">");

    struct Step {
      const char* name;
      std::function<void()> act;
      QString shown;
    };
    const std::vector<Step> steps = {
        {"busy instrument refuses Start",
         [&] {
           f.rectk7QBusy->SetFill(QColor::fromRgba(0xFFFF0000));
           f.sbk7Q_MessClick(f.sbk7Q_Mess);
           f.rectk7QBusy->SetFill(QColor::fromRgba(k7::TRectangle::DefaultFill));
         },
         Expected(kBusy, messages)},
        {"measurement never seen",
         [&] {
           f.MeasureState = k7::MeasureCycle::WaitingForBusy;
           f.BusyWaitTicks = 0;
           f.TimerBusyTimer(&f.TimerBusy);
           f.TimerBusy.SetEnabled(false);
         },
         Expected(kNoMeasurement, messages)},
        {"frequency not a number",
         [&] {
           f.spk7QSetFminClick(f.spk7QSetFmin);
           ASSERT_EQ(rec->dialogs.size(), 1u);
           rec->AnswerOk(0, QStringLiteral("zwölf"));
         },
         Expected(kNumeric, messages) + QStringLiteral("zwölf")},
        {"chart copied", [&] { f.popCopyClick(f.popCopy); }, Expected(kCopied, messages)},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(s.name);
      rec->Clear();
      s.act();
      EXPECT_EQ(rec->Messages(), QStringList{s.shown});
    }

    // The file name follows the message text.
    rec->Clear();
    f.edFileSaveName->setText(QStringLiteral("Probe"));
    f.sbSaveFileClick(f.sbSaveFile);
    ASSERT_EQ(rec->Messages().size(), 1);
    EXPECT_TRUE(
        rec->Messages()[0].startsWith(Expected(kSaved, messages) + QStringLiteral("Probe_")))
        << rec->Messages()[0].toStdString();

    // The instrument goes away: the poll shows the no-access state and the mode hint.
    fake->Stop();
    f.TimerBusyTimer(&f.TimerBusy);
    f.TimerBusy.SetEnabled(false);
    EXPECT_EQ(f.lbstatus->text(), Expected(kNoAccess, messages));
    EXPECT_EQ(f.windowTitle(), "v7Evevova <" + Expected(kNoAccess, messages) + ">");
    EXPECT_EQ(f.lbMessmode->text(), Expected(kStartOrChangeIp, messages));
  }

  AtFirstBox first_;
};

// A German system with a language file that holds the shipped texts. The instrument's
// version is refused, so the start-up shows its version message: in German, because the
// language step runs before the greeting.
TEST_F(InChild, GermanTexts) {
  fake->SetReply(QStringLiteral("VER?;"), QStringLiteral("2.5"));
  WatchFirstBox();
  CreateForm();
  EXPECT_EQ(rec->Messages(), QStringList{kVersion.german});
  EXPECT_EQ(first_.firstButton, "Akustik");
  ASSERT_NE(LanguageList, nullptr);
  ExpectButtons(Language::German);

  // A tagged control of a kind that is not translated keeps its text.
  form->edFileSaveName->setProperty("Tag", 105);
  form->edFileSaveName->setText(QStringLiteral("Messreihe"));
  TranslateComponents(Form1);
  EXPECT_EQ(form->edFileSaveName->text(), "Messreihe");
  EXPECT_EQ(form->sbSaveFile->text(), "Datei speichern");

  fake->SetReply(QStringLiteral("VER?;"), QStringLiteral("3.0"));
  ExpectStatusAndMessages(Language::German);
}

// A German system, and no language file where the program looks for it: the box comes
// after the settings step and before the greeting; everything else stays English.
TEST_F(InChild, MissingFile) {
  WatchFirstBox();
  CreateForm();
  ASSERT_EQ(rec->boxes.size(), 1u);
  EXPECT_EQ(rec->boxes[0].text, kNotFound);
  EXPECT_FALSE(rec->boxes[0].error);
  EXPECT_TRUE(first_.received.isEmpty()) << first_.received.join(' ').toStdString();
  EXPECT_EQ(first_.address, kChildAddress);
  EXPECT_EQ(LanguageList, nullptr);
  ExpectButtons(Language::English);

  // The greeting still runs, to its end.
  EXPECT_EQ(fake->Received().mid(0, 3), (QStringList{"FPRESET?;", "VER?;", "VER?;"}));
  EXPECT_TRUE(form->cbChartLegendOnOff->isHidden());
  EXPECT_TRUE(form->TimerBusy.Enabled());
  ExpectStatusAndMessages(Language::English);
}

// Any other system: no file is looked for, whatever lies in the resources folder.
TEST_F(InChild, EnglishTexts) {
  CreateForm();
  EXPECT_TRUE(rec->boxes.empty()) << rec->Messages().join('|').toStdString();
  EXPECT_EQ(LanguageList, nullptr);
  EXPECT_EQ(fake->Received().mid(0, 1), QStringList{"FPRESET?;"});
  ExpectButtons(Language::English);
  ExpectStatusAndMessages(Language::English);
}

// A German system with a language file that holds no line for any identifier.
TEST_F(InChild, FileWithoutTexts) {
  CreateForm();
  EXPECT_TRUE(rec->boxes.empty()) << rec->Messages().join('|').toStdString();
  ASSERT_NE(LanguageList, nullptr);
  ExpectButtons(Language::Identifiers);
  ExpectStatusAndMessages(Language::Identifiers);
}

// ---------------------------------------------------------------------------------------
// The cases, each run in a child with its locale.

class LanguageStep : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(dir.isValid());
  }
  QTemporaryDir dir;
};

const QStringList kGerman = {QStringLiteral("LC_ALL=de_DE.UTF-8")};

TEST_F(LanguageStep, GermanSystemShowsTheShippedTexts) {
  const QByteArray shipped = ShippedFile();
  ASSERT_FALSE(shipped.isEmpty());
  QByteArray crlfWithMark = "\xEF\xBB\xBF" + shipped;
  crlfWithMark.replace("\n", "\r\n");
  const QByteArray utf16LeWithMark = Utf16(QString::fromUtf8(shipped), true);
  struct Case {
    const char* name;
    QStringList locale;
    FileSpot spot;
  };
  const Case cases[] = {
      {"LC_ALL de_DE", kGerman, {FileSpot::File, shipped}},
      {"LANG de_AT", {"LANG=de_AT.UTF-8"}, {FileSpot::File, shipped}},
      {"LC_ALL de_CH over LANG en_US",
       {"LC_ALL=de_CH.UTF-8", "LANG=en_US.UTF-8"},
       {FileSpot::File, shipped}},
      {"LC_MESSAGES de_LU", {"LC_MESSAGES=de_LU.UTF-8"}, {FileSpot::File, shipped}},
      {"UTF-8 mark and CR LF", kGerman, {FileSpot::File, crlfWithMark}},
      {"UTF-16 LE with its mark", kGerman, {FileSpot::File, utf16LeWithMark}},
      {"symbolic link to the file", kGerman, {FileSpot::Link, shipped}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString root = dir.filePath(QString::number(++n));
    RunChild("GermanTexts", c.locale, MakeBundle(root, c.spot));
  }
}

// The program in the build tree finds the file copied beside it by its start path.
TEST_F(LanguageStep, BuiltProgramFindsItsLanguageFile) {
  const QString program = QStringLiteral(K7QR_BINARY);
  ASSERT_TRUE(QFileInfo(ResourcesPathFor(program) + "/DE_k7qr.txt").isFile());
  RunChild("GermanTexts", kGerman, program);
}

TEST_F(LanguageStep, GermanSystemWithoutTheFile) {
  struct Case {
    const char* name;
    FileSpot spot;
    QString above;  // folders between the temporary folder and the bundle
  };
  const Case cases[] = {
      {"no resources folder", {FileSpot::Nothing, {}}, {}},
      {"resources folder without the file", {FileSpot::EmptyResources, {}}, {}},
      {"a folder in the file's place", {FileSpot::Folder, {}}, {}},
      {"a link to nothing", {FileSpot::DanglingLink, {}}, {}},
      // The first "/MacOS" of the start path goes, here the one of the outer folder, so
      // the file inside the bundle is not where the program looks.
      {"outer folder named MacOS...", {FileSpot::File, ShippedFile()}, "MacOS Disk/"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString root = dir.filePath(QString::number(++n));
    const QString program = MakeBundle(root, c.spot, c.above);
    EXPECT_FALSE(QFileInfo(ResourcesPathFor(program) + "/DE_k7qr.txt").isFile());
    RunChild("MissingFile", kGerman, program);
  }
}

TEST_F(LanguageStep, OtherSystemsStayEnglish) {
  struct Case {
    const char* name;
    QStringList locale;
    QByteArray file;
  };
  const QByteArray shipped = ShippedFile();
  const Case cases[] = {
      {"LC_ALL en_US", {"LC_ALL=en_US.UTF-8"}, shipped},
      {"LC_ALL C", {"LC_ALL=C"}, shipped},
      {"nothing set", {}, shipped},
      {"LC_ALL en_US over LANG de_DE", {"LC_ALL=en_US.UTF-8", "LANG=de_DE.UTF-8"}, shipped},
      {"German of Liechtenstein", {"LC_ALL=de_LI.UTF-8"}, shipped},
      // The file is not read at all, so a broken one does no harm.
      {"LC_ALL en_US, file not UTF-8",
       {"LC_ALL=en_US.UTF-8"},
       "101_Gr\xFC\xDF"
       "e\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString root = dir.filePath(QString::number(++n));
    RunChild("EnglishTexts", c.locale, MakeBundle(root, {FileSpot::File, c.file}));
  }
}

TEST_F(LanguageStep, FileWithoutTextsShowsIdentifiers) {
  struct Case {
    const char* name;
    QByteArray file;
  };
  const Case cases[] = {
      {"empty", {}},
      {"UTF-8 mark alone", "\xEF\xBB\xBF"},
      {"UTF-16 mark alone", "\xFF\xFE"},
      {"blank lines and a comment", "\n# Deutsch\r\n\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString root = dir.filePath(QString::number(++n));
    RunChild("FileWithoutTexts", kGerman, MakeBundle(root, {FileSpot::File, c.file}));
  }
}

// ---------------------------------------------------------------------------------------
// The real program: a copy in a bundle of its own, HOME in a temporary folder, an
// instrument at its own address to see whether the greeting ran.

class RealProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(dir.isValid());
    home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    WriteFile(home + QStringLiteral("/k7QR.ini"), Ini());
    fake = std::make_unique<FakeInstrument>(kProgramAddress);
    fake->SetReply(QStringLiteral("FPRESET?;"), QStringLiteral("a;b;c;d;e;f;"));
    fake->SetReply(QStringLiteral("VER?;"), QStringLiteral("3.0"));
    fake->SetReply(QStringLiteral("BUSY?;"), QStringLiteral("0"));
  }
  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished(10000);
    }
  }
  static QByteArray Ini() { return "[System]\nIP=" + kProgramAddress.toUtf8() + "\n"; }

  void Start(const QString& path, const QStringList& localeVars) {
    program.setEnvironment(Environment(localeVars)
                           << QStringLiteral("HOME=") + home
                           << QStringLiteral("XDG_CONFIG_HOME=") + home + "/.config");
    program.start(path, {});
    ASSERT_TRUE(program.waitForStarted(10000));
  }

  QTemporaryDir dir;
  QString home;
  std::unique_ptr<FakeInstrument> fake;
  QProcess program;
};

// A file that is not UTF-8 ends the start-up at the language step: status 1, the error on
// standard error, no greeting and no window (which would have written the settings on
// closing).
TEST_F(RealProgram, LanguageFileNotUtf8EndsStartUp) {
  struct Case {
    const char* name;
    QByteArray file;
  };
  const Case cases[] = {
      {"Latin-1 letters",
       "101_Gr\xFC\xDF"
       "e\n102_b\n"},
      {"cut off at the end", "101_a\n102_\xC3"},
      {"overlong form", "101_\xC0\xAF\n"},
      {"after a UTF-8 mark",
       "\xEF\xBB\xBF"
       "101_\xFF\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = MakeBundle(dir.filePath(QString::number(++n)), {FileSpot::File, c.file},
                                    {}, QStringLiteral(K7QR_BINARY));
    Start(path, kGerman);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QStringList lines = QString::fromUtf8(program.readAllStandardError()).split('\n');
    EXPECT_TRUE(lines.contains(
        "EEncodingError: No mapping for the Unicode character exists in the target multi-byte "
        "code page"))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(fake->Received().isEmpty()) << fake->Received().join(' ').toStdString();
    QFile ini(home + QStringLiteral("/k7QR.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), Ini());
  }
}

// The greeting waits for the start-up boxes; seeing it from outside tells whether the
// program stopped at "German language file not found!".
TEST_F(RealProgram, GreetsOnlyWhenNoBoxHoldsItUp) {
  struct Case {
    const char* name;
    bool copy;  // a copy in a bundle without a language file, or the program as built
    QStringList locale;
    bool greets;
  };
  const Case cases[] = {
      {"built program, German", false, kGerman, true},
      {"built program, English", false, {"LC_ALL=en_US.UTF-8"}, true},
      {"no language file, English", true, {"LC_ALL=en_US.UTF-8"}, true},
      {"no language file, German", true, kGerman, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake->ClearReceived();
    const QString path =
        c.copy ? MakeBundle(dir.filePath(QString::number(++n)), {}, {}, QStringLiteral(K7QR_BINARY))
               : QStringLiteral(K7QR_BINARY);
    Start(path, c.locale);
    // A greeting comes within moments; a held one stays away while the program runs.
    const bool greeted = fake->WaitForCommands(1, c.greets ? 30000 : 3000);
    EXPECT_EQ(greeted, c.greets) << fake->Received().join(' ').toStdString();
    if (greeted) {
      EXPECT_EQ(fake->Received().value(0), "FPRESET?;");
    }
    EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    program.kill();
    program.waitForFinished(10000);
  }
}

// ---------------------------------------------------------------------------------------
// Installing: the language file lands in the installed bundle's resources folder, where
// the installed program looks for it.

TEST(Install, InstalledProgramFindsItsLanguageFile) {
  App();
  QTemporaryDir prefix;
  ASSERT_TRUE(prefix.isValid());
  QProcess install;
  install.setProcessChannelMode(QProcess::MergedChannels);
  install.start(QStringLiteral(K7_CMAKE_COMMAND),
                {"--install", K7_BUILD_DIR, "--prefix", prefix.path()});
  ASSERT_TRUE(install.waitForFinished(120000));
  ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

  const QString program = prefix.filePath("k7QR.app/Contents/MacOS/k7QR");
  const QString file = prefix.filePath("k7QR.app/Contents/Resources/DE_k7qr.txt");
  EXPECT_TRUE(QFileInfo(program).isExecutable());
  QFile installed(file);
  ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
  EXPECT_EQ(installed.readAll(), ShippedFile());
  EXPECT_EQ(QFileInfo(ResourcesPathFor(program) + "/DE_k7qr.txt").canonicalFilePath(),
            QFileInfo(file).canonicalFilePath());

  RunChild("GermanTexts", kGerman, program);
}

}  // namespace
