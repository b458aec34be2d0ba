// The chart in the window under every range and value the instrument can send: wide and
// narrow axis ranges one after another, huge and tiny values with automatic axes, legend
// texts of any length, the mouse zoom meeting the program's axis settings, and the
// automatic axes meeting the first chart-details read and the double click. Each case
// ends in the exact state of the window (axes, refusal or none, status, panels, poll) and
// a drawing with finite ranges and a bounded number of ticks.
#include <gtest/gtest.h>

#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QLineSeries>
#include <QMouseEvent>
#include <QValueAxis>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>

#include "axis_labels.h"
#include "chartview.h"
#include "guard.h"
#include "legend_check.h"
#include "loopback_plan.h"
#include "window_fixture.h"

// Readable failure messages for Qt strings.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.left(200).toStdString() << '"'; }
void PrintTo(const QStringList& l, std::ostream* os) {
  *os << "{\"" << l.join(QStringLiteral("\", \"")).left(400).toStdString() << "\"}";
}

namespace {

const QString kInstrument = k7test::LoopbackAddress("test_chart_window", 0);
const QString kDetails = QStringLiteral("CHARTDETAILS?;");

using k7test::Details;
using k7test::Meas;

// Curves for the six channels, channel 1 over 10 .. 20000 Hz.
const QStringList kCurves = {"10;-40;100;0;1000;30;20000;45", "50;1;60;2", "", "", "", ""};

// The axes as the rules see them.
struct Axes {
  bool bottomAutomatic;
  bool bottomLog;
  double bottomMin, bottomMax;
  bool leftAutomatic;
  double leftMin, leftMax;
  bool operator==(const Axes&) const = default;
};
void PrintTo(const Axes& a, std::ostream* os) {
  *os << "{bottom " << (a.bottomAutomatic ? "auto " : "") << (a.bottomLog ? "log " : "")
      << a.bottomMin << " .. " << a.bottomMax << ", left " << (a.leftAutomatic ? "auto " : "")
      << a.leftMin << " .. " << a.leftMax << "}";
}

// The window after a case: the error boxes it showed and what the Parts give.
struct WindowState {
  QStringList errors;
  QString status;
  bool panelsEnabled;
  bool poll;
  bool operator==(const WindowState&) const = default;
};
void PrintTo(const WindowState& s, std::ostream* os) {
  *os << "{errors {" << s.errors.join(QStringLiteral(", ")).toStdString() << "}, status "
      << s.status.toStdString() << ", panels " << (s.panelsEnabled ? "enabled" : "disabled")
      << ", poll " << (s.poll ? "on" : "off") << "}";
}

const WindowState kReadDone{{}, QStringLiteral("Ok"), true, true};

class ChartWindowTest : public k7test::WindowFixture {
 public:
  // The cases of the tables act through these.
  using WindowFixture::form;

  TForm1& Connect() { return RecreateConnectedForm(kInstrument); }

  k7::TChart& Chart() { return *form->Chart1; }
  QChart* QtChart() { return Chart().ChartView()->chart(); }

  // The six curves and the chart details set up at the fake, then a click on "XY"; the
  // poll goes off again afterwards so that no tick runs between the steps of a case.
  void ClickXy(const QStringList& curves, const QString& details) {
    for (int n = 1; n <= 6; ++n) fake->SetReply(Meas(n), curves.value(n - 1));
    fake->SetReply(kDetails, details);
    form->sbk7QLeseAlleKanäle->click();
    seenPoll = form->TimerBusy.Enabled();
    form->TimerBusy.SetEnabled(false);
  }
  void DoubleClick() { form->Chart1->OnDblClick(); }

