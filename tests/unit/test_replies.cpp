// The pure reply readers: mode report, chart details, curves and the version rule.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "replies.h"

using namespace k7;

namespace {

// The message of the EConvertError that `call` raises, or nullopt when it raises none.
template <class Call>
std::optional<QString> ErrorOf(Call&& call) {
  // Only EConvertError is caught. Any other exception leaves the test body and gtest reports it,
  // so a reader that throws the wrong type never passes as a conversion error. Whatever the call
  // stored before raising stays in place, because the callers' lambdas capture by reference, and
  // the tests inspect it afterwards.
  try {
    call();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return std::nullopt;
}

// Turns the optional message into plain text so that one EXPECT_EQ compares "no error" and "this
// error" alike, and gtest prints both readably.
std::string Show(const std::optional<QString>& message) {
  return message ? message->toStdString() : "<no error>";
}

}  // namespace

// ---------------------------------------------------------------------------------
// Mode report

namespace k7 {

// It sits in namespace k7, beside TModeReport, so gtest's EXPECT_EQ finds it by argument-dependent
// lookup. All six fields take part, so a field the reader wrote or skipped by mistake shows up as
// a mismatch.
bool operator==(const TModeReport& a, const TModeReport& b) {
  return a.InstrMode == b.InstrMode && a.InstrFmin == b.InstrFmin && a.InstrFmax == b.InstrFmax &&
         a.InstrChannel == b.InstrChannel && a.FreqViewActive == b.FreqViewActive &&
         a.ZViewActive == b.ZViewActive;
}

// Found the same way, for gtest's failure output. The two 8-bit fields are cast to int so they
// print as numbers instead of raw characters.
void PrintTo(const TModeReport& m, std::ostream* os) {
  *os << "{mode " << int(m.InstrMode) << ", fmin " << m.InstrFmin << ", fmax " << m.InstrFmax
      << ", channel " << int(m.InstrChannel) << ", freq " << m.FreqViewActive << ", z "
      << m.ZViewActive << "}";
}

}  // namespace k7

namespace {

// What a report holds before the reply: distinct from every value the replies give.
const TModeReport kEarlier{7, 11, 22, 4, true, true};

// One row of the mode-reply table: the reply text, and what ReadModeReply must return, raise and
// leave in the report.
struct ModeCase {
  const char16_t* reply;
  bool read;                     // false: fewer than six fields
  std::optional<QString> error;  // the conversion error raised
  // The whole report after the call, checked even when the read raised, so it pins which fields
  // were written before the failing one.
  TModeReport after;
};

// Fields are converted and stored left to right, so an error leaves the earlier ones written and
// the later ones at kEarlier's values. In "$C; +20 ;..." the hex "$C" stores mode 12, then " +20 "
// fails, and fmin, fmax, channel and both views keep 11, 22, 4, true and true. In
// "257;0;0;-1;2;-1" mode 257 keeps its low byte 1, channel -1 becomes 255, and the view values 2
// and -1 both mean active. Leading blanks pass, as in " $C" and "  1".
const ModeCase kModeCases[] = {
    {u"1;20;20000;1;1;0", true, {}, {1, 20, 20000, 1, true, false}},
    {u"9;20;20000;3;0;0;", true, {}, {9, 20, 20000, 3, false, false}},
    {u"9;20;20000;3;0;0;x;y", true, {}, {9, 20, 20000, 3, false, false}},
    // Six fields, the last empty: the first five are stored, then field 5 fails.
    {u"9;20;20000;3;0;",
     true,
     "'' is not a valid integer value for Integer type",
     {9, 20, 20000, 3, false, true}},
    // Empty fmin and fmax keep their values.
    {u"5;;;2;0;1", true, {}, {5, 11, 22, 2, false, true}},
    {u"5;;-3;2;0;1", true, {}, {5, 11, -3, 2, false, true}},
    {u"1;20;20000;1;1", false, {}, kEarlier},
    {u"", false, {}, kEarlier},
    {u";;;;", false, {}, kEarlier},
    // Low 8 bits of mode and channel; any non-zero view value is active.
    {u"257;0;0;-1;2;-1", true, {}, {1, 0, 0, 255, true, true}},
    {u"256;-20;20000;6;0;0", true, {}, {0, -20, 20000, 6, false, false}},
    {u"$C; +20 ;20000;1;0;0",
     true,
     "' +20 ' is not a valid integer value for Integer type",
     {12, 11, 22, 4, true, true}},
    {u" $C;0x14;$4E20;  1;0;0", true, {}, {12, 20, 20000, 1, false, false}},
    // Empty mode and channel fields are errors, unlike fmin and fmax.
    {u";20;20000;1;1;0", true, "'' is not a valid integer value for Integer type", kEarlier},
    {u"1;20;20000;;1;0",
     true,
     "'' is not a valid integer value for Integer type",
     {1, 20, 20000, 4, true, true}},
    {u"1; ;20000;1;1;0",
     true,
     "' ' is not a valid integer value for Integer type",
     {1, 11, 22, 4, true, true}},
    {u"1;20;2.5e4;1;1;0",
     true,
     "'2.5e4' is not a valid integer value for Integer type",
     {1, 20, 22, 4, true, true}},
    {u"1;20;20000;1;yes;0",
     true,
     "'yes' is not a valid integer value for Integer type",
     {1, 20, 20000, 1, true, true}},
    {u"BUSY;1;20;20000;1;1", true, "'BUSY' is not a valid integer value for Integer type",
     kEarlier},
};

// Each row starts from kEarlier, so a field the reader leaves alone can be told apart from one it
// writes.
TEST(ModeReply, ReadsFieldsInOrder) {
  for (const auto& c : kModeCases) {
    const QString reply = QString::fromUtf16(c.reply);
    SCOPED_TRACE(reply.toStdString());
    TModeReport mode = kEarlier;
    bool read = false;
    const auto error = ErrorOf([&] { read = ReadModeReply(reply, mode); });
    EXPECT_EQ(Show(error), Show(c.error));
    // After a raise, the assignment to read never ran, so the returned flag is checked only for
    // reads that completed.
    if (!c.error) {
      EXPECT_EQ(read, c.read);
    }
    EXPECT_EQ(mode, c.after);
  }
}

// Seven codes have names. Every other value, including 0 and 255, shows as "unknown" followed by
// the number.
TEST(ModeReply, NamesTheModes) {
  const std::pair<int, const char*> cases[] = {
      {1, "Acoustic"},    {3, "Electric"},    {5, "Z"},
      {6, "T-S"},         {9, "FFT"},         {11, "Extern"},
      {12, "RLC"},        {0, "unknown 0"},   {2, "unknown 2"},
      {4, "unknown 4"},   {7, "unknown 7"},   {8, "unknown 8"},
      {10, "unknown 10"}, {13, "unknown 13"}, {255, "unknown 255"},
  };
  for (const auto& [mode, name] : cases) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(ModeName(static_cast<quint8>(mode)), QString::fromLatin1(name));
  }
}

// ---------------------------------------------------------------------------------
// Chart details

// A complete reply of 27 fields; `change` replaces single fields by index.
QString DetailsReply(std::initializer_list<std::pair<int, QString>> change = {}) {
  // Field layout by index: 0 and 1 are the x range, 2 the log-x flag, 3 the x unit, 4 to 7 the two
  // y ranges, 8 the second-axis flag, 9 to 14 the channels' short texts, 15 to 20 their data
  // texts, and 21 to 26 their axis numbers. Field 19 is empty and field 20 has blanks around it,
  // so the tests see texts stored as they were sent.
  QStringList f = {"20",  "20000", "1",     "Hz", "-40", "120", "-10",    "10",  "0",
                   "K1",  "K2",    "K3",    "K4", "K5",  "K6",  "dB SPL", "Ohm", "V",
                   "deg", "",      " pad ", "1",  "1",   "2",   "2",      "1",   "1"};
  for (const auto& [i, text] : change) f[i] = text;
  // Joined with ';' and no final separator, so the reply has exactly 27 fields.
  return f.join(u';');
}

// The state before a read: the values of an earlier one, and the channel counts.
TChartData Earlier() {
  // Every value here differs from what DetailsReply sends, so each assertion can tell a stored
  // field from one left alone.
  TChartData d;
  d.siMinX = 1;
  d.siMaxX = 2;
  d.boXLogSkalierung = false;
  d.stxEinheit = "old";
  d.siMinY1 = 3;
  d.siMaxY1 = 4;
  d.siMinY2 = 5;
  d.siMaxY2 = 6;
  d.boY2Aktiv = false;
  for (int n = 1; n <= 6; ++n) {
    // 10 * n gives each channel its own value, so ExpectFullRead and ExpectStoredUpTo catch any
    // details read that writes this member.
    d.Messdata[n].ArrMessdatenVorhanden = 10 * n;
    d.Messdata[n].stKurztext = QString("oldK%1").arg(n);
    d.Messdata[n].stDataEnheit = QString("oldD%1").arg(n);
    d.Messdata[n].byYAchse = 9;
  }
  return d;
}

void ExpectFullRead(const TChartData& d) {
  EXPECT_EQ(d.siMinX, 20.0f);
  EXPECT_EQ(d.siMaxX, 20000.0f);
  EXPECT_TRUE(d.boXLogSkalierung);
  EXPECT_EQ(d.stxEinheit, "Hz");
  EXPECT_EQ(d.siMinY1, -40.0f);
  EXPECT_EQ(d.siMaxY1, 120.0f);
  EXPECT_EQ(d.siMinY2, -10.0f);
  EXPECT_EQ(d.siMaxY2, 10.0f);
  EXPECT_FALSE(d.boY2Aktiv);
  // Index 0 of both arrays is unused, so n indexes them directly. data[5] is empty and data[6]
  // keeps its blanks, matching fields 19 and 20 of DetailsReply.
  const char* data[] = {"", "dB SPL", "Ohm", "V", "deg", "", " pad "};
  const int axis[] = {0, 1, 1, 2, 2, 1, 1};
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(d.Messdata[n].stKurztext, QString("K%1").arg(n));
    EXPECT_EQ(d.Messdata[n].stDataEnheit, QString::fromLatin1(data[n]));
    EXPECT_EQ(d.Messdata[n].byYAchse, axis[n]);
    EXPECT_EQ(d.Messdata[n].ArrMessdatenVorhanden, 10 * n);  // left to the channel read
  }
}

