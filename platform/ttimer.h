// A timer with the switching rules the program is written against: switching it on
// while it runs changes nothing; switching it on from off starts a full interval.
//
// Time normally comes from Qt's event loop. A TManualClock, while it exists, is the
// time of every timer made meanwhile and of Sleep: nothing waits, and time passes only
// when the clock is told to (window tests run on one).
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

namespace k7 {

class TManualClock;

class TTimer : public QObject {
  Q_OBJECT
 public:
  explicit TTimer(QObject* parent = nullptr, int interval = 1000);
  ~TTimer() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  int Interval() const { return interval_; }
  void SetInterval(int ms);

  // The tick handler; runs guarded (an exception is shown, the loop goes on).
  std::function<void()> OnTimer;

  // Runs one tick at once, as the event loop would (for tests).
  void Fire();

 private:
  friend class TManualClock;

  QTimer timer_;
  int interval_;
  bool enabled_ = false;
  TManualClock* clock_ = nullptr;
  qint64 due_ = 0;  // on a manual clock: when the next tick is due
};

// Blocks the calling thread for `ms`; on a manual clock only its time moves on.
void Sleep(int ms);

class TManualClock {
 public:
  // Becomes the clock of the timers made from now on and of Sleep, until destroyed.
  TManualClock();
  ~TManualClock();
  TManualClock(const TManualClock&) = delete;
  TManualClock& operator=(const TManualClock&) = delete;

  static TManualClock* Current();

  // Milliseconds since the clock was made.
  qint64 Now() const { return now_; }

  // Lets `ms` pass as an idle event loop would: every timer that comes due ticks at
  // its time, in order, and pending events run after each tick and at the end.
  void Advance(qint64 ms);
  // Lets `ms` pass inside a blocking call: the timers that came due tick at the next
  // pass of the event loop, as queued timer events do.
  void Sleep(qint64 ms);

 private:
  friend class TTimer;
  void Add(TTimer* timer);
  void Remove(TTimer* timer);
  // The enabled timer due first, if it is due by `until`.
  TTimer* NextDue(qint64 until) const;
  void Tick(TTimer* timer);
  void DeliverDue();

  qint64 now_ = 0;
  bool deliveryPosted_ = false;
  std::vector<TTimer*> timers_;
  TManualClock* previous_ = nullptr;
  QObject context_;  // the receiver of posted deliveries; they die with the clock
};

}  // namespace k7
