// The program's main road as the window does it: the mode report of the poll, the
// channel curves, the chart details and the XY read around them, and the channel view
// (channel boxes, legend switch, "All", "Active", double click), against a scripted
// fake instrument.
//
// Handlers that raise run inside k7::Guarded, as the event loop runs them, so the error
// box text ("message.") is what the user would see.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTimer>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include "guard.h"
#include "loopback_plan.h"
#include "textrules.h"
#include "window_fixture.h"

// Readable failure messages for Qt strings.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(const QStringList& l, std::ostream* os) {
  *os << "{\"" << l.join(QStringLiteral("\", \"")).toStdString() << "\"}";
}

namespace {

using k7test::FakeResponse;

const QString kInstrument = k7test::LoopbackAddress("test_curves", 0);

const QString kMode = QStringLiteral("MODE?;");
const QString kDetails = QStringLiteral("CHARTDETAILS?;");
const QStringList kCurveRead = {"MEAS;1;", "MEAS;2;", "MEAS;3;",       "MEAS;4;",
                                "MEAS;5;", "MEAS;6;", "CHARTDETAILS?;"};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kYellow = 0xFFFFFF00;

using Points = std::vector<std::pair<double, double>>;

using k7test::Details;
using k7test::Meas;

// Curves for the six channels: channels 3, 5 and 6 without points.
const QStringList kSomeCurves = {"100;1;200;2", "100;3", "", "50;4;60;5;70;6", "", ""};
const QStringList kSomeLegends = {"d1", "d2", "no data", "d4", "no data", "no data"};

// The state of the channel view at one moment.
struct ViewState {
  QString event;    // what just changed ("Ch5 off", "Legend on"); empty for a plain look
  bool boxShown;    // the legend check box is visible
  bool boxChecked;  // ... and checked
  bool legend;      // the chart legend is visible
  QString active;   // Series1..6 active, as "101000"
  bool operator==(const ViewState&) const = default;
};
void PrintTo(const ViewState& s, std::ostream* os) {
  *os << "{" << s.event.toStdString() << ": box " << (s.boxShown ? "shown" : "hidden") << ", "
      << (s.boxChecked ? "checked" : "unchecked") << ", legend " << (s.legend ? "on" : "off")
      << ", active " << s.active.toStdString() << "}";
}

class CurvesTest : public k7test::WindowFixture {
 protected:
  // A fresh window connected to a fresh good instrument.
  TForm1& Connect() { return RecreateConnectedForm(kInstrument); }

  // Runs `handler` as the event loop would; returns the error boxes it showed.
  QStringList Guard(const std::function<void()>& handler) {
    rec->Clear();
    k7::Guarded(handler);
    return rec->Errors();
  }

  QStringList ReadModeWith(const QString& reply) {
    fake->SetReply(kMode, reply);
    return Guard([this] { form->ReadMode(); });
  }
  QStringList ReadChannelWith(int channel, const QString& reply) {
    fake->SetReply(Meas(channel), reply);
    return Guard([this, channel] { form->ReadChannel(quint8(channel)); });
  }
  // The six channel reads, one after another, as the XY read makes them.
  void ReadCurves(const QStringList& replies) {
    for (int n = 1; n <= 6; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(ReadChannelWith(n, replies.value(n - 1)), QStringList());
    }
  }
  QStringList ReadDetailsWith(const QString& reply) {
    fake->SetReply(kDetails, reply);
    return Guard([this] { form->ReadChartDetails(); });
  }
  // The six curves and the chart details set up at the fake, then a click on "XY".
  QStringList ClickXy(const QStringList& curves, const QString& details) {
    for (int n = 1; n <= 6; ++n) fake->SetReply(Meas(n), curves.value(n - 1));
    fake->SetReply(kDetails, details);
    rec->Clear();
    form->sbk7QLeseAlleKanäle->click();
    return rec->Errors();
  }

  Points PointsOf(int channel) const {
    Points out;
    for (const auto& p : form->Chart1->Series(channel).Points()) out.emplace_back(p.x, p.y);
    return out;
  }
  int Count(int channel) const { return form->ChartData.Messdata[channel].ArrMessdatenVorhanden; }
  QStringList Legends() const {
    QStringList out;
    for (int n = 1; n <= 6; ++n) out << form->Chart1->Series(n).LegendText();
    return out;
  }
  k7::TChartAxis& Bottom() { return form->Chart1->BottomAxis(); }
  k7::TChartAxis& Left() { return form->Chart1->LeftAxis(); }

  // True when every control panel is enabled, false when every one is disabled; a mixed
  // state fails the test.
  bool PanelsEnabled() const {
    int enabled = 0;
    const QList<QWidget*> panels = form->ControlPanels();
    for (QWidget* panel : panels) enabled += panel->isEnabled();
    EXPECT_TRUE(enabled == 0 || enabled == panels.size()) << enabled << " panels enabled";
    return enabled == panels.size();
  }

  QList<QCheckBox*> Boxes() const {
    return {form->ChartCh1, form->ChartCh2, form->ChartCh3,
            form->ChartCh4, form->ChartCh5, form->ChartCh6};
  }
  ViewState Look(const QString& event = QString()) const {
    QString active;
    for (int n = 1; n <= 6; ++n) active += form->Chart1->Series(n).Active() ? u'1' : u'0';
    return {event, !form->cbChartLegendOnOff->isHidden(), form->cbChartLegendOnOff->isChecked(),
            form->Chart1->Model().LegendVisible(), active};
  }
  QString CheckedBoxes() const {
    QString out;
    for (const QCheckBox* box : Boxes()) out += box->isChecked() ? u'1' : u'0';
    return out;
  }
  // Records the view after every change of a channel box or the legend box, once the
  // window's own change handler has run (it was connected first).
  void WatchView() {
    for (const QMetaObject::Connection& c : watching) QObject::disconnect(c);
    watching.clear();
    viewLog.clear();
    const QList<QCheckBox*> boxes = Boxes();
    for (int n = 1; n <= 6; ++n)
      watching << QObject::connect(
          boxes[n - 1], &QCheckBox::toggled, form.get(), [this, n](bool on) {
            viewLog.push_back(Look(QStringLiteral("Ch%1 %2").arg(n).arg(on ? "on" : "off")));
          });
    watching << QObject::connect(
        form->cbChartLegendOnOff, &QCheckBox::toggled, form.get(), [this](bool on) {
          viewLog.push_back(Look(QStringLiteral("Legend %1").arg(on ? "on" : "off")));
        });
  }

