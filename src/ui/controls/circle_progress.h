// A progress ring: a disc in the background colour with a pie in the
// foreground colour that starts at the bottom and sweeps clockwise as the
// value rises; a white disc inset by 10 pixels leaves only the ring.
#pragma once

#include <QString>

#include "ui/framework/progress.h"

namespace orvik::ui {

class CCircleProgressUI : public CProgressUI {
  Q_OBJECT
 public:
  explicit CCircleProgressUI(QWidget* parent = nullptr);
  QString GetClass() const override;  // "CircleProgress"

  // (value - minimum) / (maximum - minimum) x 360 degrees, kept within
  // 0..360; 0 when the bounds are equal (or reversed), so an empty range
  // draws an empty ring rather than dividing by zero.
  static double SweepDegrees(int value, int minimum, int maximum);

 protected:
  void PaintBkColor(QPainter& painter) override;
  void PaintStatusImage(QPainter& painter) override;
  void PaintForeImage(QPainter& painter) override;
};

}  // namespace orvik::ui
