// The commands behind the panel buttons that need no reply: the mode buttons, the
// frequency range input (recorded dialogs and the real desktop input dialog), the file
// save on the instrument with its stamped file name, and the copy of the chart to the
// clipboard through the menu and the share button.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <functional>
#include <vector>

#include "fmx_UILanguage.h"
#include "localeformats.h"
#include "loopback_plan.h"
#include "window_fixture.h"

using HangingListener = k7test::HangingAddress;
using k7test::Pump;
using k7test::PumpUntil;

namespace {

// Two addresses from the loopback plan under this file's name. Index 0 is where Connect's scripted
// instrument listens. Index 1 is given to a HangingListener, so a connect there does not complete
// and the window ends up marking the instrument unreachable.
const QString kInstrument = k7test::LoopbackAddress("test_commands", 0);
const QString kHanging = k7test::LoopbackAddress("test_commands", 1);

// These are the two poll queries. Tests queue an empty reply for kBusy so that one tick finds no
// instrument, and set a new reply for kMode to change the range the next tick reads.
const QString kBusy = QStringLiteral("BUSY?;");
const QString kMode = QStringLiteral("MODE?;");

// Expected message texts, named by their number. The language table tests add entries like
// "203_<text>" and then expect that text instead of the English one, so the number before the
// underscore picks the entry.
const QString kText200 = QStringLiteral("File saved in default folder as: ");
const QString kText203 = QStringLiteral("Numeric input required. Your input: ");
const QString kText205 = QStringLiteral("Chart copied to clipboard");
const QString kText302 = QStringLiteral("Start k7Q or change IP. Press afterwards Re-Connect");

// Everything the user can see of the window and the program state behind it, one line
// per control, so that "nothing changed" is one comparison. The busy poll's timer and
// the reachability flag are left out: every exchange writes them.
QStringList Snapshot(TForm1& f) {
  // Only widgets with an object name are listed, one line each, in the order findChildren gives. A
  // widget appearing, vanishing or changing any listed property makes two snapshots differ.
  QStringList out;
  for (QWidget* w : f.findChildren<QWidget*>()) {
    if (w->objectName().isEmpty()) continue;  // the inner parts of Qt's own widgets
    QString line = w->objectName() +
                   QStringLiteral(" enabled=%1 hidden=%2").arg(w->isEnabled()).arg(w->isHidden());
    // The cursor is listed only where the widget has one set on itself. An inherited cursor adds
    // nothing, so a cursor that is set and later unset returns the line to its earlier form.
    if (w->testAttribute(Qt::WA_SetCursor))
      line += QStringLiteral(" cursor=%1").arg(int(w->cursor().shape()));
    if (auto* b = qobject_cast<QAbstractButton*>(w))
      line += QStringLiteral(" text=%1 checked=%2").arg(b->text()).arg(b->isChecked());
    if (auto* l = qobject_cast<QLabel*>(w)) line += QStringLiteral(" text=") + l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) line += QStringLiteral(" text=") + e->text();
    // A combo box without a "Tag" property gives 0 here, because an invalid QVariant converts to
    // 0.
    if (auto* c = qobject_cast<QComboBox*>(w))
      line +=
          QStringLiteral(" index=%1 tag=%2").arg(c->currentIndex()).arg(c->property("Tag").toInt());
    // The fill colour is written with its alpha part, so a change of transparency alone also
    // shows.
    if (auto* r = qobject_cast<k7::TRectangle*>(w))
      line += QStringLiteral(" fill=") + r->Fill().name(QColor::HexArgb);
    out << line;
  }
  out << QStringLiteral("title=") + f.windowTitle();
  // Program state that no widget shows: the last reported mode and range, the view flags, the
  // measure state, the busy wait counter, the main timer and the version. A reply misread as a
  // mode report would change these lines.
  out << QStringLiteral("mode=%1 fmin=%2 fmax=%3 channel=%4 freq=%5 z=%6")
             .arg(f.InstrMode)
             .arg(f.InstrFmin)
             .arg(f.InstrFmax)
             .arg(f.InstrChannel)
             .arg(f.FreqViewActive)
             .arg(f.ZViewActive);
  out << QStringLiteral("measure=%1 wait=%2 timer1=%3 version=%4")
             .arg(int(f.MeasureState))
             .arg(f.BusyWaitTicks)
             .arg(f.Timer1.Enabled())
             .arg(f.InstrumentVersion);
  // Channels are numbered from 1 up to and including SeriesCount.
  for (int ch = 1; ch <= k7::TChartModel::SeriesCount; ++ch) {
    const k7::TLineSeries& s = f.Chart1->Series(ch);
    out << QStringLiteral("series%1 points=%2 legend=%3 active=%4")
               .arg(ch)
               .arg(s.Count())
               .arg(s.LegendText())
               .arg(s.Active());
  }
  // Both axes, bottom first and then left, with their scaling settings.
  for (const k7::TChartAxis* a : {&f.Chart1->BottomAxis(), &f.Chart1->LeftAxis()})
    out << QStringLiteral("axis auto=%1 log=%2 min=%3 max=%4")
               .arg(a->Automatic())
               .arg(a->Logarithmic())
               .arg(a->Minimum())
               .arg(a->Maximum());
  return out;
}

// A key pressed and released on `target`, as the keyboard would send it; a key the
// target ignores goes on to its parents.
void PressKey(QWidget* target, int key) {
  // sendEvent delivers at once, not through the event queue. Whatever the key triggers (a dialog
  // accepting, a callback, a command sent) has therefore happened when PressKey returns, and the
  // tests check results right after it.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &release);
}

// The input dialogs of the desktop service that are on screen.
QList<QDialog*> OpenDialogs() {
  // Any visible top-level QDialog counts, a message box included, whoever opened it. Hidden
  // dialogs waiting for deletion are left out.
  QList<QDialog*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) out << d;
  return out;
}

// The one dialog that appeared since `before` was taken.
QDialog* NewDialog(const QList<QDialog*>& before) {
  // Returns nullptr when no dialog is new. With more than one, it records a failure and returns
  // the last one found, so callers assert on the result before using it.
  QDialog* found = nullptr;
  for (QDialog* d : OpenDialogs()) {
    if (before.contains(d)) continue;
    EXPECT_EQ(found, nullptr) << "more than one new dialog";
    found = d;
  }
  return found;
}

class CommandsFixture : public k7test::WindowFixture {
 protected:
  void SetUp() override {
    // The global date and time formats are saved after the base set-up and put back in TearDown,
    // so a test that changes them hands the next test the same formats.
    WindowFixture::SetUp();
    savedFormats_ = k7::FormatSettings();
  }
  void TearDown() override {
    // Dialogs of the desktop service that a test left open go with it.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(w)) delete w;
    // An empty clock function returns Now to the system clock, as ClockIsTheSystemsUnlessFixed
    // checks.
    k7::SetClock({});
    k7::FormatSettings() = savedFormats_;
    WindowFixture::TearDown();
  }

  // A fresh window connected to a fresh good instrument.
  TForm1& Connect() { return RecreateConnectedForm(kInstrument); }

  // One poll tick as the timer runs it: with the scripted instrument it reads the
  // mode report "1;20;20000;1;1;0" (Acoustic, 20 - 20000 Hz).
  void Tick() { form->TimerBusy.Fire(); }

