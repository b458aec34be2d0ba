// The busy poll and the measurement cycle it drives, the greeting of the instrument
// (presets, version check) at start-up and on the connect button, the preset buttons,
// and the real program's start-up against a scripted instrument.
//
// Most ticks are run by calling the tick handler directly (guarded, as the event loop
// would); a few tests let the one-second timers run for real where timing is the point.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QProcess>
#include <QProcessEnvironment>
#include <functional>
#include <vector>

#include "inifile.h"
#include "loopback_plan.h"
#include "textrules.h"
#include "window_fixture.h"

using k7test::FakeResponse;
using HangingListener = k7test::HangingAddress;
using k7test::Pump;
using k7test::PumpUntil;

namespace {

// Three loopback addresses taken from this file's block. Index 0 is the instrument most tests
// connect to. Index 1 is a second instrument that the connect button is pointed at by typing its
// address. Index 2 is used only by a HangingListener, so a connect to it waits for its time-out.
const QString kInstrument = k7test::LoopbackAddress("test_poll", 0);
const QString kOtherInstrument = k7test::LoopbackAddress("test_poll", 1);
const QString kHanging = k7test::LoopbackAddress("test_poll", 2);

// Indicator fills as full-alpha QRgb values. Tests compare them through Hex, so a failure prints
// two readable strings rather than two integers. kGrey is what both indicators show before the
// first tick has run.
constexpr QRgb kGreen = 0xFF7CFC00;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGrey = 0xFFE0E0E0;

// Each command line exactly as the instrument receives it, trailing semicolon included. Received()
// lists are compared against these with QStringList equality, so order and count both matter.
const QString kBusy = QStringLiteral("BUSY?;");
const QString kMode = QStringLiteral("MODE?;");
const QString kPresets = QStringLiteral("FPRESET?;");
const QString kVersion = QStringLiteral("VER?;");

// The texts the window shows, compared literally against rec->Messages(), the status label and
// lbMessmode. A change of wording in the window breaks these comparisons.
const QString kText201 = QStringLiteral(
    "Your k7Q Version is not supported. Please use the latest release from download page.");
const QString kText202 = QStringLiteral("No k7Q measurement detected! Check k7Q.");
const QString kText204 = QStringLiteral("k7Q busy! Measurement not possible.");
const QString kText302 = QStringLiteral("Start k7Q or change IP. Press afterwards Re-Connect");

// The curve read's wire order: one MEAS request per channel 1 to 6, then CHARTDETAILS?;. Both the
// curve-read test and the timed test compare against this whole list, so reordering the read fails
// them.
const QStringList kCurveRead = {"MEAS;1;", "MEAS;2;", "MEAS;3;",       "MEAS;4;",
                                "MEAS;5;", "MEAS;6;", "CHARTDETAILS?;"};

// Pads to eight uppercase hex digits. For example, kGrey formats as "FFE0E0E0".
QString Hex(QRgb c) { return QStringLiteral("%1").arg(c, 8, 16, QLatin1Char('0')).toUpper(); }

// A command line as the instrument received it, with the time it arrived.
struct WireEvent {
  // The line as the instrument's side saw it.
  QString command;
  // The manual clock's Now() when the line went out, in milliseconds.
  qint64 ms;
};

// Runs the event loop until `done` holds for the lines the real program's instrument
// received so far, or `ms` passed; returns those lines.
QStringList WatchWire(const k7test::FakeInstrument& fake, int ms,
                      const std::function<bool(const QStringList&)>& done) {
  // Holds the last snapshot taken inside the predicate. On a time-out the caller still gets
  // whatever had arrived, and its assertions print that.
  QStringList seen;
  // PumpUntil's result is ignored on purpose. Success or failure is judged by the caller from the
  // returned lines.
  PumpUntil(
      [&] {
        seen = fake.Received();
        return done(seen);
      },
      ms);
  return seen;
}

// Stamps every command a window's scripted link sends with the manual clock's time, as
// it goes out.
class WireLog {
 public:
  // Installs a process-wide hook on ScriptedLink::DuringExchange, overwriting any earlier one, so
  // only one WireLog may be alive at a time. The clock is held by reference and must outlive the
  // log.
  explicit WireLog(const k7::TManualClock& clock) {
    // The hook captures this. That is why copying and assignment are deleted below: a copy would
    // leave the hook pointing at the original.
    k7test::ScriptedLink::DuringExchange() = [this, &clock](const QString& command) {
      events.push_back({command, clock.Now()});
    };
  }
  // Clears the hook so a later test's exchanges are not recorded into a destroyed vector.
  ~WireLog() { k7test::ScriptedLink::DuringExchange() = {}; }
  WireLog(const WireLog&) = delete;
  WireLog& operator=(const WireLog&) = delete;

  // Time of the first line equal to `command`, or -1 if it was never sent. The timed cycle test
  // relies on -1 failing its "after the curve timer" check.
  qint64 FirstOf(const QString& command) const {
    for (const WireEvent& e : events)
      if (e.command == command) return e.ms;
    return -1;
  }

  std::vector<WireEvent> events;
};

// Drops the times so the wire order can be compared as one QStringList.
QStringList Commands(const std::vector<WireEvent>& events) {
  QStringList out;
  for (const WireEvent& e : events) out << e.command;
  return out;
}

// Window tests of the poll and the greeting. Connect() gives each case a fresh window and
// instrument, so counters and indicator colours never carry over from the case before.
class PollFixture : public k7test::WindowFixture {
 protected:
  // A fresh window connected to a fresh good instrument.
  TForm1& Connect() { return RecreateConnectedForm(kInstrument); }

  // One poll tick, run as the timer would run it.
  void Tick() { form->TimerBusy.Fire(); }
  // One poll tick with `reply` to "BUSY?;" (reply line as the instrument sends it).
  void TickWith(const QString& reply) {
    // Queued rather than set, so only this tick's BUSY?; gets `reply`. The instrument's standing
    // reply stays in place for any later request.
    fake->QueueReply(kBusy, reply);
    Tick();
  }
  // Clicks the real button, so a disabled button (panels locked) swallows the click. Tests that
  // must reach the handler while locked call sbk7Q_MessClick directly.
  void Start() { form->sbk7Q_Mess->click(); }

  // The indicator's fill as QRgb, comparable with kGreen, kRed and kGrey through Hex.
  QRgb BusyFill() const { return form->rectk7QBusy->Fill().rgba(); }
  QRgb ConnectedFill() const { return form->rectk7QConnected->Fill().rgba(); }
  QString Status() const { return form->lbstatus->text(); }

  bool PanelsEnabled() const { return AllPanelsEnabled(*form); }
  // True when every control panel is enabled, false when every one is disabled; a mixed
  // state fails the test. Takes the window, since boxes at start-up come before `form`.
  static bool AllPanelsEnabled(const TForm1& window) {
    // Each isEnabled() adds 0 or 1. For example, 3 of 5 panels enabled logs a failure and returns
    // false, so a half-locked window never passes as unlocked.
    int enabled = 0;
    const QList<QWidget*> panels = window.ControlPanels();
    for (QWidget* panel : panels) enabled += panel->isEnabled();
    EXPECT_TRUE(enabled == 0 || enabled == panels.size()) << enabled << " panels enabled";
    return enabled == panels.size();
  }

