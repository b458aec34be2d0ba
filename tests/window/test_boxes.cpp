// Message boxes, the input dialog and texts from outside as the user sees them: the
// real desktop boxes over the real window, rendered, in both styles; texts from the
// instrument, the user and the language file shown as they are; stored values that
// cannot harm the next start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGraphicsScene>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QtCharts/QChartView>
#include <cmath>
#include <functional>

#include "controls.h"
#include "fmx_UILanguage.h"
#include "legend_check.h"
#include "loopback_plan.h"
#include "window_fixture.h"

using k7test::Pump;
using k7test::PumpUntil;

namespace {

const QString kAddr = k7test::LoopbackAddress("test_boxes", 0);

// ---- reading colours from a rendered picture ----

double Luminance(QRgb c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double ContrastRatio(QRgb a, QRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text in `area` of a rendered widget: the background is the colour most of the
// area has, the text colour the one that stands furthest from it.
struct TextReading {
  QRgb background = 0;
  QRgb text = 0;
  double ratio = 1;
};

TextReading ReadText(const QImage& image, const QRect& area) {
  QHash<QRgb, int> counts;
  const QRect r = area & image.rect();
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  TextReading reading;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) {
      most = it.value();
      reading.background = it.key();
    }
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    const double ratio = ContrastRatio(it.key(), reading.background);
    if (ratio > reading.ratio) {
      reading.ratio = ratio;
      reading.text = it.key();
    }
  }
  return reading;
}

// The text of `child` as drawn in `window`'s own picture.
TextReading ReadChildText(QWidget& window, QWidget& child) {
  const QImage image = window.grab().toImage();
  const qreal scale = image.devicePixelRatio();
  const QRect area(child.mapTo(&window, QPoint(0, 0)) * scale, child.size() * scale);
  return ReadText(image, area);
}

std::string Describe(const TextReading& r) {
  return QStringLiteral("text %1 on %2, %3:1")
      .arg(QColor(r.text).name(), QColor(r.background).name())
      .arg(r.ratio, 0, 'f', 2)
      .toStdString();
}

// Well readable, as for body text.
constexpr double kMinimumContrast = 4.5;

// What a test learns about one message box while it is open.
struct SeenBox {
  bool seen = false;
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QWidget* parent = nullptr;
  QString styleSheet;
  TextReading label, button;
  QRect frame;        // the box on the screen
  QRect available;    // the screen's available area
  QStringList lines;  // the text as the box draws it
  int textWidth = 0;  // of the room for the lines
  qreal widestLine = 0;
};

class BoxesTest : public k7test::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    k7::TPlatformServices::Current().InstallDesktopServices();
  }
  void TearDown() override {
    other.reset();
    WindowFixture::TearDown();
  }

  // A window in style `style` connected to a good instrument at kAddr, poll off.
  TForm1& CreateStyled(int style, bool startInstrument = true) {
    WriteIni("[System]\nIP=" + kAddr.toUtf8() + "\nStyle=" + QByteArray::number(style) + "\n");
    if (startInstrument) StartInstrument(kAddr);
    TForm1& f = CreateForm();
    f.TimerBusy.SetEnabled(false);
    if (fake) fake->ClearReceived();
    return f;
  }

  // Shown and active, or shown with another window active.
  void Show(TForm1& f, bool active) {
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    if (!active) {
      other = std::make_unique<QWidget>();
      other->setGeometry(700, 500, 50, 50);
      other->show();
      other->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));
    }
  }

  // Runs `act`, which opens a message box, reads the box while it is open and closes it.
  SeenBox OpenBox(const std::function<void()>& act) {
    SeenBox seen;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || seen.seen || !box->isVisible()) return;
      seen.seen = true;
      seen.text = box->text();
      seen.format = box->textFormat();
      seen.icon = box->icon();
      seen.parent = box->parentWidget();
      seen.styleSheet = box->styleSheet();
      seen.frame = box->frameGeometry();
      seen.available = box->screen()->availableGeometry();
      if (auto* label = box->findChild<k7::TWrappingLabel*>()) {
        seen.label = ReadChildText(*box, *label);
        const k7::TWrappedText drawn = label->DrawnLines();
        seen.lines = drawn.lines;
        seen.widestLine = drawn.width;
        seen.textWidth = label->contentsRect().width();
      }
      if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        seen.button = ReadChildText(*box, *ok);
        ok->click();
      }
    });
    poll.start();
    act();
    PumpUntil([&] { return seen.seen; }, 5000);
    poll.stop();
    return seen;
  }

  std::unique_ptr<QWidget> other;
};