  std::vector<ViewState> viewLog;
  QList<QMetaObject::Connection> watching;
};

// ---------------------------------------------------------------------------------
// The mode report

struct ModeStep {
  const char* reply;
  const char* error;  // the error box, or "" for none
  quint8 mode;
  qint32 fmin, fmax;
  quint8 channel;
  bool freq, z;
  const char* modeLabel;
  const char* range;
  const char* freqCaption;
  const char* zCaption;
  int comboIndex;
};

// One run of replies in order: each step starts from what the step before it left.
TEST_F(CurvesTest, ModeRepliesInOneRun) {
  Connect();
  const ModeStep steps[] = {
      // Fewer than six fields: nothing changes, the preselection is not used up.
      {"1;40;40000;4;1", "", 0, 0, 0, 0, false, false, "Mode", "fmin/fmax", "Freq", "Z", -1},
      {"", "", 0, 0, 0, 0, false, false, "Mode", "fmin/fmax", "Freq", "Z", -1},
      {"1;20;20000;1;1;0", "", 1, 20, 20000, 1, true, false, "Acoustic", "20/20000", "Freq*", "Z",
       0},
      // Seven fields (final ";"): as the six; a later channel does not move the combo.
      {"9;30;30000;3;0;0;", "", 9, 30, 30000, 3, false, false, "FFT", "30/30000", "Freq", "Z", 0},
      // Empty fmin and fmax keep their values and show them again.
      {"5;;;2;0;1", "", 5, 30, 30000, 2, false, true, "Z", "30/30000", "Freq", "Z*", 0},
      // Six fields, the last empty: five values stored, then the error; no control changes.
      {"9;20;20000;3;0;", "'' is not a valid integer value for Integer type.", 9, 20, 20000, 3,
       false, true, "Z", "30/30000", "Freq", "Z*", 0},
      {"3;7;2k;1;0;0", "'2k' is not a valid integer value for Integer type.", 3, 7, 20000, 3, false,
       true, "Z", "30/30000", "Freq", "Z*", 0},
      {"x;1;2;3;4;5", "'x' is not a valid integer value for Integer type.", 3, 7, 20000, 3, false,
       true, "Z", "30/30000", "Freq", "Z*", 0},
      {"1;40;40000;4;1", "", 3, 7, 20000, 3, false, true, "Z", "30/30000", "Freq", "Z*", 0},
      {"2;20;20000;1;0;0", "", 2, 20, 20000, 1, false, false, "unknown 2", "20/20000", "Freq", "Z",
       0},
      {"7;20;20000;1;0;0", "", 7, 20, 20000, 1, false, false, "unknown 7", "20/20000", "Freq", "Z",
       0},
      {"0;20;20000;1;0;0", "", 0, 20, 20000, 1, false, false, "unknown 0", "20/20000", "Freq", "Z",
       0},
      // Low 8 bits only, no range test, negative limits shown with their sign.
      {"257;-20;5;-1;2;-3", "", 1, -20, 5, 255, true, true, "Acoustic", "-20/5", "Freq*", "Z*", 0},
      {"12; 1;0x10;6;0;0", "", 12, 1, 16, 6, false, false, "RLC", "1/16", "Freq", "Z", 0},
      {"1;20;20000;1;1;0 ", "'0 ' is not a valid integer value for Integer type.", 1, 20, 20000, 1,
       true, false, "RLC", "1/16", "Freq", "Z", 0},
  };
  for (const ModeStep& s : steps) {
    SCOPED_TRACE(s.reply);
    fake->ClearReceived();
    const QStringList errors = ReadModeWith(QString::fromUtf8(s.reply));
    EXPECT_EQ(errors, *s.error ? QStringList{QString::fromUtf8(s.error)} : QStringList());
    EXPECT_EQ(fake->Received(), QStringList{kMode});
    EXPECT_EQ(form->InstrMode, s.mode);
    EXPECT_EQ(form->InstrFmin, s.fmin);
    EXPECT_EQ(form->InstrFmax, s.fmax);
    EXPECT_EQ(form->InstrChannel, s.channel);
    EXPECT_EQ(form->FreqViewActive, s.freq);
    EXPECT_EQ(form->ZViewActive, s.z);
    EXPECT_EQ(form->lbMessmode->text(), s.modeLabel);
    EXPECT_EQ(form->lbfminfmax->text(), s.range);
    EXPECT_EQ(form->sbk7Q_xyviewFreq->text(), s.freqCaption);
    EXPECT_EQ(form->sbk7Q_xyviewZ->text(), s.zCaption);
    EXPECT_EQ(form->cbMesskanal->currentIndex(), s.comboIndex);
  }
  EXPECT_EQ(form->cbMesskanal->currentText(), "1");
}

struct ComboCase {
  const char* name;
  const char* first;
  int afterFirst;  // combo index after the first reply
  int tag;         // the combo's Tag after the first reply
  int userIndex;   // what the user chooses in between (-2: nothing)
  const char* second;
  int afterSecond;
};

// The combo follows the instrument's channel once per run: at the first reply that gets
// through the conversion.
TEST_F(CurvesTest, ChannelPreselectionOncePerRun) {
  const ComboCase cases[] = {
      {"channel 1 first", "1;20;20000;1;1;0", 0, 1, -2, "1;20;20000;5;1;0", 0},
      {"channel 6 first", "1;20;20000;6;1;0", 5, 1, -2, "1;20;20000;2;1;0", 5},
      {"channel 0 uses it up", "1;20;20000;0;1;0", -1, 1, -2, "1;20;20000;4;1;0", -1},
      // Beyond the six items: no selection, and nothing fails.
      {"channel 9 uses it up", "1;20;20000;9;1;0", -1, 1, -2, "1;20;20000;2;1;0", -1},
      {"a refused reply leaves it", "1;20;20000;3;1;", -1, 0, -2, "1;20;20000;3;1;0", 2},
      {"five fields leave it", "1;20;20000;3;1", -1, 0, -2, "1;20;20000;2;1;0", 1},
      {"the user's choice stays", "1;20;20000;1;1;0", 0, 1, 4, "1;20;20000;2;1;0", 4},
  };
  for (const ComboCase& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    ReadModeWith(QString::fromUtf8(c.first));
    EXPECT_EQ(form->cbMesskanal->currentIndex(), c.afterFirst);
    EXPECT_EQ(k7::Tag(form->cbMesskanal), c.tag);
    if (c.userIndex != -2) form->cbMesskanal->setCurrentIndex(c.userIndex);
    EXPECT_EQ(ReadModeWith(QString::fromUtf8(c.second)), QStringList());
    EXPECT_EQ(form->cbMesskanal->currentIndex(), c.afterSecond);
    EXPECT_EQ(k7::Tag(form->cbMesskanal), 1);
  }
}

// ---------------------------------------------------------------------------------
// Curve replies through the channel read

struct CurveCase {
  const char* name;
  QChar separator;
  QString reply;
  Points points;
  int count;
  QString error;  // the error box, or empty
};

TEST_F(CurvesTest, CurveReplies) {
  Connect();
  const int kOld = 6;  // the count of the read before each case: three points
  const CurveCase cases[] = {
      {"two pairs and a final ;", u'.', "100;1.5;200;2.5;", {{100, 1.5}, {200, 2.5}}, 4, {}},
      {"three fields: the third is never converted", u'.', "100;1.5;any text", {{100, 1.5}}, 2, {}},
      {"a missing y after two pairs",
       u'.',
       "100;1.5;200;2.5;300;",
       {{100, 1.5}, {200, 2.5}},
       kOld,
       "'' is not a valid floating point value."},
      {"a bad x after one pair",
       u'.',
       "100;1.5;abc;2",
       {{100, 1.5}},
       kOld,
       "'abc' is not a valid floating point value."},
      {"descending x end ascending",
       u'.',
       "300;3;200;2;100;1;50;0",
       {{50, 0}, {100, 1}, {200, 2}, {300, 3}},
       8,
       {}},
      {"equal x keep their order of arrival",
       u'.',
       "200;1;100;2;200;3;100;4",
       {{100, 2}, {100, 4}, {200, 1}, {200, 3}},
       8,
       {}},
      {"blanks around numbers", u'.', " 100 ;  +1.5e2 ", {{100, 150}}, 2, {}},
      {"a tab is refused", u'.', "100;\t2", {}, kOld, "'\t2' is not a valid floating point value."},
      {"inf in any letter case", u'.', "inf;1;5;-iNf", {{5, -kInf}, {kInf, 1}}, 4, {}},
      {"point system, comma value",
       u'.',
       "1,5;2",
       {},
       kOld,
       "'1,5' is not a valid floating point value."},
      {"comma system, comma values", u',', "1,5;2,25", {{1.5, 2.25}}, 2, {}},
      {"comma system, point value",
       u',',
       "1;2;3.5;4",
       {{1, 2}},
       kOld,
       "'3.5' is not a valid floating point value."},
      {"an empty reply", u'.', "", {}, 0, {}},
      {"two empty fields", u'.', ";", {}, kOld, "'' is not a valid floating point value."},
      // One field: converted as x, no point, count 0.
      {"one number", u'.', "42", {}, 0, {}},
      {"one field, not a number",
       u'.',
       "abc",
       {},
       kOld,
       "'abc' is not a valid floating point value."},
      {"a busy reply comes as its second field", u'.', "BUSY;12", {}, 0, {}},
      {"a busy reply with a word",
       u'.',
       "BUSY;x;1",
       {},
       kOld,
       "'x' is not a valid floating point value."},
  };
  for (const CurveCase& c : cases) {
    SCOPED_TRACE(c.name);
    k7::SetDecimalSeparator(u'.');
    ASSERT_EQ(ReadChannelWith(2, QStringLiteral("1;1;2;2;3;3")), QStringList());
    ASSERT_EQ(Count(2), kOld);
    k7::SetDecimalSeparator(c.separator);
    fake->ClearReceived();
    const QStringList errors = ReadChannelWith(2, c.reply);
    EXPECT_EQ(errors, c.error.isEmpty() ? QStringList() : QStringList{c.error});
    EXPECT_EQ(fake->Received(), QStringList{Meas(2)});
    EXPECT_EQ(PointsOf(2), c.points);
    EXPECT_EQ(Count(2), c.count);
  }
}

// Every channel read sets the line width of all six series, also one that then fails.
TEST_F(CurvesTest, ChannelReadSetsTheLineWidthOfAllSeries) {
  Connect();
  for (int n = 1; n <= 6; ++n) form->Chart1->Series(n).SetLineWidth(1.0);
  EXPECT_EQ(ReadChannelWith(4, QStringLiteral("x;1")),
            QStringList{"'x' is not a valid floating point value."});
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(form->Chart1->Series(n).LineWidth(), 2.0) << n;
}

// ---------------------------------------------------------------------------------
// Chart details

struct DetailsCase {
  const char* name;
  QString reply;
  float siMinX, siMaxX;
  double axisMin, axisMax;
  bool log;
};

TEST_F(CurvesTest, ChartDetailsFrequencyAxis) {
  Connect();
  ReadCurves(kSomeCurves);
  const DetailsCase cases[] = {
      {"max 5", Details({{1, "5"}}), 5, 95000, 5, 95000, true},
      {"max 0", Details({{1, "0"}}), 5, 95000, 5, 95000, true},
      {"max -20", Details({{1, "-20"}}), 5, 95000, 5, 95000, true},
      {"max 9", Details({{0, "0"}, {1, "9"}}), 0, 95000, 0, 95000, true},
      {"max 10", Details({{0, "10"}, {1, "10"}}), 10, 10, 10, 10, true},
      {"min 11", Details({{0, "11"}}), 11, 20000, 11, 20000, true},
      {"min 12", Details({{0, "12"}}), 12, 20000, 10, 20000, true},
      {"min 99", Details({{0, "99"}}), 99, 20000, 10, 20000, true},
      {"min 100", Details({{0, "100"}}), 100, 20000, 100, 20000, true},
      {"min 110", Details({{0, "110"}}), 110, 20000, 110, 20000, true},
      {"min 111", Details({{0, "111"}}), 111, 20000, 100, 20000, true},
      {"min 999", Details({{0, "999"}}), 999, 20000, 100, 20000, true},
      {"min 1000", Details({{0, "1000"}}), 1000, 20000, 1000, 20000, true},
      {"min 0", Details({{0, "0"}}), 0, 20000, 0, 20000, true},
      {"log 0", Details({{2, "0"}}), 5, 20000, 5, 20000, false},
      {"log 1", Details({{2, "1"}}), 5, 20000, 5, 20000, true},
      {"log empty", Details({{2, ""}}), 5, 20000, 5, 20000, true},
      {"log 00", Details({{2, "00"}}), 5, 20000, 5, 20000, true},
      {"log blank 0", Details({{2, " 0"}}), 5, 20000, 5, 20000, true},
      {"linear again", Details({{0, "500"}, {1, "40000"}, {2, "0"}}), 500, 40000, 100, 40000,
       false},
  };
  for (const DetailsCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake->ClearReceived();
    EXPECT_EQ(ReadDetailsWith(c.reply), QStringList());
    EXPECT_EQ(fake->Received(), QStringList{kDetails});
    EXPECT_EQ(form->ChartData.siMinX, c.siMinX);
    EXPECT_EQ(form->ChartData.siMaxX, c.siMaxX);
    EXPECT_FALSE(Bottom().Automatic());
    EXPECT_EQ(Bottom().Minimum(), c.axisMin);
    EXPECT_EQ(Bottom().Maximum(), c.axisMax);
    EXPECT_EQ(Bottom().Logarithmic(), c.log);
    EXPECT_FALSE(Left().Automatic());
    EXPECT_EQ(Left().Minimum(), -50);
    EXPECT_EQ(Left().Maximum(), 50);
    EXPECT_EQ(Legends(), kSomeLegends);
  }
}

TEST_F(CurvesTest, ChartDetailsStoreEveryField) {
  Connect();
  ReadCurves(kSomeCurves);
  EXPECT_EQ(ReadDetailsWith(Details({{3, "kHz"},
                                     {4, "-30"},
                                     {5, "70"},
                                     {6, "16777217"},
                                     {7, "$10"},
                                     {8, "x"},
                                     {17, "left as sent"},
                                     {21, "257"},
                                     {22, "-1"},
                                     {26, " 0x7F"}})),
            QStringList());
  const k7::TChartData& d = form->ChartData;
  EXPECT_EQ(d.stxEinheit, "kHz");
  EXPECT_EQ(d.siMinY1, -30.0f);
  EXPECT_EQ(d.siMaxY1, 70.0f);
  EXPECT_EQ(d.siMinY2, 16777216.0f);  // the nearest single
  EXPECT_EQ(d.siMaxY2, 16.0f);
  EXPECT_TRUE(d.boY2Aktiv);
  EXPECT_TRUE(d.boXLogSkalierung);
  const quint8 axes[] = {1, 255, 1, 2, 1, 127};
  const char* const shortTexts[] = {"k1", "k2", "k3", "k4", "k5", "k6"};
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(d.Messdata[n].stKurztext, shortTexts[n - 1]);
    EXPECT_EQ(d.Messdata[n].byYAchse, axes[n - 1]);
    // A channel without points carries "no data" in the record itself.
    EXPECT_EQ(d.Messdata[n].stDataEnheit, kSomeLegends[n - 1]);
  }
  EXPECT_EQ(Left().Minimum(), -30);
  EXPECT_EQ(Left().Maximum(), 70);
}

