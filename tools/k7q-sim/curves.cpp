/*
 * Builds synthetic measurement curves. LogGrid spaces frequencies evenly in octaves, and MakeCurve
 * evaluates one of four analytic models at each frequency (SPL, filter gain, spectrum, impedance)
 * and adds normal noise from a seeded generator, so the same arguments give the same curve. SpanOf
 * and FitRange turn curves into a y axis range rounded to tens. AppendNumber, FormatNumber and
 * FormatCurve write values as fixed-point text with a chosen decimal separator. The helpers in the
 * anonymous namespace evaluate analog filter sections at s = j f / fc and combine them in
 * decibels.
 */
#include "curves.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>

#if defined(__APPLE__)
#include <xlocale.h>
#endif

namespace k7sim {

namespace {

using Complex = std::complex<double>;

// With this Q a second-order section is Butterworth, 3 dB down at fc, and two in series form the
// Linkwitz-Riley response, 6 dB down at fc.
constexpr double kButterworthQ = 1.0 / std::numbers::sqrt2;

// Second- and first-order sections in the normalised frequency s = j f / fc.
Complex HighPass2(double f, double fc, double q) {
  const Complex s(0, f / fc);
  // At f = fc, s = j, so the denominator reduces to j/q and the magnitude equals q; with
  // kButterworthQ that is 0.707, or -3 dB.
  return s * s / (s * s + s / q + 1.0);
}
Complex LowPass2(double f, double fc, double q) {
  const Complex s(0, f / fc);
  return 1.0 / (s * s + s / q + 1.0);
}
Complex HighPass1(double f, double fc) {
  const Complex s(0, f / fc);
  return s / (s + 1.0);
}
Complex LowPass1(double f, double fc) {
  const Complex s(0, f / fc);
  return 1.0 / (s + 1.0);
}

// The magnitude is clamped to 1e-12, so a zero gain gives -240 dB instead of log10(0).
double Db(Complex h) { return 20.0 * std::log10(std::max(std::abs(h), 1e-12)); }

// A bump of `height` centred on fc, `width` octaves wide (standard deviation).
double Bump(double f, double fc, double width, double height) {
  // d is the distance from fc in standard deviations; one octave away with width 0.4 gives d = 2.5
  // and height times exp(-3.125), about 4 %.
  const double d = std::log2(f / fc) / width;
  return height * std::exp(-0.5 * d * d);
}

double Spl(int ch, double f) {
  // Level and corners move with the channel: channel 1 is at 85 dB with corners at 45 Hz and 16
  // kHz, and channel 3 is at 80 dB with corners at 65 Hz and 14 kHz.
  const double level = 85.0 - 2.5 * (ch - 1);
  const Complex h =
      HighPass2(f, 45.0 + 10.0 * (ch - 1), 0.9) * LowPass2(f, 16000.0 - 1000.0 * (ch - 1), 0.8);
  // The bump sits at 2750 Hz for channel 1, and the sine adds a ripple of ±0.8 dB that repeats
  // about every 2.1 octaves of f.
  return level + Db(h) + Bump(f, 2500.0 * (1.0 + 0.1 * ch), 0.4, 2.5) +
         0.8 * std::sin(3.0 * std::log2(f) + ch);
}

double Filter(int ch, double f) {
  Complex h;
  switch (ch) {
    case 1:  // Linkwitz-Riley low pass of a two-way crossover
      h = LowPass2(f, 2000, kButterworthQ) * LowPass2(f, 2000, kButterworthQ);
      break;
    case 2:  // and its high pass
      h = HighPass2(f, 2000, kButterworthQ) * HighPass2(f, 2000, kButterworthQ);
      break;
    case 3:
      h = HighPass2(f, 300, kButterworthQ) * LowPass2(f, 3000, kButterworthQ);
      break;
    case 4:  // an amplifier: flat with wide first-order edges
      h = HighPass1(f, 5) * LowPass1(f, 80000);
      break;
    case 5:
      h = LowPass1(f, 500);
      break;
    default:
      // Channel 6 and any channel outside 1 to 5 get a first-order high pass at 5 kHz.
      h = HighPass1(f, 5000);
      break;
  }
  // The -110 dB floor keeps deep stop bands, such as channel 3 near 1 Hz, from running down toward
  // -240 dB.
  return std::max(Db(h), -110.0);
}

// Power sum of a pink-ish noise floor and narrow lines: a 1 kHz tone with its
// harmonics and some mains hum.
double Spectrum(int ch, double f, double lineWidthOct, double floorNoiseDb) {
  const double fundamental = -3.0 * (ch - 1);
  // The floor falls 6 dB per decade: -114 dB at 100 Hz, -120 dB at 1 kHz and -126 dB at 10 kHz,
  // before floorNoiseDb is added.
  const double floorDb = -120.0 + 6.0 * std::log10(1000.0 / f) + floorNoiseDb;
  double power = std::pow(10.0, floorDb / 10.0);
  auto line = [&](double fl, double levelDb) {
    const double d = std::log2(f / fl) / lineWidthOct;
    // A line more than 8 standard deviations away would add less than exp(-32) of its power, so it
    // is skipped.
    if (std::abs(d) < 8) power += std::pow(10.0, levelDb / 10.0) * std::exp(-0.5 * d * d);
  };
  line(1000.0, fundamental);
  // Harmonic k is 50 + 7(k-2) dB below the fundamental: the 2nd at -50 dB and the 9th at -99 dB.
  for (int k = 2; k <= 9; ++k) line(1000.0 * k, fundamental - 50.0 - 7.0 * (k - 2));
  line(50.0, -85.0);
  line(100.0, -95.0);
  line(150.0, -92.0);
  return 10.0 * std::log10(power);
}

// Voice coil resistance and a lossy inductance (rising slower than a pure one, as
// real voice coils do) in series with the mechanical resonance.
double Impedance(int ch, double f) {
  const double re = 6.0 + 0.3 * (ch - 1);
  const double fs = 50.0 * (1.0 + 0.08 * (ch - 1));
  const double res = 34.0, qms = 4.0, kl = 0.0067, exponent = 0.7;
  // At f = fs the imaginary part is zero and the full 34 ohm adds to re, so channel 1 peaks near
  // 40 ohm at 50 Hz; qms sets how narrow the peak is.
  const Complex motional = res / Complex(1.0, qms * (f / fs - fs / f));
  // The exponent 0.7 gives the coil a phase of 63 degrees instead of 90 and a magnitude of about
  // 15 ohm at 10 kHz.
  const Complex coil = kl * std::pow(Complex(0, 2.0 * std::numbers::pi * f), exponent);
  return std::abs(re + coil + motional);
}

}  // namespace

CurveKind KindFor(int mode, bool zView) {
  // zView is checked first, so the impedance view overrides every mode.
  if (zView || mode == 5) return CurveKind::Impedance;
  if (mode == 3) return CurveKind::Filter;
  if (mode == 9) return CurveKind::Spectrum;
  return CurveKind::Spl;
}

std::vector<double> LogGrid(double fmin, double fmax, int points) {
  std::vector<double> grid;
  if (points <= 0) return grid;
  // The bounds are sorted and kept at 1 Hz or above, so log(hi / lo) stays finite; equal bounds
  // give a ratio of 0 and every point at lo.
  double lo = std::max(std::min(fmin, fmax), 1.0);
  double hi = std::max(std::max(fmin, fmax), lo);
  grid.reserve(points);
  if (points == 1) {
    grid.push_back(lo);
    return grid;
  }
  const double ratio = std::log(hi / lo);
  // Example: 20 to 20000 Hz with 4 points gives a ratio of ln 1000 and points at 20, 200, 2000 and
  // 20000 Hz.
  for (int i = 0; i < points; ++i) grid.push_back(lo * std::exp(ratio * i / (points - 1)));
  grid.back() = hi;  // no rounding drift at the top end
  return grid;
}

Curve MakeCurve(CurveKind kind, int channel, double fmin, double fmax, int points,
                unsigned long long seed) {
  const std::vector<double> grid = LogGrid(fmin, fmax, points);
  // Seed and channel are mixed, so channels sharing a seed get different noise while the same seed
  // and channel repeat it.
  std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ULL + static_cast<unsigned>(channel));
  std::normal_distribution<double> noise(0.0, 1.0);
  // Lines of the spectrum must not fall between grid points and vanish.
  double stepOct = 0.01;
  // Example: 400 points from 20 Hz to 20 kHz give 0.025 octave per step and a width of 0.015
  // octave; a line half a step from the nearest point is 0.83 deviations off and still keeps about
  // 70 % of its power there.
  if (grid.size() > 1) stepOct = std::log2(grid.back() / grid.front()) / (grid.size() - 1);
  const double lineWidth = std::max(0.01, 0.6 * stepOct);