TEST(ChartDetailsReply, StoresAllFields) {
  TChartData d = Earlier();
  ReadChartDetailsReply(DetailsReply(), d);
  ExpectFullRead(d);
}

// A final ';' adds an empty 28th field, and ";x;y" adds two more fields. Neither changes any
// stored value.
TEST(ChartDetailsReply, FinalSemicolonAndExtraFieldsAreIgnored) {
  for (const QString& reply : {DetailsReply() + ";", DetailsReply() + ";x;y"}) {
    SCOPED_TRACE(reply.toStdString());
    TChartData d = Earlier();
    ReadChartDetailsReply(reply, d);
    ExpectFullRead(d);
  }
}

// Only the exact text "0" clears a flag. The comparison is on text, not on number, so "00", "-0",
// " 0", "0 " and even an empty field all read as true. Fields 2 and 8 are the two flags.
TEST(ChartDetailsReply, Flags) {
  const std::pair<const char*, bool> cases[] = {
      {"0", false}, {"", true}, {"00", true}, {" 0", true}, {"1", true}, {"0 ", true}, {"-0", true},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    TChartData d = Earlier();
    // Preset to the opposite of the expected result, so a flag that is never written fails the
    // check.
    d.boXLogSkalierung = !expected;
    d.boY2Aktiv = !expected;
    ReadChartDetailsReply(DetailsReply({{2, text}, {8, text}}), d);
    EXPECT_EQ(d.boXLogSkalierung, expected);
    EXPECT_EQ(d.boY2Aktiv, expected);
  }
}

