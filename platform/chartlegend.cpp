#include "chartlegend.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace k7 {

namespace {

// Legend texts are cut to this many characters before they are measured: more never fits
// a screen, and measuring is what a long text costs.
constexpr qsizetype kLegendChars = 400;
// Between a mark and its text, between the entries of a row, and between rows (pixels).
constexpr double kSymbolGap = 4;
constexpr double kEntryGap = 14;
constexpr double kRowGap = 1;

QString oneLine(const QString& text) {
  QString line = text.left(kLegendChars);
  for (QChar& c : line)
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator)
      c = QLatin1Char(' ');
  return line;
}

// A line that does not fit `width`, cut short with "…"; the "…" alone where not even
// that fits, so a cut text always shows that it was cut.
QString elided(const QString& line, const QFontMetricsF& metrics, double width) {
  const QString cut = metrics.elidedText(line, Qt::ElideRight, std::max(0.0, width));
  return cut.isEmpty() || !cut.endsWith(u'…') ? QStringLiteral("…") : cut;
}

}  // namespace

QString LegendLine(const QString& text, const QFont& font, double width) {
  const QString line = oneLine(text);
  const QFontMetricsF metrics(font);
  if (metrics.horizontalAdvance(line) <= width) return line;
  return elided(line, metrics, width);
}

LegendLayout LayOutLegend(const QList<LegendSource>& sources, const QFont& font, double width,
                          double maxHeight, bool symbols) {
  LegendLayout out;
  if (sources.isEmpty()) return out;
  const QFontMetricsF metrics(font);
  const double lead = symbols ? kLegendSymbolWidth + kSymbolGap : 0;
  const double rowHeight = std::ceil(metrics.height());
  const qsizetype maxRows =
      std::max(1, int(std::floor((maxHeight + kRowGap) / (rowHeight + kRowGap))));

  // What is drawn of each text, cut only where it is too wide for a row of its own.
  struct Item {
    QString text;
    double width;
  };
  std::vector<Item> items;
  items.reserve(size_t(sources.size()));
  for (const LegendSource& s : sources) {
    QString text = LegendLine(s.text, font, width - lead);
    const double advance = metrics.horizontalAdvance(text);
    items.push_back({std::move(text), advance});
  }
  const size_t count = items.size();

  // Rows by their first entry: an entry goes onto the next row when it does not fit
  // beside the ones before it.
  std::vector<size_t> starts{0};
  double used = -kEntryGap;
  for (size_t i = 0; i < count; ++i) {
    const double need = kEntryGap + lead + items[i].width;
    if (i > starts.back() && used + need > width) {
      starts.push_back(i);
      used = -kEntryGap;
    }
    used += need;
  }

  if (starts.size() > size_t(maxRows)) {
    // The last row takes every entry from its first on: texts narrower than an even share
    // stay whole, and the room they leave goes to the others, which are cut to it.
    starts.resize(size_t(maxRows));
    const size_t first = starts.back();
    const size_t shared = count - first;
    double room = width - double(shared) * lead - double(shared - 1) * kEntryGap;
    std::vector<bool> cut(shared, true);
    size_t left = shared;
    for (bool settled = false; !settled && left > 0;) {
      settled = true;
      for (size_t j = 0; j < shared; ++j) {
        if (!cut[j] || items[first + j].width > room / double(left)) continue;
        cut[j] = false;
        room -= items[first + j].width;
        --left;
        settled = false;
      }
    }
    for (size_t j = 0; j < shared; ++j) {
      if (!cut[j]) continue;
      Item& item = items[first + j];
      item.text = LegendLine(sources[qsizetype(first + j)].text, font, room / double(left));
      item.width = metrics.horizontalAdvance(item.text);
    }
  }

  out.rows = int(starts.size());
  out.height = out.rows * rowHeight + (out.rows - 1) * kRowGap;
  const double symbolHeight = std::max(3.0, std::round(rowHeight * 0.6));
  out.entries.reserve(qsizetype(count));
  for (size_t r = 0; r < starts.size(); ++r) {
    const size_t end = r + 1 < starts.size() ? starts[r + 1] : count;
    double total = -kEntryGap;
    for (size_t i = starts[r]; i < end; ++i) total += kEntryGap + lead + items[i].width;
    double x = std::max(0.0, (width - total) / 2);
    const double y = double(r) * (rowHeight + kRowGap);
    for (size_t i = starts[r]; i < end; ++i) {
      const LegendSource& s = sources[qsizetype(i)];
      LegendEntry e{s.channel, items[i].text, s.color, {}, {}};
      if (symbols)
        e.symbol = QRectF(x, y + std::round((rowHeight - symbolHeight) / 2), kLegendSymbolWidth,
                          symbolHeight);
      e.textRect = QRectF(x + lead, y, items[i].width, rowHeight);
      x += lead + items[i].width + kEntryGap;
      out.entries.append(std::move(e));
    }
  }
  return out;
}

LegendItem::LegendItem(QGraphicsItem* parent, QColor textColor)
    : QGraphicsItem(parent), textColor_(textColor) {
  setAcceptedMouseButtons(Qt::NoButton);
}

bool LegendItem::layOut(const QList<LegendSource>& sources, const QFont& font, double width,
                        double maxHeight, bool symbols) {
  Key key{sources, font, width, maxHeight, symbols};
  if (key == key_) return false;
  prepareGeometryChange();
  key_ = std::move(key);
  layout_ = LayOutLegend(sources, font, width, maxHeight, symbols);
  bounds_ = QRectF();
  texts_.clear();
  texts_.reserve(layout_.entries.size());
  for (const LegendEntry& e : layout_.entries) {
    bounds_ |= e.textRect | e.symbol;
    QStaticText text(e.text);
    text.setTextFormat(Qt::PlainText);
    text.prepare(QTransform(), font);
    texts_.append(text);
  }
  update();
  return true;
}

QRectF LegendItem::boundingRect() const { return bounds_; }

void LegendItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->setFont(key_.font);
  painter->setPen(textColor_);
  for (qsizetype i = 0; i < layout_.entries.size(); ++i) {
    const LegendEntry& e = layout_.entries[i];
    if (!e.symbol.isEmpty()) painter->fillRect(e.symbol, e.color);
    if (!e.text.isEmpty()) painter->drawStaticText(e.textRect.topLeft(), texts_[i]);
  }
}

}  // namespace k7
