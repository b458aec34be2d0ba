// The measurement cycle's step on one busy reply, as a table of every state against the
// replies that move it and those that do not.
#include <gtest/gtest.h>

#include <ostream>

#include "states.h"

namespace k7 {
void PrintTo(MeasureCycle state, std::ostream* os) { *os << int(state); }
}  // namespace k7

namespace {

using k7::MeasureCycle;

TEST(MeasureCycleStep, EachStateAgainstTheReplies) {
  constexpr MeasureCycle None = MeasureCycle::None;
  constexpr MeasureCycle Started = MeasureCycle::WaitingForBusy;
  constexpr MeasureCycle Busy = MeasureCycle::WaitingForIdle;
  constexpr MeasureCycle Finished = MeasureCycle::Finished;
  struct Case {
    MeasureCycle state;
    qint32 ticks;
    const char* reply;
    MeasureCycle next;
    qint32 nextTicks;
    bool givenUp;
  };
  const Case cases[] = {
      // No measurement: the poll's replies leave it alone.
      {None, 0, "0", None, 0, false},
      {None, 3, "1", None, 3, false},
      {None, 0, "", None, 0, false},
      // Started: idle replies count down, the one after the last gives up; busy moves on.
      {Started, 5, "0", Started, 4, false},
      {Started, 1, "0", Started, 0, false},
      {Started, 0, "0", None, 0, true},
      {Started, -1, "0", None, -1, true},
      {Started, 5, "1", Busy, 5, false},
      {Started, 0, "1", Busy, 0, false},
      // ... and anything else is no reply at all: the counter stands still.
      {Started, 5, "", Started, 5, false},
      {Started, 5, "2", Started, 5, false},
      {Started, 5, "00", Started, 5, false},
      {Started, 5, " 0", Started, 5, false},
      {Started, 5, "1 ", Started, 5, false},
      {Started, 5, "BUSY;1", Started, 5, false},  // the link reduces it before
      // Busy: only an idle reply ends the measurement.
      {Busy, 3, "0", Finished, 3, false},
      {Busy, 0, "0", Finished, 0, false},
      {Busy, 3, "1", Busy, 3, false},
      {Busy, 3, "", Busy, 3, false},
      {Busy, 3, "idle", Busy, 3, false},
      // Finished is the tick's to hand over; a reply does not move it.
      {Finished, 0, "0", Finished, 0, false},
      {Finished, 0, "1", Finished, 0, false},
      {Finished, 2, "", Finished, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << int(c.state) << ", " << c.ticks
                                    << " ticks, reply \"" << c.reply << "\"");
    const k7::MeasureStep step =
        k7::NextMeasureStep(c.state, c.ticks, QString::fromLatin1(c.reply));
    EXPECT_EQ(step.state, c.next);
    EXPECT_EQ(step.busyWaitTicks, c.nextTicks);
    EXPECT_EQ(step.givenUp, c.givenUp);
  }
}

}  // namespace