void ExpectReadable(const SeenBox& box) {
  ASSERT_TRUE(box.seen);
  EXPECT_GE(box.label.ratio, kMinimumContrast) << "label: " << Describe(box.label);
  EXPECT_GE(box.button.ratio, kMinimumContrast) << "button: " << Describe(box.button);
}

const char* StyleName(int style) { return style == 0 ? "style 0 (dark)" : "style 1 (light)"; }

// ---------------------------------------------------------------------------------
// Readable in both styles

// An information box (the file save's message) and an error box (a curve field that
// does not convert), opened from the window's handlers while the window is in use, and
// while another window is active.
TEST_F(BoxesTest, MessageAndErrorBoxesAreReadableInBothStyles) {
  for (const int style : {0, 1}) {
    for (const bool active : {true, false}) {
      SCOPED_TRACE(StyleName(style));
      SCOPED_TRACE(active ? "window active" : "another window active");
      TForm1& f = CreateStyled(style);
      fake->SetRawReply(QStringLiteral("MEAS;1;"),
                        QByteArray("20;1;40\0junk;3\r\n", sizeof("20;1;40\0junk;3\r\n") - 1));
      Show(f, active);

      {
        SCOPED_TRACE("information box");
        const SeenBox info = OpenBox([&] { f.sbSaveFile->click(); });
        ExpectReadable(info);
        EXPECT_EQ(info.icon, QMessageBox::NoIcon);
        EXPECT_EQ(info.styleSheet, f.StyleBook()->StyleSheet);
        // A child of the window, active or not: it closes with it.
        EXPECT_EQ(info.parent, &f);
      }
      {
        SCOPED_TRACE("error box");
        const SeenBox error = OpenBox([&] { f.sbk7QLeseAlleKanäle->click(); });
        ExpectReadable(error);
        EXPECT_EQ(error.icon, QMessageBox::Critical);
        EXPECT_EQ(error.text,
                  QStringLiteral("'40\uFFFDjunk' is not a valid floating point value."));
        EXPECT_EQ(error.styleSheet, f.StyleBook()->StyleSheet);
        EXPECT_EQ(error.parent, &f);
      }

      other.reset();
      form.reset();
      fake.reset();
    }
  }
}

// The version message comes before the window is shown, with no window to inherit from.
TEST_F(BoxesTest, BoxesBeforeTheWindowIsShownAreReadableInBothStyles) {
  for (const int style : {0, 1}) {
    SCOPED_TRACE(StyleName(style));
    WriteIni("[System]\nIP=" + kAddr.toUtf8() + "\nStyle=" + QByteArray::number(style) + "\n");
    StartInstrument(kAddr).SetReply(QStringLiteral("VER?;"), QStringLiteral("2.7"));
    const SeenBox box = OpenBox([&] { CreateForm(); });
    ExpectReadable(box);
    EXPECT_EQ(box.parent, nullptr);
    EXPECT_EQ(box.text, QStringLiteral("Your k7Q Version is not supported. Please use the latest "
                                       "release from download page."));
    ASSERT_TRUE(form);
    EXPECT_EQ(box.styleSheet, form->StyleBook()->StyleSheet);
    form.reset();
    fake.reset();
  }
}

