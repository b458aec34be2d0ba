#include "replies.h"

#include <algorithm>

namespace k7 {

bool ReadModeReply(QStringView reply, TModeReport& mode) {
  const QList<QStringView> f = SplitFieldViews(reply);
  if (f.size() < 6) return false;
  // Each value is stored as soon as it converts, so a bad later field keeps earlier ones.
  mode.InstrMode = static_cast<quint8>(IntegerParse(f[0]));
  if (!f[1].isEmpty()) mode.InstrFmin = IntegerParse(f[1]);
  if (!f[2].isEmpty()) mode.InstrFmax = IntegerParse(f[2]);
  mode.InstrChannel = static_cast<quint8>(IntegerParse(f[3]));
  mode.FreqViewActive = IntegerParse(f[4]) != 0;
  mode.ZViewActive = IntegerParse(f[5]) != 0;
  return true;
}

QString ModeName(quint8 Mode) {
  switch (Mode) {
    case 1:
      return QStringLiteral("Acoustic");
    case 3:
      return QStringLiteral("Electric");
    case 5:
      return QStringLiteral("Z");
    case 6:
      return QStringLiteral("T-S");
    case 9:
      return QStringLiteral("FFT");
    case 11:
      return QStringLiteral("Extern");
    case 12:
      return QStringLiteral("RLC");
    default:
      return QStringLiteral("unknown ") + QString::number(Mode);
  }
}

void ReadChartDetailsReply(QStringView reply, TChartData& data) {
  const QList<QStringView> f = SplitFieldViews(reply);
  // A short reply is read as if the missing fields were empty: its first missing
  // integer field fails, and nothing past the received fields is touched.
  auto field = [&f](qsizetype i) { return i < f.size() ? f[i] : QStringView(); };
  auto single = [&](qsizetype i) { return static_cast<float>(StrToInt(field(i))); };
  auto flag = [&](qsizetype i) { return field(i) != u"0"; };

  data.siMinX = single(0);
  data.siMaxX = single(1);
  data.boXLogSkalierung = flag(2);
  data.stxEinheit = field(3).toString();
  data.siMinY1 = single(4);
  data.siMaxY1 = single(5);
  data.siMinY2 = single(6);
  data.siMaxY2 = single(7);
  data.boY2Aktiv = flag(8);
  for (int n = 1; n <= 6; ++n) data.Messdata[n].stKurztext = field(8 + n).toString();
  for (int n = 1; n <= 6; ++n) data.Messdata[n].stDataEnheit = field(14 + n).toString();
  for (int n = 1; n <= 6; ++n)
    data.Messdata[n].byYAchse = static_cast<quint8>(StrToInt(field(20 + n)));
}

namespace {

// The walk of both readers. Each field is converted where it starts; the conversion
// finds its end, so the line is walked once. Only a field that breaks the rule is looked
// at again, for its message.
template <class Char, class Raise>
int ReadPairs(const Char* p, const Char* const end, const Char separator, CurvePointSink sink,
              void* context, Raise raise) {
  auto fieldEnd = [end](const Char* field) { return std::find(field, end, Char(';')); };
  int consumed = 0;
  for (;;) {
    double x = 0, y = 0;
    const Char* const xEnd = ScanFloatField(p, end, separator, x);
    if ((xEnd != nullptr ? xEnd : fieldEnd(p)) == end) {
      // A last odd field is never used; a lone field must still be a number.
      if (xEnd == nullptr && consumed == 0) raise(p, end);
      break;
    }
    if (xEnd == nullptr) raise(p, fieldEnd(p));
    const Char* const yField = xEnd + 1;
    const Char* const yEnd = ScanFloatField(yField, end, separator, y);
    if (yEnd == nullptr) raise(yField, fieldEnd(yField));
    sink(context, x, y);
    consumed += 2;
    if (yEnd == end) break;
    p = yEnd + 1;
  }
  return consumed;
}

}  // namespace

int ReadCurveText(QStringView reply, CurvePointSink sink, void* context) {
  if (reply.isEmpty()) return 0;
  const char16_t* const p = reply.utf16();
  return ReadPairs(p, p + reply.size(), DecimalSeparator().unicode(), sink, context,
                   [](const char16_t* field, const char16_t* last) {
                     RaiseFloatError(QStringView(field, last - field));
                   });
}

int ReadCurveBytes(QByteArrayView reply, CurvePointSink sink, void* context) {
  if (reply.isEmpty()) return 0;
  char separator;
  if (!SevenBitDecimalSeparator(separator)) {
    // No byte stands for such a separator: read the line as the user's text.
    return ReadCurveText(SevenBitText(reply), sink, context);
  }
  const char* const p = reply.data();
  return ReadPairs(p, p + reply.size(), separator, sink, context,
                   [](const char* field, const char* last) {
                     RaiseBytesFloatError(QByteArrayView(field, last - field));
                   });
}

bool VersionAccepted(QStringView versionText) {
  const QList<QStringView> parts = SplitViewsAt(versionText, u'.');
  // Both parts convert before the comparison: a bad minor fails even for major 3.
  const quint8 major = parts.size() > 0 ? static_cast<quint8>(IntegerParse(parts[0])) : 0;
  const quint8 minor = parts.size() > 1 ? static_cast<quint8>(IntegerParse(parts[1])) : 0;
  return major > 2 || minor >= 8;
}

}  // namespace k7