// Exactly the channels without points read "no data"; a channel with points and an empty
// data text shows an empty legend.
TEST_F(CurvesTest, ChartDetailsLegends) {
  Connect();
  ReadCurves({"", "1;1", "1;1;2;2;3", "", "5;5", ""});
  EXPECT_EQ(ReadDetailsWith(Details({{16, ""}, {18, "dB"}})), QStringList());
  EXPECT_EQ(Legends(), QStringList({"no data", "", "d3", "no data", "d5", "no data"}));
  EXPECT_EQ(form->ChartData.Messdata[4].stDataEnheit, "no data");

  // An empty reply after reads without points leaves the legends, the record and the axes.
  ReadCurves({"", "", "", "", "", ""});
  EXPECT_EQ(ReadDetailsWith(QString()), QStringList());
  EXPECT_EQ(Legends(), QStringList({"no data", "", "d3", "no data", "d5", "no data"}));
  EXPECT_EQ(form->ChartData.Messdata[2].stDataEnheit, "");
  EXPECT_EQ(form->ChartData.siMinX, 5.0f);
  EXPECT_EQ(Bottom().Minimum(), 5);
  EXPECT_EQ(Bottom().Maximum(), 20000);
  EXPECT_EQ(Left().Minimum(), -50);

  // The next reply that comes puts "no data" on all six.
  EXPECT_EQ(ReadDetailsWith(Details()), QStringList());
  EXPECT_EQ(Legends(), QStringList(6, QStringLiteral("no data")));
}

