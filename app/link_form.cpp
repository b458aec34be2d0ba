// The window's side of the instrument link.
#include "link.h"
#include "main_f.h"

namespace {

// Holds the busy poll off while a user command is exchanged and switches it on again
// when the exchange is over, however it ends (also when it was off before).
class PollPause {
 public:
  explicit PollPause(k7::TTimer* timer) : timer_(timer) {
    if (timer_) timer_->SetEnabled(false);
  }
  ~PollPause() {
    if (timer_) timer_->SetEnabled(true);
  }
  PollPause(const PollPause&) = delete;
  PollPause& operator=(const PollPause&) = delete;

 private:
  k7::TTimer* timer_;
};

}  // namespace

QString TForm1::SendCommand(const QString& Command, bool& Reachable, bool Pause) {
  const QByteArray reply = SendCommandBytes(Command, Reachable, Pause);
  return k7::DecodeReplyLine(reply.constData(), reply.size());
}

QByteArray TForm1::SendCommandBytes(const QString& Command, bool& Reachable, bool Pause) {
  // A handler still running when the window closed (after a box it showed, say) ends
  // without talking to the instrument: nothing is sent during shut-down.
  if (closed_) return QByteArray();
  const PollPause pause(Pause ? &TimerBusy : nullptr);
  return Link->Exchange(Command, Reachable);
}

void TForm1::SetHost() {
  IdTCPClientk7Q.Host = edipk7Q->text();
  IdTCPClientk7Q.Port = k7::InstrumentPort;
}
