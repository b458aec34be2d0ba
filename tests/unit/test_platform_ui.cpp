// The widgets glue under the window: the timer's switching rules, the guard around
// handlers, exception class names, and the services registry with its desktop boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <stdexcept>

#include "controls.h"
#include "guard.h"
#include "recorder.h"
#include "services.h"
#include "test_app.h"
#include "textrules.h"
#include "ttimer.h"

namespace {

using k7test::App;
using k7test::kPatienceMs;
using k7test::Pump;
using k7test::PumpUntil;

class PlatformUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    rec = k7test::Recorder::Install();
  }
  void TearDown() override {
    auto& services = k7::TPlatformServices::Current();
    services.SetMessageService(nullptr);
    services.SetDialogServiceAsync(nullptr);
    services.SetClipboardService(nullptr);
  }
  std::shared_ptr<k7test::Recorder> rec;
};

// ---------------------------------------------------------------------------------
// TTimer

TEST_F(PlatformUiTest, TimerStartsSwitchedOffWithItsInterval) {
  k7::TTimer timer(nullptr);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetInterval(20);
  Pump(100);
  EXPECT_EQ(ticks, 0);  // setting the interval does not switch it on
}

TEST_F(PlatformUiTest, TimerTicksWhileOnAndStopsWhenOff) {
  k7::TTimer timer(nullptr, 30);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }, kPatienceMs));
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());
  const int stoppedAt = ticks;
  Pump(150);
  EXPECT_EQ(ticks, stoppedAt);
}

// Switching a running timer on again keeps its phase: the tick comes one interval after
// the first switch, not one interval after the second.
TEST_F(PlatformUiTest, SwitchingOnARunningTimerDoesNotRestartIt) {
  k7::TTimer timer(nullptr, 1000);
  QElapsedTimer clock;
  qint64 tickAt = -1;
  timer.OnTimer = [&] {
    if (tickAt < 0) tickAt = clock.elapsed();
  };
  clock.start();
  timer.SetEnabled(true);
  // Without running the event loop, so that no tick can come before the second switch.
  QThread::msleep(500);
  const qint64 switchedAgainAt = clock.elapsed();
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return tickAt >= 0; }, kPatienceMs));
  EXPECT_GE(tickAt, 980);
  // A restarted timer could not tick before a full interval after the second switch.
  EXPECT_LT(tickAt, switchedAgainAt + 1000);
}

// Switching it on from off starts a full interval, however long it ran before.
TEST_F(PlatformUiTest, SwitchingOnFromOffStartsAFullInterval) {
  k7::TTimer timer(nullptr, 500);
  QElapsedTimer clock;
  qint64 tickAt = -1;
  timer.OnTimer = [&] {
    if (tickAt < 0) tickAt = clock.elapsed();
  };
  timer.SetEnabled(true);
  Pump(400);
  timer.SetEnabled(false);
  clock.start();
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return tickAt >= 0; }, kPatienceMs));
  EXPECT_GE(tickAt, 480);  // the earlier 400 ms do not count
}

// A tick handler that raises is shown like any handler's error; the timer goes on.
TEST_F(PlatformUiTest, TimerTickThatRaisesIsShownAndTheTimerGoesOn) {
  k7::TTimer timer(nullptr, 20);
  int ticks = 0;
  timer.OnTimer = [&] {
    ++ticks;
    throw k7::EConvertError(QStringLiteral("'q' is not a valid integer value"));
  };
  timer.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 2; }, kPatienceMs));
  timer.SetEnabled(false);
  ASSERT_GE(rec->Errors().size(), 2);
  EXPECT_EQ(rec->Errors().first(), QStringLiteral("'q' is not a valid integer value."));
}

// The tick handler may switch its own timer off (the poll does so first thing).
TEST_F(PlatformUiTest, TickHandlerSwitchingItsTimerOffStopsIt) {
  k7::TTimer timer(nullptr, 20);
  int ticks = 0;
  timer.OnTimer = [&] {
    ++ticks;
    timer.SetEnabled(false);
  };
  timer.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return ticks == 1; }, kPatienceMs));
  Pump(120);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(timer.Enabled());
}