// The x maximum is converted as a 32-bit integer first, which allows a leading blank, a plus sign
// and hex in "$" or "0x" form, and only then turned into a float. 16777217 is 2^24 + 1, which a
// float cannot hold, so it becomes 16777216. 2147483647 rounds up to 2^31.
TEST(ChartDetailsReply, IntegerThenSingle) {
  const std::pair<const char*, float> cases[] = {
      {"5", 5.0f},
      {" 5", 5.0f},
      {"+5", 5.0f},
      {"-20", -20.0f},
      {"$10", 16.0f},
      {"0x10", 16.0f},
      {"0", 0.0f},
      {"16777217", 16777216.0f},  // the nearest single
      {"2147483647", 2147483648.0f},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    TChartData d = Earlier();
    ReadChartDetailsReply(DetailsReply({{1, text}}), d);
    EXPECT_EQ(d.siMaxX, expected);
  }
}

// Axis numbers keep their low 8 bits: 257 gives 1, -1 gives 255, and "$1FF" (511) gives 255.
// Fields 21, 22, 23 and 26 are the axes of channels 1, 2, 3 and 6.
TEST(ChartDetailsReply, AxisNumbersKeepLowEightBits) {
  TChartData d = Earlier();
  ReadChartDetailsReply(DetailsReply({{21, "257"}, {22, "-1"}, {23, "$1FF"}, {26, "0"}}), d);
  EXPECT_EQ(d.Messdata[1].byYAchse, 1);
  EXPECT_EQ(d.Messdata[2].byYAchse, 255);
  EXPECT_EQ(d.Messdata[3].byYAchse, 255);
  EXPECT_EQ(d.Messdata[6].byYAchse, 0);
}

// A field that does not convert stops the read there: the fields before it are stored,
// the ones after it keep the earlier values.
struct DetailsErrorCase {
  QString reply;
  // Unlike the mode and version messages, the details reader's message has no " for Integer type"
  // ending.
  QString message;
  int storedUpTo;  // highest field index stored (-1: none)
};

