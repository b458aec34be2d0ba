// The loopback address plan: every test executable, and every tool that runs an instrument
// of its own, owns one block of 127.0.0.0/8 on the instrument port. Executables that ctest
// runs side by side never meet there (the tests inside one executable run one after
// another and may reuse their block's addresses), and none of them ever touches 127.0.0.1,
// where ./run.sh's simulator or a real instrument on this machine answers.
// Linux answers on all of 127.0.0.0/8; macOS only on 127.0.0.1 unless aliases are added
// (sudo ifconfig lo0 alias 127.0.0.N up).
//
// tools/screenshot.sh reads its address from the line that names "screenshot": keep each
// entry on one line.
#pragma once

#include <QString>
#include <stdexcept>
#include <string_view>

namespace k7test {

struct LoopbackBlock {
  std::string_view owner;
  int firstHost;  // the last byte of the block's first address, 127.0.<net>.<firstHost>
  int count;
  int net = 0;
};

inline constexpr LoopbackBlock kLoopbackPlan[] = {
    {"test_link", 2, 18},
    {"test_window", 20, 10},
    {"test_settings", 30, 10},
    {"test_curves", 40, 10},
    {"test_poll", 50, 10},
    {"test_commands", 60, 10},
    {"test_language_window", 70, 10},
    {"test_e2e", 80, 20},
    {"test_simulator", 100, 10},
    {"test_chart_window", 110, 10},
    {"test_boxes", 120, 10},
    {"bench", 130, 10},
    {"fuzz", 140, 10},
    // Outside the tests' blocks, so a test run and a screenshot never meet.
    {"screenshot", 1, 1, 1},
};

// The index-th address of owner's block, e.g. LoopbackAddress("test_curves", 0) is
// 127.0.0.40. An unknown owner or an index outside the block is a fault of the test.
inline QString LoopbackAddress(std::string_view owner, int index = 0) {
  for (const LoopbackBlock& b : kLoopbackPlan) {
    if (b.owner != owner) continue;
    if (index < 0 || index >= b.count) throw std::out_of_range("loopback block too small");
    return QStringLiteral("127.0.%1.%2").arg(b.net).arg(b.firstHost + index);
  }
  throw std::out_of_range("no loopback block for this owner");
}

}  // namespace k7test
