// The readers of the instrument's replies on any reply line, decoded as the link decodes
// it: a reader either returns or raises a conversion error, and keeps its promises about
// what it stores before that.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "replies.h"
#include "tcpclient.h"

namespace {

void checkModeReply(const QString& reply) {
  const qsizetype fields = k7::SplitFieldViews(reply).size();
  k7::TModeReport mode;
  mode.InstrMode = 77;
  mode.InstrFmin = -5;
  try {
    const bool read = k7::ReadModeReply(reply, mode);
    K7_FUZZ_CHECK(read == (fields >= 6));
    if (!read) K7_FUZZ_CHECK(mode.InstrMode == 77 && mode.InstrFmin == -5);
  } catch (const k7::EConvertError& e) {
    K7_FUZZ_CHECK(fields >= 6);
    K7_FUZZ_CHECK(e.Message().endsWith(QStringLiteral(" for Integer type")) ||
                  reply.contains(QChar(u'\0')));
  }
  (void)k7::ModeName(mode.InstrMode);
}

void checkChartDetails(const QString& reply) {
  k7::TChartData data;
  for (auto& m : data.Messdata) m.ArrMessdatenVorhanden = 4242;
  try {
    k7::ReadChartDetailsReply(reply, data);
  } catch (const k7::EConvertError&) {
  }
  for (const auto& m : data.Messdata) K7_FUZZ_CHECK(m.ArrMessdatenVorhanden == 4242);
}

void checkCurve(const QString& reply, QByteArrayView bytes, QChar separator) {
  k7::SetDecimalSeparator(separator);
  const qsizetype fields = k7::SplitFieldViews(reply).size();
  std::vector<std::pair<double, double>> points;
  int consumed = -1;
  QString error;
  try {
    consumed = k7::ReadCurveReply(reply, [&](double x, double y) { points.emplace_back(x, y); });
    K7_FUZZ_CHECK(consumed == int(points.size()) * 2);
    K7_FUZZ_CHECK(consumed == (fields / 2) * 2);
  } catch (const k7::EConvertError& e) {
    K7_FUZZ_CHECK(qsizetype(points.size()) * 2 <= fields);
    error = e.Message();
  }
  // The reader of the received bytes agrees with the reader of their text, bit for bit.
  std::vector<std::pair<double, double>> fromBytes;
  int consumedBytes = -1;
  QString errorBytes;
  try {
    consumedBytes =
        k7::ReadCurveReply(bytes, [&](double x, double y) { fromBytes.emplace_back(x, y); });
  } catch (const k7::EConvertError& e) {
    errorBytes = e.Message();
  }
  K7_FUZZ_CHECK(consumedBytes == consumed);
  K7_FUZZ_CHECK(errorBytes == error);
  K7_FUZZ_CHECK(fromBytes.size() == points.size());
  for (size_t i = 0; i < points.size() && i < fromBytes.size(); ++i) {
    K7_FUZZ_CHECK(std::memcmp(&points[i], &fromBytes[i], sizeof points[i]) == 0);
  }
}

void checkVersion(const QString& reply) {
  try {
    (void)k7::VersionAccepted(reply);
  } catch (const k7::EConvertError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString reply = k7::DecodeReplyLine(reinterpret_cast<const char*>(data), qsizetype(size));
  checkModeReply(reply);
  checkChartDetails(reply);
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  checkCurve(reply, bytes, u'.');
  checkCurve(reply, bytes, u',');
  checkVersion(reply);
  return 0;
}