// Checks the state after a read that stopped behind field `storedUpTo`.
void ExpectStoredUpTo(const TChartData& d, const QStringList& sent, int storedUpTo) {
  // Recomputes each expected value from the sent text by the reader's rules: numbers through
  // toFloat, flags as "not exactly 0", texts as they are, and axis numbers cut to 8 bits. Fields
  // past the end of the reply read as an empty QString, which is how a short reply looks to the
  // reader.
  const TChartData old = Earlier();
  auto field = [&](int i) { return i < sent.size() ? sent[i] : QString(); };
  auto stored = [&](int i) { return i <= storedUpTo; };
  EXPECT_EQ(d.siMinX, stored(0) ? field(0).toFloat() : old.siMinX);
  EXPECT_EQ(d.siMaxX, stored(1) ? field(1).toFloat() : old.siMaxX);
  EXPECT_EQ(d.boXLogSkalierung, stored(2) ? field(2) != "0" : old.boXLogSkalierung);
  EXPECT_EQ(d.stxEinheit, stored(3) ? field(3) : old.stxEinheit);
  EXPECT_EQ(d.siMinY1, stored(4) ? field(4).toFloat() : old.siMinY1);
  EXPECT_EQ(d.siMaxY1, stored(5) ? field(5).toFloat() : old.siMaxY1);
  EXPECT_EQ(d.siMinY2, stored(6) ? field(6).toFloat() : old.siMinY2);
  EXPECT_EQ(d.siMaxY2, stored(7) ? field(7).toFloat() : old.siMaxY2);
  EXPECT_EQ(d.boY2Aktiv, stored(8) ? field(8) != "0" : old.boY2Aktiv);
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(d.Messdata[n].stKurztext, stored(8 + n) ? field(8 + n) : old.Messdata[n].stKurztext);
    EXPECT_EQ(d.Messdata[n].stDataEnheit,
              stored(14 + n) ? field(14 + n) : old.Messdata[n].stDataEnheit);
    EXPECT_EQ(d.Messdata[n].byYAchse,
              stored(20 + n) ? quint8(field(20 + n).toInt()) : old.Messdata[n].byYAchse);
    EXPECT_EQ(d.Messdata[n].ArrMessdatenVorhanden, old.Messdata[n].ArrMessdatenVorhanden);
  }
}

TEST(ChartDetailsReply, BadOrMissingFieldStopsTheRead) {
  // The split gives the 27 sent fields, so firstFields(n) builds a reply of just the first n of
  // them.
  const QStringList full = DetailsReply().split(u';');
  auto firstFields = [&](int count) { return full.mid(0, count).join(u';'); };
  // Traced for firstFields(9): fields 0 to 8 convert, the twelve texts 9 to 20 are stored as
  // empty, and the read stops at field 21, the first missing integer, so storedUpTo is 20.
  // "2147483648" is one past the largest 32-bit int, so it fails before any float is made.
  const DetailsErrorCase cases[] = {
      {DetailsReply({{0, "x"}}), "'x' is not a valid integer value", -1},
      {DetailsReply({{1, "20 000"}}), "'20 000' is not a valid integer value", 0},
      {DetailsReply({{4, "-40.5"}}), "'-40.5' is not a valid integer value", 3},
      {DetailsReply({{5, "1e2"}}), "'1e2' is not a valid integer value", 4},
      {DetailsReply({{6, ""}}), "'' is not a valid integer value", 5},
      {DetailsReply({{7, "2147483648"}}), "'2147483648' is not a valid integer value", 6},
      {DetailsReply({{21, "x"}}), "'x' is not a valid integer value", 20},
      {DetailsReply({{22, "1 "}}), "'1 ' is not a valid integer value", 21},
      {DetailsReply({{26, ""}}), "'' is not a valid integer value", 25},
      // Short replies: the missing fields read as empty, so the first missing integer
      // field fails and the texts and flags before it read as empty.
      {firstFields(26), "'' is not a valid integer value", 25},
      {firstFields(21), "'' is not a valid integer value", 20},
      {firstFields(9), "'' is not a valid integer value", 20},
      {firstFields(5), "'' is not a valid integer value", 4},
      {"BUSY", "'BUSY' is not a valid integer value", -1},
      {"", "'' is not a valid integer value", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.toStdString());
    TChartData d = Earlier();
    const auto error = ErrorOf([&] { ReadChartDetailsReply(c.reply, d); });
    EXPECT_EQ(Show(error), c.message.toStdString());
    // An empty reply is handed over as no fields at all, and ExpectStoredUpTo then reads every
    // field as empty.
    ExpectStoredUpTo(d, c.reply.isEmpty() ? QStringList() : c.reply.split(u';'), c.storedUpTo);
  }
}

// ---------------------------------------------------------------------------------
// Curves

using Points = std::vector<std::pair<double, double>>;

// Tests here change the program-wide decimal separator, so TearDown sets it back to '.' for
// whatever runs next.
class CurveReply : public ::testing::Test {
 protected:
  void TearDown() override { SetDecimalSeparator(u'.'); }

