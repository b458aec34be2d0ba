// The application object and event-loop pumping that every widget test needs.
#pragma once

#include <QApplication>
#include <functional>

namespace k7test {

// The one application object of a test executable (offscreen platform). Made on the
// first call and never destroyed.
QApplication& App();

// Runs the event loop for `ms` milliseconds.
void Pump(int ms);
// Runs the event loop until `done` holds or `ms` milliseconds passed; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, int ms);

}  // namespace k7test
