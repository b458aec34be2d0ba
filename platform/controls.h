// The few control kinds the window needs beyond Qt's own: a speed button that can wrap
// its text, and a rectangle with a fill colour (the indicators and the status area).
// Every control may carry an integer "Tag" property (a channel, preset or text id).
#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QPushButton>

class QObject;

namespace k7 {

// The control's "Tag" (0 when it has none).
int Tag(const QObject* control);

// The largest font, from `font` down to a smallest readable size, in which `text`
// drawn with `flags` fits `area`; the smallest size when nothing fits.
QFont FittingFont(QFont font, const QRect& area, int flags, const QString& text);

class TSpeedButton : public QPushButton {
  Q_OBJECT
  Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
 public:
  explicit TSpeedButton(QWidget* parent = nullptr);

  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool on);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool wordWrap_ = false;
};

class TRectangle : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QColor Fill READ Fill WRITE SetFill)
  Q_PROPERTY(bool Stroke READ Stroke WRITE SetStroke)
 public:
  // The platform's default fill of a rectangle.
  static constexpr QRgb DefaultFill = 0xFFE0E0E0;

  explicit TRectangle(QWidget* parent = nullptr);

  QColor Fill() const { return fill_; }
  void SetFill(const QColor& color);
  // Whether the black border is drawn.
  bool Stroke() const { return stroke_; }
  void SetStroke(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_ = QColor::fromRgba(DefaultFill);
  bool stroke_ = true;
};

}  // namespace k7