// The fmin input dialog: its edit and its buttons; then the message for a text that is
// no number, which shows the input exactly as typed.
TEST_F(BoxesTest, InputDialogIsReadableInBothStyles) {
  for (const int style : {0, 1}) {
    SCOPED_TRACE(StyleName(style));
    TForm1& f = CreateStyled(style);
    Show(f, true);
    f.spk7QSetFmin->click();
    QDialog* dialog = k7test::OpenDialogTitled(QStringLiteral("fmin(Hz)"), 3000);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parentWidget(), &f);  // it closes with the window
    EXPECT_EQ(dialog->styleSheet(), f.StyleBook()->StyleSheet);
    for (QLabel* label : dialog->findChildren<QLabel*>())
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
    auto* edit = dialog->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    edit->deselect();  // the selection has colours of its own
    const TextReading editText = ReadChildText(*dialog, *edit);
    EXPECT_GE(editText.ratio, kMinimumContrast) << "edit: " << Describe(editText);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(buttons);
    for (const auto which : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
      const TextReading button = ReadChildText(*dialog, *buttons->button(which));
      EXPECT_GE(button.ratio, kMinimumContrast) << "button: " << Describe(button);
    }
    // The dialog's own background under its (empty) prompt is the style's, not the
    // platform's: the edit's text colour reads well on it too.
    const QImage picture = dialog->grab().toImage();
    const QRgb background = picture.pixel(1, 1) | 0xFF000000u;
    EXPECT_GE(ContrastRatio(background, editText.text), kMinimumContrast)
        << QColor(background).name().toStdString();

    edit->setText(QStringLiteral("<b>7</b>"));
    const SeenBox box = OpenBox([&] { buttons->button(QDialogButtonBox::Ok)->click(); });
    ExpectReadable(box);
    EXPECT_EQ(box.format, Qt::PlainText);
    EXPECT_EQ(box.text, QStringLiteral("Numeric input required. Your input: <b>7</b>"));
    EXPECT_TRUE(fake->Received().isEmpty()) << fake->Received().join(' ').toStdString();
    form.reset();
    fake.reset();
  }
}

// ---------------------------------------------------------------------------------
// Closing the window ends the program, whatever box or dialog is open

// The program's event loop (QApplication::exec) with `start` as its first event; gives
// its exit status, or 99 when it has not ended after 10 s.
int RunProgramLoop(const std::function<void()>& start) {
  QTimer::singleShot(0, start);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  watchdog.start(10000);
  return QApplication::exec();
}

// The visible window titled `title`, or the open message box when `title` is empty.
QWidget* OpenWindow(const QString& title) {
  if (title.isEmpty()) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->isVisible() ? box : nullptr;
  }
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == title) return w;
  return nullptr;
}

// Without a window manager no window is active (as under ./run.sh's virtual display);
// with one, the window is. The close comes while a box or dialog is open: the loop ends
// with status 0, and nothing reaches the instrument after the close, neither from a
// handler that goes on after its box nor from the poll or a dialog's OK.
TEST_F(BoxesTest, ClosingTheWindowEndsTheLoopWhateverIsOpen) {
  struct Row {
    const char* what;
    std::function<void(TForm1&)> open;  // runs inside the loop
    QString title;                      // of what is open at the close; empty: a box
  };
  k7::TManualClock* manual = clock.get();
  const Row rows[] = {
      {"fmin dialog", [](TForm1& f) { f.spk7QSetFmin->click(); }, QStringLiteral("fmin(Hz)")},
      {"fmax dialog", [](TForm1& f) { f.spk7QSetFmax->click(); }, QStringLiteral("fmax(Hz)")},
      {"box after the file save", [](TForm1& f) { f.sbSaveFile->click(); }, QString()},
      {"box of the poll: no measurement seen (the poll reads the mode after it)",
       [manual](TForm1& f) {
         f.MeasureState = k7::MeasureCycle::WaitingForBusy;
         f.BusyWaitTicks = 0;
         f.TimerBusy.SetEnabled(true);
         manual->Advance(1000);
       },
       QString()},
      {"box for an input that is no number, from a dialog's OK",
       [](TForm1& f) {
         f.spk7QSetFmin->click();
         QDialog* dialog = k7test::OpenDialogTitled(QStringLiteral("fmin(Hz)"), 3000);
         ASSERT_TRUE(dialog);
         dialog->findChild<QLineEdit*>()->setText(QStringLiteral("12 Hz"));
         dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
       },
       QString()},
  };
  for (const bool active : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(active ? "window active" : "no window active");
      SCOPED_TRACE(row.what);
      TForm1& f = CreateStyled(0);
      f.show();
      if (active) {
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
      } else {
        QApplication::setActiveWindow(nullptr);
        ASSERT_EQ(QApplication::activeWindow(), nullptr);
      }
      fake->ClearReceived();
      qsizetype sentBeforeClose = -1;
      QTimer closer;
      closer.setInterval(5);
      QObject::connect(&closer, &QTimer::timeout, [&] {
        if (sentBeforeClose >= 0 || !OpenWindow(row.title)) return;
        sentBeforeClose = fake->Received().size();
        f.close();
      });
      closer.start();
      const int status = RunProgramLoop([&] { row.open(f); });
      closer.stop();
      ASSERT_GE(sentBeforeClose, 0) << "nothing opened";
      EXPECT_EQ(status, 0);
      EXPECT_FALSE(f.isVisible());
      EXPECT_TRUE(IniBytes().contains("[System]"));  // the close wrote the settings
      // What could still come: poll ticks, and OK in a dialog still there.
      clock->Advance(3000);
      if (QWidget* dialog = OpenWindow(row.title); dialog && !row.title.isEmpty()) {
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        Pump(10);
      }
      EXPECT_EQ(fake->Received().mid(sentBeforeClose), QStringList())
          << fake->Received().join(' ').toStdString();
      form.reset();
      fake.reset();
      // Nothing of this window is left open.
      for (QWidget* w : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(w->isVisible())
            << w->metaObject()->className() << " " << w->windowTitle().toStdString();
        if (w->isVisible()) w->close();
      }
    }
  }
}

