// The few control kinds the window needs beyond Qt's own: a speed button that can wrap
// its text, and a rectangle with a fill colour (the indicators and the status area).
// Every control may carry an integer "Tag" property (a channel, preset or text id).
#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QList>
#include <QPushButton>
#include <QValidator>

class QObject;

namespace k7 {

// The control's "Tag" (0 when it has none).
int Tag(const QObject* control);

// The largest font, from `font` down to a smallest readable size, in which `text`
// drawn with `flags` fits `area`; the smallest size when nothing fits.
QFont FittingFont(QFont font, const QRect& area, int flags, const QString& text);

// A button whose text is shown exactly as set: texts come from the instrument and from
// language files, so an "&" is drawn as "&" and never makes an Alt+letter shortcut.
class TSpeedButton : public QPushButton {
  Q_OBJECT
  Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
 public:
  explicit TSpeedButton(QWidget* parent = nullptr);

  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool on);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The font the text was last drawn in, and how often it had to be worked out: it is
  // kept until the text, the size or the style changes.
  QFont FittedFont() const { return fit_.fitted; }
  int FitComputations() const { return fitComputations_; }

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // What the fitted font was worked out for.
  struct Fit {
    bool valid = false;
    QString text;
    QRect area;
    int flags = 0;
    QFont font;
    QFont fitted;
  };
  const QFont& fittedFont(const QRect& area, int flags, const QString& text);

  bool wordWrap_ = false;
  Fit fit_;
  int fitComputations_ = 0;
};

// Keeps an edit to one line: every line break that arrives (pasted, dropped or set)
// becomes one blank, so the text can be stored as one line of a settings file.
class TOneLineValidator : public QValidator {
  Q_OBJECT
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

// Where a window with stored bounds goes, given the screens (their geometries and
// available areas, the primary one first). A width or height beyond the available
// area of all screens together is cut to it; a window that would lie wholly outside
// every screen (judged at no less than `minimum`) goes to the top left of the primary
// screen's available area. Anything else is kept exactly; so is everything when there
// is no screen.
struct TScreenArea {
  QRect geometry;
  QRect available;
};
struct TWindowBounds {
  qint32 left = 0;
  qint32 top = 0;
  qint32 width = 0;
  qint32 height = 0;
  bool operator==(const TWindowBounds&) const = default;
};
TWindowBounds WindowBoundsOnScreens(TWindowBounds stored, const QList<TScreenArea>& screens,
                                    QSize minimum);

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