  // The real desktop input dialog; messages and the clipboard stay recorded.
  void UseDesktopDialogs() {
    k7::TPlatformServices& services = k7::TPlatformServices::Current();
    // The recorder is set again after the install, because the install puts the desktop's message
    // and clipboard services in place. The dialog service stays the desktop's.
    services.InstallDesktopServices();
    services.SetMessageService(rec);
    services.SetClipboardService(rec);
  }

  // Points the window at another address (as the address field and SetHost do).
  void Retarget(const QString& address) {
    // The field is set first because SetHost takes the address from it.
    form->edipk7Q->setText(address);
    form->SetHost();
  }

 private:
  k7::TFormatSettings savedFormats_;
};

// ---------------------------------------------------------------------------------
// Mode buttons

using ModeButtonTest = CommandsFixture;

// One mode button: its name for the trace, a pointer to the button member of the UI class that the
// window derives from, and the command line the instrument must receive.
struct ModeButton {
  const char* name;
  k7::TSpeedButton* Ui::TForm1::*button;
  const char* command;
};
// Each entry pairs a button with the command that exact button must send. The test below runs
// every case for every entry.
const ModeButton kModeButtons[] = {
    {"Acoustic", &Ui::TForm1::sbk7Q_AMPLA, "AMPLA;"},
    {"Electric", &Ui::TForm1::sbk7Q_AMPLE, "AMPLE;"},
    {"FFT", &Ui::TForm1::sbk7Q_FFT, "FFT;"},
    {"Z", &Ui::TForm1::sbk7Q_Z, "Z;"},
};

// What the instrument does with the mode command.
enum class Answer { ModeLikeReply, EmptyReply, Refused, ConnectTimesOut };

// Twenty runs, four buttons by five answers, each with a fresh window. Whatever the instrument
// answers, the click must switch the poll timer on, show no box and leave the snapshot unchanged.
// Only a connect that times out marks the instrument unreachable.
TEST_F(ModeButtonTest, EachSendsItsCommandOnceAndOnlySwitchesThePollOn) {
  struct Case {
    const char* name;
    Answer answer;
    bool pollBefore;
    bool reachableAfter;
  };
  // The first two cases differ only in the poll timer's state before the click. "Off" shows that
  // the click switches it on; "on" shows that it leaves it on.
  const Case cases[] = {
      // A reply that looks like a mode report must not be read as one.
      {"reply looking like a mode report, poll off", Answer::ModeLikeReply, false, true},
      {"reply looking like a mode report, poll on", Answer::ModeLikeReply, true, true},
      {"empty reply", Answer::EmptyReply, false, true},
      {"connection refused", Answer::Refused, false, true},
      {"connect times out", Answer::ConnectTimesOut, false, false},
  };
  for (const ModeButton& b : kModeButtons) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(b.name) + ": " + c.name);
      Connect();
      std::unique_ptr<HangingListener> hanging;
      switch (c.answer) {
        case Answer::ModeLikeReply:
          // The reply has the shape of a mode report with other numbers. Had the window parsed it,
          // mode, range and channel in the snapshot would change and the comparison below would
          // fail.
          fake->SetReply(QString::fromLatin1(b.command), QStringLiteral("9;50;10000;3;1;1"));
          break;
        case Answer::EmptyReply:
          break;
        case Answer::Refused:
          // With the instrument stopped, nothing listens at its address, so the connect is
          // refused. Reachability stays true in that case.
          fake->Stop();
          break;
        case Answer::ConnectTimesOut:
          // The listener lives until the end of this iteration, long enough for the click's
          // connect to hang.
          hanging = std::make_unique<HangingListener>(kHanging);
          Retarget(kHanging);
          break;
      }
      form->TimerBusy.SetEnabled(c.pollBefore);
      // Taken after the case is set up, so the address change from Retarget and the chosen timer
      // state are already in the baseline.
      const QStringList before = Snapshot(*form);

      ((*form).*(b.button))->click();

      EXPECT_TRUE(form->TimerBusy.Enabled());
      EXPECT_EQ(form->InstrumentReachable, c.reachableAfter);
      EXPECT_EQ(Snapshot(*form), before);
      EXPECT_TRUE(rec->boxes.empty());
      // Exactly one line, the button's command, arrives when something listens. A refused or
      // hanging connect delivers nothing.
      if (c.answer == Answer::ModeLikeReply || c.answer == Answer::EmptyReply)
        EXPECT_EQ(fake->Received(), QStringList{QString::fromLatin1(b.command)});
      else
        EXPECT_TRUE(fake->Received().isEmpty());
    }
  }
}

// ---------------------------------------------------------------------------------
// Frequency range input through the recorded dialog service

using RangeInputTest = CommandsFixture;

TEST_F(RangeInputTest, DialogsBeforeAnyModeReportOfferZero) {
  // No tick has run yet, so no mode report has set the range. Both dialogs offer "0", and
  // answering with it sends "FMIN;0;" and "FMAX;0;".
  Connect();
  form->spk7QSetFmin->click();
  form->spk7QSetFmax->click();
  ASSERT_EQ(rec->dialogs.size(), 2u);
  EXPECT_EQ(rec->dialogs[0].caption, QStringLiteral("fmin(Hz)"));
  EXPECT_EQ(rec->dialogs[1].caption, QStringLiteral("fmax(Hz)"));
  for (const auto& d : rec->dialogs) {
    SCOPED_TRACE(d.caption.toStdString());
    // One prompt, which is empty, and one value per dialog.
    EXPECT_EQ(d.prompts, QStringList{QString()});
    EXPECT_EQ(d.defaults, QStringList{QStringLiteral("0")});
  }
  // Opening a dialog sends nothing and shows nothing.
  EXPECT_TRUE(fake->Received().isEmpty());
  EXPECT_TRUE(rec->boxes.empty());

  // Each answer goes to the dialog of its index and sends its command at once, in answer order. An
  // answer that sends also leaves the poll timer on; CancelSendsAndShowsNothing shows a cancel
  // does not.
  rec->AnswerOk(0, rec->dialogs[0].defaults[0]);
  rec->AnswerOk(1, rec->dialogs[1].defaults[0]);
  EXPECT_EQ(fake->Received(), QStringList({"FMIN;0;", "FMAX;0;"}));
  EXPECT_TRUE(rec->boxes.empty());
  EXPECT_TRUE(form->TimerBusy.Enabled());
}

// The default is read when the button is pressed and kept by the dialog. The tick reads
// "1;20;20000;1;1;0", so the defaults are "20" and "20000".
TEST_F(RangeInputTest, DefaultIsTheReportedRangeWhenTheButtonIsPressed) {
  Connect();
  Tick();
  ASSERT_EQ(form->InstrFmax, 20000);
  form->spk7QSetFmin->click();
  form->spk7QSetFmax->click();
  ASSERT_EQ(rec->dialogs.size(), 2u);
  EXPECT_EQ(rec->dialogs[0].defaults, QStringList{QStringLiteral("20")});
  EXPECT_EQ(rec->dialogs[1].defaults, QStringList{QStringLiteral("20000")});

  // A range reported while the dialog is open does not reach it.
  fake->SetReply(kMode, QStringLiteral("1;100;40000;1;1;0"));
  // The second tick reads fmax 40000, yet answering the older dialog with its default still sends
  // 20000.
  Tick();
  ASSERT_EQ(form->InstrFmax, 40000);
  fake->ClearReceived();
  rec->AnswerOk(1, rec->dialogs[1].defaults[0]);
  EXPECT_EQ(fake->Received(), QStringList{QStringLiteral("FMAX;20000;")});
  // A new press takes the new range.
  form->spk7QSetFmax->click();
  EXPECT_EQ(rec->dialogs.back().defaults, QStringList{QStringLiteral("40000")});
}

