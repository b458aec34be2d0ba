// The main window as a whole: every control of its description, the grid, the status
// area, the control lock, handlers that raise, the do-nothing handlers, and the real
// program's start-up failure and exit status.
#include <QAction>
#include <QChartView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QGridLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QSizeGrip>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>

#include "chartview.h"
#include "fmx_UILanguage.h"
#include "loopback_plan.h"
#include "test_files.h"
#include "window_fixture.h"

// Readable failure messages for Qt strings.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using k7test::Pump;
using k7test::PumpUntil;
using k7test::WindowFixture;

// Nothing listens here: every exchange is refused at once.
const QString kNoInstrument = k7test::LoopbackAddress("test_window", 1);
// The fake instrument of the tests that want one.
const QString kInstrument = k7test::LoopbackAddress("test_window", 2);
// The fake instrument of the real program's runs.
const QString kProgramInstrument = k7test::LoopbackAddress("test_window", 3);
// Connects hang here until the link gives up.
const QString kHanging = k7test::LoopbackAddress("test_window", 4);

const char* const kXY = "sbk7QLeseAlleKan\u00e4le";

// Opaque ARGB fill that the busy, connected and status rectangles have before anything changes
// them. The status-area rows reset to it and compare against it.
constexpr QRgb kDefaultFill = 0xFFE0E0E0;

// Decoding as UTF-8 is what lets the escaped name in kXY match the real object name.
QString Name(const char* name) { return QString::fromUtf8(name); }

// Looks a control up by object name among all descendants of form, since findChild searches
// recursively by default. The result is nullptr when no object has that name or it is not a T,
// which is why callers assert on it before use.
template <class T = QWidget>
T* Find(QObject& form, const char* name) {
  return form.findChild<T*>(Name(name));
}

// The text a control shows: a combo box's items joined with ",".
QString TextOf(const QObject* o) {
  // A combo box has no text property, so its items are read one by one. For cbMesskanal, with
  // items 1 to 6, the result is "1,2,3,4,5,6".
  if (auto* combo = qobject_cast<const QComboBox*>(o)) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items.join(QLatin1Char(','));
  }
  // Any other object is asked for its "text" property. Labels, buttons, line edits and actions
  // have one. Panels and plain widgets give an invalid QVariant and so an empty string, which is
  // what the description rows expect for them.
  const QVariant text = o->property("text");
  return text.isValid() ? text.toString() : QString();
}

// Every control's object name with everything a user could see or a handler could
// change; two snapshots compare equal when nothing changed.
QStringList Snapshot(TForm1& form) {
  // Each line starts with the name and the text. Widgets then add enabled, hidden and cursor,
  // buttons their check state, rectangles their fill in hex and combos their index. A rectangle
  // filled with kDefaultFill ends in "|fill=ffe0e0e0".
  QStringList out;
  const QList<QObject*> all = form.findChildren<QObject*>();
  for (QObject* o : all) {
    // Unnamed objects and Qt's own internal children, whose names start with "qt_", are skipped.
    // Qt may create them by itself, and they would make two snapshots differ without any handler
    // acting.
    if (o->objectName().isEmpty() || o->objectName().startsWith(QLatin1String("qt_"))) continue;
    QString line = o->objectName() + QLatin1Char('|') + TextOf(o);
    if (auto* w = qobject_cast<QWidget*>(o)) {
      // The cursor shape is recorded only when a cursor was set on the widget itself, otherwise
      // -1. Without that attribute, cursor() reports an inherited shape and would hide whether a
      // handler set anything.
      line += QStringLiteral("|en=%1|hid=%2|cur=%3")
                  .arg(w->isEnabled())
                  .arg(w->isHidden())
                  .arg(w->testAttribute(Qt::WA_SetCursor) ? int(w->cursor().shape()) : -1);
    }
    if (auto* b = qobject_cast<QAbstractButton*>(o))
      line += QStringLiteral("|chk=%1").arg(b->isChecked());
    if (auto* r = qobject_cast<k7::TRectangle*>(o))
      line += QStringLiteral("|fill=%1").arg(r->Fill().rgba(), 0, 16);
    if (auto* c = qobject_cast<QComboBox*>(o))
      line += QStringLiteral("|idx=%1").arg(c->currentIndex());
    out << line;
  }
  // Form-level state a handler could touch is added too: caption, both timers, the current style
  // book and every stored setting. This catches a handler that writes only to IniSetting.
  out << QStringLiteral("caption|") + form.windowTitle();
  out << QStringLiteral("timers|%1|%2").arg(form.TimerBusy.Enabled()).arg(form.Timer1.Enabled());
  // With no style book the line gets an empty name.
  out << QStringLiteral("style|") + (form.StyleBook() ? form.StyleBook()->Name : QString());
  out << QStringLiteral("ini|%1|%2|%3|%4|%5|%6")
             .arg(form.IniSetting.stIPAdress)
             .arg(form.IniSetting.iscreenleft)
             .arg(form.IniSetting.iscreentop)
             .arg(form.IniSetting.iscreenWidth)
             .arg(form.IniSetting.iscreenHeight)
             .arg(form.IniSetting.bStyle);
  // Sorting makes the comparison independent of the order in which findChildren returns the
  // children.
  out.sort();
  return out;
}

// Fixture for the window tests. UseAddress, CreateForm, CreateConnectedForm, rec and fake come
// from WindowFixture.
class WindowTest : public WindowFixture {
 protected:
  // The window as it starts when no instrument answers; the poll is stopped again so
  // that no tick changes what a test looks at.
  TForm1& CreateQuietForm() {
    // With nothing listening at this address, every start-up exchange is refused at once, so
    // creation does not wait on a link.
    UseAddress(kNoInstrument);
    TForm1& f = CreateForm();
    // The failed start-up switches the poll on, as the no-answer test shows. Turning it off keeps
    // a one-second tick from changing the status, timers or indicators during a test.
    f.TimerBusy.SetEnabled(false);
    return f;
  }
};

// ---------------------------------------------------------------------------------
// The form description

