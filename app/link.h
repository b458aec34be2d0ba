// The one command exchange with the instrument: a connection of its own per command,
// one line out, one line back, 50 ms, closed again.
#pragma once

#include <QString>

#include "tcpclient.h"
#include "ttimer.h"

namespace k7 {

constexpr int InstrumentPort = 49198;

// A reply whose first field is exactly "BUSY" comes back as its second field (the
// empty string when there is none); every other reply unchanged.
QString ReduceBusyReply(const QString& reply);

// Exchanges `command` over `client`. Sets `reachable` unless the exchange failed with a
// message containing "time"; returns the (reduced) reply, or "" after any failure.
// With `pause`, `pauseTimer` is switched off before and on after, in every outcome.
// Never throws for link failures.
QString Exchange(TIdTCPClient& client, const QString& command, bool& reachable, bool pause,
                 TTimer* pauseTimer);

}  // namespace k7
