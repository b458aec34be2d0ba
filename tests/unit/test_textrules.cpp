// Field cutting, integer and floating-point text rules.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <utility>

#include "textrules.h"

using namespace k7;

namespace {

// ---------------------------------------------------------------------------------
// Fields

struct SplitCase {
  const char16_t* line;
  QStringList fields;
};

// Each line is a UTF-16 literal, which the loop turns into a QString; `fields` is what both
// splitters must give for it.
TEST(SplitFields, CutsAtEverySemicolon) {
  // An empty line gives no fields at all, while n semicolons always give n+1 fields, even when
  // every one is empty; blanks around a field are kept.
  const SplitCase cases[] = {
      {u"", {}},
      {u"a", {"a"}},
      {u";", {"", ""}},
      {u"a;b", {"a", "b"}},
      {u"a;b;", {"a", "b", ""}},
      {u";;", {"", "", ""}},
      {u"a;;b", {"a", "", "b"}},
      {u" a ; b ", {" a ", " b "}},
      {u"1;20;20000;1;1;0", {"1", "20", "20000", "1", "1", "0"}},
  };
  for (const auto& c : cases) {
    const QString line = QString::fromUtf16(c.line);
    SCOPED_TRACE(line.toStdString());
    EXPECT_EQ(SplitFields(line), c.fields);
    // The view-based splitter must cut exactly like the copying one, so each view is compared with
    // the same expected field.
    const QList<QStringView> views = SplitFieldViews(line);
    // ASSERT rather than EXPECT, so the indexing loop below never reads past the end of `views`.
    ASSERT_EQ(views.size(), c.fields.size());
    for (qsizetype i = 0; i < views.size(); ++i) EXPECT_EQ(views[i], c.fields[i]);
  }
}

TEST(SplitFields, CutsAtOtherSeparators) {
  // Only the given separator cuts: a semicolon is ordinary text when the separator is '.'.
  EXPECT_EQ(SplitAt(u"2.8.5", u'.'), (QStringList{"2", "8", "5"}));
  EXPECT_EQ(SplitAt(u"2;8", u'.'), (QStringList{"2;8"}));
  EXPECT_EQ(SplitAt(u"3.", u'.'), (QStringList{"3", ""}));
  // As with semicolons, an empty input gives an empty list and not one empty field.
  EXPECT_TRUE(SplitAt(u"", u'.').isEmpty());
  // A lone separator gives two empty views.
  EXPECT_EQ(SplitViewsAt(u".", u'.').size(), 2);
}

// ---------------------------------------------------------------------------------
// Integers

struct IntCase {
  const char16_t* text;
  std::optional<int> value;  // nullopt: the text breaks the rules
};

// Accepted: leading U+0020 blanks, one sign, decimal with any leading zeros, and hex after "$",
// "x" or "0x" in either case. Hex wraps at 32 bits: "$FFFFFFFF" reads as -1, and negating that
// gives 1. "$000000001" passes while "$100000000" fails, so the hex limit is on the value, not on
// the number of digits. Decimal does not wrap: one past either end of the int range fails.
// Trailing blanks, tabs and other separators fail.
const IntCase kIntCases[] = {
    {u"250", 250},
    {u"  250", 250},
    {u"+250", 250},
    {u"0250", 250},
    {u"-5", -5},
    {u"0", 0},
    {u"-0", 0},
    {u"$FA", 250},
    {u"$fa", 250},
    {u"0xFA", 250},
    {u"xFA", 250},
    {u"XFA", 250},
    {u"0XFA", 250},
    {u"0xfA", 250},
    {u" $FA", 250},
    {u"+$FA", 250},
    {u"-$10", -16},
    {u"$FFFFFFFF", -1},
    {u"-$FFFFFFFF", 1},
    {u"$7FFFFFFF", 2147483647},
    {u"$80000000", -2147483647 - 1},
    {u"$000000001", 1},
    {u"$00000000000", 0},
    {u"2147483647", 2147483647},
    {u"-2147483648", -2147483647 - 1},
    {u"00000000000000000000042", 42},
    // Broken rules
    {u"", std::nullopt},
    {u" ", std::nullopt},
    {u"250 ", std::nullopt},
    {u"2.5", std::nullopt},
    {u"2,5", std::nullopt},
    {u"1e3", std::nullopt},
    {u"250Hz", std::nullopt},
    {u"- 5", std::nullopt},
    {u"+", std::nullopt},
    {u"-", std::nullopt},
    {u"$", std::nullopt},
    {u"0x", std::nullopt},
    {u"x", std::nullopt},
    {u"-$", std::nullopt},
    {u"$ 1", std::nullopt},
    {u"+-5", std::nullopt},
    {u"--5", std::nullopt},
    {u"$FG", std::nullopt},
    {u"00x5", std::nullopt},
    {u"2147483648", std::nullopt},
    {u"-2147483649", std::nullopt},
    {u"99999999999999999999", std::nullopt},
    {u"$100000000", std::nullopt},
    {u"\t250", std::nullopt},
    {u"250\t", std::nullopt},
    {u"\u00A0250", std::nullopt},  // only U+0020 counts as a blank
    {u"\uFF11", std::nullopt},     // a fullwidth digit is not a digit
};

TEST(Integers, FollowTheRules) {
  for (const auto& c : kIntCases) {
    const QString text = QString::fromUtf16(c.text);
    SCOPED_TRACE(("'" + text + "'").toStdString());
    // Starts at a value that no case expects, so a conversion that reports success without writing
    // its result shows up.
    int value = 12345;
    // All four entry points must agree: success or failure, and the value on success.
    const bool ok = TryStrToInt(text, value);
    EXPECT_EQ(ok, c.value.has_value());
    if (c.value) {
      EXPECT_EQ(value, *c.value);
      EXPECT_EQ(StrToInt(text), *c.value);
      EXPECT_EQ(IntegerParse(text), *c.value);
      // The default, 77, is returned only on failure, and 77 is no accepted case's value.
      EXPECT_EQ(StrToIntDef(text, 77), *c.value);
    } else {
      EXPECT_THROW(StrToInt(text), EConvertError);
      EXPECT_THROW(IntegerParse(text), EConvertError);
      EXPECT_EQ(StrToIntDef(text, 77), 77);
    }
  }
}

// Runs `call` and returns the EConvertError's message. When nothing is thrown it returns "<no
// error>", which no expected message equals. Other exception types are not caught here.
QString MessageOf(auto&& call) {
  try {
    call();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return QStringLiteral("<no error>");
}

// The text is quoted verbatim between single quotes: blanks, placeholders and non-ASCII letters
// alike. IntegerParse's message adds " for Integer type".
TEST(Integers, MessagesNameTheText) {
  const struct {
    const char16_t* text;
    QString strToInt;
    QString integerParse;
  } cases[] = {
      {u"250Hz", "'250Hz' is not a valid integer value",
       "'250Hz' is not a valid integer value for Integer type"},
      {u"", "'' is not a valid integer value", "'' is not a valid integer value for Integer type"},
      {u" 2 ", "' 2 ' is not a valid integer value",
       "' 2 ' is not a valid integer value for Integer type"},
      // Placeholders in the text are not expanded.
      {u"%1%s", "'%1%s' is not a valid integer value",
       "'%1%s' is not a valid integer value for Integer type"},
      {u"Grün", "'Grün' is not a valid integer value",
       "'Grün' is not a valid integer value for Integer type"},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf16(c.text);
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(MessageOf([&] { StrToInt(text); }), c.strToInt);
    EXPECT_EQ(MessageOf([&] { IntegerParse(text); }), c.integerParse);
  }
}

TEST(Integers, ErrorIsAnException) {
  try {
    // Caught through the Exception base; what() gives the same message as narrow text.
    StrToInt(u"x");
    // Reached only if StrToInt returned instead of throwing.
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
  }
}

// A box shows of a long quoted field only its start and "…"; the message itself, and
// what() for the standard error stream, keep every character.
TEST(ConversionErrors, BoxesShowABoundedStartOfALongField) {
  // U+2026, the single-character ellipsis that ends a cut quote.
  const QString ellipsis(QChar(0x2026));
  // Exactly ShownQuoteLength characters, so a field of this length is shown whole.
  const QString x100 = QString(QLatin1Char('x')).repeated(ShownQuoteLength);
  // A character beyond the 16-bit range (two code units) right at the cut.
  const QString clef = QStringLiteral("\U0001D11E");
  // In "never half a character" the two-unit character starts at index ShownQuoteLength-1. Keeping
  // ShownQuoteLength units would split it, so only ShownQuoteLength-1 units are kept before the
  // ellipsis. A NUL is shown as U+FFFD.
  const struct {
    const char* what;
    QString field;
    QString shownField;  // as the box quotes it
  } cases[] = {
      {"short", QStringLiteral("250Hz"), QStringLiteral("250Hz")},
      {"empty", QString(), QString()},
      {"just the bound", x100, x100},
      {"one more", x100 + QLatin1Char('y'), x100 + ellipsis},
      {"a reply line's worth", QString(QLatin1Char('7')).repeated(250000) + QLatin1Char('x'),
       QString(QLatin1Char('7')).repeated(ShownQuoteLength) + ellipsis},
      {"never half a character", x100.left(ShownQuoteLength - 1) + clef + QStringLiteral("zz"),
       x100.left(ShownQuoteLength - 1) + ellipsis},
      {"a NUL as the box shows it", QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"),
       QStringLiteral("a\uFFFDb")},
  };
  // The three conversions that quote a field, each with the text that follows the closing quote.
  const struct {
    const char* what;
    std::function<void(const QString&)> convert;
    QString rest;
  } conversions[] = {
      {"StrToInt", [](const QString& t) { StrToInt(t); }, "' is not a valid integer value"},
      {"IntegerParse", [](const QString& t) { IntegerParse(t); },
       "' is not a valid integer value for Integer type"},
      {"StrToFloat", [](const QString& t) { StrToFloat(t); },
       "' is not a valid floating point value"},
  };
  // Every conversion against every field; each field, the empty one included, must fail every
  // conversion.
  for (const auto& conversion : conversions) {
    for (const auto& c : cases) {
      SCOPED_TRACE(conversion.what);
      SCOPED_TRACE(c.what);
      try {
        conversion.convert(c.field);
        // ADD_FAILURE, not FAIL, so the remaining cases still run.
        ADD_FAILURE() << "no error";
      } catch (const EConvertError& e) {
        // Message() always keeps the whole field, however long.
        const QString whole = QLatin1Char('\'') + c.field + conversion.rest;
        EXPECT_EQ(e.Message(), whole);
        // what() is UTF-8 with each NUL replaced by U+FFFD, so the C string does not end early at
        // the NUL.
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QString(whole).replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter)));
        // Only the shown message uses the cut, U+FFFD-substituted field.
        EXPECT_EQ(e.ShownMessage(), QLatin1Char('\'') + c.shownField + conversion.rest);
      }
    }
  }
  // A message that quotes nothing is shown whole, however long.
  const QString plain = QString(QLatin1Char('m')).repeated(1000);
  EXPECT_EQ(EFileError(plain).ShownMessage(), plain);
}

