// Text rules shared by every reader of instrument replies, the settings file and
// user input: cutting a line into fields, integer and floating-point conversion.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <stdexcept>
#include <string>

namespace k7 {

// Base of the program's own exceptions. The message is what the user is shown.
// Message() is the whole text, NUL characters included (a reply may carry them);
// what() is the same text with every NUL replaced by U+FFFD, so nothing after a NUL
// is lost where the text is handled as a C string.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const QString& message);
  QString Message() const { return message_; }

 private:
  QString message_;
};

// A text that does not convert to the number asked for.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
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

}  // namespace k7
