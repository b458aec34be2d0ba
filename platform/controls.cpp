#include "controls.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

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

void TSpeedButton::paintEvent(QPaintEvent* event) {
  if (!wordWrap_) {
    QPushButton::paintEvent(event);
    return;
  }
  // Draw the bevel through the style, then the text wrapped into the contents.
  QStylePainter p(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString text = option.text;
  option.text.clear();
  p.drawControl(QStyle::CE_PushButton, option);
  const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).adjusted(2, 0, -2, 0);
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text);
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