  // The chart shown and laid out, so the mouse can zoom it.
  void Show() {
    form->show();
    QCoreApplication::processEvents();
    Chart().SyncNow();
  }
  // The viewport pixel of a value, through what the drawing shows now.
  QPoint Pixel(double x, double y) {
    Chart().SyncNow();
    const QRectF plot = QtChart()->plotArea();
    const auto [xlo, xhi] = Chart().DrawnXRange();
    const auto [ylo, yhi] = Chart().DrawnYRange();
    const bool log = Chart().BottomAxis().Logarithmic();
    const double fx = log ? (std::log10(x) - std::log10(xlo)) / (std::log10(xhi) - std::log10(xlo))
                          : (x - xlo) / (xhi - xlo);
    const double fy = (y - ylo) / (yhi - ylo);
    const QPointF p(plot.left() + fx * plot.width(), plot.bottom() - fy * plot.height());
    return Chart().ChartView()->mapFromScene(QtChart()->mapToScene(p));
  }
  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QWidget* viewport = Chart().ChartView()->viewport();
    QMouseEvent event(type, at, viewport->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
  }
  void Drag(QPoint from, QPoint to) {
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    Mouse(QEvent::MouseMove, to, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    Chart().SyncNow();
  }
  // A zoom by mouse to the rectangle between two values (top left, bottom right).
  void ZoomTo(double x1, double y1, double x2, double y2) { Drag(Pixel(x1, y1), Pixel(x2, y2)); }
  void UndoZoom() {
    const QRectF plot = QtChart()->plotArea();
    const QPoint mid = Chart().ChartView()->mapFromScene(QtChart()->mapToScene(plot.center()));
    Drag(mid, mid - QPoint(40, 40));
  }

  Axes AxesNow() {
    const k7::TChartAxis& b = Chart().BottomAxis();
    const k7::TChartAxis& l = Chart().LeftAxis();
    return {b.Automatic(), b.Logarithmic(), b.Minimum(), b.Maximum(),
            l.Automatic(), l.Minimum(),     l.Maximum()};
  }
  WindowState StateNow() {
    int enabled = 0;
    const QList<QWidget*> panels = form->ControlPanels();
    for (QWidget* panel : panels) enabled += panel->isEnabled();
    EXPECT_TRUE(enabled == 0 || enabled == panels.size()) << enabled << " panels enabled";
    return {rec->Errors(), form->lbstatus->text(), enabled == panels.size(), seenPoll};
  }

  // The drawing: finite ranges and at most a bounded number of ticks on both axes, and a
  // picture of the chart.
  void ExpectBoundedDrawing() {
    Chart().SyncNow();
    auto* left = qobject_cast<QValueAxis*>(QtChart()->axes(Qt::Vertical).value(0));
    ASSERT_NE(left, nullptr);
    ASSERT_TRUE(std::isfinite(left->max() - left->min()));
    ASSERT_LT(left->min(), left->max());
    // The frequency axis in use.
    QValueAxis* bottom = nullptr;
    for (QAbstractAxis* axis : QtChart()->axes(Qt::Horizontal))
      if (axis->isVisible()) bottom = qobject_cast<QValueAxis*>(axis);
    ASSERT_NE(bottom, nullptr);
    ASSERT_TRUE(std::isfinite(bottom->max() - bottom->min()));
    ASSERT_LT(bottom->min(), bottom->max());
    // Both axes show a bounded number of whole labels.
    QCoreApplication::processEvents();
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
      const QStringList shown = k7test::ShownAxisLabels(QtChart(), o);
      EXPECT_LE(shown.size(), k7::kMaxAxisTicks);
      for (const QString& label : shown) EXPECT_FALSE(label.contains(u'…')) << label.toStdString();
    }
    for (const QString& text : k7test::DrawnLegendTexts(Chart())) EXPECT_LE(text.size(), 400);
    EXPECT_FALSE(Chart().TeeCreateBitmap().isNull());
  }