// ---------------------------------------------------------------------------------
// Texts from outside: plain text, no shortcuts

TEST_F(BoxesTest, FileNamesAreShownAsSent) {
  TForm1& f = CreateStyled(0);
  Show(f, true);
  const QString names[] = {QStringLiteral("run<i>2"), QStringLiteral("a&b"),
                           QStringLiteral("x&amp;y<br>")};
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    f.edFileSaveName->setText(name);
    fake->ClearReceived();
    const SeenBox box = OpenBox([&] { f.sbSaveFile->click(); });
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.format, Qt::PlainText);
    ASSERT_EQ(fake->Received().size(), 1);
    const QString sent = fake->Received().first();
    ASSERT_TRUE(sent.startsWith(QStringLiteral("FILESAVE;") + name + QLatin1Char('_')));
    const QString fileName = sent.mid(9, sent.size() - 10);
    EXPECT_EQ(box.text, QStringLiteral("File saved in default folder as: ") + fileName);
  }
}

// A line break pasted into the file name becomes a blank (CR LF counts as one), as in
// the address field: the instrument and the box get the same name.
TEST_F(BoxesTest, ALineBreakPastedIntoTheFileNameBecomesABlank) {
  TForm1& f = CreateStyled(0);
  Show(f, true);
  struct Row {
    const char* what;
    QString pasted;
    QString name;
  };
  const Row rows[] = {
      {"LF", QStringLiteral("ab\ncd"), QStringLiteral("ab cd")},
      {"CR LF", QStringLiteral("ab\r\ncd"), QStringLiteral("ab cd")},
      {"CR", QStringLiteral("ab\rcd"), QStringLiteral("ab cd")},
      {"two line breaks", QStringLiteral("ab\n\ncd"), QStringLiteral("ab  cd")},
      {"at the end", QStringLiteral("ab\r\n"), QStringLiteral("ab ")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    QApplication::clipboard()->setText(row.pasted);
    f.edFileSaveName->clear();
    f.edFileSaveName->paste();
    EXPECT_EQ(f.edFileSaveName->text(), row.name);
    fake->ClearReceived();
    const SeenBox box = OpenBox([&] { f.sbSaveFile->click(); });
    ASSERT_TRUE(box.seen);
    ASSERT_EQ(fake->Received().size(), 1);
    const QString sent = fake->Received().first();
    EXPECT_TRUE(sent.startsWith(QStringLiteral("FILESAVE;") + row.name + QLatin1Char('_')))
        << sent.toStdString();
    const QString fileName = sent.mid(9, sent.size() - 10);
    EXPECT_EQ(box.text, QStringLiteral("File saved in default folder as: ") + fileName);
    EXPECT_EQ(box.lines, QStringList{box.text});  // one line, as it is short
  }
}

// `text` without blanks: what wrapped lines show of it, wherever they broke.
QString Letters(QString text) { return text.remove(QLatin1Char(' ')); }

// Long words wrap inside the word in a box no wider than the screen's available area, so
// the end of a long name or input can be read; of a huge field quoted in an error box
// only its start and "…" are shown.
TEST_F(BoxesTest, LongWordsWrapInsideBoxesThatFitTheScreen) {
  const QString name =
      QStringLiteral("start") + QString(QLatin1Char('w')).repeated(240) + QStringLiteral("END");
  const QString input = QString(QLatin1Char('9')).repeated(250) + QStringLiteral("Hz");
  const QString field = QString(QLatin1Char('7')).repeated(250) + QLatin1Char('x');
  const QString huge = QString(QLatin1Char('7')).repeated(250000) + QLatin1Char('x');
  const QString floatError = QStringLiteral("' is not a valid floating point value.");
  struct Row {
    const char* what;
    std::function<void(TForm1&)> act;   // opens the box
    std::function<QString()> expected;  // the box's text
  };
  auto curveField = [this](const QString& text) {
    return [this, text](TForm1& f) {
      fake->SetReply(k7test::Meas(1), QStringLiteral("20;1;") + text + QStringLiteral(";3"));
      f.sbk7QLeseAlleKanäle->click();
    };
  };
  const Row rows[] = {
      {"box 200: a name of 248 letters",
       [&](TForm1& f) {
         f.edFileSaveName->setText(name);
         f.sbSaveFile->click();
       },
       [this] {
         const QString sent = fake->Received().last();
         return QStringLiteral("File saved in default folder as: ") + sent.mid(9, sent.size() - 10);
       }},
      {"box 203: an input of 252 letters",
       [&](TForm1& f) {
         f.spk7QSetFmin->click();
         QDialog* dialog = k7test::OpenDialogTitled(QStringLiteral("fmin(Hz)"), 3000);
         ASSERT_TRUE(dialog);
         dialog->findChild<QLineEdit*>()->setText(input);
         dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
       },
       [&] { return QStringLiteral("Numeric input required. Your input: ") + input; }},
      {"error box: a field of 251 characters", curveField(field),
       [&] {
         return QLatin1Char('\'') + field.left(k7::ShownQuoteLength) + QChar(0x2026) + floatError;
       }},
      {"error box: a field of 250,001 characters", curveField(huge),
       [&] {
         return QLatin1Char('\'') + huge.left(k7::ShownQuoteLength) + QChar(0x2026) + floatError;
       }},
  };
  for (const int style : {0, 1}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(StyleName(style));
      SCOPED_TRACE(row.what);
      TForm1& f = CreateStyled(style);
      Show(f, true);
      const SeenBox box = OpenBox([&] { row.act(f); });
      ExpectReadable(box);
      const QString expected = row.expected();
      EXPECT_EQ(box.text, expected);
      SCOPED_TRACE(box.lines.join(QStringLiteral(" | ")).toStdString());
      // Within the screen, every line within the box, and all of the text in the lines.
      EXPECT_LE(box.frame.width(), box.available.width());
      EXPECT_LE(box.frame.height(), box.available.height());
      EXPECT_GT(box.lines.size(), 1);
      EXPECT_LE(box.widestLine, box.textWidth);
      EXPECT_EQ(Letters(box.lines.join(QString())), Letters(expected));
      form.reset();
      fake.reset();
    }
  }
}

