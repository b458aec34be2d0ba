// The facts of the instrument link that both of its ends share: the program, the
// instrument simulator and the tests' stand-in instruments all take them from here.
#pragma once

#include <QtGlobal>

namespace k7 {

// The TCP port the instrument answers on.
inline constexpr quint16 InstrumentPort = 49198;

// The longest reply line the program reads: bytes before the LF, a CR before it counted.
inline constexpr int MaxReplyLineLength = 256000;

}  // namespace k7
