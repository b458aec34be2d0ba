// The chart widget: a TChartModel drawn with Qt Charts in the program's chart look
// (title, dark background, legend at the bottom, logarithmic "Hz" axis, six series
// colours). What the model allows but Qt Charts cannot draw (a logarithmic axis with
// a minimum of 0 or below, NaN and infinite values) is clamped or skipped in drawing
// only, never in the model.
#pragma once

#include "tchart.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

namespace k7 {

class TChart : public QWidget {
  Q_OBJECT
 public:
  explicit TChart(QWidget* parent = nullptr);
  ~TChart() override;

  TChartModel& Model() { return model_; }
  TLineSeries& Series(int channel) { return model_.Series(channel); }
  TChartAxis& BottomAxis() { return model_.BottomAxis(); }
  TChartAxis& LeftAxis() { return model_.LeftAxis(); }

  // Double click on the chart (runs guarded by the window's binding).
  std::function<void()> OnDblClick;

  // A new picture of the chart at its current size, drawn on its background colour.
  QImage TeeCreateBitmap();

  // Brings the drawing up to date with the model now (normally deferred to the
  // next pass of the event loop).
  void SyncNow();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  struct View;
  TChartModel model_;
  std::unique_ptr<View> view_;
};

}  // namespace k7
