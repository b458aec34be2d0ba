#include "controls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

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

QFont FittingFont(QFont font, const QRect& area, int flags, const QString& text) {
  constexpr qreal kSmallest = 6.0;
  if (text.isEmpty()) return font;
  const bool points = font.pointSizeF() > 0;
  for (;;) {
    const QRect need = QFontMetrics(font).boundingRect(area, flags, text);
    const qreal size = points ? font.pointSizeF() : font.pixelSize();
    if ((need.width() <= area.width() && need.height() <= area.height()) || size <= kSmallest)
      return font;
    if (points)
      font.setPointSizeF(std::max(kSmallest, size - 0.5));
    else
      font.setPixelSize(std::max(int(kSmallest), int(size) - 1));
  }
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
// status changes; the result only depends on these four.
const QFont& TSpeedButton::fittedFont(const QRect& area, int flags, const QString& text) {
  if (!fit_.valid || fit_.area != area || fit_.flags != flags || fit_.text != text ||
      fit_.font != font()) {
    fit_.fitted = FittingFont(font(), area, flags, text);
    fit_.text = text;
    fit_.area = area;
    fit_.flags = flags;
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
  const int flags = Qt::AlignCenter | (wordWrap_ ? Qt::TextWordWrap : 0);
  const QString text = option.text;
  // The bevel (and an icon) through the style; the text is drawn here, without the
  // style's mnemonic handling. A text that does not fit is drawn smaller rather than
  // cut off: the window is small and texts come from the instrument or a language file.
  QStylePainter p(this);
  option.text.clear();
  p.drawControl(QStyle::CE_PushButton, option);
  if (text.isEmpty()) return;
  p.setFont(fittedFont(area, flags, text));
  p.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  p.drawText(area, flags, text);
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