TEST_F(PlatformUiTest, FireRunsTheHandlerGuardedAndWithoutOneDoesNothing) {
  k7::TTimer timer(nullptr);
  timer.Fire();  // no handler
  timer.OnTimer = [] { throw std::runtime_error("tick failed"); };
  timer.Fire();
  EXPECT_EQ(rec->Errors(), QStringList{QStringLiteral("tick failed.")});
  EXPECT_FALSE(timer.Enabled());
}

// ---------------------------------------------------------------------------------
// Speed button text that does not fit

// `text` without its blanks and without a final "…": what the lines show of it.
QString Letters(QString text) {
  text.remove(QLatin1Char(' '));
  if (text.endsWith(QChar(0x2026))) text.chop(1);
  return text;
}

// A button text that does not fit is drawn smaller, then broken inside its words, and
// only when even that does not fit, shortened at its end: its start is always shown and
// it is never cut on both sides.
TEST_F(PlatformUiTest, ButtonTextThatDoesNotFitIsDrawnSmallerThenBrokenThenShortened) {
  QFont base;
  base.setPointSizeF(11);
  const int line = QFontMetrics(base).height();
  const QString words = QStringLiteral("IP setzen / Verbinden");
  const int width = QFontMetrics(base).horizontalAdvance(words);
  const QString word = QStringLiteral("Hochtonbereich");
  const int wordWidth = QFontMetrics(base).horizontalAdvance(word);
  enum Expect { Same, Smaller, Broken, Shortened };
  struct Row {
    const char* what;
    QString text;
    QRect area;
    bool wrap;
    Expect expect;
  };
  const Row rows[] = {
      {"fits on one line", words, QRect(0, 0, width + 4, line + 2), false, Same},
      {"wraps into two lines that fit", words, QRect(0, 0, width * 2 / 3, 2 * line + 4), true,
       Same},
      {"too narrow for one line", words, QRect(0, 0, width * 3 / 4, line + 2), false, Smaller},
      {"wrapped lines too many for the height", words, QRect(0, 0, width * 3 / 4, line + 2), true,
       Smaller},
      {"a word too long at the smallest size, room for three lines", word,
       QRect(0, 0, wordWidth * 2 / 5, 3 * line + 4), true, Broken},
      {"a word that fits whole only far smaller than broken", word,
       QRect(0, 0, wordWidth * 11 / 20, 2 * line + 4), true, Broken},
      {"a word that fits whole a little smaller", word,
       QRect(0, 0, wordWidth * 9 / 10, 2 * line + 4), true, Smaller},
      {"a word too long at the smallest size, room for one small line", word,
       QRect(0, 0, wordWidth * 2 / 5, line / 2 + 2), true, Shortened},
      {"one line too long at the smallest size", word, QRect(0, 0, wordWidth / 3, line + 2), false,
       Shortened},
      {"nothing fits", words, QRect(0, 0, 6, 4), false, Shortened},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const k7::TFittedText fit = k7::FitText(base, row.area, row.wrap, row.text);
    const QStringList& lines = fit.text.lines;
    SCOPED_TRACE(lines.join(QStringLiteral(" | ")).toStdString());
    ASSERT_FALSE(lines.isEmpty());
    // Every line fits the width (a lone "…" in a button narrower than itself aside), and
    // the lines show the text from its start on.
    const QFontMetricsF metrics(fit.font);
    for (const QString& l : lines) {
      if (l != QString(QChar(0x2026))) {
        EXPECT_LE(metrics.horizontalAdvance(l), row.area.width());
      }
    }
    EXPECT_TRUE(Letters(row.text).startsWith(Letters(lines.join(QString()))));
    EXPECT_EQ(fit.text.elided, row.expect == Shortened);
    switch (row.expect) {
      case Same:
        EXPECT_EQ(fit.font, base);
        EXPECT_EQ(lines.join(QLatin1Char(' ')), row.text);  // broken at blanks only
        break;
      case Smaller: {
        EXPECT_LT(fit.font.pointSizeF(), base.pointSizeF());
        EXPECT_GT(fit.font.pointSizeF(), 6.0);
        EXPECT_EQ(lines.join(QLatin1Char(' ')), row.text);
        EXPECT_LE(fit.text.height, row.area.height());
        // The largest that fits: half a point more would not.
        QFont larger = fit.font;
        larger.setPointSizeF(fit.font.pointSizeF() + 0.5);
        EXPECT_TRUE(k7::WrapText(row.text, larger, row.area.width(), row.area.height(),
                                 row.wrap ? k7::TWrap::Words : k7::TWrap::None)
                        .elided);
        break;
      }
      case Broken:
        EXPECT_GT(lines.size(), 1);
        EXPECT_EQ(lines.join(QString()), row.text);  // all of it, broken inside the word
        EXPECT_LE(fit.text.height, row.area.height());
        break;
      case Shortened:
        EXPECT_EQ(fit.font.pointSizeF(), 6.0);
        EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
        break;
    }
  }
  EXPECT_TRUE(k7::FitText(base, QRect(0, 0, 10, 10), false, QString()).text.lines.isEmpty());
}