// A final ";" (28 fields) reads like the 27 fields without it.
TEST_F(CurvesTest, ChartDetailsWithAFinalSeparator) {
  Connect();
  ReadCurves(kSomeCurves);
  const QString reply = Details({{0, "300"}, {1, "30000"}, {2, "0"}, {3, "V"}, {20, "last"}});
  for (const QString& sent : {reply, reply + u';'}) {
    SCOPED_TRACE(sent.count(u';') + 1);
    ASSERT_EQ(ReadDetailsWith(Details()), QStringList());  // back to the defaults
    EXPECT_EQ(ReadDetailsWith(sent), QStringList());
    EXPECT_EQ(form->ChartData.stxEinheit, "V");
    EXPECT_EQ(form->ChartData.siMinX, 300.0f);
    EXPECT_EQ(form->ChartData.Messdata[6].byYAchse, 2);
    EXPECT_FALSE(Bottom().Logarithmic());
    EXPECT_EQ(Bottom().Minimum(), 100);
    EXPECT_EQ(Bottom().Maximum(), 30000);
    EXPECT_EQ(Legends(), kSomeLegends);
  }
}

struct RefusalCase {
  const char* name;
  QString first;
  bool doubleClickBetween;
  QString second;
  const char* error;  // "" when the second read goes through
  double bottomMin, bottomMax;
  bool bottomLog;
  double leftMin, leftMax;
};

