// Text rules shared by every reader of instrument replies, the settings file and
// user input: cutting a line into fields, integer and floating-point conversion.
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace k7 {

// Base of the program's own exceptions. The message is what the user is shown.
// Message() is the whole text, NUL characters included (a reply may carry them);
// what() is the same text with every NUL replaced by U+FFFD, so nothing after a NUL
// is lost where the text is handled as a C string.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const QString& message);
  QString Message() const { return message_; }
  // The message as a box shows it: as what() gives it, with a text from outside that it
  // quotes cut to its first ShownQuoteLength characters and "…". A box lays out every
  // character it shows, and a reply field can be 256,000 characters long.
  QString ShownMessage() const;

 protected:
  // A message that quotes `quotedLength` characters of outside text from `quotedFrom` on.
  Exception(const QString& message, qsizetype quotedFrom, qsizetype quotedLength);

 private:
  QString message_;
  qsizetype quotedFrom_ = 0;
  qsizetype quotedLength_ = 0;
};

// How much of a quoted text a box shows.
inline constexpr qsizetype ShownQuoteLength = 100;

// A text that does not convert to the number asked for.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
  // "'<text><rest>", the message of every conversion error; it quotes `text`.
  EConvertError(QStringView text, QStringView rest);
};

// A file that cannot be read or written; the message names the file and the reason.
// (Shared by the settings file and the language file.)
class EFileError : public Exception {
 public:
  using Exception::Exception;
};

// Cuts a line at every ';': n separators give n + 1 fields, an empty line none.
// The views point into `line`, which must outlive them.
QList<QStringView> SplitFieldViews(QStringView line);
// The same, as owned strings.
QStringList SplitFields(QStringView line);
// Cuts at any separator character (the version text is cut at '.').
QStringList SplitAt(QStringView text, QChar separator);
// The same as views into `text`.
QList<QStringView> SplitViewsAt(QStringView text, QChar separator);

// Integer rules: leading U+0020 blanks, optional '+' or '-', then decimal digits or a
// hexadecimal number after "$", "x", "X", "0x" or "0X" (at most 8 significant digits,
// two's complement, the sign negates), nothing after the digits, decimals within the
// signed 32-bit range. Returns false when the text breaks a rule.
bool TryStrToInt(QStringView text, int& value);

// Raises EConvertError "'%s' is not a valid integer value".
int StrToInt(QStringView text);
// Raises EConvertError "'%s' is not a valid integer value for %s type" with "Integer".
int IntegerParse(QStringView text);
// Gives `def` for a text that breaks the rules (the settings file's variant).
int StrToIntDef(QStringView text, int def);

// Decimal separator used for curve values: taken from the user's locale once when
// the program starts; tests set it directly.
QChar DecimalSeparator();
void SetDecimalSeparator(QChar separator);
// Sets the separator from the system locale (called once at start-up).
void InitDecimalSeparatorFromSystem();

// Floating-point rule for curve values: blanks (U+0020 only), optional sign, digits
// with at most one decimal separator (the locale's), optional exponent, blanks;
// or NAN / INF / +INF / -INF in any letter case after leading blanks. Returns false
// for anything else, and for a value beyond the range of a double; a value below the
// smallest subnormal gives zero with its sign.
bool TryStrToFloat(QStringView text, double& value);
// Raises EConvertError "'%s' is not a valid floating point value".
double StrToFloat(QStringView text);

// The same rule straight on the received bytes of a reply line, which then need no
// decoding: a byte below 0x80 stands for the character of that value, every other byte
// for U+FFFD, which is never part of a number.

// The reply text of received bytes: bytes below 0x80 as they are, every other as U+FFFD.
QString SevenBitText(QByteArrayView bytes);

// The decimal separator as a byte; false when it is not a 7-bit character, and so never
// matched by a single byte (such a reply is read from its decoded text).
bool SevenBitDecimalSeparator(char& separator);

// Converts the field that starts at `p` and runs up to the next ';' or to `end`, by the
// floating-point rule with the decimal `separator`. Returns where the field ends (its ';'
// or `end`), or nullptr, leaving `value` alone, when the field breaks the rule. On bytes
// the separator must be 7-bit; on UTF-16 text it may be any code unit.
template <class Char>
inline const Char* ScanFloatField(const Char* p, const Char* end, Char separator, double& value);
// Every field by the full rule; ScanFloatField leaves to it what its quick road does not take.
const char* ScanFloatFieldFully(const char* p, const char* end, char separator, double& value);
const char16_t* ScanFloatFieldFully(const char16_t* p, const char16_t* end, char16_t separator,
                                    double& value);
// Raises EConvertError "'%s' is not a valid floating point value" with `text`.
[[noreturn]] void RaiseFloatError(QStringView text);
// mantissa / 10^decimals correctly rounded, for up to 19 digits; false in the rare case
// that needs the digits themselves to decide.
bool DecimalToDouble(std::uint64_t mantissa, int decimals, double& value);

// Converts a whole field of received bytes (a ';' in it breaks the rule).
bool TryBytesToFloat(QByteArrayView field, double& value);
// Raises EConvertError "'%s' is not a valid floating point value" with the field as the
// user sees it, decoded as SevenBitText does.
[[noreturn]] void RaiseBytesFloatError(QByteArrayView field);
double BytesToFloat(QByteArrayView field);

// ---------------------------------------------------------------------------------
// Most curve values are a few plain digits with a separator: "-12.345". They are read
// here, inline in the reader's loop, and converted with one correctly rounded division
// (exact below 2^53 with a power of ten up to 1e22) or, with more digits, by the same
// method fast_float uses; everything else goes the full road.
template <class Char>
inline const Char* ScanFloatField(const Char* p, const Char* const end, const Char separator,
                                  double& value) {
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  using Unit = std::make_unsigned_t<Char>;
  auto digit = [](Char c) { return static_cast<Unit>(c - Char('0')) < 10; };
  const Char* const field = p;
  const bool negative = p != end && *p == Char('-');
  p += negative;
  const Char* const digits = p;
  std::uint64_t mantissa = 0;
  while (p != end && digit(*p)) mantissa = mantissa * 10 + static_cast<Unit>(*p++ - Char('0'));
  std::ptrdiff_t count = p - digits, decimals = 0;
  if (p != end && *p == separator) {
    const Char* const fraction = ++p;
    while (p != end && digit(*p)) mantissa = mantissa * 10 + static_cast<Unit>(*p++ - Char('0'));
    decimals = p - fraction;
    count += decimals;
  }
  if ((p == end || *p == Char(';')) && count > 0 && count <= 19) {
    double magnitude;
    if (mantissa <= (std::uint64_t{1} << 53)) {
      magnitude = static_cast<double>(mantissa) / kPowersOfTen[decimals];
    } else if (!DecimalToDouble(mantissa, static_cast<int>(decimals), magnitude)) {
      return ScanFloatFieldFully(field, end, separator, value);
    }
    value = negative ? -magnitude : magnitude;
    return p;
  }
  return ScanFloatFieldFully(field, end, separator, value);
}

}  // namespace k7