  // Reads `reply`; `count` is set only when the read completes.
  std::optional<QString> Read(const QString& reply, Points& points, int& count) {
    // If the read raises, count keeps the caller's value, while points already holds every pair
    // handed out before the error.
    return ErrorOf([&] {
      count = ReadCurveReply(reply, [&](double x, double y) { points.emplace_back(x, y); });
    });
  }
};

// One curve case: the separator in force, the reply, the points the callback receives, and the
// count the reader returns.
struct CurveCase {
  char16_t separator;
  const char16_t* reply;
  Points points;
  std::optional<int> count;  // nullopt: the read raised
  std::optional<QString> error;
};

const double kInf = std::numeric_limits<double>::infinity();

// The count is the number of fields consumed in pairs, which is twice the number of points.
// "20;1;anything" gives 2 because an odd last field after pairs is skipped. A reply of a single
// field is still converted as x, so "5" returns 0 but "OK" raises. With ',' as the separator a '.'
// is refused, and the other way round. "inf" passes in any letter case, but "-NAN" fails.
const CurveCase kCurveCases[] = {
    {u'.', u"", {}, 0, {}},
    {u'.', u"20;-3.5", {{20, -3.5}}, 2, {}},
    {u'.', u"20;1;40;2;", {{20, 1}, {40, 2}}, 4, {}},
    {u'.', u"20;1;40;2", {{20, 1}, {40, 2}}, 4, {}},
    // A last odd field is never converted.
    {u'.', u"20;1;anything", {{20, 1}}, 2, {}},
    // Three pairs, the last one empty: it is converted and fails.
    {u'.', u"20;1;40;2;;", {{20, 1}, {40, 2}}, {}, "'' is not a valid floating point value"},
    // Two pairs, then an x and a final ';': the empty y fails after both points.
    {u'.', u"20;1;40;2;60;", {{20, 1}, {40, 2}}, {}, "'' is not a valid floating point value"},
    // One field: converted as x, no point.
    {u'.', u"5", {}, 0, {}},
    {u'.', u" 5e3 ", {}, 0, {}},
    {u'.', u"OK", {}, {}, "'OK' is not a valid floating point value"},
    // x converts before y.
    {u'.', u"a;b", {}, {}, "'a' is not a valid floating point value"},
    {u'.', u"1;2;3;bad;5;6", {{1, 2}}, {}, "'bad' is not a valid floating point value"},
    {u'.', u";", {}, {}, "'' is not a valid floating point value"},
    {u'.', u";;", {}, {}, "'' is not a valid floating point value"},
    {u'.', u"  100 ; 2.5  ;1e2;-1E-1", {{100, 2.5}, {100, -0.1}}, 4, {}},
    {u'.', u"1;\t2", {}, {}, "'\t2' is not a valid floating point value"},
    {u'.', u"inf;1;-INF;-NAN", {{kInf, 1}}, {}, "'-NAN' is not a valid floating point value"},
    {u'.', u"inf;1;2;-INF", {{kInf, 1}, {2, -kInf}}, 4, {}},
    {u'.', u"1,5;2", {}, {}, "'1,5' is not a valid floating point value"},
    // Descending x values are handed on as they come; ordering is the series' job.
    {u'.', u"40;1;20;2", {{40, 1}, {20, 2}}, 4, {}},
    {u',', u"1,5;2,25;3;-0,5", {{1.5, 2.25}, {3, -0.5}}, 4, {}},
    {u',', u"1,5;2.25", {}, {}, "'2.25' is not a valid floating point value"},
};

// -99 is the value that value_or(-99) expects when the read raises and leaves count untouched.
TEST_F(CurveReply, ReadsPairs) {
  for (const auto& c : kCurveCases) {
    SetDecimalSeparator(QChar(c.separator));
    const QString reply = QString::fromUtf16(c.reply);
    SCOPED_TRACE(("'" + reply + "' with '" + QChar(c.separator) + "'").toStdString());
    Points points;
    int count = -99;
    const auto error = Read(reply, points, count);
    EXPECT_EQ(Show(error), Show(c.error));
    EXPECT_EQ(points, c.points);
    EXPECT_EQ(count, c.count.value_or(-99));
  }
}

// QString::number prints x with six significant digits, enough for every x up to 20 + 9999 * 2 =
// 20018. Every y is a multiple of 1/8, exact in three decimals. So the text round-trips and the
// points compare exactly.
TEST_F(CurveReply, ReadsALongReply) {
  QString reply;
  Points expected;
  for (int k = 0; k < 10000; ++k) {
    const double x = 20 + k * 2.0, y = -k / 8.0;
    expected.emplace_back(x, y);
    reply += QString::number(x) + ';' + QString::number(y, 'f', 3) + ';';
  }
  Points points;
  int count = 0;
  EXPECT_EQ(Show(Read(reply, points, count)), Show(std::nullopt));
  EXPECT_EQ(count, 20000);
  EXPECT_EQ(points, expected);
}