  Curve curve;
  curve.reserve(grid.size());
  for (double f : grid) {
    double y = 0;
    switch (kind) {
      case CurveKind::Spl:
        y = Spl(channel, f) + 0.25 * noise(rng);
        break;
      case CurveKind::Filter:
        y = Filter(channel, f) + 0.02 * noise(rng);
        break;
      case CurveKind::Spectrum:
        // Here the noise moves only the floor, with a 3 dB standard deviation; the lines keep
        // their levels.
        y = Spectrum(channel, f, lineWidth, 3.0 * noise(rng));
        break;
      case CurveKind::Impedance:
        // Impedance noise is relative, 0.3 % standard deviation, so it scales with the magnitude.
        y = Impedance(channel, f) * (1.0 + 0.003 * noise(rng));
        break;
    }
    curve.push_back({f, y});
  }
  return curve;
}

void YSpan::add(const YSpan& other) {
  lo = std::min(lo, other.lo);
  hi = std::max(hi, other.hi);
}

// Non-finite y values are skipped, so an empty curve, or one with no finite y, keeps lo = +inf and
// hi = -inf.
YSpan SpanOf(const Curve& curve) {
  YSpan span;
  for (const CurvePoint& p : curve)
    if (std::isfinite(p.y)) {
      span.lo = std::min(span.lo, p.y);
      span.hi = std::max(span.hi, p.y);
    }
  return span;
}

