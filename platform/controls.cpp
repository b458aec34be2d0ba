#include "controls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <optional>

namespace k7 {

int Tag(const QObject* control) { return control ? control->property("Tag").toInt() : 0; }

TSpeedButton::TSpeedButton(QWidget* parent) : QPushButton(parent) {
  // Speed buttons do not take the keyboard focus, so a click never moves it away from
  // the edit the user is typing in.
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void TSpeedButton::SetWordWrap(bool on) {
  if (wordWrap_ == on) return;
  wordWrap_ = on;
  updateGeometry();
  update();
}

QSize TSpeedButton::sizeHint() const { return QPushButton::sizeHint(); }

QSize TSpeedButton::minimumSizeHint() const { return {8, 8}; }

namespace {

constexpr QChar kEllipsis(0x2026);

// `line` shortened at its end until it fits `width` with "…" after it.
QString ElideEnd(QString line, const QFontMetricsF& metrics, qreal width) {
  if (line.endsWith(kEllipsis)) return line;  // elided already
  // A line far too wide is cut by the toolkit's own elision in one go.
  const QString quick = metrics.elidedText(line, Qt::ElideRight, width);
  if (quick != line) return quick.isEmpty() ? QString(kEllipsis) : quick;
  // It fits as it is, but more text follows it.
  while (!line.isEmpty() &&
         (line.back().isSpace() || metrics.horizontalAdvance(line + kEllipsis) > width)) {
    line.chop(line.size() >= 2 && line.back().isLowSurrogate() ? 2 : 1);
  }
  return line + kEllipsis;
}

}  // namespace

TWrappedText WrapText(const QString& text, const QFont& font, qreal width, qreal maxHeight,
                      TWrap wrap) {
  TWrappedText out;
  if (text.isEmpty()) return out;
  const QFontMetricsF metrics(font);
  const qreal leading = std::max<qreal>(0, metrics.leading());
  out.lineStep = metrics.height() + leading;
  auto heightOf = [&](qsizetype lines) { return lines * out.lineStep - leading; };
  QTextOption option;
  option.setWrapMode(wrap == TWrap::None    ? QTextOption::NoWrap
                     : wrap == TWrap::Words ? QTextOption::WordWrap
                                            : QTextOption::WrapAtWordBoundaryOrAnywhere);
  const QStringList paragraphs = text.split(QLatin1Char('\n'));
  for (qsizetype p = 0; p < paragraphs.size() && !out.elided; ++p) {
    QTextLayout layout(paragraphs.at(p), font);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      if (!out.lines.isEmpty() && heightOf(out.lines.size() + 1) > maxHeight) {
        out.lines.back() = ElideEnd(out.lines.back(), metrics, width);
        out.elided = true;
        break;
      }
      QString shown = paragraphs.at(p).mid(line.textStart(), line.textLength());
      while (!shown.isEmpty() && shown.back().isSpace()) shown.chop(1);
      // Too wide: a word longer than the line (kept whole) or a line that is not wrapped.
      if (line.naturalTextWidth() > width) {
        shown = ElideEnd(shown, metrics, width);
        out.elided = true;
      }
      out.lines << shown;
    }
    layout.endLayout();
  }
  for (const QString& line : std::as_const(out.lines))
    out.width = std::max(out.width, metrics.horizontalAdvance(line));
  out.height = heightOf(out.lines.size());
  return out;
}

TFittedText FitText(QFont font, const QRect& area, bool wordWrap, const QString& text) {
  constexpr qreal kSmallest = 6.0;
  const bool points = font.pointSizeF() > 0;
  auto sizeOf = [points](const QFont& f) { return points ? f.pointSizeF() : qreal(f.pixelSize()); };
  auto size = [&] { return sizeOf(font); };
  auto smaller = [&] {
    if (points)
      font.setPointSizeF(std::max(kSmallest, size() - 0.5));
    else
      font.setPixelSize(std::max(int(kSmallest), font.pixelSize() - 1));
  };
  // Words are kept whole at a smaller size; broken inside only where that keeps the text
  // clearly larger (by this much) than whole words would allow.
  const qreal kBreakGain = points ? 2.0 : 3.0;
  std::optional<TFittedText> broken;
  for (;;) {
    TWrappedText whole =
        WrapText(text, font, area.width(), area.height(), wordWrap ? TWrap::Words : TWrap::None);
    if (!whole.elided) return {font, whole};
    if (wordWrap && !broken) {
      TWrappedText lines = WrapText(text, font, area.width(), area.height(), TWrap::Anywhere);
      if (!lines.elided) broken = TFittedText{font, lines};
    }
    if (broken && sizeOf(broken->font) - size() >= kBreakGain) return *broken;
    if (size() <= kSmallest) break;
    smaller();
  }
  if (broken) return *broken;
  // Nothing fits whole: the smallest size shows as much of the start as it can.
  return {font, WrapText(text, font, area.width(), area.height(),
                         wordWrap ? TWrap::Anywhere : TWrap::None)};
}

bool TSpeedButton::event(QEvent* event) {
  // The toolkit turns an "&" in the text into an Alt+letter shortcut; these buttons
  // have none, so a shortcut event never clicks them.
  if (event->type() == QEvent::Shortcut) return true;
  return QPushButton::event(event);
}

void TSpeedButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
    fit_.valid = false;
  QPushButton::changeEvent(event);
}