TEST_F(WindowTest, HoldsEveryControlOfTheDescriptionWithKindTextAndTag) {
  TForm1& form = CreateQuietForm();
  // One expected control: object name, exact class name, shown text and tag.
  struct Row {
    const char* name;
    const char* kind;
    const char* text;  // nullptr: not checked
    int tag;
  };
  const Row rows[] = {
      {"paMain", "QWidget", "", 0},
      {"paMessmode1", "QFrame", "", 0},
      {"paMessmode", "QWidget", "", 0},
      {"sbk7Q_AMPLA", "k7::TSpeedButton", "Acoustic", 101},
      {"sbk7Q_AMPLE", "k7::TSpeedButton", "Electric", 102},
      {"sbk7Q_FFT", "k7::TSpeedButton", "FFT", 0},
      {"sbk7Q_Z", "k7::TSpeedButton", "Z", 0},
      {"paChartLesen1", "QFrame", "", 0},
      {"paChartLesen", "QWidget", "", 0},
      {kXY, "k7::TSpeedButton", "XY", 103},
      {"sbk7Q_xyviewFreq", "k7::TSpeedButton", "Freq", 0},
      {"sbk7Q_xyviewZ", "k7::TSpeedButton", "Z", 0},
      {"paMessenStart1", "QFrame", "", 0},
      {"paMessenStart", "QWidget", "", 0},
      {"cbMesskanal", "QComboBox", "1,2,3,4,5,6", 0},
      {"rectk7QBusy", "k7::TRectangle", "", 0},
      {"sbk7Q_Mess", "k7::TSpeedButton", "Start", 104},
      {"pafminfmax", "QWidget", "", 0},
      {"spk7QSetFmin", "k7::TSpeedButton", "fmin", 0},
      {"spk7QSetFmax", "k7::TSpeedButton", "fmax", 0},
      {"paFileSave1", "QFrame", "", 0},
      {"paFileSave", "QWidget", "", 0},
      {"edFileSaveName", "QLineEdit", "", 0},
      {"sbSaveFile", "k7::TSpeedButton", "Save file", 105},
      {"paNetzwerk", "QFrame", "", 0},
      {"paNetzwerk1", "QWidget", "", 0},
      {"Label1", "QLabel", "k7Q IP", 0},
      {"rectk7QConnected", "k7::TRectangle", "", 0},
      {"edipk7Q", "QLineEdit", "127.0.0.21", 0},  // filled by the settings step
      {"sbSetIP", "k7::TSpeedButton", "Set IP / Connect", 106},
      {"paFreqPreset", "QWidget", "", 0},
      {"sbF1", "k7::TSpeedButton", "F1", 1},
      {"sbF2", "k7::TSpeedButton", "F2", 2},
      {"sbF3", "k7::TSpeedButton", "F3", 3},
      {"sbF4", "k7::TSpeedButton", "F4", 4},
      {"sbF5", "k7::TSpeedButton", "F5", 5},
      {"sbF6", "k7::TSpeedButton", "F6", 6},
      {"cbChartLegendOnOff", "QCheckBox", "Legend", 0},
      {"paChartZeigeTasten", "QWidget", "", 0},
      {"sbViewAllOrNoneChannels", "k7::TSpeedButton", "All", 107},
      {"sbViewOnlySelectedChannel", "k7::TSpeedButton", "Active", 108},
      {"Chart1", "k7::TChart", "", 0},
      {"paChartKanalAnAus", "QWidget", "", 0},
      {"GridPanelLayout2", "QWidget", "", 0},
      {"ChartCh1", "QCheckBox", "Ch1", 1},
      {"ChartCh2", "QCheckBox", "Ch2", 2},
      {"ChartCh3", "QCheckBox", "Ch3", 3},
      {"ChartCh4", "QCheckBox", "Ch4", 4},
      {"ChartCh5", "QCheckBox", "Ch5", 5},
      {"ChartCh6", "QCheckBox", "Ch6", 6},
      {"SpeedButton1", "k7::TSpeedButton", "", 0},
      {"StatusBar1", "QFrame", "", 0},
      {"lbfminfmax", "QLabel", "fmin/fmax", 0},
      {"lbMessmode", "QLabel", "Mode", 0},
      {"rectstatus", "k7::TRectangle", "", 0},
      {"lbstatus", "QLabel", "?", 0},
      {"PopupMenu1", "QMenu", nullptr, 0},
      {"popStyle", "QAction", "Style", 0},
      {"popCopy", "QAction", "Copy", 0},
      {"ShowShareSheetAction1", "QAction", nullptr, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Taking all matches instead of one catches a name used twice as well as a missing one.
    const QList<QObject*> found = form.findChildren<QObject*>(Name(row.name));
    ASSERT_EQ(found.size(), 1);
    QObject* o = found.first();
    // className() gives the most derived class known to the meta-object system, so a speed button
    // must report k7::TSpeedButton exactly, not a Qt base class.
    EXPECT_STREQ(o->metaObject()->className(), row.kind);
    if (row.text) {
      EXPECT_EQ(TextOf(o), Name(row.text));
    }
    // The tag is compared for every row; rows for untagged controls expect 0.
    EXPECT_EQ(k7::Tag(o), row.tag);
    // Nothing in the description is disabled; only the legend box is hidden, by the
    // greeting of an instrument that did not answer.
    if (auto* w = qobject_cast<QWidget*>(o)) {
      EXPECT_TRUE(w->isEnabled());
      // The popup menu is a QMenu widget that stays hidden until it pops up, so it is left out of
      // the hidden check.
      if (w != form.PopupMenu1) {
        EXPECT_EQ(w->isHidden(), w == form.cbChartLegendOnOff);
      }
    }
  }
  // The escaped name and the member spelled with the umlaut must refer to one object.
  EXPECT_EQ(Find(form, kXY), form.sbk7QLeseAlleKanäle);
  // The global Form1 must point at the window just built.
  EXPECT_EQ(Form1, &form);
}

TEST_F(WindowTest, StartsWithTheStoredStateOfItsControls) {
  TForm1& form = CreateQuietForm();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("v7Evevova"));
  // Client area 650 x 340 as stored, raised to the minimum height before it shows.
  EXPECT_EQ(form.size(), QSize(650, 350));

  // Six items are present, yet none is chosen, so the index is -1.
  EXPECT_EQ(form.cbMesskanal->currentIndex(), -1);
  // Both indicator rectangles start in the default grey with an outline; the status rectangle
  // below has the same fill but no outline.
  for (k7::TRectangle* indicator : {form.rectk7QBusy, form.rectk7QConnected}) {
    SCOPED_TRACE(indicator->objectName().toStdString());
    EXPECT_EQ(indicator->Fill().rgba(), kDefaultFill);
    EXPECT_TRUE(indicator->Stroke());
  }
  EXPECT_EQ(form.rectstatus->Fill().rgba(), kDefaultFill);
  EXPECT_FALSE(form.rectstatus->Stroke());
  EXPECT_EQ(form.lbstatus->text(), QStringLiteral("?"));
  EXPECT_TRUE(form.cbChartLegendOnOff->isChecked());
  for (QCheckBox* box :
       {form.ChartCh1, form.ChartCh2, form.ChartCh3, form.ChartCh4, form.ChartCh5, form.ChartCh6})
    EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();

  // The cursor on this button is set explicitly to an arrow, so Snapshot reports its shape instead
  // of -1.
  EXPECT_TRUE(form.sbk7QLeseAlleKanäle->testAttribute(Qt::WA_SetCursor));
  EXPECT_EQ(form.sbk7QLeseAlleKanäle->cursor().shape(), Qt::ArrowCursor);

  // Word wrap on the connect button and the six presets only.
  const std::set<QString> wrapping{QStringLiteral("sbSetIP"), QStringLiteral("sbF1"),
                                   QStringLiteral("sbF2"),    QStringLiteral("sbF3"),
                                   QStringLiteral("sbF4"),    QStringLiteral("sbF5"),
                                   QStringLiteral("sbF6")};
  for (k7::TSpeedButton* b : form.findChildren<k7::TSpeedButton*>()) {
    SCOPED_TRACE(b->objectName().toStdString());
    // count on a std::set is 0 or 1, so this reads "word wrap exactly when the name is in the set"
    // for every speed button on the form.
    EXPECT_EQ(b->WordWrap(), wrapping.count(b->objectName()) == 1);
  }

  // Both timers tick every 1000 ms. Timer1 starts off; TimerBusy was switched off by
  // CreateQuietForm.
  for (k7::TTimer* timer : {&form.TimerBusy, &form.Timer1}) EXPECT_EQ(timer->Interval(), 1000);
  EXPECT_FALSE(form.Timer1.Enabled());

  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    // Series are numbered from 1 to 6 like the channel boxes. Each starts active with the legend
    // text "no data".
    EXPECT_TRUE(form.Chart1->Series(n).Active());
    EXPECT_EQ(form.Chart1->Series(n).LegendText(), QStringLiteral("no data"));
  }
}

TEST_F(WindowTest, NoAnswerToThePresetsStartsThePollAndHidesTheLegendBox) {
  // Unlike CreateQuietForm, this leaves the poll as start-up left it.
  UseAddress(kNoInstrument);
  TForm1& form = CreateForm();
  EXPECT_TRUE(form.TimerBusy.Enabled());
  EXPECT_TRUE(form.cbChartLegendOnOff->isHidden());
  // Failing to reach the instrument shows no message box, and no panel is left locked.
  EXPECT_TRUE(rec->boxes.empty());
  for (QWidget* panel : form.ControlPanels()) EXPECT_TRUE(panel->isEnabled());
}

// A refused version ends the greeting before it hides the legend box, so the box shows
// as the description stores it. Its message box comes while the window is being made.
TEST_F(WindowTest, RefusedVersionLeavesTheLegendBoxAsStored) {
  UseAddress(kInstrument);
  // The fake answers the version query with "2.1", which start-up refuses with one message box.
  StartInstrument(kInstrument).SetReply(QStringLiteral("VER?;"), QStringLiteral("2.1"));
  TForm1* formAtBox = nullptr;
  bool visibleAtBox = true;
  // OnBox runs at the moment a box is recorded. It captures Form1 and the window's visibility as
  // they are then, not after CreateForm returns.
  rec->OnBox = [&](const k7test::Recorder::Box&) {
    formAtBox = Form1;
    visibleAtBox = Form1 && Form1->isVisible();
  };
  TForm1& form = CreateForm();
  ASSERT_EQ(rec->Messages().size(), 1);
  EXPECT_EQ(formAtBox, &form);  // Form1 is set before the start-up sequence runs
  // The box came before the window was shown.
  EXPECT_FALSE(visibleAtBox);
  EXPECT_FALSE(form.cbChartLegendOnOff->isHidden());
  EXPECT_TRUE(form.cbChartLegendOnOff->isChecked());
  // The refusal ends start-up before the poll is switched on.
  EXPECT_FALSE(form.TimerBusy.Enabled());
  // The start-up sequence never sets the status.
  EXPECT_EQ(form.lbstatus->text(), QStringLiteral("?"));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("v7Evevova"));
}