YRange FitRange(CurveKind kind, const std::vector<Curve>& curves) {
  YSpan span;
  for (const Curve& c : curves) span.add(SpanOf(c));
  return FitRange(kind, span);
}

YRange FitRange(CurveKind kind, const YSpan& span) {
  const double lo = span.lo, hi = span.hi;
  // This test is also true when lo or hi is NaN, so any span without a usable order falls back to
  // the fixed range.
  if (!(lo <= hi)) {
    switch (kind) {
      case CurveKind::Spl:
        return {40, 100};
      case CurveKind::Filter:
        return {-60, 10};
      case CurveKind::Spectrum:
        return {-140, 10};
      case CurveKind::Impedance:
        return {0, 60};
    }
  }
  // A 2 dB margin, then rounding outward to tens: lo 41.3 and hi 92.1 give 30 and 100.
  YRange r{static_cast<int>(std::floor((lo - 2.0) / 10.0) * 10.0),
           static_cast<int>(std::ceil((hi + 2.0) / 10.0) * 10.0)};
  // A non-negative impedance span always starts at 0; lo 12 would otherwise round to 10.
  if (kind == CurveKind::Impedance && lo >= 0) r.min = 0;
  return r;
}

QString ShortText(CurveKind kind) {
  switch (kind) {
    case CurveKind::Spl:
      return QStringLiteral("SPL");
    case CurveKind::Filter:
      return QStringLiteral("Gain");
    case CurveKind::Spectrum:
      return QStringLiteral("FFT");
    case CurveKind::Impedance:
      return QStringLiteral("|Z|");
  }
  // Reached only for a value outside the four enumerators.
  return {};
}

QString UnitText(CurveKind kind) {
  switch (kind) {
    case CurveKind::Spl:
    case CurveKind::Filter:
      return QStringLiteral("dB");
    case CurveKind::Spectrum:
      return QStringLiteral("dBV");
    case CurveKind::Impedance:
      return QStringLiteral("Ohm");
  }
  return {};
}

void AppendNumber(QByteArray& out, double value, int decimals, char separator) {
  // Wide enough for the largest double written out in full with its decimals.
  char text[400];
  // The largest double has 309 integer digits; with a sign, a point and at most 60 decimals that
  // is 371 bytes, within the buffer.
  decimals = std::clamp(decimals, 0, 60);
#if defined(__APPLE__)
  // Older macOS libraries have no std::to_chars for floating point; printf in the C
  // locale writes the same digits.
  const int length = snprintf_l(text, sizeof text, nullptr, "%.*f", decimals, value);
  // A failed or truncated conversion appends nothing.
  if (length < 0 || length >= static_cast<int>(sizeof text)) return;
  char* const end = text + length;
#else
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return;
#endif
  if (separator != '.')
    if (char* point = std::find(text, end, '.'); point != end) *point = separator;
  out.append(text, end - text);
}

QString FormatNumber(double value, int decimals, QChar separator) {
  QByteArray bytes;
  AppendNumber(bytes, value, decimals, separator.toLatin1());
  return QString::fromLatin1(bytes);
}

QByteArray FormatCurve(const Curve& curve, char separator, const QByteArray& badValue) {
  QByteArray out;
  // About 18 bytes a pair; one growth at most for unusually long numbers.
  out.reserve(static_cast<qsizetype>(curve.size()) * 20);
  // With an empty badValue, bad equals the size, an index the loop never reaches; otherwise it is
  // the middle index, 200 of 400 points.
  const size_t bad = badValue.isEmpty() ? curve.size() : curve.size() / 2;
  for (size_t i = 0; i < curve.size(); ++i) {
    AppendNumber(out, curve[i].x, 2, separator);
    out += ';';
    if (i == bad)
      out += badValue;
    else
      AppendNumber(out, curve[i].y, 3, separator);
    out += ';';
  }
  return out;
}

}  // namespace k7sim