// Lines of a text as boxes and buttons draw them: line breaks start new lines, words are
// broken only where a word is longer than a line, and a text taller than the room keeps
// its start with "…" at the end.
TEST_F(PlatformUiTest, WrappedTextBreaksWordsOnlyWhereTheyDoNotFit) {
  QFont font;
  font.setPointSizeF(10);
  const QFontMetricsF metrics(font);
  const qreal step = metrics.height() + std::max<qreal>(0, metrics.leading());
  const QString longWord = QString(QLatin1Char('x')).repeated(120);
  struct Row {
    const char* what;
    QString text;
    qreal width;
    int roomInLines;
    QStringList lines;  // empty: checked by the rules below only
    bool elided;
  };
  const qreal ab = metrics.horizontalAdvance(QStringLiteral("ab cd"));
  const Row rows[] = {
      {"fits", QStringLiteral("ab cd"), ab + 1, 5, {QStringLiteral("ab cd")}, false},
      {"at the blank",
       QStringLiteral("ab cd"),
       ab - 1,
       5,
       {QStringLiteral("ab"), QStringLiteral("cd")},
       false},
      {"line breaks",
       QStringLiteral("ab\ncd\n\ne"),
       ab * 3,
       5,
       {QStringLiteral("ab"), QStringLiteral("cd"), QString(), QStringLiteral("e")},
       false},
      {"a long word broken inside", QStringLiteral("name: ") + longWord, 200, 100, {}, false},
      {"too many lines: the end elided", QStringLiteral("name: ") + longWord, 200, 2, {}, true},
      {"no room at all: still the first line",
       QStringLiteral("ab cd"),
       ab - 1,
       0,
       {QStringLiteral("ab") + QChar(0x2026)},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const k7::TWrappedText out =
        k7::WrapText(row.text, font, row.width, row.roomInLines * step, k7::TWrap::Anywhere);
    SCOPED_TRACE(out.lines.join(QStringLiteral(" | ")).toStdString());
    if (!row.lines.isEmpty()) {
      EXPECT_EQ(out.lines, row.lines);
    }
    EXPECT_EQ(out.elided, row.elided);
    EXPECT_LE(out.lines.size(), std::max(1, row.roomInLines));
    for (const QString& l : out.lines) EXPECT_LE(metrics.horizontalAdvance(l), row.width);
    const QString shown = Letters(out.lines.join(QString()));
    QString all = row.text;
    all.remove(QLatin1Char('\n'));
    if (row.elided) {
      EXPECT_TRUE(Letters(all).startsWith(shown));
      EXPECT_TRUE(out.lines.back().endsWith(QChar(0x2026)));
    } else {
      EXPECT_EQ(shown, Letters(all));
    }
  }
}

// ---------------------------------------------------------------------------------
// Guard and exception class names

TEST_F(PlatformUiTest, GuardShowsTheMessageWithAFullStopAndSkipsTheRest) {
  struct Row {
    const char* what;
    std::function<void()> raise;
    QString error;  // empty: no box
  };
  const Row rows[] = {
      {"conversion error",
       [] { throw k7::EConvertError(QStringLiteral("'7x' is not a valid integer value")); },
       QStringLiteral("'7x' is not a valid integer value.")},
      {"file error",
       [] { throw k7::EFileError(QStringLiteral("Cannot write file \"/x/k7QR.ini\". Denied")); },
       QStringLiteral("Cannot write file \"/x/k7QR.ini\". Denied.")},
      {"non-ASCII message",
       [] {
         throw std::runtime_error(
             "Gr\xC3\xB6\xC3\x9F"
             "e");
       },
       QStringLiteral("Gr\u00f6\u00dfe.")},
      {"message with a NUL inside: nothing after it is lost",
       [] {
         throw k7::EConvertError(QStringLiteral("'20") + QChar(u'\0') +
                                 QStringLiteral("junk' is not a valid floating point value"));
       },
       QStringLiteral("'20\uFFFDjunk' is not a valid floating point value.")},
      {"not an exception object", [] { throw 42; }, QStringLiteral("Unknown exception.")},
      {"nothing raised", [] {}, QString()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    rec->Clear();
    bool after = false;
    k7::Guarded([&] {
      row.raise();
      after = true;
    });
    EXPECT_EQ(after, row.error.isEmpty());
    EXPECT_EQ(rec->Errors(), row.error.isEmpty() ? QStringList() : QStringList{row.error});
    EXPECT_TRUE(rec->Messages().isEmpty());
  }
}

// The message keeps every character; only the C string of what() stands in for a NUL.
TEST_F(PlatformUiTest, ExceptionMessagesKeepTheirWholeText) {
  const QString nul(QChar(u'\0'));
  struct Row {
    const char* what;
    QString message;
    const char* cString;
  };
  const Row rows[] = {
      {"plain", QStringLiteral("'x' is not a valid integer value"),
       "'x' is not a valid integer value"},
      {"NUL in the middle", QStringLiteral("'20") + nul + QStringLiteral("junk'"),
       "'20\xEF\xBF\xBDjunk'"},
      {"NUL first and last", nul + QStringLiteral("a") + nul,
       "\xEF\xBF\xBD"
       "a\xEF\xBF\xBD"},
      {"two NULs in a row", QStringLiteral("a") + nul + nul + QStringLiteral("b"),
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"non-ASCII kept", QStringLiteral("Gr\u00f6\u00dfe"),
       "Gr\xC3\xB6\xC3\x9F"
       "e"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const k7::EConvertError convert(row.message);
    EXPECT_EQ(convert.Message(), row.message);
    EXPECT_STREQ(convert.what(), row.cString);
    // Copies (as a throw makes them) keep it too.
    const k7::EConvertError copy = convert;
    EXPECT_EQ(copy.Message(), row.message);
  }
}

TEST_F(PlatformUiTest, GuardWithoutAMessageServiceSwallowsTheError) {
  k7::TPlatformServices::Current().SetMessageService(nullptr);
  EXPECT_NO_THROW(k7::Guarded([] { throw k7::EConvertError(QStringLiteral("lost")); }));
  EXPECT_NO_THROW(k7::ShowMessage(QStringLiteral("nobody")));
  EXPECT_TRUE(rec->boxes.empty());
}

class ECustomError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

TEST_F(PlatformUiTest, ExceptionClassNameDropsTheNamespaces) {
  EXPECT_EQ(k7::ExceptionClassName(k7::EConvertError(QStringLiteral("m"))),
            QStringLiteral("EConvertError"));
  EXPECT_EQ(k7::ExceptionClassName(k7::EFileError(QStringLiteral("m"))),
            QStringLiteral("EFileError"));
  EXPECT_EQ(k7::ExceptionClassName(std::runtime_error("m")), QStringLiteral("runtime_error"));
  EXPECT_EQ(k7::ExceptionClassName(ECustomError("m")), QStringLiteral("ECustomError"));
  // Through a reference to the base class, the object's own class counts.
  const k7::EConvertError convert(QStringLiteral("m"));
  const std::exception& base = convert;
  EXPECT_EQ(k7::ExceptionClassName(base), QStringLiteral("EConvertError"));

  try {
    throw k7::EFileError(QStringLiteral("m"));
  } catch (...) {
    EXPECT_EQ(k7::ExceptionClassNameOfCurrent(), QStringLiteral("EFileError"));
  }
  try {
    throw 5;
  } catch (...) {
    EXPECT_EQ(k7::ExceptionClassNameOfCurrent(), QStringLiteral("int"));
  }
}

// ---------------------------------------------------------------------------------
// The services registry and the recorder that answers it in tests

TEST_F(PlatformUiTest, RegistryReplacesAndRemovesServices) {
  auto& services = k7::TPlatformServices::Current();
  EXPECT_EQ(services.MessageService(), rec.get());
  EXPECT_EQ(services.DialogServiceAsync(), rec.get());
  EXPECT_EQ(services.ClipboardService(), rec.get());

  auto other = std::make_shared<k7test::Recorder>();
  EXPECT_EQ(services.SetMessageService(other), rec);
  k7::ShowMessage(QStringLiteral("to the other"));
  EXPECT_TRUE(rec->boxes.empty());
  EXPECT_EQ(other->Messages(), QStringList{QStringLiteral("to the other")});

  EXPECT_EQ(services.SetClipboardService(nullptr), rec);
  EXPECT_EQ(services.ClipboardService(), nullptr);
  EXPECT_EQ(services.SetDialogServiceAsync(nullptr), rec);
  EXPECT_EQ(services.DialogServiceAsync(), nullptr);
}

TEST_F(PlatformUiTest, RecorderAnswersInputDialogsOnce) {
  struct Answer {
    int modalResult = 0;
    QStringList values;
  };
  std::vector<Answer> answers;
  auto remember = [&](int result, const QStringList& values) {
    answers.push_back({result, values});
  };
  auto* dialogs = k7::TPlatformServices::Current().DialogServiceAsync();
  dialogs->InputQueryAsync(QStringLiteral("fmin(Hz)"), {QString()}, {QStringLiteral("20")},
                           remember);
  dialogs->InputQueryAsync(QStringLiteral("fmax(Hz)"), {QString()}, {QStringLiteral("20000")},
                           remember);
  ASSERT_EQ(rec->dialogs.size(), 2u);
  EXPECT_TRUE(answers.empty());  // the dialog does not answer by itself

  rec->AnswerOk(0, QStringLiteral("30"));
  rec->AnswerCancel(1);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].modalResult, 1);
  EXPECT_EQ(answers[0].values, QStringList{QStringLiteral("30")});
  EXPECT_EQ(answers[1].modalResult, 2);
  EXPECT_EQ(answers[1].values, QStringList{QStringLiteral("20000")});
  EXPECT_THROW(rec->AnswerOk(0, QStringLiteral("40")), std::logic_error);
  EXPECT_EQ(answers.size(), 2u);
}

// The desktop's boxes: the error box has an error icon and one OK button and shows the
// text as given; ShowMessage returns only when the box is closed.
TEST_F(PlatformUiTest, DesktopBoxesAreModalWithOneOkButton) {
  k7::TPlatformServices::Current().InstallDesktopServices();
  struct Row {
    const char* what;
    std::function<void()> show;
    QMessageBox::Icon icon;
    QString text;
  };
  const Row rows[] = {
      {"message", [] { k7::ShowMessage(QStringLiteral("Chart copied to clipboard")); },
       QMessageBox::NoIcon, QStringLiteral("Chart copied to clipboard")},
      {"error", [] { k7::Guarded([] { throw k7::EConvertError(QStringLiteral("'x' is bad")); }); },
       QMessageBox::Critical, QStringLiteral("'x' is bad.")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    bool seen = false, closedBeforeReturn = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    int buttons = 0;
    QPointer<QMessageBox> open;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || seen) return;
      seen = true;
      open = box;
      icon = box->icon();
      text = box->text();
      buttons = int(box->buttons().size());
      box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    row.show();
    closedBeforeReturn = seen && (open.isNull() || !open->isVisible());
    poll.stop();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(closedBeforeReturn);
    EXPECT_EQ(icon, row.icon);
    EXPECT_EQ(text, row.text);
    EXPECT_EQ(buttons, 1);
  }
}

// The desktop's input dialog returns at once; its callback runs when it is closed.
TEST_F(PlatformUiTest, DesktopInputDialogAnswersThroughItsCallback) {
  k7::TPlatformServices::Current().InstallDesktopServices();
  struct Row {
    const char* what;
    bool ok;
    int modalResult;
    QString value;
  };
  const Row rows[] = {{"OK", true, 1, QStringLiteral("123")},
                      {"Cancel", false, 2, QStringLiteral("123")}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int calls = 0, result = 0;
    QStringList values;
    k7::TPlatformServices::Current().DialogServiceAsync()->InputQueryAsync(
        QStringLiteral("fmin(Hz)"), {QString()}, {QStringLiteral("20")},
        [&](int r, const QStringList& v) {
          ++calls;
          result = r;
          values = v;
        });
    EXPECT_EQ(calls, 0);
    QDialog* dialog = k7test::OpenDialogTitled(QStringLiteral("fmin(Hz)"), kPatienceMs);
    ASSERT_TRUE(dialog);
    auto* edit = dialog->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), QStringLiteral("20"));
    edit->setText(row.value);
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(box);
    box->button(row.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    EXPECT_TRUE(PumpUntil([&] { return calls > 0; }, kPatienceMs));
    Pump(20);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result, row.modalResult);
    EXPECT_EQ(values, QStringList{row.value});
  }
}