// A read that the axes refuse: the record holds the whole reply, the legends are set,
// and the axis settings up to the refused one stay in force.
TEST_F(CurvesTest, ChartDetailsRefusedOnTheSecondRead) {
  // The second read's legend texts, so that a set legend is told from an old one.
  auto second = [](std::initializer_list<std::pair<int, QString>> changes) {
    QList<std::pair<int, QString>> all{{3, "V"}, {15, "n1"}, {16, "n2"}, {18, "n4"}};
    for (const auto& c : changes) all << c;
    QStringList f = Details().split(u';');
    for (const auto& [index, value] : all) f[index] = value;
    return f.join(u';');
  };
  const RefusalCase cases[] = {
      {"negative minimum, then log", Details({{0, "-5"}}), false, second({{0, "5"}, {1, "30000"}}),
       "Logarithmic Axis Min and Max values should be >= 0.", -5, 20000, true, -50, 50},
      {"negative minimum, double click, then log", Details({{0, "-5"}}), true,
       second({{0, "5"}, {1, "30000"}}), "", 5, 30000, true, -50, 50},
      {"negative minimum, then linear", Details({{0, "-5"}}), false,
       second({{0, "5"}, {1, "30000"}, {2, "0"}}), "", 5, 30000, false, -50, 50},
      {"minimum above 100000", Details({{0, "200000"}, {1, "300000"}}), false, second({}),
       "Axis Maximum Value must be >= Minimum.", 200000, 300000, true, -50, 50},
      {"y range above 200", Details({{4, "300"}, {5, "5000"}}), false, second({{0, "30"}}),
       "Axis Maximum Value must be >= Minimum.", 10, 20000, true, 300, 5000},
      {"minimum above maximum", Details({{0, "40"}, {1, "40000"}}), false,
       second({{0, "30000"}, {1, "20000"}}), "Axis Minimum Value must be <= Maximum.", 10, 20000,
       true, -50, 50},
      {"y maximum below -200", Details(), false, second({{4, "-300"}, {5, "-250"}}),
       "Axis Maximum Value must be >= Minimum.", 5, 20000, true, -200, 200},
      {"y minimum above y maximum", Details(), false, second({{4, "60"}, {5, "50"}}),
       "Axis Minimum Value must be <= Maximum.", 5, 20000, true, -200, 50},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    ReadCurves(kSomeCurves);
    ASSERT_EQ(ReadDetailsWith(c.first), QStringList());
    if (c.doubleClickBetween) form->Chart1->OnDblClick();
    ASSERT_EQ(rec->Errors(), QStringList());
    const QStringList errors = ReadDetailsWith(c.second);
    EXPECT_EQ(errors, *c.error ? QStringList{QString::fromUtf8(c.error)} : QStringList());
    // The whole reply is stored and the legends are set before the axes.
    EXPECT_EQ(form->ChartData.stxEinheit, "V");
    EXPECT_EQ(Legends(), QStringList({"n1", "n2", "no data", "n4", "no data", "no data"}));
    EXPECT_EQ(Bottom().Minimum(), c.bottomMin);
    EXPECT_EQ(Bottom().Maximum(), c.bottomMax);
    EXPECT_EQ(Bottom().Logarithmic(), c.bottomLog);
    EXPECT_EQ(Left().Minimum(), c.leftMin);
    EXPECT_EQ(Left().Maximum(), c.leftMax);
  }
}

struct BadFieldCase {
  const char* name;
  QString reply;
  const char* error;
  std::function<void(const k7::TChartData&)> stored;  // what the record holds afterwards
};

// An integer field that does not convert: the fields before it are stored, nothing after
// it, and neither the legends nor the axes change. Short replies are read as far as they
// go, a missing integer field failing as an empty one.
TEST_F(CurvesTest, ChartDetailsBadOrMissingField) {
  const BadFieldCase cases[] = {
      {"field 21", Details({{3, "V"}, {20, "e6"}, {21, "x"}}), "'x' is not a valid integer value.",
       [](const k7::TChartData& d) {
         EXPECT_EQ(d.stxEinheit, "V");
         EXPECT_EQ(d.Messdata[6].stDataEnheit, "e6");
         // "no data" is not put in: channel 3 keeps the text of the reply.
         EXPECT_EQ(d.Messdata[3].stDataEnheit, "d3");
         EXPECT_EQ(d.Messdata[1].byYAchse, 7);
       }},
      {"field 22", Details({{3, "V"}, {21, "9"}, {22, "1.5"}}),
       "'1.5' is not a valid integer value.",
       [](const k7::TChartData& d) {
         EXPECT_EQ(d.Messdata[1].byYAchse, 9);
         EXPECT_EQ(d.Messdata[2].byYAchse, 7);
       }},
      {"field 0", Details({{0, "abc"}, {3, "V"}}), "'abc' is not a valid integer value.",
       [](const k7::TChartData& d) {
         EXPECT_EQ(d.siMinX, 7.0f);
         EXPECT_EQ(d.stxEinheit, "Hz");
       }},
      {"field 5 with a trailing blank", Details({{3, "V"}, {4, "-7"}, {5, "7 "}}),
       "'7 ' is not a valid integer value.",
       [](const k7::TChartData& d) {
         EXPECT_EQ(d.siMinY1, -7.0f);
         EXPECT_EQ(d.siMaxY1, 60.0f);
       }},
      {"field 7, stored only but converted", Details({{3, "V"}, {7, ""}}),
       "'' is not a valid integer value.",
       [](const k7::TChartData& d) { EXPECT_EQ(d.siMinY2, -5.0f); }},
      {"three fields", "30;30000;0", "'' is not a valid integer value.",
       [](const k7::TChartData& d) {
         EXPECT_EQ(d.siMinX, 30.0f);
         EXPECT_EQ(d.siMaxX, 30000.0f);
         EXPECT_FALSE(d.boXLogSkalierung);
         EXPECT_EQ(d.stxEinheit, "");
         EXPECT_EQ(d.siMinY1, -60.0f);
       }},
      {"a busy reply", "BUSY;33", "'' is not a valid integer value.",
       [](const k7::TChartData& d) {
         EXPECT_EQ(d.siMinX, 33.0f);
         EXPECT_EQ(d.siMaxX, 50000.0f);
       }},
      {"21 fields", Details({{3, "V"}, {20, "e6"}}).section(u';', 0, 20),
       "'' is not a valid integer value.",
       [](const k7::TChartData& d) {
         EXPECT_EQ(d.Messdata[6].stDataEnheit, "e6");
         EXPECT_EQ(d.Messdata[1].byYAchse, 7);
       }},
  };
  const QString earlier = Details({{0, "7"},
                                   {1, "50000"},
                                   {4, "-60"},
                                   {5, "60"},
                                   {15, "o1"},
                                   {16, "o2"},
                                   {18, "o4"},
                                   {21, "7"},
                                   {22, "7"}});
  for (const BadFieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    ReadCurves(kSomeCurves);
    ASSERT_EQ(ReadDetailsWith(earlier), QStringList());
    EXPECT_EQ(ReadDetailsWith(c.reply), QStringList{QString::fromUtf8(c.error)});
    c.stored(form->ChartData);
    EXPECT_EQ(Legends(), QStringList({"o1", "o2", "no data", "o4", "no data", "no data"}));
    EXPECT_EQ(Bottom().Minimum(), 7);
    EXPECT_EQ(Bottom().Maximum(), 50000);
    EXPECT_EQ(Left().Minimum(), -60);
    EXPECT_EQ(Left().Maximum(), 60);
  }
}