TEST_F(RangeInputTest, EnteredTextIsConvertedByTheIntegerRules) {
  struct Case {
    const char* input;
    bool fmax;
    const char* sent;  // nullptr: message 203 with the input, nothing sent
  };
  // Worked cases: "$FA", "0xFA" and "xFA" are hexadecimal 15*16+10 = 250, and "-$10" is -16.
  // "$FFFFFFFF" fills all 32 bits and reads as -1, while "$1FFFFFFFF" needs 33 bits and is
  // refused. Leading blanks and one '+' are accepted. A trailing blank, a tab, a decimal point or
  // comma, an exponent or a unit are not, and decimals outside -2147483648..2147483647 are
  // refused.
  const Case cases[] = {
      {"250", false, "FMIN;250;"},
      {"  250", false, "FMIN;250;"},
      {"+250", false, "FMIN;250;"},
      {"0250", false, "FMIN;250;"},
      {"-5", false, "FMIN;-5;"},  // no range test
      {"$FA", false, "FMIN;250;"},
      {"0xFA", false, "FMIN;250;"},
      {"0XfA", false, "FMIN;250;"},
      {"xFA", false, "FMIN;250;"},
      {"XFA", false, "FMIN;250;"},
      {"-$10", false, "FMIN;-16;"},
      {"2147483647", false, "FMIN;2147483647;"},
      {"-2147483648", false, "FMIN;-2147483648;"},
      {"$FFFFFFFF", true, "FMAX;-1;"},
      {"$7FFFFFFF", true, "FMAX;2147483647;"},
      {"30000", true, "FMAX;30000;"},
      {"5", true, "FMAX;5;"},  // no test against fmin either
      {"250 ", false, nullptr},
      {"", false, nullptr},
      {" ", false, nullptr},
      {"2.5", false, nullptr},
      {"2,5", false, nullptr},
      {"1e3", false, nullptr},
      {"250Hz", false, nullptr},
      {"- 5", false, nullptr},
      {"\t250", false, nullptr},
      {"+-5", false, nullptr},
      {"$", false, nullptr},
      {"0x", false, nullptr},
      {"$1FFFFFFFF", true, nullptr},
      {"2147483648", false, nullptr},
      {"-2147483649", true, nullptr},
      {"abc", true, nullptr},
  };
  // One window serves all cases. Clearing the received lines and the recorder before each click
  // makes index 0 this case's dialog.
  Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fmax ? "fmax " : "fmin ") + "\"" + c.input + "\"");
    fake->ClearReceived();
    rec->Clear();
    (c.fmax ? form->spk7QSetFmax : form->spk7QSetFmin)->click();
    ASSERT_EQ(rec->dialogs.size(), 1u);
    rec->AnswerOk(0, QString::fromLatin1(c.input));
    if (c.sent) {
      EXPECT_EQ(fake->Received(), QStringList{QString::fromLatin1(c.sent)});
      EXPECT_TRUE(rec->boxes.empty());
    } else {
      EXPECT_TRUE(fake->Received().isEmpty());
      // The message is text 203 followed by the input exactly as typed, blanks included; "250 "
      // keeps its trailing blank. It is a message, not an error.
      EXPECT_EQ(rec->Messages(), QStringList{kText203 + QString::fromLatin1(c.input)});
      EXPECT_TRUE(rec->Errors().isEmpty());
    }
  }
}

TEST_F(RangeInputTest, CancelSendsAndShowsNothing) {
  // At the end the poll timer is off: a cancel does not switch it on the way a sent value does.
  Connect();
  form->spk7QSetFmin->click();
  form->spk7QSetFmax->click();
  rec->AnswerCancel(0);
  rec->AnswerCancel(1);
  EXPECT_TRUE(fake->Received().isEmpty());
  EXPECT_TRUE(rec->boxes.empty());
  EXPECT_FALSE(form->TimerBusy.Enabled());
}

// Three dialogs are open at once and answered last to first. The commands arrive in answer order,
// and each carries the kind of the button that opened its dialog, so the two fmin dialogs each
// send FMIN with their own value.
TEST_F(RangeInputTest, DialogsOpenAtOnceEachSendTheirOwn) {
  Connect();
  form->spk7QSetFmin->click();
  form->spk7QSetFmax->click();
  form->spk7QSetFmin->click();
  ASSERT_EQ(rec->dialogs.size(), 3u);
  // Answered out of order; each remembers its own kind.
  rec->AnswerOk(2, QStringLiteral("300"));
  rec->AnswerOk(1, QStringLiteral("9000"));
  rec->AnswerOk(0, QStringLiteral("200"));
  EXPECT_EQ(fake->Received(), QStringList({"FMIN;300;", "FMAX;9000;", "FMIN;200;"}));
}

TEST_F(RangeInputTest, DialogOpenWhenThePanelsLockStillSends) {
  Connect();
  form->spk7QSetFmin->click();
  form->spk7QSetFmax->click();
  // A poll tick that finds no instrument locks the panels.
  fake->QueueReply(kBusy, QString());
  // The queued empty reply is used by this tick's busy query only.
  Tick();
  ASSERT_FALSE(form->paMessenStart->isEnabled());
  ASSERT_FALSE(form->spk7QSetFmin->isEnabled());
  // Cleared after the tick so only the answers' lines remain. Both still send although the buttons
  // that opened them are now disabled.
  fake->ClearReceived();
  rec->AnswerOk(1, QStringLiteral("9000"));
  rec->AnswerOk(0, QStringLiteral("300"));
  EXPECT_EQ(fake->Received(), QStringList({"FMAX;9000;", "FMIN;300;"}));
  EXPECT_TRUE(rec->boxes.empty());
}

TEST_F(RangeInputTest, NoDialogServiceMeansTheButtonsDoNothing) {
  Connect();
  // With no dialog service, the buttons and the handler open nothing. The poll is switched off
  // first, so the snapshot shows the clicks did not switch it on either.
  k7::TPlatformServices::Current().SetDialogServiceAsync(nullptr);
  form->TimerBusy.SetEnabled(false);
  const QStringList before = Snapshot(*form);
  form->spk7QSetFmin->click();
  form->spk7QSetFmax->click();
  // The handler is called without the button, so this check does not rest on the button's signal.
  form->spk7QSetFminClick(form->spk7QSetFmin);
  EXPECT_TRUE(rec->dialogs.empty());
  EXPECT_TRUE(rec->boxes.empty());
  EXPECT_TRUE(fake->Received().isEmpty());
  EXPECT_FALSE(form->TimerBusy.Enabled());
  EXPECT_EQ(Snapshot(*form), before);
}

TEST_F(RangeInputTest, DialogAnsweredAfterTheWindowIsGoneDoesNothing) {
  Connect();
  form->spk7QSetFmin->click();
  form->spk7QSetFmax->click();
  form->spk7QSetFmin->click();
  ASSERT_EQ(rec->dialogs.size(), 3u);
  // Destroying the window clears the global Form1. The three recorded dialogs still hold their
  // callbacks and are answered afterwards.
  form.reset();
  ASSERT_EQ(Form1, nullptr);
  rec->AnswerOk(0, QStringLiteral("250"));
  rec->AnswerOk(1, QStringLiteral("no number"));  // would show message 203
  rec->AnswerCancel(2);
  // Events queued by the answers are run before the checks, so any late work by the callbacks
  // would show up as a command or a box.
  Pump(100);
  EXPECT_TRUE(fake->Received().isEmpty());
  EXPECT_TRUE(rec->boxes.empty());
}