TEST_F(WindowTest, PresetButtonsKeepFontSize11InBothStyles) {
  TForm1& form = CreateQuietForm();
  for (const TStyleBook* book : {&form.StyleBook1, &form.StyleBook2}) {
    SCOPED_TRACE(book->Name.toStdString());
    // After each switch the window is shown and events are pumped, so the new style is applied
    // before fonts and colours are read.
    form.SetStyleBook(book);
    form.show();
    Pump(20);
    for (QWidget* b : {form.sbF1, form.sbF2, form.sbF3, form.sbF4, form.sbF5, form.sbF6}) {
      SCOPED_TRACE(b->objectName().toStdString());
      EXPECT_EQ(b->font().pointSize(), 11);
    }
    // The status text keeps its own black whatever the style says.
    EXPECT_EQ(form.lbstatus->palette().color(form.lbstatus->foregroundRole()).rgba(),
              QColor(Qt::black).rgba());
  }
}

// The legend switch has a narrow cell; at the smallest window its text still fits.
TEST_F(WindowTest, LegendSwitchFitsItsCellInBothStyles) {
  TForm1& form = CreateQuietForm();
  // The failed greeting hides the legend box; showing it gives it a real width to measure.
  form.cbChartLegendOnOff->show();
  form.show();
  for (const TStyleBook* book : {&form.StyleBook1, &form.StyleBook2}) {
    SCOPED_TRACE(book->Name.toStdString());
    form.SetStyleBook(book);
    Pump(30);
    // 650 x 350 is the smallest window, and it must stay at that size after the switch, so the fit
    // is checked in the tightest cell.
    ASSERT_EQ(form.size(), QSize(650, 350));
    // sizeHint is the width the check box needs for its indicator and text.
    EXPECT_LE(form.cbChartLegendOnOff->sizeHint().width(), form.cbChartLegendOnOff->width());
  }
}

TEST_F(WindowTest, PopupMenuServesTheConnectButtonAndTheStatusLabels) {
  TForm1& form = CreateQuietForm();
  // Exactly two entries, style first and copy second.
  ASSERT_EQ(form.PopupMenu1->actions().size(), 2);
  EXPECT_EQ(form.PopupMenu1->actions().at(0), form.popStyle);
  EXPECT_EQ(form.PopupMenu1->actions().at(1), form.popCopy);
  form.show();
  Pump(20);
  for (QWidget* owner :
       {static_cast<QWidget*>(form.sbSetIP), static_cast<QWidget*>(form.lbfminfmax),
        static_cast<QWidget*>(form.lbMessmode)}) {
    SCOPED_TRACE(owner->objectName().toStdString());
    // With CustomContextMenu, Qt emits customContextMenuRequested instead of showing a menu of its
    // own. The menu appearing below shows that PopupMenu1 is popped up for this owner.
    EXPECT_EQ(owner->contextMenuPolicy(), Qt::CustomContextMenu);
    const QPoint at(3, 3);
    // A mouse context-menu event at (3, 3) inside the widget, with the matching global position,
    // as a right click would send.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, owner->mapToGlobal(at));
    QCoreApplication::sendEvent(owner, &event);
    // The menu may open only once events run, hence waiting up to 2000 ms instead of checking at
    // once.
    EXPECT_TRUE(PumpUntil([&] { return form.PopupMenu1->isVisible(); }, 2000));
    // The menu is hidden before the next owner, so the next wait cannot pass on a menu that is
    // still open.
    form.PopupMenu1->hide();
    Pump(10);
  }
  // Other controls do not offer it.
  for (QWidget* other :
       {static_cast<QWidget*>(form.Chart1), static_cast<QWidget*>(form.sbk7Q_Mess)}) {
    SCOPED_TRACE(other->objectName().toStdString());
    const QPoint at(3, 3);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, other->mapToGlobal(at));
    QCoreApplication::sendEvent(other, &event);
    // A short pump gives a menu opened by mistake time to appear before the check.
    Pump(20);
    EXPECT_FALSE(form.PopupMenu1->isVisible());
  }
}

TEST_F(WindowTest, ShareButtonRunsTheShareActionAndNothingElse) {
  TForm1& form = CreateQuietForm();
  int triggered = 0;
  // Counts triggers of the share action; one click of the button must trigger it once.
  QObject::connect(form.ShowShareSheetAction1, &QAction::triggered, [&] { ++triggered; });
  form.SpeedButton1->click();
  EXPECT_EQ(triggered, 1);
  // The action's before-execute handler is the one that runs: the chart goes to the
  // clipboard.
  EXPECT_EQ(rec->clipboard.size(), 1u);
  // The copy reports itself through exactly one message box.
  EXPECT_EQ(rec->Messages(), QStringList{QStringLiteral("Chart copied to clipboard")});
}

// ---------------------------------------------------------------------------------
// The grid

struct Cell {
  const char* name;
  const char* container;  // the widget whose grid holds the control
  // Zero-based row and column and the spans, as QGridLayout::getItemPosition reports them.
  int row, column, rowSpan, columnSpan;
};

TEST_F(WindowTest, ControlsSitInTheirGridCells) {
  TForm1& form = CreateQuietForm();
  const Cell cells[] = {
      {"paMessmode1", "paMain", 0, 0, 1, 1},
      {"paChartLesen1", "paMain", 1, 0, 1, 1},
      {"paMessenStart1", "paMain", 2, 0, 1, 1},
      {"paFileSave1", "paMain", 3, 0, 1, 1},
      {"paNetzwerk", "paMain", 4, 0, 1, 1},
      {"paFreqPreset", "paMain", 0, 1, 3, 1},
      {"cbChartLegendOnOff", "paMain", 3, 1, 1, 1},
      {"paChartZeigeTasten", "paMain", 4, 1, 1, 1},
      {"Chart1", "paMain", 0, 2, 4, 2},
      {"paChartKanalAnAus", "paMain", 4, 2, 1, 1},
      {"SpeedButton1", "paMain", 4, 3, 1, 1},
      {"paMessmode", "paMessmode1", 0, 0, 1, 1},
      {"sbk7Q_AMPLA", "paMessmode", 0, 0, 1, 1},
      {"sbk7Q_AMPLE", "paMessmode", 0, 1, 1, 1},
      {"sbk7Q_FFT", "paMessmode", 1, 0, 1, 1},
      {"sbk7Q_Z", "paMessmode", 1, 1, 1, 1},
      {"paChartLesen", "paChartLesen1", 0, 0, 1, 1},
      {kXY, "paChartLesen", 0, 0, 2, 1},
      {"sbk7Q_xyviewFreq", "paChartLesen", 0, 1, 1, 1},
      {"sbk7Q_xyviewZ", "paChartLesen", 1, 1, 1, 1},
      {"paMessenStart", "paMessenStart1", 0, 0, 1, 1},
      {"cbMesskanal", "paMessenStart", 0, 0, 1, 1},
      {"rectk7QBusy", "paMessenStart", 0, 1, 1, 1},
      {"sbk7Q_Mess", "paMessenStart", 1, 0, 1, 1},
      {"pafminfmax", "paMessenStart", 1, 1, 1, 1},
      {"spk7QSetFmin", "pafminfmax", 0, 0, 1, 1},
      {"spk7QSetFmax", "pafminfmax", 1, 0, 1, 1},
      {"paFileSave", "paFileSave1", 0, 0, 1, 1},
      {"edFileSaveName", "paFileSave", 0, 0, 1, 2},
      {"sbSaveFile", "paFileSave", 1, 0, 1, 2},
      {"paNetzwerk1", "paNetzwerk", 0, 0, 1, 1},
      {"Label1", "paNetzwerk1", 0, 0, 1, 1},
      {"rectk7QConnected", "paNetzwerk1", 0, 1, 1, 1},
      {"edipk7Q", "paNetzwerk1", 1, 0, 1, 2},
      {"sbSetIP", "paNetzwerk1", 2, 0, 1, 2},
      {"sbF1", "paFreqPreset", 0, 0, 1, 1},
      {"sbF2", "paFreqPreset", 1, 0, 1, 1},
      {"sbF3", "paFreqPreset", 2, 0, 1, 1},
      {"sbF4", "paFreqPreset", 3, 0, 1, 1},
      {"sbF5", "paFreqPreset", 4, 0, 1, 1},
      {"sbF6", "paFreqPreset", 5, 0, 1, 1},
      {"sbViewAllOrNoneChannels", "paChartZeigeTasten", 0, 0, 1, 1},
      {"sbViewOnlySelectedChannel", "paChartZeigeTasten", 1, 0, 1, 1},
      {"GridPanelLayout2", "paChartKanalAnAus", 0, 0, 1, 1},
      {"ChartCh1", "GridPanelLayout2", 0, 0, 1, 1},
      {"ChartCh2", "GridPanelLayout2", 0, 1, 1, 1},
      {"ChartCh3", "GridPanelLayout2", 0, 2, 1, 1},
      {"ChartCh4", "GridPanelLayout2", 0, 3, 1, 1},
      {"ChartCh5", "GridPanelLayout2", 0, 4, 1, 1},
      {"ChartCh6", "GridPanelLayout2", 0, 5, 1, 1},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.name);
    QWidget* w = Find(form, c.name);
    // Both the control and its container must exist before the parent is compared.
    QWidget* container = Find(form, c.container);
    ASSERT_TRUE(w && container);
    // The direct parent must be the container, not just some ancestor.
    EXPECT_EQ(w->parentWidget(), container);
    // qobject_cast yields nullptr when the container has no layout or a layout of another kind.
    auto* grid = qobject_cast<QGridLayout*>(container->layout());
    ASSERT_TRUE(grid);
    // indexOf is -1 when w is not an item of this grid, for example when it sits in a nested
    // layout.
    const int index = grid->indexOf(w);
    ASSERT_GE(index, 0);
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(column, c.column);
    EXPECT_EQ(rowSpan, c.rowSpan);
    EXPECT_EQ(columnSpan, c.columnSpan);
  }
}

