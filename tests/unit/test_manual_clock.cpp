// The manual clock that window tests run their timers on: ticks at their times and in
// order, queued like timer events while a blocking call lets time pass, no catching up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <vector>

#include "test_app.h"
#include "ttimer.h"

namespace {

struct Tick {
  char timer;
  qint64 at;
  bool operator==(const Tick& o) const { return timer == o.timer && at == o.at; }
};

std::ostream& operator<<(std::ostream& out, const Tick& t) { return out << t.timer << '@' << t.at; }

class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override { k7test::App(); }

  // A timer of `clock` that notes its ticks in `ticks`.
  std::unique_ptr<k7::TTimer> Timer(char name, int interval) {
    auto timer = std::make_unique<k7::TTimer>(nullptr, interval);
    timer->OnTimer = [this, name] { ticks.push_back({name, clock.Now()}); };
    return timer;
  }

  k7::TManualClock clock;
  std::vector<Tick> ticks;
};

TEST_F(ManualClockTest, TimersTickAtTheirTimesInOrder) {
  auto a = Timer('a', 1000);
  auto b = Timer('b', 300);
  a->SetEnabled(true);
  b->SetEnabled(true);
  clock.Advance(999);
  clock.Advance(1);
  EXPECT_EQ(ticks, (std::vector<Tick>{{'b', 300}, {'b', 600}, {'b', 900}, {'a', 1000}}));
  EXPECT_EQ(clock.Now(), 1000);
}

TEST_F(ManualClockTest, SwitchingRulesAreThoseOfTheTimer) {
  auto a = Timer('a', 1000);
  a->SetEnabled(true);
  clock.Advance(600);
  a->SetEnabled(true);  // running: keeps its phase
  clock.Advance(400);
  a->SetEnabled(false);
  clock.Advance(300);
  a->SetEnabled(true);  // from off: a full interval from now
  clock.Advance(1000);
  a->SetInterval(200);  // a new interval starts afresh
  clock.Advance(200);
  EXPECT_EQ(ticks, (std::vector<Tick>{{'a', 1000}, {'a', 2300}, {'a', 2500}}));
}

TEST_F(ManualClockTest, TimeThatPassesInABlockingCallTicksAtTheNextPassOfTheLoop) {
  auto a = Timer('a', 1000);
  auto b = Timer('b', 500);
  a->OnTimer = [&] {
    ticks.push_back({'a', clock.Now()});
    k7::Sleep(700);  // b comes due in here, but the loop is not running
    ticks.push_back({'A', clock.Now()});
    QCoreApplication::processEvents();  // now it is
  };
  b->SetEnabled(true);
  clock.Advance(400);
  a->SetEnabled(true);  // due at 1400
  clock.Advance(1000);
  EXPECT_EQ(ticks,
            (std::vector<Tick>{{'b', 500}, {'b', 1000}, {'a', 1400}, {'A', 2100}, {'b', 2100}}));
}

TEST_F(ManualClockTest, ALateTimerTicksOnceAndDoesNotCatchUp) {
  auto a = Timer('a', 1000);
  a->SetEnabled(true);
  clock.Sleep(3500);
  EXPECT_TRUE(ticks.empty());
  QCoreApplication::processEvents();
  clock.Advance(1000);
  EXPECT_EQ(ticks, (std::vector<Tick>{{'a', 3500}, {'a', 4500}}));
}

TEST_F(ManualClockTest, TimerThatSwitchesItselfOffStaysOff) {
  auto a = Timer('a', 100);
  a->OnTimer = [&] {
    ticks.push_back({'a', clock.Now()});
    a->SetEnabled(false);
  };
  a->SetEnabled(true);
  clock.Advance(1000);
  EXPECT_EQ(ticks, (std::vector<Tick>{{'a', 100}}));
}

TEST(ManualClock, SleepMovesOnlyTheClocksTimeAndTheClockEndsWithItsScope) {
  k7test::App();
  EXPECT_EQ(k7::TManualClock::Current(), nullptr);
  std::unique_ptr<k7::TTimer> outlives;
  {
    k7::TManualClock outer;
    {
      k7::TManualClock inner;
      EXPECT_EQ(k7::TManualClock::Current(), &inner);
      k7::Sleep(60000);
      EXPECT_EQ(inner.Now(), 60000);
      EXPECT_EQ(outer.Now(), 0);
    }
    EXPECT_EQ(k7::TManualClock::Current(), &outer);
    outlives = std::make_unique<k7::TTimer>(nullptr, 10);
    outlives->SetEnabled(true);
  }
  EXPECT_EQ(k7::TManualClock::Current(), nullptr);
  // A timer whose clock has gone never ticks again and goes quietly.
  bool ticked = false;
  outlives->OnTimer = [&] { ticked = true; };
  k7test::Pump(50);
  EXPECT_FALSE(ticked);
  outlives.reset();
}

}  // namespace
