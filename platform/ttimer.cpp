/*
 * Each timer runs on a QTimer or, when a TManualClock existed at its construction, on that clock,
 * which keeps a list of its timers and ticks each one whose due_ has been reached by the clock's
 * now_. A file-scope pointer holds the current clock. Each new clock stores the one it replaces
 * and puts it back when destroyed, so clocks nest. Advance ticks timers in due order while moving
 * time forward, and Sleep only moves time and posts one delivery for the event loop.
 */
#include "ttimer.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

#include "guard.h"

namespace k7 {

namespace {
// The clock for timers made from now on and for Sleep; null means real time from Qt.
TManualClock* currentClock = nullptr;
}

TTimer::TTimer(QObject* parent, int interval)
    : QObject(parent), interval_(interval), clock_(currentClock) {
  timer_.setInterval(interval);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { Fire(); });
  if (clock_) clock_->Add(this);
}

TTimer::~TTimer() {
  if (clock_) clock_->Remove(this);
}

void TTimer::SetEnabled(bool on) {
  if (on == enabled_) return;  // a running timer keeps its phase
  enabled_ = on;
  if (clock_) {
    // On a manual clock, each switch restarts a full interval from Now, and the QTimer is never
    // started.
    due_ = clock_->Now() + interval_;
    return;
  }
  if (on)
    timer_.start();
  else
    timer_.stop();
}

void TTimer::SetInterval(int ms) {
  interval_ = ms;
  if (clock_) {
    due_ = clock_->Now() + interval_;
    return;
  }
  timer_.setInterval(ms);
  if (enabled_) timer_.start();
}

void TTimer::Fire() {
  if (OnTimer) Guarded(OnTimer);
}

void Sleep(int ms) {
  if (currentClock)
    currentClock->Sleep(ms);
  else
    QThread::msleep(static_cast<unsigned long>(std::max(ms, 0)));
}

TManualClock::TManualClock() : previous_(currentClock) { currentClock = this; }

TManualClock::~TManualClock() {
  for (TTimer* timer : timers_) timer->clock_ = nullptr;  // they never tick again
  if (currentClock == this) currentClock = previous_;
}

TManualClock* TManualClock::Current() { return currentClock; }

void TManualClock::Add(TTimer* timer) { timers_.push_back(timer); }

void TManualClock::Remove(TTimer* timer) {
  timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

TTimer* TManualClock::NextDue(qint64 until) const {
  TTimer* next = nullptr;
  for (TTimer* timer : timers_)
    if (timer->enabled_ && timer->due_ <= until && (!next || timer->due_ < next->due_))
      next = timer;
  return next;
}

void TManualClock::Tick(TTimer* timer) {
  // The next tick of a repeating timer; one that is late does not catch up.
  const int interval = std::max(timer->interval_, 1);
  timer->due_ += interval;
  // Example: interval 100, due 200, now 450 gives 300, which is already past, so the next tick is
  // 550 and the missed ticks are dropped.
  if (timer->due_ <= now_) timer->due_ = now_ + interval;
  timer->Fire();
}

void TManualClock::Advance(qint64 ms) {
  const qint64 until = now_ + std::max<qint64>(ms, 0);
  // NextDue is asked again after every tick, so timers a handler enables, disables or destroys are
  // taken into account.
  while (TTimer* timer = NextDue(until)) {
    now_ = std::max(now_, timer->due_);
    Tick(timer);
    QCoreApplication::processEvents();
  }
  now_ = std::max(now_, until);
  QCoreApplication::processEvents();
}

void TManualClock::Sleep(qint64 ms) {
  now_ += std::max<qint64>(ms, 0);
  // Only one delivery is posted at a time: a further Sleep before it runs only moves time, and the
  // delivery then ticks everything due by then.
  if (deliveryPosted_ || !NextDue(now_)) return;
  deliveryPosted_ = true;
  QMetaObject::invokeMethod(
      &context_, [this] { DeliverDue(); }, Qt::QueuedConnection);
}

void TManualClock::DeliverDue() {
  deliveryPosted_ = false;
  while (TTimer* timer = NextDue(now_)) Tick(timer);
}

}  // namespace k7