TEST_F(RangeInputTest, CaptionsStayAndMessageFollowsTheLanguageTable) {
  Connect();
  // The table is set after the window is built and still takes effect for message 203, while the
  // captions "fmin(Hz)" and "fmax(Hz)" stay as they are.
  LanguageList = new k7::TLanguageTable;
  LanguageList->Add(QStringLiteral("203_Numerische Eingabe erforderlich. Ihre Eingabe: "));
  form->spk7QSetFmin->click();
  form->spk7QSetFmax->click();
  ASSERT_EQ(rec->dialogs.size(), 2u);
  EXPECT_EQ(rec->dialogs[0].caption, QStringLiteral("fmin(Hz)"));
  EXPECT_EQ(rec->dialogs[1].caption, QStringLiteral("fmax(Hz)"));
  rec->AnswerOk(0, QStringLiteral("1,5"));
  EXPECT_EQ(rec->Messages(),
            QStringList{QStringLiteral("Numerische Eingabe erforderlich. Ihre Eingabe: 1,5")});
}

// ---------------------------------------------------------------------------------
// The desktop input dialog

using DesktopDialogTest = CommandsFixture;

// What one request of the desktop dialog service called back with.
struct Answers {
  // Each call is stored as (result, values). The tests read result 1 as OK and 2 as cancel.
  std::vector<std::pair<int, QStringList>> calls;
  // The callback captures this, so the Answers object must live as long as its dialog can still
  // answer.
  k7::TInputCloseQueryProc Callback() {
    return [this](int result, const QStringList& values) { calls.emplace_back(result, values); };
  }
};

QDialog* OpenDesktopDialog(const QString& caption, const QString& value, Answers& answers) {
  // The list taken before the request lets NewDialog pick out the dialog this request opened;
  // nullptr means none appeared.
  const QList<QDialog*> before = OpenDialogs();
  k7::TPlatformServices::Current().DialogServiceAsync()->InputQueryAsync(
      caption, {QString()}, {value}, answers.Callback());
  return NewDialog(before);
}

// The request returns before any answer, and the dialog is not modal. It shows the caption as its
// title, one edit holding the default, and empty labels for the empty prompt. OK is the default
// button, which is why Return accepts in the next test.
TEST_F(DesktopDialogTest, ShowsCaptionOneEditWithTheDefaultAndReturnsAtOnce) {
  UseDesktopDialogs();
  Answers answers;
  QDialog* dialog = OpenDesktopDialog(QStringLiteral("fmin(Hz)"), QStringLiteral("20"), answers);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(answers.calls.empty());  // the request returned before any answer
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("fmin(Hz)"));
  EXPECT_FALSE(dialog->isModal());
  const QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>();
  ASSERT_EQ(edits.size(), 1);
  EXPECT_EQ(edits[0]->text(), QStringLiteral("20"));
  for (QLabel* label : dialog->findChildren<QLabel*>()) EXPECT_EQ(label->text(), QString());
  QPushButton* defaultButton = nullptr;
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->isDefault()) defaultButton = b;
  ASSERT_NE(defaultButton, nullptr);
  auto* box = dialog->findChild<QDialogButtonBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(defaultButton, box->button(QDialogButtonBox::Ok));
  ASSERT_NE(box->button(QDialogButtonBox::Cancel), nullptr);
}

// Six ways of closing. Accepting gives result 1 with the edit's text unchanged, so " 2,5 " keeps
// its blanks and comma. Escape, Cancel and closing the window give result 2.
TEST_F(DesktopDialogTest, EachWayOfClosingCallsBackOnce) {
  struct Case {
    const char* name;
    std::function<void(QDialog*, QLineEdit*)> close;
    int result;
    QString value;
  };
  const Case cases[] = {
      {"Return, default kept", [](QDialog*, QLineEdit* e) { PressKey(e, Qt::Key_Return); }, 1,
       "20"},
      {"Enter, text typed",
       [](QDialog*, QLineEdit* e) {
         e->setText(QStringLiteral(" 2,5 "));
         PressKey(e, Qt::Key_Enter);
       },
       1, " 2,5 "},
      {"OK button",
       [](QDialog* d, QLineEdit*) {
         d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
       },
       1, "20"},
      {"Escape", [](QDialog*, QLineEdit* e) { PressKey(e, Qt::Key_Escape); }, 2, "20"},
      {"Cancel button",
       [](QDialog* d, QLineEdit* e) {
         e->setText(QStringLiteral("99"));
         d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
       },
       2, "99"},
      {"window closed", [](QDialog* d, QLineEdit*) { d->close(); }, 2, "20"},
  };
  UseDesktopDialogs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answers answers;
    QDialog* dialog = OpenDesktopDialog(QStringLiteral("fmax(Hz)"), QStringLiteral("20"), answers);
    ASSERT_NE(dialog, nullptr);
    // The QPointer turns null once the dialog has been deleted, which the pump below waits for, up
    // to two seconds.
    QPointer<QDialog> alive(dialog);
    c.close(dialog, dialog->findChild<QLineEdit*>());
    ASSERT_EQ(answers.calls.size(), 1u);
    EXPECT_EQ(answers.calls[0].first, c.result);
    // Values are compared only for result 1. What a cancel passes along is not checked, so the
    // "99" typed before Cancel is not part of the expectation.
    if (c.result == 1) {
      EXPECT_EQ(answers.calls[0].second, QStringList{c.value});
    }
    // The closed dialog goes away and never calls again.
    EXPECT_TRUE(PumpUntil([&] { return alive.isNull(); }, 2000));
    // Pumping while the dialog went away must not have brought a second call.
    EXPECT_EQ(answers.calls.size(), 1u);
    EXPECT_TRUE(OpenDialogs().isEmpty());
  }
}

// Two dialogs from two requests. Answering the second reaches only its own Answers; Escape on the
// first then gives its own single cancel.
TEST_F(DesktopDialogTest, DialogsOpenAtOnceAnswerOnTheirOwn) {
  UseDesktopDialogs();
  Answers first, second;
  QDialog* a = OpenDesktopDialog(QStringLiteral("fmin(Hz)"), QStringLiteral("1"), first);
  QDialog* b = OpenDesktopDialog(QStringLiteral("fmin(Hz)"), QStringLiteral("2"), second);
  ASSERT_TRUE(a && b);
  b->findChild<QLineEdit*>()->setText(QStringLiteral("22"));
  PressKey(b->findChild<QLineEdit*>(), Qt::Key_Return);
  EXPECT_TRUE(first.calls.empty());
  ASSERT_EQ(second.calls.size(), 1u);
  EXPECT_EQ(second.calls[0], std::make_pair(1, QStringList{QStringLiteral("22")}));
  PressKey(a->findChild<QLineEdit*>(), Qt::Key_Escape);
  ASSERT_EQ(first.calls.size(), 1u);
  EXPECT_EQ(first.calls[0].first, 2);
}