// Long preset names at the window's smallest size are broken inside the word where the
// button is too narrow for them, and never cut on both sides.
TEST_F(BoxesTest, LongPresetNamesAreNeverCutOnBothSides) {
  const QStringList names = {QStringLiteral("Hochtonbereich"), QStringLiteral("20Hz-20000Hz"),
                             QStringLiteral("Tieftonbereich"), QStringLiteral("Mitteltonbereich"),
                             QStringLiteral("Subwoofer"),      QStringLiteral("Breitbandmessung")};
  for (const int style : {0, 1}) {
    SCOPED_TRACE(StyleName(style));
    WriteIni("[System]\nIP=" + kAddr.toUtf8() + "\nStyle=" + QByteArray::number(style) + "\n");
    StartInstrument(kAddr).SetReply(QStringLiteral("FPRESET?;"),
                                    names.join(QLatin1Char(';')) + QLatin1Char(';'));
    TForm1& f = CreateForm();
    f.TimerBusy.SetEnabled(false);
    Show(f, true);
    ASSERT_EQ(f.size(), QSize(650, 350));
    const QList<k7::TSpeedButton*> buttons = f.PresetButtons();
    for (int i = 0; i < buttons.size(); ++i) {
      k7::TSpeedButton* b = buttons.at(i);
      SCOPED_TRACE(names.at(i).toStdString());
      ASSERT_EQ(b->text(), names.at(i));
      // The text's own ink: the button drawn with it, against the button drawn without.
      const QImage with = b->grab().toImage();
      const k7::TWrappedText lines = b->FittedLines();
      b->setText(QString());
      const QImage without = b->grab().toImage();
      b->setText(names.at(i));
      int left = with.width(), right = -1;
      for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
          if (with.pixel(x, y) != without.pixel(x, y)) {
            left = std::min(left, x);
            right = std::max(right, x);
          }
      SCOPED_TRACE(lines.lines.join(QStringLiteral(" | ")).toStdString());
      ASSERT_GE(right, left) << "no text drawn";
      const qreal scale = with.devicePixelRatio();
      EXPECT_GT(left, 0);
      EXPECT_LT(right, int(b->width() * scale) - 1);
      // All of the name, broken inside the word where it had to be.
      EXPECT_FALSE(lines.elided);
      EXPECT_EQ(lines.lines.join(QString()), names.at(i));
    }
    form.reset();
    fake.reset();
  }
}

