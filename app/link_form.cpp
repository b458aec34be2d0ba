// The window's side of the instrument link.
#include "link.h"
#include "main_f.h"

QString TForm1::SendCommand(const QString& Command, bool& Reachable, bool Pause) {
  return k7::Exchange(IdTCPClientk7Q, Command, Reachable, Pause, &TimerBusy);
}

void TForm1::SetHost() {
  IdTCPClientk7Q.Host = edipk7Q->text();
  IdTCPClientk7Q.Port = k7::InstrumentPort;
}