// Shares of a grid's rows or columns: the stretch factors compared as ratios.
struct Shares {
  const char* container;
  bool rows;
  // Stretch factors as written in the description; only their ratios matter.
  std::vector<int> shares;  // equal shares when all are the same
};

TEST_F(WindowTest, GridsShareTheirSpaceAsDescribed) {
  TForm1& form = CreateQuietForm();
  const Shares grids[] = {
      {"paMain", true, {2150, 1634, 2934, 1482, 1800}},
      {"paMain", false, {1929, 900, 6171, 1000}},
      {"paMessmode", true, {1, 1}},
      {"paMessmode", false, {1, 1}},
      {"paChartLesen", true, {1, 1}},
      {"paChartLesen", false, {1, 1}},
      {"paMessenStart", true, {25, 75}},
      {"paMessenStart", false, {1, 1}},
      {"pafminfmax", true, {1, 1}},
      {"paFileSave", true, {40, 60}},
      {"paFileSave", false, {1, 1}},
      {"paNetzwerk1", true, {3500, 2955, 3545}},
      {"paNetzwerk1", false, {1, 1}},
      {"paFreqPreset", true, {1, 1, 1, 1, 1, 1}},
      {"paChartZeigeTasten", true, {1, 1}},
      {"GridPanelLayout2", false, {1, 1, 1, 1, 1, 1}},
  };
  for (const Shares& g : grids) {
    SCOPED_TRACE(std::string(g.container) + (g.rows ? " rows" : " columns"));
    auto* grid = qobject_cast<QGridLayout*>(Find(form, g.container)->layout());
    ASSERT_TRUE(grid);
    const int count = g.rows ? grid->rowCount() : grid->columnCount();
    // The grid must have exactly as many rows or columns as there are listed shares.
    ASSERT_EQ(count, int(g.shares.size()));
    std::vector<int> actual;
    for (int i = 0; i < count; ++i)
      actual.push_back(g.rows ? grid->rowStretch(i) : grid->columnStretch(i));
    // When all listed shares are equal, only equality among the actual stretch factors is checked,
    // since any common value gives equal space.
    const bool equal =
        std::all_of(g.shares.begin(), g.shares.end(), [&](int s) { return s == g.shares[0]; });
    if (equal) {
      EXPECT_TRUE(std::all_of(actual.begin(), actual.end(), [&](int s) { return s == actual[0]; }));
      continue;
    }
    // Otherwise the two lists must be proportional. The sums use long long so that the products
    // below cannot overflow int.
    long long sumExpected = 0, sumActual = 0;
    for (int i = 0; i < count; ++i) {
      sumExpected += g.shares[i];
      sumActual += actual[i];
    }
    for (int i = 0; i < count; ++i)
      EXPECT_EQ(actual[i] * sumExpected, g.shares[i] * sumActual) << "index " << i;
  }
}

// What the user sees: the main grid's panels take their shares of the window, at the
// smallest size and at a larger one.
TEST_F(WindowTest, MainGridPanelsTakeTheirShareOfTheWindow) {
  TForm1& form = CreateQuietForm();
  form.show();
  // Percentages taken from the main grid's shares over their sum of 10000: 1929 gives 19.29, 900
  // gives 9, 6171 gives 61.71 and 1000 gives 10.
  const double columns[] = {19.29, 9, 61.71, 10};
  const double rows[] = {21.50, 16.34, 29.34, 14.82, 18.00};
  for (QSize size : {QSize(650, 350), QSize(1000, 700)}) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    form.resize(size);
    Pump(30);
    // The window must take the requested size, or the geometry expected below would not apply.
    EXPECT_EQ(form.size(), size);
    QWidget* main = form.paMain;
    // The main area ends right above the status bar, and the bar runs to the window's bottom edge
    // over its full width.
    EXPECT_EQ(main->geometry().bottom() + 1, form.StatusBar1->geometry().top());
    EXPECT_EQ(form.StatusBar1->geometry().bottom() + 1, form.height());
    EXPECT_EQ(form.StatusBar1->width(), form.width());
    // Content size less the margins (2) and the spacings (2) between cells.
    const double width = main->width() - 4 - 3 * 2;
    const double height = main->height() - 4 - 4 * 2;
    // left(c) is where column c starts: the margin of 2, plus each earlier column's share of the
    // content width and one spacing. In the example above, left(1) = 2 + 123.5 + 2 = 127.5.
    auto left = [&](int c) {
      double x = 2;
      for (int i = 0; i < c; ++i) x += width * columns[i] / 100 + 2;
      return x;
    };
    auto top = [&](int r) {
      double y = 2;
      for (int i = 0; i < r; ++i) y += height * rows[i] / 100 + 2;
      return y;
    };
    // The legend box is not listed: the quiet window keeps it hidden.
    const struct {
      QWidget* w;
      int row, column, rowSpan, columnSpan;
    } cells[] = {
        {form.paMessmode1, 0, 0, 1, 1},        {form.paChartLesen1, 1, 0, 1, 1},
        {form.paMessenStart1, 2, 0, 1, 1},     {form.paFileSave1, 3, 0, 1, 1},
        {form.paNetzwerk, 4, 0, 1, 1},         {form.paFreqPreset, 0, 1, 3, 1},
        {form.paChartZeigeTasten, 4, 1, 1, 1}, {form.Chart1, 0, 2, 4, 2},
        {form.paChartKanalAnAus, 4, 2, 1, 1},  {form.SpeedButton1, 4, 3, 1, 1},
    };
    for (const auto& c : cells) {
      SCOPED_TRACE(c.w->objectName().toStdString());
      const QRect g = c.w->geometry();
      // A cell ends where the column or row after its span starts, less the spacing in between.
      // Its left plus width is the exclusive right edge, compared with 3 pixels of tolerance for
      // the layout's rounding.
      const double x0 = left(c.column), x1 = left(c.column + c.columnSpan) - 2;
      const double y0 = top(c.row), y1 = top(c.row + c.rowSpan) - 2;
      EXPECT_NEAR(g.left(), x0, 3);
      EXPECT_NEAR(g.left() + g.width(), x1, 3);
      EXPECT_NEAR(g.top(), y0, 3);
      EXPECT_NEAR(g.top() + g.height(), y1, 3);
    }
  }
}

