/*
 * Advances the measurement cycle by one busy reply and returns the new state, remaining ticks and
 * give-up flag as a copy, so the caller decides what to store.
 */
#include "states.h"

namespace k7 {

MeasureStep NextMeasureStep(MeasureCycle state, qint32 busyWaitTicks, const QString& busyReply) {
  MeasureStep next{state, busyWaitTicks, false};
  if (busyReply == QLatin1String("0")) {
    if (state == MeasureCycle::WaitingForIdle) {
      next.state = MeasureCycle::Finished;
    } else if (state == MeasureCycle::WaitingForBusy) {
      // Starting from 5 ticks, five idle replies count down to 0 and the sixth gives up.
      if (busyWaitTicks > 0) {
        --next.busyWaitTicks;
      } else {
        next.state = MeasureCycle::None;
        next.givenUp = true;
      }
    }
  } else if (busyReply == QLatin1String("1") && state == MeasureCycle::WaitingForBusy) {
    next.state = MeasureCycle::WaitingForIdle;
  }
  return next;
}

}  // namespace k7
