// Curve generation for the instrument simulator: plausible measurement curves per
// measuring mode and XY view, on a logarithmic frequency grid, with a little noise.
#pragma once

#include <QByteArray>
#include <QString>
#include <limits>
#include <vector>

namespace k7sim {

// What a curve shows; decided by the measuring mode and the active XY view.
enum class CurveKind {
  Spl,        // acoustic: sound pressure level in dB
  Filter,     // electric: a filter's transfer function in dB
  Spectrum,   // FFT: a spectrum with harmonics in dBV
  Impedance,  // a loudspeaker-like impedance magnitude in ohm
};

// The impedance view wins over the mode; mode 5 is impedance, 3 electric, 9 FFT,
// everything else shows as an acoustic measurement.
CurveKind KindFor(int mode, bool zView);

struct CurvePoint {
  double x = 0;  // Hz
  double y = 0;
};
using Curve = std::vector<CurvePoint>;

// `points` frequencies from fmin to fmax, evenly spaced on a log scale. The bounds
// are put in order and kept at 1 Hz or above; no points for points <= 0.
std::vector<double> LogGrid(double fmin, double fmax, int points);

// The curve of one channel (1 to 6). The same arguments give the same curve; a new
// seed gives fresh noise on the same shape.
Curve MakeCurve(CurveKind kind, int channel, double fmin, double fmax, int points,
                unsigned long long seed);

// The lowest and highest finite y of some curves; lo > hi when there is none.
struct YSpan {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  void add(const YSpan& other);
};
YSpan SpanOf(const Curve& curve);

// Whole-number y range that holds every given curve with a small margin (multiples
// of 10; impedance starts at 0). With no points, a typical range for the kind.
struct YRange {
  int min = 0;
  int max = 0;
};
YRange FitRange(CurveKind kind, const std::vector<Curve>& curves);
YRange FitRange(CurveKind kind, const YSpan& span);

// Short text and unit text of a kind, as the legend shows them ("SPL", "dB").
QString ShortText(CurveKind kind);
QString UnitText(CurveKind kind);

// A number with a fixed count of decimals (correctly rounded, ties to even) and the
// given decimal separator; no exponent and no thousands separators.
QString FormatNumber(double value, int decimals, QChar separator);
void AppendNumber(QByteArray& out, double value, int decimals, char separator);

// The curve as the reply's bytes "x;y;x;y;...;" (a final ';' after the last y), x with
// 2 decimals, y with 3. With `badValue` not empty, the y of the middle point is
// replaced by that text.
QByteArray FormatCurve(const Curve& curve, char separator, const QByteArray& badValue = {});

}  // namespace k7sim
