// The window's two small state machines, in the numbers they have always had but by
// name: what the status area shows, and where a measurement started with "Start" stands.
// The measurement's step on a busy reply is a plain function, so a table can drive it.
#pragma once

#include <QString>

namespace k7 {

// What the status area shows (SetStatus).
enum class StatusKind : quint8 {
  Ready = 0,     // "Ok", green
  Waiting = 1,   // "Wait...", yellow
  NoAccess = 2,  // "No k7Q access!", red
};

// The measurement cycle that the busy poll drives.
enum class MeasureCycle : quint8 {
  None = 0,            // no measurement under way
  WaitingForBusy = 1,  // started; waiting for a busy reply
  WaitingForIdle = 2,  // busy seen; waiting for the idle reply that ends the measurement
  Finished = 3,        // over; the poll tick that finds it hands it to the curve read
};

// Idle replies that a started measurement tolerates before its first busy reply.
inline constexpr qint32 MeasureBusyWaitTicks = 5;

struct MeasureStep {
  MeasureCycle state;
  qint32 busyWaitTicks;
  bool givenUp;  // the wait for a busy reply ended without a measurement
};

// The cycle after one busy reply ("0" idle, "1" busy; any other text, the empty one
// included, changes nothing).
MeasureStep NextMeasureStep(MeasureCycle state, qint32 busyWaitTicks, const QString& busyReply);

}  // namespace k7