// The whole road: button, desktop dialog, typed text, Return, command on the wire.
TEST_F(DesktopDialogTest, WindowSendsWhatIsTypedAlsoWithThePanelsLocked) {
  // The tick sets the range to 20 and 20000, which the two dialogs offer. A fresh before list is
  // taken for each dialog because the first one stays open.
  Connect();
  Tick();
  UseDesktopDialogs();
  fake->ClearReceived();
  QList<QDialog*> before = OpenDialogs();
  form->spk7QSetFmax->click();
  QDialog* fmax = NewDialog(before);
  ASSERT_NE(fmax, nullptr);
  EXPECT_EQ(fmax->windowTitle(), QStringLiteral("fmax(Hz)"));
  EXPECT_EQ(fmax->findChild<QLineEdit*>()->text(), QStringLiteral("20000"));
  before = OpenDialogs();
  form->spk7QSetFmin->click();
  QDialog* fmin = NewDialog(before);
  ASSERT_NE(fmin, nullptr);
  EXPECT_EQ(fmin->findChild<QLineEdit*>()->text(), QStringLiteral("20"));

  // A range reported meanwhile does not change an open dialog.
  fake->SetReply(kMode, QStringLiteral("1;100;40000;1;1;0"));
  // This tick reads 40000, and the panels are then locked. Neither reaches the open dialogs: they
  // send the kept 20000 and the typed "$FA" as 250.
  Tick();
  form->LockControls(true);
  fake->ClearReceived();

  PressKey(fmax->findChild<QLineEdit*>(), Qt::Key_Return);
  fmin->findChild<QLineEdit*>()->setText(QStringLiteral("$FA"));
  PressKey(fmin->findChild<QLineEdit*>(), Qt::Key_Return);
  EXPECT_EQ(fake->Received(), QStringList({"FMAX;20000;", "FMIN;250;"}));
  EXPECT_TRUE(rec->boxes.empty());

  // Unlocked again, a new dialog whose text has a trailing blank sends nothing and shows message
  // 203 with "250 ".
  form->LockControls(false);
  before = OpenDialogs();
  form->spk7QSetFmin->click();
  QDialog* bad = NewDialog(before);
  ASSERT_NE(bad, nullptr);
  bad->findChild<QLineEdit*>()->setText(QStringLiteral("250 "));
  fake->ClearReceived();
  PressKey(bad->findChild<QLineEdit*>(), Qt::Key_Return);
  EXPECT_TRUE(fake->Received().isEmpty());
  EXPECT_EQ(rec->Messages(), QStringList{kText203 + QStringLiteral("250 ")});
}

// With every real desktop service: the message box of a bad input comes while the input
// dialog closes, and both go away cleanly.
TEST_F(DesktopDialogTest, BadInputShowsTheDesktopMessageBox) {
  // The message service is the desktop's here too, so the bad input shows a real QMessageBox that
  // the timer below has to close.
  Connect();
  form->show();
  QApplication::setActiveWindow(form.get());
  k7::TPlatformServices::Current().InstallDesktopServices();
  QStringList shown;
  QTimer closer;
  // Every 20 ms the timer accepts whatever QMessageBox is the active modal widget and records its
  // text. shown is checked right after PressKey, so the box appeared and was closed during that
  // key press.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown << box->text();
      box->accept();
    }
  });
  closer.start(20);
  const QList<QDialog*> before = OpenDialogs();
  form->spk7QSetFmin->click();
  QPointer<QDialog> dialog = NewDialog(before);
  ASSERT_FALSE(dialog.isNull());
  dialog->findChild<QLineEdit*>()->setText(QStringLiteral("2.5"));
  PressKey(dialog->findChild<QLineEdit*>(), Qt::Key_Return);
  EXPECT_EQ(shown, QStringList{kText203 + QStringLiteral("2.5")});
  // The input dialog is deleted on its own once the box has gone.
  EXPECT_TRUE(PumpUntil([&] { return dialog.isNull(); }, 2000));
  EXPECT_TRUE(fake->Received().isEmpty());
}

TEST_F(DesktopDialogTest, DialogLeftOpenWhenTheWindowGoesIsHarmless) {
  // Two passes: a window never shown, and one shown and made active. In the first the dialog must
  // outlive the window; in the second it may go with it, so it is answered only if it is still
  // there.
  for (bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "window shown and active" : "window not shown");
    Connect();
    if (shown) {
      form->show();
      QApplication::setActiveWindow(form.get());
      PumpUntil([&] { return QApplication::activeWindow() == form.get(); }, 1000);
    }
    UseDesktopDialogs();
    const QList<QDialog*> before = OpenDialogs();
    form->spk7QSetFmin->click();
    QPointer<QDialog> dialog = NewDialog(before);
    ASSERT_FALSE(dialog.isNull());
    dialog->findChild<QLineEdit*>()->setText(QStringLiteral("250"));
    // The window is destroyed while the dialog holds "250".
    form.reset();
    Pump(50);
    // Without a window to belong to, the dialog outlives the window; this road must hold.
    if (!shown) {
      ASSERT_FALSE(dialog.isNull());
    }
    // A dialog that outlived the window may still be answered: nothing happens.
    if (!dialog.isNull()) PressKey(dialog->findChild<QLineEdit*>(), Qt::Key_Return);
    // "250" would send FMIN and "x" would show message 203; with the window gone, neither may
    // happen.
    if (!dialog.isNull()) {
      dialog->findChild<QLineEdit*>()->setText(QStringLiteral("x"));
      PressKey(dialog->findChild<QLineEdit*>(), Qt::Key_Return);
    }
    Pump(50);
    EXPECT_TRUE(fake->Received().isEmpty());
    EXPECT_TRUE(rec->boxes.empty());
  }
}

// ---------------------------------------------------------------------------------
// File save on the instrument

class FileSaveTest : public CommandsFixture {
 protected:
  // Formats and clock are fixed for every file save test. The time reads 14:05:09 and appears in
  // the file name as 14_05_09.
  void SetUp() override {
    CommandsFixture::SetUp();
    // A German-like user: 07.03.2025 and 14:05:09.
    k7::FormatSettings() = {QStringLiteral("dd.MM.yyyy"), QStringLiteral("HH:mm:ss")};
    SetTime(QTime(14, 5, 9));
  }
  void SetTime(const QTime& time) {
    const QDateTime when(QDate(2025, 3, 7), time);
    // SetClock makes k7::Now return this one moment until TearDown resets the clock.
    k7::SetClock([when] { return when; });
  }
  // Presses the button (it must be enabled) and gives the one command line received.
  QString Save() {
    // Received lines and recorder are cleared first, so the one line and the message checked are
    // this press's. With no line received, value(0) gives an empty string and the comparison fails
    // visibly.
    fake->ClearReceived();
    rec->Clear();
    EXPECT_TRUE(form->sbSaveFile->isEnabled());
    form->sbSaveFile->click();
    const QStringList received = fake->Received();
    EXPECT_EQ(received.size(), 1) << received.join(QLatin1Char('|')).toStdString();
    return received.value(0);
  }
};