// ---------------------------------------------------------------------------------
// Texts as the desktop boxes show them

// The box shown while `show` runs, looked at and closed by `look` (it gets the box).
void WithOpenBox(const std::function<void()>& show, const std::function<void(QMessageBox&)>& look) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || seen) return;
    seen = true;
    look(*box);
    box->button(QMessageBox::Ok)->click();
  });
  poll.start();
  show();
  poll.stop();
  EXPECT_TRUE(seen);
}

// Markup, ampersands and entities from outside are shown as they are, in both kinds of
// box; the box takes the style sheet of the style in use, with or without a parent.
TEST_F(PlatformUiTest, DesktopBoxesShowPlainTextInTheStyleInUse) {
  auto& services = k7::TPlatformServices::Current();
  services.InstallDesktopServices();
  const QString sheet = QStringLiteral("QDialog { background: #101010; color: #f0f0f0; }");
  services.SetStyleSheet(sheet);
  const QString texts[] = {
      QStringLiteral("Numeric input required. Your input: <b>7</b>"),
      QStringLiteral("File saved in default folder as: run<i>2_Mode_1.tes"),
      QStringLiteral("A&B &amp; <br> &lt;"),
  };
  for (const bool error : {false, true}) {
    for (const QString& text : texts) {
      SCOPED_TRACE((error ? "error: " : "message: ") + text.toStdString());
      WithOpenBox(
          [&] {
            if (error)
              services.MessageService()->ShowError(text);
            else
              k7::ShowMessage(text);
          },
          [&](QMessageBox& box) {
            EXPECT_EQ(box.textFormat(), Qt::PlainText);
            EXPECT_EQ(box.text(), text);
            // The text the box shows, in the lines it draws.
            auto* label = box.findChild<k7::TWrappingLabel*>();
            ASSERT_TRUE(label);
            EXPECT_TRUE(label->isVisible());
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_EQ(label->text(), text);
            EXPECT_EQ(label->DrawnLines().lines, QStringList{text});
            EXPECT_EQ(box.styleSheet(), sheet);
          });
    }
  }
  services.SetStyleSheet(QString());
}