  // The six preset button labels, F1 to F6 in order.
  QStringList PresetTexts() const {
    QStringList out;
    for (auto* b : {form->sbF1, form->sbF2, form->sbF3, form->sbF4, form->sbF5, form->sbF6})
      out << b->text();
    return out;
  }
  void SetPresetTexts(const QStringList& texts) {
    // texts.value(k) gives an empty string past the end of `texts`, so a shorter list blanks the
    // remaining buttons.
    int k = 0;
    for (auto* b : {form->sbF1, form->sbF2, form->sbF3, form->sbF4, form->sbF5, form->sbF6})
      b->setText(texts.value(k++));
  }

  QString IniIp() const {
    k7::TMemIniFile ini(IniPath());
    return ini.ReadString(QStringLiteral("System"), QStringLiteral("IP"), QStringLiteral("<none>"));
  }
};

// ---------------------------------------------------------------------------------
// The poll tick and the measurement cycle

using PollTest = PollFixture;

// Before any tick the busy fill is grey, not red, so Start is not refused and goes straight to the
// channel and measure commands.
TEST_F(PollTest, BeforeTheFirstTickIndicatorsAreGreyAndStartIsAllowed) {
  Connect();
  EXPECT_EQ(Hex(BusyFill()), Hex(kGrey));
  EXPECT_EQ(Hex(ConnectedFill()), Hex(kGrey));
  Start();
  EXPECT_TRUE(rec->boxes.empty());
  EXPECT_EQ(fake->Received(), QStringList({"CHANNEL;0;", "MEASURE;"}));
  EXPECT_EQ(form->MeasureState, k7::MeasureCycle::WaitingForBusy);
}

TEST_F(PollTest, IdleTickAsksBusyThenModeAndTouchesNeitherPanelsNorStatus) {
  Connect();
  // Locks first so the test can see that an idle tick, outside a cycle, neither unlocks the panels
  // nor sets a status; the status stays at its start-up "?".
  form->LockControls(true);
  TickWith(QStringLiteral("0"));
  EXPECT_EQ(fake->Received(), QStringList({kBusy, kMode}));
  EXPECT_EQ(Hex(BusyFill()), Hex(kGreen));
  EXPECT_EQ(Hex(ConnectedFill()), Hex(kGreen));
  EXPECT_EQ(form->lbMessmode->text(), QStringLiteral("Acoustic"));  // the mode report ran
  EXPECT_FALSE(PanelsEnabled());
  EXPECT_EQ(Status(), QStringLiteral("?"));
  EXPECT_TRUE(form->TimerBusy.Enabled());
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_EQ(form->MeasureState, k7::MeasureCycle::None);
  EXPECT_TRUE(rec->boxes.empty());
}

// The measurement cycle, one tick per step, after Start.
struct Step {
  const char* reply;  // the "BUSY?;" reply line
  // Numbered as in these tables: 0 is MeasureCycle::None, 1 is WaitingForBusy (set by Start) and 2
  // is WaitingForIdle (after a busy reply).
  int state;          // MeasureState after the tick, as its number
  int waitTicks;      // BusyWaitTicks after the tick
  QRgb busy;          // busy indicator after the tick
  bool timer1;        // Timer1 switched on after the tick
};
struct CycleCase {
  const char* name;
  std::vector<Step> steps;
  bool ended202;  // the last tick ended the cycle without a measurement
};

// Start sets BusyWaitTicks to 5. In state 1, each idle reply counts down (4, 3, 2, 1, 0), and an
// idle reply at 0 ends the cycle with the no-measurement message. A busy reply moves to state 2
// without touching the count. The next idle reply ends the cycle in state 0 and switches Timer1 on
// for the curve read. Replies that read as neither 0 nor 1 change neither state, count nor colour.
TEST_F(PollTest, MeasurementCycleFollowsTheBusyReplies) {
  const std::vector<CycleCase> cases = {
      {"busy then idle",
       {{"0", 1, 4, kGreen, false},
        {"0", 1, 3, kGreen, false},
        {"1", 2, 3, kRed, false},
        {"1", 2, 3, kRed, false},
        {"0", 0, 3, kGreen, true}},
       false},
      {"six idle replies end the cycle",
       {{"0", 1, 4, kGreen, false},
        {"0", 1, 3, kGreen, false},
        {"0", 1, 2, kGreen, false},
        {"0", 1, 1, kGreen, false},
        {"0", 1, 0, kGreen, false},
        {"0", 0, 0, kGreen, false}},
       true},
      {"five idle replies are tolerated",
       {{"0", 1, 4, kGreen, false},
        {"0", 1, 3, kGreen, false},
        {"0", 1, 2, kGreen, false},
        {"0", 1, 1, kGreen, false},
        {"0", 1, 0, kGreen, false}},
       false},
      {"busy on the sixth tick still counts",
       {{"0", 1, 4, kGreen, false},
        {"0", 1, 3, kGreen, false},
        {"0", 1, 2, kGreen, false},
        {"0", 1, 1, kGreen, false},
        {"0", 1, 0, kGreen, false},
        {"1", 2, 0, kRed, false},
        {"0", 0, 0, kGreen, true}},
       false},
      {"other replies neither count nor colour",
       {{"2", 1, 5, kGrey, false},
        {"00", 1, 5, kGrey, false},
        {" 0", 1, 5, kGrey, false},
        {"1 ", 1, 5, kGrey, false},
        {"idle", 1, 5, kGrey, false},
        {"1", 2, 5, kRed, false},
        {"2", 2, 5, kRed, false},
        {"0", 0, 5, kGreen, true}},
       false},
      {"a BUSY line is read by its second field",
       {{"BUSY;1", 2, 5, kRed, false},
        {"BUSY;1;", 2, 5, kRed, false},
        {"BUSY;0", 0, 5, kGreen, true}},
       false},
      {"a long measurement ends with the first idle reply",
       {{"1", 2, 5, kRed, false},
        {"1", 2, 5, kRed, false},
        {"1", 2, 5, kRed, false},
        {"1", 2, 5, kRed, false},
        {"1", 2, 5, kRed, false},
        {"1", 2, 5, kRed, false},
        {"1", 2, 5, kRed, false},
        {"0", 0, 5, kGreen, true}},
       false},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window and instrument per case, so every case starts from a count of 5 and grey
    // indicators.
    Connect();
    Start();
    ASSERT_EQ(fake->Received(), QStringList({"CHANNEL;0;", "MEASURE;"}));
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE(testing::Message() << "tick " << i + 1 << " reply \"" << s.reply << "\"");
      // Cleared so each tick's sends can be checked as exactly BUSY?; then MODE?;. Even the tick
      // that ends the cycle still asks for the mode.
      fake->ClearReceived();
      TickWith(QString::fromLatin1(s.reply));
      EXPECT_EQ(fake->Received(), QStringList({kBusy, kMode}));
      EXPECT_EQ(int(form->MeasureState), s.state);
      EXPECT_EQ(form->BusyWaitTicks, s.waitTicks);
      EXPECT_EQ(Hex(BusyFill()), Hex(s.busy));
      EXPECT_EQ(Hex(ConnectedFill()), Hex(kGreen));
      EXPECT_EQ(form->Timer1.Enabled(), s.timer1);
      EXPECT_TRUE(form->TimerBusy.Enabled());
    }
    // Only the six-idle case ends with the message. It also unlocks the panels and sets "Ok".
    // Every other case ends with the cycle still locked, or with Timer1 armed, whose curve read
    // has not run yet.
    if (c.ended202) {
      EXPECT_EQ(rec->Messages(), QStringList{kText202});
      EXPECT_TRUE(PanelsEnabled());
      EXPECT_EQ(Status(), QStringLiteral("Ok"));
    } else {
      EXPECT_TRUE(rec->boxes.empty());
      EXPECT_FALSE(PanelsEnabled());  // locked by Start until the cycle ends
      EXPECT_EQ(Status(), QStringLiteral("Wait..."));
    }
    EXPECT_TRUE(rec->Errors().isEmpty());
  }
}