// Measuring is the expensive part of a paint, and the panels repaint often while the
// status changes; the result only depends on these.
const TFittedText& TSpeedButton::fittedText(const QRect& area, const QString& text) {
  if (!fit_.valid || fit_.area != area || fit_.wordWrap != wordWrap_ || fit_.text != text ||
      fit_.font != font()) {
    fit_.fitted = FitText(font(), area, wordWrap_, text);
    fit_.text = text;
    fit_.area = area;
    fit_.wordWrap = wordWrap_;
    fit_.font = font();
    fit_.valid = true;
    ++fitComputations_;
  }
  return fit_.fitted;
}

void TSpeedButton::paintEvent(QPaintEvent*) {
  QStyleOptionButton option;
  initStyleOption(&option);
  // The style draws a single line into the whole contents; wrapped lines keep a small
  // side margin.
  QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  if (wordWrap_) area.adjust(2, 0, -2, 0);
  const QString text = option.text;
  // The bevel (and an icon) through the style; the text is drawn here, without the
  // style's mnemonic handling. A text that does not fit is drawn smaller, then broken
  // inside words, rather than cut off: the window is small and texts come from the
  // instrument or a language file.
  QStylePainter p(this);
  option.text.clear();
  p.drawControl(QStyle::CE_PushButton, option);
  if (text.isEmpty()) return;
  const TFittedText& fit = fittedText(area, text);
  p.setFont(fit.font);
  p.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  const QFontMetricsF metrics(fit.font);
  // The lines as one block in the middle; a block taller than the area keeps its top.
  qreal y = area.top() + std::max<qreal>(0, (area.height() - fit.text.height) / 2);
  for (const QString& line : fit.text.lines) {
    // Centred when it fits, else from its start: never cut on both sides.
    const bool fits = metrics.horizontalAdvance(line) <= area.width();
    p.drawText(QRectF(area.left(), y, area.width(), fit.text.lineStep),
               (fits ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop, line);
    y += fit.text.lineStep;
  }
}

TWrappingLabel::TWrappingLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TWrappingLabel::SetTextBounds(int maxWidth, int maxHeight) {
  maxWidth_ = std::max(1, maxWidth);
  maxHeight_ = std::max(1, maxHeight);
  updateGeometry();
  update();
}

int TWrappingLabel::marginsWidth() const {
  const QMargins m = contentsMargins();
  return m.left() + m.right();
}

int TWrappingLabel::marginsHeight() const {
  const QMargins m = contentsMargins();
  return m.top() + m.bottom();
}

const TWrappedText& TWrappingLabel::wrapped(int textWidth) const {
  if (cache_.width != textWidth || cache_.maxHeight != maxHeight_ || cache_.text != text() ||
      cache_.font != font()) {
    cache_.lines = WrapText(text(), font(), textWidth, maxHeight_, TWrap::Anywhere);
    cache_.text = text();
    cache_.font = font();
    cache_.width = textWidth;
    cache_.maxHeight = maxHeight_;
  }
  return cache_.lines;
}

// As wide as the longest line of the text unwrapped, within the bounds.
int TWrappingLabel::naturalWidth() const {
  const QFontMetricsF metrics(font());
  qreal widest = 0;
  for (const QString& line : text().split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  return std::min(maxWidth_, int(std::ceil(widest)));
}

TWrappedText TWrappingLabel::DrawnLines() const {
  return wrapped(std::max(1, contentsRect().width()));
}

int TWrappingLabel::heightForWidth(int width) const {
  const int textWidth = std::max(1, std::min(maxWidth_, width - marginsWidth()));
  return int(std::ceil(wrapped(textWidth).height)) + marginsHeight();
}

QSize TWrappingLabel::sizeHint() const {
  const int width = std::max(1, naturalWidth());
  return {width + marginsWidth(), heightForWidth(width + marginsWidth())};
}

QSize TWrappingLabel::minimumSizeHint() const { return sizeHint(); }

void TWrappingLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  drawFrame(&p);
  const QRect area = contentsRect();
  const TWrappedText& lines = wrapped(std::max(1, area.width()));
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  qreal y = area.top();
  for (const QString& line : lines.lines) {
    p.drawText(QRectF(area.left(), y, area.width(), lines.lineStep), Qt::AlignLeft | Qt::AlignTop,
               line);
    y += lines.lineStep;
  }
}

QValidator::State TOneLineValidator::validate(QString& input, int& pos) const {
  for (qsizetype i = 0; i < input.size(); ++i) {
    if (input[i] != u'\r' && input[i] != u'\n') continue;
    if (input[i] == u'\r' && i + 1 < input.size() && input[i + 1] == u'\n') {
      input.remove(i + 1, 1);
      if (pos > i + 1) --pos;
    }
    input[i] = u' ';
  }
  return Acceptable;
}

TWindowBounds WindowBoundsOnScreens(TWindowBounds b, const QList<TScreenArea>& screens,
                                    QSize minimum) {
  if (screens.isEmpty()) return b;
  QRect all;
  for (const TScreenArea& s : screens) all |= s.available;
  b.width = std::min(b.width, all.width());
  b.height = std::min(b.height, all.height());
  // In 64 bits: a stored position near the end of the 32-bit range plus a size
  // would overflow.
  const qint64 x1 = b.left, y1 = b.top;
  const qint64 x2 = x1 + std::max(b.width, minimum.width());
  const qint64 y2 = y1 + std::max(b.height, minimum.height());
  const bool visible = std::any_of(screens.begin(), screens.end(), [&](const TScreenArea& s) {
    const QRect& g = s.geometry;
    return x1 < qint64(g.x()) + g.width() && g.x() < x2 && y1 < qint64(g.y()) + g.height() &&
           g.y() < y2;
  });
  if (!visible) {
    b.left = screens.first().available.x();
    b.top = screens.first().available.y();
  }
  return b;
}

TRectangle::TRectangle(QWidget* parent) : QFrame(parent) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void TRectangle::SetFill(const QColor& color) {
  if (fill_ == color) return;
  fill_ = color;
  update();
}

void TRectangle::SetStroke(bool on) {
  stroke_ = on;
  update();
}

void TRectangle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect().adjusted(0, 0, -1, -1);
  p.fillRect(r, fill_);
  if (stroke_) {
    p.setPen(Qt::black);
    p.drawRect(r);
  }
}

}  // namespace k7
