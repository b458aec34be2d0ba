// The instrument link in memory, for window tests: scripted instruments on made-up
// loopback addresses, addresses where a connect hangs, and the link the window talks
// through. No socket is opened and nothing waits: the time an exchange takes (the
// pause after the reply, a delayed answer, a time-out) passes on the manual clock.
//
// ScriptedInstrument has the script and the record of FakeInstrument, so a test reads the
// same against either.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

#include "fake_instrument.h"
#include "link.h"

namespace k7test {

class ScriptedInstrument : public InstrumentScript, public InstrumentRecord {
 public:
  // Answers on `address`:`port` at once; throws std::runtime_error when the address is
  // taken by another scripted instrument.
  explicit ScriptedInstrument(const QString& address, quint16 port = k7::InstrumentPort);
  ~ScriptedInstrument() override;
  ScriptedInstrument(const ScriptedInstrument&) = delete;
  ScriptedInstrument& operator=(const ScriptedInstrument&) = delete;

  QString Address() const { return address_; }
  quint16 Port() const { return port_; }

  // While stopped, connects are refused; the script and the record stay.
  void Stop() { running_ = false; }
  void Start() { running_ = true; }
  bool Running() const { return running_; }

  // The link's side of one connection: accepted at the connect, one line received (the
  // response picked for it), finished when the link closes or the response did.
  void Accept() { RecordAccepted(); }
  FakeResponse Receive(const QByteArray& line);
  void Finish() { RecordFinished(); }

 protected:
  // Lets time pass on the manual clock (or, without one, runs pending events) until
  // `done` holds, at most `timeoutMs`.
  bool WaitUntil(const std::function<bool()>& done, int timeoutMs) const override;

 private:
  QString address_;
  quint16 port_;
  bool running_ = true;
};

// While it exists, a connect to `address`:`port` hangs until the link's connect time-out.
class HangingAddress {
 public:
  explicit HangingAddress(const QString& address, quint16 port = k7::InstrumentPort);
  ~HangingAddress();
  HangingAddress(const HangingAddress&) = delete;
  HangingAddress& operator=(const HangingAddress&) = delete;

 private:
  QString key_;
};

// The link of a window under test: to the Host and Port of `client`, through the
// scripted instruments and hanging addresses that exist at the time of each exchange,
// with the outcomes and messages of the real link.
class ScriptedLink final : public k7::ILink {
 public:
  explicit ScriptedLink(const k7::TIdTCPClient& client, const k7::LinkTimings& timings = {})
      : client_(client), timings_(timings) {}
  QByteArray Exchange(const QString& command, bool& reachable) override;

  // Runs at the start of every exchange, after the flag is cleared and before the
  // connect (e.g. to look at the window then, to change the network, or to throw).
  // Shared by every scripted link.
  static std::function<void(const QString& command)>& DuringExchange();

 private:
  const k7::TIdTCPClient& client_;
  k7::LinkTimings timings_;
};

}  // namespace k7test