// Five idle ticks bring the count to 0, so the next idle tick ends the cycle. OnBox captures the
// window while the box is open: panels already unlocked, status "Ok", only BUSY?; sent, and the
// poll switched off so no tick can run inside the box.
TEST_F(PollTest, EndingWithoutMeasurementShowsMessageBeforeTheModeReport) {
  Connect();
  Start();
  for (int i = 0; i < 5; ++i) TickWith(QStringLiteral("0"));
  fake->ClearReceived();
  bool panelsAtBox = false;
  QString statusAtBox;
  QStringList wireAtBox;
  bool pollAtBox = true;
  rec->OnBox = [&](const k7test::Recorder::Box&) {
    panelsAtBox = PanelsEnabled();
    statusAtBox = Status();
    wireAtBox = fake->Received();
    pollAtBox = form->TimerBusy.Enabled();
  };
  // This tick shows the box, then sends MODE?; and switches the poll back on once the box is
  // closed.
  TickWith(QStringLiteral("0"));
  EXPECT_EQ(rec->Messages(), QStringList{kText202});
  EXPECT_TRUE(panelsAtBox);
  EXPECT_EQ(statusAtBox, QStringLiteral("Ok"));
  EXPECT_EQ(wireAtBox, QStringList{kBusy});
  EXPECT_FALSE(pollAtBox);
  EXPECT_EQ(fake->Received(), QStringList({kBusy, kMode}));  // the tick went on after the box
  EXPECT_TRUE(form->TimerBusy.Enabled());
  EXPECT_EQ(form->sbk7Q_Mess->cursor().shape(), Qt::ArrowCursor);
}

