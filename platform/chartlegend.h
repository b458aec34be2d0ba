// The chart's legend: one entry per shown series, a colour mark and the series' legend
// text, laid out in rows under the plot at the legend's own text size. Texts are plain
// text of any length from the instrument; what is drawn is bounded, the model keeps them.
#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsItem>
#include <QList>
#include <QRectF>
#include <QStaticText>
#include <QString>

namespace k7 {

// The legend text drawn for a series' text: one line (line breaks and other control
// characters become spaces), cut short with "…" to fit `width` pixels in `font`; the
// work does not grow with the text beyond a screen's worth of characters.
QString LegendLine(const QString& text, const QFont& font, double width);

// The colour mark's width beside each text.
constexpr double kLegendSymbolWidth = 13;

// A shown series as the legend gets it.
struct LegendSource {
  int channel = 0;
  QString text;  // as the model keeps it
  QColor color;
  bool operator==(const LegendSource&) const = default;
};

// One entry as drawn, in the legend's coordinates.
struct LegendEntry {
  int channel = 0;
  QString text;  // one line, whole or cut short with "…"
  QColor color;
  QRectF symbol;    // the colour mark; empty when the marks are off
  QRectF textRect;  // the text's box (its height is a row's)
};

struct LegendLayout {
  QList<LegendEntry> entries;
  int rows = 0;
  double height = 0;  // 0 without entries
};

// Lays the entries out in rows of `width` pixels, each row centred, in their order.
// Texts stay whole and go onto as many rows as they need; a text wider than a row on its
// own is cut to the row. The rows are at most `maxHeight` tall (at least one row): the
// entries that would flow past the last row share it instead, the wider of them cut to
// an even share.
LegendLayout LayOutLegend(const QList<LegendSource>& sources, const QFont& font, double width,
                          double maxHeight, bool symbols);

// Draws a layout; it lays the legend out anew only when what it shows changed.
class LegendItem : public QGraphicsItem {
 public:
  LegendItem(QGraphicsItem* parent, QColor textColor);

  // Lays out as LayOutLegend does; true when that changed what is drawn.
  bool layOut(const QList<LegendSource>& sources, const QFont& font, double width, double maxHeight,
              bool symbols);
  const LegendLayout& layout() const { return layout_; }
  const QFont& font() const { return key_.font; }

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

 private:
  struct Key {
    QList<LegendSource> sources;
    QFont font;
    double width = -1, maxHeight = -1;
    bool symbols = true;
    bool operator==(const Key&) const = default;
  };
  QColor textColor_;
  Key key_;
  LegendLayout layout_;
  QRectF bounds_;
  QList<QStaticText> texts_;  // laid out once per change, drawn on every paint
};

}  // namespace k7