  bool seenPoll = false;
};

struct ReplyCase {
  const char* name;
  std::function<void(ChartWindowTest&)> act;
  Axes axes;
  WindowState state;
  bool zoomed = false;
};

// The replies that used to freeze the window, exhaust its memory or crash it, and the
// refusals that came from the zoom or from the automatic axes: each ends in the state the
// program's rules give.
TEST_F(ChartWindowTest, RepliesOfEveryRange) {
  constexpr double kI32Min = -2147483648.0;
  const double kI32MaxAsSingle = double(2147483647.0f);  // the nearest single: 2^31
  const ReplyCase cases[] = {
      {"y -50..50, then -100000..100000",
       [](ChartWindowTest& t) {
         t.ClickXy(kCurves, Details());
         t.ClickXy(kCurves, Details({{4, "-100000"}, {5, "100000"}}));
       },
       {false, true, 5, 20000, false, -100000, 100000},
       kReadDone},
      {"y -50..50, then -1000000..1000000",
       [](ChartWindowTest& t) {
         t.ClickXy(kCurves, Details());
         t.ClickXy(kCurves, Details({{4, "-1000000"}, {5, "1000000"}}));
       },
       {false, true, 5, 20000, false, -1000000, 1000000},
       kReadDone},
      {"y -50..50, then the full 32-bit range",
       [](ChartWindowTest& t) {
         t.ClickXy(kCurves, Details());
         t.ClickXy(kCurves, Details({{4, "-2147483648"}, {5, "2147483647"}}));
       },
       {false, true, 5, 20000, false, kI32Min, kI32MaxAsSingle},
       kReadDone},
      {"linear x 0..100, then 0..1000000",
       [](ChartWindowTest& t) {
         t.ClickXy(kCurves, Details({{0, "0"}, {1, "100"}, {2, "0"}}));
         t.ClickXy(kCurves, Details({{0, "0"}, {1, "1000000"}, {2, "0"}}));
       },
       {false, false, 0, 1000000, false, -50, 50},
       kReadDone},
      {"three nested zooms, then undo",
       [](ChartWindowTest& t) {
         t.ClickXy(kCurves, Details());
         t.Show();
         t.ZoomTo(20, 40, 10000, -40);
         t.ZoomTo(50, 30, 5000, -30);
         t.ZoomTo(100, 20, 1000, -20);
         EXPECT_TRUE(t.Chart().Zoomed());
         t.UndoZoom();
         EXPECT_EQ(t.Chart().DrawnXRange(), std::make_pair(5.0, 20000.0));
         EXPECT_EQ(t.Chart().DrawnYRange(), std::make_pair(-50.0, 50.0));
       },
       {false, true, 5, 20000, false, -50, 50},
       kReadDone},
      {"+-1e307 with an empty chart-details reply",
       [](ChartWindowTest& t) {
         t.ClickXy({"100;-1e307;1000;1e307;", "", "", "", "", ""}, "");
         EXPECT_EQ(t.Chart().Series(1).Count(), 2);
         EXPECT_EQ(t.Chart().Series(1).YValue(1), 1e307);
       },
       {true, true, 100, 1000, true, -1e307, 1e307},
       kReadDone},
      {"+-1e308 with an empty chart-details reply",
       [](ChartWindowTest& t) {
         t.ClickXy({"100;-1e308;1000;1e308;", "", "", "", "", ""}, "");
       },
       {true, true, 100, 1000, true, -1e308, 1e308},
       kReadDone},
      {"1e17 and the next doubles with an empty chart-details reply",
       [](ChartWindowTest& t) {
         t.ClickXy({"10;1e17;20;100000000000000032", "", "", "", "", ""}, "");
       },
       {true, true, 10, 20, true, 1e17, 100000000000000032.0},
       kReadDone},
      {"legend texts of 100,000 and 10,000 characters",
       [](ChartWindowTest& t) {
         const QString huge(100000, u'L'), large(10000, u'M');
         t.ClickXy(kCurves, Details({{15, huge}, {16, large}}));
         EXPECT_EQ(t.form->ChartData.Messdata[1].stDataEnheit, huge);
         EXPECT_EQ(t.Chart().Series(1).LegendText(), huge);
         EXPECT_EQ(t.Chart().Series(2).LegendText(), large);
       },
       {false, true, 5, 20000, false, -50, 50},
       kReadDone},
      {"a zoom into y above 200, then XY",
       [](ChartWindowTest& t) {
         t.ClickXy(kCurves, Details({{4, "-50"}, {5, "1000"}}));
         t.Show();
         t.ZoomTo(100, 800, 1000, 300);
         EXPECT_GT(t.Chart().DrawnYRange().first, 200);
         t.ClickXy(kCurves, Details());
       },
       {false, true, 5, 20000, false, -50, 50},
       kReadDone},
      {"a zoom to x 1.15..5.6 after a chart-details read, then a double click",
       [](ChartWindowTest& t) {
         t.ClickXy(kCurves, Details({{0, "1"}, {1, "100"}}));
         t.Show();
         t.ZoomTo(1.15, 40, 5.6, -40);
         EXPECT_NEAR(t.Chart().DrawnXRange().first, 1.15, 0.05);
         EXPECT_NEAR(t.Chart().DrawnXRange().second, 5.6, 0.2);
         const auto zoomedY = t.Chart().DrawnYRange();
         t.DoubleClick();
         t.Chart().SyncNow();
         // The double click sets the frequency axis only: the zoomed left axis stays.
         EXPECT_EQ(t.Chart().DrawnXRange(), std::make_pair(10.0, 90000.0));
         EXPECT_EQ(t.Chart().DrawnYRange(), zoomedY);
       },
       {false, true, 10, 90000, false, -50, 50},
       kReadDone,
       true},
      {"a first read with x = -10 and the log flag on",
       [](ChartWindowTest& t) {
         t.ClickXy({"-10;1;100;2", "", "", "", "", ""}, Details());
       },
       {false, true, 5, 20000, false, -50, 50},
       kReadDone},
      {"a first read with x above 100000 and y above 200",
       [](ChartWindowTest& t) {
         t.ClickXy({"200000;300;300000;5000", "", "", "", "", ""}, Details());
       },
       {false, true, 5, 20000, false, -50, 50},
       kReadDone},
      {"no chart-details read yet, points above 90000, double click",
       [](ChartWindowTest& t) {
         t.ClickXy({"95000;1;99000;2", "", "", "", "", ""}, "");
         t.DoubleClick();
       },
       {true, true, 10, 90000, true, 1, 2},
       kReadDone},
      // The refusal the double click may still meet: before any chart-details read, with
      // points that end below 10 Hz.
      {"no chart-details read yet, points below 10, double click",
       [](ChartWindowTest& t) {
         t.ClickXy({"1;1;5;2", "", "", "", "", ""}, "");
         t.DoubleClick();
       },
       {true, true, 1, 5, true, 1, 2},
       {{"Axis Minimum Value must be <= Maximum."}, "Ok", true, true}},
      // The refusals the chart-details read keeps: after an earlier read set them up.
      {"a negative minimum, then log again",
       [](ChartWindowTest& t) {
         t.ClickXy(kCurves, Details({{0, "-5"}}));
         t.ClickXy(kCurves, Details());
       },
       {false, true, -5, 20000, false, -50, 50},
       {{"Logarithmic Axis Min and Max values should be >= 0."}, "Wait...", false, false}},
      {"y above 200, then another read",
       [](ChartWindowTest& t) {
         t.ClickXy(kCurves, Details({{4, "300"}, {5, "5000"}}));
         t.ClickXy(kCurves, Details());
       },
       {false, true, 5, 20000, false, 300, 5000},
       {{"Axis Maximum Value must be >= Minimum."}, "Wait...", false, false}},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    rec->Clear();
    c.act(*this);
    EXPECT_EQ(AxesNow(), c.axes);
    EXPECT_EQ(StateNow(), c.state);
    EXPECT_EQ(Chart().Zoomed(), c.zoomed);
    ExpectBoundedDrawing();
  }
}

// After a zoom, the read's new ranges are what the drawing shows: the read ends the zoom.
TEST_F(ChartWindowTest, AReadEndsTheZoom) {
  Connect();
  ClickXy(kCurves, Details());
  Show();
  ZoomTo(100, 40, 1000, -40);
  ASSERT_TRUE(Chart().Zoomed());
  ClickXy(kCurves, Details({{0, "20"}, {1, "40000"}, {4, "-70"}, {5, "70"}}));
  EXPECT_FALSE(Chart().Zoomed());
  EXPECT_EQ(Chart().DrawnXRange(), std::make_pair(10.0, 40000.0));
  EXPECT_EQ(Chart().DrawnYRange(), std::make_pair(-70.0, 70.0));
  EXPECT_EQ(rec->Errors(), QStringList());
}

// What the axes show after reads, a zoom and the double click, read from the drawing.
TEST_F(ChartWindowTest, AxisLabelsAfterReadsZoomAndDoubleClick) {
  Connect();
  Show();
  auto labels = [&](Qt::Orientation o) {
    Chart().SyncNow();
    QCoreApplication::processEvents();
    return k7test::ShownAxisLabels(QtChart(), o);
  };
  const QStringList readLeft = {"-40", "-20", "0", "20", "40"};
  struct Case {
    const char* name;
    QString min, max;
    QStringList bottom;
  };
  const Case cases[] = {
      {"2000 .. 5000 Hz", "2000", "5000", {"2000", "3000", "4000", "5000"}},
      {"20 .. 20000 Hz (from 10, as the read sets it)",
       "20",
       "20000",
       {"10", "100", "1000", "10000"}},
      {"5 .. 20000 Hz", "5", "20000", {"10", "100", "1000", "10000"}},
      {"1000 .. 2000 Hz", "1000", "2000", {"1000", "1500", "2000"}},
      {"10 .. 100000 Hz", "10", "100000", {"10", "100", "1000", "10000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClickXy(kCurves, Details({{0, c.min}, {1, c.max}}));
    EXPECT_EQ(labels(Qt::Horizontal), c.bottom);
    EXPECT_EQ(labels(Qt::Vertical), readLeft);
  }

  // A zoom into the upper part of the plot, then the double click: the frequency axis
  // shows 10 .. 90000 Hz, the left axis keeps the zoom's labels.
  ClickXy(kCurves, Details({{0, "20"}, {1, "20000"}}));
  ZoomTo(100, 45, 1000, 10);
  const QStringList zoomedLeft = labels(Qt::Vertical);
  EXPECT_NE(zoomedLeft, readLeft);
  EXPECT_GE(zoomedLeft.size(), 2);
  DoubleClick();
  EXPECT_EQ(labels(Qt::Horizontal), QStringList({"10", "100", "1000", "10000"}));
  EXPECT_EQ(labels(Qt::Vertical), zoomedLeft);
  // The next read sets both axes.
  ClickXy(kCurves, Details({{0, "2000"}, {1, "5000"}}));
  EXPECT_EQ(labels(Qt::Horizontal), QStringList({"2000", "3000", "4000", "5000"}));
  EXPECT_EQ(labels(Qt::Vertical), readLeft);
  EXPECT_EQ(rec->Errors(), QStringList());
}

}  // namespace

// Six data texts for the chart-details reply (fields 15 .. 20).
QString DetailsWithTexts(const QStringList& texts) {
  return Details({{15, texts[0]},
                  {16, texts[1]},
                  {17, texts[2]},
                  {18, texts[3]},
                  {19, texts[4]},
                  {20, texts[5]}});
}

// What the legend shows after reads, at a common window size and at the smallest: each
// text whole at the legend's size, on as many rows as the texts take; an emptied text
// leaves its entry empty; only a text too long for a row of its own is cut.
TEST_F(ChartWindowTest, LegendShowsTheReadsTexts) {
  QStringList thirty, phonetic = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"};
  for (int ch = 1; ch <= 6; ++ch)
    thirty << QStringLiteral("Ch%1 Mic A 94 dB SPL left front").arg(ch);
  QStringList emptied = phonetic;
  emptied[1] = QString();
  QStringList huge = thirty, seventy;
  huge[3] = QString(100000, u'L');
  for (int ch = 1; ch <= 6; ++ch)
    seventy << QStringLiteral(
                   "Channel %1 measurement microphone A at 94 dB SPL left front row seat")
                   .arg(ch);
  const QSize common(1000, 640), smallest(650, 350);
  struct Case {
    const char* name;
    QSize window;
    QStringList first, second;  // the data texts of two reads one after the other
    int cut;                    // entries drawn cut short; -1: some
  };
  const Case cases[] = {
      {"six 30-character texts at 1000 x 640", common, phonetic, thirty, 0},
      {"six 30-character texts at 650 x 350", smallest, phonetic, thirty, 0},
      {"an emptied text at 1000 x 640", common, phonetic, emptied, 0},
      {"an emptied text at 650 x 350", smallest, thirty, emptied, 0},
      {"100,000 characters at 650 x 350", smallest, thirty, huge, 1},
      {"six 70-character texts at 1000 x 640", common, thirty, seventy, 0},
      {"six 70-character texts at 650 x 350, past the rows' bound", smallest, thirty, seventy, -1},
  };
  const QStringList points(6, QStringLiteral("100;1;1000;2"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    form->resize(c.window);
    Show();
    ASSERT_EQ(form->size(), c.window);
    ClickXy(points, DetailsWithTexts(c.first));
    ClickXy(points, DetailsWithTexts(c.second));
    QCoreApplication::processEvents();
    for (int ch = 1; ch <= 6; ++ch) EXPECT_EQ(Chart().Series(ch).LegendText(), c.second[ch - 1]);
    EXPECT_EQ(Chart().LegendFont().pixelSize(), 12);
    const k7test::LegendCount count = k7test::CheckDrawnLegend(Chart());
    if (c.cut >= 0) {
      EXPECT_EQ(count.cut, c.cut);
    } else {
      EXPECT_GT(count.cut, 0);
    }
    if (c.cut == 0) {
      EXPECT_EQ(k7test::DrawnLegendTexts(Chart()), c.second);
    }
  }
}