// NaN never equals itself, so this case checks the y with isnan instead of through the table.
TEST_F(CurveReply, NotANumberPassesThrough) {
  Points points;
  int count = 0;
  ASSERT_FALSE(Read("1;NaN", points, count));
  ASSERT_EQ(points.size(), 1u);
  EXPECT_TRUE(std::isnan(points[0].second));
  EXPECT_EQ(count, 2);
}

// ---------------------------------------------------------------------------------
// Curves read from the received bytes

// Bitwise, so that -0.0 and 0.0 differ and NaN equals NaN.
bool SameBits(const Points& a, const Points& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint64_t>(a[i].first) != std::bit_cast<std::uint64_t>(b[i].first) ||
        std::bit_cast<std::uint64_t>(a[i].second) != std::bit_cast<std::uint64_t>(b[i].second))
      return false;
  return true;
}

std::string ShowPoints(const Points& points) {
  std::string out;
  char pair[96];
  for (const auto& [x, y] : points) {
    // %.17g prints enough digits to tell any two different doubles apart in a failure message.
    std::snprintf(pair, sizeof pair, "(%.17g, %.17g) ", x, y);
    out += pair;
  }
  return out;
}

struct CurveRead {
  Points points;
  int count = -99;  // set only when the read completes
  std::optional<QString> error;
};

// Passing a QByteArrayView selects the overload that reads the received bytes directly.
CurveRead ReadBytes(QByteArrayView reply) {
  CurveRead r;
  r.error = ErrorOf([&] {
    r.count = ReadCurveReply(reply, [&](double x, double y) { r.points.emplace_back(x, y); });
  });
  return r;
}

// The same call with a QString selects the text overload, and ReadBoth compares the two.
CurveRead ReadText(const QString& reply) {
  CurveRead r;
  r.error = ErrorOf([&] {
    r.count = ReadCurveReply(reply, [&](double x, double y) { r.points.emplace_back(x, y); });
  });
  return r;
}

// It inherits CurveReply's TearDown, so separators set in these tests are also reset to '.'.
class CurveBytes : public CurveReply {
 protected:
  // Reads the bytes with both readers, the text one on the line as the link decodes it,
  // and expects the same points, count and message from both.
  CurveRead ReadBoth(QByteArrayView reply) {
    // Both reads run on the same bytes, and the text reader gets them through SevenBitText. The
    // bytes result is returned for the caller's own checks only after the two results have been
    // compared.
    const CurveRead bytes = ReadBytes(reply);
    const CurveRead text = ReadText(SevenBitText(reply));
    EXPECT_EQ(Show(bytes.error), Show(text.error));
    EXPECT_TRUE(SameBits(bytes.points, text.points))
        << "bytes: " << ShowPoints(bytes.points) << "\ntext:  " << ShowPoints(text.points);
    EXPECT_EQ(bytes.count, text.count);
    return bytes;
  }
};