TEST_F(WindowTest, StatusBarLaysOutItsThreeParts) {
  TForm1& form = CreateQuietForm();
  form.show();
  Pump(30);
  // Fixed measures of the bar: 22 high, the range label at x 30 and 82 wide, the status rectangle
  // 127 x 16 and 20 pixels short of the right edge.
  EXPECT_EQ(form.StatusBar1->height(), 22);
  EXPECT_EQ(form.lbfminfmax->x(), 30);
  EXPECT_EQ(form.lbfminfmax->width(), 82);
  EXPECT_EQ(form.rectstatus->size(), QSize(127, 16));
  EXPECT_EQ(form.StatusBar1->width() - form.rectstatus->geometry().right() - 1, 20);
  // Margins of 3 above and below; the style's line along the bar's top edge may take one.
  EXPECT_GE(form.rectstatus->y(), 3);
  EXPECT_LE(form.rectstatus->geometry().bottom(), form.StatusBar1->height() - 3);
  // The mode label fills the middle.
  EXPECT_GT(form.lbMessmode->x(), form.lbfminfmax->geometry().right());
  EXPECT_LT(form.lbMessmode->geometry().right(), form.rectstatus->x());
  EXPECT_GT(form.lbMessmode->width(), 300);
  // The label's geometry is (0, 0) with the rectangle's own size, so it covers the whole
  // rectangle.
  EXPECT_EQ(form.lbstatus->geometry(), form.rectstatus->rect());
  // A size grip in the corner.
  auto* grip = form.StatusBar1->findChild<QSizeGrip*>();
  ASSERT_TRUE(grip);
  EXPECT_TRUE(grip->isVisible());
  EXPECT_EQ(grip->geometry().right(), form.StatusBar1->width() - 1);
  EXPECT_EQ(grip->geometry().bottom(), form.StatusBar1->height() - 1);
  // The grip sits in the bottom-right corner and does not overlap the status rectangle.
  EXPECT_FALSE(grip->geometry().intersects(form.rectstatus->geometry()));
}

// The framed panels of the left column draw a line along their top edge, the mode
// buttons' panel does not; both styles.
TEST_F(WindowTest, FramedPanelsDrawALineAlongTheirTopEdge) {
  TForm1& form = CreateQuietForm();
  form.show();
  for (const TStyleBook* book : {&form.StyleBook1, &form.StyleBook2}) {
    SCOPED_TRACE(book->Name.toStdString());
    form.SetStyleBook(book);
    Pump(30);
    // grab renders the whole window into an image, so pixels are read in form coordinates.
    const QImage picture = form.grab().toImage();
    for (QWidget* panel :
         {static_cast<QWidget*>(form.paMessmode1), static_cast<QWidget*>(form.paChartLesen1),
          static_cast<QWidget*>(form.paMessenStart1), static_cast<QWidget*>(form.paFileSave1),
          static_cast<QWidget*>(form.paNetzwerk)}) {
      SCOPED_TRACE(panel->objectName().toStdString());
      // The top-centre point of the panel, mapped from panel to form coordinates.
      const QPoint top = panel->mapTo(&form, QPoint(panel->width() / 2, 0));
      // A line along the top edge makes the top pixel row differ from the row just below it; a
      // panel without one shows the same colour in both.
      const bool line = picture.pixel(top) != picture.pixel(top + QPoint(0, 1));
      EXPECT_EQ(line, panel != form.paMessmode1);
    }
  }
}

// ---------------------------------------------------------------------------------
// Status area

constexpr QRgb kUnchanged = 0;
// No state ever sets a cross cursor, so finding one after SetStatus means the cursor was left
// alone. kUnchanged marks rows whose fill must stay kDefaultFill.
constexpr Qt::CursorShape kSentinel = Qt::CrossCursor;

TEST_F(WindowTest, SetStatusShowsTheStateInLabelFillCursorAndCaption) {
  TForm1& form = CreateQuietForm();
  // Language tables as written to disk: one line per entry, a number, an underscore and the text.
  // With only the 301 line loaded, state 2 stays English, so its translation comes from the 300
  // line.
  const QByteArray german = "300_Kein k7Q-Zugriff!\n301_Bitte warten...\n";
  const QByteArray only301 = "301_Bitte warten...\n";
  struct Row {
    const char* what;
    const QByteArray* languageFile;  // nullptr: no table loaded
    quint8 state;                    // the stored number
    const char* text;                // nullptr: the label keeps "?"
    QRgb fill;
    Qt::CursorShape cursor;
  };
  const Row rows[] = {
      {"ready", nullptr, 0, "Ok", 0xFF00FF00, Qt::ArrowCursor},
      {"waiting", nullptr, 1, "Wait...", 0xFFFFFF00, Qt::BusyCursor},
      {"no access leaves the cursor", nullptr, 2, "No k7Q access!", 0xFFFF0000, kSentinel},
      {"another value changes nothing", nullptr, 3, nullptr, kUnchanged, kSentinel},
      {"the largest value", nullptr, 255, nullptr, kUnchanged, kSentinel},
      {"ready is never translated", &german, 0, "Ok", 0xFF00FF00, Qt::ArrowCursor},
      {"waiting, translated", &german, 1, "Bitte warten...", 0xFFFFFF00, Qt::BusyCursor},
      {"no access, translated", &german, 2, "Kein k7Q-Zugriff!", 0xFFFF0000, kSentinel},
      {"a table without the line keeps English", &only301, 2, "No k7Q access!", 0xFFFF0000,
       kSentinel},
  };
  // One temporary directory for all rows; the file is truncated and rewritten for each row that
  // loads a table.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The language table is global state. Resetting it per row keeps a table loaded for an earlier
    // row from translating a later one.
    ResetLanguageListForTests();
    if (row.languageFile) {
      const QString path = dir.filePath(QStringLiteral("lang.txt"));
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(*row.languageFile);
      file.close();
      ASSERT_TRUE(LoadLanguageFile(path));
    }
    // Back to the stored look, with a cursor on the named control that no state sets.
    form.lbstatus->setText(QStringLiteral("?"));
    form.rectstatus->SetFill(QColor::fromRgba(kDefaultFill));
    form.setWindowTitle(QStringLiteral("v7Evevova"));
    form.sbk7Q_Mess->setCursor(kSentinel);
    form.sbk7QLeseAlleKanäle->setCursor(kSentinel);

    // The cast passes any number from 0 to 255, including 3 and 255, which name no state and must
    // leave label, fill and cursor as they were.
    form.SetStatus(k7::StatusKind(row.state), form.sbk7Q_Mess);

    const QString text = row.text ? Name(row.text) : QStringLiteral("?");
    EXPECT_EQ(form.lbstatus->text(), text);
    EXPECT_EQ(form.rectstatus->Fill().rgba(), row.fill == kUnchanged ? kDefaultFill : row.fill);
    EXPECT_EQ(form.sbk7Q_Mess->cursor().shape(), row.cursor);
    // The caption is rebuilt from the label text in every row, also where the label is untouched
    // and still shows "?".
    EXPECT_EQ(form.windowTitle(), QStringLiteral("v7Evevova <") + text + QLatin1Char('>'));
    // Only the named control's cursor is touched.
    EXPECT_EQ(form.sbk7QLeseAlleKanäle->cursor().shape(), kSentinel);
    // The form's own cursor stays unset; a busy cursor goes only on the named control.
    EXPECT_FALSE(form.testAttribute(Qt::WA_SetCursor));
  }
}

