#include "ttimer.h"

#include "guard.h"

namespace k7 {

TTimer::TTimer(QObject* parent, int interval) : QObject(parent) {
  timer_.setInterval(interval);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { Fire(); });
}

void TTimer::SetEnabled(bool on) {
  if (on == enabled_) return;  // a running timer keeps its phase
  enabled_ = on;
  if (on)
    timer_.start();
  else
    timer_.stop();
}

void TTimer::SetInterval(int ms) {
  timer_.setInterval(ms);
  if (enabled_) timer_.start();
}

void TTimer::Fire() {
  if (OnTimer) Guarded(OnTimer);
}

}  // namespace k7
