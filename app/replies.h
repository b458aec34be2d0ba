// Pure readers of the instrument's replies: reply text in, values or EConvertError out.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <array>
#include <type_traits>

#include "textrules.h"

namespace k7 {

// What the mode report ("MODE?;") says.
struct TModeReport {
  quint8 InstrMode = 0;
  qint32 InstrFmin = 0;
  qint32 InstrFmax = 0;
  quint8 InstrChannel = 0;
  bool FreqViewActive = false;
  bool ZViewActive = false;
};

// Reads a "MODE?;" reply into `mode`. Returns false, changing nothing, when the reply
// has fewer than six fields. Otherwise stores the fields in order, each as soon as it
// has converted (empty fmin / fmax fields are skipped); a field that does not convert
// raises EConvertError ("... for Integer type") with the fields before it stored.
bool ReadModeReply(QStringView reply, TModeReport& mode);

// The display text of a mode number ("Acoustic", ..., "unknown 7").
QString ModeName(quint8 Mode);

// The details of one channel from "CHARTDETAILS?;".
struct TMessdata {
  qint32 ArrMessdatenVorhanden = 0;  // twice the points of the latest completed channel read
  QString stDataEnheit;              // legend text
  QString stKurztext;
  quint8 byYAchse = 0;
};

struct TChartData {
  std::array<TMessdata, 7> Messdata;  // indexed 1 to 6 by channel; 0 unused
  bool boXLogSkalierung = false;
  float siMinY1 = 0, siMaxY1 = 0, siMinY2 = 0, siMaxY2 = 0;
  bool boY2Aktiv = false;
  float siMinX = 0, siMaxX = 0;
  QString stxEinheit;
};

// Stores fields 0 to 26 of a "CHARTDETAILS?;" reply into `data` in index order.
// A missing field reads as empty; an integer field that does not convert raises
// EConvertError ("'%s' is not a valid integer value") with the fields before it stored.
// Leaves ArrMessdatenVorhanden alone.
void ReadChartDetailsReply(QStringView reply, TChartData& data);

// Reads a "MEAS;" reply: each x;y pair converted (x first) and handed to add(x, y);
// a last odd field is ignored. Returns the count of fields consumed (twice the points).
// A reply of one field converts it as x, adds nothing and returns 0. A field that does
// not convert raises EConvertError after the points before it were added.
template <class Add>
int ReadCurveReply(QStringView reply, Add&& add);

// The same, read straight from the received bytes of the reply line (after the link's
// own handling), which need no decoding first: the result, the points handed on and the
// error, whose message quotes the field as SevenBitText decodes it, are those of the
// text reader on the decoded line.
template <class Add>
int ReadCurveReply(QByteArrayView reply, Add&& add);

// The readers behind them, handing each point to sink(context, x, y).
using CurvePointSink = void (*)(void* context, double x, double y);
int ReadCurveText(QStringView reply, CurvePointSink sink, void* context);
int ReadCurveBytes(QByteArrayView reply, CurvePointSink sink, void* context);

// The version rule: the version text cut at '.', major and minor by the integer parse
// routine (low 8 bits), accepted when major > 2 or minor >= 8. A text without '.'
// reads its minor as 0; an empty text reads both as 0. Raises EConvertError for a part
// that is present but not an integer.
bool VersionAccepted(QStringView versionText);

// ---------------------------------------------------------------------------------
template <class Add>
int ReadCurveReply(QStringView reply, Add&& add) {
  using Adder = std::remove_reference_t<Add>;
  return ReadCurveText(
      reply, [](void* context, double x, double y) { (*static_cast<Adder*>(context))(x, y); },
      const_cast<void*>(static_cast<const void*>(&add)));
}

template <class Add>
int ReadCurveReply(QByteArrayView reply, Add&& add) {
  using Adder = std::remove_reference_t<Add>;
  return ReadCurveBytes(
      reply, [](void* context, double x, double y) { (*static_cast<Adder*>(context))(x, y); },
      const_cast<void*>(static_cast<const void*>(&add)));
}

}  // namespace k7