// ---------------------------------------------------------------------------------
// The XY read

struct TriggerCase {
  const char* name;
  QAbstractButton* (*button)(TForm1&);
  QStringList viewCommand;  // what goes out before the curves
};

const TriggerCase kTriggers[] = {
    {"XY", [](TForm1& f) -> QAbstractButton* { return f.sbk7QLeseAlleKanäle; }, {}},
    {"Freq", [](TForm1& f) -> QAbstractButton* { return f.sbk7Q_xyviewFreq; }, {"XY_MODE;A;"}},
    {"Z", [](TForm1& f) -> QAbstractButton* { return f.sbk7Q_xyviewZ; }, {"XY_MODE;I;"}},
};

TEST_F(CurvesTest, XyReadOnTheWire) {
  for (const TriggerCase& t : kTriggers) {
    SCOPED_TRACE(t.name);
    Connect();
    for (int n = 1; n <= 6; ++n) fake->SetReply(Meas(n), kSomeCurves[n - 1]);
    fake->SetReply(kDetails, Details({{0, "100"}, {1, "30000"}}));
    t.button(*form)->click();
    EXPECT_EQ(rec->Errors(), QStringList());
    EXPECT_EQ(fake->Received(), t.viewCommand + kCurveRead);
    EXPECT_EQ(PointsOf(4), Points({{50, 4}, {60, 5}, {70, 6}}));
    EXPECT_EQ(Count(4), 6);
    EXPECT_EQ(Legends(), kSomeLegends);
    EXPECT_EQ(Bottom().Minimum(), 100);
    EXPECT_EQ(Bottom().Maximum(), 30000);
    EXPECT_TRUE(form->TimerBusy.Enabled());
    EXPECT_EQ(form->lbstatus->text(), "Ok");
    EXPECT_EQ(form->windowTitle(), "v7Evevova <Ok>");
    EXPECT_EQ(form->rectstatus->Fill().rgba(), kGreen);
    EXPECT_TRUE(PanelsEnabled());
    EXPECT_EQ(form->sbk7QLeseAlleKanäle->cursor().shape(), Qt::ArrowCursor);
    form->TimerBusy.SetEnabled(false);
  }
}

// Window events run only inside the read's two status changes: at the start with the poll
// off and the panels locked, at the end with the poll on again but the panels still locked.
TEST_F(CurvesTest, XyReadLetsEventsRunOnlyInItsStatusChanges) {
  struct Moment {
    QString status;
    bool panels;
    bool poll;
    int points;  // of channel 4
    bool operator==(const Moment&) const = default;
  };
  Connect();
  ASSERT_EQ(ClickXy({"", "", "", "1;1", "", ""}, Details()), QStringList());
  form->TimerBusy.SetEnabled(false);
  for (int n = 1; n <= 6; ++n) fake->SetReply(Meas(n), kSomeCurves[n - 1]);
  std::vector<Moment> seen;
  QTimer watcher;  // fires whenever the event loop gets a turn
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    seen.push_back({form->lbstatus->text(), PanelsEnabled(), form->TimerBusy.Enabled(),
                    form->Chart1->Series(4).Count()});
  });
  watcher.start();
  form->sbk7QLeseAlleKanäle->click();
  watcher.stop();
  const Moment start{"Wait...", false, false, 1};
  const Moment end{"Ok", false, true, 3};
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().status, start.status);
  EXPECT_EQ(seen.back().status, end.status);
  for (const Moment& m : seen) EXPECT_TRUE(m == start || m == end) << m.status.toStdString();
  EXPECT_TRUE(PanelsEnabled());
}

// With nobody answering, the read still completes: empty series, counts 0, the legends
// of the previous read, and the window back to "Ok".
TEST_F(CurvesTest, XyReadWithNoInstrument) {
  struct Case {
    const char* name;
    bool refuse;  // nothing listens; else every command is met with a close and no reply
  };
  for (const Case c : {Case{"refused", true}, Case{"closed without a reply", false}}) {
    SCOPED_TRACE(c.name);
    Connect();
    ASSERT_EQ(ClickXy(kSomeCurves, Details()), QStringList());
    ASSERT_EQ(Count(1), 4);
    if (c.refuse) {
      fake->Stop();
    } else {
      fake->ClearScript();
      fake->SetUnknownResponse(FakeResponse::CloseWithoutReply());
    }
    fake->ClearReceived();
    const int accepted = fake->ConnectionsAccepted();
    form->sbk7QLeseAlleKanäle->click();
    EXPECT_EQ(rec->Errors(), QStringList());
    if (c.refuse) {
      EXPECT_EQ(fake->ConnectionsAccepted(), accepted);
    } else {
      EXPECT_EQ(fake->Received(), kCurveRead);
      EXPECT_TRUE(fake->WaitForConnectionsFinished(accepted + 7, 2000));
      EXPECT_EQ(fake->ConnectionsAccepted(), accepted + 7);
    }
    for (int n = 1; n <= 6; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(PointsOf(n), Points());
      EXPECT_EQ(Count(n), 0);
    }
    EXPECT_EQ(Legends(), kSomeLegends);
    EXPECT_EQ(Bottom().Minimum(), 5);
    EXPECT_EQ(Bottom().Maximum(), 20000);
    EXPECT_TRUE(form->TimerBusy.Enabled());
    EXPECT_EQ(form->lbstatus->text(), "Ok");
    EXPECT_EQ(form->windowTitle(), "v7Evevova <Ok>");
    EXPECT_TRUE(PanelsEnabled());
    EXPECT_EQ(form->sbk7QLeseAlleKanäle->cursor().shape(), Qt::ArrowCursor);
    form->TimerBusy.SetEnabled(false);
  }
}

