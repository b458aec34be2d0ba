// The text rules on any text, against the rules written a second time in
// reference_rules.h: every integer and float routine accepts exactly what the reference
// accepts, with the reference's value, and refuses the rest with its message; the version
// rule and the reduction of a busy reply decide as the reference does; cutting at a
// separator gives back the text.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "link.h"
#include "reference_rules.h"
#include "replies.h"
#include "textrules.h"

namespace {

void checkSplits(const QString& text, QChar separator) {
  const QList<QStringView> views = k7::SplitViewsAt(text, separator);
  const QStringList parts = k7::SplitAt(text, separator);
  const std::vector<QStringView> expected = k7ref::Split(text, separator);
  K7_FUZZ_CHECK(size_t(views.size()) == expected.size() && size_t(parts.size()) == expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    K7_FUZZ_CHECK(views[qsizetype(i)] == expected[i] && parts[qsizetype(i)] == expected[i]);
  }
}

// A lone surrogate does not survive a message's UTF-8, so only valid texts are compared.
void checkMessage(const QString& message, const QString& text, const char* rest) {
  K7_FUZZ_CHECK(!text.isValidUtf16() ||
                message == k7fuzz::CarriedMessage(QLatin1Char('\'') + text + QLatin1String(rest)));
}

void checkInteger(const QString& text) {
  const std::optional<int> expected = k7ref::Integer(text);
  int value = 0;
  const bool ok = k7::TryStrToInt(text, value);
  K7_FUZZ_CHECK(ok == expected.has_value());
  if (ok) K7_FUZZ_CHECK(value == *expected);

  try {
    const int read = k7::StrToInt(text);
    K7_FUZZ_CHECK(expected && read == *expected);
  } catch (const k7::EConvertError& e) {
    K7_FUZZ_CHECK(!expected);
    checkMessage(e.Message(), text, "' is not a valid integer value");
  }
  try {
    const int read = k7::IntegerParse(text);
    K7_FUZZ_CHECK(expected && read == *expected);
  } catch (const k7::EConvertError& e) {
    K7_FUZZ_CHECK(!expected);
    checkMessage(e.Message(), text, "' is not a valid integer value for Integer type");
  }
  // Two defaults, so that a default that happens to equal the value is still told apart.
  K7_FUZZ_CHECK(k7::StrToIntDef(text, 12345) == expected.value_or(12345));
  K7_FUZZ_CHECK(k7::StrToIntDef(text, -7) == expected.value_or(-7));
}

bool sameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;  // also tells -0 from +0
}

void checkFloat(const QString& text) {
  const std::optional<double> expected = k7ref::Float(text, k7::DecimalSeparator());
  double value = 0;
  const bool ok = k7::TryStrToFloat(text, value);
  K7_FUZZ_CHECK(ok == expected.has_value());
  if (ok) K7_FUZZ_CHECK(sameDouble(value, *expected));
  try {
    const double read = k7::StrToFloat(text);
    K7_FUZZ_CHECK(expected && sameDouble(read, *expected));
  } catch (const k7::EConvertError& e) {
    K7_FUZZ_CHECK(!expected);
    checkMessage(e.Message(), text, "' is not a valid floating point value");
  }
}

void checkVersion(const QString& text) {
  const std::optional<bool> expected = k7ref::VersionAccepted(text);
  try {
    const bool accepted = k7::VersionAccepted(text);
    K7_FUZZ_CHECK(expected && accepted == *expected);
  } catch (const k7::EConvertError& e) {
    K7_FUZZ_CHECK(!expected);
    K7_FUZZ_CHECK(
        e.Message().endsWith(QLatin1String("' is not a valid integer value for Integer type")));
  }
}

// The reduction on the received bytes and on their decoded text.
void checkBusyReduction(QByteArrayView bytes) {
  const QByteArray expected = k7ref::BusyReduced(bytes);
  K7_FUZZ_CHECK(k7::ReduceBusyReply(bytes.toByteArray()) == expected);
  const QString text = k7::SevenBitText(bytes);
  K7_FUZZ_CHECK(k7::ReduceBusyReply(text) == k7::SevenBitText(expected));
}

// Pieces a number is made of, and the characters next to them that must break it: a
// readable input of a few bytes reaches every branch of the rules.
const char16_t* const kTokens[] = {
    u" ",        u"+",         u"-",          u"$",          u"x",          u"X",
    u"0x",       u"0X",        u"0",          u"1",          u"2",          u"3",
    u"4",        u"5",         u"6",          u"7",          u"8",          u"9",
    u"a",        u"f",         u"A",          u"F",          u"g",          u".",
    u",",        u"e",         u"E",          u"NAN",        u"nan",        u"INF",
    u"iNf",      u"N",         u";",          u"\t",         u"\u00A0",     u"\u0660",
    u"\uFF11",   u"\u00B2",    u"\u0000",     u"2147483647", u"2147483648", u"4294967295",
    u"FFFFFFFF", u"100000000", u"9999999999", u"e308",       u"e-324",      u"e400",
    u"00000000", u"BUSY",      u"busy"};

QString tokenText(const uint8_t* data, size_t size) {
  QString text;
  for (size_t i = 0; i < size; ++i)
    text += QString::fromUtf16(kTokens[data[i] % (sizeof kTokens / sizeof kTokens[0])]);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses how the rest reads: as Latin-1 (readable seeds), as raw UTF-16
  // units, or as a string of number pieces (bit 6); and the decimal separator.
  const uint8_t mode = data[0];
  const uint8_t* rest = data + 1;
  const size_t restSize = size - 1;
  const QString text =
      (mode & 0x40) ? tokenText(rest, restSize)
      : (mode & 1)  ? k7fuzz::Utf16Text(rest, restSize)
                    : QString::fromLatin1(reinterpret_cast<const char*>(rest), qsizetype(restSize));
  k7::SetDecimalSeparator((mode & 2) ? QChar(u',') : QChar(u'.'));

  checkSplits(text, u';');
  checkSplits(text, u'.');
  checkInteger(text);
  checkFloat(text);
  checkVersion(text);
  // The reduction sees the bytes of a reply line: the Latin-1 bytes as they came, or the
  // text's 7-bit form.
  if (!(mode & 0x41)) {
    checkBusyReduction(QByteArrayView(reinterpret_cast<const char*>(rest), qsizetype(restSize)));
  } else {
    checkBusyReduction(text.toLatin1());
  }
  return 0;
}