// Preset names and legend texts come from the instrument: "&" is no shortcut, tags are
// no markup.
TEST_F(BoxesTest, PresetNamesAndLegendTextsAreShownAsSent) {
  WriteIni("[System]\nIP=" + kAddr.toUtf8() + "\n");
  StartInstrument(kAddr).SetReply(QStringLiteral("FPRESET?;"),
                                  QStringLiteral("A&B;<b>Bass</b>;C&&D;Mid;High;Full;"));
  fake->SetUnknownResponse(k7test::FakeResponse::Line(QStringLiteral("20;1;2000;2")));
  fake->SetReply(QStringLiteral("CHARTDETAILS?;"),
                 QStringLiteral("20;20000;1;Hz;-10;10;0;0;0;s1;s2;s3;s4;s5;s6;"
                                "<b>L1</b>;A&B;x<i>y;a  b;&lt;L6;1;1;1;1;1;1"));
  rec = k7test::Recorder::Install();  // no box is expected here; any would be recorded
  TForm1& f = CreateForm();
  f.TimerBusy.SetEnabled(false);
  Show(f, true);
  EXPECT_EQ(f.sbF1->text(), QStringLiteral("A&B"));
  EXPECT_EQ(f.sbF2->text(), QStringLiteral("<b>Bass</b>"));
  EXPECT_EQ(f.sbF3->text(), QStringLiteral("C&&D"));

  // Alt+B would press "A&B" (and Alt+D "C&&D" never should); a press starts at once.
  fake->ClearReceived();
  QTest::keyClick(&f, Qt::Key_B, Qt::AltModifier);
  QTest::keyClick(&f, Qt::Key_D, Qt::AltModifier);
  EXPECT_FALSE(f.sbF1->isDown());
  EXPECT_FALSE(f.sbF3->isDown());
  Pump(1);
  EXPECT_TRUE(fake->Received().isEmpty()) << fake->Received().join(' ').toStdString();

  f.sbk7QLeseAlleKanäle->click();
  ASSERT_TRUE(
      PumpUntil([&] { return fake->Received().contains(QStringLiteral("CHARTDETAILS?;")); }, 5000));
  EXPECT_TRUE(rec->boxes.empty()) << rec->Errors().join(' ').toStdString();
  f.Chart1->SyncNow();
  Pump(1);
  EXPECT_EQ(k7test::CheckDrawnLegend(*f.Chart1).cut, 0);
  const QStringList shown = k7test::DrawnLegendTexts(*f.Chart1);
  for (const QString& legend :
       {QStringLiteral("<b>L1</b>"), QStringLiteral("A&B"), QStringLiteral("x<i>y"),
        QStringLiteral("&lt"), QStringLiteral("L6")}) {
    SCOPED_TRACE(legend.toStdString());
    EXPECT_TRUE(shown.contains(legend)) << shown.join(QStringLiteral(" | ")).toStdString();
  }
  // Both blanks are kept (markup would fold them into one).
  EXPECT_TRUE(shown.contains(QStringLiteral("a  b")))
      << shown.join(QStringLiteral(" | ")).toStdString();
}

// The German texts of the status bar fit their labels at the window's default size.
TEST_F(BoxesTest, GermanStatusTextsFitTheStatusBarAtTheDefaultWidth) {
  ASSERT_TRUE(LoadLanguageFile(QStringLiteral(K7_SOURCE_DIR "/resources/DE_k7qr.txt")));
  TForm1& f = CreateForm();  // no settings file: the default size
  f.TimerBusy.SetEnabled(false);
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  ASSERT_EQ(f.width(), 650);
  struct Row {
    QLabel* label;
    QString english;
    int id;
  };
  const Row rows[] = {
      {f.lbMessmode, QStringLiteral("Start k7Q or change IP. Press afterwards Re-Connect"), 302},
      {f.lbstatus, QStringLiteral("No k7Q access!"), 300},
      {f.lbstatus, QStringLiteral("Wait..."), 301},
  };
  for (const Row& row : rows) {
    const QString text = TranslateText(row.english, row.id);
    SCOPED_TRACE(text.toStdString());
    EXPECT_NE(text, row.english);  // the German text is the one looked at
    row.label->setText(text);
    Pump(1);
    EXPECT_LE(row.label->fontMetrics().horizontalAdvance(text), row.label->contentsRect().width());
  }
}

