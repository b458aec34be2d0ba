// The text rules on any text: splitting gives back the text, every integer and float
// routine agrees with its Try form, and what a number prints as reads back as that number.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "textrules.h"

namespace {

void checkSplits(const QString& text, QChar separator) {
  const QList<QStringView> views = k7::SplitViewsAt(text, separator);
  const QStringList parts = k7::SplitAt(text, separator);
  K7_FUZZ_CHECK(views.size() == parts.size());
  if (text.isEmpty()) {
    K7_FUZZ_CHECK(views.isEmpty());
    return;
  }
  K7_FUZZ_CHECK(views.size() == text.count(separator) + 1);
  K7_FUZZ_CHECK(parts.join(separator) == text);
  for (qsizetype i = 0; i < views.size(); ++i) K7_FUZZ_CHECK(views[i] == parts[i]);
}

void checkInteger(const QString& text) {
  int value = 0;
  const bool ok = k7::TryStrToInt(text, value);
  bool threw = false;
  try {
    K7_FUZZ_CHECK(k7::StrToInt(text) == value);
  } catch (const k7::EConvertError& e) {
    threw = true;
    // A lone surrogate does not survive the message's UTF-8.
    K7_FUZZ_CHECK(
        !text.isValidUtf16() ||
        e.Message() ==
            k7fuzz::CarriedMessage(QStringLiteral("'%1' is not a valid integer value").arg(text)));
  }
  K7_FUZZ_CHECK(threw == !ok);
  threw = false;
  try {
    K7_FUZZ_CHECK(k7::IntegerParse(text) == value);
  } catch (const k7::EConvertError&) {
    threw = true;
  }
  K7_FUZZ_CHECK(threw == !ok);
  K7_FUZZ_CHECK(k7::StrToIntDef(text, 12345) == (ok ? value : 12345));
  if (ok) {
    int again = 0;
    K7_FUZZ_CHECK(k7::TryStrToInt(QString::number(value), again) && again == value);
  }
}

bool sameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void checkFloat(const QString& text) {
  double value = 0;
  const bool ok = k7::TryStrToFloat(text, value);
  bool threw = false;
  try {
    K7_FUZZ_CHECK(sameDouble(k7::StrToFloat(text), value));
  } catch (const k7::EConvertError&) {
    threw = true;
  }
  K7_FUZZ_CHECK(threw == !ok);
  if (ok && std::isfinite(value)) {
    // The shortest exact form, with the separator the rules expect.
    QString printed = QString::number(value, 'g', 17);
    printed.replace(u'.', k7::DecimalSeparator());
    double again = 0;
    K7_FUZZ_CHECK(k7::TryStrToFloat(printed, again) && again == value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses how the rest reads: as Latin-1 (readable seeds) or as raw
  // UTF-16 units, and which decimal separator the float rule uses.
  const uint8_t mode = data[0];
  const QString text = (mode & 1) ? k7fuzz::Utf16Text(data + 1, size - 1)
                                  : QString::fromLatin1(reinterpret_cast<const char*>(data + 1),
                                                        qsizetype(size - 1));
  k7::SetDecimalSeparator((mode & 2) ? QChar(u',') : QChar(u'.'));

  checkSplits(text, u';');
  checkSplits(text, u'.');
  k7::SplitFields(text);
  k7::SplitFieldViews(text);
  checkInteger(text);
  checkFloat(text);
  return 0;
}