// ---------------------------------------------------------------------------------
// Floating point

class Floats : public ::testing::Test {
 protected:
  // The separator set by a test would otherwise stay set for the tests after it, which expect '.'.
  void TearDown() override { SetDecimalSeparator(u'.'); }
};

struct FloatCase {
  char16_t separator;
  const char16_t* text;
  std::optional<double> value;  // nullopt: conversion error; NaN compared as NaN
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Unlike integers, blanks may stand on both sides. One side of the separator may be empty, but not
// both. An exponent needs at least one digit. Neither hex nor grouping is read. "1000e305" is
// 1e308 and still in range, while "10000e305" is 1e309 and beyond the largest double, so it fails.
const FloatCase kFloatCases[] = {
    {u'.', u"1.5", 1.5},
    {u'.', u"-1.5", -1.5},
    {u'.', u"+1.5", 1.5},
    {u'.', u"20", 20},
    {u'.', u"  20.25  ", 20.25},
    {u'.', u"1.", 1},
    {u'.', u".5", 0.5},
    {u'.', u"-.5", -0.5},
    {u'.', u"1e3", 1000},
    {u'.', u"1E3", 1000},
    {u'.', u"1.5e-3", 0.0015},
    {u'.', u"1.5E+3", 1500},
    {u'.', u".5e1", 5},
    {u'.', u"1.e2", 100},
    {u'.', u"007", 7},
    {u'.', u"0.1", 0.1},
    {u'.', u"123456.789", 123456.789},
    {u'.', u"1e308", 1e308},
    {u'.', u"1e-310", 1e-310},  // subnormal
    {u'.', u"1e-400", 0.0},     // underflow reads as zero
    {u'.', u"0.000000000000000000000000000000000000001e-300", 0.0},
    {u'.', u"0e999999999999", 0.0},
    {u'.', u"123456e-330", 0.0},
    {u'.', u"1000e305", 1e308},
    {u'.', u"0.001e311", 1e308},
    {u'.', u"10000e305", std::nullopt},
    {u'.', u"0.1e310", std::nullopt},
    {u'.', u"1,5", std::nullopt},  // comma is not the separator here
    {u'.', u"1,000.5", std::nullopt},
    {u'.', u"1.000.000", std::nullopt},
    {u'.', u".", std::nullopt},
    {u'.', u"-.", std::nullopt},
    {u'.', u"", std::nullopt},
    {u'.', u"  ", std::nullopt},
    {u'.', u"+", std::nullopt},
    {u'.', u"e5", std::nullopt},
    {u'.', u"1e", std::nullopt},
    {u'.', u"1e+", std::nullopt},
    {u'.', u"1e1.5", std::nullopt},
    {u'.', u"1 e5", std::nullopt},
    {u'.', u"- 1", std::nullopt},
    {u'.', u"+-1", std::nullopt},
    {u'.', u"1-", std::nullopt},
    {u'.', u"\t1.5", std::nullopt},
    {u'.', u"1.5\t", std::nullopt},
    {u'.', u"1.5 x", std::nullopt},
    {u'.', u"1 5", std::nullopt},
    {u'.', u"$10", std::nullopt},
    {u'.', u"0x10", std::nullopt},
    {u'.', u"1e400", std::nullopt},  // overflow is a conversion error
    {u'.', u"-1e400", std::nullopt},
    {u'.', u"1e99999999999999999999", std::nullopt},
    // Named values, after leading blanks only.
    {u'.', u"INF", kInf},
    {u'.', u"inf", kInf},
    {u'.', u"  iNf", kInf},
    {u'.', u"+INF", kInf},
    {u'.', u"-INF", -kInf},
    {u'.', u"-inf", -kInf},
    {u'.', u"NAN", kNaN},
    {u'.', u"nan", kNaN},
    {u'.', u" NaN", kNaN},
    {u'.', u"-NAN", std::nullopt},
    {u'.', u"+NAN", std::nullopt},
    {u'.', u"INF ", std::nullopt},
    {u'.', u"INFINITY", std::nullopt},
    {u'.', u"- INF", std::nullopt},
    {u'.', u"\tINF", std::nullopt},
    // A German system: comma separator.
    {u',', u"1,5", 1.5},
    {u',', u" -1,5e2 ", -150},
    {u',', u",5", 0.5},
    {u',', u"1,", 1},
    {u',', u"20", 20},
    {u',', u"1.5", std::nullopt},
    {u',', u"1.000,5", std::nullopt},
    {u',', u"1,000,5", std::nullopt},
    {u',', u",", std::nullopt},
    {u',', u"inf", kInf},
};

TEST_F(Floats, FollowTheGrammar) {
  for (const auto& c : kFloatCases) {
    // The separator is set before each case, since the cases mix '.' and ','.
    SetDecimalSeparator(QChar(c.separator));
    const QString text = QString::fromUtf16(c.text);
    SCOPED_TRACE(("'" + text + "' with '" + QChar(c.separator) + "'").toStdString());
    // A value that no case expects.
    double value = 12345;
    const bool ok = TryStrToFloat(text, value);
    // ASSERT, so a mismatch in success stops the test before any value comparison.
    ASSERT_EQ(ok, c.value.has_value());
    if (!c.value) {
      EXPECT_THROW(StrToFloat(text), EConvertError);
      continue;
    }
    // NaN never equals itself, so it is checked with isnan.
    if (std::isnan(*c.value)) {
      EXPECT_TRUE(std::isnan(value));
      EXPECT_TRUE(std::isnan(StrToFloat(text)));
    } else {
      EXPECT_EQ(value, *c.value);
      EXPECT_EQ(StrToFloat(text), *c.value);
    }
  }
}

TEST_F(Floats, UnderflowKeepsItsSign) {
  double value = 1;
  ASSERT_TRUE(TryStrToFloat(u"-1e-400", value));
  // This holds for -0.0 too, since -0.0 == 0.0; the sign is therefore checked apart from it.
  EXPECT_EQ(value, 0.0);
  EXPECT_TRUE(std::signbit(value));
  ASSERT_TRUE(TryStrToFloat(u"-0", value));
  EXPECT_TRUE(std::signbit(value));
}

// The value is 1 + 1e-301, which rounds to exactly 1.0.
TEST_F(Floats, LongFieldsConvertExactly) {
  // Longer than any fixed buffer a fast path might use.
  const QString longOne = "1." + QString(300, u'0') + "1";
  double value = 0;
  ASSERT_TRUE(TryStrToFloat(longOne, value));
  EXPECT_EQ(value, 1.0);
  // A bad character after 300 zeros must still be found.
  const QString longBad = "1." + QString(300, u'0') + "x";
  EXPECT_FALSE(TryStrToFloat(longBad, value));
  // 500 blanks on each side are still just blanks.
  const QString padded = QString(500, u' ') + "2.5" + QString(500, u' ');
  ASSERT_TRUE(TryStrToFloat(padded, value));
  EXPECT_EQ(value, 2.5);
}

TEST_F(Floats, MessageNamesTheText) {
  EXPECT_EQ(MessageOf([] { StrToFloat(u"1,5"); }), "'1,5' is not a valid floating point value");
  EXPECT_EQ(MessageOf([] { StrToFloat(u""); }), "'' is not a valid floating point value");
  SetDecimalSeparator(u',');
  // With ',' as the separator, " 1.5" fails, and the message keeps its leading blank.
  EXPECT_EQ(MessageOf([] { StrToFloat(u" 1.5"); }), "' 1.5' is not a valid floating point value");
}

// ---------------------------------------------------------------------------------
// Floating point on received bytes

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Every text case is ASCII, so its Latin-1 bytes carry the same characters. Both outputs start at
// 12345, and their bit patterns must match even on failure. A bit comparison tells -0.0 from 0.0.
TEST_F(Floats, BytesFollowTheSameGrammar) {
  for (const auto& c : kFloatCases) {
    SetDecimalSeparator(QChar(c.separator));
    const QString text = QString::fromUtf16(c.text);
    const QByteArray bytes = text.toLatin1();
    SCOPED_TRACE(("'" + text + "' with '" + QChar(c.separator) + "'").toStdString());
    double fromText = 12345, fromBytes = 12345;
    const bool textOk = TryStrToFloat(text, fromText);
    ASSERT_EQ(TryBytesToFloat(bytes, fromBytes), textOk);
    EXPECT_EQ(Bits(fromBytes), Bits(fromText));
    if (textOk) {
      EXPECT_EQ(Bits(BytesToFloat(bytes)), Bits(fromText));
    } else {
      // On failure the byte form must throw with the same message as the text form.
      EXPECT_EQ(MessageOf([&] { BytesToFloat(bytes); }), MessageOf([&] { StrToFloat(text); }));
    }
  }
}

// Each byte below 0x80, NUL and 0x7F included, becomes the same code point. Each byte from 0x80
// becomes one U+FFFD, so the two UTF-8 bytes of "ä" give two.
TEST(SevenBitText, BytesFromHexEightyAreReplaced) {
  const std::pair<QByteArray, QString> cases[] = {
      {"", ""},
      {"1.5", "1.5"},
      {QByteArray("a\0b", 3), QString::fromUtf16(u"a\0b", 3)},
      {"\x7F", "\x7F"},
      {"\x80", u"\uFFFD"_qs},
      {"\xC3\xA4", u"\uFFFD\uFFFD"_qs},
      {"x\xFFy", u"x\uFFFDy"_qs},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(bytes.toHex().toStdString());
    EXPECT_EQ(SevenBitText(bytes), text);
  }
}

TEST_F(Floats, BytesMessageQuotesTheDecodedField) {
  // The quoted field is the decoded text, with 0xE4 shown as U+FFFD.
  EXPECT_EQ(MessageOf([] { BytesToFloat("2\xE4"); }),
            u"'2\uFFFD' is not a valid floating point value"_qs);
  // RaiseBytesFloatError throws the byte form's error for the given field without converting it.
  EXPECT_EQ(MessageOf([] { RaiseBytesFloatError(" x "); }),
            "' x ' is not a valid floating point value");
  double value = 0;
  EXPECT_FALSE(TryBytesToFloat("1;2", value));  // a field holds no separator of fields
  // Digits that a byte from 0x80 follows or precedes are not a number.
  EXPECT_FALSE(TryBytesToFloat("\xB2", value));
  // 0xA0 is not a blank either.
  EXPECT_FALSE(TryBytesToFloat("1\xA0", value));
}

// ScanFloatField reads one field from `line` up to `end`. It returns where the field ends: at the
// ';' or at `end`, after any trailing blanks (" 2 ;3" gives 3). On failure it returns nullptr and
// leaves the value alone.
TEST_F(Floats, ScanStopsAtTheEndOfTheField) {
  const struct {
    const char* line;
    std::optional<int> end;  // where the field ends; nullopt: it breaks the rule
    double value;
  } cases[] = {
      {"1.5;x", 3, 1.5},
      {"-2;", 2, -2},
      {" 2 ;3", 3, 2},
      {"+1e3;4", 4, 1000},
      {"12345678901234567890;", 20, 12345678901234567890.0},
      {"0.12345678901234567;", 19, 0.12345678901234567},
      {"inf;1", 3, std::numeric_limits<double>::infinity()},
      {" -INF", 5, -std::numeric_limits<double>::infinity()},
      {"7", 1, 7},
      {";", std::nullopt, 0},
      {"", std::nullopt, 0},
      {"1x;2", std::nullopt, 0},
      {"1 2;", std::nullopt, 0},
      {"inf ;", std::nullopt, 0},
      {"1e400;", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const char* const line = c.line;
    const char* const end = line + std::strlen(line);
    double value = 12345;
    // The separator is passed in as '.', so the global separator does not matter here.
    const char* const stop = ScanFloatField(line, end, '.', value);
    if (!c.end) {
      EXPECT_EQ(stop, nullptr);
      EXPECT_EQ(value, 12345);  // untouched
      continue;
    }
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop - line, *c.end);
    EXPECT_EQ(Bits(value), Bits(c.value));
  }
}

// Every road of the conversion (a few plain digits, up to 19 digits, more digits, an
// exponent, blanks) against std::from_chars, on many numbers of every size and form.
TEST_F(Floats, ConvertLikeFromChars) {
  // A fixed seed, so every run checks the same 200000 numbers.
  std::mt19937_64 random(7);
  // Exponents from -330 to 310 reach below the subnormals and above the largest double, so
  // underflow and overflow both come up.
  std::uniform_int_distribution<int> exponent(-330, 310), form(0, 7), digits(1, 25);
  std::uniform_real_distribution<double> unit(1.0, 10.0);
  char text[600];
  for (int i = 0; i < 200000; ++i) {
    // A magnitude in [1, 10) scaled by 10^e, with a random sign.
    const double v = unit(random) * std::pow(10.0, exponent(random)) * (random() & 1 ? -1 : 1);
    // A 53-bit integer divided by 2^k with k from 0 to 63: always exactly representable and never
    // negative.
    const double small = std::ldexp(double(random() >> 11), -int(random() % 64));
    int n = 0;
    switch (form(random)) {
      case 0:
        n = std::snprintf(text, sizeof text, "%.17g", v);
        break;
      case 1:
        n = std::snprintf(text, sizeof text, "%.*e", digits(random), v);
        break;
      case 2:
        n = std::snprintf(text, sizeof text, "%.3f", small);
        break;
      case 3:
        n = std::snprintf(text, sizeof text, "%.*f", digits(random), small);
        break;
      case 4:
        n = std::snprintf(text, sizeof text, "%.0f", small);
        break;
      case 5:
        n = std::snprintf(text, sizeof text, "%.*g", digits(random), v);
        break;
      case 6:
        // Up to 14 digits, then six zero-padded ones, then a fraction of up to 20 digits: more
        // than 19 digits in all.
        n = std::snprintf(text, sizeof text, "%llu%06llu.%llu",
                          static_cast<unsigned long long>(random() % 100000000000000ull),
                          static_cast<unsigned long long>(random() % 1000000),
                          static_cast<unsigned long long>(random()));
        break;
      default:
        // Seventeen decimals of a value below one thousandth, so many leading zeros.
        n = std::snprintf(text, sizeof text, "%.17f", small / 1000);
        break;
    }
    SCOPED_TRACE(text);
    double expected = 0;
    // The reference value. Each generated text must be read to its end, or the comparison would be
    // about a different number.
    const auto [ptr, ec] = std::from_chars(text, text + n, expected);
    ASSERT_EQ(ptr, text + n);
    double value = 0;
    // from_chars reports both overflow and underflow this way; strtod's result tells them apart,
    // since it is huge on overflow and at most tiny on underflow.
    if (ec == std::errc::result_out_of_range) {
      // Beyond the range of a double: an error above it, a zero with its sign below it.
      const bool huge = std::fabs(std::strtod(text, nullptr)) > 1;
      ASSERT_EQ(TryBytesToFloat(QByteArrayView(text, n), value), !huge);
      if (!huge) {
        EXPECT_EQ(value, 0.0);
        // The zero keeps the sign of the text, as in UnderflowKeepsItsSign.
        EXPECT_EQ(std::signbit(value), text[0] == '-');
      }
      continue;
    }
    // The byte form and the text form must both give exactly from_chars' bits.
    ASSERT_TRUE(TryBytesToFloat(QByteArrayView(text, n), value));
    ASSERT_EQ(Bits(value), Bits(expected));
    ASSERT_TRUE(TryStrToFloat(QString::fromLatin1(text, n), value));
    ASSERT_EQ(Bits(value), Bits(expected));
  }
}

// The rule written once more, plainly, as a regular expression and std::from_chars.
bool ByTheRule(const std::string& field, char separator, double& value) {
  // ByTheRule returns false wherever the rule refuses the field and writes `value` only on
  // success. The pattern allows blanks on both sides, an optional sign, and digits with an
  // optional separator and more digits, or a separator with digits, then an optional exponent.
  auto numberWith = [](const std::string& sep) {
    return std::regex(" *[+-]?([0-9]+(" + sep + "[0-9]*)?|" + sep + "[0-9]+)([eE][+-]?[0-9]+)? *");
  };
  // Built once, one for each separator.
  static const std::regex point = numberWith("\\."), comma = numberWith(",");
  const std::regex& number = separator == '.' ? point : comma;
  // NaN takes no sign; INF takes an optional one; blanks may come only before either.
  static const std::regex named(" *([Nn][Aa][Nn]|[+-]?[Ii][Nn][Ff])");
  if (std::regex_match(field, named)) {
    // The sign, if any, is the character just before the first letter.
    const auto letter = field.find_first_of("NnIi");
    value = field[letter] == 'N' || field[letter] == 'n'
                ? std::numeric_limits<double>::quiet_NaN()
                : (letter > 0 && field[letter - 1] == '-' ? -1 : 1) *
                      std::numeric_limits<double>::infinity();
    return true;
  }
  if (!std::regex_match(field, number)) return false;
  std::string plain;
  // Blanks and '+' are dropped, because from_chars reads no '+', and the separator becomes '.',
  // the only one from_chars reads.
  for (const char c : field)
    if (c != ' ' && c != '+') plain += c == separator ? '.' : c;
  // The '-' is taken off and applied afterwards, so a zero from underflow still gets its sign.
  std::string unsignedPart = plain[0] == '-' ? plain.substr(1) : plain;
  double magnitude = 0;
  const auto [ptr, ec] =
      std::from_chars(unsignedPart.data(), unsignedPart.data() + unsignedPart.size(), magnitude);
  // On a range error from_chars leaves `magnitude` as it was, so it is set to zero by hand for
  // underflow.
  if (ec == std::errc::result_out_of_range) {
    if (std::fabs(std::strtod(unsignedPart.c_str(), nullptr)) > 1) return false;
    magnitude = 0;
  }
  value = plain[0] == '-' ? -magnitude : magnitude;
  return true;
}

// Short random fields of the characters that matter, checked against the plain rule: a
// quick road that takes a form the rule refuses, or the other way round, shows here.
TEST_F(Floats, RandomFieldsFollowThePlainRule) {
  // '.', ',', ' ', '+' and '-' appear twice to raise their odds. Tab, ';', 0x80 and 0xE4 are
  // characters that always make a field fail.
  static const char kAlphabet[] = "0123456789..,,  ++--eEiInNfFaA\t;\x80\xE4";
  std::mt19937 random(11);
  // `pick` stops at sizeof - 2, leaving out the string's terminating NUL.
  std::uniform_int_distribution<int> length(0, 9), pick(0, sizeof kAlphabet - 2);
  for (const char separator : {'.', ','}) {
    SetDecimalSeparator(QChar(separator));
    for (int i = 0; i < 60000; ++i) {
      std::string field;
      for (int n = length(random); n > 0; --n) field += kAlphabet[pick(random)];
      // Every third field starts with a number and the separator, so that valid forms come up
      // often.
      if (i % 3 == 0) field = std::to_string(random() % 100000) + separator + field;
      SCOPED_TRACE("'" + field + "' with '" + separator + "'");
      double expected = 0;
      // A field holding any of those characters is invalid, whatever the regular expression says.
      const bool valid = field.find_first_of("\t;\x80\xE4") == std::string::npos &&
                         ByTheRule(field, separator, expected);
      const QByteArrayView bytes(field.data(), qsizetype(field.size()));
      double fromBytes = 12345, fromText = 12345;
      ASSERT_EQ(TryBytesToFloat(bytes, fromBytes), valid);
      // The text path gets the same bytes through SevenBitText, as received bytes would be turned
      // into text.
      ASSERT_EQ(TryStrToFloat(SevenBitText(bytes), fromText), valid);
      if (valid) {
        ASSERT_EQ(Bits(fromBytes), Bits(expected));
        ASSERT_EQ(Bits(fromText), Bits(expected));
      }
    }
  }
}

// The separator comes from the user's locale, not from the C locale or a default: run
// this test program again under a given locale and let it report what it picked.
TEST(DecimalSeparatorFromSystem, FollowsTheUserLocale) {
  // The child's branch: it only prints what it picked, and the parent reads it from standard
  // output.
  if (qEnvironmentVariableIsSet("K7_REPORT_SEPARATOR")) {
    InitDecimalSeparatorFromSystem();
    std::printf("separator=[%s]\n", QString(DecimalSeparator()).toUtf8().constData());
    return;
  }
  const std::pair<const char*, const char*> cases[] = {
      {"de_DE.UTF-8", "separator=[,]"},
      {"en_US.UTF-8", "separator=[.]"},
      {"fr_FR.UTF-8", "separator=[,]"},
      {"C", "separator=[.]"},
  };
  for (const auto& [locale, expected] : cases) {
    SCOPED_TRACE(locale);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides every other locale variable in the child.
    env.insert("LC_ALL", locale);
    env.insert("K7_REPORT_SEPARATOR", "1");
    QProcess child;
    child.setProcessEnvironment(env);
    // Runs this same test program again, filtered to this test alone, so the child takes the
    // reporting branch above.
    child.start(QFileInfo("/proc/self/exe").canonicalFilePath(),
                {"--gtest_filter=DecimalSeparatorFromSystem.*"});
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitCode(), 0);
    // The output is searched rather than compared, since gtest prints its own lines around it.
    EXPECT_TRUE(child.readAllStandardOutput().contains(expected));
  }
}

}  // namespace