TEST_F(PlatformUiTest, DesktopInputDialogIsPlainTextInTheStyleInUse) {
  auto& services = k7::TPlatformServices::Current();
  services.InstallDesktopServices();
  const QString sheet = QStringLiteral("QDialog { background: #fafafa; color: #111111; }");
  services.SetStyleSheet(sheet);
  const QString prompt = QStringLiteral("<b>Hz</b> & more");
  services.DialogServiceAsync()->InputQueryAsync(
      QStringLiteral("fmin(Hz)"), {prompt}, {QStringLiteral("20")}, [](int, const QStringList&) {});
  QDialog* dialog = nullptr;
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
      },
      kPatienceMs));
  EXPECT_EQ(dialog->styleSheet(), sheet);
  bool found = false;
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    if (label->text() != prompt) continue;
    found = true;
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  EXPECT_TRUE(found);
  dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
  Pump(20);
  services.SetStyleSheet(QString());
}

// ---------------------------------------------------------------------------------
// Speed buttons: "&" is shown and makes no shortcut; the fitted font is kept

// Columns that hold ink (not white) in a button drawn black on white.
int InkWidth(k7::TSpeedButton& button) {
  QImage image(button.size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  button.render(&image);
  int first = image.width(), last = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 160) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
  return last < first ? 0 : last - first + 1;
}

