/*
 * Sends each command over a freshly opened connection: connect, write one line, read one line,
 * pause, then disconnect. An exception that mentions "time" leaves `reachable` false and returns
 * empty bytes; any other exception yields an empty reply with `reachable` true. A reply whose
 * first field is "BUSY" is cut down to its second field, so "BUSY;1;" becomes "1" and a bare
 * "BUSY" becomes empty.
 */
#include "link.h"

#include <chrono>
#include <thread>

namespace k7 {

QString ReduceBusyReply(const QString& reply) {
  const QStringView view(reply);
  const qsizetype first = view.indexOf(QLatin1Char(';'));
  // With no ';' the whole reply is compared, so "BUSYX;1" comes back unchanged.
  if (view.left(first < 0 ? view.size() : first) != QLatin1String("BUSY")) return reply;
  if (first < 0) return QString();
  const QStringView rest = view.mid(first + 1);
  const qsizetype second = rest.indexOf(QLatin1Char(';'));
  return (second < 0 ? rest : rest.left(second)).toString();
}

QByteArray ReduceBusyReply(const QByteArray& reply) {
  const QByteArrayView view(reply);
  const qsizetype first = view.indexOf(';');
  if (view.first(first < 0 ? view.size() : first) != QByteArrayView("BUSY")) return reply;
  if (first < 0) return QByteArray();
  const QByteArrayView rest = view.sliced(first + 1);
  const qsizetype second = rest.indexOf(';');
  return (second < 0 ? rest : rest.first(second)).toByteArray();
}

QByteArray Exchange(TIdTCPClient& client, const QString& command, bool& reachable,
                    const LinkTimings& timings) {
  QByteArray result;
  // Cleared first, so it stays false on the timeout path.
  reachable = false;
  try {
    client.ConnectTimeout = timings.ConnectTimeout;
    client.ReadTimeout = timings.ReadTimeout;
    client.Connect();
    client.MaxLineLength = MaxReplyLineLength;
    client.WriteLn(command);
    result = client.ReadLnBytes();
    std::this_thread::sleep_for(std::chrono::milliseconds(timings.Pause));
    client.Disconnect();
  } catch (const EIdException& e) {
    client.Disconnect();
    result.clear();
    // Only a failure that speaks of time marks the instrument unreachable; any other
    // failure counts as an empty answer from a reachable instrument.
    if (e.Message().contains(QLatin1String("time"))) return QByteArray();
  }
  // Reached after success and after a failure without "time"; in the latter case result is empty.
  reachable = true;
  return ReduceBusyReply(result);
}

}  // namespace k7