// Every text case is plain ASCII, so toLatin1 gives bytes that both readers see as the text the
// table expects.
TEST_F(CurveBytes, AgreeWithTheTextReaderOnEveryTextCase) {
  for (const auto& c : kCurveCases) {
    SetDecimalSeparator(QChar(c.separator));
    const QString reply = QString::fromUtf16(c.reply);
    SCOPED_TRACE(("'" + reply + "' with '" + QChar(c.separator) + "'").toStdString());
    const CurveRead r = ReadBoth(reply.toLatin1());
    EXPECT_EQ(Show(r.error), Show(c.error));
    EXPECT_TRUE(SameBits(r.points, c.points)) << ShowPoints(r.points);
    EXPECT_EQ(r.count, c.count.value_or(-99));
  }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ByteCase {
  char16_t separator;
  std::string_view reply;  // bytes, NUL and bytes from 0x80 included
  Points points;
  std::optional<int> count;  // nullopt: the read raised
  std::optional<QString> error;
};

using namespace std::string_view_literals;

// The replies are string_view literals, so embedded NUL bytes stay part of them. Where a high byte
// is followed by a hex digit, as with "\xB1" then "1", the literal is split in two so the escape
// does not swallow that digit. "9007199254740993" is 2^53 + 1 and rounds to 2^53.
// 1.7976931348623159e308, just above the largest double, fails, while -1e-400 becomes -0.0. With
// U+FFFD as the separator, "1\xE4" "5" decodes the high byte to U+FFFD and reads as 1.5.
const ByteCase kByteCases[] = {
    // Bytes from 0x80 are never part of a number; the message shows each as U+FFFD.
    {u'.', "1\xE4;2"sv, {}, {}, u"'1\uFFFD' is not a valid floating point value"_qs},
    {u'.',
     "1;2;\xC3\xA4;4"sv,
     {{1, 2}},
     {},
     u"'\uFFFD\uFFFD' is not a valid floating point value"_qs},
    {u'.', "1;2\xA0"sv, {}, {}, u"'2\uFFFD' is not a valid floating point value"_qs},
    {u'.',
     "\xB1"
     "1;2"sv,
     {},
     {},
     u"'\uFFFD1' is not a valid floating point value"_qs},
    {u'.', "20;1;\xE4\xF6"sv, {{20, 1}}, 2, {}},  // a last odd field is never converted
    {u'.', "\xFF"sv, {}, {}, u"'\uFFFD' is not a valid floating point value"_qs},
    // A NUL is a character like any other, and the message keeps it and what follows.
    {u'.',
     "1;2;3\0;4"sv,
     {{1, 2}},
     {},
     QStringLiteral("'3\0' is not a valid floating point value")},
    {u'.', "\0;1"sv, {}, {}, QStringLiteral("'\0' is not a valid floating point value")},
    {u'.', "1;2;3;4;\0"sv, {{1, 2}, {3, 4}}, 4, {}},
    // Exponents far beyond a double: too large is an error, too small a signed zero.
    {u'.', "1e400;1"sv, {}, {}, "'1e400' is not a valid floating point value"},
    {u'.',
     "1;1e99999999999999999999"sv,
     {},
     {},
     "'1e99999999999999999999' is not a valid floating point value"},
    {u'.', "-1e-400;0e999999999999;1e-99999999999999999999;2"sv, {{-0.0, 0}, {0, 2}}, 4, {}},
    {u'.',
     "1.7976931348623157e308;-4.9406564584124654e-324"sv,
     {{1.7976931348623157e308, -4.9406564584124654e-324}},
     2,
     {}},
    {u'.',
     "1.7976931348623159e308;1"sv,
     {},
     {},
     "'1.7976931348623159e308' is not a valid floating point value"},
    // 17 significant digits, and more than fit into 64 bits.
    {u'.',
     "20.000000000000004;-3.1415926535897931"sv,
     {{20.000000000000004, -3.1415926535897931}},
     2,
     {}},
    {u'.', "0.10000000000000001;9007199254740993"sv, {{0.1, 9007199254740992.0}}, 2, {}},
    {u'.',
     "12345678901234567890;-0.000012345678901234567"sv,
     {{12345678901234567890.0, -0.000012345678901234567}},
     2,
     {}},
    {u'.', "9999999999999999999;99999999999999999999"sv, {{1e19, 1e20}}, 2, {}},
    // Blanks, signs and named values.
    {u'.', "  +1.5e3 ; -.5 ;"sv, {{1500, -0.5}}, 2, {}},
    {u'.', " iNf;-inf;nan;+INF"sv, {{kInf, -kInf}, {kNaN, kInf}}, 4, {}},
    {u'.', "-0;+0"sv, {{-0.0, 0.0}}, 2, {}},
    {u'.', "007;1."sv, {{7, 1}}, 2, {}},
    // Refused forms.
    {u'.', "INF ;1"sv, {}, {}, "'INF ' is not a valid floating point value"},
    {u'.', "-NAN;1"sv, {}, {}, "'-NAN' is not a valid floating point value"},
    {u'.', "infinity;1"sv, {}, {}, "'infinity' is not a valid floating point value"},
    {u'.', "+-1;2"sv, {}, {}, "'+-1' is not a valid floating point value"},
    {u'.', "1e;2"sv, {}, {}, "'1e' is not a valid floating point value"},
    {u'.', "1;1e+"sv, {}, {}, "'1e+' is not a valid floating point value"},
    {u'.', "1;2;1 5;4"sv, {{1, 2}}, {}, "'1 5' is not a valid floating point value"},
    {u'.', "0x10;1"sv, {}, {}, "'0x10' is not a valid floating point value"},
    {u'.', "1.0.0;1"sv, {}, {}, "'1.0.0' is not a valid floating point value"},
    {u'.', ".;1"sv, {}, {}, "'.' is not a valid floating point value"},
    {u'.', "-.;1"sv, {}, {}, "'-.' is not a valid floating point value"},
    {u'.', "1;\v2"sv, {}, {}, "'\v2' is not a valid floating point value"},
    {u'.', "1;2\r"sv, {}, {}, "'2\r' is not a valid floating point value"},
    {u'.', "1,5;2"sv, {}, {}, "'1,5' is not a valid floating point value"},
    // A comma system.
    {u',', ",5;-1,;1,5e1;2"sv, {{0.5, -1}, {15, 2}}, 4, {}},
    {u',', "1,5;2.5"sv, {}, {}, "'2.5' is not a valid floating point value"},
    // A separator no byte stands for: the line is read as decoded text, where no full
    // stop is a separator.
    {u'\u066B', "1;2;-3e1;4;"sv, {{1, 2}, {-30, 4}}, 4, {}},
    {u'\u066B', "1.5;2"sv, {}, {}, "'1.5' is not a valid floating point value"},
    {u'\uFFFD',
     "1\xE4"
     "5;2"sv,
     {{1.5, 2}},
     2,
     {}},
};

// The view takes the size explicitly, so NUL bytes inside the reply are kept.
TEST_F(CurveBytes, AgreeWithTheTextReaderOnBytes) {
  for (const auto& c : kByteCases) {
    SetDecimalSeparator(QChar(c.separator));
    const QByteArrayView reply(c.reply.data(), qsizetype(c.reply.size()));
    SCOPED_TRACE(("'" + SevenBitText(reply) + "' with '" + QChar(c.separator) + "'").toStdString());
    const CurveRead r = ReadBoth(reply);
    EXPECT_EQ(Show(r.error), Show(c.error));
    EXPECT_TRUE(SameBits(r.points, c.points)) << ShowPoints(r.points);
    EXPECT_EQ(r.count, c.count.value_or(-99));
  }
}

TEST_F(CurveBytes, LongFieldsAndLongLines) {
  // Fields longer than any buffer a quick road might use, and a line of the longest length.
  const std::string longOne = "1." + std::string(300, '0') + "1;" + std::string(400, ' ') + "2.5  ";
  CurveRead r = ReadBoth(QByteArrayView(longOne.data(), qsizetype(longOne.size())));
  EXPECT_TRUE(SameBits(r.points, {{1.0, 2.5}})) << ShowPoints(r.points);

  std::string line;
  Points expected;
  char pair[64];
  // Pairs are appended until the line passes 255000 bytes. x grows geometrically and y follows a
  // sine, so the number of digits varies along the line.
  for (int k = 0; line.size() < 255000; ++k) {
    const double x = 20 * std::pow(1.0007, k), y = std::sin(k * 0.01) * 80 - 10;
    // The pair's length is the count snprintf returns, and the expected numbers are parsed back
    // from that same text with strtod. So they match the printed decimals, not the unrounded x and
    // y.
    line += std::string(pair, std::snprintf(pair, sizeof pair, "%.2f;%.3f;", x, y));
    expected.emplace_back(std::strtod(pair, nullptr),
                          std::strtod(std::strchr(pair, ';') + 1, nullptr));
  }
  r = ReadBoth(QByteArrayView(line.data(), qsizetype(line.size())));
  EXPECT_EQ(r.count, int(2 * expected.size()));
  EXPECT_TRUE(SameBits(r.points, expected));
}

// ---------------------------------------------------------------------------------
// Version rule

TEST(VersionRule, AcceptsByMajorOrMinor) {
  // The cases fit one rule: a version is accepted when the major number's low 8 bits exceed 2 or
  // the minor number's low 8 bits reach 8. "258.0" has major 258, kept as 2, and minor 0, so it is
  // refused. "2.264" has minor 264, kept as 8, and is accepted. "-1.0" has major 255. Only the
  // first two parts are read. A missing minor is no error, but an empty one is.
  const struct {
    const char16_t* text;
    std::optional<bool> accepted;  // nullopt: conversion error
    const char* message;
  } cases[] = {
      {u"2.8", true, ""},
      {u"2.7", false, ""},
      {u"1.8", true, ""},
      {u"0.9", true, ""},
      {u"3.0", true, ""},
      {u"2.10", true, ""},
      {u"258.0", false, ""},  // 258 keeps 2
      {u"2.264", true, ""},   // 264 keeps 8
      {u"-1.0", true, ""},    // -1 is 255
      {u"2.-1", true, ""},
      {u"2.8.5", true, ""},
      {u"2.7.x", false, ""},  // further parts are not read
      {u" 2.8", true, ""},
      {u"2. 8", true, ""},
      {u"$3.0", true, ""},
      {u"3", true, ""},
      {u"2", false, ""},
      {u"", false, ""},
      {u"2 .8", std::nullopt, "'2 ' is not a valid integer value for Integer type"},
      {u"3.x", std::nullopt, "'x' is not a valid integer value for Integer type"},
      {u"3.", std::nullopt, "'' is not a valid integer value for Integer type"},
      {u".9", std::nullopt, "'' is not a valid integer value for Integer type"},
      {u"v2.8", std::nullopt, "'v2' is not a valid integer value for Integer type"},
      {u"2,8", std::nullopt, "'2,8' is not a valid integer value for Integer type"},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf16(c.text);
    SCOPED_TRACE(("'" + text + "'").toStdString());
    bool accepted = false;
    const auto error = ErrorOf([&] { accepted = VersionAccepted(text); });
    // A row with no expected answer must raise. Its message is then the only thing checked, since
    // accepted was never assigned.
    if (c.accepted) {
      EXPECT_EQ(Show(error), Show(std::nullopt));
      EXPECT_EQ(accepted, *c.accepted);
    } else {
      EXPECT_EQ(Show(error), c.message);
    }
  }
}

}  // namespace
