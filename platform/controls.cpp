#include "controls.h"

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

void TSpeedButton::paintEvent(QPaintEvent* event) {
  QStyleOptionButton option;
  initStyleOption(&option);
  // The style draws a single line into the whole contents; wrapped lines keep a small
  // side margin.
  QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  if (wordWrap_) area.adjust(2, 0, -2, 0);
  const int flags = Qt::AlignCenter | (wordWrap_ ? Qt::TextWordWrap : 0);
  // The window is small and texts come from the instrument or a language file: a text
  // that does not fit is drawn smaller rather than cut off.
  const QFont fitting = FittingFont(font(), area, flags, option.text);
  if (!wordWrap_ && fitting == font()) {
    QPushButton::paintEvent(event);
    return;
  }
  // Draw the bevel through the style, then the text into the contents.
  QStylePainter p(this);
  const QString text = option.text;
  option.text.clear();
  p.drawControl(QStyle::CE_PushButton, option);
  p.setFont(fitting);
  p.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  p.drawText(area, flags, text);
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