// The file name is the field, '_', the mode label, '_', the date-time text of Now, then ".tes". A
// ':' becomes '_' only in the label and the date-time text. So "Mode: FFT" gives "Mode_ FFT" and
// 14:05:09 gives 14_05_09, while the field and any '/' or '.' from the formats pass through
// unchanged.
TEST_F(FileSaveTest, FileNameFromNameFieldModeLabelAndLocalTime) {
  struct Case {
    const char* name;
    QString field;
    QString label;  // empty: the label as the mode report left it ("Acoustic")
    QTime time;
    QString dateFormat;
    QString timeFormat;
    QString fileName;
  };
  const QTime t(14, 5, 9);
  const QString de = QStringLiteral("dd.MM.yyyy");
  const QString hms = QStringLiteral("HH:mm:ss");
  const Case cases[] = {
      {"the example", "probe", "", t, de, hms, "probe_Acoustic_07.03.2025 14_05_09.tes"},
      {"empty name field", "", "", t, de, hms, "_Acoustic_07.03.2025 14_05_09.tes"},
      {"':' typed into the name field stays", "a:b", "", t, de, hms,
       "a:b_Acoustic_07.03.2025 14_05_09.tes"},
      {"blanks and dots in the name field stay", " pro.be ", "", t, de, hms,
       " pro.be _Acoustic_07.03.2025 14_05_09.tes"},
      {"':' in the mode label is replaced", "probe", "Mode: FFT", t, de, hms,
       "probe_Mode_ FFT_07.03.2025 14_05_09.tes"},
      {"exactly midnight: the date only", "probe", "", QTime(0, 0, 0, 0), de, hms,
       "probe_Acoustic_07.03.2025.tes"},
      {"one millisecond after midnight", "probe", "", QTime(0, 0, 0, 1), de, hms,
       "probe_Acoustic_07.03.2025 00_00_00.tes"},
      {"one second before midnight", "probe", "", QTime(23, 59, 59, 999), de, hms,
       "probe_Acoustic_07.03.2025 23_59_59.tes"},
      {"'/' of the date format is sent unchanged", "probe", "", t, "MM/dd/yyyy", hms,
       "probe_Acoustic_03/07/2025 14_05_09.tes"},
      {"a time format with '.'", "probe", "", t, "d.M.yyyy", "H.mm.ss",
       "probe_Acoustic_7.3.2025 14.05.09.tes"},
  };
  Connect();
  Tick();  // the mode report: "Acoustic"
  ASSERT_EQ(form->lbMessmode->text(), QStringLiteral("Acoustic"));
  // Each case sets the field, label, formats and clock, and switches the poll off so the press is
  // seen to switch it on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->edFileSaveName->setText(c.field);
    form->lbMessmode->setText(c.label.isEmpty() ? QStringLiteral("Acoustic") : c.label);
    k7::FormatSettings() = {c.dateFormat, c.timeFormat};
    SetTime(c.time);
    form->TimerBusy.SetEnabled(false);
    // The command is "FILESAVE;", the name, then ";". Message 200 ends with the same name.
    EXPECT_EQ(Save(), QStringLiteral("FILESAVE;") + c.fileName + QLatin1Char(';'));
    EXPECT_EQ(rec->Messages(), QStringList{kText200 + c.fileName});
    EXPECT_TRUE(rec->Errors().isEmpty());
    EXPECT_TRUE(form->TimerBusy.Enabled());
    // The name field is the user's: the press leaves it as it was.
    EXPECT_EQ(form->edFileSaveName->text(), c.field);
  }
}

// No report has set the label yet; its text at this point puts "Mode" into the name.
TEST_F(FileSaveTest, BeforeTheFirstModeReportTheStampBeginsWithMode) {
  Connect();
  form->edFileSaveName->setText(QStringLiteral("probe"));
  EXPECT_EQ(Save(), QStringLiteral("FILESAVE;probe_Mode_07.03.2025 14_05_09.tes;"));
  EXPECT_EQ(rec->Messages(),
            QStringList{kText200 + QStringLiteral("probe_Mode_07.03.2025 14_05_09.tes")});
}

// While the instrument was unreachable the mode label holds text 302; the connect button
// enables the panels again before the next poll reads the mode.
TEST_F(FileSaveTest, UnreachableTextInTheModeLabelHasItsColonReplaced) {
  struct Case {
    const char* name;
    QString translated302;  // empty: no language table
    QString stamp;
  };
  const Case cases[] = {
      {"English", "", kText302},
      {"translated text with ':'", "k7Q: starten, dann: verbinden",
       "k7Q_ starten, dann_ verbinden"},
  };
  // Window, instrument and language table are rebuilt for each case, so the second case's table
  // exists before its window is built.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form.reset();
    fake.reset();
    ResetLanguageListForTests();
    if (!c.translated302.isEmpty()) {
      LanguageList = new k7::TLanguageTable;
      LanguageList->Add(QStringLiteral("302_") + c.translated302);
    }
    Connect();
    // An empty busy reply makes the next tick find no instrument. The label then holds text 302
    // and the save button is disabled.
    fake->QueueReply(kBusy, QString());  // no answer: unreachable
    Tick();
    ASSERT_EQ(form->lbMessmode->text(), c.translated302.isEmpty() ? kText302 : c.translated302);
    ASSERT_FALSE(form->sbSaveFile->isEnabled());
    // The connect button re-enables the panels while the label still holds text 302, which the
    // save then stamps. The English text has no ':' and goes through unchanged, while the
    // translation's colons become '_'.
    form->sbSetIP->click();
    ASSERT_TRUE(form->sbSaveFile->isEnabled());
    form->edFileSaveName->setText(QStringLiteral("probe"));
    const QString fileName =
        QStringLiteral("probe_") + c.stamp + QStringLiteral("_07.03.2025 14_05_09.tes");
    EXPECT_EQ(Save(), QStringLiteral("FILESAVE;") + fileName + QLatin1Char(';'));
  }
}

TEST_F(FileSaveTest, MessageReportsTheNameWhateverTheInstrumentDoes) {
  struct Case {
    const char* name;
    Answer answer;
  };
  const Case cases[] = {
      {"empty reply", Answer::EmptyReply},
      {"connection refused", Answer::Refused},
      {"connect times out", Answer::ConnectTimesOut},
  };
  const QString fileName = QStringLiteral("probe_Acoustic_07.03.2025 14_05_09.tes");
  // The message names the file and the poll is switched on whether the line arrives, the connect
  // is refused or it hangs. Only the hang marks the instrument unreachable.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    Tick();
    form->edFileSaveName->setText(QStringLiteral("probe"));
    std::unique_ptr<HangingListener> hanging;
    if (c.answer == Answer::Refused) fake->Stop();
    if (c.answer == Answer::ConnectTimesOut) {
      hanging = std::make_unique<HangingListener>(kHanging);
      Retarget(kHanging);
    }
    fake->ClearReceived();
    rec->Clear();
    form->TimerBusy.SetEnabled(false);
    form->sbSaveFile->click();
    EXPECT_EQ(rec->Messages(), QStringList{kText200 + fileName});
    EXPECT_TRUE(rec->Errors().isEmpty());
    EXPECT_TRUE(form->TimerBusy.Enabled());
    EXPECT_EQ(form->InstrumentReachable, c.answer != Answer::ConnectTimesOut);
    // Only the case where the instrument listens can show the line it received.
    if (c.answer == Answer::EmptyReply) {
      EXPECT_EQ(fake->Received(),
                QStringList{QStringLiteral("FILESAVE;") + fileName + QLatin1Char(';')});
    }
  }
}