// ---------------------------------------------------------------------------------
// Stored values that cannot harm the next start

TEST_F(BoxesTest, StoredBoundsAreAppliedWithinTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  struct Row {
    const char* what;
    QByteArray bounds;
    QRect expected;  // null: within the screen, compared below
  };
  const Row rows[] = {
      {"within the screen: as stored", "left=20\ntop=30\nwidth=700\nheight=400\n",
       QRect(20, 30, 700, 400)},
      {"40000 x 40000", "left=0\ntop=0\nwidth=40000\nheight=40000\n",
       QRect(0, 0, std::max(650, screen.width()), std::max(350, screen.height()))},
      {"16777215 x 16777215", "left=0\ntop=0\nwidth=16777215\nheight=16777215\n",
       QRect(0, 0, std::max(650, screen.width()), std::max(350, screen.height()))},
      {"wholly off the screen", "left=-5000\ntop=-5000\nwidth=700\nheight=400\n",
       QRect(screen.topLeft(), QSize(700, 400))},
      {"too small: raised to the minimum", "left=10\ntop=10\nwidth=100\nheight=100\n",
       QRect(10, 10, 650, 350)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteIni("[System]\nIP=" + kAddr.toUtf8() + "\n" + row.bounds);
    TForm1& f = CreateForm();
    f.TimerBusy.SetEnabled(false);
    EXPECT_EQ(f.geometry(), row.expected);
    form.reset();
  }
}

// A line break pasted into the address becomes a blank; one that reaches the settings
// by another way is not written either. The other settings survive the next start.
TEST_F(BoxesTest, LineBreaksNeverReachTheSettingsFile) {
  struct Row {
    const char* what;
    QString pasted;  // into the address field
    QString raw;     // put straight into the settings record, when not empty
  };
  const Row rows[] = {
      {"pasted LF", kAddr + QStringLiteral("\n[System]"), QString()},
      {"pasted CR LF", kAddr + QStringLiteral("\r\nwidth=1200"), QString()},
      {"raw LF in the record", QString(), kAddr + QStringLiteral("\nStyle=0")},
      {"raw CR in the record", QString(), kAddr + QStringLiteral("\rwidth=1200")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteIni("[System]\nIP=" + kAddr.toUtf8() + "\nleft=20\ntop=30\nwidth=700\nheight=400\n" +
             "Style=1\n");
    TForm1& f = CreateForm();
    f.TimerBusy.SetEnabled(false);
    if (!row.pasted.isEmpty()) {
      QApplication::clipboard()->setText(row.pasted);
      f.edipk7Q->clear();
      f.edipk7Q->paste();
      EXPECT_FALSE(f.edipk7Q->text().contains(QLatin1Char('\n')));
      EXPECT_FALSE(f.edipk7Q->text().contains(QLatin1Char('\r')));
      EXPECT_EQ(f.edipk7Q->text(), k7::BlankLineBreaks(row.pasted));
      // What the connect button stores.
      f.IniSetting.stIPAdress = f.edipk7Q->text();
    } else {
      f.IniSetting.stIPAdress = row.raw;
    }
    f.WriteSettings();
    const QByteArray bytes = IniBytes();
    EXPECT_FALSE(bytes.contains('\r'));
    EXPECT_EQ(bytes.count("\n[System]"), 0) << bytes.toStdString();
    form.reset();

    TForm1& next = CreateForm();
    next.TimerBusy.SetEnabled(false);
    EXPECT_EQ(next.geometry(), QRect(20, 30, 700, 400));
    EXPECT_EQ(next.StyleBook(), &next.StyleBook2);
    EXPECT_EQ(next.IniSetting.bStyle, 1);
    EXPECT_TRUE(next.IniSetting.stIPAdress.startsWith(kAddr + QLatin1Char(' ')));
    form.reset();
  }
}

}  // namespace
