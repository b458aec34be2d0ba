// The widgets glue under the window: the timer's switching rules, the guard around
// handlers, exception class names, and the services registry with its desktop boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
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
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }, 3000));
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());
  const int stoppedAt = ticks;
  Pump(150);
  EXPECT_EQ(ticks, stoppedAt);
}

// Switching a running timer on again keeps its phase: the tick comes one interval after
// the first switch, not one interval after the second.
TEST_F(PlatformUiTest, SwitchingOnARunningTimerDoesNotRestartIt) {
  k7::TTimer timer(nullptr, 600);
  QElapsedTimer clock;
  qint64 tickAt = -1;
  timer.OnTimer = [&] {
    if (tickAt < 0) tickAt = clock.elapsed();
  };
  clock.start();
  timer.SetEnabled(true);
  Pump(400);
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return tickAt >= 0; }, 3000));
  EXPECT_LT(tickAt, 950);  // a restart would tick at about 1000
  EXPECT_GE(tickAt, 580);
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
  ASSERT_TRUE(PumpUntil([&] { return tickAt >= 0; }, 3000));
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
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 2; }, 3000));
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
  EXPECT_TRUE(PumpUntil([&] { return ticks == 1; }, 3000));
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

TEST_F(PlatformUiTest, ButtonTextThatDoesNotFitIsDrawnSmaller) {
  QFont base;
  base.setPointSizeF(11);
  const int line = QFontMetrics(base).height();
  const QString text = QStringLiteral("IP setzen / Verbinden");
  const int width = QFontMetrics(base).horizontalAdvance(text);
  const int wrap = Qt::AlignCenter | Qt::TextWordWrap;
  struct Row {
    const char* what;
    QRect area;
    int flags;
    const char* expect;  // "same", "smaller", "smallest"
  };
  const Row rows[] = {
      {"fits on one line", QRect(0, 0, width + 4, line + 2), Qt::AlignCenter, "same"},
      {"wraps into two lines that fit", QRect(0, 0, width * 2 / 3, 2 * line + 4), wrap, "same"},
      {"too narrow for one line", QRect(0, 0, width * 3 / 4, line + 2), Qt::AlignCenter, "smaller"},
      {"wrapped lines too many for the height", QRect(0, 0, width * 3 / 4, line + 2), wrap,
       "smaller"},
      {"nothing fits", QRect(0, 0, 6, 4), Qt::AlignCenter, "smallest"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const QFont f = k7::FittingFont(base, row.area, row.flags, text);
    const std::string expect = row.expect;
    if (expect == "same") {
      EXPECT_EQ(f, base);
    } else if (expect == "smallest") {
      EXPECT_EQ(f.pointSizeF(), 6.0);
    } else {
      EXPECT_LT(f.pointSizeF(), base.pointSizeF());
      EXPECT_GT(f.pointSizeF(), 6.0);
      const QRect need = QFontMetrics(f).boundingRect(row.area, row.flags, text);
      EXPECT_LE(need.width(), row.area.width());
      EXPECT_LE(need.height(), row.area.height());
      // The largest that fits: half a point more would not.
      QFont larger = f;
      larger.setPointSizeF(f.pointSizeF() + 0.5);
      const QRect more = QFontMetrics(larger).boundingRect(row.area, row.flags, text);
      EXPECT_TRUE(more.width() > row.area.width() || more.height() > row.area.height());
    }
  }
  EXPECT_EQ(k7::FittingFont(base, QRect(0, 0, 10, 10), Qt::AlignCenter, QString()), base);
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
    QDialog* dialog = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
          for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w);
                d && d->isVisible() && d->windowTitle() == QStringLiteral("fmin(Hz)"))
              dialog = d;
          return dialog != nullptr;
        },
        2000));
    auto* edit = dialog->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), QStringLiteral("20"));
    edit->setText(row.value);
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(box);
    box->button(row.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    EXPECT_TRUE(PumpUntil([&] { return calls > 0; }, 2000));
    Pump(20);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result, row.modalResult);
    EXPECT_EQ(values, QStringList{row.value});
  }
}

}  // namespace