TEST_F(WindowTest, SetStatusOfAnotherValueMirrorsWhatTheLabelShows) {
  TForm1& form = CreateQuietForm();
  form.SetStatus(k7::StatusKind::Waiting, form.sbk7Q_Mess);
  form.setWindowTitle(QStringLiteral("something else"));
  // A value that names no state rebuilds the caption from the label, which still shows "Wait...",
  // and so overwrites the hand-set caption. Fill and cursor stay as Waiting set them.
  form.SetStatus(k7::StatusKind(9), form.sbk7Q_Mess);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("v7Evevova <Wait...>"));
  EXPECT_EQ(form.rectstatus->Fill().rgba(), 0xFFFFFF00);
  EXPECT_EQ(form.sbk7Q_Mess->cursor().shape(), Qt::BusyCursor);
  // State 2 after state 1: the busy cursor stays until a ready state names the button.
  form.SetStatus(k7::StatusKind::NoAccess, form.sbk7Q_Mess);
  EXPECT_EQ(form.sbk7Q_Mess->cursor().shape(), Qt::BusyCursor);
  form.SetStatus(k7::StatusKind::Ready, form.sbk7Q_Mess);
  EXPECT_EQ(form.sbk7Q_Mess->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(WindowTest, SetStatusLetsPendingEventsRunBeforeItReturns) {
  TForm1& form = CreateQuietForm();
  // The named states 0 to 2 and 7, which names none.
  for (quint8 state : {0, 1, 2, 7}) {
    SCOPED_TRACE(int(state));
    bool ran = false;
    // A queued call runs only when events are processed. Nothing pumps between posting it and the
    // check, so ran being true shows that SetStatus itself processed pending events.
    QMetaObject::invokeMethod(
        &form, [&ran] { ran = true; }, Qt::QueuedConnection);
    form.SetStatus(k7::StatusKind(state), form.sbk7Q_Mess);
    EXPECT_TRUE(ran);
  }
}

// ---------------------------------------------------------------------------------
// Control lock

TEST_F(WindowTest, LockControlsSetsTheSevenPanelsTogether) {
  TForm1& form = CreateQuietForm();
  const struct {
    const char* panel;
    std::vector<const char*> inside;
  } panels[] = {
      {"paChartKanalAnAus",
       {"ChartCh1", "ChartCh2", "ChartCh3", "ChartCh4", "ChartCh5", "ChartCh6"}},
      {"paMessmode", {"sbk7Q_AMPLA", "sbk7Q_AMPLE", "sbk7Q_FFT", "sbk7Q_Z"}},
      {"paMessenStart",
       {"cbMesskanal", "rectk7QBusy", "sbk7Q_Mess", "pafminfmax", "spk7QSetFmin", "spk7QSetFmax"}},
      {"paFreqPreset", {"sbF1", "sbF2", "sbF3", "sbF4", "sbF5", "sbF6"}},
      {"paChartZeigeTasten", {"sbViewAllOrNoneChannels", "sbViewOnlySelectedChannel"}},
      {"paChartLesen", {kXY, "sbk7Q_xyviewFreq", "sbk7Q_xyviewZ"}},
      {"paFileSave", {"edFileSaveName", "sbSaveFile"}},
  };
  // Controls that must stay enabled and lie outside every locked panel.
  const char* const outside[] = {"Label1",     "rectk7QConnected",   "edipk7Q",      "sbSetIP",
                                 "Chart1",     "cbChartLegendOnOff", "SpeedButton1", "StatusBar1",
                                 "lbfminfmax", "lbMessmode",         "rectstatus",   "lbstatus"};

  // The seven panels, in the order the lock sets them.
  QList<QWidget*> expectedOrder;
  for (const auto& p : panels) expectedOrder << Find(form, p.panel);
  // ControlPanels returns exactly the seven panels, in the order above.
  EXPECT_EQ(form.ControlPanels(), expectedOrder);

  // A control that is off by itself stays off after the lock is lifted.
  form.spk7QSetFmax->setEnabled(false);

  // Locking twice and releasing once below shows that the lock keeps no count.
  form.LockControls(true);
  form.LockControls(true);
  for (const auto& p : panels) {
    SCOPED_TRACE(p.panel);
    QWidget* panel = Find(form, p.panel);
    EXPECT_FALSE(panel->isEnabled());
    for (const char* name : p.inside) {
      SCOPED_TRACE(name);
      QWidget* w = Find(form, name);
      ASSERT_TRUE(w);
      EXPECT_TRUE(panel->isAncestorOf(w));
      // Qt disables every child of a disabled widget, so the inner controls report false although
      // only the panels are switched.
      EXPECT_FALSE(w->isEnabled());
    }
  }
  for (const char* name : outside) {
    SCOPED_TRACE(name);
    QWidget* w = Find(form, name);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isEnabled());
    // None of them is inside a panel, so the lock cannot reach them at all.
    for (QWidget* panel : form.ControlPanels()) EXPECT_FALSE(panel->isAncestorOf(w));
  }
  // Actions are not children of the panels, so the popup's entries stay usable.
  EXPECT_TRUE(form.popStyle->isEnabled());
  EXPECT_TRUE(form.popCopy->isEnabled());

  // Not counted: one release after two locks enables everything.
  form.LockControls(false);
  for (const auto& p : panels) {
    SCOPED_TRACE(p.panel);
    EXPECT_TRUE(Find(form, p.panel)->isEnabled());
    for (const char* name : p.inside) {
      QWidget* w = Find(form, name);
      // Enabling a parent does not re-enable a child that was disabled by its own
      // setEnabled(false), so spk7QSetFmax stays off.
      EXPECT_EQ(w->isEnabled(), w != form.spk7QSetFmax) << name;
    }
  }
}

// While the panels are locked, the controls outside them still react.
TEST_F(WindowTest, ControlsOutsideThePanelsReactWhileLocked) {
  // A window connected to a fake instrument listening at kInstrument.
  TForm1& form = CreateConnectedForm(kInstrument);
  form.show();
  Pump(20);
  form.LockControls(true);

  form.popStyle->trigger();  // the popup menu still switches the style
  // The popup's style entry still acts and makes StyleBook2 the current style book.
  EXPECT_EQ(form.StyleBook(), &form.StyleBook2);
  form.SpeedButton1->click();  // the share button still copies
  EXPECT_EQ(rec->clipboard.size(), 1u);
  // The failed greeting is not involved here, but the box is shown anyway so the click reaches it.
  // It starts checked, so the click turns the legend off.
  form.cbChartLegendOnOff->show();
  form.cbChartLegendOnOff->click();  // the legend box still hides the legend
  EXPECT_FALSE(form.Chart1->Model().LegendVisible());
  // Earlier traffic is cleared, so only what the connect click sends is seen.
  fake->ClearReceived();
  form.sbSetIP->click();  // and the connect button talks to the instrument
  EXPECT_TRUE(fake->Received().contains(QStringLiteral("FPRESET?;")));
}

// ---------------------------------------------------------------------------------
// The window's one exchange

// A failure of the link that is no link failure at all.
struct NotAnException {};