TEST_F(PlatformUiTest, SpeedButtonDrawsAnAmpersandAsItIs) {
  const QString flat = QStringLiteral("background: white; color: black; border: none; padding: 0;");
  for (const bool wrap : {false, true}) {
    SCOPED_TRACE(wrap ? "word wrap" : "one line");
    k7::TSpeedButton with, without;
    for (k7::TSpeedButton* b : {&with, &without}) {
      b->setStyleSheet(flat);
      b->SetWordWrap(wrap);
      b->resize(200, 40);
    }
    with.setText(QStringLiteral("A&B"));
    without.setText(QStringLiteral("AB"));
    EXPECT_EQ(with.text(), QStringLiteral("A&B"));
    // As a mnemonic the "&" would vanish and the ink would be as wide as "AB".
    const int ampersand = with.fontMetrics().horizontalAdvance(QLatin1Char('&'));
    EXPECT_GE(InkWidth(with), InkWidth(without) + ampersand / 2);
  }
}

TEST_F(PlatformUiTest, SpeedButtonTextMakesNoKeyboardShortcut) {
  QWidget window;
  auto* speed = new k7::TSpeedButton(&window);
  speed->setText(QStringLiteral("A&B"));
  speed->setGeometry(0, 0, 80, 30);
  // The toolkit's own button, to show that the key press does reach the window.
  auto* plain = new QPushButton(QStringLiteral("C&D"), &window);
  plain->setGeometry(0, 40, 80, 30);
  int speedClicks = 0, plainClicks = 0;
  QObject::connect(speed, &QPushButton::clicked, [&] { ++speedClicks; });
  QObject::connect(plain, &QPushButton::clicked, [&] { ++plainClicks; });
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  // A shortcut clicks after a short animation: the toolkit's button shows when that is
  // over, and a click of the speed button pressed before it would have come by then.
  QTest::keyClick(&window, Qt::Key_B, Qt::AltModifier);
  QTest::keyClick(&window, Qt::Key_D, Qt::AltModifier);
  ASSERT_TRUE(PumpUntil([&] { return plainClicks == 1; }, kPatienceMs));
  EXPECT_EQ(speedClicks, 0);
  // A new text with "&" makes none either.
  speed->setText(QStringLiteral("X&Y"));
  QTest::keyClick(&window, Qt::Key_Y, Qt::AltModifier);
  QTest::keyClick(&window, Qt::Key_D, Qt::AltModifier);
  ASSERT_TRUE(PumpUntil([&] { return plainClicks == 2; }, kPatienceMs));
  EXPECT_EQ(speedClicks, 0);
}