// A bad value in channel 3 stops the read there and leaves the window waiting.
TEST_F(CurvesTest, XyReadStoppedByChannel3) {
  // Channel n had n points before: x 100, 200, ..., y n.
  QStringList old;
  for (int n = 1; n <= 6; ++n) {
    QStringList f;
    for (int k = 1; k <= n; ++k) f << QString::number(100 * k) << QString::number(n);
    old << f.join(u';');
  }
  auto oldPoints = [](int n) {
    Points p;
    for (int k = 1; k <= n; ++k) p.emplace_back(100 * k, n);
    return p;
  };
  const QStringList fresh = {"1000;7;2000;8", "3000;9", "10;1;20;x;30;3", "5;5", "5;5", "5;5"};
  for (const TriggerCase& t : kTriggers) {
    SCOPED_TRACE(t.name);
    Connect();
    ASSERT_EQ(ClickXy(old, Details({{0, "5"}, {1, "40000"}})), QStringList());
    form->TimerBusy.SetEnabled(false);
    const QStringList legends = Legends();
    for (int n = 1; n <= 6; ++n) fake->SetReply(Meas(n), fresh[n - 1]);
    fake->SetReply(kDetails, Details({{15, "never"}}));
    fake->ClearReceived();
    // The poll runs until the read switches it off.
    form->TimerBusy.SetEnabled(true);
    rec->Clear();
    t.button(*form)->click();

    EXPECT_EQ(rec->Errors(), QStringList{"'x' is not a valid floating point value."});
    EXPECT_EQ(fake->Received(), t.viewCommand + QStringList({"MEAS;1;", "MEAS;2;", "MEAS;3;"}));
    EXPECT_EQ(PointsOf(1), Points({{1000, 7}, {2000, 8}}));
    EXPECT_EQ(Count(1), 4);
    EXPECT_EQ(PointsOf(2), Points({{3000, 9}}));
    EXPECT_EQ(Count(2), 2);
    EXPECT_EQ(PointsOf(3), Points({{10, 1}}));
    EXPECT_EQ(Count(3), 6);
    for (int n = 4; n <= 6; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(PointsOf(n), oldPoints(n));
      EXPECT_EQ(Count(n), 2 * n);
    }
    EXPECT_EQ(Legends(), legends);
    EXPECT_EQ(Bottom().Minimum(), 5);
    EXPECT_EQ(Bottom().Maximum(), 40000);
    EXPECT_FALSE(form->TimerBusy.Enabled());
    EXPECT_FALSE(PanelsEnabled());
    EXPECT_EQ(form->lbstatus->text(), "Wait...");
    EXPECT_EQ(form->windowTitle(), "v7Evevova <Wait...>");
    EXPECT_EQ(form->rectstatus->Fill().rgba(), kYellow);
    EXPECT_EQ(form->sbk7QLeseAlleKanäle->cursor().shape(), Qt::BusyCursor);

    // The locked chart-read panel keeps every read button from starting another read.
    fake->ClearReceived();
    for (const TriggerCase& again : kTriggers) again.button(*form)->click();
    EXPECT_EQ(fake->Received(), QStringList());
  }
}

// An error of the chart details ends the read in the same way, after all six channels.
TEST_F(CurvesTest, XyReadStoppedByTheChartDetails) {
  Connect();
  const QStringList errors = ClickXy(kSomeCurves, Details({{5, "5O"}}));
  EXPECT_EQ(errors, QStringList{"'5O' is not a valid integer value."});
  EXPECT_EQ(fake->Received(), kCurveRead);
  EXPECT_EQ(Count(4), 6);
  EXPECT_EQ(PointsOf(4), Points({{50, 4}, {60, 5}, {70, 6}}));
  EXPECT_EQ(Legends(), QStringList(6, QStringLiteral("no data")));  // as the form has them
  EXPECT_FALSE(form->TimerBusy.Enabled());
  EXPECT_FALSE(PanelsEnabled());
  EXPECT_EQ(form->lbstatus->text(), "Wait...");
  EXPECT_EQ(form->sbk7QLeseAlleKanäle->cursor().shape(), Qt::BusyCursor);

  // An axis refusal too: every setting before it stays, the window waits.
  form->LockControls(false);
  EXPECT_EQ(ClickXy(kSomeCurves, Details({{4, "60"}, {5, "50"}})),
            QStringList{"Axis Minimum Value must be <= Maximum."});
  EXPECT_EQ(Legends(), kSomeLegends);
  EXPECT_EQ(Left().Maximum(), 50);
  EXPECT_FALSE(form->TimerBusy.Enabled());
  EXPECT_FALSE(PanelsEnabled());
  EXPECT_EQ(form->lbstatus->text(), "Wait...");
}

// ---------------------------------------------------------------------------------
// The channel view

// "Active" with all six shown, the legend on and channel 3 chosen, then "All".
TEST_F(CurvesTest, ActiveThenAllWorkedChain) {
  Connect();
  form->cbMesskanal->setCurrentIndex(2);
  EXPECT_EQ(Look(), (ViewState{{}, false, true, true, "111111"}));
  WatchView();
  form->sbViewOnlySelectedChannel->click();
  const std::vector<ViewState> active = {
      {"Ch1 off", false, true, true, "011111"},     {"Ch2 off", false, true, true, "001111"},
      {"Ch3 off", false, true, true, "000111"},     {"Ch4 off", false, true, true, "000011"},
      {"Legend off", true, false, false, "000001"}, {"Ch5 off", true, false, false, "000001"},
      {"Ch6 off", false, false, false, "000000"},   {"Ch3 on", true, false, false, "001000"},
  };
  EXPECT_EQ(viewLog, active);
  EXPECT_FALSE(form->Chart1->Model().LegendSymbolVisible());
  EXPECT_EQ(CheckedBoxes(), "001000");

  WatchView();
  form->sbViewAllOrNoneChannels->click();
  const std::vector<ViewState> all = {
      {"Legend on", false, true, true, "101000"}, {"Ch1 on", false, true, true, "101000"},
      {"Ch2 on", false, true, true, "111000"},    {"Ch4 on", false, true, true, "111100"},
      {"Ch5 on", false, true, true, "111110"},    {"Ch6 on", false, true, true, "111111"},
  };
  EXPECT_EQ(viewLog, all);
  EXPECT_TRUE(form->Chart1->Model().LegendSymbolVisible());
  EXPECT_EQ(rec->Errors(), QStringList());
}

// "All" with all six shown runs no change handler: only the symbols come back.
TEST_F(CurvesTest, AllWhenAllAreShown) {
  Connect();
  // As a refused version leaves the legend box: shown and checked.
  form->cbChartLegendOnOff->setVisible(true);
  form->Chart1->Model().SetLegendSymbolVisible(false);
  WatchView();
  form->sbViewAllOrNoneChannels->click();
  EXPECT_EQ(viewLog, std::vector<ViewState>());
  EXPECT_EQ(Look(), (ViewState{{}, true, true, true, "111111"}));
  EXPECT_TRUE(form->Chart1->Model().LegendSymbolVisible());
}