// The MEAS;1; reply holds two x;y pairs, so channel 1's series gets 2 points. A busy then an idle
// reply arm Timer1. One Fire runs the whole curve read and switches Timer1 off again.
TEST_F(PollTest, CurveReadAfterMeasurementReadsSixChannelsAndDetails) {
  Connect();
  fake->SetReply(QStringLiteral("MEAS;1;"), QStringLiteral("100;1.5;200;2.5"));
  Start();
  for (const char* reply : {"1", "0"}) TickWith(QString::fromLatin1(reply));
  ASSERT_TRUE(form->Timer1.Enabled());
  fake->ClearReceived();
  form->Timer1.Fire();
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_EQ(fake->Received(), kCurveRead);
  EXPECT_EQ(form->Chart1->Series(1).Count(), 2);
  EXPECT_EQ(Status(), QStringLiteral("Ok"));
  EXPECT_TRUE(PanelsEnabled());
  EXPECT_TRUE(form->TimerBusy.Enabled());
  EXPECT_EQ(form->sbk7Q_Mess->cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(rec->boxes.empty());
}

TEST_F(PollTest, StartSelectsTheComboChannelAndLocksForTheCycle) {
  struct Case {
    int comboIndex;
    const char* channelCommand;
  };
  const Case cases[] = {
      {-1, "CHANNEL;0;"}, {0, "CHANNEL;1;"}, {2, "CHANNEL;3;"}, {5, "CHANNEL;6;"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channelCommand);
    Connect();
    form->cbMesskanal->setCurrentIndex(c.comboIndex);
    // Two boxes are unchecked first to show that Start checks all six channel boxes again.
    form->ChartCh2->setChecked(false);
    form->ChartCh5->setChecked(false);
    Start();
    EXPECT_EQ(fake->Received(), QStringList({c.channelCommand, "MEASURE;"}));
    EXPECT_EQ(form->MeasureState, k7::MeasureCycle::WaitingForBusy);
    EXPECT_EQ(form->BusyWaitTicks, 5);
    EXPECT_EQ(Status(), QStringLiteral("Wait..."));
    EXPECT_EQ(form->sbk7Q_Mess->cursor().shape(), Qt::BusyCursor);
    EXPECT_FALSE(PanelsEnabled());
    for (QCheckBox* box : {form->ChartCh1, form->ChartCh2, form->ChartCh3, form->ChartCh4,
                           form->ChartCh5, form->ChartCh6})
      EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_TRUE(form->TimerBusy.Enabled());
    EXPECT_FALSE(form->Timer1.Enabled());
    EXPECT_TRUE(rec->boxes.empty());
  }
}

// With nobody listening, Start's exchanges fail without a box, and the cycle still opens with its
// count of 5 and the poll on.
TEST_F(PollTest, StartOpensTheCycleEvenWhenNobodyAnswers) {
  Connect();
  fake->Stop();
  Start();
  EXPECT_EQ(form->MeasureState, k7::MeasureCycle::WaitingForBusy);
  EXPECT_EQ(form->BusyWaitTicks, 5);
  EXPECT_TRUE(form->TimerBusy.Enabled());
  EXPECT_TRUE(rec->boxes.empty());
}

TEST_F(PollTest, StartAgainInAnOpenCycleStartsAfresh) {
  Connect();
  Start();
  // Two idle ticks bring the count to 3, so the reset to 5 by the second Start is visible.
  TickWith(QStringLiteral("0"));
  TickWith(QStringLiteral("0"));
  ASSERT_EQ(form->BusyWaitTicks, 3);
  // Start locked the panels. Unlocking lets the second click reach the handler.
  form->LockControls(false);  // as another operation would
  fake->ClearReceived();
  Start();
  EXPECT_EQ(fake->Received(), QStringList({"CHANNEL;1;", "MEASURE;"}));  // the mode report chose 1
  EXPECT_EQ(form->MeasureState, k7::MeasureCycle::WaitingForBusy);
  EXPECT_EQ(form->BusyWaitTicks, 5);
}

TEST_F(PollTest, StartWhileBusyIsRefusedAndSendsNothing) {
  Connect();
  // A busy reply outside a cycle turns the busy fill red, and a red fill is what makes Start
  // refuse.
  TickWith(QStringLiteral("1"));
  ASSERT_EQ(Hex(BusyFill()), Hex(kRed));
  ASSERT_EQ(form->MeasureState, k7::MeasureCycle::None);
  fake->ClearReceived();
  Start();
  // Lets any queued events run, so a late send caused by the click would still show in Received().
  Pump(100);
  EXPECT_EQ(rec->Messages(), QStringList{kText204});
  EXPECT_TRUE(fake->Received().isEmpty());
  EXPECT_EQ(form->MeasureState, k7::MeasureCycle::None);
  EXPECT_TRUE(PanelsEnabled());
  EXPECT_EQ(Status(), QStringLiteral("?"));
  EXPECT_TRUE(form->TimerBusy.Enabled());

  // In a running measurement (state 2) Start is refused the same way.
  form->TimerBusy.SetEnabled(false);
  TickWith(QStringLiteral("0"));
  Start();
  TickWith(QStringLiteral("1"));
  ASSERT_EQ(form->MeasureState, k7::MeasureCycle::WaitingForIdle);
  form->LockControls(false);
  rec->Clear();
  fake->ClearReceived();
  Start();
  EXPECT_EQ(rec->Messages(), QStringList{kText204});
  EXPECT_TRUE(fake->Received().isEmpty());
  EXPECT_EQ(form->MeasureState, k7::MeasureCycle::WaitingForIdle);
}

// How the instrument can fail to answer "BUSY?;", and what a tick then leaves behind.
TEST_F(PollTest, UnansweredTickShowsNoAccessStopsThePollAndKeepsTheCycle) {
  // fakeSeesBusy tells whether the BUSY?; line reaches the instrument at all. A refused or
  // timed-out connect never delivers it.
  struct Case {
    const char* name;
    std::function<void()> breakLink;
    std::function<void()> mendLink;
    bool fakeSeesBusy;
  };
  // Declared outside the case table so the lambdas can capture it by reference. mendLink resets
  // it, freeing the hanging address before the next case.
  std::unique_ptr<HangingListener> hanging;
  const std::vector<Case> cases = {
      {"empty reply line", [this] { fake->QueueReply(kBusy, QString()); }, [] {}, true},
      {"connection closed without a reply",
       [this] { fake->QueueResponse(kBusy, FakeResponse::CloseWithoutReply()); }, [] {}, true},
      {"connection refused", [this] { fake->Stop(); }, [this] { fake->Start(); }, false},
      {"connect time-out",
       [this, &hanging] {
         hanging = std::make_unique<HangingListener>(kHanging);
         // Points the window's link at the hanging listener, so this tick's connect waits for its
         // time-out.
         form->IdTCPClientk7Q.Host = kHanging;
       },
       [this, &hanging] {
         form->IdTCPClientk7Q.Host = kInstrument;
         hanging.reset();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    Start();
    // One idle tick brings the count to 4, so the test can see that the failed tick keeps it.
    TickWith(QStringLiteral("0"));
    ASSERT_EQ(form->BusyWaitTicks, 4);
    fake->ClearReceived();
    c.breakLink();
    Tick();
    EXPECT_EQ(fake->Received(), c.fakeSeesBusy ? QStringList{kBusy} : QStringList());
    // A failed tick marks the instrument unreachable and colours only the connected indicator. It
    // locks the panels, shows the hint and "No k7Q access!", and stops the poll. The open cycle's
    // state and count stay as they were.
    EXPECT_FALSE(form->InstrumentReachable);
    EXPECT_EQ(Hex(ConnectedFill()), Hex(kRed));
    EXPECT_EQ(Hex(BusyFill()), Hex(kGreen));  // keeps its last colour
    EXPECT_FALSE(PanelsEnabled());
    EXPECT_EQ(form->lbMessmode->text(), kText302);
    EXPECT_EQ(Status(), QStringLiteral("No k7Q access!"));
    EXPECT_EQ(form->sbk7Q_Mess->cursor().shape(), Qt::BusyCursor);  // as Start left it
    EXPECT_FALSE(form->TimerBusy.Enabled());
    EXPECT_EQ(form->MeasureState, k7::MeasureCycle::WaitingForBusy);
    EXPECT_EQ(form->BusyWaitTicks, 4);
    EXPECT_TRUE(rec->boxes.empty());

    // Back again: the open cycle goes on where it was; only the status and the lock
    // wait for an operation that sets them.
    c.mendLink();
    // The failed tick stopped the poll, so it is switched on by hand here, as an operation would.
    form->TimerBusy.SetEnabled(true);
    fake->ClearReceived();
    TickWith(QStringLiteral("0"));
    EXPECT_EQ(fake->Received(), QStringList({kBusy, kMode}));
    EXPECT_EQ(Hex(ConnectedFill()), Hex(kGreen));
    EXPECT_EQ(form->lbMessmode->text(), QStringLiteral("Acoustic"));
    EXPECT_EQ(form->MeasureState, k7::MeasureCycle::WaitingForBusy);
    // The resumed cycle counts on from 4 to 3. The panels and the status stay as the failed tick
    // left them.
    EXPECT_EQ(form->BusyWaitTicks, 3);
    EXPECT_FALSE(PanelsEnabled());
    EXPECT_EQ(Status(), QStringLiteral("No k7Q access!"));
    EXPECT_TRUE(form->TimerBusy.Enabled());
  }
}

TEST_F(PollTest, InstrumentLostWhileBusyKeepsStartRefusedUntilAnIdleReply) {
  Connect();
  // A busy reply turns the fill red. The empty reply then stops the poll, and the red fill stays.
  TickWith(QStringLiteral("1"));
  TickWith(QString());
  ASSERT_FALSE(form->TimerBusy.Enabled());
  EXPECT_EQ(Hex(BusyFill()), Hex(kRed));
  fake->ClearReceived();
  form->sbk7Q_MessClick(form->sbk7Q_Mess);  // the panels are locked; the handler itself
  EXPECT_EQ(rec->Messages(), QStringList{kText204});
  EXPECT_TRUE(fake->Received().isEmpty());
  form->TimerBusy.SetEnabled(true);
  // An idle reply turns the fill green again. Start is then accepted, with channel 1 taken from
  // the mode report.
  TickWith(QStringLiteral("0"));
  rec->Clear();
  fake->ClearReceived();
  form->sbk7Q_MessClick(form->sbk7Q_Mess);
  EXPECT_TRUE(rec->boxes.empty());
  EXPECT_EQ(fake->Received(), QStringList({"CHANNEL;1;", "MEASURE;"}));
}

TEST_F(PollTest, ConversionErrorInModeReportLeavesPollOffAndFinishedMeasurementPending) {
  Connect();
  Start();
  TickWith(QStringLiteral("1"));
  ASSERT_EQ(form->MeasureState, k7::MeasureCycle::WaitingForIdle);
  // The mode reply's third field "2k" is not an integer, so the mode report raises a conversion
  // error, shown through Errors().
  fake->QueueReply(kMode, QStringLiteral("1;20;2k;1;1;0"));
  TickWith(QStringLiteral("0"));
  EXPECT_EQ(rec->Errors(), QStringList{"'2k' is not a valid integer value for Integer type."});
  EXPECT_FALSE(form->TimerBusy.Enabled());
  // The idle reply ended the measurement. The error stopped the tick before the curve read was
  // armed, so the state stays Finished with Timer1 off and the poll off.
  EXPECT_EQ(form->MeasureState, k7::MeasureCycle::Finished);
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_EQ(Hex(ConnectedFill()), Hex(kGreen));
  EXPECT_EQ(Hex(BusyFill()), Hex(kGreen));

  // A preset button's exchange switches the poll on; the next completed tick hands the
  // measurement to the curve read.
  form->sbF1Click(form->sbF1);
  // sbF1Click's exchange is what switches the poll back on.
  ASSERT_TRUE(form->TimerBusy.Enabled());
  TickWith(QStringLiteral("0"));
  // A completed tick moves Finished to None and arms Timer1, so the finished measurement is still
  // read.
  EXPECT_EQ(form->MeasureState, k7::MeasureCycle::None);
  EXPECT_TRUE(form->Timer1.Enabled());
  EXPECT_TRUE(form->TimerBusy.Enabled());
}

// With the timers running on their own: a tick a second after Start, and the curve read
// a second after the tick that saw the measurement end. Each second runs from the end of
// the exchange that switched the timer on; an exchange takes its 50 ms pause.
TEST_F(PollTest, TimersRunTheCycleOneSecondApart) {
  Connect();
  // Two queued replies: the first tick sees busy, the second sees idle and arms the curve read.
  fake->QueueReply(kBusy, QStringLiteral("1"));
  fake->QueueReply(kBusy, QStringLiteral("0"));
  const WireLog wire(*clock);
  qint64 curveTimerTick = -1;
  // Wraps the curve-read handler to stamp the moment Timer1 fires, then runs the original handler
  // unchanged.
  const std::function<void()> curveRead = form->Timer1.OnTimer;
  form->Timer1.OnTimer = [&] {
    curveTimerTick = clock->Now();
    curveRead();
  };
  Start();
  ASSERT_TRUE(PumpUntil(
      [&] {
        return !fake->Received().isEmpty() &&
               fake->Received().back() == QStringLiteral("CHARTDETAILS?;");
      },
      6000));
  const QStringList all = Commands(wire.events);
  ASSERT_GE(all.size(), 6 + kCurveRead.size()) << all.join(' ').toStdString();
  EXPECT_EQ(all.mid(0, 6), QStringList({"CHANNEL;0;", "MEASURE;", kBusy, kMode, kBusy, kMode}));
  // Both timers come due at the same moment; the curve read follows in one piece.
  QStringList rest = all.mid(6);
  // Poll ticks may fall anywhere among the curve-read lines because both timers come due together.
  // Removing BUSY?; and MODE?; leaves only the curve read to compare with kCurveRead.
  rest.removeAll(kBusy);
  rest.removeAll(kMode);
  EXPECT_EQ(rest, kCurveRead);

  // Wire indices: 0 is CHANNEL, 1 is MEASURE, 2 and 3 are the first tick's BUSY and MODE, 4 and 5
  // are the second tick's.
  const qint64 measureSent = wire.events[1].ms;
  const qint64 firstTick = wire.events[2].ms;
  const qint64 secondTick = wire.events[4].ms;
  // MEASURE's 50 ms pause, then the one-second poll interval: 1050 ms.
  EXPECT_EQ(firstTick - measureSent, 50 + 1000);
  // The first tick's two exchanges take 50 ms each, then one second: 1100 ms.
  EXPECT_EQ(secondTick - firstTick, 2 * 50 + 1000);
  // Armed at the end of the second tick, like the poll after it.
  EXPECT_GE(curveTimerTick - secondTick, 2 * 50 + 1000);
  // Upper bound of two such spans, so the curve read came at most one poll period late.
  EXPECT_LE(curveTimerTick - secondTick, 2 * (2 * 50 + 1000));
  // The curve read's first request went out no earlier than the moment Timer1 fired.
  EXPECT_GT(wire.FirstOf(QStringLiteral("MEAS;1;")), curveTimerTick - 1);

  EXPECT_EQ(form->MeasureState, k7::MeasureCycle::None);
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_EQ(Status(), QStringLiteral("Ok"));
  EXPECT_TRUE(PanelsEnabled());
  EXPECT_TRUE(rec->boxes.empty());
}

// The status changes let queued events run. A "Set IP / Connect" click queued as "XY"
// starts runs inside the read's first status change and switches the poll on; with a
// read that takes over a second, a poll tick then runs inside the read's last status
// change. When that tick finds the instrument gone, it shows "No k7Q access!", locks the
// panels and stops the poll, and the end of the read leaves it so; when the instrument
// is still there, the read ends as usual.
TEST_F(PollTest, TickInsideTheCurveReadThatFindsTheInstrumentGoneKeepsThePanelsLocked) {
  // status, panels and poll are what the window shows once the click handler returns.
  struct Case {
    const char* name;
    bool goneByTheTick;
    QString status;
    bool panels;
    bool poll;
  };
  const Case cases[] = {
      {"instrument gone", true, "No k7Q access!", false, false},
      {"instrument still there", false, "Ok", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    // CHARTDETAILS?; answers after 1200 ms with an empty line, so the read lasts over a second and
    // a poll tick comes due inside it.
    fake->SetResponse(QStringLiteral("CHARTDETAILS?;"), FakeResponse::Delayed(1200, QString()));
    QStringList sent;
    // The hook records each line. In the gone case it stops the instrument the moment BUSY?; goes
    // out, so that tick's exchange fails.
    k7test::ScriptedLink::DuringExchange() = [&](const QString& command) {
      sent << command;
      if (command == kBusy && c.goneByTheTick) fake->Stop();
    };
    // Queued, so this click runs inside the read's first status change. Its greeting sends presets
    // and version and switches the poll on.
    QMetaObject::invokeMethod(form->sbSetIP, &QAbstractButton::click, Qt::QueuedConnection);
    form->sbk7QLeseAlleKanäle->click();
    // Cleared at once so the hook and its captured locals do not outlive this case.
    k7test::ScriptedLink::DuringExchange() = {};

    // Expected order: the queued click's greeting, then the whole curve read, then the tick. That
    // tick's MODE?; is sent only if its BUSY?; was answered.
    QStringList expected = {kPresets, kVersion};
    expected << kCurveRead << kBusy;
    if (!c.goneByTheTick) expected << kMode;
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(PanelsEnabled(), c.panels);
    EXPECT_EQ(form->TimerBusy.Enabled(), c.poll);
    EXPECT_EQ(form->InstrumentReachable, !c.goneByTheTick);
    // Never the no-access status with open panels and no poll to notice a return.
    EXPECT_FALSE(Status() == QStringLiteral("No k7Q access!") && PanelsEnabled() &&
                 !form->TimerBusy.Enabled());
  }
}

// After the greeting the poll ticks a second after the end of the greeting's last
// exchange, then a second after the end of each tick.
TEST_F(PollTest, StartUpGreetsThenPollsOnceASecond) {
  // The wire log is set up before CreateForm so the greeting's exchanges are recorded too.
  UseAddress(kInstrument);
  StartInstrument(kInstrument);
  const WireLog wire(*clock);
  CreateForm();
  ASSERT_TRUE(PumpUntil(
      [&] { return fake->Received().count(kBusy) >= 3 && fake->Received().back() == kMode; },
      6000));
  const QStringList all = Commands(wire.events);
  // Exactly 9 lines: presets, two version requests, then three BUSY?; and MODE?; pairs.
  ASSERT_EQ(all.size(), 9) << all.join(' ').toStdString();
  EXPECT_EQ(all.mid(0, 3), QStringList({kPresets, kVersion, kVersion}));
  QStringList polls;
  for (int i = 0; i < 3; ++i) polls << kBusy << kMode;
  EXPECT_EQ(all.mid(3), polls);
  // Each BUSY?; follows the previous exchange, the second version request or the last MODE?;, by
  // that exchange's 50 ms pause plus one second.
  for (size_t i = 3; i < wire.events.size(); i += 2)
    EXPECT_EQ(wire.events[i].ms - wire.events[i - 1].ms, 50 + 1000) << i;
}

// ---------------------------------------------------------------------------------
// Presets and version

using GreetingTest = PollFixture;

// The reply is split on ';' and up to six fields go to the buttons in order, so "A;B;C;" blanks
// the fourth and "A;B;C" keeps it. A text holding "0 0" (zero, one space, zero), in a new or a
// kept label, becomes F and its number, as in "20 0" becoming "F2". An empty reply changes nothing
// and marks the instrument unreachable.
TEST_F(GreetingTest, PresetsReplyLabelsTheButtons) {
  struct Case {
    const char* name;
    const char* reply;
    QStringList before;
    QStringList after;
    bool reachable;
  };
  const QStringList base = {"p1", "p2", "p3", "p4", "p5", "p6"};
  const std::vector<Case> cases = {
      {"six names and a final separator",
       "A;B;C;D;E;F;",
       base,
       {"A", "B", "C", "D", "E", "F"},
       true},
      {"three names and a final separator", "A;B;C;", base, {"A", "B", "C", "", "p5", "p6"}, true},
      {"three names", "A;B;C", base, {"A", "B", "C", "p4", "p5", "p6"}, true},
      {"more than six fields", "A;B;C;D;E;F;G;H", base, {"A", "B", "C", "D", "E", "F"}, true},
      {"names kept as sent",
       " a ;b b;;1.5k;Mid (1k);x",
       base,
       {" a ", "b b", "", "1.5k", "Mid (1k)", "x"},
       true},
      {"zero blank zero hides a name",
       "10 000 Hz;20 0;0 0;0  0;00;0 1",
       base,
       {"F1", "F2", "F3", "0  0", "00", "0 1"},
       true},
      {"a kept name is checked too",
       "A",
       {"p1", "p2", "p3", "p4", "p5", "5 0 0"},
       {"A", "p2", "p3", "p4", "p5", "F6"},
       true},
      {"only a separator", ";", base, {"", "", "p3", "p4", "p5", "p6"}, true},
      {"empty reply", "", base, base, false},
  };
  Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPresetTexts(c.before);
    fake->SetReply(kPresets, QString::fromUtf8(c.reply));
    fake->ClearReceived();
    // Set to the opposite of the expected value, so the test sees that ReadFrequencyPresets writes
    // InstrumentReachable itself.
    form->InstrumentReachable = !c.reachable;
    form->ReadFrequencyPresets();
    EXPECT_EQ(PresetTexts(), c.after);
    EXPECT_EQ(form->InstrumentReachable, c.reachable);
    EXPECT_EQ(fake->Received(), QStringList{kPresets});
    EXPECT_TRUE(form->TimerBusy.Enabled());  // the exchange carries the pause flag
    form->TimerBusy.SetEnabled(false);
  }
  EXPECT_TRUE(rec->boxes.empty());
}

// Judging by this table, the version text is the reply up to its first ';'. Major and minor are
// the parts around the first dot; a third part is never read, and each part counts by its low 8
// bits. The refused versions are an empty text and those reading as major 2 with minor below 8.
// Texts that do not convert throw EConvertError, with the version already stored.
TEST_F(GreetingTest, VersionCheckReadsMajorAndMinor) {
  struct Case {
    const char* reply;
    bool accepted;
    const char* version;  // InstrumentVersion afterwards
    const char* error;    // message of the conversion error, or nullptr
  };
  const Case cases[] = {
      {"2.8", true, "2.8", nullptr},
      {"2.7", false, "2.7", nullptr},
      {"1.8", true, "1.8", nullptr},
      {"0.9", true, "0.9", nullptr},
      {"3.0", true, "3.0", nullptr},
      {"3.7", true, "3.7", nullptr},
      {"258.0", false, "258.0", nullptr},   // low 8 bits: 2.0
      {"256.8", true, "256.8", nullptr},    // 0.8
      {"300.0", true, "300.0", nullptr},    // 44.0
      {"2.264", true, "2.264", nullptr},    // 2.8
      {"1.-248", true, "1.-248", nullptr},  // 1.8
      {"-1.0", true, "-1.0", nullptr},      // 255.0
      {"2.8.1", true, "2.8.1", nullptr},
      {"2.7.9", false, "2.7.9", nullptr},
      {"2.7.x", false, "2.7.x", nullptr},  // a third part is never read
      {" 2.8", true, " 2.8", nullptr},
      {"2. 8", true, "2. 8", nullptr},
      {"+2.+8", true, "+2.+8", nullptr},
      {"$3.0", true, "$3.0", nullptr},
      {"2.0x8", true, "2.0x8", nullptr},
      {"2.8;build 17;", true, "2.8", nullptr},
      {"3", true, "3", nullptr},
      {"2", false, "2", nullptr},
      {";1.9", false, "", nullptr},  // an empty version text
      {"2 .8", false, "2 .8", "'2 ' is not a valid integer value for Integer type"},
      {"2.8 ", false, "2.8 ", "'8 ' is not a valid integer value for Integer type"},
      {"3.x", false, "3.x", "'x' is not a valid integer value for Integer type"},
      {"v2.8", false, "v2.8", "'v2' is not a valid integer value for Integer type"},
      {".8", false, ".8", "'' is not a valid integer value for Integer type"},
      {"3.", false, "3.", "'' is not a valid integer value for Integer type"},
      {"2.2147483648", false, "2.2147483648",
       "'2147483648' is not a valid integer value for Integer type"},
  };
  Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    fake->SetReply(kVersion, QString::fromLatin1(c.reply));
    fake->ClearReceived();
    form->InstrumentVersion = QStringLiteral("old");
    // Error cases expect the exception to leave CheckVersion. The InstrumentVersion check below
    // then shows that the text was stored before the conversion.
    if (c.error) {
      try {
        form->CheckVersion();
        ADD_FAILURE() << "no conversion error";
      } catch (const k7::EConvertError& e) {
        EXPECT_EQ(e.Message(), QString::fromLatin1(c.error));
      }
    } else {
      EXPECT_EQ(form->CheckVersion(), c.accepted);
    }
    EXPECT_EQ(form->InstrumentVersion, QString::fromLatin1(c.version));
    EXPECT_EQ(fake->Received(), QStringList{kVersion});
    EXPECT_TRUE(form->TimerBusy.Enabled());
    form->TimerBusy.SetEnabled(false);
  }
}

// An empty reply and a refused connection are both refused without a box, and the version text
// known before stays in place.
TEST_F(GreetingTest, EmptyVersionReplyIsRefusedAndKeepsTheKnownVersion) {
  Connect();
  ASSERT_EQ(form->InstrumentVersion, QStringLiteral("3.0"));
  fake->SetReply(kVersion, QString());
  EXPECT_FALSE(form->CheckVersion());
  EXPECT_EQ(form->InstrumentVersion, QStringLiteral("3.0"));
  fake->Stop();  // refused: also no version
  EXPECT_FALSE(form->CheckVersion());
  EXPECT_EQ(form->InstrumentVersion, QStringLiteral("3.0"));
}

// ---------------------------------------------------------------------------------
// The greeting at start-up and on the connect button

struct GreetingCase {
  const char* name;
  const char* presets;  // presets reply line
  const char* version;  // version reply line
  QStringList startupSends;
  QStringList buttonSends;
  bool accepted;  // poll on, no message; else poll off, panels locked, message 201
};

// Shared by the start-up and connect-button tests. An accepted version sends a second version
// request only at start-up. With presets unanswered, a 2.7 reply still ends accepted: start-up
// sends its single version request, and the button sends none.
const std::vector<GreetingCase>& GreetingCases() {
  static const std::vector<GreetingCase> cases = {
      {"version accepted",
       "A;B;C;D;E;F;",
       "2.8",
       {kPresets, kVersion, kVersion},
       {kPresets, kVersion},
       true},
      {"version refused", "A;B;C;D;E;F;", "2.7", {kPresets, kVersion}, {kPresets, kVersion}, false},
      {"version not answered",
       "A;B;C;D;E;F;",
       "",
       {kPresets, kVersion},
       {kPresets, kVersion},
       false},
      {"presets not answered", "", "2.7", {kPresets, kVersion}, {kPresets}, true},
  };
  return cases;
}

TEST_F(GreetingTest, StartUpGreetingSendsAndEndsPerTable) {
  for (const GreetingCase& c : GreetingCases()) {
    SCOPED_TRACE(c.name);
    rec->Clear();
    // A new instrument per case, since the fake is reset at the end of each case.
    UseAddress(kInstrument);
    StartInstrument(kInstrument);
    fake->SetReply(kPresets, QString::fromLatin1(c.presets));
    fake->SetReply(kVersion, QString::fromLatin1(c.version));
    bool pollAtBox = true;
    bool panelsAtBox = true;
    // Reads Form1 rather than form, because the box comes while the window is still being built
    // and form is not yet set.
    rec->OnBox = [&](const k7test::Recorder::Box&) {
      pollAtBox = Form1->TimerBusy.Enabled();
      panelsAtBox = AllPanelsEnabled(*Form1);
    };
    CreateForm();
    rec->OnBox = nullptr;
    EXPECT_EQ(fake->Received(), c.startupSends);
    EXPECT_EQ(form->TimerBusy.Enabled(), c.accepted);
    form->TimerBusy.SetEnabled(false);
    EXPECT_EQ(PanelsEnabled(), c.accepted);
    EXPECT_EQ(form->cbChartLegendOnOff->isHidden(), c.accepted);
    EXPECT_EQ(rec->Messages(), c.accepted ? QStringList() : QStringList{kText201});
    if (!c.accepted) {
      EXPECT_FALSE(pollAtBox);
      EXPECT_FALSE(panelsAtBox);
    }
    // Start-up never sets the status.
    EXPECT_EQ(Status(), QStringLiteral("?"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("v7Evevova"));
    // The preset labels keep their F defaults when the presets reply is empty.
    const bool presetsAnswered = *c.presets != '\0';
    EXPECT_EQ(PresetTexts(), presetsAnswered ? QStringList({"A", "B", "C", "D", "E", "F"})
                                             : QStringList({"F1", "F2", "F3", "F4", "F5", "F6"}));
    // Both are reset so the next case builds its own window and instrument on the same address.
    form.reset();
    fake.reset();
  }
}

TEST_F(GreetingTest, StartUpWithNobodyAnsweringWaitsTwiceAndStartsThePoll) {
  UseAddress(kHanging);
  HangingListener hanging(kHanging);
  const qint64 before = clock->Now();
  CreateForm();
  // The connect to the hanging listener times out at one second each for the presets request and
  // one version request. The manual clock advances by exactly that.
  EXPECT_EQ(clock->Now() - before, 2000);  // the presets and one version request, a second each
  EXPECT_FALSE(form->InstrumentReachable);
  EXPECT_EQ(PresetTexts(), QStringList({"F1", "F2", "F3", "F4", "F5", "F6"}));
  // Unanswered is not refused: no box, panels open, poll running, legend hidden as in an accepted
  // greeting.
  EXPECT_TRUE(form->cbChartLegendOnOff->isHidden());
  EXPECT_TRUE(form->TimerBusy.Enabled());
  EXPECT_TRUE(PanelsEnabled());
  EXPECT_TRUE(rec->boxes.empty());
  form->TimerBusy.SetEnabled(false);
}

TEST_F(GreetingTest, ConnectButtonSendsAndEndsPerTable) {
  for (const GreetingCase& c : GreetingCases()) {
    SCOPED_TRACE(c.name);
    Connect();
    fake->SetReply(kPresets, QString::fromLatin1(c.presets));
    fake->SetReply(kVersion, QString::fromLatin1(c.version));
    // Start from the opposite of what the button should leave.
    form->LockControls(c.accepted);
    form->TimerBusy.SetEnabled(!c.accepted);
    form->cbChartLegendOnOff->setVisible(true);
    bool pollAtBox = true;
    bool panelsAtBox = true;
    rec->OnBox = [&](const k7test::Recorder::Box&) {
      pollAtBox = form->TimerBusy.Enabled();
      panelsAtBox = PanelsEnabled();
    };
    form->sbSetIP->click();
    rec->OnBox = nullptr;
    EXPECT_EQ(fake->Received(), c.buttonSends);
    EXPECT_EQ(form->TimerBusy.Enabled(), c.accepted);
    EXPECT_EQ(PanelsEnabled(), c.accepted);
    EXPECT_EQ(Status(), c.accepted ? QStringLiteral("Ok") : QStringLiteral("?"));
    EXPECT_EQ(rec->Messages(), c.accepted ? QStringList() : QStringList{kText201});
    if (!c.accepted) {
      EXPECT_FALSE(pollAtBox);
      EXPECT_FALSE(panelsAtBox);
    }
    EXPECT_FALSE(form->cbChartLegendOnOff->isHidden());  // the button leaves it alone
    // The button writes the typed address to the ini file even when the version is refused.
    EXPECT_EQ(IniIp(), kInstrument);
  }
}

TEST_F(GreetingTest, ConnectButtonPointsTheLinkAtTheTypedAddress) {
  Connect();
  // A second instrument on its own address. The first fake must see nothing, proving that the link
  // follows the typed address.
  k7test::ScriptedInstrument other(kOtherInstrument);
  other.SetReply(kPresets, QStringLiteral("U;V;W;X;Y;Z;"));
  other.SetReply(kVersion, QStringLiteral("4.1"));
  form->edipk7Q->setText(kOtherInstrument);
  form->sbSetIP->click();
  EXPECT_EQ(other.Received(), QStringList({kPresets, kVersion}));
  EXPECT_TRUE(fake->Received().isEmpty());
  EXPECT_EQ(IniIp(), kOtherInstrument);
  EXPECT_EQ(form->IniSetting.stIPAdress, kOtherInstrument);
  EXPECT_EQ(form->IdTCPClientk7Q.Host, kOtherInstrument);
  EXPECT_EQ(PresetTexts(), QStringList({"U", "V", "W", "X", "Y", "Z"}));
  EXPECT_EQ(form->InstrumentVersion, QStringLiteral("4.1"));
  EXPECT_EQ(Status(), QStringLiteral("Ok"));
  form->TimerBusy.SetEnabled(false);
}

TEST_F(GreetingTest, ConnectButtonWithEmptyAddressStartsThePollWithoutWaiting) {
  Connect();
  form->LockControls(true);
  // With an empty address no connect is tried, so there is no time-out, nothing reaches the fake,
  // and the preset labels keep their defaults.
  form->edipk7Q->setText(QString());
  const qint64 before = clock->Now();
  form->sbSetIP->click();
  EXPECT_LT(clock->Now() - before, 1000);  // no connect time-out
  EXPECT_EQ(IniIp(), QString());
  EXPECT_FALSE(form->InstrumentReachable);
  EXPECT_EQ(Status(), QStringLiteral("Ok"));
  EXPECT_TRUE(PanelsEnabled());
  EXPECT_TRUE(form->TimerBusy.Enabled());
  EXPECT_TRUE(fake->Received().isEmpty());
  EXPECT_TRUE(rec->boxes.empty());
  EXPECT_EQ(PresetTexts(), QStringList({"20-20k", "10-40k", "Bass", "Mid", "High", "Full"}));
  form->TimerBusy.SetEnabled(false);
}

TEST_F(GreetingTest, ConnectButtonWithBadVersionShowsTheErrorAndLeavesThePollOn) {
  Connect();
  form->LockControls(true);
  // "2.8beta" fails on its minor part. The error goes through Errors(), not a message box, and the
  // poll stays on while the panels stay locked.
  fake->SetReply(kVersion, QStringLiteral("2.8beta"));
  form->sbSetIP->click();
  EXPECT_EQ(fake->Received(), QStringList({kPresets, kVersion}));
  EXPECT_EQ(rec->Errors(), QStringList{"'8beta' is not a valid integer value for Integer type."});
  EXPECT_TRUE(rec->Messages().isEmpty());
  EXPECT_TRUE(form->TimerBusy.Enabled());
  EXPECT_FALSE(PanelsEnabled());
  EXPECT_EQ(Status(), QStringLiteral("?"));
  EXPECT_TRUE(form->cbChartLegendOnOff->isHidden());
  EXPECT_EQ(form->InstrumentVersion, QStringLiteral("2.8beta"));
  form->TimerBusy.SetEnabled(false);
}

TEST_F(GreetingTest, PresetButtonsSelectTheirPreset) {
  Connect();
  const QList<k7::TSpeedButton*> buttons = {form->sbF1, form->sbF2, form->sbF3,
                                            form->sbF4, form->sbF5, form->sbF6};
  const QStringList before = PresetTexts();
  for (int k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    fake->ClearReceived();
    // Button k sends FPR;k;. The labels are left as they were, and the exchange switches the poll
    // on.
    buttons[k - 1]->click();
    EXPECT_EQ(fake->Received(), QStringList{QStringLiteral("FPR;%1;").arg(k)});
    EXPECT_TRUE(form->TimerBusy.Enabled());
    form->TimerBusy.SetEnabled(false);
  }
  EXPECT_EQ(PresetTexts(), before);
  EXPECT_TRUE(rec->boxes.empty());
}

TEST_F(GreetingTest, PresetButtonWhileUnreachableTriesAndSwitchesThePollOn) {
  Connect();
  // An empty reply stops the poll and locks the panels. The preset handler is called directly
  // because its button is disabled.
  TickWith(QString());
  ASSERT_FALSE(form->TimerBusy.Enabled());
  ASSERT_FALSE(PanelsEnabled());
  fake->ClearReceived();
  // One handler serves all six buttons. It takes the preset number from the sender, so passing
  // sbF4 sends FPR;4;.
  form->sbF1Click(form->sbF4);
  EXPECT_EQ(fake->Received(), QStringList{"FPR;4;"});
  EXPECT_TRUE(form->TimerBusy.Enabled());

  form->TimerBusy.SetEnabled(false);
  fake->Stop();
  // With nobody listening the press still switches the poll on, keeps the label and shows no box.
  form->sbF1Click(form->sbF2);
  EXPECT_TRUE(form->TimerBusy.Enabled());
  EXPECT_EQ(form->sbF2->text(), QStringLiteral("10-40k"));
  EXPECT_TRUE(rec->boxes.empty());
  form->TimerBusy.SetEnabled(false);
}

// ---------------------------------------------------------------------------------
// The real program

class ProgramTest : public PollFixture {
 protected:
  // The real program on a real clock, talking to an instrument on a real socket.
  void SetUp() override {
    PollFixture::SetUp();
    // The external program runs on wall time, so the fixture's own link and clock are switched to
    // real ones as well.
    UseRealLinkAndClock();
  }
  // Standing replies for the whole greeting and poll. Cases override single lines with SetReply or
  // QueueReply.
  k7test::FakeInstrument& StartRealInstrument(const QString& address) {
    instrument = std::make_unique<k7test::FakeInstrument>(address);
    instrument->SetReply(kPresets, QStringLiteral("20-20k;10-40k;Bass;Mid;High;Full;"));
    instrument->SetReply(kVersion, QStringLiteral("3.0"));
    instrument->SetReply(kBusy, QStringLiteral("0"));
    instrument->SetReply(kMode, QStringLiteral("1;20;20000;1;1;0"));
    return *instrument;
  }

  void StartProgram() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME and XDG_CONFIG_HOME point at the fixture's temporary home, so the program's settings
    // live there and nothing outside is touched.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The C locale keeps the program on its non-German path, where no language file is looked for.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    program.setProcessEnvironment(env);
    program.setProgram(QStringLiteral(K7QR_BINARY));
    program.start();
    ASSERT_TRUE(program.waitForStarted(k7test::kPatienceMs));
  }
  void TearDown() override {
    // The program is killed first, then the instrument and the base fixture are torn down.
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished(5000);
    }
    instrument.reset();
    PollFixture::TearDown();
  }

  QProcess program;
  std::unique_ptr<k7test::FakeInstrument> instrument;
};

// The order on the wire; the poll's timing is the window test's above.
TEST_F(ProgramTest, StartUpGreetsThenPolls) {
  UseAddress(kInstrument);
  StartRealInstrument(kInstrument);
  StartProgram();
  // Watches until three BUSY?; lines have arrived and a MODE?; is last, or patience runs out.
  const QStringList all = WatchWire(*instrument, k7test::kPatienceMs, [](const QStringList& seen) {
    return seen.count(kBusy) >= 3 && seen.back() == kMode;
  });
  EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
  program.kill();
  program.waitForFinished(5000);

  // After the greeting, mid(3) must be exactly three BUSY?; and MODE?; pairs, so nothing else may
  // appear on the wire.
  ASSERT_GE(all.size(), 9) << all.join(' ').toStdString();
  EXPECT_EQ(all.mid(0, 3), QStringList({kPresets, kVersion, kVersion}));
  QStringList polls;
  for (int i = 0; i < 3; ++i) polls << kBusy << kMode;
  EXPECT_EQ(all.mid(3), polls);
}

// An uncaught EConvertError from the version check ends the program with exit code 1 and its
// message on standard error. The second case passes the first request with "3.0" and fails on the
// second.
TEST_F(ProgramTest, VersionThatIsNoNumberEndsTheStartUp) {
  struct Case {
    const char* name;
    const char* presets;
    QStringList versions;  // replies to the version requests, in order
    QStringList sends;
    const char* stderrLine;
  };
  const std::vector<Case> cases = {
      {"first version request",
       "A;B;C;D;E;F;",
       {"abc"},
       {kPresets, kVersion},
       "EConvertError: 'abc' is not a valid integer value for Integer type"},
      {"second version request",
       "A;B;C;D;E;F;",
       {"3.0", "3.x"},
       {kPresets, kVersion, kVersion},
       "EConvertError: 'x' is not a valid integer value for Integer type"},
      {"presets not answered",
       "",
       {"2 .8"},
       {kPresets, kVersion},
       "EConvertError: '2 ' is not a valid integer value for Integer type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseAddress(kInstrument);
    StartRealInstrument(kInstrument);
    instrument->SetReply(kPresets, QString::fromLatin1(c.presets));
    // Queued so successive version requests get successive replies, in table order.
    for (const QString& v : c.versions) instrument->QueueReply(kVersion, v);
    StartProgram();
    ASSERT_TRUE(program.waitForFinished(k7test::kPatienceMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QStringList errLines =
        QString::fromUtf8(program.readAllStandardError()).split(QLatin1Char('\n'));
    EXPECT_TRUE(errLines.contains(QString::fromLatin1(c.stderrLine)))
        << errLines.join('\n').toStdString();
    // It ended inside the greeting: no poll ever ran.
    EXPECT_EQ(instrument->Received(), c.sends);
    // Reset before the next case, whose StartRealInstrument would otherwise build its new
    // instrument while this one still held the address.
    instrument.reset();
  }
}

}  // namespace
