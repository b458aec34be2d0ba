// The one command exchange with the instrument: a connection of its own per command,
// one line out, one line back, a short pause, closed again.
#pragma once

#include <QByteArray>
#include <QString>

#include "tcpclient.h"

namespace k7 {

// The link's timings, in milliseconds.
struct LinkTimings {
  int ConnectTimeout = 1000;  // for the connect
  int ReadTimeout = 15000;    // for each wait for more reply data
  int Pause = 50;             // after the reply, before the close
};

// What the window talks to: one command in, the (reduced) reply out, and whether the
// instrument could be reached at all. Failures never leave an exchange as exceptions.
class ILink {
 public:
  virtual ~ILink() = default;
  // The reply as the bytes that arrived; callers decode it (DecodeReplyLine), except the
  // curve reader, which reads the bytes themselves.
  virtual QByteArray Exchange(const QString& command, bool& reachable) = 0;
};

// A reply whose first field is exactly "BUSY" comes back as its second field (the
// empty string when there is none); every other reply unchanged.
QString ReduceBusyReply(const QString& reply);
// The same on the received bytes ("BUSY" and ";" are 7-bit, so both agree).
QByteArray ReduceBusyReply(const QByteArray& reply);

// Exchanges `command` over `client` (to its Host and Port). Sets `reachable` unless the
// exchange failed with a message containing "time"; returns the (reduced) reply, or ""
// after any failure. Never throws for link failures.
QByteArray Exchange(TIdTCPClient& client, const QString& command, bool& reachable,
                    const LinkTimings& timings = {});

// The link over TCP, through a client whose Host and Port the window sets.
class TTcpLink final : public ILink {
 public:
  explicit TTcpLink(TIdTCPClient& client, const LinkTimings& timings = {})
      : client_(client), timings_(timings) {}
  QByteArray Exchange(const QString& command, bool& reachable) override {
    return k7::Exchange(client_, command, reachable, timings_);
  }
  const LinkTimings& Timings() const { return timings_; }

 private:
  TIdTCPClient& client_;
  LinkTimings timings_;
};

}  // namespace k7
