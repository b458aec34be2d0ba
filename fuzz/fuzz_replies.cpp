// The readers of the instrument's replies on any reply line up to the link's length limit,
// decoded as the link decodes it, against readers written a second time from the reply
// formats with the rules of reference_rules.h: the values stored, the field a reading
// stops at with its message, and which fields are stored before that and which are not.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "reference_rules.h"
#include "replies.h"
#include "tcpclient.h"

namespace {

using Fields = std::vector<QStringView>;

// A field by index; one the reply does not have reads as empty.
QStringView fieldAt(const Fields& f, size_t i) { return i < f.size() ? f[i] : QStringView(); }

QString integerMessage(QStringView field, const char* rest) {
  return k7fuzz::CarriedMessage(QLatin1Char('\'') + field.toString() + QLatin1String(rest));
}

// ---------------------------------------------------------------------------------
// "MODE?;": at least six fields, stored in order, each as soon as it converts; empty
// fmin / fmax fields skipped.

void checkModeReply(const QString& reply, const Fields& f) {
  // Two readings from two different starting records: a field the reading stored holds
  // the reference's value in both, a field it did not store holds what it held before.
  const k7::TModeReport before[2] = {{0x11, 0x1111, 0x2222, 0x33, false, false},
                                     {0x44, -0x4444, -0x5555, 0x66, true, true}};
  for (const k7::TModeReport& start : before) {
    k7::TModeReport expected = start;
    int stop = -1;  // the field the reference stops at
    if (f.size() >= 6) {
      auto integer = [&](int i) {
        const std::optional<int> v = stop < 0 ? k7ref::Integer(f[size_t(i)]) : std::nullopt;
        if (!v && stop < 0) stop = i;
        return v;
      };
      if (auto v = integer(0)) expected.InstrMode = quint8(*v);
      if (stop < 0 && !f[1].isEmpty()) {
        if (auto v = integer(1)) expected.InstrFmin = *v;
      }
      if (stop < 0 && !f[2].isEmpty()) {
        if (auto v = integer(2)) expected.InstrFmax = *v;
      }
      if (auto v = integer(3); stop < 0) expected.InstrChannel = quint8(*v);
      if (auto v = integer(4); stop < 0) expected.FreqViewActive = *v != 0;
      if (auto v = integer(5); stop < 0) expected.ZViewActive = *v != 0;
    }

    k7::TModeReport mode = start;
    try {
      const bool read = k7::ReadModeReply(reply, mode);
      K7_FUZZ_CHECK(stop < 0 && read == (f.size() >= 6));
    } catch (const k7::EConvertError& e) {
      K7_FUZZ_CHECK(stop >= 0);
      K7_FUZZ_CHECK(
          e.Message() ==
          integerMessage(f[size_t(stop)], "' is not a valid integer value for Integer type"));
    }
    K7_FUZZ_CHECK(
        mode.InstrMode == expected.InstrMode && mode.InstrFmin == expected.InstrFmin &&
        mode.InstrFmax == expected.InstrFmax && mode.InstrChannel == expected.InstrChannel &&
        mode.FreqViewActive == expected.FreqViewActive && mode.ZViewActive == expected.ZViewActive);
  }
}

// ---------------------------------------------------------------------------------
// "CHARTDETAILS?;": fields 0 to 26 in index order, the integer fields (0, 1, 4 to 7,
// 21 to 26) by the integer rules, a stop at the first that does not convert.

// What a reading leaves in each of the 27 places (and the count it must not touch).
struct Details {
  float numbers[8] = {};  // fields 0, 1, 4, 5, 6, 7 at their index; 2, 3 unused
  bool flags[9] = {};     // fields 2 and 8
  QString texts[27];      // fields 3 and 9 to 20
  quint8 axes[27] = {};   // fields 21 to 26
  qint32 counts[7] = {};
};

Details fromData(const k7::TChartData& d) {
  Details r;
  r.numbers[0] = d.siMinX;
  r.numbers[1] = d.siMaxX;
  r.numbers[4] = d.siMinY1;
  r.numbers[5] = d.siMaxY1;
  r.numbers[6] = d.siMinY2;
  r.numbers[7] = d.siMaxY2;
  r.flags[2] = d.boXLogSkalierung;
  r.flags[8] = d.boY2Aktiv;
  r.texts[3] = d.stxEinheit;
  for (int n = 1; n <= 6; ++n) {
    r.texts[8 + n] = d.Messdata[size_t(n)].stKurztext;
    r.texts[14 + n] = d.Messdata[size_t(n)].stDataEnheit;
    r.axes[20 + n] = d.Messdata[size_t(n)].byYAchse;
    r.counts[n] = d.Messdata[size_t(n)].ArrMessdatenVorhanden;
  }
  return r;
}

k7::TChartData toData(const Details& r) {
  k7::TChartData d;
  d.siMinX = r.numbers[0];
  d.siMaxX = r.numbers[1];
  d.siMinY1 = r.numbers[4];
  d.siMaxY1 = r.numbers[5];
  d.siMinY2 = r.numbers[6];
  d.siMaxY2 = r.numbers[7];
  d.boXLogSkalierung = r.flags[2];
  d.boY2Aktiv = r.flags[8];
  d.stxEinheit = r.texts[3];
  for (int n = 1; n <= 6; ++n) {
    d.Messdata[size_t(n)].stKurztext = r.texts[8 + n];
    d.Messdata[size_t(n)].stDataEnheit = r.texts[14 + n];
    d.Messdata[size_t(n)].byYAchse = r.axes[20 + n];
    d.Messdata[size_t(n)].ArrMessdatenVorhanden = r.counts[n];
  }
  return d;
}

bool isIntegerField(size_t i) { return i == 0 || i == 1 || (i >= 4 && i <= 7) || i >= 21; }

// Field i of `from` copied into `to`.
void take(Details& to, const Details& from, size_t i) {
  if (i == 2 || i == 8) {
    to.flags[i] = from.flags[i];
  } else if (i == 3 || (i >= 9 && i <= 20)) {
    to.texts[i] = from.texts[i];
  } else if (i >= 21) {
    to.axes[i] = from.axes[i];
  } else {
    to.numbers[i] = from.numbers[i];
  }
}

bool sameDetails(const Details& a, const Details& b) {
  for (size_t i = 0; i < 27; ++i) {
    if (i == 2 || i == 8) {
      if (a.flags[i] != b.flags[i]) return false;
    } else if (i == 3 || (i >= 9 && i <= 20)) {
      if (a.texts[i] != b.texts[i]) return false;
    } else if (i >= 21) {
      if (a.axes[i] != b.axes[i]) return false;
    } else if (std::memcmp(&a.numbers[i], &b.numbers[i], sizeof(float)) != 0) {
      return false;
    }
  }
  return std::equal(std::begin(a.counts), std::end(a.counts), std::begin(b.counts));
}

// Two starting records that differ in every place, none of them a value a reply gives
// (no integer converts to 0.5 or -0.25).
Details startingDetails(int which) {
  Details r;
  for (size_t i = 0; i < 27; ++i) {
    if (i < 8) r.numbers[i] = which == 0 ? 0.5f : -0.25f;
    if (i < 9) r.flags[i] = which != 0;
    r.texts[i] = which == 0 ? QStringLiteral("\x01untouched") : QStringLiteral("\x02untouched");
    r.axes[i] = which == 0 ? 0xA5 : 0x5A;
  }
  for (int n = 1; n < 7; ++n) r.counts[n] = which == 0 ? 4242 : -17;
  return r;
}

void checkChartDetails(const QString& reply, const Fields& f) {
  Details read;  // every field as the reference reads it
  size_t stop = 27;
  for (size_t i = 0; i < 27; ++i) {
    const QStringView field = fieldAt(f, i);
    if (isIntegerField(i)) {
      const std::optional<int> v = k7ref::Integer(field);
      if (!v) {
        stop = i;
        break;
      }
      if (i >= 21) {
        read.axes[i] = quint8(*v);
      } else {
        read.numbers[i] = float(*v);
      }
    } else if (i == 2 || i == 8) {
      read.flags[i] = field != u"0";
    } else {
      read.texts[i] = field.toString();
    }
  }

  for (int which = 0; which < 2; ++which) {
    const Details start = startingDetails(which);
    Details expected = start;
    for (size_t i = 0; i < stop; ++i) take(expected, read, i);

    k7::TChartData data = toData(start);
    try {
      k7::ReadChartDetailsReply(reply, data);
      K7_FUZZ_CHECK(stop == 27);
    } catch (const k7::EConvertError& e) {
      K7_FUZZ_CHECK(stop < 27);
      K7_FUZZ_CHECK(e.Message() ==
                    integerMessage(fieldAt(f, stop), "' is not a valid integer value"));
    }
    K7_FUZZ_CHECK(sameDetails(fromData(data), expected));
  }
}

// ---------------------------------------------------------------------------------
// "MEAS;": x;y pairs, x converted first, a last odd field never converted (a lone field
// still must be a number); a stop at the first field that is not a float.

struct Curve {
  std::vector<std::pair<double, double>> points;
  int consumed = -1;  // -1: stopped with an error
  QString error;
};

Curve referenceCurve(const Fields& f, QChar separator) {
  Curve c;
  auto value = [&](size_t i, double& v) {
    const std::optional<double> r = k7ref::Float(f[i], separator);
    if (!r) {
      c.error = k7fuzz::CarriedMessage(QLatin1Char('\'') + f[i].toString() +
                                       QLatin1String("' is not a valid floating point value"));
      return false;
    }
    v = *r;
    return true;
  };
  double x = 0, y = 0;
  if (f.size() == 1 && !value(0, x)) return c;
  size_t i = 0;
  for (; i + 1 < f.size(); i += 2) {
    if (!value(i, x) || !value(i + 1, y)) return c;
    c.points.emplace_back(x, y);
  }
  c.consumed = int(i);
  return c;
}

bool samePoint(const std::pair<double, double>& a, const std::pair<double, double>& b) {
  auto same = [](double u, double v) {
    return (std::isnan(u) && std::isnan(v)) || std::memcmp(&u, &v, sizeof u) == 0;
  };
  return same(a.first, b.first) && same(a.second, b.second);
}

template <class Reply>
Curve readCurve(const Reply& reply) {
  Curve c;
  try {
    c.consumed =
        k7::ReadCurveReply(reply, [&](double x, double y) { c.points.emplace_back(x, y); });
  } catch (const k7::EConvertError& e) {
    c.error = e.Message();
  }
  return c;
}

void checkCurve(const QString& reply, const Fields& f, QByteArrayView bytes, QChar separator) {
  k7::SetDecimalSeparator(separator);
  const Curve expected = referenceCurve(f, separator);
  // The reader of the text and the reader of the received bytes, each against it.
  for (const Curve& got : {readCurve(reply), readCurve(bytes)}) {
    K7_FUZZ_CHECK(got.consumed == expected.consumed);
    K7_FUZZ_CHECK(got.error == expected.error);
    K7_FUZZ_CHECK(got.points.size() == expected.points.size());
    for (size_t i = 0; i < got.points.size() && i < expected.points.size(); ++i)
      K7_FUZZ_CHECK(samePoint(got.points[i], expected.points[i]));
  }
}

// ---------------------------------------------------------------------------------
// "VER?;": the version rule on field 0.

void checkVersion(const Fields& f) {
  const QStringView version = fieldAt(f, 0);
  const std::optional<bool> expected = k7ref::VersionAccepted(version);
  try {
    const bool accepted = k7::VersionAccepted(version);
    K7_FUZZ_CHECK(expected && accepted == *expected);
  } catch (const k7::EConvertError&) {
    K7_FUZZ_CHECK(!expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString reply = k7::DecodeReplyLine(reinterpret_cast<const char*>(data), qsizetype(size));
  const Fields fields = k7ref::Split(reply, u';');
  // The mode and details readers take their first fields and ignore the rest: a reply cut
  // well after those tells as much, at a fraction of the cost of a long one.
  constexpr size_t kHeadFields = 40;
  if (fields.size() > kHeadFields) {
    const QString head = reply.left(fields[kHeadFields].data() - reply.constData() - 1);
    const Fields headFields(fields.begin(), fields.begin() + kHeadFields);
    checkModeReply(head, headFields);
    checkChartDetails(head, headFields);
  } else {
    checkModeReply(reply, fields);
    checkChartDetails(reply, fields);
  }
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  checkCurve(reply, fields, bytes, u'.');
  checkCurve(reply, fields, bytes, u',');
  checkVersion(fields);
  return 0;
}