// The line on the wire is 7-bit and one line, whatever the name field holds: a line
// break becomes a blank in the field already (CR LF one), so the message shows the name
// as it was sent.
TEST_F(FileSaveTest, CharactersTheLineCannotCarryArriveAsQuestionMarks) {
  struct Case {
    const char* name;
    QString typed;
    QString field;  // as the field holds it
    QByteArray wire;
  };
  const Case cases[] = {
      {"umlaut", QStringLiteral("Prüfung"), QStringLiteral("Prüfung"), "Pr?fung"},
      {"euro sign", QStringLiteral("5€"), QStringLiteral("5€"), "5?"},
      {"LF", QStringLiteral("a\nb"), QStringLiteral("a b"), "a b"},
      {"CR", QStringLiteral("a\rb"), QStringLiteral("a b"), "a b"},
      {"CR LF", QStringLiteral("a\r\nb"), QStringLiteral("a b"), "a b"},
  };
  Connect();
  Tick();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->edFileSaveName->setText(c.typed);
    ASSERT_EQ(form->edFileSaveName->text(), c.field);
    fake->ClearReceived();
    rec->Clear();
    // Counted before the click, so the checks below see only this save's connections.
    const int connections = fake->ConnectionsAccepted();
    form->sbSaveFile->click();
    // One connection of its own, over by the time the click is handled.
    EXPECT_EQ(fake->ConnectionsAccepted(), connections + 1);
    EXPECT_EQ(fake->ConnectionsFinished(), connections + 1);
    // These are the bytes as received. "ü" and "€" each arrive as one '?', so "5€" becomes "5?",
    // while the message keeps the field's own text.
    EXPECT_EQ(fake->ReceivedBytes(),
              QList<QByteArray>{"FILESAVE;" + c.wire + "_Acoustic_07.03.2025 14_05_09.tes;"});
    EXPECT_EQ(rec->Messages(), QStringList{kText200 + c.field +
                                           QStringLiteral("_Acoustic_07.03.2025 14_05_09.tes")});
  }
}

TEST_F(FileSaveTest, MessageFollowsTheLanguageTable) {
  Connect();
  Tick();
  // The table is set after the tick, and message 200 is looked up at the press.
  LanguageList = new k7::TLanguageTable;
  LanguageList->Add(QStringLiteral("200_Datei im Standardordner gespeichert als: "));
  form->edFileSaveName->setText(QStringLiteral("probe"));
  Save();
  EXPECT_EQ(
      rec->Messages(),
      QStringList{QStringLiteral(
          "Datei im Standardordner gespeichert als: probe_Acoustic_07.03.2025 14_05_09.tes")});
}

// ---------------------------------------------------------------------------------
// Chart to clipboard and share

class CopyTest : public CommandsFixture {
 protected:
  // The window on screen at a size of its own, so the chart has a real size.
  void ShowWindow() {
    Connect();
    // A fixed size gives the copies a known chart size. Pump lets layout and painting happen
    // before the size checks.
    form->resize(900, 640);
    form->show();
    Pump(50);
    ASSERT_GT(form->Chart1->width(), 100);
    ASSERT_GT(form->Chart1->height(), 100);
  }
  void AddCurve(int channel, double scale) {
    k7::TLineSeries& s = form->Chart1->Series(channel);
    // 200 points at x = 20, 40 ... 4000. y cycles through 0..16 times scale; for example, i = 18
    // gives x 360 and y equal to scale.
    for (int i = 1; i <= 200; ++i) s.AddXY(20.0 * i, scale * (i % 17));
  }
};

int ColourCount(const QImage& image) {
  // Every third pixel in both directions keeps the count quick. A blank picture gives 1, and
  // background plus one line colour gives 2.
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  return int(colours.size());
}

// Used to show that copying opened no window besides the main one.
QList<QWidget*> VisibleWindows() {
  QList<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) out << w;
  return out;
}

struct CopyRoad {
  const char* name;
  std::function<void(TForm1&)> copy;
};
// The three roads must act alike: the handler called directly, the menu action triggered, and the
// share button clicked.
const CopyRoad kCopyRoads[] = {
    {"popCopyClick", [](TForm1& f) { f.popCopyClick(f.popCopy); }},
    {"the menu entry Copy", [](TForm1& f) { f.popCopy->trigger(); }},
    {"the share button", [](TForm1& f) { f.SpeedButton1->click(); }},
};

// Each road must put exactly one image on the clipboard, equal pixel for pixel to a grab of the
// chart in the same format, with message 205 and no command to the instrument.
TEST_F(CopyTest, EachRoadPutsOnePictureOfTheChartOnTheClipboard) {
  ShowWindow();
  for (const CopyRoad& road : kCopyRoads) {
    SCOPED_TRACE(road.name);
    rec->Clear();
    road.copy(*form);
    ASSERT_EQ(rec->clipboard.size(), 1u);
    const QImage& picture = rec->clipboard[0];
    EXPECT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), form->Chart1->size());
    // The chart as the window shows it (title, axes, legend), not an empty picture.
    const QImage shown = form->Chart1->grab().toImage().convertToFormat(picture.format());
    EXPECT_EQ(picture, shown);
    EXPECT_GT(ColourCount(picture), 2);
    EXPECT_EQ(rec->Messages(), QStringList{kText205});
    EXPECT_TRUE(rec->Errors().isEmpty());
    EXPECT_TRUE(fake->Received().isEmpty());                   // the instrument is not asked
    EXPECT_EQ(VisibleWindows(), QList<QWidget*>{form.get()});  // no share sheet either
  }
}

// Four copies: the empty chart, after curve 1, after curve 2, and after a resize. Each must differ
// from every earlier one, and the last must have the new chart size, not the third's.
TEST_F(CopyTest, EveryCopyIsAFreshPictureThatTheProgramDoesNotKeep) {
  ShowWindow();
  form->popCopyClick(form->popCopy);  // before any curve
  AddCurve(1, 10.0);
  form->SpeedButton1->click();
  AddCurve(2, -5.0);
  form->popCopy->trigger();
  form->resize(1000, 700);
  Pump(50);
  form->popCopyClick(form->popCopy);
  ASSERT_EQ(rec->clipboard.size(), 4u);
  EXPECT_EQ(rec->Messages(), QStringList(4, kText205));
  // isDetached holds only when no other QImage shares this image's data, so the program keeps no
  // copy of any picture.
  for (size_t i = 0; i < rec->clipboard.size(); ++i) {
    SCOPED_TRACE(i);
    // The only reference is the clipboard's: nothing of a picture stays behind.
    EXPECT_TRUE(rec->clipboard[i].isDetached());
    for (size_t j = 0; j < i; ++j)
      EXPECT_NE(rec->clipboard[i], rec->clipboard[j]) << "same as copy " << j;
  }
  EXPECT_EQ(rec->clipboard[3].size(), form->Chart1->size());
  EXPECT_NE(rec->clipboard[3].size(), rec->clipboard[2].size());
}

TEST_F(CopyTest, CopyIsNotLockedWithThePanels) {
  ShowWindow();
  // With the panels locked, both roads still copy and report message 205.
  form->LockControls(true);
  form->SpeedButton1->click();
  form->popCopy->trigger();
  EXPECT_EQ(rec->clipboard.size(), 2u);
  EXPECT_EQ(rec->Messages(), QStringList(2, kText205));
}

TEST_F(CopyTest, NoClipboardServiceMeansNothingAtAll) {
  ShowWindow();
  // Without a clipboard service nothing is put anywhere and no box appears, so message 205 is not
  // shown either.
  k7::TPlatformServices::Current().SetClipboardService(nullptr);
  for (const CopyRoad& road : kCopyRoads) {
    SCOPED_TRACE(road.name);
    road.copy(*form);
    EXPECT_TRUE(rec->clipboard.empty());
    EXPECT_TRUE(rec->boxes.empty());
  }
}

