// A timer with the switching rules the program is written against: switching it on
// while it runs changes nothing; switching it on from off starts a full interval.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace k7 {

class TTimer : public QObject {
  Q_OBJECT
 public:
  explicit TTimer(QObject* parent = nullptr, int interval = 1000);

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  int Interval() const { return timer_.interval(); }
  void SetInterval(int ms);

  // The tick handler; runs guarded (an exception is shown, the loop goes on).
  std::function<void()> OnTimer;

  // Runs one tick at once, as the event loop would (for tests).
  void Fire();

 private:
  QTimer timer_;
  bool enabled_ = false;
};

}  // namespace k7