TEST_F(CurvesTest, ActiveWithNoChannelChosen) {
  Connect();
  ASSERT_EQ(form->cbMesskanal->currentIndex(), -1);
  form->sbViewOnlySelectedChannel->click();
  EXPECT_EQ(Look(), (ViewState{{}, false, false, false, "000000"}));
  EXPECT_EQ(CheckedBoxes(), "000000");
  EXPECT_FALSE(form->Chart1->Model().LegendSymbolVisible());
}

// "Active" from all six shown leaves the chosen channel alone on the chart, whichever of
// the six it is, and none when the choice was taken away again.
TEST_F(CurvesTest, ActiveShowsTheChosenChannelAlone) {
  struct Case {
    int index;  // chosen in cbMesskanal: channel index + 1, or none
    ViewState after;
  };
  const Case cases[] = {
      {0, {{}, true, false, false, "100000"}},   {1, {{}, true, false, false, "010000"}},
      {2, {{}, true, false, false, "001000"}},   {3, {{}, true, false, false, "000100"}},
      {4, {{}, true, false, false, "000010"}},   {5, {{}, true, false, false, "000001"}},
      {-1, {{}, false, false, false, "000000"}},
  };
  Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    form->sbViewAllOrNoneChannels->click();
    ASSERT_EQ(Look(), (ViewState{{}, false, true, true, "111111"}));
    form->cbMesskanal->setCurrentIndex(c.index);
    form->sbViewOnlySelectedChannel->click();
    EXPECT_EQ(Look(), c.after);
    EXPECT_EQ(CheckedBoxes(), c.after.active);
    EXPECT_FALSE(form->Chart1->Model().LegendSymbolVisible());
  }
}

// The user unchecks the boxes one by one, in no particular order.
TEST_F(CurvesTest, UncheckingOneByOne) {
  Connect();
  struct Step {
    int channel;
    ViewState after;
  };
  const Step steps[] = {
      {6, {{}, false, true, true, "111110"}},  {2, {{}, false, true, true, "101110"}},
      {4, {{}, false, true, true, "101010"}},  {1, {{}, false, true, true, "001010"}},
      {5, {{}, true, false, false, "001000"}}, {3, {{}, false, false, false, "000000"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.channel);
    Boxes()[s.channel - 1]->click();
    EXPECT_EQ(Look(), s.after);
  }
}

// A legend the user switched on for one channel stays on when a second one is added.
TEST_F(CurvesTest, UsersLegendWithASecondChannel) {
  Connect();
  form->cbMesskanal->setCurrentIndex(0);
  form->sbViewOnlySelectedChannel->click();
  EXPECT_EQ(Look(), (ViewState{{}, true, false, false, "100000"}));
  form->cbChartLegendOnOff->click();
  EXPECT_EQ(Look(), (ViewState{{}, true, true, true, "100000"}));
  WatchView();
  form->ChartCh2->click();
  form->ChartCh2->click();
  const std::vector<ViewState> expected = {
      {"Ch2 on", false, true, true, "110000"},
      {"Legend off", true, false, false, "100000"},
      {"Ch2 off", true, false, false, "100000"},
  };
  EXPECT_EQ(viewLog, expected);
}

// A sender whose Tag is no channel changes no series but still sets the legend box.
TEST_F(CurvesTest, ChannelChangeFromAnotherSender) {
  Connect();
  form->cbChartLegendOnOff->setChecked(false);
  form->cbChartLegendOnOff->setVisible(true);
  form->Chart1->Series(2).SetActive(false);
  QObject stranger;
  stranger.setProperty("Tag", 7);
  form->ChartCh1Change(&stranger);
  EXPECT_EQ(Look(), (ViewState{{}, false, true, true, "101111"}));
}

struct DoubleClickCase {
  const char* name;
  QString reply;
  double minBefore, maxBefore;
};

// The double click puts the frequency axis to 10 .. 90000 whatever the read set; scale
// and y axis stay.
TEST_F(CurvesTest, DoubleClickAfterADetailsRead) {
  Connect();
  ReadCurves(kSomeCurves);
  const DoubleClickCase cases[] = {
      {"log", Details({{0, "500"}, {1, "50000"}, {4, "-70"}, {5, "30"}}), 100, 50000},
      {"linear", Details({{0, "500"}, {1, "50000"}, {2, "0"}, {4, "-70"}, {5, "30"}}), 100, 50000},
      {"small maximum", Details({{0, "0"}, {1, "5"}, {4, "-70"}, {5, "30"}}), 0, 95000},
      {"above 90000", Details({{0, "95000"}, {1, "99000"}, {4, "-70"}, {5, "30"}}), 95000, 99000},
      {"above 100000", Details({{0, "200000"}, {1, "300000"}, {4, "-70"}, {5, "30"}}), 200000,
       300000},
  };
  for (const DoubleClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ReadDetailsWith(c.reply), QStringList());
    ASSERT_EQ(Bottom().Minimum(), c.minBefore);
    ASSERT_EQ(Bottom().Maximum(), c.maxBefore);
    const bool log = Bottom().Logarithmic();
    rec->Clear();
    form->Chart1->OnDblClick();
    EXPECT_EQ(rec->Errors(), QStringList());
    EXPECT_EQ(Bottom().Minimum(), 10);
    EXPECT_EQ(Bottom().Maximum(), 90000);
    EXPECT_EQ(Bottom().Logarithmic(), log);
    EXPECT_FALSE(Bottom().Automatic());
    EXPECT_EQ(Left().Minimum(), -70);
    EXPECT_EQ(Left().Maximum(), 30);
  }
}

// Before the first details read the frequency axis is automatic: with curves below 10 Hz
// its maximum is below 10, and the minimum of 10 is refused.
TEST_F(CurvesTest, DoubleClickRefusedWhileTheAxisIsAutomatic) {
  Connect();
  ReadCurves({"1;1;5;2", "", "", "", "", ""});
  ASSERT_TRUE(Bottom().Automatic());
  ASSERT_EQ(Bottom().Maximum(), 5);
  rec->Clear();
  form->Chart1->OnDblClick();
  EXPECT_EQ(rec->Errors(), QStringList{"Axis Minimum Value must be <= Maximum."});
  EXPECT_EQ(Bottom().Maximum(), 5);
  EXPECT_TRUE(Bottom().Automatic());
}

}  // namespace