// The poll is held off while a user command is exchanged and is on again afterwards,
// however the exchange ends: with a reply, refused, timed out or with anything thrown.
TEST_F(WindowTest, PausedExchangeSwitchesThePollBackOnInEveryOutcome) {
  // The ways an exchange can end. Throws raises a std::runtime_error; ThrowsNoException raises
  // NotAnException, a type outside std::exception.
  enum class Road { Answer, Refused, TimeOut, Throws, ThrowsNoException };
  // pause is passed to SendCommand; timerBefore is the poll state set beforehand; timerAfter is
  // the state expected afterwards.
  struct Case {
    const char* name;
    Road road;
    bool pause;
    bool timerBefore;
    bool timerAfter;
  };
  // With pause, the poll is off during the exchange and on afterwards, whatever it was before and
  // however the exchange ended. Without pause it keeps its state throughout, so an exchange never
  // switches on a poll that was off.
  const Case cases[] = {
      {"answer, pause, timer off", Road::Answer, true, false, true},
      {"answer, pause, timer on", Road::Answer, true, true, true},
      {"answer, no pause, timer off", Road::Answer, false, false, false},
      {"answer, no pause, timer on", Road::Answer, false, true, true},
      {"refused, pause, timer off", Road::Refused, true, false, true},
      {"time-out, pause, timer off", Road::TimeOut, true, false, true},
      {"time-out, no pause, timer on", Road::TimeOut, false, true, true},
      {"time-out, no pause, timer off", Road::TimeOut, false, false, false},
      {"std::exception, pause, timer off", Road::Throws, true, false, true},
      {"std::exception, pause, timer on", Road::Throws, true, true, true},
      {"std::exception, no pause, timer off", Road::Throws, false, false, false},
      {"something else, pause, timer off", Road::ThrowsNoException, true, false, true},
  };
  // Keeps connects to kHanging hanging for the time-out cases, for the whole loop.
  k7test::HangingAddress hanging(kHanging);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A freshly built window per case, so no state from the previous case carries over.
    TForm1& form = RecreateConnectedForm(kInstrument);
    fake->SetReply(QStringLiteral("FFT;"), QStringLiteral("0"));
    // With the fake stopped, the connect is refused.
    if (c.road == Road::Refused) fake->Stop();
    // For the time-out road, the link's host is pointed at the hanging address.
    if (c.road == Road::TimeOut) form.IdTCPClientk7Q.Host = kHanging;
    form.TimerBusy.SetEnabled(c.timerBefore);
    std::optional<bool> timerDuring;
    // The hook runs inside each exchange; the assert below requires that for every road, refused
    // and time-out included. It records the poll state at that moment and raises for the throwing
    // roads.
    k7test::ScriptedLink::DuringExchange() = [&](const QString&) {
      timerDuring = form.TimerBusy.Enabled();
      if (c.road == Road::Throws) throw std::runtime_error("link broke");
      if (c.road == Road::ThrowsNoException) throw NotAnException();
    };
    const bool throws = c.road == Road::Throws || c.road == Road::ThrowsNoException;
    bool thrown = false;
    try {
      const QString reply =
          form.SendCommand(QStringLiteral("FFT;"), form.InstrumentReachable, c.pause);
      // Only an answered exchange returns text; refused and timed-out ones return an empty string.
      EXPECT_EQ(reply, c.road == Road::Answer ? QStringLiteral("0") : QString());
    } catch (...) {
      thrown = true;
    }
    // The hook is cleared before any assert, so a failing case does not leave a throwing hook for
    // later cases or tests.
    k7test::ScriptedLink::DuringExchange() = {};
    EXPECT_EQ(thrown, throws);
    ASSERT_TRUE(timerDuring.has_value());
    // A paused exchange sees the poll off; otherwise it sees whatever was set before.
    EXPECT_EQ(*timerDuring, c.pause ? false : c.timerBefore);
    EXPECT_EQ(form.TimerBusy.Enabled(), c.timerAfter);
    if (!throws) {
      // After a finished exchange, InstrumentReachable is false only on the time-out road;
      // answered and refused exchanges leave it true.
      EXPECT_EQ(form.InstrumentReachable, c.road != Road::TimeOut);
    }
  }
}

// A click whose exchange throws shows the message, and the poll is on again.
TEST_F(WindowTest, AClickWhoseExchangeThrowsLeavesThePollOn) {
  TForm1& form = CreateConnectedForm(kInstrument);
  // Every exchange now throws, so the FFT button's handler fails in its exchange.
  k7test::ScriptedLink::DuringExchange() = [](const QString&) {
    throw std::runtime_error("link broke");
  };
  form.sbk7Q_FFT->click();
  k7test::ScriptedLink::DuringExchange() = {};
  // The error is recorded with a full stop added to the exception's text, and as an error rather
  // than a message.
  EXPECT_EQ(rec->Errors(), QStringList{QStringLiteral("link broke.")});
  EXPECT_TRUE(form.TimerBusy.Enabled());
}

// The global window is there while a window is, and only then: also a window whose
// start-up failed leaves nothing behind.
TEST_F(WindowTest, Form1IsClearedWhenTheWindowGoesOrFailsToBuild) {
  CreateConnectedForm(kInstrument);
  // form is the fixture's owner of the window; resetting it destroys the window.
  EXPECT_EQ(Form1, form.get());
  form.reset();
  EXPECT_EQ(Form1, nullptr);

  // The fake from the connected window is still listening at this address.
  UseAddress(kInstrument);
  fake->SetReply(QStringLiteral("VER?;"), QStringLiteral("x.1"));  // not a number
  // The conversion error leaves CreateForm, and the half-built window must not stay in Form1.
  EXPECT_THROW(CreateForm(), k7::EConvertError);
  EXPECT_EQ(Form1, nullptr);
  // Exactly the two queries in this order: nothing after the failed version step is sent.
  EXPECT_EQ(fake->Received(), (QStringList{QStringLiteral("FPRESET?;"), QStringLiteral("VER?;")}));
}

// ---------------------------------------------------------------------------------
// Handlers that raise

