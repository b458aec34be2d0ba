// The application object and event-loop pumping that every widget test needs.
#pragma once

#include <QApplication>
#include <QDialog>
#include <functional>

namespace k7test {

// How long a test waits in real time for something that comes by itself (a thread of the
// fake instrument, a child process, a timer): long enough for a loaded machine, and only
// a failing run waits it out. No test reads it as a limit on speed.
inline constexpr int kPatienceMs = 30000;

// The one application object of a test executable (offscreen platform). Made on the
// first call and never destroyed.
QApplication& App();

// Runs the event loop for `ms` milliseconds. On a manual clock (k7::TManualClock) the
// time is the clock's: nothing waits, and the clock's timers tick as they come due.
void Pump(int ms);
// Runs the event loop until `done` holds or `ms` milliseconds passed; returns `done()`.
// On a manual clock, in steps of 10 ms of its time.
bool PumpUntil(const std::function<bool()>& done, int ms);
// Pumps until a visible dialog with this window title is open (up to `ms`); null if none.
QDialog* OpenDialogTitled(const QString& title, int ms);

}  // namespace k7test
