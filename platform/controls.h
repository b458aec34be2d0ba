// The few control kinds the window needs beyond Qt's own: a speed button that can wrap
// its text, and a rectangle with a fill colour (the indicators and the status area).
// Every control may carry an integer "Tag" property (a channel, preset or text id).
#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QValidator>

class QObject;

namespace k7 {

// The control's "Tag" (0 when it has none).
int Tag(const QObject* control);

// How a text is cut into lines: not at all (one line per line break in the text), at
// blanks, or at blanks and inside a word that is wider than a line.
enum class TWrap { None, Words, Anywhere };

// A text as drawn in a given width: its lines, each as wide as the width at most. Lines
// are taken while they fit the height given (the first always is); when the text needs
// more room, the last line keeps what fits of its start and ends in "…". So the start
// of a text is always shown, and a text is never cut on both sides.
struct TWrappedText {
  QStringList lines;
  qreal width = 0;      // of the widest line
  qreal height = 0;     // of all lines, one under the other
  qreal lineStep = 0;   // from one line's top to the next one's
  bool elided = false;  // something of the text is not shown
};
TWrappedText WrapText(const QString& text, const QFont& font, qreal width, qreal maxHeight,
                      TWrap wrap);

// The largest font, from `font` down to a smallest readable size, in which `text` fits
// `area` whole, with its words kept whole; with `wordWrap`, words are broken inside
// where that fits at a size clearly larger than whole words allow. When nothing fits,
// the smallest size, broken inside words, with its end elided.
struct TFittedText {
  QFont font;
  TWrappedText text;
};
TFittedText FitText(QFont font, const QRect& area, bool wordWrap, const QString& text);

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

  // The font and lines the text was last drawn in, and how often they had to be worked
  // out: they are kept until the text, the size or the style changes.
  QFont FittedFont() const { return fit_.fitted.font; }
  TWrappedText FittedLines() const { return fit_.fitted.text; }
  int FitComputations() const { return fitComputations_; }

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // What the fitted text was worked out for.
  struct Fit {
    bool valid = false;
    QString text;
    QRect area;
    bool wordWrap = false;
    QFont font;
    TFittedText fitted;
  };
  const TFittedText& fittedText(const QRect& area, const QString& text);

  bool wordWrap_ = false;
  Fit fit_;
  int fitComputations_ = 0;
};

// A label for texts from outside as boxes show them: plain text, wrapped at blanks and
// inside a word that is wider than a line, never wider than the width given nor taller
// than the height given (the end of a longer text is elided).
class TWrappingLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TWrappingLabel(QWidget* parent = nullptr);

  // The largest size of the text itself (without the label's margins).
  void SetTextBounds(int maxWidth, int maxHeight);
  // The lines as drawn at the label's present width.
  TWrappedText DrawnLines() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const TWrappedText& wrapped(int textWidth) const;
  int naturalWidth() const;
  int marginsWidth() const;
  int marginsHeight() const;

  int maxWidth_ = QWIDGETSIZE_MAX;
  int maxHeight_ = QWIDGETSIZE_MAX;
  // Laying out a long text is the expensive part; the layout asks for it several times.
  struct Cache {
    QString text;
    QFont font;
    int width = -1;
    int maxHeight = -1;
    TWrappedText lines;
  };
  mutable Cache cache_;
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