TEST_F(CopyTest, MessageFollowsTheLanguageTable) {
  ShowWindow();
  LanguageList = new k7::TLanguageTable;
  // Message 205 is taken from the table at the press.
  LanguageList->Add(QStringLiteral("205_Diagramm in die Zwischenablage kopiert"));
  form->SpeedButton1->click();
  EXPECT_EQ(rec->Messages(), QStringList{QStringLiteral("Diagramm in die Zwischenablage kopiert")});
}

// The desktop's own clipboard receives the picture as an image.
TEST_F(CopyTest, DesktopClipboardHoldsThePicture) {
  ShowWindow();
  AddCurve(3, 2.0);
  k7::TPlatformServices& services = k7::TPlatformServices::Current();
  // Desktop services are installed, then messages and dialogs go back to the recorder, so only the
  // clipboard is the desktop's.
  services.InstallDesktopServices();
  services.SetMessageService(rec);
  services.SetDialogServiceAsync(rec);
  QGuiApplication::clipboard()->clear();
  ASSERT_TRUE(QGuiApplication::clipboard()->image().isNull());

  for (const CopyRoad& road : kCopyRoads) {
    SCOPED_TRACE(road.name);
    // Text is set before each road, so an image read afterwards can only come from this road's
    // copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    rec->Clear();
    road.copy(*form);
    const QImage held = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(held.isNull());
    EXPECT_EQ(held.size(), form->Chart1->size());
    // Both sides are converted to ARGB32 because the clipboard may return the image in another
    // format. The picture must equal a fresh TeeCreateBitmap of the chart.
    EXPECT_EQ(held.convertToFormat(QImage::Format_ARGB32),
              form->Chart1->TeeCreateBitmap().convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(rec->Messages(), QStringList{kText205});
  }
}

// ---------------------------------------------------------------------------------
// The user's date and time formats and the clock

TEST(LocaleFormatsTest, LongTimeFormatHasSecondsAndNoTimeZone) {
  struct Case {
    const char* locale;
    const char* date;
    const char* time;
  };
  // Expected short date and long time formats per locale. The long time format keeps seconds and
  // loses the zone, together with any brackets or position the zone had.
  const Case cases[] = {
      {"de_DE", "dd.MM.yy", "HH:mm:ss"},
      {"en_US", "M/d/yy", "h:mm:ss AP"},
      {"en_GB", "dd/MM/yyyy", "HH:mm:ss"},
      {"es_ES", "d/M/yy", "H:mm:ss"},     // "(t)": the brackets go with the zone
      {"zh_CN", "yyyy/M/d", "HH:mm:ss"},  // the zone in front
      {"ja_JP", "yyyy/MM/dd", "H時mm分ss秒"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const k7::TFormatSettings f = k7::FormatSettingsFor(QLocale(QString::fromLatin1(c.locale)));
    EXPECT_EQ(f.ShortDateFormat, QString::fromUtf8(c.date));
    EXPECT_EQ(f.LongTimeFormat, QString::fromUtf8(c.time));
  }

  // Every locale Qt knows: seconds kept, nothing of the zone left, quoted text intact.
  for (const QLocale& locale :
       QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
    // For every locale, the original long format is compared with the cut one. The trace shows
    // both when a check fails.
    const QString original = locale.timeFormat(QLocale::LongFormat);
    const QString format = k7::FormatSettingsFor(locale).LongTimeFormat;
    SCOPED_TRACE((locale.name() + QStringLiteral(": ") + original + QStringLiteral(" -> ") + format)
                     .toStdString());
    QString unquoted, quoted;
    bool inQuote = false;
    // Each quote toggles the state, so quoted text (quotes included) and format letters are
    // collected apart, and the checks on 't' and 's' look at format letters only.
    for (QChar ch : format) {
      if (ch == QLatin1Char('\'')) inQuote = !inQuote;
      (inQuote ? quoted : unquoted) += ch;
    }
    // In Qt time formats 't' is the zone and 's' the seconds.
    EXPECT_FALSE(unquoted.contains(QLatin1Char('t')));
    EXPECT_TRUE(unquoted.contains(QLatin1Char('s')));
    // Removing the zone must not leave empty brackets, blanks at either end, or a trailing comma.
    EXPECT_FALSE(format.contains(QLatin1String("()")) || format.contains(QLatin1String("[]")));
    EXPECT_EQ(format, format.trimmed());
    EXPECT_FALSE(format.endsWith(QLatin1Char(',')));
    // Each quoted run of the original, quotes included, must survive. The loop pairs a quote with
    // the next one and continues after the pair; an unpaired last quote ends the loop.
    for (qsizetype q = original.indexOf(QLatin1Char('\'')); q >= 0;
         q = original.indexOf(QLatin1Char('\''), q + 1)) {
      const qsizetype end = original.indexOf(QLatin1Char('\''), q + 1);
      if (end < 0) break;
      EXPECT_TRUE(format.contains(original.mid(q, end - q + 1))) << "quoted text lost";
      q = end;
    }
  }
}

TEST(LocaleFormatsTest, InitTakesTheSystemLocale) {
  const k7::TFormatSettings saved = k7::FormatSettings();
  // Placeholders that no locale gives, so the comparison shows that Init replaced both.
  k7::FormatSettings() = {QStringLiteral("x"), QStringLiteral("y")};
  k7::InitFormatSettingsFromSystem();
  const k7::TFormatSettings expected = k7::FormatSettingsFor(QLocale::system());
  EXPECT_EQ(k7::FormatSettings().ShortDateFormat, expected.ShortDateFormat);
  EXPECT_EQ(k7::FormatSettings().LongTimeFormat, expected.LongTimeFormat);
  k7::FormatSettings() = saved;
}

TEST(LocaleFormatsTest, DateTimeTextLeavesOutTheTimeOnlyAtExactMidnight) {
  struct Case {
    QTime time;
    const char* text;
  };
  // The time is left out only when hours, minutes, seconds and milliseconds are all zero. One
  // millisecond after midnight gives "00:00:00" because the format shows no milliseconds.
  const Case cases[] = {
      {QTime(14, 5, 9), "07.03.2025 14:05:09"},   {QTime(0, 0, 0, 0), "07.03.2025"},
      {QTime(0, 0, 0, 1), "07.03.2025 00:00:00"}, {QTime(0, 0, 1), "07.03.2025 00:00:01"},
      {QTime(0, 1, 0), "07.03.2025 00:01:00"},    {QTime(12, 0, 0), "07.03.2025 12:00:00"},
  };
  const k7::TFormatSettings saved = k7::FormatSettings();
  k7::FormatSettings() = {QStringLiteral("dd.MM.yyyy"), QStringLiteral("HH:mm:ss")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(k7::DateTimeToStr(QDateTime(QDate(2025, 3, 7), c.time)), QString::fromLatin1(c.text));
  }
  k7::FormatSettings() = saved;
}

TEST(LocaleFormatsTest, ClockIsTheSystemsUnlessFixed) {
  const QDateTime fixed(QDate(2025, 3, 7), QTime(14, 5, 9));
  // A fixed clock is returned as it is. The empty function then restores the system clock, whose
  // value must lie between two readings taken around the call.
  k7::SetClock([fixed] { return fixed; });
  EXPECT_EQ(k7::Now(), fixed);
  k7::SetClock({});
  const QDateTime before = QDateTime::currentDateTime();
  const QDateTime now = k7::Now();
  const QDateTime after = QDateTime::currentDateTime();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
  EXPECT_TRUE(now.isValid());
}

}  // namespace