TEST_F(WindowTest, AHandlerThatRaisesShowsItsMessageAndTheLoopGoesOn) {
  // arrange prepares the fresh window and fake, act triggers the failing handler, error is the
  // expected text without its final full stop, and undone checks the state the failure left.
  struct Row {
    const char* what;
    std::function<void(TForm1&, k7test::ScriptedInstrument&)> arrange;
    std::function<void(TForm1&)> act;
    const char* error;
    std::function<void(TForm1&)> undone;  // what the rest of the handler would have done
  };
  const Row rows[] = {
      {"chart double click while the bottom axis refuses",
       [](TForm1& f, k7test::ScriptedInstrument&) {
         // A fixed bottom-axis range of 1 to 5. With it, the double-click handler raises the axis
         // error expected for this row.
         k7::TChartAxis& axis = f.Chart1->BottomAxis();
         axis.SetAutomatic(false);
         axis.SetMinimum(1);
         axis.SetMaximum(5);
       },
       [](TForm1& f) {
         // A real double click on the chart's drawing area.
         QWidget* area = f.Chart1->ChartView()->viewport();
         const QPointF at(area->width() / 2.0, area->height() / 2.0);
         // Press, release, double click and release, in the order a real double click delivers
         // them.
         QMouseEvent press(QEvent::MouseButtonPress, at, area->mapToGlobal(at), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
         QMouseEvent release(QEvent::MouseButtonRelease, at, area->mapToGlobal(at), Qt::LeftButton,
                             Qt::NoButton, Qt::NoModifier);
         QMouseEvent dbl(QEvent::MouseButtonDblClick, at, area->mapToGlobal(at), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
         QCoreApplication::sendEvent(area, &press);
         QCoreApplication::sendEvent(area, &release);
         QCoreApplication::sendEvent(area, &dbl);
         QCoreApplication::sendEvent(area, &release);
       },
       "Axis Minimum Value must be <= Maximum",
       [](TForm1& f) { EXPECT_EQ(f.Chart1->BottomAxis().Maximum(), 5); }},
      {"a click whose reply field is not a number",
       [](TForm1&, k7test::ScriptedInstrument& fake) {
         // The fourth field of the measurement reply is not a number.
         fake.SetReply(QStringLiteral("MEAS;1;"), QStringLiteral("100;1.5;200;zwei"));
       },
       [](TForm1& f) { f.sbk7QLeseAlleKanäle->click(); },
       "'zwei' is not a valid floating point value",
       [](TForm1& f) {
         // What the click did before the failure stays: the poll off, the read panel locked and
         // the status on Wait....
         EXPECT_FALSE(f.TimerBusy.Enabled());
         EXPECT_FALSE(f.paChartLesen->isEnabled());
         EXPECT_EQ(f.lbstatus->text(), QStringLiteral("Wait..."));
       }},
      {"a timer tick whose reply field is not a number",
       [](TForm1&, k7test::ScriptedInstrument& fake) {
         // The first field of the mode reply is "x", which is not an integer.
         fake.SetReply(QStringLiteral("MODE?;"), QStringLiteral("x;20;20000;1;1;0"));
       },
       [](TForm1& f) {
         // This starts the real timer. The wait lasts up to 5000 ms for the tick to switch the
         // timer off, then a short pump lets the error box be recorded.
         f.TimerBusy.SetEnabled(true);  // the timer itself, one second on the clock
         PumpUntil([&f] { return !f.TimerBusy.Enabled(); }, 5000);
         Pump(50);
       },
       "'x' is not a valid integer value for Integer type",
       // The tick switched its timer off first; it stays off.
       [](TForm1& f) { EXPECT_FALSE(f.TimerBusy.Enabled()); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh connected window for each row, shown and settled before the arrange step.
    TForm1& form = CreateConnectedForm(kInstrument);
    form.show();
    Pump(20);
    row.arrange(form, *fake);
    // Recordings are cleared after arrange, so boxes from start-up do not count.
    rec->Clear();
    row.act(form);
    // Exactly one error box with a full stop appended, and no message box.
    EXPECT_EQ(rec->Errors(), QStringList{Name(row.error) + QLatin1Char('.')});
    EXPECT_TRUE(rec->Messages().isEmpty());
    row.undone(form);

    // The loop goes on: queued events run and the next click is handled.
    bool ran = false;
    // The queued call runs when events are pumped, which shows that the failed handler left the
    // event loop working.
    QMetaObject::invokeMethod(
        &form, [&ran] { ran = true; }, Qt::QueuedConnection);
    Pump(20);
    EXPECT_TRUE(ran);
    fake->ClearReceived();
    // The failing click can leave the panels locked, so the button and its panel are enabled here
    // to let the click reach its handler.
    form.sbk7Q_AMPLA->setEnabled(true);
    form.paMessmode->setEnabled(true);
    form.sbk7Q_AMPLA->click();
    EXPECT_TRUE(fake->Received().contains(QStringLiteral("AMPLA;")));
    // this->form is the fixture's owner, not the local reference. Resetting it and the fake lets
    // the next row's CreateConnectedForm start from nothing.
    this->form.reset();
    fake.reset();
    rec->Clear();
  }
}

// ---------------------------------------------------------------------------------
// The handlers that do nothing

TEST_F(WindowTest, DoNothingHandlersChangeNothing) {
  TForm1& form = CreateConnectedForm(kInstrument);
  form.show();
  Pump(20);
  // Stored settings bytes, to prove no handler writes the file.
  const QByteArray iniBefore = IniBytes();

  // Typing in the file-name field runs its change handler for every key.
  const QStringList before = Snapshot(form);
  // The field gets focus, then each character is sent as a key press carrying that text, which the
  // line edit inserts.
  form.edFileSaveName->setFocus();
  for (QChar ch : QStringLiteral("Probe 1")) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(form.edFileSaveName, &press);
  }
  EXPECT_EQ(form.edFileSaveName->text(), QStringLiteral("Probe 1"));
  // The field starts empty, so clearing it restores the snapshot's text and leaves only what the
  // change handlers did to compare.
  form.edFileSaveName->clear();

  // A click into the address field.
  const QPoint at(5, 5);
  QMouseEvent press(QEvent::MouseButtonPress, at, form.edipk7Q->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, form.edipk7Q->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.edipk7Q, &press);
  QCoreApplication::sendEvent(form.edipk7Q, &release);

  // And the handler that no event calls.
  form.SpeedButton1Click(form.SpeedButton1);
  form.edFileSaveNameChange(form.edFileSaveName);
  form.edipk7QClick(form.edipk7Q);
  Pump(20);

  // Nothing visible changed, nothing went to the instrument, no box or clipboard entry appeared,
  // and the settings file is unchanged.
  EXPECT_EQ(Snapshot(form), before);
  EXPECT_TRUE(fake->Received().isEmpty());
  EXPECT_TRUE(rec->boxes.empty());
  EXPECT_TRUE(rec->clipboard.empty());
  EXPECT_EQ(IniBytes(), iniBefore);
}

// ---------------------------------------------------------------------------------
// The real program

class ProgramTest : public ::testing::Test {
 protected:
  // Every program run lives in this temporary home, so it must exist.
  void SetUp() override { ASSERT_TRUE(home.isValid()); }

  void WriteIni(const QByteArray& content) {
    // The settings file k7QR.ini is written directly into the temporary home.
    ASSERT_TRUE(k7test::WriteBytes(home.filePath(QStringLiteral("k7QR.ini")), content));
  }
  QByteArray IniBytes() const {
    return k7test::ReadBytes(home.filePath(QStringLiteral("k7QR.ini")));
  }

  struct Result {
    // The defaults describe a run that never finished; a program that fails to start returns them
    // unchanged.
    bool finished = false;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray stdErr;
  };

  // Runs the program in the temporary home on the offscreen platform with an English
  // locale; `extra` adds environment variables.
  Result Run(const QStringList& extra, int timeoutMs) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME and the XDG directories point into the temporary directories, so the run cannot read or
    // write the caller's own settings.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    // Removed so that the caller's setting does not reach the program.
    env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
    // An English C locale for both variables.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    // Removed so that an inherited value cannot close the program; the closing test passes it
    // explicitly through extra.
    env.remove(QStringLiteral("K7QR_AUTOCLOSE_MS"));
    // Each entry is split at its first '='; section(1) keeps everything after it.
    // "K7QR_AUTOCLOSE_MS=1500" gives the name K7QR_AUTOCLOSE_MS and the value "1500".
    for (const QString& kv : extra)
      env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    QProcess p;
    p.setProcessEnvironment(env);
    // K7QR_BINARY is a compile-time string holding the program's path.
    p.setProgram(QStringLiteral(K7QR_BINARY));
    p.start();
    Result r;
    // A program that does not start within 10 seconds yields the default Result.
    if (!p.waitForStarted(10000)) return r;
    r.finished = p.waitForFinished(timeoutMs);
    // A program still running at the limit is killed and given 5 seconds to end; finished stays
    // false, so the callers' asserts fail.
    if (!r.finished) {
      p.kill();
      p.waitForFinished(5000);
    }
    r.exitCode = p.exitCode();
    r.exitStatus = p.exitStatus();
    // Standard error is read after the process ended, so it holds everything the program wrote
    // there.
    r.stdErr = p.readAllStandardError();
    return r;
  }

  // Both directories are removed with the fixture, so each test starts with an empty home.
  QTemporaryDir home;
  QTemporaryDir runtime;
};

// A start-up step that raises ends the program before the window shows (the event loop
// never runs, so it ends by itself) with its class name and message.
TEST_F(ProgramTest, StartUpStepThatRaisesEndsWithStatus1) {
  // A fake instrument at the address reserved for the program's runs.
  k7test::FakeInstrument instrument(kProgramInstrument);
  // Both queries get replies; the version reply "x.1" is the one whose conversion fails.
  instrument.SetReply(QStringLiteral("FPRESET?;"), QStringLiteral("a;b;c;d;e;f"));
  instrument.SetReply(QStringLiteral("VER?;"), QStringLiteral("x.1"));
  // The settings point the program at the fake instrument.
  WriteIni("[System]\nIP=" + kProgramInstrument.toUtf8() + "\n");
  const QByteArray iniBefore = IniBytes();

  const Result r = Run({}, 20000);
  ASSERT_TRUE(r.finished);
  // A normal exit with code 1 means the program returned 1 itself rather than crashing.
  EXPECT_EQ(r.exitStatus, QProcess::NormalExit);
  EXPECT_EQ(r.exitCode, 1);
  // The output names the exception class and message, and the message names 'x', the part before
  // the dot.
  EXPECT_TRUE(r.stdErr.contains("EConvertError: 'x' is not a valid integer value for Integer type"))
      << r.stdErr.toStdString();
  EXPECT_EQ(instrument.Received(),
            (QStringList{QStringLiteral("FPRESET?;"), QStringLiteral("VER?;")}));
  EXPECT_EQ(IniBytes(), iniBefore);  // never closed, so never written
}

TEST_F(ProgramTest, ClosingTheWindowEndsWithStatus0AndWritesTheSettings) {
  WriteIni("[System]\nIP=" + kNoInstrument.toUtf8() + "\n");
  // The environment variable closes the window after 1500 ms; the run may take up to 20 seconds.
  const Result r = Run({QStringLiteral("K7QR_AUTOCLOSE_MS=1500")}, 20000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitStatus, QProcess::NormalExit);
  EXPECT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
  const QByteArray ini = IniBytes();
  // The rewritten file begins with the UTF-8 byte order mark, then the [System] section with the
  // unchanged IP line.
  EXPECT_TRUE(ini.startsWith("\xEF\xBB\xBF[System]\nIP=" + kNoInstrument.toUtf8() + "\n"))
      << ini.toStdString();
  // The smallest window's size and style 0 are written on close.
  EXPECT_TRUE(ini.contains("\nwidth=650\n")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("\nheight=350\n")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("\nStyle=0\n")) << ini.toStdString();
}

}  // namespace