// The fitted font is worked out again only when what it depends on changes.
TEST_F(PlatformUiTest, SpeedButtonKeepsItsFittedFont) {
  k7::TSpeedButton button;
  button.SetWordWrap(true);
  button.resize(60, 30);
  button.setText(QStringLiteral("IP setzen / Verbinden"));
  QImage image(200, 200, QImage::Format_RGB32);
  auto paint = [&] { button.render(&image); };
  struct Step {
    const char* what;
    std::function<void()> change;
    bool recomputed;
  };
  const Step steps[] = {
      {"first paint", [] {}, true},
      {"paint again", [] {}, false},
      {"the same text set again", [&] { button.setText(QStringLiteral("IP setzen / Verbinden")); },
       false},
      {"enabled state", [&] { button.setEnabled(false); }, false},
      {"new text", [&] { button.setText(QStringLiteral("Set IP / Connect")); }, true},
      {"new size", [&] { button.resize(90, 40); }, true},
      {"new style", [&] { button.setStyleSheet(QStringLiteral("padding: 4px; font-size: 13pt;")); },
       true},
      {"paint after the style", [] {}, false},
      {"new font",
       [&] {
         QFont f = button.font();
         f.setPointSizeF(f.pointSizeF() + 2);
         button.setFont(f);
       },
       true},
      {"word wrap off", [&] { button.SetWordWrap(false); }, true},
      {"paint at last", [] {}, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const int before = button.FitComputations();
    step.change();
    paint();
    paint();
    EXPECT_EQ(button.FitComputations() - before, step.recomputed ? 1 : 0);
    EXPECT_LE(button.FittedFont().pointSizeF(), button.font().pointSizeF());
  }
}

// ---------------------------------------------------------------------------------
// One-line edits and window bounds

TEST_F(PlatformUiTest, OneLineEditTurnsLineBreaksIntoBlanks) {
  struct Row {
    const char* what;
    QString in, out;
  };
  const Row rows[] = {
      {"LF", QStringLiteral("127.0.0.1\n[System]"), QStringLiteral("127.0.0.1 [System]")},
      {"CR LF is one break", QStringLiteral("127.0.0.1\r\nwidth=1200"),
       QStringLiteral("127.0.0.1 width=1200")},
      {"CR", QStringLiteral("a\rb"), QStringLiteral("a b")},
      {"LF CR is two", QStringLiteral("a\n\rb"), QStringLiteral("a  b")},
      {"break at the end", QStringLiteral("10.0.0.5\n"), QStringLiteral("10.0.0.5 ")},
      {"only breaks", QStringLiteral("\r\n\n"), QStringLiteral("  ")},
      {"nothing to do", QStringLiteral("192.168.1.20"), QStringLiteral("192.168.1.20")},
      {"empty", QString(), QString()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    QLineEdit edit;
    edit.setValidator(new k7::TOneLineValidator(&edit));
    // Set as a whole, and pasted into what is there.
    edit.setText(row.in);
    EXPECT_EQ(edit.text(), row.out);
    edit.setText(QStringLiteral("x"));
    edit.end(false);
    edit.insert(row.in);
    EXPECT_EQ(edit.text(), QStringLiteral("x") + row.out);
    EXPECT_EQ(edit.cursorPosition(), edit.text().size());
    QApplication::clipboard()->setText(row.in);
    edit.clear();
    edit.paste();
    EXPECT_EQ(edit.text(), row.out);
  }
}

TEST_F(PlatformUiTest, StoredWindowBoundsStayOnTheScreens) {
  using k7::TWindowBounds;
  const QList<k7::TScreenArea> one = {{QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1055)}};
  // A second screen to the left of the primary one, lower and smaller.
  const QList<k7::TScreenArea> two = {
      {QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1055)},
      {QRect(-1280, 200, 1280, 1024), QRect(-1280, 200, 1280, 1024)}};
  const QSize minimum(650, 350);
  struct Row {
    const char* what;
    QList<k7::TScreenArea> screens;
    TWindowBounds stored, applied;
  };
  const int big = 16777215, huge = 2147483647, lowest = -2147483647 - 1;
  const Row rows[] = {
      {"within the screen: as stored", one, {1, 1, 650, 340}, {1, 1, 650, 340}},
      {"the whole available area", one, {0, 25, 1920, 1055}, {0, 25, 1920, 1055}},
      {"too wide and too high", one, {1, 1, 40000, 40000}, {1, 1, 1920, 1055}},
      {"beyond all reason", one, {1, 1, big, big}, {1, 1, 1920, 1055}},
      {"largest integers", one, {1, 1, huge, huge}, {1, 1, 1920, 1055}},
      {"too small or negative: left to the resize rule", one, {1, 1, -1, 100}, {1, 1, -1, 100}},
      {"partly off the right edge: kept", one, {1800, 900, 650, 350}, {1800, 900, 650, 350}},
      {"partly off the top left: kept", one, {-600, -300, 650, 350}, {-600, -300, 650, 350}},
      {"wholly to the right", one, {1920, 10, 650, 350}, {0, 25, 650, 350}},
      {"wholly below", one, {10, 1080, 650, 350}, {0, 25, 650, 350}},
      {"wholly above and left", one, {-5000, -5000, 650, 350}, {0, 25, 650, 350}},
      {"judged at the minimum size, not the stored one",
       one,
       {-651, 10, 100, 100},
       {0, 25, 100, 100}},
      {"just on at the minimum size", one, {-649, 10, 100, 100}, {-649, 10, 100, 100}},
      {"far off at the end of the range", one, {huge, huge, 650, 350}, {0, 25, 650, 350}},
      {"far off at the start of the range", one, {lowest, lowest, 650, 350}, {0, 25, 650, 350}},
      {"cut and put back", one, {99999, 99999, big, big}, {0, 25, 1920, 1055}},
      {"on the second screen: kept", two, {-1000, 300, 800, 600}, {-1000, 300, 800, 600}},
      {"wider than either screen: both count",
       two,
       {-3000, 100, 3500, 900},
       {-3000, 100, 3200, 900}},
      {"above the second screen, left of the first",
       two,
       {-1280, -200, 650, 150},
       {0, 25, 650, 150}},
      {"no screen: as stored", {}, {5, 6, big, big}, {5, 6, big, big}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const TWindowBounds got = k7::WindowBoundsOnScreens(row.stored, row.screens, minimum);
    EXPECT_EQ(got.left, row.applied.left);
    EXPECT_EQ(got.top, row.applied.top);
    EXPECT_EQ(got.width, row.applied.width);
    EXPECT_EQ(got.height, row.applied.height);
  }
}

}  // namespace
